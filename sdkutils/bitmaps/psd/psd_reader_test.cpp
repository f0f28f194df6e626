/*
 * Builds small Photoshop documents in memory, writes them to scratch files and reads them back
 * through LoadImageFile, LoadPSDFile and LoadPSDHeader, then checks the error code or the pixels
 * that a recording sink received. A test fills a PsdSpec with LayerSpecs, build() serialises it
 * section by section, write() stores it and returns the path, and packedAt() turns a sink pixel
 * into 0xAARRGGBB for comparison. Layers are listed from bottom to top, so a group's end marker
 * comes first, then its members, then the record that opens and names it. Two tests take their
 * expected pixels from another reader; the others carry values worked out by hand. Some tests
 * patch or cut the serialised bytes, so they depend on the exact layout that build() produces.
 */
#include "sdkutils/bitmaps/psd/psd_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "sdkutils/bitmaps/image_loader.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/test_support.h"

using namespace TsUtils;

namespace {

using kxtest::Bytes;

// One layer of a hand-made document: RGB, 8 bits, raw channel data.
struct LayerSpec {
    // Document coordinates with bottom and right exclusive: 1, 1, 2, 3 is one row of two pixels.
    // They may be negative or reach past the document.
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    // May be null, in which case build() stores zeros; the zero-sized group records rely on that.
    std::function<std::array<uint8_t, 4>(int x, int y)> pixel;  // RGBA at document position
    const char* key = "norm";
    uint8_t opacity = 255;
    uint8_t clipping = 0;
    bool hidden = false;
    const char* name = "";
    // These are the numbers stored in the file, not those of PsdLayer::section, where 2 rather
    // than 3 ends a group.
    int section = 0;  // lsct type: 0 none, 1 open group, 3 end of group
    // The group's own blend mode, stored behind the type inside the lsct block. It is separate
    // from key, which goes into the layer record; null leaves the block with the type alone.
    const char* sectionKey = nullptr;
    bool mask = false;
    // The mask has its own rectangle, independent of the layer's. Pixels outside it take
    // maskDefault.
    int32_t maskTop = 0, maskLeft = 0, maskBottom = 0, maskRight = 0;
    uint8_t maskDefault = 0, maskFlags = 0;
    // Must be set when mask is true and the mask rectangle is not empty, since build() calls it
    // without a check.
    std::function<uint8_t(int x, int y)> maskPixel;
    // 0 raw, 1 run-length, 2 zip, 3 zip with prediction. A mask channel is stored raw whatever
    // this says.
    int compression = 0;  // of the colour and transparency channels
};

// One channel's data as stored: its compression field, then the rows (w bytes each).
std::vector<uint8_t> encodeChannel(const std::vector<uint8_t>& plane, int w, int h, int compression) {
    std::vector<uint8_t> out = {0, uint8_t(compression)};
    if (compression == 0) {
        out.insert(out.end(), plane.begin(), plane.end());
    } else if (compression == 1) {
        // Each row: its first byte alone, then the rest; the last row as runs.
        std::vector<std::vector<uint8_t>> rows;
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = plane.data() + y * w;
            // A PackBits header n from 0 to 127 is followed by n + 1 literal bytes, so 0
            // introduces one byte and w - 2 introduces the other w - 1. For w = 33 the headers are
            // 0 and 31. The second header limits w to 129.
            std::vector<uint8_t> packed = {0, row[0]};
            if (w > 1) {
                packed.push_back(uint8_t(w - 2));
                packed.insert(packed.end(), row + 1, row + w);
            }
            // A header of 1 - w read as a signed byte repeats the next byte w times: w = 3 gives
            // 0xFE. Storing one row this way makes the reader meet repeat packets as well as
            // literal ones. For w = 1 the header is 0, a literal of one byte, which is still
            // right.
            if (y == h - 1 && std::all_of(row, row + w, [row](uint8_t v) { return v == row[0]; }))
                packed = {uint8_t(1 - w), row[0]};
            rows.push_back(packed);
        }
        // The sizes of all rows come first, as 16-bit big-endian numbers, and the packed rows
        // follow together.
        for (const auto& r : rows) out.push_back(uint8_t(r.size() >> 8)), out.push_back(uint8_t(r.size()));
        for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
    } else {
        std::vector<uint8_t> raw = plane;
        // Prediction stores each byte as its difference from the left neighbour, modulo 256, and
        // keeps the first byte of a row. Going from right to left means the neighbour still has
        // its original value: 10, 12, 15 becomes 10, 2, 3, whereas left to right would give 10, 2,
        // 13.
        if (compression == 3)
            for (int y = 0; y < h; ++y)
                for (int x = w - 1; x > 0; --x) raw[size_t(y * w + x)] -= raw[size_t(y * w + x - 1)];
        // size goes in as the buffer's capacity and comes back as the length compress() really
        // wrote; the bytes beyond it must not reach the file.
        uLongf size = compressBound(uLong(raw.size()));
        std::vector<uint8_t> zipped(size);
        compress(zipped.data(), &size, raw.data(), uLong(raw.size()));
        out.insert(out.end(), zipped.begin(), zipped.begin() + long(size));
    }
    return out;
}

// Sets the rectangle and the pixels and leaves the other fields at their defaults: a visible,
// opaque, unclipped "norm" layer. Group records pass an empty rectangle and nullptr.
LayerSpec layerAt(int32_t top, int32_t left, int32_t bottom, int32_t right,
                  std::function<std::array<uint8_t, 4>(int x, int y)> pixel) {
    LayerSpec L;
    L.top = top, L.left = left, L.bottom = bottom, L.right = right;
    L.pixel = std::move(pixel);
    return L;
}

struct PsdSpec {
    int32_t width = 4, height = 3;
    uint16_t channels = 3, depth = 8, mode = 3;
    std::vector<uint8_t> colorModeData;
    // One plane per channel, already in the file's sample format. build() does not compare their
    // number or size with the header, which lets tests store too little data on purpose.
    std::vector<std::vector<uint8_t>> merged;  // channel planes, raw
    bool rle = false;
    std::vector<std::string> alphaNames;
    std::vector<LayerSpec> layers;
};

// Serialises the document in file order: 26-byte header, colour mode data, image resources,
// layers, merged image. section() puts a 32-bit length before its bytes, so inner blocks are
// finished before the block around them is written.
std::vector<uint8_t> build(const PsdSpec& s) {
    Bytes out;
    out.text("8BPS")
        .be16(1)
        .be32(0)
        .be16(0)
        .be16(s.channels)
        .be32(uint32_t(s.height))
        .be32(uint32_t(s.width));
    out.be16(s.depth).be16(s.mode);
    out.section(Bytes{s.colorModeData});
    Bytes resources;
    if (!s.alphaNames.empty()) {
        Bytes names;
        for (const std::string& n : s.alphaNames) {
            // The count includes the terminating zero that follows the characters: "Mask" is
            // stored as 5 and ten bytes of text. The luni layer name below has neither.
            names.be32(uint32_t(n.size() + 1));
            for (char c : n) names.be16(uint8_t(c));
            names.be16(0);
        }
        // The two zero bytes are an empty resource name, padded to an even length.
        resources.text("8BIM").be16(1045).u8(0).u8(0).section(names);
        if (names.b.size() % 2) resources.u8(0);
    }
    // The name takes a length byte and three characters, four bytes in all, so it needs no
    // padding. A reader that assumes empty resource names would lose its place here.
    resources.text("8BIM").be16(4000).u8(3).text("abc").be32(2).be16(7);  // a block to skip
    out.section(resources);
    Bytes layerInfo;
    if (!s.layers.empty()) {
        Bytes records, data;
        layerInfo.be16(uint16_t(s.layers.size()));
        for (const LayerSpec& L : s.layers) {
            const int w = L.right - L.left, h = L.bottom - L.top;
            // The stored order puts transparency first, while pixel() returns it last, hence p[3]
            // goes into planes[0].
            std::vector<uint8_t> planes[4];  // A, R, G, B
            for (int y = L.top; y < L.bottom; ++y)
                for (int x = L.left; x < L.right; ++x) {
                    const auto p = L.pixel ? L.pixel(x, y) : std::array<uint8_t, 4>{0, 0, 0, 0};
                    planes[0].push_back(p[3]);
                    for (int c = 0; c < 3; ++c) planes[1 + c].push_back(p[c]);
                }
            std::vector<uint8_t> maskPlane;
            if (L.mask)
                for (int y = L.maskTop; y < L.maskBottom; ++y)
                    for (int x = L.maskLeft; x < L.maskRight; ++x) maskPlane.push_back(L.maskPixel(x, y));
            records.be32(uint32_t(L.top))
                .be32(uint32_t(L.left))
                .be32(uint32_t(L.bottom))
                .be32(uint32_t(L.right));
            records.be16(L.mask ? 5 : 4);
            const int16_t ids[4] = {-1, 0, 1, 2};
            std::vector<uint8_t> stored[4];
            // A layer without pixels has just the compression field in each channel, so its
            // compression is forced to raw.
            for (int c = 0; c < 4; ++c)
                stored[c] = encodeChannel(planes[c], w, h, w > 0 && h > 0 ? L.compression : 0);
            // The stored length covers the two bytes of the compression field too. The ids are -1
            // for transparency and 0 to 2 for red, green and blue.
            for (int c = 0; c < 4; ++c) records.be16(uint16_t(ids[c])).be32(uint32_t(stored[c].size()));
            // Id -2 is the layer mask; the 2 added to the size is its compression field, written
            // with the data further down.
            if (L.mask) records.be16(uint16_t(-2)).be32(uint32_t(maskPlane.size() + 2));
            // In the flags byte, bit 1 (value 2) set means hidden. The last zero is the record's
            // filler byte.
            records.text("8BIM").text(L.key).u8(L.opacity).u8(L.clipping).u8(L.hidden ? 2 : 0).u8(0);
            Bytes extra;
            if (L.mask) {
                Bytes m;
                // Rectangle, default, flags and two bytes of padding make 20 bytes. A layer
                // without a mask stores a zero length instead.
                m.be32(uint32_t(L.maskTop)).be32(uint32_t(L.maskLeft)).be32(uint32_t(L.maskBottom));
                m.be32(uint32_t(L.maskRight)).u8(L.maskDefault).u8(L.maskFlags).be16(0);
                extra.section(m);
            } else {
                extra.be32(0);
            }
            extra.be32(0);            // blending ranges
            // The name field is padded to a multiple of four in the format; a length byte and
            // three characters fill it exactly. The text differs from every name the tests ask
            // for, so a layer can be found just by its luni name.
            extra.u8(3).text("abc");  // legacy name, 4 bytes
            Bytes luni;
            luni.be32(uint32_t(std::strlen(L.name)));
            for (const char* p = L.name; *p; ++p) luni.be16(uint8_t(*p));
            if (luni.b.size() % 2) luni.u8(0);
            extra.text("8BIM").text("luni").section(luni);
            if (L.section) {
                Bytes lsct;
                lsct.be32(uint32_t(L.section));
                if (L.sectionKey) lsct.text("8BIM").text(L.sectionKey);
                extra.text("8BIM").text("lsct").section(lsct);
            }
            records.section(extra);
            // Channel data do not sit beside their record: they follow after the last record, in
            // the order of the records and of the channel lists in them. So they are gathered
            // apart and appended once the loop is done.
            for (int c = 0; c < 4; ++c) data.add(stored[c]);
            if (L.mask) data.be16(0).add(maskPlane);
        }
        layerInfo.add(records.b).add(data.b);
        while (layerInfo.b.size() % 4) layerInfo.u8(0);
    }
    Bytes layerSection;
    // Written even for a document without layers, where the section holds two zero lengths, 8
    // bytes.
    layerSection.section(layerInfo).be32(0);  // layer information, global mask
    out.section(layerSection);
    out.be16(s.rle ? 1 : 0);
    // One-bit rows are rounded up to whole bytes: 4 pixels take 1 byte. At 16 bits 4 pixels take 8
    // bytes.
    const size_t rowBytes = s.depth == 1 ? (size_t(s.width) + 7) / 8 : size_t(s.width) * s.depth / 8;
    if (!s.rle) {
        for (const auto& plane : s.merged) out.add(plane);
    } else {
        // Every row as literal runs of at most 128 bytes.
        std::vector<std::vector<uint8_t>> rows;
        for (const auto& plane : s.merged)
            for (int y = 0; y < s.height; ++y) {
                std::vector<uint8_t> packed;
                // A row of 150 bytes becomes runs of 128 and 22 with headers 127 and 21, 152 bytes
                // in all.
                for (size_t x = 0; x < rowBytes; x += 128) {
                    const size_t n = std::min<size_t>(128, rowBytes - x);
                    packed.push_back(uint8_t(n - 1));
                    packed.insert(packed.end(), plane.begin() + long(y * rowBytes + x),
                                  plane.begin() + long(y * rowBytes + x + n));
                }
                rows.push_back(packed);
            }
        // The counts cover the rows of all channels, channel after channel, and stand before the
        // first row: 4 x 3 RGB has 9 counts.
        for (const auto& r : rows) out.be16(uint32_t(r.size()));
        for (const auto& r : rows) out.add(r);
    }
    return out.b;
}

std::string write(const std::string& name, const PsdSpec& s) {
    const std::string path = kxtest::scratchPath(name);
    kxtest::writeBytes(path, build(s));
    return path;
}

// Fills the plane row by row, the order in which build() and the file expect it.
std::vector<uint8_t> plane(int w, int h, const std::function<uint8_t(int, int)>& f) {
    std::vector<uint8_t> p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.push_back(f(x, y));
    return p;
}

uint32_t packedAt(const kxtest::RecordingSink& s, int x, int y) {
    const AColor& c = s.at(x, y);
    // The sink holds floats in [0, 1]; adding a half before the cast keeps a value such as 100 /
    // 255 from dropping to 99 through rounding error.
    auto b = [](float v) { return uint32_t(v * 255.0f + 0.5f); };
    return b(c.a) << 24 | b(c.r) << 16 | b(c.g) << 8 | b(c.b);
}

// A document with a red-to-green merged image and two layers over it.
PsdSpec layered() {
    PsdSpec s;
    s.width = 4, s.height = 3, s.channels = 4;
    s.alphaNames = {"Mask"};
    // The tests look mostly at pixel (2, 1): red 2 * 80 = 160, green 100, blue 1 * 100 = 100,
    // which is 0xa06464. The fourth channel, named "Mask", gives 2 * 85 = 170 (0xaa) there.
    s.merged = {plane(4, 3, [](int x, int) { return uint8_t(x * 80); }),
                plane(4, 3, [](int, int) { return 100; }),
                plane(4, 3, [](int, int y) { return uint8_t(y * 100); }),
                plane(4, 3, [](int x, int) { return uint8_t(x * 85); })};
    return s;
}

}  // namespace

TEST(PsdReader, MergedImagesMatchThePeer) {
    PsdSpec rgb;
    rgb.width = 150;  // rows of more than one packed run
    rgb.height = 5;
    // The values change along both axes and from channel to channel, so a shifted row or swapped
    // planes would show.
    for (int c = 0; c < 3; ++c)
        rgb.merged.push_back(
            plane(150, 5, [c](int x, int y) { return uint8_t((x * 7 + y * 31 + c * 50) & 255); }));
    for (bool rle : {false, true}) {
        rgb.rle = rle;
        const std::string path = write(rle ? "rle.psd" : "raw.psd", rgb);
        kxtest::PeerImage peer;
        ASSERT_TRUE(kxtest::peerRead(path, peer)) << path;
        kxtest::Decoded d;
        // The names are references into d, so decode() fills them through it.
        auto& [sink, info, r] = d;
        ASSERT_TRUE(kxtest::decode(d, path.c_str(), LoadImageFile)) << r.toString().c_str();
        EXPECT_EQ(info.width, 150);
        // Four channels and 32 bits are reported although the file has three: the reader's output
        // is RGBA.
        EXPECT_EQ(info.channels, 4);
        EXPECT_EQ(info.bitsPerPixel, 32);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 150; ++x) {
                ASSERT_NEAR(sink.at(x, y).r * 255, peer.at(x, y, 0), 0.01) << x << "," << y;
                ASSERT_NEAR(sink.at(x, y).b * 255, peer.at(x, y, 2), 0.01) << x << "," << y;
                ASSERT_EQ(sink.at(x, y).a, 1.0f);
            }
    }
}

// Each case describes one mode or depth and the colour that pixel (1, 0) must have. The cases are
// read without layer and alpha texts, which gives the merged image.
TEST(PsdReader, ColourModesAndDepths) {
    struct Case {
        const char* name;
        PsdSpec spec;
        uint32_t expected;  // pixel (1, 0)
    };
    std::vector<Case> cases;
    {
        PsdSpec grey;
        grey.channels = 1, grey.mode = 1, grey.depth = 16;
        std::vector<uint8_t> p;
        for (int i = 0; i < 12; ++i) p.push_back(0x12), p.push_back(0x34);  // 16 bits keep their high byte
        grey.merged = {p};
        cases.push_back({"grey16", grey, 0xff121212u});
    }
    {
        PsdSpec f32;
        f32.channels = 1, f32.mode = 1, f32.depth = 32;
        std::vector<uint8_t> p;
        const float values[4] = {0.5f, 1.5f, -0.1f, 0.25f};
        // Rows are four pixels wide, so i % 4 is the column and each row repeats the four values;
        // pixel (1, 0) is 1.5. The samples are stored with the high byte first.
        for (int i = 0; i < 12; ++i) {
            uint32_t bits;
            std::memcpy(&bits, &values[i % 4], 4);
            for (int k = 3; k >= 0; --k) p.push_back(uint8_t(bits >> (8 * k)));
        }
        f32.merged = {p};
        cases.push_back({"float", f32, 0xffffffffu});  // 1.5 -> 255
        PsdSpec half = f32;
        cases.push_back({"float0", half, 0xffffffffu});
    }
    {
        PsdSpec cmyk;
        cmyk.channels = 4, cmyk.mode = 4;
        // CMYK samples are stored inverted, 255 meaning no ink. Without black, cyan 255, magenta
        // 128 and yellow 0 come out as red 255, green 128 and blue 0.
        cmyk.merged = {plane(4, 3, [](int, int) { return 255; }), plane(4, 3, [](int, int) { return 128; }),
                       plane(4, 3, [](int, int) { return 0; }), plane(4, 3, [](int, int) { return 255; })};
        cases.push_back({"cmyk", cmyk, 0xffff8000u});
    }
    {
        PsdSpec indexed;
        indexed.channels = 1, indexed.mode = 2;
        indexed.colorModeData.assign(768, 0);
        // The palette is stored as 256 reds, then 256 greens, then 256 blues, so entry 5 lies at
        // 5, 261 and 517.
        indexed.colorModeData[5] = 10, indexed.colorModeData[256 + 5] = 20,
        indexed.colorModeData[512 + 5] = 30;
        indexed.merged = {plane(4, 3, [](int, int) { return 5; })};
        cases.push_back({"indexed", indexed, 0xff0a141eu});
    }
    {
        PsdSpec bitmap;
        bitmap.channels = 1, bitmap.mode = 0, bitmap.depth = 1;
        // The highest bit is the leftmost pixel, so 0x40 sets the second one. A set bit is black.
        bitmap.merged = {{0x40, 0x00, 0x00}};  // one byte per row; the second pixel of row 0 is set
        cases.push_back({"bitmap", bitmap, 0xff000000u});
    }
    {
        PsdSpec lab;
        lab.mode = 9;
        // Lightness 255 stands for 100, and 128 is the neutral value of a and b.
        lab.merged = {plane(4, 3, [](int, int) { return 255; }), plane(4, 3, [](int, int) { return 128; }),
                      plane(4, 3, [](int, int) { return 128; })};
        cases.push_back({"lab", lab, 0xfffffeffu});  // white: green falls just short of 1
    }
    cases[2].spec.merged[0][4 * 1 + 0] = 0;  // float0: pixel (1, 0) becomes -0.1 ... see below
    for (Case& c : cases) {
        if (std::string(c.name) == "float0") {
            // Pixel (1, 0) holds -0.1: it reads as 0.
            uint32_t bits;
            const float v = -0.1f;
            std::memcpy(&bits, &v, 4);
            // The sample begins at byte 4 because pixel 0 takes four bytes. The spec is a copy, so
            // cases[1] keeps its values for the check after the loop.
            for (int k = 0; k < 4; ++k) c.spec.merged[0][4 + size_t(k)] = uint8_t(bits >> (8 * (3 - k)));
            c.expected = 0xff000000u;
        }
        kxtest::RecordingSink sink;
        ErrorCode r;
        LoadPSDFile(r, write(std::string(c.name) + ".psd", c.spec).c_str(), nullptr, nullptr, &sink);
        ASSERT_TRUE(r.isOk()) << c.name << " " << r.toString().c_str();
        EXPECT_EQ(packedAt(sink, 1, 0), c.expected) << c.name << std::hex << " " << packedAt(sink, 1, 0);
    }
    // 0.5 -> 127.
    kxtest::RecordingSink sink;
    ErrorCode r;
    LoadPSDFile(r, write("f.psd", cases[1].spec).c_str(), nullptr, nullptr, &sink);
    // 0.5 * 255 is 127.5, and 127 shows that float samples are cut, not rounded.
    EXPECT_NEAR(sink.at(0, 0).r, 127 / 255.0f, 1e-6);
}

TEST(PsdReader, HeadersAndRoutines) {
    PsdSpec s;
    s.merged = {plane(4, 3, [](int, int) { return 1; }), plane(4, 3, [](int, int) { return 2; }),
                plane(4, 3, [](int, int) { return 3; })};
    std::vector<uint8_t> bytes = build(s);
    // The description's code, and the image's where that differs.
    struct Case {
        // Offsets in the 26-byte header: version at 4, channels at 12, width at 18, depth at 22,
        // mode at 24. The values are big-endian and overwrite a valid 4 x 3 RGB file.
        int at;
        std::vector<uint8_t> value;
        // code is LoadPSDHeader's and imageCode LoadPSDFile's. Both come after
        // psdResultToImgErrorCode(), so a kPsdInvalid of 4 appears as 3, while kPsdReadError stays
        // 2.
        int code, imageCode;
    } const cases[] = {{4, {0, 2}, 3, 3},               // version 2 (PSB)
                       {18, {0, 0, 0x75, 0x30}, 2, 2},  // 30000 wide, over the data of 4
                       {18, {0, 0, 0x75, 0x31}, 3, 3},  // 30001 wide
                       {12, {0, 57}, 3, 3},             // 57 channels
                       {22, {0, 7}, 3, 3},              // depth 7
                       {24, {0, 7}, 5, 5},              // multichannel
                       {24, {0, 8}, 0, 5},              // duotone, asked for the default layer
                       {0, {'8', 'B', 'P', 'X'}, 3, 3}};
    for (const Case& c : cases) {
        std::vector<uint8_t> b = bytes;
        std::copy(c.value.begin(), c.value.end(), b.begin() + c.at);
        const std::string path = kxtest::scratchPath("h.psd");
        kxtest::writeBytes(path, b);
        IMGINFO info;
        ErrorCode r;
        LoadPSDHeader(r, path.c_str(), &info);
        EXPECT_EQ(r.getCode(), c.code) << c.at;
        LoadPSDFile(r, path.c_str(), nullptr, nullptr, nullptr);
        EXPECT_EQ(r.getCode(), c.imageCode) << c.at;
    }
    // The merged image is the last section, so this takes 5 of its 36 bytes and leaves the
    // structure before it whole.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 5);
    const std::string path = kxtest::scratchPath("cut.psd");
    kxtest::writeBytes(path, cut);
    kxtest::RecordingSink sink;
    ErrorCode r;
    LoadPSDFile(r, path.c_str(), nullptr, nullptr, &sink);
    EXPECT_EQ(r.getCode(), 2);

    uint8_t out[3];
    // 0xFE is -2 as a signed byte, and 1 - (-2) = 3 copies of 0xAA fill the output exactly.
    const uint8_t run[] = {0xFE, 0xAA};
    ASSERT_TRUE(unpackBits(run, 2, out, 3));
    EXPECT_EQ(out[2], 0xAA);
    // 0x80 is a no-op that must be skipped without taking a data byte; 0x02 then copies three
    // bytes.
    const uint8_t literal[] = {0x80, 0x02, 1, 2, 3};
    ASSERT_TRUE(unpackBits(literal, 5, out, 3));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
    EXPECT_FALSE(unpackBits(literal, 3, out, 3));  // the input ends inside a packet
    EXPECT_EQ(codePointsFromUtf8("a\xc3\xa9\xe2\x82\xac"), (CodePointString{'a', 0xe9, 0x20ac}));
    // The number is the four characters with the first in the high byte.
    EXPECT_TRUE(fourCCEquals(0x38425053u, "8BPS"));
    EXPECT_EQ(psdResultToImgErrorCode(4), 3);
    // 3 is not among the PsdResult values and maps to 7.
    EXPECT_EQ(psdResultToImgErrorCode(3), 7);
}

TEST(PsdReader, BlendModes) {
    struct Case {
        const char* key;
        // Some values by hand: "lbrn" is 0.5 + 0.25 - 1, clamped to 0; "lddg" is 1.25, clamped to
        // 1; "hLit" screens 0.25 with 2 * 0.75 - 1 = 0.5, giving 0.625; "pLit" takes the smaller
        // of 0.5 and 2 * 0.1. "idiv" with a black source must give 0 in spite of the zero divisor.
        // "xxxx" and "pass" blend as "norm".
        float cb, cs, expected;  // opaque source over an opaque backdrop: the blend itself
    } const cases[] = {
        {"norm", 0.2f, 0.6f, 0.6f},   {"dark", 0.2f, 0.6f, 0.2f},     {"mul ", 0.5f, 0.5f, 0.25f},
        {"scrn", 0.5f, 0.5f, 0.75f},  {"lite", 0.2f, 0.6f, 0.6f},     {"lbrn", 0.5f, 0.25f, 0.0f},
        {"lddg", 0.5f, 0.75f, 1.0f},  {"diff", 0.2f, 0.6f, 0.4f},     {"smud", 0.5f, 0.5f, 0.5f},
        {"over", 0.25f, 0.5f, 0.25f}, {"hLit", 0.25f, 0.75f, 0.625f}, {"idiv", 0.5f, 0.0f, 0.0f},
        {"div ", 0.5f, 0.5f, 1.0f},   {"pLit", 0.5f, 0.1f, 0.2f},     {"hMix", 0.6f, 0.5f, 1.0f},
        {"xxxx", 0.2f, 0.6f, 0.6f},   {"pass", 0.2f, 0.6f, 0.6f},
    };
    for (const Case& c : cases) {
        const float cb[3] = {c.cb, c.cb, c.cb}, cs[3] = {c.cs, c.cs, c.cs};
        float out[4];
        psdBlend(c.key, cb, 1, cs, 1, out);
        EXPECT_NEAR(out[0], c.expected, 1e-6) << c.key;
        EXPECT_EQ(out[3], 1.0f);
    }
    // Half-transparent normal over opaque; nothing over nothing.
    const float red[3] = {1, 0, 0}, blue[3] = {0, 0, 1};
    float out[4];
    psdBlend("norm", blue, 1, red, 0.5f, out);
    EXPECT_NEAR(out[0], 0.5f, 1e-6);
    EXPECT_NEAR(out[2], 0.5f, 1e-6);
    // The result has zero alpha, so there is nothing to divide the colour by: it must be 0, not
    // NaN.
    psdBlend("norm", blue, 0, red, 0, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[3], 0.0f);
    // Colour and luminosity keep the other's lightness and hue.
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    // The expected values need lightness taken as the mean of the largest and smallest component:
    // red has (1 + 0) / 2 = 0.5, the same as the grey, so red comes through unchanged. With a
    // weighted luminance, about 0.3 for red, green would not be 0.
    psdBlend("colr", grey, 1, red, 1, out);
    EXPECT_NEAR(out[0], 1.0f, 1e-5);
    EXPECT_NEAR(out[1], 0.0f, 1e-5);
    psdBlend("lum ", red, 1, grey, 1, out);
    EXPECT_NEAR(out[0], 1.0f, 1e-5);
    // One whole colour is chosen. Taking the darker value of each component would give 0.5 for red
    // instead of 1.
    psdBlend("dkCl", grey, 1, red, 1, out);  // red is darker by luminance
    EXPECT_NEAR(out[0], 1.0f, 1e-6);
    EXPECT_NEAR(out[1], 0.0f, 1e-6);
}

// Reads one file many times with different layer and alpha texts, covering the merged image, a
// named group, single layers and a name that does not exist.
TEST(PsdReader, LayersGroupsAndAlpha) {
    PsdSpec s = layered();
    LayerSpec bottom = layerAt(0, 0, 3, 4, [](int, int) { return std::array<uint8_t, 4>{0, 0, 255, 255}; });
    bottom.name = "Base";
    LayerSpec clipped = layerAt(0, 0, 3, 2, [](int, int) { return std::array<uint8_t, 4>{255, 0, 0, 255}; });
    clipped.name = "Clip";
    clipped.clipping = 1;
    LayerSpec end = layerAt(0, 0, 0, 0, nullptr);
    // Closes the group for a reader that goes through the records from the bottom; the record with
    // section 1 further up carries the group's name and mode.
    end.section = 3;
    end.name = "</Layer group>";
    LayerSpec inGroup = layerAt(1, 1, 2, 3, [](int, int) { return std::array<uint8_t, 4>{0, 255, 0, 255}; });
    inGroup.name = "Inner";
    LayerSpec group = layerAt(0, 0, 0, 0, nullptr);
    group.section = 1;
    group.name = "Group";
    group.key = "norm";
    group.sectionKey = "pass";
    // Starts above and to the left of the document and covers just its pixel (0, 0).
    LayerSpec outside = layerAt(-2, -2, 1, 1, [](int, int) { return std::array<uint8_t, 4>{9, 9, 9, 255}; });
    outside.name = "Outside";
    s.layers = {bottom, clipped, end, inGroup, group, outside};
    const std::string path = write("layers.psd", s);
    kxtest::RecordingSink sink;
    ErrorCode r;

    // The merged image, opaque by default, or with its named alpha channel.
    LoadImageFile(r, path.c_str(), "Composite", "Default", &sink);
    ASSERT_TRUE(r.isOk()) << r.toString().c_str();
    EXPECT_EQ(packedAt(sink, 2, 1), 0xffa06464u);
    LoadImageFile(r, path.c_str(), "Composite", "Mask", &sink);
    EXPECT_EQ(packedAt(sink, 2, 1) >> 24, 170u);
    LoadImageFile(r, path.c_str(), "Group", "", &sink);  // both texts are needed: the merged image
    EXPECT_EQ(packedAt(sink, 2, 1), 0xffa06464u);

    // The named group is composited as "norm" whatever its own mode.
    LoadImageFile(r, path.c_str(), "Group", "Default", &sink);
    ASSERT_TRUE(r.isOk()) << r.toString().c_str();
    // Inner covers columns 1 and 2 of row 1, and the base layer is not part of the group, so this
    // pixel is pure green.
    EXPECT_EQ(packedAt(sink, 1, 1), 0xff00ff00u);
    EXPECT_EQ(packedAt(sink, 0, 0), 0x00000000u);  // outside the group's bounds
    LoadImageFile(r, path.c_str(), "Group", "Mask", &sink);
    EXPECT_EQ(packedAt(sink, 0, 0), 0x00ffffffu);  // transparent turned white, then the channel's alpha 0
    // Inside the group the colour stays green and the alpha is the "Mask" channel's: 2 * 85 = 170.
    EXPECT_EQ(packedAt(sink, 2, 1), 0xaa00ff00u);
    LoadImageFile(r, path.c_str(), "Nothing", "Default", &sink);
    EXPECT_EQ(r.getCode(), 2);

    // Single layers: the clipped layer paints over its base; a layer outside the document
    // falls back to the merged image.
    LoadImageFile(r, path.c_str(), "Base", "ZelkSingleLayer", &sink);
    ASSERT_TRUE(r.isOk());
    // The clipped layer is two columns wide: column 0 shows its red over the base, column 3 the
    // base's blue.
    EXPECT_EQ(packedAt(sink, 0, 0), 0xffff0000u);
    EXPECT_EQ(packedAt(sink, 3, 0), 0xff0000ffu);
    LoadImageFile(r, path.c_str(), "Outside", "ZelkSingleLayer", &sink);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(packedAt(sink, 2, 1), 0xffa06464u);
    LoadImageFile(r, path.c_str(), "", "ZelkSingleLayer", &sink);
    EXPECT_EQ(packedAt(sink, 2, 1) >> 24, 255u);  // the "Transparency" default finds no channel: opaque
}

TEST(PsdReader, MasksOpacityAndDissolve) {
    PsdSpec s = layered();
    LayerSpec masked = layerAt(0, 0, 3, 4, [](int, int) {
        return std::array<uint8_t, 4>{255, 255, 255, 255};
    });
    masked.name = "Masked";
    masked.mask = true;
    // The mask covers pixels (0, 0) and (1, 0) with 51 and 255, that is 0.2 and 1. The rest of the
    // layer takes the default 0 and disappears.
    masked.maskTop = 0, masked.maskLeft = 0, masked.maskBottom = 1, masked.maskRight = 2;
    masked.maskDefault = 0;
    masked.maskPixel = [](int x, int) { return uint8_t(x ? 255 : 51); };
    masked.opacity = 128;
    // Copies the rectangle as well, so mask and opacity have to be reset for the dissolve test.
    LayerSpec grouped = masked;
    grouped.mask = false;
    grouped.opacity = 255;
    grouped.name = "Dots";
    grouped.key = "diss";
    // An alpha of 128 gives each pixel about an even chance of being drawn.
    grouped.pixel = [](int, int) { return std::array<uint8_t, 4>{255, 0, 0, 128}; };
    LayerSpec end = layerAt(0, 0, 0, 0, nullptr);
    end.section = 3;
    LayerSpec group = layerAt(0, 0, 0, 0, nullptr);
    group.section = 1;
    group.name = "G";
    // The masked layer stands before the end marker and so outside the group; it does not show
    // when "G" is composited.
    s.layers = {masked, end, grouped, group};
    const std::string path = write("mask.psd", s);
    kxtest::RecordingSink sink, again;
    ErrorCode r;
    LoadImageFile(r, path.c_str(), "Masked", "ZelkSingleLayer", &sink);
    ASSERT_TRUE(r.isOk());
    // 255 * (128 / 255) * 0.2 is 25.6, which the cast cuts to 25.
    EXPECT_EQ(packedAt(sink, 0, 0) >> 24, uint32_t(255 * (128 / 255.0f) * 0.2f));  // opacity and mask
    EXPECT_EQ(packedAt(sink, 1, 0) >> 24, 128u);
    EXPECT_EQ(packedAt(sink, 2, 2) >> 24, 0u);  // the mask's default outside it
    // Dissolve draws the same sequence every time: the result is fully in or out.
    LoadImageFile(r, path.c_str(), "G", "Default", &sink);
    ASSERT_TRUE(r.isOk());
    LoadImageFile(r, path.c_str(), "G", "Default", &again);
    int in = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint32_t a = packedAt(sink, x, y) >> 24;
            EXPECT_TRUE(a == 0 || a == 255) << a;
            EXPECT_EQ(a, packedAt(again, x, y) >> 24);
            in += a == 255;
        }
    // With 12 pixels, both bounds together rule out a dissolve that draws everything or nothing.
    EXPECT_GT(in, 0);
    EXPECT_LT(in, 12);
}

TEST(PsdReader, LayerChannelCompressions) {
    // The same layer stored raw, run-length, zip and zip with prediction reads the same.
    for (int compression : {0, 1, 2, 3}) {
        PsdSpec s = layered();
        // Red and green change along each row below the top one, while blue and alpha do not. In
        // run-length form the last row of those two is therefore a repeat packet, 0xFE and the
        // value, and the colours beside them are literals.
        LayerSpec L = layerAt(0, 1, 3, 4, [](int x, int y) {
            return std::array<uint8_t, 4>{uint8_t(x * 60 + y), uint8_t(200 - x * 7 * y), uint8_t(y * 90),
                                          255};
        });
        L.name = "Z";
        L.compression = compression;
        s.layers = {L};
        const std::string path = write("zip.psd", s);
        kxtest::RecordingSink sink;
        ErrorCode r;
        LoadImageFile(r, path.c_str(), "Z", "ZelkSingleLayer", &sink);
        ASSERT_TRUE(r.isOk()) << compression << " " << r.toString().c_str();
        for (int y = 0; y < 3; ++y)
            for (int x = 1; x < 4; ++x) {
                const uint32_t expected = 0xff000000u | uint32_t(uint8_t(x * 60 + y)) << 16 |
                                          uint32_t(uint8_t(200 - x * 7 * y)) << 8 | uint32_t(uint8_t(y * 90));
                EXPECT_EQ(packedAt(sink, x, y), expected) << compression << " at " << x << "," << y;
            }
        // The layer starts at column 1, so column 0 stays transparent black.
        EXPECT_EQ(packedAt(sink, 0, 0), 0x00000000u) << compression;  // outside the layer
    }
}

TEST(PsdReader, DocumentsTooShortOrWithoutTheirChannels) {
    // An RGB document that lists one channel cannot give its colours; merged data that the
    // file cannot hold are a read error before any buffer is made.
    PsdSpec s;
    // Mode 3 stays in the header while a single plane is listed and stored.
    s.channels = 1;
    s.merged = {plane(4, 3, [](int, int) { return 9; })};
    for (bool rle : {false, true}) {
        s.rle = rle;
        kxtest::RecordingSink sink;
        ErrorCode r;
        LoadPSDFile(r, write("few.psd", s).c_str(), nullptr, nullptr, &sink);
        EXPECT_EQ(r.getCode(), 3) << rle;
    }
    PsdSpec big;
    big.width = 30000, big.height = 30000;
    big.merged = {{1, 2, 3}};
    for (bool rle : {false, true}) {
        // The file is built raw and patched afterwards, because the run-length path of build()
        // would walk 30000 rows of planes that hold one byte each.
        big.rle = false;
        std::vector<uint8_t> bytes = build(big);
        // The file ends with the two-byte compression field and three data bytes, so its low byte
        // is the fourth from the end.
        if (rle) bytes[bytes.size() - 4] = 1;  // the compression field: run-length
        const std::string path = kxtest::scratchPath("big.psd");
        kxtest::writeBytes(path, bytes);
        ErrorCode r;
        LoadPSDFile(r, path.c_str(), nullptr, nullptr, nullptr);
        EXPECT_EQ(r.getCode(), 2) << rle;
    }
}

// Needs oiiotool on the command path. Raw and packed layers are each compared over the pixels the
// tool lists for them.
TEST(PsdReader, LayersMatchThePeer) {
    // The peer lists every layer as a subimage after the merged one, at document positions.
    PsdSpec s = layered();
    s.width = 40, s.height = 6;
    // layered() made planes for 4 x 3; the new size needs 240 bytes each, or the file would be too
    // short.
    for (auto& p : s.merged) p.assign(40 * 6, 7);
    LayerSpec raw = layerAt(1, 3, 6, 40, [](int x, int y) {
        return std::array<uint8_t, 4>{uint8_t(x * 6 + y), uint8_t(255 - x * 3), uint8_t(x * y), 255};
    });
    raw.name = "Raw";
    LayerSpec packed = layerAt(0, 0, 4, 33, [](int x, int y) {
        return std::array<uint8_t, 4>{uint8_t(y * 50), uint8_t(x * 7), uint8_t(x ^ y), 255};
    });
    packed.name = "Packed";
    packed.compression = 1;
    s.layers = {raw, packed};
    const std::string path = write("peer_layers.psd", s);
    std::string out;
    ASSERT_EQ(kxtest::runCommand("oiiotool -a --dumpdata " + kxtest::quote(path), &out), 0) << out;
    // "Pixel (x, y): r g b a (...)" lines under " subimage  k:".
    std::map<int, std::map<std::pair<int, int>, std::array<int, 4>>> peer;
    std::istringstream lines(out);
    std::string line;
    int subimage = -1;
    while (std::getline(lines, line)) {
        int k, x, y, v[4];
        // A subimage line sets the number under which the pixel lines after it are filed.
        if (std::sscanf(line.c_str(), " subimage %d:", &k) == 1) subimage = k;
        // Six converted values mean that both coordinates and all four components were read; other
        // lines are passed over.
        if (std::sscanf(line.c_str(), " Pixel (%d, %d): %d %d %d %d", &x, &y, &v[0], &v[1], &v[2], &v[3]) ==
            6)
            peer[subimage][{x, y}] = {v[0], v[1], v[2], v[3]};
    }
    const char* names[] = {"Raw", "Packed"};
    for (int layer = 0; layer < 2; ++layer) {
        // Subimage 0 is the merged image, so the first layer is 1.
        const auto& pixels = peer[layer + 1];
        ASSERT_FALSE(pixels.empty()) << out;
        kxtest::RecordingSink sink;
        ErrorCode r;
        LoadImageFile(r, path.c_str(), names[layer], "ZelkSingleLayer", &sink);
        ASSERT_TRUE(r.isOk()) << r.toString().c_str();
        for (const auto& [at, v] : pixels) {
            const uint32_t expected =
                uint32_t(v[3]) << 24 | uint32_t(v[0]) << 16 | uint32_t(v[1]) << 8 | uint32_t(v[2]);
            ASSERT_EQ(packedAt(sink, at.first, at.second), expected)
                << names[layer] << " " << at.first << "," << at.second;
        }
    }
}

TEST(PsdReader, PassThroughGroupsBlendWithWhatIsBelowThem) {
    // Inside the named group: blue, then a group holding a multiplying red layer. Passing
    // through, the red multiplies the blue (black); isolated, it multiplies nothing (red).
    for (const char* mode : {"pass", "norm"}) {
        PsdSpec s = layered();
        LayerSpec endTop = layerAt(0, 0, 0, 0, nullptr), endInner = endTop;
        // Both end markers are needed, one for each nested group. In the list below, endInner
        // pairs with inner and endTop with top.
        endTop.section = endInner.section = 3;
        LayerSpec blue = layerAt(0, 0, 3, 4, [](int, int) { return std::array<uint8_t, 4>{0, 0, 255, 255}; });
        blue.name = "Blue";
        LayerSpec red = layerAt(0, 0, 3, 4, [](int, int) { return std::array<uint8_t, 4>{255, 0, 0, 255}; });
        red.name = "Red";
        red.key = "mul ";
        LayerSpec inner = layerAt(0, 0, 0, 0, nullptr), top = inner;
        inner.section = top.section = 1;
        inner.name = "Inner";
        // The mode goes into the lsct block while the record's key stays "norm", so the test also
        // shows which of the two counts for a nested group.
        inner.sectionKey = mode;
        top.name = "Top";
        s.layers = {endTop, blue, endInner, red, inner, top};
        kxtest::RecordingSink sink;
        ErrorCode r;
        LoadImageFile(r, write("pass.psd", s).c_str(), "Top", "Default", &sink);
        ASSERT_TRUE(r.isOk()) << r.toString().c_str();
        EXPECT_EQ(packedAt(sink, 1, 1), std::string(mode) == "pass" ? 0xff000000u : 0xffff0000u) << mode;
    }
}

TEST(PsdReader, HiddenLayersInAClippingRunArePassedOver) {
    PsdSpec s = layered();
    LayerSpec base = layerAt(0, 0, 3, 4, [](int, int) { return std::array<uint8_t, 4>{0, 0, 255, 255}; });
    base.name = "Base";
    LayerSpec hidden = layerAt(0, 0, 3, 4, [](int, int) { return std::array<uint8_t, 4>{255, 0, 0, 255}; });
    hidden.clipping = 1;
    hidden.hidden = true;
    LayerSpec green = layerAt(0, 2, 3, 4, [](int, int) { return std::array<uint8_t, 4>{0, 255, 0, 255}; });
    green.clipping = 1;
    // Not clipped, so it ends the run. If it were painted, its dark grey would show at pixel (0,
    // 0), which is checked below.
    LayerSpec after = layerAt(0, 0, 1, 1, [](int, int) { return std::array<uint8_t, 4>{9, 9, 9, 255}; });
    s.layers = {base, hidden, green, after};
    kxtest::RecordingSink sink;
    ErrorCode r;
    LoadImageFile(r, write("clip.psd", s).c_str(), "Base", "ZelkSingleLayer", &sink);
    ASSERT_TRUE(r.isOk()) << r.toString().c_str();
    EXPECT_EQ(packedAt(sink, 0, 0), 0xff0000ffu);  // the hidden red adds nothing, the layer after no clip
    EXPECT_EQ(packedAt(sink, 3, 2), 0xff00ff00u);  // the green after it still clips to the base
}

TEST(PsdReader, ChannelsShorterThanTheirModeReadsAreRefused) {
    // One bit per sample outside bitmap mode: 8 pixels a row packed into one byte, while
    // the mode's conversion reads a byte per pixel. The RGB file is 133 bytes long.
    struct Case {
        const char* name;
        uint16_t mode, channels;
        const char* layer;
        const char* alpha;
    } const cases[] = {
        {"rgb", 3, 3, nullptr, nullptr},         {"grey", 1, 1, nullptr, nullptr},
        {"cmyk", 4, 4, nullptr, nullptr},        {"lab", 9, 3, nullptr, nullptr},
        {"rgb_group", 3, 3, "Group", "Default"}, {"rgb_single", 3, 3, "Layer", "ZelkSingleLayer"}};
    for (const Case& c : cases) {
        PsdSpec s;
        s.width = 8, s.height = 23, s.depth = 1, s.mode = c.mode, s.channels = c.channels;
        for (int k = 0; k < c.channels; ++k) s.merged.push_back(std::vector<uint8_t>(23, 0xA5));
        const std::vector<uint8_t> bytes = build(s);
        if (std::string(c.name) == "rgb") {
            // 26 header bytes, 4 for the empty colour mode data, 20 of resources, 12 of empty
            // layer section, 2 of compression and 3 * 23 of samples.
            EXPECT_EQ(bytes.size(), 133u);
        }
        const std::string path = kxtest::scratchPath(std::string(c.name) + ".psd");
        kxtest::writeBytes(path, bytes);
        kxtest::RecordingSink sink;
        ErrorCode r;
        // The named layer and group do not exist in these files, which alone would give 2. The 3
        // expected below shows that the sample depth is refused first.
        LoadPSDFile(r, path.c_str(), c.layer, c.alpha, &sink);
        EXPECT_EQ(r.getCode(), 3) << c.name;
        EXPECT_EQ(sink.sizeCalls, 0) << c.name;
    }
}

TEST(PsdReader, RunLengthDataTheFileCannotHoldIsRefusedBeforeTheSinkIsSized) {
    // 30000 x 300 RGB, run-length: a row of 30000 bytes needs at least 235 packets of 2.
    PsdSpec s;
    s.width = 30000, s.height = 300;
    const std::vector<uint8_t> head = build(s);  // raw, without data: ends with the compression field
    const size_t lines = 3 * 300;
    // count is the size stated for each row; countsStored and rowsStored say how many counts and
    // rows are really written, so either part can end early.
    auto runLength = [&](uint32_t count, size_t countsStored, size_t rowsStored) {
        Bytes b;
        b.add(std::vector<uint8_t>(head.begin(), head.end() - 1)).u8(1);  // the compression: run-length
        for (size_t i = 0; i < countsStored; ++i) b.be16(count);
        // 0x81 is -127 as a signed byte, so each two-byte packet yields 128 pixels. 235 packets,
        // 470 bytes, reach 30080 and cover a row; a count of 2 gives at most 128 of the 30000.
        for (size_t i = 0; i < rowsStored; ++i)
            for (uint32_t k = 0; k < count; k += 2) b.u8(0x81).u8(7);  // runs of 128
        return b.b;
    };
    // A 4 x 3 document whose last row's packet asks for 4 bytes after the file's end.
    PsdSpec small;
    small.rle = true;
    for (int c = 0; c < 3; ++c) small.merged.push_back(plane(4, 3, [](int x, int) { return uint8_t(x); }));
    std::vector<uint8_t> shortRow = build(small);
    // Each row is a header of 3 and four bytes. Removing the nine rows and one two-byte count from
    // the end leaves the position of the last count.
    const size_t lastCount = shortRow.size() - 5 * 9 - 2;  // the counts, 9 rows of 5 bytes each
    // The last count drops from 5 to 2 and the file loses the same 3 bytes, so the counts still
    // add up to the data present, 8 * 5 + 2 = 42. The error appears when the row is unpacked,
    // after the sink has been sized.
    shortRow[lastCount + 1] = 2;
    shortRow.resize(shortRow.size() - 3);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool refusedBeforeSizing;
    } const cases[] = {{"rows_too_short", runLength(2, lines, lines), true},
                       {"rows_missing", runLength(470, lines, 0), true},
                       {"counts_missing", runLength(470, 50, 0), true},
                       {"row_ends_inside_a_packet", shortRow, false}};
    for (const Case& c : cases) {
        const std::string path = kxtest::scratchPath(std::string(c.name) + ".psd");
        kxtest::writeBytes(path, c.bytes);
        kxtest::RecordingSink sink;
        sink.refuseAllocate = c.refusedBeforeSizing;  // a reader that gets as far as allocating answers 4
        ErrorCode r;
        LoadPSDFile(r, path.c_str(), nullptr, nullptr, &sink);
        EXPECT_EQ(r.getCode(), 2) << c.name;
        EXPECT_EQ(sink.sizeCalls, c.refusedBeforeSizing ? 0 : 1) << c.name;
    }
    // The same rows complete read.
    kxtest::RecordingSink sink;
    ErrorCode r;
    LoadPSDFile(r, write("complete.psd", small).c_str(), nullptr, nullptr, &sink);
    ASSERT_TRUE(r.isOk()) << r.toString().c_str();
    // Each plane holds its column number, so column 3 reads 3 in all three colours.
    EXPECT_EQ(packedAt(sink, 3, 2), 0xff030303u);
}
