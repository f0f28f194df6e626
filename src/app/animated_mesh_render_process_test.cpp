// The rendered proof of geometry that changes with time: a sequence job of the real program
// behind the console wrapper on a scene the test writes, whose one mesh has keyed vertices (a
// red square on the left at frame 0, on the right at frame 1). Each frame's image shows the
// square where that frame puts it, checked with oiiotool. A light material's keyed multipliers
// glow as each frame's keys give them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"
#include "sdkutils/bitmaps/test_support.h"
#include "src/app/testdata/app_test_support.h"
#include "src/app/testdata/offline_job_test.h"
#include "src/app/testdata/process_runs.h"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

using testing::kWrapper;
constexpr int kMeshFrameWidth = 192, kMeshFrameHeight = 128;

// A square in the plane y = 0 facing the camera, from x0 to x1 and z -1 to 1.
std::string square(double x0, double x1) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "ListVector(Vector(%g, 0, -1), Vector(%g, 0, -1), Vector(%g, 0, 1), Vector(%g, 0, 1))", x0,
                  x1, x1, x0);
    return text;
}

const std::string kScene = R"(SettingsUnitsInfo settingsUnitsInfo {
  meters_scale=1.0;
  frames_scale=24.0;
  scene_upDir=Vector(0, 0, 1);
}
SettingsEnvironment settingsEnvironment {
  bg_color=Color(0.9, 0.95, 1);
  gi_color=Color(0.9, 0.95, 1);
}
SettingsOutput settingsOutput {
  frames_per_second=24.0;
  anim_start=0;
  anim_end=1;
}
RenderView renderView {
  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0)), Vector(0, -6, 0));
  fov=0.9;
}
BRDFDiffuse red_brdf {
  color=Color(0.8, 0.05, 0.05);
}
MtlSingleBRDF red_mtl {
  brdf=red_brdf;
}
GeomStaticMesh moving_mesh {
  vertices=interpolate((0, )" +
                           square(-2.2, -0.6) + R"(), (1, )" + square(0.6, 2.2) + R"());
  faces=ListIntHex("000000000100000002000000000000000200000003000000");
  normals=ListVector(Vector(0, -1, 0));
  faceNormals=ListIntHex("000000000000000000000000000000000000000000000000");
}
Node moving@node {
  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0));
  geometry=moving_mesh;
  material=red_mtl;
}
)";

// The figures of pattern's groups in what command prints. Where pattern finds none: zeros,
// failing the test unless the output holds zeroWhen.
std::vector<double> printedFigures(const std::string& command, const std::regex& pattern, size_t count,
                                   const char* zeroWhen = nullptr) {
    const std::string out = kxos::commandOutput(command);
    std::smatch m;
    std::vector<double> figures(count, 0.0);
    if (!std::regex_search(out, m, pattern)) {
        if (!zeroWhen || !testing::contains(out, zeroWhen)) ADD_FAILURE() << command << "\n" << out;
        return figures;
    }
    for (size_t i = 0; i < count; ++i) figures[i] = std::stod(m[i + 1]);
    return figures;
}

// The mean of each channel over a window of the image (oiiotool's statistics).
std::vector<double> meanOf(const std::string& file, int x, int y, int w, int h) {
    const std::string command = "oiiotool " + kxos::shellWord(file) + " --cut " + std::to_string(w) + "x" +
                                std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                                " --printstats 2>&1";
    static const std::regex avg(R"(Stats Avg: ([0-9.]+) ([0-9.]+) ([0-9.]+))");
    return printedFigures(command, avg, 3);
}

// The units, environment (its light a grey of the level given, its background black), frames 0
// to 2 of output with the frames list given (or none) and camera of the keyed-material scenes:
// along +y from 6 m back, 33 pixels a metre at the origin, z up.
std::string keyedSceneHead(const std::string& framesList, const std::string& light) {
    return "SettingsUnitsInfo units { meters_scale=1.0; frames_scale=24.0; scene_upDir=Vector(0, 0, 1); }\n"
           "SettingsEnvironment env { bg_color=Color(0, 0, 0); gi_color=Color(" +
           light + ", " + light + ", " + light +
           "); }\n"
           "SettingsOutput output { frames_per_second=24.0; anim_start=0; anim_end=2; " +
           framesList +
           " }\n"
           "RenderView view {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0)), "
           "Vector(0, -6, 0));\n  fov=0.9;\n}\n";
}

class AnimatedMeshRender : public testing::OfflineJobTest {
protected:
    // Renders frames first to last of the scene into dir()/seq.NNNNN.png.
    kxos::ChildResult renderFrames(const std::string& scene, int first, int last) {
        makeJob();
        return runJob(jobCommand(kMeshFrameWidth, kMeshFrameHeight, 4,
                                 {scene, "-o=" + dir() + "/seq.png",
                                  "-frames=" + std::to_string(first) + "-" + std::to_string(last)}));
    }
    // Renders frames 0 to 2 of the scene without denoising into dir()/seq.NNNN.exr, after
    // removing the frames of a previous run; the files made, in frame order.
    std::vector<std::string> renderKeyedFrames(const std::string& scene, int samples) {
        for (const std::string& f : jobFilesStartingWith("seq.")) fs::remove(dir() + "/" + f);
        const kxos::ChildResult run =
            runJob(jobCommand(kMeshFrameWidth, kMeshFrameHeight, samples,
                              {scene, "-o=" + dir() + "/seq.exr", "-frames=0-2", "-denoiser=0"}));
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        std::vector<std::string> frames = jobFilesStartingWith("seq.");
        std::sort(frames.begin(), frames.end());
        EXPECT_EQ(frames.size(), 3u) << run.out << run.err;
        for (std::string& f : frames) f = dir() + "/" + f;
        return frames;
    }
    // Renders frames first to last of dir()/still.tsscene through the timeline of the
    // scene-changes file into dir()/seq.NNNNN.png.
    kxos::ChildResult renderThrough(const std::string& changes, int first, int last) {
        makeJob();
        return runJob(
            jobCommand(kMeshFrameWidth, kMeshFrameHeight, 4,
                       {dir() + "/still.tsscene", "-configFile=" + changes, "-o=" + dir() + "/seq.png",
                        "-frames=" + std::to_string(first) + "-" + std::to_string(last)}));
    }
};

// The red cube and the pale sky of the samples.
bool red(const std::vector<double>& c) { return c[0] > 2 * c[2] + 0.05; }
bool sky(const std::vector<double>& c) { return c[2] > 0.6 && c[2] > c[0] * 0.95; }

TEST_F(AnimatedMeshRender, EachFrameShowsTheShapeOfItsKeys) {
    fs::create_directories(dir());
    testing::writeFile(dir() + "/moving.tsscene", kScene);
    const kxos::ChildResult run = renderFrames(dir() + "/moving.tsscene", 0, 1);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string first = dir() + "/seq.00000.png", second = dir() + "/seq.00001.png";
    ASSERT_TRUE(fs::exists(first)) << run.out;
    ASSERT_TRUE(fs::exists(second)) << run.out;
    if (const char* keep = std::getenv("KESTRIX_ANIMATED_MESH_VIEWS")) {
        fs::copy_file(first, std::string(keep) + "/frame0.png", fs::copy_options::overwrite_existing);
        fs::copy_file(second, std::string(keep) + "/frame1.png", fs::copy_options::overwrite_existing);
    }
    // Windows left and right of the centre, inside where the square stands in its frame.
    const int w = kMeshFrameWidth / 6, h = kMeshFrameHeight / 4, y = kMeshFrameHeight / 2 - h / 2;
    const int left = kMeshFrameWidth / 4 - w / 2, right = 3 * kMeshFrameWidth / 4 - w / 2;
    const std::vector<double> firstLeft = meanOf(first, left, y, w, h),
                              firstRight = meanOf(first, right, y, w, h);
    const std::vector<double> secondLeft = meanOf(second, left, y, w, h),
                              secondRight = meanOf(second, right, y, w, h);
    // The square is red (little blue); the sky behind it pale blue.
    EXPECT_TRUE(red(firstLeft)) << firstLeft[0] << " " << firstLeft[2];
    EXPECT_TRUE(sky(firstRight)) << firstRight[0] << " " << firstRight[2];
    EXPECT_TRUE(sky(secondLeft)) << secondLeft[0] << " " << secondLeft[2];
    EXPECT_TRUE(red(secondRight)) << secondRight[0] << " " << secondRight[2];
}

// A frame counter in the output's file name takes each frame's number as written, for the
// picture formats and for EXR alike, and each file shows its frame: the square on the left in
// frame 0, on the right in frame 1.
TEST_F(AnimatedMeshRender, ACounterInTheOutputNameTakesTheFrame) {
    fs::create_directories(dir());
    testing::writeFile(dir() + "/moving.tsscene", kScene);
    struct Case {
        const char* output;
        const char* frames[2];
    };
    const Case cases[] = {{"shot.%04d.png", {"shot.0000.png", "shot.0001.png"}},
                          {"shot_%03d.exr", {"shot_000.exr", "shot_001.exr"}}};
    for (const Case& c : cases) {
        makeJob();
        const kxos::ChildResult run =
            runJob(jobCommand(kMeshFrameWidth, kMeshFrameHeight, 4,
                              {dir() + "/moving.tsscene", "-o=" + dir() + "/" + c.output, "-frames=0-1"}));
        ASSERT_EQ(run.exitCode, 0) << c.output << run.out << run.err;
        const int w = kMeshFrameWidth / 6, h = kMeshFrameHeight / 4, y = kMeshFrameHeight / 2 - h / 2;
        for (int frame = 0; frame < 2; ++frame) {
            const std::string file = dir() + "/" + c.frames[frame];
            ASSERT_TRUE(fs::exists(file)) << file << "\n"
                                          << kxos::commandOutput("ls " + kxos::shellWord(dir()));
            const int x = frame == 0 ? kMeshFrameWidth / 4 - w / 2 : 3 * kMeshFrameWidth / 4 - w / 2;
            const std::vector<double> square = meanOf(file, x, y, w, h);
            EXPECT_TRUE(red(square)) << file << " " << square[0] << " " << square[2];
        }
    }
}

// A range past the scene's animation (frames 0 and 1) renders the frames the animation has
// and names the others on standard error, which a job's output is often read from alone.
TEST_F(AnimatedMeshRender, FramesPastTheAnimationAreNamedAndNotRendered) {
    fs::create_directories(dir());
    testing::writeFile(dir() + "/moving.tsscene", kScene);
    const kxos::ChildResult run = renderFrames(dir() + "/moving.tsscene", 0, 3);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    for (int frame = 0; frame <= 3; ++frame)
        EXPECT_EQ(fs::exists(dir() + "/seq.0000" + std::to_string(frame) + ".png"), frame <= 1) << frame;
    EXPECT_TRUE(testing::contains(
        run.err, "WARNING: Frames 2-3 are outside the scene's animation (frames 0-1) and are not rendered\n"))
        << run.err;
    EXPECT_TRUE(testing::contains(run.out, "WARNING: Frame range clamped to 0-1.\n")) << run.out;
}

// A range the animation cuts to its last frame is a sequence of that one frame: the frame's
// numbered file, or a video of one frame, not a still image (nor a still refused as a video).
TEST_F(AnimatedMeshRender, ARangeCutToOneFrameIsASequenceOfThatFrame) {
    fs::create_directories(dir());
    testing::writeFile(dir() + "/moving.tsscene", kScene);
    for (const char* output : {"seq.png", "seq.mp4"}) {
        SCOPED_TRACE(output);
        makeJob();
        const kxos::ChildResult run =
            runJob(jobCommand(kMeshFrameWidth, kMeshFrameHeight, 4,
                              {dir() + "/moving.tsscene", "-o=" + dir() + "/" + output, "-frames=1-3"}));
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_TRUE(testing::contains(
            run.err,
            "WARNING: Frames 2-3 are outside the scene's animation (frames 0-1) and are not rendered\n"))
            << run.err;
        EXPECT_TRUE(testing::contains(run.err, "kestrix: sequence of 1 frame: ")) << run.err;
        if (std::string(output) == "seq.png") {
            EXPECT_FALSE(fs::exists(dir() + "/seq.png")) << "the still's name";
            EXPECT_TRUE(fs::exists(dir() + "/seq.00001.png"));
            continue;
        }
        EXPECT_EQ(
            kxos::commandOutput("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of "
                                "csv=p=0 '" +
                                dir() + "/seq.mp4' 2>&1"),
            "1\n");
    }
}

// A saved camera 6 m in front of the square, moving from x0 to x1 over its 0.125 s (frames 0 to
// 3 at 24 a second), as a scene-changes file lists it.
std::string savedCamera(const std::string& name, double x0, double x1) {
    auto key = [](double ms, double x) {
        return "{\"time\": " + std::to_string(ms) +
               ", \"hfov\": 51.566, \"ortho_width\": 0, \"tm\": [1, 0, 0, 0, 0, 1, 0, -1, 0, " +
               std::to_string(x) + ", -6, 0]}";
    };
    return R"({"name": ")" + name + R"(", "cam_type": 0, "use_fov": 1, "hfov_deg": 51.566,
  "transform": [1, 0, 0, 0, 0, 1, 0, -1, 0, )" +
           std::to_string(x0) + R"(, -6, 0], "keyframes": [)" + key(0, x0) + ", " + key(125, x1) + "]}";
}

// A scene-changes file whose timeline plays the saved cameras named one after the other, each
// for 0.125 s; more is further members of the file.
void writeCameraTimeline(const std::string& file, const std::vector<std::string>& cameras,
                         const std::vector<std::string>& names, const std::string& more = "") {
    std::string list, items;
    for (const std::string& camera : cameras) list += (list.empty() ? "" : ", ") + camera;
    for (const std::string& name : names)
        items += std::string(items.empty() ? "" : ", ") +
                 R"({"type": "camera", "duration": 0.125, "cam_name": ")" + name + "\"}";
    testing::writeFile(file, "{\"cameras\": [" + list + "],\n \"animation_fps\": 24.0," + more + R"(
 "animation_tracks": [{"track_on": true, "track_items": [{"type": "scene"}]},
  {"track_on": true, "track_items": [)" +
                                 items + "]}]}");
}

// A scene-changes file whose timeline plays the saved camera "Pan" over frames 0 to 3, from
// x = 0 to x = 1.4, 6 m in front of the square.
void writePanningCamera(const std::string& file, const std::string& more = "") {
    writeCameraTimeline(file, {savedCamera("Pan", 0, 1.4)}, {"Pan"}, more);
}

// The mean of one channel of an image (oiiotool's statistics).
double channelMean(const std::string& file, const char* channel) {
    const std::string command =
        "oiiotool " + kxos::shellWord(file) + " --ch " + channel + " --printstats 2>&1";
    static const std::regex avg(R"(Stats Avg: (-?[0-9.e+-]+))");
    return printedFigures(command, avg, 1)[0];
}

// A saved camera on the timeline (of the scene-changes file) that plays past the scene's own
// animation: its frames are rendered too, the last with the camera where its keys end, above
// the middle of the square's last place.
TEST_F(AnimatedMeshRender, ACameraOnTheTimelinePastTheAnimationRendersItsFrames) {
    fs::create_directories(dir());
    testing::writeFile(dir() + "/moving.tsscene", kScene);
    writePanningCamera(dir() + "/moving.kestrix");
    makeJob();
    const kxos::ChildResult run =
        runJob(jobCommand(kMeshFrameWidth, kMeshFrameHeight, 4,
                          {dir() + "/moving.tsscene", "-configFile=" + dir() + "/moving.kestrix",
                           "-o=" + dir() + "/seq.png", "-frames=0-3"}));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_FALSE(testing::contains(run.err, "outside the scene's animation")) << run.err;
    for (int frame = 0; frame <= 3; ++frame)
        ASSERT_TRUE(fs::exists(dir() + "/seq.0000" + std::to_string(frame) + ".png")) << frame << run.out;
    const int w = kMeshFrameWidth / 6, h = kMeshFrameHeight / 4, y = kMeshFrameHeight / 2 - h / 2;
    const int left = kMeshFrameWidth / 4 - w / 2, middle = kMeshFrameWidth / 2 - w / 2,
              right = 3 * kMeshFrameWidth / 4 - w / 2;
    const std::string first = dir() + "/seq.00000.png", last = dir() + "/seq.00003.png";
    EXPECT_TRUE(red(meanOf(first, left, y, w, h)));
    EXPECT_TRUE(sky(meanOf(first, middle, y, w, h)));
    EXPECT_TRUE(sky(meanOf(last, left, y, w, h)));
    EXPECT_TRUE(red(meanOf(last, middle, y, w, h)));
    EXPECT_TRUE(sky(meanOf(last, right, y, w, h)));
}

// The square standing still in the middle, from x -0.8 to 0.8, in a scene without animation.
std::string stillScene() {
    std::string scene = kScene;
    const std::string keyed =
        "vertices=interpolate((0, " + square(-2.2, -0.6) + "), (1, " + square(0.6, 2.2) + "));";
    EXPECT_NE(scene.find(keyed), std::string::npos);
    scene.replace(scene.find(keyed), keyed.size(), "vertices=" + square(-0.8, 0.8) + ";");
    const size_t output = scene.find("SettingsOutput");
    scene.erase(output, scene.find("}\n", output) + 2 - output);
    return scene;
}

// A still scene seen by a camera moving on the timeline: a sequence that starts mid-way measures
// its first frame's motion from the frame before, as the frames after it are, not as none.
TEST_F(AnimatedMeshRender, AMovingCamerasSequenceStartedMidWayMovesInItsFirstFrame) {
    fs::create_directories(dir());
    testing::writeFile(dir() + "/still.tsscene", stillScene());
    writePanningCamera(dir() + "/still.kestrix");
    makeJob();
    const kxos::ChildResult run =
        runJob(jobCommand(kMeshFrameWidth, kMeshFrameHeight, 4,
                          {dir() + "/still.tsscene", "-configFile=" + dir() + "/still.kestrix",
                           "-o=" + dir() + "/seq.exr", "-frames=2-3"}));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // The square moves left by about 15 pixels a frame; the sky stands still.
    const double first = channelMean(dir() + "/seq.0002.exr", "Velocity.X"),
                 second = channelMean(dir() + "/seq.0003.exr", "Velocity.X");
    EXPECT_LT(second, -1.0);
    EXPECT_NEAR(first, second, 0.2 * std::abs(second));
}

// Two saved cameras cut from one to the other at frame 3: from that frame on "Right" shows (1.4 m
// right of the square, which it sees on its left), not "Left" at its end (seeing it on the right).
TEST_F(AnimatedMeshRender, ACutToTheNextSavedCameraShowsItFromItsFirstFrame) {
    fs::create_directories(dir());
    testing::writeFile(dir() + "/still.tsscene", stillScene());
    writeCameraTimeline(dir() + "/cut.kestrix",
                        {savedCamera("Left", -1.4, -1.4), savedCamera("Right", 1.4, 1.4)}, {"Left", "Right"});
    const kxos::ChildResult run = renderThrough(dir() + "/cut.kestrix", 2, 4);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // At 33 pixels a metre "Left" shows the square at x 116 to 168, "Right" at 24 to 76.
    const int w = 16, h = kMeshFrameHeight / 4, y = kMeshFrameHeight / 2 - h / 2;
    for (int frame = 2; frame <= 4; ++frame) {
        SCOPED_TRACE(frame);
        const std::string file = dir() + "/seq.0000" + std::to_string(frame) + ".png";
        const std::vector<double> left = meanOf(file, 32, y, w, h), right = meanOf(file, 144, y, w, h);
        EXPECT_EQ(red(left), frame >= 3) << left[0] << " " << left[2];
        EXPECT_EQ(red(right), frame < 3) << right[0] << " " << right[2];
    }
}

// The mean error oiiotool's diff finds between the colours of two images.
double meanError(const std::string& a, const std::string& b) {
    const std::string command =
        "oiiotool " + kxos::shellWord(a) + " --ch R,G,B " + kxos::shellWord(b) + " --ch R,G,B --diff 2>&1";
    static const std::regex mean(R"(Mean error = ([0-9.e+-]+))");
    // Equal images are only said to pass.
    return printedFigures(command, mean, 1, "\nPASS")[0];
}

// A cut is a new shot: with motion blur, the first frame of "Right" (frame 3) has no motion from
// "Left" 1.4 m away, so it is as sharp as without blur and the still square has no velocity,
// while a frame within "Right"'s own move (frame 4) is still blurred. The blur is the picture's
// (the EXR's colour is stored before it, its Velocity is what the blur reads).
TEST_F(AnimatedMeshRender, MotionBlurDoesNotSmearACutToTheNextSavedCamera) {
    fs::create_directories(dir());
    testing::writeFile(dir() + "/still.tsscene", stillScene());
    writeCameraTimeline(dir() + "/cut.kestrix",
                        {savedCamera("Left", -2.1, -0.7), savedCamera("Right", 0.7, 2.1)}, {"Left", "Right"});
    for (const std::string output : {"blur0.png", "blur1.png", "blur1.exr"}) {
        makeJob();
        const kxos::ChildResult run = runJob(
            jobCommand(kMeshFrameWidth, kMeshFrameHeight, 4,
                       {dir() + "/still.tsscene", "-configFile=" + dir() + "/cut.kestrix",
                        "-o=" + dir() + "/" + output, "-frames=2-4", "-motionBlur=" + output.substr(4, 1)}));
        ASSERT_EQ(run.exitCode, 0) << output << run.out << run.err;
    }
    auto frame = [&](const char* blur, int n) {
        return dir() + "/blur" + blur + ".0000" + std::to_string(n) + ".png";
    };
    const double cut = meanError(frame("0", 3), frame("1", 3)),
                 moving = meanError(frame("0", 4), frame("1", 4));
    EXPECT_LT(cut, 0.2 * moving) << cut << " " << moving;
    EXPECT_NEAR(channelMean(dir() + "/blur1.0003.exr", "Velocity.X"), 0.0, 0.2);
    EXPECT_LT(channelMean(dir() + "/blur1.0004.exr", "Velocity.X"), -1.0);
}

// The light elements, which add up to the EXR's colour.
const char* const kLightElements[] = {"Lighting",   "Specular",          "GI",         "Reflection",
                                      "Refraction", "Self-Illumination", "Atmosphere", "Background"};

// The EXR's colour (R, G, B) and the sum of its light elements, as OpenImageIO reads them.
::testing::AssertionResult readColourAndLight(const std::string& exr, kxtest::PeerImage& colour,
                                              kxtest::PeerImage& light) {
    const std::string stem = exr.substr(0, exr.rfind('.'));
    std::string sum =
        "oiiotool " + kxtest::quote(exr) + " --ch R,G,B -d float -o " + kxtest::quote(stem + "_rgb.exr");
    int added = 0;
    for (const char* e : kLightElements) {
        const std::string element(e);
        sum += " " + kxtest::quote(exr) + " --ch " +
               kxtest::quote(element + ".R," + element + ".G," + element + ".B");
        if (added++ > 0) sum += " --add";
    }
    sum += " -d float -o " + kxtest::quote(stem + "_light.exr");
    std::string log;
    if (kxtest::runCommand(sum, &log) != 0 || !kxtest::peerRead(stem + "_rgb.exr", colour, &log) ||
        !kxtest::peerRead(stem + "_light.exr", light, &log))
        return ::testing::AssertionFailure() << sum << "\n" << log;
    return ::testing::AssertionSuccess();
}

// Where two readings of one frame differ by more than half-float rounding (a relative 2^-11 of
// each of the nine values summed, and as much again near 0): the count, the first pixel named.
std::string pixelsApart(const kxtest::PeerImage& a, const kxtest::PeerImage& b) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels) return "sizes differ";
    int apart = 0;
    std::string first;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int k = 0; k < 3; ++k) {
                const double u = a.at(x, y, k), v = b.at(x, y, k);
                if (std::abs(u - v) <= 9.0 / 2048.0 * std::max(std::abs(u), std::abs(v)) + 1e-4) continue;
                if (apart++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(u) +
                            " against " + std::to_string(v);
            }
    return apart == 0 ? "" : std::to_string(apart) + " values, first at " + first;
}

// Motion blur smears the picture, not the EXR's colour: under blur the colour of a frame seen by
// the panning camera (the square about 15 pixels a frame to the left) is the unblurred colour,
// and still the sum of its light elements, which a compositor blurs with the Velocity.
TEST_F(AnimatedMeshRender, TheExrColourUnderMotionBlurIsTheUnblurredSumOfItsLight) {
    fs::create_directories(dir());
    testing::writeFile(dir() + "/still.tsscene", stillScene());
    writePanningCamera(dir() + "/still.kestrix");
    for (const char* blur : {"0", "1"}) {
        makeJob();
        const kxos::ChildResult run =
            runJob(jobCommand(kMeshFrameWidth, kMeshFrameHeight, 4,
                              {dir() + "/still.tsscene", "-configFile=" + dir() + "/still.kestrix",
                               "-o=" + dir() + "/blur" + blur + ".exr", "-frames=2-3",
                               std::string("-motionBlur=") + blur, "-denoiser=0"}));
        ASSERT_EQ(run.exitCode, 0) << blur << run.out << run.err;
    }
    kxtest::PeerImage sharp, sharpLight, blurred, blurredLight;
    ASSERT_TRUE(readColourAndLight(dir() + "/blur0.0003.exr", sharp, sharpLight));
    ASSERT_TRUE(readColourAndLight(dir() + "/blur1.0003.exr", blurred, blurredLight));
    EXPECT_LT(channelMean(dir() + "/blur1.0003.exr", "Velocity.X"), -1.0);
    EXPECT_EQ(pixelsApart(sharp, sharpLight), "");
    EXPECT_EQ(pixelsApart(blurred, blurredLight), "");
    EXPECT_EQ(pixelsApart(blurred, sharp), "");
}

// A timeline trimmed by two frames at its start shows frames 0 and 1, when a job asks for them,
// at their own time: the panning camera at x = 0 in frame 0 (the square in the middle), not held
// where the trim begins (x = 0.93, the square 31 pixels to the left) while the scene goes on.
TEST_F(AnimatedMeshRender, FramesBeforeATimelinesTrimShowTheirOwnTime) {
    fs::create_directories(dir());
    testing::writeFile(dir() + "/still.tsscene", stillScene());
    writePanningCamera(dir() + "/trim.kestrix", "\n \"animation_trim_start\": 0.08333333333333333,");
    const kxos::ChildResult run = renderThrough(dir() + "/trim.kestrix", 0, 2);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // Right of the middle: the square's right part at frame 0, the sky once it has moved left.
    const int w = 16, h = kMeshFrameHeight / 4, y = kMeshFrameHeight / 2 - h / 2;
    const std::vector<double> first = meanOf(dir() + "/seq.00000.png", 102, y, w, h),
                              third = meanOf(dir() + "/seq.00002.png", 102, y, w, h);
    EXPECT_TRUE(red(first)) << first[0] << " " << first[2];
    EXPECT_TRUE(sky(third)) << third[0] << " " << third[2];
}

// What a still scene's timeline plays (the panning camera's frames 0 to 3) is its animation: the
// frames past it are named and not rendered, as past a scene's own animation.
TEST_F(AnimatedMeshRender, FramesPastAStillScenesTimelineAreNamedAndNotRendered) {
    fs::create_directories(dir());
    testing::writeFile(dir() + "/still.tsscene", stillScene());
    writePanningCamera(dir() + "/still.kestrix");
    const kxos::ChildResult run = renderThrough(dir() + "/still.kestrix", 2, 5);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    for (int frame = 2; frame <= 5; ++frame)
        EXPECT_EQ(fs::exists(dir() + "/seq.0000" + std::to_string(frame) + ".png"), frame <= 3) << frame;
    EXPECT_TRUE(testing::contains(
        run.err, "WARNING: Frames 4-5 are outside the scene's animation (frames 0-3) and are not rendered\n"))
        << run.err;
}

// Output at twice the keys' rate: the scene's animation (key frames 0 and 1 at 24 a second)
// lasts output frames 0 to 2 at 48 a second, and the last of them shows the last key.
TEST_F(AnimatedMeshRender, AnOutputRateAboveTheKeysRateRendersTheWholeAnimation) {
    fs::create_directories(dir());
    std::string scene = kScene;
    const std::string rate = "frames_per_second=24.0;";
    scene.replace(scene.find(rate), rate.size(), "frames_per_second=48.0;");
    testing::writeFile(dir() + "/moving.tsscene", scene);
    const kxos::ChildResult run = renderFrames(dir() + "/moving.tsscene", 0, 2);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_FALSE(testing::contains(run.out, "clamped")) << run.out;
    for (int frame = 0; frame <= 2; ++frame)
        ASSERT_TRUE(fs::exists(dir() + "/seq.0000" + std::to_string(frame) + ".png")) << frame << run.out;
    const int w = kMeshFrameWidth / 6, h = kMeshFrameHeight / 4, y = kMeshFrameHeight / 2 - h / 2;
    const int left = kMeshFrameWidth / 4 - w / 2, right = 3 * kMeshFrameWidth / 4 - w / 2;
    const std::string first = dir() + "/seq.00000.png", last = dir() + "/seq.00002.png";
    EXPECT_TRUE(red(meanOf(first, left, y, w, h)));
    EXPECT_TRUE(sky(meanOf(first, right, y, w, h)));
    EXPECT_TRUE(sky(meanOf(last, left, y, w, h)));
    EXPECT_TRUE(red(meanOf(last, right, y, w, h)));
}

// The animated sample's node transform turns the cube about its vertical axis: an eighth of a
// turn in, its corners reach past the sides of the square it shows at frame 0.
TEST_F(AnimatedMeshRender, TheAnimatedSamplesCubeTurnsFromFrameToFrame) {
    const kxos::ChildResult run =
        renderFrames(std::string(KESTRIX_SAMPLES_PATH) + "/cube_animated.tsscene", 0, 3);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string first = dir() + "/seq.00000.png", turned = dir() + "/seq.00003.png";
    ASSERT_TRUE(fs::exists(turned)) << run.out << run.err;
    // On the middle rows the square of frame 0 covers x 50 to 141, the turned cube 44 to 147:
    // thin windows just outside the square's sides are sky at frame 0 and the cube's own colour
    // (its middle's; the colour is keyed too) at frame 3.
    const int y = kMeshFrameHeight / 2, h = kMeshFrameHeight / 4, middle = kMeshFrameWidth / 2 - 10;
    const std::vector<double> cube = meanOf(turned, middle, y, 20, 20);
    auto likeCube = [&](const std::vector<double>& c) {
        for (int k = 0; k < 3; ++k)
            if (std::abs(c[k] - cube[k]) > 0.08) return false;
        return true;
    };
    EXPECT_TRUE(red(meanOf(first, middle, y, 20, 20)));
    EXPECT_FALSE(sky(cube));
    EXPECT_TRUE(sky(meanOf(first, 143, y, 4, h)));
    EXPECT_TRUE(sky(meanOf(first, 45, y, 4, h)));
    EXPECT_TRUE(likeCube(meanOf(turned, 143, y, 4, h)));
    EXPECT_TRUE(likeCube(meanOf(turned, 45, y, 4, h)));
}

// A light material's keyed multipliers are followed in a sequence, also where they are 1 at
// frame 0, where the material is converted: a colour operation's first-colour multiplier over
// a bitmap, and the colour multiplier over a bitmap and over a colour operation. A grey of 0.5
// keyed from 1 to 3 over frames 0 to 2 glows at 0.5, 1 and 1.5 (twice that under an operation
// that doubles it).
TEST_F(AnimatedMeshRender, ALightMaterialsKeyedMultipliersAreFollowedFromFrameToFrame) {
    const std::string keys = "interpolate((0, 1), (2, 3))";
    const struct {
        const char* name;
        std::string plugins, light;  // the plugins besides the bitmap, the light material's lines
        double base;                 // its glow at frame 0
    } cases[] = {
        {"a colour operation's keyed multiplier",
         "TexAColorOp operation { color_a=grey; mult_a=" + keys + "; }\n", "color=operation;", 0.5},
        {"a keyed colour multiplier over a bitmap", "", "color=grey; colorMultiplier=" + keys + ";", 0.5},
        {"a keyed colour multiplier over a colour operation",
         "TexAColorOp operation { color_a=grey; mult_a=2; }\n",
         "color=operation; colorMultiplier=" + keys + ";", 1.0},
    };
    makeJob();
    std::string made;
    ASSERT_EQ(kxtest::runCommand("oiiotool --pattern constant:color=0.5,0.5,0.5 4x4 3 -d float -o " +
                                     kxos::shellWord(dir() + "/grey.exr") + " 2>&1",
                                 &made),
              0)
        << made;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::writeFile(
            dir() + "/light.tsscene",
            keyedSceneHead("frames=List(List(0, 2));", "0") +
                "BitmapBuffer grey_buffer { file=\"grey.exr\"; color_space=0; gamma=1; }\n"
                "TexBitmap grey { bitmap=grey_buffer; }\n" +
                c.plugins + "BRDFLight light_brdf { " + c.light +
                " }\nMtlSingleBRDF light { brdf=light_brdf; }\n"
                "GeomStaticMesh square_mesh {\n  vertices=" +
                square(-2, 2) +
                ";\n  faces=ListInt(0, 1, 2, 0, 2, 3);\n}\n"
                "Node square@node {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
                "Vector(0, 0, 1)), Vector(0, 0, 0));\n  geometry=square_mesh;\n  material=light;\n}\n");
        const std::vector<std::string> frames = renderKeyedFrames(dir() + "/light.tsscene", 1);
        ASSERT_EQ(frames.size(), 3u);
        for (int f = 0; f < 3; ++f) {
            const std::vector<double> glow =
                meanOf(frames[size_t(f)], kMeshFrameWidth / 2 - 2, kMeshFrameHeight / 2 - 2, 4, 4);
            EXPECT_NEAR(glow[0], c.base * (1 + f), 0.01 * c.base * (1 + f)) << frames[size_t(f)];
        }
    }
}

// Without a frames list the keys are followed over anim_start to anim_end, as a keyed mesh's
// are: a light material's keyed colour multiplier (a grey of 0.5 from 1 to 3 over frames 0 to
// 2), a diffuse material's keyed colour (red to blue under a white sky) and a node's keyed
// transform (down out of the view) change the frames of a sequence as the keys say.
TEST_F(AnimatedMeshRender, KeyedMaterialsAndTransformsFollowTheRangeWithoutAFramesList) {
    makeJob();
    const auto node = [](const char* name, const std::string& transform, const char* material) {
        return std::string("Node ") + name + "@node {\n  transform=" + transform + ";\n  geometry=" + name +
               "_mesh;\n  material=" + material + ";\n}\n";
    };
    const std::string still =
        "Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0))";
    const std::string down =
        "Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, -4))";
    testing::writeFile(
        dir() + "/keyed.tsscene",
        keyedSceneHead("", "1") +
            "BRDFLight glow_brdf { color=Color(0.5, 0.5, 0.5); colorMultiplier=interpolate((0, 1), (2, 3)); }\n"
            "MtlSingleBRDF glow { brdf=glow_brdf; }\n"
            "BRDFDiffuse paint_brdf { color=interpolate((0, Color(0.6, 0.1, 0.1)), (2, Color(0.1, 0.1, 0.6))); }\n"
            "MtlSingleBRDF paint { brdf=paint_brdf; }\n"
            "BRDFDiffuse grey_brdf { color=Color(0.5, 0.5, 0.5); }\n"
            "MtlSingleBRDF grey { brdf=grey_brdf; }\n"
            "GeomStaticMesh lamp_mesh { vertices=" +
            square(-2.6, -1.2) +
            "; faces=ListInt(0, 1, 2, 0, 2, 3); }\nGeomStaticMesh card_mesh { vertices=" + square(-0.7, 0.7) +
            "; faces=ListInt(0, 1, 2, 0, 2, 3); }\nGeomStaticMesh slide_mesh { vertices=" + square(1.2, 2.6) +
            "; faces=ListInt(0, 1, 2, 0, 2, 3); }\n" + node("lamp", still, "glow") +
            node("card", still, "paint") +
            node("slide", "interpolate((0, " + still + "), (2, " + down + "))", "grey"));
    const std::vector<std::string> frames = renderKeyedFrames(dir() + "/keyed.tsscene", 64);
    ASSERT_EQ(frames.size(), 3u);
    // The middles of the three squares: 33 pixels a metre about the middle of the image.
    const int y = kMeshFrameHeight / 2 - 4, lamp = 96 - 63 - 4, card = 96 - 4, slide = 96 + 63 - 4;
    for (int f = 0; f < 3; f += 2) {
        SCOPED_TRACE(frames[size_t(f)]);
        const std::vector<double> glow = meanOf(frames[size_t(f)], lamp, y, 8, 8);
        EXPECT_NEAR(glow[0], 0.5 * (1 + f), 0.02 * (1 + f));
        const std::vector<double> paint = meanOf(frames[size_t(f)], card, y, 8, 8);
        EXPECT_NEAR(paint[0], f == 0 ? 0.6 : 0.1, 0.05);
        EXPECT_NEAR(paint[2], f == 0 ? 0.1 : 0.6, 0.05);
        const std::vector<double> slid = meanOf(frames[size_t(f)], slide, y, 8, 8);
        EXPECT_NEAR(slid[1], f == 0 ? 0.5 : 0.0, 0.05);
    }
}

// The proxy sample's torus read through a frame pattern whose files stop at frame 1: frame 2
// is rendered with the torus of frame 1, and standard error names the missing file, that the
// previous frame is shown, and the job's summary counts the object as changed.
// Writes dir()/torus.tsscene, the proxy sample whose torus is read from the file named (beside
// the scene) over frames 0 to last, and the sample's torus as each of the files given.
void writeTorusScene(const std::string& dir, const std::string& file, int last,
                     const std::vector<std::string>& copies) {
    std::string scene = testing::readFile(std::string(KESTRIX_SAMPLES_PATH) + "/proxy_sample.tsscene");
    const std::string sample = "file=\"proxy_sample.tsmesh\";";
    ASSERT_NE(scene.find(sample), std::string::npos);
    scene.replace(scene.find(sample), sample.size(), "file=\"" + file + "\";");
    scene += "SettingsOutput settingsOutput {\n  frames_per_second=24.0;\n  anim_start=0;\n  anim_end=" +
             std::to_string(last) + ";\n}\n";
    testing::writeFile(dir + "/torus.tsscene", scene);
    for (const std::string& copy : copies)
        fs::copy_file(std::string(KESTRIX_SAMPLES_PATH) + "/proxy_sample.tsmesh", dir + "/" + copy);
}

TEST_F(AnimatedMeshRender, AFrameWhoseProxyFileIsMissingIsNamed) {
    fs::create_directories(dir());
    writeTorusScene(dir(), "torus.%04d.tsmesh", 2, {"torus.0000.tsmesh", "torus.0001.tsmesh"});
    const kxos::ChildResult run = renderFrames(dir() + "/torus.tsscene", 0, 2);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    ASSERT_TRUE(fs::exists(dir() + "/seq.00002.png")) << run.out << run.err;
    EXPECT_TRUE(testing::contains(run.err,
                                  "WARNING: Geometry 'torus_mesh' cannot be loaded at frame 2, its "
                                  "previous frame is shown! (Failed to read proxy file "))
        << run.err;
    EXPECT_TRUE(testing::contains(run.err, "torus.0002.tsmesh")) << run.err;
    EXPECT_FALSE(testing::contains(run.err, "torus.0001.tsmesh")) << run.err;
    EXPECT_TRUE(testing::contains(
        run.err, "kestrix: 1 object of the scene was loaded in part or changed: see the warnings"))
        << run.err;
    // The torus of frame 1 stays: the top of its ring, 0.7 m above the ring's middle and the
    // eye (33 pixels a metre at 7 m), is red.
    const std::vector<double> ring = meanOf(dir() + "/seq.00002.png", 96 - 6, 41 - 6, 12, 12);
    EXPECT_TRUE(red(ring)) << ring[0] << " " << ring[2];
}

// A pattern read in a loop of three frames whose third file is missing: frames 2 and 5 both
// read it, and each is named, once; the frames between show the torus.
TEST_F(AnimatedMeshRender, EachFrameThatComesBackToAMissingProxyFileIsNamed) {
    fs::create_directories(dir());
    writeTorusScene(dir(), "torus.%04d.tsmesh", 5, {"torus.0000.tsmesh", "torus.0001.tsmesh"});
    std::string scene = testing::readFile(dir() + "/torus.tsscene");
    const std::string file = "file=\"torus.%04d.tsmesh\";";
    ASSERT_NE(scene.find(file), std::string::npos);
    scene.replace(scene.find(file), file.size(),
                  file + "\n  anim_override=1;\n  anim_start=0;\n  anim_length=3;\n  anim_type=0;");
    testing::writeFile(dir() + "/torus.tsscene", scene);
    const kxos::ChildResult run = renderFrames(dir() + "/torus.tsscene", 0, 5);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    ASSERT_TRUE(fs::exists(dir() + "/seq.00005.png")) << run.out << run.err;
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = run.err.find(text); at != std::string::npos; at = run.err.find(text, at + 1)) ++n;
        return n;
    };
    for (int frame : {2, 5}) {
        SCOPED_TRACE(frame);
        const std::string start = "WARNING: Geometry 'torus_mesh' cannot be loaded at frame " +
                                  std::to_string(frame) + ", its previous frame is shown! (";
        EXPECT_EQ(count(start), 1u) << run.err;
        const size_t at = run.err.find(start);
        ASSERT_NE(at, std::string::npos);
        const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
        EXPECT_NE(line.find("torus.0002.tsmesh"), std::string::npos) << line;
    }
    EXPECT_EQ(count("its previous frame is shown"), 2u) << run.err;
    EXPECT_FALSE(testing::contains(run.err, "torus.0000.tsmesh")) << run.err;
    // Frame 3 reads the first file again: the ring is there.
    EXPECT_TRUE(red(meanOf(dir() + "/seq.00003.png", 96 - 6, 41 - 6, 12, 12)));
}

// Frame 0's file of the pattern is missing: the node stays (no object is dropped), frame 0 is
// named and rendered without the torus, and frames 1 to 3 show it. A still file that is missing
// has no frame to wait for: its node is dropped.
TEST_F(AnimatedMeshRender, AMissingFirstFrameOfAProxyPatternKeepsTheNodeForTheFramesThatExist) {
    const struct {
        const char* file;
        std::vector<std::string> copies;
        const char* warning;
        const char* damage;
        bool shownFrom1;
    } cases[] = {
        {"torus.%04d.tsmesh",
         {"torus.0001.tsmesh", "torus.0002.tsmesh", "torus.0003.tsmesh"},
         "WARNING: Geometry 'torus_mesh' cannot be loaded at frame 0, it is not shown at that frame! "
         "(Failed to read proxy file ",
         "kestrix: 1 object of the scene was loaded in part or changed: see the warnings",
         true},
        {"torus.tsmesh",
         {},
         "WARNING: Node 'torus@node' is missing its geometry or it cannot be loaded, skipping it! (Failed to "
         "read proxy file ",
         "kestrix: 1 object of the scene was dropped",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove_all(dir());
        fs::create_directories(dir());
        writeTorusScene(dir(), c.file, 3, c.copies);
        const kxos::ChildResult run = renderFrames(dir() + "/torus.tsscene", 0, 3);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        ASSERT_TRUE(fs::exists(dir() + "/seq.00003.png")) << run.out << run.err;
        EXPECT_TRUE(testing::contains(run.err, c.warning)) << run.err;
        EXPECT_TRUE(testing::contains(run.err, c.shownFrom1 ? "torus.0000.tsmesh" : "torus.tsmesh"))
            << run.err;
        EXPECT_TRUE(testing::contains(run.err, c.damage)) << run.err;
        if (c.shownFrom1) {
            EXPECT_FALSE(testing::contains(run.err, "skipping it")) << run.err;
            EXPECT_FALSE(testing::contains(run.err, "previous frame is shown")) << run.err;
        }
        // The top of the ring (see above) shows the sky where there is no torus.
        for (int frame = 0; frame <= 3; ++frame) {
            SCOPED_TRACE(frame);
            const std::vector<double> ring =
                meanOf(dir() + "/seq.0000" + std::to_string(frame) + ".png", 96 - 6, 41 - 6, 12, 12);
            if (frame > 0 && c.shownFrom1)
                EXPECT_TRUE(red(ring)) << ring[0] << " " << ring[2];
            else
                EXPECT_TRUE(sky(ring)) << ring[0] << " " << ring[2];
        }
    }
}

}  // namespace
}  // namespace kestrix
