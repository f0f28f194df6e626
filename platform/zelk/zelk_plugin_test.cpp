#include "platform/zelk/zelk_plugin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/zelk/parameter_list.h"
#include "platform/zelk/parameter_list_desc.h"
#include "platform/zelk/value_param.h"

using namespace TsUtils;

namespace {

using Log = std::vector<std::string>;

class LoggingListDesc : public ZelkParameterListDesc {
public:
    explicit LoggingListDesc(Log* log) : m_log(log) {}
    int registerParameters(ZelkPluginHostInterface* host, ZelkPluginDesc* desc) override {
        m_log->push_back(std::string("registerParameters") + (host ? " host" : "") + (desc ? " desc" : ""));
        return ZelkParameterListDesc::registerParameters(host, desc);
    }

private:
    Log* m_log;
};

class ListOwnerDesc : public ZelkPluginDesc {
public:
    ListOwnerDesc(ZelkParameterListDesc* list) { m_paramListDesc = list; }
    uint64_t getTypeID() override { return 42; }
    Plugin* createPlugin(uint64_t) override { return new ZelkPluginForTest(this); }
    int destroyPlugin(Plugin* p) override {
        delete p;
        return 1;
    }
    const char* getTypeName() override { return "TestType"; }
    bool hasInterface(uint64_t id) override { return id == kZelkPluginInterfaceID; }
    const char* descriptionText() override { return "Test"; }

    class ZelkPluginForTest : public ZelkPlugin {
    public:
        using ZelkPlugin::ZelkPlugin;
    };
};

class HostIface : public ZelkPluginHostInterface {
public:
    explicit HostIface(Log* log) : m_log(log) {}
    PluginBase* getPlugin() override { return nullptr; }
    int registerDesc(ZelkPluginDesc* desc) override {
        m_log->push_back(std::string("registerDesc ") + desc->getTypeName());
        return 1;
    }
    int unregisterDesc(ZelkPluginDesc* desc) override {
        m_log->push_back(std::string("unregisterDesc ") + desc->getTypeName());
        return 1;
    }

private:
    Log* m_log;
};

class Host : public HostVersionInterface {
public:
    Host(Log* log, bool offersInterface) : m_iface(log), m_offers(offersInterface) {}
    PluginInterface* newInterface(uint64_t id) override {
        if (m_offers && id == kZelkPluginHostInterfaceID) return &m_iface;
        return HostVersionInterface::newInterface(id);
    }
    int getMajorVersion() override { return 6; }

private:
    HostIface m_iface;
    bool m_offers;
};

}  // namespace

TEST(ZelkPluginDesc, RegistersWithAHostOnlyThroughItsHostInterface) {
    struct Case {
        const char* what;
        bool host;
        bool offers;
        Log attach;
        Log detach;
    };
    const Case cases[] = {
        {"null host", false, false, {}, {}},
        {"host without the interface", true, false, {}, {}},
        {"full host",
         true,
         true,
         {"registerDesc TestType", "registerParameters host desc"},
         {"unregisterDesc TestType"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log log;
        LoggingListDesc list(&log);
        ListOwnerDesc desc(&list);
        Host host(&log, c.offers);
        desc.attach(c.host ? &host : nullptr);
        EXPECT_EQ(log, c.attach);
        log.clear();
        desc.detach(c.host ? &host : nullptr);
        EXPECT_EQ(log, c.detach);
    }
    // Without a parameter-list descriptor only the descriptor registers.
    Log log;
    ListOwnerDesc bare(nullptr);
    Host host(&log, true);
    bare.attach(&host);
    EXPECT_EQ(log, (Log{"registerDesc TestType"}));
}

TEST(ZelkPlugin, TakesAListFromItsDescriptorAndGivesItBack) {
    ZelkParameterListDesc list;
    list.addParamFloat("intensity", 1.0f, -1, nullptr, nullptr);
    ListOwnerDesc desc(&list);
    Plugin* plugin = desc.createPlugin(0);
    auto* zp = static_cast<ZelkPlugin*>(plugin);
    EXPECT_EQ(list.liveListCount(), 1);
    ASSERT_NE(zp->parameterList(), nullptr);
    EXPECT_EQ(zp->getPluginDesc(), &desc);

    auto* iface = static_cast<ZelkPluginInterface*>(plugin->newInterface(kZelkPluginInterfaceID));
    ASSERT_EQ(iface, static_cast<ZelkPluginInterface*>(zp));
    EXPECT_EQ(iface->getPlugin(), plugin);
    EXPECT_STREQ(iface->getInterfaceName(), "EXT_ZELK_PLUGIN");
    EXPECT_EQ(iface->getInterfaceID(), 0x7776FFFFu);
    iface->frameBegin(nullptr);  // notifications do nothing
    iface->releaseThis();        // hands back to the plugin, which keeps it

    ZelkValueParam intensity("intensity", ZelkValue::fromFloat(3.0f));
    EXPECT_EQ(iface->setParameter(&intensity), 1);
    EXPECT_EQ(iface->getParameter("intensity"), &intensity);
    EXPECT_EQ(iface->getParameter("intensity")->getFloat(0, 0), 3.0f);
    EXPECT_EQ(plugin->newInterface(7), nullptr);
    desc.destroyPlugin(plugin);
    EXPECT_EQ(list.liveListCount(), 0);
}

TEST(ZelkPlugin, WithoutAListSetsNothingAndFindsNothing) {
    ListOwnerDesc desc(nullptr);
    Plugin* plugin = desc.createPlugin(0);
    auto* zp = static_cast<ZelkPlugin*>(plugin);
    EXPECT_EQ(zp->parameterList(), nullptr);
    ZelkValueParam x("x", ZelkValue::fromInt(1));
    EXPECT_EQ(zp->setParameter(&x), 0);
    EXPECT_EQ(zp->getParameter("x"), nullptr);
    desc.destroyPlugin(plugin);
}
