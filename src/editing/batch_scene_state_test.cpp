/*
 * Checks that a batch gives back the scene it started from and takes away only its own temporary
 * state. The tests that start a batch edit properties between start() and end() in place of render
 * jobs, then compare property values and the list of state names. Two of them disturb that list,
 * with a second "CURRENT" or by moving or deleting the captured state, to exercise both the index
 * and the name lookup.
 */
#include "src/editing/batch_scene_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/scene_states/scene_state_manager.h"
#include "src/scene_states/scene_states_fixture_test.h"
#include "src/scene_states/scene_states_helpers_test.h"

namespace nebx::testing {
namespace {

const QString kCurrent = kCurrentStateName;

class BatchSceneStateTest : public ManagedSceneStatesTest {
protected:
    void edit(Property& p, float v) { change(manager.store, p, floatValue(v)); }
    std::vector<std::string> stateNames() const {
        std::vector<std::string> names;
        for (const auto& s : manager.states) names.push_back(s.name.toStdString());
        return names;
    }
    float exposure() const { return post.exposure->value().asFloat(); }

    // Keeps references to the inherited manager and host, which as base members are built before
    // it and destroyed after it.
    BatchSceneState batch{manager, &host};
};

TEST_F(BatchSceneStateTest, EndingABatchThatNeverStartedDoesNothing) {
    manager.captureOriginalScene();
    // Drops whatever the capture logged, so an empty log below shows that end() left the host
    // alone.
    host.log.clear();
    EXPECT_FALSE(batch.end());
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"ORIGINAL SCENE"}));
}

TEST_F(BatchSceneStateTest, TheSceneComesBackAsItWasWhenTheBatchStarted) {
    LightEx& l = light();
    Property& intensity = *l.prop(kLightIntensity);
    manager.captureOriginalScene();
    manager.currentStateName = "ORIGINAL SCENE";
    edit(*post.exposure, 1);
    edit(intensity, 2);

    ASSERT_TRUE(batch.start());
    EXPECT_TRUE(batch.active());
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"ORIGINAL SCENE", "CURRENT"}));
    EXPECT_EQ(batch.capturedStateIndex(), 1);
    // A second start keeps the scene captured first.
    EXPECT_FALSE(batch.start());
    EXPECT_EQ(manager.states.size(), 2u);

    // The jobs change the scene.
    edit(*post.exposure, 5);
    edit(intensity, 9);

    ASSERT_TRUE(batch.end());
    EXPECT_FALSE(batch.active());
    EXPECT_FLOAT_EQ(exposure(), 1.0f);
    EXPECT_FLOAT_EQ(intensity.value().asFloat(), 2.0f);
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"ORIGINAL SCENE"}));
    EXPECT_EQ(manager.currentStateName, "ORIGINAL SCENE");
    // Removing the state is not enough: its name must also be gone from the sub-state names of
    // each category.
    for (int32_t c = 0; c < kSubStateCategoryCount; ++c)
        EXPECT_FALSE(manager.names(SubStateCategory(c)).contains(kCurrent)) << c;
    EXPECT_FALSE(batch.end());
}

TEST_F(BatchSceneStateTest, AUserStateNamedCurrentIsNotTheOneTheBatchReturnsTo) {
    // The user's own "CURRENT" look comes first in the list, with exposure 7.
    edit(*post.exposure, 7);
    manager.createSubStateFromCurrent("UserLook", SubStateCategory::Post);
    manager.insertState(0, FiveNames{kNone, kNone, kNone, kNone, "UserLook"}, kCurrent);
    edit(*post.exposure, 1);

    ASSERT_TRUE(batch.start());
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"CURRENT", "CURRENT"}));
    edit(*post.exposure, 5);
    // Index 1 still holds "CURRENT", so it decides; a search by name would stop at the user's
    // state at index 0 and remove that one.
    ASSERT_TRUE(batch.end());
    EXPECT_FLOAT_EQ(exposure(), 1.0f);
    ASSERT_EQ(manager.states.size(), 1u);
    EXPECT_EQ(manager.states[0].subState(SubStateCategory::Post), "UserLook");
}

TEST_F(BatchSceneStateTest, AMovedTemporaryStateIsFoundByNameAndAGoneOneRemovesNothing) {
    edit(*post.exposure, 1);
    ASSERT_TRUE(batch.start());
    // A state put before it during the batch: the index no longer holds "CURRENT".
    manager.insertState(0, FiveNames{kNone, kNone, kNone, kNone, kNone}, "Other");
    // Captured at 0, where "Other" now stands, so the name lookup finds it at 1.
    EXPECT_EQ(batch.capturedStateIndex(), 1);
    edit(*post.exposure, 5);
    ASSERT_TRUE(batch.end());
    EXPECT_FLOAT_EQ(exposure(), 1.0f);
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"Other"}));

    ASSERT_TRUE(batch.start());
    EXPECT_EQ(batch.capturedStateIndex(), 1);
    manager.deleteState(1);
    // "Later" takes over index 1, so the index is in range but the name differs and no "CURRENT"
    // is left.
    manager.insertState(1, FiveNames{kNone, kNone, kNone, kNone, kNone}, "Later");
    EXPECT_EQ(batch.capturedStateIndex(), -1);
    edit(*post.exposure, 5);
    // Still true, as a batch was running, but nothing is selected or removed: exposure stays 5 and
    // "Later" survives.
    ASSERT_TRUE(batch.end());
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"Other", "Later"}));
    EXPECT_FLOAT_EQ(exposure(), 5.0f);
    EXPECT_FALSE(batch.active());
}

}  // namespace
}  // namespace nebx::testing
