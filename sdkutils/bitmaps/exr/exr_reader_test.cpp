/*
 * Exercises the EXR loaders, the header checks, the tiled description and the stream classes.
 * Inputs come from an external image tool, from OpenEXR's own writers, or from bytes laid out or
 * patched by hand where no writer would produce them; each goes to a scratch file, is loaded
 * through the public functions, and the sink, the description and the exact error text are
 * compared. Refusals must also come before the sink is sized, which the recording sink shows.
 * Tests that lower process limits do so in a forked child or restore them afterwards.
 */
#include <ImfBoxAttribute.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfIntAttribute.h>
#include <ImfOutputFile.h>
#include <ImfTiledOutputFile.h>
#include <ImfVecAttribute.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "sdkutils/bitmaps/exr/exr_box_test.h"
#include "sdkutils/bitmaps/exr/exr_header_check.h"
#include "sdkutils/bitmaps/exr/exr_streams.h"
#include "sdkutils/bitmaps/image_loader.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/readers/tile_loader_params.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/texbuf/array2d.h"

using namespace TsUtils;

namespace {

using kxtest::box;

using kxtest::makeWithTool;

// Writes float channels of a w x h image with the given windows; pixel values by f.
template <class F>
void writeExr(const std::string& path, const std::vector<std::string>& names, Imath::Box2i data,
              Imath::Box2i display, F f, Imf::PixelType type = Imf::FLOAT) {
    // f gets coordinates counted from the data window's corner, not the file's own, and the
    // channel's index in names.
    Imf::Header header(display, data);
    for (const std::string& n : names) header.channels().insert(n, Imf::Channel(type));
    const int w = data.max.x - data.min.x + 1, h = data.max.y - data.min.y + 1;
    // Channels are interleaved: value c of pixel (x, y) is at (y * w + x) * n + c, which the
    // slices below repeat in bytes.
    std::vector<float> values(size_t(w) * h * names.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (size_t c = 0; c < names.size(); ++c)
                values[(size_t(y) * w + x) * names.size() + c] = f(x, y, int(c));
    std::vector<Imath::half> halves(values.begin(), values.end());
    Imf::FrameBuffer frame;
    const size_t n = names.size();
    for (size_t c = 0; c < n; ++c) {
        char* base = type == Imf::FLOAT ? reinterpret_cast<char*>(values.data() + c)
                                        : reinterpret_cast<char*>(halves.data() + c);
        const size_t size = type == Imf::FLOAT ? 4 : 2;
        // Moves the base back by the window's origin, since OpenEXR addresses pixels by their file
        // coordinates. For the window (2, 3) to (5, 4) with four float channels this is (3 * 4 +
        // 2) * 16 = 224 bytes.
        base -= (size_t(data.min.y) * w + data.min.x) * n * size;
        frame.insert(names[c], Imf::Slice(type, base, n * size, size_t(w) * n * size));
    }
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(h);
}

}  // namespace

TEST(ExrReader, ColourFilesMatchThePeer) {
    // Each corner has its own colour and alpha, so swapped channels, mirrored rows or a lost alpha
    // would all show up against the peer's reading of the same file.
    const std::string path = makeWithTool(
        "rgba.exr",
        "--pattern fill:topleft=1,0,0,1:topright=0,1,0,0.5:bottomleft=0,0,1,0.25:bottomright=1,1,1,0 7x5 4 "
        "-d half");
    kxtest::PeerImage peer;
    ASSERT_TRUE(kxtest::peerRead(path, peer));
    kxtest::Decoded d;
    auto& [sink, info, r] = d;
    ASSERT_TRUE(kxtest::decode(d, path.c_str(), LoadImageFile)) << r.toString().c_str();
    EXPECT_EQ(info.width, 7);
    EXPECT_EQ(info.height, 5);
    EXPECT_EQ(info.channels, 4);
    // Four half channels of 16 bits each.
    EXPECT_EQ(info.bitsPerPixel, 64);
    EXPECT_EQ(info.reserved, 1);
    // 7 x 5 pixels, each written once.
    EXPECT_EQ(sink.writtenCount(), 35);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const AColor& c = sink.at(x, y);
            // The tolerance leaves room for the rounding of the half values.
            EXPECT_NEAR(c.r, peer.at(x, y, 0), 1e-3);
            EXPECT_NEAR(c.g, peer.at(x, y, 1), 1e-3);
            EXPECT_NEAR(c.b, peer.at(x, y, 2), 1e-3);
            EXPECT_NEAR(c.a, peer.at(x, y, 3), 1e-3);
        }
    IMGINFO header;
    LoadImageHeader(r, path.c_str(), &header);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(header.width, 7);
    EXPECT_EQ(header.displayWidth, 7);
    // reserved tells the two calls apart: 1 after the pixels were loaded, 0 after the header
    // alone.
    EXPECT_EQ(header.reserved, 0);
}

// Each row gives the tool's arguments, the expected channel count and bits per pixel, and the
// colour that every pixel should have. In the last row "depth.Z" comes first by name but is no
// colour, so the layer of "mask.Y" stands for the file and its value, 0.25, is read as grey.
TEST(ExrReader, ChannelInterpretation) {
    struct Case {
        const char* arguments;
        int channels, bits;
        AColor first;
    } const cases[] = {
        {"--pattern constant:color=0.5 3x2 1 --chnames Y -d half", 1, 16, {0.5f, 0.5f, 0.5f, 1.0f}},
        {"--pattern constant:color=0.5,0.25 3x2 2 --chnames Y,A -d float", 2, 64, {0.5f, 0.5f, 0.5f, 0.25f}},
        {"--pattern constant:color=0.75 3x2 1 --chnames R -d half", 1, 16, {0.75f, 0.75f, 0.75f, 1.0f}},
        {"--pattern constant:color=0.25,0.5,0.75 3x2 3 -d float", 3, 96, {0.25f, 0.5f, 0.75f, 1.0f}},
        // A lone channel of another name is grey.
        {"--pattern constant:color=0.5 3x2 1 --chnames Z -d half", 1, 16, {0.5f, 0.5f, 0.5f, 1.0f}},
        // Colour and alpha named in full.
        {"--pattern constant:color=0.25,0.5,0.75,0.5 3x2 4 --chnames "
         "diffuse.red,diffuse.green,diffuse.blue,diffuse.alpha -d half",
         4,
         64,
         {0.25f, 0.5f, 0.75f, 0.5f}},
        // Colour in layers only: the first layer with colour, with its alpha.
        {"--pattern constant:color=0.25,0.5,0.75,0.5,0.9,0.1 3x2 6 --chnames "
         "diffuse.R,diffuse.G,diffuse.B,diffuse.A,specular.R,specular.G -d half",
         4,
         64,
         {0.25f, 0.5f, 0.75f, 0.5f}},
        {"--pattern constant:color=0.5,0.25,0.75 3x2 3 --chnames depth.Z,mask.Y,specular.R -d float",
         1,
         32,
         {0.25f, 0.25f, 0.25f, 1.0f}},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string path = makeWithTool("c" + std::to_string(i++) + ".exr", c.arguments);
        kxtest::Decoded d;
        auto& [sink, info, r] = d;
        ASSERT_TRUE(kxtest::decode(d, path.c_str(), LoadEXRFile)) << c.arguments;
        EXPECT_EQ(info.channels, c.channels) << c.arguments;
        EXPECT_EQ(info.bitsPerPixel, c.bits) << c.arguments;
        // The last pixel of the 3 x 2 image, which is reached only if the row and pixel strides
        // are right.
        const AColor& p = sink.at(2, 1);
        EXPECT_FLOAT_EQ(p.r, c.first.r) << c.arguments;
        EXPECT_FLOAT_EQ(p.g, c.first.g) << c.arguments;
        EXPECT_FLOAT_EQ(p.b, c.first.b) << c.arguments;
        EXPECT_FLOAT_EQ(p.a, c.first.a) << c.arguments;
    }
}

TEST(ExrReader, WindowsAndNaNs) {
    const std::string path = kxtest::scratchPath("windows.exr");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A 4 x 2 data window inside a 10 x 10 display window. A value spells out its place: x + 10 *
    // y + 100 * channel, so a misplaced pixel or channel can be read off the number.
    writeExr(path, {"A", "B", "G", "R"}, box(2, 3, 5, 4), box(0, 0, 9, 9), [nan](int x, int y, int c) {
        if (x == 1 && y == 1 && c == 2) return nan;  // G of the last pixel of row 1
        return float(x + 10 * y + 100 * c);
    });
    kxtest::Decoded d;
    auto& [sink, info, r] = d;
    ASSERT_TRUE(kxtest::decode(d, path.c_str(), LoadEXRFile)) << r.toString().c_str();
    // Width and height follow the data window; the larger display window is only reported.
    EXPECT_EQ(info.width, 4);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.dataX, 2);
    EXPECT_EQ(info.dataY, 3);
    EXPECT_EQ(info.dataWidth, 4);
    EXPECT_EQ(info.dataHeight, 2);
    EXPECT_EQ(info.displayX, 0);
    EXPECT_EQ(info.displayWidth, 10);
    EXPECT_EQ(info.displayHeight, 10);
    // Pixel (3, 1) has 3 + 10 = 13 in its first channel, and 100 more in each further one.
    const AColor& p = sink.at(3, 1);  // R is channel 3, G 2, B 1, A 0
    EXPECT_FLOAT_EQ(p.r, 313);
    EXPECT_FLOAT_EQ(p.g, 213);
    EXPECT_FLOAT_EQ(p.b, 113);
    EXPECT_FLOAT_EQ(p.a, 13);
    const AColor& n = sink.at(1, 1);
    // Only green was NaN, yet the whole pixel is cleared; red would otherwise be 311 and alpha 11.
    EXPECT_EQ(n.r, 0.0f);
    EXPECT_EQ(n.a, 0.0f);
}

TEST(ExrReader, BrokenFilesGiveErrors) {
    kxtest::RecordingSink sink;
    ErrorCode r;
    // A file that cannot be opened passes the header checks, so this text comes from the stream's
    // exception.
    LoadEXRFile(r, kxtest::scratchPath("missing.exr").c_str(), &sink);
    EXPECT_EQ(r.getCode(), 2);
    EXPECT_STREQ(r.first()->location, "LoadEXRFile");
    EXPECT_EQ(std::string(r.first()->message).rfind("OpenEXR error: Failed to open EXR file (", 0), 0u)
        << r.first()->message;

    // Uncompressed, so the pixels alone take 64 * 64 * 3 * 4 = 49152 bytes and the cuts below fall
    // where they are meant to.
    const std::string good = makeWithTool("big.exr", "--pattern noise 64x64 3 -d float --compression none");
    std::vector<uint8_t> bytes = kxtest::readBytes(good);
    // The cuts end inside the header, in the middle of the pixels, and within the last chunk.
    for (size_t keep : {size_t(20), bytes.size() / 2, bytes.size() - 10}) {
        const std::string cut = kxtest::scratchPath("cut.exr");
        kxtest::writeBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + keep));
        LoadEXRFile(r, cut.c_str(), &sink);
        EXPECT_EQ(r.getCode(), 2) << keep;
        EXPECT_EQ(std::string(r.first()->message).rfind("OpenEXR error: ", 0), 0u);
    }
    // The file is sound here; the sink's refusal alone has to give the out-of-memory code.
    sink.refuseAllocate = true;
    LoadEXRFile(r, good.c_str(), &sink);
    EXPECT_EQ(r.getCode(), 4);
    IMGINFO info;
    LoadEXRHeader(r, kxtest::scratchPath("missing.exr").c_str(), &info);
    EXPECT_EQ(r.getCode(), 2);
    EXPECT_STREQ(r.first()->location, "LoadEXRHeader");

    // Channels of which none would be read are named, rather than read as black.
    const std::string unnamed =
        makeWithTool("uv.exr", "--pattern constant:color=0.5,0.25 3x2 2 --chnames U,V -d half");
    const std::string message =
        "OpenEXR error: none of its channels (U, V) is a colour (R, G, B or red, green, blue), luminance "
        "(Y) or alpha (A or alpha)";
    // Allowed again, so that the error can only come from the channel names.
    sink.refuseAllocate = false;
    LoadEXRFile(r, unnamed.c_str(), &sink);
    ASSERT_FALSE(r.isOk());
    EXPECT_EQ(r.getCode(), kImgFormatError);
    EXPECT_EQ(std::string(r.first()->message), message);
    LoadEXRHeader(r, unnamed.c_str(), &info);
    ASSERT_FALSE(r.isOk());
    EXPECT_EQ(std::string(r.first()->message), message);
    EXRTileLoaderParams params;
    // All three loaders are tried, and each has to give the same text for the same file.
    LoadEXRHeaderEx(r, unnamed.c_str(), &params);
    ASSERT_FALSE(r.isOk());
    EXPECT_EQ(std::string(r.first()->message), message);
}

namespace {

// A scan-line EXR header by hand, for the sizes no writer would put there.
std::vector<uint8_t> handHeader(int32_t x1, int32_t y1, int32_t channels, int32_t attributeSize,
                                uint8_t compression) {
    // The magic number 20000630 in little-endian bytes, then version 2 with no flags set. Nothing
    // follows the header that this builds: no offset table and no pixels.
    std::vector<uint8_t> b = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
    auto text = [&](const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    };
    auto i32 = [&](int32_t v) {
        // Least significant byte first, as EXR stores numbers. The cast to unsigned keeps the
        // shift well defined for negative values.
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    };
    auto attribute = [&](const std::string& name, const std::string& type, int32_t size) {
        text(name);
        text(type);
        i32(size);
    };
    // The running number keeps names distinct once the letters repeat: A0, B1, and again A26.
    auto channelName = [](int32_t c) { return std::string(1, char('A' + c % 26)) + std::to_string(c); };
    int32_t listSize = 1;
    // An entry is the name, its closing zero and four 32-bit fields, so "A0" takes 2 + 1 + 16 = 19
    // bytes; the initial 1 is the zero that ends the list.
    for (int32_t c = 0; c < channels; ++c) listSize += int32_t(channelName(c).size()) + 1 + 16;
    attribute("channels", "chlist", listSize);
    for (int32_t c = 0; c < channels; ++c) {
        text(channelName(c));
        // The pixel type (2 is float), the linearity flag with its padding, and the two sampling
        // rates.
        i32(2);
        i32(0);
        i32(1);
        i32(1);
    }
    b.push_back(0);
    attribute("compression", "compression", 1);
    b.push_back(compression);
    attribute("dataWindow", "box2i", 16);
    i32(0), i32(0), i32(x1), i32(y1);
    attribute("displayWindow", "box2i", 16);
    i32(0), i32(0), i32(x1), i32(y1);
    // The one attribute that may lie: it states attributeSize, but 8 bytes follow whatever that
    // is. With 8 the header is sound.
    attribute("note", "string", attributeSize);
    b.insert(b.end(), 8, 'x');
    // An empty name ends the header.
    b.push_back(0);
    return b;
}

// A multi-part file whose first header has no data window and whose second claims more than
// the file: OpenEXR reads both headers before it judges the first.
std::vector<uint8_t> multiPartClaimAfterAWindowlessPart() {
    // 0x10 in the second byte of the version word is the multi-part flag, 0x1000.
    std::vector<uint8_t> b = {0x76, 0x2f, 0x31, 0x01, 2, 0x10, 0, 0};
    auto attribute = [&](const std::string& name, const std::string& type, int32_t size) {
        for (const std::string& t : {name, type}) {
            b.insert(b.end(), t.begin(), t.end());
            b.push_back(0);
        }
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(size) >> (8 * i)));
    };
    attribute("name", "string", 2);
    b.push_back('p'), b.push_back('0');
    // Ends the first part's header, which has only a name and so lacks its data window.
    b.push_back(0);
    attribute("note", "string", 0x7ffffff0);
    b.insert(b.end(), 8, 'x');
    // This zero ends the second header and the next one, an empty header, ends the list of parts.
    b.push_back(0);
    b.push_back(0);
    return b;
}

}  // namespace

// The four cases state an attribute of nearly 2 GiB, the same in a second part, two billion rows
// of one chunk each, and a single row of 200000001 pixels, which with four float channels takes
// about 3.2 GB in one chunk.
TEST(ExrReader, HeadersThatWouldCostTooMuch) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* message;
    } const cases[] = {
        {handHeader(3, 3, 1, 0x7ffffff0, 0), "OpenEXR error: attribute larger than the file"},
        {multiPartClaimAfterAWindowlessPart(), "OpenEXR error: attribute larger than the file"},
        {handHeader(3, 2000000000, 1, 8, 0), "OpenEXR error: more chunks than the file can hold"},
        {handHeader(200000000, 0, 4, 8, 4), "OpenEXR error: chunks too large"},
    };
    // A value of a known type whose stated size differs from its layout.
    std::vector<uint8_t> wrongSize = handHeader(3, 3, 1, 8, 0);
    // The length is given because the text has a zero inside. It is 11 + 1 + 11 characters and the
    // closing zero, so the size field starts 24 bytes after the match.
    const std::string key("compression\0compression", 24);
    const auto at =
        std::search(wrongSize.begin(), wrongSize.end(), key.begin(), key.end()) - wrongSize.begin();
    // Raises the stated size from 1 to 2; the value itself still takes one byte.
    wrongSize[size_t(at) + 24] = 2;  // the size field after the type name
    const Case more[] = {{wrongSize, "OpenEXR error: attribute value does not fit its type"}};
    int i = 0;
    for (const Case& c : more) {
        const std::string path = kxtest::scratchPath("size.exr");
        kxtest::writeBytes(path, c.bytes);
        kxtest::RecordingSink sink;
        ErrorCode r;
        LoadEXRFile(r, path.c_str(), &sink);
        EXPECT_STREQ(r.first()->message, c.message);
    }
    for (const Case& c : cases) {
        const std::string path = kxtest::scratchPath("hand" + std::to_string(i++) + ".exr");
        kxtest::writeBytes(path, c.bytes);
        kxtest::RecordingSink sink;
        ErrorCode r;
        LoadEXRFile(r, path.c_str(), &sink);
        EXPECT_EQ(r.getCode(), 2);
        EXPECT_STREQ(r.first()->message, c.message);
        // The description alone must be refused with the same words, since both loaders run the
        // same check before opening.
        IMGINFO info;
        LoadEXRHeader(r, path.c_str(), &info);
        EXPECT_STREQ(r.first()->message, c.message);
    }
    // A sound hand-made header passes the checks and fails in OpenEXR for want of pixels.
    const std::string path = kxtest::scratchPath("sound.exr");
    kxtest::writeBytes(path, handHeader(3, 3, 1, 8, 0));
    kxtest::RecordingSink sink;
    ErrorCode r;
    LoadEXRFile(r, path.c_str(), &sink);
    EXPECT_EQ(r.getCode(), 2);
    // Only the wrong reason is ruled out. What OpenEXR says about the missing pixels is left open.
    EXPECT_EQ(std::string(r.first()->message).find("more chunks"), std::string::npos);
}

namespace {

// A 4 x 4 EXR of OpenEXR's own writing: zeros in the given channels, tiled in 4 x 4 tiles
// when asked.
std::vector<uint8_t> smallExr(Imf::Compression compression, const std::vector<std::string>& names,
                              Imf::PixelType type, bool tiled) {
    // Gives a valid file, offset table included, that the tests then patch; only the patched value
    // is wrong.
    const std::string path = kxtest::scratchPath("small.exr");
    Imf::Header header(4, 4);
    header.compression() = compression;
    for (const std::string& n : names) header.channels().insert(n, Imf::Channel(type));
    const size_t size = type == Imf::HALF ? 2 : 4;
    // 16 pixels with interleaved channels, so a pixel's stride is the channel count times the
    // value size and a row is four of those.
    std::vector<char> pixels(16 * names.size() * size, 0);
    Imf::FrameBuffer frame;
    for (size_t c = 0; c < names.size(); ++c)
        frame.insert(names[c], Imf::Slice(type, pixels.data() + c * size, names.size() * size,
                                          4 * names.size() * size));
    if (tiled) {
        header.setTileDescription(Imf::TileDescription(4, 4, Imf::ONE_LEVEL));
        Imf::TiledOutputFile file(path.c_str(), header);
        file.setFrameBuffer(frame);
        file.writeTiles(0, 0, 0, 0);
    } else {
        // The writer's scope ends with the branch, so the file is complete on disk before it is
        // read back.
        Imf::OutputFile file(path.c_str(), header);
        file.setFrameBuffer(frame);
        file.writePixels(4);
    }
    return kxtest::readBytes(path);
}

// The file with the value of one header attribute, found by its name and type, replaced by
// the given 32-bit numbers (for a box or a tile size).
std::vector<uint8_t> patched(std::vector<uint8_t> file, const std::string& name, const std::string& type,
                             std::initializer_list<int32_t> values) {
    // A name and a type, each with its closing zero, as the header stores them. Searching for both
    // avoids a match on the name alone.
    const std::string key = name + '\0' + type + '\0';
    auto at = std::search(file.begin(), file.end(), key.begin(), key.end());
    EXPECT_NE(at, file.end()) << name;
    if (at == file.end()) return file;
    // Skips the 4-byte size field, which stays as it was: the new numbers have to fill the same
    // space as the old ones.
    size_t i = size_t(at - file.begin()) + key.size() + 4;
    for (int32_t v : values)
        for (int k = 0; k < 4; ++k) file[i++] = uint8_t(uint32_t(v) >> (8 * k));
    return file;
}

// The file with zeros after its end.
std::vector<uint8_t> padded(std::vector<uint8_t> file, size_t zeros) {
    // Lengthens the file without changing its content, so that a check which compares counts with
    // the file's length passes and a later one has to decide.
    file.resize(file.size() + zeros, 0);
    return file;
}

// The address space the process holds now.
rlim_t addressSpace() {
    // The first number in statm is the total size in pages. If it cannot be read the result is 0.
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
}

}  // namespace

TEST(ExrReader, PixelsBeyondWhatTheFileCanHoldAreRefusedBeforeTheyAreAllocated) {
    const std::vector<std::string> rgba = {"R", "G", "B", "A"};
    std::vector<std::string> many;
    for (int c = 0; c < 32; ++c) many.push_back("c" + std::to_string(c));
    // The same formula as the loader's ceiling, so the case built on it crosses the limit on any
    // machine. With 16 GiB of memory, half is 8 GiB, a row of 16384 pixels takes 256 KiB, and rows
    // becomes 32768 + 256.
    const int64_t halfMemory = int64_t(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE) / 2;
    // Rows of 16384 pixels, enough of them that their float colour passes half of the
    // memory, in a file long enough for what DWAB makes of them (zeros after the pixels).
    const int32_t rows = int32_t(halfMemory / (int64_t(16) << 14) + 256);
    // Relative to the working directory, so the test depends on where it is started.
    const std::string data = "../../tests/data/fuzz/exr_reader_fuzz/";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;  // written to a scratch file, or empty for path
        std::string path;
        std::string refusal;  // LoadEXRFile's message after the quoted path ("=": after "OpenEXR
                              // error: " alone); empty: it loads
        bool headerReads;     // whether LoadEXRHeader reads the header all the same
    };
    // The numbers in the messages follow from the patched values: 23170 * 23170 pixels of 8 bytes
    // are 4294791200, one tile of 1024 * 1024 pixels with 32 floats is 134217728, and 100000 * 4
    // pixels of 8 bytes are 3200000. The image beyond the memory is the one refusal whose header
    // still reads, because the ceiling applies only where pixels are loaded. The real files and
    // the constant pictures guard the other side: high but honest compression must pass.
    Case cases[] = {
        // 23170 x 23170 half RGBA in 91 chunks of DWAB, 4.3 GB decoded and 8.6 GB as float
        // colour, from a header and room for the offsets of the chunks.
        {"huge window",
         padded(patched(smallExr(Imf::DWAB_COMPRESSION, rgba, Imf::HALF, false), "dataWindow", "box2i",
                        {0, 0, 23169, 23169}),
                91 * 8),
         "",
         " bytes, too few for the 4294791200 bytes of pixels its headers describe (DWAB compression "
         "expands at most 262144 times)",
         false},
        // One tile over a 4 x 4 window, of 1024 x 1024 pixels of 32 float channels.
        {"huge tiles",
         patched(smallExr(Imf::ZIP_COMPRESSION, many, Imf::FLOAT, true), "tiles", "tiledesc", {1024, 1024}),
         "", " bytes, too few for 134217728 bytes of pixels decoded at a time (at most 4096 times the file)",
         false},
        {"uncompressed rows longer than the file",
         patched(smallExr(Imf::NO_COMPRESSION, rgba, Imf::HALF, false), "dataWindow", "box2i",
                 {0, 0, 99999, 3}),
         "", " bytes, too few for the 3200000 bytes of pixels its headers describe (stored uncompressed)",
         false},
        {"image beyond the memory",
         padded(patched(smallExr(Imf::DWAB_COMPRESSION, rgba, Imf::HALF, false), "dataWindow", "box2i",
                        {0, 0, 16383, rows - 1}),
                size_t(rows) * 2 + 4096),
         "",
         "': its 16384 x " + std::to_string(rows) + " pixels take " + std::to_string(int64_t(rows) << 18) +
             " bytes as float colour, more than the " + std::to_string(halfMemory) +
             " bytes (half of the physical memory) one image may take",
         true},
        // No data window, so OpenEXR's default of 64 x 64, and tiles 16 pixels wide and 16776976
        // high: 4 GB for a row of tiles.
        {"tall tiles, no window", {}, data + "tall_tiles_without_a_window.exr", "=chunks too large", false},
        {"real file, uncompressed", {}, data + "seed_half_rgb.exr", "", true},
        {"real file, ZIP", {}, data + "seed_float_rgba_zip.exr", "", true},
        {"real file, PIZ", {}, data + "seed_half_piz.exr", "", true},
        {"real file, RLE", {}, data + "seed_y_rle.exr", "", true},
        {"real file, tiled", {}, data + "seed_tiled.exr", "", true},
        {"real file, mip-mapped", {}, data + "seed_mipmap.exr", "", true},
        // Constant colour compresses about 700 times with ZIP and 25,000 times with DWAB.
        {"4096 x 4096 constant colour, ZIP",
         {},
         makeWithTool("zip.exr",
                      "--pattern constant:color=0.5,0.25,0.125,1 4096x4096 4 -d half --compression zip"),
         "",
         true},
        {"4096 x 4096 constant colour, DWAB",
         {},
         makeWithTool("dwab.exr",
                      "--pattern constant:color=0.5,0.25,0.125,1 4096x4096 4 -d float --compression dwab"),
         "",
         true},
    };
    int i = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bytes.empty()) {
            c.path = kxtest::scratchPath("refused" + std::to_string(i++) + ".exr");
            kxtest::writeBytes(c.path, c.bytes);
        }
        // Read back from disk, since the message quotes the file's size.
        const std::string size = std::to_string(kxtest::readBytes(c.path).size());
        kxtest::RecordingSink sink;
        IMGINFO info;
        ErrorCode r;
        LoadEXRFile(r, c.path.c_str(), &sink, &info);
        IMGINFO header;
        ErrorCode h;
        LoadEXRHeader(h, c.path.c_str(), &header);
        if (c.refusal.empty()) {
            EXPECT_TRUE(r.isOk()) << r.toString().c_str();
            // Each pixel of an accepted file must have reached the sink.
            EXPECT_EQ(sink.writtenCount(), int64_t(info.width) * info.height);
            EXPECT_TRUE(h.isOk()) << h.toString().c_str();
            continue;
        }
        if (!r.isError()) {
            ADD_FAILURE() << "loaded";
            continue;
        }
        // Builds the start of the message in one of three forms: the bare prefix for "=", the
        // prefix and the path for a refusal that brings its own closing quote, and otherwise the
        // path with the file's size, as in "'x.exr' is 400 bytes, too few ...".
        const std::string named =
            c.refusal[0] == '=' ? "OpenEXR error: "
                                : "OpenEXR error: '" + c.path + (c.refusal[0] == '\'' ? "" : "' is " + size);
        // The marker goes only after named has been built, because the form above is chosen by it.
        if (c.refusal[0] == '=') c.refusal.erase(0, 1);
        EXPECT_EQ(std::string(r.first()->message), named + c.refusal);
        // The refusal came before the sink was even told a size.
        EXPECT_EQ(sink.sizeCalls, 0);
        EXPECT_EQ(h.isOk(), c.headerReads) << (h.isError() ? h.first()->message : "");
        if (!c.headerReads && h.isError()) {
            EXPECT_STREQ(h.first()->message, r.first()->message);
        }

        // Into a level that really allocates, in a child whose address space may grow by half
        // a gigabyte: the file is refused, and soon, rather than the level taken.
        const rlim_t room = addressSpace() + (rlim_t(512) << 20);
        // Lowering the limit in a child leaves the test process itself unrestricted. A loader that
        // took the level first would run out of address space and give another message.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Ends the child with a signal if loading drags on, which the parent then reports as
            // such.
            alarm(60);
            rlimit limit{room, room};
            setrlimit(RLIMIT_AS, &limit);
            Array2D<AColorBmp> level;
            ErrorCode loaded;
            LoadEXRFile(loaded, c.path.c_str(), &level);
            // _exit skips the exit handlers and buffered output copied from the parent. Status 0
            // means refused with exactly the expected text.
            _exit(loaded.isError() && std::string(loaded.first()->message) == named + c.refusal ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                    : "not refused so");
    }
}

namespace {

// Where the offset table of a single-part file starts: past the magic, the version and the
// header's attributes.
size_t offsetTableAt(const std::vector<uint8_t>& b) {
    // Starts after the 4-byte magic number and the 4-byte version.
    size_t at = 8;
    auto skipName = [&] {
        const size_t start = at;
        while (at < b.size() && b[at]) ++at;
        ++at;
        // The length without the closing zero, while at has already moved past that zero. A length
        // of 0 is the empty name that ends the header.
        return at - start - 1;
    };
    while (at < b.size() && skipName() > 0) {
        skipName();
        const uint32_t size = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                              uint32_t(b[at + 3]) << 24;
        // Passes the size field and the value. For a compression attribute, whose value is one
        // byte, that is 5 bytes.
        at += 4 + size;
    }
    return at;
}

int64_t le64At(const std::vector<uint8_t>& b, size_t at) {
    uint64_t v = 0;
    // Goes from the highest byte to the lowest, so each step shifts in the next one of a
    // little-endian number.
    for (int k = 7; k >= 0; --k) v = v << 8 | b[at + size_t(k)];
    return int64_t(v);
}

void putLE(std::vector<uint8_t>& b, size_t at, uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
}

}  // namespace

// Files of every compression, scan lines and tiles, read; a chunk whose stored size or whose
// PIZ or DWA sizes claim more than its place in the window holds is refused before OpenEXR
// decodes it, with the chunk named.
TEST(ExrReader, ChunksClaimingMoreThanTheirPixelsAreRefused) {
    // 37 x 29 pixels divide evenly into neither 16 x 8 tiles nor 16-row chunks, so partial ones at
    // the edges are read as well.
    const std::string gradient =
        "--pattern fill:topleft=0,0,0:topright=1,0,0:bottomleft=0,1,0:bottomright=1,1,1 "
        "37x29 3 -d half ";
    std::map<std::string, std::string> made;
    // Nine compressions, each in scan lines and in tiles. The scan-line files are the sources for
    // the damaged copies below.
    for (const char* compression : {"none", "rle", "zips", "zip", "piz", "pxr24", "b44", "dwaa", "dwab"})
        for (bool tiled : {false, true}) {
            const std::string name = std::string(compression) + (tiled ? "_tiled" : "") + ".exr";
            made[name] =
                makeWithTool(name, gradient + (tiled ? "--tile 16 8 " : "") + "--compression " + compression);
            kxtest::RecordingSink sink;
            ErrorCode r;
            LoadEXRFile(r, made[name].c_str(), &sink);
            EXPECT_TRUE(r.isOk()) << name << ": " << r.toString().c_str();
            // Only the number of pixels is compared, since some of these compressions are lossy.
            EXPECT_EQ(sink.writtenCount(), 37 * 29) << name;
        }
    struct Case {
        const char* name;
        const char* source;
        // size_t(-4) wraps on purpose: chunk + 8 + field then gives chunk + 4, the stored size in
        // the chunk's own header, behind its row number. A ZIP chunk holds 16 rows of 37 pixels of
        // 6 bytes, 3552 in all, and the case states one more.
        size_t field;  // from the first chunk's data (after its 8-byte header)
        int bytes;
        uint64_t value;
        const char* refusal;  // the end of the message
    } const cases[] = {
        {"chunk_past_the_end.exr", "zip.exr", size_t(-4), 4, 0x7fffffff,
         "claims 2147483647 bytes, past the end of the file"},
        {"chunk_more_than_its_pixels.exr", "zip.exr", size_t(-4), 4, 16 * 37 * 6 + 1,
         "claims 3553 bytes, more than its 3552 bytes of pixels"},
        {"piz_huffman_length.exr", "piz.exr", 0, 4, 0x00000000, ""},
        {"dwa_unknown_size.exr", "dwaa.exr", 8, 8, uint64_t(1) << 40, "DWA sizes beyond the chunk's"},
        {"dwa_ac_count.exr", "dwab.exr", 64, 8, uint64_t(1) << 33, "DWA sizes beyond the chunk's"},
        {"dwa_parts.exr", "dwab.exr", 24, 8, uint64_t(1) << 30, "DWA parts of 1073741"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = kxtest::readBytes(made[c.source]);
        // The first entry of the offset table is where chunk 0 starts in the file.
        const size_t chunk = size_t(le64At(b, offsetTableAt(b)));
        if (std::string(c.name) == "piz_huffman_length.exr") {
            // The Huffman length after the bitmap, set past the chunk's end.
            const size_t data = chunk + 8, lo = b[data] | b[data + 1] << 8,
                         hi = b[data + 2] | b[data + 3] << 8;
            // PIZ data starts with the first and last used byte of its bitmap, two 16-bit numbers,
            // followed by those bytes, and then the Huffman length. With 0 and 3 the bitmap takes
            // 4 bytes and the length is at data + 8; with the first above the last there is no
            // bitmap.
            putLE(b, data + 4 + (lo <= hi ? hi - lo + 1 : 0), 1000000, 4);
        } else {
            putLE(b, chunk + 8 + c.field, c.value, c.bytes);
        }
        // Keeps the 3553 claimed bytes inside the file, so that the comparison with the pixels,
        // and not the one with the file's end, has to refuse them.
        if (std::string(c.name) == "chunk_more_than_its_pixels.exr") b.resize(b.size() + 4096, 0);
        const std::string path = kxtest::scratchPath(c.name);
        kxtest::writeBytes(path, b);
        kxtest::RecordingSink sink;
        ErrorCode r;
        LoadEXRFile(r, path.c_str(), &sink);
        ASSERT_TRUE(r.isError()) << c.name;
        const std::string message = r.first()->message;
        const std::string refusal = *c.refusal ? c.refusal : "PIZ data of 1000000 bytes";
        // The chunk's number and its position in the file have to be named along with the reason.
        EXPECT_NE(message.find("chunk 0 at " + std::to_string(chunk) + ": " + refusal), std::string::npos)
            << c.name << ": " << message;
        EXPECT_EQ(sink.sizeCalls, 0) << c.name;
        // The description needs no pixels: it reads.
        IMGINFO info;
        // Without a sink no chunk is looked at, so the damage goes unnoticed here.
        LoadEXRHeader(r, path.c_str(), &info);
        EXPECT_TRUE(r.isOk()) << c.name << ": " << r.toString().c_str();
        EXPECT_EQ(info.width, 37) << c.name;
    }
}

// A loader for tests that only need something to describe: LoadEXRHeaderEx fills it in, and no
// tile is read through it.
class TestExrLoader : public EXRTileLoaderParams {
public:
    ErrorCode loadTile(int32_t, int32_t, int32_t, ImgBuffer*) override { return ErrorCode(); }
    void closeFile() override {}
};

TEST(ExrReader, TiledDescriptions) {
    // maketx-style texture: tiled with mip levels, rounded down.
    const std::string tex = kxtest::scratchPath("tex.exr");
    // One luminance channel, so the name of the mono channel is checked on the way.
    const std::string flat =
        makeWithTool("flat.exr", "--pattern constant:color=0.5 40x24 1 --chnames Y -d half");
    ASSERT_EQ(
        kxtest::runCommand("oiiotool " + kxtest::quote(flat) + " --tile 16 8 -otex " + kxtest::quote(tex)),
        0);
    TestExrLoader params;
    ErrorCode r;
    LoadEXRHeaderEx(r, tex.c_str(), &params);
    ASSERT_TRUE(r.isOk()) << r.toString().c_str();
    EXPECT_EQ(params.tiledWithLevels, 1);
    EXPECT_EQ(params.tileWidth, 16);
    EXPECT_EQ(params.tileHeight, 8);
    EXPECT_STREQ(params.monoChannelName.c_str(), "Y");
    EXPECT_EQ(params.channels, 1);
    ASSERT_EQ(params.levelCount, 6);  // 40x24, 20x12, 10x6, 5x3, 2x1, 1x1
    // 40 pixels in tiles of 16 and 24 in tiles of 8 both need three.
    EXPECT_EQ(params.levels[0].tilesAcross, 3);
    EXPECT_EQ(params.levels[0].tilesDown, 3);
    EXPECT_EQ(params.levels[1].width, 20);
    EXPECT_EQ(params.levels[1].height, 12);
    EXPECT_EQ(params.levels[5].width, 1);

    // One level only: untiled; the value range from the attributes.
    const std::string single = makeWithTool(
        "single.exr",
        "--pattern constant:color=0.5,0.5,0.5 8x8 3 -d half --tile 4 4 --attrib:type=float minValue 0.25 "
        "--attrib:type=vector maxValueVec 1,3,2");
    // Tiled, but with one level, so the tile loader has nothing to choose from and the file counts
    // as untiled.
    TestExrLoader one;
    LoadEXRHeaderEx(r, single.c_str(), &one);
    ASSERT_TRUE(r.isOk()) << r.toString().c_str();
    EXPECT_EQ(one.tiledWithLevels, 0);
    // A plain float attribute sets all four components.
    EXPECT_EQ(one.minColor.r, 0.25f);
    EXPECT_EQ(one.minColor.a, 0.25f);
    EXPECT_EQ(one.maxColor.g, 3.0f);
    // For a vector the alpha is its largest component, here 3 out of (1, 3, 2).
    EXPECT_EQ(one.maxColor.a, 3.0f);
    EXPECT_TRUE(one.monoChannelName.empty());

    // Opening fails here, and the error has to name this loader as its location.
    LoadEXRHeaderEx(r, kxtest::scratchPath("none.exr").c_str(), &one);
    EXPECT_EQ(r.getCode(), 2);
    EXPECT_STREQ(r.first()->location, "LoadEXRHeaderEx");
}

namespace {

// A tiled EXR header by hand: one half channel, ZIP compression (the file is the header and
// zeros, far fewer bytes than uncompressed tiles take), the given data window, a one-pixel
// display window and the tile description (level mode in the low 4 bits of mode, rounding in the
// high 4).
std::vector<uint8_t> handTiledHeader(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t tileWidth,
                                     uint32_t tileHeight, uint8_t mode) {
    std::vector<uint8_t> b = {0x76, 0x2f, 0x31, 0x01, 2, 2, 0, 0};  // version 2, tiled
    auto text = [&](const std::string& t) {
        b.insert(b.end(), t.begin(), t.end());
        b.push_back(0);
    };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto attribute = [&](const std::string& name, const std::string& type, uint32_t size) {
        text(name);
        text(type);
        u32(size);
    };
    // 2 bytes for "Y" and its zero, 16 for the channel's fields, 1 for the end of the list.
    attribute("channels", "chlist", 2 + 16 + 1);
    text("Y");
    u32(1), u32(0), u32(1), u32(1);
    b.push_back(0);
    attribute("compression", "compression", 1);
    b.push_back(3);
    attribute("dataWindow", "box2i", 16);
    u32(uint32_t(x0)), u32(uint32_t(y0)), u32(uint32_t(x1)), u32(uint32_t(y1));
    attribute("displayWindow", "box2i", 16);
    u32(0), u32(0), u32(0), u32(0);
    // Two 32-bit tile sizes and the mode byte.
    attribute("tiles", "tiledesc", 9);
    u32(tileWidth), u32(tileHeight);
    b.push_back(mode);
    b.push_back(0);
    return b;
}

}  // namespace

TEST(ExrReader, TileCountsCoverEveryLevelAndProductsCannotOverflow) {
    // The offset table lists every tile of every level, as OpenEXR counts them: a file one
    // byte shorter than 8 bytes per tile cannot hold it.
    struct Levels {
        // With 1 x 1 tiles on 64 x 64 pixels, one level has 4096 tiles, the mip levels together
        // 5461, and the ripmap levels 127 * 127 = 16129, as the widths 64, 32 and so on down to 1
        // add up to 127. The rounded-up cases have sizes that do not halve evenly.
        Imf::LevelMode mode;
        Imf::LevelRoundingMode rounding;
        int w, h, tileWidth, tileHeight;
    } const levels[] = {{Imf::ONE_LEVEL, Imf::ROUND_DOWN, 64, 64, 1, 1},
                        {Imf::MIPMAP_LEVELS, Imf::ROUND_DOWN, 64, 64, 1, 1},
                        {Imf::MIPMAP_LEVELS, Imf::ROUND_UP, 65, 33, 4, 4},
                        {Imf::RIPMAP_LEVELS, Imf::ROUND_DOWN, 64, 64, 1, 1},
                        {Imf::RIPMAP_LEVELS, Imf::ROUND_UP, 37, 100, 3, 8}};
    for (const Levels& l : levels) {
        const std::string written = kxtest::scratchPath("levels.exr");
        int64_t tiles = 0;
        {
            // OpenEXR does the counting, so the expected number does not rest on the formula under
            // test. No tiles are written; the file object is needed only for its level sizes.
            Imf::Header header(l.w, l.h);
            header.channels().insert("Y", Imf::Channel(Imf::HALF));
            header.setTileDescription(Imf::TileDescription(l.tileWidth, l.tileHeight, l.mode, l.rounding));
            Imf::TiledOutputFile file(written.c_str(), header);
            // A ripmap has a level for each pair of reduced width and height, a mip-map only those
            // where both are reduced equally often.
            for (int y = 0; y < file.numYLevels(); ++y)
                for (int x = 0; x < file.numXLevels(); ++x)
                    if (l.mode == Imf::RIPMAP_LEVELS || x == y)
                        tiles += int64_t(file.numXTiles(x)) * file.numYTiles(y);
        }
        std::vector<uint8_t> bytes =
            handTiledHeader(0, 0, l.w - 1, l.h - 1, uint32_t(l.tileWidth), uint32_t(l.tileHeight),
                            uint8_t(l.mode | l.rounding << 4));
        // Otherwise the resize below would cut into the header.
        ASSERT_LT(bytes.size(), size_t(tiles * 8));
        // The whole file, header included, is exactly 8 bytes per tile, the least that the check
        // accepts. For 4096 tiles that is 32768 bytes.
        bytes.resize(size_t(tiles * 8));
        const std::string path = kxtest::scratchPath("tiles.exr");
        kxtest::writeBytes(path, bytes);
        std::string problem;
        EXPECT_TRUE(checkExrHeaders(path.c_str(), &problem)) << tiles << " tiles: " << problem;
        // One byte less must tip the result, which pins the count to the exact number of tiles.
        bytes.pop_back();
        kxtest::writeBytes(path, bytes);
        problem.clear();
        EXPECT_FALSE(checkExrHeaders(path.c_str(), &problem)) << tiles << " tiles";
        // No "OpenEXR error: " here: the loaders put that in front, not the check.
        EXPECT_EQ(problem, "more chunks than the file can hold") << tiles << " tiles";
    }

    // Products of header values beyond 64 bits: 2^32 x 2^32 tiles of one pixel, in one
    // level and in mip levels, and one tile of (2^32 - 1)^2 pixels.
    struct Case {
        // The full int32_t range is 2^32 wide, so the number of tiles is 2^64, which wraps to 0 in
        // 64 bits and would look like a file with no chunks.
        std::vector<uint8_t> bytes;
        const char* message;
    } const cases[] = {
        {handTiledHeader(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1, 1, 0),
         "OpenEXR error: more chunks than the file can hold"},
        {handTiledHeader(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1, 1, 1),
         "OpenEXR error: more chunks than the file can hold"},
        {handTiledHeader(0, 0, 3, 3, 0xffffffffu, 0xffffffffu, 0), "OpenEXR error: chunks too large"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string path = kxtest::scratchPath("overflow" + std::to_string(i++) + ".exr");
        kxtest::writeBytes(path, c.bytes);
        IMGINFO info;
        ErrorCode r;
        LoadEXRHeader(r, path.c_str(), &info);
        EXPECT_EQ(r.getCode(), 2) << i;
        EXPECT_STREQ(r.isError() ? r.first()->message : "", c.message) << i;
    }
}

// ---- Stream adapters -----------------------------------------------------------------------------

namespace {

std::string exceptionText(const std::function<void()>& f) {
    // Returns a copy of the text, since the exception is gone once the handler ends. Empty means
    // that nothing was thrown.
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(ExrStreams, FailuresThrowWithTheirTexts) {
    const std::string missing = kxtest::scratchPath("missing.exr");
    std::string text = exceptionText([&] { EXRInputStream s(missing.c_str(), 4096); });
    EXPECT_EQ(text.rfind("Failed to open EXR file (", 0), 0u) << text;
    EXPECT_EQ(text.back(), ')');

    const std::string path = kxtest::scratchPath("ten.bin");
    kxtest::writeBytes(path, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // Both a stream with no buffer and one whose buffer is larger than the file must behave alike.
    for (int32_t buffer : {0, 4096}) {
        EXRInputStream s(path.c_str(), buffer);
        char bytes[16];
        EXPECT_TRUE(s.read(bytes, 4));
        EXPECT_EQ(s.tellg(), 4u);
        s.seekg(8);
        // False means that the end has been reached, not that the read failed: bytes 9 and 10 have
        // arrived.
        EXPECT_FALSE(s.read(bytes, 2));  // at the end afterwards
        EXPECT_EQ(bytes[1], 10);
        // Asking for bytes beyond the end is the case that throws.
        text = exceptionText([&] { s.read(bytes, 5); });
        EXPECT_EQ(text.rfind("EXR file read failed (", 0), 0u) << text;
    }

    text = exceptionText([&] { EXROutputStream s(kxtest::scratchPath("no/such/dir/x.exr").c_str()); });
    EXPECT_EQ(text.rfind("Failed to create EXR file (", 0), 0u) << text;

    Imf::Header header;
    const double values[4] = {1, 2, 3, 4};
    // Five values fit no attribute type, so the call has to report this and leave the header
    // without "t".
    EXPECT_FALSE(addDoubleTupleAttribute(header, "t", 5, values));
    EXPECT_EQ(header.find("t"), header.end());
    EXPECT_TRUE(addDoubleTupleAttribute(header, "b", 4, values));
    // Four values become a box, with the last one as the upper corner's y.
    EXPECT_EQ(header.typedAttribute<Imf::Box2fAttribute>("b").value().max.y, 4.0f);
    addIntAttribute(header, "i", 3);
    addIntAttribute(header, "i", 4);  // replaces
    EXPECT_EQ(header.typedAttribute<Imf::IntAttribute>("i").value(), 4);
}

TEST(ExrStreams, FullDiskWritesThrowAndCloseReports) {
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past the file size limit raises SIGXFSZ, which would end the process. Ignored, the
    // write fails with an error instead, much as on a full disk.
    sighandler_t handler = signal(SIGXFSZ, SIG_IGN);
    const std::string path = kxtest::scratchPath("full.exr");
    std::string text;
    ErrorCode closed;
    {
        EXROutputStream s(path.c_str());
        rlimit limit = saved;
        // Lowers only the soft limit, which the process may raise again at the end.
        limit.rlim_cur = 4;
        setrlimit(RLIMIT_FSIZE, &limit);
        // More than the stream's buffer holds, so the data has to go to the file during write and
        // not only when the stream is closed.
        std::vector<char> bytes(EXROutputStream::kBufferSize + 10, 'x');
        text = exceptionText([&] { s.write(bytes.data(), int(bytes.size())); });
        EXPECT_TRUE(s.hasFailed());
        // close gives its failure back as an error code and does not throw, so it can be called
        // outside exceptionText.
        closed = s.close();
    }
    {
        // The destructor swallows what it cannot write.
        EXROutputStream s(path.c_str());
        // The limit of 4 bytes still holds, so these 10 cannot all be stored. An exception leaving
        // the destructor would end the test program.
        s.write("0123456789", 10);
    }
    // Limit and signal handler are put back before the remaining checks, so that later tests write
    // files under the usual conditions.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, handler);
    EXPECT_EQ(text.rfind("Write to EXR file failed (", 0), 0u) << text;
    EXPECT_TRUE(closed.isError());
}
