// Every kind of edit, one after another on one scene: each entry's undo must bring back the
// whole state from before it, and its redo the state after it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/editing/camera_actions.h"
#include "src/editing/core_props_change_action.h"
#include "src/editing/editing_fixture_test.h"
#include "src/editing/graph_connection_action.h"
#include "src/editing/object_actions.h"
#include "src/editing/scene_state_actions.h"
#include "src/editing/scene_state_text_test.h"
#include "src/editing/sub_state_object_recorder.h"
#include "src/properties/post_process_options.h"
#include "src/properties/renderer_options.h"
#include "src/scene/camera_state.h"
#include "src/scene/light_object.h"
#include "src/scene_states/scene_states_fixture_test.h"

// Qt after the scene headers, whose names its keyword macros would take.
#include <QObject>

#include "src/editing/scene_prop_change_action.h"

namespace nebx {
namespace {

using testing::describe;
using testing::EditingCoreTest;
using testing::g_testTick;
using testing::idTable;
using testing::pushOrMerge;
using testing::RecordingHost;
using testing::sceneStatesText;
using testing::translation;
using testing::turnZ;

// Stands in for the object behind a scene property. ScenePropChangeAction is given the property by
// its name as text, so the name must be declared to Qt here; that is also why the moc output is
// included at the end.
class TableProps : public QObject {
    Q_OBJECT
    Q_PROPERTY(double exposure READ exposure WRITE setExposure)

public:
    double exposure() const { return m_exposure; }
    void setExposure(double v) { m_exposure = v; }

private:
    double m_exposure = 1;
};

// The application's camera transition on the core's camera: instant changes only here.
class CoreCameraHost : public CameraTransitionHost {
public:
    explicit CoreCameraHost(TamiroCore* core) : core(core) {}
    // Nothing animates in these tests, so there is no transition to keep or to forget, and these
    // callbacks can stay empty.
    void setCameraTransition(SmoothChangeCameraAction*, CameraTransitionStep) override {}
    void applyCameraTransitionStep(const CameraView& from, const CameraParams& fromParams,
                                   const CameraView& to, const CameraParams& toParams,
                                   double eased) override {
        CameraState& camera = *core->scene()->activeCameraState();
        float* frame = &camera.frame[0][0];
        // Blends the twelve frame values one by one: 0 gives the start, 1 the end, and a value
        // going from 4 to 2 is 3 at 0.5. This is no true rotation in between, which matters little
        // when only the ends are used.
        for (int i = 0; i < 12; ++i)
            frame[i] = float(from.transform[i] + (to.transform[i] - from.transform[i]) * eased);
        camera.changed = 1;
        CameraParams* p = core->getCameraParams();
        // The parameters are not blended but switch as a whole at 0.5, so an undo or redo that
        // ends at 0 or 1 leaves exactly one of the two sets.
        std::memcpy(p, eased < 0.5 ? &fromParams : &toParams, sizeof *p);
        // Set after the copy, which overwrites the whole structure and would take the flag with
        // it.
        p->editing = 1;
        core->setCameraParams();
    }
    void syncCamProps(bool) override {}
    void forgetCameraTransition(SmoothChangeCameraAction*) override {}
    TamiroCore* core;
};

// What is compared for one object. Mask and material stay 0 for an object without an instance, so
// they compare equal there.
struct ObjectState {
    float world[12];
    float pivot[3];
    uint32_t mask = 0, material = 0;
};

// Everything the edits in the table can touch, copied by value so that it outlasts later edits. An
// edit of something new needs a field here, filled in snapshot and compared in both expectSame and
// differ, or its undo goes unchecked.
struct Snapshot {
    std::vector<ObjectState> objects;
    std::vector<int32_t> treeSelection, sceneSelection;
    double exposure = 0;
    // The order is kept with the target, so that a link brought back at another place in the list
    // counts as a difference.
    std::vector<std::pair<int32_t, int64_t>> links;  // (target object, order)
    float camera[12];
    float fov = 0, fNumber = 0;
    // Follows the scene's history only, not the camera's. It is compared after undo and redo but
    // left out of differ, where the first push alone would pass for a change of the scene.
    bool modified = false;
    std::string options;      // every option's value and modified flag
    std::string sceneStates;  // the manager's states and names, the store's data and flags
};

// The slot the graph rows link from; a node given with a null slot name, as objectNode returns, is
// what they link to.
const Graph::SlotSpec kRefs{Graph::Node{Graph::kMovable, 0}, "refs"};
Graph::SlotSpec objectNode(int32_t id) { return Graph::SlotSpec{Graph::Node{Graph::kMovable, id}, nullptr}; }

// One edit of the table: made at tick on the scene's or the camera's stack; newEntry false when
// it merges into the entry before.
struct EditRow {
    const char* what;
    bool camera;
    uint32_t tick;
    // Makes the edit and returns its action already executed. It runs only when the row's turn
    // comes, so it sees the scene as the rows before it left it.
    std::function<Action*()> make;
    bool newEntry;
};

class UndoTableTest : public EditingCoreTest {
protected:
    // The actions go before the scene whose graph names they hold, as when a scene ends.
    void TearDown() override {
        sceneStack.clear();
        cameraStack.clear();
        // Takes back the recorder that prepareScene installed, so that option edits after this
        // test don't go on recording through it.
        setSubStateRecorder(nullptr);
        EditingCoreTest::TearDown();
    }
    Snapshot snapshot() {
        Snapshot s;
        for (int32_t i = 0; i < tree().count(); ++i) {
            ObjectState o;
            tree().worldRecord(i, o.world);
            std::memcpy(o.pivot, tree().objects[i].pivot, sizeof o.pivot);
            // A negative instance id means there is no instance to read, so mask and material keep
            // their zeros.
            if (tree().objects[i].instanceId >= 0) {
                o.mask = instanceOf(i)->instanceMask;
                o.material = instanceOf(i)->materialWord;
            }
            s.objects.push_back(o);
        }
        s.treeSelection = treeSelection();
        for (auto e : scene().selection().ids) s.sceneSelection.push_back(int32_t(e.key));
        // Sorted because only membership matters here: an undo may put the same ids back in
        // another sequence.
        std::sort(s.sceneSelection.begin(), s.sceneSelection.end());
        s.exposure = props.exposure();
        Graph::ConnectionIterator it(scene().graph(), kRefs, false, false);
        while (const Graph::ConnectionRecord* r = it.next())
            s.links.emplace_back(r->key.destination.node.id, r->order);
        const CameraState& camera = *scene().activeCameraState();
        std::memcpy(s.camera, camera.frame, sizeof s.camera);
        s.fov = camera.fov;
        s.fNumber = camera.fNumber;
        s.modified = sceneStack.isModified();
        // One text for both option lists: a name, its value and a star when the option is flagged
        // as modified. An undo that restores the value but not the flag is thus caught too.
        for (const PropertyList* list : {&core->rendererOptions()->ownerPart.properties(),
                                         &core->postProcessOptions()->ownerPart.properties()})
            for (const Property* p : *list)
                s.options += std::string(p->description().name.c_str()) + "=" + describe(p->value()) +
                             (p->isModified() ? "*" : "") + " ";
        // Dereferences the lamp and its intensity, so prepareScene must have run before the first
        // snapshot.
        const Property& intensity = *lamp->prop(kLightIntensity);
        s.options += "lamp intensity=" + describe(intensity.value()) + (intensity.isModified() ? "*" : "");
        s.sceneStates = sceneStatesText(manager);
        // A redone move seeds the sub-states from positions that its undo left a rounding
        // error away, so that a zero may come back with a sign.
        for (size_t at; (at = s.sceneStates.find("-0.0000")) != std::string::npos;)
            s.sceneStates.erase(at, 1);
        return s;
    }
    static void expectSame(const Snapshot& a, const Snapshot& b, const std::string& where) {
        // The loop below indexes both lists by the first one's size, so unequal sizes must stop
        // here. The assertion leaves just this function, and the test goes on with the next entry.
        ASSERT_EQ(a.objects.size(), b.objects.size()) << where;
        for (size_t i = 0; i < a.objects.size(); ++i) {
            // Moves are undone by calculation in floats, so a small error is allowed; masks and
            // materials are whole words and must match exactly.
            for (int k = 0; k < 12; ++k)
                EXPECT_NEAR(a.objects[i].world[k], b.objects[i].world[k], 1e-4f) << where << " object " << i;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(a.objects[i].pivot[k], b.objects[i].pivot[k], 1e-4f) << where << " object " << i;
            EXPECT_EQ(a.objects[i].mask, b.objects[i].mask) << where << " object " << i;
            EXPECT_EQ(a.objects[i].material, b.objects[i].material) << where << " object " << i;
        }
        EXPECT_EQ(a.treeSelection, b.treeSelection) << where;
        EXPECT_EQ(a.sceneSelection, b.sceneSelection) << where;
        EXPECT_DOUBLE_EQ(a.exposure, b.exposure) << where;
        EXPECT_EQ(a.links, b.links) << where;
        // The camera's frame has a tighter limit than the objects, 1e-5 against 1e-4.
        for (int k = 0; k < 12; ++k) EXPECT_NEAR(a.camera[k], b.camera[k], 1e-5f) << where;
        EXPECT_FLOAT_EQ(a.fov, b.fov) << where;
        EXPECT_FLOAT_EQ(a.fNumber, b.fNumber) << where;
        EXPECT_EQ(a.modified, b.modified) << where;
        EXPECT_EQ(a.options, b.options) << where;
        EXPECT_EQ(a.sceneStates, b.sceneStates) << where;
    }

    // Whether anything of the state differs (the rows must all change something).
    static bool differ(const Snapshot& a, const Snapshot& b) {
        // Stops at the shorter list, as an added or removed object is found by the size comparison
        // at the end. The limits are those of expectSame, so a rounding error does not pass for an
        // edit.
        for (size_t i = 0; i < a.objects.size() && i < b.objects.size(); ++i) {
            const ObjectState &x = a.objects[i], &y = b.objects[i];
            for (int k = 0; k < 12; ++k)
                if (std::fabs(x.world[k] - y.world[k]) > 1e-4f) return true;
            for (int k = 0; k < 3; ++k)
                if (std::fabs(x.pivot[k] - y.pivot[k]) > 1e-4f) return true;
            if (x.mask != y.mask || x.material != y.material) return true;
        }
        // Compared exactly, unlike in expectSame: the least change of the camera counts as an
        // edit.
        for (int k = 0; k < 12; ++k)
            if (a.camera[k] != b.camera[k]) return true;
        return a.objects.size() != b.objects.size() || a.treeSelection != b.treeSelection ||
               a.sceneSelection != b.sceneSelection || a.exposure != b.exposure || a.links != b.links ||
               a.fov != b.fov || a.fNumber != b.fNumber || a.options != b.options ||
               a.sceneStates != b.sceneStates;
    }

    Action* select(std::initializer_list<int32_t> list, int32_t mode) {
        TsUtils::Table<int32_t> ids = idTable(list);
        auto* a = new SelectObjectsAction(core, ids, mode, &recorder);
        // The action makes the edit itself through its first redo, so the first run and later
        // redos take the same path.
        a->redo();
        return a;
    }
    // A navigation move of the viewport camera by dx.
    Action* navigate(float dx) {
        auto* a = new CameraMoveAction(core);
        CameraState& camera = *scene().activeCameraState();
        // The frame is copied before and after the change, so the action holds both ends. There is
        // no redo here, as the camera has already moved.
        std::memcpy(a->before, camera.frame, sizeof a->before);
        camera.frame[3][0] += dx;
        std::memcpy(a->after, camera.frame, sizeof a->after);
        return a;
    }
    Action* graphChange(int32_t target, bool remove) {
        Graph& g = scene().graph();
        auto* a = new GraphAddRemoveConnAction(&g, "Modify object list");
        // Starts as the order for a new link and is replaced by the link's own when the target is
        // already connected. Removing the cube's link therefore records its old order, which undo
        // needs to put it back in place; adding the left object uses the counter.
        int64_t order = g.creationCounter();
        Graph::ConnectionIterator it(g, kRefs, false, false);
        while (const Graph::ConnectionRecord* r = it.next())
            if (r->key.destination.node.id == target) order = r->order;
        a->addChange(g.makeSlotRef(kRefs), g.makeSlotRef(objectNode(target)), 0, order, remove);
        a->redo();
        return a;
    }

    // An edit of an option in its editor widget: the record is added before the change is
    // recorded into the scene's sub-states (as the property links add it), the redo makes it.
    Action* changeOption(Property& p, const Variant& value) {
        auto* a = new CorePropsChangeAction(&manager.store);
        // The old flag and value are read now, before the redo below overwrites them; undo has no
        // other source for them here.
        a->addChange(&p, p.isModified(), p.value(), value);
        a->updateText();
        a->redo();
        return a;
    }
    int32_t stateIndex(const char* name) const { return manager.indexOfState(name); }

    // Known materials and a graph link to start from, and the scene's states as the
    // application keeps them, recording every option edit.
    void prepareScene() {
        TsUtils::Table<int32_t> all = idTable({cube, left, right, lone});
        // Gives the four objects material 0, which the material row later names as the one before
        // its edit.
        scene().assignMaterialToObjects(all, idTable({0}));
        scene().graph().connect(kRefs, objectNode(cube), 0);
        stateHost.scene = &scene();
        stateHost.store = &manager.store;
        manager.store.setScene(&scene());
        // Taken before any row runs, so that switching back to the original scene has an untouched
        // state to return to.
        manager.captureOriginalScene();
        setSubStateRecorder(&recordIntoSubStateStore);
        lamp = std::make_unique<LightEx>(nullptr, true);
        // The snapshots use this property without a check. A failure here returns from
        // prepareScene only, not from the test that called it.
        ASSERT_TRUE(lamp->prop(kLightIntensity));
        // The setup counts as saved: with nothing applied the position is -1, so undoing the whole
        // table must end unmodified.
        sceneStack.markSaved();
    }

    // Selection, object, material and camera edits, scene properties and graph links.
    std::vector<EditRow> objectEditRows(CoreCameraHost* cameraHost) {
        // The lambdas run after this function has returned, so they copy delta, pivot and the host
        // pointer; a capture by reference would be left dangling.
        const Transform delta = turnZ(30, 1, 0, 0);
        const std::array<float, 3> pivot = {0, 0.5f, 0};
        return {
            {"select", false, 1000,
             [=, this] {
                 return select({left, lone}, kSelectReplace);
             },
             true},
            {"add to the selection", false, 1100, [=, this] { return select({right}, kSelectAdd); }, true},
            {"move", false, 1200,
             [=, this]() -> Action* {
                 // The scene is moved directly and the action made afterwards, as when a drag
                 // ends, so there is no redo call here.
                 scene().applyObjectTransform(nullptr, delta, 0);
                 return new MoveObjectsAction(core, &objects, delta, 0, &recorder);
             },
             true},
            {"pivot move", false, 1300,
             [=, this]() -> Action* {
                 // As the gizmo's pivot drag ends: the action, then the pivots recorded.
                 scene().movePivots(nullptr, pivot.data(), 0);
                 auto* a = new MovePivotsAction(core, &objects, pivot.data(), 0, &recorder);
                 objects.recordPivotChange(nullptr, pivot.data());
                 a->noteRecorded();
                 return a;
             },
             true},
            {"pivot placement", false, 1400,
             [=, this]() -> Action* { return placePivotsUp(objects, &recorder); }, true},
            {"placement", false, 1500,
             [=, this]() -> Action* {
                 // Made while the object is still in its old place; captureAfter then adds the new
                 // one. Creating it after setObjectTransform would leave no old placement to take.
                 auto* a = new PlaceObjectsAction(core, &objects);
                 float w[12];
                 toWorld(turnZ(45, 2, 2, 1), w);
                 TsUtils::Table<int32_t> one = idTable({lone});
                 scene().setObjectTransform(&one, w);
                 a->captureAfter();
                 objects.recordObjectTransforms(&a->ids, Transform::identity(), 2);
                 a->noteRecorded();
                 return a;
             },
             true},
            {"hide", false, 1600,
             [=, this]() -> Action* {
                 TsUtils::Table<int32_t> ids = idTable({cube, right});
                 auto* a = new ShowHideObjectsAction(core, false, ids, 0, &recorder);
                 a->redo();
                 return a;
             },
             true},
            {"material", false, 1700,
             [=, this]() -> Action* {
                 // The table of old materials has one entry per object, both 0 as set in
                 // prepareScene, while the new material is given once for both objects.
                 TsUtils::Table<int32_t> ids = idTable({lone, right}), before = idTable({0, 0}),
                                         after = idTable({~5});
                 TsUtils::Table<MaterialAssignmentRecord> oldRecords{100}, newRecords{100};
                 for (int i = 0; i < 2; ++i) {
                     oldRecords.add(MaterialAssignmentRecord{});
                     newRecords.add(MaterialAssignmentRecord{true, kInvalidMaterialIndex});
                 }
                 auto* a =
                     new ApplyMaterialAction(core, ids, before, after, oldRecords, newRecords, &recorder);
                 a->redo();
                 return a;
             },
             true},
            {"instant camera change", true, 1800,
             [=, this]() -> Action* {
                 const CameraState& camera = *scene().activeCameraState();
                 CameraView from{}, to{};
                 // Both views start as copies of the current frame, and only element 10 of the
                 // target changes, so the rest of the frame must come through untouched.
                 std::memcpy(from.transform, camera.frame, sizeof from.transform);
                 std::memcpy(to.transform, camera.frame, sizeof to.transform);
                 to.transform[10] -= 2;
                 CameraParams fromParams, toParams;
                 std::memcpy(&fromParams, core->getCameraParams(), sizeof fromParams);
                 // The parameters are only read here, but getCameraParams is still followed by
                 // setCameraParams, as in the camera host above.
                 core->setCameraParams();
                 // Copied before the two edits, so field of view and f-number are the only
                 // parameters that differ between the ends.
                 toParams = fromParams;
                 toParams.fieldOfView = 50;
                 toParams.fNumber = 4;
                 auto* a = new SmoothChangeCameraAction(from, fromParams, to, toParams, 0, cameraHost, 3);
                 a->redo();
                 return a;
             },
             true},
            {"camera move", true, 5000, [=, this] { return navigate(1); }, true},
            {"camera move continued", true, 5600, [=, this] { return navigate(1); }, false},
            {"exposure", false, 7000,
             [=, this]() -> Action* {
                 // Opens an entry at tick 7000, which the change to 3 at 7400 joins. One undo must
                 // then go from 3 straight back to 1, never stopping at 2.
                 auto* a = new ScenePropChangeAction(&props, "exposure", 2.0);
                 a->redo();
                 return a;
             },
             true},
            {"exposure dragged on", false, 7400,
             [=, this]() -> Action* {
                 auto* a = new ScenePropChangeAction(&props, "exposure", 3.0);
                 a->redo();
                 return a;
             },
             false},
            {"graph link removed", false, 9000, [=, this] { return graphChange(cube, true); }, true},
            {"graph link added", false, 11000, [=, this] { return graphChange(left, false); }, true},
            {"deselect all", false, 12000, [=, this] { return select({}, kSelectReplace); }, true},
        };
    }

    // Option edits and what the scene's states and sub-states do with them.
    std::vector<EditRow> optionAndStateRows() {
        // Looked up once and copied into the lambdas as pointers, so the rows that edit the
        // exposure option work on the same property and can merge.
        Property* exposure = core->postProcessOptions()->exposure;
        Property* envColor = core->rendererOptions()->env_color;
        Property* clayColor = core->rendererOptions()->mtl_override_color;
        // The values 1.5 and 2.5 come 600 ticks apart and share an entry; 0.5 follows much later,
        // with other edits between, and has its own.
        const auto exposureAt = [](float v) { return Variant(v); };
        Variant green;
        green.setColor(0, 1, 0);
        return {
            {"option changed", false, 13000, [=, this] { return changeOption(*exposure, exposureAt(1.5f)); },
             true},
            {"option dragged on", false, 13600,
             [=, this] { return changeOption(*exposure, exposureAt(2.5f)); }, false},
            {"post sub-state stored", false, 15000,
             [=, this]() -> Action* {
                 // The new sub-state takes in the exposure option as the two rows before have left
                 // it.
                 auto* a = new PostSubStateCreateAction(&manager, "Bright");
                 a->redo();
                 return a;
             },
             true},
            {"environment option changed", false, 17000, [=, this] { return changeOption(*envColor, green); },
             true},
            {"light intensity changed", false, 17500,
             [=, this] {
                 // Doubling and adding 1 moves any intensity that is not negative, even 0, which
                 // becomes 1. This row comes only 500 ticks after the environment colour, yet
                 // needs its own entry since the property is another.
                 Property& intensity = *lamp->prop(kLightIntensity);
                 return changeOption(intensity, Variant(intensity.value().floats()[0] * 2 + 1));
             },
             true},
            {"clay colour changed", false, 18000, [=, this] { return changeOption(*clayColor, green); },
             true},
            {"scene state created", false, 19000,
             [=, this]() -> Action* {
                 // The index is one past the last state, so the new one is appended. It is read
                 // when the row runs, not when the table is built.
                 auto* a = new SceneStateCreateAction(&stateHost, &manager, int32_t(manager.states.size()),
                                                      "Look", &stateHost.assignments);
                 a->redo();
                 return a;
             },
             true},
            {"option changed for the update", false, 21000,
             [=, this] { return changeOption(*exposure, exposureAt(0.5f)); }, true},
            {"scene state updated", false, 23000,
             [=, this]() -> Action* {
                 // Looked up when the row runs, because "Look" does not exist yet while the table
                 // is being built.
                 const int32_t i = stateIndex("Look");
                 auto* a =
                     new SceneStateUpdateAction(&stateHost, &manager, i, manager.states[size_t(i)].subStates,
                                                manager.currentSubStateNames(), &stateHost.assignments);
                 a->redo();
                 return a;
             },
             true},
            {"scene state switched to the original", false, 24000,
             [=, this]() -> Action* {
                 // Goes to index 0, and the next row returns 500 ticks later. The two must stay
                 // separate entries: merged, they would cancel out and leave nothing to check.
                 auto* a = new SceneStateChangeAction(&manager, stateIndex("Look"), 0);
                 a->redo();
                 return a;
             },
             true},
            {"scene state switched back", false, 24500,
             [=, this]() -> Action* {
                 auto* a = new SceneStateChangeAction(&manager, 0, stateIndex("Look"));
                 a->redo();
                 return a;
             },
             true},
            {"scene state renamed", false, 25000,
             [=, this]() -> Action* {
                 // From here on the state is found as "Evening" only, and the row that deletes it
                 // relies on that name.
                 auto* a = new SceneStateRenameAction(&manager, "Look", "Evening");
                 a->redo();
                 return a;
             },
             true},
            {"post sub-state deleted", false, 27000,
             [=, this]() -> Action* {
                 auto* a = new PostSubStateDeleteAction(&manager);
                 a->redo();
                 return a;
             },
             true},
            {"scene state deleted", false, 29000,
             [=, this]() -> Action* {
                 // The sub-state names are read from the state before the redo deletes it, so the
                 // action can bring the state back on undo.
                 const int32_t i = stateIndex("Evening");
                 auto* a =
                     new SceneStateDeleteAction(&manager, i, manager.states[size_t(i)].subStates, "Evening");
                 a->redo();
                 return a;
             },
             true},
            // The panels rename the current sub-state.
            {"environment sub-state renamed", false, 31000,
             [=, this]() -> Action* {
                 // The next row leaves the sub-state by its new name, "Dusk", so the two rows
                 // can't change places.
                 auto* a = new SubStateRenameAction(&manager, SubStateCategory::Environment, "Look", "Dusk");
                 a->redo();
                 return a;
             },
             true},
            {"environment sub-state changed", false, 33000,
             [=, this]() -> Action* {
                 auto* a = new SubStateChangeAction(&manager, SubStateCategory::Environment, "Dusk",
                                                    "ORIGINAL SCENE");
                 a->redo();
                 return a;
             },
             true},
        };
    }

    // An entry spans its row and the merged rows after it.
    struct Entry {
        bool camera;
        // The state before the first row of the entry and after its last one, which is what a
        // single undo or redo moves between.
        Snapshot before, after;
        std::string what;
    };

    // Applies every row, checking that each changes the state and opens an entry or merges.
    std::vector<Entry> apply(const std::vector<EditRow>& rows) {
        std::vector<Entry> entries;
        for (const EditRow& row : rows) {
            // Set before the action is made, so that its creation and a possible merge both happen
            // at the row's tick.
            g_testTick = row.tick;
            // Must precede make, which already performs the edit.
            const Snapshot before = snapshot();
            UndoStack& stack = row.camera ? cameraStack : sceneStack;
            const int32_t count = stack.count();
            pushOrMerge(stack, row.make());
            EXPECT_EQ(stack.count(), count + (row.newEntry ? 1 : 0)) << row.what;
            // A merged row keeps the older before state and only renews the after state below. The
            // first row of a table must therefore open an entry, or back() would be called on an
            // empty list.
            if (row.newEntry) entries.push_back(Entry{row.camera, before, Snapshot{}, row.what});
            entries.back().after = snapshot();
            // Compared with the state before this row, not before the entry, so a merged row must
            // change something by itself too.
            EXPECT_TRUE(differ(before, entries.back().after)) << row.what << " changed nothing";
        }
        return entries;
    }

    // The target of the two exposure rows, apart from the core's own exposure option, which the
    // option rows edit.
    TableProps props;
    // A light that is not the sun (made once the core has registered the light properties):
    // its edits go to the lights category.
    std::unique_ptr<LightEx> lamp;
    // Declared before the manager, which takes its address, just as the manager comes before the
    // object recorder that points to its store.
    RecordingHost stateHost;
    SceneStateManager manager{&stateHost};
    // The object edits record into the scene's sub-states.
    SubStateObjectRecorder objects{&manager.store};
    // Both capacities lie well above what the table adds, so no entry is dropped and everything
    // can be undone.
    UndoStack sceneStack{50}, cameraStack{100};
};

TEST_F(UndoTableTest, EveryEditUndoesAndRedoesTheWholeState) {
    CoreCameraHost cameraHost(core);
    prepareScene();
    std::vector<EditRow> rows = objectEditRows(&cameraHost);
    // The loop keeps the temporary list alive while its rows are moved out of it.
    for (EditRow& row : optionAndStateRows()) rows.push_back(std::move(row));

    const std::vector<Entry> entries = apply(rows);
    // The 32 rows give 29 entries, 27 for the scene and 2 for the camera, as three rows merge: the
    // continued camera move and the two drags. A new row changes these numbers.
    ASSERT_EQ(sceneStack.count(), 27);
    EXPECT_FALSE(manager.store.currentTransforms.empty()) << "the moves were recorded";
    EXPECT_FALSE(manager.store.currentPivots.empty()) << "the pivot moves were recorded";
    ASSERT_EQ(cameraStack.count(), 2);
    EXPECT_TRUE(sceneStack.isModified());

    // Goes back through both histories in the reverse of the order applied, since a snapshot
    // covers scene and camera together. The test comes before the decrement, so the unsigned index
    // runs from the last entry to 0 without wrapping.
    for (size_t i = entries.size(); i-- > 0;) {
        (entries[i].camera ? cameraStack : sceneStack).undo();
        expectSame(snapshot(), entries[i].before, "undo of " + entries[i].what);
    }
    // With all 27 undone the index is 0 again and matches the position saved at the end of
    // prepareScene.
    EXPECT_FALSE(sceneStack.isModified());
    // Runs forward from the fully undone scene, so a redo starts from a state that undo has
    // rebuilt, not from the one its action first saw.
    for (const Entry& e : entries) {
        (e.camera ? cameraStack : sceneStack).redo();
        expectSame(snapshot(), e.after, "redo of " + e.what);
    }
}

}  // namespace
}  // namespace nebx

#include "undo_table_test.moc"
