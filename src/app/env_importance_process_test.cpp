// The rendered proof of the environment's importance map: offline jobs of the real program
// behind the console wrapper on the environment sample (the render sample's cube under an HDR
// sky with one small bright spot). At 64 samples its RMS difference to a 256-sample render is
// well below that of the same job with the map switched off through the settings file's
// renderer options; the cube's shadow is where the spot puts it. The reference's own noise
// only adds to both differences, and the more to the smaller one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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
    // cube's shadow falls to its right (the ground 7.4 m ahead, at x -2.3 and 1.9), and the
    // cube's front is lit red.
    kxtest::PeerImage image;
    ASSERT_TRUE(kxtest::peerRead(reference, image));
    ASSERT_EQ(image.width, kEnvImageWidth);
    const auto grey = [&](int x, int y) {
        return (image.at(x, y, 0) + image.at(x, y, 1) + image.at(x, y, 2)) / 3;
    };
    const double lit = grey(15, 85), shadow = grey(104, 85);
    std::printf("lit ground %.3f, shadow %.3f; the cube's red %.3f, green %.3f\n", lit, shadow,
                image.at(64, 70, 0), image.at(64, 70, 1));
    EXPECT_GT(lit, 2.5 * shadow) << "lit ground " << lit << ", shadow " << shadow;
    EXPECT_GT(image.at(64, 70, 0), 2 * image.at(64, 70, 1)) << "the red cube";
}

struct OptionLine {
    const char* line;
    const char* told;  // after the key, the value and the file; empty for a value that is taken
};

// The case's one warning on a job's standard error, or none for a value that is taken.
void checkTold(const OptionLine& c, const std::string& err, const std::string& where) {
    const std::string line(c.line);
    const std::string named =
        line.substr(0, line.find('=')) + " (" + line.substr(line.find('=') + 1) + ")" + where;
    if (*c.told == 0) {
        EXPECT_EQ(err.find(named), std::string::npos) << err;
        return;
    }
    const bool unknown = std::strcmp(c.told, "names no renderer option; it is ignored.") == 0;
    const std::string warning =
        std::string("Warning: ") + (unknown ? "" : "The renderer option ") + named + c.told + "\n";
    EXPECT_NE(err.find(warning), std::string::npos) << warning << err;
    EXPECT_EQ(err.find(named), err.rfind(named)) << "one warning: " << err;
}

// A renderer option of the settings file that the option does not take, or a key that names
// none, is named in one warning on the job's standard error; the job renders on.
TEST_F(EnvImportanceRender, BadRendererOptionsOfTheSettingsFileAreNamedAndNotApplied) {
    using Case = OptionLine;
    const Case cases[] = {
        {"noise_threshold=abc", "is not a number; the option keeps its value."},
        {"noise_threshold=-1", "is outside 0 to 1; the option keeps its value."},
        {"noise_threshold=2", "is outside 0 to 1; the option keeps its value."},
        {"noise_threshold=nan", "is not a finite number; the option keeps its value."},
        {"num_gi_bounces=2.5", "is not a whole number; the option keeps its value."},
        {"num_gi_bounces=9", "is outside 1 to 4; the option keeps its value."},
        {"enable_refl_caustics=5", "is not one of 0, 1, 2; the option keeps its value."},
        {"max_sec_intensity=0", "is below 1; the option keeps its value."},
        {"enable_gi=maybe", "is not true or false; the option keeps its value."},
        {"env_tex_rotation=2", "is outside 0 to 1; the option keeps its value."},  // a fraction of a turn
        {"noise_treshold=0.5", "names no renderer option; it is ignored."},
        {"noise_threshold=0.5", ""},
        {"num_gi_bounces=3", ""},
        {"enable_gi=true", ""},
        {"enable_refr=0", ""},
        {"env_tex_rotation=0.25", ""},
        {"env_use_texture=1", ""},
    };
    // A file holds a key once: the cases go into as few runs as keep their keys apart.
    const auto keyOf = [](const std::string& line) { return line.substr(0, line.find('=')); };
    std::vector<std::vector<const Case*>> runs;
    for (const Case& c : cases) {
        auto run = std::find_if(runs.begin(), runs.end(), [&](const std::vector<const Case*>& r) {
            return std::none_of(r.begin(), r.end(),
                                [&](const Case* o) { return keyOf(o->line) == keyOf(c.line); });
        });
        if (run == runs.end()) run = runs.insert(runs.end(), std::vector<const Case*>());
        run->push_back(&c);
    }
    const std::string where =
        " in [RendererOptions] of the settings file " + dir() + "/config/Kestrix/kestrix.ini ";
    for (const std::vector<const Case*>& run : runs) {
        std::string settings = "[RendererOptions]\n";
        for (const Case* c : run) settings += std::string(c->line) + "\n";
        const kxos::ChildResult r = renderScene(settings, kEnvImageWidth, kEnvImageHeight, 4, "checked.png");
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(fs::exists(dir() + "/checked.png")) << r.err;
        fs::remove(dir() + "/checked.png");
        for (const Case* c : run) checkTold(*c, r.err, where);
    }
}

}  // namespace
}  // namespace kestrix
