// What offline jobs of the real program make of a scene's environment, read back with
// OpenImageIO: a uniform environment comes out as its value, an environment image is seen without
// any geometry in front of it, and the settings' background colour is what the camera sees while
// their lighting colour lights the scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "platform/os/child_process_for_tests.h"
#include "sdkutils/bitmaps/test_support.h"
#include "src/app/testdata/app_test_support.h"
#include "src/app/testdata/offline_job_test.h"
#include "src/app/testdata/process_runs.h"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

using testing::kSamples;
using testing::readFile;
using testing::writeFile;

constexpr int kEnvironmentImageSize = 128;

// The linear value of an sRGB-encoded byte.
double srgbToLinear(double byte) {
    const double v = byte / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

class EnvironmentRender : public testing::OfflineJobTest {
protected:
    // The job's scene.tsscene holds text; one job renders it to a PNG, read back.
    void render(const std::string& text, kxtest::PeerImage& image) {
        makeJob();
        writeFile(dir() + "/scene.tsscene", text);
        const kxos::ChildResult r =
            renderScene("", kEnvironmentImageSize, kEnvironmentImageSize, 4, "out.png");
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        ASSERT_TRUE(kxtest::peerRead(dir() + "/out.png", image));
        ASSERT_EQ(image.width, kEnvironmentImageSize);
    }
    // The mean linear colour of channel c over rows y0 to y1 and columns x0 to x1 (all without).
    static double mean(const kxtest::PeerImage& image, int c, int y0, int y1, int x0 = 0, int x1 = -1) {
        if (x1 < 0) x1 = image.width;
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) sum += srgbToLinear(image.at(x, y, c));
        return sum / double((y1 - y0) * (x1 - x0));
    }
};

const char* const kEnvironmentCamera =
    "SettingsUnitsInfo units { meters_scale=1.0; scene_upDir=Vector(0, 0, 1); }\n"
    "RenderView view {\n"
    "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0)), Vector(0, -6, 1.5));\n"
    "  fov=0.785398;\n"
    "}\n";

// Every pixel sees the environment: the saved image holds its value (to the 8 bits of the file),
// neither brightened by the glow of highlights nor by anything else on the way.
TEST_F(EnvironmentRender, AUniformEnvironmentComesOutAsItsValue) {
    for (const double value : {0.3, 0.8, 0.95}) {
        char settings[160];
        std::snprintf(settings, sizeof settings,
                      "SettingsEnvironment env { bg_color=Color(%g, %g, %g); gi_color=Color(%g, %g, %g); }\n",
                      value, value, value, value, value, value);
        kxtest::PeerImage image;
        ASSERT_NO_FATAL_FAILURE(render(std::string(kEnvironmentCamera) + settings, image));
        for (int c = 0; c < 3; ++c) {
            const double seen = mean(image, c, 0, kEnvironmentImageSize);
            EXPECT_NEAR(seen, value, 0.005 * value) << "value " << value << ", channel " << c;
        }
    }
}

// A scene of an environment image and nothing else: the camera sees the image, its upper half
// above the horizon and its lower half below; a scene of nothing renders black.
TEST_F(EnvironmentRender, AnEnvironmentWithoutGeometryIsWhatTheCameraSees) {
    makeJob(nullptr, {"textures"});
    // Two halves of one colour each, in half floats: a shared-exponent HDR file would round
    // the dim channels.
    const std::string make =
        "oiiotool --nosoftwareattrib --create 64x32 3 --fill:color=0.2,0.4,0.8 64x16+0+0 "
        "--fill:color=0.7,0.5,0.1 64x16+0+16 -o " +
        kxtest::quote(dir() + "/textures/halves.exr");
    std::string log;
    ASSERT_EQ(kxtest::runCommand(make, &log), 0) << log;
    const std::string textured = std::string(kEnvironmentCamera) +
                                 "BitmapBuffer halves_bitmap { file=\"textures/halves.exr\"; }\n"
                                 "TexBitmap halves { bitmap=halves_bitmap; }\n"
                                 "SettingsEnvironment env { gi_tex=halves; bg_tex=halves; use_bg=1; }\n";
    kxtest::PeerImage image;
    ASSERT_NO_FATAL_FAILURE(render(textured, image));
    const double upper[3] = {0.2, 0.4, 0.8}, lower[3] = {0.7, 0.5, 0.1};
    constexpr int kBottom = kEnvironmentImageSize;
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(mean(image, c, 0, 40), upper[c], 0.02 * upper[c]) << "sky, channel " << c;
        EXPECT_NEAR(mean(image, c, kBottom - 40, kBottom), lower[c], 0.02 * lower[c])
            << "below the horizon, channel " << c;
    }

    kxtest::PeerImage empty;
    ASSERT_NO_FATAL_FAILURE(render("", empty));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(mean(empty, c, 0, kEnvironmentImageSize), 0.0) << "channel " << c;
}

// The render sample's cube and ground under a white light, before a blue background: the sky
// seen above the horizon is blue, the ground lit by the white is grey.
TEST_F(EnvironmentRender, TheCameraSeesTheBackgroundAndTheSceneIsLitByTheLightingColour) {
    std::string text = readFile(kSamples + "/render_sample.tsscene");
    static const std::regex settings(R"(SettingsEnvironment settingsEnvironment \{[^}]*\})");
    ASSERT_TRUE(std::regex_search(text, settings));
    text = std::regex_replace(
        text, settings,
        "SettingsEnvironment settingsEnvironment { bg_color=Color(0.1, 0.2, 0.9); gi_color=Color(0.8, 0.8, 0.8); }");
    kxtest::PeerImage image;
    ASSERT_NO_FATAL_FAILURE(render(text, image));
    // The top rows are sky; the bottom left corner is ground, beside the cube.
    const double sky[3] = {mean(image, 0, 0, 8), mean(image, 1, 0, 8), mean(image, 2, 0, 8)};
    EXPECT_NEAR(sky[0], 0.1, 0.01);
    EXPECT_NEAR(sky[1], 0.2, 0.01);
    EXPECT_NEAR(sky[2], 0.9, 0.01);
    double ground[3];
    for (int c = 0; c < 3; ++c)
        ground[c] = mean(image, c, kEnvironmentImageSize - 8, kEnvironmentImageSize, 0, 8);
    // Grey, but for a little red the cube throws on it: no blue from the background.
    EXPECT_GT(ground[0], 0.2);
    EXPECT_NEAR(ground[2], ground[1], 0.02 * ground[1]);
    EXPECT_LT(ground[2], ground[0]);
}

}  // namespace
}  // namespace kestrix
