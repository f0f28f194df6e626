// The application's walks of the scene hierarchy, the parents of the selection, the per-object
// marks, picking objects into a list widget, and the values the transform manipulator and its
// panel show for the selection.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/tamiro_core.h"
#include "src/scene/rotation_interpolation.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/selection.h"

#include <QWidget>
#include <cmath>

#include "src/app/tamiro_app.h"
#include "src/editing/object_actions.h"
#include "src/editing/object_records.h"
#include "src/editing/undo_stack.h"
#include "src/preferences/app_props.h"

namespace kestrix {

namespace {

constexpr int32_t kPickTool = 6;
constexpr float kManipulatorStep = 0.01f;
constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

nebx::Scene* sceneOf(nebx::TamiroCore* core) { return core ? core->scene() : nullptr; }

// The components a component id covers: 1 x, 2 y, 3 z, 4 x and y, 5 x and z, 6 y and z, the
// others all three.
uint32_t componentMask(int component) {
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

bool positionGroup(int c) { return c >= 0 && c <= 7; }
bool rotationGroup(int c) { return c == 0 || (c >= 8 && c <= 12); }
bool scaleGroup(int c) { return c == 0 || (c >= 13 && c <= 19); }

}  // namespace

bool TamiroApp::visitObjectTree(const ObjectVisitor& before, const ObjectVisitor& after, int32_t id,
                                bool onlyExisting) {
    nebx::Scene* scene = sceneOf(editingCore());
    if (!scene) return true;
    const nebx::SceneObjectTree& tree = scene->objectTree();
    // Depth first without recursion: a deep or looping graph cannot overflow the stack, and a
    // node met again on the way down (a loop) is not walked twice.
    struct Frame {
        int32_t id;
        TsUtils::Table<int32_t> children{16};
        int32_t next = 0;
    };
    auto visited = [&](int32_t node) { return node != -1 && (!onlyExisting || tree.inRange(node)); };
    std::vector<Frame> stack;
    std::vector<uint8_t> onPath(size_t(std::max(0, tree.count())), 0);
    bool result = true;
    auto enter = [&](int32_t node) {
        if (visited(node) && before && !before(node)) return false;
        stack.emplace_back();
        stack.back().id = node;
        tree.childIndices(node, stack.back().children, -2);
        if (tree.inRange(node)) onPath[size_t(node)] = 1;
        return true;
    };
    if (!enter(id)) return false;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.children.count()) {
            const int32_t child = top.children[top.next++];
            if (tree.inRange(child) && onPath[size_t(child)]) continue;
            enter(child);
            continue;
        }
        const int32_t node = top.id;
        if (tree.inRange(node)) onPath[size_t(node)] = 0;
        stack.pop_back();
        result = visited(node) && after ? after(node) : true;
    }
    return result;
}

void TamiroApp::onSelectParents() {
    nebx::TamiroCore* core = editingCore();
    nebx::Scene* scene = sceneOf(core);
    if (!scene) return;
    const nebx::SceneObjectTree& tree = scene->objectTree();
    TsUtils::Table<int32_t> selected{100}, parents{100};
    selectedObjects(*scene, selected);
    // Each selected object brings its parent, a shared parent as often as it is shared.
    for (int32_t id : selected)
        if (tree.inRange(id) && tree.objects[id].parent >= 0) parents.add(tree.objects[id].parent);
    if (parents.count() == 0) return;
    auto* select = new nebx::SelectObjectsAction(core, parents, nebx::kSelectAdd, &objectEditHost());
    select->redo();
    pushUndoAction(select);
}

void TamiroApp::markObjects(const TsUtils::Table<int32_t>* ids, uint32_t mask) {
    TsUtils::Table<int32_t> selected{100};
    if (!ids)
        // The selection with its descendants, whose records an edit of the selection changes.
        if (nebx::Scene* scene = sceneOf(editingCore())) scene->selection().getIds(selected);
    nebx::ObjectRecordTable& records = objectRecords();
    for (int32_t id : ids ? *ids : selected)
        if (nebx::ObjectRecord* r = records.find(id)) r->flags |= mask;
}

// ---- Picking into a list

void TamiroApp::setPickTarget(QWidget* target) {
    // The list that takes the picks shows it through its "pickCurrent" property.
    if (m_pickTarget) m_pickTarget->setProperty("pickCurrent", false);
    if (target) target->setProperty("pickCurrent", true);
    const bool wasSet = m_pickTargetSet;
    m_pickTarget = static_cast<QObject*>(target);
    m_pickTargetSet = target != nullptr;
    if (!m_core || !m_appProps) return;
    QWidget* viewport = m_mainWindow ? m_mainWindow->viewportWidget() : nullptr;
    if (target) {
        if (m_appProps->currentTool() != kPickTool) m_toolBeforePicking = m_appProps->currentTool();
        m_appProps->setCurrentTool(kPickTool);
        if (m_mainWindow) m_mainWindow->showStatusMessage(tr("Hold Ctrl to remove the picked object from the list."), 0);
        if (viewport) viewport->setCursor(Qt::CrossCursor);
    } else {
        if (m_appProps->currentTool() == kPickTool) m_appProps->setCurrentTool(m_toolBeforePicking);
        m_toolBeforePicking = 0;
        if (wasSet) {
            if (m_mainWindow) m_mainWindow->showStatusMessage(QString(), 10000);
            if (viewport) viewport->setCursor(Qt::ArrowCursor);
        }
    }
    if (m_mainWindow && (target || wasSet)) m_mainWindow->setObjectTreePicking(target != nullptr);
}

// ---- The manipulator

int TamiroApp::updateManipulator(int c) {
    nebx::Scene* scene = sceneOf(editingCore());
    TsUtils::Table<int32_t> selected{100};
    if (scene) selectedObjects(*scene, selected);
    const int count = selected.count();
    const bool local = m_appProps && m_appProps->useLocalSpace();
    const uint32_t mask = componentMask(c);
    for (ManipulatorVector* v : {&m_manipulator.position, &m_manipulator.rotation, &m_manipulator.scale,
                                 &m_manipulator.pivot})
        v->mask = 0;

    nebx::Transform world;
    float pivot[3] = {0, 0, 0}, worldPivot[3] = {0, 0, 0}, scaledPivot[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1}, angles[3] = {0, 0, 0};
    const nebx::SceneObjectTree* tree = scene ? &scene->objectTree() : nullptr;
    if (count >= 1 && tree && tree->inRange(selected[0])) {
        world = tree->worldTransform(selected[0]);
        for (int i = 0; i < 3; ++i) pivot[i] = tree->objects[selected[0]].pivot[i];
        const TsUtils::Vector p{pivot[0], pivot[1], pivot[2]};
        const TsUtils::Vector wp = TsUtils::mul(world.m, p);
        worldPivot[0] = wp.x + world.offs.x, worldPivot[1] = wp.y + world.offs.y, worldPivot[2] = wp.z + world.offs.z;
        TsUtils::Matrix rotation = world.m;
        for (int i = 0; i < 3; ++i) {
            scale[i] = length(world.m.col[i]);
            if (scale[i] > 0)
                rotation.col[i] = {world.m.col[i].x / scale[i], world.m.col[i].y / scale[i], world.m.col[i].z / scale[i]};
        }
        for (int i = 0; i < 3; ++i) scaledPivot[i] = scale[i] * pivot[i];
        if (scene->upAxisFlags()[1]) scaledPivot[2] = -scaledPivot[2];
        const nebx::EulerAngles e = nebx::matrixToEuler(rotation);
        angles[0] = e.x * kDegreesToRadians, angles[1] = e.y * kDegreesToRadians, angles[2] = e.z * kDegreesToRadians;
    }

    if (count == 1) {
        if (local) {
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
        ManipulatorBlock block;
        if (positionGroup(c)) {
            if (local) {
                // The object's position in its own axes.
                nebx::Transform inverse = world;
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

void TamiroApp::refreshTransformPanel(int component) {
    const int selected = updateManipulator(component);
    if (m_mainWindow) m_mainWindow->showManipulator(selected, m_manipulator, m_appProps && m_appProps->useLocalSpace());
}

}  // namespace kestrix
