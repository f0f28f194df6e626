#include "sdkutils/texbuf/texel_transfer.h"
#include "sdkutils/texbuf/texel_checks_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace TsUtils;

namespace {

using kxtest::expectColor;
}  // namespace

TEST(TexelTransfer, ThreePathsOfTheGroupForm) {
    RGB32Bmp texels[2];
    const uint8_t bytes[4] = {0x10, 0x20, 0x30, 0x40};
    std::memcpy(&texels[0], bytes, 4);
    texels[1] = texels[0];

    TexelTransfer raw;
    AColor out[2];
    raw.convertTexels(texels, out, 2);
    expectColor(out[1], 48, 32, 16, 64, 0);
    AColor single;
    raw.convertTexel(single, &texels[0]);
    expectColor(single, 0.18823531f, 0.12549020f, 0.062745102f, 0.25098041f);

    std::unique_ptr<TransferCurve> srgb(makeTransferCurve({2, 1.0f}));
    TexelTransfer table;
    table.attach<RGB32Bmp>(srgb.get());
    table.convertTexels(texels, out, 1);
    expectColor(out[0], table.transferTable[48], table.transferTable[32], table.transferTable[16],
                0.25098041f, 0);

    // Signed types have no table: scaled, then the curve per texel.
    TexelTransfer scaled;
    scaled.attach<RGB32BmpSigned>(srgb.get());
    ASSERT_EQ(scaled.transferTable, nullptr);
    ASSERT_EQ(scaled.hasTransfer, 1);
    RGB32BmpSigned s{0x40302010u};
    scaled.convertTexels(&s, out, 1);
    AColor expected = fromPixel(s);
    srgb->applySRGB(expected);
    expectColor(out[0], expected.r, expected.g, expected.b, expected.a, 0);
}

TEST(TexelTransfer, CountOfZeroOrLessWritesNothing) {
    TexelTransfer tt;
    MonoU8Bmp p{7};
    AColor out = {9, 9, 9, 9};
    tt.convertTexels(&p, &out, 0);
    tt.convertTexels(&p, &out, -3);
    expectColor(out, 9, 9, 9, 9, 0);
}

TEST(TexelTransfer, RawGroupFormOfTypesWithoutAlpha) {
    TexelTransfer tt;
    AColor out;
    MonoS8Bmp m{-128};
    tt.convertTexels(&m, &out, 1);
    expectColor(out, -128, -128, -128, 127, 0);
    RGB24Bmp rgb{1, 2, 3};
    tt.convertTexels(&rgb, &out, 1);
    expectColor(out, 3, 2, 1, 255, 0);
    HalfBmp h{0x3c00, 0x0001, 0x7c00, 0x3800};
    tt.convertTexels(&h, &out, 1);
    EXPECT_EQ(out.r, 1.0f);
    EXPECT_EQ(out.g, 0.0f);
    EXPECT_TRUE(std::isinf(out.b));
    EXPECT_EQ(out.a, 0.5f);
}

TEST(TexelTransfer, MayaAlphaBeforeOrAfterTheCurve) {
    std::unique_ptr<TransferCurve> g(makeTransferCurve({1, 0.5f}));  // squares
    TexelTransfer half;
    half.attach<MonoHalfBmpMaya>(g.get());
    AColor out;
    MonoHalfBmpMaya h{floatToHalf(0.5f)};
    half.convertTexel(out, &h);
    expectColor(out, 0.25f, 0.25f, 0.25f, 0.5f);

    TexelTransfer u8;
    u8.attach<MonoU8BmpMaya>(g.get());
    MonoU8BmpMaya m{128};
    u8.convertTexel(out, &m);
    const float t = u8.transferTable[128];
    expectColor(out, t, t, t, t, 0);
}

TEST(TexelTransfer, ConvertMinMaxAppliesTheCurveForEveryType) {
    std::unique_ptr<TransferCurve> srgb(makeTransferCurve({2, 1.0f}));
    TexelTransfer tt;
    tt.attach<AColorBmp>(srgb.get());
    EXPECT_EQ(tt.hasTransfer, 0);
    AColor lo = {0.5f, 0.5f, 0.5f, 0.5f}, hi = {1, 1, 1, 1};
    tt.convertMinMax(lo, hi);
    EXPECT_NEAR(lo.r, 0.21404f, 1e-5f);
    EXPECT_EQ(lo.a, 0.5f);
    TexelTransfer none;
    AColor keep = {0.5f, 0.5f, 0.5f, 0.5f};
    none.convertMinMax(keep, keep);
    EXPECT_EQ(keep.r, 0.5f);
}

namespace TsUtils {
namespace {

// A grey value gets the curve once, as each channel of a colour would.
TEST(TexelTransfer, MonoFloatRowsApplyTheCurveToTheValue) {
    for (const TransferSpec spec :
         {TransferSpec{TransferSpec::kSRGB, 1.0f}, TransferSpec{TransferSpec::kGamma, 2.2f}}) {
        std::unique_ptr<TransferCurve> curve(makeTransferCurve(spec));
        TexelTransfer tt;
        tt.attach<MonoFPBmp>(curve.get());
        const float values[] = {0.0f, 0.25f, 0.5f, 1.0f, 3.0f};
        MonoFPBmp row[5];
        MonoFPBmpMaya maya[5];
        for (int i = 0; i < 5; ++i) row[i].v = maya[i].v = values[i];
        tt.applyCurveToMonoFloatRow(row, 5);
        tt.applyCurveToMonoFloatRow(maya, 5);
        for (int i = 0; i < 5; ++i) {
            AColor c = {values[i], values[i], values[i], 1.0f};
            curve->apply(c);
            EXPECT_EQ(row[i].v, c.r) << values[i];
            EXPECT_EQ(maya[i].v, c.r) << values[i];
        }
    }
}

}  // namespace
}  // namespace TsUtils
