// The timeline members and the object reference they use for sun keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

// The scene's and the document's headers before Qt's, which define "slots" away.
#include "src/scene/scene_graph.h"
#include "src/scene/scene_objects_fixture_test.h"
#include "src/scene_changes/config_document.h"
// Then Qt's.
#include "src/animation/app_timeline.h"
#include "src/scene_changes/config_app_model_test.h"

namespace nebx {
namespace {

using testing::AppModel;

// Runs the timeline through the real writer and reader, with AppModel standing for the application
// and recording the calls the reader makes. The scene has two meshes, reachable as "Lights/Sun"
// and "Lights/Lamp", which serve as targets for sun keys and object references.
class ConfigAnimationTest : public testing::SceneObjectsTest {
protected:
    ConfigAnimationTest() {
        group("Lights");
        sunObject = mesh("Sun", 0);
        lampObject = mesh("Lamp", 0);
    }

    // Returning a std::string copies the text before the local writer, which owns what c_str()
    // points into, is destroyed.
    std::string save(const AppTimeline& timeline, const AppModel& app, int32_t w = 1920, int32_t h = 1080) {
        ConfigSaveImpl writer(nullptr);
        writer.setScene(scene.get());
        writer.addAnimation(timeline, w, h, app);
        return writer.text().c_str();
    }
    // Returns void because ASSERT_TRUE needs that. A failed parse leaves only this function, so
    // the test goes on with an unchanged timeline and is marked as failed.
    void load(const std::string& text, AppTimeline& timeline, AppModel& app) {
        ConfigLoadImpl reader(nullptr);
        reader.setScene(scene.get());
        ASSERT_TRUE(reader.loadFromMemory(text.data(), text.size(), "t.kestrix").isOk()) << text;
        reader.loadAnimation(timeline, app);
    }
    // Sums up a track as one comparable string, such as "camera:Front,transition,pause". A camera
    // item must have its camera set, since its name is read without a check.
    static std::string types(const AnimationGroup& track) {
        std::string s;
        for (const Animation* a : track.animations()) {
            s += s.empty() ? "" : ",";
            if (qobject_cast<const CameraAnimation*>(a))
                s += "camera:" + static_cast<const CameraAnimation*>(a)->camera->objectName().toStdString();
            else if (qobject_cast<const CameraTransitionAnimation*>(a))
                s += "transition";
            else if (qobject_cast<const NullAnimation*>(a))
                s += "pause";
            else if (qobject_cast<const SceneAnimation*>(a))
                s += "scene";
            else if (qobject_cast<const SunAnimation*>(a))
                s += "sun";
        }
        return s;
    }

    // Scene indices, set in the constructor; -1 is also what resolveObjectReference returns for no
    // match.
    int32_t sunObject = -1;
    int32_t lampObject = -1;
};

// A new timeline has a duration of 0, so the writer returns before adding even the resolution
// passed to save.
TEST_F(ConfigAnimationTest, AnEmptyTimelineWritesNothing) {
    AppTimeline timeline;
    AppModel app;
    EXPECT_EQ(save(timeline, app), "{}");
}

// Saves a timeline that uses each kind of item, loads it into a fresh one and saves that again.
// Equal texts show that nothing the writer stores is lost or altered on the way through the
// reader.
TEST_F(ConfigAnimationTest, AFullTimelineRoundTripsByteForByte) {
    AppTimeline timeline;
    AppModel app;
    CameraConfig* a = app.addCamera("Front");
    CameraConfig* b = app.addCamera("Back", 3);
    NullAnimation* pause = app.createNullAnimation();
    // Chosen because 1.4 has no exact binary form: passed through a float it would become about
    // 1.39999998, and the check for "1.4," below would fail.
    pause->setRange(0, 1.4);
    // The track already holds the scene animation, so index 0 puts the pause in front of it.
    timeline.sceneTrack.insertAnimation(pause, 0);
    timeline.scene.setRange(0, 4);
    timeline.scene.useFlags = kAnimateCamera | kAnimateObjects | kAnimateFrameInterpolation;
    CameraAnimation* front = app.createCameraAnimation(a);
    // Only the start of the blend is known here; setTo below gives it its end once the second
    // camera item exists.
    CameraTransitionAnimation* blend = app.createCameraTransition(front);
    // Index 2 of the easing names, expected in the text as "out_quad".
    blend->easingType = 2;
    CameraAnimation* back = app.createCameraAnimation(b);
    back->setStartOffset(0.25);
    blend->setTo(back);
    // The casts give the elements one common type, without which the initializer list could not be
    // deduced.
    for (Animation* item :
         {static_cast<Animation*>(front), static_cast<Animation*>(blend), static_cast<Animation*>(back),
          static_cast<Animation*>(app.createNullAnimation())})
        timeline.cameraTrack.insertAnimation(item);
    timeline.sun.setRange(0, 6);
    SunKey key;
    key.lightIndex = sunObject;
    // startSecond is not set, nor endMinute below; the start is expected in the text with a 0 in
    // last place.
    key.startYear = 2021, key.startMonth = 6, key.startDay = 21, key.startHour = 12, key.startMinute = 30;
    key.endYear = 2021, key.endMonth = 6, key.endDay = 21, key.endHour = 18, key.endSecond = 5;
    timeline.sun.sunKeys.add(key);
    timeline.tracks.setFps(30, false);
    timeline.tracks.setStartOffset(0.5);
    timeline.tracks.setEndOffset(1.0);
    // Index 2 is the sun track, the last in the file's track order.
    app.enabled[2] = false;
    const std::string first = save(timeline, app);
    EXPECT_NE(first.find("\"scene_name\": \"Lights/Sun\""), std::string::npos) << first;
    EXPECT_NE(first.find("\"sun_datetime_start\": [2021, 6, 21, 12, 30, 0]"), std::string::npos);
    EXPECT_NE(first.find("\"interpolation\": \"out_quad\""), std::string::npos);
    EXPECT_NE(first.find("\"duration\": 1.4,"), std::string::npos);

    AppTimeline again;
    // The scene animation's length comes from the loaded scene, not from the file.
    again.scene.setRange(0, 4);
    // The file refers to cameras by name only, so both must exist in the new app before the load;
    // a missing one would cut the camera track short.
    AppModel app2;
    app2.addCamera("Front");
    app2.addCamera("Back", 3);
    load(first, again, app2);
    EXPECT_EQ(types(again.sceneTrack), "pause,scene");
    EXPECT_EQ(types(again.cameraTrack), "camera:Front,transition,camera:Back,pause");
    EXPECT_EQ(types(again.sunTrack), "sun");
    auto* transition = qobject_cast<CameraTransitionAnimation*>(again.cameraTrack.animations()[1]);
    // The blend must point at the very item that follows it in the track, not merely at one with
    // the same camera.
    EXPECT_EQ(transition->to(), again.cameraTrack.animations()[2]);
    EXPECT_EQ(transition->easingType, 2);
    EXPECT_FALSE(app2.enabled[2]);
    // One entry shows that the reader reported the resolution exactly once, with the default size
    // of save.
    EXPECT_EQ(app2.resolutionCalls, std::vector<std::string>{"1920x1080"});
    ASSERT_EQ(again.sun.sunKeys.count(), 1);
    EXPECT_EQ(again.sun.sunKeys[0].lightIndex, sunObject);
    EXPECT_EQ(again.sun.sunKeys[0].endSecond, 5);
    // Covers what has no check of its own above, such as the use flags, the trims, the frame rate
    // and the length of the pause.
    EXPECT_EQ(save(again, app2), first);
}

// A shot's length comes back to the last bit: narrowed to a float, a shot of three frames at
// 30 frames a second ended a hair after its third frame, so that the cut's frame still showed
// the shot before.
TEST_F(ConfigAnimationTest, ShotLengthsComeBackExactlySoThatCutsStayOnTheirFrames) {
    AppTimeline timeline;
    AppModel app;
    // Three and five frames, eight in all. As a float, 3 / 30.0 becomes about 0.1000000015,
    // slightly past the time of frame 3.
    const double lengths[] = {3 / 30.0, 5 / 30.0};
    for (const char* name : {"First", "Second"}) {
        CameraAnimation* shot = app.createCameraAnimation(app.addCamera(name));
        // The number of shots inserted so far picks the length: 0 for "First" and 1 for "Second".
        // The insertion therefore has to come after this line.
        shot->setRange(0, lengths[timeline.cameraTrack.animations().size()]);
        timeline.cameraTrack.insertAnimation(shot);
    }
    timeline.tracks.setFps(30, false);
    // From the end back to the cut's frame: the second shot plays from its start.
    timeline.tracks.setFrame(8, true);
    timeline.tracks.setFrame(3, true);
    // Confirms that the cut is right before saving, so that a failure after the load can be put
    // down to the round trip.
    ASSERT_EQ(timeline.cameraTrack.animations()[1]->time(), 0.0);
    const std::string text = save(timeline, app);

    AppTimeline again;
    AppModel app2;
    app2.addCamera("First");
    app2.addCamera("Second");
    load(text, again, app2);
    const QList<Animation*> shots = again.cameraTrack.animations();
    ASSERT_EQ(shots.size(), 2);
    // Compares with EXPECT_EQ on purpose: EXPECT_DOUBLE_EQ would accept a difference in the last
    // bits, which is the very thing under test.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(shots[i]->duration(), lengths[i]) << i;
    // Repeats the same moves as before the save, going to the end first so that frame 3 is reached
    // backwards again.
    again.tracks.setFrame(8, true);
    again.tracks.setFrame(3, true);
    EXPECT_EQ(shots[1]->time(), shots[1]->start());
    EXPECT_EQ(save(again, app2), text);
}

// Each case gives the items of a camera track and the part of it that should survive. They cover a
// transition with no camera before it, a camera that does not exist, a type from another track,
// and an item whose type is absent or not a string.
TEST_F(ConfigAnimationTest, CameraTrackStopsAtWhatItCannotBuild) {
    struct Case {
        const char* items;
        const char* expected;
    } cases[] = {
        {R"({"type": "camera", "cam_name": "A"}, {"type": "transition"}, {"type": "camera", "cam_name": "B"})",
         "camera:A,transition,camera:B"},
        {R"({"type": "transition"}, {"type": "camera", "cam_name": "A"})", ""},
        {R"({"type": "camera", "cam_name": "A"}, {"type": "camera", "cam_name": "Gone"}, {"type": "pause"})",
         "camera:A"},
        {R"({"type": "camera", "cam_name": "A"}, {"type": "transition"}, {"type": "camera", "cam_name": "Gone"})",
         "camera:A,transition"},
        {R"({"type": "pause"}, {"type": "scene"}, {"type": "pause"})", "pause"},
        {R"({"type": "camera", "cam_name": "A"}, {"duration": 1}, {"type": "pause"})", "camera:A"},
        {R"({"type": 3}, {"type": "pause"})", ""},
    };
    for (const Case& c : cases) {
        AppTimeline timeline;
        AppModel app;
        app.addCamera("A");
        app.addCamera("B");
        // The empty object in front stands for the scene track. It puts the items at index 1, the
        // camera track, and makes up the two tracks that the reader asks for at least.
        load(std::string(R"({"animation_tracks": [{}, {"track_items": [)") + c.items + "]}]}", timeline, app);
        EXPECT_EQ(types(timeline.cameraTrack), c.expected) << c.items;
        // Matches only the case where the camera after the transition is gone. The transition
        // stays in the track, so its target must be set, and the reader sets it to the camera it
        // started from.
        if (std::string(c.expected) == "camera:A,transition") {
            auto* t = qobject_cast<CameraTransitionAnimation*>(timeline.cameraTrack.animations()[1]);
            EXPECT_EQ(t->to(), t->from());
        }
    }
}

// The scene track lists only a pause, so the reader adds the scene animation after it. The sun
// track places its animation itself, and its second "sun" item ends the track.
TEST_F(ConfigAnimationTest, TheSceneAndSunAnimationsEndTheirTracksWhenNotPlaced) {
    AppTimeline timeline;
    AppModel app;
    // Of the four keys only the first is complete. The second has a start of four values, the
    // third names an object that is not in the scene, and the fourth has a string among its
    // numbers.
    load(R"({"animation_tracks": [{"track_items": [{"type": "pause", "duration": 2}]}, {},
        {"track_on": false, "track_items": [{"type": "pause"}, {"type": "sun", "sun_keys": [
            {"scene_name": "Lights/Sun", "sun_datetime_start": [2021, 6, 21, 12, 30], "sun_datetime_end": [2021, 6, 21, 13, 0, 9]},
            {"scene_name": "Lights/Sun", "sun_datetime_start": [2021, 6, 21, 12], "sun_datetime_end": [2021, 6, 21, 13, 0]},
            {"scene_name": "Nowhere", "sun_datetime_start": [2021, 6, 21, 12, 0], "sun_datetime_end": [2021, 6, 21, 13, 0]},
            {"scene_name": "Lights/Lamp", "sun_datetime_start": [2021, 6, 21, 12, 0], "sun_datetime_end": [2021, 6, 21, 13, "0"]}
        ]}, {"type": "sun"}]}]})",
         timeline, app);
    EXPECT_EQ(types(timeline.sceneTrack), "pause,scene");
    EXPECT_EQ(timeline.sceneTrack.animations()[0]->duration(), 2.0);
    EXPECT_EQ(types(timeline.sunTrack), "pause,sun");
    EXPECT_FALSE(app.enabled[2]);
    // Also shows that the second "sun" item was not read: it has no keys, and reading it would
    // have cleared the list.
    ASSERT_EQ(timeline.sun.sunKeys.count(), 1);
    const SunKey& k = timeline.sun.sunKeys[0];
    EXPECT_EQ(k.startHour, 12);
    EXPECT_EQ(k.startMinute, 30);
    // The start was given with five values, so its second falls back to 0, while the end keeps its
    // sixth value, 9.
    EXPECT_EQ(k.startSecond, 0);
    EXPECT_EQ(k.endSecond, 9);
}

// Starts from tracks that already have content, so that anything the reader cleared or replaced by
// mistake would show.
TEST_F(ConfigAnimationTest, ShortTrackListsAndPartialResolutionsAreIgnored) {
    AppTimeline timeline;
    AppModel app;
    app.addCamera("A");
    timeline.cameraTrack.insertAnimation(app.createCameraAnimation(app.cameras[0]));
    load(R"({"animation_playback_resolution": {"animation_playback_width": 640},
        "animation_tracks": [{"track_items": []}], "animation_fps": -5})",
         timeline, app);
    // A list of one track is under the minimum of two, so even the scene track, which that entry
    // would describe, stays as it was.
    EXPECT_EQ(types(timeline.cameraTrack), "camera:A");
    EXPECT_EQ(types(timeline.sceneTrack), "scene");
    // The width of 640 is dropped for want of a height. This is checked before the second load,
    // which reports a resolution of its own.
    EXPECT_EQ(app.resolutionCalls, std::vector<std::string>{"0x0"});
    // The frame rate of -5 is refused and the timeline keeps the 24 it started with.
    EXPECT_EQ(timeline.tracks.fps(), 24.0);
    // Loads into the same timeline again: valid values replace the current ones, while the trim of
    // -1 is refused and the end offset stays 0.
    load(R"({"animation_fps": 25, "animation_trim_start": 0.5, "animation_trim_end": -1})", timeline, app);
    EXPECT_EQ(timeline.tracks.fps(), 25.0);
    EXPECT_EQ(timeline.tracks.startOffset(), 0.5);
    EXPECT_EQ(timeline.tracks.endOffset(), 0.0);
}

// Checks both directions of an object reference: how the reader turns a record into a scene index,
// and which form the writer picks for an object.
TEST_F(ConfigAnimationTest, ObjectReferencesPreferThePathAndWarnOncePerName) {
    ConfigLoadImpl reader(nullptr);
    reader.setScene(scene.get());
    // Ties id 7 of the saved file to the lamp. Id 8 is left without a mapping, so that looking it
    // up fails.
    reader.mapSavedId(7, lampObject);
    const char* text = R"({"records": [
        {"object": 7}, {"scene_name": "Lights/Sun", "object": 7}, {"scene_name": "", "object": 7},
        {"scene_name": "Gone"}, {"scene_name": "Gone"}, {"object": 8}, {"object": 8}, {}, {"object": "7"}]})";
    ASSERT_TRUE(reader.loadFromMemory(text, std::strlen(text), "o.kestrix").isOk());
    std::vector<int32_t> found;
    for (const JsonValue& r : reader.context().root["records"].GetArray())
        found.push_back(reader.context().resolveObjectReference(r));
    // The second record has both a path and an id, and the path wins: it gives the sun, not the
    // lamp behind id 7. The last record gives -1 because its id is a string and not a number.
    EXPECT_EQ(found, (std::vector<int32_t>{lampObject, sunObject, lampObject, -1, -1, -1, -1, -1, -1}));
    // "Gone" and id 8 are each looked up twice but recorded once. The records with no usable
    // reference add nothing to either count.
    EXPECT_EQ(reader.context().missingNames.count(), 1u);
    EXPECT_EQ(reader.context().missingIds.count(), 1u);

    // A new object is named by its index, every other one by its path.
    tree().graph().connect({{Graph::kMovable, lampObject}, nullptr}, {{Graph::kNewObjects, 0}, nullptr}, 0);
    ConfigSaveImpl writer(nullptr);
    writer.setScene(scene.get());
    JsonValue& root = writer.context().root;
    writer.context().writeObjectReference(root, sunObject);
    writer.context().writeObjectIdMember(root, lampObject);
    // The sun is written by path straight into the root, while the lamp appears by index inside
    // its own "object_id" object.
    EXPECT_EQ(std::string(writer.text().c_str()),
              "{\n    \"scene_name\": \"Lights/Sun\",\n    \"object_id\": {\n        \"object\": " +
                  std::to_string(lampObject) + "\n    }\n}");
}

}  // namespace
}  // namespace nebx
