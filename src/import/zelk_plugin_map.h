// ZelkPluginMap: the plugins of a parsed scene grouped by type name, built once per load so
// that the converters ask for "the SettingsUnitsInfo" or "all lights" instead of walking the
// scene. Also the plug-in summary the loader logs after filling the map.
#pragma once

#include <cstdint>

#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"

namespace TsUtils {
class PluginManager;
class Plugin;
class ZelkPlugin;
}  // namespace TsUtils

namespace nebx {

using PluginTable = TsUtils::Table<TsUtils::ZelkPlugin*>;

class ZelkPluginMap {
public:
    ZelkPluginMap() = default;
    ZelkPluginMap(const ZelkPluginMap&) = delete;
    ZelkPluginMap& operator=(const ZelkPluginMap&) = delete;
    ~ZelkPluginMap();

    // Clears the map, keeps the manager and adds every plugin it enumerates.
    void fillFromPlugman(TsUtils::PluginManager& pluginManager);
    // Appends the plugin to the list of its type name; a null object or a plugin without type
    // name is ignored. An object that is no plugin is stored as a null entry.
    void addPlugin(TsUtils::Plugin* object);
    // Appends every plugin of the manager that offers the interface, in enumeration order.
    void getInstances(PluginTable& out, uint64_t interfaceId) const;
    // The plugins of the type, or null.
    const PluginTable* find(const char* typeName) const;
    // The first plugin of the type, or null.
    TsUtils::ZelkPlugin* first(const char* typeName) const;
    void clear();

    TsUtils::PluginManager* pluginManager() const { return m_pluginManager; }
    const TsUtils::StringHashMap<PluginTable*>& byType() const { return m_byType; }

private:
    TsUtils::PluginManager* m_pluginManager = nullptr;
    TsUtils::StringHashMap<PluginTable*> m_byType{10, 0.8f, 0.25f};
};

using PluginCounts = TsUtils::StringHashMap<int32_t>;

// Adds the map's plugins per type name (Settings* types left out) and the derived identity
// counters to counts.
void countPluginTypes(const ZelkPluginMap& map, PluginCounts& counts);

// One line of the summary.
struct PluginCountEntry {
    const char* name;
    int32_t total;    // over every summary of the scene object
    int32_t current;  // of this file
};
// Sorts by total, ascending, and equal totals by name, descending: the summary, which lists
// the largest totals first, shows equal ones in alphabetical order whatever order they came in.
void sortPluginCountEntries(PluginCountEntry* entries, int32_t count);

// Counts the map into a new table and into the accumulated counts, then logs (dev) the
// summary, largest totals first.
void logPluginSummary(PluginCounts& accumulated, const ZelkPluginMap& map);

}  // namespace nebx
