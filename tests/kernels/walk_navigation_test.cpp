// Keyboard walking and flying on loaded scenes: the collision queries run on the software GPU
// against the scene's structures, the walk timers on a test clock that the frames advance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "sdkutils/base/timers_locks.h"
#include "src/outputs/output_kinds.h"
#include "src/renderer/camera_parameters.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"
#include "src/scene/scene_walk.h"
#include "tests/kernels/scene_file_render_test.h"

namespace nebx::testing {
namespace {

// The test clock: microseconds, moved only by the frames.
int64_t g_now = 0;
// One million ticks per second, so a count in g_now reads as microseconds and 1000 of them make a
// millisecond.
bool clockFrequency(int64_t* f) {
    *f = 1000000;
    return true;
}
bool clockCounter(int64_t* c) {
    *c = g_now;
    return true;
}

// Builds a closed axis-aligned box from its lowest and highest corners. The corners of each face
// run counter-clockwise seen from outside, so the normals point outwards: a, b, f on the -y face
// give (1,0,0) x (1,0,1) = (0,-1,0). Keep that order when changing a face.
TriangleMesh boxMesh(V3 lo, V3 hi) {
    TriangleMesh m;
    const V3 a{lo.x, lo.y, lo.z}, b{hi.x, lo.y, lo.z}, c{hi.x, hi.y, lo.z}, d{lo.x, hi.y, lo.z};
    const V3 e{lo.x, lo.y, hi.z}, f{hi.x, lo.y, hi.z}, g{hi.x, hi.y, hi.z}, h{lo.x, hi.y, hi.z};
    m.quad(a, d, c, b);  // bottom
    m.quad(e, f, g, h);  // top
    m.quad(a, b, f, e);  // -y
    m.quad(b, c, g, f);  // +x
    m.quad(c, d, h, g);  // +y
    m.quad(d, a, e, h);  // -x
    return m;
}

// Base fixture for the walk tests. A test sets `metres` if it needs another unit, adds geometry,
// calls start(), and only then changes the walk state, because begin() renews the timers and
// switches collisions on.
class Walk : public SceneFileRender {
protected:
    void SetUp() override {
        SceneFileRender::SetUp();
        open(8, 8);
        grey = scene.diffuse({0.5f, 0.5f, 0.5f});
    }
    // The clock hooks are global to the process, so they are removed here even after a failed
    // test; otherwise a later test would run on a clock that no longer moves.
    void TearDown() override {
        TsUtils::setPerformanceCounterForTesting(nullptr, nullptr);
        SceneFileRender::TearDown();
    }

    // Geometry in metres, scaled to scene units of `metres` metres each.
    void box(V3 lo, V3 hi) { scene.object(boxMesh(lo * (1 / metres), hi * (1 / metres)), grey, ++ids); }
    // A slab one metre thick with its top at `z`, 120 m square by default, so that the walks here
    // stay well inside its edges.
    void floor(float z = 0, float half = 60) { box({-half, -half, z - 1}, {half, half, z}); }
    void quad(V3 a, V3 b, V3 c, V3 d) {
        TriangleMesh m;
        // Metres become scene units at the moment of the call: with metres = 0.01 a coordinate of
        // 3 is stored as 300. Changing `metres` after adding geometry would leave it at the old
        // scale.
        const float k = 1 / metres;
        m.quad(a * k, b * k, c * k, d * k);
        scene.object(m, grey, ++ids);
    }

    // Loads the scene with the eye at `eye` (metres) looking along `forward`, Z up, collisions
    // on, and starts the test clock.
    void start(V3 eye, V3 forward) {
        scene.camera(eye * (1 / metres), forward, {0, 0, 1}, 60);
        // A failed load returns from here, before begin() reaches for a camera that may not exist.
        ASSERT_NO_FATAL_FAILURE(load());
        begin();
    }
    // Separate from start() so that a test which sets up its own camera, or loads a scene from
    // disk, can still switch to the test clock. It must follow the load, since it takes the active
    // camera of the loaded scene.
    void begin() {
        camera = core->scene()->activeCameraState();
        ASSERT_NE(camera, nullptr);
        // The walker's sizes and speeds are in metres; this scale relates them to the units of the
        // scene.
        camera->sceneScale = metres;
        g_now = 1000000;
        TsUtils::setPerformanceCounterForTesting(clockFrequency, clockCounter);
        WalkState& w = walk();
        // The timers are replaced after the clock is switched, so that none carries a reading of
        // the real clock into the test clock.
        for (TsUtils::HighResTimer* t : {&w.moveTimer, &w.turnTimer, &w.fallTimer, &w.groundTimer})
            *t = TsUtils::HighResTimer();
        w.collisions = 1;
    }
    WalkState& walk() { return core->scene()->walker().state(); }
    // The walk on the real clock again, for frames through the core.
    void realClock() {
        TsUtils::setPerformanceCounterForTesting(nullptr, nullptr);
        WalkState& w = walk();
        for (TsUtils::HighResTimer* t : {&w.moveTimer, &w.turnTimer, &w.fallTimer, &w.groundTimer})
            *t = TsUtils::HighResTimer();
    }
    // One frame after `ms` milliseconds.
    bool frame(int ms = 100) {
        // Widened before the multiplication, so a long step cannot overflow int. The clock moves
        // first, and the update then sees exactly `ms` as elapsed.
        g_now += int64_t(ms) * 1000;
        // The tests read the result as "something changed": true while turning, false when
        // standing still.
        return core->scene()->walker().update();
    }
    void frames(int n, int ms = 100) {
        for (int i = 0; i < n; ++i) frame(ms);
    }
    // The eye in metres.
    V3 eye() const { return V3{camera->frame[3][0], camera->frame[3][1], camera->frame[3][2]} * metres; }
    // The azimuth of the view in degrees.
    float azimuth() const { return std::atan2(-camera->frame[2][1], -camera->frame[2][0]) * 57.2957795f; }

    // Has to be set before the first geometry call and before start(), which both divide by it.
    float metres = 1.0f;  // per scene unit
    std::string grey;
    // Incremented before use, so the first object gets id 1 and every object of a test has an id
    // of its own.
    int32_t ids = 0;
    CameraState* camera = nullptr;
};

// The feet are 1.7 m below the eye, so an eye at this height stands exactly on a floor at z = 0.
constexpr float kEyeAboveFeet = 1.8f - 0.1f;  // eye height less the head above the eye
constexpr float kRadius = 0.09f;              // 0.05 x 1.8 m

// ---- Flying ---------------------------------------------------------------------------------

struct FlyCase {
    const char* name;
    uint32_t keys;
    float forward, up;  // metres after one second
    // Defaults to zero, so only the cases that move sideways need to name it.
    float right = 0;
};

class Fly : public Walk, public ::testing::WithParamInterface<FlyCase> {};

// The view is pitched down on purpose. If the forward key followed it, two metres of walking would
// give about 1.73 m along x and a drop of 1 m, instead of 2 m and no drop.
TEST_P(Fly, MovesAtTheSpeedAlongTheFlatForwardAndTheUpAxis) {
    const FlyCase& c = GetParam();
    // Looking down at 30 degrees: forward still runs flat over the ground.
    ASSERT_NO_FATAL_FAILURE(start({0, 0, 5}, {std::cos(0.5236f), 0, -std::sin(0.5236f)}));
    // Has to come after start(), which switches collisions on; with them the walker would be
    // pulled by gravity.
    walk().collisions = 0;
    walk().moveKeys = c.keys;
    // Ten frames of 100 ms make the one second that the expected distances are given for: 2 m at
    // walking speed, 5 m with the run key.
    frames(10);
    EXPECT_NEAR(eye().x, c.forward, 1e-3f);
    EXPECT_NEAR(eye().y, -c.right, 1e-3f) << "right of a view along +x is -y";
    EXPECT_NEAR(eye().z, 5.0f + c.up, 1e-3f);
}

// Opposite keys cancel each other. Only the horizontal pair is brought to unit length: forward
// with right gives 2 / sqrt(2) = 1.414 m on each axis, while forward with up keeps the full 2 m on
// both.
INSTANTIATE_TEST_SUITE_P(
    Keys, Fly,
    ::testing::Values(FlyCase{"ForwardAndUp", kWalkForward | kWalkUp, 2.0f, 2.0f},
                      FlyCase{"RunForwardAndUp", kWalkForward | kWalkUp | kWalkRun, 5.0f, 5.0f},
                      FlyCase{"BackwardAndDown", kWalkBackward | kWalkDown, -2.0f, -2.0f},
                      FlyCase{"ForwardAndBackward", kWalkForward | kWalkBackward | kWalkUp, 0.0f, 2.0f},
                      // A diagonal is as fast as a straight move.
                      FlyCase{"ForwardAndRight", kWalkForward | kWalkRight, 1.4142136f, 0.0f, 1.4142136f},
                      FlyCase{"LeftAndRight", kWalkLeft | kWalkRight | kWalkDown, 0.0f, -2.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Walls ----------------------------------------------------------------------------------

struct ScaleCase {
    const char* name;
    float metres;
};

class WallWalk : public Walk, public ::testing::WithParamInterface<ScaleCase> {};

// The 31 frames ask for 6.2 m, more than twice the way to the wall at x = 3, so the end position
// is set by the collision and not by the time: 3 - 0.09 = 2.91 m.
TEST_P(WallWalk, StopsOneBodyRadiusFromTheWall) {
    // Set before floor() and box(), which scale their corners as they are called.
    metres = GetParam().metres;
    floor();
    box({3, -5, 0}, {4, 5, 3});
    ASSERT_NO_FATAL_FAILURE(start({0, 0, kEyeAboveFeet}, {1, 0, 0}));
    walk().moveKeys = kWalkForward;
    frame();
    EXPECT_NEAR(eye().x, 0.2f, 1e-3f) << "two metres per second";
    frames(30);
    EXPECT_NEAR(eye().x, 3.0f - kRadius, 1e-3f);
    EXPECT_NEAR(eye().y, 0.0f, 1e-4f);
    EXPECT_NEAR(eye().z, kEyeAboveFeet, 1e-3f);
    // The body in scene units: 180 tall with a 9-unit radius in a scene in centimetres.
    EXPECT_NEAR((3.0f - camera->frame[3][0] * metres) / metres, kRadius / metres, 1e-3f / metres);
}

// The same walk in two units must end at the same place in metres, which shows that body size,
// speed and gravity all follow the scene scale.
INSTANTIATE_TEST_SUITE_P(Units, WallWalk,
                         ::testing::Values(ScaleCase{"Metres", 1.0f}, ScaleCase{"Centimetres", 0.01f}),
                         [](const auto& info) { return std::string(info.param.name); });

// floor() and start() both assume Z up, so this test builds its own ground and camera and calls
// load() and begin() directly.
TEST_F(Walk, ACameraWithTheYAxisUpWalksOverTheXZPlane) {
    box({-60, -1, -60}, {60, 0, 60});  // the ground below y = 0
    box({3, 0, -5}, {4, 3, 5});
    scene.camera({0, kEyeAboveFeet, 0}, {1, 0, 0}, {0, 1, 0}, 60);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(begin());
    // Tells the walker to take Y as the up axis; the camera's own up vector alone is not relied on
    // here. It is set before the first frame, so no step is taken with the wrong gravity.
    camera->upAxisZ = 0;
    walk().moveKeys = kWalkForward;
    frames(30);
    EXPECT_NEAR(eye().x, 3.0f - kRadius, 1e-3f);
    EXPECT_NEAR(eye().y, kEyeAboveFeet, 1e-3f);
    EXPECT_NEAR(eye().z, 0.0f, 1e-4f);
    // The second half flies, to check the up key as well: ten frames back and up change x from
    // 2.91 to 0.91 and raise y by 2.
    walk().collisions = 0;
    walk().moveKeys = kWalkUp | kWalkBackward;
    frames(10);
    EXPECT_NEAR(eye().x, 3.0f - kRadius - 2.0f, 1e-3f);
    EXPECT_NEAR(eye().y, kEyeAboveFeet + 2.0f, 1e-3f) << "up is +y";
}

TEST_F(Walk, SlidesAlongAWallMetAtAnAngle) {
    floor();
    // A wall through x = 2 turned 30 degrees from facing the walker: its normal (-cos 30, sin 30).
    const V3 n{-0.8660254f, 0.5f, 0}, along{0.5f, 0.8660254f, 0}, at{2, 0, 0};
    // A single sheet 20 m long and 4 m high, without thickness, so the walker has no inside to be
    // caught in: it is either before the wall or through it.
    quad(at - along * 10, at + along * 10, at + along * 10 + V3{0, 0, 4}, at - along * 10 + V3{0, 0, 4});
    ASSERT_NO_FATAL_FAILURE(start({0, 0, kEyeAboveFeet}, {1, 0, 0}));
    walk().moveKeys = kWalkForward;
    // Forty frames ask for 8 m, four times the distance to the wall, so most of the walk is spent
    // against it.
    frames(40);
    const V3 e = eye();
    // Signed distance from the wall along its normal, positive on the starting side: at the origin
    // it is (-2) x (-0.866) = 1.73. A walker that got through would make it negative.
    const float gap = dot(e - at, n);
    EXPECT_GT(gap, 0.95f * kRadius - 1e-3f) << "never through the wall";
    EXPECT_LT(gap, kRadius + 0.02f) << "against it";
    EXPECT_GT(e.y, 1.0f) << "slid along it";
    EXPECT_NEAR(e.z, kEyeAboveFeet, 1e-3f);
}

// The slot is 0.16 m wide and the body 0.18 m, so the first step is refused. The refusal is
// remembered together with its direction, and holding the same key keeps the walker still even
// when the obstacle no longer matters.
TEST_F(Walk, ARejectedDirectionIsNotRetriedUntilTheDirectionChanges) {
    floor();
    // A slot narrower than the body.
    box({-5, 0.08f, 0}, {5, 1, 3});
    box({-5, -1, 0}, {5, -0.08f, 3});
    ASSERT_NO_FATAL_FAILURE(start({0, 0, kEyeAboveFeet}, {1, 0, 0}));
    walk().moveKeys = kWalkForward;
    frame();
    EXPECT_EQ(walk().moveAccepted, 0);
    EXPECT_NEAR(eye().x, 0.0f, 1e-4f);
    // A slimmer walker would now fit, but the same direction is not tried again.
    walk().eyeHeight = 1.0f;
    // The head above the eye is 1/18 of the body height (0.1 of 1.8 m), so a walker 1 m tall has
    // its eye at 0.944 m. Moving the eye keeps the feet on the floor; the radius falls to 0.05 m,
    // which fits the slot.
    camera->frame[3][2] = (1.0f - 1.0f / 18) / metres;
    frames(3);
    EXPECT_NEAR(eye().x, 0.0f, 1e-4f);
    EXPECT_EQ(walk().moveAccepted, 0);
    // A new direction is.
    walk().moveKeys = kWalkBackward;
    frame();
    EXPECT_EQ(walk().moveAccepted, 1);
    // The slot runs both ways from the start, so this step also shows that the slimmer body really
    // fits.
    EXPECT_NEAR(eye().x, -0.2f, 1e-3f);
}

// ---- Steps and ledges -----------------------------------------------------------------------

struct StepCase {
    const char* name;
    float height;
    bool climbed;
};

class Step : public Walk, public ::testing::WithParamInterface<StepCase> {};

// Twenty frames cover 4 m and the step begins at x = 2. A climbed step costs no forward distance,
// so x ends at 4 with the eye raised by the step height; a step too high acts as a wall and stops
// the body at 1.91.
TEST_P(Step, IsClimbedOnlyBelowTheStepHeight) {
    const StepCase& c = GetParam();
    floor();
    box({2, -5, 0}, {20, 5, c.height});
    ASSERT_NO_FATAL_FAILURE(start({0, 0, kEyeAboveFeet}, {1, 0, 0}));
    walk().moveKeys = kWalkForward;
    frames(20);
    if (c.climbed) {
        EXPECT_NEAR(eye().x, 4.0f, 1e-3f);
        EXPECT_NEAR(eye().z, c.height + kEyeAboveFeet, 1e-3f);
    } else {
        EXPECT_NEAR(eye().x, 2.0f - kRadius, 1e-3f);
        EXPECT_NEAR(eye().z, kEyeAboveFeet, 1e-3f);
    }
}

// The step height is 0.3 x 1.8 = 0.54 m.
INSTANTIATE_TEST_SUITE_P(Heights, Step,
                         ::testing::Values(StepCase{"Low", 0.3f, true}, StepCase{"JustBelow", 0.5f, true},
                                           StepCase{"High", 0.6f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The tower is 300 m high so that the fall lasts long enough to reach the speed limit before
// landing.
TEST_F(Walk, ALedgeFallAcceleratesToTheLimitAndLandsOnTheGround) {
    floor();
    box({-5, -5, 0}, {0.5f, 5, 300});
    ASSERT_NO_FATAL_FAILURE(start({0, 0, 300 + kEyeAboveFeet}, {1, 0, 0}));
    walk().moveKeys = kWalkForward;
    // The edge at x = 0.5 is passed within a few steps of 0.2 m; the cap of 20 frames keeps the
    // test from hanging if no fall ever starts.
    int f = 0;
    while (walk().falling == 0 && f++ < 20) frame();
    ASSERT_EQ(walk().falling, 1) << "walked off the edge";
    EXPECT_NEAR(walk().verticalSpeed, 0.981f, 1e-4f) << "gravity over a tenth of a second";
    walk().moveKeys = 0;
    frame();
    // Speed grows by 9.81 x 0.1 = 0.981 m/s in each frame, so the second frame doubles it.
    EXPECT_NEAR(walk().verticalSpeed, 1.962f, 1e-4f);
    float fastest = 0;
    // Bounded at 200 frames, 20 seconds of test time, so a walker that never lands fails the check
    // below rather than looping forever.
    for (f = 0; walk().falling && f < 200; ++f) {
        const float before = eye().z;
        frame();
        fastest = std::max(fastest, walk().verticalSpeed);
        // The eye may stay level but must not rise during the fall; the assertion ends the test at
        // the first frame that does.
        ASSERT_LE(eye().z, before);
    }
    EXPECT_EQ(walk().falling, 0) << "landed";
    // Equality and not nearness: the speed is cut to the limit, so it reaches that value and does
    // not pass it.
    EXPECT_FLOAT_EQ(fastest, kWalkMaxVerticalSpeed);
    EXPECT_NEAR(eye().z, kEyeAboveFeet, 1e-4f) << "exactly on the ground";
    // The speed is checked after one more frame on the ground, which must also leave the height
    // alone.
    frame();
    EXPECT_EQ(walk().verticalSpeed, 0.0f);
    EXPECT_NEAR(eye().z, kEyeAboveFeet, 1e-4f);
}

// Collisions stay switched on throughout; the held key only suspends them. Twenty-five frames
// carry the walker 5 m forward, past the wall between 3 and 4 m, and 5 m up, so the release
// happens over open floor.
TEST_F(Walk, HoldingTheSuspendKeyFliesThroughWallsAndReleasingItFallsBack) {
    floor();
    box({3, -5, 0}, {4, 5, 3});
    ASSERT_NO_FATAL_FAILURE(start({0, 0, kEyeAboveFeet}, {1, 0, 0}));
    walk().moveKeys = kWalkForward | kWalkUp | kWalkSuspendCollisions;
    frames(25);
    EXPECT_NEAR(eye().x, 5.0f, 1e-3f) << "through the wall";
    EXPECT_NEAR(eye().z, kEyeAboveFeet + 5.0f, 1e-3f);
    walk().moveKeys = 0;
    // Three seconds are ample: a free fall from 5 m takes about one.
    frames(30);
    EXPECT_EQ(walk().falling, 0);
    EXPECT_NEAR(eye().x, 5.0f, 1e-3f);
    EXPECT_NEAR(eye().z, kEyeAboveFeet, 1e-4f) << "walking again, on the ground";
}

// ---- Turning --------------------------------------------------------------------------------

struct TurnCase {
    float fov;
    float degreesPerSecond;
};

class Turn : public Walk, public ::testing::WithParamInterface<TurnCase> {};

// The angle turned in one second depends on the field of view: 50 degrees at a view of 75, 30
// degrees at a view of 30.
TEST_P(Turn, TurnsByTheFieldOfViewRate) {
    ASSERT_NO_FATAL_FAILURE(start({0, 0, 5}, {1, 0, 0}));
    walk().collisions = 0;
    camera->fov = GetParam().fov;
    g_now += 5000000;  // idle: the first key starts the turn timer again
    EXPECT_EQ(core->setTurnKeys(kTurnYawPositive, true), kTurnYawPositive);
    // setTurnKeys returns the set of keys held after the call. Pitch is pressed and released with
    // no frame between, so it must leave no trace in the turn.
    EXPECT_EQ(core->setTurnKeys(kTurnPitchPositive, true), kTurnYawPositive | kTurnPitchPositive);
    EXPECT_EQ(core->setTurnKeys(kTurnPitchPositive, false), kTurnYawPositive);
    const float before = azimuth();
    EXPECT_TRUE(frame(500));
    EXPECT_TRUE(frame(500));
    // Only the size of the turn is checked, not its sense. Had the five idle seconds been counted,
    // the first case would have turned 250 degrees further.
    EXPECT_NEAR(std::fabs(azimuth() - before), GetParam().degreesPerSecond, 0.05f);
    EXPECT_EQ(core->setTurnKeys(kTurnYawPositive, false), 0u);
    EXPECT_FALSE(frame(500)) << "no keys, no collisions: nothing to do";
}

INSTANTIATE_TEST_SUITE_P(Fov, Turn, ::testing::Values(TurnCase{75, 50}, TurnCase{30, 30}));

TEST_F(Walk, TheRunKeyClimbsFaster) {
    floor();
    ASSERT_NO_FATAL_FAILURE(start({0, 0, kEyeAboveFeet - 0.3f}, {1, 0, 0}));
    // 0.3 m sunk into the ground, above the tolerance of 0.18 m: a tenth of a second climbs
    // 10 x 0.01 s x 2 m/s = 0.2 of it, 2.5 times that with the run key.
    frame(10);
    EXPECT_NEAR(eye().z, kEyeAboveFeet - 0.3f + 0.2f * 0.3f, 1e-4f);
    // Both measurements must start alike, so the history of the first climb is dropped and the eye
    // sunk by 0.3 m again. The two frames then climb 0.06 m and 0.15 m.
    walk().groundHistory.clear();
    camera->frame[3][2] = kEyeAboveFeet - 0.3f;
    walk().moveKeys = kWalkRun;
    frame(10);
    EXPECT_NEAR(eye().z, kEyeAboveFeet - 0.3f + 0.5f * 0.3f, 1e-4f);
}

struct CaughtCase {
    const char* name;
    bool walkedBefore;
};

class Caught : public Walk, public ::testing::WithParamInterface<CaughtCase> {};

// The underside of the slab is at 1.75 m and the top of the head at 1.8 m, so a walker standing at
// (5, 5) has its head inside it.
TEST_P(Caught, InsideGeometryGoesBackToTheLastValidPositionWhenThereIsOne) {
    floor();
    box({4, 4, 1.75f}, {6, 6, 2.5f});  // a slab lower than the head
    ASSERT_NO_FATAL_FAILURE(start({0, -2, kEyeAboveFeet}, {1, 0, 0}));
    if (GetParam().walkedBefore) {
        walk().moveKeys = kWalkForward;
        frames(5);
        walk().moveKeys = 0;
    }
    const V3 valid = eye();
    EXPECT_NEAR(valid.x, GetParam().walkedBefore ? 1.0f : 0.0f, 1e-3f);
    // Writing the frame directly bypasses the collision queries, which is how the walker gets
    // inside the slab at all.
    camera->frame[3][0] = 5;
    camera->frame[3][1] = 5;
    frame();
    if (GetParam().walkedBefore) {
        EXPECT_NEAR(eye().x, valid.x, 1e-4f);
        EXPECT_NEAR(eye().y, valid.y, 1e-4f);
    } else {
        // Without an earlier valid position there is nothing to go back to, and the walker has to
        // stay rather than use an unset one.
        EXPECT_NEAR(eye().x, 5.0f, 1e-4f) << "not thrown to the origin";
        EXPECT_NEAR(eye().y, 5.0f, 1e-4f);
    }
}

INSTANTIATE_TEST_SUITE_P(History, Caught,
                         ::testing::Values(CaughtCase{"AfterAWalk", true},
                                           CaughtCase{"BeforeAnyWalk", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Ground history -------------------------------------------------------------------------

TEST_F(Walk, GroundHistoryRules) {
    // No frame runs in this test, so the history holds only what is pushed below.
    ASSERT_NO_FATAL_FAILURE(start({0, 0, 5}, {1, 0, 0}));
    SceneWalker& s = core->scene()->walker();
    TsUtils::Table<float>& h = walk().groundHistory;
    EXPECT_FALSE(s.pushGroundDistance(3.0f)) << "one entry never shrinks";
    EXPECT_TRUE(s.pushGroundDistance(2.0f));
    EXPECT_TRUE(s.pushGroundDistance(1.0f));
    EXPECT_TRUE(s.pushGroundDistance(0.0f)) << "no distance: not kept, the history still shrinks";
    EXPECT_TRUE(s.pushGroundDistance(-1.0f));
    // The entries 3, 2 and 1 are kept; the zero and the negative distance are not.
    EXPECT_EQ(h.count(), 3);
    EXPECT_FALSE(s.pushGroundDistance(1.0f)) << "equal is not smaller";
    h.clear();
    for (int i = 0; i < 40; ++i) s.pushGroundDistance(100.0f - float(i));
    EXPECT_EQ(h.count(), kWalkGroundHistory) << "cut to the 32 newest";
    // The newest entry is at index 0. The 40 pushes run from 100 down to 61, so the 32 kept are 61
    // to 92.
    EXPECT_FLOAT_EQ(h[0], 61.0f);
    EXPECT_FLOAT_EQ(h[31], 92.0f);
    h.clear();
    for (int i = 0; i < 32; ++i) s.pushGroundDistance(1.7f);
    EXPECT_EQ(h.count(), 32);
    // Thirty-two equal entries are still kept; it is the push onto a full history of equal values
    // that empties it.
    s.pushGroundDistance(1.7f);
    EXPECT_EQ(h.count(), 0) << "emptied when all are equal";
}

TEST_F(Walk, ResettingTheKeysStopsTheWalker) {
    floor();
    ASSERT_NO_FATAL_FAILURE(start({0, 0, kEyeAboveFeet}, {1, 0, 0}));
    walk().moveKeys = kWalkForward;
    frame();
    core->scene()->walker().resetKeys();
    EXPECT_EQ(walk().moveKeys, 0u);
    const V3 at = eye();
    EXPECT_FALSE(frame()) << "standing on the ground changes nothing";
    EXPECT_NEAR(eye().x, at.x, 1e-6f);
}

// ---- Through the core ------------------------------------------------------------------------

// The sample scene: a 2 m cube at the origin on a ground square, the camera 6 m before it.
class SampleWalk : public Walk {
protected:
    // Loads from disk instead of the scene builder, so the path depends on the working directory.
    // One frame is rendered before begin(), which then discards whatever the timers took from the
    // real clock.
    void loadSample(bool offline = false) {
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene("../../samples/render_sample.tsscene", -1, options, nullptr));
        RenderSettings settings;
        settings.width = w;
        settings.height = h;
        settings.offline = offline;
        ASSERT_TRUE(core->setRenderSettings(settings));
        ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
        core->waitForDevices();
        begin();
    }
};

TEST_F(SampleWalk, AWalkTowardsTheCubeStopsOneBodyRadiusFromItsFace) {
    ASSERT_NO_FATAL_FAILURE(loadSample());
    // Walk settings come in through the core's camera parameters.
    CameraParams* params = core->getCameraParams();
    ASSERT_NE(params, nullptr);
    params->collisions = 1;
    params->eyeHeight = 1.8f;
    params->moveSpeed = 2.0f;
    // The lens inputs in millimetres, as the camera has them (a metre per unit).
    params->filmGateMm = camera->filmWidth * 1000.0f;
    params->focalLengthMm = camera->focalLength * 1000.0f;
    // Hands the filled parameters to the scene; the check below confirms that they reached the
    // walker.
    core->setCameraParams();
    EXPECT_EQ(walk().collisions, 1);
    walk().moveKeys = kWalkForward;
    // Forty frames ask for 8 m, more than the way to the face, so the walker ends at y = -1.09.
    frames(40);
    EXPECT_NEAR(eye().y, -1.0f - kRadius, 1e-3f) << "the cube's face is at y = -1";
    EXPECT_NEAR(eye().x, 0.0f, 1e-4f);
    EXPECT_NEAR(eye().z, kEyeAboveFeet, 1e-3f) << "stood up from the camera's 1.5 m onto the ground";
    // Up against the face, the red cube fills the view: the top corner, sky before, is red.
    // (The walk ran outside the core's frame, which would have restarted the accumulation.)
    walk().moveKeys = 0;
    // The core's own frames run the walker too, so the key is released before rendering and the
    // camera stays where the walk left it.
    realClock();
    restart();
    render(8);
    const Pixel corner = beauty(0, 0);
    EXPECT_GT(corner.r, 2.0f * corner.g);
    EXPECT_GT(corner.r, 2.0f * corner.b);
}

// The counterpart of the walk above: it shows that the corner is not red from the starting
// position, so the red seen later comes from the walk.
TEST_F(SampleWalk, TheSkyIsInTheTopCornerBeforeTheWalk) {
    ASSERT_NO_FATAL_FAILURE(loadSample());
    realClock();
    render(8);
    const Pixel corner = beauty(0, 0);
    EXPECT_GT(corner.g, 0.5f);
    EXPECT_GT(corner.g, 0.8f * corner.r);
}

TEST_F(SampleWalk, TheCoresFrameMovesTheCameraAndRestartsTheAccumulation) {
    ASSERT_NO_FATAL_FAILURE(loadSample());
    realClock();
    walk().collisions = 0;
    const float y = camera->frame[3][1];
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    const int32_t before = core->sampleCount();
    EXPECT_GE(before, 2);
    walk().moveKeys = kWalkForward;
    // On the real clock little time passes between two frames. At 1000 m/s even one millisecond
    // moves the camera by a metre, so the change cannot be missed.
    walk().moveSpeed = 1000.0f;
    core->scene()->walker().resetKeys();
    // resetKeys clears the held keys, so the key is set after it.
    walk().moveKeys = kWalkForward;
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    EXPECT_GT(camera->frame[3][1], y) << "walked forward along +y";
    // The frame that moved the camera is itself the first sample of the new accumulation.
    EXPECT_EQ(core->sampleCount(), 1) << "the accumulation started again";
}

TEST_F(SampleWalk, AnOfflineRenderKeepsItsCameraWhereAWalkerWouldFall) {
    // The interactive pass proves that this set-up does start a fall; without it, the unchanged
    // offline camera would prove nothing.
    for (bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "offline" : "interactive");
        ASSERT_NO_FATAL_FAILURE(loadSample(offline));
        realClock();
        walk().collisions = 1;
        camera->frame[3][2] = 6.0f;  // in the air
        for (int f = 0; f < 3; ++f) ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
        if (offline)
            EXPECT_FLOAT_EQ(camera->frame[3][2], 6.0f);
        else
            EXPECT_EQ(walk().falling, 1) << "the interactive frames start a fall";
    }
}

}  // namespace
}  // namespace nebx::testing
