/*
 * Loads small pictures with known codes into mip-map buffers and compares what comes back through
 * getPixel, the level tables, the window fields and the raw stored pixels. In-memory buffers are
 * filled either through loadPixels, which converts from the caller's layout, or through
 * bufferHolding, which writes stored codes directly; tiled buffers read from a fake file. The
 * checks for opacity and greyness and the alpha-from-luminance pass then run on such buffers. The
 * switch set by failLevelAllocations lies outside the buffers, so a test that arms it calls it
 * again with (0, 0) before its checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "sdkutils/texbuf/half_float.h"
#include "sdkutils/texbuf/mip_buffer_fakes_test.h"
#include "sdkutils/texbuf/mip_map_buffer.h"
#include "sdkutils/texbuf/texel_checks_test.h"

namespace TsUtils {
namespace {

using kxtest::bgra;

using kxtest::kNaN;

// The label goes into every message because the table tests run one body for many rows, and a bare
// number would not tell which row failed. The tolerance of 1e-5 is finer than one 16-bit step
// (1/65535, about 1.5e-5), so neighbouring codes are still told apart. A NaN channel fails, since
// no difference from it is within the tolerance.
void expectNamedColor(const AColor& c, float r, float g, float b, float a, const char* what) {
    EXPECT_NEAR(c.r, r, 1e-5f) << what;
    EXPECT_NEAR(c.g, g, 1e-5f) << what;
    EXPECT_NEAR(c.b, b, 1e-5f) << what;
    EXPECT_NEAR(c.a, a, 1e-5f) << what;
}

// An in-memory buffer of one type whose top level holds exactly the given stored pixels.
template <class T>
std::unique_ptr<MipMapBmpBuf<T>> bufferHolding(const std::vector<T>& pixels, int32_t width = 1) {
    auto buffer = std::make_unique<MipMapBmpBuf<T>>(nullptr, nullptr, 0);
    // The division drops a remainder, so the pixel count must be a multiple of the width: 2 pixels
    // at width 2 give one row, 64 * 257 pixels at width 64 give 257 rows.
    const int32_t height = int32_t(pixels.size()) / width;
    EXPECT_TRUE(buffer->setResolution(width, height).isOk());
    // Assigns the stored type itself, not a colour, so no packing or rounding can change a code
    // before the test looks at it.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            *buffer->base()->getPixelPtr(x, y) = pixels[size_t(y * width + x)];
    return buffer;
}

// ---- loadPixels -------------------------------------------------------------------------

struct PixelCase {
    const char* what;
    // A factory instead of a buffer: the rows are copied into the vector of cases, and a plain
    // function pointer can be copied without any question of who owns an object.
    MipMapBufferBase* (*make)();
    std::vector<uint8_t> colour;  // one pixel: packed (mode 0) or a colour element
    std::vector<uint8_t> alpha;   // empty: no alpha array
    // Also decides what loadPixels is given: 0 passes the pixel bytes themselves, any other value
    // passes a PixelSource with separate colour and alpha pointers.
    int32_t mode;
    AColor expected;  // what the top level reads back
};

// A template over the stored type, so that its instances share one signature and fit the function
// pointer in PixelCase. The caller owns the result.
template <class T>
MipMapBufferBase* makeMemory() {
    return new MipMapBmpBuf<T>(nullptr, nullptr, 0);
}

// Copies the values' memory as it stands, in the machine's byte order; four floats become 16
// bytes. This lets one byte vector type carry pixels of every element size in the table.
template <class V>
std::vector<uint8_t> bytesOf(std::initializer_list<V> values) {
    std::vector<uint8_t> out(values.size() * sizeof(V));
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

// The same bytes mean different channels in different modes. RGB32 bytes 10, 20, 30 are blue first
// when packed, so red reads 30/255, but red first as a colour element, so red reads 10/255. For
// the shared-exponent rows an exponent of 136 is a scale of 1, which is why mantissas 128, 64, 32
// read back as those very numbers.
TEST(MipBufferLoadPixels, ConversionTable) {
    // In the half element row the fourth value is 0, yet alpha is expected to be 1: without an
    // alpha array the default is used, not the element's fourth component.
    const half halfOne = floatToHalf(1.0f), halfQuarter = floatToHalf(0.25f);
    const std::vector<PixelCase> cases = {
        {"RGB32 packed BGRA",
         makeMemory<RGB32Bmp>,
         {10, 20, 30, 255},
         {},
         0,
         {30 / 255.f, 20 / 255.f, 10 / 255.f, 1}},
        {"RGB32 shared alpha, fourth byte ignored",
         makeMemory<RGB32Bmp>,
         {10, 20, 30, 99},
         {128},
         1,
         {10 / 255.f, 20 / 255.f, 30 / 255.f, 128 / 255.f}},
        {"RGB32 per-pixel without alpha",
         makeMemory<RGB32Bmp>,
         {10, 20, 30, 99},
         {},
         2,
         {10 / 255.f, 20 / 255.f, 30 / 255.f, 1}},
        {"RGB32 per-pixel alpha",
         makeMemory<RGB32Bmp>,
         {10, 20, 30, 99},
         {51},
         7,
         {10 / 255.f, 20 / 255.f, 30 / 255.f, 0.2f}},
        {"MonoS8 -127", makeMemory<MonoS8Bmp>, {uint8_t(-127)}, {}, 0, {-1, -1, -1, 1}},
        {"MonoS8Maya -127", makeMemory<MonoS8BmpMaya>, {uint8_t(-127)}, {}, 0, {-1, -1, -1, -1}},
        {"RGB24Maya packed BGR", makeMemory<RGB24BmpMaya>, {0, 0, 255}, {}, 0, {1, 0, 0, 0.3f}},
        {"RGB24 element RGB", makeMemory<RGB24Bmp>, {255, 0, 0}, {}, 2, {1, 0, 0, 1}},
        {"RGB24Signed packed RGB", makeMemory<RGB24BmpSigned>, {127, 0, uint8_t(-127)}, {}, 0, {1, 0, -1, 1}},
        {"RGBE packed RGBE", makeMemory<RGBE32Bmp<0>>, {128, 64, 32, 136}, {}, 0, {128, 64, 32, 1}},
        {"RGBE element BGRE ignores alpha",
         makeMemory<RGBE32Bmp<0>>,
         {128, 64, 32, 136},
         {0},
         1,
         {32, 64, 128, 1}},
        {"RGBEMaya exponent 0", makeMemory<RGBE32Bmp<1>>, {9, 9, 9, 0}, {}, 0, {0, 0, 0, 0}},
        {"AColor packed",
         makeMemory<AColorBmp>,
         bytesOf<float>({0.5f, 0.25f, 2.0f, 0.75f}),
         {},
         0,
         {0.5f, 0.25f, 2.0f, 0.75f}},
        {"AColor element with float alpha",
         makeMemory<AColorBmp>,
         bytesOf<float>({0.5f, 0.25f, 2.0f}),
         bytesOf<float>({0.125f}),
         2,
         {0.5f, 0.25f, 2.0f, 0.125f}},
        {"Half element, default alpha",
         makeMemory<HalfBmp>,
         bytesOf<half>({halfOne, halfQuarter, halfOne, 0}),
         {},
         1,
         {1, 0.25f, 1, 1}},
        {"MonoFPMaya packed",
         makeMemory<MonoFPBmpMaya>,
         bytesOf<float>({0.5f}),
         {},
         0,
         {0.5f, 0.5f, 0.5f, 0.5f}},
        {"MonoU8 element", makeMemory<MonoU8Bmp>, {51}, {}, 1, {0.2f, 0.2f, 0.2f, 1}},
        {"RGB64 packed RGBA",
         makeMemory<RGB64Bmp>,
         bytesOf<uint16_t>({65535, 0, 32768, 65535}),
         {},
         0,
         {1, 0, 32768 / 65535.f, 1}},
        {"RGB64Signed element, 16-bit alpha",
         makeMemory<RGB64BmpSigned>,
         bytesOf<int16_t>({32767, -32767, 0, 5}),
         bytesOf<int16_t>({32767}),
         2,
         {1, -1, 0, 1}},
    };
    for (const PixelCase& c : cases) {
        // Takes ownership at once, so a failing ASSERT further down, which leaves the test
        // function, still frees the buffer.
        std::unique_ptr<MipMapBufferBase> buffer(c.make());
        // data() of an empty vector need not be null, so a missing alpha array is turned into an
        // explicit null pointer here.
        PixelSource source{c.colour.data(), c.alpha.empty() ? nullptr : c.alpha.data()};
        const void* arg = c.mode == 0 ? static_cast<const void*>(c.colour.data()) : &source;
        // A failed load ends the whole test, later rows included, because the checks below would
        // only read an unfilled buffer.
        ASSERT_TRUE(buffer->loadPixels(arg, 1, 1, c.mode).isOk()) << c.what;
        EXPECT_EQ(buffer->getWidth(), 1) << c.what;
        // Loading makes the top level alone; the chain is set up separately by initMipLevels.
        EXPECT_EQ(buffer->getNumLevels(), 1) << c.what;
        const AColor got = buffer->getPixel(0, 0);
        expectNamedColor(got, c.expected.r, c.expected.g, c.expected.b, c.expected.a, c.what);
    }
}

// Six bytes loaded as 3 x 2 must be taken without padding between rows: (2, 0) is byte 2, 102/255
// = 0.4, and (0, 1) is byte 3, 153/255 = 0.6. A row stride other than 3 would move the second
// value.
TEST(MipBufferLoadPixels, RowsFollowEachOtherAndWindowsAreTheImage) {
    MipMapBmpBuf<MonoU8Bmp> buffer(nullptr, nullptr, 0);
    const uint8_t bytes[6] = {0, 51, 102, 153, 204, 255};
    ASSERT_TRUE(buffer.loadPixels(bytes, 3, 2, 0).isOk());
    EXPECT_NEAR(buffer.getPixel(2, 0).r, 0.4f, 1e-6f);
    EXPECT_NEAR(buffer.getPixel(0, 1).r, 0.6f, 1e-6f);
    // With no windows given, both cover exactly the image, so there is no crop.
    EXPECT_EQ(buffer.displayWindow.width, 3);
    EXPECT_EQ(buffer.dataWindow.height, 2);
    EXPECT_EQ(buffer.cropActive, 0);
    EXPECT_EQ(buffer.getLevelWidths()[0], 3);
}

TEST(MipBufferLoadPixels, SubnormalHalfBecomesSignedZero) {
    MipMapBmpBuf<HalfBmp> buffer(nullptr, nullptr, 0);
    // 0x8001 is the negative half nearest to zero, a subnormal; 0x3c00 is 1.0.
    const half pixel[4] = {0x8001, 0x3c00, 0x3c00, 0x3c00};
    ASSERT_TRUE(buffer.loadPixels(pixel, 1, 1, 0).isOk());
    const AColor c = buffer.getPixel(0, 0);
    EXPECT_EQ(c.r, 0.0f);
    // Needed beside the equality above, because -0.0f == 0.0f holds and would hide a lost sign.
    EXPECT_TRUE(std::signbit(c.r));
}

// The three refused calls ask for 4 x 4, 8 x 8 and 0 x 4, none of them the loaded 2 x 2. A call
// that changed the size or freed the level before checking its arguments would therefore show in
// the checks at the end.
TEST(MipBufferLoadPixels, RefusalsLeaveTheBufferAsItWas) {
    MipMapBmpBuf<RGB32Bmp> buffer(nullptr, nullptr, 0);
    const uint32_t old[4] = {bgra(1, 2, 3, 255), 0, 0, 0};
    ASSERT_TRUE(buffer.loadPixels(old, 2, 2, 0).isOk());
    EXPECT_EQ(buffer.loadPixels(nullptr, 4, 4, 0).getCode(), 3);
    // A source that exists but has no colour pointer is refused with the same code as a null
    // argument.
    PixelSource noColour{nullptr, nullptr};
    const ErrorCode e = buffer.loadPixels(&noColour, 8, 8, 1);
    EXPECT_EQ(e.getCode(), 3);
    EXPECT_STREQ(e.first()->message, "error in file format");
    EXPECT_EQ(buffer.loadPixels(old, 0, 4, 0).getCode(), 3);
    // The old picture is whole: size, tables and level 0 agree.
    EXPECT_EQ(buffer.getWidth(), 2);
    // The size is kept in the buffer, in the level object and in the level tables, and texel reads
    // use more than one of them, so they have to agree after a refusal.
    EXPECT_EQ(buffer.base()->width, 2);
    EXPECT_EQ(buffer.base()->height, 2);
    EXPECT_EQ(buffer.getLevelWidths()[0], 2);
    // Red is the third argument of bgra, hence 3/255.
    EXPECT_NEAR(buffer.getPixel(0, 0).r, 3 / 255.f, 1e-6f);
}

// The second load has the same size as the first and still fails, so loadPixels needs new storage
// even then; setResolution would return early for an unchanged size. Since the old level is gone
// by that time, the result is an empty buffer and not the old picture.
TEST(MipBufferLoadPixels, AllocationFailureEmptiesTheBuffer) {
    MipMapBmpBuf<RGB32Bmp> buffer(nullptr, nullptr, 0);
    const uint32_t pixels[4] = {};
    ASSERT_TRUE(buffer.loadPixels(pixels, 2, 2, 0).isOk());
    failLevelAllocations(0, 1);
    const ErrorCode e = buffer.loadPixels(pixels, 2, 2, 0);
    // Switched off before the checks, so that nothing after this line can hit the armed failure.
    failLevelAllocations(0, 0);
    EXPECT_EQ(e.getCode(), 4);
    EXPECT_STREQ(e.first()->message, "cannot allocate memory");
    EXPECT_EQ(buffer.getWidth(), 0);
    EXPECT_EQ(buffer.getHeight(), 0);
    EXPECT_EQ(buffer.getNumLevels(), 0);
    EXPECT_EQ(buffer.baseLevel, nullptr);
}

// The request is refused with code 3 like other bad arguments, and the width stays 0 although the
// file offers an 8 x 8 level, because nothing has been loaded from it.
TEST(MipBufferLoadPixels, TiledBuffersTakeNoPixels) {
    BufferCreateParams params;
    MipMapTIFBuf<RGB32Bmp> buffer(params, new FakeTiledFile({{8, 8}}, 4), 0);
    const uint32_t pixel = 0;
    EXPECT_EQ(buffer.loadPixels(&pixel, 1, 1, 0).getCode(), 3);
    EXPECT_EQ(buffer.getWidth(), 0);
}

// getPixel applies no curve. If it returns the curve's output, the value was converted while
// loading; if the stored code is still the input, conversion is left to getLevelTexel.
TEST(MipBufferLoadPixels, CurveIsBakedOnlyIntoFloatAndSharedExponentTypes) {
    std::unique_ptr<TransferCurve> curve(makeTransferCurve({TransferSpec::kSRGB, 1.0f}));
    AColor linear = {0.5f, 0.5f, 0.5f, 1.0f};
    curve->apply(linear);
    // An 8-bit buffer cannot hold 0.5. Code 128 is about 0.50196, so the integer case needs an
    // expected value of its own.
    const float half8 = 128 / 255.f;
    AColor linear8 = {half8, half8, half8, 1.0f};
    curve->apply(linear8);

    MipMapBmpBuf<AColorBmp> acolor(nullptr, curve.get(), 0);
    const float a[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    ASSERT_TRUE(acolor.loadPixels(a, 1, 1, 0).isOk());
    EXPECT_FLOAT_EQ(acolor.getPixel(0, 0).r, linear.r);

    MipMapBmpBuf<MonoFPBmp> mono(nullptr, curve.get(), 0);
    // The one-channel type consumes just the first of the four floats.
    ASSERT_TRUE(mono.loadPixels(a, 1, 1, 0).isOk());
    EXPECT_FLOAT_EQ(mono.getPixel(0, 0).r, linear.r);

    // Integer types keep the file's codes and apply the curve when read.
    MipMapBmpBuf<RGB32Bmp> rgb(nullptr, curve.get(), 0);
    const uint8_t bytes[4] = {128, 128, 128, 255};
    ASSERT_TRUE(rgb.loadPixels(bytes, 1, 1, 0).isOk());
    // Looks at the stored 32-bit code itself, which must be the unconverted 128 in each colour
    // channel.
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(rgb.base()->getPixelPtr(0, 0)), bgra(128, 128, 128, 255));
    AColor read;
    rgb.getLevelTexel(read, 0, 0, 0);
    EXPECT_NEAR(read.r, linear8.r, 1e-6f);
}

// ---- Tiled loadFile through the tile loader ----------------------------------------------

class WindowedTiledFile : public FakeTiledFile {
public:
    using FakeTiledFile::FakeTiledFile;
    // Returns false without writing to either window, so the caller has to have windows of its own
    // to fall back on.
    bool getWindows(PixelWindow* data, PixelWindow* display) override {
        if (!hasWindows) return false;
        *data = {10, 10, 100, 50};
        *display = {0, 0, 200, 100};
        return true;
    }
    // Runs the base class's header read in both cases and reports the failure afterwards, so a
    // failed open has gone through the same steps as a good one.
    ErrorCode readHeader() override {
        FakeTiledFile::readHeader();
        return fail ? makeError(nullptr, 1, "cannot open file") : ErrorCode();
    }
    // The two switches are read at each call, so a test can change the file's behaviour between
    // two loads on the same buffer.
    bool hasWindows = true;
    bool fail = false;
};

// Three loads on one buffer show that each sets the windows afresh. The last argument asks for the
// file's windows: with 1 the data window starts at 10, with 0 it becomes the 100 x 50 image at the
// origin, and with 1 but no windows in the file it is again the image.
TEST(MipBufferLoadFile, TiledKeepsTheFileWindowsWhenAsked) {
    BufferCreateParams params;
    auto* file = new WindowedTiledFile({{100, 50}, {50, 25}}, 16);
    MipMapTIFBuf<RGB32Bmp> buffer(params, file, 0);
    ASSERT_TRUE(buffer.loadFile("a.tif", nullptr, nullptr, nullptr, 1).isOk());
    EXPECT_EQ(file->name, "a.tif");
    EXPECT_EQ(buffer.getWidth(), 100);
    EXPECT_EQ(buffer.getHeight(), 50);
    // The file has two sizes, but one level is reported until initMipLevels sets up the chain.
    EXPECT_EQ(buffer.getNumLevels(), 1);
    EXPECT_EQ(buffer.dataWindow.x, 10);
    EXPECT_EQ(buffer.displayWindow.width, 200);
    // On because the data window (100 x 50 at 10, 10) differs from the display window (200 x 100
    // at 0, 0).
    EXPECT_EQ(buffer.cropActive, 1);

    ASSERT_TRUE(buffer.loadFile("a.tif", nullptr, nullptr, nullptr, 0).isOk());
    EXPECT_EQ(buffer.dataWindow.x, 0);
    EXPECT_EQ(buffer.dataWindow.width, 100);
    EXPECT_EQ(buffer.displayWindow.height, 50);
    EXPECT_EQ(buffer.cropActive, 0);

    file->hasWindows = false;
    ASSERT_TRUE(buffer.loadFile("a.tif", nullptr, nullptr, nullptr, 1).isOk());
    EXPECT_EQ(buffer.displayWindow.width, 100);
    EXPECT_EQ(buffer.cropActive, 0);
}

TEST(MipBufferLoadFile, TiledOpenFailureEmptiesTheBuffer) {
    BufferCreateParams params;
    auto* file = new WindowedTiledFile({{100, 50}}, 16);
    MipMapEXRBuf<HalfBmp> buffer(params, file);
    ASSERT_TRUE(buffer.loadFile("a.exr", nullptr, nullptr, nullptr, 1).isOk());
    file->fail = true;
    // Counted just before the failing load, since earlier steps may have closed the file too; only
    // the one extra close belongs to the failure.
    const int closes = file->closes;
    EXPECT_EQ(buffer.loadFile("b.exr", nullptr, nullptr, nullptr, 1).getCode(), 1);
    EXPECT_EQ(buffer.getWidth(), 0);
    EXPECT_EQ(buffer.getHeight(), 0);
    EXPECT_EQ(buffer.getNumLevels(), 0);
    EXPECT_EQ(file->name, "");
    EXPECT_EQ(file->closes, closes + 1);
}

// Code 5 sets this case apart from bad arguments (3), lack of memory (4) and a failed open (1).
TEST(MipBufferLoadFile, InMemoryWithoutAReaderIsRefused) {
    MipMapBmpBuf<RGB32Bmp> buffer(nullptr, nullptr, 0);
    EXPECT_EQ(buffer.loadFile("a.png", nullptr, nullptr, nullptr, 0).getCode(), 5);
    EXPECT_EQ(buffer.getNumLevels(), 0);
}

TEST(MipBufferWindows, SetPixelWindows) {
    MipMapBmpBuf<RGB32Bmp> buffer(nullptr, nullptr, 0);
    // Equal windows mean no crop, whatever their size. The buffer holds no image here, so setting
    // windows does not depend on one.
    buffer.setPixelWindows({0, 0, 4, 4}, {0, 0, 4, 4});
    EXPECT_EQ(buffer.cropActive, 0);
    buffer.setPixelWindows({10, 10, 100, 50}, {0, 0, 200, 100});
    EXPECT_EQ(buffer.cropActive, 1);
    EXPECT_EQ(buffer.dataWindow.height, 50);
    EXPECT_EQ(buffer.displayWindow.width, 200);
}

// ---- Level-0 set-up ----------------------------------------------------------------------

TEST(MipBufferSetResolution, ZeroLevelAndAllocationFailure) {
    MipMapBmpBuf<HalfBmp> buffer(nullptr, nullptr, 0);
    ASSERT_TRUE(buffer.setResolution(4, 4).isOk());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) expectNamedColor(buffer.getPixel(x, y), 0, 0, 0, 0, "zero level");
    failLevelAllocations(0, 1);
    // The size has to change for this to reach the allocation: asking for 4 x 4 again would return
    // success early. The old level is freed before the new one is requested, so failure leaves no
    // image.
    EXPECT_EQ(buffer.setResolution(8, 8).getCode(), 4);
    failLevelAllocations(0, 0);
    EXPECT_EQ(buffer.getWidth(), 0);
    EXPECT_EQ(buffer.getNumLevels(), 0);
    // Writes into a buffer without storage go nowhere.
    buffer.setPixel(1, 1, {1, 1, 1, 1});
    expectNamedColor(buffer.getPixel(1, 1), 0, 0, 0, 0, "after failure");
}

// ---- Monochrome and opacity tests ----------------------------------------------------------

TEST(MipBufferChecks, RGB32Codes) {
    // The 8-bit tests are exact: alpha 254 is already not opaque, and blue 11 beside 10 is already
    // not grey.
    struct Case {
        uint32_t pixel;
        int32_t opaque, grey;
    } cases[] = {
        {bgra(10, 10, 10, 255), 1, 1},
        {bgra(10, 10, 10, 254), 0, 1},
        {bgra(10, 10, 11, 255), 1, 0},
    };
    for (const Case& c : cases) {
        // The pixel under test is in the last of three rows behind two that pass both tests, so a
        // scan that stopped early would give the wrong answer.
        auto buffer = bufferHolding<RGB32Bmp>({{bgra(7, 7, 7, 255)}, {bgra(7, 7, 7, 255)}, {c.pixel}}, 1);
        EXPECT_EQ(buffer->checkOpacity(), c.opaque) << std::hex << c.pixel;
        EXPECT_EQ(buffer->checkIfMonochrome(), c.grey) << std::hex << c.pixel;
    }
}

TEST(MipBufferChecks, SignedAlphaCodes) {
    EXPECT_EQ(bufferHolding<RGB32BmpSigned>({{bgra(0, 0, 0, 127)}}, 1)->checkOpacity(), 1);
    // Byte 0x80 is -128 as a signed code, though as an unsigned number it would lie above the
    // opaque 127.
    EXPECT_EQ(bufferHolding<RGB32BmpSigned>({{bgra(0, 0, 0, 0x80)}}, 1)->checkOpacity(), 0);
    EXPECT_EQ(bufferHolding<RGB64Bmp>({{0, 0, 0, 65535}})->checkOpacity(), 1);
    EXPECT_EQ(bufferHolding<RGB64Bmp>({{0, 0, 0, 65534}})->checkOpacity(), 0);
}

TEST(MipBufferChecks, FloatTolerancesAndNaN) {
    // The float tests allow an error between 5e-7 and 2e-6: green 0.5000005 beside 0.5 is grey,
    // 0.500002 is not, and alpha 0.9999995 is opaque, 0.999998 is not. Alpha above 1 counts as
    // opaque. NaN is treated differently by the two tests: a NaN red still passes as grey, a NaN
    // alpha does not pass as opaque.
    struct Case {
        AColorBmp pixel;
        int32_t opaque, grey;
    } cases[] = {
        {{0.5f, 0.5000005f, 0.5f, 1.0f}, 1, 1}, {{0.5f, 0.500002f, 0.5f, 1.0f}, 1, 0},
        {{0.5f, 0.5f, 0.5f, 0.9999995f}, 1, 1}, {{0.5f, 0.5f, 0.5f, 0.999998f}, 0, 1},
        {{0.5f, 0.5f, 0.5f, 2.0f}, 1, 1},       {{kNaN, 0.0f, 0.0f, 1.0f}, 1, 1},
        {{0.0f, 0.0f, 0.0f, kNaN}, 0, 1},
    };
    for (const Case& c : cases) {
        auto buffer = bufferHolding<AColorBmp>({c.pixel}, 1);
        EXPECT_EQ(buffer->checkOpacity(), c.opaque) << c.pixel.g << " " << c.pixel.a;
        EXPECT_EQ(buffer->checkIfMonochrome(), c.grey) << c.pixel.g << " " << c.pixel.a;
    }
    // This is the largest half below 1 (1 - 1/2048), so for halves nothing under 1 is close enough
    // to count as opaque.
    EXPECT_EQ(bufferHolding<HalfBmp>({{0, 0, 0, floatToHalf(0.99951172f)}})->checkOpacity(), 0);
    EXPECT_EQ(bufferHolding<HalfBmp>({{0, 0, 0, floatToHalf(1.0f)}})->checkOpacity(), 1);
}

// Greyness is judged on decoded values, not on mantissas. Exponent 136 scales by 1, so 1, 2, 3
// differ; exponent 100 scales by 2^-36 and the differences vanish in the tolerance. With exponent
// 108 the scale is 2^-28, and the largest gap, 254 * 2^-28, is about 9.5e-7, just inside.
TEST(MipBufferChecks, SharedExponentSmallScalesAreGrey) {
    EXPECT_EQ(bufferHolding<RGBE32Bmp<0>>({{1, 2, 3, 0}})->checkIfMonochrome(), 1);
    EXPECT_EQ(bufferHolding<RGBE32Bmp<0>>({{1, 2, 3, 136}})->checkIfMonochrome(), 0);
    EXPECT_EQ(bufferHolding<RGBE32Bmp<0>>({{1, 2, 3, 100}})->checkIfMonochrome(), 1);
    EXPECT_EQ(bufferHolding<RGBE32Bmp<1>>({{1, 255, 3, 108}})->checkIfMonochrome(), 1);
    EXPECT_EQ(bufferHolding<RGBE32Bmp<0>>({{1, 2, 3, 136}})->checkOpacity(), 1);
}

// Without texels the pixel type alone decides: types without alpha are opaque, one-channel types
// are grey, and the rest answer 0. A caller must not read that 0 as a finding about a picture.
TEST(MipBufferChecks, AnswersWithoutAnImageAndForTiledBuffers) {
    EXPECT_EQ(MipMapBmpBuf<RGB32Bmp>(nullptr, nullptr, 0).checkOpacity(), 0);
    EXPECT_EQ(MipMapBmpBuf<RGB32Bmp>(nullptr, nullptr, 0).checkIfMonochrome(), 0);
    EXPECT_EQ(MipMapBmpBuf<MonoU8Bmp>(nullptr, nullptr, 0).checkOpacity(), 1);
    EXPECT_EQ(MipMapBmpBuf<MonoU8BmpMaya>(nullptr, nullptr, 0).checkIfMonochrome(), 1);
    EXPECT_EQ(MipMapBmpBuf<RGB24Bmp>(nullptr, nullptr, 0).checkOpacity(), 1);
    EXPECT_EQ(MipMapBmpBuf<RGB24Bmp>(nullptr, nullptr, 0).checkIfMonochrome(), 0);

    BufferCreateParams params;
    struct Case {
        MipMapBufferBase* buffer;
        int32_t opaque, grey;
    } cases[] = {
        {new MipMapTIFBuf<RGB32Bmp>(params, new FakeTiledFile({{8, 8}}, 4), 0), 0, 0},
        {new MipMapTIFBuf<MonoU8Bmp>(params, new FakeTiledFile({{8, 8}}, 4), 0), 1, 1},
        {new MipMapTIFBuf<RGB24Bmp>(params, new FakeTiledFile({{8, 8}}, 4), 0), 1, 0},
        {new MipMapEXRBuf<AColorBmp>(params, new FakeTiledFile({{8, 8}}, 4)), 0, 0},
    };
    for (const Case& c : cases) {
        // Taken over at the top of the loop body, since the table holds bare pointers and nothing
        // else frees them.
        std::unique_ptr<MipMapBufferBase> owned(c.buffer);
        EXPECT_EQ(c.buffer->checkOpacity(), c.opaque);
        EXPECT_EQ(c.buffer->checkIfMonochrome(), c.grey);
    }
}

TEST(MipBufferChecks, ThroughTheInterfaceOnManyBandsAndTheSharedManager) {
    // More bands than rows: the surplus ones are empty.
    auto buffer = bufferHolding<RGB32Bmp>({{bgra(5, 5, 5, 255)}, {bgra(5, 5, 5, 255)}}, 2);
    // No manager was passed in, and none is attached until a job first needs one; after the checks
    // below it is the shared one.
    EXPECT_EQ(buffer->threadManager.load(), nullptr);
    // The id and the cast must name the same interface, because a static_cast checks nothing at
    // run time.
    auto* checks = static_cast<BmpFloatBufCheckPixels*>(buffer->newInterface(kBmpFloatBufCheckPixelsID));
    ASSERT_NE(checks, nullptr);
    EXPECT_EQ(checks->checkOpacity(), 1);
    EXPECT_EQ(checks->checkIfMonochrome(), 1);
    ThreadManager* shared = MipMapBuffer<RGB32Bmp, 0>::getSharedThreadManager();
    EXPECT_EQ(buffer->threadManager.load(), shared);

    // A large image whose only failing texel is in the last row.
    std::vector<AColorBmp> pixels(size_t(64 * 257), AColorBmp{0.25f, 0.25f, 0.25f, 1.0f});
    // This is texel (63, 256), the last one of 257 rows, so it is found only if the final band
    // reaches the end of the image.
    pixels.back().a = 0.5f;
    EXPECT_EQ(bufferHolding<AColorBmp>(pixels, 64)->checkOpacity(), 0);
    pixels.back().a = 1.0f;
    // The same picture with that texel repaired passes, which ties the answer above to it alone.
    EXPECT_EQ(bufferHolding<AColorBmp>(pixels, 64)->checkOpacity(), 1);
}

// ---- Alpha from luminance ------------------------------------------------------------------

TEST(MipBufferAlphaFromLuminance, RGB32Codes) {
    // Only the alpha byte may change. The three pure colours give 76, 151 and 28, which add up to
    // 255, the value white gets.
    struct Case {
        uint32_t in, out;
    } cases[] = {
        {bgra(0, 0, 255, 255), bgra(0, 0, 255, 76)},
        {bgra(0, 255, 0, 255), bgra(0, 255, 0, 151)},
        {bgra(255, 0, 0, 255), bgra(255, 0, 0, 28)},
        {bgra(255, 255, 255, 255), bgra(255, 255, 255, 255)},
        {bgra(128, 128, 128, 255), bgra(128, 128, 128, 128)},
    };
    // The cases share one image, so all inputs must have alpha 255: a single texel that is not
    // opaque would make the pass leave every row as it was.
    std::vector<RGB32Bmp> pixels;
    for (const Case& c : cases) pixels.push_back({c.in});
    auto buffer = bufferHolding<RGB32Bmp>(pixels, 1);
    buffer->alphaFromLuminance();
    for (int32_t y = 0; y < int32_t(std::size(cases)); ++y)
        EXPECT_EQ(buffer->base()->getPixelPtr(0, y)->v, cases[y].out) << y;
}

TEST(MipBufferAlphaFromLuminance, SignedAndFloatTypes) {
    // Both texels carry alpha 127, the opaque code of this type, without which nothing would be
    // written.
    auto grey = bufferHolding<RGB32BmpSigned>({{bgra(0xff, 0xff, 0xff, 127)}, {bgra(0, 0, 127, 127)}}, 1);
    grey->alphaFromLuminance();
    EXPECT_EQ(grey->base()->getPixelPtr(0, 0)->v, bgra(0xfe, 0xfe, 0xfe, 0xfe));  // -1 -> -2
    // Red weighs 0.3, and 0.3 * 127 = 38.1 is stored as 38. In the row above, the colour channels
    // moved along with alpha, so the whole texel is packed again and not just its alpha.
    EXPECT_EQ(grey->base()->getPixelPtr(0, 1)->v, bgra(0, 0, 127, 38));

    auto colour = bufferHolding<AColorBmp>({{1, 0, 0, 1}, {0, 1, 0, 1}}, 1);
    colour->alphaFromLuminance();
    EXPECT_NEAR(colour->base()->getPixelPtr(0, 0)->a, 0.3f, 1e-6f);
    EXPECT_NEAR(colour->base()->getPixelPtr(0, 1)->a, 0.59f, 1e-6f);
    EXPECT_EQ(colour->base()->getPixelPtr(0, 0)->r, 1.0f);
}

TEST(MipBufferAlphaFromLuminance, NotOpaqueAndAlphaFreeTypesAreUntouched) {
    auto partly = bufferHolding<AColorBmp>({{1, 0, 0, 1}, {0, 1, 0, 0.5f}}, 1);
    partly->alphaFromLuminance();
    // This texel is opaque and would get 0.3 on its own, but the half-transparent one beside it
    // holds back the pass for the whole image.
    EXPECT_EQ(partly->base()->getPixelPtr(0, 0)->a, 1.0f);
    EXPECT_EQ(partly->base()->getPixelPtr(0, 1)->a, 0.5f);

    auto rgb = bufferHolding<RGB24Bmp>({{0, 0, 255}}, 1);
    rgb->alphaFromLuminance();
    // A type without alpha has nowhere to put the result, so its colour must come through
    // unchanged.
    EXPECT_EQ(rgb->base()->getPixelPtr(0, 0)->r, 255);
    MipMapBmpBuf<AColorBmp> empty(nullptr, nullptr, 0);
    empty.alphaFromLuminance();
    EXPECT_EQ(empty.baseLevel, nullptr);
}

}  // namespace
}  // namespace TsUtils
