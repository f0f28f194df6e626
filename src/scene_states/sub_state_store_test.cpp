/*
 * Exercises SubStateStore on a small fixture scene, covering recordings, captures, applies and
 * renames for lights, environment, materials, objects and post. Most tests create empty sub-states
 * first, so that a recording has somewhere to put the old value, then make a change, record it,
 * and compare the sub-state maps, which hold old values, with the current maps, which hold new
 * ones. The recording host and its log show which calls an apply caused, and the sender count
 * shows that object recordings and applies send nothing. Values copied from the tree are compared
 * bit for bit, values worked out by undoing a move only approximately.
 */
#include "src/scene_states/sub_state_store.h"

#include <gtest/gtest.h>

#include <cmath>

#include "src/scene/scene_object_tree.h"
#include "src/scene_states/scene_states_fixture_test.h"
#include "src/scene_states/scene_states_helpers_test.h"

namespace nebx::testing {
namespace {

using C = SubStateCategory;

const QString A = "A", B = "B";

// Compares the twelve floats as bytes, so a rounding difference in the last bit fails, and so
// would 0 against -0. Use it where a value must have been copied or put back unchanged; a value
// reached by undoing a delta needs expectNear.
void expectSameBits(const Transform& a, const Transform& b) {
    float x[12], y[12];
    toWorld(a, x);
    toWorld(b, y);
    EXPECT_EQ(std::memcmp(x, y, sizeof x), 0);
}

// Positions are not the enum's own numbers: Environment stands at position 1 but has enum value 4,
// so a cast cannot replace these two functions.
TEST(SubStateCategoryTest, PositionsFollowTheFiveNameOrder) {
    const struct {
        int32_t position;
        SubStateCategory category;
    } rows[] = {{0, C::Lights}, {1, C::Environment}, {2, C::Materials}, {3, C::Objects}, {4, C::Post}};
    for (const auto& r : rows) {
        EXPECT_EQ(categoryAtPosition(r.position), r.category);
        EXPECT_EQ(positionOfCategory(r.category), r.position);
    }
    // 7 lies outside the five categories and has no position, which is reported as -1.
    EXPECT_EQ(positionOfCategory(SubStateCategory(7)), -1);
}

class SubStateStoreTest : public SceneStatesTest {
protected:
    // Store and host point at each other. The host belongs to the base class and so already exists
    // when the store's initialiser takes its address; the scene has to be handed over separately
    // before object recordings can reach the tree.
    SubStateStoreTest() {
        store.setScene(scene.get());
        host.store = &store;
    }
    SubStateStore store{&host};
};

TEST_F(SubStateStoreTest, FirstChangeWritesTheOldValueIntoEveryLightsSubState) {
    LightEx& l = light();
    Property& intensity = *l.prop(kLightIntensity);
    // Set directly and not recorded, so the store's current map is still empty and 1 is the old
    // value that the first recording sees.
    intensity.setValue(floatValue(1));
    store.createEmptySubState(A, C::Lights);
    store.createEmptySubState(B, C::Lights);

    change(store, intensity, floatValue(2));
    for (const QString& n : {A, B}) {
        // The count is checked before the subscript below, because operator[] on a map would
        // insert a missing entry and hide that nothing was seeded.
        ASSERT_EQ(store.lightSubStates[n].count(&intensity), 1u);
        EXPECT_EQ(store.lightSubStates[n][&intensity], floatValue(1));
    }
    EXPECT_EQ(store.currentLights[&intensity], floatValue(2));
    EXPECT_TRUE(store.isModified(C::Lights));

    change(store, intensity, floatValue(3));
    // The second change, 2 to 3, must not seed again: both sub-states already hold 1, and
    // overwriting it with 2 would lose the value they stand for.
    EXPECT_EQ(store.lightSubStates[A][&intensity], floatValue(1));
    EXPECT_EQ(store.lightSubStates[B][&intensity], floatValue(1));
    EXPECT_EQ(store.currentLights[&intensity], floatValue(3));

    // Capture, then switch back and forth; the same sub-state twice sets nothing the second time.
    store.captureSubState("C", C::Lights);
    EXPECT_FALSE(store.isModified(C::Lights));
    EXPECT_EQ(store.lightSubStates["C"][&intensity], floatValue(3));
    SetLog sets;
    l.addObserver(&sets);
    store.applySubState(A, C::Lights);
    EXPECT_EQ(intensity.value(), floatValue(1));
    // The first apply took the intensity from 3 to 1 and left the current values equal to A's, so
    // the exact comparison stops this one and the observer has seen one set in all.
    store.applySubState(A, C::Lights);
    EXPECT_EQ(sets.names.size(), 1u);
    store.applySubState("C", C::Lights);
    EXPECT_EQ(intensity.value(), floatValue(3));
    EXPECT_EQ(store.appliedName(C::Lights), "C");
    // The observer lives on the stack and the light belongs to the fixture, so it must be detached
    // before it goes out of scope.
    l.removeObserver(&sets);
}

TEST_F(SubStateStoreTest, OwnerAndFlagWordChooseTheCategory) {
    LightEx& lamp = light();
    LightEx& sun = light(true);
    LightEx& defaultSun = light();
    // This light was made like the ordinary lamp; being named as the scene's sun is what takes it
    // from Lights to Environment.
    scene->lights().setEnvSun(&defaultSun);
    Variant colour;
    colour.setColor(0.1f, 0.2f, 0.3f);
    struct Row {
        const char* what;
        Property* property;
        Variant value;
        int category;  // -1: not recorded
    } rows[] = {
        {"light", lamp.prop(kLightIntensity), floatValue(5), int(C::Lights)},
        {"marked sun", sun.prop(kLightIntensity), floatValue(5), int(C::Environment)},
        {"scene's sun", defaultSun.prop(kLightIntensity), floatValue(5), int(C::Environment)},
        {"environment option", renderer.env_color, colour, int(C::Environment)},
        {"cloud option", renderer.env_cloud_enable, Variant(true), int(C::Environment)},
        {"material render option", renderer.mtl_override_color, colour, int(C::Materials)},
        {"post option", post.exposure, floatValue(1.5f), int(C::Post)},
        {"post option flagged 8", post.skip_denoising, Variant(true), -1},
        {"renderer option of no category", renderer.num_gi_bounces, Variant(int32_t(4)), -1},
    };
    for (const Row& r : rows) {
        // A fresh store for each row keeps the counts at 0 or 1; with a shared one, earlier rows
        // would leave entries and flags behind.
        SubStateStore s(&host);
        s.createEmptySubState(A, C::Lights);
        s.createEmptySubState(A, C::Environment);
        s.createEmptySubState(A, C::Materials);
        s.createEmptySubState(A, C::Post);
        ASSERT_NE(r.property, nullptr) << r.what;
        change(s, *r.property, r.value);
        // Both arrays are indexed by the category's enum value, so their order must follow the
        // enum. The objects slot is null because that category has no property map, and the loop
        // skips it before dereferencing.
        const PropertyValueMap* current[] = {&s.currentLights, nullptr, &s.currentMaterialRenderOptions,
                                             &s.currentPost, &s.currentEnvironment};
        SubStateStore::Named<PropertyValueMap>* subs[] = {&s.lightSubStates, nullptr, &s.materialRenderOptionSubStates,
                                                          &s.postSubStates, &s.environmentSubStates};
        for (int c = 0; c < kSubStateCategoryCount; ++c) {
            if (c == int(C::Objects)) continue;
            // For a row with category -1 no index matches, so the checks below demand empty maps
            // and zero flags everywhere.
            const bool chosen = c == r.category;
            EXPECT_EQ(current[c]->size(), chosen ? 1u : 0u) << r.what << " category " << c;
            EXPECT_EQ((*subs[c])[A].size(), chosen ? 1u : 0u) << r.what << " category " << c;
            EXPECT_EQ(s.flags(SubStateCategory(c)), chosen ? kSubStateModified : 0) << r.what << " category " << c;
        }
    }
}

TEST_F(SubStateStoreTest, PropertyMapsFollowRegistrationOrder) {
    PropertyValueMap map;
    // Inserted backwards; read in registration order.
    for (int32_t slot = kRendererOptionCount; slot >= 1; --slot) map.emplace(renderer.atSlot(slot), Variant());
    // Starts below the first registration index, which is 0 although slots are counted from 1, so
    // the first comparison passes too.
    int32_t last = -1;
    for (const auto& [p, v] : map) {
        EXPECT_GT(p->description().registrationIndex, last);
        last = p->description().registrationIndex;
    }
    EXPECT_EQ(map.begin()->first->description().registrationIndex, 0);
}

TEST_F(SubStateStoreTest, MovingAParentRecordsTheWholeSubtreeWithoutDisturbingIt) {
    const int32_t parent = mesh("parent");
    const int32_t child = mesh("child", parent, nullptr, 2);
    const int32_t grandchild = mesh("grandchild", child, nullptr, 3);
    // A pivot off the origin is needed to see the turn: a zero pivot would stay zero under any
    // rotation.
    tree().objects[child].pivot[0] = 1;
    store.createEmptySubState(A, C::Objects);
    const int32_t all[] = {parent, child, grandchild};
    Transform before[3];
    for (int k = 0; k < 3; ++k) before[k] = world(all[k]);

    // A rotation of 90 degrees about z and a shift, as a move action applies it.
    Transform delta;
    // Vectors multiply from the left, so the rows are the images of the axes: x goes to (0, 1, 0)
    // and y to (-1, 0, 0).
    delta.m = TsUtils::Matrix{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    delta.offs = TsUtils::Vector{5, 0, 0};
    const TsUtils::Table<int32_t> list = ids({parent});
    // Mode 0 expects the objects to have moved already; the store finds the earlier transforms by
    // undoing delta, so the move comes first and the same delta is passed on.
    moveBy(list, delta);
    Transform after[3];
    float instanceAfter[3][12];
    for (int k = 0; k < 3; ++k) {
        after[k] = world(all[k]);
        toWorld(instanceOf(all[k])->transform, instanceAfter[k]);
    }

    store.recordObjectTransforms(&list, delta, 0);

    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(store.transformSubStates[A].count(all[k]), 1u);
        // The old transform is recomputed by undoing the move and may be off by rounding, while
        // the current one is read from the tree and must match exactly.
        expectNear(store.transformSubStates[A][all[k]], before[k]);
        expectSameBits(store.currentTransforms[all[k]], after[k]);
        // Recording leaves the objects, their instances and the live link alone.
        expectSameBits(world(all[k]), after[k]);
        float instanceNow[12];
        toWorld(instanceOf(all[k])->transform, instanceNow);
        EXPECT_EQ(std::memcmp(instanceNow, instanceAfter[k], sizeof instanceNow), 0);
    }
    EXPECT_EQ(sender.sends, 0);
    // The child's pivot (1, 0, 0) turned with it.
    const PivotValue p = store.currentPivots[child];
    EXPECT_NEAR(p[0], 0, 1e-6f);
    EXPECT_NEAR(p[1], 1, 1e-6f);
    EXPECT_NEAR(p[2], 0, 1e-6f);
    // The sub-state keeps the pivot as it stood before the turn.
    const PivotValue old = store.pivotSubStates[A][child];
    EXPECT_NEAR(old[0], 1, 1e-6f);
    EXPECT_NEAR(old[1], 0, 1e-6f);
    EXPECT_TRUE(store.isModified(C::Objects));

    // A second move keeps the first old values.
    moveBy(list, translation(1, 0, 0));
    store.recordObjectTransforms(&list, translation(1, 0, 0), 0);
    // The sub-state still has the transform from before the first move, not the one between the
    // two moves.
    expectNear(store.transformSubStates[A][parent], before[0]);
    expectSameBits(store.currentTransforms[parent], world(parent));
}

TEST_F(SubStateStoreTest, RecordingAMoveAndItsUndoAddsNoDrift) {
    // Two equal objects take the same odd turn and its undo; only the first is recorded.
    const int32_t recorded = mesh("recorded", -1, nullptr, 0.3f);
    const int32_t twin = mesh("twin", -1, nullptr, 0.3f);
    tree().objects[recorded].pivot[0] = tree().objects[twin].pivot[0] = 0.7f;
    store.createEmptySubState(A, C::Objects);
    // Sine and cosine are rounded to float, so the turn followed by its inverse need not return
    // exactly to the start. The twin takes the same rounding, and any difference between the two
    // objects can then only come from recording.
    const float c = std::cos(0.6457718f), s = std::sin(0.6457718f);
    Transform turn;
    turn.m = TsUtils::Matrix{{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
    Transform back = turn;
    // Inverts in place. The turn has no offset, so inverting the 3x3 part alone gives the whole
    // undo.
    ASSERT_TRUE(invertMatrix(back.m));
    const TsUtils::Table<int32_t> one = ids({recorded}), other = ids({twin});
    const Transform start = world(recorded);

    moveBy(one, turn);
    store.recordObjectTransforms(&one, turn, 0);
    moveBy(one, back);
    store.recordObjectTransforms(&one, back, 0);
    moveBy(other, turn);
    moveBy(other, back);

    expectSameBits(world(recorded), world(twin));
    expectSameBits(store.currentTransforms[recorded], world(twin));
    expectNear(store.transformSubStates[A][recorded], start);
    EXPECT_EQ(sender.sends, 0);
}

TEST_F(SubStateStoreTest, PlacementDragWritesSubStatesAtTheStartAndCurrentValuesAtTheEnd) {
    const int32_t o = mesh("placed");
    store.createEmptySubState(A, C::Objects);
    const Transform start = world(o);
    const TsUtils::Table<int32_t> list = ids({o});
    // Mode 1 runs before the drag and seeds the sub-states from where the object stands; the
    // current maps stay empty because the new place is not known yet.
    store.recordObjectTransforms(&list, Transform::identity(), 1);
    expectSameBits(store.transformSubStates[A][o], start);
    EXPECT_TRUE(store.currentTransforms.empty());
    EXPECT_TRUE(store.currentPivots.empty());

    // B is created between the two recordings, so it would be filled if mode 2 seeded sub-states.
    // It must stay empty, since the start position is no longer at hand by then.
    store.createEmptySubState(B, C::Objects);
    moveBy(list, translation(0, 4, 0));
    store.recordObjectTransforms(&list, Transform::identity(), 2);
    EXPECT_TRUE(store.transformSubStates[B].empty());
    expectSameBits(store.currentTransforms[o], world(o));
    EXPECT_EQ(store.currentPivots.count(o), 1u);
}

TEST_F(SubStateStoreTest, NoListMeansTheSelection) {
    const int32_t a = mesh("a");
    const int32_t b = mesh("b", -1, nullptr, 3);
    scene->selectObjects(ids({b}), 1, nullptr, nullptr);
    store.recordObjectTransforms(nullptr, Transform::identity(), 2);
    EXPECT_EQ(store.currentTransforms.count(b), 1u);
    EXPECT_EQ(store.currentTransforms.count(a), 0u);
}

TEST_F(SubStateStoreTest, PivotMoveWritesThePivotBeforeTheMove) {
    const int32_t o = mesh("o");
    tree().objects[o].pivot[1] = 2;
    store.createEmptySubState(A, C::Objects);
    const float delta[3] = {1, 0, 0};
    tree().movePivot(o, delta, 0);
    const TsUtils::Table<int32_t> list = ids({o});
    // The pivot has already moved, so the old value is the present one less delta: (1, 2, 0) - (1,
    // 0, 0) = (0, 2, 0).
    store.recordPivotChange(&list, delta);
    EXPECT_EQ(store.pivotSubStates[A][o], (PivotValue{0, 2, 0}));
    EXPECT_EQ(store.currentPivots[o], (PivotValue{1, 2, 0}));
    EXPECT_TRUE(store.isModified(C::Objects));
}

TEST_F(SubStateStoreTest, ObjectSubStateDifferingOnlyInVisibilityChangesOnlyVisibility) {
    const int32_t o = mesh("o");
    const int32_t other = mesh("other", -1, nullptr, 2);
    // The current maps are primed by hand so that the transforms in A equal them and visibility is
    // the one difference left to apply.
    store.currentTransforms[o] = world(o);
    store.currentVisibility[o] = true;
    store.setObjectSubState(A, store.currentTransforms, {{o, false}}, {});
    store.applySubState(A, C::Objects);
    EXPECT_EQ(host.count("moved " + std::to_string(o)), 0);
    EXPECT_EQ(host.count("hide " + std::to_string(o)), 1);
    EXPECT_EQ(instanceOf(o)->instanceMask & 0x7F, 0u);
    EXPECT_EQ(instanceOf(other)->instanceMask & 0x7F, 0x7Fu);
    EXPECT_EQ(store.currentVisibility, (ObjectVisibilityMap{{o, false}}));
    EXPECT_EQ(store.appliedName(C::Objects), A);
    EXPECT_FALSE(store.isModified(C::Objects));
}

TEST_F(SubStateStoreTest, AppliedObjectSubStatePlacesObjectsAndPivots) {
    const int32_t o = mesh("o");
    Transform turned;
    turned.m = TsUtils::Matrix{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    turned.offs = TsUtils::Vector{3, 0, 0};
    // Pivot (0, 1, 0) in world orientation is (1, 0, 0) in the turned object's own axes.
    store.setObjectSubState(A, {{o, turned}}, {}, {{o, PivotValue{0, 1, 0}}});
    host.tool = 2;
    scene->selectObjects(ids({o}), 1, nullptr, nullptr);
    // Cleared after the selection, so that the log holds only what the apply causes.
    host.log.clear();
    store.applySubState(A, C::Objects);
    expectNear(world(o), turned);
    expectNear(instanceOf(o)->transform, turned);
    // Depends on the transform being applied before the pivot, as the log order below also shows:
    // the world pivot is taken back through the object's new orientation. Through the old,
    // unturned one it would have stayed (0, 1, 0).
    EXPECT_NEAR(tree().objects[o].pivot[0], 1, 1e-6f);
    EXPECT_NEAR(tree().objects[o].pivot[1], 0, 1e-6f);
    const std::vector<std::string> expected = {"moved " + std::to_string(o), "gizmo", "pivots " + std::to_string(o),
                                               "gizmo"};
    EXPECT_EQ(host.log, expected);
    EXPECT_EQ(sender.sends, 0);
    // Again: equal to the current values, nothing moves.
    host.log.clear();
    // Raised by hand to show that equal values alone stop the second apply, even when the category
    // counts as modified.
    store.flags(C::Objects) |= kSubStateModified;
    store.applySubState(A, C::Objects);
    EXPECT_TRUE(host.log.empty());
}

// A state read from a scene-changes file holds the pivots of the objects it moved as they
// stood; applying it to the reopened scene moves no pivot and so marks none as changed (the
// next save would write a pivot entry the first did not have).
TEST_F(SubStateStoreTest, APivotTheStateHoldsAsItStandsIsNotMarkedMoved) {
    const int32_t o = mesh("o");
    Transform moved = world(o);
    moved.offs = TsUtils::Vector{0.25f, 0, 1};
    // The store's current pivot map is empty and so differs from this one; what must prevent the
    // mark is that the object's own pivot is already (0, 0, 0).
    store.setObjectSubState(A, {{o, moved}}, {}, {{o, PivotValue{0, 0, 0}}});
    store.applySubState(A, C::Objects);
    EXPECT_EQ(host.count("moved " + std::to_string(o)), 1);
    EXPECT_EQ(host.count("pivots " + std::to_string(o)), 0) << "the pivot stayed where it was";
    // A pivot that does move is marked.
    host.log.clear();
    store.setObjectSubState(B, {{o, moved}}, {}, {{o, PivotValue{0, 2, 0}}});
    store.applySubState(B, C::Objects);
    EXPECT_EQ(host.count("pivots " + std::to_string(o)), 1);
    EXPECT_NEAR(tree().objects[o].pivot[1], 2, 1e-6f);
}

TEST_F(SubStateStoreTest, UnknownObjectsNameEmptiesTheCurrentMaps) {
    const int32_t o = mesh("o");
    store.currentTransforms[o] = world(o);
    store.currentVisibility[o] = true;
    store.currentPivots[o] = PivotValue{0, 0, 0};
    // No sub-state has this name. The apply leaves an empty entry for it in all three maps and the
    // current maps become empty as well, yet no move, hide or pivot call reaches the host.
    store.applySubState("X", C::Objects);
    EXPECT_TRUE(store.currentTransforms.empty());
    EXPECT_TRUE(store.currentVisibility.empty());
    EXPECT_TRUE(store.currentPivots.empty());
    EXPECT_EQ(store.transformSubStates.count("X"), 1u);
    EXPECT_EQ(store.visibilitySubStates.count("X"), 1u);
    EXPECT_EQ(store.pivotSubStates.count("X"), 1u);
    EXPECT_TRUE(host.log.empty());
}

TEST_F(SubStateStoreTest, MaterialsCaptureCollectsAndApplyRestoresBeforeTheOptions) {
    MaterialAssignmentEntry e;
    e.objectIndex = 4;
    e.subtreeMaterial = 2;
    // Assignments are not recorded as they change; the capture collects them from the host, so the
    // entry is placed there.
    host.assignments.entries.add(e);
    Variant colour;
    colour.setColor(0.9f, 0.1f, 0.1f);
    change(store, *renderer.mtl_override_color, colour);
    store.captureSubState(A, C::Materials);
    ASSERT_TRUE(store.materialAssignmentSubStates[A]);
    EXPECT_EQ(store.materialAssignmentSubStates[A]->count(), 1);
    EXPECT_EQ(store.materialAssignmentSubStates[A]->entries[0].subtreeMaterial, 2);
    EXPECT_EQ(store.materialRenderOptionSubStates[A][renderer.mtl_override_color], colour);
    EXPECT_FALSE(store.isModified(C::Materials));

    Variant grey;
    grey.setColor(0.5f, 0.5f, 0.5f);
    // Makes the current options differ from A's; otherwise the apply would find them equal and
    // have no colour to bring back.
    change(store, *renderer.mtl_override_color, grey);
    host.log.clear();
    store.applySubState(A, C::Materials);
    EXPECT_EQ(host.log, std::vector<std::string>{"restore 1"});
    EXPECT_EQ(renderer.mtl_override_color->value(), colour);
}

TEST_F(SubStateStoreTest, RenameMovesEveryMapOfTheCategoryOnly) {
    store.createEmptySubState(A, C::Objects);
    store.createEmptySubState(A, C::Lights);
    store.createEmptySubState(A, C::Materials);
    // Holding the shared pointer lets the check after the rename prove that the same table moved
    // to the new name, not a copy or a new empty one.
    const SharedMaterialAssignments table = store.materialAssignmentSubStates[A];
    store.renameSubState(A, B, C::Objects);
    EXPECT_EQ(store.transformSubStates.count(A) + store.visibilitySubStates.count(A) + store.pivotSubStates.count(A),
              0u);
    EXPECT_EQ(store.transformSubStates.count(B) + store.visibilitySubStates.count(B) + store.pivotSubStates.count(B),
              3u);
    // Lights also has a sub-state called A, and names are separate per category, so renaming in
    // Objects must leave it.
    EXPECT_EQ(store.lightSubStates.count(A), 1u);
    store.renameSubState(A, B, C::Materials);
    EXPECT_EQ(store.materialAssignmentSubStates[B], table);
    // The reserved name stands for no sub-state, so creating one under it adds nothing.
    store.createEmptySubState(kNoneSubStateName, C::Post);
    EXPECT_TRUE(store.postSubStates.empty());
}

}  // namespace
}  // namespace nebx::testing
