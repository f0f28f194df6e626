// The empty scene that File > New gives, rendered by an offline job of the real program from a
// scene-changes file that names no scene (the job opens it as a new scene): the picture stands
// upright, the sky above the horizon and the ground below, read back with OpenImageIO.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/os/child_process_for_tests.h"
#include "sdkutils/bitmaps/test_support.h"
#include "src/app/testdata/app_test_support.h"
#include "src/app/testdata/offline_job_test.h"
#include "src/app/testdata/process_runs.h"

namespace kestrix {
namespace {

using testing::writeFile;

class NewSceneRender : public testing::OfflineJobTest {
protected:
    // The mean of channel c over rows y0 to y1 (without y1), in stored byte values.
    static double rowsMean(const kxtest::PeerImage& image, int c, int y0, int y1) {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < image.width; ++x) sum += image.at(x, y, c);
        return sum / double((y1 - y0) * image.width);
    }
};

TEST_F(NewSceneRender, TheEmptySceneStandsUpright) {
    makeJob();
    writeFile(dir() + "/bare.kestrix", "{\"version\": 9}\n");
    writeFile(dir() + "/config/Kestrix/kestrix.ini", "");
    const kxos::ChildResult r = runJob(jobCommand(
        320, 180, 16,
        {"-sceneFile=" + dir() + "/bare.kestrix", "-outputFile=" + dir() + "/out.png", "-autoClose=1"}));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    kxtest::PeerImage image;
    ASSERT_TRUE(kxtest::peerRead(dir() + "/out.png", image));
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 180);
    ASSERT_GE(image.channels, 3);
    // The top and the bottom fifth of the picture: sky and ground, far from the horizon.
    const int band = image.height / 5;
    double top[3], bottom[3];
    for (int c = 0; c < 3; ++c) {
        top[c] = rowsMean(image, c, 0, band);
        bottom[c] = rowsMean(image, c, image.height - band, image.height);
    }
    // The sky is blue, the ground is not: blue over red is larger at the top.
    EXPECT_GT(top[2] - top[0], bottom[2] - bottom[0] + 10.0)
        << "top " << top[0] << " " << top[1] << " " << top[2] << ", bottom " << bottom[0] << " " << bottom[1]
        << " " << bottom[2];
    // The sky varies from the horizon up; the ground below is flat grey.
    double skyChange = 0;
    for (int c = 0; c < 3; ++c)
        skyChange += std::abs(rowsMean(image, c, 0, 4) - rowsMean(image, c, band, band + 4));
    EXPECT_GT(skyChange, 3.0);
}

}  // namespace
}  // namespace kestrix
