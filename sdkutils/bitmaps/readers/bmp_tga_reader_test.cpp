/*
 * Checks the BMP and TGA readers by feeding them images built byte by byte and reading back the
 * packed ARGB pixels that a recording sink received. BMP cases go mostly through the in-memory
 * entry points, TGA cases through files in a scratch directory. Assertions cover pixels, the image
 * description and the numeric error codes: 1 for a file that does not open, 2 for data that ends
 * early, 3 for a bad format, 4 for null data and 5 for an unsupported form. Some tests compare the
 * result with what an external image tool reads from the same file, so they need that tool to be
 * runnable.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/test_support.h"

using namespace TsUtils;
using kxtest::RecordingSink;

namespace {

using kxtest::Bytes;

// A BMP with the given header fields, colour table and row bytes (already padded).
std::vector<uint8_t> makeBmp(int32_t width, int32_t height, int bits, const std::vector<uint32_t>& colors,
                             const std::vector<uint8_t>& rows, uint32_t colorsUsed = 0,
                             uint32_t compression = 0) {
    // The pixels start after 14 bytes of file header, 40 of information header and 4 for each
    // colour: two colours give 54 + 8 = 62.
    const uint32_t offset = 54 + uint32_t(colors.size()) * 4;
    Bytes b;
    // The file header: signature, total size, four reserved bytes and the offset that the reader
    // later seeks to for the rows.
    b.text("BM").le32(offset + uint32_t(rows.size())).le32(0).le32(offset);
    // A height passed as negative keeps its bits through the cast, so the reader gets the same
    // negative number back and takes the rows as top-down.
    b.le32(40).le32(uint32_t(width)).le32(uint32_t(height)).le16(1).le16(uint32_t(bits)).le32(compression);
    // The twelve zeros are the image size and the two resolutions, which the reader does not look
    // at. A colorsUsed of 0 stands for the full table of 2 to the power of the bit count.
    b.zeros(12).le32(colorsUsed).le32(0);
    for (uint32_t c : colors) b.le32(c);
    return b.add(rows).b;
}

// Builds the 18-byte TGA header. The first byte, the length of the id text, is 0, so the colour
// map or the pixels appended by the caller follow directly. The four zeros are the image origin.
std::vector<uint8_t> tgaHeader(int type, int width, int height, int depth, int descriptor, int mapType = 0,
                               int mapFirst = 0, int mapLength = 0, int mapBits = 0) {
    Bytes h;
    h.u8(0).u8(uint32_t(mapType)).u8(uint32_t(type)).le16(uint32_t(mapFirst)).le16(uint32_t(mapLength));
    h.u8(uint32_t(mapBits)).zeros(4).le16(uint32_t(width)).le16(uint32_t(height));
    return h.u8(uint32_t(depth)).u8(uint32_t(descriptor)).b;
}

// Writes the bytes to one fixed scratch name and loads them from there. Each call replaces the
// previous file, and the last one stays on disk, which the colour map test uses to read the same
// file's header again.
ErrorCode loadTga(const std::vector<uint8_t>& bytes, RecordingSink& sink, IMGINFO* info = nullptr) {
    std::string path = kxtest::scratchPath("image.tga");
    kxtest::writeBytes(path, bytes);
    ErrorCode result;
    LoadTGAFile(result, path.c_str(), &sink, info);
    return result;
}

}  // namespace

// With a positive height the first stored row is the bottom one: for height 2 it lands at y = 2 -
// 1 - 0 = 1. With a negative height it lands at y = 0. The reported height is 2 either way.
TEST(BmpReader, RowOrderFollowsTheSignOfTheHeight) {
    // Two 1-pixel rows: blue then red as stored (BGR bytes, padded to 4).
    std::vector<uint8_t> rows = {0xff, 0, 0, 0, 0, 0, 0xff, 0};
    for (int sign : {1, -1}) {
        RecordingSink sink;
        IMGINFO info;
        auto bytes = makeBmp(1, 2 * sign, 24, {}, rows);
        ErrorCode r;
        LoadBMPArray(r, bytes.data(), int64_t(bytes.size()), &sink, &info);
        ASSERT_TRUE(r.isOk()) << r.toString().c_str();
        const int blueRow = sign > 0 ? 1 : 0;
        EXPECT_EQ(sink.packedAt(0, blueRow), 0xff0000ffu);
        EXPECT_EQ(sink.packedAt(0, 1 - blueRow), 0xffff0000u);
        EXPECT_EQ(info.width, 1);
        EXPECT_EQ(info.height, 2);
        EXPECT_EQ(info.bitsPerPixel, 24);
        EXPECT_EQ(info.channels, 3);
        EXPECT_EQ(info.reserved, 0);
    }
}

// Only bytes 0 and 4 have their top bit set. Pixel 32 lies in byte 32 >> 3 = 4 at shift 7 - (32 &
// 7) = 7, so it is white as pixel 0 is, while pixel 1 is black. Reading at all depends on the row
// size ((33 + 31) / 32) * 4 = 8 matching the data.
TEST(BmpReader, OneBitRowsArePaddedAndStartAtTheTopBit) {
    // 33 pixels need 5 bytes, padded to 8 per row.
    std::vector<uint8_t> rows = {0x80, 0, 0, 0, 0x80, 0, 0, 0};
    auto bytes = makeBmp(33, 1, 1, {0xff000000u, 0x00ffffffu}, rows);
    kxtest::Decoded d;
    auto& [sink, info, r] = d;
    ASSERT_TRUE(kxtest::decode(d, bytes, LoadBMPArray));
    EXPECT_EQ(sink.packedAt(0, 0), 0xffffffffu);  // the table's fourth byte is reserved: opaque
    EXPECT_EQ(sink.packedAt(1, 0), 0xff000000u);
    EXPECT_EQ(sink.packedAt(32, 0), 0xffffffffu);
    EXPECT_EQ(info.channels, 3);  // delivered as RGB
}

TEST(BmpReader, ColourTableFaultsAreContained) {
    // More than 256 colours cannot fit the table.
    {
        auto bytes = makeBmp(1, 1, 8, {}, {0, 0, 0, 0}, 300);
        RecordingSink sink;
        ErrorCode r;
        LoadBMPArray(r, bytes.data(), int64_t(bytes.size()), &sink);
        EXPECT_EQ(r.getCode(), 3);
        // The table is refused before the sink hears of any size, so a failed header leaves the
        // sink untouched.
        EXPECT_EQ(sink.sizeCalls, 0);
    }
    // Indices past the two stored colours read as black.
    {
        // The colours go out as little-endian words, so 0xff445566 is stored as 66 55 44 ff, the
        // blue, green, red and reserved order the reader expects. Index 200 finds the opaque black
        // that the table was filled with before the two stored entries were read.
        auto bytes = makeBmp(2, 1, 8, {0xff112233u, 0xff445566u}, {1, 200, 0, 0}, 2);
        RecordingSink sink;
        ErrorCode r;
        LoadBMPArray(r, bytes.data(), int64_t(bytes.size()), &sink);
        ASSERT_TRUE(r.isOk());
        EXPECT_EQ(sink.packedAt(0, 0), 0xff445566u);
        EXPECT_EQ(sink.packedAt(1, 0), 0xff000000u);
        EXPECT_FALSE(sink.outOfBounds);
    }
}

// Each case stops at a different check. The signature is tested before the information header is
// read, so 14 bytes are enough for the first. The 2-bit image has a complete table but is turned
// down by its bit count. The last declares no colour count, which means 256 entries or 1024 bytes,
// and has none of them.
TEST(BmpReader, Failures) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int code;
    } cases[] = {
        {"not BM", {'X', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3},
        {"short file header", {'B', 'M', 0}, 2},
        {"compressed", makeBmp(1, 1, 24, {}, {0, 0, 0, 0}, 0, 1), 5},
        {"2 bits", makeBmp(1, 1, 2, {0, 0, 0, 0}, {0, 0, 0, 0}), 5},
        {"run-length 16 bits", makeBmp(1, 1, 16, {}, {0, 0, 0, 0}, 0, 1), 5},
        {"short colour table", makeBmp(1, 1, 8, {}, {}), 2},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        ErrorCode r;
        LoadBMPArray(r, c.bytes.data(), int64_t(c.bytes.size()), &sink);
        EXPECT_EQ(r.getCode(), c.code) << c.what;
    }
    RecordingSink sink;
    ErrorCode r;
    // A null pointer is an error of its own even with a count of 10, and the message and location
    // carry the format name and the public function's name that LoadBMPArray passes along.
    LoadBMPArray(r, nullptr, 10, &sink);
    EXPECT_EQ(r.getCode(), 4);
    EXPECT_STREQ(r.first()->message, "Can't read NULL BMP data");
    EXPECT_STREQ(r.first()->location, "LoadBMPArray");
}

// Each 24-bit row of one pixel takes 4 bytes with padding, so three rows need 12 bytes while only
// 6 follow the offset. The comparison with the source's size comes before the sink's allocate
// call.
TEST(BmpReader, EarlyEndIsRefusedBeforeAllocating) {
    // Three rows declared, one and a half stored.
    auto bytes = makeBmp(1, -3, 24, {}, {1, 2, 3, 0, 4, 5});
    RecordingSink sink;
    ErrorCode r;
    LoadBMPArray(r, bytes.data(), int64_t(bytes.size()), &sink);
    EXPECT_EQ(r.getCode(), 2);
    EXPECT_FALSE(sink.allocated);
}

// A 32-bit image without masks is described with four channels and a positive height. The 8-bit
// image has a single black table entry, whose equal bytes make the table grey, so it is described
// as one channel. The same ErrorCode serves all three calls because each load clears it first.
TEST(BmpReader, HeaderFormsDescribeTrueColourAndPalettes) {
    auto rgb = makeBmp(5, -7, 32, {}, std::vector<uint8_t>(5 * 7 * 4));
    IMGINFO info;
    ErrorCode r;
    LoadBMPArrayHeader(r, rgb.data(), int64_t(rgb.size()), &info);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(info.width, 5);
    EXPECT_EQ(info.height, 7);
    EXPECT_EQ(info.channels, 4);
    auto paletted = makeBmp(1, 1, 8, {0}, {0, 0, 0, 0}, 1);
    LoadBMPArrayHeader(r, paletted.data(), int64_t(paletted.size()), &info);
    EXPECT_TRUE(r.isOk());
    EXPECT_EQ(info.channels, 1);
    std::string path = kxtest::scratchPath("header.bmp");
    kxtest::writeBytes(path, rgb);
    LoadBMPHeader(r, path.c_str(), &info);
    EXPECT_TRUE(r.isOk());
}

// The four corner colours differ, so a flipped row order or swapped red and blue would show. The
// odd width of 7 also needs row padding at 24 bits: 21 bytes of pixels fill up to 24.
TEST(BmpReader, ReadsWhatTheImageToolWrites) {
    kxtest::PeerImage peer;
    const std::string path = kxtest::peerPattern(
        "peer.bmp", "fill:topleft=1,0,0:topright=0,1,0:bottomleft=0,0,1:bottomright=1,1,1 7x5 3 -d uint8",
        peer);
    ASSERT_FALSE(path.empty());
    RecordingSink sink;
    ErrorCode r;
    LoadBMPFile(r, path.c_str(), &sink);
    ASSERT_TRUE(r.isOk()) << r.toString().c_str();
    ASSERT_EQ(sink.width, peer.width);
    ASSERT_EQ(sink.height, peer.height);
    kxtest::expectPackedAsPeer(sink, peer, "peer.bmp");
}

// The packet byte's top bit marks a run, and its low seven bits hold the count less one: 0x83 is a
// run of 4, 0x01 two raw pixels. With a width of 3 the run's fourth pixel belongs at (0, 1), so
// the packet state has to survive the end of a row.
TEST(TgaReader, RunLengthPacketsRunAcrossRowEnds) {
    // 3 x 2, top-down: a run of 4 red, then 2 raw pixels.
    auto b = tgaHeader(10, 3, 2, 24, 0x20);
    for (uint8_t v : {0x83, 0, 0, 255, 0x01, 0, 255, 0, 255, 0, 0}) b.push_back(v);
    RecordingSink sink;
    IMGINFO info;
    ErrorCode r = loadTga(b, sink, &info);
    ASSERT_TRUE(r.isOk()) << r.toString().c_str();
    EXPECT_EQ(sink.packedAt(2, 0), 0xffff0000u);
    EXPECT_EQ(sink.packedAt(0, 1), 0xffff0000u);
    EXPECT_EQ(sink.packedAt(1, 1), 0xff00ff00u);
    EXPECT_EQ(sink.packedAt(2, 1), 0xff0000ffu);
    EXPECT_EQ(info.bitsPerPixel, 24);
    EXPECT_EQ(info.channels, 3);
}

// The reader must stop at the last pixel of the image, not at the end of the packet, and an
// overlong run still counts as success.
TEST(TgaReader, RunsLongerThanTheImageAreCut) {
    auto b = tgaHeader(11, 2, 1, 8, 0);
    for (uint8_t v : {0xff, 0x40}) b.push_back(v);  // a run of 128 for 2 pixels
    RecordingSink sink;
    EXPECT_TRUE(loadTga(b, sink).isOk());
    EXPECT_FALSE(sink.outOfBounds);
    EXPECT_EQ(sink.packedAt(1, 0), 0xff404040u);
}

// Bit 0x20 means the top row is stored first, bit 0x10 that pixels run from right to left. With
// neither, the row 1, 2 is at the bottom and the top left is 3; with 0x10 alone the top row 3, 4
// is also mirrored, which gives 4.
TEST(TgaReader, OrientationBits) {
    // 2 x 2 grey pixels 1, 2, 3, 4 as stored.
    struct Case {
        int descriptor;
        uint32_t topLeft;
    } cases[] = {{0x00, 3}, {0x20, 1}, {0x10, 4}, {0x30, 2}};
    for (const Case& c : cases) {
        auto b = tgaHeader(3, 2, 2, 8, c.descriptor);
        for (uint8_t v : {1, 2, 3, 4}) b.push_back(v);
        RecordingSink sink;
        ASSERT_TRUE(loadTga(b, sink).isOk());
        // Multiplying by 0x010101 repeats the grey value in red, green and blue, below an opaque
        // alpha.
        EXPECT_EQ(sink.packedAt(0, 0), 0xff000000u + c.topLeft * 0x010101u) << c.descriptor;
    }
}

// A row takes 8 bytes, so 9 bytes hold one row and the start of the next. The load reports code 2
// but keeps the finished row, whereas a short BMP is refused before allocation.
TEST(TgaReader, EarlyEndKeepsRows) {
    auto b = tgaHeader(2, 2, 3, 32, 0x20);
    for (uint8_t v : {1, 2, 3, 4, 5, 6, 7, 8, 9}) b.push_back(v);
    RecordingSink sink;
    EXPECT_EQ(loadTga(b, sink).getCode(), 2);
    // Bytes 5, 6, 7, 8 are blue, green, red and alpha, which pack to 0x08070605.
    EXPECT_EQ(sink.packedAt(1, 0), 0x08070605u);
    EXPECT_FALSE(sink.wasWritten(0, 1));

    // A run header for two pixels with no colour behind it must also end as a read error.
    auto rle = tgaHeader(10, 4, 1, 24, 0);
    rle.push_back(0x81);
    RecordingSink rleSink;
    EXPECT_EQ(loadTga(rle, rleSink).getCode(), 2);
}

// Colours of 15 and 16 bits (five each of red, green and blue; the top bit an attribute, not
// alpha), in pixels and in colour maps, and 16-bit grey with alpha, read as the
// image tool reads them; a pixel of all ones is white, not transparent black.
TEST(TgaReader, FifteenAndSixteenBitColoursReadAsTheImageToolReadsThem) {
    // The values cover white, black, each pure colour and mixtures, with the top bit both set and
    // clear, so a reader that took that bit for alpha would differ from the tool.
    const std::vector<uint16_t> stored = {0x7fff, 0x0000, 0x7c00, 0x03e0, 0x001f,
                                          0x8421, 0xfc1f, 0x4210, 0x3def};
    const int width = 3, height = 3;
    struct Case {
        const char* name;
        int type, depth, descriptor;  // descriptor 0x20: top row first; low bits: alpha bits
        int channels;                 // what the image tool reads
    } cases[] = {
        {"16 bits", 2, 16, 0x20, 3},
        {"15 bits", 2, 15, 0x20, 3},
        {"16 bits, the descriptor counting an attribute bit", 2, 16, 0x21, 3},
        {"16 bits, run-length", 10, 16, 0x00, 3},
        {"16-bit grey with alpha", 3, 16, 0x28, 2},
        {"a map of 16-bit colours", 1, 8, 0x20, 3},
    };
    for (const Case& c : cases) {
        const bool mapped = c.type == 1;
        Bytes f;
        // A mapped image has 8-bit indices and puts the nine 16-bit colours in its map, with no
        // skipped entries; the other cases store the colours as pixels.
        f.b = mapped ? tgaHeader(1, width, height, 8, c.descriptor, 1, 0, int(stored.size()), 16)
                     : tgaHeader(c.type, width, height, c.depth, c.descriptor);
        if (mapped)
            for (uint16_t v : stored) f.le16(v);
        for (size_t i = 0; i < stored.size(); ++i) {
            if (c.type == 10) f.u8(0);  // a raw packet of one pixel
            // The indices run backwards, from 8 down to 0, so the pixels come out in a different
            // order from the map and a reader that ignored the indices would fail.
            if (mapped)
                f.u8(uint32_t(stored.size() - 1 - i));
            else
                f.le16(stored[i]);
        }
        const std::string path = f.write("sixteen.tga");
        kxtest::PeerImage peer;
        std::string log;
        ASSERT_TRUE(kxtest::peerRead(path, peer, &log)) << c.name << log;
        // The tool's own channel count is checked first, so that a mismatch in the test's
        // expectation is told apart from one in the reader.
        ASSERT_EQ(peer.channels, c.channels) << c.name;

        RecordingSink sink;
        IMGINFO info;
        ErrorCode r;
        LoadTGAFile(r, path.c_str(), &sink, &info);
        ASSERT_TRUE(r.isOk()) << c.name << " " << r.toString().c_str();
        ASSERT_EQ(sink.width, peer.width) << c.name;
        ASSERT_EQ(sink.height, peer.height) << c.name;
        // The callback supplies the alpha to expect: grey with alpha has it in channel 1, and
        // three-channel colour must arrive opaque at 255.
        kxtest::expectPackedAsPeer(sink, peer, c.name, [&](int x, int y) {
            return c.channels == 4 ? peer.at(x, y, 3) : c.channels == 2 ? peer.at(x, y, 1) : 255;
        });
        EXPECT_EQ(info.channels, c.channels) << c.name;
        EXPECT_EQ(info.bitsPerPixel, 8 * c.channels) << c.name;
        IMGINFO header;
        LoadTGAHeader(r, path.c_str(), &header);
        ASSERT_TRUE(r.isOk()) << c.name;
        // The header-only call has to produce the same description as the full load, so callers
        // can size things from either.
        EXPECT_EQ(std::memcmp(&header, &info, sizeof info), 0) << c.name;
    }
}

// The map holds only entries from the first index on, and here the reader passes over one entry of
// three bytes before the two it keeps. Index 1 then selects the second kept entry, 0x40 0x50 0x60,
// which is blue, green, red and packs to 0xff605040.
TEST(TgaReader, ColourMaps) {
    // Map of 2 entries of 24 bits starting after 1 skipped entry; indices 1 and 5.
    auto b = tgaHeader(1, 2, 1, 8, 0x20, 1, 1, 2, 24);
    for (uint8_t v : {9, 9, 9, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 1, 5}) b.push_back(v);
    RecordingSink sink;
    IMGINFO info;
    ASSERT_TRUE(loadTga(b, sink, &info).isOk());
    EXPECT_EQ(sink.packedAt(0, 0), 0xff605040u);
    EXPECT_EQ(sink.packedAt(1, 0), 0u);  // past the map: transparent black
    EXPECT_EQ(info.bitsPerPixel, 24);
    // The description alone gives the map's colours too, not the indices' byte, so that a
    // texture of the file keeps its three channels.
    IMGINFO header;
    ErrorCode r;
    // Reads the file that loadTga left in the scratch directory a few lines above.
    LoadTGAHeader(r, kxtest::scratchPath("image.tga").c_str(), &header);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(header.bitsPerPixel, 24);
    EXPECT_EQ(header.channels, 3);
    EXPECT_EQ(header.bytesPerPixel, 3);

    // The skip of the first entries runs past the end of the file.
    auto skip = tgaHeader(1, 1, 1, 8, 0, 1, 60000, 1, 32);
    RecordingSink s2;
    // Skipping 60000 entries of 4 bytes needs 240000 bytes, and the file ends after its 18-byte
    // header.
    EXPECT_EQ(loadTga(skip, s2).getCode(), 2);
}

// A truncated TGA header counts as a format error, code 3, unlike the short BMP file header, which
// gives 2. Type 4 and a depth of 0 are format errors too.
TEST(TgaReader, HeaderAndFormatFailures) {
    RecordingSink sink;
    EXPECT_EQ(loadTga({0, 0, 2}, sink).getCode(), 3);
    EXPECT_EQ(loadTga(tgaHeader(4, 1, 1, 8, 0), sink).getCode(), 3);
    EXPECT_EQ(loadTga(tgaHeader(2, 1, 1, 0, 0), sink).getCode(), 3);
    auto withId = tgaHeader(2, 1, 1, 8, 0);
    // The id length now claims 50 bytes that the file does not have, so the failure comes from
    // reading past the header.
    withId[0] = 50;
    EXPECT_EQ(loadTga(withId, sink).getCode(), 2);

    // The header alone claims pixels the file does not hold; 2400 runs of 128 pixels do.
    std::string path = kxtest::scratchPath("h.tga");
    std::vector<uint8_t> bytes = tgaHeader(10, 640, 480, 32, 0x28);
    kxtest::writeBytes(path, bytes);
    IMGINFO info;
    ErrorCode r;
    LoadTGAHeader(r, path.c_str(), &info);
    EXPECT_EQ(r.getCode(), 2);
    // A refused header leaves a width of 0 in the description.
    EXPECT_EQ(info.width, 0);
    // Each packet is 0xFF, a run of 128, and one 4-byte pixel; 2400 * 128 = 307200 = 640 * 480, so
    // 12000 bytes cover the whole image.
    for (int run = 0; run < 2400; ++run) bytes.insert(bytes.end(), {0xFF, 1, 2, 3, 4});
    kxtest::writeBytes(path, bytes);
    LoadTGAHeader(r, path.c_str(), &info);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 480);
    EXPECT_EQ(info.bitsPerPixel, 32);
    EXPECT_EQ(info.bytesPerPixel, 4);
    LoadTGAFile(r, kxtest::scratchPath("missing.tga").c_str(), &sink);
    EXPECT_EQ(r.getCode(), 1);
    EXPECT_STREQ(r.first()->location, "LoadTGAFile");
    EXPECT_STREQ(r.first()->message, "Failed to open file: 2 (2)");
}

// Runs once with plain pixels and once with run-length packets. The corners carry alphas of 1,
// 0.5, 1 and 0, so alpha varies over the image and is compared along with the colour.
TEST(TgaReader, ReadsWhatTheImageToolWrites) {
    for (const char* compression : {"none", "rle"}) {
        std::string path = kxtest::scratchPath(std::string("peer_") + compression + ".tga");
        ASSERT_EQ(kxtest::runCommand(
                      "oiiotool --pattern fill:topleft=1,0,0,1:topright=0,1,0,0.5:bottomleft=0,0,1,1:"
                      "bottomright=1,1,1,0 9x4 4 -d uint8 --attrib compression " +
                      std::string(compression) + " -o " + kxtest::quote(path)),
                  0);
        kxtest::PeerImage peer;
        ASSERT_TRUE(kxtest::peerRead(path, peer));
        RecordingSink sink;
        ErrorCode r;
        LoadTGAFile(r, path.c_str(), &sink);
        ASSERT_TRUE(r.isOk()) << r.toString().c_str();
        ASSERT_EQ(sink.width, peer.width);
        for (int y = 0; y < peer.height; ++y)
            for (int x = 0; x < peer.width; ++x) {
                uint32_t c = sink.packedAt(x, y);
                EXPECT_EQ((c >> 16) & 255, peer.at(x, y, 0)) << compression << " " << x << "," << y;
                EXPECT_EQ(c & 255, peer.at(x, y, 2));
                EXPECT_EQ(c >> 24, peer.at(x, y, 3));
            }
    }
}
