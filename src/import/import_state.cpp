/*
 * Creates, finds and drops the import's records: one SceneImportState for each scene, in a map
 * behind a mutex, and one AssetImportState on each loaded file. Records are made on first use, and
 * a scene's record lasts until forgetScene or the end of its services.
 */
#include "src/import/import_state.h"

#include <cmath>
#include <stdexcept>

#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/plugin_manager.h"

namespace nebx {

ParsedScene::ParsedScene() = default;

ParsedScene::~ParsedScene() {
    // The scene first: its plugins belong to the manager, which deletes them next.
    scene.reset();
    if (plugins) plugins->deleteAllPlugins();
    plugins.reset();
}

AssetImportState::~AssetImportState() {
    // The state owns the parsed scene, and its deletion is handed over here instead of being done
    // in place.
    if (parsed) deleteParsedSceneInBackground(parsed, nullptr);
}

bool SceneImportState::firstMissingFrame(const void* geometry, double frame) {
    std::lock_guard<std::mutex> lock(missingFrameMutex);
    // The insertion both tests and records under one lock, so of two threads asking about the same
    // frame only one gets true. Frames 2.5 and 3.2 both count as 3.
    return missingFrames.insert({geometry, std::floor(frame + 0.5)}).second;
}

SceneImportState& SceneImportRecords::stateOf(const Scene& scene) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::unique_ptr<SceneImportState>& state = m_states[&scene];
    if (!state) state = std::make_unique<SceneImportState>();
    // The reference stays valid after the lock is released, because the map holds pointers and
    // growing it does not move the states.
    return *state;
}

const SceneImportState* SceneImportRecords::findState(const Scene& scene) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_states.find(&scene);
    return found == m_states.end() ? nullptr : found->second.get();
}

void SceneImportRecords::forgetScene(const Scene& scene) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_states.erase(&scene);
}

size_t SceneImportRecords::sceneCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_states.size();
}

SceneImportState& sceneImportState(const Scene& scene) {
    auto* records = dynamic_cast<SceneImportRecords*>(&scene.services());
    if (!records) throw std::logic_error("The scene's services keep no import records");
    return records->stateOf(scene);
}

const SceneImportState* findSceneImportState(const Scene& scene) {
    const auto* records = dynamic_cast<const SceneImportRecords*>(&scene.services());
    return records ? records->findState(scene) : nullptr;
}

AssetImportState& assetImportState(LoadedAsset& asset) {
    if (!asset.importState)
        asset.importState =
            ImportRecord<AssetImportState>(new AssetImportState, [](AssetImportState* s) { delete s; });
    return *asset.importState;
}

}  // namespace nebx
