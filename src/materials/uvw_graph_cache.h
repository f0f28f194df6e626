// The UVW generators of UVW-select materials as shading graphs: two graphs per generator
// plugin, scene and source (variant 0 for texture look-ups, variant 1 built for normal
// maps), shared by every material that names the generator and destroyed with the last.
#pragma once

#include <cstdint>

#include "sdkutils/base/table.h"
#include "src/materials/geometry_info.h"
#include "src/materials/material_key.h"

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class ShadingGraph;
class ShadingGraphManager;
class UVWGraphCache;
class LiveLinkSession;
struct AnimationContext;
struct MaterialLoadContext;

// One counted reference of a cache entry; copies count too.
class UVWGraphRef {
public:
    UVWGraphRef() = default;
    UVWGraphRef(const UVWGraphRef& other);
    UVWGraphRef(UVWGraphRef&& other) noexcept;
    UVWGraphRef& operator=(const UVWGraphRef& other);
    UVWGraphRef& operator=(UVWGraphRef&& other) noexcept;
    ~UVWGraphRef() { release(); }

    void release();
    bool empty() const { return !m_cache || m_entry < 0; }
    int32_t entry() const { return m_entry; }
    // The graph of the variant, null when its build failed or for an empty reference.
    ShadingGraph* graph(int32_t variant) const;

private:
    friend class UVWGraphCache;
    UVWGraphRef(UVWGraphCache* cache, int32_t entry) : m_cache(cache), m_entry(entry) {}
    UVWGraphCache* m_cache = nullptr;
    int32_t m_entry = -1;
};

// A string id of a UVW-select material and the generator it selects.
struct UVWSelectEntry {
    InternedString id;
    UVWGraphRef generator;
};

class UVWGraphCache {
public:
    UVWGraphCache(StringPool* names, StringPool* graphNames, ShadingGraphManager* graphs)
        : m_names(names), m_graphNames(graphNames), m_graphs(graphs) {}
    UVWGraphCache(const UVWGraphCache&) = delete;
    UVWGraphCache& operator=(const UVWGraphCache&) = delete;
    ~UVWGraphCache() { clear(); }

    // A reference of the generator's entry, made (with both graphs) on first use; empty for
    // no plugin.
    UVWGraphRef acquire(TsUtils::ZelkPlugin* generator, const MaterialLoadContext& context,
                        const AnimationContext* animation);
    // (Re)builds one graph of the entry; a graph that cannot serve is dropped with a warning.
    void buildVariant(int32_t entry, TsUtils::ZelkPlugin* generator, const MaterialLoadContext& context,
                      const AnimationContext* animation, int32_t variant);
    // Destroys every entry's graphs; references handed out before must be gone.
    void clear();

    struct Entry {
        MaterialKey key;
        int32_t refCount = 0;
        ShadingGraph* graph[2] = {nullptr, nullptr};
        LiveLinkSession* liveLink = nullptr;
    };
    const Entry* entryAt(int32_t i) const { return i >= 0 && i < m_entries.count() ? &m_entries[i] : nullptr; }
    int32_t liveCount() const { return m_live; }

    // The mapping channels the generators' graphs read, one set for all of them (graphs are
    // shared between materials, so their channel entries cannot be any one material's).
    // Entries are never taken out: graphs keep their positions.
    ChannelSet& channels() { return m_channels; }
    const ChannelSet& channels() const { return m_channels; }

private:
    friend class UVWGraphRef;
    void addReference(int32_t entry);
    void releaseReference(int32_t entry);
    void destroyGraphs(Entry& e);

    StringPool* m_names;
    StringPool* m_graphNames;
    ShadingGraphManager* m_graphs;
    TsUtils::Table<int32_t> m_free;
    int32_t m_live = 0;
    int32_t m_next = 0;
    int32_t m_max = -1;
    MaterialKeyMap<int32_t> m_keys{10, 0.8f, 0.25f};
    TsUtils::Table<Entry> m_entries{100};
    ChannelSet m_channels;
};

}  // namespace nebx
