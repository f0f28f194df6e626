// RasterGizmoRenderer: everything the viewport rasterises over the traced image that is not
// scene geometry: light gizmo icons, the move, rotate and scale gizmo, the special gizmos,
// the numeric read-out and (through GridOverlay) the composition guides. It draws into its
// own colour layer "texRasterGizmos" and an id layer "texRasterGizmosIds" (-1 empty, a
// light's id, or the complement of a gizmo part) that picking reads back.
#pragma once

#include <cstdint>

#include "Data/records/camera.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/gpu/resource_ref.h"
#include "src/passes/gizmo_readout.h"
#include "src/passes/gizmo_state.h"
#include "src/passes/light_icon_range.h"
#include "src/passes/render_pass_helper.h"

namespace nebx {

class Device;

class RasterGizmoRenderer {
public:
    static constexpr int32_t kRenderTargetViews = 3;

    RasterGizmoRenderer();
    RasterGizmoRenderer(const RasterGizmoRenderer&) = delete;
    RasterGizmoRenderer& operator=(const RasterGizmoRenderer&) = delete;

    // ---- Light gizmo icons: the line mesh and the light-type map.
    void buildLightGizmoMesh();
    void appendBoxIcon();
    void appendPointLightIcon();
    void appendIesLightIcon();
    void appendSpotLightIcon();
    void appendDirectLightIcon();
    void appendRectangleLightIcon();
    void appendSphereLightIcon();
    void appendSunLightIcon();

    // ---- Font atlas: RGBA bytes as decoded (B, G, R, A in memory), uploaded unchanged.
    void loadFontTexture(const uint8_t* pixels, uint64_t byteCount, uint32_t width, uint32_t height);

    // ---- Passes and targets
    bool createResources();
    bool updateResources(bool release, int32_t& slot);
    void createLightGizmosPass();
    void createManipulationGizmosPass();
    void createSpecialGizmosPass();
    void createTextRenderingPass();
    void createFxaaPass();

    // Once per frame. The camera constants come from the scene camera's fillCameraData; the
    // light buffer (one 208-byte light record per range) is held only during the call.
    void render(const HLSLCameraData& camera, ResourceRef lightBuffer,
                const TsUtils::Table<DrawRange>& lightRanges, bool showLightGizmos, bool manipulationActive,
                float renderScale);
    void drawLightGizmos(const ResourceRef& lightBuffer, const TsUtils::Table<DrawRange>& ranges);
    void drawManipulationGizmos();
    void drawSpecialGizmos();

    GizmoState gizmoState;
    GizmoReadout readout;
    OverlayMesh lightGizmoMesh, manipulationMesh, specialMesh, screenQuadMesh, textMesh;
    TsUtils::Table<DrawRange> moveRanges{100}, rotateRanges{100}, scaleRanges{100};
    TsUtils::Table<DrawRange> specialRanges[3] = {
        TsUtils::Table<DrawRange>(100), TsUtils::Table<DrawRange>(100), TsUtils::Table<DrawRange>(100)};
    TsUtils::Table<DrawRange> screenQuadRange{100}, textRange{100};
    TsUtils::IntHashMap<LightIconRange> lightTypeMap{10, 0.8f, 0.25f};
    HLSLCameraData cameraData;
    RenderPass lightGizmosPass, manipulationGizmosPass, specialGizmosPass, textRenderingPass, fxaaPass;
    RenderPassHelper* helper = nullptr;
    Device* device = nullptr;
    int32_t width = 1280, height = 720;
    // The display's device pixels per logical pixel: the gizmos, icons and read-out keep their
    // size in logical pixels, so that a scaled display shows them as large as an unscaled one.
    float pixelRatio = 1;
    // The layers' size in logical pixels, what the passes size their drawing by.
    float logicalWidth() const { return pixelRatio > 0 ? float(width) / pixelRatio : float(width); }
    float logicalHeight() const { return pixelRatio > 0 ? float(height) / pixelRatio : float(height); }
    TrackedResource depthBuffer, fontTexture, preFxaaLayer, colorLayer, idLayer;
    int32_t renderTargetBase = -1;
    int32_t renderTargetViewsUsed = kRenderTargetViews;
    uint8_t released = 0;

private:
    // The gizmo transformation constants: origin and the rows of the axes, each with 1.
    void gizmoTransform(const float position[3], const float axes[9], float out[16]) const;
    // The camera and the gizmo at `position` with `axes` into the pass's constant buffers 0 and
    // 1, the full viewport, and the depth target cleared.
    void placeGizmo(RenderPass& pass, const float position[3], const float axes[9]);
    void releaseTargets();
};

}  // namespace nebx
