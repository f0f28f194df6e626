// The editing controller's walks of the scene hierarchy, the parents of the selection, the
// per-object marks, picking objects into a list widget, and the values the transform manipulator
// and its panel show for the selection; then the transform panels' edits: typed translation,
// rotation and scale turned into one change of the selection, pivot placement on the objects'
// boxes and the commit of a finished panel edit as one undo step.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/tamiro_core.h"
#include "src/scene/rotation_interpolation.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/selection.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/tlas_wrapper.h"
#include "src/scene_types/transform.h"

#include <QCoreApplication>
#include <QWidget>
#include <cmath>
#include <vector>

#include "sdkutils/base/transform_math.h"
#include "src/app/app_services.h"
#include "src/app/editing_controller.h"
#include "src/app/editing_controller_host.h"
#include "src/editing/action.h"
#include "src/editing/object_actions.h"
#include "src/editing/object_records.h"
#include "src/editing/undo_stack.h"
#include "src/preferences/app_props.h"

namespace kestrix {

namespace {

// setPickTarget switches to this tool while a list takes picks, and leaves any other current tool
// alone when picking ends.
constexpr int32_t kPickTool = 6;
// The step is in the unit of the value it guards: scene units for position and pivot, a plain
// factor for scale, radians for rotation, where 0.01 is about 0.57 degrees.
constexpr float kManipulatorStep = 0.01f;
constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

// Null without a core, so callers need one test to cover both a missing core and a missing scene.
nebx::Scene* sceneOf(nebx::TamiroCore* core) { return core ? core->scene() : nullptr; }

// The components a component id covers: 1 x, 2 y, 3 z, 4 x and y, 5 x and z, 6 y and z, the
// others all three.
uint32_t componentMask(int component) {
    // Ids above 6 land in the default, so a rotation id such as 8 or a scale id such as 13 covers
    // all three axes. Bit i of the mask stands for axis i, for example 5 = 1 + 4 for x and z.
    switch (component) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return 4;
        case 4:
            return 3;
        case 5:
            return 5;
        case 6:
            return 6;
        default:
            return 7;
    }
}

// The covered components take the new values where they moved by at least the step; smaller
// changes keep what is shown, so the panel does not flicker with rounding.
void stickyWrite(ManipulatorVector& shown, const float value[3], uint32_t mask) {
    // The comparison is with the shown value, not the last one passed in, so small moves add up.
    // After a move of 0.005 is held back, another 0.02 makes the difference 0.025 and the full new
    // value is written. The mask bits record which axes were rewritten, and are only added here;
    // updateManipulator clears them first.
    for (int i = 0; i < 3; ++i) {
        if (!(mask & (1u << i))) continue;
        if (std::fabs(value[i] - shown.v[i]) >= kManipulatorStep) {
            shown.v[i] = value[i];
            shown.mask |= 1u << i;
        }
    }
}

// The objects the user selected (not their descendants), in the set's order.
void selectedObjects(const nebx::Scene& scene, TsUtils::Table<int32_t>& out) {
    for (auto entry : scene.objectTree().selection) out.add(int32_t(entry.key));
}

float length(const TsUtils::Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Component ids fall into ranges: 1 to 7 for position and pivot, 8 to 12 for rotation, 13 to 19
// for scale. Id 0 belongs to all three groups, so it refreshes everything; an id above 19 belongs
// to none.
bool positionGroup(int c) { return c >= 0 && c <= 7; }
bool rotationGroup(int c) { return c == 0 || (c >= 8 && c <= 12); }
bool scaleGroup(int c) { return c == 0 || (c >= 13 && c <= 19); }

}  // namespace

bool EditingController::visitObjectTree(const ObjectVisitor& before, const ObjectVisitor& after, int32_t id,
                                        bool onlyExisting) {
    nebx::Scene* scene = sceneOf(editingCore());
    if (!scene) return true;
    const nebx::SceneObjectTree& tree = scene->objectTree();
    // Depth first without recursion: a deep or looping graph cannot overflow the stack, and a
    // node met again on the way down (a loop) is not walked twice.
    struct Frame {
        // One level of the walk. The index `next` lets the loop resume at the following child once
        // the subtree of the current one is finished.
        int32_t id;
        TsUtils::Table<int32_t> children{16};
        int32_t next = 0;
    };
    // Decides only whether the visitors are called. The root id -1, and ids outside the range in a
    // limited walk, are still entered, so the objects below them are reached.
    auto visited = [&](int32_t node) { return node != -1 && (!onlyExisting || tree.inRange(node)); };
    std::vector<Frame> stack;
    // Marks the nodes between the start and the current one, not everything seen so far. The mark
    // is cleared when a node is left, so an object that hangs under two parents is walked once
    // under each, while a child that is its own ancestor is skipped.
    std::vector<uint8_t> onPath(size_t(std::max(0, tree.count())), 0);
    bool result = true;
    // Calls the before-visitor, then pushes the node with its children. When the visitor refuses,
    // nothing is pushed: the subtree is skipped and the after-visitor is not called for that node
    // either.
    auto enter = [&](int32_t node) {
        if (visited(node) && before && !before(node)) return false;
        stack.emplace_back();
        stack.back().id = node;
        tree.childIndices(node, stack.back().children, -2);
        if (tree.inRange(node)) onPath[size_t(node)] = 1;
        return true;
    };
    // A refusal at the start node ends the whole walk with false; further down, a refusal only
    // prunes, and the result of enter is ignored.
    if (!enter(id)) return false;
    while (!stack.empty()) {
        // This reference is valid only until enter pushes a new frame, which may move the vector's
        // storage. That is why the index is advanced before the call and the loop starts over
        // right after it.
        Frame& top = stack.back();
        if (top.next < top.children.count()) {
            const int32_t child = top.children[top.next++];
            if (tree.inRange(child) && onPath[size_t(child)]) continue;
            enter(child);
            continue;
        }
        // The id is copied because the frame is gone after pop_back, and the after-visitor runs
        // only once the stack no longer holds the node.
        const int32_t node = top.id;
        if (tree.inRange(node)) onPath[size_t(node)] = 0;
        stack.pop_back();
        // Each finished node overwrites the result. The start node is popped last, so the walk
        // returns what the after-visitor said about it, or true when it is not visited or there is
        // no visitor.
        result = visited(node) && after ? after(node) : true;
    }
    return result;
}

void EditingController::onSelectParents() {
    nebx::TamiroCore* core = editingCore();
    nebx::Scene* scene = sceneOf(core);
    if (!scene) return;
    const nebx::SceneObjectTree& tree = scene->objectTree();
    TsUtils::Table<int32_t> selected{100}, parents{100};
    selectedObjects(*scene, selected);
    // Each selected object brings its parent, a shared parent as often as it is shared.
    for (int32_t id : selected)
        if (tree.inRange(id) && tree.objects[id].parent >= 0) parents.add(tree.objects[id].parent);
    // With only root objects selected there is nothing to add, and returning here keeps an empty
    // step out of the undo history.
    if (parents.count() == 0) return;
    auto* select = new nebx::SelectObjectsAction(core, parents, nebx::kSelectAdd, &objectEditHost());
    // The selection changes here, and the finished action then goes to the history. kSelectAdd
    // keeps the children selected next to their parents.
    select->redo();
    pushUndoAction(select);
}

void EditingController::markObjects(const TsUtils::Table<int32_t>* ids, uint32_t mask) {
    TsUtils::Table<int32_t> selected{100};
    if (!ids)
        // The selection with its descendants, whose records an edit of the selection changes.
        if (nebx::Scene* scene = sceneOf(editingCore())) scene->selection().getIds(selected);
    // Ids without a record are skipped, and the mask is only added to the flags, so marks set
    // earlier stay.
    nebx::ObjectRecordTable& records = objectRecords();
    for (int32_t id : ids ? *ids : selected)
        if (nebx::ObjectRecord* r = records.find(id)) r->flags |= mask;
}

// ---- Picking into a list

void EditingController::setPickTarget(QWidget* target) {
    // The list that takes the picks shows it through its "pickCurrent" property.
    if (m_pickTarget) m_pickTarget->setProperty("pickCurrent", false);
    if (target) target->setProperty("pickCurrent", true);
    // Read before the member is overwritten: the end of picking resets the status text, the cursor
    // and the object tree only if a list had really been set. A call with null while nothing is
    // being picked leaves them untouched.
    const bool wasSet = m_pickTargetSet;
    m_pickTarget = static_cast<QObject*>(target);
    m_pickTargetSet = target != nullptr;
    AppProps* props = m_host.appProps();
    if (!m_host.core() || !props) return;
    AppMainWindow* window = m_host.mainWindow();
    QWidget* viewport = window ? window->viewportWidget() : nullptr;
    if (target) {
        // When a second list takes over, the pick tool is already current and must not be stored
        // as the tool to return to. With tool 2 active, list A and then list B still lead back to
        // 2.
        if (props->currentTool() != kPickTool) m_toolBeforePicking = props->currentTool();
        props->setCurrentTool(kPickTool);
        // The application's translation context, where the text has always been.
        if (window)
            window->showStatusMessage(
                QCoreApplication::translate("kestrix::TamiroApp",
                                            "Hold Ctrl to remove the picked object from the list."),
                0);
        if (viewport) viewport->setCursor(Qt::CrossCursor);
    } else {
        // The earlier tool comes back only if the pick tool is still in force. If picking ends
        // because the user chose tool 3, tool 3 stays.
        if (props->currentTool() == kPickTool) props->setCurrentTool(m_toolBeforePicking);
        m_toolBeforePicking = 0;
        if (wasSet) {
            if (window) window->showStatusMessage(QString(), 10000);
            if (viewport) viewport->setCursor(Qt::ArrowCursor);
        }
    }
    if (window && (target || wasSet)) window->setObjectTreePicking(target != nullptr);
}

// ---- The manipulator

int EditingController::updateManipulator(int c) {
    nebx::Scene* scene = sceneOf(editingCore());
    TsUtils::Table<int32_t> selected{100};
    if (scene) selectedObjects(*scene, selected);
    const int count = selected.count();
    const bool local = m_host.appProps() && m_host.appProps()->useLocalSpace();
    const uint32_t mask = componentMask(c);
    // Clears the marks of the previous call, so that afterwards each mask names just the axes
    // rewritten by this one. The shown values themselves are kept as the base for the step
    // comparison.
    for (ManipulatorVector* v :
         {&m_manipulator.position, &m_manipulator.rotation, &m_manipulator.scale, &m_manipulator.pivot})
        v->mask = 0;

    nebx::Transform world;
    float pivot[3] = {0, 0, 0}, worldPivot[3] = {0, 0, 0}, scaledPivot[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1}, angles[3] = {0, 0, 0};
    const nebx::SceneObjectTree* tree = scene ? &scene->objectTree() : nullptr;
    // The first selected object supplies the values, also when several are selected. If its id is
    // out of range, the defaults above stay: zero pivot and angles, scale 1.
    if (count >= 1 && tree && tree->inRange(selected[0])) {
        world = tree->worldTransform(selected[0]);
        for (int i = 0; i < 3; ++i) pivot[i] = tree->objects[selected[0]].pivot[i];
        const TsUtils::Vector p{pivot[0], pivot[1], pivot[2]};
        const TsUtils::Vector wp = TsUtils::mul(world.m, p);
        worldPivot[0] = wp.x + world.offs.x, worldPivot[1] = wp.y + world.offs.y,
        worldPivot[2] = wp.z + world.offs.z;
        // Splits the world matrix into scale and rotation. A column's length is the scale of that
        // axis, and dividing by it leaves a unit axis: (0, 3, 4) gives scale 5 and axis (0, 0.6,
        // 0.8). A column of length 0 is left as it is, which avoids a division by zero. Lengths
        // are never negative, so a mirrored object shows positive scales.
        TsUtils::Matrix rotation = world.m;
        for (int i = 0; i < 3; ++i) {
            scale[i] = length(world.m.col[i]);
            if (scale[i] > 0)
                rotation.col[i] = {world.m.col[i].x / scale[i], world.m.col[i].y / scale[i],
                                   world.m.col[i].z / scale[i]};
        }
        for (int i = 0; i < 3; ++i) scaledPivot[i] = scale[i] * pivot[i];
        // In local space the pivot is shown with z negated when this flag is set.
        // applyPanelTransform and commitManipulatorEdit turn the sign of their z difference back
        // for the same case; the three places must change together. The world pivot is not
        // negated.
        if (scene->upAxisFlags()[1]) scaledPivot[2] = -scaledPivot[2];
        const nebx::EulerAngles e = nebx::matrixToEuler(rotation);
        angles[0] = e.x * kDegreesToRadians, angles[1] = e.y * kDegreesToRadians,
        angles[2] = e.z * kDegreesToRadians;
    }

    if (count == 1) {
        if (local) {
            // Local edits are relative, so position, rotation and scale show the neutral 0, 0 and
            // 1 whatever component was asked for. Only the pivot carries a value of the object and
            // follows the component mask.
            const float zero[3] = {0, 0, 0}, one[3] = {1, 1, 1};
            stickyWrite(m_manipulator.position, zero, 7);
            stickyWrite(m_manipulator.rotation, zero, 7);
            stickyWrite(m_manipulator.scale, one, 7);
            stickyWrite(m_manipulator.pivot, scaledPivot, mask);
        } else {
            if (positionGroup(c)) {
                stickyWrite(m_manipulator.position, worldPivot, mask);
                stickyWrite(m_manipulator.pivot, worldPivot, mask);
            }
            if (scaleGroup(c)) stickyWrite(m_manipulator.scale, scale, mask);
            if (rotationGroup(c)) stickyWrite(m_manipulator.rotation, angles, mask);
        }
    } else if (count > 1) {
        const float zero[3] = {0, 0, 0}, one[3] = {1, 1, 1};
        stickyWrite(m_manipulator.position, zero, 7);
        stickyWrite(m_manipulator.rotation, zero, 7);
        stickyWrite(m_manipulator.scale, one, 7);
        stickyWrite(m_manipulator.pivot, zero, 7);
    }

    if (count >= 1) {
        // The block is built anew and replaced as a whole, without the step test: it takes the
        // exact values. Groups the component id does not cover get the block's defaults, not their
        // earlier values. With an empty selection the old block stays.
        ManipulatorBlock block;
        if (positionGroup(c)) {
            if (local) {
                // The object's position in its own axes.
                nebx::Transform inverse = world;
                // Only the linear part is inverted; the offset is then expressed along the
                // object's axes. With a scale of 2 and no rotation, a world offset of 6 becomes 3.
                inverse.offs = {};
                inverse.invert();
                const TsUtils::Vector t = TsUtils::mul(inverse.m, world.offs);
                block.position[0] = t.x, block.position[1] = t.y, block.position[2] = t.z;
                for (int i = 0; i < 3; ++i) block.pivotOffset[i] = scaledPivot[i];
            } else {
                for (int i = 0; i < 3; ++i) block.position[i] = block.pivotOffset[i] = worldPivot[i];
            }
        }
        if (scaleGroup(c))
            for (int i = 0; i < 3; ++i) block.scale[i] = scale[i];
        if (rotationGroup(c))
            for (int i = 0; i < 3; ++i) block.rotation[i] = angles[i];
        block.localSpace = local ? 1 : 0;
        block.severalObjects = count > 1 ? 1 : 0;
        m_manipulatorBlock = block;
    }
    return count;
}

void EditingController::refreshTransformPanel(int component) {
    const int selected = updateManipulator(component);
    if (AppMainWindow* window = m_host.mainWindow())
        window->showManipulator(selected, m_manipulator,
                                m_host.appProps() && m_host.appProps()->useLocalSpace());
}

// ---- The transform panel

namespace {

constexpr float kRadiansPerDegree = 3.14159265358979f / 180.0f;
// Moves of the manipulator smaller than this keep the value shown.
constexpr float kMergeTolerance = 0.01f;

float axisLength(const TsUtils::Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

bool same3(const float a[3], const float b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Matrices are stored by columns, element (row, col) at 3 * col + row. The product a * b applies b
// first and then a, an order panelChange relies on.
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

// Takes the linear part only; the offset of the transform is dropped.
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
    // The comparison is exact, so it holds only for a scale handed back untouched. Using ones on
    // both sides also means that a stored scale of 0 does not block a move or rotation that leaves
    // the scale alone.
    const bool scaleKept = same3(scale, from.scale.v);
    const float* fromScale = scaleKept ? one : from.scale.v;
    const float* toScale = scaleKept ? one : scale;
    const TsUtils::Matrix3f before =
        TsUtils::composeMatrix({from.rotation.v[0], from.rotation.v[1], from.rotation.v[2]},
                               {fromScale[0], fromScale[1], fromScale[2]}, {});
    const TsUtils::Matrix3f after = TsUtils::composeMatrix({rotation[0], rotation[1], rotation[2]},
                                                           {toScale[0], toScale[1], toScale[2]}, {});
    // The matrix before the change has to be inverted, and one that is singular after it could not
    // be taken back. Changing a scale from or to 0 is therefore refused.
    if (TsUtils::isMatrixSingular(before) || TsUtils::isMatrixSingular(after)) return false;
    nebx::Transform inverse = toSceneTransform(before);
    if (!inverse.invert()) return false;
    // Undoes the old matrix, then applies the new one. Without rotation, a scale going from 2 to 3
    // gives a factor of 1.5 on that axis.
    delta = toSceneTransform(multiply(after, fromSceneMatrix(inverse)));
    delta.offs = {translation[0] - from.position.v[0], translation[1] - from.position.v[1],
                  translation[2] - from.position.v[2]};
    return true;
}

void selectedIds(const nebx::Scene& scene, TsUtils::Table<int32_t>& out) {
    for (auto entry : scene.objectTree().selection) out.add(int32_t(entry.key));
}

}  // namespace

bool EditingController::computePanelDelta(const float translation[3], const float rotationDeg[3],
                                          const float scale[3], nebx::Transform& delta) const {
    // The panel's angles are in degrees, while the stored rotation is in radians.
    const float radians[3] = {rotationDeg[0] * kRadiansPerDegree, rotationDeg[1] * kRadiansPerDegree,
                              rotationDeg[2] * kRadiansPerDegree};
    // A rotation typed back as shown must not pick up the rounding of the conversion.
    float rotation[3];
    for (int i = 0; i < 3; ++i)
        rotation[i] = std::fabs(radians[i] - m_manipulator.rotation.v[i]) < 1e-6f
                          ? m_manipulator.rotation.v[i]
                          : radians[i];
    return panelChange(m_manipulator, translation, rotation, scale, delta);
}

void EditingController::applyPanelTransform(const float translation[3], const float rotationDeg[3],
                                            const float scale[3], const float pivot[3]) {
    nebx::TamiroCore* core = editingCore();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    if (!scene) return;
    const bool local = m_host.appProps() && m_host.appProps()->useLocalSpace();
    nebx::GizmoManager* gizmos = scene->gizmos();
    nebx::Transform delta;
    // A stored transform without inverse (a scale of 0) gives no change: the objects stay.
    if (!computePanelDelta(translation, rotationDeg, scale, delta)) return;
    // The transform is applied before the pivot, and both differences are taken against the stored
    // values, which are overwritten only at the end. Storing them earlier would make the
    // differences zero. No undo step is made here; commitManipulatorEdit does that for the whole
    // edit.
    if (!delta.isIdentity()) {
        scene->applyObjectTransform(nullptr, delta, local ? 1 : 0);
        if (gizmos) gizmos->updateGizmoTransform();
    }
    float move[3] = {pivot[0] - m_manipulator.pivot.v[0], pivot[1] - m_manipulator.pivot.v[1],
                     pivot[2] - m_manipulator.pivot.v[2]};
    if (local && scene->upAxisFlags()[1]) move[2] = -move[2];
    if (move[0] != 0 || move[1] != 0 || move[2] != 0) {
        TsUtils::Table<int32_t> ids{100};
        selectedIds(*scene, ids);
        for (int32_t id : ids) scene->objectTree().movePivot(id, move, local ? 1 : 0);
        if (gizmos) gizmos->updateGizmoTransform();
    }
    // These values are the base of the next call. The rotation keeps its stored bits when it
    // differs only by conversion rounding, because panelChange and the caption choice in
    // commitManipulatorEdit build on exact values.
    for (int i = 0; i < 3; ++i) {
        m_manipulator.position.v[i] = translation[i];
        if (std::fabs(rotationDeg[i] * kRadiansPerDegree - m_manipulator.rotation.v[i]) >= 1e-6f)
            m_manipulator.rotation.v[i] = rotationDeg[i] * kRadiansPerDegree;
        m_manipulator.scale.v[i] = scale[i];
        m_manipulator.pivot.v[i] = pivot[i];
    }
}

void EditingController::mergeAxisValues(float stored[3], const float values[3], int kind) {
    // Kinds 1 to 3 are single axes, 4 to 6 pairs (xy, xz, yz) and 7 to 19 all three. Unlike in
    // componentMask, 0 and ids above 19 cover no axis and leave the stored values alone.
    const bool all = kind >= 7 && kind <= 19;
    const bool axes[3] = {all || kind == 1 || kind == 4 || kind == 5,
                          all || kind == 2 || kind == 4 || kind == 6,
                          all || kind == 3 || kind == 5 || kind == 6};
    for (int i = 0; i < 3; ++i)
        if (axes[i] && std::fabs(values[i] - stored[i]) >= kMergeTolerance) stored[i] = values[i];
}

void EditingController::movePivots(const float v[3], bool scaling, bool world) {
    nebx::TamiroCore* core = editingCore();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    if (!scene) return;
    nebx::SceneObjectTree& tree = scene->objectTree();
    TsUtils::Table<int32_t> ids{100};
    selectedIds(*scene, ids);
    if (ids.count() == 0) return;
    // The world flag counts only together with scaling; placing pivots on the box always works in
    // the object's own space.
    const bool worldSpace = scaling && world;
    const int32_t mode = worldSpace ? 0 : 1;
    nebx::ObjectChangeRecorder& recorder = m_host.objectChangeRecorder();
    nebx::GizmoManager* gizmos = scene->gizmos();
    std::vector<nebx::Action*> actions;
    for (int32_t id : ids) {
        if (!tree.inRange(id)) continue;
        const nebx::Transform w = tree.worldTransform(id);
        float p[3] = {tree.objects[id].pivot[0], tree.objects[id].pivot[1], tree.objects[id].pivot[2]};
        if (scene->upAxisFlags()[1] && !worldSpace) p[2] = -p[2];
        float before[3] = {p[0], p[1], p[2]}, after[3] = {p[0], p[1], p[2]};
        if (worldSpace) {
            const TsUtils::Vector wp = TsUtils::mul(w.m, TsUtils::Vector{p[0], p[1], p[2]});
            before[0] = wp.x + w.offs.x, before[1] = wp.y + w.offs.y, before[2] = wp.z + w.offs.z;
            // Scales the pivot's distance from the world origin: at (4, 0, 2) with factors of 0.5
            // it goes to (2, 0, 1), a change of (-2, 0, -1).
            for (int i = 0; i < 3; ++i) after[i] = before[i] * v[i];
        } else if (scaling) {
            for (int i = 0; i < 3; ++i) after[i] = p[i] * v[i];
        } else {
            nebx::BLASBounds box;
            const int32_t instance = tree.instanceOf(id);
            if (instance >= 0 && scene->tlas()) box = scene->tlas()->getInstanceBLASBounds(instance);
            // Bounds whose minimum lies above the maximum hold nothing; the pivot then goes to 0
            // on the requested axes.
            const bool empty = box.min[0] > box.max[0];
            for (int i = 0; i < 3; ++i) {
                // Here v holds fractions of the box, 0 for its minimum and 1 for its maximum. A
                // value outside that range means the axis is not to be moved, and its change stays
                // 0. With a box from 2 to 6, 0.5 gives 4.
                if (v[i] < 0 || v[i] > 1) continue;
                after[i] = empty ? 0.0f : box.min[i] + (box.max[i] - box.min[i]) * v[i];
            }
        }
        float change[3];
        for (int i = 0; i < 3; ++i) {
            change[i] = after[i] - before[i];
            // Changes in object space are handed on in the object's scale, as the local pivot in
            // updateManipulator is. A change of 1 on an axis scaled by 2 is passed as 2.
            if (!worldSpace) change[i] *= axisLength(w.m.col[i]);
        }
        tree.movePivot(id, change, mode);
        if (gizmos) gizmos->updateGizmoTransform();
        auto* action = new nebx::MovePivotsAction(core, &recorder, change, mode, &objectEditHost());
        // The change differs from object to object, so each action is tied to its one id instead
        // of the selection. The pivot has already been moved above; the action and the recorder
        // only take note of it.
        action->useSelection = false;
        action->ids.add(id);
        recorder.recordPivotChange(&action->ids, change);
        action->noteRecorded();
        actions.push_back(action);
    }
    // Joins the moves of the single objects, so one undo takes them all back.
    auto* group = new nebx::MultiAction(actions.data(), int32_t(actions.size()), "Move Pivots");
    m_host.markPivotsMoved(nullptr);
    // Replaying a scene-changes file moves the pivots it stored: nothing to undo.
    if (m_host.replayingSceneChanges())
        delete group;
    else
        pushUndoAction(group);
    refreshTransformPanel(0);
}

void EditingController::commitManipulatorEdit(bool pivot) {
    nebx::TamiroCore* core = editingCore();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    if (!scene) return;
    const int32_t local = m_host.appProps() && m_host.appProps()->useLocalSpace() ? 1 : 0;
    nebx::ObjectChangeRecorder& recorder = m_host.objectChangeRecorder();
    nebx::Action* action = nullptr;
    if (pivot) {
        float delta[3];
        // The difference spans the whole edit, not the last value typed: a pivot going from 1 over
        // 2 to 3 gives one step of 2. The objects are not moved here, since applyPanelTransform
        // changes them while the edit runs.
        for (int i = 0; i < 3; ++i) delta[i] = m_manipulator.pivot.v[i] - m_manipulatorStart.pivot.v[i];
        if (local && scene->upAxisFlags()[1]) delta[2] = -delta[2];
        // Leaves before anything is allocated, recorded or marked, so an edit that ends where it
        // began adds no undo step.
        if (delta[0] == 0 && delta[1] == 0 && delta[2] == 0) return;
        auto* pivots = new nebx::MovePivotsAction(core, &recorder, delta, local, &objectEditHost());
        recorder.recordPivotChange(nullptr, delta);
        pivots->noteRecorded();
        action = pivots;
        m_host.markPivotsMoved(nullptr);
    } else {
        nebx::Transform delta;
        if (!panelChange(m_manipulatorStart, m_manipulator.position.v, m_manipulator.rotation.v,
                         m_manipulator.scale.v, delta) ||
            delta.isIdentity())
            return;
        auto* move = new nebx::MoveObjectsAction(core, &recorder, delta, local, &objectEditHost());
        // Named after the panel's row that changed: each panel edits its own values only.
        const auto changed = [](const ManipulatorVector& a, const ManipulatorVector& b) {
            return a.v[0] != b.v[0] || a.v[1] != b.v[1] || a.v[2] != b.v[2];
        };
        // Rotation is tested first and wins if scale changed as well. A pure move keeps the
        // caption the action came with.
        if (changed(m_manipulatorStart.rotation, m_manipulator.rotation))
            move->caption = "Rotate Objects";
        else if (changed(m_manipulatorStart.scale, m_manipulator.scale))
            move->caption = "Scale Objects";
        action = move;
        m_host.markObjectsMoved(nullptr);
    }
    // During a replay the change stays in the scene, but its action is deleted instead of entering
    // the history.
    if (m_host.replayingSceneChanges())
        delete action;
    else
        pushUndoAction(action);
}

}  // namespace kestrix
