// Plug-in libraries the plugin manager's tests load. One source, several libraries: the
// variant chosen at build time decides what the library lists.
#include <stdexcept>

#include "sdkutils/base/plugin_base.h"
#include "sdkutils/base/plugin_fixture_test.h"

// C linkage keeps the name unmangled, so a loader can look the symbol up by its plain text.
// Default visibility exports it even in a build that hides symbols.
#define KX_EXPORT extern "C" __attribute__((visibility("default")))

using namespace TsUtils;

namespace {

using kxtest::Counters;
// Each library built from this source has its own instance, updated by the descriptors and handed
// out by testCounters().
Counters g_counters;

class TestDesc;

using TestPlugin = kxtest::DescribedPlugin;

class TestDesc : public kxtest::NamedDesc {
public:
    // Keeps the aliases pointer without copying the text, so the text must outlive the descriptor;
    // the variants below pass literals or null.
    TestDesc(uint64_t id, const char* name, const char* aliases) : NamedDesc(id, name), m_aliases(aliases) {}
    // Counts the call and records its argument before the plug-in is made. The plug-in is a heap
    // object, released by the delete in destroyPlugin.
    Plugin* createPlugin(uint64_t argument) override {
        ++g_counters.created;
        g_counters.lastArgument = argument;
        return new TestPlugin(this);
    }
    int destroyPlugin(Plugin* plugin) override {
        ++g_counters.destroyed;
        delete plugin;
        return 1;
    }
    void attach(HostVersionInterface*) override { ++g_counters.attached; }
    void detach(HostVersionInterface*) override { ++g_counters.detached; }
    const char* getAliases() override { return m_aliases; }

private:
    const char* m_aliases;
};

class Version : public PluginLibVersionInfoInterface {
public:
    explicit Version(PluginBase* owner) : m_owner(owner) {}
    PluginBase* getPlugin() override { return m_owner; }
    int getMajorVersion() override { return 6; }

private:
    PluginBase* m_owner;
};

class TestLib : public PluginLibDesc {
public:
    TestLib(bool withVersion, TestDesc* first, TestDesc* second, bool throws)
        : m_version(this), m_throws(throws) {
        // Listed newest first, as the descriptors were constructed.
        if (second) m_descs[m_count++] = second;
        // Variant 1 therefore lists Beta at index 0 and Alpha at index 1. With a null second
        // descriptor, the first takes index 0.
        if (first) m_descs[m_count++] = first;
        if (withVersion) addInterface(&m_version, 0);
    }
    ~TestLib() override { removeInterface(&m_version); }
    const char* getName() override { return "Test plug-ins"; }
    const char* getDescription() override { return "Plug-ins the tests load"; }
    // A null callback just asks for the count. Otherwise the result is the number of descriptors
    // visited, including the one whose visit returned false: a refusal at index 0 gives 1.
    int enumPluginDescs(EnumPluginDescCallback* callback) override {
        if (!callback) return m_count;
        for (int i = 0; i < m_count; ++i) {
            // Throws before the second visit, so in variant 5 the callback has already seen Broken
            // but does not reach Fragile. The count query above does not throw.
            if (m_throws && i == 1) throw std::runtime_error("broken descriptor list");
            if (!callback->visit(m_descs[i])) return i + 1;
        }
        return m_count;
    }

private:
    Version m_version;
    TestDesc* m_descs[2] = {nullptr, nullptr};
    int m_count = 0;
    bool m_throws;
};

#if KX_PLUGIN_VARIANT == 1  // two descriptors, one with aliases
TestDesc g_first(0x1001, "Alpha", "A,First");
TestDesc g_second(0x1002, "Beta", nullptr);
TestLib g_lib(true, &g_first, &g_second, false);
#elif KX_PLUGIN_VARIANT == 2  // two descriptors with one id
TestDesc g_first(0x2001, "Gamma", nullptr);
TestDesc g_second(0x2001, "Delta", nullptr);
TestLib g_lib(true, &g_first, &g_second, false);
#elif KX_PLUGIN_VARIANT == 3  // the id of variant 1's first descriptor, under another name
TestDesc g_first(0x1001, "AlphaCopy", nullptr);
// The alias equals the name of variant 1's second descriptor, so loading both libraries makes a
// name and an alias meet.
TestDesc g_second(0x3001, "Epsilon", "Beta");
TestLib g_lib(true, &g_first, &g_second, false);
#elif KX_PLUGIN_VARIANT == 4  // no version information
TestDesc g_first(0x4001, "Old", nullptr);
TestLib g_lib(false, &g_first, nullptr, false);
#elif KX_PLUGIN_VARIANT == 5  // its descriptor list throws after the first entry
TestDesc g_first(0x5001, "Fragile", nullptr);
TestDesc g_second(0x5002, "Broken", nullptr);
TestLib g_lib(true, &g_first, &g_second, true);
#endif

}  // namespace

#if KX_PLUGIN_VARIANT != 0
// Variant 0 has neither g_lib nor this entry point, and exports just testCounters().
KX_EXPORT PluginLibDesc* getLibDesc() { return &g_lib; }
#endif

KX_EXPORT Counters* testCounters() { return &g_counters; }
