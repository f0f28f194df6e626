/*
 * Checks the PPM writer byte for byte on a tiny image, then makes a write fail part-way and looks
 * for leftovers at the path and at its .part name.
 */
#include "srgb_image.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"

namespace {

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string scratchPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    // The process id keeps test processes running at the same time off each other's files.
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "-" + std::to_string(getpid());
}

TEST(SrgbImage, AWholeImageIsAPpmOfTheMeanInSrgb) {
    // Two pixels, each the sum of two samples: mean 0 and mean 1.
    const std::vector<float> sums = {0, 0, 0, 2, 2, 2, 2, 2};
    const std::string path = scratchPath("srgb-whole.ppm");
    ASSERT_TRUE(kxbench::writeSrgbPpm(path, sums.data(), 2, 1, 2.0f));
    const std::string bytes = kxos::fileContent(path);
    // The lengths are given because the pixel bytes begin with zeros, which would end a plain C
    // string.
    EXPECT_EQ(bytes, std::string("P6\n2 1\n255\n", 11) + std::string("\0\0\0\xff\xff\xff", 6));
    EXPECT_FALSE(exists(path + ".part"));
    std::remove(path.c_str());
}

TEST(SrgbImage, AnImageThatCannotBeWrittenWholeLeavesNothing) {
    const std::vector<float> sums(size_t(4 * 256 * 256), 1.0f);
    const std::string path = scratchPath("srgb-cut.ppm");
    // A file-size limit below the image: the write fails part-way.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    // SIGXFSZ ends the process by default; ignored, it lets the write past the limit return an
    // error instead.
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again. The pixels alone take 256 * 256 *
    // 3 = 196608 bytes.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = kxbench::writeSrgbPpm(path, sums.data(), 256, 256, 1.0f);
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(written);
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(exists(path + ".part"));
    EXPECT_FALSE(kxbench::writeSrgbPpm("/nonexistent-folder/x.ppm", sums.data(), 1, 1, 1.0f));
}

}  // namespace
