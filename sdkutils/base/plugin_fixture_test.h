// Plugins and descriptors the plugin tests and the test plugin library build on.
#pragma once

#include <cstdint>

#include "sdkutils/base/plugin_base.h"

namespace kxtest {

// What the test plugin library counts, read back by the tests through its "testCounters" export.
struct Counters {
    int attached;
    int detached;
    int created;
    int destroyed;
    uint64_t lastArgument;
};

// A plugin that answers only the descriptor that made it.
class DescribedPlugin : public TsUtils::Plugin {
public:
    explicit DescribedPlugin(TsUtils::PluginDesc* desc) : m_desc(desc) {}
    TsUtils::PluginDesc* getPluginDesc() override { return m_desc; }

private:
    TsUtils::PluginDesc* m_desc;
};

// A descriptor of one type id and name; making and destroying plugins is left to the test's.
class NamedDesc : public TsUtils::PluginDesc {
public:
    NamedDesc(uint64_t id, const char* name) : m_id(id), m_name(name) {}
    uint64_t getTypeID() override { return m_id; }
    const char* getTypeName() override { return m_name; }

private:
    uint64_t m_id;
    const char* m_name;
};

}  // namespace kxtest
