// The main window on a real X server (Xvfb, started by the wrapper script): mapped, with its
// menus, status widgets and state tag on screen, and a viewport that paints a presented image
// scaled to its size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <thread>

#include "platform/softgpu/swap_chain.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tamiro_viewport_widget.h"

namespace kestrix {
namespace {

class XcbEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "xcb");
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    char m_name[10] = "xvfb_test";
    char* m_argv[2] = {m_name, nullptr};
    int m_argc = 1;
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new XcbEnvironment);

TEST(MainWindowOnX, MenusAndStatusWidgetsAreShown) {
    ASSERT_EQ(QGuiApplication::platformName(), QString("xcb"));
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    window.resize(1240, 680);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.menuBar()->actions().size(), 8);
    EXPECT_TRUE(window.menuBar()->isVisible());
    EXPECT_TRUE(window.statusArea()->isVisible());
    EXPECT_TRUE(window.stateTag()->isVisible());
    EXPECT_EQ(window.stateLabel()->text(), QString("RENDERING"));
    EXPECT_FALSE(window.progressBar()->isVisible());
    // The three figures with their disabled icon buttons, and the debug-log button.
    int figures = 0;
    for (QPushButton* b : window.statusArea()->findChildren<QPushButton*>()) {
        EXPECT_FALSE(b->isEnabled());
        EXPECT_EQ(b->size(), QSize(20, 20));
        ++figures;
    }
    EXPECT_EQ(figures, 3);
    EXPECT_EQ(window.statusArea()->findChildren<QToolButton*>().size(), 1);
    // A menu opens on screen with its entries.
    QMenu* file = window.menuBar()->actions().first()->menu();
    file->popup(window.mapToGlobal(QPoint(0, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    EXPECT_GE(file->actions().size(), 13);
    file->hide();
    window.setProgress(500);
    EXPECT_TRUE(window.progressBar()->isVisible());
    window.progressBar()->setValue(1000);
    window.showStatusMessage(QString(), 0);
    window.showStatusMessage("done", 0);
    window.showStatusMessage(QString(), 0);
    EXPECT_FALSE(window.progressBar()->isVisible());
}

TEST(MainWindowOnX, ViewportPaintsThePresentedImageScaled) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    window.resize(1240, 680);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TamiroViewportWidget* viewport = window.viewportWidget();
    ASSERT_GT(viewport->width(), 100);
    // Four quadrants at a quarter of the drawable size: red, white, blue, green.
    const int w = 160, h = 90;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            const bool right = x >= w / 2, bottom = y >= h / 2;
            const uint8_t c[4][3] = {{220, 30, 30}, {250, 250, 250}, {30, 30, 220}, {30, 200, 30}};
            const uint8_t* q = c[(bottom ? 2 : 0) + (right ? 1 : 0)];
            p[0] = q[0], p[1] = q[1], p[2] = q[2], p[3] = 255;
        }
    softgpu::PresentedImage image;
    image.width = w;
    image.height = h;
    image.rowPitch = w * 4;
    image.pixels = px.data();
    std::thread([&] { viewport->takeImage(image); }).join();
    QTest::qWait(50);
    const QImage shot = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int sw = shot.width(), sh = shot.height();
    const struct {
        double fx, fy;
        QColor colour;
    } probes[] = {{0.25, 0.25, {220, 30, 30}}, {0.75, 0.25, {250, 250, 250}}, {0.25, 0.75, {30, 30, 220}},
                  {0.75, 0.75, {30, 200, 30}}, {0.05, 0.05, {220, 30, 30}}, {0.95, 0.95, {30, 200, 30}}};
    for (const auto& p : probes) {
        const QColor c = shot.pixelColor(int(p.fx * sw), int(p.fy * sh));
        EXPECT_NEAR(c.red(), p.colour.red(), 12) << p.fx << "," << p.fy;
        EXPECT_NEAR(c.green(), p.colour.green(), 12) << p.fx << "," << p.fy;
        EXPECT_NEAR(c.blue(), p.colour.blue(), 12) << p.fx << "," << p.fy;
    }
}

}  // namespace
}  // namespace kestrix
