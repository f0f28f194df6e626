// The core's overlay and gizmo passes: the raster gizmo renderer (light icons, the move,
// rotate and scale gizmo, special gizmos, read-out) and the composition guides, with the
// built-in meshes built and uploaded once, and the id layer handed to the scene's picking.
#pragma once

#include <cstdint>

#include "src/passes/grid_overlay.h"
#include "src/passes/raster_gizmo_renderer.h"

namespace nebx {

class Device;
class SceneRasterGizmosManager;

class OverlayPasses {
public:
    // Builds the meshes and passes on the device; the targets follow with setDisplaySize.
    OverlayPasses(RenderPassHelper* helper, Device* device);
    OverlayPasses(const OverlayPasses&) = delete;
    OverlayPasses& operator=(const OverlayPasses&) = delete;

    // (Re)creates the gizmo layers at the display size; slot is the running render-target slot.
    bool setDisplaySize(int32_t width, int32_t height, int32_t& slot);
    // The id layer and the light-type map go to the scene's gizmo picking.
    void connectPicking(SceneRasterGizmosManager& picking) const;
    // One frame: gizmos (with the scene's light gizmos when shown), then the guide when shown.
    void render(const HLSLCameraData& camera, SceneRasterGizmosManager* lights, bool showLightGizmos,
                bool manipulationActive, float renderScale);

    RasterGizmoRenderer gizmos;
    GridOverlay grid;
};

}  // namespace nebx
