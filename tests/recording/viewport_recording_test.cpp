// A viewport recording of the animated cube sample: the core renders each frame, the frame
// is presented through AppRenderer's back buffer, and the recording takes the presented
// image. ffprobe reads the file clean; the decoded frames show the red cube on the sky.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/softgpu/swap_chain.h"
#include "src/gpu/video_probe_test.h"
#include "src/outputs/image_saving.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/viewport/app_renderer.h"
#include "src/viewport/presentation_services.h"

namespace nebx {
namespace {

class ViewportRecording : public testing::KernelCoreTest {
protected:
    void TearDown() override {
        renderer.reset();
        if (window) softgpu::unregisterPresentTarget(window);
        KernelCoreTest::TearDown();
    }
    // A recorded viewport frame: the core's frame into the back buffer and the encoder target,
    // which are let go before the presentation shows it.
    void recordFrame() {
        int result = 0;
        {
            const FrameTargets targets = renderer->frameTargets(1);
            result = core->renderFrame(0, targets.backBuffer, targets.encoderTarget);
        }
        renderer->presentFrame(nullptr, result, 1);
    }
    PresentationServices services;
    std::unique_ptr<AppRenderer> renderer;
    softgpu::WindowHandle window = nullptr;
};

TEST_F(ViewportRecording, TheAnimatedCubeRecordsIntoAFileFfprobeReadsClean) {
    constexpr int kWidth = 96, kHeight = 64, kFrames = 10;
    coreWidth = kWidth;
    coreHeight = kHeight;
    buildCore(1);
    ASSERT_TRUE(core && core->scene());
    SceneLoadOptions options;
    ASSERT_TRUE(core->loadScene(KESTRIX_SAMPLES_PATH "/cube_animated.tsscene", -1, options, nullptr));
    ASSERT_TRUE(core->setRenderSize(kWidth, kHeight));
    window = softgpu::registerPresentTarget([](const softgpu::PresentedImage&) {});
    TsUtils::Table<int32_t> none;
    renderer = std::make_unique<AppRenderer>(window, kWidth, kHeight, none, services);
    ASSERT_GT(renderer->devices.count(), 0u);
    renderer->coreWritesEncoderTarget = true;

    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/viewport.mp4";
    ASSERT_TRUE(renderer->startEncoding(path.c_str(), 0, 0, 1, 30000, 0, false))
        << renderer->lastEncodingError.c_str();
    for (int i = 0; i < kFrames; ++i) recordFrame();
    EXPECT_TRUE(renderer->endEncoding());
    EXPECT_STREQ(renderer->lastEncodingError.c_str(), "");

    auto p = testing::probeVideo(path);
    EXPECT_EQ(p["error"], "");
    EXPECT_EQ(p["format.nb_streams"], "1");
    EXPECT_EQ(p["streams.stream.0.codec_name"], "h264");
    EXPECT_EQ(p["streams.stream.0.width"], std::to_string(kWidth));
    EXPECT_EQ(p["streams.stream.0.height"], std::to_string(kHeight));
    EXPECT_EQ(p["streams.stream.0.nb_read_frames"], std::to_string(kFrames));
    EXPECT_NEAR(std::atof(p["format.duration"].c_str()), kFrames / 30.0, 0.01);
    // The last frame: the cube red in the middle, the pale sky in the top corner.
    const std::vector<uint8_t> rgb = testing::decodeFrame(path, kFrames - 1);
    ASSERT_EQ(rgb.size(), size_t(kWidth) * kHeight * 3);
    const uint8_t* cube = &rgb[(size_t(kHeight) * 3 / 4 * kWidth + kWidth / 2) * 3];
    const uint8_t* sky = &rgb[(size_t(2) * kWidth + 2) * 3];
    EXPECT_GT(cube[0], cube[2] + 60) << int(cube[0]) << " " << int(cube[1]) << " " << int(cube[2]);
    EXPECT_GT(sky[2], 200) << int(sky[0]) << " " << int(sky[1]) << " " << int(sky[2]);
    if (const char* keep = std::getenv("KESTRIX_VIDEO_VIEWS"))
        testing::runCommand("cp '" + path + "' '" + std::string(keep) + "/viewport.mp4'");
}

}  // namespace
}  // namespace nebx
