// What offline jobs of the real program make of a scene's environment, read back with
// OpenImageIO: a uniform environment comes out as its value, an environment image is seen without
// any geometry in front of it and decoded by its bitmap's transfer function, and the settings'
// background colour is what the camera sees while their lighting colour lights the scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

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
    // A job of a scene's text and further arguments.
    struct Job {
        std::string text;
        std::vector<std::string> more = {};
    };
    // The jobs side by side, each with a home of its own and its scene (sceneN.tsscene) in the
    // job folder, beside the files the test made there; each renders a PNG, read back.
    void render(const std::vector<Job>& jobs, std::vector<kxtest::PeerImage>& images) {
        makeJob();
        std::vector<std::unique_ptr<kxos::ChildProcess>> running;
        for (size_t i = 0; i < jobs.size(); ++i) {
            const std::string n = std::to_string(i), home = dir() + "/home" + n;
            testing::makeJobFolders(home);
            writeFile(home + "/config/Kestrix/kestrix.ini", "");
            writeFile(dir() + "/scene" + n + ".tsscene", jobs[i].text);
            std::vector<std::string> command =
                jobCommand(kEnvironmentImageSize, kEnvironmentImageSize, 4,
                           {dir() + "/scene" + n + ".tsscene", "-o=" + dir() + "/out" + n + ".png"});
            command.insert(command.end(), jobs[i].more.begin(), jobs[i].more.end());
            running.push_back(std::make_unique<kxos::ChildProcess>());
            ASSERT_TRUE(
                running.back()->start(testing::kWrapper, command, testing::offlineJobEnvironment(home)));
        }
        images.assign(jobs.size(), {});
        for (size_t i = 0; i < jobs.size(); ++i) {
            const kxos::ChildResult r = running[i]->finish();
            ASSERT_EQ(r.exitCode, 0) << "job " << i << "\n" << r.out << r.err;
            ASSERT_TRUE(kxtest::peerRead(dir() + "/out" + std::to_string(i) + ".png", images[i]));
            ASSERT_EQ(images[i].width, kEnvironmentImageSize);
        }
    }
    // The mean linear colour of channel c over rows y0 to y1 and columns x0 to x1 (all without).
    static double mean(const kxtest::PeerImage& image, int c, int y0, int y1, int x0 = 0, int x1 = -1) {
        if (x1 < 0) x1 = image.width;
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) sum += srgbToLinear(image.at(x, y, c));
        return sum / double((y1 - y0) * (x1 - x0));
    }
    // An environment image of two halves of one colour each, kUpper over kLower, in half floats
    // (a shared-exponent HDR file would round the dim channels); or of one colour all over.
    static void makeHalves(const std::string& path) {
        makeImage(path, "--fill:color=0.2,0.4,0.8 64x16+0+0 --fill:color=0.7,0.5,0.1 64x16+0+16");
    }
    static void makePlain(const std::string& path, const char* color) {
        makeImage(path, std::string("--fill:color=") + color + " 64x32+0+0");
    }
    static void makeImage(const std::string& path, const std::string& fills) {
        std::string log;
        ASSERT_EQ(
            kxtest::runCommand(
                "oiiotool --nosoftwareattrib --create 64x32 3 " + fills + " -o " + kxtest::quote(path), &log),
            0)
            << log;
    }
    // The camera sees the halves: the upper one above the horizon, the lower one below.
    static void expectHalves(const kxtest::PeerImage& image, const std::string& what) {
        constexpr double kUpper[3] = {0.2, 0.4, 0.8}, kLower[3] = {0.7, 0.5, 0.1};
        constexpr int kBottom = kEnvironmentImageSize;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(mean(image, c, 0, 40), kUpper[c], 0.02 * kUpper[c]) << what << " sky, channel " << c;
            EXPECT_NEAR(mean(image, c, kBottom - 40, kBottom), kLower[c], 0.02 * kLower[c])
                << what << " below the horizon, channel " << c;
        }
    }
};

// The current folder of the test process, and so of the jobs it starts, for a while.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& folder) : m_before(fs::current_path()) {
        fs::current_path(folder);
    }
    ~CurrentFolder() { fs::current_path(m_before); }

private:
    fs::path m_before;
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
    const double values[] = {0.3, 0.8, 0.95};
    std::vector<Job> jobs;
    for (const double value : values) {
        char settings[160];
        std::snprintf(settings, sizeof settings,
                      "SettingsEnvironment env { bg_color=Color(%g, %g, %g); gi_color=Color(%g, %g, %g); }\n",
                      value, value, value, value, value, value);
        jobs.push_back({std::string(kEnvironmentCamera) + settings});
    }
    std::vector<kxtest::PeerImage> images;
    ASSERT_NO_FATAL_FAILURE(render(jobs, images));
    for (size_t i = 0; i < jobs.size(); ++i) {
        const double value = values[i];
        for (int c = 0; c < 3; ++c) {
            const double seen = mean(images[i], c, 0, kEnvironmentImageSize);
            EXPECT_NEAR(seen, value, 0.005 * value) << "value " << value << ", channel " << c;
        }
    }
}

// A scene of an environment image and nothing else: the camera sees the image, its upper half
// above the horizon and its lower half below; a scene of nothing (comments alone) renders black.
TEST_F(EnvironmentRender, AnEnvironmentWithoutGeometryIsWhatTheCameraSees) {
    makeJob(nullptr, {"textures"});
    ASSERT_NO_FATAL_FAILURE(makeHalves(dir() + "/textures/halves.exr"));
    const std::string textured = std::string(kEnvironmentCamera) +
                                 "BitmapBuffer halves_bitmap { file=\"textures/halves.exr\"; }\n"
                                 "TexBitmap halves { bitmap=halves_bitmap; }\n"
                                 "SettingsEnvironment env { gi_tex=halves; bg_tex=halves; use_bg=1; }\n";
    std::vector<kxtest::PeerImage> images;
    ASSERT_NO_FATAL_FAILURE(render({{textured}, {"// nothing but a comment\n"}}, images));
    expectHalves(images[0], "");
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(mean(images[1], c, 0, kEnvironmentImageSize), 0.0) << "channel " << c;
}

// An 8-bit environment image is decoded as its bitmap's transfer function says, as the same
// bitmap on a material would be: linear, a gamma, sRGB, or automatically sRGB for a PNG; the same
// for a dome light's image.
TEST_F(EnvironmentRender, AnEnvironmentImageIsDecodedByItsTransferFunction) {
    makeJob(nullptr, {"textures"});
    ASSERT_NO_FATAL_FAILURE(makePlain(dir() + "/textures/grey.png", "0.5,0.5,0.5"));
    const double byte = 128;
    const struct {
        const char* buffer;  // the bitmap's settings
        bool dome;
        double linear;
    } cases[] = {
        {"transfer_function=0;", false, byte / 255},
        {"transfer_function=1; gamma=0.4545454;", false, std::pow(byte / 255, 2.2)},
        {"transfer_function=2;", false, srgbToLinear(byte)},
        {"transfer_function=3;", false, srgbToLinear(byte)},
        {"transfer_function=2;", true, srgbToLinear(byte)},
    };
    std::vector<Job> jobs;
    for (const auto& c : cases) {
        std::string text = std::string(kEnvironmentCamera) +
                           "BitmapBuffer grey_bitmap { file=\"textures/grey.png\"; " + c.buffer +
                           " }\nTexBitmap grey { bitmap=grey_bitmap; }\n";
        text += c.dome ? "LightDome dome { use_dome_tex=1; dome_tex=grey; intensity=1; }\n"
                       : "SettingsEnvironment env { gi_tex=grey; bg_tex=grey; use_bg=1; }\n";
        jobs.push_back({text});
    }
    std::vector<kxtest::PeerImage> images;
    ASSERT_NO_FATAL_FAILURE(render(jobs, images));
    for (size_t i = 0; i < jobs.size(); ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(mean(images[i], c, 0, kEnvironmentImageSize), cases[i].linear, 0.02 * cases[i].linear)
                << cases[i].buffer << (cases[i].dome ? " (dome)" : "") << ", channel " << c;
}

// The environment and background images a scene-changes file names are found as the scene's
// own files are, whatever the current folder holds: a relative path from the scene's folder, a
// Windows path by its file name beside the scene.
TEST_F(EnvironmentRender, ImagesOfTheChangesFileAreFoundBesideTheScene) {
    makeJob(nullptr, {"textures", "elsewhere/textures"});
    ASSERT_NO_FATAL_FAILURE(makeHalves(dir() + "/textures/halves.exr"));
    ASSERT_NO_FATAL_FAILURE(makePlain(dir() + "/plain.exr", "0.9,0.1,0.6"));
    // The same names in the current folder, in grey.
    ASSERT_NO_FATAL_FAILURE(makePlain(dir() + "/elsewhere/textures/halves.exr", "0.5,0.5,0.5"));
    ASSERT_NO_FATAL_FAILURE(makePlain(dir() + "/elsewhere/plain.exr", "0.5,0.5,0.5"));
    const CurrentFolder elsewhere(dir() + "/elsewhere");
    struct Case {
        const char* name;
        const char* changes;
        bool background;  // the camera sees plain.exr, else halves.exr
    };
    const Case cases[] = {
        {"relative environment",
         R"({"options": {"env_use_texture": 1, "env_image_path": "textures/halves.exr"}})", false},
        {"Windows environment",
         R"({"options": {"env_use_texture": 1, "env_image_path": "C:\\Users\\someone\\maps\\halves.exr"}})",
         false},
        {"relative background",
         R"({"options": {"bg_mode": 2}, "additional_options": {"bg_image_path": "plain.exr"}})", true},
        {"Windows background",
         R"({"options": {"bg_mode": 2}, "additional_options": {"bg_image_path": "D:\\work\\plain.exr"}})",
         true},
    };
    std::vector<Job> jobs;
    for (const Case& c : cases) {
        const std::string changes = dir() + "/changes" + std::to_string(jobs.size()) + ".kestrix";
        writeFile(changes, c.changes);
        jobs.push_back({kEnvironmentCamera, {"-configFile=" + changes}});
    }
    std::vector<kxtest::PeerImage> images;
    ASSERT_NO_FATAL_FAILURE(render(jobs, images));
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Case& c = cases[i];
        const kxtest::PeerImage& image = images[i];
        if (!c.background) {
            expectHalves(image, c.name);
            continue;
        }
        const double plain[3] = {0.9, 0.1, 0.6};
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(mean(image, ch, 0, kEnvironmentImageSize), plain[ch], 0.02 * plain[ch])
                << c.name << ", channel " << ch;
    }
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
    std::vector<kxtest::PeerImage> images;
    ASSERT_NO_FATAL_FAILURE(render({{text}}, images));
    const kxtest::PeerImage& image = images[0];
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

// Without a sky data folder a job tells each fallback once, where its scene reads the tables: a
// sun that lights it, or the sun's sky shown. The sun's black-body colour is a note in the log;
// a Hosek sky drawn as the Preetham sky warns in the terminal too. A scene of neither (its sun
// kept off for the sky mode) hears nothing of them, in the terminal or the log.
TEST_F(EnvironmentRender, OnlyAScenesSunOrSkyMissesTheSkyTables) {
    const struct {
        const char* sample;
        size_t warnings, logged;
    } cases[] = {
        {"cube.tsscene", 0, 0},
        {"render_sample.tsscene", 0, 0},
        {"lights_sample.tsscene", 0, 1},
        {"sky_sample.tsscene", 1, 2},
    };
    const auto count = [](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find("No sky data folder"); at != std::string::npos;
             at = text.find("No sky data folder", at + 1))
            ++n;
        return n;
    };
    makeJob();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        const std::string log = dir() + "/data/Kestrix/debug_log.txt";
        fs::remove(log);
        const kxos::ChildResult r =
            runJob(jobCommand(128, 128, 1, {kSamples + "/" + c.sample, "-o=" + dir() + "/out.png"}),
                   {{"KESTRIX_SKY_DATA", std::nullopt}});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(count(r.err), c.warnings) << r.err;
        if (c.warnings > 0)
            EXPECT_NE(r.err.find("the Hosek sky falls back to the Preetham sky"), std::string::npos);
        EXPECT_EQ(count(readFile(log)), c.logged);
    }
}

// A job whose environment image is missing or damaged renders on without it, as the window
// does, and its warning names the file and why.
TEST_F(EnvironmentRender, AJobWithoutItsEnvironmentImageSaysWhichFileAndWhy) {
    makeJob();
    writeFile(dir() + "/damaged.exr", "not an image\n");
    const struct {
        const char* file;
        const char* why;
    } cases[] = {
        {"gone.exr", "(there is no such file)"},
        {"damaged.exr", "(error in file format)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string image = dir() + "/" + c.file, changes = dir() + "/missing_env.kestrix";
        writeFile(changes,
                  std::string(R"({"options": {"env_use_texture": 1, "env_image_path": ")") + image + "\"}}");
        const kxos::ChildResult r = runJob(jobCommand(
            128, 128, 1,
            {kSamples + "/render_sample.tsscene", "-configFile=" + changes, "-o=" + dir() + "/out.png"}));
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        const std::string warning = "Warning: The environment image " + image + " could not be read " + c.why;
        EXPECT_NE((r.out + r.err).find(warning), std::string::npos) << r.out << r.err;
        EXPECT_TRUE(fs::exists(dir() + "/out.png"));
    }
}

}  // namespace
}  // namespace kestrix
