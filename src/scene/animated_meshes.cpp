// Content that follows the scene time: the materials' image sequences, light textures baked
// from animated materials, and the instances whose geometry changes per frame, which move to
// the structure of the new frame; structures nothing shows any more are released at once.
#include "src/scene/animated_meshes.h"

#include <algorithm>
#include <vector>

#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/scene/anim_destinations.h"
#include "src/scene/scene.h"
#include "src/scene/scene_services.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

bool updateAnimatedMeshesAndImageSequences(Scene& scene, double seconds, TsUtils::Table<BLASWrapper*>* list) {
    SceneServices& services = scene.services();
    SceneAnimationState& animation = scene.animationState();
    SceneLights& lights = scene.lights();
    const SceneAssets& assets = scene.assets();
    TLASWrapper* tlas = scene.tlas();
    // Materials follow their image sequences whether or not any geometry is animated.
    const bool materialsChanged = services.updateAnimatedTextures(scene, seconds);
    AnimatedGeometryRegistry* registry = animation.animatedGeometry();
    const bool geometry = registry && !registry->entries.empty() && tlas;
    TsUtils::IntHashSet& lightMaterials = lights.animatedLightTextureMaterials();
    if (!geometry && lightMaterials.count() == 0) return materialsChanged;
    TsUtils::HighResTimer timer;
    scene.waitIdleAll();

    // Light textures made from animated materials are baked again.
    if (lightMaterials.count() > 0) {
        SceneLightTextures* baked = lights.lightTextures();
        for (auto e : lightMaterials) {
            if (baked) baked->erase(int32_t(e.key));
            services.forgetEmissiveMaterial(scene, int32_t(e.key));
        }
        lights.markLightTexturesDirty();
        lights.markLightsDirty();
    }

    // Instance order, so that every run visits the entries alike.
    std::vector<int32_t> instances;
    if (geometry) {
        instances.reserve(registry->entries.size());
        for (const auto& e : registry->entries) instances.push_back(e.first);
        std::sort(instances.begin(), instances.end());
    }

    TsUtils::Table<BLASWrapper*> local;
    TsUtils::Table<BLASWrapper*>& built = list ? *list : local;
    TsUtils::PtrHashSet release{10, 0.8f, 0.25f};
    TsUtils::Table<BLASWrapper*> releaseOrder;
    TsUtils::PtrHashSet visited{10, 0.8f, 0.25f};
    const float rate = animation.framesPerSecond() > 0 ? animation.framesPerSecond() : 24.0f;
    const float frame = float(seconds) * rate;
    for (int32_t id : instances) {
        const AnimatedGeometryEntry& entry = registry->entries[id];
        const uint32_t slot = assets.assetsById().find(uint32_t(entry.assetId));
        if (slot == assets.assetsById().capacity() || !assets.assetsById().valueAt(slot)) continue;
        const LoadedAssetRef asset = assets.assetsById().valueAt(slot);
        if (entry.geometry) visited.insert(entry.geometry);
        BLASWrapper* blas = services.loadAnimatedGeometry(scene, entry, frame, asset, built);
        // A frame that cannot be loaded leaves the instance on its old structure.
        if (!blas) continue;
        BLASWrapper* previous = tlas->updateInstance(id, blas, Transform::identity(), 0, true);
        if (previous && tlas->getBLASInstanceCount(previous) == 0 &&
            release.find(previous) == release.capacity()) {
            release.insert(previous);
            releaseOrder.add(previous);
        }
    }
    // A structure shared by several instances goes only once all of them have moved.
    for (BLASWrapper* blas : releaseOrder)
        if (tlas->getBLASInstanceCount(blas) == 0) scene.edits().releaseBLAS(blas, nullptr);

    scene.waitForBackgroundTasks(nullptr, nullptr);
    scene.flushDeferredReleases();
    // The plugins were read at this frame; their cached values would only hold memory.
    if (visited.count() > 0) services.clearParamCaches(scene, visited);

    // With the caller's list the caller builds; compaction asks only what was built for it.
    if (!list && local.count() > 0) {
        MemoryUsage peak;
        bool ok = scene.uploadGeometry(local);
        if (ok) {
            scene.subdivideGeometry(local);
            ok = scene.buildBLASes(local, peak, true) && services.compactBLASes(scene, local);
        }
        if (!ok) {
            scene.markBroken();
            scene.submitAndWaitAll();
        }
        // The new structures' geometry blocks join the descriptor heap.
        for (SceneDeviceData& dd : scene.deviceData()) dd.addedStructures += local.count();
    }
    logDev("Updating animated meshes and image sequences took %.2f seconds.",
           double(timer.elapsed(1)) / 1000.0);
    return materialsChanged;
}

}  // namespace nebx
