#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/test_support.h"

using namespace TsUtils;
using kxtest::RecordingSink;

namespace {

using kxtest::Bytes;
using kxtest::ddsHeader;

// A BMP with an information header of infoSize bytes (40, or a later version's, its fields
// past the first 40 bytes filled with 0x5a): table entries are blue, green, red and the
// reserved byte (0xXXRRGGBB); the rows are stored as given.
Bytes bmp(int32_t width, int32_t height, int bits, const std::vector<uint32_t>& table,
          const std::vector<uint8_t>& rows, uint32_t colorsUsed = 0, uint32_t infoSize = 40) {
    const uint32_t offset = 14 + infoSize + uint32_t(table.size()) * 4;
    Bytes f;
    f.text("BM").le32(offset + uint32_t(rows.size())).le32(0).le32(offset);
    f.le32(infoSize).le32(uint32_t(width)).le32(uint32_t(height)).le16(1).le16(uint32_t(bits)).le32(0);
    f.le32(uint32_t(rows.size())).le32(2835).le32(2835).le32(colorsUsed).le32(0);
    for (uint32_t i = 40; i < infoSize; ++i) f.u8(0x5a);
    for (uint32_t c : table) f.le32(c);
    f.b.insert(f.b.end(), rows.begin(), rows.end());
    return f;
}

// Palette indices (top row first) as bottom-up rows of the given depth, padded to 4 bytes.
std::vector<uint8_t> indexRows(int width, int height, int bits, const std::vector<int>& indices) {
    const size_t rowBytes = (size_t(bits) * width + 31) / 32 * 4;
    std::vector<uint8_t> rows(rowBytes * height, 0);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = rows.data() + rowBytes * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const int bit = x * bits;
            row[bit / 8] |= uint8_t(indices[size_t(y) * width + x] << (8 - bits - bit % 8));
        }
    }
    return rows;
}

constexpr uint32_t kDxt1 = 0x31545844, kDxt5 = 0x35545844;

// The file as the image tool reads it, with the channels expected, and as our reader decodes it,
// of the same size.
::testing::AssertionResult readByBoth(const std::string& path, int channels, kxtest::PeerImage& peer,
                                      kxtest::Decoded& d) {
    std::string log;
    if (!kxtest::peerRead(path, peer, &log)) return ::testing::AssertionFailure() << "image tool: " << log;
    if (peer.channels != channels)
        return ::testing::AssertionFailure() << "the image tool reads " << peer.channels << " channels";
    auto& [sink, info, r] = d;
    if (!kxtest::decode(d, path.c_str(), LoadBMPFile))
        return ::testing::AssertionFailure() << "our reader: " << r.toString().c_str();
    if (sink.width != peer.width || sink.height != peer.height)
        return ::testing::AssertionFailure() << "our reader reads " << sink.width << "x" << sink.height
                                             << ", the image tool " << peer.width << "x" << peer.height;
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(BmpPalette, ColoursAreOpaqueAndDescribedAsTheImageToolReadsThem) {
    // Windows leaves the fourth byte of every table entry 0; it carries no alpha.
    std::vector<uint32_t> colours16;
    for (uint32_t i = 0; i < 16; ++i) colours16.push_back((i * 0x11u) << 16 | (255 - i * 16) << 8 | i * 7);
    std::vector<uint32_t> colours256;
    for (uint32_t i = 0; i < 256; ++i)
        colours256.push_back((i & 1) << 31 | i << 16 | (i * 3 & 255) << 8 | 17);
    struct Case {
        const char* name;
        int bits;
        std::vector<uint32_t> table;
        uint32_t colorsUsed;
        int channels;  // what the image tool reads
    } cases[] = {
        {"1 bit", 1, {0x00204060u, 0x00ff8000u}, 0, 3},
        {"1 bit black and white", 1, {0x00000000u, 0x00ffffffu}, 0, 3},
        {"4 bits grey", 4, {0x00000000u, 0x00808080u}, 2, 3},
        {"4 bits", 4, colours16, 0, 3},
        {"4 bits, 5 used", 4, {0x00102030u, 0x7f405060u, 0x00708090u, 0xffa0b0c0u, 0x00d0e0f0u}, 5, 3},
        {"8 bits", 8, colours256, 0, 3},
        {"8 bits grey", 8, {0x00000000u, 0x00505050u, 0x00c8c8c8u}, 3, 1},
    };
    const int width = 7, height = 3;
    for (const Case& c : cases) {
        std::vector<int> indices;
        for (int i = 0; i < width * height; ++i) indices.push_back((i * 5 + 1) % int(c.table.size()));
        const std::string path =
            bmp(width, height, c.bits, c.table, indexRows(width, height, c.bits, indices), c.colorsUsed)
                .write(std::to_string(c.bits) + "_" + std::to_string(c.table.size()) + ".bmp");
        kxtest::PeerImage peer;
        kxtest::Decoded d;
        ASSERT_TRUE(readByBoth(path, c.channels, peer, d)) << c.name;
        auto& [sink, info, r] = d;
        kxtest::expectPackedAsPeer(sink, peer, c.name, [](int, int) { return 255; });

        // The description is the one the image load gives, before any pixel is read.
        IMGINFO header;
        LoadBMPHeader(r, path.c_str(), &header);
        ASSERT_TRUE(r.isOk()) << c.name << " " << r.toString().c_str();
        EXPECT_EQ(header.width, width) << c.name;
        EXPECT_EQ(header.height, height) << c.name;
        EXPECT_EQ(header.channels, peer.channels) << c.name;
        EXPECT_EQ(header.bitsPerPixel, 8 * peer.channels) << c.name;
        EXPECT_EQ(std::memcmp(&header, &info, sizeof info), 0) << c.name;
    }
}

// The colour table follows the whole information header, also the longer ones of the later
// versions, as the image tool reads them.
TEST(BmpPalette, TheTableFollowsALongerInformationHeader) {
    const std::vector<uint32_t> table = {0x00102030, 0x00405060, 0x00708090, 0x00a0b0c0};
    const std::vector<int> indices = {0, 1, 2, 3, 3, 2, 1, 0};
    for (const uint32_t infoSize : {40u, 108u, 124u}) {
        SCOPED_TRACE(infoSize);
        const Bytes file = bmp(4, 2, 4, table, indexRows(4, 2, 4, indices), 4, infoSize);
        const std::string path = kxtest::scratchPath("long_header.bmp");
        kxtest::writeBytes(path, file.b);
        kxtest::PeerImage peer;
        std::string log;
        ASSERT_TRUE(kxtest::peerRead(path, peer, &log)) << log;
        for (const bool fromFile : {false, true}) {
            RecordingSink sink;
            ErrorCode r;
            if (fromFile)
                LoadBMPFile(r, path.c_str(), &sink);
            else
                LoadBMPArray(r, file.b.data(), int64_t(file.b.size()), &sink);
            ASSERT_TRUE(r.isOk()) << r.toString().c_str();
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 4; ++x) {
                    EXPECT_EQ(sink.packedAt(x, y), 0xff000000u | table[size_t(indices[size_t(4 * y + x)])])
                        << x << "," << y;
                    const uint32_t c = sink.packedAt(x, y);
                    EXPECT_EQ(double((c >> 16) & 255), peer.at(x, y, 0)) << x << "," << y;
                    EXPECT_EQ(double(c & 255), peer.at(x, y, 2)) << x << "," << y;
                }
        }
    }
}

TEST(BmpPalette, ReadsThePaletteFilesOfTheImageTool) {
    // One 8-bit channel is written as a palette image with a grey ramp.
    const std::string path = kxtest::scratchPath("grey.bmp");
    ASSERT_EQ(
        kxtest::runCommand("oiiotool --pattern fill:topleft=0:topright=0.3:bottomleft=0.6:bottomright=1 "
                           "9x5 1 -d uint8 -o " +
                           kxtest::quote(path)),
        0);
    const std::vector<uint8_t> bytes = kxtest::readBytes(path);
    ASSERT_GT(bytes.size(), 30u);
    ASSERT_EQ(bytes[28], 8) << "a palette file";
    kxtest::PeerImage peer;
    ASSERT_TRUE(kxtest::peerRead(path, peer));
    RecordingSink sink;
    IMGINFO info, header;
    ErrorCode r;
    LoadBMPArray(r, bytes.data(), int64_t(bytes.size()), &sink, &info);
    ASSERT_TRUE(r.isOk()) << r.toString().c_str();
    for (int y = 0; y < peer.height; ++y)
        for (int x = 0; x < peer.width; ++x)
            EXPECT_EQ(sink.packedAt(x, y), 0xff000000u + uint32_t(peer.at(x, y, 0)) * 0x010101u)
                << x << "," << y;
    LoadBMPArrayHeader(r, bytes.data(), int64_t(bytes.size()), &header);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(header.channels, 1);
    EXPECT_EQ(header.channels, peer.channels);
    EXPECT_EQ(std::memcmp(&header, &info, sizeof info), 0);
}

namespace {

// A BMP of 16- or 32-bit pixels (top row first) whose masks (red, green, blue and alpha) lie
// after the first version's 40-byte header or inside a later version's longer one.
Bytes maskedBmp(int width, int height, int bits, uint32_t compression, uint32_t infoSize,
                const std::vector<uint32_t>& masks, const std::vector<uint32_t>& pixels) {
    const uint32_t rowBytes = uint32_t(bits * width + 31) / 32 * 4;
    const uint32_t offset = 14 + infoSize + (infoSize == 40 ? uint32_t(masks.size()) * 4 : 0);
    Bytes f;
    f.text("BM").le32(offset + rowBytes * uint32_t(height)).le32(0).le32(offset);
    f.le32(infoSize)
        .le32(uint32_t(width))
        .le32(uint32_t(height))
        .le16(1)
        .le16(uint32_t(bits))
        .le32(compression);
    f.le32(rowBytes * uint32_t(height)).le32(2835).le32(2835).le32(0).le32(0);
    for (uint32_t m : masks) f.le32(m);
    if (infoSize > 40) f.zeros(infoSize - 40 - masks.size() * 4);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t v = pixels[size_t(y) * width + x];
            if (bits == 16)
                f.le16(v);
            else
                f.le32(v);
        }
        f.zeros(rowBytes - uint32_t(bits / 8 * width));
    }
    return f;
}

}  // namespace

// The 32-bit BMP with alpha that image tools save (masks in a 124-byte header) and 16-bit BMPs,
// 5-6-5 through masks or 5-5-5 without, read as the image tool reads them.
TEST(BmpMasks, PixelsThroughColourMasksReadAsTheImageToolReadsThem) {
    struct Case {
        const char* name;
        int bits;
        uint32_t compression;  // 0 plain, 3 through masks
        uint32_t infoSize;
        std::vector<uint32_t> masks;
        int channels;  // what the image tool reads
    } cases[] = {
        {"32 bits with alpha", 32, 3, 124, {0x00ff0000u, 0x0000ff00u, 0x000000ffu, 0xff000000u}, 4},
        {"16 bits 5-6-5", 16, 3, 40, {0xf800u, 0x07e0u, 0x001fu}, 3},
        {"16 bits 5-6-5 in a 124-byte header", 16, 3, 124, {0xf800u, 0x07e0u, 0x001fu, 0}, 3},
        {"16 bits 5-5-5 without masks", 16, 0, 40, {}, 3},
    };
    const int width = 5, height = 3;
    std::vector<uint32_t> pixels;
    for (int i = 0; i < width * height; ++i) pixels.push_back(uint32_t(i * 0x3b17 + 0x51) * 0x10001u);
    for (const Case& c : cases) {
        const std::string path =
            maskedBmp(width, height, c.bits, c.compression, c.infoSize, c.masks, pixels).write("masked.bmp");
        kxtest::PeerImage peer;
        kxtest::Decoded d;
        ASSERT_TRUE(readByBoth(path, c.channels, peer, d)) << c.name;
        auto& [sink, info, r] = d;
        kxtest::expectPackedAsPeer(sink, peer, c.name,
                                   [&](int x, int y) { return c.channels == 4 ? peer.at(x, y, 3) : 255; });
        IMGINFO header;
        LoadBMPHeader(r, path.c_str(), &header);
        ASSERT_TRUE(r.isOk()) << c.name << " " << r.toString().c_str();
        EXPECT_EQ(header.channels, c.channels) << c.name;
        EXPECT_EQ(header.bitsPerPixel, 8 * c.channels) << c.name;
        EXPECT_EQ(std::memcmp(&header, &info, sizeof info), 0) << c.name;
    }
}

// Each mask places its channel wherever it lies, a channel of fewer than 8 bits widened by
// repeating its bits; without an alpha mask a pixel is opaque, whatever its spare bits hold.
TEST(BmpMasks, EachMaskPlacesItsChannel) {
    struct Case {
        const char* name;
        int bits;
        uint32_t compression;  // 3 masks, 6 masks with alpha
        std::vector<uint32_t> masks;
        uint32_t pixel;
        uint32_t packed;  // what the reader delivers, 0xAARRGGBB
        int channels;
    } cases[] = {
        {"32 bits, colours in the upper bytes",
         32,
         3,
         {0x0000ff00u, 0x00ff0000u, 0xff000000u},
         0x11223344u,
         0xff332211u,
         3},
        {"16 bits 4-4-4-4", 16, 6, {0x0f00u, 0x00f0u, 0x000fu, 0xf000u}, 0x1234u, 0x11223344u, 4},
        {"16 bits, a 1-bit alpha", 16, 6, {0x7c00u, 0x03e0u, 0x001fu, 0x8000u}, 0xfc1fu, 0xffff00ffu, 4},
        {"32 bits, 10 bits each",
         32,
         3,
         {0x3ff00000u, 0x000ffc00u, 0x000003ffu},
         0x3ff003ffu,
         0xffff00ffu,
         3},
    };
    for (const Case& c : cases) {
        const Bytes file = maskedBmp(2, 1, c.bits, c.compression, 40, c.masks, {c.pixel, c.pixel});
        RecordingSink sink;
        IMGINFO info;
        ErrorCode r;
        LoadBMPArray(r, file.b.data(), int64_t(file.b.size()), &sink, &info);
        ASSERT_TRUE(r.isOk()) << c.name << " " << r.toString().c_str();
        EXPECT_EQ(sink.packedAt(0, 0), c.packed) << c.name;
        EXPECT_EQ(sink.packedAt(1, 0), c.packed) << c.name;
        EXPECT_EQ(info.channels, c.channels) << c.name;
    }
}

// The width and height are 32-bit numbers: a row or a column of more than 65,535 pixels
// keeps its size, where 16 bits of it read a smaller image from the same bytes.
TEST(BmpBounds, SizesBeyondSixteenBitsAreKept) {
    struct Case {
        const char* name;
        int32_t width, height;  // a negative height stores the top row first
    } cases[] = {
        {"a wide row", 70000, 1},
        {"a tall column", 1, 65537},
        {"a tall column, top-down", 1, -65537},
    };
    for (const Case& c : cases) {
        const int32_t rows = c.height < 0 ? -c.height : c.height;
        const size_t rowBytes = (size_t(c.width) * 3 + 3) / 4 * 4;
        // Each pixel's blue byte is its stored row's or column's number modulo 251.
        std::vector<uint8_t> data(rowBytes * size_t(rows), 0);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t x = 0; x < c.width; ++x)
                data[size_t(r) * rowBytes + size_t(x) * 3] = uint8_t((r + x) % 251);
        const Bytes file = bmp(c.width, c.height, 24, {}, data);
        RecordingSink sink;
        IMGINFO info;
        ErrorCode r;
        LoadBMPArray(r, file.b.data(), int64_t(file.b.size()), &sink, &info);
        ASSERT_TRUE(r.isOk()) << c.name << " " << r.toString().c_str();
        ASSERT_EQ(sink.width, c.width) << c.name;
        ASSERT_EQ(sink.height, rows) << c.name;
        EXPECT_EQ(info.width, c.width) << c.name;
        EXPECT_EQ(info.height, rows) << c.name;
        for (int32_t y : {0, rows / 2, rows - 1})
            for (int32_t x : {0, c.width / 2, c.width - 1}) {
                const int32_t stored = c.height < 0 ? y : rows - 1 - y;
                EXPECT_EQ(sink.packedAt(x, y), 0xff000000u | uint32_t((stored + x) % 251))
                    << c.name << " " << x << "," << y;
            }
    }
    // The most negative height describes no image.
    RecordingSink sink;
    ErrorCode r;
    const Bytes none = bmp(1, INT32_MIN, 24, {}, {0, 0, 0, 0});
    LoadBMPArray(r, none.b.data(), int64_t(none.b.size()), &sink);
    EXPECT_EQ(r.getCode(), 3);
    EXPECT_FALSE(sink.allocated);
}

TEST(BmpBounds, ClaimsTheDataCannotBackAreRefusedBeforeAllocating) {
    const std::vector<uint8_t> pixel = {1, 2, 3, 0};
    Bytes beyond = bmp(1, 1, 24, {}, pixel);
    beyond.b[10] = 0xf0;  // the pixel data would start past the end
    struct Case {
        const char* name;
        Bytes file;
        int code;        // of both forms of the image load
        int headerCode;  // of both description forms
    } cases[] = {
        {"zero width", bmp(0, 1, 24, {}, pixel), 3, 3},
        {"zero height", bmp(1, 0, 24, {}, pixel), 3, 3},
        {"negative width", bmp(-1, 1, 24, {}, pixel), 3, 3},
        {"zero-size palette image", bmp(0, 0, 8, {0}, pixel, 1), 3, 3},
        {"rows missing", bmp(1, -3, 24, {}, {1, 2, 3, 0, 4, 5}), 2, 0},
        {"last row short", bmp(3, 2, 32, {}, std::vector<uint8_t>(23)), 2, 0},
        {"huge claim", bmp(32767, -32767, 32, {}, pixel), 2, 0},
        {"huge palette claim", bmp(32767, 32767, 4, {0, 0}, pixel, 2), 2, 0},
        {"data offset past the end", beyond, 2, 0},
    };
    for (const Case& c : cases) {
        const std::string path = c.file.write("hostile.bmp");
        for (int form = 0; form < 2; ++form) {
            RecordingSink sink;
            ErrorCode r;
            if (form == 0)
                LoadBMPArray(r, c.file.b.data(), int64_t(c.file.b.size()), &sink);
            else
                LoadBMPFile(r, path.c_str(), &sink);
            EXPECT_EQ(r.getCode(), c.code) << c.name << (form ? " file" : " memory");
            EXPECT_EQ(sink.sizeCalls, 0) << c.name << (form ? " file" : " memory");
            IMGINFO info;
            if (form == 0)
                LoadBMPArrayHeader(r, c.file.b.data(), int64_t(c.file.b.size()), &info);
            else
                LoadBMPHeader(r, path.c_str(), &info);
            EXPECT_EQ(r.getCode(), c.headerCode) << c.name << (form ? " file header" : " memory header");
        }
    }
}

TEST(DdsBounds, ClaimsTheDataCannotBackAreRefusedBeforeAllocating) {
    struct Case {
        const char* name;
        Bytes file;
        int code;
        int headerCode;
    } cases[] = {
        {"zero width", ddsHeader(0, 4, 4, kDxt1).zeros(8), 3, 3},
        {"zero height", ddsHeader(4, 0, 0x40, 0, 32, 0xff0000, 0xff00, 0xff).zeros(16), 3, 3},
        {"DXT1 blocks missing", ddsHeader(8, 5, 4, kDxt1).zeros(8 * 3), 3, 0},
        {"DXT5 huge claim", ddsHeader(60000, 60000, 4, kDxt5).zeros(16), 3, 0},
        {"masked pixels missing", ddsHeader(3, 3, 0x41, 0, 32, 0xff0000, 0xff00, 0xff, 0xff000000).zeros(32),
         3, 0},
        {"float pixels missing", ddsHeader(2, 2, 4, 116).zeros(63), 3, 0},
        {"huge float claim", ddsHeader(0x7fffffff, 0x7fffffff, 4, 116).zeros(16), 3, 0},
    };
    for (const Case& c : cases) {
        kxtest::expectRefusedUnsized(c.file.write("hostile.dds"), LoadDDSFile, LoadDDSHeader, c.code,
                                     c.headerCode, c.name);
    }
    // Exactly the bytes the image needs are enough.
    Bytes exact = ddsHeader(8, 5, 4, kDxt1);
    for (int block = 0; block < 4; ++block) exact.le16(0xF800).le16(0x001F).le32(0);
    RecordingSink sink;
    ErrorCode r;
    LoadDDSFile(r, exact.write("exact.dds").c_str(), &sink);
    ASSERT_TRUE(r.isOk()) << r.toString().c_str();
    EXPECT_EQ(sink.writtenCount(), 40);
}
