#include "sdkutils/texbuf/pixel_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sdkutils/texbuf/texel_transfer.h"
#include "sdkutils/texbuf/texel_checks_test.h"

using namespace TsUtils;

namespace {

using kxtest::expectColor;

template <class T>
T fromBytes(std::initializer_list<uint8_t> bytes) {
    T p;
    std::memcpy(&p, bytes.begin(), sizeof(T));
    return p;
}

// The single-texel conversion without a transfer must be exactly fromPixel.
template <class T>
AColor normalised(const T& p) {
    TexelTransfer none;
    AColor viaTransfer;
    none.convertTexel(viaTransfer, &p);
    AColor direct = fromPixel(p);
    EXPECT_EQ(std::memcmp(&viaTransfer, &direct, sizeof(AColor)), 0);
    return direct;
}

}  // namespace

TEST(PixelTypes, RGB32WritesWithScale256AndReadsWithFactor) {
    struct Case {
        float in;
        uint32_t byte;
    } cases[] = {{1.0f, 255}, {0.5f, 128}, {0.998f, 255}, {-0.1f, 0}, {2.0f, 255}, {NAN, 0}};
    for (const Case& c : cases) {
        RGB32Bmp p = toPixel<RGB32Bmp>({c.in, c.in, c.in, c.in});
        EXPECT_EQ(p.v, c.byte * 0x01010101u) << c.in;
    }
    expectColor(normalised(RGB32Bmp{0x80808080u}), 0.50196081f, 0.50196081f, 0.50196081f, 0.50196081f);
}

// The largest channel sets the shared exponent; a negative channel is clamped to 0 before it is
// encoded. Alpha is not stored and decodes as 1.
TEST(PixelTypes, RGBERoundTrip) {
    const struct {
        const char* what;
        AColor in;
        uint8_t r, g, b, e;
        AColor decoded;
    } cases[] = {
        {"halves", {1.0f, 0.5f, 0.25f, 0.7f}, 128, 64, 32, 129, {1.0f, 0.5f, 0.25f, 1.0f}},
        {"a negative channel", {-0.5f, 1.0f, 0.25f, 1}, 0, 128, 32, 129, {0.0f, 1.0f, 0.25f, 1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RGBE32Bmp<0> p = toPixel<RGBE32Bmp<0>>(c.in);
        EXPECT_EQ(p.r, c.r);
        EXPECT_EQ(p.g, c.g);
        EXPECT_EQ(p.b, c.b);
        EXPECT_EQ(p.e, c.e);
        expectColor(normalised(p), c.decoded, 0.0f, c.what);
    }
}

TEST(PixelTypes, RGBEZeroExponent) {
    for (AColor tiny : {AColor{1e-33f, 0, 0, 1}, AColor{-1.0f, -2.0f, -0.5f, 1}, AColor{0, 0, 0, 1}}) {
        RGBE32Bmp<1> z = toPixel<RGBE32Bmp<1>>(tiny);
        EXPECT_EQ(z.r | z.g | z.b | z.e, 0);
        expectColor(normalised(z), 0, 0, 0, 0);
        expectColor(normalised(RGBE32Bmp<0>{z.r, z.g, z.b, z.e}), 0, 0, 0, 1);
    }
    // Exponent 136 scales by 1; the Maya form's alpha is the luminance.
    AColor maya = normalised(RGBE32Bmp<1>{1, 2, 3, 136});
    expectColor(maya, 1, 2, 3, 1.8099999f);
}

TEST(PixelTypes, MonoAndSignedConversions) {
    EXPECT_EQ(toPixel<MonoU8Bmp>({0.2f, 0.4f, 0.6f, 1}).v, 102);
    EXPECT_EQ(toPixel<MonoS8Bmp>({1, 1, 1, 1}).v, 127);
    EXPECT_EQ(toPixel<MonoS8Bmp>({-2, -2, -2, 1}).v, -127);
    expectColor(normalised(MonoS8Bmp{-128}), -1.007874f, -1.007874f, -1.007874f, 1.0f);
    expectColor(normalised(MonoS8BmpMaya{-128}), -1.007874f, -1.007874f, -1.007874f, -1.007874f);
    expectColor(normalised(MonoU8BmpMaya{255}), 1, 1, 1, 1);
    expectColor(normalised(RGB64BmpSigned{-32768, 32767, 0, 32767}), -1.0000305f, 1, 0, 1);
    EXPECT_EQ(toPixel<RGB64Bmp>({1.0f, 0.5f, 0, -1}).r, 65535);
    EXPECT_EQ(toPixel<RGB64Bmp>({1.0f, 0.5f, 0, -1}).g, 32768);
    EXPECT_EQ(toPixel<RGB64Bmp>({1.0f, 0.5f, 0, -1}).a, 0);
}

TEST(PixelTypes, ThreeByteOrdersDifferBetweenSignedAndUnsigned) {
    expectColor(normalised(fromBytes<RGB24BmpSigned>({0x7f, 0x00, 0x80})), 1.0f, 0.0f, -1.007874f, 1.0f);
    expectColor(normalised(fromBytes<RGB24Bmp>({0x7f, 0x00, 0x80})), 0.50196081f, 0.0f, 0.49803925f, 1.0f);
    RGB24BmpSigned s = toPixel<RGB24BmpSigned>({1.0f, 0.0f, -1.0f, 1});
    EXPECT_EQ(s.r, 127);
    EXPECT_EQ(s.b, -127);
}

TEST(PixelTypes, MayaVariantsDeriveAlphaFromTheColour) {
    RGB24BmpMaya p = toPixel<RGB24BmpMaya>({1.0f, 0.0f, 0.0f, 0.2f});
    expectColor(normalised(p), 1, 0, 0, 0.3f);
    expectColor(normalised(MonoFPBmpMaya{0.25f}), 0.25f, 0.25f, 0.25f, 0.25f);
    expectColor(normalised(MonoFPBmp{0.25f}), 0.25f, 0.25f, 0.25f, 1.0f);
}

TEST(PixelTypes, TypeNamesAndFormatNumbers) {
    EXPECT_STREQ(PixelTraits<RGB32Bmp>::kTypeName, "RBG32Bmp");
    EXPECT_STREQ(PixelTraits<RGB32BmpSigned>::kTypeName, "RBG32BmpSigned");
    EXPECT_STREQ(PixelTraits<RGBE32Bmp<1>>::kTypeName, "RGBE32BmpMaya");
    EXPECT_EQ(PixelTraits<RGB64BmpSigned>::kFormat, 12);
    EXPECT_EQ(PixelTraits<MonoS8BmpMaya>::kFormat, 9);
    EXPECT_EQ(transferTableKind<RGB64Bmp>(), 2);
    EXPECT_EQ(transferTableKind<RGB24BmpMaya>(), 1);
    EXPECT_EQ(transferTableKind<HalfBmp>(), 0);
}

TEST(PixelTypes, MemoryReaders) {
    const uint8_t bgre[4] = {32, 64, 128, 129};
    expectColor(readBGRE32(bgre), 1.0f, 0.5f, 0.25f, 1.0f);
    const uint8_t zero[4] = {9, 9, 9, 0};
    expectColor(readBGRE32(zero), 0, 0, 0, 1);
    const half rgb[3] = {0x3c00, 0x3800, 0x0001};
    expectColor(readHalfColor(rgb, 0x3400), 1.0f, 0.5f, 0.0f, 0.25f);
    expectColor(readMonoHalf(0x3800, 0x3c00), 0.5f, 0.5f, 0.5f, 1.0f);
}

namespace {

// The RGBE reader's exponent table runs from 2^-135 (a subnormal single) to 2^119.
TEST(RgbeExponents, EveryByteScalesByItsPowerOfTwo) {
    EXPECT_EQ(TsUtils::pixel_detail::rgbeScale(0), 0.0f);
    EXPECT_EQ(TsUtils::pixel_detail::rgbeScale(1), std::ldexp(1.0f, -135));
    EXPECT_EQ(std::fpclassify(TsUtils::pixel_detail::rgbeScale(1)), FP_SUBNORMAL);
    EXPECT_EQ(TsUtils::pixel_detail::rgbeScale(255), std::ldexp(1.0f, 119));
    for (uint32_t e = 1; e <= 255; ++e)
        EXPECT_EQ(TsUtils::pixel_detail::rgbeScale(e), std::ldexp(1.0f, int(e) - 136)) << e;
}

}  // namespace
