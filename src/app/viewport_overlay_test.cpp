// The viewport's overlay through the application's renderer: the real presentation renderer,
// hub and core on a captured window, the render sample loaded, and the frames the window
// receives. With the cube selected and the move tool current the presented frame carries the
// gizmo over the post-processed image; with no tool it is that image, but for the selection
// outline while that preference is on.
// The core's headers use Qt's keywords as names: they come before any Qt header.
// clang-format off
#include "src/renderer/camera_parameters.h"
#include "src/renderer/tamiro_core.h"
#include "src/app/testdata/real_core_app_test.h"
// clang-format on

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/softgpu/swap_chain.h"
#include "sdkutils/base/table.h"
#include "src/app/app_renderer_services.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/image_difference.h"
#include "src/app/testdata/presented_frames.h"
#include "src/renderer/tamiro_hub.h"

namespace kestrix {
namespace {

constexpr int kWidth = 160, kHeight = 90;

class ViewportOverlay : public ::testing::Test {
protected:
    void SetUp() override {
        nebx::setHubPluginFolderForTesting(testing::buildPluginFolder());
        window = softgpu::registerPresentTarget(
            [this](const softgpu::PresentedImage& image) { presented.take(image); });
        renderer = createAppRenderer(qulonglong(reinterpret_cast<uintptr_t>(window)), kWidth, kHeight,
                                     TsUtils::Table<int32_t>(-1));
        ASSERT_TRUE(renderer->errorMessage().isEmpty()) << renderer->errorMessage().toStdString();
        hub = createTamiroHub(sharedPropertyDescriptions(), *renderer, 0);
        core.reset(hub->createCore(kWidth, kHeight, 0));
        ASSERT_TRUE(core);
        core->setViewportSize(kWidth, kHeight);
        ASSERT_TRUE(core->loadScene(QString(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene", 0, false));
        ASSERT_TRUE(core->setRenderSize(kWidth, kHeight));
        core->resetAccumulation();
    }
    void TearDown() override {
        core.reset();
        hub.reset();
        renderer.reset();
        softgpu::unregisterPresentTarget(window);
        nebx::setHubPluginFolderForTesting(nullptr);
    }
    // A few viewport frames; the last presented image, and the post-processed image of it.
    void frames(int count, std::vector<uint8_t>& shown, std::vector<uint8_t>& plain) {
        int before = 0;
        {
            std::lock_guard<std::mutex> lock(presented.mutex);
            before = presented.frames;
        }
        for (int i = 0; i < count; ++i) core->renderFrame(limit);
        // The window receives the presented images on the swap chain's own thread.
        for (int wait = 0; wait < 2000; ++wait) {
            {
                std::lock_guard<std::mutex> lock(presented.mutex);
                if (presented.frames >= before + count) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        {
            std::lock_guard<std::mutex> lock(presented.mutex);
            ASSERT_GE(presented.frames, before + count) << "every frame reached the window";
            shown = presented.last;
        }
        std::vector<uint8_t> bgra(size_t(kWidth) * kHeight * 4);
        ASSERT_TRUE(core->copyFinalImage(bgra.data(), kWidth, kHeight));
        plain.resize(bgra.size());
        for (size_t i = 0; i < bgra.size(); i += 4) {
            plain[i] = bgra[i + 2], plain[i + 1] = bgra[i + 1], plain[i + 2] = bgra[i];
            plain[i + 3] = bgra[i + 3];
        }
        ASSERT_EQ(shown.size(), plain.size());
    }
    // The Outline preference, set on the core's camera block as the preference wiring does.
    void setOutlining(bool on) {
        nebx::TamiroCore* tamiro = core->tamiroCore();
        ASSERT_TRUE(tamiro);
        nebx::CameraParams* params = tamiro->getCameraParams();
        ASSERT_TRUE(params);
        params->gizmo.flags[0] = on ? 1 : 0;
        params->cameraEnabled = 0;
        tamiro->setCameraParams();
    }
    // Pixels whose colour differs by more than the display's rounding.
    static std::vector<int> differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        std::vector<int> out;
        for (size_t i = 0; i + 3 < a.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(a[i + c]) - int(b[i + c])) > 2) {
                    out.push_back(int(i / 4));
                    break;
                }
        return out;
    }
    static void save(const std::vector<uint8_t>& rgba, const char* name) {
        testing::keepOverlayImage(rgba, kWidth, kHeight, name);
    }

    // Frames stop refining at this many samples, as the viewport's pause at a sample count
    // does; 0: no limit.
    int limit = 0;
    softgpu::WindowHandle window = nullptr;
    testing::PresentedFrames presented;
    std::unique_ptr<PresentationRenderer> renderer;
    std::unique_ptr<RendererHub> hub;
    std::unique_ptr<RendererCore> core;
};

TEST_F(ViewportOverlay, TheSelectedCubeCarriesTheMoveGizmoInThePresentedFrame) {
    ASSERT_NO_FATAL_FAILURE(setOutlining(false));  // the gizmo alone: no outline of the selection
    std::vector<uint8_t> shown, plain;
    // The defaults: no tool, nothing selected, no guides: the frame as post-processed.
    ASSERT_NO_FATAL_FAILURE(frames(3, shown, plain));
    EXPECT_GT(presented.frames, 0);
    EXPECT_TRUE(differing(shown, plain).empty()) << "no overlay by default";

    ASSERT_TRUE(core->selectObjectsNamed("cube@node"));
    EXPECT_FALSE(core->selectObjectsNamed("no such object"));
    ASSERT_NO_FATAL_FAILURE(frames(2, shown, plain));
    EXPECT_TRUE(differing(shown, plain).empty()) << "selected, but no manipulation tool";
    // With the Outline preference on, the selected cube's frame carries its outline.
    ASSERT_NO_FATAL_FAILURE(setOutlining(true));
    ASSERT_NO_FATAL_FAILURE(frames(2, shown, plain));
    save(shown, "viewport_outline.ppm");
    EXPECT_GT(differing(shown, plain).size(), size_t(200)) << "the selection outline";
    ASSERT_NO_FATAL_FAILURE(setOutlining(false));

    core->setManipulationTool(2, false);
    ASSERT_NO_FATAL_FAILURE(frames(2, shown, plain));
    save(shown, "viewport_move_gizmo.ppm");
    save(plain, "viewport_plain.ppm");
    const std::vector<int> gizmo = differing(shown, plain);
    EXPECT_GT(gizmo.size(), size_t(60)) << "the gizmo's arrows are drawn";
    EXPECT_LT(gizmo.size(), size_t(kWidth * kHeight / 3)) << "and only they";
    // The camera looks along the world's y: the gizmo's x arrow points right, in red, past
    // the cube's side, and its z arrow up, in blue, above the cube's centre.
    int red = 0, blue = 0;
    for (int p : gizmo) {
        const int x = p % kWidth, y = p / kWidth;
        const uint8_t* c = &shown[size_t(p) * 4];
        red += x > kWidth * 3 / 4 && c[0] > c[1] + 60 && c[0] > c[2] + 60;
        blue +=
            y < kHeight / 2 && std::abs(x - kWidth / 2) < kWidth / 10 && c[2] > c[0] + 60 && c[2] > c[1] + 60;
    }
    EXPECT_GT(red, 10);
    EXPECT_GT(blue, 10);

    // Another tool keeps a gizmo; no tool takes it away again.
    core->setManipulationTool(3, false);
    ASSERT_NO_FATAL_FAILURE(frames(2, shown, plain));
    EXPECT_GT(differing(shown, plain).size(), size_t(60)) << "the rotate gizmo";
    core->setManipulationTool(0, false);
    ASSERT_NO_FATAL_FAILURE(frames(2, shown, plain));
    EXPECT_TRUE(differing(shown, plain).empty());
}

// At the sample limit frames are no longer rendered, but a gizmo that appears or goes is
// presented all the same.
TEST_F(ViewportOverlay, AtTheSampleLimitTheGizmoStillComesAndGoes) {
    ASSERT_NO_FATAL_FAILURE(setOutlining(false));  // the gizmo alone: no outline of the selection
    limit = 3;
    std::vector<uint8_t> shown, plain;
    ASSERT_NO_FATAL_FAILURE(frames(8, shown, plain));
    EXPECT_TRUE(differing(shown, plain).empty());
    ASSERT_TRUE(core->selectObjectsNamed("cube@node"));
    core->setManipulationTool(2, false);
    ASSERT_NO_FATAL_FAILURE(frames(3, shown, plain));
    EXPECT_GT(differing(shown, plain).size(), size_t(60)) << "the gizmo is presented at the limit";
    core->setManipulationTool(0, false);
    ASSERT_NO_FATAL_FAILURE(frames(3, shown, plain));
    EXPECT_TRUE(differing(shown, plain).empty()) << "and taken away";
}

// The composition guide set through the app's core: the rule of thirds over the frame, its
// lines at a third and two thirds of each side; off again, the plain frame.
TEST_F(ViewportOverlay, TheRuleOfThirdsIsLaidOverThePresentedFrame) {
    std::vector<uint8_t> shown, plain;
    ASSERT_NO_FATAL_FAILURE(frames(2, shown, plain));
    const float white[3] = {1, 1, 1};
    core->setGridOverlay(true, 0, false, false, white, 1);
    ASSERT_NO_FATAL_FAILURE(frames(2, shown, plain));
    save(shown, "viewport_thirds.ppm");
    std::vector<int> columns(kWidth, 0), rows(kHeight, 0);
    for (int p : differing(shown, plain)) ++columns[p % kWidth], ++rows[p / kWidth];
    auto near = [](const std::vector<int>& counts, int at) {
        return std::max({counts[at - 1], counts[at], counts[at + 1]});
    };
    for (int x : {kWidth / 3, 2 * kWidth / 3}) EXPECT_GT(near(columns, x), kHeight / 2) << x;
    for (int y : {kHeight / 3, 2 * kHeight / 3}) EXPECT_GT(near(rows, y), kWidth / 2) << y;
    EXPECT_LT(columns[kWidth / 6], 6) << "away from the lines the frame is as it was";
    core->setGridOverlay(false, 0, false, false, white, 1);
    ASSERT_NO_FATAL_FAILURE(frames(2, shown, plain));
    EXPECT_TRUE(differing(shown, plain).empty());
}

// The central cross drawn 1, 3 and 5 pixels wide: across its vertical line a quarter of the
// way down and across its horizontal line a quarter of the way in, exactly that many pixels
// in the guide's colour, opaque, centred on the one-pixel line; beside them the frame as it
// was. An even width draws the odd width below it, and widths beyond the range the nearest.
TEST_F(ViewportOverlay, TheGuidesAreDrawnAsWideAsTheirLineWidth) {
    std::vector<uint8_t> shown, plain;
    const float green[3] = {0, 1, 0};
    auto isGuide = [&](int x, int y) {
        const uint8_t* c = &shown[(size_t(y) * kWidth + x) * 4];
        return c[0] <= 1 && c[1] >= 254 && c[2] <= 1;
    };
    auto unchanged = [&](int x, int y) {
        const size_t at = (size_t(y) * kWidth + x) * 4;
        for (int k = 0; k < 3; ++k)
            if (std::abs(int(shown[at + k]) - int(plain[at + k])) > 2) return false;
        return true;
    };
    struct Run {
        int first = -1, count = 0;
    };
    // The guide's pixels on a row (or a column) within 12 pixels of `around`: one run, the
    // rest as before.
    auto runAcross = [&](bool row, int at, int around) {
        Run r;
        for (int i = around - 12; i <= around + 12; ++i) {
            const int x = row ? i : at, y = row ? at : i;
            if (isGuide(x, y)) {
                if (r.first < 0) r.first = i;
                EXPECT_EQ(i, r.first + r.count) << "one run of guide pixels at " << x << "," << y;
                ++r.count;
            } else {
                EXPECT_TRUE(unchanged(x, y)) << "beside the line the frame is as it was at " << x << "," << y;
            }
        }
        return r;
    };
    // On a scaled display (the ratio the viewport hands the core) the width is in logical
    // pixels: an even count of device pixels is half a pixel off the one-pixel line.
    struct Case {
        int lineWidth;
        float ratio;
        int drawn;
    };
    const Case cases[] = {{1, 1, 1},   {3, 1, 3}, {5, 1, 5}, {4, 1, 3},    {0, 1, 1},
                          {99, 1, 15}, {1, 2, 2}, {3, 2, 6}, {3, 1.5f, 5}, {1, 1, 1}};
    int column1 = -1, row1 = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "width " << c.lineWidth << " ratio " << c.ratio);
        core->setDisplayPixelRatio(c.ratio);
        core->setGridOverlay(true, 1, false, false, green, c.lineWidth);
        ASSERT_NO_FATAL_FAILURE(frames(2, shown, plain));
        if (c.lineWidth == 5) save(shown, "viewport_cross_5.ppm");
        if (c.lineWidth == 3 && c.ratio == 2) save(shown, "viewport_cross_3_scaled.ppm");
        const Run across = runAcross(true, kHeight / 4, kWidth / 2);
        const Run down = runAcross(false, kWidth / 4, kHeight / 2);
        EXPECT_EQ(across.count, c.drawn);
        EXPECT_EQ(down.count, c.drawn);
        if (column1 < 0) {
            column1 = across.first, row1 = down.first;
            EXPECT_NEAR(column1, kWidth / 2, 1);
            EXPECT_NEAR(row1, kHeight / 2, 1);
        } else {
            // Twice the band's centre less the line's: 0 for an odd width, at most 1 for an even one.
            EXPECT_LE(std::abs(2 * (across.first - column1) + c.drawn - 1), 1)
                << "centred on the one-pixel line";
            EXPECT_LE(std::abs(2 * (down.first - row1) + c.drawn - 1), 1);
        }
    }
    core->setGridOverlay(false, 1, false, false, green, 5);
    ASSERT_NO_FATAL_FAILURE(frames(2, shown, plain));
    EXPECT_TRUE(differing(shown, plain).empty());
}

}  // namespace
}  // namespace kestrix
