/*
 * Supplies the answers a scene gets when nobody overrides its services. Loaders of import formats
 * return an error that names the file, while proxy meshes and the work on the top-level structure
 * are passed on to the scene's own code. The remaining hooks do nothing, and their return values
 * keep the scene going: true where the result means success, false where it would announce a
 * change, a wait or a stop.
 */
#include "src/scene/scene_services.h"

#include "sdkutils/log/log.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

using TsUtils::ErrorCode;
using TsUtils::makeError;

SceneServices::~SceneServices() = default;

std::shared_ptr<PathResolver> SceneServices::newPathResolver() {
    return std::make_shared<SceneFileResolver>();
}

// Parsing and converting a tsscene file is the import's (SceneImportServices).
ErrorCode SceneServices::loadTsscene(Scene&, Scene::LoadTempData&, const char* path, bool) {
    // Null is turned away first, because the second message formats the path with %s.
    if (!path) return makeError("nebx::Scene::loadTsscene", 1, "No scene to load");
    return makeError("nebx::Scene::loadTsscene", 1, "Scene files cannot be imported: %s", path);
}

ErrorCode SceneServices::loadInterchange(Scene&, Scene::LoadTempData&, const char* path) {
    // A null path is reported as empty text, since it must not reach %s.
    return makeError("nebx::Scene::loadAssimpFile", 1, "Interchange files cannot be imported: %s",
                     path ? path : "");
}

BLASWrapper* SceneServices::loadTsmesh(Scene& scene, const char* path, const GeomMeshFileParams& params,
                                       ProxyLoadResult& result, int32_t defaultMapChannel) {
    return loadProxyMesh(scene, path, params, result, defaultMapChannel);
}

ErrorCode SceneServices::convertTsmatAsset(Scene&, Scene::LoadTempData&, int32_t, const char*,
                                           const TsmatAssetDesc& asset) {
    return makeError("nebx::Scene::convertTsmatAsset", 1, "Material files cannot be imported: %s",
                     asset.filePath.c_str());
}

// Without a sampler the sequences stay empty; the load goes on.
double SceneServices::sampleAnimation(AnimatedParamList&, const FrameSettings&, ProgressFn, void*) {
    logWarning("Animated parameters were not sampled: no animation sampler is registered.");
    // No frame was sampled, so the time taken is zero and the progress callback is never called.
    return 0.0;
}

bool SceneServices::reportLoadProgress(Scene&, const char*, int, int) { return false; }

bool SceneServices::compactBLASes(Scene& scene, const TsUtils::Table<BLASWrapper*>& blases) {
    // A scene has no top-level structure until a load makes one. Having nothing to compact counts
    // as success, because false would report a failure.
    return scene.tlas() ? scene.tlas()->compactBLASesInternal(blases) : true;
}

bool SceneServices::buildTLAS(Scene& scene) {
    // As with compacting, a missing structure is success; otherwise the build is scheduled on the
    // scene's thread manager.
    return scene.tlas() ? scene.tlas()->scheduleBuildTLAS(scene.threadManager()) : true;
}

bool SceneServices::uploadMaterials(Scene&) { return true; }
void SceneServices::prepareLights(Scene&) {}
void SceneServices::createDefaultSun(Scene&, bool, bool) {}

SceneResourceServices* SceneServices::resourceServices() { return nullptr; }

bool SceneServices::proceduralUpdateMayWait(Scene&) { return false; }
bool SceneServices::shadingGraphsChanged(Scene&) { return false; }
// Neither the set nor the texturesChanged flag is written, so a caller has to initialise the flag
// before the call.
bool SceneServices::uploadShadingGraphs(Scene&, TsUtils::IntHashSet&, bool, bool&) { return true; }
bool SceneServices::uploadMaterialRecords(Scene&, TsUtils::IntHashSet&) { return true; }
bool SceneServices::forgetEmissiveMaterial(Scene&, int32_t) { return false; }
void SceneServices::bakeLightTextures(Scene&) {}
void SceneServices::updateGPULights(Scene&, bool) {}
void SceneServices::updateShadowRayBuffers(Scene&) {}
bool SceneServices::evaluateAnimation(Scene&, double, int32_t) { return false; }
bool SceneServices::updateAnimatedTextures(Scene&, double) { return false; }
BLASWrapper* SceneServices::loadAnimatedGeometry(Scene&, const AnimatedGeometryEntry&, float,
                                                 const LoadedAssetRef&, TsUtils::Table<BLASWrapper*>&) {
    // Null says that the geometry could not be loaded, and no structure is appended to the table.
    return nullptr;
}
bool SceneServices::anyAnimatedGraph(Scene&) { return false; }
void SceneServices::dispatchMovingInstances(Scene&, int32_t, uint32_t) {}
void SceneServices::clearParamCaches(Scene&, const TsUtils::PtrHashSet&) {}
void SceneServices::gatherLightGroupData(Scene&) {}
void SceneServices::forgetScene(const Scene&) {}

}  // namespace nebx
