// Keyboard walking and flying of the active camera. With collisions the walker has a body of
// the eye height: it stops at walls, slides along them, steps onto what is low enough, falls
// under gravity and lands. Obstacles are found by the collisionSampling kernel on device 0,
// each query waited for within the frame.
#include "src/scene/scene_walk.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Data/hlsl_shared_base.h"
#include "platform/math/vector_math.h"
#include "platform/softgpu/command_list.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/scene/camera_state.h"
#include "src/scene/ray_dispatch.h"
#include "src/scene/scene.h"

namespace nebx {

namespace {

constexpr float kEpsilon = 0.000001f;

using kxmath::float3;
using kxmath::normalizeSafe;

bool exactlyOne(uint32_t bits, uint32_t a, uint32_t b) { return ((bits & a) != 0) != ((bits & b) != 0); }

// A scene whose top-level structure found no memory has none to trace: the walker finds nothing.
bool queryDeviceReady(const Scene& scene) {
    if (scene.brokenState() != 0 || scene.structuresOutOfDateSoFar() || scene.devices().count() == 0 ||
        !scene.devices()[0] || !scene.devices()[0]->directWrapper || scene.deviceData().count() == 0)
        return false;
    const SceneDeviceResources& r = scene.deviceData()[0].gpu;
    const uint64_t bytes = uint64_t(kCollisionResultCount) * sizeof(HLSLCollisionResult);
    return r.collisionResults && r.collisionReadback && r.collisionResults->dataSize() >= bytes &&
           r.collisionReadback->dataSize() >= bytes;
}

// One collision query: the block uploaded, a width x height dispatch of collisionSampling on
// device 0 and its records read back (row by row). False when the scene cannot dispatch.
bool runCollisionQuery(Scene& scene, const HLSLCollisionData& data, uint32_t width, uint32_t height,
                       HLSLCollisionResult* out) {
    if (!queryDeviceReady(scene) || uint64_t(width) * height > kCollisionResultCount) return false;
    if (scene.isDescriptorHeapStale()) {
        scene.waitIdleAll();
        scene.updateDescriptorHeap();
    } else {
        scene.devices()[0]->directWrapper->waitIdle();
    }
    uint8_t block[sizeof(HLSLCollisionData)];
    std::memcpy(block, &data, sizeof block);
    scene.uploadCollisionData(block);
    RayDispatchRequest request;
    request.width = width;
    request.height = height;
    request.devices.add(0);
    scene.dispatchRays(request, int32_t(kRayGenCollisionSampling), false, nullptr);
    if (scene.brokenState() != 0) return false;
    const SceneDeviceResources& r = scene.deviceData()[0].gpu;
    const uint64_t bytes = uint64_t(width) * height * sizeof(HLSLCollisionResult);
    CommandWrapper& w = *scene.devices()[0]->directWrapper;
    w.transition(r.collisionResults, softgpu::ResourceStates::UnorderedAccess,
                 softgpu::ResourceStates::CopySource);
    w.list->copyBufferRegion(r.collisionReadback.get(), 0, r.collisionResults.get(), 0, bytes);
    w.transition(r.collisionResults, softgpu::ResourceStates::CopySource,
                 softgpu::ResourceStates::UnorderedAccess);
    w.execute();
    w.waitIdle();
    readBuffer(out, r.collisionReadback, bytes);
    return true;
}

HLSLCollisionData collisionData(uint32_t kind, const float head[3], const float bottom[3], const float dir[3],
                                const float up[3], const float down[3]) {
    HLSLCollisionData d{};
    d.kind = kind;
    std::memcpy(d.head, head, 12);
    std::memcpy(d.bottom, bottom ? bottom : head, 12);
    std::memcpy(d.dir, dir, 12);
    std::memcpy(d.up, up, 12);
    if (down) std::memcpy(d.down, down, 12);
    return d;
}

// The move cast and the ground probe where it ends in one dispatch: the cast's distance f
// (limited to 0 ... limit) and the ceiling and ground about eye + dir x f.
GroundDistances castThenProbe(Scene& scene, const float eye[3], const float bottom[3], const float dir[3],
                              const float up[3], const float down[3], int32_t rays, float limit, float radius,
                              float height, float& f) {
    HLSLCollisionData data = collisionData(kCollisionCastThenProbe, eye, bottom, dir, up, down);
    data.rayCount = uint32_t(std::max(rays, 1));
    data.stepLength = limit;
    data.radius = radius;
    data.height = height;
    GroundDistances out;
    f = 0;
    HLSLCollisionResult results[3 * kCollisionFanColumns];
    if (!runCollisionQuery(scene, data, kCollisionFanColumns, 3, results)) return out;
    for (uint32_t i = 0; i < kCollisionFanColumns; ++i) {
        out.up = std::min(out.up, results[i].dist);
        out.down = std::min(out.down, results[kCollisionFanColumns + i].dist);
    }
    f = results[2 * kCollisionFanColumns].dist;
    return out;
}

// The turn keys held this frame turn the camera by the time since the last turn, slower for
// a narrower field of view; true when it turned.
bool turnCamera(WalkState& w, CameraState& camera) {
    const float ms = float(w.turnTimer.lap(1));
    const uint32_t keys = w.turnKeys;
    float yaw = 0, pitch = 0;
    if (exactlyOne(keys, kTurnYawPositive, kTurnYawNegative)) yaw = (keys & kTurnYawNegative) ? -ms : ms;
    if (exactlyOne(keys, kTurnPitchNegative, kTurnPitchPositive))
        pitch = (keys & kTurnPitchNegative) ? -ms : ms;
    const float k = std::min(0.05f, camera.fov / 1000.0f);
    if (yaw == 0 && pitch == 0) return false;
    camera.rotate(k * yaw, k * pitch);
    return true;
}

// This frame's fall: by the vertical speed since the last frame, landing (falling ends) where
// the ground g is nearer than that; the speed then grows by gravity.
float fallDistance(WalkState& w, float sceneScale, float g, float H) {
    const float ms = float(w.fallTimer.lap(1));
    // Carried past the scene's edge: no ground below any more, so the fall ends where it is.
    if (!(g < kWalkNoHit)) {
        w.falling = 0;
        return 0;
    }
    float fall = w.verticalSpeed * ms / 1000.0f / sceneScale;
    const float above = std::max(0.0f, g - H);
    if (above < fall || (H < fall && g < 2 * H)) {
        w.falling = 0;
        fall = above;
    }
    w.verticalSpeed =
        std::clamp(w.verticalSpeed + w.gravity * ms / 1000.0f, -kWalkMaxVerticalSpeed, kWalkMaxVerticalSpeed);
    return fall;
}

// Where a blocked move of d along D from start slides to: when the obstacle lies beyond the
// move, the move less its part into what the body touches; else up to the obstacle and then
// along it (across the up axis) as far as the move's rest and the room there allow.
float3 slideTarget(SceneWalker& walker, float3 start, float3 D, float d, float3 u, float r,
                   const CapsuleSweep& sweep, const WalkProbe& probe) {
    const float3 n = normalizeSafe(float3(sweep.nearestDirection));
    if (sweep.along >= d) {
        // The move's own line passes what the body touches (a corner the walker slides
        // past): the move without its part into the obstacle, not through its edge.
        const float into = dot(D, n);
        float3 t = D - n * std::max(0.0f, into);
        t = t - u * dot(t, u);
        const float tl = length(t);
        if (!(into > 0) || !(tl > 0)) return start + D * d;
        const float3 td = t * (1.0f / tl);
        float tdir[3];
        td.store(tdir);
        const float room = walker.castMoveRays(probe.head, probe.bottom, tdir, 8) - r;
        return start + td * std::max(0.0f, std::min(d * tl, room));
    }
    float3 candidate = start;
    if (sweep.nearest > r) candidate = candidate + n * (std::fabs(sweep.nearest - r) - kEpsilon);
    const float3 head(probe.head);
    const float3 hit = head + n * sweep.nearest;
    float3 t = head + D * sweep.along - hit;
    t = t - u * dot(t, u);
    const float tl = length(t);
    if (tl > 0) {
        const float3 td = t * (1.0f / tl);
        float tdir[3];
        td.store(tdir);
        const float room = walker.castMoveRays(probe.head, probe.bottom, tdir, 8) - r;
        candidate = candidate + td * std::min(tl, room);
    }
    return candidate;
}

}  // namespace

void WalkProbe::setPosition(const float position[3]) {
    const float3 p(position), u(up);
    p.store(eye);
    (p + u * headOffset).store(head);
    (p - u * (height - headOffset - stepHeight)).store(step);
    std::memcpy(bottom, step, sizeof bottom);
}

void WalkProbe::moveBottomToFeet() {
    (float3(eye) - float3(up) * (height - headOffset - kEpsilon)).store(bottom);
}

float SceneWalker::castMoveRays(const float upper[3], const float lower[3], const float dir[3],
                                int32_t rays) {
    // The cast reads no up axis; any unit vector keeps the kernel's frame defined.
    const float anyUp[3] = {0, 0, 1};
    HLSLCollisionData data = collisionData(kCollisionMoveCast, upper, lower, dir, anyUp, nullptr);
    data.rayCount = uint32_t(std::max(rays, 1));
    HLSLCollisionResult results[kCollisionFanColumns];
    if (!runCollisionQuery(m_scene, data, kCollisionFanColumns, 1, results)) return kWalkNoHit;
    float nearest = kWalkNoHit;
    for (const HLSLCollisionResult& r : results) nearest = std::min(nearest, r.dist);
    return nearest;
}

GroundDistances SceneWalker::probeGround(const float eye[3], const float dir[3], const float up[3],
                                         const float down[3], float radius, float height) {
    HLSLCollisionData data = collisionData(kCollisionGroundProbe, eye, eye, dir, up, down);
    data.radius = radius;
    data.height = height;
    GroundDistances out;
    HLSLCollisionResult results[2 * kCollisionFanColumns];
    if (!runCollisionQuery(m_scene, data, kCollisionFanColumns, 2, results)) return out;
    for (uint32_t i = 0; i < kCollisionFanColumns; ++i) {
        out.up = std::min(out.up, results[i].dist);
        out.down = std::min(out.down, results[kCollisionFanColumns + i].dist);
    }
    return out;
}

CapsuleSweep SceneWalker::sweepCapsule(const float head[3], const float bottom[3], const float dir[3],
                                       const float up[3], const float down[3], float stepLength, float radius,
                                       float height) {
    HLSLCollisionData data = collisionData(kCollisionCapsuleSweep, head, bottom, dir, up, down);
    data.stepLength = stepLength;
    data.radius = radius;
    data.height = height;
    data.headOffset = height / 18.0f;
    CapsuleSweep out;
    static thread_local HLSLCollisionResult results[kCollisionSweepColumns * kCollisionSweepRows];
    if (!runCollisionQuery(m_scene, data, kCollisionSweepColumns, kCollisionSweepRows, results)) return out;
    for (uint32_t row = 0; row < kCollisionSweepRows; ++row) {
        const HLSLCollisionResult* line = results + row * kCollisionSweepColumns;
        for (uint32_t c = 0; c < kCollisionFanColumns; ++c)
            if (line[c].dist < out.nearest) {
                out.nearest = line[c].dist;
                std::memcpy(out.nearestDirection, line[c].dir, 12);
            }
        out.along = std::min(out.along, line[kCollisionFanColumns].dist);
        out.up = std::min(out.up, line[kCollisionFanColumns + 1].dist);
        out.down = std::min(out.down, line[kCollisionFanColumns + 2].dist);
    }
    return out;
}

void SceneWalker::direction(bool falling, float out[3]) const {
    if (falling) {
        std::memcpy(out, m_state.lastDirection, 12);
        return;
    }
    float3 result;
    const CameraState* camera = m_scene.activeCameraState();
    if (camera) {
        const float3 u = camera->upAxisZ == 1 ? float3(0, 0, 1) : float3(0, 1, 0);
        const float3 forward = float3(camera->frame[2]) * -1.0f;
        const float3 right = normalizeSafe(cross(forward, u));
        const float3 flatForward = normalizeSafe(cross(u, right));
        const uint32_t keys = m_state.moveKeys;
        float3 a, b;
        if (exactlyOne(keys, kWalkRight, kWalkLeft)) a = right * ((keys & kWalkRight) ? 1.0f : -1.0f);
        if (exactlyOne(keys, kWalkForward, kWalkBackward))
            b = flatForward * ((keys & kWalkForward) ? 1.0f : -1.0f);
        result = normalizeSafe(normalizeSafe(a) + normalizeSafe(b));
    }
    result.store(out);
}

bool SceneWalker::pushGroundDistance(float distance) {
    TsUtils::Table<float>& h = m_state.groundHistory;
    if (distance > 0) {
        const int32_t n = h.count();
        if (h.setCount(n + 1)) {
            std::memmove(h.items() + 1, h.items(), size_t(n) * sizeof(float));
            h[0] = distance;
        }
    }
    bool shrinking = h.count() >= 2;
    for (int32_t i = 0; shrinking && i + 1 < h.count(); ++i) shrinking = h[i] < h[i + 1];
    if (h.count() > kWalkGroundHistory) {
        bool allEqual = true;
        for (int32_t i = 0; allEqual && i + 1 < h.count(); ++i)
            allEqual = std::fabs(h[i] - h[i + 1]) <= kEpsilon;
        if (allEqual)
            h.clear();
        else
            h.setCount(kWalkGroundHistory);
    }
    return shrinking;
}

void SceneWalker::resetKeys() {
    m_state.moveKeys = 0;
    m_state.moveTimer.restart(1);
    m_state.turnTimer.restart(1);
}

bool SceneWalker::update() {
    WalkState& w = m_state;
    CameraState* camera = m_scene.activeCameraState();
    if (!camera) return false;
    // Collisions on, and not suspended by the key that suspends them.
    const bool active = w.collisions != 0 && (w.moveKeys & kWalkSuspendCollisions) == 0;
    if (!active) {
        w.falling = 0;
        w.fallTimer.restart(1);
        w.groundTimer.restart(1);
    }
    // The scene's up axis, the walker's sizes in scene units, and the probe at the eye.
    const float3 u = camera->upAxisZ == 1 ? float3(0, 0, 1) : float3(0, 1, 0);
    const float3 down = u * -1.0f;
    const float s = camera->sceneScale > 0 ? camera->sceneScale : 1.0f;
    const float H = w.eyeHeight / s, m = H / 18.0f, r = 0.05f * H, stepHeight = H * w.stepHeightRatio;
    float3 p(camera->frame[3]);
    WalkProbe probe;
    u.store(probe.up);
    probe.height = H;
    probe.headOffset = m;
    probe.stepHeight = stepHeight;
    probe.setPosition(camera->frame[3]);
    float upAxis[3], downAxis[3];
    u.store(upAxis);
    down.store(downAxis);
    // What this frame has to do.
    const uint32_t directionKeys =
        kWalkRight | kWalkLeft | kWalkForward | kWalkBackward | kWalkUp | kWalkDown;
    const bool moving = (w.moveKeys & directionKeys) != 0 || w.falling != 0;
    const bool groundCheck = active && w.falling == 0;
    bool fallPending = active && w.falling != 0;
    const bool turning = (w.turnKeys & 0xF) != 0;
    // The distance of this frame's move.
    const float run = (w.moveKeys & kWalkRun) ? kWalkRunFactor : 1.0f;
    const float d = w.moveSpeed / s * (float(w.moveTimer.lap(2)) / 1000000.0f) * run;
    if (!moving && !groundCheck && !fallPending && !turning) return false;

    bool committed = false, slid = false, turned = false;
    bool sweepServes = false;  // a committed move's last sweep gives the ground distance
    CapsuleSweep lastSweep;
    auto commit = [&](float3 at) {
        at.store(camera->frame[3]);
        camera->changed = 1;
        committed = true;
        p = at;
    };
    // The move: with collisions, accepted when the capsule sweeps free, else slid along what
    // it hit; without, straight along the keys.
    if (moving) {
        float3 D;
        {
            float dir[3];
            direction(fallPending, dir);
            D = float3(dir);
        }
        if (active) {
            // A walker without a direction (opposite keys, or up and down alone) stays put.
            const bool retry = w.moveAccepted == 0 && D == float3(w.lastDirection);
            if (D != float3{} && !retry) {
                w.moveAccepted = 1;
                float dir[3];
                D.store(dir);
                // b: is the ground where the move ends one the walker can step onto? The cast
                // (16 rays from the eye to the bottom point, limited to the step) and the probe
                // where it ends run as one dispatch.
                float f = 0;
                const GroundDistances g =
                    castThenProbe(m_scene, probe.eye, probe.bottom, dir, upAxis, downAxis, 16, d, r, H, f);
                const float g1 = g.down + m, rise = H - g1;
                const bool steppable = H < g1 || (rise < stepHeight && rise < g.up - m);
                auto placeProbe = [&](float3 at) {
                    float q[3];
                    at.store(q);
                    probe.setPosition(q);
                    if (!steppable) probe.moveBottomToFeet();
                };
                placeProbe(p);
                const float3 start = p;
                CapsuleSweep sweep = sweepCapsule(probe.head, probe.bottom, dir, upAxis, downAxis, d, r, H);
                if (sweep.nearest >= r + d + kEpsilon) {
                    commit(start + D * d);
                    p.store(w.lastValidPosition);
                    w.lastValidKnown = 1;
                    w.moveAccepted = 1;
                    lastSweep = sweep;
                    sweepServes = true;
                } else {
                    float3 candidate = slideTarget(*this, start, D, d, u, r, sweep, probe);
                    // Out of what the slide came too close to, then the final check.
                    placeProbe(candidate);
                    CapsuleSweep at = sweepCapsule(probe.head, probe.bottom, dir, upAxis, downAxis, 0, r, H);
                    if (at.nearest < r)
                        candidate = candidate - normalizeSafe(float3(at.nearestDirection)) * (r - at.nearest);
                    placeProbe(candidate);
                    at = sweepCapsule(probe.head, probe.bottom, dir, upAxis, downAxis, 0, r, H);
                    if (at.nearest >= 0.95f * r) {
                        commit(candidate);
                        p.store(w.lastValidPosition);
                        w.lastValidKnown = 1;
                        lastSweep = at;
                        sweepServes = true;
                    } else {
                        w.moveAccepted = 0;
                    }
                    slid = true;
                }
            }
            D.store(w.lastDirection);
        } else {
            float3 vertical;
            if (exactlyOne(w.moveKeys, kWalkUp, kWalkDown))
                vertical = u * ((w.moveKeys & kWalkUp) ? 1.0f : -1.0f);
            commit(p + (vertical + D) * d);
            w.lastDirection[0] = w.lastDirection[1] = w.lastDirection[2] = 0;
        }
    }
    if (turning) {
        turned = turnCamera(w, *camera);
        p = float3(camera->frame[3]);
    }
    // The ground below and the room above where the walker now stands: the committed move's
    // last sweep has them, else one probe.
    float g = kWalkNoHit, headRoom = kWalkNoHit;
    bool shrinking = false;
    if (active) {
        if (sweepServes) {
            g = lastSweep.down;
            headRoom = lastSweep.up;
        } else {
            float at[3];
            p.store(at);
            probe.setPosition(at);
            const float x[3] = {1, 0, 0};
            const GroundDistances gd = probeGround(probe.eye, x, upAxis, downAxis, r, H);
            g = gd.down + m;
            headRoom = gd.up - m;
        }
        shrinking = pushGroundDistance(g);
    }
    // Ground within float noise of the height is at the height: no one-frame falls or climbs.
    const float level = 1e-5f * std::max({1.0f, H, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    // On the ground: a fall starts over a drop, a rise is climbed (at once while the ground
    // keeps rising), and a walker caught inside geometry goes back to its last valid place.
    if (groundCheck) {
        const float ms = float(w.groundTimer.lap(1));
        bool placed = false;
        // A fall needs ground to land on and gravity to pull: past the scene's edge, or with
        // gravity off, it would never end and carry the walker on along its last direction.
        if (g > H + level && g < kWalkNoHit && w.gravity > 0) {
            w.falling = 1;
            w.verticalSpeed = 0;
            fallPending = true;
        } else if (g < H - level) {
            const float rise = H - g;
            if (rise <= std::max(0.0f, headRoom - kEpsilon)) {
                const float threshold = shrinking ? 0.0f : w.heightTolerance * H;
                if (rise > threshold) {
                    const float rate =
                        shrinking ? 1.0f : std::min(1.0f, ms / 1000.0f * 10.0f * run * w.moveSpeed);
                    p = p + u * (rate * rise);
                    placed = true;
                }
            }
        }
        // Caught inside geometry: back to the last valid position. Before any walk recorded
        // one, the origin would be no better a place than this one, so the walker stays.
        if (!(headRoom > 0) && w.lastValidKnown) {
            p = float3(w.lastValidPosition);
            placed = true;
        }
        if (placed) {
            commit(p);
            if (slid) {
                float at[3];
                p.store(at);
                probe.setPosition(at);
                const CapsuleSweep check =
                    sweepCapsule(probe.head, probe.bottom, w.lastDirection, upAxis, downAxis, 0, r, H);
                if (check.up < 0 && w.lastValidKnown) {
                    commit(float3(w.lastValidPosition));
                    w.verticalSpeed = 0;
                }
            }
        }
    } else {
        w.groundTimer.restart(1);
    }
    // Falling: down by the fall speed, landing where the ground is nearer.
    if (fallPending) {
        commit(p - u * fallDistance(w, s, g, H));
    } else {
        w.fallTimer.restart(1);
        w.verticalSpeed = 0;
    }
    return committed || turned;
}

}  // namespace nebx
