// The scene's state as tests arrange and inspect it where no public operation does.
#pragma once

#include "src/scene/scene.h"

namespace nebx::testing {

struct SceneInternals {
    explicit SceneInternals(Scene& scene) : s(scene) {}

    // ---- The scene
    TsUtils::Table<Device*>& devices() { return s.m_devices; }
    int32_t& brokenState() { return s.m_brokenState; }
    // A test's own top-level structure; the scene deletes it at teardown.
    TLASWrapper*& tlas() { return s.m_tlas; }
    float* bounds() { return s.m_bounds; }
    int32_t& frameCounter() { return s.m_frameCounter; }
    int32_t& frameParity() { return s.m_frameParity; }
    int32_t& activeCamera() { return s.m_activeCamera; }
    float& renderScale() { return s.m_renderScale; }
    uint8_t& currentCameraChanged() { return s.m_currentCameraChanged; }
    uint8_t& cameraFovStale() { return s.m_cameraFovStale; }
    uint8_t& movingInstancesWereActive() { return s.m_movingInstancesWereActive; }
    uint8_t* rtxdiFrameData() { return s.m_frameUploads.m_rtxdiFrameData; }
    uint64_t* heapCounts() { return s.m_shaderResources.m_heapCounts; }
    uint8_t& liveLinkActive() { return s.m_liveLinkActive; }
    // The up-axis byte and the load-transform byte of the main scene's load.
    uint8_t* upAxisFlags() { return s.m_upAxisFlags; }
    // The raster gizmo manager, which a scene without devices does not make itself.
    std::shared_ptr<SceneRasterGizmosManager>& rasterGizmos() { return s.m_devicePasses.m_rasterGizmos; }

    // ---- The light table
    TsUtils::Table<LightEx*>& lightObjects() { return s.m_lights.m_objects; }
    uint8_t& lightsDirty() { return s.m_lights.m_lightsDirty; }
    uint8_t& lightTexturesDirty() { return s.m_lights.m_texturesDirty; }

    // ---- The loaded assets
    TsUtils::StringHashMap<LoadedAssetRef>& assetsByPath() { return s.m_assets.m_byPath; }
    int32_t& nextAssetId() { return s.m_assets.m_nextId; }

    // ---- Animation
    uint8_t& animationChanged() { return s.m_animation.m_changed; }
    uint8_t& animatedGraphsChanged() { return s.m_animation.m_graphsChanged; }
    uint8_t& graphListChanged() { return s.m_animation.m_graphListChanged; }

private:
    Scene& s;
};

}  // namespace nebx::testing

namespace nebx {

// Found beside the scene wherever a test names it.
inline testing::SceneInternals internals(Scene& scene) { return testing::SceneInternals(scene); }
inline testing::SceneInternals internals(Scene* scene) { return testing::SceneInternals(*scene); }

}  // namespace nebx
