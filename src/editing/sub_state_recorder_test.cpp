#include <gtest/gtest.h>

#include "src/editing/core_props_change_action.h"
#include "src/scene_states/scene_states_fixture_test.h"

namespace nebx::testing {
namespace {

class SubStateRecorderTest : public SceneStatesTest {
protected:
    SubStateRecorderTest() { host.store = &store; }
    ~SubStateRecorderTest() override { setSubStateRecorder(nullptr); }

    // The change an editor widget makes: the value is set, then the action is run as pushed.
    CorePropsChangeAction* changeIntensity(float to) {
        Property& p = *lamp.prop(kLightIntensity);
        auto* action = new CorePropsChangeAction(&store);
        action->addChange(&p, false, p.value(), Variant(to));
        action->redo();
        return action;
    }

    SubStateStore store{&host};
    LightEx& lamp = light();
};

TEST_F(SubStateRecorderTest, AnInstalledRecorderWritesEditsIntoTheStore) {
    Property& p = *lamp.prop(kLightIntensity);
    const Variant before = p.value();
    store.captureSubState("Look", SubStateCategory::Lights);
    setSubStateRecorder(&recordIntoSubStateStore);
    ASSERT_EQ(subStateRecorder(), &recordIntoSubStateStore);

    std::unique_ptr<CorePropsChangeAction> action(changeIntensity(6));
    EXPECT_TRUE(store.isModified(SubStateCategory::Lights));
    EXPECT_EQ(store.currentLights.at(&p), Variant(6.0f));
    // The sub-state captured before the edit keeps the value it saw.
    EXPECT_EQ(store.lightSubStates["Look"].at(&p), before);

    // The undo leaves the store as the edit found it: nothing seeded, nothing current, the
    // lights not marked modified; the redo records the edit again.
    action->undo();
    EXPECT_EQ(p.value(), before);
    EXPECT_EQ(store.currentLights.count(&p), 0u);
    EXPECT_TRUE(store.lightSubStates["Look"].empty());
    EXPECT_FALSE(store.isModified(SubStateCategory::Lights));
    action->redo();
    EXPECT_EQ(store.currentLights.at(&p), Variant(6.0f));
    EXPECT_EQ(store.lightSubStates["Look"].at(&p), before);
    EXPECT_TRUE(store.isModified(SubStateCategory::Lights));
}

TEST_F(SubStateRecorderTest, UndoKeepsWhatTheStoreHeldBeforeTheEdit) {
    setSubStateRecorder(&recordIntoSubStateStore);
    Property& p = *lamp.prop(kLightIntensity);
    std::unique_ptr<CorePropsChangeAction> first(changeIntensity(4));
    store.captureSubState("Look", SubStateCategory::Lights);
    store.flags(SubStateCategory::Lights) = kSubStateNone;  // the none flag is not the action's
    std::unique_ptr<CorePropsChangeAction> second(changeIntensity(7));
    EXPECT_EQ(store.flags(SubStateCategory::Lights), kSubStateNone | kSubStateModified);

    second->undo();
    EXPECT_EQ(p.value(), Variant(4.0f));
    EXPECT_EQ(store.currentLights.at(&p), Variant(4.0f));
    EXPECT_EQ(store.lightSubStates["Look"].at(&p), Variant(4.0f));
    EXPECT_EQ(store.flags(SubStateCategory::Lights), kSubStateNone);
    // A category the edit did not touch keeps its flags.
    store.flags(SubStateCategory::Post) = kSubStateModified;
    first->undo();
    EXPECT_EQ(store.currentLights.count(&p), 0u);
    EXPECT_EQ(store.flags(SubStateCategory::Post), kSubStateModified);
}

TEST_F(SubStateRecorderTest, NothingIsRecordedWhileSuspendedOrWithoutAStore) {
    setSubStateRecorder(nullptr);
    std::unique_ptr<CorePropsChangeAction> action(changeIntensity(6));
    EXPECT_TRUE(store.currentLights.empty());
    EXPECT_FALSE(store.isModified(SubStateCategory::Lights));

    setSubStateRecorder(&recordIntoSubStateStore);
    Property& p = *lamp.prop(kLightIntensity);
    CorePropsChangeAction storeless(nullptr);
    storeless.addChange(&p, false, p.value(), Variant(8.0f));
    storeless.redo();
    EXPECT_EQ(p.value(), Variant(8.0f));
    EXPECT_TRUE(store.currentLights.empty());
}

}  // namespace
}  // namespace nebx::testing
