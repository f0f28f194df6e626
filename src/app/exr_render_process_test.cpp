// The rendered proof of the multi-channel EXR file: an offline job of the real program behind
// the console wrapper on the render sample, with render elements on (normals and Z depth from
// the settings file the test writes, albedo through NEBX_EXR_ALBEDO), saved as one .exr. The
// image tool reads it: colour, alpha and every element as channels, the colour equal to the
// PNG render of the same job within half-float precision; our own reader finds the elements
// as layers under their names. The Object Mask and the Material Mask of four quads follow
// their ids and their materials. An interrupted EXR sequence keeps whole frames only.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/render_output/exr_file.h"
#include "sdkutils/render_output/render_output_test.h"
#include "src/app/testdata/app_test_support.h"
#include "src/app/testdata/offline_job_test.h"
#include "src/app/testdata/process_runs.h"
#include "src/app/testdata/sun_scene.h"
#include "src/renderer/quad_scene_test.h"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

constexpr int kExrWidth = 192, kExrHeight = 128;

class ExrRender : public testing::OfflineJobTest {
protected:
    void SetUp() override { makeJob("render_sample.tsscene"); }

    kxos::ChildResult render(const std::string& output) {
        return renderScene("[Preferences]\nsnapshotElementMask=0x3\n", kExrWidth, kExrHeight, 8, output,
                           {{"NEBX_EXR_ALBEDO", "1"}});
    }
    // The job's scene at 4 samples as <stem>.exr and as <stem>.png, each read back by the image
    // tool at the test's width; exr is the EXR job's result.
    ::testing::AssertionResult renderColourAndPicture(const std::string& settings, const std::string& stem,
                                                      kxtest::PeerImage& colour, kxtest::PeerImage& picture,
                                                      kxos::ChildResult& exr) {
        exr = renderScene(settings, kExrWidth, kExrHeight, 4, stem + ".exr");
        if (exr.exitCode != 0) return ::testing::AssertionFailure() << exr.out << exr.err;
        const kxos::ChildResult png = renderScene(settings, kExrWidth, kExrHeight, 4, stem + ".png");
        if (png.exitCode != 0) return ::testing::AssertionFailure() << png.out << png.err;
        std::string log;
        if (!kxtest::peerRead(dir() + "/" + stem + ".exr", colour, &log) ||
            !kxtest::peerRead(dir() + "/" + stem + ".png", picture, &log))
            return ::testing::AssertionFailure() << log;
        if (colour.width != kExrWidth || picture.width != kExrWidth)
            return ::testing::AssertionFailure() << "widths " << colour.width << ", " << picture.width;
        return ::testing::AssertionSuccess();
    }
    // Starts a sequence of frames whose writes take a good part of their render, so that a
    // signal, read between frames, comes as the writer starts one; true once the first frame is
    // with the writer and the second renders (the third progress line).
    bool startSequenceWithWrites(kxos::ChildProcess& job) const {
        if (!job.start(kWrapper,
                       jobCommand(1920, 1080, 2,
                                  {kSamples + "/cube_animated.tsscene", "-o=" + dir() + "/turn.exr",
                                   "-frames=0-23"}),
                       testing::offlineJobEnvironment(dir(), {})))
            return false;
        int lines = 0;
        while (!job.outputEnded() && lines < 3)
            if (job.readLine().rfind("Job ", 0) == 0) ++lines;
        return lines == 3;
    }
};

// The names of "channel list: a, b, c" as the image tool prints them.
std::vector<std::string> channelList(const std::string& info) {
    const std::string key = "channel list: ";
    const size_t at = info.find(key);
    if (at == std::string::npos) return {};
    std::istringstream line(info.substr(at + key.size(), info.find('\n', at) - at - key.size()));
    std::vector<std::string> names;
    std::string name;
    while (std::getline(line, name, ',')) {
        name = name.substr(name.find_first_not_of(' '));
        names.push_back(name.substr(0, name.find(" (")));  // "R (half)" when the types differ
    }
    return names;
}

// The file through our own reader, its layers and camera recorded; whether it parsed.
::testing::AssertionResult readWithOurReader(const std::string& path, kxtest::RecordingCallback& got) {
    TsUtils::ExrFile file(0);
    if (!file.Open(path.c_str(), nullptr).isOk())
        return ::testing::AssertionFailure() << "cannot open " << path;
    const TsUtils::ErrorCode parsed = file.ParseFile(&got);
    (void)file.Close();
    if (!parsed.isOk()) return ::testing::AssertionFailure() << parsed.toString().c_str();
    return ::testing::AssertionSuccess();
}

double srgbOf(double linear) {
    const double v = std::clamp(linear, 0.0, 1.0);
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// The mean sky above the cube (the top 20 rows; R, G and B come first in the file) of the
// file's colour, which through sRGB must be the picture's within three steps.
std::array<double, 3> skyThatIsThePictures(const kxtest::PeerImage& colour,
                                           const kxtest::PeerImage& picture) {
    std::array<double, 3> stored{}, shown{};
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < kExrWidth; ++x)
            for (int k = 0; k < 3; ++k) {
                stored[k] += colour.at(x, y, k) / (20.0 * kExrWidth);
                shown[k] += picture.at(x, y, k) / (255.0 * 20.0 * kExrWidth);
            }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(srgbOf(stored[k]), shown[k], 3.0 / 255.0) << "component " << k;
    return stored;
}

// The file's Background element, cut out by the image tool into a file of its own beside it.
::testing::AssertionResult readBackground(const std::string& exr, kxtest::PeerImage& light) {
    const std::string background = exr.substr(0, exr.rfind('.')) + "_background.exr";
    std::string log;
    if (kxtest::runCommand("oiiotool " + kxtest::quote(exr) +
                               " --ch Background.R,Background.G,Background.B -o " + kxtest::quote(background),
                           &log) != 0 ||
        !kxtest::peerRead(background, light, &log))
        return ::testing::AssertionFailure() << log;
    return ::testing::AssertionSuccess();
}

TEST_F(ExrRender, OneFileOfAllChannelsWhoseColourIsThePngRender) {
    const kxos::ChildResult exr = render("render.exr");
    ASSERT_EQ(exr.exitCode, 0) << exr.out << exr.err;
    EXPECT_EQ(jobFilesStartingWith("render"), std::vector<std::string>{"render.exr"});

    const std::string path = dir() + "/render.exr";
    // KESTRIX_EXR_VIEWS=folder keeps a copy of the file there, to look at.
    if (const char* views = std::getenv("KESTRIX_EXR_VIEWS"); views && *views) {
        fs::create_directories(views);
        fs::copy_file(path, std::string(views) + "/render.exr", fs::copy_options::overwrite_existing);
    }
    std::string info;
    ASSERT_EQ(kxtest::runCommand("oiiotool -a --info -v " + kxtest::quote(path) + " 2>&1", &info), 0) << info;
    const std::vector<std::string> channels = channelList(info);
    EXPECT_NE(info.find(std::to_string(kExrWidth) + " x  " + std::to_string(kExrHeight)), std::string::npos)
        << info;
    EXPECT_NE(info.find("zelkChannelInfo"), std::string::npos) << info;

    // Our reader: colour, alpha and the elements come back as layers under their names, with
    // their aliases; each layer's components are channels the image tool lists.
    kxtest::RecordingCallback got;
    ASSERT_TRUE(readWithOurReader(path, got));
    // The render sample's camera: 45 degrees across, standing 7 back, 6 in front of the cube's face.
    EXPECT_NEAR(got.camera.fieldOfView, 0.785398f, 1e-5f) << info;
    EXPECT_NEAR(got.camera.transform[14], -7.0f, 1e-4f) << info;
    EXPECT_EQ(got.camera.transform[15], 1.0f) << info;
    std::map<std::string, std::pair<int32_t, int32_t>> layers;  // name -> type, alias
    size_t components = 0;
    for (size_t i = 0; i < got.names.size(); ++i) {
        const std::string& name = got.names[i];
        layers[name] = {got.types[i], got.aliases[i]};
        std::vector<std::string> expected;
        if (name == "RGB color")
            expected = {"R", "G", "B"};
        else if (name == "Alpha")
            expected = {"A"};
        else if (got.types[i] == 1)
            expected = {name};
        else if (got.types[i] == 2)
            expected = {name + ".R", name + ".G", name + ".B"};
        else if (got.types[i] == 3)
            expected = {name + ".X", name + ".Y"};
        else if (got.types[i] == 5)
            expected = {name + ".X", name + ".Y", name + ".Z"};
        for (const std::string& c : expected)
            EXPECT_NE(std::find(channels.begin(), channels.end(), c), channels.end()) << c << "\n" << info;
        components += expected.size();
    }
    EXPECT_EQ(components, channels.size()) << info;
    EXPECT_EQ(layers["RGB color"], std::make_pair(2, 126));
    EXPECT_EQ(layers["Alpha"], std::make_pair(2, 125));
    EXPECT_EQ(layers["Z"], std::make_pair(1, 1002));
    EXPECT_EQ(layers["Bumped Normals"], std::make_pair(5, 1003));
    EXPECT_EQ(layers["Albedo"], std::make_pair(2, 1004));
    EXPECT_EQ(channels.front(), "R");

    const kxos::ChildResult png = render("render.png");
    ASSERT_EQ(png.exitCode, 0) << png.out << png.err;
    kxtest::PeerImage colour, picture;
    std::string log;
    ASSERT_TRUE(kxtest::peerRead(path, colour, &log)) << log;
    ASSERT_TRUE(kxtest::peerRead(dir() + "/render.png", picture, &log)) << log;
    ASSERT_EQ(colour.width, kExrWidth);
    ASSERT_EQ(colour.height, kExrHeight);
    ASSERT_EQ(colour.channels, int(channels.size()));
    ASSERT_EQ(picture.width, kExrWidth);
    ASSERT_EQ(picture.height, kExrHeight);
    const auto indexOf = [&](const char* name) {
        return int(std::find(channels.begin(), channels.end(), name) - channels.begin());
    };
    const int rgb[3] = {indexOf("R"), indexOf("G"), indexOf("B")};
    const int alpha = indexOf("A"), depth = indexOf("Z");
    double worst = 0, lo = 1e9, hi = -1e9, zlo = 1e30, zhi = -1e30;
    for (int y = 0; y < kExrHeight; ++y)
        for (int x = 0; x < kExrWidth; ++x) {
            for (int k = 0; k < 3; ++k) {
                // The file holds the linear anti-aliased colour, the picture the composite of it:
                // the default bloom's glow (below 10 levels here) and the composite's
                // close fit of the sRGB curve, on top of the half's 11 significant bits and the
                // picture's own 8-bit rounding.
                const double stored = colour.at(x, y, rgb[k]);
                const double allowed = 0.5 / 255.0 + 0.44 / 2048.0 + 10.0 / 255.0;
                worst = std::max(worst, std::fabs(srgbOf(stored) - picture.at(x, y, k) / 255.0) - allowed);
                lo = std::min(lo, stored), hi = std::max(hi, stored);
            }
            EXPECT_GE(colour.at(x, y, alpha), 0.0);
            const double z = colour.at(x, y, depth);
            if (std::isfinite(z)) zlo = std::min(zlo, z), zhi = std::max(zhi, z);
        }
    EXPECT_LE(worst, 1e-6);
    RecordProperty("colourExcess", std::to_string(worst));
    // The picture is the render, not an empty sky; depth varies over it.
    EXPECT_GT(hi - lo, 0.2);
    EXPECT_GT(zhi - zlo, 0.1);
}

// A physical camera's white balance tints the file's colour as it tints the picture: the sky of
// the render sample seen through a camera balanced for a warm light (an exposure value of 0.5,
// white balance (1, 0.8, 0.6)) is bluer in both, each component of the file through sRGB the
// picture's.
TEST_F(ExrRender, AWhiteBalancedColourIsThePicturesColour) {
    std::string scene = testing::readFile(kSamples + "/render_sample.tsscene");
    scene +=
        "CameraPhysical camera { specify_fov=0; exposure=2; exposure_value=0.5; white_balance=Color(1, 0.8, 0.6); }\n";
    testing::writeFile(dir() + "/scene.tsscene", scene);
    // Z and Background: a light element, tinted as the colour is.
    const std::string settings = "[Preferences]\nsnapshotElementMask=0x402\n";
    kxtest::PeerImage colour, picture;
    kxos::ChildResult exr;
    ASSERT_TRUE(renderColourAndPicture(settings, "balanced", colour, picture, exr));
    const std::array<double, 3> stored = skyThatIsThePictures(colour, picture);
    // Bluer than the plain sky (0.91, 0.956, 1): the balance divides by the light's colour.
    EXPECT_GT(stored[2] / stored[0], 1.3);
    // The sky is the Background element there, component by component.
    kxtest::PeerImage light;
    ASSERT_TRUE(readBackground(dir() + "/balanced.exr", light));
    double sky[3] = {0, 0, 0};
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < kExrWidth; ++x)
            for (int k = 0; k < 3; ++k) sky[k] += light.at(x, y, k) / (20.0 * kExrWidth);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(sky[k], stored[k], 0.02 * stored[k]) << "Background component " << k;
}

// A physical camera whose ISO or shutter speed is not positive would expose the file's colour
// negative (the picture black) or a thousand times too bright: the job names it and renders it
// unexposed, the sky above the cube the plain sky (0.91, 0.956, 1), in the file and the picture.
TEST_F(ExrRender, AnExposureOfNoPositiveValueRendersUnexposedAndIsNamed) {
    for (const char* value : {"ISO=-120;", "shutter_speed=-1;"}) {
        SCOPED_TRACE(value);
        testing::writeFile(dir() + "/scene.tsscene",
                           testing::readFile(kSamples + "/render_sample.tsscene") +
                               "CameraPhysical camera { specify_fov=0; exposure=1; " + value + " }\n");
        const std::string settings = "[Preferences]\n";
        kxtest::PeerImage colour, picture;
        kxos::ChildResult exr;
        ASSERT_TRUE(renderColourAndPicture(settings, "unexposed", colour, picture, exr));
        EXPECT_NE(exr.err.find("Camera 'camera' has "), std::string::npos) << exr.err;
        EXPECT_NE(exr.err.find("it renders without its exposure correction instead."), std::string::npos)
            << exr.err;
        const std::array<double, 3> stored = skyThatIsThePictures(colour, picture);
        const double plain[3] = {0.91, 0.956, 1.0};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(stored[k], plain[k], 0.02) << "component " << k;
    }
}

// A sun seen directly through a physical camera whose long lens fills half the frame with its
// disc: nothing else is in the view, so the colour is the Background element everywhere.
// At f/22, 1/1000 s, the disc's radiance exposed stays below the largest half float: the
// colour keeps it, warm and whole, and the disc's edge keeps its anti-aliasing. At f/16,
// 1/100 s (a bright day's exposure) the disc passes it: the colour is clipped there as the
// file's Background is, no lower, and the job says so. A warm white balance on that day
// exposes blue an eighth of red: red passes the largest half, blue stays far below it, and the
// colour keeps blue's whole value as the Background does.
TEST_F(ExrRender, TheSunsDiscSeenDirectlyKeepsItsRadianceUpToTheLargestHalfExposed) {
    struct Case {
        const char* name;
        double fNumber, shutter;  // shutter as 1/s
        bool clipped;
        const char* balance;
    };
    for (const Case& c : {Case{"f22", 22.0, 1000.0, false, nullptr}, Case{"f16", 16.0, 100.0, true, nullptr},
                          Case{"f16_warm", 16.0, 100.0, true, "0.125, 0.5, 1"}}) {
        SCOPED_TRACE(c.name);
        testing::writeFile(dir() + "/scene.tsscene",
                           testing::sunThroughLongLens(c.fNumber, c.shutter, c.balance));
        testing::writeFile(dir() + "/config/Kestrix/kestrix.ini",
                           "[Preferences]\nsnapshotElementMask=0x402\n");
        const std::string exr = dir() + "/sun_" + c.name + ".exr";
        const kxos::ChildResult job = runJob(
            jobCommand(kExrWidth, kExrHeight, 8, {dir() + "/scene.tsscene", "-o=" + exr, "-denoiser=0"}));
        ASSERT_EQ(job.exitCode, 0) << job.out << job.err;
        kxtest::PeerImage colour, light;
        std::string log;
        ASSERT_TRUE(kxtest::peerRead(exr, colour, &log)) << log;
        ASSERT_TRUE(readBackground(exr, light));
        ASSERT_EQ(colour.width, kExrWidth);
        ASSERT_EQ(light.width, kExrWidth);
        double brightest = 0;
        for (int y = 0; y < kExrHeight; ++y)
            for (int x = 0; x < kExrWidth; ++x) brightest = std::max(brightest, light.at(x, y, 0));
        // The file's half floats clip at their largest, the colour and Background alike.
        const double clip = 65504.0;
        int disc = 0, edges = 0;
        for (int y = 0; y < kExrHeight; ++y)
            for (int x = 0; x < kExrWidth; ++x) {
                const double r = light.at(x, y, 0);
                if (r > 0.98 * brightest) {
                    ++disc;
                    // Warm: the sun's light is redder than white.
                    EXPECT_GT(light.at(x, y, 0), 1.05 * light.at(x, y, 2));
                    for (int k = 0; k < 3; ++k) {
                        const double want = c.clipped ? std::min(light.at(x, y, k), clip) : light.at(x, y, k);
                        ASSERT_NEAR(colour.at(x, y, k), want, 0.03 * want)
                            << "disc pixel " << x << ", " << y << " component " << k;
                    }
                } else if (!c.clipped && r > 0.2 * brightest && r < 0.8 * brightest) {
                    // An edge pixel, partly covered: its colour lies between the sky's and the
                    // disc's as its Background does.
                    ++edges;
                    ASSERT_NEAR(colour.at(x, y, 0), r, 0.1 * r) << "edge pixel " << x << ", " << y;
                }
            }
        EXPECT_GT(disc, 2000) << "the disc fills about a hundred pixels across";
        if (!c.clipped) EXPECT_GT(edges, 10);
        // The disc's radiance, exposed: at the clip on the bright day only.
        EXPECT_EQ(brightest >= clip, c.clipped) << brightest;
        EXPECT_EQ((job.out + job.err).find("clipped") != std::string::npos, c.clipped) << job.out << job.err;
    }
}

// Auto exposure exposes the file's colour as it exposes the picture: the render sample lit a
// hundred times dimmer, with -autoExposure=1, gives a sky whose components through sRGB are
// the picture's, and far brighter than the dim sky as rendered (0.0091, 0.00956, 0.01).
TEST_F(ExrRender, AnAutoExposedColourIsThePicturesColour) {
    std::string scene = testing::readFile(kSamples + "/render_sample.tsscene");
    for (const char* key : {"bg_color=Color(0.91, 0.956, 1)", "gi_color=Color(0.91, 0.956, 1)"}) {
        const size_t at = scene.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        scene.replace(at, std::strlen(key), std::string(key, 9) + "Color(0.0091, 0.00956, 0.01)");
    }
    testing::writeFile(dir() + "/scene.tsscene", scene);
    testing::writeFile(dir() + "/config/Kestrix/kestrix.ini", "[Preferences]\nsnapshotElementMask=0x2\n");
    kxtest::PeerImage colour, picture;
    for (const auto& [output, image] :
         {std::pair{"exposed.exr", &colour}, std::pair{"exposed.png", &picture}}) {
        const std::string path = dir() + "/" + output;
        const kxos::ChildResult job =
            runJob(jobCommand(kExrWidth, kExrHeight, 4,
                              {dir() + "/scene.tsscene", "-o=" + path, "-autoExposure=1", "-denoiser=0"}));
        ASSERT_EQ(job.exitCode, 0) << job.out << job.err;
        std::string log;
        ASSERT_TRUE(kxtest::peerRead(path, *image, &log)) << log;
    }
    ASSERT_EQ(colour.width, kExrWidth);
    ASSERT_EQ(picture.width, kExrWidth);
    EXPECT_GT(skyThatIsThePictures(colour, picture)[2], 0.1);
}

// A street in millimetres: the render sample a thousand times its size with its camera 6 m back,
// its ground ten times longer and the cube 64 m down it. Z is a float channel of full range: the cube's face is
// 69,000 units from the camera and the ground reaches past 100,000, beyond a half's 65,504.
TEST_F(ExrRender, AStreetInMillimetresKeepsItsFarDepths) {
    std::string scene = testing::readFile(kSamples + "/render_sample.tsscene");
    const auto swap = [&](const std::string& from, const std::string& to) {
        const size_t at = scene.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        scene.replace(at, from.size(), to);
    };
    const std::string identity = "Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), ";
    swap("meters_scale=1.0;", "meters_scale=0.001;");
    swap("Vector(0, -7, 1))", "Vector(0, -6000, 1000))");
    swap(
        identity + "Vector(0, 0, 1))",
        "Transform(Matrix(Vector(1000, 0, 0), Vector(0, 1000, 0), Vector(0, 0, 1000)), Vector(0, 64000, 1000))");
    swap(identity + "Vector(0, 0, 0))",
         "Transform(Matrix(Vector(1000, 0, 0), Vector(0, 10000, 0), Vector(0, 0, 1000)), Vector(0, 0, 0))");
    testing::writeFile(dir() + "/scene.tsscene", scene);
    const kxos::ChildResult exr =
        renderScene("[Preferences]\nsnapshotElementMask=0x2\n", kExrWidth, kExrHeight, 4, "street.exr");
    ASSERT_EQ(exr.exitCode, 0) << exr.out << exr.err;

    const std::string path = dir() + "/street.exr";
    std::string info;
    ASSERT_EQ(kxtest::runCommand("iinfo -v " + kxtest::quote(path) + " 2>&1", &info), 0) << info;
    EXPECT_NE(info.find("Z (float)"), std::string::npos) << info;
    const std::vector<std::string> channels = channelList(info);
    const int depth = int(std::find(channels.begin(), channels.end(), "Z") - channels.begin());
    ASSERT_LT(depth, int(channels.size())) << info;
    kxtest::PeerImage image;
    std::string log;
    ASSERT_TRUE(kxtest::peerRead(path, image, &log)) << log;
    ASSERT_EQ(image.channels, int(channels.size()));
    // The image tool counts what its dump cannot show: no depth is infinite or NaN.
    std::string stats;
    ASSERT_EQ(kxtest::runCommand("oiiotool " + kxtest::quote(path) + " --ch Z --printstats 2>&1", &stats), 0)
        << stats;
    EXPECT_NE(stats.find("InfCount: 0 \n"), std::string::npos) << stats;
    EXPECT_NE(stats.find("NanCount: 0 \n"), std::string::npos) << stats;
    double farthest = 0;
    for (int y = 0; y < kExrHeight; ++y)
        for (int x = 0; x < kExrWidth; ++x) farthest = std::max(farthest, image.at(x, y, depth));
    EXPECT_GT(farthest, 65504.0 * 1.3);
    EXPECT_LT(farthest, 106001.0);
    // The ray through the middle of the picture meets the cube's face head on.
    EXPECT_NEAR(image.at(kExrWidth / 2, kExrHeight / 2, depth), 69000.0, 0.5);
}

// Four quads side by side, object ids 5 to 8, each with a material of its own; the edit
// moves quad 0 to id 9 and gives quad 1 the material of quad 2.
std::string fourQuads(bool edited) {
    std::string scene = nebx::testing::quadCameraAndMesh();
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        const int id = edited && i == 0 ? 9 : 5 + i;
        const std::string material = edited && i == 1 ? "2" : n;
        scene += nebx::testing::quadMaterial(n);
        scene +=
            "Node quad" + n + "@node {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), " +
            "Vector(0, 0, 1)), Vector(" + std::to_string(2 * i - 3) + ", 0, 0));\n  geometry=quad_mesh;\n" +
            "  material=mtl" + material + ";\n  objectID=" + std::to_string(id) + ";\n}\n";
    }
    return scene;
}

// The masks as a compositor keys them: the Object Mask of a quad follows its object id and
// not its material, the Material Mask its material and not its id; every pixel holds one
// quad's colour or the sky's 0, never a mix, and our reader finds what the image tool does.
TEST_F(ExrRender, TheObjectMaskFollowsTheObjectIdAndTheMaterialMaskTheMaterial) {
    struct Masks {
        std::array<std::array<double, 3>, 4> object, material;
    };
    // The quads' centres across the middle row, and a pixel of sky above them.
    const int centres[4] = {26, 73, 119, 166}, row = kExrHeight / 2;
    const auto renderMasks = [&](bool edited, Masks& masks) {
        testing::writeFile(dir() + "/scene.tsscene", fourQuads(edited));
        const std::string name = edited ? "edited.exr" : "quads.exr";
        const kxos::ChildResult exr = renderScene("[Preferences]\n", kExrWidth, kExrHeight, 8, name);
        ASSERT_EQ(exr.exitCode, 0) << exr.out << exr.err;
        const std::string path = dir() + "/" + name;
        std::string info;
        ASSERT_EQ(kxtest::runCommand("iinfo -v " + kxtest::quote(path) + " 2>&1", &info), 0) << info;
        const std::vector<std::string> channels = channelList(info);
        kxtest::PeerImage image;
        std::string log;
        ASSERT_TRUE(kxtest::peerRead(path, image, &log)) << log;
        ASSERT_EQ(image.channels, int(channels.size())) << info;
        kxtest::RecordingCallback got;
        ASSERT_TRUE(readWithOurReader(path, got));
        for (const char* layer : {"Object Mask", "Material Mask"}) {
            int at[3];
            for (int k = 0; k < 3; ++k) {
                const std::string channel = std::string(layer) + "." + "RGB"[k];
                at[k] = int(std::find(channels.begin(), channels.end(), channel) - channels.begin());
                ASSERT_LT(at[k], int(channels.size())) << channel << "\n" << info;
            }
            const auto own = std::find(got.names.begin(), got.names.end(), layer);
            ASSERT_NE(own, got.names.end()) << layer;
            const std::vector<uint8_t> bytes = got.image(int32_t(own - got.names.begin()), 12);
            ASSERT_EQ(bytes.size(), size_t(kExrWidth) * kExrHeight * 12) << layer;
            std::set<std::array<double, 3>> seen;
            for (int y = 0; y < kExrHeight; ++y)
                for (int x = 0; x < kExrWidth; ++x) {
                    std::array<double, 3> c;
                    for (int k = 0; k < 3; ++k) {
                        c[k] = image.at(x, y, at[k]);
                        float ours;
                        std::memcpy(&ours, bytes.data() + (size_t(y) * kExrWidth + x) * 12 + 4 * k, 4);
                        EXPECT_NEAR(ours, c[k], 1e-6) << layer << " at " << x << ", " << y;
                    }
                    seen.insert(c);
                }
            // The edit leaves three materials.
            const bool shared = edited && std::strcmp(layer, "Material Mask") == 0;
            EXPECT_EQ(seen.size(), shared ? 4u : 5u) << layer << ": the quads and the sky";
            for (int k = 0; k < 3; ++k) EXPECT_EQ(image.at(kExrWidth / 2, 4, at[k]), 0.0) << layer;
            auto& out = std::strcmp(layer, "Object Mask") == 0 ? masks.object : masks.material;
            for (int q = 0; q < 4; ++q)
                for (int k = 0; k < 3; ++k) out[size_t(q)][size_t(k)] = image.at(centres[q], row, at[k]);
        }
    };
    Masks before, after;
    ASSERT_NO_FATAL_FAILURE(renderMasks(false, before));
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) {
            EXPECT_NE(before.object[size_t(a)], before.object[size_t(b)]) << a << " " << b;
            EXPECT_NE(before.material[size_t(a)], before.material[size_t(b)]) << a << " " << b;
        }
    ASSERT_NO_FATAL_FAILURE(renderMasks(true, after));
    // Quad 0's new id changes its Object Mask alone, quad 1's new material its Material Mask alone.
    EXPECT_NE(after.object[0], before.object[0]);
    EXPECT_EQ(after.material[0], before.material[0]);
    EXPECT_EQ(after.object[1], before.object[1]);
    EXPECT_EQ(after.material[1], before.material[2]);
    for (size_t q : {size_t(2), size_t(3)}) {
        EXPECT_EQ(after.object[q], before.object[q]) << q;
        EXPECT_EQ(after.material[q], before.material[q]) << q;
    }
}

// Z and the masks show what each pixel's centre does, as a compositor defocusing by depth or
// keying by colour needs them: the ground's Z is its depth at the pixel's centre along the
// camera's axis (the camera 1 m above it, level), the same all along a row, and Z and both
// masks are at every pixel, edges included, those of the job's first sample alone, on one
// device as on two (which keep a set of outputs per frame parity, the first sample in one).
TEST_F(ExrRender, ZAndTheMasksAreThoseOfThePixelsCentre) {
    const auto renderElements = [&](int samples, const std::string& devices, const std::string& name,
                                    kxtest::PeerImage& image, std::vector<std::string>& channels) {
        const kxos::ChildResult exr =
            renderScene("[Preferences]\nsnapshotElementMask=0x3002\n", kExrWidth, kExrHeight, samples, name,
                        {{"NEBX_SOFTGPU_DEVICES", devices}});
        ASSERT_EQ(exr.exitCode, 0) << exr.out << exr.err;
        std::string info, log;
        ASSERT_EQ(
            kxtest::runCommand("oiiotool --info -v " + kxtest::quote(dir() + "/" + name) + " 2>&1", &info), 0)
            << info;
        channels = channelList(info);
        ASSERT_TRUE(kxtest::peerRead(dir() + "/" + name, image, &log)) << log;
        ASSERT_EQ(image.channels, int(channels.size())) << info;
    };
    kxtest::PeerImage one;
    std::vector<std::string> channels;
    ASSERT_NO_FATAL_FAILURE(renderElements(1, "1", "one.exr", one, channels));
    const auto at = [&](const std::string& name) {
        return int(std::find(channels.begin(), channels.end(), name) - channels.begin());
    };
    const int z = at("Z");
    ASSERT_LT(z, int(channels.size()));
    std::vector<int> maskChannels;
    for (const char* layer : {"Object Mask", "Material Mask"})
        for (const char* c : {".R", ".G", ".B"}) {
            maskChannels.push_back(at(std::string(layer) + c));
            ASSERT_LT(maskChannels.back(), int(channels.size())) << layer << c;
        }
    // An even and an odd count of samples, so that either parity's set holds the last frame.
    const struct {
        int samples;
        const char* devices;
    } runs[] = {{16, "1"}, {16, "2"}, {5, "2"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(std::to_string(run.samples) + " samples on " + run.devices + " devices");
        kxtest::PeerImage many;
        std::vector<std::string> manyChannels;
        ASSERT_NO_FATAL_FAILURE(renderElements(run.samples, run.devices, "many.exr", many, manyChannels));
        ASSERT_EQ(channels, manyChannels);
        // Pixels whose Z or mask differ, the first named; and the edges between sky and a
        // surface (the cube's top, the ground's far end), where a jittered sample may see the other.
        int differ = 0, edges = 0;
        std::string first;
        for (int y = 0; y < kExrHeight; ++y)
            for (int x = 0; x < kExrWidth; ++x) {
                const double d = one.at(x, y, z);
                bool same = std::abs(many.at(x, y, z) - d) <= 1e-5 * std::max(1.0, d);
                for (int c : maskChannels) same = same && many.at(x, y, c) == one.at(x, y, c);
                if (!same && differ++ == 0) first = std::to_string(x) + ", " + std::to_string(y);
                if (x > 0 && (one.at(x - 1, y, z) == 0.0) != (d == 0.0)) ++edges;
            }
        EXPECT_EQ(differ, 0) << "the first at " << first;
        EXPECT_GT(edges, 10);
        // The left of the frame below the horizon, up to the ground's far end 17 m away (14 rows
        // below it) and clear of the cube: the depth of the ray through the pixel's centre.
        const double focal = kExrWidth / 2.0 / std::tan(0.785398 / 2.0);
        double worst = 0.0;
        std::string where;
        for (int y = kExrHeight / 2 + 16; y < kExrHeight; ++y)
            for (int x = 0; x < 40; ++x) {
                const double expected = focal / (y + 0.5 - kExrHeight / 2.0);
                const double off = std::abs(many.at(x, y, z) / expected - 1.0);
                if (off > worst) {
                    worst = off;
                    where = std::to_string(x) + ", " + std::to_string(y) + ": " +
                            std::to_string(many.at(x, y, z)) + " for " + std::to_string(expected);
                }
            }
        EXPECT_LT(worst, 2e-4) << where;
    }
}

// The value the image tool's "--info -v" prints for a header attribute ("    frame: 2"), or
// "" when the header has none.
std::string headerValue(const std::string& info, const std::string& name) {
    const std::string key = "\n    " + name + ": ";
    const size_t at = info.find(key);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size();
    return info.substr(from, info.find('\n', from) - from);
}

// The seconds of "... samples in 0.045 s" in the job's summary line that begins with prefix.
double summarySeconds(const std::string& err, const std::string& prefix) {
    const size_t at = err.find(prefix);
    if (at == std::string::npos) return -1.0;
    const size_t in = err.find(" samples in ", at);
    return in == std::string::npos ? -1.0 : std::atof(err.c_str() + in + std::strlen(" samples in "));
}

// The header a compositor's metadata view reads: a sequence frame's EXR names its frame, and
// every EXR of a job its render seconds, those of the job's summary line; a still has no frame.
TEST_F(ExrRender, TheHeaderNamesTheFrameAndTheRenderSeconds) {
    fs::copy_file(kSamples + "/cube_animated.tsscene", dir() + "/turn.tsscene");
    fs::create_directories(dir() + "/materials");
    fs::copy_file(kSamples + "/materials/red_material.tsscene", dir() + "/materials/red_material.tsscene");
    struct Case {
        std::vector<std::string> frames;  // the job's -frames, none for a still
        std::string file;                 // the file checked
        std::string frame;                // its frame attribute, "" for none
        std::string summary;              // the beginning of its summary line
    };
    const Case cases[] = {{{}, "still.exr", "", "kestrix: rendered "},
                          {{"-frames=3-4"}, "turn.0004.exr", "4", "kestrix: frame 4 (2 of 2): "}};
    for (const Case& c : cases) {
        const std::string stem = c.file.substr(0, c.file.find('.'));
        std::vector<std::string> command = jobCommand(
            128, 128, 2, {dir() + "/turn.tsscene", "-o=" + dir() + "/" + stem + ".exr", "-denoiser=0"});
        command.insert(command.end(), c.frames.begin(), c.frames.end());
        const kxos::ChildResult job = runJob(command);
        ASSERT_EQ(job.exitCode, 0) << job.out << job.err;
        std::string info;
        ASSERT_EQ(
            kxtest::runCommand("oiiotool --info -v " + kxtest::quote(dir() + "/" + c.file) + " 2>&1", &info),
            0)
            << info;
        EXPECT_EQ(headerValue(info, "frame"), c.frame) << info;
        const double seconds = summarySeconds(job.err, c.summary);
        ASSERT_GT(seconds, 0.0) << job.err;
        const std::string renderTime = headerValue(info, "renderTime");
        ASSERT_FALSE(renderTime.empty()) << info;
        // Both rounded to milliseconds.
        EXPECT_NEAR(std::atof(renderTime.c_str()), seconds, 0.0015) << info << job.err;
    }
}

// A sequence interrupted while its frames are written in the background: the frames handed
// to the writer are finished, each a whole file the image tool reads, and no unfinished file
// of the writer stays beside them.
TEST_F(ExrRender, AnInterruptedSequenceLeavesWholeFramesAndNoUnfinishedFile) {
    kxos::ChildProcess job;
    ASSERT_TRUE(startSequenceWithWrites(job));
    job.signal(SIGTERM);
    // The job ends after the frame under way and the writes of the frames handed to the writer
    // (half a minute at most): on a loaded machine, where a frame took 14 s and its save 8 s,
    // that outlasted the minute once allowed. The limit only keeps a hang from stalling the run.
    const kxos::ChildResult r = job.finish(240000);
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.out << r.err;
    EXPECT_TRUE(testing::contains(r.err, "Job interrupted by SIGTERM")) << r.err;
    std::vector<std::string> frames;
    for (const std::string& name : jobFilesStartingWith("turn.")) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " stays unfinished";
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exr") == 0) frames.push_back(name);
    }
    EXPECT_FALSE(frames.empty());
    // Every frame the job summed up ("kestrix: frame N (i of n): ...", each handed to the writer
    // then) is among them; the progress lines ("kestrix: frame i of n, ...") are not summaries.
    std::set<int> written;
    for (const std::string& name : frames) written.insert(std::atoi(name.c_str() + std::strlen("turn.")));
    const std::string summary = "kestrix: frame ";
    int summed = 0;
    for (size_t at = r.err.find(summary); at != std::string::npos; at = r.err.find(summary, at + 1)) {
        size_t end = at + summary.size();
        while (end < r.err.size() && std::isdigit(static_cast<unsigned char>(r.err[end]))) ++end;
        if (r.err.compare(end, 2, " (") != 0) continue;
        const int frame = std::atoi(r.err.c_str() + at + summary.size());
        ++summed;
        EXPECT_EQ(written.count(frame), 1u) << "frame " << frame << " was handed to the writer\n" << r.err;
    }
    EXPECT_GT(summed, 0) << r.err;
    for (const std::string& name : frames) {
        std::string info;
        EXPECT_EQ(kxtest::runCommand("iinfo " + kxtest::quote(dir() + "/" + name) + " 2>&1", &info), 0)
            << name << "\n"
            << info;
    }
}

// The console wrapper killed outright while its job finishes the frames the writer holds,
// after a SIGTERM it passed on: the death signal the job then gets comes from the wrapper too,
// but it is no second request to end at once, and the job still finishes its writes and
// removes what it leaves unfinished.
TEST_F(ExrRender, TheWrapperKilledWhileItsJobTidiesUpLetsTheJobFinish) {
    kxos::ChildProcess job;
    ASSERT_TRUE(startSequenceWithWrites(job));
    job.signal(SIGTERM);
    // Time for the wrapper to pass the signal on: a kill that overtook it would leave the job
    // its death signal alone, a first request, which it tidies up after just the same.
    ::usleep(300000);
    job.signal(SIGKILL);
    // The output's ends are the job's too: they close when the job has ended.
    const kxos::ChildResult r = job.finish(240000);
    EXPECT_EQ(r.exitCode, 128 + SIGKILL);
    EXPECT_TRUE(testing::contains(r.err, "Job interrupted by SIGTERM")) << r.err;
    for (const std::string& name : jobFilesStartingWith("turn."))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " stays unfinished";
}

}  // namespace
}  // namespace kestrix
