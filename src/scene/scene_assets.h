// The scene's loaded-asset bookkeeping: the records of the loaded files by path and by asset
// id, the main scene's and the live-link scene's records, and the path resolver's state (the
// scene file it resolves against and its stack of extra search folders).
#pragma once

#include <cstdint>
#include <memory>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/scene_types/path_resolver.h"

namespace nebx {

class BLASWrapper;
class SceneServices;
struct AssetImportState;
namespace testing {
struct SceneInternals;
}

template <class T>
using ImportRecord = std::unique_ptr<T, void (*)(T*)>;

// The record of one loaded file.
struct LoadedAsset {
    TsUtils::CharString path;
    uint8_t mainScene = 0;  // loaded as the main scene (not appended); getAssetPath reports it
    int32_t assetId = -1;
    int32_t sceneId = 0;
    uint8_t notLiveLink = 1;
    void* liveLinkObject = nullptr;
    uint8_t interchangeImport = 0;
    TsUtils::CharString resolverSceneFile;  // the scene file of the asset's path resolver
    // Finds the files the file names (textures, proxies); its own or the scene's.
    std::shared_ptr<PathResolver> paths;
    // The import's record of the file (its parsed scene, load count ...), made by it.
    ImportRecord<AssetImportState> importState{nullptr, nullptr};
    // The file's meshes by cache key (name, or name with level and frame); the structures
    // belong to the top-level structure.
    TsUtils::StringHashMap<BLASWrapper*> frameMap{10, 0.8f, 0.25f};
    // Whether a mesh plugin's arrays have keys, decided at its first lookup: later lookups
    // leave the plugin's parameters to the background task reading them.
    TsUtils::PtrHashMap<uint8_t> meshAnimated{10, 0.8f, 0.25f};
    // A proxy file's requests (1 after the first load), whether it is an Alembic cache, its
    // frame count and the time offset added to its fixed frames.
    int32_t useCount = 0;
    uint8_t isAlembic = 0;
    int32_t frameCount = 1;
    float timeOffset = 0;
};
using LoadedAssetRef = std::shared_ptr<LoadedAsset>;

class SceneAssets {
public:
    // A path whose entry holds no record failed earlier (as a proxy).
    const TsUtils::StringHashMap<LoadedAssetRef>& assetsByPath() const { return m_byPath; }
    const TsUtils::IntHashMap<LoadedAssetRef>& assetsById() const { return m_byId; }
    int32_t nextAssetId() const { return m_nextId; }
    // The record under the path (null when there is none or it failed), and whether the
    // path has an entry at all.
    LoadedAssetRef find(const char* path) const;
    bool contains(const char* path) const;

    // A new record with the next asset id, not yet in the maps.
    LoadedAssetRef makeRecord(const char* path, int32_t sceneId, bool liveLink);
    // The record of the path, made and entered in both maps when the path has no entry; a
    // failed path's empty record as it stands.
    LoadedAssetRef getOrCreate(const char* path, int32_t sceneId, bool liveLink);
    // Enters a new record in both maps.
    void insert(const char* path, const LoadedAssetRef& asset);
    // Enters a record under its path only (proxy files keep asset id -1).
    void insertPath(const char* path, const LoadedAssetRef& asset) {
        m_byPath.insert(path ? path : "", asset);
    }
    // Enters a record in the maps: under its id when absent, under the path when the path
    // has no entry or an empty one.
    void add(const char* path, const LoadedAssetRef& asset);
    // Enters the path with an empty record: it failed, and later loads of it know.
    void markFailed(const char* path) { m_byPath.insert(path ? path : "", LoadedAssetRef()); }
    void erasePath(const char* path) { m_byPath.erase(path ? path : ""); }
    // Drops a failed load's record from both maps (and as main asset).
    void forget(const LoadedAssetRef& asset, const char* path);
    // Drops every entry of both maps whose record has one of the ids, under whatever path it
    // is entered (and such a record as main asset); failed paths stay.
    void forgetAssets(const TsUtils::IntHashSet& assetIds);
    // A structure goes: the record that names it for one of its meshes (the record of its
    // source file, else any, the live-link scene's included) forgets it, so that the mesh is
    // loaded afresh when it is used again instead of taking the removed structure.
    void forgetStructure(const BLASWrapper* blas, const char* sourceName);
    // Empties the maps, releases the main and live-link records and restarts the ids; the
    // path resolver's state stays.
    void clear();

    // The asset of the file loaded as the main scene (set by the tsscene conversion) and
    // of the live-link scene.
    const LoadedAssetRef& mainAsset() const { return m_mainAsset; }
    void setMainAsset(const LoadedAssetRef& asset) { m_mainAsset = asset; }
    const LoadedAssetRef& liveLinkAsset() const { return m_liveLinkAsset; }
    void setLiveLinkAsset(const LoadedAssetRef& asset) { m_liveLinkAsset = asset; }

    // ---- The path resolvers: the services make them (null: the least one beside the scene
    // file); every new record gets its own. The scene's resolver resolves against the scene
    // file ("" none) and keeps the stack of extra search folders a material-file load
    // pushes for its duration.
    void setServices(SceneServices* services);
    std::shared_ptr<PathResolver> newResolver() const;
    const std::shared_ptr<PathResolver>& resolver() const { return m_resolver; }
    const TsUtils::CharString& resolverSceneFile() const { return m_resolverSceneFile; }
    void setResolverSceneFile(const char* path);
    int32_t extraSearchFolderCount() const { return m_resolver->extraSearchFolderCount(); }
    void pushSearchFolder(const TsUtils::CharString& folder) { m_resolver->pushSearchFolder(folder.c_str()); }
    void popSearchFolders(int32_t count) { m_resolver->popSearchFolders(count); }

private:
    friend struct testing::SceneInternals;
    TsUtils::StringHashMap<LoadedAssetRef> m_byPath{10, 0.8f, 0.25f};
    TsUtils::IntHashMap<LoadedAssetRef> m_byId{10, 0.8f, 0.25f};
    int32_t m_nextId = 0;
    LoadedAssetRef m_liveLinkAsset, m_mainAsset;
    SceneServices* m_services = nullptr;
    std::shared_ptr<PathResolver> m_resolver = std::make_shared<SceneFileResolver>();
    TsUtils::CharString m_resolverSceneFile;
};

}  // namespace nebx
