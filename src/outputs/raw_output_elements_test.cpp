/*
 * Checks the channel layout, the debug names, the pixel conversions and the region data that the
 * header declares. The layout tests compare whole specifications row by row, so a new element or a
 * changed order has to be entered in the expected table too. The conversion tests use values whose
 * exact result follows from the number format. The region tests define channels, allocate them,
 * fill them and read them back through readChannel, first from the channel's own pixels and then
 * from the storage of a multi-channel region that took them over.
 */
#include "src/outputs/raw_output_elements.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "sdkutils/render_output/mbv_table.h"
#include "src/outputs/multi_channel_region.h"

namespace nebx {
namespace {

// The columns of RawChannelSpec compared by the order test; the scale and srgb columns have a test
// of their own.
struct ExpectedChannel {
    const char* name;
    int32_t type;
    int32_t alias;
    int32_t flags;
    int32_t kind;
};

// With all flag bits set the layout has 20 rows: colour, alpha, 15 elements, albedo and 2 mattes.
// The aliases do not follow the row order: albedo, 1004, comes after Raw RGBA, 1018.
TEST(RawChannelLayout, EveryElementInOrderWithTypesAliasesAndFlags) {
    TsUtils::Table<TsUtils::CharString> names;
    names.add(TsUtils::CharString("Hair"));
    names.add(TsUtils::CharString(""));
    const std::vector<RawChannelSpec> layout = rawOutputChannelLayout(0xFFFFFFFFu, true, true, 2, names);
    const ExpectedChannel expected[] = {
        {"", 6, 1000, 0, -1},
        {"Alpha", 1, 1001, 0, -1},
        {"Z", 1, 1002, 64, 0},  // a float even in a half file: depths reach past 65,504
        {"Bumped Normals", 5, 1003, 64, 0},
        {"Velocity", 3, 1005, 64, 2},
        {"Self-Illumination", 2, 1006, 0, 5},
        {"Background", 2, 1007, 0, 5},
        {"Lighting", 2, 1008, 0, 13},
        {"GI", 2, 1009, 0, 14},
        {"Reflection", 2, 1010, 0, 15},
        {"Specular", 2, 1011, 0, 16},
        {"Refraction", 2, 1012, 0, 17},
        {"Atmosphere", 2, 1013, 0, 18},
        {"Diffuse Filter", 2, 1014, 0, 19},
        {"Object Mask", 2, 1015, 0, 20},
        {"Material Mask", 2, 1016, 0, 21},
        {"Raw RGBA", 6, 1018, 0, 4},
        {"Albedo", 2, 1004, 0, 3},
        {"Hair", 6, 1019, 0, -1},
        {"MultiMatte #2", 6, 1019, 0, -1},
    };
    // Has to stop the test on a mismatch, because the loop indexes expected by the layout's size
    // and a longer layout would read past the array.
    ASSERT_EQ(layout.size(), std::size(expected));
    for (size_t i = 0; i < layout.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(layout[i].name, expected[i].name);
        EXPECT_EQ(layout[i].type, expected[i].type);
        EXPECT_EQ(layout[i].alias, expected[i].alias);
        EXPECT_EQ(layout[i].flags, expected[i].flags);
        EXPECT_EQ(layout[i].kind, expected[i].kind);
    }
}

// 0x7FFF sets bits 0 to 14, which are the element bits up to Raw RGBA at 0x4000.
TEST(RawChannelLayout, ScaleAndSRGBColumns) {
    const TsUtils::Table<TsUtils::CharString> noNames;
    const std::vector<RawChannelSpec> layout = rawOutputChannelLayout(0x7FFF, false, true, 0, noNames);
    for (const RawChannelSpec& c : layout) {
        SCOPED_TRACE(c.name);
        // Depths, normals and motion are measurements, not light, so neither the sRGB curve nor
        // the exposure multiplier may change them.
        const bool geometric = c.name == "Z" || c.name == "Bumped Normals" || c.name == "Velocity";
        if (geometric || c.name.empty()) {
            EXPECT_FALSE(c.srgb);
        }
        // Masks and albedo do not depend on the light either, so a change of exposure has to leave
        // them alone.
        if (geometric || c.name == "Object Mask" || c.name == "Material Mask" || c.name == "Albedo") {
            EXPECT_FALSE(c.scale);
        }
        if (c.name == "Lighting" || c.name == "Raw RGBA") {
            EXPECT_TRUE(c.scale);
        }
    }
}

TEST(RawChannelLayout, OnlyTheColourWithoutElementsAndMattesClampedToTheCopyCapacity) {
    const TsUtils::Table<TsUtils::CharString> noNames;
    // Bits 15 and up select no element, which leaves the colour channel alone.
    EXPECT_EQ(rawOutputChannelLayout(0xFFFF8000u, false, false, 0, noNames).size(), 1u);
    // A count of 1000 is cut to 32 mattes, numbered from 1, and -5 further down becomes 0.
    const std::vector<RawChannelSpec> many = rawOutputChannelLayout(0, false, false, 1000, noNames);
    ASSERT_EQ(many.size(), 1u + 32u);
    EXPECT_EQ(many[1].name, "MultiMatte #1");
    EXPECT_EQ(many.back().name, "MultiMatte #32");
    EXPECT_EQ(rawOutputChannelLayout(0, false, false, -5, noNames).size(), 1u);
}

TEST(RawChannelLayout, AlbedoVariableInAnyIntegerNotation) {
    const struct {
        const char* value;
        // The notation sets the base: "010" is octal 8 and therefore on, while "yes" has no
        // digits, reads as 0 and stays off.
        bool on;
    } cases[] = {{"1", true},    {"0x1", true},  {"010", true}, {"0", false},
                 {"0x0", false}, {"yes", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("NEBX_EXR_ALBEDO", c.value, 1);
        EXPECT_EQ(albedoChannelRequested(), c.on);
    }
    // Ends the override, both to test the unset case and to keep the last value from reaching
    // other tests in the process.
    unsetenv("NEBX_EXR_ALBEDO");
    EXPECT_FALSE(albedoChannelRequested());
}

// 0 and 27 are the nearest neighbours of the valid range 1 to 26, so a bound that is off by one
// shows here.
TEST(DebugChannelName, NamedChannelsAndNoneOutside) {
    const struct {
        int32_t n;
        const char* name;
    } cases[] = {{0, "DBG_TEX_NONE"},     {27, "DBG_TEX_NONE"},          {-1, "DBG_TEX_NONE"},
                 {-1000, "DBG_TEX_NONE"}, {1, "DBG_TEX_RGB_CURR_COLOR"}, {14, "DBG_TEX_CHECKER_COL_FILTD"},
                 {21, "DBG_TEX_ALBEDO"},  {26, "DBG_TEX_MTL_VARS"}};
    for (const auto& c : cases) EXPECT_STREQ(debugChannelName(c.n).c_str(), c.name) << c.n;
}

TEST(ElementConversions, HalfWidenedExactlySubnormalsIncluded) {
    EXPECT_EQ(halfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(halfToFloat(0xC000), -2.0f);
    // The largest finite half: 2047 / 1024 x 2^15 = 65,504.
    EXPECT_EQ(halfToFloat(0x7BFF), 65504.0f);
    // The smallest normal half, 2^-14; 0x03FF just below it is the largest subnormal, 1023 x
    // 2^-24.
    EXPECT_EQ(halfToFloat(0x0400), std::ldexp(1.0f, -14));
    // The pixels of a dim light: below the smallest normal half, kept rather than zeroed.
    EXPECT_EQ(halfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(halfToFloat(0x03FF), std::ldexp(1023.0f, -24));
    EXPECT_EQ(halfToFloat(0x8001), -std::ldexp(1.0f, -24));
    EXPECT_EQ(halfToFloat(0x0000), 0.0f);
    // Negative zero compares equal to zero, so the sign bit has to be looked at directly.
    EXPECT_TRUE(std::signbit(halfToFloat(0x8000)));
    EXPECT_TRUE(std::isinf(halfToFloat(0x7C00)));
    EXPECT_TRUE(std::isnan(halfToFloat(0x7E00)));
}

TEST(ElementConversions, SRGBEncoding) {
    // 0.002 lies under the 0.0031308 threshold and takes the linear part, giving 0.02584; 0.5
    // below takes the power curve.
    EXPECT_FLOAT_EQ(encodeSRGB(0.002f), 12.92f * 0.002f);
    EXPECT_FLOAT_EQ(encodeSRGB(1.0f), 1.0f);
    EXPECT_NEAR(encodeSRGB(0.5f), 0.735357f, 1e-5f);
}

TEST(ElementConversions, OutputCoordinatesStayInsideForAnySizes) {
    const struct {
        int32_t x, render, output, offset, expected;
    } cases[] = {
        {3, 4, 4, 0, 3},  // one to one
        {3, 4, 8, 1, 7},  // exactly twice
        {3, 4, 7, 1, 6},  // odd output: 2x + 1 would be outside
        {4, 5, 9, 1, 8},  // rounding down of the render size
        {0, 4, 8, 0, 0},
    };
    for (const auto& c : cases) {
        // Packs both numbers into one label: x = 3 with output 7 is traced as 3007.
        SCOPED_TRACE(c.x * 1000 + c.output);
        EXPECT_EQ(outputCoordinate(c.x, c.render, c.output, c.offset), c.expected);
    }
    // Tries each render size up to the output size, with both offsets, for outputs of 1 to 19
    // pixels.
    for (int32_t output = 1; output < 20; ++output)
        for (int32_t render = 1; render <= output; ++render)
            for (int32_t x = 0; x < render; ++x)
                for (int32_t offset = 0; offset < 2; ++offset) {
                    const int32_t v = outputCoordinate(x, render, output, offset);
                    ASSERT_GE(v, 0);
                    ASSERT_LT(v, output);
                }
}

TEST(OutputRegionData, ChannelsDefinedAllocatedAndRead) {
    OutputRegionData data;
    data.setRegion(3, 2, 2);
    data.setChannel(0, kChannelColor3, 1008, "Lighting", 0);
    data.setChannel(1, kChannelFloat1, 1002, "Z", 64);
    // Indices 5 here and 7 below lie outside the two-channel list; the count checked next shows
    // that they neither fail nor grow it.
    data.setChannel(5, kChannelFloat1, 1, "ignored", 0);
    data.allocateChannel(0);
    data.allocateChannel(1);
    data.allocateChannel(7);
    ASSERT_EQ(data.getNumChannels(), 2);
    EXPECT_EQ(data.channel(0)->pixels.size(), 3u * 3u * 2u);
    EXPECT_EQ(data.channel(1)->pixels.size(), 3u * 2u);
    // Three floats of Lighting and one of Z: 4 x 4 bytes = 16.
    EXPECT_EQ(data.bytesPerPixel(), 16);
    TsUtils::ChannelInfo info;
    ASSERT_TRUE(data.getChannelInfo(1, &info));
    EXPECT_STREQ(info.name, "Z");
    EXPECT_EQ(info.channelId, 1002);
    EXPECT_EQ(data.getChannelFlags(1), 64);
    EXPECT_FALSE(data.getChannelInfo(2, &info));
    // The lookup goes by alias, not by RegionChannelType, and gives the channel's index, or -1 for
    // an alias not in the list.
    EXPECT_EQ(data.findChannelByType(1008), 0);
    EXPECT_EQ(data.findChannelByType(77), -1);

    for (int i = 0; i < 6; ++i) data.channel(1)->pixels[size_t(i)] = float(i);
    float out[4] = {};
    // Columns 1 and 2 of both rows. The rows hold 0 1 2 and 3 4 5, so the read gives 1, 2, 4, 5.
    const TsUtils::PixelRect rect{1, 0, 3, 2, 2, 2};
    const TsUtils::PixelDestination dest{TsUtils::kPixelMonoFloat, sizeof out, out, {0, 0}};
    ASSERT_TRUE(data.readChannel(1, -1, rect, dest));
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1, 2, 4, 5}));
    // The same read into 8-bit RGBA has to be refused.
    const TsUtils::PixelDestination wrong{TsUtils::kPixelRGBA8, sizeof out, out, {0, 0}};
    EXPECT_FALSE(data.readChannel(1, -1, rect, wrong));

    // A redefinition drops the storage.
    data.setChannel(1, kChannelFloat2, 1005, "Velocity", 64);
    EXPECT_TRUE(data.channel(1)->pixels.empty());
}

// A multi-channel file's region takes the channels over: the render's channels keep no
// second copy of a big image, and read the same values from the region as before.
TEST(OutputRegionData, AMultiChannelRegionTakesThePixelsOverAndReadsFollowThem) {
    // Unequal sides make swapped width and height show up in the comparison.
    constexpr int32_t kW = 7, kH = 5;
    OutputRegionData data;
    data.setRegion(kW, kH, 3);
    data.setChannel(0, kChannelColor4, 1, "", 0);
    data.setChannel(1, kChannelFloat1, 1002, "Z", 0);
    data.setChannel(2, kChannelVector3, 1003, "Bumped Normals", 64);
    std::vector<std::vector<float>> before;
    for (int32_t i = 0; i < 3; ++i) {
        data.allocateChannel(i);
        std::vector<float>& pixels = data.channel(i)->pixels;
        // Quarters are exact in a float, and the channels' values do not overlap (0 to 34.75, 100
        // to 108.5, 200 to 226), so pixels from a wrong channel are noticed.
        for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = float(k) * 0.25f + float(i * 100);
        before.push_back(pixels);
    }
    auto reds = [&](int32_t channel) {
        // -1 occurs in no channel, so a pixel the read leaves out stands out.
        std::vector<float> out(size_t(kW * kH), -1.0f);
        const TsUtils::PixelRect rect{0, 0, kW, kH, kW, kH};
        const TsUtils::PixelDestination dest{
            TsUtils::kPixelMonoFloat, int64_t(out.size() * 4), out.data(), {0, 0}};
        EXPECT_TRUE(data.readChannel(channel, -1, rect, dest)) << channel;
        return out;
    };
    const std::vector<float> redsBefore[3] = {reds(0), reds(1), reds(2)};

    // Has to stay in scope for the reads below, since the channels now point into storage that the
    // region keeps.
    const std::shared_ptr<MultiChannelRegion> region = makeMultiChannelRegion(data);
    ASSERT_TRUE(region);
    for (int32_t i = 0; i < 3; ++i) {
        // Capacity rather than size, because a vector that was just cleared may still hold its
        // memory.
        EXPECT_EQ(data.channel(i)->pixels.capacity(), 0u) << i;
        const TsUtils::MBVTable* storage = region->region.channel(i)->storage;
        ASSERT_TRUE(storage) << i;
        std::vector<float> held(before[size_t(i)].size());
        // Counts pixels, not floats: 35 elements fill 140 floats for the four-component colour
        // channel.
        storage->copyOut(held.data(), kW * kH);
        EXPECT_EQ(held, before[size_t(i)]) << i;
        EXPECT_EQ(reds(i), redsBefore[i]) << i;
    }
}

}  // namespace
}  // namespace nebx
