// Before Qt: its "slots" macro clashes with the scene's headers.
// clang-format off
#include "src/animation/navigation_fixture_test.h"
// clang-format on
#include <QMouseEvent>
#include <QWheelEvent>
#include <cfloat>
#include <cstdlib>

#include "platform/os/windows_facts.h"

namespace nebx::testing {
namespace {

constexpr int kBlank = Qt::BlankCursor;

// The controller takes only the buttons and modifiers from a move and asks its cursor control for
// the position, so a test moves cursor->cursor first; the point passed here does not steer the
// drag.
QMouseEvent moveEvent(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint at) {
    return QMouseEvent(QEvent::MouseMove, QPointF(at), QPointF(at), QPointF(at), Qt::NoButton, buttons,
                       modifiers, Qt::MouseEventSynthesizedByApplication);
}

// Qt counts 120 per wheel notch. The angle's y is a plain step, while an Alt step is read from x.
QWheelEvent wheelEvent(Qt::KeyboardModifiers modifiers, QPoint angle) {
    return QWheelEvent(QPointF(160, 100), QPointF(160, 100), QPoint(), angle, Qt::NoButton, modifiers,
                       Qt::NoScrollPhase, false);
}

// A camera frame as twelve floats.
std::vector<float> frameOf(const CameraState& c) {
    // The frame's four rows of three lie one after another: floats 0 to 8 are the axes and 9 to 11
    // the position.
    return std::vector<float>(&c.frame[0][0], &c.frame[0][0] + 12);
}
// Compares only the axes, with a small tolerance for rounding, so a pan or zoom can be told from a
// turn.
bool sameBasis(const CameraState& c, const std::vector<float>& f) {
    for (int i = 0; i < 9; ++i)
        if (std::fabs((&c.frame[0][0])[i] - f[size_t(i)]) > 1e-5f) return false;
    return true;
}
bool samePosition(const CameraState& c, const std::vector<float>& f) {
    for (int i = 0; i < 3; ++i)
        if (std::fabs(c.frame[3][i] - f[size_t(9 + i)]) > 1e-5f) return false;
    return true;
}

// ---- Presets and drag modes

struct DragCase {
    int preset;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    int mode;
    QPoint move;  // from the start at (600, 400)
};

std::string dragCaseName(const ::testing::TestParamInfo<DragCase>& info) {
    // Indexed by mode, so the order must follow the mode numbers. Preset and mode together name a
    // case, and GoogleTest wants names to be unique, so a pair can stand in the list only once.
    static const char* const kModes[] = {"Pan", "Orbit", "Zoom", "FieldOfView", "Look", "Wheel", "Roll"};
    return "Preset" + std::to_string(info.param.preset) + kModes[info.param.mode];
}

class NavigationDragTest : public NavigationTest, public ::testing::WithParamInterface<DragCase> {};

// Sends three moves: the first begins the drag with no travel, the second carries all of it, and
// the third, with no button held, ends it.
TEST_P(NavigationDragTest, ADragMovesTheCameraItsWayAndEndsAsOneStep) {
    const DragCase& k = GetParam();
    // The controller reads the preset and pivot type in its constructor, so both are set before
    // makeController.
    appProps.setNavigationPreset(k.preset);
    // Type 1 puts the pivot straight ahead at the focus distance, whatever the cursor points at.
    appProps.setNavigationPivotType(1);
    RecordingCursorControl* cursor = makeController();
    cursor->cursor = QPoint(600, 400);
    const std::vector<float> before = frameOf(camera());
    const float fovBefore = float(sceneProps.camFov());
    const float rollBefore = camera().rollAngle;

    controller->mouseMoved(moveEvent(k.buttons, k.modifiers, cursor->cursor));
    ASSERT_EQ(controller->dragMode(), k.mode);
    cursor->cursor += k.move;
    controller->mouseMoved(moveEvent(k.buttons, k.modifiers, cursor->cursor));
    EXPECT_EQ(controller->dragMode(), k.mode);

    const CameraState& c = camera();
    switch (k.mode) {
        case kNavigationPan:
            EXPECT_TRUE(sameBasis(c, before));
            EXPECT_FALSE(samePosition(c, before));
            EXPECT_EQ(controller->lastCursorPosition(), cursor->cursor) << "the pan cursor moves freely";
            break;
        case kNavigationOrbit:
            EXPECT_FALSE(sameBasis(c, before));
            EXPECT_FALSE(samePosition(c, before));
            break;
        case kNavigationZoom:
            EXPECT_TRUE(sameBasis(c, before));
            // The pivot is found as the drag begins and a zoom leaves it there, so both distances
            // run to the same point.
            EXPECT_LT(distance(c.frame[3], controller->pivot()), distance(&before[9], controller->pivot()))
                << "moving up (3ds Max) or right-down (Maya) zooms in";
            break;
        case kNavigationFieldOfView:
            EXPECT_TRUE(sameBasis(c, before) && samePosition(c, before));
            // Ten pixels to the right take one degree off, so 30 give 3 less and -20 give 2 more.
            EXPECT_NEAR(sceneProps.camFov(), fovBefore - k.move.x() / 10.0, 1e-4);
            ASSERT_FALSE(host.properties.empty());
            EXPECT_EQ(host.properties.back().first, "camFov");
            break;
        case kNavigationRoll:
            EXPECT_NE(c.rollAngle, rollBefore);
            break;
    }
    if (k.mode != kNavigationPan) {
        // The second move put it back, so a long drag does not run out of screen.
        EXPECT_EQ(cursor->cursor, QPoint(600, 400)) << "the cursor is pinned to where the drag began";
    }

    controller->mouseMoved(moveEvent(Qt::NoButton, Qt::NoModifier, cursor->cursor));
    // Free look goes back to looking around.
    EXPECT_EQ(controller->dragMode(), k.preset == 3 ? kNavigationLook : kNavigationNone);
    // The field of view is its own undoable change; the camera frame did not move.
    EXPECT_EQ(host.moves.size(), k.mode == kNavigationFieldOfView ? 0u : 1u);
    if (!host.moves.empty()) {
        // The start is a plain copy of the frame, so the bytes must match exactly and no tolerance
        // is needed.
        EXPECT_EQ(std::memcmp(&host.moves[0].from.basis[0][0], before.data(), 9 * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(&host.moves[0].from.translation[0], before.data() + 9, 3 * sizeof(float)), 0);
    }
}

// Zoom and roll in preset 1 need both parts of the move with one sign, or the drag counts as 0;
// (6, 4) counts as 10. In the other presets only the vertical part drives them. Look and the wheel
// have no binding and are tested apart.
INSTANTIATE_TEST_SUITE_P(
    Presets, NavigationDragTest,
    ::testing::Values(
        DragCase{0, Qt::MiddleButton, Qt::NoModifier, kNavigationPan, {12, -7}},
        DragCase{0, Qt::MiddleButton, Qt::AltModifier, kNavigationOrbit, {12, -7}},
        DragCase{0, Qt::MiddleButton, Qt::ControlModifier | Qt::AltModifier, kNavigationZoom, {0, -9}},
        DragCase{0, Qt::RightButton, Qt::AltModifier, kNavigationFieldOfView, {30, 0}},
        DragCase{0, Qt::MiddleButton, Qt::ControlModifier, kNavigationRoll, {0, -9}},
        DragCase{1, Qt::MiddleButton, Qt::AltModifier, kNavigationPan, {-5, 8}},
        DragCase{1, Qt::LeftButton, Qt::AltModifier, kNavigationOrbit, {-5, 8}},
        DragCase{1, Qt::RightButton, Qt::AltModifier, kNavigationZoom, {6, 4}},
        DragCase{1, Qt::MiddleButton, Qt::ControlModifier, kNavigationRoll, {6, 4}},
        DragCase{2, Qt::MiddleButton, Qt::ShiftModifier, kNavigationPan, {9, 9}},
        DragCase{2, Qt::MiddleButton, Qt::NoModifier, kNavigationOrbit, {9, 9}},
        DragCase{2, Qt::RightButton, Qt::AltModifier, kNavigationFieldOfView, {-20, 0}},
        DragCase{2, Qt::MiddleButton, Qt::ControlModifier, kNavigationRoll, {3, -3}},
        DragCase{3, Qt::RightButton, Qt::AltModifier, kNavigationFieldOfView, {15, 0}}),
    dragCaseName);

TEST(NavigationPresetTable, UnboundCombinationsAndTheWheelColumn) {
    for (int preset = 0; preset < kNavigationPresetCount; ++preset) {
        // Look is where preset 3 falls back when nothing matches, and the wheel has its own event,
        // so neither has a combination.
        EXPECT_EQ(navigationBinding(preset, kNavigationLook), -1);
        EXPECT_EQ(navigationBinding(preset, kNavigationWheel), -1);
    }
    EXPECT_EQ(navigationBinding(1, kNavigationFieldOfView), -1);
    EXPECT_EQ(navigationBinding(2, kNavigationZoom), -1);
    // Preset 3 binds the field of view only; moves without a match look around.
    for (int mode : {0, 1, 2, 6}) EXPECT_EQ(navigationBinding(3, mode), -1);
    // Out of range presets and modes read as unbound instead of past the table.
    EXPECT_EQ(navigationBinding(-1, 0), -1);
    EXPECT_EQ(navigationBinding(4, 0), -1);
    EXPECT_EQ(navigationBinding(0, 7), -1);
}

TEST_F(NavigationTest, ReleasingAltDuringAnOrbitPansWithoutANewStep) {
    RecordingCursorControl* cursor = makeController();
    cursor->cursor = QPoint(600, 400);
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::AltModifier, cursor->cursor));
    const std::vector<float> start = frameOf(camera());
    cursor->cursor += QPoint(10, 0);
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::AltModifier, cursor->cursor));
    // The orbit put the cursor back at its start, so this move changes the mode without any
    // travel. The camera saved for the orbit is kept.
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::NoModifier, cursor->cursor));
    EXPECT_EQ(controller->dragMode(), kNavigationPan);
    EXPECT_TRUE(host.moves.empty());
    cursor->cursor += QPoint(0, 10);
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::NoModifier, cursor->cursor));
    controller->mouseMoved(moveEvent(Qt::NoButton, Qt::NoModifier, cursor->cursor));
    ASSERT_EQ(host.moves.size(), 1u);
    // The step goes back to the camera before the orbit.
    EXPECT_EQ(std::memcmp(&host.moves[0].from.translation[0], start.data() + 9, 3 * sizeof(float)), 0);
}

TEST_F(NavigationTest, MayaZoomFollowsTheDiagonalAndAMixedOneDoesNothing) {
    appProps.setNavigationPreset(1);
    appProps.setNavigationPivotType(1);
    RecordingCursorControl* cursor = makeController();
    const auto zoomBy = [&](QPoint move) {
        cursor->cursor = QPoint(600, 400);
        const float pivotDistance = distance(camera().frame[3], controller->pivot());
        // The pivot is set anew by this move, so the start distance is measured after it.
        controller->mouseMoved(moveEvent(Qt::RightButton, Qt::AltModifier, cursor->cursor));
        const float startDistance = distance(camera().frame[3], controller->pivot());
        (void)pivotDistance;
        cursor->cursor += move;
        controller->mouseMoved(moveEvent(Qt::RightButton, Qt::AltModifier, cursor->cursor));
        const float now = distance(camera().frame[3], controller->pivot());
        controller->endDrag();
        return now - startDistance;
    };
    // Counts as 10 pixels, then 16 after the 320 by 200 aspect, so the camera covers 16 percent of
    // the way.
    EXPECT_LT(zoomBy({5, 5}), -1e-4f) << "right-down zooms in";
    EXPECT_GT(zoomBy({-5, -5}), 1e-4f) << "left-up zooms out";
    EXPECT_NEAR(zoomBy({5, -5}), 0.0f, 1e-6f) << "a mixed diagonal does nothing";
    int32_t keys[kNavigationCommandCount] = {};
    // Filled in first, so that a 0 afterwards shows the preset cleared it.
    keys[2] = 0x8000002;
    applyNavigationPreset(1, keys);
    EXPECT_EQ(keys[2], 0) << "the field-of-view drag's shortcut is unbound";
}

TEST_F(NavigationTest, FreeLookTurnsOnAnyMoveAndResumesAfterTheFieldOfViewDrag) {
    appProps.setNavigationPreset(3);
    RecordingCursorControl* cursor = makeController();
    cursor->cursor = QPoint(600, 400);
    // No button is needed: with preset 3 a move without a binding starts looking.
    controller->mouseMoved(moveEvent(Qt::NoButton, Qt::NoModifier, cursor->cursor));
    EXPECT_EQ(controller->dragMode(), kNavigationLook);
    ASSERT_FALSE(cursor->shapes.empty());
    EXPECT_EQ(cursor->shapes.back(), kBlank);
    const std::vector<float> before = frameOf(camera());
    cursor->cursor += QPoint(20, 10);
    controller->mouseMoved(moveEvent(Qt::NoButton, Qt::NoModifier, cursor->cursor));
    // Looking turns the camera about its own position, unlike an orbit.
    EXPECT_FALSE(sameBasis(camera(), before));
    EXPECT_TRUE(samePosition(camera(), before));
    EXPECT_EQ(cursor->cursor, QPoint(600, 400));

    controller->mouseMoved(moveEvent(Qt::RightButton, Qt::AltModifier, cursor->cursor));
    EXPECT_EQ(controller->dragMode(), kNavigationFieldOfView);
    // Releasing the button goes straight from field of view to look. endDrag is not called on the
    // way, so the host hears of no move.
    controller->mouseMoved(moveEvent(Qt::NoButton, Qt::NoModifier, cursor->cursor));
    EXPECT_EQ(controller->dragMode(), kNavigationLook);
    EXPECT_TRUE(host.moves.empty()) << "free look never ends a drag by itself";
}

// ---- How far a drag moves the camera

TEST_F(NavigationTest, PanLookAndRollAmountsFollowTheCursorAndTheSensitivity) {
    appProps.setNavigationPivotType(1);  // the pivot 400 units ahead
    // Half the field of view in radians: pi over 360 does the halving and the conversion at once.
    const float halfFov = camera().fov * 3.14159265f / 360.0f;
    struct Case {
        int preset;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        QPoint move;
        // fine scales the cursor's travel; snap is the roll angle under which the frame stays
        // level.
        float fine, snap;
    };
    for (const Case& k : {Case{0, Qt::MiddleButton, Qt::NoModifier, {10, 0}, 1.0f, 0},
                          Case{0, Qt::MiddleButton, Qt::NoModifier, {10, 0}, 0.167f, 0},
                          Case{0, Qt::MiddleButton, Qt::NoModifier, {0, 10}, 1.0f, 0},
                          Case{3, Qt::NoButton, Qt::NoModifier, {20, 0}, 1.0f, 0},
                          Case{0, Qt::MiddleButton, Qt::ControlModifier, {0, -9}, 1.0f, 0},
                          Case{0, Qt::MiddleButton, Qt::ControlModifier, {0, -9}, 1.0f, 10}}) {
        appProps.setNavigationPreset(k.preset);
        RecordingCursorControl* cursor = makeController();
        controller->setFineFactor(k.fine);
        controller->setRollSnapAngle(k.snap);
        // A copy to compare with and to restore later, while now below refers to the live camera.
        const CameraState start = camera();
        cursor->cursor = QPoint(600, 400);
        controller->mouseMoved(moveEvent(k.buttons, k.modifiers, cursor->cursor));
        cursor->cursor += k.move;
        controller->mouseMoved(moveEvent(k.buttons, k.modifiers, cursor->cursor));
        const CameraState& now = camera();
        if (k.buttons == Qt::MiddleButton && k.modifiers == Qt::NoModifier) {
            // The scene follows the cursor: right moves the camera left, down moves it up, by
            // the view's width at the pivot's depth per viewport width (square pixels).
            const float perPixel = 2.0f * 400.0f * std::tan(halfFov) / 320.0f * k.fine;
            // With a field of view of 75 the view is about 614 units wide at 400, so 10 pixels of
            // 320 move the camera about 19.2 units.
            EXPECT_NEAR(now.frame[3][0] - start.frame[3][0], -perPixel * float(k.move.x()), 1e-3f);
            EXPECT_NEAR(now.frame[3][2] - start.frame[3][2], perPixel * float(k.move.y()), 1e-3f);
        } else if (k.preset == 3) {
            // 1.618 x the smaller of 0.05 and fov / 1000 degrees per pixel, the default fov 75.
            const float degrees = 20.0f * 1.618f * 0.05f;
            const float cosine = start.frame[2][0] * now.frame[2][0] + start.frame[2][1] * now.frame[2][1] +
                                 start.frame[2][2] * now.frame[2][2];
            // Row 2 of both frames gives the turn as the angle between two unit vectors. Rounding
            // can push the cosine just over 1, where acos has no result, hence the min.
            EXPECT_NEAR(std::acos(std::min(1.0f, cosine)) * 180.0f / 3.14159265f, degrees, 1e-2f);
        } else {
            // Half a degree per pixel up, times the viewport's aspect; the snap keeps small rolls at 0.
            EXPECT_FLOAT_EQ(now.rollThreshold, k.snap);
            // 9 pixels give 7.2 degrees in both roll cases. The angle is stored even under a snap
            // of 10; only the frame stays level.
            EXPECT_NEAR(now.rollAngle, 9 * 0.5f * 320.0f / 200.0f, 1e-4f);
            // A level camera has no height in its sideways axis, so a change in z shows a tilt.
            const bool turned = std::fabs(now.frame[0][2] - start.frame[0][2]) > 1e-4f;
            EXPECT_EQ(turned, k.snap == 0) << "a roll inside the snap angle leaves the frame level";
        }
        controller->endDrag();
        // The cases share one camera, so each must leave it as found.
        camera() = start;
    }
}

// ---- The wheel

struct WheelCase {
    Qt::KeyboardModifiers modifiers;
    QPoint angle;
    float factor;
};

std::string wheelCaseName(const ::testing::TestParamInfo<WheelCase>& info) {
    // In the order of the values in the instantiation below; a new case needs its name at the same
    // place.
    static const char* const kNames[] = {"Up",       "Down",    "CtrlUp", "CtrlDown",
                                         "AltRight", "AltLeft", "ShiftUp"};
    return kNames[info.index];
}

class NavigationWheelTest : public NavigationTest, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(NavigationWheelTest, TheFactorAndTheDirection) {
    const WheelCase& k = GetParam();
    appProps.setNavigationPivotType(1);
    makeController();
    // The camera looks along +y: towards the pivot is up the y axis.
    const float before = camera().frame[3][1];
    controller->wheelTurned(wheelEvent(k.modifiers, k.angle));
    EXPECT_EQ(controller->dragMode(), kNavigationWheel);
    EXPECT_NEAR(controller->wheelFactor(), k.factor, 1e-6f);
    const float after = camera().frame[3][1];
    if (k.factor > 1)
        EXPECT_GT(after, before);
    else
        EXPECT_LT(after, before);
    // A dolly divides the distance: 1.5 goes from 400 to 266.7, 133.3 forward, and 1 / 1.5 goes to
    // 600, 200 back.
    EXPECT_NEAR(after - before, 400.0f * (k.factor - 1) / k.factor, 1e-2f) << "a dolly by the factor";
}

// The -240 case is one event of two notches and still counts as one step, since only the sign is
// used. The two Alt cases turn x and leave y at 0.
INSTANTIATE_TEST_SUITE_P(Factors, NavigationWheelTest,
                         ::testing::Values(WheelCase{Qt::NoModifier, {0, 120}, 1.5f},
                                           WheelCase{Qt::NoModifier, {0, -120}, 1 / 1.5f},
                                           WheelCase{Qt::ControlModifier, {0, 120}, 3.0f},
                                           WheelCase{Qt::ControlModifier, {0, -240}, 1 / 3.0f},
                                           WheelCase{Qt::AltModifier, {120, 0}, 1.15f},
                                           WheelCase{Qt::AltModifier, {-120, 0}, 1 / 1.15f},
                                           WheelCase{Qt::ShiftModifier, {0, 120}, 1.5f}),
                         wheelCaseName);

TEST_F(NavigationTest, WheelStepsAreOneStepRecordedAtTheNextUnboundMove) {
    RecordingCursorControl* cursor = makeController();
    // The second and third step find the wheel mode already on, so the camera saved at the first
    // one stays the start.
    for (int i = 0; i < 3; ++i) controller->wheelTurned(wheelEvent(Qt::NoModifier, {0, 120}));
    EXPECT_TRUE(host.moves.empty());
    EXPECT_TRUE(cursor->moves.empty()) << "the wheel leaves the cursor alone";
    // A wheel turn has no release, so its navigation stays open until a move without a binding.
    controller->mouseMoved(moveEvent(Qt::NoButton, Qt::NoModifier, cursor->cursor));
    EXPECT_EQ(host.moves.size(), 1u);
}

// ---- Undo steps, remote desktops, the pivot

TEST_F(NavigationTest, ADragThatEndsWhereItBeganLeavesNoStep) {
    RecordingCursorControl* cursor = makeController();
    cursor->cursor = QPoint(600, 400);
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::AltModifier, cursor->cursor));
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::AltModifier, cursor->cursor));
    controller->mouseMoved(moveEvent(Qt::NoButton, Qt::NoModifier, cursor->cursor));
    // The controller reports this end too, so it is the host that leaves out a move whose camera
    // did not change.
    EXPECT_TRUE(host.moves.empty());
    EXPECT_EQ(controller->dragMode(), kNavigationNone);
}

// A slow frame lets the cursor travel before the drag's first move is handled: the drag still
// covers the way from where its button went down, as a drag whose every move was handled does.
TEST_F(NavigationTest, ADragMeasuresFromWhereItsButtonWentDown) {
    appProps.setNavigationPivotType(1);
    RecordingCursorControl* cursor = makeController();
    // The late point is 60 pixels right and 20 down of the press, all of it travelled before the
    // first event.
    const QPoint down(600, 400), late(660, 420);
    struct Drag {
        Qt::KeyboardModifiers modifiers;
        bool pinned;
    };
    for (const Drag& d : {Drag{Qt::NoModifier, false}, Drag{Qt::AltModifier, true}}) {
        const std::vector<float> start = frameOf(camera());
        // Every move handled: at the press point, then further on.
        cursor->cursor = down;
        controller->mouseMoved(moveEvent(Qt::MiddleButton, d.modifiers, down));
        cursor->cursor = late;
        controller->mouseMoved(moveEvent(Qt::MiddleButton, d.modifiers, late));
        const std::vector<float> handled = frameOf(camera());
        controller->endDrag();
        // Written straight over the live frame, so both ways begin at the same camera.
        std::copy(start.begin(), start.end(), &camera().frame[0][0]);

        // Only the late move handled, after the press was noted.
        cursor->cursor = down;
        controller->buttonPressed(down);
        cursor->cursor = late;
        // This single event both begins the drag at the press point and applies the whole travel.
        controller->mouseMoved(moveEvent(Qt::MiddleButton, d.modifiers, late));
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR((&camera().frame[0][0])[i], handled[size_t(i)], 1e-4f) << d.pinned << " " << i;
        EXPECT_EQ(cursor->cursor, d.pinned ? down : late) << "an orbit pins the cursor where the drag began";
        controller->endDrag();
        std::copy(start.begin(), start.end(), &camera().frame[0][0]);
    }

    // Buttons that came up forget the press: a later drag starts where the cursor is.
    controller->buttonPressed(down);
    // Without this the next drag would begin at the old press and jump by (60, 20).
    controller->buttonsReleased();
    cursor->cursor = late;
    const std::vector<float> before = frameOf(camera());
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::NoModifier, late));
    // The drag begins at the cursor, so its first move has no travel.
    EXPECT_TRUE(samePosition(camera(), before));
    // The wheel zooms where the cursor is and leaves a noted press to the next button drag.
    controller->endDrag();
    controller->buttonPressed(down);
    controller->wheelTurned(wheelEvent(Qt::NoModifier, {0, 120}));
    // The wheel reads the cursor itself and does not use up the press.
    EXPECT_EQ(controller->lastCursorPosition(), late);
    const std::vector<float> zoomed = frameOf(camera());
    // Changes from wheel to pan without an end between them; the noted press is still there and
    // gives 60 and 20 pixels of travel.
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::NoModifier, late));
    EXPECT_EQ(controller->dragMode(), kNavigationPan);
    EXPECT_FALSE(samePosition(camera(), zoomed)) << "the pan covers the way from the press";
}

class NavigationRemoteTest : public NavigationTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        ::unsetenv("NEBX_REMOTE_DESKTOP");
        // The environment and these facts belong to the whole process, so without a reset later
        // tests would run as remote.
        kxos::resetWindowsFacts();
        NavigationTest::TearDown();
    }
};

TEST_P(NavigationRemoteTest, TheCursorIsNeverHiddenPinnedOrMoved) {
    // Either sign alone must do: the system's session flag or the environment variable. Each is
    // set before the controller is made, which looks only once.
    if (GetParam()) {
        kxos::WindowsFacts facts = kxos::windowsFacts();
        facts.remoteSession = true;
        kxos::setWindowsFacts(facts);
    } else {
        ::setenv("NEBX_REMOTE_DESKTOP", "1", 1);
    }
    RecordingCursorControl* cursor = makeController();
    ASSERT_TRUE(controller->remoteDesktop());
    cursor->cursor = QPoint(0, 400);  // at the screen's left edge: a pan would wrap it
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::AltModifier, cursor->cursor));
    cursor->cursor += QPoint(10, 5);
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::AltModifier, cursor->cursor));
    EXPECT_EQ(controller->lastCursorPosition(), cursor->cursor) << "the last position follows the cursor";
    cursor->cursor = QPoint(0, 400);
    const std::vector<float> beforePan = frameOf(camera());
    // On a local desktop this start at x 0 would send the cursor to 1919.
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::NoModifier, cursor->cursor));
    EXPECT_EQ(controller->lastCursorPosition(), QPoint(0, 400))
        << "no wrap: the drag goes on from the cursor";
    EXPECT_TRUE(samePosition(camera(), beforePan)) << "and the pan does not jump a screen's width";
    cursor->cursor = QPoint(0, 300);
    // A roll also wraps when it begins and this one starts at the edge too, so it checks the same
    // rule again.
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::ControlModifier, cursor->cursor));
    EXPECT_TRUE(cursor->moves.empty());
    for (int shape : cursor->shapes) EXPECT_NE(shape, kBlank);
}

INSTANTIATE_TEST_SUITE_P(Remote, NavigationRemoteTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SessionMetric" : "Environment");
                         });

TEST_F(NavigationTest, RemoteModeNeedsANonZeroInteger) {
    // A word without digits counts as 0, and so does 00, so setting the variable is not enough.
    for (const char* value : {"0", "", "no", "00"}) {
        ::setenv("NEBX_REMOTE_DESKTOP", value, 1);
        EXPECT_FALSE(remoteDesktopSession()) << value;
    }
    ::setenv("NEBX_REMOTE_DESKTOP", "2x", 1);
    // Only the leading digits are read, so 2x counts as 2.
    EXPECT_TRUE(remoteDesktopSession());
    ::unsetenv("NEBX_REMOTE_DESKTOP");
    EXPECT_FALSE(remoteDesktopSession());
}

TEST_F(NavigationTest, TheFirstOrbitOverNothingPivotsAtTheFocusDistanceOnTheCursorRay) {
    // Differs from the controller's own 400, so the distance below shows which of the two was
    // used.
    sceneProps.setCamFocusDistance(7.5);
    RecordingCursorControl* cursor = makeController();
    ASSERT_EQ(controller->pivot()[0], FLT_MAX);
    cursor->cursor = QPoint(2, 2);  // the sky above the cube
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::AltModifier, cursor->cursor));
    EXPECT_NEAR(distance(camera().frame[3], controller->pivot()), 7.5f, 1e-3f);
    // Off the view axis, towards the top left.
    const float* p = controller->pivot();
    EXPECT_LT(p[0], 0.0f);
    EXPECT_GT(p[2], camera().frame[3][2]);
    controller->endDrag();

    // Later orbits over nothing keep the last pivot's distance, whatever the focus distance.
    const float before[3] = {p[0], p[1], p[2]};
    camera().frame[3][1] -= 2.0f;  // two units further back
    // Measured after the camera moved back: the rule keeps the old pivot's distance from the
    // present eye.
    const float kept = distance(camera().frame[3], before);
    // A new value that must not show up below, since the pivot is already set.
    sceneProps.setCamFocusDistance(50.0);
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::AltModifier, cursor->cursor));
    EXPECT_NEAR(distance(camera().frame[3], controller->pivot()), kept, 1e-3f);
}

TEST_F(NavigationTest, AnOrbitOverTheCubePivotsOnItsFace) {
    RecordingCursorControl* cursor = makeController();
    // The middle of the 320 by 200 viewport, so the pick goes straight ahead and hits the cube.
    cursor->cursor = QPoint(160, 100);
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::AltModifier, cursor->cursor));
    EXPECT_NEAR(controller->pivot()[1], -1.0f, 1e-3f) << "the cube's front face is at y = -1";
}

TEST_F(NavigationTest, PivotTypesFocusDistanceSelectionAndOrigin) {
    appProps.setNavigationPivotType(1);
    makeController();
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::AltModifier, QPoint(5, 5)));
    // 400 is the focus distance a new controller starts with.
    EXPECT_NEAR(distance(camera().frame[3], controller->pivot()), 400.0f, 1e-2f);
    // The pivot is worked out only when a drag begins, so each part ends its drag before the next.
    controller->endDrag();

    // The selection's centre once a tool is chosen; without one, the focus distance again.
    controller->setPivotType(2);
    TsUtils::Table<int32_t> all{100};
    for (int32_t i = 0; i < core->scene()->objectTree().count(); ++i)
        if (core->scene()->objectTree().objects[i].instanceId >= 0) all.add(i);
    core->scene()->selectObjects(all, kSelectReplace, nullptr, nullptr);
    appProps.setCurrentTool(2);
    // The view of a point needs a lens; the sample's camera is set by its field of view alone.
    camera().filmWidth = 36;
    camera().imageDistance = 40;
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::AltModifier, QPoint(5, 5)));
    EXPECT_NEAR(controller->pivot()[0], 0.0f, 1e-4f);
    EXPECT_NEAR(controller->pivot()[1], 0.0f, 1e-4f);
    // The pivot is the middle of the selection's bounds, so it sits at height 1, between bottom
    // and top.
    EXPECT_NEAR(controller->pivot()[2], 1.0f, 1e-4f);
    controller->endDrag();
    // The selection is still there, but tool 8 counts like no tool, so the focus distance is used.
    appProps.setCurrentTool(8);
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::AltModifier, QPoint(5, 5)));
    EXPECT_NEAR(distance(camera().frame[3], controller->pivot()), 400.0f, 1e-2f);
    controller->endDrag();

    controller->setPivotType(3);
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::AltModifier, QPoint(5, 5)));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(controller->pivot()[i], 0.0f);
}

// ---- The shortcut table

TEST(NavigationShortcuts, ThePresetsBindingsAndTheFrameKey) {
    struct Case {
        int preset;
        int32_t frameBefore, frameAfter, fovDrag;
    };
    // 0, -1 and the other preset's key are replaced by the preset's own frame key, while 0x4B is a
    // choice to keep.
    for (const Case& k : {Case{0, 0x46, 0x5A, 0x8000002}, Case{0, 0, 0x5A, 0x8000002}, Case{1, 0x5A, 0x46, 0},
                          Case{1, -1, 0x46, 0}, Case{2, 0x46, 0x5A, 0x8000002},
                          Case{0, 0x4B, 0x4B, 0x8000002}, Case{1, 0x4B, 0x4B, 0}}) {
        int32_t keys[kNavigationCommandCount] = {};
        keys[16] = k.frameBefore;
        applyNavigationPreset(k.preset, keys);
        EXPECT_EQ(keys[16], k.frameAfter) << k.preset << " " << k.frameBefore;
        EXPECT_EQ(keys[2], k.fovDrag);
        EXPECT_EQ(keys[3], navigationBinding(k.preset, kNavigationPan));
        EXPECT_EQ(keys[4], navigationBinding(k.preset, kNavigationOrbit));
        // For preset 2 this is -1, the table's own mark for unbound, while slot 2 above uses 0.
        EXPECT_EQ(keys[5], navigationBinding(k.preset, kNavigationZoom));
        EXPECT_EQ(keys[6], navigationBinding(k.preset, kNavigationRoll));
    }
    int32_t keys[kNavigationCommandCount];
    // A different value in each slot, so a write or a swap anywhere would show.
    for (int i = 0; i < kNavigationCommandCount; ++i) keys[i] = 1000 + i;
    applyNavigationPreset(-1, keys);
    for (int i = 0; i < kNavigationCommandCount; ++i) EXPECT_EQ(keys[i], 1000 + i);
}

// ---- Clamps

TEST_F(NavigationTest, TheFieldOfViewStaysWithinItsRange) {
    RecordingCursorControl* cursor = makeController();
    for (int dx : {-5000, 5000}) {
        cursor->cursor = QPoint(600, 400);
        controller->mouseMoved(moveEvent(Qt::RightButton, Qt::AltModifier, cursor->cursor));
        cursor->cursor += QPoint(dx, 0);
        controller->mouseMoved(moveEvent(Qt::RightButton, Qt::AltModifier, cursor->cursor));
        // 5000 pixels are 500 degrees: the left drag asks for far over 140, and the right one,
        // starting from 140, for far below 0. The clamp returns the limit itself, so the values
        // compare exactly.
        EXPECT_DOUBLE_EQ(sceneProps.camFov(), dx < 0 ? 140.0 : 0.01);
        controller->endDrag();
    }
}

TEST_F(NavigationTest, TheOrthographicWidthNeverReachesZero) {
    sceneProps.setCamType(5);
    sceneProps.setCamOrthoWidth(4.0);
    RecordingCursorControl* cursor = makeController();
    cursor->cursor = QPoint(600, 400);
    controller->mouseMoved(
        moveEvent(Qt::MiddleButton, Qt::ControlModifier | Qt::AltModifier, cursor->cursor));
    cursor->cursor += QPoint(0, 1);  // down: narrower by 1.6
    controller->mouseMoved(
        moveEvent(Qt::MiddleButton, Qt::ControlModifier | Qt::AltModifier, cursor->cursor));
    EXPECT_NEAR(sceneProps.camOrthoWidth(), 4.0 - 1.6, 1e-6);
    // The cursor was pinned again, so this travel is 100 pixels, not 101; it asks for 160 less
    // than 2.4.
    cursor->cursor += QPoint(0, 100);  // would go below zero: skipped
    controller->mouseMoved(
        moveEvent(Qt::MiddleButton, Qt::ControlModifier | Qt::AltModifier, cursor->cursor));
    EXPECT_NEAR(sceneProps.camOrthoWidth(), 4.0 - 1.6, 1e-6);
    controller->endDrag();

    sceneProps.setCamOrthoWidth(0.0002);
    controller->wheelTurned(wheelEvent(Qt::ControlModifier, {0, 120}));
    // The first step leaves about 0.000115; the next would reach 0.000067 and is dropped.
    EXPECT_NEAR(sceneProps.camOrthoWidth(), 0.0002 / std::sqrt(3.0), 1e-9);
    controller->wheelTurned(wheelEvent(Qt::ControlModifier, {0, 120}));
    EXPECT_NEAR(sceneProps.camOrthoWidth(), 0.0002 / std::sqrt(3.0), 1e-9) << "wheel steps stop above 0.0001";
}

TEST_F(NavigationTest, AnOrthographicPanMovesTheViewItsWidthPerViewportWidth) {
    // The pivot 400 units ahead, where a perspective pan would move far more.
    appProps.setNavigationPivotType(1);
    sceneProps.setCamType(5);
    sceneProps.setCamOrthoWidth(4.0);
    RecordingCursorControl* cursor = makeController();
    const CameraState start = camera();
    cursor->cursor = QPoint(600, 400);
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::NoModifier, cursor->cursor));
    cursor->cursor += QPoint(10, 20);
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::NoModifier, cursor->cursor));
    // The scene follows the cursor: 4 units across the 320 pixels of the viewport.
    const float perPixel = 4.0f / 320.0f;
    // 10 pixels are 0.125 units and 20 are 0.25, with the pivot's depth left out.
    EXPECT_NEAR(camera().frame[3][0] - start.frame[3][0], -perPixel * 10.0f, 1e-4f);
    EXPECT_NEAR(camera().frame[3][2] - start.frame[3][2], perPixel * 20.0f, 1e-4f);
    EXPECT_NEAR(camera().frame[3][1], start.frame[3][1], 1e-4f) << "the depth stays";
    controller->endDrag();
}

TEST_F(NavigationTest, ANegativeFocusDistanceIsRepairedAtTheEndOfAZoom) {
    appProps.setNavigationPivotType(1);
    sceneProps.setCamFocusDistance(12.0);
    RecordingCursorControl* cursor = makeController();
    cursor->cursor = QPoint(600, 400);
    const int32_t zoom = int32_t(Qt::ControlModifier | Qt::AltModifier);
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::KeyboardModifiers(zoom), cursor->cursor));
    // 400 pixels count as 640 percent of the distance, so the first pull already passes the focus
    // point. The limit of 20 keeps a failure from looping for ever.
    for (int i = 0; i < 20 && controller->focusDistance() >= 0; ++i) {
        cursor->cursor += QPoint(0, -400);
        controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::KeyboardModifiers(zoom), cursor->cursor));
        cursor->cursor = QPoint(600, 400);
    }
    ASSERT_LT(controller->focusDistance(), 0.0f);
    // The repair happens at the end of the drag, not while it goes on: the distance was still
    // negative above.
    controller->mouseMoved(moveEvent(Qt::NoButton, Qt::NoModifier, cursor->cursor));
    EXPECT_FLOAT_EQ(controller->focusDistance(), 12.0f);
}

// ---- Cursor shapes and wrapping

TEST_F(NavigationTest, PanAndRollShapeTheCursorAndTheEndRestoresIt) {
    struct Case {
        int preset;
        Qt::KeyboardModifiers modifiers;
        int shape;
    };
    for (const Case& k :
         {Case{0, Qt::NoModifier, Qt::ClosedHandCursor}, Case{0, Qt::ControlModifier, Qt::SizeBDiagCursor},
          Case{1, Qt::ControlModifier, Qt::SizeFDiagCursor}}) {
        appProps.setNavigationPreset(k.preset);
        RecordingCursorControl* cursor = makeController();
        // A shape other than the default, so the end must bring back the saved one, not just an
        // arrow.
        cursor->currentShape = Qt::CrossCursor;
        cursor->cursor = QPoint(600, 400);
        controller->mouseMoved(moveEvent(Qt::MiddleButton, k.modifiers, cursor->cursor));
        EXPECT_EQ(cursor->currentShape, k.shape);
        controller->mouseMoved(moveEvent(Qt::NoButton, Qt::NoModifier, cursor->cursor));
        EXPECT_EQ(cursor->currentShape, int(Qt::CrossCursor));
        // All shape flags are cleared too, or the next drag would skip setting its shape.
        EXPECT_EQ(controller->cursorFlags(), 0u);
    }
}

TEST_F(NavigationTest, APanStartingAtAnEdgeWrapsTheCursor) {
    struct Case {
        QPoint at, wrapped;
    };
    // The fake's screen is 1920 x 1080 at the origin: right 1919, bottom 1079.
    for (const Case& k :
         {Case{{0, 500}, {1919, 500}}, Case{{1919, 500}, {0, 500}}, Case{{700, 0}, {700, 1079}},
          Case{{1919, 1079}, {0, 0}}, Case{{700, 500}, {700, 500}}}) {
        // A new controller each time, so no drag is open from the case before.
        RecordingCursorControl* cursor = makeController();
        cursor->cursor = k.at;
        controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::NoModifier, cursor->cursor));
        EXPECT_EQ(cursor->cursor, k.wrapped);
        EXPECT_EQ(controller->lastCursorPosition(), k.wrapped);
        // The corner wraps in both axes with one move, and inside the screen the cursor is not
        // touched.
        EXPECT_EQ(cursor->moves.size(), k.at == k.wrapped ? 0u : 1u);
    }
}

}  // namespace
}  // namespace nebx::testing
