#include "sdkutils/base/plugin_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdkutils/base/plugin_fixture_test.h"

namespace TsUtils {
namespace {

// An interface that owns itself and notes when it is released.
class NotingInterface : public PluginInterface {
public:
    NotingInterface(uint64_t id, std::string name, std::vector<std::string>* released)
        : m_id(id), m_name(std::move(name)), m_released(released) {}
    uint64_t getInterfaceID() override { return m_id; }
    PluginBase* getPlugin() override { return nullptr; }
    const char* getInterfaceName() override { return m_name.c_str(); }
    void releaseThis() override {
        m_released->push_back(m_name);
        delete this;
    }

private:
    uint64_t m_id;
    std::string m_name;
    std::vector<std::string>* m_released;
};

TEST(PluginBaseTest, LookupFindsTheNewestInterfaceWithTheId) {
    std::vector<std::string> released;
    PluginBase object;
    EXPECT_EQ(object.newInterface(5), nullptr);
    NotingInterface older(5, "older", &released), newer(5, "newer", &released), other(6, "other", &released);
    EXPECT_TRUE(object.addInterface(&older, 0));
    EXPECT_TRUE(object.addInterface(&other, 0));
    EXPECT_TRUE(object.addInterface(&newer, 0));
    EXPECT_EQ(object.newInterface(5), &newer);
    EXPECT_EQ(object.newInterface(6), &other);
    EXPECT_EQ(object.newInterface(7), nullptr);
    EXPECT_TRUE(object.removeInterface(&newer));
    EXPECT_EQ(object.newInterface(5), &older);
    EXPECT_FALSE(object.removeInterface(&newer));  // not attached any more: nothing changes
    EXPECT_EQ(object.newInterface(6), &other);
    EXPECT_TRUE(object.removeInterface(&older));
    EXPECT_TRUE(object.removeInterface(&other));
    EXPECT_EQ(object.newInterface(5), nullptr);
    EXPECT_TRUE(released.empty());
}

TEST(PluginBaseTest, OwnedInterfacesAreReleasedInTheOrderAddedAndOthersKept) {
    std::vector<std::string> released;
    NotingInterface kept(3, "kept", &released);
    {
        PluginBase object;
        object.addInterface(new NotingInterface(1, "first", &released), 1);
        object.addInterface(&kept, 2);
        object.addInterface(new NotingInterface(2, "second", &released), 1);
        object.addInterface(nullptr, 1);
        object.addInterface(new NotingInterface(1, "third", &released), 1);
    }
    EXPECT_EQ(released, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_STREQ(kept.getInterfaceName(), "kept");
}

class Owner : public PluginBase {
public:
    void releaseInterface(PluginInterface* interface) override { handedBack.push_back(interface); }
    std::vector<PluginInterface*> handedBack;
};

class OwnedBy : public PluginInterface {
public:
    explicit OwnedBy(PluginBase* owner) : m_owner(owner) {}
    uint64_t getInterfaceID() override { return 9; }
    PluginBase* getPlugin() override { return m_owner; }

private:
    PluginBase* m_owner;
};

TEST(PluginBaseTest, ReleaseThisHandsTheInterfaceToItsOwner) {
    Owner owner;
    OwnedBy interface(&owner);
    EXPECT_EQ(interface.getInterfaceName(), nullptr);
    interface.releaseThis();
    ASSERT_EQ(owner.handedBack.size(), 1u);
    EXPECT_EQ(owner.handedBack[0], &interface);
    OwnedBy orphan(nullptr);
    orphan.releaseThis();  // no owner: nothing to do
}

class Desc : public kxtest::NamedDesc {
public:
    using NamedDesc::NamedDesc;
    Plugin* createPlugin(uint64_t) override { return nullptr; }
    int destroyPlugin(Plugin*) override { return 0; }
};

using Instance = kxtest::DescribedPlugin;

TEST(PluginBaseTest, PluginNamesAreOwnedCopies) {
    Instance p(nullptr);
    EXPECT_EQ(p.getPluginName(), nullptr);
    std::string name = "Camera";
    p.setPluginName(name.c_str());
    name = "changed";
    EXPECT_STREQ(p.getPluginName(), "Camera");
    p.setPluginName("Light");
    EXPECT_STREQ(p.getPluginName(), "Light");
    p.setPluginName(p.getPluginName());  // its own name: copied before the old one is freed
    EXPECT_STREQ(p.getPluginName(), "Light");
    p.setPluginName(nullptr);
    EXPECT_EQ(p.getPluginName(), nullptr);
}

TEST(PluginBaseTest, TypeNameAndIdComeFromTheDescriptor) {
    Desc desc(42, "Node");
    Instance with(&desc), without(nullptr);
    EXPECT_STREQ(getPluginTypeName(&with), "Node");
    EXPECT_EQ(getPluginTypeID(&with), 42u);
    EXPECT_EQ(getPluginTypeName(&without), nullptr);
    EXPECT_EQ(getPluginTypeID(&without), 0u);
    EXPECT_EQ(getPluginTypeName(nullptr), nullptr);
    EXPECT_EQ(desc.getAliases(), nullptr);
}

class StopAt : public EnumPluginDescCallback {
public:
    explicit StopAt(PluginDesc* stop) : m_stop(stop) {}
    int visit(PluginDesc* desc) override {
        seen.push_back(desc);
        return desc != m_stop;
    }
    std::vector<PluginDesc*> seen;

private:
    PluginDesc* m_stop;
};

TEST(PluginBaseTest, SystemLibraryEnumeratesFromTheFirstEntry) {
    SystemLibDesc lib(nullptr);
    EXPECT_STREQ(lib.getName(), "SystemLib");
    EXPECT_STREQ(lib.getDescription(), "System plugins");
    EXPECT_EQ(lib.descs().growthStep(), 100);
    Desc a(1, "A"), b(2, "B"), c(3, "C");
    for (PluginDesc* d :
         {static_cast<PluginDesc*>(&a), static_cast<PluginDesc*>(&b), static_cast<PluginDesc*>(&c)})
        lib.descs().add(d);
    EXPECT_EQ(lib.enumPluginDescs(nullptr), 3);
    StopAt atB(&b);
    EXPECT_EQ(lib.enumPluginDescs(&atB), 1);
    EXPECT_EQ(atB.seen, (std::vector<PluginDesc*>{&a, &b}));
    StopAt never(nullptr);
    EXPECT_EQ(lib.enumPluginDescs(&never), 3);
}

}  // namespace
}  // namespace TsUtils
