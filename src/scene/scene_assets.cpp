/*
 * Keeps the records of loaded files in two maps, by path and by asset id, and makes the path
 * resolvers that go with them. A record is made with the next id and then entered, while a path
 * whose entry is empty marks a failed load. Lookups, removals and the main and live-link
 * references work on shared pointers, so a record dropped here lives on while someone else holds
 * it. Null paths are treated as the empty path throughout.
 */
#include "src/scene/scene_assets.h"

#include <string>
#include <vector>

#include "src/scene/scene_services.h"

namespace nebx {

void SceneAssets::setServices(SceneServices* services) {
    m_services = services;
    m_resolver = newResolver();
    // The new resolver knows no scene file yet, so the remembered one is set again; without this,
    // changing services would lose it.
    m_resolver->setSceneFile(m_resolverSceneFile.c_str());
}

// Never returns null: without services, or when they make none, it falls back to
// SceneFileResolver, so callers use the result unchecked.
std::shared_ptr<PathResolver> SceneAssets::newResolver() const {
    if (m_services)
        if (std::shared_ptr<PathResolver> made = m_services->newPathResolver()) return made;
    return std::make_shared<SceneFileResolver>();
}

void SceneAssets::setResolverSceneFile(const char* path) {
    m_resolverSceneFile = path ? path : "";
    m_resolver->setSceneFile(m_resolverSceneFile.c_str());
}

// The map's find gives capacity() for a missing key. An absent path and a failed one both return
// null here; contains tells them apart.
LoadedAssetRef SceneAssets::find(const char* path) const {
    const uint32_t slot = m_byPath.find(path ? path : "");
    return slot != m_byPath.capacity() ? m_byPath.valueAt(slot) : LoadedAssetRef();
}

bool SceneAssets::contains(const char* path) const {
    return m_byPath.find(path ? path : "") != m_byPath.capacity();
}

LoadedAssetRef SceneAssets::makeRecord(const char* path, int32_t sceneId, bool liveLink) {
    auto asset = std::make_shared<LoadedAsset>();
    asset->path = path ? path : "";
    // The id is used up even if the record is never entered in a map.
    asset->assetId = m_nextId++;
    asset->sceneId = sceneId;
    asset->notLiveLink = liveLink ? 0 : 1;
    asset->paths = newResolver();
    return asset;
}

LoadedAssetRef SceneAssets::getOrCreate(const char* path, int32_t sceneId, bool liveLink) {
    const char* key = path ? path : "";
    const uint32_t slot = m_byPath.find(key);
    // An existing entry wins and the sceneId and liveLink arguments are ignored. For a failed path
    // this returns null, so callers must check the result.
    if (slot != m_byPath.capacity()) return m_byPath.valueAt(slot);
    LoadedAssetRef asset = makeRecord(key, sceneId, liveLink);
    asset->resolverSceneFile = key;
    asset->paths->setSceneFile(key);
    insert(key, asset);
    return asset;
}

void SceneAssets::insert(const char* path, const LoadedAssetRef& asset) {
    m_byPath.insert(path ? path : "", asset);
    m_byId.insert(uint32_t(asset->assetId), asset);
}

void SceneAssets::add(const char* path, const LoadedAssetRef& asset) {
    // The asset must not be null, since its id is read at once. An id already present keeps its
    // record.
    if (m_byId.find(uint32_t(asset->assetId)) == m_byId.capacity())
        m_byId.insert(uint32_t(asset->assetId), asset);
    const char* key = path ? path : "";
    const uint32_t slot = m_byPath.find(key);
    if (slot == m_byPath.capacity())
        m_byPath.insert(key, asset);
    else if (!m_byPath.valueAt(slot))
        m_byPath.valueAt(slot) = asset;
}

void SceneAssets::forget(const LoadedAssetRef& asset, const char* path) {
    // A null asset is allowed; then only the path's entry goes.
    if (asset) m_byId.erase(uint32_t(asset->assetId));
    if (m_mainAsset == asset) m_mainAsset.reset();
    m_byPath.erase(path ? path : "");
}

namespace {

bool eraseFrame(LoadedAsset* asset, const BLASWrapper* blas) {
    if (!asset) return false;
    for (auto e : asset->frameMap)
        if (e.value == blas) {
            // Erasing may disturb the walk, so the function returns at once and removes one match
            // at most.
            asset->frameMap.eraseAt(e.index);
            return true;
        }
    return false;
}

}  // namespace

void SceneAssets::forgetStructure(const BLASWrapper* blas, const char* sourceName) {
    if (!blas) return;
    // Likeliest owners first; the search ends at the first record that held the structure, so a
    // second one naming it would keep its entry.
    if (eraseFrame(find(sourceName).get(), blas) || eraseFrame(m_liveLinkAsset.get(), blas)) return;
    for (auto e : m_byPath)
        if (eraseFrame(e.value.get(), blas)) return;
}

void SceneAssets::forgetAssets(const TsUtils::IntHashSet& assetIds) {
    auto listed = [&](const LoadedAssetRef& asset) {
        // Failed paths hold a null record, which is never listed, so their entries survive.
        return asset && assetIds.find(uint32_t(asset->assetId)) != assetIds.capacity();
    };
    // Keys first: an erase may rehash the map being walked.
    std::vector<std::string> paths;
    for (auto e : m_byPath)
        if (listed(e.value)) paths.emplace_back(e.key);
    std::vector<uint32_t> ids;
    for (auto e : m_byId)
        if (listed(e.value)) ids.push_back(e.key);
    // The maps are gathered separately because a record can sit under several paths: with id 3
    // under "a" and "b", both paths go, and id 3 once.
    for (const std::string& path : paths) m_byPath.erase(path.c_str());
    for (uint32_t id : ids) m_byId.erase(id);
    if (listed(m_mainAsset)) m_mainAsset.reset();
}

void SceneAssets::clear() {
    m_byPath.clear();
    m_byId.clear();
    m_liveLinkAsset.reset();
    m_mainAsset.reset();
    // Ids start at 0 again, so a record still held from before the clear can carry the same id as
    // a new one; ids are unique only between clears.
    m_nextId = 0;
}

}  // namespace nebx
