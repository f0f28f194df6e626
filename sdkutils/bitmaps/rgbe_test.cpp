/*
 * Checks the RGBE codec at two levels. The lower tests run the header, line and pixel functions on
 * byte strings in memory, with a RecordingSink collecting the decoded pixels and a
 * PVariableBufStream the written bytes. The HdrReader tests go through real files and the image
 * loaders, and trade pictures in both directions with a separate image tool, so that an error
 * shared by the codec's own reader and writer would still show. Expected pixel values are mostly
 * powers of two, which RGBE holds exactly and which can be compared without a tolerance.
 */
#include "sdkutils/bitmaps/rgbe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "sdkutils/base/comma_locale_test.h"
#include "sdkutils/base/mem_streams.h"
#include "sdkutils/bitmaps/image_loader.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/test_support.h"

using namespace TsUtils;
using kxtest::RecordingSink;

namespace {

// Keeps the bytes and the stream over them together for as long as a test reads.
struct Reader {
    explicit Reader(std::string b) : bytes(std::move(b)) {
        // Takes the member's data, since b has been moved from. The size is passed too, so zero
        // bytes in pixel data do not end the input.
        stream.SetBuffer(bytes.data(), int64_t(bytes.size()));
    }
    std::string bytes;
    PBufStream stream;
};

// Built from pointer and size, because pixel bytes may be zero and would cut a C string short.
std::string written(PVariableBufStream& s) {
    return std::string(reinterpret_cast<char*>(s.GetBuffer()), size_t(s.GetSize()));
}

// Takes ints so that bytes above 127 and zeros can be listed as plain numbers; each is narrowed to
// one char.
std::string bytesOf(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s.push_back(char(b));
    return s;
}

// Run-length scanlines of a width x height image decoded into sink: the reader's status.
int decodeRle(const std::string& data, int width, int height, RecordingSink& sink) {
    // The pixel readers do not size their target, so the sink gets its size and storage before the
    // decode.
    Reader r(data);
    sink.setSize(width, height);
    sink.allocate();
    return readRgbePixelsRle(&r.stream, &sink, width, height);
}

}  // namespace

TEST(RgbeHeader, SizeLinesAndInfo) {
    // width and height are what the variables hold afterwards. They start at -1, so the failing
    // cases also prove that readRgbeHeader leaves them alone when no size was parsed.
    struct Case {
        const char* text;
        int width, height, status;
    } cases[] = {
        {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 3\n", 3, 2, 0},
        {"#?RGBE\n\n-Y 4 +X 5\n", 5, 4, 0},  // no FORMAT line
        {"#?RGBE\n\n+X 512 +Y 256\n", 256, 512, 0},
        {"#?RGBE\n\nsize 4 5\n", -1, -1, -1},
        {"#?RGBE\r\n\r\n-Y 1 +X 1\r\n", -1, -1, -1},  // "\r\n" lines never end the header
        {"#?RGBE\nFORMAT", -1, -1, -1},
    };
    for (const Case& c : cases) {
        Reader r(c.text);
        int w = -1, h = -1;
        RgbeHeaderInfo info;
        EXPECT_EQ(readRgbeHeader(&r.stream, &w, &h, &info), c.status) << c.text;
        EXPECT_EQ(w, c.width) << c.text;
        EXPECT_EQ(h, c.height) << c.text;
    }
    // The program name is cut to 15 characters and ends at the space at the latest. The VIEW line
    // is unknown to the reader and must be passed over without ending the header.
    Reader r("#?RADIANCE_PROGRAM_LONG_NAME x\nGAMMA=2.2\nEXPOSURE=0.5\nVIEW= -vtv\n\n-Y 1 +X 1\n");
    RgbeHeaderInfo info;
    int w, h;
    ASSERT_EQ(readRgbeHeader(&r.stream, &w, &h, &info), 0);
    // All three bits are set: 1 for the program type, 2 for gamma, 4 for exposure.
    EXPECT_EQ(info.valid, 7);
    EXPECT_STREQ(info.programType, "RADIANCE_PROGRA");
    EXPECT_FLOAT_EQ(info.gamma, 2.2f);
    EXPECT_FLOAT_EQ(info.exposure, 0.5f);
}

TEST(RgbeHeader, StreamLines) {
    Reader r("ab\rcd\r\nef\n0123456789");
    // Six bytes leave room for four characters a line, just enough for the short lines and too few
    // for the digits.
    char line[6];
    EXPECT_STREQ(readStreamLine(line, 6, &r.stream), "ab\r");
    // The '\n' after this '\r' is swallowed. If it stayed in the stream, the next call would
    // return an empty line instead of "ef\n".
    EXPECT_STREQ(readStreamLine(line, 6, &r.stream), "cd\r");
    EXPECT_STREQ(readStreamLine(line, 6, &r.stream), "ef\n");
    EXPECT_STREQ(readStreamLine(line, 6, &r.stream), "0123");  // cut at size - 2
    EXPECT_STREQ(readStreamLine(line, 6, &r.stream), "4567");
    // "89" is left, but the data ends before a line end or the limit of four, so the partial line
    // is given up.
    EXPECT_EQ(readStreamLine(line, 6, &r.stream), nullptr);  // the end before a line end
}

TEST(RgbePixels, FlatAndRunLengthScanlines) {
    // Width 7 is read flat even though the first pixel looks like a run-length start.
    {
        // Taken as a scanline head, these bytes would announce width 7. Here they are pixel 0, and
        // the six pixels below fill columns 1 to 6.
        std::string data = bytesOf({2, 2, 0, 7});
        for (int i = 0; i < 6; ++i) data += bytesOf({128, 64, 32, 129});
        RecordingSink sink;
        ASSERT_EQ(decodeRle(data, 7, 1, sink), 0);
        EXPECT_EQ(sink.at(1, 0).r, 1.0f);
        EXPECT_EQ(sink.at(6, 0).g, 0.5f);
        EXPECT_EQ(sink.at(6, 0).b, 0.25f);
        EXPECT_EQ(sink.at(6, 0).a, 1.0f);
    }
    // One encoded scanline of width 8: R a run, G literals, B and E runs.
    {
        // The head is 2, 2 and then the width, high byte first: 0 * 256 + 8.
        std::string data = bytesOf({2, 2, 0, 8});
        // A count above 128 is a run of count - 128 copies, so this sets all eight reds to 128.
        data += bytesOf({128 + 8, 128});
        // A count up to 128 announces that many literal bytes; here the eight greens run from 0 to
        // 64.
        data += bytesOf({8, 0, 10, 20, 30, 40, 50, 60, 64});
        // Blue takes two runs of four, so the value changes between columns 3 and 4.
        data += bytesOf({128 + 4, 32, 128 + 4, 0});
        // Exponent 129 in all columns makes each value its mantissa divided by 128: red 1.0, the
        // last green 0.5, the first blues 0.25.
        data += bytesOf({128 + 8, 129});
        RecordingSink sink;
        ASSERT_EQ(decodeRle(data, 8, 1, sink), 0);
        EXPECT_EQ(sink.at(0, 0).r, 1.0f);
        EXPECT_EQ(sink.at(7, 0).g, 0.5f);
        EXPECT_EQ(sink.at(3, 0).b, 0.25f);
        EXPECT_EQ(sink.at(4, 0).b, 0.0f);
        EXPECT_FLOAT_EQ(sink.at(1, 0).g, 10.0f / 128.0f);
    }
    // Each entry breaks in the first scanline of an image 8 wide. 128 + 9 and 9 ask for nine
    // values where the channel holds eight, and the short data has a run count without its value.
    struct Bad {
        const char* what;
        std::string data;
    } bad[] = {
        {"wrong width", bytesOf({2, 2, 0, 9})},
        {"count 0", bytesOf({2, 2, 0, 8, 0, 1})},
        {"run past the channel", bytesOf({2, 2, 0, 8, 128 + 9, 1})},
        {"literal past the channel", bytesOf({2, 2, 0, 8, 9, 1})},
        {"short data", bytesOf({2, 2, 0, 8, 128 + 8})},
    };
    for (const Bad& b : bad) {
        RecordingSink sink;
        errno = 0;
        // The capture must be closed by GetCapturedStderr in the same pass, before the next entry
        // starts a new one.
        testing::internal::CaptureStderr();
        EXPECT_EQ(decodeRle(b.data, 8, 2, sink), -1) << b.what;
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(sink.outOfBounds);
        // A file cut short is told as such, not with the text of an errno of 0.
        EXPECT_EQ(told.find("Success"), std::string::npos) << b.what << ": " << told;
        if (std::string(b.what) == "short data") {
            EXPECT_EQ(told, "RGBE read error: the file ends early\n");
        }
    }
    // A flat file of width 8 whose rows do not start with 2, 2.
    std::string flat;
    // Width 8 allows run-length data, so each row's first four bytes are tested as a head. The
    // zeros fail that test and must still be stored as pixel (0, 0): the count of 16 covers both
    // rows with no pixel lost.
    for (int i = 0; i < 16; ++i) flat += bytesOf({0, 0, 0, 0});
    RecordingSink sink;
    ASSERT_EQ(decodeRle(flat, 8, 2, sink), 0);
    EXPECT_EQ(sink.writtenCount(), 16);
    EXPECT_EQ(sink.at(7, 1).r, 0.0f);
    EXPECT_EQ(sink.at(7, 1).a, 1.0f);
}

TEST(RgbeWriter, HeaderAndPixels) {
    PVariableBufStream out(1024, 0);
    out.Open();
    RgbeHeaderInfo info;
    // Sets all three bits, so gamma and exposure are written even though they hold their defaults.
    info.valid = 7;
    std::strcpy(info.programType, "RGBE");
    ASSERT_EQ(writeRgbeHeader(&out, 3, 2, &info), 0);
    EXPECT_EQ(written(out), "#?RGBE\nGAMMA=1\nEXPOSURE=1\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 3\n");
    PVariableBufStream plain(1024, 0);
    plain.Open();
    // Without info the program type falls back to RGBE and only the FORMAT line follows.
    ASSERT_EQ(writeRgbeHeader(&plain, 1, 1, nullptr), 0);
    EXPECT_EQ(written(plain), "#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n");

    PVariableBufStream px(1024, 0);
    px.Open();
    // 1.0 is 0.5 * 2^1, so the exponent byte is 128 + 1 and the mantissa 0.5 * 256 = 128. Black
    // and 1e-33 both become four zeros. In the last pixel the negative red is stored as 0, and the
    // largest channel, 0.5, gives exponent 128.
    const float rgb[] = {1.0f, 0.5f, 0.25f, 0, 0, 0, 1e-33f, 0, 0, -1.0f, 0.5f, 0.25f};
    ASSERT_EQ(writeRgbePixels(&px, rgb, 4), 0);
    EXPECT_EQ(written(px), bytesOf({128, 64, 32, 129, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 64, 128}));
}

// The header's numbers are the format's, whatever the locale of the thread that reads or
// writes it: under a comma locale "EXPOSURE=0.5" was read as 0 and written as "0,5".
TEST(RgbeHeader, NumbersReadAndWrittenTheSameUnderACommaLocale) {
    locale_t comma = kestrix::testing::newCommaLocale();
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma (de_DE.UTF-8 not installed and not buildable)";
    // The comma locale holds for this thread until it is put back. Results are therefore only
    // stored until then, because a failing ASSERT returns at once and would leave the locale set
    // for later tests.
    const locale_t previous = uselocale(comma);
    Reader r("#?RADIANCE\nGAMMA=2.2\nEXPOSURE=0.5\n\n-Y 1 +X 1\n");
    RgbeHeaderInfo read;
    int w = 0, h = 0;
    const int status = readRgbeHeader(&r.stream, &w, &h, &read);
    PVariableBufStream out(1024, 0);
    out.Open();
    RgbeHeaderInfo info;
    // No program type bit, so the first line must come out as the default "#?RGBE".
    info.valid = RgbeHeaderInfo::kGamma | RgbeHeaderInfo::kExposure;
    info.gamma = 2.2f;
    info.exposure = 0.25f;
    const int wrote = writeRgbeHeader(&out, 1, 1, &info);
    // The old locale comes back before the comma one is freed, since a locale in use must not be
    // freed.
    uselocale(previous);
    freelocale(comma);
    ASSERT_EQ(status, 0);
    EXPECT_FLOAT_EQ(read.gamma, 2.2f);
    EXPECT_FLOAT_EQ(read.exposure, 0.5f);
    ASSERT_EQ(wrote, 0);
    EXPECT_EQ(written(out), "#?RGBE\nGAMMA=2.2\nEXPOSURE=0.25\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n");
}

TEST(RgbeWriter, StreamPrintfLimits) {
    PVariableBufStream out(1024, 0);
    out.Open();
    EXPECT_EQ(streamPrintf(&out, "%s", ""), 0);
    // One character above the longest accepted text of 1023. The size check that follows shows
    // that no cut part was written.
    EXPECT_EQ(streamPrintf(&out, "%s", std::string(1024, 'x').c_str()), -1);
    EXPECT_EQ(out.GetSize(), 0);
    // 1023 is the number printed here, not a length: it makes four characters.
    EXPECT_EQ(streamPrintf(&out, "%d", 1023), 4);
    EXPECT_EQ(written(out), "1023");
}

TEST(HdrReader, FilesThroughTheLoaderTable) {
    std::string path = kxtest::scratchPath("a.hdr");
    std::string data =
        "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 1\n" + bytesOf({128, 64, 32, 129, 0, 0, 0, 0});
    kxtest::writeBytes(path, std::vector<uint8_t>(data.begin(), data.end()));
    kxtest::Decoded d;
    auto& [sink, info, r] = d;
    ASSERT_TRUE(kxtest::decode(d, path.c_str(), LoadImageFile)) << r.toString().c_str();
    EXPECT_EQ(sink.width, 1);
    EXPECT_EQ(sink.height, 2);
    EXPECT_EQ(sink.at(0, 0).r, 1.0f);
    EXPECT_EQ(sink.at(0, 1).r, 0.0f);
    // 32 bits match the four stored bytes of a pixel, 16 bytes the four floats of a decoded one.
    EXPECT_EQ(info.bitsPerPixel, 32);
    EXPECT_EQ(info.bytesPerPixel, 16);
    // A short pixel section keeps the rows read.
    std::string shortPath = kxtest::scratchPath("short.hdr");
    // Drops half of the second pixel, so row 0 is complete and row 1 ends after two of its four
    // bytes.
    std::string cut = data.substr(0, data.size() - 2);
    kxtest::writeBytes(shortPath, std::vector<uint8_t>(cut.begin(), cut.end()));
    LoadHDRFile(r, shortPath.c_str(), &sink);
    EXPECT_EQ(r.getCode(), 2);

    std::string damaged = kxtest::scratchPath("damaged.hdr");
    std::string bad = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\nnot a size\n";
    kxtest::writeBytes(damaged, std::vector<uint8_t>(bad.begin(), bad.end()));
    LoadHDRFile(r, damaged.c_str(), &sink);
    // The same damaged size line gives 3 from the file loader but 2 from the header loader; the
    // codes belong to each function.
    EXPECT_EQ(r.getCode(), 3);
    LoadHDRHeader(r, damaged.c_str(), &info);
    EXPECT_EQ(r.getCode(), 2);
    LoadHDRHeader(r, kxtest::scratchPath("none.hdr").c_str(), &info);
    EXPECT_EQ(r.getCode(), 1);
    EXPECT_STREQ(r.first()->location, "LoadHDRHeader");
}

TEST(HdrReader, ReadsWhatTheImageToolWrites) {
    kxtest::PeerImage peer;
    const std::string path = kxtest::peerPattern(
        "peer.hdr", "fill:topleft=4,0,0:topright=0,1,0:bottomleft=0,0,0.01:bottomright=0.5,0.5,0.5 37x5 3",
        peer);
    ASSERT_FALSE(path.empty());
    RecordingSink sink;
    ErrorCode r;
    LoadImageFile(r, path.c_str(), &sink);
    ASSERT_TRUE(r.isOk()) << r.toString().c_str();
    ASSERT_EQ(sink.width, 37);
    ASSERT_EQ(sink.height, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 37; ++x) {
            // The tolerance has a fixed part for values near zero and a relative part for the
            // bright corner, where red reaches 4.
            EXPECT_NEAR(sink.at(x, y).r, peer.at(x, y, 0), 1e-5 + 1e-5 * peer.at(x, y, 0)) << x << "," << y;
            EXPECT_NEAR(sink.at(x, y).b, peer.at(x, y, 2), 1e-5 + 1e-5 * peer.at(x, y, 2));
        }
}

TEST(HdrReader, TheImageToolReadsWhatTheCodecWrites) {
    std::string path = kxtest::scratchPath("ours.hdr");
    {
        PVariableBufStream out(4096, 0);
        out.Open();
        ASSERT_EQ(writeRgbeHeader(&out, 9, 2, nullptr), 0);
        float rgb[9 * 2 * 3];
        // Greys from 0.125 to 2.25 in steps of 1/8, all exact in an eight-bit mantissa, so the
        // tight tolerance below holds.
        for (int i = 0; i < 18; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = 0.125f * float(i + 1);
        ASSERT_EQ(writeRgbePixels(&out, rgb, 18), 0);
        std::string bytes = written(out);
        kxtest::writeBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    kxtest::PeerImage peer;
    std::string log;
    ASSERT_TRUE(kxtest::peerRead(path, peer, &log)) << log;
    ASSERT_EQ(peer.width, 9);
    ASSERT_EQ(peer.height, 2);
    EXPECT_NEAR(peer.at(0, 0, 0), 0.125, 1e-6);
    // Column 8 of row 1 is pixel 1 * 9 + 8 = 17, the last one, with the value 0.125 * 18.
    EXPECT_NEAR(peer.at(8, 1, 2), 0.125 * 18, 1e-6);
}

// The size line's signs say where the stored rows and pixels go: "+Y" stores the bottom row
// first and "-X" a row's right pixel first.
TEST(HdrReader, RowsAndColumnsRunAsTheSizeLineSays) {
    // The sink is 9 wide and 2 high, so a flipped row order moves the first pixel to y = 1 and a
    // flipped column order to x = 8.
    struct Case {
        const char* size;
        int x, y;  // where the first stored pixel lands
    } cases[] = {
        {"-Y 2 +X 9", 0, 0},
        {"+Y 2 +X 9", 0, 1},
        {"-Y 2 -X 9", 8, 0},
        {"+Y 2 -X 9", 8, 1},
    };
    for (const Case& c : cases) {
        std::string data = std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n") + c.size + "\n";
        // Stored pixel i has red i + 1 (128 with exponent 129 + k is 2^k); flat scanlines.
        for (int i = 0; i < 18; ++i) data += bytesOf({128, 0, 0, 129 + (i == 0 ? 4 : 0)});
        const std::string path = kxtest::scratchPath("oriented.hdr");
        kxtest::writeBytes(path, std::vector<uint8_t>(data.begin(), data.end()));
        kxtest::Decoded d;
        auto& [sink, info, r] = d;
        ASSERT_TRUE(kxtest::decode(d, path.c_str(), LoadImageFile)) << r.toString().c_str();
        ASSERT_EQ(sink.width, 9) << c.size;
        ASSERT_EQ(sink.height, 2) << c.size;
        // Looks at the whole image, so a marker that lands twice or a pixel left unwritten fails
        // as well.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 9; ++x)
                EXPECT_EQ(sink.at(x, y).r, x == c.x && y == c.y ? 16.0f : 1.0f)
                    << c.size << " " << x << ", " << y;
    }
}
