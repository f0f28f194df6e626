// The core's camera side (CoreCamera) and what its camera, picking and framing hooks
// compute, as plain functions over the camera record: the dolly step, the answer of a pick
// from the id-buffer record of a pixel, and the view that frames a bounding box.
#pragma once

#include <cstdint>

#include "sdkutils/base/table.h"
#include "sdkutils/base/timers_locks.h"
#include "src/renderer/camera_parameters.h"

namespace nebx {

class CameraState;
class Scene;
class TamiroCore;

// The id-buffer record of one pixel (48 bytes): the id has its top bit set when the ray hit
// nothing.
struct PickRecord {
    uint32_t id;
    uint32_t second;
    float distance;
    float direction[3];
    float extra[3];
    uint32_t reserved[3];
};
static_assert(sizeof(PickRecord) == 48);
inline constexpr uint32_t kPickNothingHit = 0x80000000u;

struct PickResult {
    float position[3];   // world space
    float direction[3];  // of the ray
    float extra[3];      // passed through from the id-buffer record
    float depth;         // along the camera's view axis
    bool nothingHit;
    int32_t objectIndex;  // -1 when nothing was hit or the object has no index
    void* objectHandle;   // the live-link object, null when nothing was hit
};

// How far the camera moves for a dolly towards target by factor (a factor below 1 moves it
// away); factors below kMinDollyFactor count as that.
void dollyOffset(const float position[3], const float target[3], const float zAxis[3], float factor,
                 float out[3]);

// Everything of the pick result the record and the camera give; the caller maps the id to an
// object index and handle when something was hit.
void fillPickResult(const PickRecord& record, const float cameraPosition[3], const float viewAxis[3],
                    PickResult& result);

// The view of camera that frames the box (min x, y, z, max x, y, z): the transform's rows
// hold x axis, y axis, z axis and position as columns. False for an empty box, and with the
// warning "Cannot frame view!" for a box of (next to) no size.
bool frameBox(const float box[6], const CameraState& camera, float transform[3][4], CameraParams& params,
              float centre[3]);

// The core's camera side: the camera block callers edit, the cameras, dolly and zoom,
// framing, picking, object pivots, the gizmo interaction and navigation state, and the
// animation time, all over the core's current scene. A part of TamiroCore; GUI thread.
class LiveLinkServers;

class CoreCamera {
public:
    // The id-buffer records of a pixel window (inclusive) in read mode 0 or 2 (detailed), with
    // the ids already mapped to object-tree indices; the scene's GPU queries answer it.
    using PickRecordSourceFn = bool (*)(void* user, Scene& scene, int32_t x0, int32_t x1, int32_t y0,
                                        int32_t y1, int32_t mode, TsUtils::Table<PickRecord>& out);
    // A connected live-link host that drives the animation time takes it instead of the scene:
    // the hook returns true when it did.
    using LiveLinkTimeHookFn = bool (*)(void* user, double time);

    // scene is the core's own pointer, which a load replaces; the core's accumulation restarts
    // after camera moves.
    CoreCamera(TamiroCore& core, Scene* const& scene) : m_core(core), m_scene(scene) {}
    // The live link whose objects picking names (null: none).
    void setLiveLink(LiveLinkServers* liveLink) { m_liveLink = liveLink; }
    CoreCamera(const CoreCamera&) = delete;
    CoreCamera& operator=(const CoreCamera&) = delete;

    // Refreshes the block from the active camera, the navigation and the gizmo settings and
    // marks it as being edited; callers change it in place, then call setCameraParams.
    CameraParams* getCameraParams();
    void setCameraParams();
    // An index at or above the camera count changes nothing but still restarts.
    void setActiveCamera(int32_t index);
    // target null: the focus point in front of the camera.
    void dollyCamera(float factor, const float* target);
    // The viewport navigation's zoom: towards point for a factor above 1, away below, by the
    // dolly's step but at least 0.01; point null: the camera's focus point.
    void zoomCamera(float factor, const float* point);
    // Without a source a pick hits nothing.
    void pick(int32_t x, int32_t y, PickResult& result, bool detailed);
    void setPickRecordSource(PickRecordSourceFn source, void* user) {
        m_pickSource = source;
        m_pickSourceUser = user;
    }
    // The active camera turned to the selection (else the whole scene) and moved back until it
    // fits: its transform, the field of view on of params, and the centre. The camera itself is
    // not changed.
    bool frameView(float transform[3][4], CameraParams& params, float centre[3]);
    // ids null: the selected objects.
    void setObjectsPivot(const TsUtils::Table<int32_t>* ids, const float pivot[3]);
    void setGizmoInteraction(bool active, uint8_t mode);
    bool gizmoInteractionActive() const { return m_gizmoInteractionActive; }
    uint8_t gizmoInteractionMode() const { return m_gizmoInteractionMode; }
    // set: returns the new mask; clear: the mask before.
    uint32_t setNavigationBits(uint32_t bits, bool set);
    void restartNavigation();
    // Sets or clears turn-key bits of the scene's walk state; the first key held restarts the
    // turn timer. Returns the new bits (0 without a scene).
    uint32_t setTurnKeys(uint32_t bits, bool set);
    const NavigationSettings& navigation() const { return m_navigation; }
    bool navigationChanged() const { return m_navigationChanged; }
    bool walking() const { return m_walking; }
    void setLiveLinkTimeHook(LiveLinkTimeHookFn hook, void* user) {
        m_liveLinkTimeHook = hook;
        m_liveLinkTimeUser = user;
    }
    void setAnimationTime(double time, int32_t mask);

    // The gizmo manager's settings record, which the frame loop hands the gizmos.
    GizmoParams& gizmoParams() { return m_gizmoParams; }
    // The camera block changed the camera's exposure since the frame loop last cleared it.
    bool exposureChanged() const { return m_exposureChanged; }
    void clearExposureChanged() { m_exposureChanged = false; }

private:
    TamiroCore& m_core;
    Scene* const& m_scene;
    LiveLinkServers* m_liveLink = nullptr;
    CameraParams m_cameraParams{};
    GizmoParams m_gizmoParams{};
    bool m_exposureChanged = false;
    NavigationSettings m_navigation;
    bool m_navigationChanged = false;
    bool m_walking = false;
    uint32_t m_navigationMask = 0;
    // The navigation's timers: the one restarted when navigation starts, and the frame timer.
    TsUtils::HighResTimer m_navigationTimers[2];
    bool m_gizmoInteractionActive = false;
    uint8_t m_gizmoInteractionMode = 0;
    PickRecordSourceFn m_pickSource = nullptr;
    void* m_pickSourceUser = nullptr;
    LiveLinkTimeHookFn m_liveLinkTimeHook = nullptr;
    void* m_liveLinkTimeUser = nullptr;
};

}  // namespace nebx
