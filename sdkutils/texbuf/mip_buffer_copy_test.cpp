/*
 * Checks the copies into smaller pixel types at two levels. The MipBufferCopy tests call copy()
 * directly and compare stored codes, settings, colour range and reuse of the target; the
 * MipBufferOptimize tests go through makeOptimizedCopy and createMonoBuffer and look at the chosen
 * type, the thread manager and a failed allocation. Both build their sources with bufferOf, which
 * writes pixels straight into the base level. Expected codes include the rounding of the
 * conversions, so a changed factor or limit there shows up here.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sdkutils/base/thread_manager.h"
#include "sdkutils/texbuf/half_float.h"
#include "sdkutils/texbuf/mip_buffer_fakes_test.h"
#include "sdkutils/texbuf/mip_map_buffer.h"
#include "sdkutils/texbuf/texel_checks_test.h"

namespace TsUtils {
namespace {

using kxtest::bgra;

// Takes signed codes and packs their bit patterns: -1 is stored as 255 and -128 as 128.
uint32_t sbgra(int b, int g, int r, int a) { return bgra(uint8_t(b), uint8_t(g), uint8_t(r), uint8_t(a)); }

// Builds an in-memory source from pixels listed row by row; with the default width of 1 each pixel
// is a row of its own. The list length should be a multiple of the width, since the division drops
// a remainder. Manager and curve are passed as plain pointers, so the caller keeps them alive
// longer than the buffer.
template <class T>
std::unique_ptr<MipMapBmpBuf<T>> bufferOf(const std::vector<T>& pixels, int32_t width = 1,
                                          ThreadManager* manager = nullptr, TransferCurve* curve = nullptr) {
    auto buffer = std::make_unique<MipMapBmpBuf<T>>(manager, curve, 1);
    const int32_t height = int32_t(pixels.size()) / width;
    EXPECT_TRUE(buffer->setResolution(width, height).isOk());
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const T& p = pixels[size_t(y * width + x)];
            *buffer->base()->getPixelPtr(x, y) = p;
            // Writing through the pixel pointer bypasses the colour range, so it is widened by
            // hand; SettingsCurveRangeAndOneLevel later compares that range with the copy's.
            buffer->base()->updateMinMax(fromPixel(p));
        }
    return buffer;
}

// The stored texels of a copy of the source into type M, one column.
template <class M, class C>
std::vector<M> copied(const std::vector<C>& pixels) {
    // copied() reads back column 0 only, which is the whole image because bufferOf defaults to a
    // width of 1.
    auto source = bufferOf<C>(pixels);
    MipMapBmpBuf<M> target(nullptr, nullptr, 0);
    EXPECT_EQ(target.copy(*source), 1);
    std::vector<M> out;
    for (int32_t y = 0; y < target.getHeight(); ++y) out.push_back(*target.base()->getPixelPtr(0, y));
    return out;
}

// Compares the single channel of each copied texel with a list of codes. The assertion on the size
// returns from this helper alone, so the calling test goes on; the text names the pair of types
// that failed.
template <class M, class C>
void expectMono(const std::vector<C>& source, const std::vector<int>& expected, const char* what) {
    const std::vector<M> got = copied<M>(source);
    ASSERT_EQ(got.size(), expected.size()) << what;
    // The cast to int makes a failure print numbers, where an 8-bit value would be shown as a
    // character.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(int(got[i].v), expected[i]) << what << " texel " << i;
}

// Grey codes at both ends and in the middle must come through unchanged. Code 128 sums to 384 and
// gives 128.5, floored to 128; code 255 reaches about 256 and is clamped back to 255.
TEST(MipBufferCopy, UnsignedCodesPassThrough) {
    const std::vector<int> codes = {0, 1, 128, 254, 255};
    std::vector<RGB24Bmp> rgb24;
    std::vector<RGB24BmpMaya> rgb24Maya;
    std::vector<RGB32Bmp> rgb32;
    for (int c : codes) {
        rgb24.push_back({uint8_t(c), uint8_t(c), uint8_t(c)});
        rgb24Maya.push_back({uint8_t(c), uint8_t(c), uint8_t(c)});
        // An alpha of 17 is deliberate input for copy(), which neither checks opacity nor lets
        // alpha into the mean.
        rgb32.push_back({bgra(c, c, c, 17)});
    }
    expectMono<MonoU8Bmp>(rgb24, codes, "RGB24 -> MonoU8");
    expectMono<MonoU8BmpMaya>(rgb24Maya, codes, "RGB24Maya -> MonoU8Maya");
    expectMono<MonoU8Bmp>(rgb32, codes, "RGB32 -> MonoU8");
    expectMono<MonoU8BmpMaya>(rgb32, codes, "RGB32 -> MonoU8Maya");

    // Different values in each channel reveal a swap of red and blue, which the grey texels above
    // cannot.
    const std::vector<RGB32Bmp> colours = {{bgra(0, 128, 255, 3)}, {bgra(1, 254, 17, 255)}};
    for (const auto& got : {copied<RGB24Bmp>(colours), std::vector<RGB24Bmp>()}) {
        // The second, empty list is skipped, so the checks in this loop run once, on the RGB24Bmp
        // copy.
        if (got.empty()) continue;
        EXPECT_EQ(got[0].b, 0);
        EXPECT_EQ(got[0].g, 128);
        EXPECT_EQ(got[0].r, 255);
        EXPECT_EQ(got[1].b, 1);
        EXPECT_EQ(got[1].g, 254);
        EXPECT_EQ(got[1].r, 17);
    }
    const std::vector<RGB24BmpMaya> maya = copied<RGB24BmpMaya>(colours);
    EXPECT_EQ(maya[1].b, 1);
    EXPECT_EQ(maya[1].r, 17);
}

TEST(MipBufferCopy, SignedCodesMoveDownByOneBelowZero) {
    const std::vector<int> codes = {-128, -127, -126, -1, 0, 5, 127};
    // Below zero the factor 128/127 and the floor act together: -126 becomes -126.99 and then
    // -127. Both -127 and -128 land under the limit and are clamped to -127, so three source codes
    // share one result. Zero and the positive codes stay as they are.
    const std::vector<int> expected = {-127, -127, -127, -2, 0, 5, 127};
    std::vector<RGB24BmpSigned> rgb24;
    std::vector<RGB24BmpMayaSigned> rgb24Maya;
    std::vector<RGB32BmpSigned> rgb32;
    for (int c : codes) {
        rgb24.push_back({int8_t(c), int8_t(c), int8_t(c)});
        rgb24Maya.push_back({int8_t(c), int8_t(c), int8_t(c)});
        rgb32.push_back({sbgra(c, c, c, 127)});
    }
    expectMono<MonoS8Bmp>(rgb24, expected, "RGB24Signed -> MonoS8");
    expectMono<MonoS8BmpMaya>(rgb24Maya, expected, "RGB24MayaSigned -> MonoS8Maya");
    expectMono<MonoS8Bmp>(rgb32, expected, "RGB32Signed -> MonoS8");
    expectMono<MonoS8BmpMaya>(rgb32, expected, "RGB32Signed -> MonoS8Maya");

    // Red, green, blue in that order in the target; blue, green, red, alpha in the source.
    const std::vector<RGB32BmpSigned> colours = {{sbgra(127, 0, -1, 127)}, {sbgra(-128, 3, -126, 127)}};
    // In the first texel red -1 gives -1.008 and is stored as -2, while blue 127 is held at 127.
    // In the second, red -126 and blue -128 both end at -127, and green 3 remains 3.
    const auto plain = copied<RGB24BmpSigned>(colours);
    const auto maya = copied<RGB24BmpMayaSigned>(colours);
    for (const auto* got : {&plain}) {
        EXPECT_EQ((*got)[0].r, -2);
        EXPECT_EQ((*got)[0].g, 0);
        EXPECT_EQ((*got)[0].b, 127);
        EXPECT_EQ((*got)[1].r, -127);
        EXPECT_EQ((*got)[1].g, 3);
        EXPECT_EQ((*got)[1].b, -127);
    }
    // One channel from each texel is enough to show that the Maya layout names its channels
    // correctly and rounds in the same way.
    EXPECT_EQ(maya[0].r, -2);
    EXPECT_EQ(maya[1].b, -127);
}

TEST(MipBufferCopy, FloatAndHalfMeans) {
    // The first texel has the mean 0.5. The second has the mean 2, which must not be cut to 1 in a
    // float target.
    const std::vector<AColorBmp> floats = {{0.25f, 0.5f, 0.75f, 1.0f}, {2.0f, 2.0f, 2.0f, 1.0f}};
    for (const auto& got : {copied<MonoFPBmp>(floats)}) {
        // Exact equality is possible because the expression repeats the order of additions and the
        // factor of the conversion; another order could differ in the last bit.
        EXPECT_EQ(got[0].v, ((0.25f + 0.5f) + 0.75f) * 0.33333334f);
        EXPECT_EQ(got[1].v, 6.0f * 0.33333334f);
    }
    EXPECT_EQ(copied<MonoFPBmpMaya>(floats)[0].v, ((0.25f + 0.5f) + 0.75f) * 0.33333334f);
    const half h = floatToHalf(0.5f);
    const std::vector<HalfBmp> halves = {{h, h, h, floatToHalf(1.0f)}};
    // The expected value is rounded to half after the multiplication, as the conversion does it.
    // The sum 1.5 is exact, since 0.5 has an exact half representation.
    EXPECT_EQ(copied<MonoHalfBmp>(halves)[0].v, floatToHalf(1.5f * 0.33333334f));
    EXPECT_EQ(copied<MonoHalfBmpMaya>(halves)[0].v, floatToHalf(1.5f * 0.33333334f));
}

TEST(MipBufferCopy, SettingsCurveRangeAndOneLevel) {
    // Declared before the buffers and so destroyed after them; source and target both point to
    // this one curve.
    std::unique_ptr<TransferCurve> curve(makeTransferCurve({TransferSpec::kSRGB, 1.0f}));
    auto source = bufferOf<RGB32Bmp>(
        {{bgra(10, 20, 30, 255)}, {bgra(200, 100, 50, 255)}, {bgra(1, 2, 3, 255)}}, 1, nullptr, curve.get());
    // Each setting gets a recognisable value, so that one left out of copy() would show up in the
    // comparisons below.
    source->scale = 0.5f;
    source->setInterpolation(2);
    source->setFilterMode(3);
    source->setFilterParams({1.5f, 3.0f, 8.0f, 1});
    // The data window is the first argument and the display window the second, as the checks on y
    // = 2 and width = 10 confirm.
    source->setPixelWindows({1, 2, 3, 4}, {0, 0, 10, 10});
    MipMapBmpBuf<RGB24Bmp> target(nullptr, nullptr, 0);
    ASSERT_EQ(target.copy(*source), 1);
    EXPECT_EQ(target.getWidth(), 1);
    EXPECT_EQ(target.getHeight(), 3);
    EXPECT_EQ(target.getScale(), 0.5f);
    EXPECT_EQ(target.interpolation, 2);
    EXPECT_EQ(target.filterMode, 3);
    EXPECT_EQ(target.filterParams.sharpness, 3.0f);
    EXPECT_EQ(target.filterParams.singleLevel, 1);
    EXPECT_EQ(target.dataWindow.y, 2);
    EXPECT_EQ(target.displayWindow.width, 10);
    EXPECT_EQ(target.cropActive, 1);
    EXPECT_EQ(target.getNumLevels(), 1);
    EXPECT_EQ(target.getPixelFormatFlags() & kPixelFlagSrgb, 0);
    // The copy reads through the curve as the source does.
    EXPECT_EQ(target.transfer.transferCurve, curve.get());
    EXPECT_EQ(target.transfer.hasTransfer, 1);
    for (int y = 0; y < 3; ++y) {
        AColor a, b;
        // Both texels are read through the curve. The unsigned codes pass through the copy
        // unchanged, so the decoded colours must agree to within rounding.
        source->getLevelTexel(a, 0, y, 0);
        target.getLevelTexel(b, 0, y, 0);
        EXPECT_NEAR(a.r, b.r, 1e-6f);
        EXPECT_NEAR(a.g, b.g, 1e-6f);
        EXPECT_NEAR(a.b, b.b, 1e-6f);
    }
    AColor lo, hi, slo, shi;
    target.base()->getMinMax(&lo, &hi);
    source->base()->getMinMax(&slo, &shi);
    EXPECT_EQ(lo.r, slo.r);
    EXPECT_EQ(hi.b, shi.b);
    // The target pixel has no alpha, yet its range reports 1 because copy() takes both extremes
    // over from the opaque source.
    EXPECT_EQ(hi.a, 1.0f);
}

TEST(MipBufferCopy, EmptySourceAndReusedTarget) {
    MipMapBmpBuf<RGB32Bmp> empty(nullptr, nullptr, 0);
    MipMapBmpBuf<MonoU8Bmp> target(nullptr, nullptr, 0);
    // A source without pixels is refused before the target is touched, so the target still has no
    // level and no size.
    EXPECT_EQ(target.copy(empty), 0);
    EXPECT_EQ(target.getWidth(), 0);
    EXPECT_EQ(target.baseLevel, nullptr);

    // Gives the target a larger level first. The copy must keep that level object but shrink it to
    // 1 x 3, the size of the source.
    ASSERT_TRUE(target.setResolution(5, 5).isOk());
    ImgBuffer* level = target.baseLevel;
    auto source = bufferOf<RGB32Bmp>({{bgra(9, 9, 9, 255)}, {bgra(9, 9, 9, 255)}, {bgra(7, 7, 7, 255)}});
    ASSERT_EQ(target.copy(*source), 1);
    EXPECT_EQ(target.baseLevel, level);
    EXPECT_EQ(target.base()->width, 1);
    EXPECT_EQ(target.base()->height, 3);
    // Fewer rows than bands: every row is still converted once.
    EXPECT_EQ(target.base()->getPixelPtr(0, 2)->v, 7);
}

// ---- makeOptimizedCopy -----------------------------------------------------------------------

std::string typeOf(BmpFloatBuf* buffer) {
    // Null gets a name of its own, so a case in which no copy is expected can be compared as a
    // string like the rest.
    if (!buffer) return "null";
    char name[50] = {};
    return buffer->getTypeName(name, sizeof name);
}

TEST(MipBufferOptimize, TargetsPerSourceAndFlag) {
    // The near misses are as small as possible: green is off by one code in the coloured pixel,
    // and alpha is one below opaque in the see-through one.
    const RGB32Bmp grey = {bgra(9, 9, 9, 255)}, colour = {bgra(9, 8, 9, 255)},
                   seeThrough = {bgra(9, 9, 9, 254)};
    // For signed pixels 127 is the opaque alpha.
    const RGB32BmpSigned sGrey = {sbgra(-3, -3, -3, 127)}, sColour = {sbgra(-3, 1, 2, 127)},
                         sSeeThrough = {sbgra(1, 1, 1, -128)};
    // Holds one source with the type names expected for flag 0 and flag 1. The source is owned
    // through the base class, so buffers of different pixel types fit into one table.
    struct Case {
        const char* what;
        std::unique_ptr<BmpFloatBuf> source;
        const char* plain;
        const char* maya;
    };
    // Filled by push_back because the unique_ptr makes a case movable but not copyable, and an
    // initializer list would have to copy it.
    std::vector<Case> cases;
    cases.push_back({"RGB32 grey", bufferOf<RGB32Bmp>({grey, grey}), "MipMapBmpBuf<MonoU8Bmp>",
                     "MipMapBmpBuf<MonoU8BmpMaya>"});
    // A single coloured pixel among grey ones must be enough to rule out the one-channel target.
    cases.push_back({"RGB32 colour", bufferOf<RGB32Bmp>({grey, colour}), "MipMapBmpBuf<RGB24Bmp>",
                     "MipMapBmpBuf<RGB24BmpMaya>"});
    cases.push_back({"RGB32 see-through", bufferOf<RGB32Bmp>({grey, seeThrough}), "null", "null"});
    cases.push_back({"RGB32Signed grey", bufferOf<RGB32BmpSigned>({sGrey}), "MipMapBmpBuf<MonoS8Bmp>",
                     "MipMapBmpBuf<MonoS8BmpMaya>"});
    cases.push_back({"RGB32Signed colour", bufferOf<RGB32BmpSigned>({sColour}),
                     "MipMapBmpBuf<RGB24BmpSigned>", "MipMapBmpBuf<RGB24BmpMayaSigned>"});
    cases.push_back({"RGB32Signed see-through", bufferOf<RGB32BmpSigned>({sSeeThrough}), "null", "null"});
    cases.push_back({"AColor grey", bufferOf<AColorBmp>({{0.5f, 0.5f, 0.5f, 1.0f}}),
                     "MipMapBmpBuf<MonoFPBmp>", "MipMapBmpBuf<MonoFPBmpMaya>"});
    // Opaque but coloured, and float pixels have no three-channel target, so both flags give null.
    cases.push_back({"AColor colour", bufferOf<AColorBmp>({{0.5f, 0.6f, 0.5f, 1.0f}}), "null", "null"});
    const half h = floatToHalf(0.5f), one = floatToHalf(1.0f);
    cases.push_back({"Half grey", bufferOf<HalfBmp>({{h, h, h, one}}), "MipMapBmpBuf<MonoHalfBmp>",
                     "MipMapBmpBuf<MonoHalfBmpMaya>"});
    // The 24-bit sources ignore the flag: the target follows the source's own layout, hence the
    // same name twice in this row and the next three.
    cases.push_back({"RGB24 grey", bufferOf<RGB24Bmp>({{4, 4, 4}}), "MipMapBmpBuf<MonoU8Bmp>",
                     "MipMapBmpBuf<MonoU8Bmp>"});
    cases.push_back({"RGB24Maya grey", bufferOf<RGB24BmpMaya>({{4, 4, 4}}), "MipMapBmpBuf<MonoU8BmpMaya>",
                     "MipMapBmpBuf<MonoU8BmpMaya>"});
    cases.push_back({"RGB24Signed grey", bufferOf<RGB24BmpSigned>({{-4, -4, -4}}), "MipMapBmpBuf<MonoS8Bmp>",
                     "MipMapBmpBuf<MonoS8Bmp>"});
    cases.push_back({"RGB24MayaSigned grey", bufferOf<RGB24BmpMayaSigned>({{-4, -4, -4}}),
                     "MipMapBmpBuf<MonoS8BmpMaya>", "MipMapBmpBuf<MonoS8BmpMaya>"});
    cases.push_back({"RGB24 colour", bufferOf<RGB24Bmp>({{4, 5, 4}}), "null", "null"});
    // This source and the two after it have pixel types without a branch in makeOptimizedCopy, so
    // their grey content makes no difference.
    cases.push_back({"MonoU8", bufferOf<MonoU8Bmp>({{4}}), "null", "null"});
    cases.push_back({"RGBE", bufferOf<RGBE32Bmp<0>>({{4, 4, 4, 128}}), "null", "null"});
    cases.push_back({"RGB64", bufferOf<RGB64Bmp>({{4, 4, 4, 65535}}), "null", "null"});
    cases.push_back(
        {"empty RGB32", std::make_unique<MipMapBmpBuf<RGB32Bmp>>(nullptr, nullptr, 0), "null", "null"});
    BufferCreateParams params;
    // The pixel type alone does not decide: RGB32 pixels behind a tiled file must give no copy
    // either.
    cases.push_back({"tiled RGB32",
                     std::make_unique<MipMapTIFBuf<RGB32Bmp>>(params, new FakeTiledFile({{8, 8}}, 4), 0),
                     "null", "null"});
    for (const Case& c : cases) {
        // Each call returns a buffer that the test owns. Calling twice on one source also requires
        // that the first copy leaves the source usable.
        std::unique_ptr<BmpFloatBuf> plain(c.source->makeOptimizedCopy(0));
        std::unique_ptr<BmpFloatBuf> maya(c.source->makeOptimizedCopy(1));
        EXPECT_EQ(typeOf(plain.get()), c.plain) << c.what;
        EXPECT_EQ(typeOf(maya.get()), c.maya) << c.what;
        // Rows that expect null have nothing further to check.
        if (plain) {
            EXPECT_EQ(plain->getWidth(), c.source->getWidth()) << c.what;
            EXPECT_EQ(plain->getPixelFormatFlags() & kPixelFlagSrgb, 0) << c.what;
        }
    }
}

TEST(MipBufferOptimize, ThreadManagerHandOver) {
    const RGB32Bmp grey = {bgra(9, 9, 9, 255)};
    // A source on its class's shared manager: the copy takes its own class's.
    auto shared = bufferOf<RGB32Bmp>({grey});
    // Run first so that the source holds its class's shared manager, which the next assertion
    // makes a precondition of the test.
    ASSERT_EQ(shared->checkOpacity(), 1);
    ThreadManager* rgbShared = MipMapBuffer<RGB32Bmp, 0>::getSharedThreadManager();
    ASSERT_EQ(shared->threadManager.load(), rgbShared);
    std::unique_ptr<BmpFloatBuf> fromShared(shared->makeOptimizedCopy(0));
    ASSERT_NE(fromShared, nullptr);
    // The factory returns the general buffer interface; the manager is a member of
    // MipMapBufferBase, so a cast is needed to look at it.
    auto* copy = static_cast<MipMapBufferBase*>(fromShared.get());
    // The shared manager belongs to the pixel type, so the MonoU8 copy must not carry on with the
    // RGB32 one.
    ThreadManager* monoShared = MipMapBuffer<MonoU8Bmp, 0>::getSharedThreadManager();
    EXPECT_EQ(copy->threadManager.load(), monoShared);

    // A source with a manager of its own hands it on.
    std::unique_ptr<ThreadManager> own(newThreadManager());
    auto owned = bufferOf<RGB32Bmp>({grey}, 1, own.get());
    std::unique_ptr<BmpFloatBuf> fromOwned(owned->makeOptimizedCopy(0));
    ASSERT_NE(fromOwned, nullptr);
    EXPECT_EQ(static_cast<MipMapBufferBase*>(fromOwned.get())->threadManager.load(), own.get());
    // Both buffers are released here, while the manager they point to still exists.
    fromOwned.reset();
    owned.reset();
}

TEST(MipBufferOptimize, CreateMonoBufferWithAFailingAllocation) {
    // The source is built before failures are switched on, so that only the copy's allocation is
    // affected.
    auto source = bufferOf<RGB24Bmp>({{4, 4, 4}, {6, 6, 6}});
    failLevelAllocations(0, 1);
    MipMapBmpBuf<MonoU8Bmp>* failed = createMonoBuffer(*source, nullptr);
    // Switched off again before any check, so that the second attempt on the same source can
    // succeed.
    failLevelAllocations(0, 0);
    // The copy reports 0, and copyInto then deletes the unfinished buffer and hands back null
    // instead.
    EXPECT_EQ(failed, nullptr);
    std::unique_ptr<MipMapBmpBuf<MonoU8Bmp>> made(createMonoBuffer(*source, nullptr));
    ASSERT_NE(made, nullptr);
    // The second pixel sums to 18, gives 6.02 and is stored as 6, which shows that the failed
    // attempt did not harm the source.
    EXPECT_EQ(made->base()->getPixelPtr(0, 1)->v, 6);
}

}  // namespace
}  // namespace TsUtils
