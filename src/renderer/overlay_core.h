// The core's overlay: its overlay passes on the first device, drawn into the gizmo layer for
// each presented frame and laid over the back buffer after the chain's final blit.
#pragma once

#include <cstdint>
#include <memory>

#include "Data/records/frame_params.h"
#include "platform/softgpu/types.h"
#include "src/passes/gizmo_state.h"
#include "src/passes/post_process.h"
#include "src/renderer/overlay_passes.h"

namespace nebx {

class OverlayComposite;
class Scene;
struct GizmoSettings;

class CoreOverlay final : public PresentOverlay {
public:
    CoreOverlay(RenderPassHelper* helper, Device* device);
    ~CoreOverlay() override;

    // One presented frame of width x height: the layers at that size (their render-target
    // views from slot on), the scene's picking on the id layer, the gizmo state copied and the
    // passes run. Nothing is drawn when neither the gizmo, the lights nor the guide is shown.
    void render(Scene* scene, int32_t width, int32_t height, int32_t slot, bool showLightGizmos);
    // Lays the layer drawn by render over the target (of the layer's size).
    void draw(softgpu::CommandList* list, TrackedResource& target,
              softgpu::CpuDescriptorHandle view) override;

    OverlayPasses passes;
    // What the viewport's gizmo logic wants drawn, copied into the renderer each frame.
    GizmoState gizmoState;

private:
    RenderPassHelper* m_helper;
    std::unique_ptr<OverlayComposite> m_composite;
    softgpu::Format m_compositeFormat{};
    bool m_drawn = false;
};

// The manipulation gizmo of a move, rotate or scale tool (2 to 5) on the scene's last selected
// object: at its pivot, with its own axes (orthonormal) in local space and the world's
// otherwise. Without such a tool or a selected object the gizmo is hidden. Returns whether it
// is shown.
bool placeManipulationGizmo(Scene& scene, GizmoState& state, int32_t tool, bool localSpace);

// The special gizmo of the drop preview: a marker facing the camera and an arrow.
constexpr int32_t kDropPreviewKind = 3;

// The drop preview while a file or asset is dragged over the viewport (the gizmo manager's
// surface picking is on): the special gizmo's marker and arrow on the placement the drop would
// take, the arrow along the placed model's up axis; hidden otherwise. Returns whether it shows.
bool placeDropPreview(Scene& scene, GizmoState& state);

// The gizmo manager's settings from the core's gizmo block (the same fields in the same order).
GizmoSettings gizmoSettingsOf(const GizmoParams& params);

}  // namespace nebx
