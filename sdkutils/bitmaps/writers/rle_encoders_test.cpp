/*
 * Pins down the exact bytes of both run-length encoders by running them into a memory stream. The
 * TGA cases compare whole packets, while most PIC cases go through picHeaders, which keeps just
 * the headers so that long runs and literals can be checked by their counts. The last test gives
 * both encoders a file that refuses writes and expects each to return the failure in its own way,
 * false or code 7.
 */
#include "sdkutils/bitmaps/writers/rle_encoders.h"

#include <gtest/gtest.h>

#include <vector>

using namespace TsUtils;

namespace {

// Runs an encoder into memory and returns the bytes written.
template <class Encode>
std::vector<uint8_t> encoded(Encode encode) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    encode(f);
    // open_memstream makes buffer and size valid on a flush or close, so the stream is closed
    // before they are read. The memory then belongs to the caller, hence the free below.
    std::fclose(f);
    std::vector<uint8_t> out(buffer, buffer + size);
    free(buffer);
    return out;
}

std::vector<uint8_t> tga(const std::vector<uint8_t>& pixels, int s) {
    return encoded(
        [&](FILE* f) { EXPECT_TRUE(writeTgaRleRow(f, pixels.data(), int32_t(pixels.size() / s), s)); });
}

// The packet headers of a PIC packet stream, skipping each packet's pixel bytes.
std::vector<int> picHeaders(const std::vector<uint8_t>& bytes, int channels) {
    std::vector<int> h;
    size_t i = 0;
    while (i < bytes.size()) {
        int b = bytes[i++];
        h.push_back(b);
        // A header below 128 announces b + 1 literal pixels, 128 a run whose count follows in two
        // bytes, and a larger one a run of b - 127 copies of one pixel.
        if (b < 128) {
            i += size_t(b + 1) * channels;
        } else if (b == 128) {
            // The count is high byte first: 1, 44 stands for 1 * 256 + 44 = 300 pixels.
            h.push_back(bytes[i]);
            h.push_back(bytes[i + 1]);
            i += 2 + channels;
        } else {
            i += channels;
        }
    }
    return h;
}

std::vector<uint8_t> pic(const std::vector<uint32_t>& pixels, std::vector<int32_t> shifts) {
    return encoded([&](FILE* f) {
        EXPECT_EQ(
            writePicMixedRle(f, pixels.data(), int32_t(pixels.size()), shifts.data(), int32_t(shifts.size())),
            0);
    });
}

}  // namespace

TEST(TgaRle, Packets) {
    EXPECT_EQ(tga({7, 7, 7, 7, 7}, 1), (std::vector<uint8_t>{0x84, 7}));
    EXPECT_EQ(tga({7, 7, 1, 2, 3}, 1), (std::vector<uint8_t>{0x04, 7, 7, 1, 2, 3}));
    EXPECT_EQ(tga({1, 2, 9, 9, 9, 9}, 1), (std::vector<uint8_t>{0x01, 1, 2, 0x83, 9}));
    // Two equal pixels stay raw at three bytes per pixel too; the third one in the next case makes
    // the run.
    EXPECT_EQ(tga({1, 2, 3, 1, 2, 3}, 3), (std::vector<uint8_t>{0x01, 1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(tga({1, 2, 3, 1, 2, 3, 1, 2, 3}, 3), (std::vector<uint8_t>{0x82, 1, 2, 3}));
    std::vector<uint8_t> different(300);
    // Neighbours differ by 7 or 8, so no run can form. The 300 pixels split into 128 + 128 + 44,
    // which puts headers at offsets 0, 129 and 258 and gives 303 bytes.
    for (int i = 0; i < 300; ++i) different[i] = uint8_t(i * 7 + i / 37);
    std::vector<uint8_t> out = tga(different, 1);
    ASSERT_EQ(out.size(), 303u);
    EXPECT_EQ(out[0], 127);
    EXPECT_EQ(out[129], 127);
    EXPECT_EQ(out[258], 43);
    std::vector<uint8_t> long_run(200, 5);
    // 200 equal pixels are 128 + 72: 0x80 + 127 = 0xff, then 0x80 + 71 = 0xc7.
    EXPECT_EQ(tga(long_run, 1), (std::vector<uint8_t>{0xff, 5, 0xc7, 5}));
}

TEST(PicRle, Packets) {
    auto rgb = [](uint32_t v, int n) { return std::vector<uint32_t>(size_t(n), v); };
    EXPECT_EQ(picHeaders(pic(rgb(1, 1), {0, 8, 16}), 3), (std::vector<int>{0}));
    EXPECT_EQ(picHeaders(pic(rgb(1, 2), {0, 8, 16}), 3), (std::vector<int>{1}));
    EXPECT_EQ(picHeaders(pic(rgb(1, 128), {0, 8, 16}), 3), (std::vector<int>{255}));
    // 128 is the longest run a one-byte header holds, so 129 switches to the two-byte count.
    EXPECT_EQ(picHeaders(pic(rgb(1, 129), {0, 8, 16}), 3), (std::vector<int>{128, 0, 129}));
    EXPECT_EQ(picHeaders(pic(rgb(1, 300), {0, 8, 16}), 3), (std::vector<int>{128, 1, 44}));
    EXPECT_EQ(pic(rgb(0x00332211, 3), {0, 8, 16}), (std::vector<uint8_t>{130, 0x11, 0x22, 0x33}));

    std::vector<uint32_t> literal(200);
    for (int i = 0; i < 200; ++i) literal[i] = uint32_t(i);
    EXPECT_EQ(picHeaders(pic(literal, {0}), 1), (std::vector<int>{127, 71}));
    // Two equal pixels then different ones: literals, never a run of 2.
    EXPECT_EQ(picHeaders(pic({5, 5, 6, 7}, {0}), 1), (std::vector<int>{3}));
    // Pixels that differ only outside the packet's channels form a run.
    EXPECT_EQ(pic({0x11000005, 0x22000005, 0x33000005}, {0}), (std::vector<uint8_t>{130, 5}));
    EXPECT_EQ(pic({0x11000005, 0x22000005, 0x33000005}, {24}), (std::vector<uint8_t>{2, 0x11, 0x22, 0x33}));
    EXPECT_TRUE(pic({}, {0}).empty());
}

TEST(PicRle, FailedWritesAreReported) {
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // Without a buffer the refusal reaches the encoder's own write instead of a later flush.
    setvbuf(full, nullptr, _IONBF, 0);
    const uint32_t px[4] = {1, 2, 3, 4};
    const int32_t shift = 0;
    EXPECT_EQ(writePicMixedRle(full, px, 4, &shift, 1), 7);
    const uint8_t row[4] = {1, 2, 3, 4};
    EXPECT_FALSE(writeTgaRleRow(full, row, 4, 1));
    std::fclose(full);
}
