/*
 * Checks the timeline's animation kinds and the assembled timeline: durations, easing, sun dates,
 * resets, and what disappears when a camera is deleted. A local QObject serves as parent and frees
 * what the create functions return. Deletions run through deleteLater, so the test that needs them
 * delivers the deferred events by hand before looking at its weak pointers.
 */
#include "src/animation/application_animations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>

#include "src/animation/camera_config.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"

namespace nebx {
namespace {

// Deletions come in a chain: the camera's posts its animation's, and that one posts its
// transitions'. Several rounds let the chain run to its end without an event loop.
void drainDeferredDeletes() {
    for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Times are in milliseconds and should ascend, since the last one decides the animation's length.
// The parent owns the camera.
CameraConfig* cameraWithKeys(QObject* parent, std::initializer_list<float> times) {
    auto* camera = new CameraConfig(parent);
    for (float t : times) {
        CameraKeyframe k;
        k.time = t;
        camera->keyframes.push_back(k);
    }
    return camera;
}

TEST(ApplicationAnimations, TransitionsAndPausesLastAtLeastATenth) {
    QObject app;
    EXPECT_DOUBLE_EQ(createNullAnimation(&app, 0)->duration(), 0.1);
    EXPECT_DOUBLE_EQ(createNullAnimation(&app, 2)->duration(), 2.0);
    // Null ends are accepted: the transition gets its length and parent but is not playable.
    auto* t = createCameraTransition(&app, nullptr, nullptr, 0);
    EXPECT_DOUBLE_EQ(t->duration(), 0.1);
    EXPECT_EQ(t->parent(), &app);
    EXPECT_FALSE(t->isPlayable());
}

TEST(ApplicationAnimations, CameraAnimationLastsUntilTheLastKeyframe) {
    QObject app;
    // The scene length of 9 is ignored here, because a new camera does not stand for a scene
    // camera.
    EXPECT_DOUBLE_EQ(createCameraAnimation(&app, cameraWithKeys(&app, {0, 2500}), 9)->duration(), 2.5);
    EXPECT_EQ(createCameraAnimation(&app, cameraWithKeys(&app, {0}), 9)->duration(), 0.0);
    CameraConfig* scene = cameraWithKeys(&app, {0});
    // With a scene camera index the keyframes no longer matter, and the single key that gave 0
    // above now gives the scene's 9.
    scene->sceneCameraIndex = 0;
    EXPECT_EQ(createCameraAnimation(&app, scene, 9)->duration(), 9.0);
    EXPECT_EQ(createCameraAnimation(&app, nullptr, 9), nullptr);
    CameraAnimation* anim = createCameraAnimation(&app, cameraWithKeys(&app, {0, 500, 1000}), 0);
    // The range in seconds decides: 1 s at 24 fps is 24 frames, not the 3 keyframes.
    EXPECT_EQ(anim->frameCount(), 24);  // the duration's frames
    EXPECT_EQ(anim->camera->keyframes.size(), 3u);
}

TEST(ApplicationAnimations, RenameFollowsTheCamera) {
    QObject app;
    CameraConfig* camera = cameraWithKeys(&app, {0, 1000});
    camera->setObjectName("Front");
    CameraAnimation* anim = createCameraAnimation(&app, camera, 0);
    EXPECT_EQ(anim->objectName(), "Front");
    camera->setObjectName("Back");
    EXPECT_EQ(anim->objectName(), "Back");
}

TEST(ApplicationAnimations, DeletingACameraTakesItsAnimationAndTransitions) {
    QObject app;
    CameraConfig* gone = cameraWithKeys(&app, {0, 1000});
    CameraConfig* kept = cameraWithKeys(&app, {0, 1000});
    QPointer<CameraAnimation> a = createCameraAnimation(&app, gone, 0);
    QPointer<CameraAnimation> b = createCameraAnimation(&app, kept, 0);
    // One transition ends at the doomed animation and the other starts from it, so both
    // connections are tried. The third touches only the kept camera and has to survive.
    QPointer<CameraTransitionAnimation> into = createCameraTransition(&app, b, a, 1);
    QPointer<CameraTransitionAnimation> out = createCameraTransition(&app, a, b, 1);
    QPointer<CameraTransitionAnimation> other = createCameraTransition(&app, b, b, 1);
    EXPECT_TRUE(out->isPlayable());
    EXPECT_FALSE(other->isPlayable());  // both ends the same
    // Declared after app and so destroyed before it, while the animations it lists still exist.
    AnimationGroupSequential track;
    track.insertAnimation(a);
    track.insertAnimation(out);
    track.insertAnimation(b);
    gone->deleteLater();
    drainDeferredDeletes();
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(into.isNull());
    EXPECT_TRUE(out.isNull());
    EXPECT_FALSE(b.isNull());
    EXPECT_FALSE(other.isNull());
    // Nothing was removed from the track by hand; the destroyed children left it themselves.
    EXPECT_EQ(track.animations(), QList<Animation*>{b.data()});
}

TEST(ApplicationAnimations, TransitionProgressIsEased) {
    QObject app;
    auto* t = createCameraTransition(&app, nullptr, nullptr, 2);
    // Linear by default, so 1 s of 2 is 0.5, and times outside the range stop at 0 and 1.
    EXPECT_DOUBLE_EQ(t->progress(1), 0.5);
    EXPECT_DOUBLE_EQ(t->progress(-1), 0.0);
    EXPECT_DOUBLE_EQ(t->progress(5), 1.0);
    t->easingType = 1;  // in-quad
    // In-quad squares the progress, 0.5 * 0.5 = 0.25. Out-quad mirrors it, 1 - 0.25 = 0.75.
    EXPECT_DOUBLE_EQ(t->progress(1), 0.25);
    t->easingType = 2;  // out-quad
    EXPECT_DOUBLE_EQ(t->progress(1), 0.75);
}

TEST(SceneAnimation, ClearResetsFlagsNamesAndCamera) {
    SceneAnimation scene;
    QSignalSpy cams(&scene, &SceneAnimation::camIndexChanged);
    scene.setRange(0, 4);
    scene.setStartOffset(1);
    scene.useFlags = kAnimateLights | kAnimateObjects;
    // Lights 0x2 and objects 0x4 make 0x6. The frame interpolation bit, 0x100, lies above the low
    // byte and would be masked out.
    EXPECT_EQ(scene.sequenceMask(), 0x6);
    scene.names << "a";
    scene.clear();
    EXPECT_EQ(cams.count(), 0);  // was 0 already
    scene.setCamIndex(2);
    scene.clear();
    // One emission for the change to 2 and one for the return to 0 by clear().
    ASSERT_EQ(cams.count(), 2);
    EXPECT_EQ(cams.last().at(0).toInt(), 0);
    EXPECT_EQ(scene.useFlags, 511);
    EXPECT_TRUE(scene.names.isEmpty());
    EXPECT_EQ(scene.duration(), 0.0);
    EXPECT_EQ(scene.startOffset(), 0.0);
}

TEST(SunAnimation, DateAndTimeRunInWholeSeconds) {
    SunKey key;
    key.startDay = key.endDay = 1;
    key.startMonth = key.endMonth = 6;
    key.startYear = key.endYear = 2024;
    key.startHour = 6;
    key.endHour = 18;
    // Half of the 12 hours from 6:00 is 6 hours, which lands on noon exactly. A result floored one
    // second short would read 11:59:59.
    const SunDateTime noon = SunAnimation::dateTimeAt(key, 3, 6);
    EXPECT_EQ(noon.hour, 12);
    EXPECT_EQ(noon.minute, 0);
    EXPECT_EQ(noon.second, 0);
    EXPECT_EQ(noon.day, 1);
    EXPECT_EQ(noon.month, 6);
    // Across midnight and the end of February of a leap year.
    key.startDay = 28;
    key.startMonth = 2;
    key.startHour = 12;
    key.endDay = 1;
    key.endMonth = 3;
    key.endHour = 12;
    // From 28 February 12:00 to 1 March 12:00 is two days in 2024, so halfway is the 29th at noon.
    // In a common year it would be one day, with its middle at midnight.
    const SunDateTime mid = SunAnimation::dateTimeAt(key, 1, 2);
    EXPECT_EQ(mid.day, 29);
    EXPECT_EQ(mid.month, 2);
    EXPECT_EQ(mid.hour, 12);
    EXPECT_EQ(SunAnimation::dateTimeAt(key, 1, 0).day, 28);  // no duration: the start
}

TEST(SunAnimation, ApplyTimeSetsTheLightsProperties) {
    PropertyDescription dateDesc, timeDesc;
    dateDesc.name = "date";
    dateDesc.type = VariantType::Date;
    timeDesc.name = "time";
    timeDesc.type = VariantType::Time;
    Property date(dateDesc, nullptr), time(timeDesc, nullptr);
    SunAnimation sun;
    sun.setRange(0, 6);
    SunKey key;
    key.lightIndex = 3;
    key.startMonth = key.endMonth = 6;
    key.startHour = 6;
    key.endHour = 18;
    sun.sunKeys.add(key);
    key.lightIndex = 4;  // not a sun light
    sun.sunKeys.add(key);
    int asked = 0;
    // Returning false makes applyTime skip that key and go on, so the lookup is asked twice
    // although one light is set.
    sun.applyTime(3, [&](int32_t light, Property** d, Property** t) {
        ++asked;
        if (light != 3) return false;
        *d = &date;
        *t = &time;
        return true;
    });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(time.value(), Variant::time(12, 0, 0));
    // Day 1 and year 2000 are SunKey's defaults; only the month was set.
    EXPECT_EQ(date.value(), Variant::date(1, 6, 2000));
    sun.clear();
    EXPECT_EQ(sun.sunKeys.count(), 0);
    EXPECT_EQ(sun.duration(), 0.0);
}

}  // namespace
}  // namespace nebx

#include "src/animation/app_timeline.h"

namespace nebx {
namespace {

TEST(AppTimeline, ClosingASceneKeepsOnlyTheSunInItsTrack) {
    // Declared before the timeline, so the animations it owns outlive the tracks that list them.
    QObject app;
    AppTimeline timeline;
    EXPECT_TRUE(timeline.scene.isUnbounded());
    EXPECT_EQ(timeline.tracks.animations(),
              (QList<Animation*>{&timeline.sceneTrack, &timeline.cameraTrack, &timeline.sunTrack}));
    CameraAnimation* anim = createCameraAnimation(&app, cameraWithKeys(&app, {0, 2000}), 0);
    timeline.cameraTrack.insertAnimation(anim);
    timeline.cameraTrack.insertAnimation(createNullAnimation(&app, 1));
    // The camera track lasts 2 + 1 = 3 s and the other two are empty, so the parallel group spans
    // 3.
    EXPECT_DOUBLE_EQ(timeline.tracks.duration(), 3.0);
    timeline.sun.sunKeys.add(SunKey{});
    // Clearing the sun drops its keys and range, yet the sun itself must be back in its track,
    // ready for the next scene.
    timeline.closeScene();
    EXPECT_EQ(timeline.cameraTrack.animationCount(), 0);
    EXPECT_EQ(timeline.sunTrack.animations(), QList<Animation*>{&timeline.sun});
    EXPECT_EQ(timeline.sun.sunKeys.count(), 0);
    EXPECT_EQ(timeline.tracks.duration(), 0.0);
}

}  // namespace
}  // namespace nebx
