/*
 * Checks storeDecodedLevel on 8-bit, half and float buffers by playing the part of the image
 * reader: a helper sizes, allocates and fills a buffer, store hands it over with a success code,
 * and the tests compare the TextureData that comes out. The pictures are small colour functions,
 * chosen so that a channel is either redundant or needed. Failure tests start from a sentinel
 * TextureData and expect it back untouched. The allocation limit is a global counter behind the
 * SharedArray test hooks, so a buffer has to be decoded before a LimitedAllocator is created.
 */
#include "src/textures/texture_image_loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <limits>

#include "sdkutils/bitmaps/image_io.h"
#include "src/textures/math_constants_test.h"

using namespace nebx;
using TsUtils::AColor;
using TsUtils::halfToFloat;

namespace {

using ColourAt = std::function<AColor(int32_t x, int32_t y)>;

// Drives a buffer as an image reader does: size, storage, then every pixel.
template <class Buffer>
void decode(Buffer& buffer, int32_t width, int32_t height, const ColourAt& colour) {
    // The size goes first because allocate works from it, and pixels can be set only once there is
    // storage. The assertion returns from this helper alone; a caller that must stop as well has
    // to wrap the call, as the normal-map test does.
    buffer.setSize(width, height);
    ASSERT_EQ(buffer.allocate(), 1);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) buffer.setPixel(x, y, colour(x, y));
}

// The same as a row of packed pixels.
template <class Buffer>
void decodePacked(Buffer& buffer, std::initializer_list<uint32_t> row) {
    buffer.setSize(int32_t(row.size()), 1);
    ASSERT_EQ(buffer.allocate(), 1);
    int32_t x = 0;
    // The packed order is alpha, red, green, blue from the top byte down: 0xffff8000 is an opaque
    // (255, 128, 0).
    for (uint32_t packed : row) buffer.setPixelPacked(x++, 0, packed);
}

template <class Buffer>
TsUtils::CharString store(Buffer& buffer, TextureData& data, const TextureVariant& variant = {},
                          bool srgb = false) {
    // The default ErrorCode stands for a reader that succeeded; the reader-error tests call
    // storeDecodedLevel directly. The path has to match the one expectDescription compares with.
    return storeDecodedLevel(buffer, TsUtils::ErrorCode(), srgb, variant, "tex/file.png", data);
}

// Shades that differ from pixel to pixel, so that nothing collapses.
float ramp(int32_t x, int32_t y) { return float(x + 3 * y + 1) / 32.0f; }

// On a 5 x 3 picture ramp runs from 1/32 at (0, 0) to 11/32 at (4, 2). Equal red, green and blue
// with full alpha leave one channel worth keeping.
AColor greyOpaque(int32_t x, int32_t y) { return {ramp(x, y), ramp(x, y), ramp(x, y), 1.0f}; }
// Alpha is the same in every pixel but is not 1, so it has to be kept: being constant is not
// enough to drop it.
AColor greyAlpha(int32_t x, int32_t y) { return {ramp(x, y), ramp(x, y), ramp(x, y), 0.5f}; }
AColor colourOpaque(int32_t x, int32_t y) { return {ramp(x, y), 0.25f, 0.75f, 1.0f}; }
// Only the pixel at (0, 0) is below full alpha, so a test with this picture fails if the opacity
// check stops short of looking at every pixel.
AColor colourAlpha(int32_t x, int32_t y) {
    return {ramp(x, y), 0.25f, 0.75f, x == 0 && y == 0 ? 0.5f : 1.0f};
}

// Filled by position in the tables below: {49, 1, 2, 8, 256} is format 49, flags 1, two channels
// of 8 bits and a row pitch of 256 bytes. In the low flag bits the tables expect 0 for grey, 1 for
// grey with alpha, 2 for opaque colour and 3 for colour with alpha.
struct Description {
    uint32_t format, flags, channels, bits, rowPitch;
};

void expectDescription(const TextureData& data, const Description& d, const char* what) {
    EXPECT_EQ(data.format, d.format) << what;
    EXPECT_EQ(data.flags, d.flags) << what;
    EXPECT_EQ(data.channels, d.channels) << what;
    EXPECT_EQ(data.bitsPerChannel, d.bits) << what;
    EXPECT_EQ(data.rowPitch[0], d.rowPitch) << what;
    EXPECT_STREQ(data.path.c_str(), "tex/file.png") << what;
}

template <class Buffer>
void expectStored(const ColourAt& colour, const Description& d, const char* what) {
    Buffer buffer;
    decode(buffer, 5, 3, colour);
    TextureData data;
    ASSERT_STREQ(store(buffer, data).c_str(), "") << what;
    expectDescription(data, d, what);
    EXPECT_EQ(data.width[0], 5u) << what;
    EXPECT_EQ(data.height[0], 3u) << what;
    // Exactly one of the three arrays may hold data; a leftover in another would leave it unclear
    // which one describes the picture.
    const int arrays =
        (data.pixels8.data() ? 1 : 0) + (data.pixels16.data() ? 1 : 0) + (data.pixels32.data() ? 1 : 0);
    EXPECT_EQ(arrays, 1) << what;
    // Three rows of 256 bytes make 768 bytes, which is 768 elements of pixels8, 384 of pixels16 or
    // 192 of pixels32. The padding at the end of the last row is therefore part of the array.
    const int64_t bytes = int64_t(data.rowPitch[0]) * 3;
    const int64_t stored = data.bitsPerChannel == 8    ? data.pixels8.count()
                           : data.bitsPerChannel == 16 ? int64_t(data.pixels16.count()) * 2
                                                       : int64_t(data.pixels32.count()) * 4;
    EXPECT_EQ(stored, bytes) << what;
}

// Every allocation from a fixed point on fails: the loaders must notice each one.
int g_allocationsLeft = 0;
// Once the counter reaches zero it stays there, so after the first refusal every later request is
// refused too, until a new LimitedAllocator sets the counter again.
void* limitedAllocate(size_t bytes) {
    if (g_allocationsLeft <= 0) return nullptr;
    --g_allocationsLeft;
    return std::malloc(bytes);
}
void limitedFree(void* p) { std::free(p); }

// Installs the limit for its own scope and takes the hooks out again on destruction. The counter
// is global, so two of these cannot be nested: the inner one would overwrite the count and its
// destructor would remove the hooks of both.
class LimitedAllocator {
public:
    explicit LimitedAllocator(int allocations) {
        g_allocationsLeft = allocations;
        TsUtils::setSharedArrayAllocatorForTesting(limitedAllocate, limitedFree);
    }
    ~LimitedAllocator() { TsUtils::setSharedArrayAllocatorForTesting(nullptr, nullptr); }
};

// A TextureData with something in every field a loader writes.
TextureData sentinel() {
    TextureData data;
    // None of the stores in these tests produces format 777 or 12 bits per channel, so a field
    // written before a failure is noticed shows up in expectUnchanged.
    data.path = "before";
    data.format = 777;
    data.width[0] = 9;
    data.height[0] = 8;
    data.flags = 0xf0;
    data.channels = 3;
    data.bitsPerChannel = 12;
    data.rowPitch[0] = 512;
    data.pixels16.allocate(4);
    return data;
}

// pixels is a copy of the shared array taken before the call. It holds the block, so the address
// cannot be reused by a new allocation, and equal pointers mean that data still has its own array
// and not a fresh one.
void expectUnchanged(const TextureData& data, const TsUtils::SharedArray<uint16_t>& pixels,
                     const char* what) {
    EXPECT_STREQ(data.path.c_str(), "before") << what;
    EXPECT_EQ(data.format, 777u) << what;
    EXPECT_EQ(data.width[0], 9u) << what;
    EXPECT_EQ(data.height[0], 8u) << what;
    EXPECT_EQ(data.flags, 0xf0u) << what;
    EXPECT_EQ(data.channels, 3u) << what;
    EXPECT_EQ(data.bitsPerChannel, 12u) << what;
    EXPECT_EQ(data.rowPitch[0], 512u) << what;
    EXPECT_EQ(data.pixels16.data(), pixels.data()) << what;
    EXPECT_EQ(data.pixels8.data(), nullptr) << what;
    EXPECT_EQ(data.pixels32.data(), nullptr) << what;
}

using nebx::testing::kNaN;

}  // namespace

TEST(TextureImageLoader, FewerChannelsForGreyOpaqueAndTwoChannelPictures) {
    // Row pitches: 5 pixels of 1, 2 or 4 bytes, halves or floats, rounded up to 256 bytes.
    expectStored<TexMgrImgBuffer8bit<4>>(greyOpaque, {61, 0, 1, 8, 256}, "8-bit grey");
    // Eight-bit pairs take 5 x 2 = 10 bytes a row, still one 256-byte step.
    expectStored<TexMgrImgBuffer8bit<4>>(greyAlpha, {49, 1, 2, 8, 256}, "8-bit grey with alpha");
    // Opaque 8-bit colour stays at four channels and only the flags tell that alpha is unused;
    // opaque float colour further down really shrinks to three.
    expectStored<TexMgrImgBuffer8bit<4>>(colourOpaque, {28, 2, 4, 8, 256}, "8-bit opaque colour");
    expectStored<TexMgrImgBuffer8bit<4>>(colourAlpha, {28, 3, 4, 8, 256}, "8-bit colour with alpha");
    expectStored<TexMgrImgBuffer8bit<2>>(greyOpaque, {61, 0, 1, 8, 256}, "8-bit opaque pair");
    expectStored<TexMgrImgBuffer8bit<2>>(colourAlpha, {49, 1, 2, 8, 256}, "8-bit pair with alpha");
    // A buffer of one channel has no place for alpha, so the half-transparent pixel leaves no
    // trace and the flags are 0.
    expectStored<TexMgrImgBuffer8bit<1>>(colourAlpha, {61, 0, 1, 8, 256}, "8-bit single");
    expectStored<TexMgrImgBuffer16bit<4>>(greyOpaque, {54, 0, 1, 16, 256}, "half grey");
    expectStored<TexMgrImgBuffer16bit<4>>(greyAlpha, {34, 1, 2, 16, 256}, "half grey with alpha");
    expectStored<TexMgrImgBuffer16bit<4>>(colourOpaque, {10, 2, 4, 16, 256}, "half opaque colour");
    expectStored<TexMgrImgBuffer16bit<4>>(colourAlpha, {10, 3, 4, 16, 256}, "half colour with alpha");
    expectStored<TexMgrImgBuffer16bit<2>>(greyOpaque, {54, 0, 1, 16, 256}, "half opaque pair");
    expectStored<TexMgrImgBuffer16bit<2>>(greyAlpha, {34, 1, 2, 16, 256}, "half pair with alpha");
    expectStored<TexMgrImgBuffer16bit<1>>(greyAlpha, {54, 0, 1, 16, 256}, "half single");
    expectStored<TexMgrImgBufferFloat<4>>(greyOpaque, {41, 0, 1, 32, 256}, "float grey");
    expectStored<TexMgrImgBufferFloat<4>>(greyAlpha, {16, 1, 2, 32, 256}, "float grey with alpha");
    expectStored<TexMgrImgBufferFloat<4>>(colourOpaque, {6, 2, 3, 32, 256}, "float opaque colour");
    expectStored<TexMgrImgBufferFloat<4>>(colourAlpha, {2, 3, 4, 32, 256}, "float colour with alpha");
    expectStored<TexMgrImgBufferFloat<3>>(greyOpaque, {41, 0, 1, 32, 256}, "float grey RGB");
    // The three-channel buffer cannot hold the alpha of colourAlpha either, hence flags 2 where
    // the four-channel one above gives 3.
    expectStored<TexMgrImgBufferFloat<3>>(colourAlpha, {6, 2, 3, 32, 256}, "float RGB");
    expectStored<TexMgrImgBufferFloat<2>>(greyOpaque, {41, 0, 1, 32, 256}, "float opaque pair");
    expectStored<TexMgrImgBufferFloat<2>>(greyAlpha, {16, 1, 2, 32, 256}, "float pair with alpha");
    expectStored<TexMgrImgBufferFloat<1>>(greyAlpha, {41, 0, 1, 32, 256}, "float single");
}

TEST(TextureImageLoader, KeptChannelsStayInPlaceAndRowOrder) {
    TexMgrImgBuffer8bit<4> buffer;
    // Row 0 holds the shades 0 to 69 with alpha 0.25 and row 1 the shades 100 to 169 with alpha
    // 0.75, so each value read back tells its column, row and channel.
    decode(buffer, 70, 2, [](int32_t x, int32_t y) {
        const float v = float(x + 100 * y) / 256.0f;
        return AColor{v, v, v, y == 0 ? 0.25f : 0.75f};
    });
    TextureData data;
    ASSERT_STREQ(store(buffer, data).c_str(), "");
    ASSERT_EQ(data.channels, 2u);
    EXPECT_EQ(data.rowPitch[0], 256u);  // 70 x 2 bytes
    // Rows are stored bottom up: picture row 1 is at byte 0 and picture row 0 one pitch later, at
    // byte 256.
    const uint8_t* bottom = data.pixels8.data();
    const uint8_t* top = bottom + 256;
    EXPECT_EQ(top[2 * 69], 69);
    EXPECT_EQ(top[2 * 69 + 1], 64);
    // Pixel (5, 1) has shade (5 + 100) / 256, stored as 105, and its alpha 0.75 comes back as 192,
    // the fraction times 256.
    EXPECT_EQ(bottom[2 * 5], 105);
    EXPECT_EQ(bottom[2 * 5 + 1], 192);

    TexMgrImgBufferFloat<4> floats;
    decode(floats, 100, 2, [](int32_t x, int32_t y) { return AColor{float(x), float(y), 0.5f, 1.0f}; });
    TextureData rgb;
    ASSERT_STREQ(store(floats, rgb).c_str(), "");
    ASSERT_EQ(rgb.channels, 3u);
    EXPECT_EQ(rgb.rowPitch[0], 1280u);  // 100 x 12 bytes
    // The 1200 bytes of a row round up to 1280, which is 320 floats, so picture row 0 begins at
    // element 320.
    const float* row0 = rgb.pixels32.data() + 320;
    EXPECT_EQ(row0[3 * 99], 99.0f);
    EXPECT_EQ(row0[3 * 99 + 1], 0.0f);
    EXPECT_EQ(row0[3 * 99 + 2], 0.5f);
    // Element 22 is the green of pixel 7 in the first stored row; green was set to y, so 1 means
    // picture row 1.
    EXPECT_EQ(rgb.pixels32[3 * 7 + 1], 1.0f);
}

TEST(TextureImageLoader, NormalMapsKeepTheXAndYOfTheUnitNormal) {
    TextureVariant normalMap;
    normalMap.forLinearNormalMapInTangentSpace = 1;
    TextureVariant blue2Z = normalMap;
    blue2Z.blue2Z = 2;

    // (128, 128, 255): barely tilted, so both stay 128.
    TexMgrImgBuffer8bit<4> flat;
    // The second pixel is there only to differ from the first, since a single-colour picture would
    // collapse to 1 x 1. The macro ends the test if the helper's own assertion failed.
    ASSERT_NO_FATAL_FAILURE(decodePacked(flat, {0xff8080ffu, 0xffff8000u}));
    TextureData data;
    ASSERT_STREQ(store(flat, data, normalMap).c_str(), "");
    expectDescription(data, {49, 2, 2, 8, 256}, "8-bit normal map");
    EXPECT_EQ(data.pixels8[0], 128);
    EXPECT_EQ(data.pixels8[1], 128);

    // (255, 128, 0) with blue mapped to -1: z is held at 1e-6, so x is all but 1.
    TexMgrImgBuffer8bit<4> tilted;
    ASSERT_NO_FATAL_FAILURE(decodePacked(tilted, {0xffff8000u, 0xff8080ffu}));
    TextureData tiltedData;
    ASSERT_STREQ(store(tilted, tiltedData, blue2Z).c_str(), "");
    EXPECT_EQ(tiltedData.pixels8[0], 255);
    EXPECT_EQ(tiltedData.pixels8[1], 128);

    // Alpha is dropped; halves and floats store the mapped values as they are.
    TexMgrImgBuffer16bit<4> halves;
    // The picture is the same in both rows, so the bottom-up order does not matter to the checks.
    // With blue2Z, blue 0 ends as a tiny z: pixel 0 becomes (1, 0, 0) and stores x as 1, while the
    // others have x and y of 0 and store 0.5.
    decode(halves, 3, 2, [](int32_t x, int32_t) { return AColor{x == 0 ? 1.0f : 0.5f, 0.5f, 0.0f, 0.5f}; });
    TextureData halfData;
    ASSERT_STREQ(store(halves, halfData, blue2Z).c_str(), "");
    expectDescription(halfData, {34, 2, 2, 16, 256}, "half normal map");
    // Halves between 0.5 and 1 lie about 0.0005 apart, so the tolerance allows about two steps.
    EXPECT_NEAR(halfToFloat(halfData.pixels16[0]), 1.0f, 1e-3f);
    EXPECT_NEAR(halfToFloat(halfData.pixels16[1]), 0.5f, 1e-3f);
    EXPECT_NEAR(halfToFloat(halfData.pixels16[2]), 0.5f, 1e-3f);

    TexMgrImgBufferFloat<3> floats;
    // Without blue2Z, blue 0.5 is used as z unchanged, while red 1 and green 0.5 map to 1 and 0.
    // Red is then stored as (0.894 + 1) / 2, about 0.947.
    decode(floats, 2, 2, [](int32_t x, int32_t) { return AColor{x == 0 ? 1.0f : 0.5f, 0.5f, 0.5f, 1.0f}; });
    TextureData floatData;
    ASSERT_STREQ(store(floats, floatData, normalMap).c_str(), "");
    expectDescription(floatData, {16, 2, 2, 32, 256}, "float normal map");
    // (1, 0, 0.5) normalised: x = 1 / sqrt(1.25).
    EXPECT_NEAR(floatData.pixels32[0], (1.0f / std::sqrt(1.25f) + 1.0f) * 0.5f, 1e-6f);
    EXPECT_NEAR(floatData.pixels32[1], 0.5f, 1e-6f);

    // An opaque float colour kept as three channels is still a normal map.
    TexMgrImgBufferFloat<4> rgba;
    decode(rgba, 2, 2, colourOpaque);
    TextureData rgbaData;
    ASSERT_STREQ(store(rgba, rgbaData, normalMap).c_str(), "");
    expectDescription(rgbaData, {16, 2, 2, 32, 256}, "float RGBA normal map");

    // A grey picture has lost its colour channels: it stays one channel.
    TexMgrImgBuffer8bit<4> grey;
    decode(grey, 4, 2, greyOpaque);
    TextureData greyData;
    ASSERT_STREQ(store(grey, greyData, normalMap).c_str(), "");
    expectDescription(greyData, {61, 0, 1, 8, 256}, "grey with the normal-map variant");
}

TEST(TextureImageLoader, OneColourCollapsesToOnePixel) {
    struct Case {
        const char* what;
        std::function<TsUtils::CharString(TextureData&)> load;
        bool collapsed;
    };
    const auto constant = [](int32_t, int32_t) { return AColor{0.2f, 0.4f, 0.6f, 1.0f}; };
    const Case cases[] = {
        {"8-bit colour",
         [&](TextureData& d) {
             TexMgrImgBuffer8bit<4> b;
             decode(b, 300, 5, constant);
             return store(b, d);
         },
         true},
        {"8-bit colour differing only in alpha",
         [&](TextureData& d) {
             TexMgrImgBuffer8bit<4> b;
             // One column, x = 7, differs and only in alpha; that is enough to keep the full size,
             // so alpha takes part in the comparison.
             decode(b, 300, 5, [](int32_t x, int32_t) {
                 return AColor{0.2f, 0.4f, 0.6f, x == 7 ? 0.5f : 1.0f};
             });
             return store(b, d);
         },
         false},
        {"halves of both zeros",
         [&](TextureData& d) {
             TexMgrImgBuffer16bit<1> b;
             // 1e-9 is far below the smallest half, about 6e-8, and becomes +0, while odd columns
             // hold -0. The two differ in their sign bit but are equal as numbers, and the picture
             // collapses.
             decode(b, 40, 3, [](int32_t x, int32_t) { return AColor{x % 2 ? -0.0f : 1e-9f, 0, 0, 1}; });
             return store(b, d);
         },
         true},
        {"floats of both zeros",
         [&](TextureData& d) {
             TexMgrImgBufferFloat<1> b;
             decode(b, 40, 3, [](int32_t x, int32_t) { return AColor{x % 2 ? -0.0f : 0.0f, 0, 0, 1}; });
             return store(b, d);
         },
         true},
        {"floats of NaN",
         [&](TextureData& d) {
             TexMgrImgBufferFloat<1> b;
             // NaN is not equal even to itself, so a picture made only of NaN does not count as
             // one colour.
             decode(b, 4, 3, [](int32_t, int32_t) { return AColor{kNaN, 0, 0, 1}; });
             return store(b, d);
         },
         false},
        {"float colour",
         [&](TextureData& d) {
             TexMgrImgBufferFloat<4> b;
             decode(b, 64, 64, [](int32_t, int32_t) { return AColor{0.2f, 0.4f, 0.6f, 0.5f}; });
             return store(b, d);
         },
         true},
    };
    for (const Case& c : cases) {
        TextureData data;
        ASSERT_STREQ(c.load(data).c_str(), "") << c.what;
        if (c.collapsed) {
            EXPECT_EQ(data.width[0], 1u) << c.what;
            EXPECT_EQ(data.height[0], 1u) << c.what;
            // A single pixel still gets a full aligned row.
            EXPECT_EQ(data.rowPitch[0], 256u) << c.what;
        } else {
            EXPECT_GT(data.width[0], 1u) << c.what;
        }
    }
    TexMgrImgBuffer8bit<4> b;
    decode(b, 300, 5, constant);
    TextureData data;
    ASSERT_STREQ(store(b, data).c_str(), "");
    EXPECT_EQ(data.format, 28u);
    EXPECT_EQ(data.flags, 2u);
    EXPECT_EQ(data.pixels8.count(), 256);
    EXPECT_EQ(data.pixels8[0], 51);
    EXPECT_EQ(data.pixels8[1], 102);
    EXPECT_EQ(data.pixels8[2], 153);
    EXPECT_EQ(data.pixels8[3], 255);
    TexMgrImgBufferFloat<4> f;
    decode(f, 3, 3, [](int32_t, int32_t) { return AColor{0.2f, 0.4f, 0.6f, 0.5f}; });
    TextureData floats;
    ASSERT_STREQ(store(f, floats).c_str(), "");
    // One row of 256 bytes is 64 floats, of which the pixel uses the first four.
    EXPECT_EQ(floats.pixels32.count(), 64);
    EXPECT_EQ(floats.pixels32[3], 0.5f);
    EXPECT_EQ(floats.flags, 3u);
}

TEST(TextureImageLoader, ColourFlagAndEmptyPictures) {
    TexMgrImgBuffer8bit<4> buffer;
    decode(buffer, 3, 3, colourAlpha);
    TextureData data;
    ASSERT_STREQ(store(buffer, data, {}, true).c_str(), "");
    // The colour flag is added to the two channel bits and does not replace them.
    EXPECT_EQ(data.flags, 3u | kTextureSrgb);

    TexMgrImgBufferFloat<4> empty;
    // A side of zero is no failure: allocate succeeds, the text is empty and the size 0 x 7 is
    // kept, not collapsed to 1 x 1. This differs from a sized buffer without storage, which gives
    // an internal error below.
    empty.setSize(0, 7);
    ASSERT_EQ(empty.allocate(), 1);
    TextureData none;
    ASSERT_STREQ(store(empty, none).c_str(), "");
    EXPECT_EQ(none.width[0], 0u);
    EXPECT_EQ(none.height[0], 7u);
    EXPECT_FALSE(none.hasPixels());
}

TEST(TextureImageLoader, FailuresLeaveTheDataAsItWas) {
    // The reader's error.
    {
        TexMgrImgBuffer8bit<4> buffer;
        TextureData data = sentinel();
        const TsUtils::SharedArray<uint16_t> pixels = data.pixels16;
        TsUtils::ErrorCode error;
        TsUtils::makeImageIOError(error, TsUtils::kImgReadError);
        EXPECT_STREQ(storeDecodedLevel(buffer, error, false, {}, "x", data).c_str(), "error reading file");
        expectUnchanged(data, pixels, "read error");
    }
    // A size past the limit that only the decoder saw: the reader's allocation failed, and
    // the failure is the size.
    {
        TexMgrImgBuffer8bit<4> buffer;
        buffer.setSize(20000, 10);
        // allocate refuses because 20000 is over 16384. The reader can only pass that on as lack
        // of memory, so the expected text shows that the buffer's size is looked at before the
        // reader's code.
        EXPECT_EQ(buffer.allocate(), 0);
        TsUtils::ErrorCode error;
        TsUtils::makeImageIOError(error, TsUtils::kImgNoMemory);
        TextureData data = sentinel();
        const TsUtils::SharedArray<uint16_t> pixels = data.pixels16;
        EXPECT_STREQ(storeDecodedLevel(buffer, error, false, {}, "x", data).c_str(),
                     "One or both image dimensions (20000 x 10) exceed the maximum allowed (16384)");
        expectUnchanged(data, pixels, "size");
    }
    // A reader that claims success without storage.
    {
        TexMgrImgBuffer8bit<4> buffer;
        buffer.setSize(4, 4);
        TextureData data = sentinel();
        const TsUtils::SharedArray<uint16_t> pixels = data.pixels16;
        EXPECT_STREQ(store(buffer, data).c_str(), "internal error");
        expectUnchanged(data, pixels, "no storage");
    }
}

TEST(TextureImageLoader, EveryAllocationIsChecked) {
    TextureVariant normalMap;
    normalMap.forLinearNormalMapInTangentSpace = 1;
    struct Case {
        const char* what;
        std::function<TsUtils::CharString(TextureData&, int allocations)> load;
    };
    // Each decodes with plenty of memory, then stores with only so many allocations left.
    const Case cases[] = {
        {"grey, collapsed",
         [](TextureData& d, int n) {
             TexMgrImgBuffer8bit<4> b;
             decode(b, 6, 2, [](int32_t, int32_t) { return AColor{0.5f, 0.5f, 0.5f, 1}; });
             // The limit starts after decode, so the buffer's own storage is not counted. It is
             // destroyed before b, but after the result has been computed.
             LimitedAllocator limit(n);
             return storeDecodedLevel(b, {}, false, {}, "x", d);
         }},
        {"normal map, collapsed",
         [&](TextureData& d, int n) {
             TexMgrImgBuffer16bit<4> b;
             decode(b, 6, 2, [](int32_t, int32_t) { return AColor{0.5f, 0.5f, 1, 1}; });
             LimitedAllocator limit(n);
             return storeDecodedLevel(b, {}, false, normalMap, "x", d);
         }},
        {"opaque float colour normal map",
         [&](TextureData& d, int n) {
             TexMgrImgBufferFloat<4> b;
             // This picture does not collapse; its arrays come from dropping alpha and from the
             // step to two channels.
             decode(b, 6, 2, colourOpaque);
             LimitedAllocator limit(n);
             return storeDecodedLevel(b, {}, false, normalMap, "x", d);
         }},
        {"opaque pair, collapsed",
         [](TextureData& d, int n) {
             TexMgrImgBufferFloat<2> b;
             decode(b, 6, 2, [](int32_t, int32_t) { return AColor{0.5f, 0, 0, 1}; });
             LimitedAllocator limit(n);
             return storeDecodedLevel(b, {}, false, {}, "x", d);
         }},
    };
    for (const Case& c : cases) {
        int allocations = 0;
        for (;; ++allocations) {
            // Keeps the loop from running for ever should a case fail however much it is given.
            ASSERT_LT(allocations, 20) << c.what;
            TextureData data = sentinel();
            const TsUtils::SharedArray<uint16_t> pixels = data.pixels16;
            const TsUtils::CharString error = c.load(data, allocations);
            // The first success ends the loop, so allocations is then the smallest budget that
            // works. With a budget of 0 the very first request already fails.
            if (error.empty()) break;
            EXPECT_STREQ(error.c_str(), "cannot allocate memory") << c.what << " with " << allocations;
            expectUnchanged(data, pixels, c.what);
        }
        // Each step makes one array (a block and its elements): nothing failed unnoticed.
        EXPECT_GE(allocations, 4) << c.what;
    }
}
