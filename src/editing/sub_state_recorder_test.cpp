#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/os/tick_count.h"
#include "src/editing/core_props_change_action.h"
#include "src/editing/scene_state_text_test.h"
#include "src/editing/undo_test_support_test.h"
#include "src/scene_states/scene_states_fixture_test.h"

namespace nebx::testing {
namespace {

class SubStateRecorderTest : public SceneStatesTest {
protected:
    SubStateRecorderTest() { host.store = &store; }
    ~SubStateRecorderTest() override {
        setSubStateRecorder(nullptr);
        kxos::setTickSource(nullptr);
    }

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

// The editor widgets set the value first, add the record, then record the change themselves;
// a drag's later steps merge into the first entry, whose undo still finds the store as the
// drag left it.
TEST_F(SubStateRecorderTest, AWidgetDragMergedIntoOneEntryUndoesToTheStoreBeforeIt) {
    Property& p = *lamp.prop(kLightIntensity);
    const Variant before = p.value();
    store.captureSubState("Look", SubStateCategory::Lights);
    setSubStateRecorder(&recordIntoSubStateStore);
    const std::string untouched = describe(store.lightSubStates["Look"]) + describe(store.currentLights);
    kxos::setTickSource(&testTick);
    g_testTick = 5000;
    const auto widgetStep = [&](float to) {
        g_testTick += 100;
        const Variant old = p.value();
        p.setValue(Variant(to));
        auto* action = new CorePropsChangeAction(&store);
        action->addChange(&p, p.isModified(), old, p.value());
        recordSubStateChange(&store, p, old);
        return action;
    };
    std::unique_ptr<CorePropsChangeAction> drag(widgetStep(3));
    for (float to : {4.0f, 5.0f}) {
        std::unique_ptr<CorePropsChangeAction> step(widgetStep(to));
        ASSERT_EQ(drag->merge(step.get()), 0);
    }
    EXPECT_EQ(store.lightSubStates["Look"].at(&p), before);
    EXPECT_EQ(store.currentLights.at(&p), Variant(5.0f));

    drag->undo();
    EXPECT_EQ(p.value(), before);
    EXPECT_EQ(describe(store.lightSubStates["Look"]) + describe(store.currentLights), untouched);
    EXPECT_FALSE(store.isModified(SubStateCategory::Lights));
    drag->redo();
    EXPECT_EQ(store.currentLights.at(&p), Variant(5.0f));
    EXPECT_EQ(store.lightSubStates["Look"].at(&p), before);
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
    // "Look" was captured after the first edit: the store has moved on from what that edit
    // left, so its undo is recorded like a change and leaves the lights modified. A category
    // the edit did not touch keeps its flags.
    store.flags(SubStateCategory::Post) = kSubStateModified;
    first->undo();
    EXPECT_EQ(store.currentLights.at(&p), p.value());
    EXPECT_EQ(store.lightSubStates["Look"].at(&p), Variant(4.0f));
    EXPECT_EQ(store.flags(SubStateCategory::Lights), kSubStateNone | kSubStateModified);
    EXPECT_EQ(store.flags(SubStateCategory::Post), kSubStateModified);
}

// What happened to the store between an edit and its undo, outside the undo history (a save's
// capture, an apply during a transition, a value recorded without an entry): putting back what
// the edit found would call the category unmodified while the scene no longer shows its
// sub-state, or drop a value the sub-states now need. The undo is recorded instead.
TEST_F(SubStateRecorderTest, AnUndoAfterTheStoreMovedOnIsRecordedLikeAChange) {
    Property& p = *lamp.prop(kLightIntensity);
    Property& bias = *lamp.prop(kLightShadowBias);
    const Variant before = p.value();
    const auto warmText = [&] {
        const auto it = store.lightSubStates.find("Warm");
        return it == store.lightSubStates.end() ? std::string("none") : describe(it->second);
    };
    struct Case {
        const char* what;
        std::function<void()> between;
        Variant lookHolds;  // the intensity the sub-state "Look" holds after the undo
    };
    const Case cases[] = {
        {"a capture into a new sub-state", [&] { store.captureSubState("Warm", SubStateCategory::Lights); },
         before},
        {"a capture over the sub-state", [&] { store.captureSubState("Look", SubStateCategory::Lights); },
         Variant(6.0f)},
        {"the sub-state applied", [&] { store.applySubState("Look", SubStateCategory::Lights); }, before},
        {"another value recorded",
         [&] { change(store, bias, Variant(bias.value().floats()[0] + 0.25f)); }, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.clearCategory(SubStateCategory::Lights);
        p.setValue(before);
        store.captureSubState("Look", SubStateCategory::Lights);
        setSubStateRecorder(&recordIntoSubStateStore);
        std::unique_ptr<CorePropsChangeAction> action(changeIntensity(6));
        c.between();
        const std::string warm = warmText();
        action->undo();
        EXPECT_EQ(p.value(), before);
        EXPECT_EQ(store.currentLights.at(&p), before);
        EXPECT_EQ(store.lightSubStates["Look"].at(&p), c.lookHolds);
        EXPECT_EQ(warmText(), warm);
        EXPECT_TRUE(store.isModified(SubStateCategory::Lights));
        store.lightSubStates.erase("Warm");
        setSubStateRecorder(nullptr);
    }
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
