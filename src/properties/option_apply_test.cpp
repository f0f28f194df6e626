// The option applies against hand-computed bytes at the blocks' shader-visible offsets.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "Data/records/frame_params.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/renderer_options.h"
#include "src/properties/warning_catcher_test.h"

using nebx::AmbientOcclusionBlock;
using nebx::DebugBlock;
using nebx::ExposureBlock;
using nebx::FrameConstants;
using nebx::PostProcessOptions;
using nebx::PostProcessParams;
using nebx::PropertyDescriptionsManager;
using nebx::RendererOptions;
using nebx::ResamplingParams;
using nebx::Variant;

namespace {

// Four fill bytes read as one word. All bytes are equal, so the value is the same in either byte
// order. A field whose real value happened to be this word would count as unwritten.
constexpr uint32_t kUntouched = 0xCDCDCDCDu;

// Overwrites the whole object, padding included, so a block type must be plain data without
// pointers or virtual functions that it needs afterwards.
template <class Block>
void fill(Block& block) {
    std::memset(&block, 0xCD, sizeof(block));
}

// Copies the bytes instead of casting the pointer, which keeps clear of aliasing and alignment
// rules. The offset is in bytes and is not checked: offset + 4 must not pass the end of the block.
template <class Block>
uint32_t wordAt(const Block& block, int offset) {
    uint32_t word;
    std::memcpy(&word, reinterpret_cast<const char*>(&block) + offset, 4);
    return word;
}

template <class Block>
float floatAt(const Block& block, int offset) {
    float f;
    std::memcpy(&f, reinterpret_cast<const char*>(&block) + offset, 4);
    return f;
}

template <class Block>
int32_t intAt(const Block& block, int offset) {
    return static_cast<int32_t>(wordAt(block, offset));
}

// One expected 32-bit field: an integer or a float.
struct Field {
    int offset;
    bool isFloat;
    // A double holds every 32-bit integer exactly, so one member can serve both kinds of field
    // without losing a digit.
    double value;
};
Field I(int offset, int32_t v) { return {offset, false, static_cast<double>(v)}; }
Field F(int offset, double v) { return {offset, true, v}; }

// Integers must match exactly. Floats are narrowed from double first and then compared within four
// units in the last place, so an expected 0.1 matches a stored 0.1f. A failure names the block and
// the byte offset.
template <class Block>
void expectFields(const Block& block, const std::vector<Field>& fields, const char* what) {
    for (const Field& f : fields) {
        if (f.isFloat)
            EXPECT_FLOAT_EQ(floatAt(block, f.offset), static_cast<float>(f.value))
                << what << " +" << f.offset;
        else
            EXPECT_EQ(intAt(block, f.offset), static_cast<int32_t>(f.value)) << what << " +" << f.offset;
    }
}

// Every 32-bit word of the block outside written still holds the fill pattern.
template <class Block>
void expectOnlyWritten(const Block& block, const std::set<int>& written, const char* what) {
    // Walks the block word by word, so a stray write of even one byte changes its word and is
    // found. The listed offsets must be multiples of four; one such as 6 would not be looked up at
    // all.
    for (int offset = 0; offset < static_cast<int>(sizeof(Block)); offset += 4) {
        if (written.count(offset))
            EXPECT_NE(wordAt(block, offset), kUntouched) << what << " +" << offset << " not written";
        else
            EXPECT_EQ(wordAt(block, offset), kUntouched) << what << " +" << offset << " written";
    }
}

// Both ends are included: range(0, 16) gives 0, 4, 8, 12 and 16. A last below first gives an empty
// set.
std::set<int> range(int first, int last) {
    std::set<int> s;
    for (int o = first; o <= last; o += 4) s.insert(o);
    return s;
}

std::set<int> join(std::initializer_list<std::set<int>> sets) {
    std::set<int> out;
    for (const auto& s : sets) out.insert(s.begin(), s.end());
    return out;
}

// Starts with the fill pattern in all five blocks. The pattern is laid down once, in the
// constructor, so a second apply on the same object works on what the first one left.
struct Blocks {
    Blocks() {
        fill(frame);
        fill(exposure);
        fill(ao);
        fill(debug);
        fill(resampling);
    }
    void apply(const RendererOptions& o) { o.apply(frame, exposure, ao, debug, resampling); }
    FrameConstants frame;
    ExposureBlock exposure;
    AmbientOcclusionBlock ao;
    DebugBlock debug;
    ResamplingParams resampling;
};

class ApplyTest : public ::testing::Test {
protected:
    // The defaults are loaded before the test body runs, so a test only has to set what it
    // changes. The manager is declared ahead of the options because they are built from it, and it
    // is destroyed after them.
    ApplyTest() : options(manager) { options.list->resetToDefaults(); }
    // The found property is used without a null check, so the name must be that of a renderer
    // option.
    void set(const char* name, const Variant& v) { options.list->findProperty(name)->setValue(v); }
    PropertyDescriptionsManager manager;
    RendererOptions options;
};

// Natural logarithm of 10. An extinction of ln 10 / range leaves exp(-ln 10) = 0.1 of the light at
// that range, which is how the fog ranges turn into the expected values below.
const double kLn10 = 2.302585092994046;

}  // namespace

TEST_F(ApplyTest, DefaultsAtCentimetreScale) {
    Blocks b;
    b.apply(options);
    // The scale is left at its initial value, and distances come out divided by 0.01. The fog
    // range of 10 km is 10000 m, or 1000000 units, so offset 264 holds ln 10 / 1e6. The 500 that
    // offset 272 holds at a scale of 1 is 50000 here. Offsets 340 and 416 show the same distance
    // as a reciprocal and as a length, 0.001 and 1000.
    expectFields(b.frame,
                 {F(0, 0),
                  F(4, 0),
                  F(8, 0),
                  F(12, 1),
                  I(16, 1),
                  I(20, 1),
                  I(24, 0),
                  F(28, 0.5),
                  F(32, 0.1),
                  I(36, 1),
                  I(40, 1),
                  I(44, 0),
                  I(48, 1),
                  I(52, 15),
                  I(56, 1),
                  I(60, 0),
                  I(64, 2),
                  I(68, 1),
                  I(72, 1),
                  I(76, 2),
                  F(80, 0),
                  I(84, 1),
                  I(88, 8),
                  I(92, 1),
                  I(96, 1),
                  I(100, 1),
                  I(104, 0),
                  F(108, 1),
                  F(112, 1),
                  F(116, 1),
                  I(120, 0),
                  F(124, 0.05),
                  F(128, 0.9),
                  I(132, 1),
                  I(136, 1),
                  I(140, 0),
                  F(144, 0.91),
                  F(148, 0.956),
                  F(152, 1),
                  F(156, 1),
                  F(160, 1),
                  I(164, 1),
                  I(168, 0),
                  I(176, 1),
                  F(192, 0),
                  I(196, 0),
                  F(208, 0),
                  F(212, 0),
                  F(216, 0),
                  F(220, 1),
                  I(224, 0),
                  I(236, 0),
                  F(240, 0),
                  I(244, 0),
                  F(248, 1),
                  I(252, 1),
                  I(256, 0),
                  I(260, 0),
                  F(264, kLn10 / 1e6),
                  F(268, kLn10 / 5e4),
                  F(272, 50000),
                  F(276, 10000),
                  F(280, 0),
                  F(284, 0),
                  F(288, 1),
                  F(292, 1),
                  I(336, 0),
                  F(340, 0.001),
                  F(352, 0.85),
                  F(356, 0.85),
                  F(360, 0.85),
                  F(364, 1),
                  F(368, 0),
                  F(372, 0),
                  F(376, 0),
                  F(380, 1),
                  F(384, 0.001),
                  F(388, 0.001),
                  F(392, 0.001),
                  F(396, 1),
                  F(400, 1),
                  F(404, 1),
                  F(408, 1),
                  F(412, 1),
                  F(416, 1000),
                  F(420, 0),
                  F(424, 0),
                  F(428, 1),
                  F(432, 1),
                  I(436, 0),
                  I(440, 0),
                  I(444, 0),
                  F(476, 1),
                  F(480, 1),
                  I(484, 0),
                  F(488, 50),
                  I(492, 2),
                  F(496, 1.5),
                  I(500, 1),
                  F(504, 0.1),
                  F(508, 25),
                  F(512, 0),
                  F(516, 30),
                  F(520, 0.001),
                  I(524, 80),
                  I(532, 1),
                  F(536, 200),
                  F(540, 1),
                  I(544, 1),
                  I(548, 0),
                  F(552, 0.04),
                  I(556, 256),
                  F(560, 1),
                  I(568, 0),
                  I(572, 0),
                  I(576, 0)},
                 "frame constants");
    expectFields(b.exposure, {F(116, 0.01), I(120, 0), I(124, 0)}, "exposure");
    expectFields(
        b.ao,
        {F(0, 0), F(4, 0), F(8, 0), F(12, 1), F(16, 1), F(20, 1), F(24, 1), F(28, 1), F(32, 0), F(36, 0),
         F(40, 0), F(44, 0), F(48, 0), F(52, 0), I(56, 0), I(60, 0), I(64, 0), I(68, 1), I(72, 1)},
        "ambient occlusion");
    expectFields(b.debug,
                 {I(0, 0), I(16, 0), I(20, 0), I(24, 0), I(28, 0), I(32, 10), I(36, 0), I(40, 1), I(44, 0),
                  I(48, 0), I(52, 0), I(80, 0), F(84, 1), I(88, 1), I(92, 128)},
                 "debug");
    expectFields(b.resampling, {I(0, 2),   I(4, 2),   I(8, 8),    I(12, 1),   I(16, 1), I(28, 0), I(36, 8),
                                I(40, 10), I(44, 32), F(48, 0.1), F(52, 0.5), I(56, 1), I(64, 0), I(68, 1),
                                I(72, 1),  I(76, 0),  I(80, 0),   I(84, 0),   I(88, 1), I(92, 8)},
                 "resampling");
}

// Complements the test of the defaults: that one checks values at known offsets, this one checks
// that no other word of the five blocks is touched.
TEST_F(ApplyTest, WritesExactlyTheOptionFields) {
    Blocks b;
    b.apply(options);
    // The gaps between the ranges matter as much as the ranges. The first range ends at 168 and
    // the next offset is 176, so the word at 172 must still hold the fill pattern after apply.
    expectOnlyWritten(b.frame,
                      join({range(0, 168),
                            {176, 192, 196},
                            range(208, 224),
                            range(236, 292),
                            {336, 340},
                            range(352, 444),
                            range(476, 524),
                            range(532, 560),
                            {568, 572, 576}}),
                      "frame constants");
    // These three words are the renderer options' share of the exposure block. The post-process
    // options write other offsets of the same block, and each side must leave the other's words
    // alone.
    expectOnlyWritten(b.exposure, {116, 120, 124}, "exposure");
    expectOnlyWritten(b.ao, range(0, 72), "ambient occlusion");
    expectOnlyWritten(b.debug, join({{0}, range(16, 52), range(80, 92)}), "debug");
    expectOnlyWritten(b.resampling, join({range(0, 16), {28}, range(36, 56), range(64, 92)}), "resampling");
}

TEST_F(ApplyTest, ConversionsAtMeterScale) {
    // With a scale of 1 a distance in meters keeps its number, so the expected values can be
    // followed by hand.
    options.metersScale = 1.0f;
    set("ambient_color", Variant::color(0.5f, 1.0f, 2.0f));
    set("ambient_intensity", Variant(2.0f));
    set("rr_min_term_prob", Variant(0.9f));
    set("rr_max_term_prob", Variant(0.05f));
    set("enable_emission", Variant(false));
    set("emission_mult", Variant(5.0f));
    set("max_scene_depth", Variant(0.0f));
    set("scatter_fog_transparency", Variant::color(0.375f, 1.0f, 0.0f));
    set("scatter_fog_distance_meters", Variant(10.0f));
    set("scatter_fog_scatter_gi", Variant(true));  // without secondary rays it stays off
    set("scatter_fog_tex_mode", Variant(int32_t(1)));
    set("scatter_fog_raymarch_cutoff", Variant(0.0001f));
    set("scatter_fog_raymarch_max_steps", Variant(int32_t(0)));
    set("env_tex_rotation", Variant(0.5f));
    set("enable_ao", Variant(true));
    set("ao_radius", Variant(3.0f));
    set("_render_element_flags", Variant(int32_t(0x15)));
    set("_num_mattes", Variant(int32_t(3)));
    set("debug_mc_pixel_y", Variant(int32_t(77)));
    set("rtxdi_debug_options", Variant(int32_t(13)));
    Blocks b;
    b.apply(options);
    // The colour (0.5, 1, 2) times the intensity 2 gives 1, 2, 4, with a 1 in the fourth float.
    // The probabilities 0.9 and 0.05 are given in the wrong order and land as minimum 0.05 and
    // maximum 0.9. A transparency of 0.375 is density 1, 1.0 is density 0, and 0 is first raised
    // to 0.000001, which makes 14.085542; divided by the distance 10 they become 0.1, 0 and
    // 1.4085542. A scene depth of 0 gives 0 instead of a division by zero, and 0 steps are raised
    // to 1.
    expectFields(b.frame, {F(0, 1),     F(4, 2),           F(8, 4),
                           F(12, 1),    F(108, 0),         F(124, 0.05),
                           F(128, 0.9), F(192, 0.5),       F(264, 0.000230258509),
                           F(272, 500), F(340, 0.1),       F(384, 0.1),
                           F(388, 0),   F(392, 1.4085542), F(396, 1),
                           F(400, 1),   F(404, 0),         F(408, 14.085542),
                           F(412, 1),   F(416, 10),        I(440, 0),
                           I(484, 1),   F(488, 0.5),       F(520, 0.001),
                           I(524, 1),   F(540, 0),         I(572, 0x15),
                           I(576, 3)},
                 "frame constants");
    // The radius reaches the block because ao is enabled; the second pass below turns it off and
    // expects 0 for the same radius.
    expectFields(b.ao, {F(32, 3)}, "ambient occlusion");
    expectFields(b.debug, {I(28, 77)}, "debug");
    expectFields(b.resampling, {I(76, 13)}, "resampling");

    set("max_scene_depth", Variant(4.0f));
    set("scatter_fog_affect_sec_rays", Variant(true));
    set("enable_emission", Variant(true));
    set("enable_ao", Variant(false));
    // Applies onto the blocks of the first pass without filling them again, so each changed option
    // has to overwrite its earlier result.
    b.apply(options);
    // A scene depth of 4 gives the reciprocal 0.25. The scatter flag was already set in the first
    // pass and appears at 440 only now that secondary rays are on as well. In the same way the
    // emission multiplier 5 was held at 0 until emission was enabled.
    expectFields(b.frame, {F(540, 0.25), I(436, 1), I(440, 1), F(108, 5)}, "second pass");
    expectFields(b.ao, {F(32, 0)}, "ambient occlusion off");
}

// Extinction is density over distance, and the limit applies to each colour component by itself.
// The transparency 0 has density 14.0855 and 0.375 has density 1. At 0.0141 that gives 998.97 and
// 70.922, just under the limit. At 0.01 the first would be 1408.55 and is cut to 1000, while the
// second stays at 100.
TEST_F(ApplyTest, ScatteringFogExtinctionIsClampedAt1000) {
    options.metersScale = 1.0f;
    set("scatter_fog_transparency", Variant::color(0.0f, 0.375f, 0.375f));
    struct Case {
        float distance;
        float first, second;
    } cases[] = {
        {0.0141f, 998.97f, 70.922f},
        {0.01f, 1000.0f, 100.0f},
        {0.0f, 1000.0f, 1000.0f},  // the distance is raised to 0.000001
    };
    for (const Case& c : cases) {
        set("scatter_fog_distance_meters", Variant(c.distance));
        // Fresh blocks for each case, so a value left by the case before cannot pass for this
        // one's result.
        Blocks b;
        b.apply(options);
        // The expected numbers are rounded to a few digits, so an absolute tolerance of 0.01 is
        // used instead of the much tighter float comparison.
        EXPECT_NEAR(floatAt(b.frame, 384), c.first, 0.01f) << c.distance;
        EXPECT_NEAR(floatAt(b.frame, 388), c.second, 0.01f) << c.distance;
        // Offset 340 is the reciprocal of the distance. It is finite even for the distance 0
        // because the raised distance is what gets inverted.
        EXPECT_TRUE(std::isfinite(floatAt(b.frame, 340))) << c.distance;
    }
}

TEST_F(ApplyTest, DivisionsAreGuardedAtThePointOfUse) {
    // A fog range of 0 and a meters scale of 0 or NaN would divide by zero.
    set("fog_range_km", Variant(0.0f));
    set("fog_range_km_2", Variant(std::nanf("")));
    // Zero, a negative scale and NaN need only give finite results. The last scale, 1, is a usable
    // one, for which exact values can be stated too.
    for (float scale : {0.0f, -1.0f, std::nanf(""), 1.0f}) {
        options.metersScale = scale;
        Blocks b;
        b.apply(options);
        for (int offset : {264, 268, 272, 276, 340, 384, 416, 488, 504, 508, 516})
            EXPECT_TRUE(std::isfinite(floatAt(b.frame, offset))) << "scale " << scale << " +" << offset;
        // The ranges of 0 and NaN are both raised to 0.001 km, which is 1 m and so 1 unit at this
        // scale. A NaN fails every ordered comparison, so a lower limit catches it only if the
        // comparison is written to pick the limit when it fails.
        if (scale == 1.0f) {
            EXPECT_FLOAT_EQ(floatAt(b.frame, 264), static_cast<float>(kLn10 / 1.0));  // range 0.001 km
            EXPECT_FLOAT_EQ(floatAt(b.frame, 268), static_cast<float>(kLn10 / 1.0));
        }
    }
}

// Loading differs from setting a value directly: a range of 0 in the JSON is refused with a
// warning and the default of 10 km stays, while the same 0 given to setValue in the previous test
// ends up as 0.001 km in apply.
TEST_F(ApplyTest, ARangeOfZeroFromAFileKeepsTheDefault) {
    rapidjson::Document doc;
    doc.Parse("{\"fog_range_km\": 0, \"fog_enable\": true}");
    // Has to exist before the load, since it can only collect warnings raised while it is there.
    nebx::WarningCatcher catcher;
    options.list->loadFromJson(doc);
    // An assertion that ends the test, because the next line reads the first warning and an empty
    // list has none.
    ASSERT_EQ(catcher.warnings.size(), 1u);
    EXPECT_NE(catcher.warnings[0].find("fog_range_km"), std::string::npos);
    EXPECT_EQ(options.fog_range_km->getFloat(), 10.0f);
    // The refused entry must not stop the load: the entry after it in the same document still
    // takes effect.
    EXPECT_TRUE(options.fog_enable->getBool());
    EXPECT_TRUE(options.fog_range_km->isEnabled());
}

namespace {

// Sets up the post-process options at their defaults, with the parameter record and the exposure
// block both holding the fill pattern. As in the other fixture, the manager has to be built before
// the options and outlive them.
class PostApplyTest : public ::testing::Test {
protected:
    PostApplyTest() : options(manager) {
        options.list->resetToDefaults();
        std::memset(&params, 0xCD, sizeof(params));
        fill(exposure);
    }
    PropertyDescriptionsManager manager;
    PostProcessOptions options;
    PostProcessParams params;
    ExposureBlock exposure;
};

}  // namespace

TEST_F(PostApplyTest, DefaultsIntoTheRecordAndTheExposureBlock) {
    options.apply(params, exposure);
    expectFields(exposure, {I(0, 1), F(4, 0), F(8, 1), I(12, 0), I(60, 0), F(64, 1)}, "exposure");
    // The renderer options' words at 116, 120 and 124 are missing from this list, so the check
    // also proves that the post-process options leave them alone.
    expectOnlyWritten(exposure, {0, 4, 8, 12, 60, 64}, "exposure");
    // The record's fields are checked by member name, not by offset, so these lines say nothing
    // about its layout.
    EXPECT_EQ(params.temporalFilterOn, 1);
    EXPECT_EQ(params.spatialFilterOn, 1);
    EXPECT_EQ(params.iterations, 5);
    EXPECT_EQ(params.temporalAaOn, 1);
    EXPECT_EQ(params.bloomOn, 1);
    EXPECT_FLOAT_EQ(params.bloomIntensity, 0.3f);
    EXPECT_FLOAT_EQ(params.bloomThreshold, 1.0f);
    EXPECT_EQ(params.bloomIterations, 5);
    EXPECT_EQ(params.overscanX, 0);
    EXPECT_EQ(params.overscanY, 0);
    EXPECT_FLOAT_EQ(params.strength, 0.5f);
    EXPECT_EQ(params.motionBlurOn, 0);
    EXPECT_FLOAT_EQ(params.motionBlurExposureTime, 0.02f);
    EXPECT_EQ(params.debugTextureId, 0);
    EXPECT_EQ(params.debugTextureIdB, 0);
    EXPECT_FLOAT_EQ(params.debugTextureCmpLine, 0.5f);
    EXPECT_FLOAT_EQ(params.denoiserDuration, 1.0f);
    EXPECT_EQ(params.aiFirstSample, 10);
    EXPECT_EQ(params.autoExposure, 0);
    EXPECT_FLOAT_EQ(params.autoExposureTime, 1.0f);
    EXPECT_FLOAT_EQ(params.autoExposureClamp, 1000.0f);
    EXPECT_EQ(params.toneMapType, 0);
    EXPECT_FLOAT_EQ(params.filmicGamma, 1.0f);
    EXPECT_FLOAT_EQ(params.hableShoulderStrength, 0.15f);
    EXPECT_FLOAT_EQ(params.hableLinearStrength, 0.15f);
    EXPECT_FLOAT_EQ(params.hableLinearAngle, 0.1f);
    EXPECT_FLOAT_EQ(params.hableToeStrength, 0.2f);
    EXPECT_FLOAT_EQ(params.hableWhitePoint, 11.2f);
    EXPECT_FLOAT_EQ(params.contrast, 0.0f);
    EXPECT_EQ(params.hslCorrectionOn, 0);
    EXPECT_EQ(params.colorBalanceOn, 0);
    for (float v : params.colorBalance) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(params.chromaticOn, 0);
    EXPECT_EQ(params.skipDenoising, 0);
    EXPECT_FLOAT_EQ(params.hdrWhiteLevel, 120.0f);
    EXPECT_FLOAT_EQ(params.hdrLuminanceClamp, 10000.0f);
    EXPECT_FLOAT_EQ(params.vpUpscaleSharpness, 0.25f);
    // The chain's own fields are left as they were.
    EXPECT_EQ(params.reserved0, kUntouched);
    EXPECT_EQ(params.reserved1, kUntouched);
    EXPECT_EQ(params.reserved2, kUntouched);
    // A field of a single byte, so it is compared with one byte of the pattern instead of the
    // whole word.
    EXPECT_EQ(params.reservedByte, 0xCD);
}

// The chosen type is written only while the filmic switch is on; otherwise the field gets 0,
// whatever type is selected. With the switch off, types 1 and 2 both give 0; with it on they
// arrive as 1 and 2.
TEST_F(PostApplyTest, ToneMapTypeFollowsTheFilmicSwitch) {
    struct Case {
        bool filmic;
        int32_t type;
        int32_t written;
    } cases[] = {{false, 1, 0}, {false, 2, 0}, {true, 1, 1}, {true, 2, 2}};
    for (const Case& c : cases) {
        options.apply_filmic->setValue(Variant(c.filmic));
        options.filmic_type->setValue(Variant(c.type));
        options.apply(params, exposure);
        EXPECT_EQ(params.toneMapType, c.written) << c.filmic << " " << c.type;
    }
}

// Nearly all of the checked fields have a default that another test pins down, and the values here
// differ from it, so a field that is not connected to its option would keep the default and fail.
TEST_F(PostApplyTest, ChangedValuesReachTheirFields) {
    options.apply_exposure->setValue(Variant(false));
    options.exposure->setValue(Variant(-1.5f));
    options.hilight_burn->setValue(Variant(0.25f));
    options.auto_exposure->setValue(Variant(true));
    options.apply_lut->setValue(Variant(true));
    options.lut_amount->setValue(Variant(0.75f));
    options.hsl_correction_on->setValue(Variant(true));
    options.hsl_correction_S->setValue(Variant(-0.5f));
    options.color_balance_on->setValue(Variant(true));
    options.color_balance_midtones_g->setValue(Variant(0.125f));
    options.color_balance_all_b->setValue(Variant(-0.25f));
    options.chromatic_on->setValue(Variant(true));
    options.chromatic_value->setValue(Variant(0.5f));
    options.skip_denoising->setValue(Variant(true));
    options.debug_texture_id_b->setValue(Variant(int32_t(26)));
    options.overscan_y->setValue(Variant(int32_t(64)));
    options.apply(params, exposure);
    // The automatic exposure switch has two destinations: the word at 12 in this block and
    // autoExposure in the record, checked next.
    expectFields(exposure, {I(0, 0), F(4, -1.5), F(8, 0.25), I(12, 1), I(60, 1), F(64, 0.75)}, "exposure");
    EXPECT_EQ(params.autoExposure, 1);
    EXPECT_EQ(params.hslCorrectionOn, 1);
    EXPECT_FLOAT_EQ(params.hslCorrection[1], -0.5f);
    EXPECT_EQ(params.colorBalanceOn, 1);
    // The colour balance array holds groups of three components. Green of the midtones is index 3
    // * 1 + 1 = 4, and blue of the group for all tones is index 3 * 3 + 2 = 11.
    EXPECT_FLOAT_EQ(params.colorBalance[4], 0.125f);
    EXPECT_FLOAT_EQ(params.colorBalance[11], -0.25f);
    EXPECT_EQ(params.chromaticOn, 1);
    EXPECT_FLOAT_EQ(params.chromaticValue, 0.5f);
    EXPECT_EQ(params.skipDenoising, 1);
    EXPECT_EQ(params.debugTextureIdB, 26);
    EXPECT_EQ(params.overscanY, 64);
}
