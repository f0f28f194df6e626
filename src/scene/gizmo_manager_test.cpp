// The gizmo manager's settings, constants and drags on a scene of unit squares seen by a
// camera 10 units above, looking down; mouse events are fed in as a viewport would.
#include "src/scene/gizmo_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "src/scene/camera_state.h"
#include "src/scene/movable_object.h"
#include "src/scene/raster_gizmos.h"
#include "src/scene/scene_objects_fixture_test.h"

using namespace nebx;
using nebx::testing::ids;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The camera, its render size and one selected mesh are set up anew for each test, and the helpers
// below turn world positions and angles into the pixels that the mouse events need. The expected
// numbers rest on one figure: at 10 units from the camera a pixel covers 10 * tan(30°) / 100,
// about 0.0577 units.
class GizmoManagerTest : public nebx::testing::SceneObjectsTest {
protected:
    void SetUp() override {
        scene->setRenderSize(200, 100, false);
        CameraState& c = *scene->activeCameraState();
        // Three axis rows followed by the position, so the camera stands at (0, 0, 10) with
        // unrotated axes.
        const float frame[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 10}};
        std::memcpy(c.frame, frame, sizeof frame);
        c.fov = 60;
        c.lensFlags = 0;
        object = mesh("a");
        scene->selectObjects(ids({object}), kSelectReplace, nullptr, nullptr);
        g = scene->gizmos();
        ASSERT_NE(g, nullptr);
        // The pixel arithmetic in the tests assumes a 200 by 100 image with its centre at (100,
        // 50), so a fatal check here stops a test before it could fail for a misleading reason.
        ASSERT_EQ(g->renderWidth, 200);
    }
    // The pixel a world point shows at, with the camera's projection.
    void pixelOf(const double p[3], int32_t& x, int32_t& y, double* fx = nullptr,
                 double* fy = nullptr) const {
        const double depth = 10 - p[2];
        // The size of one pixel at depth 1. The 60 degrees of view span the 200-pixel width, so
        // half of them cover 100 pixels, and the same size serves vertically. The point (1, 0, 0)
        // lies 10 deep and lands 17.32 pixels right of the centre, at x = 117.
        const double size = std::tan(30 * kPi / 180) / 100;
        const double px = 100 + p[0] / depth / size, py = 50 - p[1] / depth / size;
        x = int32_t(std::lround(px));
        y = int32_t(std::lround(py));
        if (fx) *fx = px;
        if (fy) *fy = py;
    }
    // Fields of settings that a test filled in earlier, such as the snap values, go along with the
    // tool. Passing the same block twice does not reset the gizmo, so tests that need a fresh
    // start switch to tool 0 in between.
    void use(int32_t tool, bool local = false) {
        settings.tool = tool;
        settings.useLocalSpace = local ? 1 : 0;
        g->updateFrame(settings);
    }
    // A mouse event; hovering first puts the handle under the cursor.
    bool mouse(int32_t x, int32_t y, bool button, int32_t mode = kSelectReplace) {
        // Cleared before each event, so that the value a test reads comes from the latest event
        // alone. The total transform is not cleared and keeps what an earlier event or the test
        // put there.
        worldAxes = false;
        return g->onMouse(x, y, button, mode, total, worldAxes, removed, added);
    }
    // The handle is planted directly instead of being picked from an image. The event with the
    // button up makes it active, and the one with the button down starts the drag at that pixel. A
    // failed ASSERT leaves only this helper, not the calling test.
    void grab(int32_t handle, int32_t x, int32_t y) {
        g->handleUnderCursor = handle;
        mouse(x, y, false);
        ASSERT_EQ(g->activeHandle, handle);
        mouse(x, y, true);
    }
    SceneObjectTree::WorldRecord world() const { return scene->objectTree().worldRecord(object); }
    // The world record holds the three axes in entries 0 to 8 and the position in 9 to 11. For an
    // object that starts at unit size, the length of axis a is therefore its scale along that
    // axis.
    double axisLength(int a) const {
        const auto w = world();
        return std::sqrt(double(w[a * 3]) * w[a * 3] + double(w[a * 3 + 1]) * w[a * 3 + 1] +
                         double(w[a * 3 + 2]) * w[a * 3 + 2]);
    }

    GizmoManager* g = nullptr;
    GizmoSettings settings;
    int32_t object = -1;
    GizmoTransform total;
    bool worldAxes = false;
    TsUtils::Table<int32_t> removed, added;
};

TEST_F(GizmoManagerTest, TheConstantsFollowTheSettingsAndTheRectangle) {
    settings.selectionOutlining = 1;
    settings.selectionInnerContours = 0;
    settings.selectionHighlighting = 1;
    settings.selectionShadowing = 1;
    const float highlight[4] = {1, 0.5f, 0.25f, 0.4f};
    std::memcpy(settings.highlightColor, highlight, sizeof highlight);
    use(2);
    GizmoGlobals r = g->buildGlobals();
    // The three settings switched on give 13 together; the inner contours, switched off, add
    // nothing.
    EXPECT_EQ(r.highlightFlags, 1u | 4u | 8u);
    EXPECT_EQ(r.hoveredInstance, -1);
    for (int32_t v : r.rect) EXPECT_EQ(v, -1) << "no rectangle";
    EXPECT_FLOAT_EQ(r.highlightColor[3], 0.4f);
    const float constant[4] = {1, 1, 1, 0.5f};
    EXPECT_EQ(std::memcmp(r.constant, constant, sizeof constant), 0);

    // The first two values are one inclusive range and the last two the other: 5 to 5 by 7 to 7 is
    // a single pixel, while 5 to 6 by 7 to 7 below is two pixels and already counts.
    g->selectionRects[0].set(5, 5, 7, 7);
    for (int32_t v : g->buildGlobals().rect) EXPECT_EQ(v, -1) << "one pixel is no rectangle";
    g->selectionRects[0].set(5, 6, 7, 7);
    r = g->buildGlobals();
    EXPECT_EQ(r.rect[0], 5);
    EXPECT_EQ(r.rect[1], 6);
    EXPECT_EQ(r.rect[2], 7);
    EXPECT_EQ(r.rect[3], 7);

    settings.tool = 6;
    g->updateFrame(settings);
    EXPECT_EQ(g->buildGlobals().highlightFlags & 16u, 16u) << "the hover-only tool";
    // The outline, highlight and shadow settings are still on here, so a zero word shows that
    // navigating without a tool overrides them.
    settings.tool = 0;
    settings.navigationState = 1;
    g->updateFrame(settings);
    EXPECT_EQ(g->buildGlobals().highlightFlags, 0u) << "navigating without a tool";
}

TEST_F(GizmoManagerTest, AnUnchangedBlockIsANoOpAndAToolChangeResetsTheHandle) {
    use(2);
    EXPECT_TRUE(g->manipulationShown);
    // Cleared by hand, so any work done by the second applySettings call would show up in dirty.
    g->dirty = g->dirtySecond = 0;  // what the frame does once it drew
    g->applySettings(settings);
    EXPECT_EQ(g->dirty, 0) << "an identical block does nothing";

    g->activeHandle = 3;
    // A wrong position planted on purpose: it can only return to 0 if the tool change reads the
    // selection's place again.
    g->origin[0] = 99;
    settings.tool = 3;
    g->applySettings(settings);
    EXPECT_EQ(g->activeHandle, 0);
    EXPECT_NEAR(g->origin[0], 0, 1e-6) << "the gizmo is placed again on the object";
}

TEST_F(GizmoManagerTest, TheGizmoKeepsItsPixelSize) {
    use(2);
    // The camera is at height 10, so these points are 5 and 10 units away from it.
    const double near[3] = {0, 0, 5}, far[3] = {0, 0, 0};
    EXPECT_NEAR(g->screenScale(far), 2 * g->screenScale(near), 1e-9) << "twice as far, twice the scale";
    EXPECT_NEAR(g->screenScale(far), 10 * std::tan(30 * kPi / 180) / 100, 1e-6);
    CameraState& c = *scene->activeCameraState();
    c.lensFlags = 5;
    c.orthographicWidth = 40;
    g->updateFrame(settings);
    EXPECT_NEAR(g->screenScale(far), 40.0 / 200, 1e-9) << "orthographic: width over the viewport";
    EXPECT_NEAR(g->screenScale(near), 40.0 / 200, 1e-9);
}

TEST_F(GizmoManagerTest, OnAScaledDisplayTheGizmoKeepsItsLogicalPixelSize) {
    use(2);
    const double far[3] = {0, 0, 0};
    const double perspective = 10 * std::tan(30 * kPi / 180) / 100;
    for (const float ratio : {1.0f, 2.0f, 1.5f}) {
        g->pixelRatio = ratio;
        // Assigning pixelRatio alone does not touch the stored scale, so it has to be refreshed
        // before the comparison with screenScale.
        g->refreshScale();
        EXPECT_NEAR(g->screenScale(far), perspective * ratio, 1e-6) << ratio;
        EXPECT_NEAR(g->scale, g->screenScale(g->origin), 1e-12) << "the drawn scale follows";
    }
    CameraState& c = *scene->activeCameraState();
    c.lensFlags = 5;
    c.orthographicWidth = 40;
    g->updateFrame(settings);
    // The loop leaves pixelRatio at 1.5, its last entry, which gives 1.5 * 0.2 = 0.3. Reordering
    // the ratios would change this expectation.
    EXPECT_NEAR(g->screenScale(far), 1.5 * 40.0 / 200, 1e-9) << "orthographic";
}

TEST_F(GizmoManagerTest, TheXHandleKeepsTheObjectOnItsLineWithTheGrabOffset) {
    use(2);
    const double o[3] = {0, 0, 0};
    int32_t ox, oy;
    pixelOf(o, ox, oy);
    // Grabbed ten pixels right of the origin, dragged up and right.
    grab(1, ox + 10, oy);
    // From the grab at ox + 10 the mouse has moved 30 pixels right, about 1.73 units. Without the
    // grab offset the object would jump by 40 pixels' worth; the 30 pixels upwards must not count
    // at all.
    EXPECT_TRUE(mouse(ox + 40, oy - 30, true));
    const double size = 10 * std::tan(30 * kPi / 180) / 100;
    auto w = world();
    EXPECT_NEAR(w[9], 30 * size, 1e-4) << "the grabbed point stays under the mouse";
    EXPECT_NEAR(w[10], 0, 1e-6) << "on the X line";
    EXPECT_NEAR(w[11], 0, 1e-6);
    EXPECT_TRUE(mouse(ox + 40, oy + 200, true)) << "far down the screen";
    w = world();
    EXPECT_NEAR(w[9], 30 * size, 1e-4);
    EXPECT_NEAR(w[10], 0, 1e-6);
    mouse(ox + 40, oy + 200, false);
    EXPECT_NEAR(total.offset[0], 30 * size, 1e-4) << "the release reports the drag";
}

TEST_F(GizmoManagerTest, SnappedMovesGoInWholeUnitsWhenTheRoundedCountChanges) {
    settings.snapTranslationEnabled = 1;
    settings.snapTranslationValue = 1.0f;
    use(2);
    const double o[3] = {0, 0, 0};
    int32_t ox, oy;
    pixelOf(o, ox, oy);
    grab(1, ox, oy);
    const double size = 10 * std::tan(30 * kPi / 180) / 100;
    // The return value is relative to the step before, not to the start of the drag: going from 2
    // back to 0 is a change, while 1.2 after 0.51 is none because both round to 1.
    struct Step {
        double dx;        // world units the mouse moved along X
        double expected;  // where the object is
        bool changed;
    };
    const Step steps[] = {{0.3, 0, false}, {0.49, 0, false}, {0.51, 1, true}, {1.2, 1, false},
                          {1.6, 2, true},  {-0.4, 0, true},  {-0.6, -1, true}};
    for (const Step& s : steps) {
        // Whole pixels shift the distances a little, yet the values around one half stay on their
        // sides: 0.49 becomes 8 pixels or 0.46 units, and 0.51 becomes 9 pixels or 0.52 units.
        const int32_t x = ox + int32_t(std::lround(s.dx / size));
        EXPECT_EQ(mouse(x, oy, true), s.changed) << s.dx;
        EXPECT_NEAR(world()[9], s.expected, 1e-5) << s.dx;
    }
}

TEST_F(GizmoManagerTest, ASnappedFullTurnPassesEveryStepAndGoesOnPast360) {
    settings.snapRotationEnabled = 1;
    settings.snapRotationValue = 15;
    use(3);
    const double radiusPixels = 20;
    // The pixel on a circle around the image centre, with y subtracted because pixel rows grow
    // downwards while angles run counter-clockwise.
    auto at = [&](double degrees, int32_t& x, int32_t& y) {
        x = 100 + int32_t(std::lround(radiusPixels * std::cos(degrees * kPi / 180)));
        y = 50 - int32_t(std::lround(radiusPixels * std::sin(degrees * kPi / 180)));
    };
    int32_t x, y;
    at(0, x, y);
    grab(10, x, y);
    double last = 0;
    bool passed[25] = {};
    // The mouse goes round in small moves of 2 degrees, so the drag can add them up beyond a full
    // turn; a single pixel position cannot tell 10 degrees from 370.
    for (double a = 2; a <= 400; a += 2) {
        at(a, x, y);
        mouse(x, y, true);
        const double snapped = g->drag.snappedAngle * 180 / kPi;
        EXPECT_NEAR(std::remainder(snapped, 15), 0, 1e-6) << a;
        EXPECT_GE(snapped, last - 1e-9) << "never back at " << a;
        last = snapped;
        // The table ends at entry 24, which is 360 degrees, so the steps past a full turn must not
        // be written.
        if (snapped <= 360 + 1e-6) passed[int(std::lround(snapped / 15))] = true;
        // The object turned by exactly the snapped angle (modulo a turn).
        const auto w = world();
        // The direction of the object's X axis, which atan2 gives between -180 and 180. At a
        // snapped 270 it reads -90, and the remainder of -360 by 360 is 0.
        const double turned = std::atan2(double(w[1]), double(w[0])) * 180 / kPi;
        EXPECT_NEAR(std::remainder(turned - snapped, 360), 0, 1e-3) << a;
    }
    EXPECT_GT(last, 360) << "on past a full turn";
    for (int k = 0; k <= 24; ++k) EXPECT_TRUE(passed[k]) << k * 15;
}

TEST_F(GizmoManagerTest, TheAppliedSnappedAngleIsTheStepCountTimesTheSetting) {
    settings.snapRotationEnabled = 1;
    settings.snapRotationValue = 5;
    use(3);
    grab(10, 120, 50);
    // 46 degrees: three 15-degree steps of the drawn gizmo, three times 5 degrees applied.
    const int32_t x = 100 + int32_t(std::lround(20 * std::cos(46 * kPi / 180)));
    const int32_t y = 50 - int32_t(std::lround(20 * std::sin(46 * kPi / 180)));
    mouse(x, y, true);
    const auto w = world();
    EXPECT_NEAR(std::atan2(double(w[1]), double(w[0])) * 180 / kPi, 15, 1e-3);
}

TEST_F(GizmoManagerTest, APlaneScaleSnapsTheAreaAndEachAxisTakesItsRoot) {
    settings.snapScaleEnabled = 1;
    settings.snapScaleValue = 0.5f;
    use(4);
    grab(16, 110, 40);
    // 50 pixels along the diagonal of X and Y as the screen shows it: right and up.
    mouse(110 + 35, 40 - 35, true);
    // The mouse moved 35 pixels each way, about 49.5 along the diagonal, which snaps to one step
    // of 0.5. Each of the two axes takes sqrt(1.5), about 1.22, so that their product is the area
    // factor.
    EXPECT_NEAR(g->drag.snappedScale, 1.5, 1e-9) << "the area factor";
    EXPECT_NEAR(axisLength(0), std::sqrt(1.5), 1e-5);
    EXPECT_NEAR(axisLength(1), std::sqrt(1.5), 1e-5);
    EXPECT_NEAR(axisLength(2), 1, 1e-6);
}

TEST_F(GizmoManagerTest, TheUniformHandleDoublesAt70PixelsAndNeverReachesZero) {
    use(4);
    grab(19, 100, 50);
    mouse(170, 50, true);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(axisLength(a), 2, 1e-5) << a;
    // Seventy pixels to the left would give a factor of 1 - 70 / 70 = 0, and the scale stops at
    // 0.001 instead. A zero axis could not be scaled back up by the next move.
    mouse(30, 50, true);
    for (int a = 0; a < 3; ++a) {
        EXPECT_GT(axisLength(a), 0) << "never exactly 0";
        EXPECT_NEAR(axisLength(a), 0.001, 1e-6);
    }
    mouse(170, 50, true);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(axisLength(a), 2, 1e-4) << "the drag stays invertible";
}

TEST_F(GizmoManagerTest, OnAScaledDisplayTheUniformScaleGoesByLogicalPixels) {
    // 42 logical pixels scale by 1.6; snapped in steps of 0.5, 50 logical pixels are one step
    // of the volume, each axis taking its cube root.
    struct Case {
        bool snapped;
        double logicalPixels, factor;
    };
    // Unsnapped, the factor is 1 + 42 / 70 = 1.6. Snapped, the volume grows by 1.5 and each axis
    // by about 1.145.
    const Case cases[] = {{false, 42, 1.6}, {true, 50, std::cbrt(1.5)}};
    for (const Case& c : cases)
        for (const float ratio : {1.0f, 2.0f, 1.5f}) {
            settings.snapScaleEnabled = c.snapped ? 1 : 0;
            settings.snapScaleValue = 0.5f;
            g->pixelRatio = ratio;
            use(4);
            // The object keeps its size from one round to the next, so each factor is measured
            // against the length before this drag.
            const double before = axisLength(0);
            grab(19, 40, 50);
            const int32_t x = 40 + int32_t(std::lround(c.logicalPixels * ratio));
            mouse(x, 50, true);
            mouse(x, 50, false);
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(axisLength(a) / before, c.factor, 1e-4) << ratio << (c.snapped ? " snapped" : "");
        }
}

TEST_F(GizmoManagerTest, ViewAxisAndTrackballRotationsInLocalSpaceUseWorldAxes) {
    for (int32_t handle : {11, 12, 10}) {
        use(3, true);
        g->handleUnderCursor = handle;
        mouse(120, 50, false);
        mouse(120, 50, true);
        // Read right after the press, since the release event below clears the flag first.
        EXPECT_EQ(worldAxes, handle != 10) << handle;
        mouse(120, 50, false);
        // Putting the tool away makes the next use call a real change, so the following handle
        // starts from a reset gizmo.
        settings.tool = 0;
        g->updateFrame(settings);
    }
}

TEST_F(GizmoManagerTest, AReleaseWithoutChangeReportsTheIdentity) {
    use(2);
    grab(1, 100, 50);
    EXPECT_FALSE(mouse(100, 50, true));
    // A stale value planted in the total, which the release must overwrite even though the object
    // never moved.
    total.offset[0] = 5;
    mouse(100, 50, false);
    EXPECT_TRUE(total.isIdentity());
}

TEST_F(GizmoManagerTest, AnEmptySelectionHidesTheGizmoAndDragsMoveNothing) {
    use(2);
    EXPECT_TRUE(g->manipulationShown);
    scene->selectObjects(ids({}), kSelectReplace, nullptr, nullptr);
    // The test asks for the new placement itself after emptying the selection, and only then reads
    // whether the gizmo is shown.
    g->updateGizmoTransform();
    EXPECT_FALSE(g->manipulationShown);
    // The handle is forced although the gizmo is hidden, so the drag runs with nothing selected
    // and must leave the object in place.
    grab(1, 100, 50);
    EXPECT_FALSE(mouse(150, 50, true));
    EXPECT_FLOAT_EQ(world()[9], 0);
}

TEST_F(GizmoManagerTest, ALightsHighlightSetsItsIconsFlagWordAtOnce) {
    auto& lights = internals(*scene).rasterGizmos();
    lights = std::make_shared<SceneRasterGizmosManager>(nullptr);
    MovableObject lightKind(1);
    const float at[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 0, 0};
    const int32_t lamp = tree().addObject(at, "lamp", -1, -1, 0);
    tree().objects[lamp].movable = &lightKind;
    // The lamp's icon in the first group, another light's in the second.
    lights->drawItems.add(GizmoDrawItem{36, 100, 0u, 1, lamp});
    lights->drawItems.add(GizmoDrawItem{12, 200, 0u, 5, lamp + 7});
    auto highlighted = [&] {
        // The set's find returns its capacity when the key is absent, so any other result means
        // the light is highlighted.
        return lights->selectedLights.find(uint32_t(lamp)) != lights->selectedLights.capacity();
    };

    const struct {
        int32_t state;
        bool on;
        // A highlighted lamp's icon has code 3 and an ordinary one code 1. State 1 comes twice to
        // show that repeating it does not toggle, and of the states tried only 2 switches the
        // highlight off.
        int32_t lampCode;
    } steps[] = {{1, true, 3}, {1, true, 3}, {2, false, 1}, {0, true, 3}, {3, true, 3}, {2, false, 1}};
    for (const auto& step : steps) {
        g->setHighlight(lamp, step.state);
        EXPECT_EQ(highlighted(), step.on) << step.state;
        EXPECT_EQ(lights->drawItems[0].code, step.lampCode) << step.state;
        EXPECT_EQ(lights->drawItems[1].code, 5) << "another light's icon";
    }
    // A mesh object never touches the light icons.
    g->setHighlight(object, 1);
    EXPECT_EQ(lights->drawItems[0].code, 1);
    EXPECT_EQ(lights->selectedLights.count(), 0);
    // The light kind lives on this test's stack while the scene outlives the test body, so the
    // pointer is dropped before it would dangle.
    tree().objects[lamp].movable = nullptr;
}

TEST_F(GizmoManagerTest, TheRotationReadOutTurnsBackWithALocalGizmo) {
    // Grab the ring at 30 degrees and turn it to 100: in world axes the arc runs from 30 to 100;
    // in local space the gizmo turned by 70 degrees with the object, so its arc runs from -40
    // to 30 in the gizmo's frame; the view-axis ring never turns with the object.
    const double radius = 40;
    auto at = [&](double degrees, int32_t& x, int32_t& y) {
        x = 100 + int32_t(std::lround(radius * std::cos(degrees * kPi / 180)));
        y = 50 - int32_t(std::lround(radius * std::sin(degrees * kPi / 180)));
    };
    const struct {
        int32_t handle;
        bool local;
        // Angles are shown within 0 to 360, so the start of -40 in the local case reads 320 and
        // the arc passes through 0 on its way to 30.
        double start, current;
    } cases[] = {{10, false, 30, 100}, {10, true, 320, 30}, {11, true, 30, 100}, {11, false, 30, 100}};
    const float upright[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    TsUtils::Table<int32_t> only = ids({object});
    for (const auto& c : cases) {
        // The previous case left the object turned, so it is set upright again and the gizmo is
        // then placed anew on it.
        scene->setObjectTransform(&only, upright);
        use(3, c.local);
        g->updateGizmoTransform();
        int32_t x, y;
        at(30, x, y);
        grab(c.handle, x, y);
        at(100, x, y);
        mouse(x, y, true);
        // Called for its effect: it brings the shown angles up to date, and the returned constants
        // are not needed here.
        g->buildGlobals();
        // The pixel grid moves the angles by up to a degree.
        EXPECT_NEAR(g->drag.shownStartAngle * 180 / kPi, c.start, 1.5) << c.handle << " " << c.local;
        EXPECT_NEAR(g->drag.shownAngle * 180 / kPi, c.current, 1.5) << c.handle << " " << c.local;
        mouse(x, y, false);
        g->buildGlobals();
        EXPECT_EQ(g->drag.shownStartAngle, 0) << "idle";
        EXPECT_EQ(g->drag.shownAngle, 0) << "idle";
        use(0);
    }
}

}  // namespace
