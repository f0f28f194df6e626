// An interchange file opened by the real program: the test writes a small glTF scene (a red
// box on a grey plane, seen by the file's own camera), renders it with an offline job of
// kestrix_console -sceneFile= and reads regions of the image back with oiiotool: the box is
// red where the camera sees it, the plane grey below it. A file the library cannot read fails
// the job with the import's message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"
#include "src/app/testdata/app_test_support.h"
#include "src/app/testdata/offline_job_test.h"
#include "src/app/testdata/process_runs.h"
#include "src/import/interchange_fixture_test.h"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

using testing::kWrapper;
constexpr int kSize = 128;

// The mean of each colour channel over a region, read with oiiotool (0 to 1).
bool regionMean(const std::string& file, int x, int y, int w, int h, double rgb[3]) {
    char crop[64];
    std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", w, h, x, y);
    std::string out;
    if (FILE* p = ::popen(("oiiotool '" + file + "' --crop " + crop + " --printstats 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
    }
    const size_t at = out.find("Stats Avg:");
    if (at == std::string::npos) return false;
    if (std::sscanf(out.c_str() + at, "Stats Avg: %lf %lf %lf", &rgb[0], &rgb[1], &rgb[2]) != 3) return false;
    return true;
}

class InterchangeRender : public testing::OfflineJobTest {
protected:
    void SetUp() override { makeJob(); }

    kxos::ChildResult render(const std::string& scene, const std::string& output) {
        return runJob(jobCommand(kSize, kSize, 16, {"-sceneFile=" + scene, "-o=" + output}));
    }
};

TEST_F(InterchangeRender, AGltfBoxRendersInItsMaterialsColourWhereItsCameraSeesIt) {
    const std::string scene = dir() + "/box.gltf", image = dir() + "/box.png";
    testing::writeFile(scene, nebx::testing::boxOnPlaneGltf());
    const kxos::ChildResult run = render(scene, image);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    ASSERT_TRUE(fs::exists(image)) << run.out << run.err;
    if (const char* keep = std::getenv("KESTRIX_INTERCHANGE_VIEWS")) {
        fs::copy_file(image, std::string(keep) + "/box.png", fs::copy_options::overwrite_existing);
        fs::copy_file(scene, std::string(keep) + "/box.gltf", fs::copy_options::overwrite_existing);
    }

    double box[3], left[3], floor[3];
    // The box fills the middle of the view; the plane is beside it and below it.
    ASSERT_TRUE(regionMean(image, 56, 52, 16, 16, box)) << image;
    ASSERT_TRUE(regionMean(image, 4, 80, 16, 16, left));
    ASSERT_TRUE(regionMean(image, 56, 112, 16, 12, floor));
    EXPECT_GT(box[0], 0.3);
    EXPECT_GT(box[0], 2.5 * box[1]) << box[0] << " " << box[1] << " " << box[2];
    EXPECT_GT(box[0], 2.5 * box[2]);
    for (const double* grey : {left, floor}) {
        EXPECT_GT(grey[1], 0.15);
        EXPECT_LT(std::fabs(grey[0] - grey[1]), 0.25 * grey[1]) << grey[0] << " " << grey[1];
        EXPECT_LT(std::fabs(grey[2] - grey[1]), 0.25 * grey[1]) << grey[2] << " " << grey[1];
    }
}

TEST_F(InterchangeRender, AFileTheLibraryCannotReadFailsTheJobWithTheImportsMessage) {
    const std::string scene = dir() + "/broken.gltf", image = dir() + "/broken.png";
    testing::writeFile(scene, "{\"asset\":{\"version\":\"2.0\"},\"meshes\":[{\"primitives\":[");
    const kxos::ChildResult run = render(scene, image);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find("Failed to load " + scene + " !"), std::string::npos)
        << run.out << run.err;
    EXPECT_FALSE(fs::exists(image));
}

}  // namespace
}  // namespace kestrix
