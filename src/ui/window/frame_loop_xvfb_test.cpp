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
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/viewport_frame.h"

namespace kestrix {
namespace {

class FrameLoopOnX : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        ASSERT_NO_FATAL_FAILURE(startWindow());
        window->resize(700, 420);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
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

}  // namespace
}  // namespace kestrix
