/*
 * Drives the viewport widget, and the main window around it, with resizes, input events and
 * control changes, and checks what reaches the renderer, the core and the other widgets. Two logs
 * carry most of the evidence: the machine's journal for the core's calls and the renderer's call
 * log for the swap chain's steps. A test empties them just before the action it measures, so that
 * an exact comparison also catches extra or repeated calls. The recording test instead reads back
 * the video file it wrote.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <memory>
#include <string>
#include <vector>

#include "src/app/app_renderer_services.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/gpu/video_probe_test.h"
#include "src/ui/window/resolution_controls.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/recording_actions.h"
#include "src/ui/window/viewport_frame.h"
#include "src/viewport/app_renderer.h"

namespace kestrix {
namespace {

// The application on the recording stand-ins, but with the real presentation renderer (on the
// software GPU) and its overlay.
class ViewportResize : public testing::AppLoopTest {
protected:
    void SetUp() override {
        AppLoopTest::SetUp();
        machine.recordViewportSizes = true;
        app = std::make_unique<TamiroApp>(testing::presentingServices(machine));
        ASSERT_TRUE(app->init());
        // With the timer stopped, no idle tick of its own can run between a test's action and its
        // checks and add to the logs.
        app->idleTimer()->stop();
        ASSERT_TRUE(app->renderer()->hasOverlay());
        renderer = appRendererOf(*app->renderer());
        ASSERT_TRUE(renderer);
        // The renderer writes into a member of this fixture from here on, so TearDown has to
        // detach it again.
        renderer->callLog = &calls;
    }
    // Runs even when an assertion ended SetUp early, hence the null check. The log is detached
    // first because calls is destroyed before the base class's members, among them the
    // application.
    void TearDown() override {
        if (renderer) renderer->callLog = nullptr;
        AppLoopTest::TearDown();
    }
    // The core's part of the journal since the last call.
    std::vector<std::string> coreCalls() {
        // The journal is emptied whole, so entries of other kinds are dropped too; a test that
        // wants those must read them before this call.
        std::vector<std::string> out = entries("core viewport");
        machine.journal.clear();
        return out;
    }

    // Borrowed from the application, not owned; null until SetUp has found it.
    nebx::AppRenderer* renderer = nullptr;
    std::vector<std::string> calls;
};

// The log one resize must leave, in this order. The size is the requested one: a resize to 0x150
// is expected as "resize 0x150" although the buffers stay 300 wide.
std::vector<std::string> swapChainSteps(int w, int h) {
    return {"flush", "release", "resize " + std::to_string(w) + "x" + std::to_string(h), "colorSpace",
            "views"};
}

// The cases share one viewport and build on each other: 0x0 must leave the 300x200 buffers of the
// row before, and 0x150 takes its width of 300 from there. Reordering the rows changes the
// expected buffer sizes.
TEST_F(ViewportResize, EachSizeReachesTheSwapChainOverlayCoreAndResolutionWidget) {
    QWidget parent;
    parent.resize(800, 600);
    auto* viewport = new TamiroViewportWidget(&parent);
    TamiroResolutionWidget resolution(nullptr, &app->windowHost(), nullptr);
    viewport->app = &app->windowHost();
    viewport->resolutionWidget = &resolution;
    viewport->setGeometry(0, 0, 100, 100);
    parent.show();
    // Qt holds back the resize event of a hidden widget until it is shown, so the logs are emptied
    // only after show().
    machine.journal.clear();
    calls.clear();

    const struct {
        int w, h;
        bool renderer;  // the swap chain, the overlay and the core follow
        QSize swapChain;
    } cases[] = {
        {300, 200, true, {300, 200}},
        {0, 0, false, {300, 200}},   // a minimised viewport tells only the resolution widget
        {0, 150, true, {300, 150}},  // one dimension 0: the swap chain keeps its width
        {320, 240, true, {320, 240}},
    };
    for (const auto& c : cases) {
        calls.clear();
        machine.journal.clear();
        // Read before the resize, as the 0x0 case expects the overlay to keep exactly this size.
        const QSize overlayBefore = app->renderer()->overlayDisplaySize();
        viewport->resize(c.w, c.h);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(resolution.viewportSize, QSize(c.w, c.h));
        if (c.renderer) {
            EXPECT_EQ(calls, swapChainSteps(c.w, c.h));
            // Unlike the back buffers, the overlay takes a zero dimension as it comes: 0x150 here
            // against buffers of 300x150.
            EXPECT_EQ(app->renderer()->overlayDisplaySize(), QSize(c.w, c.h));
            EXPECT_EQ(coreCalls(), std::vector<std::string>{"core viewport " + std::to_string(c.w) + "x" +
                                                            std::to_string(c.h)});
            EXPECT_EQ(app->renderSettings().viewportSize(), QSize(c.w, c.h));
        } else {
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(app->renderer()->overlayDisplaySize(), overlayBefore);
            EXPECT_TRUE(coreCalls().empty());
        }
        // Fatal, since the next two lines go through this pointer.
        ASSERT_TRUE(renderer->backBuffers[0].resource);
        EXPECT_EQ(renderer->backBuffers[0].resource->getDesc().width, uint64_t(c.swapChain.width()));
        EXPECT_EQ(renderer->backBuffers[0].resource->getDesc().height, uint32_t(c.swapChain.height()));
    }
    // While the scene's data is not ready the core keeps its viewport.
    machine.sceneReady = false;
    // The journal needs no clearing here: the last row's coreCalls() has just emptied it.
    calls.clear();
    viewport->resize(400, 300);
    EXPECT_EQ(calls, swapChainSteps(400, 300));
    EXPECT_EQ(app->renderer()->overlayDisplaySize(), QSize(400, 300));
    EXPECT_TRUE(coreCalls().empty());
}

// The video keeps the 320x200 of its first frame while the viewport changes under it, and the
// record button must stay checked throughout.
TEST_F(ViewportResize, ARecordingGoesOnThroughAResizeAtItsSizeAndTheWindowShowsItRunning) {
    TamiroQMainWindow window(&app->windowHost(), app->appProps(), app->sceneProps());
    window.resize(900, 600);
    window.show();
    TamiroViewportWidget* viewport = window.viewport().viewportWidget();
    // Here the window itself has connected the widget, which the resize test above does by hand.
    ASSERT_EQ(viewport->app, &app->windowHost());
    ASSERT_EQ(viewport->resolutionWidget, window.viewport().resolutionWidget());
    viewport->resize(320, 200);
    QTemporaryDir scratch;
    const QString file = scratch.path() + "/viewport.mkv";
    QString error;
    ASSERT_TRUE(app->renderer()->startVideoRecording(file, 0, 0, 1, 30000, false, error))
        << error.toStdString();
    // Four bytes a pixel: 320 x 200 x 4 = 256000.
    std::vector<uint8_t> frame(320 * 200 * 4, 128);
    ASSERT_TRUE(app->renderer()->recordVideoFrame(frame.data(), 320, 200, 1, error)) << error.toStdString();
    ASSERT_TRUE(app->renderer()->videoCaptureRunning());
    // The recording was started on the renderer directly, not through the window. The slot is
    // called by name and, on the same thread, has run before the button is read.
    QMetaObject::invokeMethod(&window, "onRecordVideo", Q_ARG(QString, QString()), Q_ARG(bool, false));
    ASSERT_TRUE(window.recordingActions()->quickRecordAction()->isChecked());

    // Both ways a viewport shrinks under a recording: a job's size without Fill, or the window.
    const QSize sizes[] = {{330, 200}, {160, 90}};
    // 330x200 is only wider than the video; 160x90 is smaller both ways and of another shape, 1.78
    // to 1 against 1.6 to 1.
    for (const QSize& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        calls.clear();
        viewport->resize(size);
        EXPECT_EQ(calls, swapChainSteps(size.width(), size.height()));
        EXPECT_TRUE(app->renderer()->videoCaptureRunning());
        EXPECT_TRUE(window.recordingActions()->quickRecordAction()->isChecked());
        EXPECT_EQ(window.viewport().resolutionWidget()->viewportSize, size);
        // A frame of the new size goes into the video of the first one.
        std::vector<uint8_t> resized(size_t(size.width()) * size_t(size.height()) * 4, 64);
        EXPECT_TRUE(app->renderer()->recordVideoFrame(resized.data(), size.width(), size.height(), 1, error))
            << error.toStdString();
    }
    // The recording is ended before the file is probed, so that the probe reads a finished video.
    EXPECT_TRUE(app->renderer()->endVideoRecording(error)) << error.toStdString();
    // One video of the first size holds the frames from before and after the resizes.
    const auto probed = nebx::testing::probeVideo(file.toStdString());
    // The streamed text is evaluated only when the check fails, so at() is not called for a
    // missing key.
    EXPECT_EQ(probed.count("error"), 0u) << probed.at("error");
    // No codec for stream 1 means the file holds the video stream alone.
    EXPECT_EQ(probed.count("streams.stream.1.codec_name"), 0u);
    EXPECT_EQ(probed.at("streams.stream.0.width"), "320");
    EXPECT_EQ(probed.at("streams.stream.0.height"), "200");
    // One frame from before the resizes and one after each of the two.
    EXPECT_EQ(probed.at("streams.stream.0.nb_read_frames"), "3");
}

TEST(ViewportWidget, SizeHintsInputRoutingAndTheDropTargetSequence) {
    // Logs both calls with the reference count at that moment, so the one comparison at the end
    // covers their order and their counts.
    struct Target : TamiroDropTarget {
        explicit Target(std::vector<std::string>& l) : log(l) {}
        ~Target() override { log.push_back("deleted, references " + std::to_string(references())); }
        void revoke() override { log.push_back("revoked, references " + std::to_string(references())); }
        std::vector<std::string>& log;
    };
    // Declared outside the block because the target still writes to it while the viewport is being
    // destroyed.
    std::vector<std::string> log;
    {
        TamiroViewportWidget viewport;
        EXPECT_EQ(viewport.sizeHint(), QSize(1280, 720));
        EXPECT_EQ(viewport.minimumSizeHint(), QSize(128, 128));
        // The widget takes the target over: the test does not delete it, and the log expects its
        // deletion when the viewport goes.
        viewport.dropTarget = new Target(log);
        // Without an application the events are still taken.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // A plain QWidget ignores a mouse press, so acceptance here comes from the viewport's own
        // handling.
        EXPECT_TRUE(QCoreApplication::sendEvent(&viewport, &press));
        EXPECT_TRUE(press.isAccepted());
    }
    EXPECT_EQ(log, (std::vector<std::string>{"revoked, references 0", "deleted, references 0"}));
}

TEST_F(ViewportResize, MouseAndWheelReachTheApplication) {
    TamiroViewportWidget viewport;
    viewport.app = &app->windowHost();
    // Qt discards a move without a held button for a widget that does not track the mouse; the
    // count below would then be one short.
    viewport.setMouseTracking(true);  // as the main window sets it
    const int before = app->cameraController().viewportInputEvents();
    QMouseEvent move(QEvent::MouseMove, QPointF(4, 4), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(4, 4), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(4, 4), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // An angle of -120 is one notch of a common wheel, in eighths of a degree.
    QWheelEvent wheel(QPointF(4, 4), QPointF(4, 4), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    for (QEvent* e : std::initializer_list<QEvent*>{&move, &release, &twice, &wheel}) {
        // Events are created accepted, so the flag is cleared first; otherwise the check below
        // could pass without the widget doing anything.
        e->ignore();
        EXPECT_TRUE(QCoreApplication::sendEvent(&viewport, e)) << e->type();
        EXPECT_TRUE(e->isAccepted()) << e->type();
    }
    // One for each event sent, so none was lost or counted twice.
    EXPECT_EQ(app->cameraController().viewportInputEvents(), before + 4);
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

// The real main window on the application: a preset chosen in its controls is rendered and shown.
class WindowResolution : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        // A fatal assertion inside startWindow() would leave only that function; the wrapper ends
        // SetUp as well. The journal is emptied afterwards to drop what the start itself logged.
        ASSERT_NO_FATAL_FAILURE(startWindow({.realCore = false}));
        machine.journal.clear();
    }
};

TEST_F(WindowResolution, APresetChoiceReachesTheCoreAndTheStatusTagShowsTheRenderedSize) {
    // With filter 2 the render has the size of the request, so the preset's own numbers are
    // expected until the filter changes.
    app->appProps()->setResolutionFilter(2);
    TamiroResolutionComboBox* box = window->viewport().resolutionPresetBox();
    box->setCurrentIndex(box->findText("FHD 1080p"));
    EXPECT_EQ(entries("render size"), std::vector<std::string>{"render size 1920x1080"});
    EXPECT_EQ(window->statusArea()->resolutionLabel()->text(), " at 1920x1080px");
    EXPECT_EQ(window->viewport().renderResolution(), QSize(1920, 1080));
    EXPECT_EQ(window->viewport().resolutionWidget()->renderSize, QSize(1920, 1080));
    // A typed width: the preset box shows "Custom", the request is shown back as it stands.
    machine.journal.clear();
    // The height follows the preset's 16:9 shape: 1000 x 1080 / 1920 = 562.5, expected as 562.
    window->viewport().resolutionWidget()->widthBox->setValue(1000);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(window->viewport().resolutionWidget()->heightBox->value(), 562);
    EXPECT_EQ(entries("render size"), std::vector<std::string>{"render size 1000x562"});
    EXPECT_EQ(window->statusArea()->resolutionLabel()->text(), " at 1000x562px");
    // Half the request with the 50 % filter.
    app->appProps()->setResolutionFilter(1);
    box->setCurrentIndex(box->findText("UHD 4K"));
    // 3840x2160 halved. The tag shows the rendered size, while the width box below keeps the
    // requested 3840.
    EXPECT_EQ(window->statusArea()->resolutionLabel()->text(), " at 1920x1080px");
    EXPECT_EQ(window->viewport().resolutionWidget()->widthBox->value(), 3840);
}

// The editing commands (gizmo moves, clicked selections, a closed scene) set the captions
// through the window's plain caption calls: Edit > Undo and Undo Camera follow them.
using WindowUndoCaptions = WindowResolution;

// The alias gives these tests a suite name of their own on the same fixture. A non-empty caption
// enables its entry and is added to the entry's text; an empty one disables it.
TEST_F(WindowUndoCaptions, TheEditingCommandsCaptionsEnableTheEditEntries) {
    QAction* undo = window->commands().action(30);
    QAction* redo = window->commands().action(31);
    QAction* undoCamera = window->commands().action(32);
    ASSERT_TRUE(undo && redo && undoCamera);
    EXPECT_FALSE(undo->isEnabled());
    app->mainWindow()->setUndoRedoCaptions("Move Objects", QString());
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->text(), "&Undo Move Objects");
    EXPECT_FALSE(redo->isEnabled());
    app->mainWindow()->setCameraUndoRedoCaptions("Move Camera", QString());
    EXPECT_TRUE(undoCamera->isEnabled());
    // The ampersand marks the access key: n here, U for the scene's undo, so the two entries can
    // be told apart by keyboard.
    EXPECT_EQ(undoCamera->text(), "U&ndo Move Camera");
    app->mainWindow()->setUndoRedoCaptions(QString(), QString());
    app->mainWindow()->setCameraUndoRedoCaptions(QString(), QString());
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(undoCamera->isEnabled());
    // Without a caption the entry returns to its bare text, with no space left at the end.
    EXPECT_EQ(undoCamera->text(), "U&ndo Camera");
}

TEST_F(ViewportResize, KeysReachTheApplication) {
    TamiroViewportWidget viewport;
    viewport.app = &app->windowHost();
    // The binding is set by hand, so the test does not depend on a preset's keys.
    app->commandShortcuts().inForce[25] = Qt::Key_W;
    // Starts with no tool, because the key of the tool already in use puts it away instead of
    // choosing it.
    app->appProps()->setCurrentTool(0);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier);
    QCoreApplication::sendEvent(&viewport, &press);
    // The release is sent as well: the tool must still be 2 after the whole keystroke, not just
    // after the press.
    QCoreApplication::sendEvent(&viewport, &release);
    EXPECT_EQ(app->appProps()->currentTool(), 2) << "W picks the move tool";
}

}  // namespace
}  // namespace kestrix
