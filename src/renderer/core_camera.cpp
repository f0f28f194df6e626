/*
 * Moves, frames and edits the active camera, picks what lies under a pixel, and passes navigation
 * and animation input on to the scene. The plain steps at the top work on values alone, while the
 * CoreCamera methods find the scene and camera, apply the result and mark what changed. Camera
 * edits go through one shared parameter block, filled by getCameraParams and written back by
 * setCameraParams. Moves that alter the picture also restart the accumulation. Most methods accept
 * that no scene or camera is there and then do nothing or report failure.
 */
#include "src/renderer/core_camera.h"

#include <cmath>
#include <cstring>

#include "platform/math/vector_math.h"

#include "Data/records/camera.h"
#include "sdkutils/log/log.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"
#include "src/scene/scene_queries.h"
#include "src/live_link/live_link_receiver.h"
#include "src/live_link/live_link_servers.h"

namespace nebx {

namespace {

constexpr float kCameraPi = 3.1415927f;
// An empty box has its minima at +1e20 and its maxima at -1e20, so that the first point added
// would replace both. frameBox compares with these values exactly.
constexpr float kEmptyBox = 1e20f;

}  // namespace

// ---- The plain steps

void dollyOffset(const float position[3], const float target[3], const float zAxis[3], float factor,
                 float out[3]) {
    // The step leaves the distance to the target divided by factor: at distance 10, a factor of 2
    // moves 5 forward, and a factor of 0.5 moves 10 back. A factor of 1 gives no movement.
    float v[3] = {target[0] - position[0], target[1] - position[1], target[2] - position[2]};
    float d = kxmath::length(kxmath::float3(v));
    // At the target there is no direction to move in, so the view direction, the negated z axis,
    // stands in for the offset. Its length replaces d, which also keeps the division below away
    // from zero.
    if (d < 1e-6f) {
        for (int i = 0; i < 3; ++i) v[i] = -zAxis[i];
        d = kxmath::length(kxmath::float3(v));
    }
    // The factor divides below, so zero, negative and NaN factors are raised to the minimum first.
    factor = atLeast(factor, kMinDollyFactor);
    // Close to the target a forward dolly keeps a minimum step instead of creeping.
    if (factor > 1.0f && d < 0.01f) {
        for (int i = 0; i < 3; ++i) out[i] = v[i] / d * 0.01f;
        return;
    }
    for (int i = 0; i < 3; ++i) out[i] = v[i] * (factor - 1.0f) / factor;
}

// Turns a hit given as distance and ray direction into a position and a depth. The depth is the
// part of the offset along viewAxis: a hit 10 away on a ray whose cosine to the axis is 0.8 has
// depth 8. The object index and handle are only reset here, and pick sets them afterwards.
void fillPickResult(const PickRecord& record, const float cameraPosition[3], const float viewAxis[3],
                    PickResult& result) {
    float depth = 0;
    for (int i = 0; i < 3; ++i) {
        const float offset = record.distance * record.direction[i];
        result.position[i] = cameraPosition[i] + offset;
        result.direction[i] = record.direction[i];
        result.extra[i] = record.extra[i];
        depth += offset * viewAxis[i];
    }
    result.depth = depth;
    result.nothingHit = (record.id & kPickNothingHit) != 0;
    result.objectIndex = -1;
    result.objectHandle = nullptr;
}

// Computes a view that shows the whole box without changing the camera: the result goes to
// transform, centre and params. It reads params.fieldOfView, so the caller must have filled that
// in. On false, transform and params are untouched, but centre may already have been written.
bool frameBox(const float box[6], const CameraState& camera, float transform[3][4], CameraParams& params,
              float centre[3]) {
    if (box[0] == kEmptyBox && box[1] == kEmptyBox && box[2] == kEmptyBox && box[3] == -kEmptyBox &&
        box[4] == -kEmptyBox && box[5] == -kEmptyBox)
        return false;
    float diagonal[3];
    for (int i = 0; i < 3; ++i) {
        centre[i] = 0.5f * (box[i] + box[i + 3]);
        diagonal[i] = box[i + 3] - box[i];
    }
    // The box is treated as its bounding sphere, so it fits from any side. A cube with edges of 2
    // has a radius of about 1.73.
    float radius = 0.5f * kxmath::length(kxmath::float3(diagonal));
    // Written as a negation so that a NaN radius is refused along with a box that is almost a
    // point.
    if (!(radius >= 1e-6f)) {
        logWarning("Cannot frame view!");
        return false;
    }

    CameraState turned = camera;
    // lookAt turns a copy from the camera's current position, which is taken from row 3 of its
    // frame.
    std::memcpy(turned.eye, camera.frame[3], sizeof turned.eye);
    turned.lookAt(centre);
    // A wide film shows less vertically than horizontally: the box must fit the narrow side.
    const float aspect =
        turned.renderHeight > 0 ? float(turned.renderWidth) / float(turned.renderHeight) : 1.0f;
    if (aspect > 1.0f) radius *= aspect;

    if ((camera.lensFlags & kCameraTypeMask) == kCameraOrthographic) {
        // An orthographic camera only turns and widens: its distance does not alter the size of
        // the picture, so the position stays.
        params.orthographicWidth = 2.0f * radius;
    } else {
        // The sphere touches the edges of the view cone where sin(fov / 2) = radius / distance.
        // With a field of view of 60 degrees the sine is 0.5, so the camera stands two radii from
        // the centre.
        const float distance = radius / std::sin(params.fieldOfView * 0.5f * kCameraPi / 180.0f);
        float away[3];
        for (int i = 0; i < 3; ++i) away[i] = camera.frame[3][i] - centre[i];
        const float d = kxmath::length(kxmath::float3(away));
        // A camera at the centre backs away along its new view.
        for (int i = 0; i < 3; ++i) away[i] = d > 0.0f ? away[i] / d : turned.frame[2][i];
        // Keeps the side from which the camera already saw the box and changes only the distance.
        // The focus distance follows, so the centre is in focus.
        for (int i = 0; i < 3; ++i) turned.frame[3][i] = centre[i] + away[i] * distance;
        params.focusDistance = distance;
    }
    // The frame holds its axes and position as rows, and the transform takes them as columns, with
    // the position in column 3.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) transform[i][j] = turned.frame[j][i];
    return true;
}

// ---- Camera parameters

CameraParams* CoreCamera::getCameraParams() {
    // The caller gets a pointer to the member block, not a copy, so edits made through it take
    // effect with the next setCameraParams. Without an active camera the camera fields keep their
    // earlier values.
    CameraParams& p = m_cameraParams;
    p.editing = 1;
    if (CameraState* camera = m_scene ? m_scene->activeCameraState() : nullptr) readCameraParams(*camera, p);
    readNavigationParams(m_navigation, p);
    readGizmoParams(m_gizmoParams, p);
    return &p;
}

void CoreCamera::setCameraParams() {
    CameraParams& p = m_cameraParams;
    CameraState* camera = m_scene ? m_scene->activeCameraState() : nullptr;
    // writeCameraParams comes last in the condition because it both needs the camera and does the
    // writing. The flag is only raised here, so an earlier change not yet handled is not lost.
    if (p.cameraEnabled && camera && writeCameraParams(p, *camera)) m_exposureChanged = true;
    m_gizmoParams = p.gizmo;
    if (writeNavigationParams(p, m_navigation)) m_navigationChanged = true;
    if (m_scene) {
        // The walker keeps its own copy of the navigation settings, which has to be updated
        // together with m_navigation.
        WalkState& walk = m_scene->walker().state();
        walk.moveSpeed = p.moveSpeed;
        walk.collisions = p.collisions ? 1 : 0;
        walk.eyeHeight = p.eyeHeight;
        walk.heightTolerance = p.heightTolerance;
        walk.stepHeightRatio = p.stepHeightRatio;
        walk.gravity = p.gravity;
    }
    p.editing = 0;
}

// ---- Cameras

void CoreCamera::setActiveCamera(int32_t index) {
    if (!m_scene || index == m_scene->activeCamera()) return;
    if (index >= 0 && index < m_scene->cameras().count()) {
        m_scene->setActiveCamera(index);
        if (CameraState* camera = m_scene->activeCameraState()) camera->changed = 1;
    }
    m_core.resetAccumulation(true, true);
}

namespace {

// The active camera, with move its dolly step by factor towards target (its focus point when
// target is null); null without a camera.
CameraState* dollyStep(Scene* scene, float factor, const float* target, float move[3]) {
    CameraState* camera = scene ? scene->activeCameraState() : nullptr;
    if (!camera) return nullptr;
    const float* position = camera->frame[3];
    float focus[3];
    if (!target) {
        // The z axis points backwards out of the view, so the focus point lies against it at the
        // focus distance.
        for (int i = 0; i < 3; ++i) focus[i] = position[i] - camera->frame[2][i] * camera->focusDistance;
        target = focus;
    }
    dollyOffset(position, target, camera->frame[2], factor, move);
    return camera;
}

}  // namespace

void CoreCamera::dollyCamera(float factor, const float* target) {
    float move[3];
    CameraState* camera = dollyStep(m_scene, factor, target, move);
    if (!camera) return;
    for (int i = 0; i < 3; ++i) camera->frame[3][i] += move[i];
    camera->changed = 1;
    m_core.resetAccumulation(true, false);
}

void CoreCamera::zoomCamera(float factor, const float* point) {
    float move[3];
    CameraState* camera = dollyStep(m_scene, factor, point, move);
    if (!camera) return;
    // Tiny steps next to the point would leave the wheel without effect.
    const float length = kxmath::length(kxmath::float3(move));
    if (length > 0.0f && length < 0.01f)
        for (float& m : move) m *= 0.01f / length;
    for (int i = 0; i < 3; ++i) camera->frame[3][i] += move[i];
    camera->changed = 1;
    m_core.resetAccumulation(true, false);
}

bool CoreCamera::frameView(float transform[3][4], CameraParams& params, float centre[3]) {
    CameraState* camera = m_scene ? m_scene->activeCameraState() : nullptr;
    if (!camera) return false;
    float box[6];
    // A selection takes precedence, and the bounds of the whole scene serve only when nothing is
    // selected.
    const Selection& selection = m_scene->selection();
    if (!selection.empty())
        selection.getBounds(box);
    else
        std::memcpy(box, m_scene->bounds(), sizeof box);
    return frameBox(box, *camera, transform, params, centre);
}

// ---- Picking

namespace {

// The scene's GPU query for the pixel, its hit as a pick record with the object-tree index;
// instance receives the instance hit (-1 none).
bool queryPickRecord(Scene& scene, int32_t x, int32_t y, PickRecord& record, int32_t& instance) {
    TsUtils::Table<HitRecord> hits{-1};
    // The range runs from x to x and y to y, a single pixel, so the first hit is the one wanted.
    if (!scene.findClosestHits(hits, x, x, y, y, 0) || hits.count() == 0) return false;
    const HitRecord& hit = hits[0];
    // Stored before the tree lookup, so that pick can still find the plugin of an instance that
    // has no object in the tree.
    instance = hit.instanceId;
    const uint32_t object =
        hit.instanceId < 0 ? 0xFFFFFFFFu : uint32_t(scene.objectTree().instanceMap.find(hit.instanceId));
    // Both a miss and an instance unknown to the tree end up as 0xFFFFFFFF and become the one
    // nothing-hit id.
    record.id = object == 0xFFFFFFFFu ? kPickNothingHit : object;
    record.distance = hit.distance;
    std::memcpy(record.direction, hit.rayDirection, sizeof record.direction);
    std::memcpy(record.extra, hit.normal, sizeof record.extra);
    return true;
}

}  // namespace

// Answers from the installed pick source if there is one, otherwise from the scene's own query.
// The record starts as nothing hit, so a missing scene or a failed query reports that.
void CoreCamera::pick(int32_t x, int32_t y, PickResult& result, bool detailed) {
    PickRecord record{};
    record.id = kPickNothingHit;
    TsUtils::Table<PickRecord> records{-1};
    int32_t instance = -1;
    if (m_scene && m_pickSource) {
        if (m_pickSource(m_pickSourceUser, *m_scene, x, x, y, y, detailed ? 2 : 0, records) &&
            records.count() > 0)
            record = records[0];
    } else if (m_scene && !queryPickRecord(*m_scene, x, y, record, instance)) {
        record.id = kPickNothingHit;
    }
    // A live-link object answers with the host's plugin that made it, also one without an
    // object of the tree.
    void* handle = nullptr;
    // A pick source yields no instance, so it is looked up through the object here. The scene's
    // own query has already set it, and that value stays when the id names no object.
    if (m_liveLink && m_scene) {
        const int32_t object = int32_t(record.id);
        if (object >= 0 && object < m_scene->objectTree().count())
            instance = m_scene->objectTree().objects[object].instanceId;
        if (instance >= 0) {
            TamiroZelkDistributedRenderer& receiver = m_liveLink->receiver();
            // The receiver is locked just for the plugin lookup, and every path past this line
            // must reach the unlock.
            receiver.lock();
            handle = m_liveLink->pluginOfInstance(instance);
            receiver.unlock();
        }
        // Replaces the nothing-hit id with the largest positive one. That lies beyond the object
        // count, so such a hit ends with a handle but an object index of -1.
        if (handle && record.id == kPickNothingHit) record.id = 0x7FFFFFFFu;
    }
    const CameraState* camera = m_scene ? m_scene->activeCameraState() : nullptr;
    static const float kOrigin[3] = {0, 0, 0};
    float viewAxis[3] = {0, 0, -1};
    if (camera)
        for (int i = 0; i < 3; ++i) viewAxis[i] = -camera->frame[2][i];
    fillPickResult(record, camera ? camera->frame[3] : kOrigin, viewAxis, result);
    // Past this point m_scene is not null, because without a scene the id never changes from
    // nothing hit.
    if (result.nothingHit) return;
    const int32_t id = int32_t(record.id);
    result.objectIndex = id < m_scene->objectTree().count() ? id : -1;
    result.objectHandle = handle;
}

// ---- Objects and gizmos

void CoreCamera::setObjectsPivot(const TsUtils::Table<int32_t>* ids, const float pivot[3]) {
    if (!m_scene) return;
    SceneObjectTree& tree = m_scene->objectTree();
    // Declared outside the branch because ids may point to it until the loop ends. A null ids
    // means the current selection, and ids outside the tree are skipped.
    TsUtils::Table<int32_t> selected{-1};
    if (!ids) {
        m_scene->selection().getIds(selected);
        ids = &selected;
    }
    for (int32_t id : *ids)
        if (id >= 0 && id < tree.count())
            std::memcpy(tree.objects[id].pivot, pivot, sizeof tree.objects[id].pivot);
    if (GizmoManager* gizmos = m_scene->gizmos()) gizmos->transformStale = 1;
}

void CoreCamera::setGizmoInteraction(bool active, uint8_t mode) {
    // The gizmo constants follow the hovered and selected state before a drag starts.
    if (active && m_scene && m_scene->gizmos()) m_scene->gizmos()->changed = 1;
    m_gizmoInteractionMode = mode;
    m_gizmoInteractionActive = active;
}

// ---- Navigation and time

uint32_t CoreCamera::setNavigationBits(uint32_t bits, bool set) {
    // The first timer restarts whenever no bit is held, so a new movement does not count from an
    // earlier one.
    if (m_navigationMask == 0) m_navigationTimers[0].restart(1);
    // Setting returns the new mask, but clearing returns the one before: with 3 held, clearing 2
    // returns 3 and leaves 1. A caller can thus see what was held until now.
    const uint32_t before = m_navigationMask;
    if (set) {
        m_navigationMask |= bits;
        return m_navigationMask;
    }
    m_navigationMask &= ~bits;
    return before;
}

// Returns the new keys for both setting and clearing, unlike setNavigationBits. The keys and their
// timer live in the scene's walker, so without a scene the answer is 0.
uint32_t CoreCamera::setTurnKeys(uint32_t bits, bool set) {
    if (!m_scene) return 0;
    WalkState& walk = m_scene->walker().state();
    if (walk.turnKeys == 0) walk.turnTimer.restart(1);
    walk.turnKeys = set ? walk.turnKeys | bits : walk.turnKeys & ~bits;
    return walk.turnKeys;
}

void CoreCamera::restartNavigation() {
    m_walking = false;
    m_navigationTimers[0].restart(1);
    m_navigationTimers[1].restart(1);
}

void CoreCamera::setAnimationTime(double time, int32_t mask) {
    // The live-link hook goes first, even without a scene. When it returns true it has taken the
    // time over, and the scene's animation is left alone.
    if (m_liveLinkTimeHook && m_liveLinkTimeHook(m_liveLinkTimeUser, time)) return;
    if (!m_scene) return;
    m_scene->setAnimationTime(time, 0, nullptr, nullptr, mask);
    // Accumulated samples stay valid when the new time moves nothing, so they are dropped only
    // after a real change.
    if (m_scene->animationState().animationChanged()) m_core.resetAccumulation(true, false);
}

}  // namespace nebx
