/*
 * Builds and shares the two shading graphs of a UVW generator through counted references. acquire
 * looks the generator up by plugin name, scene and source; a miss takes an entry number, stores
 * the key and builds both variants before the first reference is counted. Copies of UVWGraphRef
 * raise that count and release lowers it; at zero the entry loses its key, live link record and
 * graphs, and its number goes to the free list. References hold the entry number and not an
 * address, so the entry table may grow while they exist.
 */
#include "src/materials/uvw_graph_cache.h"

#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/log/log.h"
#include "src/materials/graph_upload.h"
#include "src/materials/material_manager.h"
#include "src/materials/material_seams.h"
#include "src/materials/node_layouts.h"
#include "src/materials/shading_graph.h"

namespace nebx {

// ---- References ----------------------------------------------------------------------------

UVWGraphRef::UVWGraphRef(const UVWGraphRef& other) : m_cache(other.m_cache), m_entry(other.m_entry) {
    if (!empty()) m_cache->addReference(m_entry);
}

// The reference moves without a change of the count; the source is emptied so that its destructor
// releases nothing.
UVWGraphRef::UVWGraphRef(UVWGraphRef&& other) noexcept : m_cache(other.m_cache), m_entry(other.m_entry) {
    other.m_cache = nullptr;
    other.m_entry = -1;
}

UVWGraphRef& UVWGraphRef::operator=(const UVWGraphRef& other) {
    if (this == &other) return *this;
    // The copy counts the new entry before the move releases the old one, so an entry that both
    // sides share never drops to zero in between.
    UVWGraphRef copy(other);
    return *this = std::move(copy);
}

UVWGraphRef& UVWGraphRef::operator=(UVWGraphRef&& other) noexcept {
    if (this == &other) return *this;
    release();
    m_cache = other.m_cache;
    m_entry = other.m_entry;
    other.m_cache = nullptr;
    other.m_entry = -1;
    return *this;
}

void UVWGraphRef::release() {
    if (!empty()) m_cache->releaseReference(m_entry);
    m_cache = nullptr;
    m_entry = -1;
}

ShadingGraph* UVWGraphRef::graph(int32_t variant) const {
    const UVWGraphCache::Entry* e = empty() ? nullptr : m_cache->entryAt(m_entry);
    return e && (variant == 0 || variant == 1) ? e->graph[variant] : nullptr;
}

// ---- The cache -----------------------------------------------------------------------------

void UVWGraphCache::addReference(int32_t entry) {
    if (entry >= 0 && entry < m_entries.count()) ++m_entries[entry].refCount;
}

void UVWGraphCache::destroyGraphs(Entry& e) {
    for (ShadingGraph*& g : e.graph) destroyShadingGraph(m_graphs, g);
}

void UVWGraphCache::releaseReference(int32_t entry) {
    if (entry < 0 || entry >= m_entries.count()) return;
    Entry& e = m_entries[entry];
    // A count of 2 becomes 1 and returns here; a count of 1 becomes 0 and goes on to free the
    // entry.
    if (e.refCount <= 0 || --e.refCount > 0) return;
    // The key and the live link must be dropped while e still holds them, before the reset below
    // clears both.
    m_keys.erase(e.key);
    if (e.liveLink) e.liveLink->forgetRecord(kLiveLinkUVWGraphs, entry);
    destroyGraphs(e);
    e = Entry();
    m_free.add(entry);
    --m_live;
}

UVWGraphRef UVWGraphCache::acquire(TsUtils::ZelkPlugin* generator, const MaterialLoadContext& context,
                                   const AnimationContext* animation) {
    if (!generator) return {};
    MaterialKey key;
    const char* name = generator->getPluginName();
    key.name = m_names->acquire(name ? name : "");
    key.sceneId = context.sceneId;
    key.sourceId = context.sourceId;
    const uint32_t found = m_keys.find(key);
    if (found != m_keys.capacity()) {
        const int32_t entry = m_keys.valueAt(found);
        addReference(entry);
        return UVWGraphRef(this, entry);
    }
    ++m_live;
    int32_t entry;
    if (m_free.count() > 0) {
        entry = m_free[m_free.count() - 1];
        m_free.setCount(m_free.count() - 1);
    } else {
        entry = m_next++;
    }
    if (entry > m_max) m_max = entry;
    if (m_entries.count() <= entry) m_entries.setCount(entry + 1);
    m_keys.insert(key, entry);
    // Taken after setCount, since growing the table may move its entries.
    Entry& e = m_entries[entry];
    e = Entry();
    e.key = key;
    e.liveLink = context.liveLink;
    if (e.liveLink) e.liveLink->recordPlugin(generator, kLiveLinkUVWGraphs, entry);
    buildVariant(entry, generator, context, animation, 0);
    buildVariant(entry, generator, context, animation, 1);
    // The private constructor does not count, so the reference handed out is counted here.
    addReference(entry);
    return UVWGraphRef(this, entry);
}

void UVWGraphCache::buildVariant(int32_t entry, TsUtils::ZelkPlugin* generator,
                                 const MaterialLoadContext& context, const AnimationContext* animation,
                                 int32_t variant) {
    if (entry < 0 || entry >= m_entries.count() || (variant != 0 && variant != 1) || !generator) return;
    ShadingGraph*& slot = m_entries[entry].graph[variant];
    TsUtils::Table<TextureRef> previous;
    if (slot) {
        // The old graph's texture references are held until the new graph is built, so a texture
        // used by both does not lose its last reference between the two.
        slot->takeTextureRefs(previous);
        destroyShadingGraph(m_graphs, slot);
    }
    ShadingGraph* graph = createShadingGraph(m_graphs);
    ShadingGraphBuildContext build;
    build.loadContext = &context;
    build.animation = animation;
    build.names = m_graphNames;
    build.channels = &m_channels;
    build.normalMap = variant == 1 ? 1 : 0;
    graph->getOrCreateTextureNode(generator, nullptr, kValueAColorTexture, true, build);
    const char* name = generator->getPluginName();
    graph->finalize(name ? name : "", true);
    const char* failure = nullptr;
    // At most 12 slots are accepted. The tests run in this order and the first that fails gives
    // the message.
    if (graph->totalSlots >= 13)
        failure = "Found UVWGen* inside MtlUVWSelect that requires an unexpectedly large number of slots !";
    else if (graph->cycle || graph->cannotFit || graph->nodes.count() == 0)
        failure = "Found MtlUVWSelect with unsupported UVWGen plug-in inside it !";
    else if (!graph->singleResultAtSlot0)
        failure =
            "Unexpected state of UVW shading graph - some required sub-graph properties are not present !";
    if (failure) {
        logWarning("%s", failure);
        destroyShadingGraph(m_graphs, graph);
    }
    m_entries[entry].graph[variant] = graph;
    for (TextureRef& ref : previous) releaseTextureRef(ref);
}

// The channel set keeps its entries, while the numbering of graph entries starts again at 0.
void UVWGraphCache::clear() {
    for (Entry& e : m_entries) destroyGraphs(e);
    m_entries.freeMem();
    m_free.freeMem();
    m_live = m_next = 0;
    m_max = -1;
    m_keys.clear();
}

}  // namespace nebx
