// What the scene needs from the rest of the renderer: the loaders of its file kinds, the
// GPU steps that end a load, the light preparation, animation sampling and the per-frame
// updates of the managers it does not own. The hub implements it and hands it to every
// scene it builds; nothing else reaches out of the scene.
//
// Each operation has a default: the file kinds the import reads report that they cannot be
// loaded, proxy files load into the scene, the structures are compacted and built by the top-level structure
// itself, and the rest does nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "sdkutils/base/error_code.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/scene/proxy_loading.h"
#include "src/scene/scene.h"

namespace nebx {

class AnimatedParamList;
class BLASWrapper;
class SceneResourceServices;
struct FrameSettings;
struct AnimatedGeometryEntry;

class SceneServices {
public:
    using ProgressFn = void (*)(void* user, const char* text, int current, int total);

    SceneServices() = default;
    virtual ~SceneServices();
    SceneServices(const SceneServices&) = delete;
    SceneServices& operator=(const SceneServices&) = delete;

    // ---- Loading
    // A new path resolver for a loaded file or the scene; the default finds relative files
    // beside the scene file only.
    virtual std::shared_ptr<PathResolver> newPathResolver();
    virtual TsUtils::ErrorCode loadTsscene(Scene& scene, Scene::LoadTempData& ctx, const char* path,
                                           bool loop);
    virtual TsUtils::ErrorCode loadInterchange(Scene& scene, Scene::LoadTempData& ctx, const char* path);
    // The first BLAS of a proxy file at the parameters' frame, or null (result.error, when
    // given, holds why, or nothing for a file without triangles). The default loads it into
    // the scene (loadProxyMesh, proxy_loading.h).
    virtual BLASWrapper* loadTsmesh(Scene& scene, const char* path, const GeomMeshFileParams& params,
                                    ProxyLoadResult& result, int32_t defaultMapChannel);
    // Loads a material file into the slot: its materials and, unless material-only, its
    // geometry into the context's BLAS table.
    virtual TsUtils::ErrorCode convertTsmatAsset(Scene& scene, Scene::LoadTempData& ctx, int32_t materialSlot,
                                                 const char* materialName, const TsmatAssetDesc& asset);
    // Fills the sequences of every registered parameter frame by frame, reporting each frame
    // through the progress callback, and empties the list; the seconds it took. The default
    // samples nothing.
    virtual double sampleAnimation(AnimatedParamList& params, const FrameSettings& settings,
                                   ProgressFn progress, void* progressUser);
    // Tells how far a load of the scene is: the step, and where known how many of how many
    // (0 of 0 when not). Called on the loading thread at the steps' boundaries and about every
    // 20 ms while it waits for the devices, the mesh tasks or the textures. True asks the load
    // to stop: it ends at its next safe point as a failed one, all it built freed by the scene
    // that follows. The default tells nobody and never stops.
    virtual bool reportLoadProgress(Scene& scene, const char* text, int current, int total);

    // ---- The end of a load
    virtual bool compactBLASes(Scene& scene, const TsUtils::Table<BLASWrapper*>& blases);
    virtual bool buildTLAS(Scene& scene);
    virtual bool uploadMaterials(Scene& scene);
    virtual void prepareLights(Scene& scene);
    virtual void createDefaultSun(Scene& scene, bool upAxisY, bool enabled);

    // ---- What the scene's heap reads of the managers; null: no textures, materials or lights.
    virtual SceneResourceServices* resourceServices();

    // ---- The per-frame update (Scene::updateDynamic, Scene::setAnimationTime)
    // Whether a procedural update after a slow one may wait for now (the application: while a
    // mouse button is held, so that dragging stays smooth). The default never waits.
    virtual bool proceduralUpdateMayWait(Scene& scene);
    // Whether shading graphs or their textures changed since the last upload.
    virtual bool shadingGraphsChanged(Scene& scene);
    // Uploads the shading graphs, filling the materials whose emission changed; false on
    // failure. texturesChanged tells whether the textures changed too.
    virtual bool uploadShadingGraphs(Scene& scene, TsUtils::IntHashSet& emissiveChanged, bool graphsOnly,
                                     bool& texturesChanged);
    // Uploads the material records, filling the set of changed materials; false on failure.
    virtual bool uploadMaterialRecords(Scene& scene, TsUtils::IntHashSet& changed);
    // Drops the light code's cached mesh-light records of the material (an id, complemented
    // for a built-in one) and its entry among the emissive materials with textures; true
    // when the cache held it.
    virtual bool forgetEmissiveMaterial(Scene& scene, int32_t material);
    virtual void bakeLightTextures(Scene& scene);
    virtual void updateGPULights(Scene& scene, bool animationChanged);
    virtual void updateShadowRayBuffers(Scene& scene);
    // Evaluates the scene animation at a time, the sequences whose kind bits meet mask (0x1
    // cameras, 0x2 lights and sky, 0x4 nodes, 0x8 the rest); true when something changed.
    virtual bool evaluateAnimation(Scene& scene, double time, int32_t mask);
    // Moves the materials' image-sequence textures to the time; true when a material changed.
    virtual bool updateAnimatedTextures(Scene& scene, double time);
    // Whether any shading graph is animated (asked when the graph list changed).
    virtual bool anyAnimatedGraph(Scene& scene);
    // The structure of a time-varying geometry at the frame (scene time times the animation
    // rate; the entry's remap settings still to apply), new structures appended to blases;
    // null when it cannot be loaded. The default loads nothing.
    virtual BLASWrapper* loadAnimatedGeometry(Scene& scene, const AnimatedGeometryEntry& entry, float frame,
                                              const LoadedAssetRef& asset,
                                              TsUtils::Table<BLASWrapper*>& blases);
    // Runs the moving-instance copy pass of a device with the given thread groups.
    virtual void dispatchMovingInstances(Scene& scene, int32_t device, uint32_t groups);

    // ---- Time-varying content (updateAnimatedMeshesAndImageSequences, animated_meshes.h)
    // Empties the cached parameter values of the plugins a geometry update read.
    virtual void clearParamCaches(Scene& scene, const TsUtils::PtrHashSet& plugins);

    // ---- Object edits
    // Gathers the light-group data of the enabled lights again.
    virtual void gatherLightGroupData(Scene& scene);

    // ---- The scene's end
    // The scene is going (the last step of its destructor): what the services keep of it goes.
    virtual void forgetScene(const Scene& scene);
};

}  // namespace nebx
