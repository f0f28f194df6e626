#include "src/import/import_state.h"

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
    if (parsed) deleteParsedSceneInBackground(parsed, nullptr);
}

SceneImportState& sceneImportState(Scene& scene) {
    if (!scene.importState())
        scene.setImportState(
            ImportRecord<SceneImportState>(new SceneImportState, [](SceneImportState* s) { delete s; }));
    return *scene.importState();
}

AssetImportState& assetImportState(LoadedAsset& asset) {
    if (!asset.importState)
        asset.importState =
            ImportRecord<AssetImportState>(new AssetImportState, [](AssetImportState* s) { delete s; });
    return *asset.importState;
}

}  // namespace nebx
