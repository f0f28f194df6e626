// The overlay's debug window through the started application on the real renderer, hub and
// core (software GPU, the render sample), its frames presented into a captured window: a
// paused viewport keeps its image and draws the live overlay over it once per frame, and the
// overlay, when interactive, takes the viewport's mouse before navigation can see it.
// Before Qt: its "slots" macro clashes with the scene's headers.
// clang-format off
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"
#include "src/animation/viewport_navigation_controller.h"
#include "src/app/testdata/real_core_app_test.h"
// clang-format on
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/softgpu/swap_chain.h"
#include "src/animation/navigation_presets.h"
#include "src/app/app_renderer_services.h"
#include "src/app/shortcut_table.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/app/testdata/presented_frames.h"
#include "src/renderer/tamiro_hub.h"
#include "src/viewport/app_renderer.h"

namespace kestrix {
namespace {

constexpr int kViewportWidth = 480, kViewportHeight = 270;

class ViewportOverlayPause : public testing::RealCoreAppTest {
protected:
    void SetUp() override {
        RealCoreAppTest::SetUp();
        window = softgpu::registerPresentTarget(
            [this](const softgpu::PresentedImage& image) { m_presented.take(image); });
        machine.presentTarget = qulonglong(reinterpret_cast<uintptr_t>(window));
    }
    void TearDown() override {
        app.reset();
        softgpu::unregisterPresentTarget(window);
        unsetenv("NEBX_UNLOCK_IMGUI");
        RealCoreAppTest::TearDown();
    }
    void startReal() {
        ASSERT_NO_FATAL_FAILURE(startRealApp());
        ASSERT_TRUE(
            app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene"));
        // The viewport at the render size, so that its pixels are the overlay's and the render's.
        machine.wrapperWidth = kViewportWidth + 4;
        machine.wrapperHeight = kViewportHeight + 4;
        app->mainWindow()->viewportWidget()->resize(kViewportWidth, kViewportHeight);
        app->renderer()->resizeViewport(kViewportWidth, kViewportHeight);
        app->renderer()->setOverlayDisplaySize(kViewportWidth, kViewportHeight);
        app->onResolutionChange(kViewportWidth, kViewportHeight, false, 0, 0, nullptr);
        std::copy(std::begin(shortcuts::kDefaultKeys), std::end(shortcuts::kDefaultKeys),
                  app->commandShortcuts().inForce);
        nebx::applyNavigationPreset(0, app->commandShortcuts().inForce);
    }
    // One viewport frame; the image the window was shown.
    std::vector<uint8_t> frame() {
        int before = 0;
        {
            std::lock_guard<std::mutex> lock(m_presented.mutex);
            before = m_presented.frames;
        }
        app->frameLoop().renderFrame();
        if (nebx::AppRenderer* r = appRendererOf(*app->renderer()); r && r->swapChain)
            r->swapChain->waitForPresents();
        for (int wait = 0; wait < 2000; ++wait) {
            {
                std::lock_guard<std::mutex> lock(m_presented.mutex);
                if (m_presented.frames > before) return m_presented.last;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "the frame reached the window";
        return {};
    }
    int presentedCount() {
        std::lock_guard<std::mutex> lock(m_presented.mutex);
        return m_presented.frames;
    }
    // The post-processed image the core holds, as the window's bytes (R, G, B, A).
    std::vector<uint8_t> plainImage() {
        std::vector<uint8_t> bgra(size_t(kViewportWidth) * kViewportHeight * 4);
        EXPECT_TRUE(app->core()->copyFinalImage(bgra.data(), kViewportWidth, kViewportHeight));
        for (size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
        return bgra;
    }
    // Pixels whose colour differs by more than the display's rounding.
    static int differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int fromX = 0) {
        int count = 0;
        for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
            if (int(i / 4) % kViewportWidth < fromX) continue;
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(a[i + c]) - int(b[i + c])) > 2) {
                    ++count;
                    break;
                }
        }
        return count;
    }
    static void save(const std::vector<uint8_t>& rgba, const char* name) {
        testing::keepOverlayImage(rgba, kViewportWidth, kViewportHeight, name);
    }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods) {
        QMouseEvent e(type, QPointF(at), QPointF(at), QPointF(at), button, buttons, mods);
        app->cameraController().onViewportMouseEvent(&e);
    }
    // The orbit drag of the navigation preset from `from` to `to`, pressed, moved and released.
    void orbitDrag(QPoint from, QPoint to) {
        const int32_t binding = nebx::navigationBinding(0, nebx::kNavigationOrbit);
        const Qt::MouseButtons buttons(binding & 0x7);
        const Qt::MouseButton button = Qt::MouseButton(int(buttons) & -int(buttons));
        const Qt::KeyboardModifiers mods(binding & ~0x7);
        mouse(QEvent::MouseButtonPress, from, button, buttons, mods);
        mouse(QEvent::MouseMove, to, Qt::NoButton, buttons, mods);
        m_draggedDuringDrag = app->renderSettings().navigationController() &&
                              app->renderSettings().navigationController()->dragging();
        mouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton, mods);
        // The camera moves with the next frame.
        frame();
    }
    std::vector<float> cameraTransform() {
        const nebx::CameraState* camera = app->core()->tamiroCore()->scene()->activeCameraState();
        if (!camera) return {};
        const float* t = &camera->frame[0][0];
        return std::vector<float>(t, t + 12);
    }

    softgpu::WindowHandle window = nullptr;
    bool m_draggedDuringDrag = false;

private:
    testing::PresentedFrames m_presented;
};

TEST_F(ViewportOverlayPause, APausedViewportKeepsItsImageAndDrawsTheLiveOverlayOverItOnce) {
    ASSERT_NO_FATAL_FAILURE(startReal());
    app->setOverlayShown(true);
    ASSERT_TRUE(app->overlayShown());
    std::vector<uint8_t> shown;
    for (int i = 0; i < 4; ++i) shown = frame();
    const std::vector<uint8_t> plain = plainImage();
    save(shown, "paused_before.ppm");
    const int window = differing(shown, plain);
    EXPECT_GT(window, 2000) << "the debug window is drawn";
    EXPECT_EQ(differing(shown, plain, 400), 0) << "and only at the left";

    const int samples = app->core()->statistics().samples;
    const uint64_t sinceLoad = app->frameLoop().framesSinceLoad();
    app->setPauseFlags(TamiroApp::kUserPause);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(), shown) << "paused frame " << i;
    EXPECT_EQ(app->core()->statistics().samples, samples);
    EXPECT_EQ(app->frameLoop().framesSinceLoad(), sinceLoad);

    // The controls edited while paused: the overlay follows, the image does not.
    const QVariant id = app->core()->postOption("debug_texture_id");
    ASSERT_TRUE(id.isValid());
    ASSERT_TRUE(app->core()->setPostOption("debug_texture_id", 3));
    frame();
    const std::vector<uint8_t> changed = frame();
    save(changed, "paused_changed.ppm");
    EXPECT_GT(differing(changed, shown), 20) << "the new texture's name and slider";
    EXPECT_EQ(differing(changed, plain, 400), 0);
    EXPECT_EQ(plainImage(), plain);
    EXPECT_EQ(frame(), changed);

    // Hidden while paused: exactly the image; shown again: the overlay as it was.
    app->setOverlayShown(false);
    const std::vector<uint8_t> hidden = frame();
    save(hidden, "paused_hidden.ppm");
    EXPECT_EQ(differing(hidden, plain), 0);
    // Nothing over the image any more: paused frames have nothing to present.
    const int presented = presentedCount();
    app->frameLoop().renderFrame();
    app->frameLoop().renderFrame();
    EXPECT_EQ(presentedCount(), presented);
    ASSERT_TRUE(app->core()->setPostOption("debug_texture_id", id));
    app->setOverlayShown(true);
    frame();
    EXPECT_EQ(differing(frame(), shown), 0);
    EXPECT_EQ(app->core()->statistics().samples, samples);
}

TEST_F(ViewportOverlayPause, AnInteractiveOverlayTakesTheMouseOverItsWindowBeforeNavigation) {
    setenv("NEBX_UNLOCK_IMGUI", "1", 1);
    ASSERT_NO_FATAL_FAILURE(startReal());
    ASSERT_TRUE(app->renderSettings().navigationController());
    app->setOverlayShown(true);
    ASSERT_TRUE(app->renderer()->overlayInputEnabled());
    frame();
    frame();
    // The overlay learns where the mouse is (over the window, in front of the cube); its next
    // frame finds its window under it.
    const QPoint onWindow(200, 100), away(kViewportWidth - 20, kViewportHeight - 20);
    mouse(QEvent::MouseMove, onWindow, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    frame();
    const std::vector<float> before = cameraTransform();
    ASSERT_EQ(before.size(), 12u);
    orbitDrag(onWindow, onWindow + QPoint(80, 40));
    EXPECT_FALSE(m_draggedDuringDrag) << "navigation never saw the press";
    EXPECT_EQ(cameraTransform(), before);
    frame();

    // Away from its window the overlay takes nothing: the same drag orbits.
    mouse(QEvent::MouseMove, away, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    frame();
    orbitDrag(away, away - QPoint(80, 40));
    EXPECT_TRUE(m_draggedDuringDrag);

    // Locked (free look, or not unlocked), the overlay takes nothing even over its window.
    app->renderer()->setOverlayInputEnabled(false);
    mouse(QEvent::MouseMove, onWindow, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    frame();
    orbitDrag(onWindow, onWindow + QPoint(80, 40));
    EXPECT_TRUE(m_draggedDuringDrag);
}

// On a screen scaled by 2 the viewport widget is half its device pixels, which the overlay is
// drawn in: the mouse over the overlay's window, in the widget's pixels, reaches that window.
TEST_F(ViewportOverlayPause, OnAScaledScreenTheOverlayTakesTheMouseWhereItsWindowIsShown) {
    setenv("NEBX_UNLOCK_IMGUI", "1", 1);
    ASSERT_NO_FATAL_FAILURE(startReal());
    app->mainWindow()->viewportWidget()->resize(kViewportWidth / 2, kViewportHeight / 2);
    ASSERT_EQ(app->renderer()->overlayDisplaySize(), QSize(kViewportWidth, kViewportHeight));
    app->setOverlayShown(true);
    ASSERT_TRUE(app->renderer()->overlayInputEnabled());
    frame();
    frame();
    const QPoint onWindow(100, 50), away((kViewportWidth - 20) / 2, (kViewportHeight - 20) / 2);
    mouse(QEvent::MouseMove, onWindow, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    frame();
    const std::vector<float> before = cameraTransform();
    orbitDrag(onWindow, onWindow + QPoint(40, 20));
    EXPECT_FALSE(m_draggedDuringDrag) << "navigation never saw the press";
    EXPECT_EQ(cameraTransform(), before);
    frame();

    mouse(QEvent::MouseMove, away, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    frame();
    orbitDrag(away, away - QPoint(40, 20));
    EXPECT_TRUE(m_draggedDuringDrag) << "away from the overlay's window the drag orbits";
}

// On a screen scaled by 2 the debug window first shows as far from the corner as at scale 1:
// 10 logical pixels, 20 of the overlay's device pixels.
TEST_F(ViewportOverlayPause, OnAScaledScreenTheDebugWindowFirstShowsTenLogicalPixelsFromTheCorner) {
    ASSERT_NO_FATAL_FAILURE(startReal());
    app->renderer()->setOverlayPixelRatio(2);
    app->setOverlayShown(true);
    std::vector<uint8_t> shown;
    for (int i = 0; i < 4; ++i) shown = frame();
    const std::vector<uint8_t> plain = plainImage();
    save(shown, "scaled_debug_window.ppm");
    ASSERT_EQ(shown.size(), plain.size());
    int left = kViewportWidth, top = kViewportHeight;
    for (size_t i = 0; i + 3 < shown.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(shown[i + c]) - int(plain[i + c])) > 2) {
                left = std::min(left, int(i / 4) % kViewportWidth);
                top = std::min(top, int(i / 4) / kViewportWidth);
            }
    EXPECT_NEAR(left, 20, 1);
    EXPECT_NEAR(top, 20, 1);
}

TEST_F(ViewportOverlayPause, WithoutTheUnlockTheOverlayIsShownButTakesNoInput) {
    ASSERT_NO_FATAL_FAILURE(startReal());
    app->setOverlayShown(true);
    EXPECT_FALSE(app->renderer()->overlayInputEnabled());
    frame();
    const QPoint onWindow(200, 100);
    mouse(QEvent::MouseMove, onWindow, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    frame();
    orbitDrag(onWindow, onWindow + QPoint(80, 40));
    EXPECT_TRUE(m_draggedDuringDrag) << "navigation got the drag";
}

}  // namespace
}  // namespace kestrix
