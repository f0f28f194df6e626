#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/platform/windows/gdi_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "sources/VerrinLib/platform/windows/win_utils.h"

namespace {

namespace Gdi = Verrin::GdiUtils;

int channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

TEST(GdiUtils, ImageResourcesDecodeOverTheBackground) {
    void* module = Verrin::WinApi::getMyModuleHandle();
    const Verrin::RgbBytes red{255, 0, 0};
    const auto image = Gdi::loadBitmapFromResource(102, module, red);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 2);
    ASSERT_EQ(image->height, 1);
    // The transparent pixel is the background; the opaque one keeps its colour.
    EXPECT_EQ(image->at(0, 0), 0xFFFF0000u);
    EXPECT_EQ(image->at(1, 0), 0xFF0000FFu);
    // A text resource, a missing one and bytes that only start like an image: nothing.
    EXPECT_FALSE(Gdi::loadBitmapFromResource(101, module, red));
    EXPECT_FALSE(Gdi::loadBitmapFromResource(4711, module, red));
    const std::string broken = "\x89PNG\r\n\x1a\n broken";
    EXPECT_FALSE(
        Gdi::decodeImage(reinterpret_cast<const uint8_t*>(broken.data()), int64_t(broken.size()), red));
    const std::string brokenJpeg = "\xFF\xD8\xFF\xE0 not really";
    EXPECT_FALSE(Gdi::decodeImage(reinterpret_cast<const uint8_t*>(brokenJpeg.data()),
                                  int64_t(brokenJpeg.size()), red));
    EXPECT_TRUE(Gdi::createFont(-12, 400, Verrin::String()));
}

TEST(GdiUtils, HalftoneAveragesWhenShrinkingAndInterpolatesWhenEnlarging) {
    // A 4x4 checkerboard shrunk to 2x2 is mid grey everywhere.
    auto checker = Gdi::createBitmap(4, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) checker->pixels[y * 4 + x] = (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
    auto small = Gdi::createBitmap(2, 2, 0);
    Gdi::DeviceContext into{small.get()};
    Gdi::drawBitmap(into, *checker, {0, 0, 2, 2});
    for (uint32_t pixel : small->pixels) EXPECT_NEAR(channel(pixel, 8), 128, 1);
    // Black and white enlarged fourfold: the ends keep their colours, the middle runs between.
    auto pair = Gdi::createBitmap(2, 1);
    pair->pixels[1] = 0xFFFFFFFFu;
    auto wide = Gdi::createBitmap(8, 1, 0);
    Gdi::DeviceContext source{pair.get()}, target{wide.get()};
    Gdi::drawHdc(target, source, {0, 0, 8, 1}, {0, 0, 2, 1});
    EXPECT_EQ(channel(wide->at(0, 0), 0), 0);
    EXPECT_EQ(channel(wide->at(7, 0), 0), 255);
    for (int32_t x = 1; x < 8; ++x) EXPECT_GE(channel(wide->at(x, 0), 0), channel(wide->at(x - 1, 0), 0));
    EXPECT_GT(channel(wide->at(4, 0), 0), 0);
    EXPECT_LT(channel(wide->at(3, 0), 0), 255);
}

}  // namespace
