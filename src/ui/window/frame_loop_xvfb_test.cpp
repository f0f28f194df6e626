// The idle timer's frame loop in the real window on the real core (Xvfb, started by the wrapper
// script): with nothing to render (the empty start-up scene, or a view at its sample limit) it
// renders no frames and asks the core for hardly any, and what may change the view wakes it at
// once.
// The core's headers use Qt's keywords as names: they come before any Qt header.
// clang-format off
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
// clang-format on

#include <gtest/gtest.h>

#include <QCursor>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <functional>

#include "src/app/app_renderer_services.h"
#include "src/preferences/app_props.h"
#include "src/ui/dialogs/prefs/prefs_dialog.h"
#include "src/ui/dialogs/render_setup/render_start_dialog.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/render_setup_companion.h"
#include "src/ui/window/window_dialogs.h"
#include "src/ui/window/window_panels.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/viewport_frame.h"

namespace kestrix {
namespace {

class FrameLoopOnX : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        ASSERT_NO_FATAL_FAILURE(startWindow());
        ASSERT_NO_FATAL_FAILURE(showAt(700, 420));
        app->core()->setPostOption("denoiser_duration", 0.0);
        app->appProps()->setPauseOnSamplesReached(true);
        app->appProps()->setPauseSampleThreshold(kLimit);
        // The loop on its own timer, as the program runs it.
        app->idleTimer()->start(0);
    }

    nebx::TamiroCore& core() { return *app->core()->tamiroCore(); }
    int32_t framesRendered() { return core().scene()->frameCounter(); }
    uint64_t framesAsked() const { return app->frameLoop().viewportFrameCount(); }
    bool atLimit() { return core().sampleCount() >= kLimit; }

    // Over a short wait the core renders nothing, and the loop asks it for a heartbeat's few.
    void expectRestingOver(int ms, const char* what) {
        const int32_t rendered = framesRendered();
        const uint64_t asked = framesAsked();
        QTest::qWait(ms);
        EXPECT_EQ(framesRendered(), rendered) << what;
        EXPECT_LE(framesAsked() - asked, uint64_t(ms / 50)) << what;
    }

    static constexpr int kLimit = 4;
};

TEST_F(FrameLoopOnX, RendersNothingWithNothingToRenderAndWakesAtOnceOnAChange) {
    // The empty start-up scene shows its first frames, then nothing more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->frameLoop().framesSinceLoad() > 3; }, 30000));
    QTest::qWait(300);
    expectRestingOver(600, "the start-up scene");

    // A scene renders up to its sample limit, then rests.
    ASSERT_TRUE(openSample("render_sample.tsscene"));
    renderSmall();
    EXPECT_EQ(app->idleTimer()->interval(), 0) << "a new scene";
    ASSERT_TRUE(QTest::qWaitFor([&] { return atLimit(); }, 120000));
    QTest::qWait(300);
    expectRestingOver(600, "the view at its limit");

    TamiroViewportWidget* viewport = window->viewport().viewportWidget();
    const QPoint centre(viewport->width() / 2, viewport->height() / 2);
    const struct {
        const char* name;
        std::function<void()> change;
        bool renders;  // the change restarts the accumulation
    } changes[] = {
        {"a wheel step on the viewport",
         [&] {
             QCursor::setPos(viewport->screen(), viewport->mapToGlobal(centre));
             QWheelEvent e(QPointF(centre), QPointF(viewport->mapToGlobal(centre)), QPoint(), QPoint(0, 120),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(viewport, &e);
         },
         true},
        {"a renderer option", [&] { app->core()->setRendererOption("global_light_mult", 1.5); }, true},
        {"a new render size", [&] { app->onResolutionChange(256, 144, false, 0, 0, nullptr); }, true},
        {"a resized window", [&] { window->resize(740, 440); }, false},
    };
    for (const auto& c : changes) {
        const int32_t rendered = framesRendered();
        c.change();
        EXPECT_EQ(app->idleTimer()->interval(), 0) << c.name << " wakes the loop at once";
        if (c.renders) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return framesRendered() > rendered; }, 10000)) << c.name;
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return atLimit() && app->frameLoop().idle(); }, 120000)) << c.name;
        QTest::qWait(300);
        expectRestingOver(600, c.name);
    }
}

// No window manager runs on this X server, so nobody gives the focus back to the window when
// a dialog of it closes: the program does it itself, and rendering goes on with the focus pause on.
TEST_F(FrameLoopOnX, ClosingADialogLeavesTheViewportRenderingWithoutAWindowManager) {
    app->appProps()->setPauseOnLostFocus(true);
    ASSERT_TRUE(openSample("render_sample.tsscene"));
    renderSmall();
    const struct {
        const char* name;
        std::function<QWidget*()> open;
        std::function<void(QWidget*)> close;
    } dialogs[] = {
        {"Preferences",
         [&]() -> QWidget* {
             window->panels().dialogs->showPrefsDialog();
             return window->panels().dialogs->prefsDialog();
         },
         [](QWidget* dialog) { dialog->close(); }},
        // The render setup holds the viewport while it is open, and lets it go on Cancel.
        {"Render Setup",
         [&]() -> QWidget* {
             window->onRenderSetup();
             return window->panels().renderSetup->dialog();
         },
         [](QWidget* dialog) { static_cast<TamiroRenderStartDialog*>(dialog)->cancelButton->click(); }},
    };
    for (const auto& d : dialogs) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << d.name;
        QWidget* dialog = d.open();
        ASSERT_TRUE(dialog) << d.name;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog)) << d.name;
        QTest::qWait(300);
        EXPECT_EQ(app->pauseFlags() & TamiroApp::kIdlePause, 0u)
            << d.name << ": the program's own dialog keeps it active";
        d.close(dialog);
        // Longer than the X platform waits for the focus to come back before it deactivates.
        QTest::qWait(1000);
        EXPECT_TRUE(window->isActiveWindow()) << d.name;
        EXPECT_EQ(app->pauseFlags(), 0u) << d.name;
        const int32_t rendered = framesRendered();
        app->core()->resetAccumulation();
        EXPECT_TRUE(QTest::qWaitFor([&] { return framesRendered() > rendered; }, 30000))
            << d.name << ": the viewport renders";
    }
}

}  // namespace
}  // namespace kestrix
