// The scene's one-off passes on device 0: the importance maps of textures
// (importance_map.cpp), the pixel and distance queries (scene_queries.cpp), and the light
// gizmos' draw list and id read-back (raster_gizmos.cpp). The scene owns one.
#pragma once

#include <cstdint>
#include <memory>

#include "sdkutils/base/table.h"
#include "src/scene/scene_part.h"

namespace nebx {

class ImportanceMapTextures;
class Scene;
class SceneRasterGizmosManager;
struct HitRecord;
namespace testing {
struct SceneInternals;
}

class SceneDevicePasses : private ScenePart {
public:
    // The scene's devices, per-device records, camera, object tree, ray dispatch and
    // shader-visible resources.
    using ScenePart::ScenePart;

    // The importance map of a texture (mode 0 an environment, 1 a light texture) in a new
    // texture of width x height cells, shared with every device; its index (the caller holds
    // its one reference), -1 on failure. averageIntensity, when given, receives the mean cell
    // weight.
    int32_t createImportanceMap(ImportanceMapTextures& textures, int32_t sourceTexture, uint32_t width,
                                uint32_t height, uint32_t mode, float* averageIntensity = nullptr);
    // The hits of the render-scaled pixels x0..x1, y0..y1 (inclusive) appended to out; with
    // kFindHitIdsOnly only their instance ids. False, and nothing appended, for an empty
    // rectangle, a rectangle off the image, missing result buffers or (full records) more
    // than 32 pixels, which also empties out.
    bool findClosestHits(TsUtils::Table<HitRecord>& out, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                         uint32_t flags);
    // The object-tree index of what each pixel of the rectangle sees (0xFFFFFFFF for none)
    // at out[y * stride + x]; false for the cases findClosestHits refuses.
    bool readObjectIds(TsUtils::Table<int32_t>& out, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                       int32_t stride);
    // As readObjectIds, then the light gizmos' ids over the same rectangle.
    bool readObjectAndGizmoIds(TsUtils::Table<int32_t>& out, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                               int32_t stride);
    // The nearest hit of samples rays along dir from points spread between p1 and p2;
    // 1e27 when none hits.
    float findDistance(const float p1[3], const float p2[3], const float dir[3], int32_t samples);

    // The light gizmos' draw list and id read-back (raster_gizmos.h) on device 0, made on
    // first use; null without devices.
    SceneRasterGizmosManager* rasterGizmoManager();

private:
    friend struct testing::SceneInternals;
    std::shared_ptr<SceneRasterGizmosManager> m_rasterGizmos;
};

}  // namespace nebx
