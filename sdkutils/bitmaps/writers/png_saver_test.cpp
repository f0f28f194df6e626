/*
 * Saves small images with SavePNGFile and judges the result from outside: a separate reader
 * compares a good file sample by sample, and failing saves are checked by error code and by what
 * lies on disk. Both tests take their pixels from gradient. In the failure test three bytes are
 * put under the final name first, and the two saves cut short by a size limit must leave exactly
 * those bytes there.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "sdkutils/base/files.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/bitmaps/writers/format_savers.h"

using namespace TsUtils;

namespace {

using kxtest::filesStartingWith;

using kxtest::FileSizeLimit;

// Red and blue follow different formulas, so a swap of the two shows: the pixel at x=1, y=0 is 40,
// 0, 0, 200. Values wrap modulo 256 in wide images, for example 40 * 7 = 280 becomes 24.
std::vector<uint8_t> gradient(int w, int h) {
    std::vector<uint8_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px.insert(px.end(), {uint8_t(40 * x), uint8_t(90 * y), uint8_t(x * y * 17), 200});
    return px;
}

}  // namespace

TEST(SavePNGFile, TheImageToolReadsWhatItWrites) {
    const int w = 5, h = 3;
    std::vector<uint8_t> px = gradient(w, h);
    // With reserved 1 the first byte in memory is blue, with 0 it is red; the comparisons below
    // swap p[0] and p[2] to match.
    for (int reserved : {0, 1}) {
        std::string path = kxtest::scratchPath("mem" + std::to_string(reserved) + ".png");
        IMGINFO info;
        info.width = w, info.height = h, info.bitsPerPixel = 32, info.channels = 4, info.reserved = reserved;
        ErrorCode r = SavePNGFile(path.c_str(), &info, px.data());
        ASSERT_TRUE(r.isOk()) << r.toString().c_str();
        kxtest::PeerImage peer;
        ASSERT_TRUE(kxtest::peerRead(path, peer));
        ASSERT_EQ(peer.width, w);
        ASSERT_EQ(peer.height, h);
        ASSERT_EQ(peer.channels, 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &px[(size_t(y) * w + x) * 4];
                EXPECT_EQ(peer.at(x, y, 0), reserved ? p[2] : p[0]) << x << "," << y;
                EXPECT_EQ(peer.at(x, y, 1), p[1]);
                EXPECT_EQ(peer.at(x, y, 2), reserved ? p[0] : p[2]);
                EXPECT_EQ(peer.at(x, y, 3), p[3]);
            }
        // A leftover file whose name begins with the final one would raise this count.
        EXPECT_EQ(filesStartingWith(path), 1);
    }
}

TEST(SavePNGFile, FailuresLeaveNoFileBehind) {
    std::vector<uint8_t> px = gradient(64, 64);
    IMGINFO info;
    info.width = 64, info.height = 64, info.bitsPerPixel = 32, info.channels = 4, info.reserved = 0;

    ErrorCode r = SavePNGFile("/nonexistent-folder/x.png", &info, px.data());
    EXPECT_EQ(r.getCode(), 1);
    EXPECT_STREQ(r.first()->location, "SavePNGFile");
    EXPECT_STREQ(r.first()->message, "Failed to open file: 2 (3)");

    // A full disk: nothing may stay under the final name, and an older file survives.
    std::string path = kxtest::scratchPath("full.png");
    kxtest::writeBytes(path, {1, 2, 3});
    {
        // The block ends the limit's lifetime before the checks below look at the files.
        FileSizeLimit limit(100);
        r = SavePNGFile(path.c_str(), &info, px.data());
    }
    EXPECT_EQ(r.getCode(), 7) << r.toString().c_str();
    EXPECT_EQ(kxtest::readBytes(path), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(filesStartingWith(path), 1);

    // One that libpng itself writes past the limit (noise does not compress, and its blocks are
    // larger than the stream's buffer) names the system's reason as well.
    std::vector<uint8_t> noise(size_t(128) * 128 * 4);
    uint32_t seed = 12345;
    // A fixed seed gives the same bytes on each run. The top byte is taken because the low bits of
    // such a generator repeat after short periods.
    for (uint8_t& b : noise) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    IMGINFO large = info;
    large.width = 128, large.height = 128;
    {
        FileSizeLimit limit(100);
        r = SavePNGFile(path.c_str(), &large, noise.data());
    }
    EXPECT_EQ(r.getCode(), 7) << r.toString().c_str();
    EXPECT_STREQ(r.first()->message, "Write Error: File too large");
    EXPECT_EQ(kxtest::readBytes(path), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(filesStartingWith(path), 1);

    // 64 bits over 4 channels means 16 bits per channel, which is refused with code 5, as is a
    // channel count of 0.
    IMGINFO sixteen = info;
    sixteen.bitsPerPixel = 64;
    EXPECT_EQ(SavePNGFile(path.c_str(), &sixteen, px.data()).getCode(), 5);
    IMGINFO noChannels = info;
    noChannels.channels = 0;
    EXPECT_EQ(SavePNGFile(path.c_str(), &noChannels, px.data()).getCode(), 5);
}
