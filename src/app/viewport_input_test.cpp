// The viewport's keys, mouse, wheel, focus and copy command on a started application: synthetic
// Qt events sent to the application's handlers.
#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>

#include "src/animation/camera_config.h"
#include "src/animation/navigation_presets.h"
#include "src/app/shortcut_table.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/editing/saved_camera_commands.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"

namespace kestrix {
namespace {

using namespace shortcuts;

// xcb keycodes of the US layout (evdev + 8).
constexpr quint32 kScanW = 25, kScanA = 38, kScanS = 39, kScanD = 40, kScanE = 26, kScanQ = 24, kScanR = 27;

// Each helper builds one Qt event on the stack and hands it straight to the camera controller's
// handler, with no widget or event queue between, so a test can check the result on the next line.
// The app exists only after begin(), so each test calls that before it uses any helper.
class ViewportInput : public testing::AppLoopTest {
protected:
    // Starts the application and puts its shortcut table in a known state. The defaults are copied
    // first and preset 0 is applied to the same array afterwards; the other way round, the copy
    // would overwrite what the preset had set.
    TamiroApp& begin() {
        start();
        std::copy(std::begin(kDefaultKeys), std::end(kDefaultKeys), app->commandShortcuts().inForce);
        nebx::applyNavigationPreset(0, app->commandShortcuts().inForce);
        return *app;
    }
    // The scan code travels as the event's native scan code, and 0 stands for an event that has
    // none. The native virtual key and native modifiers stay 0, so a match can rest only on the Qt
    // key, the modifiers and the scan code.
    void key(QEvent::Type type, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier, quint32 scan = 0) {
        QKeyEvent e(type, qtKey, mods, scan, 0, 0);
        app->cameraController().onViewportKeyEvent(&e);
    }
    void press(int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier, quint32 scan = 0) {
        key(QEvent::KeyPress, qtKey, mods, scan);
    }
    void release(int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier, quint32 scan = 0) {
        key(QEvent::KeyRelease, qtKey, mods, scan);
    }
    // Qt's convention for the held buttons is the state after the event: a press includes its own
    // button, a release leaves it out. The one point serves as local, window and global position.
    void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, Qt::KeyboardModifiers mods,
               QPointF at = QPointF(10, 10)) {
        QMouseEvent e(type, at, at, at, button, held, mods, Qt::MouseEventSynthesizedByApplication);
        app->cameraController().onViewportMouseEvent(&e);
    }
    // Qt reports 120 units of angle for one notch of a common wheel, so steps = -1 gives an angle
    // delta of -120. The pixel delta stays empty.
    void wheel(int steps, Qt::KeyboardModifiers mods) {
        const QPointF at(10, 10);
        QWheelEvent e(at, at, QPoint(), QPoint(0, steps * 120), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        app->cameraController().onViewportWheelEvent(&e);
    }
    int tool() { return app->appProps()->currentTool(); }
};

TEST_F(ViewportInput, WalkKeysSetTheirBitsOnlyInWalkNavigation) {
    begin();
    app->cameraController().setWalkNavigation(true);
    const struct {
        int key;
        quint32 scan;
        uint32_t bit;
    } walks[] = {{Qt::Key_W, kScanW, kWalkForwardBit}, {Qt::Key_A, kScanA, kWalkLeftBit},
                 {Qt::Key_S, kScanS, kWalkBackwardBit}, {Qt::Key_D, kScanD, kWalkRightBit},
                 {Qt::Key_E, kScanE, kWalkUpBit},       {Qt::Key_Q, kScanQ, kWalkDownBit}};
    // The keys stay down while the loop runs, so the expected mask grows: forward after W, forward
    // and left after A, and so on. Comparing the whole mask also catches a key that sets a bit
    // besides its own.
    uint32_t all = 0;
    for (const auto& w : walks) {
        press(w.key, Qt::NoModifier, w.scan);
        all |= w.bit;
        EXPECT_EQ(app->cameraController().walkKeys(), all) << w.key;
    }
    // Taking the flag clears it, so the second call in a row must return false.
    EXPECT_TRUE(app->cameraController().takeNavigationFlag());
    EXPECT_FALSE(app->cameraController().takeNavigationFlag()) << "one frame's flag";
    for (const auto& w : walks) release(w.key, Qt::NoModifier, w.scan);
    EXPECT_EQ(app->cameraController().walkKeys(), 0u);
    EXPECT_EQ(tool(), 0) << "walking selects no tool";
}

// Another tool's key switches directly, as E does after W has cleared the tool and R does from
// rotate. Only the current tool's own key goes back to none.
TEST_F(ViewportInput, OutsideWalkingWERSelectToolsAndTheSameKeyAgainNone) {
    begin();
    press(Qt::Key_W);
    EXPECT_EQ(tool(), kToolMove);
    press(Qt::Key_W);
    EXPECT_EQ(tool(), kToolNone);
    press(Qt::Key_E);
    EXPECT_EQ(tool(), kToolRotate);
    press(Qt::Key_R, Qt::NoModifier, kScanR);
    EXPECT_EQ(tool(), kToolScale);
    press(Qt::Key_Q);
    EXPECT_EQ(tool(), kToolSelect);
    EXPECT_FALSE(app->appProps()->toolGroupSelect());
    // This needs the select tool left current by the Q above. Without Shift that second press
    // would clear the tool.
    press(Qt::Key_Q, Qt::ShiftModifier);
    EXPECT_TRUE(app->appProps()->toolGroupSelect()) << "Shift+Q on the select tool toggles group selection";
    EXPECT_EQ(app->cameraController().walkKeys(), 0u);
}

// W is pressed and released with Shift in its modifiers, and must still be recognised as the
// forward key. If the release did not match, the forward bit would stay set and the camera would
// keep moving.
TEST_F(ViewportInput, ReleasingWWhileShiftIsHeldKeepsTheFasterBitUntilShiftGoesUp) {
    begin();
    app->cameraController().setFirstPersonNavigation(true);
    press(Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(app->cameraController().walkKeys(), kWalkFasterBit);
    press(Qt::Key_W, Qt::ShiftModifier);
    EXPECT_EQ(app->cameraController().walkKeys(), kWalkFasterBit | kWalkForwardBit);
    release(Qt::Key_W, Qt::ShiftModifier);
    EXPECT_EQ(app->cameraController().walkKeys(), kWalkFasterBit);
    release(Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(app->cameraController().walkKeys(), 0u);
}

TEST_F(ViewportInput, AWOnANonLatinLayoutMatchesByItsScanCode) {
    begin();
    // Cyrillic TSE and Greek FINAL SMALL SIGMA sit where W does.
    press(0x6c3, Qt::NoModifier, kScanW);
    EXPECT_EQ(tool(), kToolMove);
    // A different key value with the same scan code turns the move tool off again, which shows
    // that both presses resolved to W.
    press(0x7f2, Qt::NoModifier, kScanW);
    EXPECT_EQ(tool(), kToolNone);
    app->cameraController().setWalkNavigation(true);
    press(0x6c3, Qt::NoModifier, kScanW);
    EXPECT_EQ(app->cameraController().walkKeys(), kWalkForwardBit);
    // Without a scan code the key stays its own and matches nothing.
    release(0x6c3, Qt::NoModifier, kScanW);
    app->cameraController().setWalkNavigation(false);
    // The tool is none at this point, so a match with W would show as the move tool.
    press(0x6c3, Qt::NoModifier, 0);
    EXPECT_EQ(tool(), kToolNone);
}

TEST_F(ViewportInput, FunctionKeysLoadTheSavedCameraOfTheirNumber) {
    begin();
    nebx::CameraConfig* first = app->editing().createCameraConfig("First", -1, false);
    ASSERT_NE(first, nullptr);
    // The list records the cameras made current. It is emptied after each creation so that it
    // holds only what the key presses load.
    machine.currentCards.clear();
    app->editing().savedCameraCommands().awaitingThumbnail = nullptr;
    press(Qt::Key_F1);
    EXPECT_TRUE(machine.currentCards.empty()) << "F1 is the second camera; there is none";
    EXPECT_FALSE(app->cameraController().thumbnailPending());
    nebx::CameraConfig* second = app->editing().createCameraConfig("Second", -1, false);
    machine.currentCards.clear();
    press(Qt::Key_F1);
    EXPECT_EQ(machine.currentCards, std::vector<const nebx::CameraConfig*>{second});
    EXPECT_TRUE(app->cameraController().thumbnailPending());
    // F12 has no camera behind it with only two saved, so the list keeps its one entry.
    press(Qt::Key_F12);
    EXPECT_EQ(machine.currentCards.size(), 1u);
    // Home, PageDown and PageUp walk the panel's cameras with wrapping.
    machine.currentCard = 1;
    // With two cameras and the current card at 1, both neighbours are index 0: one by stepping
    // back, the other by wrapping past the end. The expected list relies on the card still reading
    // 1 at the second press; from 0 it would wrap to the second camera.
    press(Qt::Key_PageDown);
    press(Qt::Key_PageUp);
    press(Qt::Key_Home);
    EXPECT_EQ(machine.currentCards, (std::vector<const nebx::CameraConfig*>{second, first, first, first}));
}

TEST_F(ViewportInput, TheRightButtonWithCtrlDoesNotStartWalking) {
    begin();
    mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, Qt::ControlModifier);
    EXPECT_FALSE(app->cameraController().walkNavigation());
    // The release pairs with the refused press, so the plain press that follows starts with no
    // button held.
    mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, Qt::ControlModifier);
    mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    EXPECT_TRUE(app->cameraController().walkNavigation());
    mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_FALSE(app->cameraController().walkNavigation());
}

TEST_F(ViewportInput, PlacingLightsTheWheelTurnsTheOrientationAndKeepsTheLeastDistance) {
    begin();
    app->appProps()->setCurrentTool(kToolPlaceLights);
    app->sceneProps()->setRenderMetersScale(0.01);
    app->appProps()->setPlaceLightsOrientMode(0);
    // The modes form a ring of 0 to 4 and wheel up steps backwards: 0 wraps to 4, then two steps
    // down give 0 and 1.
    wheel(1, Qt::AltModifier);
    EXPECT_EQ(app->appProps()->placeLightsOrientMode(), 4);
    wheel(-1, Qt::AltModifier);
    wheel(-1, Qt::AltModifier);
    EXPECT_EQ(app->appProps()->placeLightsOrientMode(), 1);

    app->appProps()->setPlaceLightsDistance(2.0f);
    wheel(1, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(app->appProps()->placeLightsDistance(), 7.0f);
    // One step changed the distance by 5, so ten steps down from 7 would pass far below zero. The
    // limit stops them at 0.01 / 0.01 = 1.
    for (int i = 0; i < 10; ++i) wheel(-1, Qt::ControlModifier);
    EXPECT_NEAR(app->appProps()->placeLightsDistance(), 1.0f, 1e-5) << "0.01 / scale at least";
}

TEST_F(ViewportInput, LosingFocusPausesUnlessTheLiveLinkIsConnected) {
    begin();
    app->appProps()->setPauseOnLostFocus(true);
    machine.live.running = machine.live.clientConnected = true;
    // The tick lets the application take up the changed live link state before the focus goes.
    ticks(1);
    app->onFocusOut();
    EXPECT_EQ(app->pauseFlags(), 0u);
    machine.live.clientConnected = false;
    ticks(1);
    app->cameraController().setWalkNavigation(true);
    app->onFocusOut();
    EXPECT_EQ(app->pauseFlags(), uint32_t(TamiroApp::kIdlePause));
    EXPECT_FALSE(app->cameraController().walkNavigation());
    // A single entry also shows that the first loss of focus, with the client connected, reported
    // nothing.
    EXPECT_EQ(entries("pause flags"), std::vector<std::string>{"pause flags 2"});
    app->onFocusIn();
    EXPECT_EQ(app->pauseFlags(), 0u);
    EXPECT_EQ(entries("pause flags"), (std::vector<std::string>{"pause flags 2", "pause flags 0"}))
        << "the window's pause display ends with the pause";
    app->onFocusIn();
    EXPECT_EQ(entries("pause flags").size(), 2u) << "nothing to tell without a change";
}

TEST_F(ViewportInput, EscapeDeleteAndThePauseKey) {
    begin();
    app->appProps()->setCurrentTool(kToolPlaceLights);
    press(Qt::Key_Delete);
    EXPECT_TRUE(entries("delete").empty()) << "not while placing lights";
    press(Qt::Key_Escape);
    EXPECT_EQ(tool(), kToolNone);
    press(Qt::Key_Delete, Qt::ShiftModifier);
    press(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(entries("delete"), (std::vector<std::string>{"delete selection with children", "delete selection"}));
    machine.interfaceHidden = true;
    // No tool is active any more, so this Escape brings the hidden interface back instead.
    press(Qt::Key_Escape);
    EXPECT_FALSE(machine.interfaceHidden);
    press(Qt::Key_Pause);
    EXPECT_EQ(app->pauseFlags(), uint32_t(TamiroApp::kUserPause));
    // Paused, the mouse is ignored but keys still count.
    const int before = app->cameraController().viewportInputEvents();
    mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    EXPECT_FALSE(app->cameraController().walkNavigation());
    // The ignored press still raises the input event count by one; it just starts no walking.
    EXPECT_EQ(app->cameraController().viewportInputEvents(), before + 1);
    press(Qt::Key_Pause);
    EXPECT_EQ(app->pauseFlags(), 0u);
    press(Qt::Key_Return, Qt::AltModifier);
    press(Qt::Key_C);
    EXPECT_EQ(entries("window command"), (std::vector<std::string>{"window command 9", "window command 17"}));
}

TEST_F(ViewportInput, SpacePlaysAndPausesAndUKeysTheDynamicObjects) {
    begin();
    press(Qt::Key_Space);
    EXPECT_TRUE(app->frameLoop().playing());
    press(Qt::Key_Space);
    EXPECT_FALSE(app->frameLoop().playing());
    // The test compares with the value found here, so it does not depend on the setting's default.
    const bool update = app->sceneProps()->autoUpdateDynamicObjects();
    press(Qt::Key_U);
    EXPECT_NE(app->sceneProps()->autoUpdateDynamicObjects(), update);
    press(Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(app->appProps()->alwaysOnTop());
}

TEST_F(ViewportInput, InputIsDroppedWhileAJobRenders) {
    begin();
    queueStill("/tmp/viewport_input_job.png", 50);
    ticks(1);
    // Without a running job the W below would select the move tool, so the test stops here if the
    // job has not started.
    ASSERT_TRUE(app->offlineJobs().currentOfflineJob().isRunning());
    press(Qt::Key_W);
    EXPECT_EQ(tool(), kToolNone);
}

// The controller takes ownership of the sink, so the images go into a vector that the test owns
// and can still read. That vector must outlive every copy made through the sink.
class RecordingClipboard : public ClipboardSink {
public:
    explicit RecordingClipboard(std::vector<QImage>& images) : images(images) {}
    void setImage(const QImage& image) override { images.push_back(image); }
    std::vector<QImage>& images;
};

TEST_F(ViewportInput, CopyingPutsTheFinalImageOnTheClipboardAndAlwaysSaysSo) {
    begin();
    std::vector<QImage> images;
    app->cameraController().setClipboardSink(std::make_unique<RecordingClipboard>(images));
    int copied = 0;
    QObject::connect(app.get(), &TamiroApp::viewportCopied, [&] { ++copied; });
    app->appProps()->setResolutionFilter(kResolutionFull);
    app->onResolutionChange(256, 160, false, 0, 0, nullptr);
    ASSERT_EQ(app->renderSettings().renderResolution(), QSize(256, 160));
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copied, 1);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].size(), QSize(256, 160));
    EXPECT_EQ(qGray(images[0].pixel(5, 5)), 128);

    app->setState(kStateLoadingScene);
    app->cameraController().copyViewportToClipboard();
    EXPECT_EQ(copied, 2);
    EXPECT_EQ(images.size(), 1u) << "nothing while a scene loads";
    // Leaving the loading state makes sure that the next refusal comes from the size alone.
    app->setState(kStateRenderingInteractive);

    // 56 + 4 * w * h beyond 2^32 (only an offline size can be that large): refused before any
    // buffer is made.
    app->onResolutionChange(40000, 30000, true, 0, 0, nullptr);
    // 56 + 4 * 40000 * 30000 is 4,800,000,056, above 2^32 = 4,294,967,296. Had the size not taken
    // effect, the copy below would not reach the limit.
    ASSERT_EQ(app->renderSettings().renderResolution(), QSize(40000, 30000));
    // With the journal emptied, a "final image" entry could only come from the copy below, so
    // finding none shows that the refusal came before the image was requested.
    machine.journal.clear();
    app->cameraController().copyViewportToClipboard();
    EXPECT_EQ(copied, 3);
    EXPECT_EQ(images.size(), 1u);
    EXPECT_TRUE(entries("final image").empty());
}

}  // namespace
}  // namespace kestrix
