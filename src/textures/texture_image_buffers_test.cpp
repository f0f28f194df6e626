/*
 * Checks the pixel buffers from the outside: row pitch and row order, conversion between packed
 * and float colours, the grey and opaque flags, size limits, and what remains after a failed
 * allocation. Most tests store a single pixel in a 1 x 1 buffer through writeOne or writePacked
 * and then read the public fields. The allocation tests swap the allocator behind SharedArray,
 * which is global state, so they must put the default back before other tests run.
 */
#include "src/textures/texture_image_buffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/softgpu/kernel_math.h"
#include "sdkutils/base/shared_array.h"
#include "src/textures/math_constants_test.h"

using namespace nebx;
using TsUtils::AColor;
using TsUtils::halfToFloat;

namespace {

// An allocator that gives nothing, for the failure of allocate.
void* refuse(size_t) { return nullptr; }
// Goes with both allocators here; freeing the null that refuse hands out does nothing.
void release(void* p) { std::free(p); }

// Refuses too, but remembers the largest request.
size_t g_largestRequest = 0;
// Requests of up to 64 bytes are served, so code that asks for something small first still gets as
// far as its large request, which is the one to be recorded.
void* recordAndRefuse(size_t bytes) {
    if (bytes > g_largestRequest) g_largestRequest = bytes;
    return bytes <= 64 ? std::malloc(bytes) : nullptr;
}

// Keeps the refusing allocator in place for one scope. The destructor restores the default, also
// when a failed ASSERT leaves the test early.
class RefusingAllocator {
public:
    RefusingAllocator() { TsUtils::setSharedArrayAllocatorForTesting(refuse, release); }
    ~RefusingAllocator() { TsUtils::setSharedArrayAllocatorForTesting(nullptr, nullptr); }
};

// No allocation is needed, since setSize alone settles the pitch; the height of 3 has no part in
// it.
template <class Buffer>
int32_t pitchOf(int32_t width) {
    Buffer buffer;
    buffer.setSize(width, 3);
    return buffer.rowPitch;
}

// Follows the order a reader must keep: size, storage, pixel. A failed ASSERT returns from this
// helper but not from the calling test.
template <class Buffer>
void writeOne(Buffer& buffer, const AColor& color) {
    buffer.setSize(1, 1);
    ASSERT_EQ(buffer.allocate(), 1);
    buffer.setPixel(0, 0, color);
}

template <class Buffer>
void writePacked(Buffer& buffer, uint32_t color) {
    buffer.setSize(1, 1);
    ASSERT_EQ(buffer.allocate(), 1);
    buffer.setPixelPacked(0, 0, color);
}

using nebx::testing::kNaN;

}  // namespace

// The widths sit around the 256-byte steps: 128 two-byte pixels fill exactly 256 bytes and get no
// padding, while 65 four-byte pixels take 260 and move up to 512. For halves and floats the bytes
// are then divided by 2 or 4, as with 32 four-half pixels: 256 bytes, 128 values.
TEST(TextureImageBuffers, RowPitchIsCountedInValuesOfPaddedRows) {
    EXPECT_EQ(pitchOf<TexMgrImgBuffer8bit<1>>(300), 512);
    EXPECT_EQ(pitchOf<TexMgrImgBuffer8bit<1>>(1), 256);
    EXPECT_EQ(pitchOf<TexMgrImgBuffer8bit<1>>(0), 0);
    EXPECT_EQ(pitchOf<TexMgrImgBuffer8bit<2>>(128), 256);
    EXPECT_EQ(pitchOf<TexMgrImgBuffer8bit<4>>(65), 512);
    EXPECT_EQ(pitchOf<TexMgrImgBufferFloat<3>>(100), 320);
    EXPECT_EQ(pitchOf<TexMgrImgBuffer16bit<4>>(32), 128);
    EXPECT_EQ(pitchOf<TexMgrImgBufferFloat<4>>(64), 256);
    EXPECT_EQ(pitchOf<TexMgrImgBuffer16bit<1>>(16384), 16384);
    EXPECT_EQ(pitchOf<TexMgrImgBufferFloat<4>>(16384), 65536);
}

TEST(TextureImageBuffers, BottomRowFirst) {
    TexMgrImgBuffer8bit<1> buffer;
    buffer.setSize(3, 2);
    ASSERT_EQ(buffer.allocate(), 1);
    EXPECT_EQ(buffer.pixels.count(), 2 * 256);
    buffer.setPixelPacked(0, 0, 0xff100000u);
    // The bottom row of the two is stored row 0, so x = 2 is found at index 2.
    buffer.setPixelPacked(2, 1, 0xff200000u);
    EXPECT_EQ(buffer.pixels[256], 0x10);  // row 0, the top, is the second stored row
    EXPECT_EQ(buffer.pixels[2], 0x20);
    EXPECT_EQ(buffer.pixels[0], 0);  // fresh storage is zeroed
}

TEST(TextureImageBuffers, ByteFlagsFollowThePixels) {
    struct Case {
        uint32_t packed;
        bool grey, opaque;
    };
    // One case per reason for a flag to change: alpha one step below full, red apart from green,
    // and blue apart from green. The last two exercise both halves of the grey test.
    const Case cases[] = {
        {0xff808080u, true, true},
        {0xfe808080u, true, false},
        {0xff818080u, false, true},
        {0xff808081u, false, true},
    };
    for (const Case& c : cases) {
        TexMgrImgBuffer8bit<4> buffer;
        writePacked(buffer, c.packed);
        EXPECT_EQ(buffer.isGrey, c.grey) << std::hex << c.packed;
        EXPECT_EQ(buffer.isOpaque, c.opaque) << std::hex << c.packed;
        EXPECT_EQ(buffer.pixels[0], (c.packed >> 16) & 255);
        EXPECT_EQ(buffer.pixels[1], (c.packed >> 8) & 255);
        EXPECT_EQ(buffer.pixels[2], c.packed & 255);
        EXPECT_EQ(buffer.pixels[3], c.packed >> 24);
    }
    // Two channels keep red and alpha and never test grey; one channel tests nothing.
    TexMgrImgBuffer8bit<2> two;
    writePacked(two, 0x7f102030u);
    EXPECT_EQ(two.pixels[0], 0x10);
    EXPECT_EQ(two.pixels[1], 0x7f);
    EXPECT_TRUE(two.isGrey);
    EXPECT_FALSE(two.isOpaque);
    TexMgrImgBuffer8bit<1> one;
    writePacked(one, 0x00102030u);
    EXPECT_EQ(one.pixels[0], 0x10);
    EXPECT_TRUE(one.isGrey);
    EXPECT_TRUE(one.isOpaque);
}

TEST(TextureImageBuffers, FloatColoursBecomeBytesBy256) {
    TexMgrImgBuffer8bit<4> buffer;
    // 1.0 gives 256 and is cut to 255, 0.5 gives 128, and 0.998 gives 255.488, which truncates to
    // 255. That alpha therefore counts as full in bytes, though it lies below the limits for
    // halves and floats.
    writeOne(buffer, {1.0f, 0.5f, 0.0f, 0.998f});
    EXPECT_EQ(buffer.pixels[0], 255);
    EXPECT_EQ(buffer.pixels[1], 128);
    EXPECT_EQ(buffer.pixels[2], 0);
    EXPECT_EQ(buffer.pixels[3], 255);
    EXPECT_TRUE(buffer.isOpaque);
    TexMgrImgBuffer8bit<4> clamped;
    writeOne(clamped, {-3.0f, 7.0f, kNaN, 0.25f});
    EXPECT_EQ(clamped.pixels[0], 0);
    EXPECT_EQ(clamped.pixels[1], 255);
    EXPECT_EQ(clamped.pixels[2], 0);
    EXPECT_EQ(clamped.pixels[3], 64);
    EXPECT_FALSE(clamped.isOpaque);
}

TEST(TextureImageBuffers, HalfAndFloatThresholds) {
    struct Case {
        AColor color;
        bool halfGrey, halfOpaque, floatGrey, floatOpaque;
    };
    // The same colour goes through both buffer types because their limits differ. Near 1 halves
    // are 2^-11 apart, so 0.9991 is stored as 0.9990234375, just full, and 0.9985 falls below.
    // Floats accept a colour difference of up to 1e-6, so 0.5000005 is grey and 0.502 is not. In
    // the last case 1e-9 rounds to a zero half, and -0 equals +0.
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f, 0.9999995f}, true, true, true, true},
        {{0.5f, 0.5f, 0.5f, 0.9999f}, true, true, true, false},
        {{0.5f, 0.5f, 0.5f, 0.9991f}, true, true, true, false},
        {{0.5f, 0.5f, 0.5f, 0.9985f}, true, false, true, false},
        {{0.5f, 0.5000005f, 0.5f, 1.0f}, true, true, true, true},
        {{0.5f, 0.502f, 0.5f, 1.0f}, false, true, false, true},
        {{kNaN, 0.5f, 0.5f, 1.0f}, false, true, true, true},
        {{0.5f, 0.5f, 0.5f, kNaN}, true, true, true, true},
        {{0.0f, -0.0f, 1e-9f, 1.0f}, true, true, true, true},
    };
    int i = 0;
    for (const Case& c : cases) {
        TexMgrImgBuffer16bit<4> halves;
        writeOne(halves, c.color);
        EXPECT_EQ(halves.isGrey, c.halfGrey) << i;
        EXPECT_EQ(halves.isOpaque, c.halfOpaque) << i;
        TexMgrImgBufferFloat<4> floats;
        writeOne(floats, c.color);
        EXPECT_EQ(floats.isGrey, c.floatGrey) << i;
        EXPECT_EQ(floats.isOpaque, c.floatOpaque) << i;
        ++i;
    }
    TexMgrImgBuffer16bit<2> halfPair;
    // Green and blue differ from red here but are not stored, so the grey flag must stay set.
    writeOne(halfPair, {0.25f, 0.9f, 0.1f, 0.5f});
    EXPECT_EQ(halfToFloat(halfPair.pixels[0]), 0.25f);
    EXPECT_EQ(halfToFloat(halfPair.pixels[1]), 0.5f);
    EXPECT_TRUE(halfPair.isGrey);
    EXPECT_FALSE(halfPair.isOpaque);
    TexMgrImgBufferFloat<3> rgb;
    // An alpha of 0 must not clear isOpaque in a layout without alpha.
    writeOne(rgb, {0.25f, 0.75f, 0.5f, 0.0f});
    EXPECT_EQ(rgb.pixels[1], 0.75f);
    EXPECT_FALSE(rgb.isGrey);
    EXPECT_TRUE(rgb.isOpaque);
    TexMgrImgBufferFloat<2> floatPair;
    writeOne(floatPair, {0.25f, 0.75f, 0.5f, 1.0f});
    EXPECT_EQ(floatPair.pixels[1], 1.0f);
    EXPECT_TRUE(floatPair.isGrey);
    EXPECT_TRUE(floatPair.isOpaque);
}

// A dim half-float image (a night sky) keeps its values below the smallest normal half, 2^-14,
// to the subnormals' step of 2^-24, and its colours stay apart.
TEST(TextureImageBuffers, HalvesKeepTheSubnormalsOfADimImage) {
    // All three lie below 2^-14, about 6.1e-5. Rounding to the nearest step of 2^-24 is off by at
    // most 2^-25, hence the tolerance; 2e-6 is about 33.55 steps and becomes 34.
    const float dim[3] = {3e-5f, 1e-5f, 2e-6f};
    TexMgrImgBuffer16bit<4> halves;
    writeOne(halves, {dim[0], dim[1], dim[2], 1.0f});
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(softgpu::halfBitsToFloat(halves.pixels[k]), dim[k], std::ldexp(1.0f, -25)) << k;
    EXPECT_FALSE(halves.isGrey);
    EXPECT_TRUE(halves.isOpaque);
    TexMgrImgBuffer16bit<1> single;
    // A negative value checks that the range test uses the magnitude and that the sign survives.
    writeOne(single, {-1e-5f, 0.0f, 0.0f, 1.0f});
    EXPECT_NEAR(softgpu::halfBitsToFloat(single.pixels[0]), -1e-5f, std::ldexp(1.0f, -25));
}

TEST(TextureImageBuffers, PackedColoursBecomeFloatsBy255) {
    TexMgrImgBufferFloat<4> floats;
    // Alpha is 0x80, red 0xff, green 0 and blue 0x40. The expected values multiply by the
    // reciprocal as the code does, because dividing by 255 could differ in the last bit and the
    // comparison is exact.
    writePacked(floats, 0x80ff0040u);
    EXPECT_EQ(floats.pixels[0], 1.0f);
    EXPECT_EQ(floats.pixels[1], 0.0f);
    EXPECT_EQ(floats.pixels[2], 64.0f * (1.0f / 255.0f));
    EXPECT_EQ(floats.pixels[3], 128.0f * (1.0f / 255.0f));
    EXPECT_FALSE(floats.isOpaque);
    TexMgrImgBuffer16bit<1> half;
    writePacked(half, 0xff800000u);
    EXPECT_NEAR(halfToFloat(half.pixels[0]), 128.0f / 255.0f, 1e-3f);
}

TEST(TextureImageBuffers, SizesPastTheLimitAreNeverAllocated) {
    struct Case {
        int32_t width, height;
        bool refused;
    };
    // The limit itself is accepted in either direction and one past it is refused. The last case
    // has sizes whose product overflows 32 bits, so the refusal has to come before any array is
    // asked for.
    const Case cases[] = {
        {16384, 1, false},
        {1, 16384, false},
        {16385, 10, true},
        {10, 16385, true},
        {-1, 5, true},
        {5, -1, true},
        {0x7fffffff, 0x7fffffff, true},
    };
    for (const Case& c : cases) {
        TexMgrImgBufferFloat<4> buffer;
        buffer.setSize(c.width, c.height);
        EXPECT_EQ(buffer.sizeRefused, c.refused) << c.width << " x " << c.height;
        EXPECT_EQ(buffer.width, c.width);
        EXPECT_EQ(buffer.height, c.height);
        EXPECT_EQ(buffer.allocate(), c.refused ? 0 : 1);
        EXPECT_EQ(buffer.pixels.data() == nullptr, c.refused);
    }
}

TEST(TextureImageBuffers, ByteCountsAtTheLimitDoNotWrap) {
    // 16384 x 16384 float RGBA pixels are 2^32 bytes: asked for whole, not as a wrapped count.
    g_largestRequest = 0;
    // Set by hand because RefusingAllocator installs the other function. The default is restored
    // right after allocate, ahead of the remaining checks.
    TsUtils::setSharedArrayAllocatorForTesting(recordAndRefuse, release);
    TexMgrImgBufferFloat<4> buffer;
    buffer.setSize(16384, 16384);
    EXPECT_FALSE(buffer.sizeRefused);
    EXPECT_EQ(buffer.rowPitch, 65536);
    EXPECT_EQ(buffer.allocate(), 0);
    TsUtils::setSharedArrayAllocatorForTesting(nullptr, nullptr);
    // 2^30 values of 4 bytes each; a 32-bit byte count would have wrapped to 0.
    EXPECT_EQ(g_largestRequest, size_t(1) << 32);
    EXPECT_EQ(buffer.pixels.data(), nullptr);
}

TEST(TextureImageBuffers, FailedAllocationLeavesNoPixels) {
    TexMgrImgBuffer8bit<4> buffer;
    buffer.setSize(4, 4);
    // A successful allocation comes first, so that the failing one has old pixels to drop.
    ASSERT_EQ(buffer.allocate(), 1);
    {
        RefusingAllocator refusing;
        EXPECT_EQ(buffer.allocate(), 0);
    }
    EXPECT_EQ(buffer.pixels.data(), nullptr);
    EXPECT_EQ(buffer.pixels.count(), 0);
    EXPECT_EQ(buffer.pixels.controlBlock(), nullptr);
    // The same buffer must be usable again once memory is available.
    ASSERT_EQ(buffer.allocate(), 1);
    buffer.freeStorage();
    EXPECT_EQ(buffer.pixels.data(), nullptr);
}

TEST(TextureImageBuffers, PixelsOutliveTheBuffer) {
    TsUtils::SharedArray<float> kept;
    {
        TexMgrImgBufferFloat<1> buffer;
        writeOne(buffer, {0.125f, 0, 0, 1});
        // Copying a SharedArray shares the storage, which is why the count is 2. The loader
        // depends on this when it takes the pixels from a buffer.
        kept = buffer.pixels;
        EXPECT_EQ(kept.useCount(), 2);
    }
    EXPECT_EQ(kept.useCount(), 1);
    EXPECT_EQ(kept[0], 0.125f);
}
