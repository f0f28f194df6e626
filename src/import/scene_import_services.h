// The import's part of the scene's services: tsscene files go through the importer with the
// converter table this object owns (one warning per load names the lights it skipped), the
// animated parameters the converters registered are sampled frame by frame, and the
// animation the loads linked is evaluated when the scene's time is set; the import's record of
// each scene is kept here too (SceneImportRecords). Whoever runs the import with more (the hub)
// derives from it.
#pragma once

#include "src/import/import_state.h"
#include "src/import/tsscene_loader.h"
#include "src/scene/scene_services.h"

namespace nebx {

class SceneImportServices : public SceneImportRecords {
public:
    SceneImportServices() = default;

    // The advanced asset path resolver.
    std::shared_ptr<PathResolver> newPathResolver() override;
    TsUtils::ErrorCode loadTsscene(Scene& scene, Scene::LoadTempData& ctx, const char* path,
                                   bool loop) override;
    // Interchange formats, through the Assimp library.
    TsUtils::ErrorCode loadInterchange(Scene& scene, Scene::LoadTempData& ctx, const char* path) override;
    // The material file's materials (a material-only asset) through the material-file loader.
    TsUtils::ErrorCode convertTsmatAsset(Scene& scene, Scene::LoadTempData& ctx, int32_t materialSlot,
                                         const char* materialName, const TsmatAssetDesc& asset) override;
    double sampleAnimation(AnimatedParamList& params, const FrameSettings& settings, ProgressFn progress,
                           void* progressUser) override;
    bool evaluateAnimation(Scene& scene, double time, int32_t mask) override;
    // The geometry plugin of the entry read again at the (remapped) frame.
    BLASWrapper* loadAnimatedGeometry(Scene& scene, const AnimatedGeometryEntry& entry, float frame,
                                      const LoadedAssetRef& asset,
                                      TsUtils::Table<BLASWrapper*>& blases) override;
    // The parameters' cached values, with the time it took logged.
    void clearParamCaches(Scene& scene, const TsUtils::PtrHashSet& plugins) override;

    // The converters every load of this object uses.
    TssceneConverters converters;
};

}  // namespace nebx
