/*
 * Checks the names a camera transition blends between and what each blended step does to the
 * scene. The name tests build a transition from a small track and compare its two sets of five
 * names. The blend tests fill the store with sub-states, run applyTransition for one category or
 * interpolateSceneStates for all five, and then read properties, world transforms and the host's
 * log. They also read what the store keeps afterwards (current values, applied name, modified
 * flag), because a later apply or a repeated step depends on it.
 */
#include "src/scene_states/scene_state_transition.h"

#include <gtest/gtest.h>

#include <cmath>

#include "src/properties/nebx_date_time.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene_states/scene_states_fixture_test.h"
#include "src/scene_states/scene_states_helpers_test.h"

namespace nebx::testing {
namespace {

using C = SubStateCategory;

// Joins the five names with single spaces in position order, so a table row can state the expected
// result for all categories as one string such as "L1 E2 M2 O1 P2".
std::string text(const FiveNames& names) {
    std::string s;
    for (const QString& n : names) s += (s.empty() ? "" : " ") + n.toStdString();
    return s;
}

class SceneStateTransitionTest : public ManagedSceneStatesTest {
protected:
    // The date and time tests need this light type: on a plain light() a blended date is left
    // alone, as ADateWithoutItsTimeMovesAgainstThePresentTime checks.
    LightEx& sun() {
        LightEx& l = light(true);
        l.prop(kLightType)->setValue(Variant(int32_t(10)));
        return l;
    }
};

// Items of a camera track: cameras with their linked state, pauses, and the transition.
struct Item {
    // Only 'c' makes an item a camera in the test loop; 'p' merely takes up a position, and 't'
    // also supplies the identity the transition is looked up by.
    char kind;  // 'c' camera, 'p' pause, 't' the transition
    int32_t state = -1;
};

// For each category the from name is that of the nearest earlier camera that sets it, and the to
// name is that of the first camera afterwards. A NONE on one side takes the other side's name.
// With S1 before and S2 after, lights have no earlier name, so both sides become L3, while
// environment has no later one, so both stay E2.
TEST_F(SceneStateTransitionTest, NamesComeFromTheNearestCamerasThatSetEachCategory) {
    manager.states = {
        {"S0", five("L1", "E1", "M1", "O1", "P1")},
        {"S1", five(kNone, "E2", "M2", kNone, "P2")},
        {"S2", five("L3", kNone, kNone, "O3", kNone)},
    };
    // The expected strings list lights, environment, materials, objects and post, in that order.
    const struct Row {
        const char* what;
        std::vector<Item> track;
        const char* from;
        const char* to;
    } rows[] = {
        {"blend to the next camera; a category it leaves alone is held",
         {{'c', 0}, {'t'}, {'c', 1}},
         "L1 E1 M1 O1 P1",
         "L1 E2 M2 O1 P2"},
        {"no earlier camera set it: switched early to the later state",
         {{'c', 1}, {'t'}, {'c', 2}},
         "L3 E2 M2 O3 P2",
         "L3 E2 M2 O3 P2"},
        {"the next camera is not linked: everything held",
         {{'c', 0}, {'t'}, {'c', -1}},
         "L1 E1 M1 O1 P1",
         "L1 E1 M1 O1 P1"},
        {"a pause between is skipped, and an earlier camera setting it is found further back",
         {{'c', 0}, {'c', 1}, {'t'}, {'p'}, {'c', 2}},
         "L1 E2 M2 O1 P2",
         "L3 E2 M2 O3 P2"},
        {"the first camera after says NONE and wins over a later one",
         {{'c', 0}, {'t'}, {'c', 1}, {'c', 2}},
         "L1 E1 M1 O1 P1",
         "L1 E2 M2 O1 P2"},
        {"a state index outside the list counts as none",
         {{'c', 7}, {'t'}, {'c', 0}},
         "L1 E1 M1 O1 P1",
         "L1 E1 M1 O1 P1"},
        {"nothing linked", {{'c', -1}, {'t'}, {'p'}}, "NONE NONE NONE NONE NONE", "NONE NONE NONE NONE NONE"},
    };
    for (const Row& row : rows) {
        std::vector<TransitionTrackItem> items;
        // Only the addresses matter: each gives its item a distinct identity, and the ints are
        // never read. The size limits a row to 16 items.
        int anchors[16] = {};
        const void* transition = nullptr;
        for (size_t i = 0; i < row.track.size(); ++i) {
            const Item& it = row.track[i];
            items.push_back({&anchors[i], it.kind == 'c', it.state});
            if (it.kind == 't') transition = &anchors[i];
        }
        const SceneStateTransition t(transition, items, manager);
        EXPECT_EQ(text(t.fromNames), row.from) << row.what;
        EXPECT_EQ(text(t.toNames), row.to) << row.what;
        // The "nothing linked" row expects the same ten NONEs as a transition that is not in the
        // list, so only the index tells the two cases apart.
        EXPECT_GE(t.index, 0) << row.what;
    }

    // A transition missing from the list leaves every category alone.
    int other = 0;
    // The single item is a camera linked to S0, which sets every category, so the NONEs below come
    // from the transition not being found and not from a lack of linked states.
    const SceneStateTransition missing(&other, {{nullptr, true, 0}}, manager);
    EXPECT_EQ(missing.index, -1);
    EXPECT_EQ(text(missing.fromNames), "NONE NONE NONE NONE NONE");
    EXPECT_EQ(text(missing.toNames), "NONE NONE NONE NONE NONE");
}

// Exposure goes from 1 to 3, so 0.25 gives 1.5 and 0.75 gives 2.5. The boolean stays true even
// past the halfway point.
TEST_F(SceneStateTransitionTest, FloatPostOptionBlendsAndABooleanHoldsTheFromValue) {
    Property& exposure = *post.exposure;
    Property& hsl = *post.hsl_correction_on;
    Property& contrast = *post.contrast;
    const Variant contrastBefore = contrast.value();
    store().postSubStates["P1"] = {{&exposure, floatValue(1)}, {&hsl, Variant(true)}};
    store().postSubStates["P2"] = {
        {&exposure, floatValue(3)}, {&hsl, Variant(false)}, {&contrast, floatValue(9)}};
    // Name and flag are set beforehand so that the checks after the blend prove that it cleared
    // both.
    store().setAppliedName(C::Post, "P1");
    store().flags(C::Post) |= kSubStateModified;

    for (float progress : {0.25f, 0.75f}) {
        store().applyTransition("P1", "P2", progress, C::Post);
        EXPECT_NEAR(exposure.value().asFloat(), 1.0f + 2.0f * progress, 1e-6f);
        EXPECT_EQ(hsl.value(), Variant(true));
    }
    // Only in the to sub-state: neither set nor kept.
    EXPECT_EQ(contrast.value(), contrastBefore);
    // Two entries, exposure and the held boolean; the kept exposure is that of the last step, 1 +
    // 2 * 0.75.
    EXPECT_EQ(store().currentPost.size(), 2u);
    EXPECT_NEAR(store().currentPost[&exposure].asFloat(), 2.5f, 1e-6f);
    EXPECT_EQ(store().appliedName(C::Post), QString());
    EXPECT_FALSE(store().isModified(C::Post));

    // The scene shows a blend: applying P1 again applies it in full.
    store().applySubState("P1", C::Post);
    EXPECT_EQ(exposure.value(), floatValue(1));
}

// Camera A sets no lights and B sets "L", so both names resolve to "L". There is nothing to blend
// between, and the value is 4 even at progress 0.
TEST_F(SceneStateTransitionTest, LightsSetOnlyByTheLaterCameraApplyInFullAllTheWay) {
    LightEx& l = light();
    Property& intensity = *l.prop(kLightIntensity);
    // The starting value differs from both sub-states, so a step that applied nothing would show.
    intensity.setValue(floatValue(1));
    store().lightSubStates["L"] = {{&intensity, floatValue(4)}};
    store().lightSubStates["L1"] = {{&intensity, floatValue(2)}};
    manager.states = {{"A", five(kNone, kNone, kNone, kNone, kNone)},
                      {"B", five("L", kNone, kNone, kNone, kNone)},
                      {"C", five("L1", kNone, kNone, kNone, kNone)}};
    int a = 0, t = 0, b = 0;
    for (float progress : {0.0f, 0.5f, 1.0f}) {
        const SceneStateTransition step(&t, {{&a, true, 0}, {&t, false, -1}, {&b, true, 1}}, manager);
        interpolateSceneStates(store(), step.fromNames, step.toNames, progress);
        EXPECT_EQ(intensity.value(), floatValue(4)) << progress;
        // Unlike a blend between two different names, which leaves the applied name empty, a
        // sub-state applied in full keeps its name.
        EXPECT_EQ(store().appliedName(C::Lights), "L");
    }
    // L1 towards a camera that is not linked: L1 is held.
    for (float progress : {0.1f, 0.9f}) {
        // State 2 is "C", which sets L1. The unlinked camera gives NONE, so the to name falls back
        // to L1 as well.
        const SceneStateTransition step(&t, {{&a, true, 2}, {&t, false, -1}, {&b, true, -1}}, manager);
        interpolateSceneStates(store(), step.fromNames, step.toNames, progress);
        EXPECT_EQ(intensity.value(), floatValue(2)) << progress;
    }
}

TEST_F(SceneStateTransitionTest, MaterialsKeepTheFromSubStateAndNoneForBothDoesNothing) {
    MaterialAssignmentEntry e;
    e.objectIndex = 1;
    auto m1 = std::make_shared<TableOfModifiedMaterialAssignment>();
    // The same entry goes in twice so that the table sizes differ: the log shows the entry count,
    // and "restore 2" can only come from M1, as M2 is empty.
    m1->entries.add(e);
    m1->entries.add(e);
    store().materialAssignmentSubStates["M1"] = m1;
    store().materialAssignmentSubStates["M2"] = std::make_shared<TableOfModifiedMaterialAssignment>();
    store().applyTransition("M1", "M2", 0.5f, C::Materials);
    EXPECT_EQ(host.log, std::vector<std::string>{"restore 2"});
    EXPECT_EQ(store().appliedName(C::Materials), "M1");

    host.log.clear();
    // With NONE on both sides the step must leave the category's bookkeeping alone too, so a flag
    // set here has to survive it.
    store().flags(C::Post) |= kSubStateModified;
    store().applyTransition(kNone, kNone, 0.5f, C::Post);
    EXPECT_TRUE(store().isModified(C::Post));
    EXPECT_TRUE(host.log.empty());
}

// Date and time are joined into one moment before blending. From 23:00 on 31 December to 1:00 on 1
// January is 7200 seconds, so half way is midnight; blending the clock time alone would give noon.
TEST_F(SceneStateTransitionTest, SunDateAndTimeMoveAsOneMomentInWholeSeconds) {
    const struct Row {
        const char* what;
        // Written as day, month, year.
        Date fromDate;
        Time fromTime;
        Date toDate;
        Time toTime;
        // A fraction of a second is dropped toward the from moment: 3 seconds at 0.5 is 1.5, which
        // becomes 1 forward (10:00:01) and -1 backward (10:00:02). The centuries row spans about
        // 6.4 billion seconds, more than 32 bits can count.
        float progress;
        Date date;
        Time time;
    } rows[] = {
        {"midnight and the new year",
         {31, 12, 2025},
         {23, 0, 0},
         {1, 1, 2026},
         {1, 0, 0},
         0.5f,
         {1, 1, 2026},
         {0, 0, 0}},
        {"backwards", {1, 1, 2026}, {1, 0, 0}, {31, 12, 2025}, {23, 0, 0}, 0.25f, {1, 1, 2026}, {0, 30, 0}},
        {"a leap day", {28, 2, 2024}, {12, 0, 0}, {1, 3, 2024}, {12, 0, 0}, 0.5f, {29, 2, 2024}, {12, 0, 0}},
        {"truncated to whole seconds",
         {5, 6, 2020},
         {10, 0, 0},
         {5, 6, 2020},
         {10, 0, 3},
         0.5f,
         {5, 6, 2020},
         {10, 0, 1}},
        {"truncated toward zero going back",
         {5, 6, 2020},
         {10, 0, 3},
         {5, 6, 2020},
         {10, 0, 0},
         0.5f,
         {5, 6, 2020},
         {10, 0, 2}},
        {"across the centuries",
         {1, 3, 1899},
         {0, 0, 0},
         {1, 3, 2101},
         {0, 0, 0},
         1.0f,
         {1, 3, 2101},
         {0, 0, 0}},
    };
    LightEx& s = sun();
    Property& date = *s.prop(kLightDate);
    Property& time = *s.prop(kLightTime);
    for (const Row& row : rows) {
        // Both sub-states are replaced for each row, so no date or time from an earlier row takes
        // part in the blend.
        store().environmentSubStates["E1"] = {{&date, row.fromDate.toVariant()},
                                              {&time, row.fromTime.toVariant()}};
        store().environmentSubStates["E2"] = {{&date, row.toDate.toVariant()},
                                              {&time, row.toTime.toVariant()}};
        store().applyTransition("E1", "E2", row.progress, C::Environment);
        const Date d = Date::fromVariant(date.value());
        const Time t = Time::fromVariant(time.value());
        EXPECT_EQ(d, row.date) << row.what << ": " << d.day << "." << d.month << "." << d.year;
        EXPECT_EQ(t, row.time) << row.what << ": " << t.hours << ":" << t.minutes << ":" << t.seconds;
        EXPECT_EQ(store().currentEnvironment.size(), 2u) << row.what;
    }
}

TEST_F(SceneStateTransitionTest, ADateWithoutItsTimeMovesAgainstThePresentTime) {
    LightEx& s = sun();
    Property& date = *s.prop(kLightDate);
    Property& time = *s.prop(kLightTime);
    // Neither sub-state holds a time, so this one stands in at both ends. Ten days at 0.5 are five
    // whole days, which gives 6 January with the clock still at 10:30.
    time.setValue(Variant::time(10, 30, 0));
    store().environmentSubStates["E1"] = {{&date, Variant::date(1, 1, 2020)}};
    store().environmentSubStates["E2"] = {{&date, Variant::date(11, 1, 2020)}};
    store().applyTransition("E1", "E2", 0.5f, C::Environment);
    EXPECT_EQ(date.value(), Variant::date(6, 1, 2020));
    EXPECT_EQ(time.value(), Variant::time(10, 30, 0));
    EXPECT_EQ(store().currentEnvironment.count(&date), 1u);
    // The time is kept along with the date although no sub-state names it, since the two are set
    // as one moment.
    EXPECT_EQ(store().currentEnvironment.count(&time), 1u);

    // A date of a light that is not the sun is left alone and not kept.
    LightEx& other = light();
    Property& otherDate = *other.prop(kLightDate);
    const Variant before = otherDate.value();
    store().lightSubStates["L1"] = {{&otherDate, Variant::date(1, 1, 1990)}};
    store().lightSubStates["L2"] = {{&otherDate, Variant::date(1, 1, 2000)}};
    store().applyTransition("L1", "L2", 0.5f, C::Lights);
    EXPECT_EQ(otherDate.value(), before);
    EXPECT_TRUE(store().currentLights.empty());
}

TEST_F(SceneStateTransitionTest, ObjectsGlideAndPivotsFollowWhileVisibilityKeepsTheFromState) {
    const int32_t moved = mesh("moved");
    const int32_t fromOnly = mesh("fromOnly");
    const int32_t toOnly = mesh("toOnly");
    Transform scaled;
    // A quarter turn about z with a scale of 2. Both sub-states share it, so only the offset
    // moves: from (1, 0, 0) to (5, -4, 2), a quarter of the way is (2, -1, 0.5).
    scaled.m = TsUtils::Matrix{{{0, 2, 0}, {-2, 0, 0}, {0, 0, 2}}};
    scaled.offs = TsUtils::Vector{1, 0, 0};
    Transform shifted = scaled;
    shifted.offs = TsUtils::Vector{5, -4, 2};
    Transform fromOnlyT;
    fromOnlyT.offs = TsUtils::Vector{0, 7, 0};
    const Transform toOnlyBefore = world(toOnly);
    Transform toOnlyT;
    toOnlyT.offs = TsUtils::Vector{9, 9, 9};
    store().setObjectSubState("O1", {{moved, scaled}, {fromOnly, fromOnlyT}}, {{moved, false}},
                              {{moved, PivotValue{0, 0, 0}}});
    store().setObjectSubState("O2", {{moved, shifted}, {toOnly, toOnlyT}}, {{moved, true}},
                              {{moved, PivotValue{4, 0, 0}}});

    store().applyTransition("O1", "O2", 0.25f, C::Objects);
    Transform expected = scaled;
    expected.offs = TsUtils::Vector{2, -1, 0.5f};
    expectNear(world(moved), expected);
    expectNear(world(fromOnly), fromOnlyT);
    expectNear(world(toOnly), toOnlyBefore);
    // An object found only in the to sub-state is neither moved nor kept, so the two kept
    // transforms are those of moved and fromOnly.
    EXPECT_EQ(store().currentTransforms.count(toOnly), 0u);
    EXPECT_EQ(store().currentTransforms.size(), 2u);
    // O1 hides the object and O2 shows it; before the last step O1 decides.
    EXPECT_EQ(host.hidden.count(moved), 1u);
    // World pivot (1, 0, 0) in the object's own axes: the inverse of the turned, doubled matrix.
    EXPECT_NEAR(tree().objects[moved].pivot[0], 0.0f, 1e-6f);
    // The matrix rows are the object's axes in the world: -0.5 times the second row (-2, 0, 0)
    // gives back (1, 0, 0). Using the transposed matrix would turn the sign.
    EXPECT_NEAR(tree().objects[moved].pivot[1], -0.5f, 1e-6f);
    EXPECT_NEAR(store().currentPivots[moved][0], 1.0f, 1e-6f);
    EXPECT_EQ(store().appliedName(C::Objects), QString());
    EXPECT_EQ(sender.sends, 0);

    // A second step at the same progress moves nothing, and touches no pivot or visibility.
    host.log.clear();
    store().applyTransition("O1", "O2", 0.25f, C::Objects);
    // The message is evaluated only when the check fails, and then the log has a first entry to
    // show.
    EXPECT_TRUE(host.log.empty()) << host.log.front();
}

// The last step of a transition is the later state exactly: the switches, the visibility and
// the materials held until then, and what only the later sub-state holds, take its values.
TEST_F(SceneStateTransitionTest, TheLastStepIsTheLaterStateWithItsSwitchesVisibilityAndMaterials) {
    Property& exposure = *post.exposure;
    Property& hsl = *post.hsl_correction_on;
    Property& contrast = *post.contrast;
    store().postSubStates["P1"] = {{&exposure, floatValue(1)}, {&hsl, Variant(true)}};
    store().postSubStates["P2"] = {
        {&exposure, floatValue(3)}, {&hsl, Variant(false)}, {&contrast, floatValue(9)}};
    const int32_t box = mesh("box");
    store().setObjectSubState("O1", {}, {{box, true}}, {});
    store().setObjectSubState("O2", {}, {{box, false}}, {});
    MaterialAssignmentEntry e;
    e.objectIndex = box;
    store().materialAssignmentSubStates["M1"] = std::make_shared<TableOfModifiedMaterialAssignment>();
    store().materialAssignmentSubStates["M2"] = std::make_shared<TableOfModifiedMaterialAssignment>();
    store().materialAssignmentSubStates["M2"]->entries.add(e);
    // Lights and environment are NONE on both sides, so the steps leave them alone.
    const FiveNames from = five(kNone, kNone, "M1", "O1", "P1");
    const FiveNames to = five(kNone, kNone, "M2", "O2", "P2");

    interpolateSceneStates(store(), from, to, 0.9f);
    EXPECT_EQ(hsl.value(), Variant(true));
    EXPECT_EQ(host.hidden.count(box), 0u);
    // M1's table is empty and M2's has one entry, so the count in the log tells which of them was
    // applied.
    EXPECT_EQ(host.count("restore 0"), 1);

    interpolateSceneStates(store(), from, to, 1.0f);
    EXPECT_EQ(exposure.value(), floatValue(3));
    EXPECT_EQ(hsl.value(), Variant(false));
    EXPECT_EQ(contrast.value(), floatValue(9));
    EXPECT_EQ(host.hidden.count(box), 1u);
    EXPECT_EQ(host.count("restore 1"), 1);
    // After the full step the later names count as applied, whereas a partial blend of objects or
    // post leaves the name empty.
    for (C c : {C::Materials, C::Objects, C::Post})
        EXPECT_EQ(store().appliedName(c), QString(c == C::Materials ? "M2" : c == C::Objects ? "O2" : "P2"));
}

// Blended pivots re-place the gizmo once more at the end of the step, when objects are selected
// and a transform tool (move, rotate, scale, pivot) is active.
TEST_F(SceneStateTransitionTest, PivotSubStatesRePlaceTheGizmoOfASelectionUnderATransformTool) {
    const int32_t moved = mesh("moved");
    store().setObjectSubState("O1", {}, {}, {{moved, PivotValue{0, 0, 0}}});
    store().setObjectSubState("O2", {}, {}, {{moved, PivotValue{0, 0, 0}}});
    // The kept pivot already equals both ends of the blend, so no pivot has to move and the log
    // counts just the re-placement at the end of the step.
    store().currentPivots[moved] = PivotValue{0, 0, 0};
    // Tools 2 to 5 re-place the gizmo, their neighbours 1 and 8 do not, and the last row repeats
    // tool 2 without a selection.
    const struct {
        int32_t tool;
        bool selected;
        int gizmos;
    } rows[] = {{1, true, 0}, {2, true, 1}, {3, true, 1}, {4, true, 1},
                {5, true, 1}, {8, true, 0}, {2, false, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tool);
        TsUtils::Table<int32_t> ids;
        if (row.selected) ids.add(moved);
        scene->selectObjects(ids, 1, nullptr, nullptr);
        host.tool = row.tool;
        // Cleared after selecting, so that anything the selection itself logs is not counted.
        host.log.clear();
        store().applyTransition("O1", "O2", 0.5f, C::Objects);
        EXPECT_EQ(host.count("gizmo"), row.gizmos);
    }
}

// Exposure has different ends and is set on every step, even to the same value. The held boolean
// and the contrast, equal at both ends, are already in place after the first step and are not set
// again.
TEST_F(SceneStateTransitionTest, ARepeatedStepSetsOnlyWhatTheBlendMoves) {
    Property& exposure = *post.exposure;
    Property& hsl = *post.hsl_correction_on;
    Property& contrast = *post.contrast;
    store().postSubStates["P1"] = {
        {&exposure, floatValue(1)}, {&hsl, Variant(true)}, {&contrast, floatValue(0.5f)}};
    store().postSubStates["P2"] = {
        {&exposure, floatValue(3)}, {&hsl, Variant(false)}, {&contrast, floatValue(0.5f)}};
    LightEx& s = sun();
    Property& date = *s.prop(kLightDate);
    Property& time = *s.prop(kLightTime);
    store().environmentSubStates["E1"] = {{&date, Variant::date(1, 1, 2020)},
                                          {&time, Variant::time(8, 0, 0)}};
    store().environmentSubStates["E2"] = {{&date, Variant::date(1, 1, 2020)},
                                          {&time, Variant::time(18, 0, 0)}};

    // The first steps run before the observers are attached, so the log holds the repeated ones
    // alone.
    store().applyTransition("P1", "P2", 0.5f, C::Post);
    store().applyTransition("E1", "E2", 0.5f, C::Environment);
    SetLog sets;
    post.ownerPart.addObserver(&sets);
    s.addObserver(&sets);
    store().applyTransition("P1", "P2", 0.5f, C::Post);
    store().applyTransition("E1", "E2", 0.5f, C::Environment);
    // The log is a local of this test, so it is detached before it goes out of scope.
    post.ownerPart.removeObserver(&sets);
    s.removeObserver(&sets);
    // The date is the same at both ends but is still set, ahead of the time, because the two move
    // as one moment. Halfway from 8:00 to 18:00 is 13:00.
    const std::vector<std::string> expected = {exposure.description().name.c_str(), "date", "time"};
    EXPECT_EQ(sets.names, expected);
    EXPECT_EQ(time.value(), Variant::time(13, 0, 0));
}

}  // namespace
}  // namespace nebx::testing
