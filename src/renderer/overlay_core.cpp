/*
 * Draws the overlay into its own layer for a presented frame, blends that layer over the target,
 * and works out where the manipulation gizmo and the drop preview stand. The two placing functions
 * write a GizmoState and flags on the gizmo manager. CoreOverlay::render reads both, runs the
 * passes and marks the layer as drawn, and CoreOverlay::draw uses up that mark. Placement
 * therefore has to come before render, and render before draw, for a change to show in the same
 * frame.
 */
#include "src/renderer/overlay_core.h"

#include <cmath>
#include <cstring>

#include "Data/records/per_frame.h"
#include "platform/softgpu/resource.h"
#include "src/gpu/device.h"
#include "src/renderer/overlay_composite.h"
#include "src/scene/camera_state.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/raster_gizmos.h"
#include "src/scene/scene.h"
#include "src/scene/scene_objects.h"

namespace nebx {

// The helper is kept as a plain pointer and not owned, so it must outlive the overlay.
CoreOverlay::CoreOverlay(RenderPassHelper* helper, Device* device)
    : passes(helper, device), m_helper(helper) {}

// Defined here because the header only forward-declares OverlayComposite, and unique_ptr needs the
// complete type to delete it.
CoreOverlay::~CoreOverlay() = default;

void CoreOverlay::render(Scene* scene, int32_t width, int32_t height, int32_t slot, bool showLightGizmos) {
    // Cleared ahead of every early return, so that a frame without an overlay cannot lay down the
    // layer of an earlier one.
    m_drawn = false;
    if (!m_helper || !scene || width <= 0 || height <= 0) return;
    const GizmoManager* manager = scene->gizmos();
    SceneRasterGizmosManager* lights = scene->rasterGizmoManager();
    const bool manipulation = manager && manager->manipulationShown;
    const bool lightGizmos = showLightGizmos && lights && lights->drawItems.count() > 0;
    // Picks read the gizmo ids only from a layer drawn for the frame on screen.
    if (lights) lights->idsValid = false;
    if (!manipulation && !lightGizmos && !passes.grid.shown && gizmoState.specialKind == 0) return;
    if (!passes.setDisplaySize(width, height, slot) || !passes.gizmos.colorLayer) return;
    // Compared by resource, so picking is connected again only when the id layer is not the
    // texture it already reads.
    if (lights && lights->idTexture != passes.gizmos.idLayer.resource) passes.connectPicking(*lights);
    const float pixelRatio = manager ? manager->pixelRatio : 1.0f;
    passes.gizmos.pixelRatio = pixelRatio;
    passes.grid.pixelRatio = pixelRatio;
    passes.gizmos.gizmoState = gizmoState;
    // The manager's flag decides here and overrides whatever shown value the copied state carried.
    passes.gizmos.gizmoState.shown = manipulation ? 1 : 0;
    HLSLPerFrameData frame;
    std::memcpy(&frame, scene->perFrameData(), sizeof frame);
    passes.render(frame.cam, lights, lightGizmos, manipulation, scene->renderScale());
    m_drawn = true;
    if (lights) {
        // Picks come in render pixels; the layer has the display's size.
        const bool rendered = manager && manager->renderWidth > 0 && manager->renderHeight > 0;
        // Until the manager has a positive render size the display size stands in. With a 960x540
        // render shown at 1920x1080, picks are scaled to 960x540.
        lights->setViewSize(rendered ? manager->renderWidth : width,
                            rendered ? manager->renderHeight : height);
        lights->pixelRatio = pixelRatio;
        lights->idsValid = true;
    }
}

void CoreOverlay::draw(softgpu::CommandList* list, TrackedResource& target,
                       softgpu::CpuDescriptorHandle view) {
    TrackedResource& layer = passes.gizmos.colorLayer;
    // A target of another size returns with the mark still set, so the layer stays available until
    // the next render clears it.
    if (!m_drawn || !list || !layer || layer.width != target.width || layer.height != target.height) return;
    m_drawn = false;
    // The composite's pipeline is made for one target format, so it is built on first use and
    // again when the format changes.
    if (!m_composite || m_compositeFormat != target.format) {
        m_composite = std::make_unique<OverlayComposite>(m_helper->device()->device, target.format);
        m_compositeFormat = target.format;
    }
    // Remembered before the transition, so the layer returns to the state the passes left it in.
    const softgpu::ResourceStates state = layer.state;
    m_helper->transition(layer, softgpu::ResourceStates::PixelShaderResource);
    m_composite->draw(list, layer.resource.get(), view, target.width, target.height);
    m_helper->transition(layer, state);
}

namespace {

// Gram-Schmidt on the three axes; an axis that degenerates takes the world's.
void orthonormalAxes(const float world[12], float out[9]) {
    static const float kWorld[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Each axis loses its parts along the axes already finished, so the first keeps its direction
    // and the later ones give way. Axes (0,3,0), (-1,0,0), (0,0,1) become (0,1,0), (-1,0,0),
    // (0,0,1).
    for (int a = 0; a < 3; ++a) {
        float v[3] = {world[a * 3], world[a * 3 + 1], world[a * 3 + 2]};
        for (int b = 0; b < a; ++b) {
            const float d = v[0] * out[b * 3] + v[1] * out[b * 3 + 1] + v[2] * out[b * 3 + 2];
            for (int k = 0; k < 3; ++k) v[k] -= d * out[b * 3 + k];
        }
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // An axis scaled to zero, or one holding NaN or infinity, fails this test and is never
        // divided by its length.
        const bool usable = std::isfinite(len) && len > 1e-12f;
        for (int k = 0; k < 3; ++k) out[a * 3 + k] = usable ? v[k] / len : kWorld[a * 3 + k];
    }
    // A mirrored object keeps a right-handed gizmo.
    const float* x = out;
    // The sign of (x cross y) dot z tells the handedness. For x (1,0,0), y (0,1,0), z (0,0,-1) it
    // is -1, and the third axis turns to (0,0,1).
    const float* y = out + 3;
    const float cz[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
    if (cz[0] * out[6] + cz[1] * out[7] + cz[2] * out[8] < 0)
        for (int k = 6; k < 9; ++k) out[k] = -out[k];
}

}  // namespace

bool placeManipulationGizmo(Scene& scene, GizmoState& state, int32_t tool, bool localSpace) {
    GizmoManager* manager = scene.gizmos();
    const SceneObjectTree& tree = scene.objectTree();
    // The range test must come first, since it guards the array access; find gives capacity() for
    // an id that is not selected.
    auto usable = [&](int32_t i) {
        return i >= 0 && i < tree.count() && !tree.objects[i].deleted() &&
               tree.selection.find(uint32_t(i)) != tree.selection.capacity();
    };
    // The last selected object, or another selected one when that was deselected.
    int32_t id = tree.lastSelected;
    if (!usable(id)) {
        id = -1;
        // Taking the lowest id makes the choice independent of the table's order: with 7 and 4
        // selected it is 4.
        for (auto e : tree.selection)
            if (usable(int32_t(e.key)) && (id < 0 || int32_t(e.key) < id)) id = int32_t(e.key);
    }
    const bool manipulating = tool >= 2 && tool <= 5;
    const bool selected = id >= 0;
    const bool shown = manipulating && selected;
    // Copied before anything is written, because requestRedraw compares the old placement with the
    // new one.
    const GizmoState before = state;
    const uint8_t wasShown = manager ? manager->manipulationShown : 0;
    // A frame at the sample limit presents again only when asked: a gizmo that appears,
    // goes or moves asks for it.
    auto requestRedraw = [&] {
        const bool moved = std::memcmp(before.position, state.position, sizeof state.position) != 0 ||
                           std::memcmp(before.rotation, state.rotation, sizeof state.rotation) != 0 ||
                           before.currentTool != state.currentTool;
        if (manager && (wasShown != manager->manipulationShown || (shown && moved))) manager->redraw = 1;
    };
    if (manager) manager->manipulationShown = shown ? 1 : 0;
    state.shown = shown ? 1 : 0;
    if (!shown) {
        requestRedraw();
        return false;
    }
    const SceneObjectRecord& object = tree.objects[id];
    const SceneObjectTree::WorldRecord world = tree.worldRecord(id);
    const float* w = world.w;
    // The record holds the three axes at 0, 3 and 6 and the origin at 9. Axes (0,3,0), (-1,0,0),
    // (0,0,1), origin (1,2,3) and pivot (0,1,0) give (0,2,3).
    for (int k = 0; k < 3; ++k)
        state.position[k] =
            w[9 + k] + w[k] * object.pivot[0] + w[3 + k] * object.pivot[1] + w[6 + k] * object.pivot[2];
    if (localSpace) {
        orthonormalAxes(w, state.rotation);
    } else {
        for (int k = 0; k < 9; ++k) state.rotation[k] = k % 4 == 0 ? 1.0f : 0.0f;
    }
    state.currentTool = tool;
    // Without an active camera the previous scale stays.
    if (const CameraState* camera = scene.activeCameraState()) state.unitScale = camera->sceneScale;
    requestRedraw();
    return true;
}

bool placeDropPreview(Scene& scene, GizmoState& state) {
    GizmoManager* manager = scene.gizmos();
    const bool shown = manager && manager->surfacePicking;
    const GizmoState before = state;
    state.specialKind = shown ? kDropPreviewKind : 0;
    if (shown) {
        const GizmoTransform& frame = manager->surfaceFrame;
        // The marker's arrow is its third axis: the placement's up axis, z or y by the scene.
        const int up = manager->camera.upAxisZ ? 2 : 1;
        // A cyclic shift puts the up axis third and keeps the handedness: z up takes rows 0, 1, 2
        // and y up takes rows 2, 0, 1.
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < 3; ++k)
                state.specialRotation[a * 3 + k] = float(frame.m[(up + 1 + a) % 3][k]);
        for (int k = 0; k < 3; ++k) state.specialPosition[k] = float(frame.offset[k]);
    }
    // A frame at the sample limit presents again only when asked: a preview that appears,
    // goes or moves asks for it.
    const bool moved =
        std::memcmp(before.specialPosition, state.specialPosition, sizeof state.specialPosition) != 0 ||
        std::memcmp(before.specialRotation, state.specialRotation, sizeof state.specialRotation) != 0;
    // While hidden, position and rotation keep their old values, so only the change of kind can
    // ask for a frame.
    if (manager && (before.specialKind != state.specialKind || (shown && moved))) manager->redraw = 1;
    return shown;
}

GizmoSettings gizmoSettingsOf(const GizmoParams& params) {
    // This compares total sizes only; which field goes where rests on the assignments below.
    static_assert(sizeof(GizmoSettings) == sizeof(GizmoParams));
    GizmoSettings s;
    s.tool = params.mode;
    s.navigationState = params.value;
    s.useLocalSpace = params.space;
    s.selectionOutlining = params.flags[0];
    s.selectionInnerContours = params.flags[1];
    s.selectionHighlighting = params.flags[2];
    s.selectionShadowing = params.flags[3];
    s.selectionHighlightMoves = params.flags[4];
    s.groupPivot = params.flags[5];
    s.snapVertexEnabled = params.managerFlag;
    s.snapTranslationEnabled = params.switches[0];
    s.snapRotationEnabled = params.switches[1];
    s.snapScaleEnabled = params.switches[2];
    s.reserved = params.reserved19;
    s.snapTranslationValue = params.switchValues[0];
    s.snapRotationValue = params.switchValues[1];
    s.snapScaleValue = params.switchValues[2];
    // The three vectors start at elements 0, 4 and 8 of values, and each destination's size sets
    // how much is copied.
    std::memcpy(s.highlightColor, params.values, sizeof s.highlightColor);
    std::memcpy(s.selectionColor, params.values + 4, sizeof s.selectionColor);
    std::memcpy(s.navigationPoint, params.values + 8, sizeof s.navigationPoint);
    return s;
}

}  // namespace nebx
