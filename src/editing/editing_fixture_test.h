// A core with the sample cube loaded and a few more boxes (copies of the cube's instance) in
// its object tree, and a recorder of what the edits tell the application and the sub-state
// store.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/os/tick_count.h"
#include "src/editing/action.h"
#include "src/editing/object_actions.h"
#include "src/editing/undo_stack.h"
#include "src/editing/undo_test_support_test.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/scene_objects.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx::testing {

inline TsUtils::Table<int32_t> idTable(std::initializer_list<int32_t> list) {
    TsUtils::Table<int32_t> t{100};
    for (int32_t v : list) t.add(v);
    return t;
}

// Sorts a copy, so the expected text does not depend on the order in which a selection lists its
// ids.
inline std::vector<int32_t> sortedIds(const TsUtils::Table<int32_t>& t) {
    std::vector<int32_t> v(t.begin(), t.end());
    std::sort(v.begin(), v.end());
    return v;
}

// A null table stands for the current selection and reads "sel", while an empty table reads "[]",
// so a test can tell them apart. Ids 7 and 3 give "[3,7]".
inline std::string idText(const TsUtils::Table<int32_t>* ids) {
    if (!ids) return "sel";
    std::string s;
    for (int32_t id : sortedIds(*ids)) s += (s.empty() ? "" : ",") + std::to_string(id);
    return "[" + s + "]";
}

// Keeps every call as a line of text.
class EditRecorder : public ObjectEditHost, public ObjectChangeRecorder {
public:
    void onSelectionChanged(const TsUtils::Table<int32_t>& deselected,
                            const TsUtils::Table<int32_t>& selected) override {
        calls.push_back("selection " + idText(&deselected) + " " + idText(&selected));
    }
    void markObjectsMoved(const TsUtils::Table<int32_t>* ids) override {
        calls.push_back("moved " + idText(ids));
    }
    void markPivotsMoved(const TsUtils::Table<int32_t>* ids) override {
        calls.push_back("pivots moved " + idText(ids));
    }
    void onObjectsVisibilityChanged(const TsUtils::Table<int32_t>* ids, bool visible) override {
        calls.push_back("visibility " + idText(ids) + (visible ? " 1" : " 0"));
    }
    // Ids 4 and 5 with the single material 2, the first record modified, read "materials [4,5] [2]
    // m-". The ids and materials are printed sorted, but the marks keep the order of the records.
    void onMaterialsApplied(const TsUtils::Table<int32_t>& ids, const TsUtils::Table<int32_t>& materials,
                            const TsUtils::Table<MaterialAssignmentRecord>& records) override {
        std::string r;
        for (const MaterialAssignmentRecord& m : records) r += m.modified ? "m" : "-";
        calls.push_back("materials " + idText(&ids) + " " + idText(&materials) + " " + r);
    }
    void updateGizmoTransform() override { calls.push_back("gizmo"); }
    // Of the delta only its being the identity is kept, as a suffix; a test that needs the matrix
    // must read the objects' transforms instead.
    void recordObjectTransforms(const TsUtils::Table<int32_t>* ids, const Transform& delta,
                                int32_t phase) override {
        calls.push_back("record transforms " + idText(ids) + " " + std::to_string(phase) +
                        (delta.isIdentity() ? " identity" : ""));
    }
    // %g drops trailing zeros, so a delta of one unit up on object 4 reads "record pivots [4] (0 0
    // 1)".
    void recordPivotChange(const TsUtils::Table<int32_t>* ids, const float delta[3]) override {
        char text[64];
        std::snprintf(text, sizeof text, " (%g %g %g)", delta[0], delta[1], delta[2]);
        calls.push_back("record pivots " + idText(ids) + text);
    }
    // Compares whole lines, and says nothing about order or repeats; for those a test looks at
    // calls itself.
    bool has(const std::string& line) const {
        return std::find(calls.begin(), calls.end(), line) != calls.end();
    }

    std::vector<std::string> calls;
};

inline Transform translation(float x, float y, float z) {
    Transform t;
    t.offs = TsUtils::Vector{x, y, z};
    return t;
}

// A turn about the Z axis by degrees, then the translation.
inline Transform turnZ(float degrees, float x = 0, float y = 0, float z = 0) {
    const float a = degrees * 3.14159265f / 180;
    Transform t;
    t.m.col[0] = TsUtils::Vector{std::cos(a), std::sin(a), 0};
    t.m.col[1] = TsUtils::Vector{-std::sin(a), std::cos(a), 0};
    t.m.col[2] = TsUtils::Vector{0, 0, 1};
    t.offs = TsUtils::Vector{x, y, z};
    return t;
}

// One absolute tolerance covers all twelve floats, axes and offset alike, so it has to suit the
// larger offsets too.
inline void expectNear(const Transform& a, const Transform& b, float tolerance, const char* what) {
    float x[12], y[12];
    toWorld(a, x);
    toWorld(b, y);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(x[i], y[i], tolerance) << what << " element " << i;
}

// The sample cube (object `cube`), a group `rack` at x = 10 holding boxes `left` and `right`,
// and a box `lone` at y = 10.
class EditingCoreTest : public KernelCoreTest {
protected:
    void SetUp() override {
        KernelCoreTest::SetUp();
        coreWidth = 48;
        coreHeight = 32;
        kxos::setTickSource(&testTick);
        g_testTick = 1000;
        buildCore(1);
        // A fatal failure in SetUp keeps the test body from running, so tests may use the core and
        // scene without checking them again.
        ASSERT_TRUE(core && core->scene());
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene("../../samples/cube.tsscene", -1, options, nullptr));
        SceneObjectTree& t = tree();
        // Keeps the last object that has an instance. If there is none, cube stays -1 and the
        // check below stops the test.
        for (int32_t i = 0; i < t.count(); ++i)
            if (t.objects[i].instanceId >= 0) cube = i;
        ASSERT_GE(cube, 0);
        // The group gets instance id -1, so it has no geometry of its own. Its boxes are placed in
        // world coordinates: 9 and 11 lie one unit either side of the rack at 10, not at offsets
        // from it.
        rack = t.addObject(translation(10, 0, 0), nullptr, TsUtils::CharString("rack"), -1, false, -1,
                           kSceneLink);
        left = box("left", rack, translation(9, 0, 0));
        right = box("right", rack, translation(11, 0, 0));
        lone = box("lone", -1, translation(0, 10, 0));
    }
    void TearDown() override {
        kxos::setTickSource(nullptr);
        KernelCoreTest::TearDown();
    }

    Scene& scene() { return *core->scene(); }
    SceneObjectTree& tree() { return scene().objectTree(); }
    // Object indices and instance ids are separate numberings, so the lookup goes through the
    // object's instanceId.
    TLASInstance* instanceOf(int32_t object) {
        return scene().tlas()->findInstance(tree().objects[object].instanceId);
    }

    // A copy of the cube's instance as a new object placed at world.
    int32_t box(const char* name, int32_t parent, const Transform& world) {
        // Copies the cube's instance, so cube must have been found before the first box is made.
        const int32_t instance = scene().tlas()->duplicateInstance(tree().objects[cube].instanceId);
        EXPECT_GE(instance, 0);
        const int32_t index =
            tree().addObject(world, nullptr, TsUtils::CharString(name), parent, false, instance, kSceneLink);
        TsUtils::Table<int32_t> one = idTable({index});
        float w[12];
        toWorld(world, w);
        // duplicateInstance takes no placement, so the world transform is also set through the
        // scene, once the object exists and its index can be named.
        scene().setObjectTransform(&one, w);
        return index;
    }
    void select(std::initializer_list<int32_t> list) {
        scene().selectObjects(idTable(list), kSelectReplace, nullptr, nullptr);
    }
    std::vector<int32_t> treeSelection() {
        std::vector<int32_t> v;
        for (auto e : tree().selection) v.push_back(int32_t(e.key));
        std::sort(v.begin(), v.end());
        return v;
    }
    Transform world(int32_t object) { return tree().worldTransform(object); }

    // A pivot placement as the gizmo makes one: the selection's pivots dragged 1 up, recorded
    // into store as a change from the origin. host: the action's (null: none).
    Action* placePivotsUp(ObjectChangeRecorder& store, ObjectEditHost* host) {
        auto* a = new PlacePivotsAction(core, &store, 0, host);
        const float drag[3] = {0, 0, 1};
        for (int32_t id : a->ids) tree().movePivot(id, drag, 0);
        a->captureAfter();
        const float zero[3] = {0, 0, 0};
        // The recorded delta is zero, not the drag, so an EditRecorder used as the store ends its
        // line with "(0 0 0)" although the pivots moved by 1.
        store.recordPivotChange(&a->ids, zero);
        a->noteRecorded();
        return a;
    }

    int32_t cube = -1, rack = -1, left = -1, right = -1, lone = -1;
    EditRecorder recorder;
};

}  // namespace nebx::testing
