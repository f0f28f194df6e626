// The rendered proof of the environment's importance map: offline jobs of the real program
// behind the console wrapper on the environment sample (the render sample's cube under an HDR
// sky with one small bright spot). At 64 samples its RMS difference to a 256-sample render is
// well below that of the same job with the map switched off through the settings file's
// renderer options; the cube's shadow is where the spot puts it. The reference's own noise
// only adds to both differences, and the more to the smaller one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"
#include "sdkutils/bitmaps/test_support.h"
#include "src/app/testdata/app_test_support.h"
#include "src/app/testdata/image_difference.h"
#include "src/app/testdata/offline_job_test.h"
#include "src/app/testdata/process_runs.h"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

using testing::kSamples;
// The smallest image a job renders.
constexpr int kEnvImageWidth = 128, kEnvImageHeight = 128;

class EnvImportanceRender : public testing::OfflineJobTest {
protected:
    void SetUp() override {
        makeJob("env_sample.tsscene", {"textures"});
        fs::copy_file(kSamples + "/textures/spot_sky.hdr", dir() + "/textures/spot_sky.hdr");
    }

    // One offline job of the sample with the settings file's content; the image's path.
    std::string render(const std::string& output, int samples, const std::string& settings) {
        const std::string path = dir() + "/" + output;
        const kxos::ChildResult r = renderScene(settings, kEnvImageWidth, kEnvImageHeight, samples, output);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(fs::exists(path)) << r.out << r.err;
        return path;
    }
};

const char* const kMapOff = "[RendererOptions]\nenv_use_importance_sampling=false\n";

TEST_F(EnvImportanceRender, TheMapConvergesFarFasterThanUniformSampling) {
    const std::string reference = render("reference.png", 256, "");
    const std::string mapped = render("mapped.png", 64, "");
    const std::string uniform = render("uniform.png", 64, kMapOff);
    const double withMap = testing::idiffRms(mapped, reference),
                 without = testing::idiffRms(uniform, reference);
    std::printf("RMS to the 256-sample render: %.4f with the map, %.4f without\n", withMap, without);
    EXPECT_LT(withMap, 0.4 * without) << "with the map " << withMap << ", without " << without;
    EXPECT_LT(withMap, 0.05);

    // The spot stands behind the camera on its left: the ground left of the cube is lit, the
    // cube's shadow falls to its right, and the cube's front is lit red.
    kxtest::PeerImage image;
    ASSERT_TRUE(kxtest::peerRead(reference, image));
    ASSERT_EQ(image.width, kEnvImageWidth);
    const auto grey = [&](int x, int y) {
        return (image.at(x, y, 0) + image.at(x, y, 1) + image.at(x, y, 2)) / 3;
    };
    const double lit = grey(8, 100), shadow = grey(110, 100);
    std::printf("lit ground %.3f, shadow %.3f; the cube's red %.3f, green %.3f\n", lit, shadow,
                image.at(64, 70, 0), image.at(64, 70, 1));
    EXPECT_GT(lit, 2.5 * shadow) << "lit ground " << lit << ", shadow " << shadow;
    EXPECT_GT(image.at(64, 70, 0), 2 * image.at(64, 70, 1)) << "the red cube";
}

}  // namespace
}  // namespace kestrix
