/*
 * Checks the converters by comparing output bytes with values worked out by hand. The case table
 * and the format checks go through convertOne, which sizes a buffer with bytesPerPixel and runs
 * convertPixels on a single element; as<T> then rereads the bytes as the format's component type.
 * Dithering, the pixel offset and render-id colours call the functions directly, since they need a
 * position, a longer buffer or no format at all.
 */
#include "sdkutils/render_output/channel_converters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "sdkutils/texbuf/half_float.h"

namespace TsUtils {
namespace {

// The bytes one element converts to.
std::vector<uint8_t> convertOne(ElementKind kind, const std::vector<float>& element, int32_t format,
                                bool bgr = false, const float* alpha = nullptr) {
    // The 0xEE fill makes a byte the converter leaves unwritten show up as a mismatch. A format of
    // size 0, such as 105, gives an empty vector.
    std::vector<uint8_t> out(size_t(bytesPerPixel(format)), 0xEE);
    convertPixels(kind, element.data(), alpha, out.data(), format, 0, 1, bgr, nullptr, 0, 0);
    return out;
}

std::vector<uint8_t> bytesOf(std::initializer_list<int> values) {
    std::vector<uint8_t> v;
    for (int x : values) v.push_back(uint8_t(x));
    return v;
}

// Copies the bytes because a byte vector's storage may not be read through a uint16_t or float
// pointer. A remainder too short for a T is dropped.
template <class T>
std::vector<T> as(const std::vector<uint8_t>& bytes) {
    std::vector<T> v(bytes.size() / sizeof(T));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
}

// Keeps the integer's bit pattern, not its value: convertOne takes floats, and kInt reads the same
// four bytes as an integer.
std::vector<float> intElement(int32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return {f};
}

// Eight-bit values are v x 256, truncated and clamped: 0.5 gives 128, 1.0 gives 256 and so 255.
// The mono format takes the mean, (0.5 + 0.25 + 1.0) / 3 x 256 = 149.3, hence 149, but an
// integer's low byte. Display kinds first map -1..1 to 0..1, so 0 becomes 128. The alpha mean is
// 0.4, and 0.4 x 256 = 102.4 gives 102.
TEST(ChannelConverters, EightBitCases) {
    const float alpha[3] = {0.2f, 0.4f, 0.6f};
    struct Case {
        const char* what;
        ElementKind kind;
        std::vector<float> element;
        int32_t format;
        bool bgr;
        const float* alpha;
        std::vector<uint8_t> expected;
    } const cases[] = {
        {"colour", ElementKind::kColor, {0.5f, 0.25f, 1.0f}, 200, false, nullptr, bytesOf({128, 64, 255})},
        {"colour bgr", ElementKind::kColor, {0.5f, 0.25f, 1.0f}, 200, true, nullptr, bytesOf({255, 64, 128})},
        {"clamped", ElementKind::kColor, {-0.2f, 1.0f, 3.0f}, 200, false, nullptr, bytesOf({0, 255, 255})},
        {"NaN", ElementKind::kColor, {std::nanf(""), 0.0f, 0.0f}, 200, false, nullptr, bytesOf({0, 0, 0})},
        {"colour mono", ElementKind::kColor, {0.5f, 0.25f, 1.0f}, 100, false, nullptr, bytesOf({149})},
        {"render id 7", ElementKind::kInt, intElement(7), 200, false, nullptr, bytesOf({128, 128, 128})},
        {"render id 1", ElementKind::kInt, intElement(1), 200, false, nullptr, bytesOf({128, 0, 0})},
        {"int low byte", ElementKind::kInt, intElement(0x1234), 100, false, nullptr, bytesOf({0x34})},
        {"display vector2",
         ElementKind::kDisplayVector2,
         {0.0f, 0.0f},
         200,
         false,
         nullptr,
         bytesOf({128, 128, 0})},
        {"display vector",
         ElementKind::kDisplayVector,
         {-1.0f, 0.0f, 1.0f},
         200,
         false,
         nullptr,
         bytesOf({0, 128, 255})},
        {"raw vector",
         ElementKind::kVector,
         {0.25f, 0.5f, 2.0f},
         200,
         false,
         nullptr,
         bytesOf({64, 128, 255})},
        {"no alpha",
         ElementKind::kColor,
         {0.5f, 0.25f, 1.0f},
         300,
         false,
         nullptr,
         bytesOf({128, 64, 255, 255})},
        {"alpha mean",
         ElementKind::kColor,
         {0.5f, 0.25f, 1.0f},
         300,
         false,
         alpha,
         bytesOf({128, 64, 255, 102})},
        {"float grey", ElementKind::kFloat, {0.75f}, 300, true, nullptr, bytesOf({192, 192, 192, 255})},
        {"unknown format", ElementKind::kColor, {0.5f, 0.5f, 0.5f}, 105, false, nullptr, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertOne(c.kind, c.element, c.format, c.bgr, c.alpha), c.expected) << c.what;
}

// Format 102 rounds a float down, which -2.7 to -3 pins down, as truncation would give -2.
// Integers keep their low 16 bits in 101, pass unchanged through 102 and become a float in 104.
TEST(ChannelConverters, WideAndFloatCases) {
    EXPECT_EQ(as<uint16_t>(convertOne(ElementKind::kColor, {1.0f, 0.5f, -1.0f}, 201)),
              (std::vector<uint16_t>{65535, 32768, 0}));
    EXPECT_EQ(as<uint16_t>(convertOne(ElementKind::kColor, {1.0f, 0.5f, 0.0f}, 301)),
              (std::vector<uint16_t>{65535, 32768, 0, 65535}));
    EXPECT_EQ(as<uint16_t>(convertOne(ElementKind::kInt, intElement(0x12345), 101)),
              (std::vector<uint16_t>{0x2345}));
    EXPECT_EQ(as<int32_t>(convertOne(ElementKind::kFloat, {2.7f}, 102)), (std::vector<int32_t>{2}));
    EXPECT_EQ(as<int32_t>(convertOne(ElementKind::kFloat, {-2.7f}, 102)), (std::vector<int32_t>{-3}));
    EXPECT_EQ(as<int32_t>(convertOne(ElementKind::kInt, intElement(-9), 102)), (std::vector<int32_t>{-9}));
    EXPECT_EQ(as<float>(convertOne(ElementKind::kInt, intElement(9), 104)), (std::vector<float>{9.0f}));
    EXPECT_EQ(as<float>(convertOne(ElementKind::kDisplayVector2, {0.0f, 0.0f}, 203)),
              (std::vector<float>{0.5f, 0.5f, 0.5f}));
    // The mean covers the two components present: (1 + 3) / 2 = 2.
    EXPECT_EQ(as<float>(convertOne(ElementKind::kVector2, {1.0f, 3.0f}, 104)), (std::vector<float>{2.0f}));
    EXPECT_EQ(as<float>(convertOne(ElementKind::kDisplayVector, {1.0f, 1.0f, 1.0f}, 104)),
              (std::vector<float>{1.0f}));
    EXPECT_EQ(as<float>(convertOne(ElementKind::kColor, {0.1f, 0.2f, 0.3f}, 303)),
              (std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f}));
}

// The half formats hold what the float formats write, as IEEE half floats.
TEST(ChannelConverters, HalfFormatsAreWritten) {
    const float alpha[3] = {0.5f, 0.5f, 0.5f};
    EXPECT_EQ(as<uint16_t>(convertOne(ElementKind::kColor, {0.5f, 0.25f, 1.0f}, 202)),
              (std::vector<uint16_t>{0x3800, 0x3400, 0x3C00}));
    // bgr swaps only the colour components; alpha stays last.
    EXPECT_EQ(as<uint16_t>(convertOne(ElementKind::kColor, {0.5f, 0.25f, 1.0f}, 302, true, alpha)),
              (std::vector<uint16_t>{0x3C00, 0x3400, 0x3800, 0x3800}));
    EXPECT_EQ(as<uint16_t>(convertOne(ElementKind::kColor, {0.0f, 0.0f, 0.0f}, 302)),
              (std::vector<uint16_t>{0, 0, 0, 0x3C00}));
    EXPECT_EQ(as<uint16_t>(convertOne(ElementKind::kFloat, {-2.0f}, 103)), (std::vector<uint16_t>{0xC000}));
}

TEST(ChannelConverters, Dithering) {
    // The sum is cut, not rounded: 128.7 gives 128 and 127.7 gives 127. 1e30 gives 0, not 255,
    // because the 32-bit range is tested before the clamp.
    EXPECT_EQ(dither8(0.5f, 0.7f), 128);
    EXPECT_EQ(dither8(0.5f, -0.3f), 127);
    EXPECT_EQ(dither8(2.0f, 0.0f), 255);
    EXPECT_EQ(dither8(-1.0f, 0.0f), 0);
    EXPECT_EQ(dither8(std::nanf(""), 0.0f), 0);
    EXPECT_EQ(dither8(1e30f, 0.0f), 0);
    // The table is read at (y mod 128, x mod 128), x counting up along the run.
    std::vector<float> table(128 * 128 * 4, 0.0f);
    for (int k = 0; k < 4; ++k) table[size_t((3 * 128 + 5) * 4 + k)] = 0.9f;
    const float* tablePointer = table.data();
    const float colors[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    const float alpha[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    uint8_t out[8];
    // Position (132, 131) wraps to column 4, row 3, so pixel 1 reads the entry set at column 5.
    // Its 128.9 still truncates to 128.
    convertPixels(ElementKind::kColor, colors, alpha, out, 300, 0, 2, false, &tablePointer, 128 + 4, 131);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), bytesOf({128, 128, 128, 128, 128, 128, 128, 128}));
    for (int k = 0; k < 4; ++k) table[size_t((3 * 128 + 5) * 4 + k)] = 0.0f;
    for (int k = 0; k < 4; ++k) table[size_t((3 * 128 + 5) * 4 + k)] = -0.5f;
    // The entry now holds -0.5, so all four components of pixel 1, alpha included, become 127.5
    // and truncate to 127.
    convertPixels(ElementKind::kColor, colors, alpha, out, 300, 0, 2, false, &tablePointer, 4, 3);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), bytesOf({128, 128, 128, 128, 127, 127, 127, 127}));
    // Sixteen-bit output is never dithered.
    uint16_t wide[3];
    // Position (5, 3) is the entry holding -0.5; had it been added, the result would be 32767.
    convertPixels(ElementKind::kColor, colors, nullptr, wide, 201, 0, 1, false, &tablePointer, 5, 3);
    EXPECT_EQ(wide[0], 32768);
}

TEST(ChannelConverters, RenderIdColorsAndOffsets) {
    float rgb[3];
    renderIdToColor(0x7, rgb);
    EXPECT_EQ(rgb[0], 128 / 256.0f);
    renderIdToColor(0x38, rgb);  // bits 3, 4, 5: bit 6 of each component
    EXPECT_EQ(rgb[0], 64 / 256.0f);
    EXPECT_EQ(rgb[1], 64 / 256.0f);
    EXPECT_EQ(rgb[2], 64 / 256.0f);
    renderIdToColor(int32_t(0xFF000000u), rgb);
    EXPECT_EQ(rgb[0], 0.0f);
    // Bits 2, 5, 8 and so on up to 23 are set: eight bits that fill component 2 and leave the
    // others at 0.
    renderIdToColor(0x924924, rgb);  // every third bit from 2
    EXPECT_EQ(rgb[2], 255 / 256.0f);
    EXPECT_EQ(rgb[0], 0.0f);
    // The destination offset counts pixels.
    const float colors[3] = {1.0f, 1.0f, 1.0f};
    uint8_t out[9] = {};
    // Offset 2 in a three-byte format starts at byte 6, so the six bytes before it must stay 0.
    convertPixels(ElementKind::kColor, colors, nullptr, out, 200, 2, 1, false, nullptr, 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 9), bytesOf({0, 0, 0, 0, 0, 0, 255, 255, 255}));
}

}  // namespace
}  // namespace TsUtils
