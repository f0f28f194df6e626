// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/core_camera.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/scene_objects.h"
#include "src/properties/property.h"

#include "src/editing/gizmo_edits.h"

#include <cmath>
#include <cstring>

#include "platform/math/vector_math.h"

#include "src/editing/editing_host.h"
#include "src/editing/object_actions.h"
#include "src/editing/object_commands.h"

namespace nebx {

namespace {

using kxmath::double3;

// Float triples (the light and hit records) in double.
double3 v3(const float* p) { return double3(kxmath::float3(p)); }
TsUtils::Vector vec(double3 a) { return TsUtils::Vector{float(a.x), float(a.y), float(a.z)}; }

// A unit vector across d.
double3 tangentOf(double3 d) {
    // Uses the XZ or the XY plane, whichever keeps the larger of d's y and z, so the length
    // divided by is zero only for a zero vector, which gets X below. For (0, 0, 1) this branch
    // gives (-1, 0, 0).
    if (d.z * d.z > d.y * d.y) {
        const double l = std::sqrt(d.x * d.x + d.z * d.z);
        return {-d.z / l, 0, d.x / l};
    }
    const double l = std::sqrt(d.x * d.x + d.y * d.y);
    if (l == 0) return {1, 0, 0};
    return {d.y / l, -d.x / l, 0};
}

// q to a whole multiple of s, the half rounding away from zero.
double snapTo(double q, double s) {
    // fmod keeps the sign of q, so out is first q cut towards zero. With s = 1, 2.4 leaves 0.4 and
    // gives 2, while -1.6 leaves -0.6, cuts to -1 and steps on to -2. s must not be zero; the
    // caller snaps only above a small minimum.
    const double r = std::fmod(q, s);
    double out = q - r;
    if (std::fabs(r) >= s / 2) out += r < 0 ? -s : s;
    return out;
}

Transform toTransform(const GizmoTransform& g) {
    Transform t;
    for (int c = 0; c < 3; ++c)
        t.m.col[c] = TsUtils::Vector{float(g.m[c][0]), float(g.m[c][1]), float(g.m[c][2])};
    t.offs = TsUtils::Vector{float(g.offset[0]), float(g.offset[1]), float(g.offset[2])};
    return t;
}

}  // namespace

int32_t gizmoSelectionMode(Qt::KeyboardModifiers modifiers, int32_t preset) {
    // Keypad and other bits are masked off first, because the comparisons below want an exact
    // match.
    const Qt::KeyboardModifiers keys =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Columns: 3ds Max, Maya, SketchUp.
    static const int32_t kNone[3] = {1, 1, 1}, kCtrl[3] = {3, 4, 3}, kAlt[3] = {4, 0, 0},
                         kShift[3] = {2, 2, 2}, kShiftCtrl[3] = {2, 3, 4};
    const int32_t* row = nullptr;
    if (keys == Qt::NoModifier)
        row = kNone;
    else if (keys == Qt::ControlModifier)
        row = kCtrl;
    else if (keys == Qt::AltModifier)
        row = kAlt;
    else if (keys == Qt::ShiftModifier)
        row = kShift;
    else if (keys == (Qt::ShiftModifier | Qt::ControlModifier))
        row = kShiftCtrl;
    // An unlisted combination such as Ctrl+Alt selects nothing whatever the preset, as this test
    // comes before the range check. An unknown preset gives 1 for a listed combination, so Alt
    // under preset 3 replaces.
    if (!row) return 0;
    return preset >= 0 && preset < 3 ? row[preset] : 1;
}

Transform lightPlacementTransform(const float pIn[3], const float nIn[3], const float vIn[3],
                                  const float upIn[3], const GizmoEditSettings& s, double sphereRadius,
                                  float snapOrigin[3], bool commit) {
    double3 p = v3(pIn);
    const double3 n = v3(nIn), v = v3(vIn), up = v3(upIn);
    // The ray reflected at the surface, for which n must have unit length: v = (0, 0.6, -0.8) on n
    // = (0, 0, 1) has the dot product -0.8 and becomes (0, 0.6, 0.8).
    const double3 mirror = v - 2 * dot(n, v) * n;
    double3 d = n;
    switch (s.placeLightsOrientMode) {
        case 0:
            d = up;
            break;
        case 1:
            d = -1 * up;
            break;
        case 2:
            d = n;
            break;
        case 3:
            d = -1 * n;
            break;
        case 4:
            d = mirror;
            break;
        default:
            break;
    }
    // For a unit d, the vectors t, b and d form a right-handed frame, and turning t and b together
    // in their plane keeps it so. The light's local z is d whatever the rotation.
    const double3 t = tangentOf(d), b = cross(d, t);
    const double r = s.placeLightsRotation * M_PI / 180;
    const double3 xAxis = std::cos(r) * t - std::sin(r) * b;
    const double3 yAxis = std::sin(r) * t + std::cos(r) * b;

    if (s.placeLightsSnapOn && s.placeLightsSnapDistance > 0.00001) {
        const double step = s.placeLightsSnapDistance;
        const double3 u = tangentOf(n), w = cross(n, u), origin = v3(snapOrigin);
        // The two coordinates in the surface plane are rounded and the one along n is kept, so the
        // point stays in the plane of the hit. With step 1 and the origin at x = 0.3, a hit at x =
        // 2.7 lies -2.4 along u = (-1, 0, 0), rounds to -2 and lands at 2.3.
        const double3 q = p - origin;
        p = origin + snapTo(dot(q, u), step) * u + snapTo(dot(q, w), step) * w + dot(q, n) * n;
    }
    // Stored before the distance and the radius are added, so the next snap is measured from the
    // surface and not from the light's centre. This happens with snapping off too.
    if (commit) snapOrigin[0] = float(p.x), snapOrigin[1] = float(p.y), snapOrigin[2] = float(p.z);

    // Mode 4 backs off along the mirrored ray; the other modes use n even when the light faces up,
    // down or into the surface. The radius goes along n in both cases.
    const double3 e = s.placeLightsOrientMode == 4 ? mirror : n;
    double3 position = p + s.placeLightsDistance * e;
    if (sphereRadius != 0) position = position + sphereRadius * n;
    Transform out;
    out.m.col[0] = vec(xAxis);
    out.m.col[1] = vec(yAxis);
    out.m.col[2] = vec(d);
    out.offs = vec(position);
    return out;
}

// core and objects may be null and are checked where they are used; the host is held by reference
// and must outlive this object.
GizmoEdits::GizmoEdits(TamiroCore* core, EditingHost& host, ObjectChangeRecorder* objects)
    : m_core(core), m_host(host), m_objects(objects) {}

GizmoEdits::~GizmoEdits() = default;

void GizmoEdits::reset() {
    pending.reset();
    snapOrigin[0] = snapOrigin[1] = snapOrigin[2] = 0;
    lastPlacementCursor = Cursor{};
}

// buttonHeld and fileHover must be set before the call. The order inside matters: a placement is
// captured before the manager acts, the manager then moves or selects, and its results become undo
// entries.
void GizmoEdits::onGizmoMouse(int32_t x, int32_t y, Qt::KeyboardModifiers modifiers,
                              const GizmoEditSettings& s) {
    Scene* scene = m_core ? m_core->scene() : nullptr;
    GizmoManager* gizmos = scene ? scene->gizmos() : nullptr;
    if (!gizmos) return;
    const int32_t mode = gizmoSelectionMode(modifiers, s.navigationPreset);
    const int32_t tool = s.currentTool;
    // activeHandle still holds what an earlier event found. The action must exist before onMouse
    // moves anything, since the release compares against its before state, and the test on pending
    // keeps the first action through the rest of the drag.
    if (buttonHeld && gizmos->activeHandle == 7 && !pending) {
        if (tool == 5)
            pending.reset(new PlacePivotsAction(m_core, m_objects, s.useLocalSpace ? 1 : 0, &m_host));
        else
            pending.reset(new PlaceObjectsAction(m_core, m_objects));
    }

    GizmoTransform total;
    bool worldAxes = false;
    TsUtils::Table<int32_t> removed{100}, added{100};
    if (gizmos->onMouse(x, y, buttonHeld, mode, total, worldAxes, removed, added)) {
        m_host.updateManipulator(gizmos->activeHandle);
        m_host.updateTransformPanel();
    }

    // A placement moves the selection without accumulating a total transform: at the release
    // it counts as a drag when an object or pivot is no longer where the press found it.
    bool placed = false;
    if (!buttonHeld && pending) {
        if (auto* po = dynamic_cast<PlaceObjectsAction*>(pending.get())) {
            po->captureAfter();
            for (int32_t i = 0; i < po->ids.count() && !placed; ++i) {
                // The twelve floats are compared bit for bit, with no tolerance.
                float a[12], b[12];
                toWorld(po->before[i], a);
                toWorld(po->after[i], b);
                placed = std::memcmp(a, b, sizeof a) != 0;
            }
        } else if (auto* pp = dynamic_cast<PlacePivotsAction*>(pending.get())) {
            pp->captureAfter();
            for (int32_t i = 0; i < pp->ids.count() && !placed; ++i)
                placed = std::memcmp(pp->before[i].p, pp->after[i].p, sizeof pp->before[i].p) != 0;
        }
    }

    // During a file drag the total serves as the drop frame alone: no undo entry is pushed and no
    // selection change is passed on.
    if (fileHover) {
        m_host.activateMainWindow();
        placementTransform = toTransform(total);
    } else {
        if (!total.isIdentity() || placed) {
            const int32_t local = s.useLocalSpace && !worldAxes ? 1 : 0;
            Action* record = nullptr;
            auto* placeObjects = dynamic_cast<PlaceObjectsAction*>(pending.get());
            auto* placePivots = dynamic_cast<PlacePivotsAction*>(pending.get());
            const bool placing = tool == 2 && placeObjects;
            if (placing) {
                placeObjects->captureAfter();
                if (m_objects)
                    m_objects->recordObjectTransforms(&placeObjects->ids, Transform::identity(), 2);
                placeObjects->noteRecorded();
                // Ownership leaves pending here, so the reset at the end does not delete an action
                // on its way to the history. placeObjects still points at it and is read below.
                record = pending.release();
            } else if (tool == 5) {
                if (placePivots) {
                    placePivots->captureAfter();
                    const float zero[3] = {0, 0, 0};
                    if (m_objects) m_objects->recordPivotChange(&placePivots->ids, zero);
                    placePivots->noteRecorded();
                    record = pending.release();
                } else {
                    // A pivot takes the translation of the total; the matrix is not used.
                    const float offset[3] = {float(total.offset[0]), float(total.offset[1]),
                                             float(total.offset[2])};
                    auto* pivots = new MovePivotsAction(m_core, m_objects, offset, local, &m_host);
                    if (m_objects) m_objects->recordPivotChange(nullptr, offset);
                    pivots->noteRecorded();
                    record = pivots;
                }
                m_host.markPivotsMoved(nullptr);
            } else {
                auto* move = new MoveObjectsAction(m_core, m_objects, toTransform(total), local, &m_host);
                if (tool == 3) move->caption = "Rotate Objects";
                if (tool == 4) move->caption = "Scale Objects";
                record = move;
            }
            if (tool != 5) {
                m_host.markObjectsMoved(nullptr);
                // The drag moved the objects as it went, telling no live-link client: a placement's
                // own objects, a move's the selection.
                scene->edits().reportObjectMoves(placing ? &placeObjects->ids : nullptr);
            }
            // Pushed after the report above, which still reads the action's ids, because the host
            // takes over the pointer here.
            m_host.pushUndoAction(record);
        }
        if (removed.count() > 0 || added.count() > 0) {
            // The host reads both tables before they are moved into the action. executed is set
            // because the manager has already changed the selection.
            m_host.onSelectionChanged(removed, added);
            TsUtils::Table<int32_t> none{100};
            auto* select = new SelectObjectsAction(m_core, none, mode, &m_host);
            select->executed = true;
            select->deselected = std::move(removed);
            select->selected = std::move(added);
            m_host.pushUndoAction(select);
            if (s.toolGroupSelect) m_host.onSelectParents();
        }
    }
    // A release ends the placement whether or not it was recorded; one that moved nothing is
    // discarded here.
    if (!buttonHeld) pending.reset();
}

bool GizmoEdits::placeLightAtCursor(int32_t x, int32_t y, Qt::KeyboardModifiers modifiers, bool commit,
                                    const GizmoEditSettings& s, LightEx* light) {
    Scene* scene = m_core ? m_core->scene() : nullptr;
    if (!light || !scene) return false;
    PickResult hit{};
    m_core->pick(x, y, hit, true);
    // A miss leaves the light, the snap origin and the last cursor as they were.
    if (hit.nothingHit) return false;
    const CameraState* camera = scene->activeCameraState();
    // Without an active camera the up axis is Y.
    const float up[3] = {0, camera && camera->upAxisZ == 1 ? 0.0f : 1.0f,
                         camera && camera->upAxisZ == 1 ? 1.0f : 0.0f};
    double radius = 0;
    if (const Property* type = light->prop(kLightType); type && type->getInt() == kSphereLight)
        if (const Property* r = light->prop(kLightRadius)) radius = r->getFloat();
    // hit.extra is passed as the normal and hit.direction as the viewing ray. commit affects the
    // snap origin alone; a preview moves the light as well.
    const Transform world =
        lightPlacementTransform(hit.position, hit.extra, hit.direction, up, s, radius, snapOrigin, commit);
    float w[12];
    toWorld(world, w);
    TsUtils::Table<int32_t> one{100};
    one.add(light->objectIndex);
    scene->setObjectTransform(&one, w);
    lastPlacementCursor.valid = true;
    lastPlacementCursor.x = x, lastPlacementCursor.y = y;
    lastPlacementCursor.modifiers = modifiers;
    return true;
}

}  // namespace nebx
