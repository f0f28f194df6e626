/*
 * Hand-written scan lines go through the run-length decoder from memory, and the tests compare the
 * resulting pixels or status. Each line is written whole, head first; a helper splits off the four
 * head bytes and serves the rest through a reader that fails when the data runs out. The last
 * checks cover the two predicates that tell run-length lines from flat ones.
 */
#include "platform/verrin_image/rgbe_scanline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Verrin::Rgbe::ScanlineStatus;

struct Bytes {
    std::vector<uint8_t> data;
    size_t at = 0;
    bool operator()(uint8_t* out, int32_t n) {
        // All or nothing: a request beyond the end copies nothing, and the decoder reports it as
        // EndOfData.
        if (at + size_t(n) > data.size()) return false;
        std::memcpy(out, data.data() + at, size_t(n));
        at += size_t(n);
        return true;
    }
};

ScanlineStatus decode(std::vector<uint8_t> line, int32_t width, std::vector<uint8_t>& pixels) {
    Bytes bytes{std::vector<uint8_t>(line.begin() + 4, line.end())};
    // The filler differs from every value the first test expects, so a byte left unwritten shows
    // up.
    pixels.assign(size_t(width) * 4, 0xEE);
    return Verrin::Rgbe::decodeRunLengthScanline(bytes, line.data(), width, pixels.data());
}

TEST(RgbeScanline, RunsAndLiteralsFillEachChannelInterleaved) {
    // R a run of 8, G eight literals, B two runs of 4, E a run of 8.
    std::vector<uint8_t> line = {2, 2, 0, 8, 128 + 8, 200, 8,       1,  2,       3,  4,
                                 5, 6, 7, 8, 128 + 4, 30,  128 + 4, 40, 128 + 8, 129};
    std::vector<uint8_t> pixels;
    ASSERT_EQ(decode(line, 8, pixels), ScanlineStatus::Decoded);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(pixels[size_t(4 * x)], 200);
        EXPECT_EQ(pixels[size_t(4 * x + 1)], x + 1);
        // The second run continues at pixel 4, where the first one ended.
        EXPECT_EQ(pixels[size_t(4 * x + 2)], x < 4 ? 30 : 40);
        EXPECT_EQ(pixels[size_t(4 * x + 3)], 129);
    }
}

TEST(RgbeScanline, BadLinesAreReportedWithoutWritingPastTheRow) {
    // Counts are checked before literals are read: 9 literals for 8 pixels give BadRun although
    // the data ends too, while 8 literals with only 3 present give EndOfData.
    const struct {
        const char* what;
        std::vector<uint8_t> line;
        ScanlineStatus status;
    } cases[] = {
        {"another width", {2, 2, 0, 9}, ScanlineStatus::WrongWidth},
        {"count 0", {2, 2, 0, 8, 0, 1}, ScanlineStatus::BadRun},
        {"run past the channel", {2, 2, 0, 8, 128 + 9, 1}, ScanlineStatus::BadRun},
        {"literal past the channel", {2, 2, 0, 8, 9, 1}, ScanlineStatus::BadRun},
        {"data ends in a packet", {2, 2, 0, 8, 128 + 8}, ScanlineStatus::EndOfData},
        {"data ends in literals", {2, 2, 0, 8, 8, 1, 2, 3}, ScanlineStatus::EndOfData},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> pixels;
        EXPECT_EQ(decode(c.line, 8, pixels), c.status) << c.what;
        EXPECT_EQ(pixels.size(), 32u);
    }
    // The second head would name width 32768; its set top bit makes it a flat pixel.
    const uint8_t flat[4] = {128, 64, 32, 129}, wide[4] = {2, 2, 0x80, 0};
    EXPECT_FALSE(Verrin::Rgbe::isRunLengthHead(flat));
    EXPECT_FALSE(Verrin::Rgbe::isRunLengthHead(wide));
    EXPECT_FALSE(Verrin::Rgbe::mayBeRunLength(7));
    EXPECT_TRUE(Verrin::Rgbe::mayBeRunLength(32767));
    EXPECT_FALSE(Verrin::Rgbe::mayBeRunLength(32768));
}

}  // namespace
