/*
 * Runs the SGI, PIC and DDS readers on files built byte by byte, written by the project's own PIC
 * saver or made by oiiotool, and compares the pixels with worked values or with the peer's reading
 * of the same file. Broken files are checked by error code: 2 for data that end early or overrun a
 * row in SGI and PIC, 3 for a damaged header or short DDS data, 5 for an unsupported layout.
 * Several loads share one sink and one result within a test, so a check has to follow its own load
 * before the next one replaces the values.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "sdkutils/bitmaps/fake_pixel_source.h"
#include "sdkutils/bitmaps/image_loader.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/bitmaps/writers/format_savers.h"

using namespace TsUtils;

using kxtest::Bytes;
using kxtest::ddsHeader;
using kxtest::expectColor;
using kxtest::picHeader;
using kxtest::sgiHeader;

TEST(SgiReader, FilesOfThePeerAndHandMadeOnes) {
    const std::string pattern =
        "oiiotool --nosoftwareattrib --pattern fill:topleft=1,0,0,1:topright=0,1,0,0.5:bottomleft=0,0,1,0.25:"
        "bottomright=1,1,1,0 11x7 4 ";
    const std::string rgba = kxtest::scratchPath("p.sgi"), wide = kxtest::scratchPath("w.sgi");
    // One command writes the same pattern at both depths, so the two files differ in sample width
    // and not in content.
    ASSERT_EQ(kxtest::runCommand(pattern + "-d uint8 -o " + kxtest::quote(rgba) + " -d uint16 -o " +
                                 kxtest::quote(wide)),
              0);
    kxtest::PeerImage peer, widePeer;
    ASSERT_TRUE(kxtest::peerRead(rgba, peer));
    ASSERT_TRUE(kxtest::peerRead(wide, widePeer));
    for (const std::string& path : {rgba, wide}) {
        kxtest::Decoded d;
        auto& [sink, info, r] = d;
        ASSERT_TRUE(kxtest::decode(d, path.c_str(), LoadImageFile)) << r.toString().c_str();
        EXPECT_EQ(info.channels, 4);
        EXPECT_EQ(info.bitsPerPixel, path == wide ? 64 : 32);
        EXPECT_EQ(info.bytesPerPixel, 0);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 11; ++x) {
                // The wide file is compared as floats, because a packed pixel has only 8 bits a
                // channel and would hide a lost low byte.
                if (path == wide) {
                    // 16-bit values arrive whole, not cut to their high byte.
                    const AColor& c = sink.at(x, y);
                    const float got[4] = {c.r, c.g, c.b, c.a};
                    for (int k = 0; k < 4; ++k)
                        EXPECT_NEAR(got[k] * 65535.0, widePeer.at(x, y, k), 0.02)
                            << x << "," << y << " " << k;
                    continue;
                }
                const uint32_t p = sink.packedAt(x, y);
                EXPECT_EQ((p >> 16) & 255, peer.at(x, y, 0));
                EXPECT_EQ(p & 255, peer.at(x, y, 2));
                EXPECT_EQ(p >> 24, peer.at(x, y, 3));
            }
    }
    // 16-bit run-length rows, one channel: values between two 8-bit steps keep their low byte.
    Bytes rle16 = sgiHeader(1, 2, 2, 1, 1);
    // One row of one channel needs one start and one length, 4 bytes each, so the packets begin 8
    // bytes after the 512-byte header. The length of 8 covers four 16-bit values.
    rle16.be32(512 + 8).be32(8);                         // start, length
    rle16.be16(0x82).be16(0x1234).be16(0xfedc).be16(0);  // a raw packet of 2 values, the end
    kxtest::RecordingSink sink16;
    ErrorCode r16;
    LoadSGIFile(r16, rle16.write("rle16.sgi").c_str(), &sink16);
    ASSERT_TRUE(r16.isOk()) << r16.toString().c_str();
    // A reader that kept only the high byte would give 0x12 * 257 = 4626 instead of 4660, far
    // outside the tolerance of 0.02.
    EXPECT_NEAR(sink16.at(0, 0).r * 65535.0, 0x1234, 0.02);
    // Green is read here and red above, so the test also sees the single channel copied to the
    // others.
    EXPECT_NEAR(sink16.at(1, 0).g * 65535.0, 0xfedc, 0.02);
    EXPECT_FLOAT_EQ(sink16.at(1, 0).a, 1.0f);

    // Run-length rows, bottom row first, one channel: grey with opaque alpha.
    Bytes rle = sgiHeader(1, 1, 4, 2, 1);
    // Two rows of one channel take two starts and two lengths, 16 bytes in all, which puts row 0
    // at 528 and row 1 at 532.
    rle.be32(512 + 16).be32(512 + 20).be32(4).be32(4);  // starts, lengths
    rle.u8(0x04).u8(0x40).u8(0).u8(0);                  // row 0 (bottom): 4 x 0x40
    rle.u8(0x82).u8(1).u8(2).u8(0x02).u8(9).u8(0);      // row 1 (top): 1, 2, then 9, 9
    kxtest::RecordingSink sink;
    ErrorCode r;
    LoadSGIFile(r, rle.write("rle.sgi").c_str(), &sink);
    ASSERT_TRUE(r.isOk());
    // The stored row 0 is the bottom one, so in this image of height 2 it lands at y = 1.
    EXPECT_EQ(sink.packedAt(0, 1), 0xff404040u);
    EXPECT_EQ(sink.packedAt(1, 0), 0xff020202u);
    EXPECT_EQ(sink.packedAt(3, 0), 0xff090909u);

    // Two channels: transparent black, no error.
    Bytes two = sgiHeader(0, 1, 2, 2, 2);
    two.zeros(8);
    // This is the first sample of the bottom row, pixel (0, 1) in the sink. With 200 stored there,
    // and 0xff404040 left by the load before, a result of 0 shows that the reader wrote it on
    // purpose.
    two.b[512] = 200;
    LoadSGIFile(r, two.write("two.sgi").c_str(), &sink);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(sink.packedAt(0, 1), 0u);

    // Broken files.
    Bytes bad = sgiHeader(0, 1, 2, 2, 3);
    bad.b[0] = 0;
    LoadSGIFile(r, bad.write("bad.sgi").c_str(), &sink);
    EXPECT_EQ(r.getCode(), 3);
    LoadSGIFile(r, Bytes().write("empty.sgi").c_str(), &sink);
    EXPECT_EQ(r.getCode(), 3);
    // Only the header is written, so the row table is missing: 100 rows of 4 channels would need
    // 400 starts and 400 lengths, 3200 bytes.
    Bytes cut = sgiHeader(1, 1, 100, 100, 4);
    LoadSGIFile(r, cut.write("cut.sgi").c_str(), &sink);
    EXPECT_EQ(r.getCode(), 2);
    LoadSGIFile(r, kxtest::scratchPath("none.sgi").c_str(), &sink);
    EXPECT_EQ(r.getCode(), 1);
    EXPECT_STREQ(r.first()->message, "Failed to open file: 2 (2)");
}

namespace {}  // namespace

TEST(PicReader, PacketsAndTheirEncodings) {
    // Our saver's mixed run-length files, read by the peer and by us.
    kxtest::FakePixelSource source(150, 3);
    // The first 140 pixels of a row are equal, more than the 128 that a one-byte run count can
    // express, and the last 10 all differ. One row therefore exercises both long runs and raw
    // packets.
    const int32_t color = source.addChannel("RGB color", kChannelColor, [](int x, int y) {
        return AColor{x < 140 ? 0.5f : x / 150.0f, y / 2.0f, 0.25f, 1};
    });
    // The values cycle through 0, 0.5 and 1, so no two neighbours are equal and the alpha channel
    // offers no runs.
    const int32_t alpha = source.addChannel("Alpha", kChannelAlpha, [](int x, int) {
        return AColor{x % 3 / 2.0f, 0, 0, 1};
    });
    const std::string saved = kxtest::scratchPath("saved.pic");
    ASSERT_TRUE(SavePICFile_pb(saved.c_str(), &source, color, alpha, 0).isOk());
    kxtest::PeerImage peer;
    ASSERT_TRUE(kxtest::peerRead(saved, peer));
    kxtest::Decoded d;
    // These names refer to the members of d, so the loads further down reuse the same sink, info
    // and result.
    auto& [sink, info, r] = d;
    ASSERT_TRUE(kxtest::decode(d, saved.c_str(), LoadImageFile)) << r.toString().c_str();
    EXPECT_EQ(info.channels, 4);
    EXPECT_EQ(info.bytesPerPixel, 4);
    EXPECT_EQ(info.reserved, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 150; ++x) {
            const uint32_t p = sink.packedAt(x, y);
            ASSERT_EQ((p >> 16) & 255, uint32_t(peer.at(x, y, 0))) << x << "," << y;
            ASSERT_EQ(p >> 24, uint32_t(peer.at(x, y, 3))) << x << "," << y;
        }

    // RGB only, raw; then a 128 run with a 16-bit count and a pure run-length alpha.
    Bytes raw = picHeader(2, 1, {{0, 8, 0, 0xE0}});
    raw.u8(1).u8(2).u8(3).u8(4).u8(5).u8(6);
    LoadPICFile(r, raw.write("rgb.pic").c_str(), &sink);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(sink.packedAt(1, 0), 0x00040506u);  // alpha 0
    Bytes mixed = picHeader(5, 1, {{1, 8, 2, 0xE0}, {0, 8, 1, 0x10}});
    // A count byte of 128 is followed by a 16-bit count, here 3 pixels of 9, 8, 7. Above 128 the
    // run is the byte less 127, so 129 means 2 pixels of 1, 2, 3, and 3 + 2 fills the row of 5.
    mixed.u8(128).be16(3).u8(9).u8(8).u8(7).u8(129).u8(1).u8(2).u8(3);  // 3 + 2 pixels
    mixed.u8(5).u8(0x80);                                               // alpha run of 5
    LoadPICFile(r, mixed.write("mixed.pic").c_str(), &sink);
    ASSERT_TRUE(r.isOk());
    // Pixel 2 is the last of the first run and pixel 4 the last of the second, so a count that is
    // off by one shows up here. Both take alpha 0x80 from the second packet.
    EXPECT_EQ(sink.packedAt(2, 0), 0x80090807u);
    EXPECT_EQ(sink.packedAt(4, 0), 0x80010203u);

    // Errors: packet size 16, other channel bits, a run past the row, the end of the file.
    struct Case {
        Bytes bytes;
        // Code 5 is for packet descriptions the reader does not support, 2 for data that do not
        // fit. In a row of 2 pixels, a pure run of 3 and a mixed run of 130 - 127 = 3 are both too
        // long. Nine bytes end just inside the second row of 8, and the chained packet with
        // nothing after it ends the file within the header.
        int code;
    } cases[] = {{picHeader(2, 1, {{0, 16, 0, 0xE0}}), 5},
                 {picHeader(2, 1, {{0, 8, 0, 0xE8}}), 5},
                 {picHeader(2, 1, {{0, 8, 0x12, 0xE0}}), 5},
                 {picHeader(2, 1, {{0, 8, 1, 0x80}}).u8(3).u8(1), 2},
                 {picHeader(2, 1, {{0, 8, 2, 0x80}}).u8(130).u8(1), 2},
                 {picHeader(2, 2, {{0, 8, 0, 0xF0}}).zeros(9), 2},
                 {picHeader(2, 2, {{1, 8, 0, 0xF0}}), 2},
                 {picHeader(2, 2, {{0, 8, 3, 0xF0}}), 5}};
    int i = 0;
    for (Case& c : cases) {
        // Cleared before the load, because the successful loads above may have left it set and the
        // check below would then blame this case.
        sink.allocated = false;
        LoadPICFile(r, c.bytes.write("e" + std::to_string(i) + ".pic").c_str(), &sink);
        EXPECT_EQ(r.getCode(), c.code) << i;
        EXPECT_FALSE(sink.allocated) << i;  // nothing is kept
        ++i;
    }
    Bytes magic = picHeader(2, 1, {{0, 8, 0, 0xE0}});
    // The "PICT" mark starts at byte 88, after the 4-byte magic, the 4-byte version and the
    // 80-byte comment, so this spoils its second letter.
    magic.b[89] = 'X';
    LoadPICHeader(r, magic.write("magic.pic").c_str(), &info);
    EXPECT_EQ(r.getCode(), 3);
}

namespace {

uint32_t cc(const char* s) {
    // The first character goes into the lowest byte, as a little-endian file stores it: "DXT1"
    // becomes 0x31545844. The string must have at least four characters, and plain ASCII ones,
    // since a negative char would spread its sign into the higher bytes.
    return uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
}

}  // namespace

TEST(DdsReader, BlockAndMaskFormats) {
    // 6 x 6 DXT1: four blocks, the right and bottom ones with 2 columns and rows inside.
    Bytes dxt1 = ddsHeader(6, 6, 4, cc("DXT1"));
    // c0 is greater than c1, which selects the mode with four colours. The byte 0xE4 holds the
    // indices 0, 1, 2, 3 from its low bits up. Shifting by one index per block makes the second
    // block start with 1, 2, 3, 0, so blocks put in the wrong place differ from the peer's
    // picture.
    for (int block = 0; block < 4; ++block) dxt1.le16(0xF800).le16(0x001F).le32(0xE4E4E4E4u >> (block * 2));
    const std::string dxt1Path = dxt1.write("d1.dds");
    kxtest::Decoded d;
    auto& [sink, info, r] = d;
    ASSERT_TRUE(kxtest::decode(d, dxt1Path.c_str(), LoadImageFile)) << r.toString().c_str();
    // Four blocks decode to 64 pixels, and only the 36 inside the image may reach the sink.
    EXPECT_EQ(sink.writtenCount(), 36);
    EXPECT_EQ(info.channels, 3);
    // The factor is 1 / 0xF800: the masked red bits are scaled where they stand, without a shift,
    // and full red gives 1.
    expectColor(sink.at(0, 0), 0xF800 * 1.5751008e-5f, 0, 0, 1, "c0");
    expectColor(sink.at(1, 0), 0, 0, 1, 1, "c1");
    expectColor(sink.at(2, 0), 2 * 0xF800 * 1.5751008e-5f * 0.33333334f, 0, 0.33333334f, 1, "2/3 c0");
    kxtest::PeerImage peer;
    ASSERT_TRUE(kxtest::peerRead(dxt1Path, peer));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_NEAR(sink.at(x, y).r * 255, peer.at(x, y, 0), 1.5) << x << "," << y;

    // c0 == c1: three colours, index 3 transparent black. The size field may hold the magic.
    Bytes three = ddsHeader(4, 4, 4, cc("DXT1"), 0, 0, 0, 0, 0, cc("DDS "));
    // The lowest index byte is 0xF2, which gives pixel 0 index 2, pixel 1 index 0 and pixel 2
    // index 3. Index 2 is the mean of two equal colours, hence still full green.
    three.le16(0x07E0).le16(0x07E0).le32(0xFFFFFFF2u);
    LoadDDSFile(r, three.write("d3.dds").c_str(), &sink);
    ASSERT_TRUE(r.isOk());
    expectColor(sink.at(0, 0), 0, 0x07E0 * 0.0004960318f, 0, 1, "index 2 half way");
    expectColor(sink.at(2, 0), 0, 0, 0, 0, "index 3");

    // DXT5 interpolated alpha and DXT3 explicit alpha; DXT2 divides the colour by alpha.
    Bytes dxt5 = ddsHeader(4, 4, 4, cc("DXT5"));
    dxt5.u8(255).u8(0).u8(0x08).zeros(5).le16(0xFFFF).le16(0xFFFF).le32(
        0);  // pixel 1: index 1 = a1, pixel 0: a0
    LoadDDSFile(r, dxt5.write("d5.dds").c_str(), &sink);
    ASSERT_TRUE(r.isOk());
    EXPECT_FLOAT_EQ(sink.at(0, 0).a, 1.0f);
    EXPECT_FLOAT_EQ(sink.at(1, 0).a, 0.0f);
    EXPECT_NEAR(sink.at(0, 0).r, 1.0f, 1e-6);
    Bytes dxt2 = ddsHeader(4, 4, 4, cc("DXT2"));
    // Explicit alpha takes 4 bits a pixel from the low end, so pixel 0 has 8 / 15 = 0.533 and
    // pixel 1 has 0. The stored red is 0x8000 / 0xF800 = 0.516, and pixel 0 must come back as
    // 0.516 / 0.533 = 0.968.
    dxt2.le16(0x0008).zeros(6).le16(0x8000).le16(0x8000).le32(0);
    LoadDDSFile(r, dxt2.write("d2.dds").c_str(), &sink);
    ASSERT_TRUE(r.isOk());
    EXPECT_NEAR(sink.at(0, 0).a, 8 * 0.06666667f, 1e-6);
    EXPECT_NEAR(sink.at(0, 0).r, 0x8000 * 1.5751008e-5f / (8 * 0.06666667f), 1e-5);
    EXPECT_NEAR(sink.at(1, 0).r, 0x8000 * 1.5751008e-5f, 1e-6);  // alpha 0: not divided

    // Masks: alpha only, 16-bit 565 RGB, luminance with alpha, A2B10G10R10.
    Bytes alphaOnly = ddsHeader(2, 1, 2, 0, 8, 0, 0, 0, 0xFF);
    alphaOnly.u8(0x33).u8(0xFF);
    LoadDDSFile(r, alphaOnly.write("a8.dds").c_str(), &sink, &info);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(info.channels, 1);
    expectColor(sink.at(0, 0), 0, 0, 0, 0.2f, "alpha only");
    Bytes lum = ddsHeader(1, 1, 0x20001, 0, 16, 0x00FF, 0, 0, 0xFF00);
    // The low byte is the luminance 0x40 and the high byte the alpha 0x80. Alpha is expected as
    // 0x8000 / 0xFF00, about 0.502, the same as 0x80 / 0xFF.
    lum.le16(0x8040);
    LoadDDSFile(r, lum.write("la.dds").c_str(), &sink, &info);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(info.channels, 2);
    expectColor(sink.at(0, 0), 0x40 / 255.0f, 0x40 / 255.0f, 0x40 / 255.0f, 0x8000 / float(0xFF00), "lum");
    // The masks name the low ten bits red, yet the reader is expected to deliver them as blue for
    // this layout.
    Bytes packed = ddsHeader(1, 1, 0x41, 0, 32, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000);
    packed.le32(0xC00003FFu);  // the low ten bits: blue once the masks are swapped
    LoadDDSFile(r, packed.write("a2.dds").c_str(), &sink);
    ASSERT_TRUE(r.isOk());
    expectColor(sink.at(0, 0), 0, 0, 1, 1, "swapped masks");

    // Wide formats by number.
    Bytes f32 = ddsHeader(1, 1, 4, 116);
    // 2.5 and -1 lie outside 0 to 1, so a reader that clamped float pixels would fail here.
    const float v[4] = {2.5f, -1, 0.25f, 1};
    for (float x : v) {
        uint32_t bits;
        std::memcpy(&bits, &x, 4);
        f32.le32(bits);
    }
    LoadDDSFile(r, f32.write("f.dds").c_str(), &sink);
    ASSERT_TRUE(r.isOk());
    expectColor(sink.at(0, 0), 2.5f, -1, 0.25f, 1, "float");
    Bytes h16 = ddsHeader(1, 1, 4, 113);
    h16.le16(0x3C00).le16(0x0001).le16(0xC000).le16(0x3800);  // 1, denormal, -2, 0.5
    LoadDDSFile(r, h16.write("h.dds").c_str(), &sink);
    ASSERT_TRUE(r.isOk());
    expectColor(sink.at(0, 0), 1, 0, -2, 0.5f, "half");
    Bytes u16 = ddsHeader(1, 1, 4, 36);
    u16.le16(65535).le16(0).le16(32768).le16(65535);
    LoadDDSFile(r, u16.write("u.dds").c_str(), &sink);
    ASSERT_TRUE(r.isOk());
    expectColor(sink.at(0, 0), 1, 0, 32768 / 65535.0f, 1, "u16");
}

TEST(DdsReader, UnusableFiles) {
    struct Case {
        Bytes bytes;
        // Code 3 marks files that are damaged or too short, code 5 intact ones in a format that is
        // not decoded. With DX10, 20 extra bytes complete the extended header and give 5, while 10
        // leave it cut and give 3. An 8 x 8 DXT1 image needs four blocks of 8 bytes, 32 in all, so
        // 20 are too few.
        int code;
    } cases[] = {
        {ddsHeader(4, 4, 4, cc("DX10")).zeros(20 + 64), 5},  // the extended header: not handled
        {ddsHeader(4, 4, 4, cc("DX10")).zeros(10), 3},
        {ddsHeader(4, 4, 4, cc("ATI2")).zeros(64), 5},
        {ddsHeader(4, 4, 0x40, 0, 12, 1, 2, 4, 0), 5},
        {ddsHeader(4, 4, 4, cc("DXT1"), 0, 0, 0, 0, 0, 100), 3},
        {ddsHeader(8, 8, 4, cc("DXT1")).zeros(20), 3},  // data end early
        {Bytes().text("DDS ").zeros(50), 3},
    };
    int i = 0;
    for (Case& c : cases) {
        kxtest::RecordingSink sink;
        ErrorCode r;
        LoadDDSFile(r, c.bytes.write("bad" + std::to_string(i) + ".dds").c_str(), &sink);
        EXPECT_EQ(r.getCode(), c.code) << i;
        ++i;
    }
    // The description reader checks the header only.
    IMGINFO info;
    ErrorCode r;
    // The same format gives code 5 in the table above, where the pixels are wanted too.
    LoadDDSHeader(r, ddsHeader(4, 4, 4, cc("ATI2")).write("h.dds").c_str(), &info);
    EXPECT_TRUE(r.isOk());
    EXPECT_EQ(info.width, 4);
    kxtest::RecordingSink sink;
    sink.refuseAllocate = true;
    // The 8 bytes are the one block a 4 x 4 image needs, so the refused allocation is the only
    // reason left to fail.
    LoadDDSFile(r, ddsHeader(4, 4, 4, cc("DXT1")).zeros(8).write("big.dds").c_str(), &sink);
    EXPECT_EQ(r.getCode(), 6);
}
