// The scene-state side of a camera transition on real animations: saved cameras linked to
// states, the camera group's children, and a step of the blend.
#include <gtest/gtest.h>

// The scene's headers go before Qt's, whose keyword macros clash with their members.
#include "src/scene_states/scene_states_fixture_test.h"

#include "src/animation/app_timeline.h"
#include "src/animation/camera_config.h"
#include "src/animation/scene_state_track.h"

namespace nebx::testing {
namespace {

const QString kNone = "NONE";

class SceneStateTrackTest : public SceneStatesTest {
protected:
    SceneStateTrackTest() { manager.store.setScene(scene.get()); }
    CameraAnimation* camera(int32_t linkedState) {
        auto* config = new CameraConfig(&parent);
        config->linkedSceneState = linkedState;
        CameraKeyframe k;
        config->keyframes.push_back(k);
        return createCameraAnimation(&parent, config, 0);
    }

    QObject parent;
    AppTimeline timeline;
    SceneStateManager manager{&host};
};

TEST_F(SceneStateTrackTest, ATransitionBetweenLinkedCamerasBlendsTheirPostSubStates) {
    Property& exposure = *post.exposure;
    Property& hsl = *post.hsl_correction_on;
    manager.store.postSubStates["P1"] = {{&exposure, floatValue(1)}, {&hsl, Variant(true)}};
    manager.store.postSubStates["P2"] = {{&exposure, floatValue(3)}, {&hsl, Variant(false)}};
    manager.states = {{"Morning", FiveNames{kNone, kNone, kNone, kNone, "P1"}},
                      {"Evening", FiveNames{kNone, kNone, kNone, kNone, "P2"}}};

    CameraAnimation* a = camera(0);
    CameraAnimation* b = camera(1);
    CameraTransitionAnimation* t = createCameraTransition(&parent, a, b, 2);
    for (Animation* item : {static_cast<Animation*>(a), static_cast<Animation*>(t), static_cast<Animation*>(b)})
        timeline.cameraTrack.insertAnimation(item);

    const SceneStateTransition step = sceneStateTransitionFor(t, timeline.cameraTrack.animations(), manager);
    EXPECT_EQ(step.index, 1);
    EXPECT_EQ(step.fromNames[4], "P1");
    EXPECT_EQ(step.toNames[4], "P2");
    EXPECT_EQ(step.fromNames[0], kNone);
    interpolateSceneStates(manager.store, step.fromNames, step.toNames, float(t->progress(0.5)));
    EXPECT_NEAR(exposure.value().asFloat(), 1.5f, 1e-6f);
    EXPECT_EQ(hsl.value(), Variant(true));

    // The later camera's state gone from the list: the post sub-state is held.
    manager.states.pop_back();
    const SceneStateTransition held = sceneStateTransitionFor(t, timeline.cameraTrack.animations(), manager);
    EXPECT_EQ(held.toNames[4], "P1");
    interpolateSceneStates(manager.store, held.fromNames, held.toNames, 0.5f);
    EXPECT_EQ(exposure.value(), floatValue(1));
}

}  // namespace
}  // namespace nebx::testing
