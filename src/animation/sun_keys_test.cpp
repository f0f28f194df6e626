/*
 * Tests how a light of the scene gains, loses and updates its key on the timeline's sun animation,
 * and how camera animations pass a linked scene state to the transition track. The fixture makes
 * real lights in the object tree and hands the key functions a lookup that finds a light's date
 * and time by object index. The sun tests call toggleSunKey or updateSunKey and then read
 * timeline.sun, whose key table, start and duration hold the outcome. The last test needs no
 * scene: it builds camera animations under a plain QObject.
 */
#include "src/animation/sun_keys.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The scene's headers go before Qt's, whose keyword macros clash with their members.
#include "src/lights/light_scene_fixture_test.h"
#include "src/properties/property.h"
#include "src/scene/light_object.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/scene_objects_fixture_test.h"

#include "src/animation/app_timeline.h"
#include "src/animation/camera_config.h"
#include "src/animation/scene_state_track.h"

namespace nebx::testing {
namespace {

class SunKeysTest : public SceneObjectsTest {
protected:
    SunKeysTest() {
        lightRegistry();
        // The second argument is a length, not an end: the tests expect start 2 and duration 8.
        timeline.scene.setRange(2.0, 8.0);
    }
    // A light of the scene at its own object index, at the date and time given.
    int32_t sunLight(int32_t day, int32_t hour) {
        // Each light has its own heap block, so the pointers kept in the object tree hold when the
        // vector grows.
        lights.push_back(std::make_unique<LightEx>(scene.get(), true));
        LightEx& l = *lights.back();
        l.prop(kLightDate)->setValue(Variant::date(day, 6, 2021));
        l.prop(kLightTime)->setValue(Variant::time(hour, 15, 30));
        const int32_t index = group("sun");
        tree().objects[index].movable = &l;
        l.objectIndex = index;
        return index;
    }
    SunLightLookup lookup() {
        return [this](int32_t uid, Property** date, Property** time) {
            return sceneSunLight(scene.get(), uid, date, time);
        };
    }
    std::vector<int32_t> keyLights() const {
        std::vector<int32_t> v;
        for (const SunKey& k : timeline.sun.sunKeys) v.push_back(k.lightIndex);
        return v;
    }
    ~SunKeysTest() override {
        // The tree only borrows the lights. This body runs before the members are destroyed, so no
        // entry points at a freed light when the base class takes the tree down.
        for (int32_t i = 0; i < tree().count(); ++i) tree().objects[i].movable = nullptr;
    }

    std::vector<std::unique_ptr<LightEx>> lights;
    AppTimeline timeline;
};

TEST_F(SunKeysTest, OnlyALightOfTheSceneGetsAKey) {
    const int32_t plain = mesh("box");
    const int32_t removed = sunLight(1, 1);
    tree().objects[removed].flags |= kObjectDeleted;
    // Below the range, an object without a light, a deleted light, one past the end, and far
    // beyond it.
    for (int32_t uid : {-1, plain, removed, tree().count(), 1000}) {
        EXPECT_FALSE(toggleSunKey(timeline, uid, true, lookup())) << uid;
        EXPECT_FALSE(updateSunKey(timeline, uid, true, lookup())) << uid;
    }
    EXPECT_EQ(timeline.sun.sunKeys.count(), 0);
    // An empty lookup is refused as well, not called.
    EXPECT_FALSE(toggleSunKey(timeline, plain, true, SunLightLookup()));
}

TEST_F(SunKeysTest, TheFirstKeyTakesThePresentDateAndTimeAndTheSceneRange) {
    const int32_t a = sunLight(3, 7);
    ASSERT_TRUE(toggleSunKey(timeline, a, true, lookup()));
    const SunKey& k = timeline.sun.sunKeys[0];
    EXPECT_EQ(k.lightIndex, a);
    EXPECT_EQ((std::vector<int32_t>{k.startDay, k.startMonth, k.startYear, k.startHour, k.startMinute, k.startSecond}),
              (std::vector<int32_t>{3, 6, 2021, 7, 15, 30}));
    EXPECT_EQ((std::vector<int32_t>{k.endDay, k.endMonth, k.endYear, k.endHour, k.endMinute, k.endSecond}),
              (std::vector<int32_t>{3, 6, 2021, 7, 15, 30}));
    EXPECT_DOUBLE_EQ(timeline.sun.start(), 2.0);
    EXPECT_DOUBLE_EQ(timeline.sun.duration(), 8.0);
    // Switching an animated light on again changes nothing.
    EXPECT_FALSE(toggleSunKey(timeline, a, true, lookup()));
    EXPECT_EQ(timeline.sun.sunKeys.count(), 1);

    // A second key leaves the range; without a scene animation length the first gets 10 s.
    timeline.scene.setRange(0, 0);
    EXPECT_TRUE(toggleSunKey(timeline, sunLight(4, 8), true, lookup()));
    EXPECT_DOUBLE_EQ(timeline.sun.duration(), 8.0);
    // Emptying the table directly leaves no key behind, so the next one counts as a first key and
    // sets the range again.
    timeline.sun.sunKeys.setCount(0);
    EXPECT_TRUE(toggleSunKey(timeline, a, true, lookup()));
    EXPECT_DOUBLE_EQ(timeline.sun.start(), 0.0);
    EXPECT_DOUBLE_EQ(timeline.sun.duration(), 10.0);
}

TEST_F(SunKeysTest, RemovingAKeyMovesTheLastIntoItsPlace) {
    const int32_t a = sunLight(1, 1), b = sunLight(2, 2), c = sunLight(3, 3);
    for (int32_t uid : {a, b, c}) ASSERT_TRUE(toggleSunKey(timeline, uid, true, lookup()));
    // Switching off a light without a key changes nothing.
    EXPECT_FALSE(toggleSunKey(timeline, mesh("box"), false, lookup()));
    ASSERT_TRUE(toggleSunKey(timeline, a, false, lookup()));
    // Taking a out of a, b, c puts c in slot 0 and leaves b where it was.
    EXPECT_EQ(keyLights(), (std::vector<int32_t>{c, b}));
    EXPECT_EQ(timeline.sun.sunKeys[0].startDay, 3);
    ASSERT_TRUE(toggleSunKey(timeline, b, false, lookup()));
    EXPECT_EQ(keyLights(), (std::vector<int32_t>{c}));
    EXPECT_DOUBLE_EQ(timeline.sun.duration(), 8.0);
}

TEST_F(SunKeysTest, RemovingTheLastKeyLeavesTheTrackHoldingOnlyTheSunAnimation) {
    NullAnimation pause;
    // This extra entry shows that removing the last key resets the whole track, not only the sun's
    // range.
    timeline.sunTrack.insertAnimation(&pause);
    const int32_t a = sunLight(1, 1);
    ASSERT_TRUE(toggleSunKey(timeline, a, true, lookup()));
    ASSERT_TRUE(toggleSunKey(timeline, a, false, lookup()));
    EXPECT_EQ(timeline.sun.sunKeys.count(), 0);
    EXPECT_DOUBLE_EQ(timeline.sun.start(), 0.0);
    EXPECT_DOUBLE_EQ(timeline.sun.duration(), 0.0);
    ASSERT_EQ(timeline.sunTrack.animations().size(), 1);
    EXPECT_EQ(timeline.sunTrack.animations()[0], &timeline.sun);
}

TEST_F(SunKeysTest, UpdatingAKeyCopiesThePresentDateAndTimeIntoOneEnd) {
    const int32_t a = sunLight(1, 1);
    ASSERT_TRUE(toggleSunKey(timeline, a, true, lookup()));
    LightEx& l = *lights.back();
    l.prop(kLightDate)->setValue(Variant::date(20, 7, 2022));
    l.prop(kLightTime)->setValue(Variant::time(18, 5, 9));
    // The flag picks the end to write: false the end values, true the start values.
    ASSERT_TRUE(updateSunKey(timeline, a, false, lookup()));
    const SunKey& k = timeline.sun.sunKeys[0];
    EXPECT_EQ((std::vector<int32_t>{k.startDay, k.startMonth, k.startYear, k.startHour}),
              (std::vector<int32_t>{1, 6, 2021, 1}));
    EXPECT_EQ((std::vector<int32_t>{k.endDay, k.endMonth, k.endYear, k.endHour, k.endMinute, k.endSecond}),
              (std::vector<int32_t>{20, 7, 2022, 18, 5, 9}));
    ASSERT_TRUE(updateSunKey(timeline, a, true, lookup()));
    EXPECT_EQ(timeline.sun.sunKeys[0].startYear, 2022);
    // This light exists but has no key, and an update does not create one.
    EXPECT_FALSE(updateSunKey(timeline, sunLight(2, 2), true, lookup()));
}

TEST(SceneStateTrack, CameraAnimationsCarryTheirCamerasLinkedState) {
    QObject parent;
    auto* linked = new CameraConfig(&parent);
    linked->linkedSceneState = 2;
    auto* gone = new CameraConfig(&parent);
    gone->linkedSceneState = 1;
    auto* a = createCameraAnimation(&parent, linked, 0);
    auto* b = createCameraAnimation(&parent, gone, 0);
    auto* t = createCameraTransition(&parent, a, b, 1);
    auto* pause = createNullAnimation(&parent, 1);
    // Deleting a camera takes it out of its parent, so parent will not delete it twice; its
    // animation b lives on without a camera.
    delete gone;
    const std::vector<TransitionTrackItem> items = transitionTrackItems({a, t, b, pause});
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].animation, a);
    EXPECT_TRUE(items[0].camera);
    EXPECT_EQ(items[0].linkedState, 2);
    EXPECT_FALSE(items[1].camera);
    EXPECT_TRUE(items[2].camera);
    // Still a camera animation, but with its camera gone the link reads -1 instead of the 1 set
    // above.
    EXPECT_EQ(items[2].linkedState, -1);
    EXPECT_FALSE(items[3].camera);
}

}  // namespace
}  // namespace nebx::testing
