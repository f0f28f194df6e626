// The application's side of the transform panels: typed translation, rotation and scale turned
// into one change of the selection, pivot placement on the objects' boxes, the commit of a
// finished panel edit as one undo step, and the composition guide's settings.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/tamiro_core.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/tlas_wrapper.h"
#include "src/scene_types/transform.h"

#include <cmath>
#include <vector>

#include "sdkutils/base/transform_math.h"
#include "src/app/app_services.h"
#include "src/app/tamiro_app.h"
#include "src/editing/action.h"
#include "src/editing/object_actions.h"
#include "src/preferences/app_props.h"

namespace kestrix {

namespace {

// Angles typed in the panel come in degrees, while m_manipulator and m_manipulatorStart hold
// radians; a typed 90 becomes about 1.5708.
constexpr float kRadiansPerDegree = 3.14159265358979f / 180.0f;
// Moves of the manipulator smaller than this keep the value shown.
constexpr float kMergeTolerance = 0.01f;

// Applied to a column of an object's world matrix, this gives the object's scale along that axis,
// parents included.
float axisLength(const TsUtils::Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The comparison is exact on purpose: a scale counts as kept only when the very same numbers come
// back.
bool same3(const float a[3], const float b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Matrices are stored by column, element (row, col) at m[3 * col + row]. The product applies b
// first, then a, so swapping the arguments changes the result.
TsUtils::Matrix3f multiply(const TsUtils::Matrix3f& a, const TsUtils::Matrix3f& b) {
    TsUtils::Matrix3f r;
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) {
            float sum = 0;
            for (int k = 0; k < 3; ++k) sum += a.m[3 * k + row] * b.m[3 * col + k];
            r.m[3 * col + row] = sum;
        }
    return r;
}

nebx::Transform toSceneTransform(const TsUtils::Matrix3f& m) {
    nebx::Transform t;
    for (int j = 0; j < 3; ++j) t.m.col[j] = {m.m[3 * j], m.m[3 * j + 1], m.m[3 * j + 2]};
    return t;
}

// Only the linear part is taken; the offset of t is dropped, and panelChange sets the offset of
// its result itself.
TsUtils::Matrix3f fromSceneMatrix(const nebx::Transform& t) {
    TsUtils::Matrix3f m;
    for (int j = 0; j < 3; ++j) {
        m.m[3 * j] = t.m.col[j].x;
        m.m[3 * j + 1] = t.m.col[j].y;
        m.m[3 * j + 2] = t.m.col[j].z;
    }
    return m;
}

// The change from one set of values to another (rotations in radians), applied about each
// pivot: its linear part takes the first composed matrix to the second, its offset moves the
// pivot. An unchanged scale enters both as one; an unchanged rotation enters both as it is, so
// a rotated object keeps being scaled along its own axes. False when `from` is singular.
bool panelChange(const ManipulatorValues& from, const float translation[3], const float rotation[3],
                 const float scale[3], nebx::Transform& delta) {
    const float one[3] = {1, 1, 1};
    // The test covers the three axes together: typing one new scale brings all three factors into
    // both matrices. With the scale kept, a stored factor of 0 is replaced by one, so a flattened
    // object can still be moved and rotated.
    const bool scaleKept = same3(scale, from.scale.v);
    const float* fromScale = scaleKept ? one : from.scale.v;
    const float* toScale = scaleKept ? one : scale;
    const TsUtils::Matrix3f before =
        TsUtils::composeMatrix({from.rotation.v[0], from.rotation.v[1], from.rotation.v[2]},
                               {fromScale[0], fromScale[1], fromScale[2]}, {});
    const TsUtils::Matrix3f after = TsUtils::composeMatrix({rotation[0], rotation[1], rotation[2]},
                                                           {toScale[0], toScale[1], toScale[2]}, {});
    // Both ends are tested: a newly typed scale of 0 is refused just as a change away from a
    // stored 0 is.
    if (TsUtils::isMatrixSingular(before) || TsUtils::isMatrixSingular(after)) return false;
    nebx::Transform inverse = toSceneTransform(before);
    if (!inverse.invert()) return false;
    // The inverse of the old matrix acts first, then the new matrix. With no rotation, a scale
    // going from 2 to 3 gives 3 * 1/2 = 1.5 on that axis.
    delta = toSceneTransform(multiply(after, fromSceneMatrix(inverse)));
    // The offset is the plain difference of the two positions, which is enough because the linear
    // part is applied about the pivot: from 4 to 10 gives 6, whatever the rotation.
    delta.offs = {translation[0] - from.position.v[0], translation[1] - from.position.v[1],
                  translation[2] - from.position.v[2]};
    return true;
}

// Ids are appended to out, which is not cleared first, so callers pass an empty table.
void selectedIds(const nebx::Scene& scene, TsUtils::Table<int32_t>& out) {
    for (auto entry : scene.objectTree().selection) out.add(int32_t(entry.key));
}

}  // namespace

bool TamiroApp::computePanelDelta(const float translation[3], const float rotationDeg[3], const float scale[3],
                                  nebx::Transform& delta) const {
    const float radians[3] = {rotationDeg[0] * kRadiansPerDegree, rotationDeg[1] * kRadiansPerDegree,
                              rotationDeg[2] * kRadiansPerDegree};
    // A rotation typed back as shown must not pick up the rounding of the conversion.
    float rotation[3];
    // Angles within 0.000001 radian of the stored one take the stored value. Otherwise a pure
    // translation would carry a tiny rotation, and an untouched panel would not give an identity
    // change.
    for (int i = 0; i < 3; ++i)
        rotation[i] = std::fabs(radians[i] - m_manipulator.rotation.v[i]) < 1e-6f ? m_manipulator.rotation.v[i] : radians[i];
    return panelChange(m_manipulator, translation, rotation, scale, delta);
}

// Applies one panel edit at once without pushing an undo step; commitManipulatorEdit later covers
// the whole edit, measured from m_manipulatorStart.
void TamiroApp::applyPanelTransform(const float translation[3], const float rotationDeg[3], const float scale[3],
                                    const float pivot[3]) {
    nebx::TamiroCore* core = editingCore();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    if (!scene) return;
    const bool local = m_appProps && m_appProps->useLocalSpace();
    nebx::GizmoManager* gizmos = scene->gizmos();
    nebx::Transform delta;
    // A stored transform without inverse (a scale of 0) gives no change: the objects stay.
    if (!computePanelDelta(translation, rotationDeg, scale, delta)) return;
    if (!delta.isIdentity()) {
        scene->applyObjectTransform(nullptr, delta, local ? 1 : 0);
        if (gizmos) gizmos->updateGizmoTransform();
    }
    float move[3] = {pivot[0] - m_manipulator.pivot.v[0], pivot[1] - m_manipulator.pivot.v[1],
                     pivot[2] - m_manipulator.pivot.v[2]};
    // With this flag set, local pivot moves take the third component with its sign reversed: a
    // typed rise of 2 is passed on as -2. commitManipulatorEdit must reverse it in the same case,
    // or undo would not match the move.
    if (local && scene->upAxisFlags()[1]) move[2] = -move[2];
    if (move[0] != 0 || move[1] != 0 || move[2] != 0) {
        TsUtils::Table<int32_t> ids{100};
        selectedIds(*scene, ids);
        for (int32_t id : ids) scene->objectTree().movePivot(id, move, local ? 1 : 0);
        if (gizmos) gizmos->updateGizmoTransform();
    }
    // The stored values are replaced last, since the change and the pivot move above are measured
    // from the old ones.
    for (int i = 0; i < 3; ++i) {
        m_manipulator.position.v[i] = translation[i];
        if (std::fabs(rotationDeg[i] * kRadiansPerDegree - m_manipulator.rotation.v[i]) >= 1e-6f)
            m_manipulator.rotation.v[i] = rotationDeg[i] * kRadiansPerDegree;
        m_manipulator.scale.v[i] = scale[i];
        m_manipulator.pivot.v[i] = pivot[i];
    }
}

void TamiroApp::mergeAxisValues(float stored[3], const float values[3], int kind) {
    // Kinds 1 to 3 name a single axis, 4 to 6 the pairs 0-1, 0-2 and 1-2, and 7 to 19 all three.
    // Kind 5 therefore updates the first and third values; a kind outside 1 to 19 updates none.
    const bool all = kind >= 7 && kind <= 19;
    const bool axes[3] = {all || kind == 1 || kind == 4 || kind == 5, all || kind == 2 || kind == 4 || kind == 6,
                          all || kind == 3 || kind == 5 || kind == 6};
    // The difference is taken against the stored value, so slow drift is not lost: from 1.0, a
    // value of 1.005 is ignored, but 1.02 is taken.
    for (int i = 0; i < 3; ++i)
        if (axes[i] && std::fabs(values[i] - stored[i]) >= kMergeTolerance) stored[i] = values[i];
}

// The meaning of v depends on the flags: with scaling it holds factors for the pivot's
// coordinates, otherwise fractions of the object's box. Each selected object gets its own change,
// and together they form one undo step.
void TamiroApp::movePivots(const float v[3], bool scaling, bool world) {
    nebx::TamiroCore* core = editingCore();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    if (!scene) return;
    nebx::SceneObjectTree& tree = scene->objectTree();
    TsUtils::Table<int32_t> ids{100};
    selectedIds(*scene, ids);
    if (ids.count() == 0) return;
    // Placement on the box is done in the object's own space, so world matters only together with
    // scaling.
    const bool worldSpace = scaling && world;
    const int32_t mode = worldSpace ? 0 : 1;
    nebx::ObjectChangeRecorder& recorder = objectChangeRecorder();
    nebx::GizmoManager* gizmos = scene->gizmos();
    std::vector<nebx::Action*> actions;
    for (int32_t id : ids) {
        if (!tree.inRange(id)) continue;
        const nebx::Transform w = tree.worldTransform(id);
        float p[3] = {tree.objects[id].pivot[0], tree.objects[id].pivot[1], tree.objects[id].pivot[2]};
        if (scene->upAxisFlags()[1] && !worldSpace) p[2] = -p[2];
        float before[3] = {p[0], p[1], p[2]}, after[3] = {p[0], p[1], p[2]};
        if (worldSpace) {
            // The pivot is taken to world space by the linear part and then the offset. A world
            // coordinate of 4 with a factor of 0.5 ends at 2, a change of -2.
            const TsUtils::Vector wp = TsUtils::mul(w.m, TsUtils::Vector{p[0], p[1], p[2]});
            before[0] = wp.x + w.offs.x, before[1] = wp.y + w.offs.y, before[2] = wp.z + w.offs.z;
            for (int i = 0; i < 3; ++i) after[i] = before[i] * v[i];
        } else if (scaling) {
            for (int i = 0; i < 3; ++i) after[i] = p[i] * v[i];
        } else {
            nebx::BLASBounds box;
            const int32_t instance = tree.instanceOf(id);
            if (instance >= 0 && scene->tlas()) box = scene->tlas()->getInstanceBLASBounds(instance);
            // A box whose minimum exceeds its maximum holds nothing, and the pivot then goes to 0
            // on the axes asked for.
            const bool empty = box.min[0] > box.max[0];
            for (int i = 0; i < 3; ++i) {
                // A fraction outside 0 to 1 leaves its axis alone, which lets a caller place one
                // axis only. On a box from -2 to 6, 0.25 gives 0.
                if (v[i] < 0 || v[i] > 1) continue;
                after[i] = empty ? 0.0f : box.min[i] + (box.max[i] - box.min[i]) * v[i];
            }
        }
        float change[3];
        for (int i = 0; i < 3; ++i) {
            change[i] = after[i] - before[i];
            // Local differences are stretched by the object's world scale before movePivot gets
            // them: 3 units on an axis scaled by 2 become 6. World differences already have that
            // size.
            if (!worldSpace) change[i] *= axisLength(w.m.col[i]);
        }
        tree.movePivot(id, change, mode);
        if (gizmos) gizmos->updateGizmoTransform();
        auto* action = new nebx::MovePivotsAction(core, &recorder, change, mode, &objectEditHost());
        // The action is tied to this one id, because the change differs from object to object and
        // the selection may be another by the time of an undo.
        action->useSelection = false;
        action->ids.add(id);
        recorder.recordPivotChange(&action->ids, change);
        action->noteRecorded();
        actions.push_back(action);
    }
    auto* group = new nebx::MultiAction(actions.data(), int32_t(actions.size()));
    markPivotsMoved(nullptr);
    // Replaying a scene-changes file moves the pivots it stored: nothing to undo.
    if (configLoadDepth > 0)
        delete group;
    else
        pushUndoAction(group);
    refreshTransformPanel(0);
}

// Turns everything between m_manipulatorStart and m_manipulator into one action. Live steps to 1,
// 2 and 5 from a start of 0 give a single offset of 5. The objects are not moved here;
// applyPanelTransform has that part.
void TamiroApp::commitManipulatorEdit(bool pivot) {
    nebx::TamiroCore* core = editingCore();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    if (!scene) return;
    const int32_t local = m_appProps && m_appProps->useLocalSpace() ? 1 : 0;
    nebx::ObjectChangeRecorder& recorder = objectChangeRecorder();
    nebx::Action* action = nullptr;
    if (pivot) {
        float delta[3];
        for (int i = 0; i < 3; ++i) delta[i] = m_manipulator.pivot.v[i] - m_manipulatorStart.pivot.v[i];
        if (local && scene->upAxisFlags()[1]) delta[2] = -delta[2];
        // An edit that ends where it began leaves no undo step and marks nothing as moved.
        if (delta[0] == 0 && delta[1] == 0 && delta[2] == 0) return;
        auto* pivots = new nebx::MovePivotsAction(core, &recorder, delta, local, &objectEditHost());
        recorder.recordPivotChange(nullptr, delta);
        pivots->noteRecorded();
        action = pivots;
        markPivotsMoved(nullptr);
    } else {
        nebx::Transform delta;
        if (!panelChange(m_manipulatorStart, m_manipulator.position.v, m_manipulator.rotation.v,
                         m_manipulator.scale.v, delta) ||
            delta.isIdentity())
            return;
        action = new nebx::MoveObjectsAction(core, &recorder, delta, local, &objectEditHost());
        markObjectsMoved(nullptr);
    }
    // During a replay only the action is dropped; the marks set above, and a recorded pivot
    // change, stay.
    if (configLoadDepth > 0)
        delete action;
    else
        pushUndoAction(action);
}

// Passes the complete set of guide settings each time, so it can be called after a change to any
// of them; without a core it does nothing.
void TamiroApp::applyGridOverlay() {
    if (!m_core) return;
    m_core->setGridOverlay(gridOverlay.enabled, gridOverlay.type, gridOverlay.flipHorizontally,
                           gridOverlay.flipVertically, gridOverlay.color, gridOverlay.lineWidth);
}

}  // namespace kestrix
