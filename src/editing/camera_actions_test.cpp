/*
 * Runs both camera actions against a counter and tick the tests set, so animation progress and
 * merge windows come out exact. A recorder stands in for the application's transition: redo or
 * undo hands it an action and a step, frame() runs that step, and the resulting calls are logged
 * as text and compared in order. Time passes between frames only when a test advances it, so a
 * test advances the counter first and then renders a frame. The navigation tests work on the
 * fixture's real scene camera and read the outcome from its frame and change flags.
 */
#include "src/editing/camera_actions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/editing/editing_fixture_test.h"
#include "src/scene/camera_state.h"

namespace nebx {
namespace {

using testing::EditingCoreTest;
using testing::g_testTick;
using testing::pushOrMerge;

// The performance counter the camera transitions' timers read: microseconds set by the test.
int64_t g_counterUs = 0;
// One million counts per second makes one count a microsecond, the unit that step() scales by 1e-6
// to compare with a duration in seconds.
bool frequency(int64_t* f) {
    *f = 1000000;
    return true;
}
bool counter(int64_t* c) {
    *c = g_counterUs;
    return true;
}

// The application's transition: the current action with its step, stepped by frame().
class TransitionRecorder : public CameraTransitionHost {
public:
    void setCameraTransition(SmoothChangeCameraAction* action, CameraTransitionStep step) override {
        // The step's address is what tells redo from undo; a null step, as an instant change
        // passes, is logged as "none".
        const char* kind = step == &SmoothChangeCameraAction::forwardStep    ? "forward"
                           : step == &SmoothChangeCameraAction::backwardStep ? "backward"
                                                                             : "none";
        calls.push_back(std::string("transition ") + kind);
        // A null step from an action that is not current still takes the slot, so an instant
        // change displaces a running animation. A null step from the current action empties the
        // slot.
        if (step || action != current) {
            current = action;
            currentStep = step;
        } else {
            current = nullptr;
            currentStep = nullptr;
        }
    }
    void applyCameraTransitionStep(const CameraView& from, const CameraParams& fromParams,
                                   const CameraView& to, const CameraParams& toParams,
                                   double eased) override {
        char text[96];
        // Element 9 is where viewAt puts x, so the log shows the direction of travel: "0>4" for a
        // redo, "4>0" for the undo.
        std::snprintf(text, sizeof text, "apply %g>%g fov %g>%g at %.3f", from.transform[9], to.transform[9],
                      fromParams.fieldOfView, toParams.fieldOfView, eased);
        calls.push_back(text);
    }
    void syncCamProps(bool fromLiveLink) override { calls.push_back(fromLiveLink ? "sync live" : "sync"); }
    void forgetCameraTransition(SmoothChangeCameraAction* action) override {
        calls.push_back(action == current ? "forget current" : "forget other");
        // The slot is cleared only on a match, so destroying one action leaves another's running
        // transition in place.
        if (action == current) current = nullptr, currentStep = nullptr;
    }

    // One rendered frame: steps the current transition, dropped when it finishes or has no step.
    void frame() {
        if (!current) return;
        // The step itself calls back into this host to apply the view and, on its last frame, to
        // sync, so those calls are logged before the slot is cleared.
        if (!currentStep || currentStep(*current)) current = nullptr, currentStep = nullptr;
    }

    std::vector<std::string> calls;
    SmoothChangeCameraAction* current = nullptr;
    CameraTransitionStep currentStep = nullptr;
};

// An identity rotation with x in the translation. The second and third blended values are the same
// for any x, so whether two such targets match in a merge depends on x alone.
CameraView viewAt(float x) {
    CameraView v{};
    const float t[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, 0, 0};
    std::memcpy(v.transform, t, sizeof t);
    v.blend[0] = x, v.blend[1] = 40, v.blend[2] = 1;
    v.savedCamera = -1;
    v.cameraType = -1;
    return v;
}

// Fields other than fov are the same in each block, so the bytewise comparison in merge is decided
// by fov.
CameraParams paramsWith(float fov) {
    CameraParams p{};
    p.fieldOfView = fov;
    p.fNumber = 8;
    return p;
}

class SmoothCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_counterUs = 0;
        TsUtils::setPerformanceCounterForTesting(&frequency, &counter);
    }
    void TearDown() override { TsUtils::setPerformanceCounterForTesting(nullptr, nullptr); }
    // The change starts at x 0 with fov 45. The caller owns the returned action until a stack or
    // smart pointer takes it, and it must be destroyed before the fixture's host, which its
    // destructor may call.
    SmoothChangeCameraAction* change(float toX, double duration, int32_t kind = 1, float toFov = 60) {
        return new SmoothChangeCameraAction(viewAt(0), paramsWith(45), viewAt(toX), paramsWith(toFov),
                                            duration, &host, kind);
    }
    // Moves the clock without stepping anything; the transition notices at the next frame().
    void advanceMs(int64_t ms) { g_counterUs += ms * 1000; }

    TransitionRecorder host;
};

TEST_F(SmoothCameraTest, AnimatedSwitchAndItsUndoAnimateOverTheSameDuration) {
    UndoStack stack(100);
    SmoothChangeCameraAction* action = change(4, 2.0);
    EXPECT_STREQ(action->name(), "Switch Camera");
    EXPECT_EQ(action->redo(), 0);
    EXPECT_TRUE(action->animating);
    // The action was already redone, and the single "transition forward" expected below holds only
    // if push does not run it again.
    ASSERT_TRUE(stack.push(action));
    advanceMs(1000);
    host.frame();
    advanceMs(1000);
    // Elapsed time now equals the duration, which counts as finished: the step applies the end at
    // 1.000, syncs and returns true.
    host.frame();
    EXPECT_EQ(host.current, nullptr);
    EXPECT_FALSE(action->animating);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"transition forward", "apply 0>4 fov 45>60 at 0.500",
                                                    "apply 0>4 fov 45>60 at 1.000", "sync"}));
    host.calls.clear();
    stack.undo();
    // The undo restarted the timer, so progress counts from zero again: 0.5 s of 2 s is a quarter.
    advanceMs(500);
    host.frame();  // InOutQuad at a quarter: 2 x 0.25^2
    advanceMs(1000);
    // At 1.5 s progress is 0.75, and the second half of the curve gives 1 - 2 x 0.25^2 = 0.875.
    host.frame();
    EXPECT_EQ(host.current, action);
    advanceMs(500);
    host.frame();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"transition backward", "apply 4>0 fov 60>45 at 0.125",
                                                    "apply 4>0 fov 60>45 at 0.875",
                                                    "apply 4>0 fov 60>45 at 1.000", "sync"}));
    // Destroying an animated change takes it out of the application's hands.
    host.calls.clear();
    stack.clear();
    EXPECT_EQ(host.calls, std::vector<std::string>{"forget other"});
}

TEST_F(SmoothCameraTest, DroppingAnOldAnimatedEntryLeavesTheRunningTransition) {
    UndoStack stack(1);
    SmoothChangeCameraAction* old = change(4, 1.0);
    old->redo();
    advanceMs(1000);
    host.frame();
    ASSERT_TRUE(stack.push(old));
    SmoothChangeCameraAction* running = change(8, 2.0);
    // Started before it is pushed, so it is already the current transition when the push evicts
    // the old entry.
    running->redo();
    host.calls.clear();
    ASSERT_TRUE(stack.push(running));  // the full stack destroys the old entry
    EXPECT_EQ(host.calls, std::vector<std::string>{"forget other"});
    EXPECT_EQ(host.current, running);
    advanceMs(2000);
    host.frame();
    EXPECT_EQ(host.calls.back(), "sync");  // the running change reached its target
    EXPECT_FALSE(running->animating);
    // Destroyed while it is the current transition, it is dropped.
    running->undo();
    host.calls.clear();
    stack.clear();
    EXPECT_EQ(host.calls, std::vector<std::string>{"forget current"});
    EXPECT_EQ(host.current, nullptr);
}

TEST_F(SmoothCameraTest, AnIdenticalInstantSwitchDuringTheAnimationCompletesIt) {
    UndoStack stack(100);
    SmoothChangeCameraAction* animated = change(4, 2.0);
    animated->redo();
    ASSERT_TRUE(stack.push(animated));
    advanceMs(500);
    host.frame();
    host.calls.clear();
    SmoothChangeCameraAction* instant = change(4, 0);
    // With duration 0 the redo takes the slot from the animation with a null step, then applies
    // the target and syncs within the call.
    instant->redo();  // the camera is at the target at once
    EXPECT_FALSE(pushOrMerge(stack, instant));
    EXPECT_EQ(stack.count(), 1);
    // The merge copied the instant change's duration and its finished state into the animated
    // entry.
    EXPECT_EQ(animated->duration, 0);
    EXPECT_FALSE(animated->animating);
    // The slot still refers to the instant change, whose destructor does not notify the host. With
    // a null step, frame() clears the pointer without reading through it.
    host.frame();  // drops the absorbed change without stepping it
    EXPECT_EQ(host.current, nullptr);
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"transition none", "apply 0>4 fov 45>60 at 1.000", "sync"}));
    // The entry's undo is instant now.
    host.calls.clear();
    stack.undo();
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"transition none", "apply 4>0 fov 60>45 at 1.000", "sync"}));
}

TEST_F(SmoothCameraTest, WhatIsNotAbsorbed) {
    const struct {
        const char* what;
        float toX;
        double duration;
        float toFov;
        bool finishFirst;
    } cases[] = {
        {"another target", 5, 0, 60, false},
        {"other parameters", 4, 0, 61, false},
        {"an animated change", 4, 1.0, 60, false},
        {"after the animation ended", 4, 0, 60, true},
    };
    for (const auto& c : cases) {
        std::unique_ptr<SmoothChangeCameraAction> animated(change(4, 2.0));
        animated->redo();
        if (c.finishFirst) {
            advanceMs(2000);
            host.frame();
        }
        std::unique_ptr<SmoothChangeCameraAction> newer(change(c.toX, c.duration, 1, c.toFov));
        newer->redo();
        EXPECT_NE(animated->merge(newer.get()), 0) << c.what;
        // A refused merge returns before it writes, so the duration stays 2.0.
        EXPECT_EQ(animated->duration, 2.0) << c.what;
    }
    std::unique_ptr<SmoothChangeCameraAction> animated(change(4, 2.0));
    animated->redo();
    MultiAction other(nullptr, 0);
    EXPECT_NE(animated->merge(&other), 0);
    // The first and fourth blended value, the sizes and the camera type are not compared.
    std::unique_ptr<SmoothChangeCameraAction> similar(change(4, 0));
    similar->toView.blend[0] = 99, similar->toView.extra = 3, similar->toView.renderWidth = 7;
    similar->toView.cameraType = 5;
    // The newer change was not run; merge requires only the older one to be animating.
    EXPECT_EQ(animated->merge(similar.get()), 0);
}

TEST_F(SmoothCameraTest, NamesByKind) {
    const struct {
        int32_t kind;
        const char* name;
    } cases[] = {{0, "Move Camera"},
                 {1, "Switch Camera"},
                 {2, "Level Camera"},
                 {3, "Frame Selection/Scene"},
                 {7, ""},
                 {-1, ""}};
    for (const auto& c : cases) {
        std::unique_ptr<SmoothChangeCameraAction> action(change(1, 0, c.kind));
        EXPECT_STREQ(action->name(), c.name) << c.kind;
    }
}

// ---- Navigation moves on the core's camera

class CameraMoveTest : public EditingCoreTest {
protected:
    CameraState& camera() { return *scene().activeCameraState(); }
    // The navigation moved the camera to x; the move becomes an action.
    CameraMoveAction* navigate(float x) {
        // The constructor samples the tick, so g_testTick must be set before this call.
        auto* action = new CameraMoveAction(core);
        std::memcpy(action->before, camera().frame, sizeof action->before);
        camera().frame[3][0] = x;
        std::memcpy(action->after, camera().frame, sizeof action->after);
        return action;
    }
};

TEST_F(CameraMoveTest, MovesWithinASecondBecomeOneEntry) {
    const float startX = camera().frame[3][0];
    // The window runs from the last merged move, not the entry's first: 3000 is compared with
    // 1900. The last tick wraps to 244, and unsigned subtraction still yields 500 ms, so it
    // merges.
    const struct {
        uint32_t tick;
        float x;
        int32_t entries;
    } steps[] = {
        {1000, 1, 1},
        {1900, 2, 1},         // 900 ms later: merged
        {3000, 3, 2},         // 1100 ms after the merged one: a new entry
        {0xFFFFFF00u, 4, 3},  // the counter wraps between these two
        {0xFFFFFF00u + 500, 5, 3},
    };
    UndoStack stack(100);
    for (const auto& s : steps) {
        g_testTick = s.tick;
        pushOrMerge(stack, navigate(s.x));
        EXPECT_EQ(stack.count(), s.entries) << s.tick;
    }
    EXPECT_STREQ(stack.action(0)->name(), "Camera Move");
    // The entries hold start to 2, 2 to 3 and 3 to 5, undone from the newest.
    const float expectedAfterUndo[] = {3, 2, startX};  // each entry returns to its first move's start
    ASSERT_NE(scene().gizmos(), nullptr);
    for (float x : expectedAfterUndo) {
        // Both flags are cleared before each undo, so the checks below prove that this undo set
        // them.
        camera().changed = 0;
        scene().gizmos()->changed = 0;
        stack.undo();
        EXPECT_FLOAT_EQ(camera().frame[3][0], x);
        EXPECT_EQ(camera().changed, 1);
        EXPECT_EQ(scene().gizmos()->changed, 1);  // the accumulation restarted, gizmos redrawn
    }
    stack.redo();
    // The first entry redoes to 2, not 1, because the merge replaced its end frame and kept its
    // start.
    EXPECT_FLOAT_EQ(camera().frame[3][0], 2);
    stack.redo();
    stack.redo();
    EXPECT_FLOAT_EQ(camera().frame[3][0], 5);
}

}  // namespace
}  // namespace nebx
