#include "src/import/zelk_plugin_map.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/zelk/plugin_cast.h"
#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/plugin_manager.h"
#include "sdkutils/log/log.h"
#include "src/plugin_params/plugin_param_access.h"

namespace nebx {

using TsUtils::Plugin;
using TsUtils::ZelkPlugin;

namespace {

class FillCb : public TsUtils::EnumPluginCallback {
public:
    explicit FillCb(ZelkPluginMap& map) : m_map(map) {}
    int visit(Plugin* plugin) override {
        m_map.addPlugin(plugin);
        return 1;
    }

private:
    ZelkPluginMap& m_map;
};

class FindPluginsCb : public TsUtils::EnumPluginCallback {
public:
    FindPluginsCb(PluginTable& out, uint64_t id) : m_out(out), m_id(id) {}
    int visit(Plugin* plugin) override {
        if (plugin && plugin->newInterface(m_id))
            if (ZelkPlugin* p = TsUtils::pluginOfObject(plugin)) m_out.add(p);
        return 1;
    }

private:
    PluginTable& m_out;
    uint64_t m_id;
};

}  // namespace

ZelkPluginMap::~ZelkPluginMap() { clear(); }

void ZelkPluginMap::clear() {
    for (auto entry : m_byType) delete entry.value;
    m_byType.clear();
}

void ZelkPluginMap::fillFromPlugman(TsUtils::PluginManager& pluginManager) {
    clear();
    m_pluginManager = &pluginManager;
    FillCb cb(*this);
    pluginManager.enumPlugins(&cb);
}

void ZelkPluginMap::addPlugin(Plugin* object) {
    if (!object) return;
    const char* type = TsUtils::getPluginTypeName(object);
    if (!type || !*type) return;
    PluginTable*& list = m_byType[type];
    if (!list) list = new PluginTable(-1);
    list->add(TsUtils::pluginOfObject(object));
}

void ZelkPluginMap::getInstances(PluginTable& out, uint64_t interfaceId) const {
    if (!m_pluginManager) return;
    FindPluginsCb cb(out, interfaceId);
    m_pluginManager->enumPlugins(&cb);
}

const PluginTable* ZelkPluginMap::find(const char* typeName) const {
    const uint32_t slot = m_byType.find(typeName);
    return slot == m_byType.capacity() ? nullptr : m_byType.valueAt(slot);
}

ZelkPlugin* ZelkPluginMap::first(const char* typeName) const {
    const PluginTable* list = find(typeName);
    if (!list) return nullptr;
    for (ZelkPlugin* p : *list)
        if (p) return p;
    return nullptr;
}

// ---- Counting ------------------------------------------------------------------------------

namespace {

int32_t intParam(ZelkPlugin* p, const char* name) {
    return getPluginParamInt(p, findPluginParamIndex(p, name));
}
TsUtils::Color colorParam(ZelkPlugin* p, const char* name) {
    return getPluginParamColor(p, findPluginParamIndex(p, name));
}
Transform transformParam(ZelkPlugin* p, const char* name) {
    return getPluginParamTransform(p, findPluginParamIndex(p, name));
}

void countUVWGenObject(ZelkPlugin* p, PluginCounts& counts) {
    if (transformParam(p, "uvw_transform").isIdentity()) ++counts["UVWGenObject_uvw_tm_is_id"];
}

void countTexOutput(ZelkPlugin* p, PluginCounts& counts) {
    const TsUtils::Color mult = colorParam(p, "color_mult");
    const TsUtils::Color offset = colorParam(p, "color_offset");
    const TsUtils::AColor out = getPluginParamAColor(p, findPluginParamIndex(p, "output_mult"));
    if (mult == TsUtils::Color{1, 1, 1} && offset == TsUtils::Color{0, 0, 0} &&
        out == TsUtils::AColor{1, 1, 1, 1} && intParam(p, "invert") == 0 &&
        intParam(p, "output_clamp") == 0 && intParam(p, "alpha_from_intensity") == 0)
        ++counts["TexOutput_Identity"];
}

void countTexBezierCurve(ZelkPlugin* p, PluginCounts& counts) {
    const int32_t points = findPluginParamIndex(p, "points");
    TsUtils::ZelkPluginParameter* value =
        isPluginParamValid(p, points) ? pluginParamValue(p, points) : nullptr;
    const int32_t n = value ? std::abs(value->getCount(0.0)) : 0;
    if (n < 12 || n > 17) return;
    if (intParam(p, "use_end_tangents") == 0 || intParam(p, "out_of_range_type") != 0) return;
    auto pt = [&](int32_t i) { return getPluginParamFloat(p, points, i); };
    if (pt(0) != 0.0f || pt(1) != 0.0f || pt(6) != 1.0f || pt(7) != 1.0f) return;
    const int32_t types = findPluginParamIndex(p, "types");
    TsUtils::ZelkPluginParameter* t = isPluginParamValid(p, types) ? pluginParamValue(p, types) : nullptr;
    if (t && (std::abs(t->getCount(0.0)) < 2 || t->getInt(0, 0.0) != 0 || t->getInt(1, 0.0) != 0)) return;
    ++counts["TexBezierCurve_Identity"];
}

// "<prefix>_0/1/2/unknown" when the three are equal, else "<prefix>_different".
void countTriple(PluginCounts& counts, const char* prefix, int32_t a, int32_t b, int32_t c) {
    std::string key(prefix);
    if (a != b || b != c)
        key += "_different";
    else if (a >= 0 && a <= 2)
        key += "_" + std::to_string(a);
    else
        key += "_unknown";
    ++counts[key.c_str()];
}

void countUVWGenChannel(ZelkPlugin* p, PluginCounts& counts) {
    const int32_t wu = intParam(p, "wrap_u"), wv = intParam(p, "wrap_v"), ww = intParam(p, "wrap_w");
    const int32_t cu = intParam(p, "crop_u"), cv = intParam(p, "crop_v"), cw = intParam(p, "crop_w");
    const int32_t mode = intParam(p, "wrap_mode");
    countTriple(counts, "UVWGenChannel_wrap", wu, wv, ww);
    countTriple(counts, "UVWGenChannel_crop", cu, cv, cw);
    ++counts[mode == 0   ? "UVWGenChannel_mode_0"
             : mode == 1 ? "UVWGenChannel_mode_1"
                         : "UVWGenChannel_mode_unknown"];
    const bool fast =
        wu == 1 && wv == 1 && ww == 0 && cu == 0 && cv == 0 && cw == 0 && mode == 1 &&
        getPluginParamVector(p, findPluginParamIndex(p, "coverage")) == TsUtils::Vector{1, 1, 1} &&
        transformParam(p, "tex_transform").isIdentity();
    ++counts[fast ? "UVWGenChannel_fast" : "UVWGenChannel_slow"];
    const Transform uvw = transformParam(p, "uvw_transform");
    const TsUtils::Matrix& m = uvw.m;
    const bool fastUvw = m.col[0].y == 0 && m.col[0].z == 0 && m.col[1].x == 0 && m.col[1].z == 0 &&
                         m.col[2] == TsUtils::Vector{0, 0, 1} && uvw.offs.z == 0;
    ++counts[fastUvw ? "UVWGenChannel_fast_uvw_tm" : "UVWGenChannel_slow_uvw_tm"];
    if (uvw.isIdentity()) ++counts["UVWGenChannel_uvw_tm_is_id"];
}

}  // namespace

void countPluginTypes(const ZelkPluginMap& map, PluginCounts& counts) {
    for (auto entry : map.byType()) {
        const char* type = entry.key;
        if (std::strncmp(type, "Settings", 8) == 0) continue;
        const PluginTable& list = *entry.value;
        counts[type] += list.count();
        void (*derived)(ZelkPlugin*, PluginCounts&) = nullptr;
        if (std::strcmp(type, "UVWGenObject") == 0)
            derived = countUVWGenObject;
        else if (std::strcmp(type, "TexOutput") == 0)
            derived = countTexOutput;
        else if (std::strcmp(type, "TexBezierCurve") == 0)
            derived = countTexBezierCurve;
        else if (std::strcmp(type, "UVWGenChannel") == 0)
            derived = countUVWGenChannel;
        if (!derived) continue;
        for (ZelkPlugin* p : list)
            if (p) derived(p, counts);
    }
}

// ---- Summary -------------------------------------------------------------------------------

void sortPluginCountEntries(PluginCountEntry* entries, int32_t count) {
    if (!entries || count < 2) return;
    // Equal totals by name, last first: the summary is logged from the end.
    std::sort(entries, entries + count, [](const PluginCountEntry& a, const PluginCountEntry& b) {
        return a.total != b.total ? a.total < b.total : std::strcmp(a.name, b.name) > 0;
    });
}

void logPluginSummary(PluginCounts& accumulated, const ZelkPluginMap& map) {
    PluginCounts current(10, 0.8f, 0.25f);
    countPluginTypes(map, current);
    countPluginTypes(map, accumulated);
    TsUtils::Table<PluginCountEntry> entries(-1);
    for (auto entry : accumulated) {
        const uint32_t slot = current.find(entry.key);
        entries.add(
            PluginCountEntry{entry.key, entry.value, slot == current.capacity() ? 0 : current.valueAt(slot)});
    }
    sortPluginCountEntries(entries.count() ? &entries[0] : nullptr, entries.count());
    const std::string dashes(104, '-');
    logDev("%s", dashes.c_str());
    logDev("Found plug-ins - all scenes (last scene): ");
    for (int32_t i = entries.count() - 1; i >= 0; --i)
        logDev("%5d (%5d) x %s", entries[i].total, entries[i].current, entries[i].name);
    logDev("%s", dashes.c_str());
}

}  // namespace nebx
