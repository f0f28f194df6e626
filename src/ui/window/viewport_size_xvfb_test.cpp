// The viewport's render size against the room the window gives the viewport, in the
// application's own window on the real core on a real X server: a side panel floating over the
// viewport takes no room from it, a pinned panel and the animation editor do, and the render
// (and the status bar's resolution) follows the viewport each time, also after a final render
// that kept its own size while the editor opened, pixel for pixel in rooms of either shape.
// KESTRIX_VIEWPORT_SIZE_SHOTS names a folder for the screenshots.
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/tamiro_core.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "src/app/testdata/app_loop_support.h"
#include "src/ui/dialogs/render_setup/render_start_dialog.h"
#include "src/ui/widgets/side_bar.h"
#include "src/ui/window/render_setup_companion.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/viewport_frame.h"
#include "src/ui/window/window_commands.h"
#include "src/ui/window/window_panels.h"

namespace kestrix {
namespace {

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    testing::registerXcbApplication("viewport_size_xvfb_test");

class ViewportSizeOnX : public testing::PresentingWindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        ASSERT_NO_FATAL_FAILURE(startWindow());
        // Small enough for quick frames of the software device, large enough for a panel.
        window->resize(1000, 600);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->panels().renderSetup->setCore(app->core());
        ASSERT_TRUE(openSample("render_sample.tsscene"));
        app->core()->setPostOption("denoiser_duration", 0.0);
        // The user's camera resolution, larger than the viewport: the render is fitted into it.
        app->onResolutionChange(1280, 720, false, 0, 0, nullptr);
        ticks(4);
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            app->onIdleTick();
            QCoreApplication::processEvents();
        }
    }
    // Layouts settle, then the frame loop sees the viewport's room.
    void settle() {
        QTest::qWait(100);
        ticks(3);
        QTest::qWait(50);
        ticks(1);
    }
    TamiroViewportWidget* viewport() const { return window->viewport().viewportWidget(); }
    QSize viewportSize() const { return viewport()->devicePixelSize(); }
    QSize rendered() {
        return QSize(app->core()->tamiroCore()->renderWidth(), app->core()->tamiroCore()->renderHeight());
    }
    QString statusResolution() const { return window->statusArea()->resolutionLabel()->text(); }
    static std::string text(QSize s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }
    static QString resolutionText(QSize s) {
        return QStringLiteral(" at %1x%2px").arg(s.width()).arg(s.height());
    }
    void shot(const char* name) {
        keepShot(window->screen()->grabWindow(window->winId()).toImage(), "KESTRIX_VIEWPORT_SIZE_SHOTS",
                 QString::fromLatin1(name));
    }
    // The render fills the viewport at the camera's aspect: one side within the frame's few
    // pixels of the viewport's, the other no larger; the status bar shows what is rendered.
    ::testing::AssertionResult followsTheViewport() {
        const QSize r = rendered(), v = viewportSize();
        const bool fits = r.width() <= v.width() + 4 && r.height() <= v.height() + 4 &&
                          (std::abs(r.width() - v.width()) <= 4 || std::abs(r.height() - v.height()) <= 4);
        const bool aspect = std::abs(double(r.width()) / r.height() - 16.0 / 9.0) < 0.01;
        if (!fits || !aspect)
            return ::testing::AssertionFailure() << "rendered " << r.width() << "x" << r.height()
                                                 << " in a viewport of " << v.width() << "x" << v.height();
        if (statusResolution() != resolutionText(r))
            return ::testing::AssertionFailure()
                   << "the status bar says \"" << statusResolution().toStdString() << "\" for " << r.width()
                   << "x" << r.height();
        return ::testing::AssertionSuccess();
    }
    // A still queued in the render setup and started, the user's way, then ticks until it ended;
    // each tick runs `during` while it renders.
    void renderStill(int samples, const std::function<void()>& during = {}) {
        TamiroRenderStartDialog* dialog = openRenderSetup();
        ASSERT_TRUE(dialog);
        dialog->stillRadio->click();
        dialog->setRenderSize(640, 360);
        dialog->samples->setValue(samples);
        dialog->fileName->setText(stillPath());
        dialog->outputAccepted = false;
        dialog->startButton->click();
        QElapsedTimer timer;
        timer.start();
        const auto running = [&] { return !renderJobsDone(); };
        ASSERT_TRUE(running());
        while (running() && timer.elapsed() < 240000) {
            app->onIdleTick();
            QCoreApplication::processEvents();
            if (during && app->offlineJobs().currentOfflineJob().state == kOfflineRendering) during();
        }
        ASSERT_FALSE(running()) << "the still did not end";
        settle();
    }
    QString stillPath() { return QString::fromStdString(home.path("still.png")); }
};

TEST_F(ViewportSizeOnX, FloatingPanelsTakeNoRoomPinnedPanelsAndTheEditorDoAndFinalRendersKeepTheirSize) {
    settle();
    const QSize full = viewportSize(), fullRender = rendered();
    ASSERT_TRUE(followsTheViewport());
    ASSERT_GT(full.width(), 600);
    shot("start");

    // The Camera tab clicked: its panel floats over the viewport, which keeps its size.
    TamiroSideBar* left = window->panels().sideTabs->leftSideBar();
    QStackedWidget* leftPanel = window->panels().sideTabs->leftStack();
    ASSERT_FALSE(left->isPinned());
    const QPoint cameraTab = left->tabRect(left->indexOfKey("Camera")).center();
    QCursor::setPos(left->mapToGlobal(cameraTab));
    QTest::mouseClick(left, Qt::LeftButton, Qt::NoModifier, cameraTab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return leftPanel->isVisible(); }, 3000));
    settle();
    shot("floating");
    EXPECT_EQ(text(viewportSize()), text(full));
    EXPECT_EQ(text(rendered()), text(fullRender));
    EXPECT_TRUE(followsTheViewport());
    // The mouse from the tab onto the viewport: the panel goes, the viewport stays as it was.
    QCursor::setPos(viewport()->mapToGlobal(viewport()->rect().center() + QPoint(full.width() / 4, 0)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return leftPanel->isHidden(); }, 3000)) << "the floating panel stays";
    settle();
    EXPECT_EQ(text(viewportSize()), text(full));
    EXPECT_EQ(text(rendered()), text(fullRender));

    // Pinned, the panel stands beside the viewport: a narrower viewport, rendered at its size.
    openSideTab(left, leftPanel, window->panels().sideTabs->cameraTab(), "Camera");
    settle();
    shot("pinned");
    EXPECT_LT(viewportSize().width(), full.width());
    EXPECT_GE(viewport()->mapToGlobal(QPoint(0, 0)).x(),
              leftPanel->mapToGlobal(QPoint(leftPanel->width(), 0)).x())
        << "the viewport under the pinned panel";
    EXPECT_TRUE(followsTheViewport());
    left->togglePin();
    settle();
    EXPECT_EQ(text(viewportSize()), text(full));
    EXPECT_EQ(text(rendered()), text(fullRender));
    EXPECT_TRUE(followsTheViewport());

    // The animation editor opened while a final render runs: the still keeps its size to the end
    // and is saved at it; the viewport's render takes up the editor's smaller room after it.
    int frames = 0, elsewhere = 0;
    ASSERT_NO_FATAL_FAILURE(renderStill(24, [&] {
        if (++frames == 3) {
            ASSERT_TRUE(QMetaObject::invokeMethod(window, "onToggleAnimEditor", Q_ARG(bool, true)));
            QTest::qWait(100);
        }
        if (rendered() != QSize(640, 360)) ++elsewhere;
    }));
    ASSERT_GT(frames, 6);
    EXPECT_EQ(elsewhere, 0) << "frames of the still at another size";
    if (!oiiotoolMissing()) {
        const QString info = oiiotoolOutput({QStringLiteral("--info"), stillPath()});
        EXPECT_TRUE(info.contains(QRegularExpression("640 x +360"))) << info.toStdString();
    }
    shot("editor_after_still");
    const QSize withEditor = viewportSize(), withEditorRender = rendered();
    EXPECT_LT(withEditor.height(), full.height() - 100);
    EXPECT_TRUE(followsTheViewport());

    // Closed and opened again: the full room, then the same lower one and its render.
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "onToggleAnimEditor", Q_ARG(bool, false)));
    settle();
    EXPECT_EQ(text(viewportSize()), text(full));
    EXPECT_EQ(text(rendered()), text(fullRender));
    EXPECT_TRUE(followsTheViewport());
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "onToggleAnimEditor", Q_ARG(bool, true)));
    settle();
    shot("editor");
    EXPECT_EQ(text(viewportSize()), text(withEditor));
    EXPECT_EQ(text(rendered()), text(withEditorRender));
    EXPECT_TRUE(followsTheViewport());
}

// Windows of rooms wider and taller than the camera's aspect: the picture inside the viewport's
// frame is exactly the render's size, so that it is shown pixel for pixel, neither resampled nor
// stretched by the frame's border.
TEST_F(ViewportSizeOnX, TheRenderFillsTheViewportPixelForPixelInWideAndTallRooms) {
    // Larger than the viewport also on a scaled screen (a run of its own scales it by 2).
    app->onResolutionChange(3840, 2160, false, 0, 0, nullptr);
    const QSize windows[] = {{1000, 600}, {1200, 560}, {1017, 611}, {820, 640}, {900, 700}};
    for (const QSize& size : windows) {
        SCOPED_TRACE(text(size));
        window->resize(size);
        settle();
        settle();
        ASSERT_TRUE(followsTheViewport());
        // A scaled screen lays the picture out in whole widget pixels, each of several device
        // pixels: there the render may miss its device size by one widget pixel, no more.
        const qreal ratio = viewport()->devicePixelRatioF();
        const int slack = ratio == 1.0 ? 0 : int(std::ceil(ratio));
        const QSize r = rendered(), v = viewportSize();
        EXPECT_LE(std::abs(r.width() - v.width()), slack) << text(r) << " in " << text(v);
        EXPECT_LE(std::abs(r.height() - v.height()), slack) << text(r) << " in " << text(v);
        // What the viewport paints is the render as it came, not a scaled copy.
        EXPECT_EQ(text(viewport()->latestImage().size()), text(viewportSize()));
    }
    shot("pixel_for_pixel");
}

// A request of another aspect than the one in force (a square preset, then the camera's 16:9
// again): the viewport takes the new aspect within its room, and the render follows it rather
// than fitting into the square viewport the request arrived in.
TEST_F(ViewportSizeOnX, ARequestOfAnotherAspectIsFittedIntoTheRoomNotIntoTheOldViewport) {
    settle();
    ASSERT_TRUE(followsTheViewport());
    const QSize wide = rendered();
    app->onResolutionChange(512, 512, false, 0, 0, nullptr);
    settle();
    shot("square");
    const QSize square = viewportSize();
    EXPECT_LE(std::abs(square.width() - square.height()), 4) << text(square);
    EXPECT_EQ(rendered().width(), rendered().height()) << text(rendered());
    app->onResolutionChange(1280, 720, false, 0, 0, nullptr);
    settle();
    shot("wide_after_square");
    EXPECT_TRUE(followsTheViewport());
    EXPECT_EQ(text(rendered()), text(wide));
}

}  // namespace
}  // namespace kestrix
