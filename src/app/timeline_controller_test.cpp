// The application's timeline items: children of the application, lasting as its preference and
// its scene animation say.
#include <gtest/gtest.h>

#include <QPointer>

#include "src/animation/app_timeline.h"
#include "src/animation/camera_config.h"
#include "src/app/testdata/app_test_support.h"
#include "src/preferences/app_props.h"

namespace kestrix {
namespace {

using TimelineItems = testing::AppTest;

TEST_F(TimelineItems, FollowTheTransitionTimeAndTheSceneRange) {
    makeApp();
    // A transition time of 0 does not give an empty pause: the null animation still lasts 0.1.
    app->appProps()->setCamTransitionTime(0);
    nebx::NullAnimation* pause = app->timelineController().createNullAnimation();
    EXPECT_EQ(pause->parent(), app.get());
    EXPECT_DOUBLE_EQ(pause->duration(), 0.1);
    app->appProps()->setCamTransitionTime(2.5f);
    auto* camera = new nebx::CameraConfig(app.get(), 0);
    camera->keyframes.resize(1);
    app->timelineController().timeline().scene.setRange(1, 4);
    // The scene range of 1 to 4 gives a duration of 4.0, not the difference of 3.
    QPointer<nebx::CameraAnimation> anim = app->timelineController().createCameraAnimation(camera);
    EXPECT_EQ(anim->parent(), app.get());
    EXPECT_DOUBLE_EQ(anim->duration(), 4.0);
    nebx::CameraTransitionAnimation* transition = app->timelineController().createCameraTransition(anim, anim);
    EXPECT_DOUBLE_EQ(transition->duration(), 2.5);
    EXPECT_EQ(app->timelineController().createCameraAnimation(nullptr), nullptr);
    // The create calls above leave a single animation in the scene track, so the call with a null
    // camera added nothing to it.
    EXPECT_EQ(app->timelineController().timeline().sceneTrack.animations().size(), 1);
    // Deleting the application deletes its QObject children: the raw pointer pause dangles from
    // here on, while the QPointer anim turns null.
    app.reset();
}

}  // namespace
}  // namespace kestrix
