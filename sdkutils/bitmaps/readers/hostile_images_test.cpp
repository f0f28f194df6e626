// Hostile SGI, TGA, PIC, Photoshop and Radiance files: headers that claim more than the file
// holds and files cut short. Each is refused with an error, the claims before the reader sizes
// its sink or reports them; sound files, also those that end exactly at their last byte, still
// read as the image tool reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "sdkutils/bitmaps/fake_pixel_source.h"
#include "sdkutils/bitmaps/image_loader.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/bitmaps/writers/format_savers.h"

using namespace TsUtils;

namespace {

using kxtest::Bytes;

using kxtest::picHeader;
using kxtest::sgiHeader;

Bytes tgaHeaderBytes(int type, int w, int h, int depth, int mapType = 0, int mapLength = 0, int mapBits = 0) {
    Bytes t;
    t.u8(0).u8(mapType).u8(type).le16(0).le16(mapLength).u8(mapBits).le16(0).le16(0);
    t.le16(w).le16(h).u8(depth).u8(0x20);
    return t;
}

Bytes hdrHeader(const char* size) {
    Bytes h;
    h.text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n").text(size).text("\n");
    return h;
}

using FileReader = ErrorCode& (*)(ErrorCode&, const char*, ImgBuffer*, IMGINFO*);

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = kxtest::scratchPath(name);
    kxtest::writeBytes(path, bytes);
    return path;
}

}  // namespace

TEST(HostileImages, ClaimsTheFileCannotBackAreRefusedBeforeTheSinkIsSized) {
    struct Case {
        const char* name;
        FileReader reader;
        Bytes bytes;
        int code;
    } const cases[] = {
        // 14084 x 17769 pixels of 64895 channels in a header alone.
        {"sgi_huge.sgi", LoadSGIFile, sgiHeader(0, 1, 14084, 17769, 64895), 2},
        {"sgi_wide.sgi", LoadSGIFile, sgiHeader(0, 2, 65535, 65535, 3).zeros(4096), 2},
        {"sgi_no_channels.sgi", LoadSGIFile, sgiHeader(0, 1, 65535, 65535, 0), 3},
        {"sgi_no_rows.sgi", LoadSGIFile, sgiHeader(0, 1, 100, 0, 3), 3},
        // Run-length: tables the file cannot hold, a row starting past the end, and a row
        // of 60000 values in two bytes (a run covers at most 127 values).
        {"sgi_rle_tables.sgi", LoadSGIFile, sgiHeader(1, 1, 65535, 65535, 4).zeros(64), 2},
        {"sgi_rle_start.sgi", LoadSGIFile, sgiHeader(1, 1, 8, 1, 1).be32(100000).be32(2).u8(0x08).u8(1), 2},
        {"sgi_rle_row.sgi", LoadSGIFile, sgiHeader(1, 1, 60000, 1, 1).be32(520).be32(2).u8(0x7f).u8(1), 2},
        // TGA (sizes below 32768, which content detection takes): raw pixels, run-length
        // packets (at most 128 pixels each) and a colour map.
        {"tga_raw.tga", LoadTGAFile, tgaHeaderBytes(2, 30000, 30000, 32).zeros(100), 2},
        {"tga_rle.tga", LoadTGAFile, tgaHeaderBytes(10, 30000, 30000, 24).repeat(250, {0xff, 1, 2, 3}), 2},
        {"tga_map.tga", LoadTGAFile, tgaHeaderBytes(1, 1, 1, 8, 1, 65535, 32).zeros(8), 2},
        // PIC: raw rows, mixed run-length rows (at least 4 bytes a row), no channels at all.
        {"pic_raw.pic", LoadPICFile, picHeader(65535, 65535, {{0, 8, 0, 0xF0}}).zeros(10), 2},
        {"pic_mixed.pic", LoadPICFile,
         picHeader(65535, 65535, {{0, 8, 2, 0xE0}}).repeat(100, {128, 255, 255, 1, 2, 3}), 2},
        {"pic_no_channels.pic", LoadPICFile, picHeader(65535, 65535, {{0, 8, 0, 0}}), 3},
        // Radiance: flat and run-length scanlines (two bytes per 127 values and channel).
        {"hdr_rle.hdr", LoadHDRFile, hdrHeader("-Y 30000 +X 30000").repeat(64, {2, 2, 0x75, 0x30}), 2},
        {"hdr_flat.hdr", LoadHDRFile, hdrHeader("-Y 20000 +X 5").zeros(400), 2},
        {"hdr_largest.hdr", LoadHDRFile, hdrHeader("-Y 2147483647 +X 2147483647").zeros(64), 2},
        {"hdr_negative.hdr", LoadHDRFile, hdrHeader("-Y -5 +X 10"), 3},
        {"hdr_zero.hdr", LoadHDRFile, hdrHeader("-Y 10 +X 0"), 3},
    };
    for (const Case& c : cases) {
        const std::string path = writeFile(c.name, c.bytes.b);
        kxtest::RecordingSink sink;
        sink.refuseAllocate = true;  // a reader that gets as far as allocating answers 4
        ErrorCode r;
        c.reader(r, path.c_str(), &sink, nullptr);
        EXPECT_EQ(r.getCode(), c.code) << c.name << ": " << r.toString().c_str();
        EXPECT_EQ(sink.sizeCalls, 0) << c.name;
        // Through the loader table too: content detection finds the same reader again.
        kxtest::RecordingSink viaTable;
        viaTable.refuseAllocate = true;
        LoadImageFile(r, path.c_str(), &viaTable);
        EXPECT_EQ(r.getCode(), c.code) << c.name << " through the loader table";
    }
}

namespace {

using HeaderReader = ErrorCode& (*)(ErrorCode&, const char*, IMGINFO*);

// A Photoshop document of w x h with empty colour-mode, resource and layer sections, then the
// merged data's compression and the bytes given.
Bytes psdFile(int channels, int w, int h, int mode, int compression, const Bytes& data) {
    Bytes p;
    p.text("8BPS").be16(1).zeros(6).be16(channels).be32(h).be32(w).be16(8).be16(mode);
    p.be32(0).be32(0).be32(0).be16(compression).add(data.b);
    return p;
}

}  // namespace

// The description readers check the header's claims against the file as the image readers do,
// and report nothing the file cannot back; sound files still describe themselves.
TEST(HostileImages, DescriptionsStateOnlyWhatTheFileHolds) {
    struct Case {
        const char* name;
        HeaderReader reader;
        Bytes bytes;
        int code;  // 0: a sound file, described
    } const cases[] = {
        {"sgi_huge.sgi", LoadSGIHeader, sgiHeader(0, 1, 14084, 17769, 64895), 2},
        {"sgi_wide.sgi", LoadSGIHeader, sgiHeader(0, 2, 65535, 65535, 3).zeros(4096), 2},
        {"sgi_rle_tables.sgi", LoadSGIHeader, sgiHeader(1, 1, 65535, 65535, 4).zeros(64), 2},
        {"sgi_no_channels.sgi", LoadSGIHeader, sgiHeader(0, 1, 65535, 65535, 0), 3},
        {"sgi_three_bytes.sgi", LoadSGIHeader, sgiHeader(0, 3, 4, 3, 1).zeros(36), 3},
        {"sgi_sound.sgi", LoadSGIHeader, sgiHeader(0, 1, 4, 3, 3).zeros(36), 0},
        {"tga_raw.tga", LoadTGAHeader, tgaHeaderBytes(2, 30000, 30000, 32).zeros(100), 2},
        {"tga_map.tga", LoadTGAHeader, tgaHeaderBytes(1, 1, 1, 8, 1, 65535, 32).zeros(8), 2},
        {"tga_type.tga", LoadTGAHeader, tgaHeaderBytes(7, 4, 3, 24).zeros(36), 3},
        {"tga_no_depth.tga", LoadTGAHeader, tgaHeaderBytes(2, 4, 3, 0).zeros(36), 3},
        {"tga_sound.tga", LoadTGAHeader, tgaHeaderBytes(2, 4, 3, 24).zeros(36), 0},
        {"pic_raw.pic", LoadPICHeader, picHeader(65535, 65535, {{0, 8, 0, 0xF0}}).zeros(10), 2},
        {"pic_no_channels.pic", LoadPICHeader, picHeader(65535, 65535, {{0, 8, 0, 0}}), 3},
        {"pic_sound.pic", LoadPICHeader, picHeader(4, 3, {{0, 8, 0, 0xE0}}).zeros(36), 0},
        // 30000 x 30000 RGB: raw data of 100 bytes, run-length counts of one row.
        {"psd_raw.psd", LoadPSDHeader, psdFile(3, 30000, 30000, 3, 0, Bytes().zeros(100)), 2},
        {"psd_counts.psd", LoadPSDHeader, psdFile(3, 30000, 30000, 3, 1, Bytes().be16(2).u8(0x81).u8(0)), 2},
        {"psd_channels.psd", LoadPSDHeader, psdFile(1, 4, 3, 3, 0, Bytes().zeros(12)), 3},
        {"psd_sound.psd", LoadPSDHeader, psdFile(3, 4, 3, 3, 0, Bytes().zeros(36)), 0},
    };
    for (const Case& c : cases) {
        const std::string path = writeFile(c.name, c.bytes.b);
        for (HeaderReader reader : {c.reader, LoadImageHeader}) {
            IMGINFO info;
            info.width = -7;
            ErrorCode r;
            reader(r, path.c_str(), &info);
            EXPECT_EQ(r.isOk() ? 0 : r.getCode(), c.code) << c.name << ": " << r.toString().c_str();
            if (c.code) {
                EXPECT_LE(info.width, 0) << c.name;  // left alone, or cleared by the front door
            } else {
                EXPECT_EQ(info.width, 4) << c.name;
                EXPECT_EQ(info.height, 3) << c.name;
            }
        }
    }
}

namespace {

// Reads path with reader into sink; the error code, 0 for success.
int loadInto(FileReader reader, const std::string& path, kxtest::RecordingSink& sink) {
    ErrorCode r;
    reader(r, path.c_str(), &sink, nullptr);
    EXPECT_FALSE(sink.outOfBounds) << path;
    return r.isOk() ? 0 : r.getCode();
}

// The file's first n bytes as a new file.
std::string cutFile(const std::string& path, size_t n, const std::string& name) {
    std::vector<uint8_t> bytes = kxtest::readBytes(path);
    bytes.resize(std::min(n, bytes.size()));
    return writeFile(name, bytes);
}

void expectMatchesPeer(const kxtest::RecordingSink& sink, const std::string& path, bool packed) {
    kxtest::PeerImage peer;
    ASSERT_TRUE(kxtest::peerRead(path, peer)) << path;
    ASSERT_EQ(sink.width, peer.width) << path;
    ASSERT_EQ(sink.height, peer.height) << path;
    for (int y = 0; y < peer.height; ++y)
        for (int x = 0; x < peer.width; ++x) {
            // Grey files: one channel gives red, green and blue.
            const int g = peer.channels >= 3 ? 1 : 0, b = peer.channels >= 3 ? 2 : 0;
            if (packed) {
                const uint32_t p = sink.packedAt(x, y);
                ASSERT_EQ((p >> 16) & 255, uint32_t(peer.at(x, y, 0))) << path << " " << x << "," << y;
                ASSERT_EQ((p >> 8) & 255, uint32_t(peer.at(x, y, g))) << path << " " << x << "," << y;
                ASSERT_EQ(p & 255, uint32_t(peer.at(x, y, b))) << path << " " << x << "," << y;
                if (peer.channels == 4) {
                    ASSERT_EQ(p >> 24, uint32_t(peer.at(x, y, 3))) << path;
                }
            } else {
                const AColor& c = sink.at(x, y);
                const float v[3] = {c.r, c.g, c.b};
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(v[k], peer.at(x, y, k), 1e-3 * std::fmax(1.0, std::fabs(peer.at(x, y, k))))
                        << path << " " << x << "," << y;
            }
        }
}

}  // namespace

TEST(HostileImages, CutFilesAreErrorsAndWholeOnesMatchThePeer) {
    const std::string pattern =
        "oiiotool --nosoftwareattrib --pattern fill:topleft=1,0,0,1:topright=0,1,0,0.5:bottomleft=0,0,1,0.25:"
        "bottomright=1,1,1,0 150x21 4 -d uint8 ";
    const std::string sgi = kxtest::scratchPath("peer.sgi"), tga = kxtest::scratchPath("peer.tga"),
                      tgaRle = kxtest::scratchPath("peer_rle.tga"), hdr = kxtest::scratchPath("peer.hdr");
    ASSERT_EQ(kxtest::runCommand(pattern + "-o " + kxtest::quote(sgi) + " -o " + kxtest::quote(tga) +
                                 " --attrib compression rle -o " + kxtest::quote(tgaRle)),
              0);
    ASSERT_EQ(kxtest::runCommand("oiiotool --nosoftwareattrib --pattern fill:topleft=1,0,0:topright=0,1,0:"
                                 "bottomleft=0,0,1:bottomright=4,2,1 150x21 3 -o " +
                                 kxtest::quote(hdr)),
              0);
    // Our own PIC saver writes mixed run-length packets.
    kxtest::FakePixelSource source(150, 21);
    const int32_t color = source.addChannel("RGB color", kChannelColor, [](int x, int y) {
        return AColor{x < 100 ? 0.5f : x / 150.0f, y / 20.0f, 0.25f, 1};
    });
    const int32_t alpha = source.addChannel("Alpha", kChannelAlpha, [](int x, int) {
        return AColor{x % 3 / 2.0f, 0, 0, 1};
    });
    const std::string pic = kxtest::scratchPath("saved.pic");
    ASSERT_TRUE(SavePICFile_pb(pic.c_str(), &source, color, alpha, 0).isOk());
    // A run-length SGI by hand, 40 rows of 130 grey values, ending at its last byte.
    Bytes rle = sgiHeader(1, 1, 130, 40, 1);
    for (uint32_t r = 0; r < 40; ++r) rle.be32(512 + 320 + 6 * r);
    for (uint32_t r = 0; r < 40; ++r) rle.be32(6);
    for (uint32_t r = 0; r < 40; ++r) rle.u8(0x7f).u8(r * 5).u8(0x83).u8(r).u8(2 * r).u8(3 * r);  // 127 + 3
    const std::string sgiRle = writeFile("hand_rle.sgi", rle.b);

    struct Case {
        std::string path;
        FileReader reader;
        bool packed;
        bool trailer;  // a footer after the pixel data: the last byte is not pixel data
    } const cases[] = {{sgi, LoadSGIFile, true, false},  {sgiRle, LoadSGIFile, true, false},
                       {tga, LoadTGAFile, true, true},   {tgaRle, LoadTGAFile, true, true},
                       {hdr, LoadHDRFile, false, false}, {pic, LoadPICFile, true, false}};
    int index = 0;
    for (const Case& c : cases) {
        ++index;
        kxtest::RecordingSink whole;
        ASSERT_EQ(loadInto(c.reader, c.path, whole), 0) << c.path;
        expectMatchesPeer(whole, c.path, c.packed);
        const size_t size = kxtest::readBytes(c.path).size();
        for (size_t keep : {size * 6 / 10, c.trailer ? size * 8 / 10 : size - 1}) {
            kxtest::RecordingSink cut;
            const int code = loadInto(
                c.reader, cutFile(c.path, keep, "cut" + std::to_string(index) + "_" + std::to_string(keep)),
                cut);
            EXPECT_EQ(code, 2) << c.path << " cut to " << keep << " of " << size << " bytes";
        }
    }
    // The raw TGA without its extension area and footer ends at its last pixel: it reads,
    // as the peer reads it.
    const std::vector<uint8_t> stored = kxtest::readBytes(tga);
    ASSERT_GT(stored.size(), 18u);
    const std::string bare = cutFile(tga, 18 + stored[0] + 150 * 21 * 4, "bare.tga");
    kxtest::RecordingSink sink;
    ASSERT_EQ(loadInto(LoadTGAFile, bare, sink), 0);
    expectMatchesPeer(sink, bare, true);
}
