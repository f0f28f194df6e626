// What scene import keeps of each scene and of each loaded file: the scene-wide settings the
// tsscene files set (frame rate, time range, host information, photometric scale), the plug-in
// counts of every summary, and per file its parsed scene, its load count and what the loader
// learnt about it. The scene's services keep the scene's (SceneImportRecords) until the scene
// goes; the file's hangs on its LoadedAsset (declared there, defined here). Both are made on
// first use.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sdkutils/base/char_string.h"
#include "src/import/bin_user_attributes.h"
#include "src/import/delete_scene_thread.h"
#include "src/import/zelk_plugin_map.h"
#include "src/scene/scene.h"
#include "src/scene/scene_services.h"

namespace TsUtils {
class LocalPluginManager;
class ZelkScene;
}  // namespace TsUtils

namespace nebx {

struct InterchangeAsset;

struct SceneImportState {
    PluginCounts pluginCounts{10, 0.8f, 0.25f};  // over every summary since the scene was made
    float photometricScale = 0.001f;
    int32_t rgbColorSpace = 1;
    double framesScale = 24.0;  // frame rate of the scene's animation
    // The frame range in output frames at `rangeRate`, the output rate of the file that set it.
    double startTime = 0.0, endTime = 0.0;
    double rangeRate = 24.0;
    uint8_t leftHanded = 0;  // coordinate flag of the main scene
    // Host information of the main scene.
    TsUtils::CharString hostName, hostVersion;
    int32_t rendererVersion[3] = {0, 0, 0};
    int32_t exporterVersion[3] = {0, 0, 0};
    int32_t buildNumber = 0;
    uint8_t notCpuEngine = 0;
    // Node instances with animated transforms; while there are any, parsed scenes are kept.
    int32_t animatedNodeInstances = 0;
    // The node conversion set object centres of its own.
    uint8_t objectCentresSet = 0;
    // A load linked animated parameters: the per-frame update evaluates the animation.
    uint8_t animationLinked = 0;
    // Instancer kind bits of the conversion running (2 inside an "Instancer2", 4 inside a
    // ray-server file or nested scene), the instancers being expanded and the files being
    // loaded as nested scenes (refused when met again inside themselves).
    uint8_t instancerBits = 0;
    std::unordered_set<const void*> expandingInstancers;
    // Instancers (and keyed nodes they place) warned of during the top-level expansion
    // running, one set for each warning.
    std::unordered_set<const void*> stillAnimatedInstancers;
    std::unordered_set<const void*> bothKeyedInstancers;
    std::unordered_set<const void*> changingRecordInstancers;
    std::unordered_set<const void*> keyedNodesOfKeyedInstancers;
    // Mesh files warned of for a subdivision level above the largest: a file is read again at
    // each frame and may be read by several loads at once.
    std::mutex tooDeepSubdivisionMutex;
    std::unordered_set<const void*> tooDeepSubdivisionFiles;
    // Wrappers warned of for a displacement that is not applied (under the same lock).
    std::unordered_set<const void*> displacedGeometries;
    // Geometries told of as missing their proxy file at a frame, with the frame: each frame of a
    // sequence that misses its file is named, once however often it is evaluated.
    std::mutex missingFrameMutex;
    std::set<std::pair<const void*, double>> missingFrames;
    // True the first time for the geometry and the frame (rounded to the nearest).
    bool firstMissingFrame(const void* geometry, double frame);
    std::vector<std::string> nestedFiles;
    float instancerSeconds = 0;  // the last load's instancers
    // Instances one top-level instancer may place, nested instancers included; what is left
    // of it while one expands.
    int64_t instanceLimit = 50000000;
    int64_t instanceBudget = 0;
    // Material files being converted (a file that names itself is not loaded again).
    std::vector<std::string> openMaterialFiles;
    // Names of user attributes and their texts.
    TsUtils::StringManager strings;
    int32_t exportNodeNameKey() { return strings.findOrAdd("ZELK_EXPORT_NODE_NAME").id; }
};

// A parsed scene with the plugin manager that owns its plugins.
struct ParsedScene {
    ParsedScene();
    ~ParsedScene();
    std::unique_ptr<TsUtils::LocalPluginManager> plugins;
    std::unique_ptr<TsUtils::ZelkScene> scene;
};

struct AssetImportState {
    ~AssetImportState();  // a parsed scene still held goes to the background deletion
    ParsedScene* parsed = nullptr;
    int32_t loadCount = 0;
    float frameRate = 24.0f;
    int32_t primaryChannel = 1;
    // What the material conversion of the file takes: the renderer version that wrote it, its
    // frame rate and whether materials are named after their "scene_name".
    int32_t materialVersion = 0;
    float materialFrameRate = 24.0f;
    uint8_t materialSceneNames = 1;
    float boundsMin[3] = {1e20f, 1e20f, 1e20f};
    float boundsMax[3] = {-1e20f, -1e20f, -1e20f};
    // A material file's converted materials by plugin name ("/" and the material's name).
    std::unordered_map<std::string, int32_t> fileMaterials;
    // The node records of an interchange file, made by its first load.
    std::shared_ptr<InterchangeAsset> interchange;
};

// Scene services that keep the import's record of each scene built on them, from its first use
// until the scene goes; the rest are the scene's defaults. SceneImportServices adds the import's
// loaders to them; tests that run parts of the import over the defaults take these as they are.
class SceneImportRecords : public SceneServices {
public:
    SceneImportState& stateOf(const Scene& scene);
    // Null until the scene's record is first used.
    const SceneImportState* findState(const Scene& scene) const;
    void forgetScene(const Scene& scene) override;
    // The scenes with a record.
    size_t sceneCount() const;

private:
    mutable std::mutex m_mutex;
    std::unordered_map<const Scene*, std::unique_ptr<SceneImportState>> m_states;
};

// The scene's record, kept by its services, which must be SceneImportRecords (a std::logic_error
// otherwise).
SceneImportState& sceneImportState(const Scene& scene);
// The same, or null when there is none yet (or the services keep none).
const SceneImportState* findSceneImportState(const Scene& scene);
AssetImportState& assetImportState(LoadedAsset& asset);

}  // namespace nebx
