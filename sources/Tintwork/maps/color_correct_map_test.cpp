/*
 * Checks the colour-correct map numerically, by writing properties on a map, evaluating it in a
 * test shading context and comparing the result with values worked out by hand or by
 * double-precision reference formulas. The first evaluation prepares the map and fixes its
 * settings, so a test writes the properties first and takes a new map for each new set of
 * settings. The tests go from single steps to the agreement of colour and mono, the bump, settings
 * borrowed from other maps, the table file and the curves. The last ones cover clamping on write
 * and the rules that enable the controls.
 */
#include "sources/Tintwork/maps/color_correct_map.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "sources/Tintwork/color_conversion.h"
#include "sources/Tintwork/library.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/math/colour_science.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/verrin_test.h"

namespace color_correct_map_test {

using namespace Verrin;
using namespace tintwork::testing;
using Source = ColorCorrectMap::SettingsSource;
using kestrix::testing::utf8;

class ColorCorrectMapTest : public ::testing::Test {
protected:
    void SetUp() override { Tintwork::startup(); }
    void TearDown() override {
        // Table files written by writeFile are collected in the list, so they are removed even
        // when an expectation in the test has failed.
        for (const std::string& file : files) std::remove(file.c_str());
        Tintwork::shutdown();
    }

    static EntityHolder<ColorCorrectMap> make() {
        return Entity::makeEntityByClassName<ColorCorrectMap>(StringView(u"Morvek.ColorCorrectMap"));
    }
    // A map over a constant input.
    static EntityHolder<ColorCorrectMap> over(const Rgb& input) {
        EntityHolder<ColorCorrectMap> map = make();
        writeProperty(*map->getData(), u"inputMap", ColorOrMap{input, {}, true});
        return map;
    }
    template <class T>
    static void set(const EntityHolder<IMap>& map, const char16_t* name, const T& value) {
        writeProperty(*map->getData(), name, value);
    }
    // The null cache means that no earlier result can be handed back, so repeated calls on one map
    // show whether its prepared settings have changed.
    RgbAlpha color(const EntityHolder<IMap>& map) const { return map->evalColor(context, nullptr); }
    MonoAlpha mono(const EntityHolder<IMap>& map) const { return map->evalMono(context, nullptr); }
    // A table file on disk (the map reads through the system's file system).
    std::string writeFile(const std::string& name, const std::string& text) {
        // The process id keeps test processes that run at the same time from writing to each
        // other's files.
        const std::string path =
            ::testing::TempDir() + "color_correct_" + std::to_string(::getpid()) + "_" + name;
        // The temporary stream is closed at the end of the statement, so the file is complete when
        // the path is returned.
        std::ofstream(path) << text;
        files.push_back(path);
        return path;
    }

    TestShadeContext context;
    std::vector<std::string> files;
};

// Alpha is not compared; a test that cares about it checks w itself.
void expectRgb(const RgbAlpha& c, float r, float g, float b, float tolerance) {
    EXPECT_NEAR(c.x, r, tolerance);
    EXPECT_NEAR(c.y, g, tolerance);
    EXPECT_NEAR(c.z, b, tolerance);
}

// The contrast S-curve in double precision, straight from its definition (c > 1: steepen).
double contrastReference(double x, double c) {
    // Evaluates a cubic polynomial with its coefficients in ascending order; cc is the square's
    // factor, named so because c is already the contrast.
    const auto cubic = [](double t, double a, double b, double cc, double d) {
        return a + b * t + cc * t * t + d * t * t * t;
    };
    // f is negative on both sides: contrast 3 gives -3, 0.5 gives -5. At exactly 1 it is -1, not
    // 0, so the curve does not fade into the identity there.
    const double f = c >= 1 ? -c : 10 * (c - 1);
    // g and o stretch the logistic curve so that 0, 0.5 and 1 map to themselves. For f = -1, g is
    // about 4.083 and o about -1.542: at e = 1 the curve gives 2.542 - 1.542 = 1.
    const double g = 0.5 / (0.5 - 1 / (std::exp(-0.5 * f) + 1));
    const double o = 0.5 - 0.5 * g;
    // A ratio of two cubics that lies close to x to the power 1/2.2: 0.25 gives about 0.533. The
    // ratio in the return statement goes back the other way.
    const double e = cubic(x, 0.00817682222, 1.77772963, 17.4441338, 13.8557377) /
                         cubic(x, 0.00933550391, 1.72200322, 11.9603453, 3.95005584) -
                     0.875795603;
    double m;
    if (c >= 1) {
        m = g / (1 + std::exp(f * (e - 0.5))) + o;
    } else {
        // Below 1 the inverse of the logistic curve is used, which flattens. The limits keep the
        // logarithm's argument positive and m within 0 to 1: low gives m = 1 and high gives m = 0.
        const double low = std::exp(0.5 * f), high = 1 / low;
        m = std::log(std::min(high, std::max(low, g / (e - o) - 1))) / f + 0.5;
    }
    return cubic(m, 0.182299882, 0.512187958, 0.634053409, 3.80483222) /
               cubic(m, 1.27901232, 3.63386488, -0.524143577, 0.104376644) -
           0.142508134;
}
double brightnessReference(double x, double b) {
    // A negative amount uses the reciprocal exponent, which turns the lift into a lowering: 0.5
    // gives 3.5, and -0.5 gives 1/3.5.
    const double amount = std::fabs(b), k = 5 * amount + 1, exponent = b >= 0 ? k : 1 / k;
    const double e = std::sqrt(x);
    // The weight rises from the amount at black to 1 at white. With x = 0.25 and b = 0.5, e is 0.5
    // and w is 0.5 + 0.5 * 0.75 = 0.875, so y is about 0.860 and the result about 0.740.
    const double w = amount + (1 - amount) * (1 - (1 - e) * (1 - e));
    const double y = w * (1 - std::pow(1 - e, exponent)) + (1 - w) * e;
    return y * y;
}

TEST_F(ColorCorrectMapTest, TheDefaultsPassTheInputWithNegativesRaisedToZeroAndKeepItsAlpha) {
    const EntityHolder<IMap> map = make();
    const auto probe = ProbeMap::make();
    // The negative green shows the raise to zero, the red above 1 shows that there is no upper
    // limit, and an alpha other than 1 shows that it comes from the input.
    probe->color = RgbAlpha{0.3f, -0.2f, 1.5f, 0.25f};
    probe->mono = MonoAlpha{-0.5f, 0.75f};
    set(map, u"inputMap", ColorOrMap{Rgb{}, probe, true});
    const RgbAlpha c = color(map);
    expectRgb(c, 0.3f, 0.0f, 1.5f, 1e-6f);
    EXPECT_EQ(c.w, 0.25f);
    const MonoAlpha m = mono(map);
    EXPECT_EQ(m.mono, 0.0f);
    EXPECT_EQ(m.alpha, 0.75f);
    // A constant input has alpha 1; the default input is black.
    EXPECT_EQ(color(over(Rgb{0.5f, 0.5f, 0.5f, 0})).w, 1.0f);
    // Zero tolerance: a map without any input has to give exactly black.
    expectRgb(color(make()), 0, 0, 0, 0);
    const GenericDataObject& data = *map->getData();
    // The defaults are read from the data object, which works without evaluating the map.
    EXPECT_EQ(readProperty<Source>(data, u"settingsSource"), Source::OwnControls);
    EXPECT_EQ(readProperty<float>(data, u"toneMapping_contrast"), 1.0f);
    EXPECT_EQ(readProperty<float>(data, u"toneMapping_temperature"), 6500.0f);
    EXPECT_EQ(readProperty<ColorOrMap>(data, u"linearAdjustments_tint").color.y, 1.0f);
    EXPECT_EQ(readProperty<float>(data, u"lut_opacity"), 1.0f);
}

// Each row changes one property on a constant input and leaves the rest at their defaults. Some
// expected values pin down the formula: saturation -1 turns (1, 0.5, 0.25) into (1, 1, 1), so grey
// is the largest channel and not a weighted mean. Inverting 0.5 gives 1 - 0.7297 = 0.2703 in gamma
// space, and that to the power 2.2 is 0.0562.
TEST_F(ColorCorrectMapTest, EachStepAloneDoesWhatItsParameterSays) {
    const struct {
        const char* label;
        Rgb input;
        std::function<void(const EntityHolder<IMap>&)> settings;
        Rgb expected;
        // Set per row because the steps differ in accuracy: the exposure of -20 is held to 1e-12,
        // as its results are near 1e-6, while brightness and gamma are allowed 2e-3.
        float tolerance;
    } cases[] = {
        {"exposure 1 doubles", Rgb{0.1f, 0.2f, 0.4f, 0},
         [](const EntityHolder<IMap>& m) { set(m, u"linearAdjustments_exposure", 1.0f); },
         Rgb{0.2f, 0.4f, 0.8f, 0}, 1e-6f},
        {"exposure -20", Rgb{1, 2, 4, 0},
         [](const EntityHolder<IMap>& m) { set(m, u"linearAdjustments_exposure", -20.0f); },
         Rgb{std::ldexp(1.0f, -20), std::ldexp(1.0f, -19), std::ldexp(1.0f, -18), 0}, 1e-12f},
        {"tint multiplies, its map unused", Rgb{0.5f, 0.5f, 0.5f, 0},
         [](const EntityHolder<IMap>& m) {
             set(m, u"linearAdjustments_tint", ColorOrMap{Rgb{1, 0.5f, 0.25f, 0}, RampMap::make(1), true});
         },
         Rgb{0.5f, 0.25f, 0.125f, 0}, 1e-6f},
        {"invert: 0.5 to 0.0562, 1 and above to 0", Rgb{0.5f, 1, 3, 0},
         [](const EntityHolder<IMap>& m) { set(m, u"toneMapping_invertColors", true); },
         Rgb{float(std::pow(1 - std::pow(0.5, 1 / 2.2), 2.2)), 0, 0, 0}, 1e-6f},
        {"brightness lifts below 1 only", Rgb{0.25f, 1, 2, 0},
         [](const EntityHolder<IMap>& m) { set(m, u"toneMapping_brightness", 0.5f); },
         Rgb{float(brightnessReference(0.25, 0.5)), 1, 2, 0}, 2e-3f},
        {"negative brightness lowers", Rgb{0.25f, 0.5f, 0.04f, 0},
         [](const EntityHolder<IMap>& m) { set(m, u"toneMapping_brightness", -0.6f); },
         Rgb{float(brightnessReference(0.25, -0.6)), float(brightnessReference(0.5, -0.6)),
             float(brightnessReference(0.04, -0.6)), 0},
         2e-3f},
        {"hue shift 120 turns red green", Rgb{0.8f, 0, 0, 0},
         [](const EntityHolder<IMap>& m) { set(m, u"toneMapping_hueShift", 120.0f); }, Rgb{0, 0.8f, 0, 0},
         1e-5f},
        {"saturation leaves grey alone", Rgb{0.4f, 0.4f, 0.4f, 0},
         [](const EntityHolder<IMap>& m) { set(m, u"toneMapping_saturation", 1.0f); },
         Rgb{0.4f, 0.4f, 0.4f, 0}, 0},
        {"saturation above 1 goes negative, then to 0", Rgb{1, 0.5f, 0.5f, 0},
         [](const EntityHolder<IMap>& m) { set(m, u"toneMapping_saturation", 1.0f); }, Rgb{1, 0, 0, 0},
         1e-6f},
        {"saturation -1 makes grey", Rgb{1, 0.5f, 0.25f, 0},
         [](const EntityHolder<IMap>& m) { set(m, u"toneMapping_saturation", -1.0f); }, Rgb{1, 1, 1, 0},
         1e-6f},
        {"green-magenta tint 1: red and blue to the power sqrt 2, green to 1/sqrt 2",
         Rgb{0.25f, 0.25f, 0.25f, 0},
         [](const EntityHolder<IMap>& m) { set(m, u"toneMapping_greenMagentaTint", 1.0f); },
         Rgb{float(std::pow(0.25, std::sqrt(2.0))), float(std::pow(0.25, std::sqrt(0.5))),
             float(std::pow(0.25, std::sqrt(2.0))), 0},
         2e-3f},
        {"green-magenta tint -1 the reverse", Rgb{0.25f, 0.25f, 0.25f, 0},
         [](const EntityHolder<IMap>& m) { set(m, u"toneMapping_greenMagentaTint", -1.0f); },
         Rgb{float(std::pow(0.25, std::sqrt(0.5))), float(std::pow(0.25, std::sqrt(2.0))),
             float(std::pow(0.25, std::sqrt(0.5))), 0},
         2e-3f},
        {"contrast 1.0001 is the full S-curve", Rgb{0.1f, 0.5f, 0.8f, 0},
         [](const EntityHolder<IMap>& m) { set(m, u"toneMapping_contrast", 1.0001f); },
         Rgb{float(contrastReference(0.1, 1.0001)), float(contrastReference(0.5, 1.0001)),
             float(contrastReference(0.8, 1.0001)), 0},
         1e-3f},
        {"contrast 0.5 flattens", Rgb{0.1f, 0.5f, 0.8f, 0},
         [](const EntityHolder<IMap>& m) { set(m, u"toneMapping_contrast", 0.5f); },
         Rgb{float(contrastReference(0.1, 0.5)), float(contrastReference(0.5, 0.5)),
             float(contrastReference(0.8, 0.5)), 0},
         1e-3f},
        {"contrast keeps 0 and 1", Rgb{0, 1, 1e-7f, 0},
         [](const EntityHolder<IMap>& m) { set(m, u"toneMapping_contrast", 3.0f); }, Rgb{0, 1, 1e-7f, 0}, 0},
        {"gamma 2 takes the square root", Rgb{0.25f, 0.64f, 4, 0},
         [](const EntityHolder<IMap>& m) { set(m, u"toneMapping_gamma", 2.0f); }, Rgb{0.5f, 0.8f, 2, 0},
         2e-3f},
        {"gamma 0.01 stops at ten million", Rgb{2, 0.5f, 0, 0},
         [](const EntityHolder<IMap>& m) { set(m, u"toneMapping_gamma", 0.01f); }, Rgb{1e7f, 0, 0, 0}, 1e-6f},
    };
    for (const auto& row : cases) {
        // Names the row in a failure message, since all rows share the same expectation lines.
        SCOPED_TRACE(row.label);
        const EntityHolder<IMap> map = over(row.input);
        row.settings(map);
        // The tolerance becomes relative once the expected red exceeds 1. For gamma 0.01 the
        // exponent is 100, so an input of 2 reaches the limit of 1e7, and the allowed difference
        // there is 1e-6 * 1e7 = 10.
        expectRgb(color(map), row.expected.x, row.expected.y, row.expected.z,
                  std::max(row.tolerance, row.tolerance * std::fabs(row.expected.x)));
    }
}

TEST_F(ColorCorrectMapTest, ContrastExactlyOneIsSkippedAndJustAboveItApplies) {
    const Rgb input{0.1f, 0.3f, 0.7f, 0};
    const EntityHolder<IMap> one = over(input);
    set(one, u"toneMapping_contrast", 1.0f);
    const RgbAlpha same = color(one);
    // Compared exactly, because a skipped step must return the input's own bits; even a curve very
    // close to the identity would fail here.
    EXPECT_EQ(same.x, 0.1f);
    EXPECT_EQ(same.y, 0.3f);
    EXPECT_EQ(same.z, 0.7f);
    const EntityHolder<IMap> above = over(input);
    set(above, u"toneMapping_contrast", 1.0001f);
    // The two bounds lie on opposite sides of the inputs 0.1 and 0.7, so a plain gain or offset
    // could not meet both.
    EXPECT_LT(color(above).x, 0.099f);  // an S-curve with f about -1 darkens the darks
    EXPECT_GT(color(above).z, 0.705f);  // and lightens the lights
}

TEST_F(ColorCorrectMapTest, WhiteBalanceIsTheAdaptationFromTheTemperatureTo6500) {
    const EntityHolder<IMap> map = over(Rgb{0.5f, 0.5f, 0.5f, 0});
    set(map, u"toneMapping_temperature", 3200.0f);
    // The expected gains come from the library's own function, so this checks which temperatures
    // are passed, in which order, and how the gains are applied, not the adaptation itself.
    const Rgb gains = colorAdaptation(3200, 6500);
    expectRgb(color(map), 0.5f * gains.x, 0.5f * gains.y, 0.5f * gains.z, 1e-6f);
    EXPECT_GT(gains.z, gains.x);  // a low temperature setting cools the image
}

// A grey colour and the same mono value must come out alike when several steps are on together. In
// the last row 1.4 passes brightness and contrast unchanged, and gamma 2.2 then gives about 1.165.
TEST_F(ColorCorrectMapTest, MonoAndColourAgreeOnAGreyInput) {
    const struct {
        const char* label;
        float grey;
        bool invert;
        float brightness, contrast, gamma, exposure;
    } cases[] = {
        {"all on", 0.3f, false, 0.3f, 1.8f, 1.6f, 0.5f},
        {"inverted, flattened", 0.2f, true, -0.4f, 0.6f, 0.8f, 0},
        {"above 1: brightness and contrast pass", 1.4f, false, 0.5f, 2.0f, 2.2f, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        const EntityHolder<IMap> map = over(Rgb{row.grey, row.grey, row.grey, 0});
        set(map, u"toneMapping_invertColors", row.invert);
        set(map, u"toneMapping_brightness", row.brightness);
        set(map, u"toneMapping_contrast", row.contrast);
        set(map, u"toneMapping_gamma", row.gamma);
        set(map, u"linearAdjustments_exposure", row.exposure);
        const RgbAlpha c = color(map);
        // Mono gets a small tolerance that grows with values above 1, while the three colour
        // channels below must be exactly equal, so that grey stays grey.
        EXPECT_NEAR(mono(map).mono, c.x, 2e-3f * std::max(1.0f, c.x));
        EXPECT_EQ(c.x, c.y);
        EXPECT_EQ(c.x, c.z);
    }
}

TEST_F(ColorCorrectMapTest, TheBumpOfTheInputIsScaledByTheBrightnessAndNegatedWhenInverted) {
    const struct {
        float brightness;
        bool invert;
        float factor;
    } cases[] = {{0, false, 1}, {0.5f, false, 499.5f},  {-0.5f, false, 0.5f},
                 {0, true, -1}, {1e-3f, false, 0.999f}, {-1, true, 0}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.brightness);
        const auto probe = ProbeMap::make();
        probe->bump = Dir{0.2f, -0.4f, 1, 0};
        const EntityHolder<IMap> map = make();
        set(map, u"inputMap", ColorOrMap{Rgb{}, probe, true});
        set(map, u"toneMapping_brightness", row.brightness);
        set(map, u"toneMapping_invertColors", row.invert);
        const Dir b = map->evalBump(context, nullptr);
        // The absolute part of the tolerance is needed for the row with factor 0, where the
        // relative part vanishes.
        EXPECT_NEAR(b.x, 0.2f * row.factor, 1e-4f * std::fabs(row.factor) + 1e-6f);
        EXPECT_NEAR(b.z, row.factor, 1e-4f * std::fabs(row.factor) + 1e-6f);
    }
    // Without an input map there is no bump.
    const Dir none = over(Rgb{1, 1, 1, 0})->evalBump(context, nullptr);
    // The squared length is zero only if all three components are, so one comparison covers the
    // whole vector.
    EXPECT_EQ(none.x * none.x + none.y * none.y + none.z * none.z, 0.0f);
}

TEST_F(ColorCorrectMapTest, SettingsComeFromTheEndOfTheChainOfOtherMaps) {
    // A -> B -> C, C's holder empty: C's exposure 1 applies to A's input.
    const EntityHolder<ColorCorrectMap> a = over(Rgb{0.25f, 0.25f, 0.25f, 0}), b = make(), c = make();
    set(a, u"linearAdjustments_exposure", 3.0f);
    set(b, u"linearAdjustments_exposure", 2.0f);
    set(c, u"linearAdjustments_exposure", 1.0f);
    set(a, u"settingsSource", Source::AnotherMap);
    set(b, u"settingsSource", Source::AnotherMap);
    set(c, u"settingsSource", Source::AnotherMap);
    set(a, u"settingsMap", b);
    set(b, u"settingsMap", c);
    // C's exposure of 1 doubles 0.25 to 0.5. A's own 3 would give 2 and B's 2 would give 1, so the
    // value tells which map's settings were used.
    EXPECT_NEAR(color(a).x, 0.5f, 1e-6f);
    // The borrowed settings are read, the other maps are not prepared.
    EXPECT_FALSE(b->isPrepared());
    EXPECT_FALSE(c->isPrepared());
    // B with own controls ends the chain there; a change reaches A at its next preparation only.
    set(b, u"settingsSource", Source::OwnControls);
    // A was prepared by the evaluation above and keeps C's settings although B no longer passes
    // the chain on.
    EXPECT_NEAR(color(a).x, 0.5f, 1e-6f);
    // A map that has not been evaluated yet is needed to see the change; it now stops at B, whose
    // exposure of 2 gives 0.25 * 4 = 1.
    const EntityHolder<IMap> again = over(Rgb{0.25f, 0.25f, 0.25f, 0});
    set(again, u"settingsSource", Source::AnotherMap);
    set(again, u"settingsMap", b);
    EXPECT_NEAR(color(again).x, 1.0f, 1e-6f);
    // Another map as the source without a map: the own settings.
    const EntityHolder<IMap> alone = over(Rgb{0.25f, 0.25f, 0.25f, 0});
    set(alone, u"settingsSource", Source::AnotherMap);
    set(alone, u"linearAdjustments_exposure", 1.0f);
    EXPECT_NEAR(color(alone).x, 0.5f, 1e-6f);
}

// A chain that comes back to a map already passed ends at the map reached before it; it never
// loops.
TEST_F(ColorCorrectMapTest, ACyclicSettingsChainEndsAtTheLastMapBeforeTheRepeat) {
    // Each map has its own input and exposure, so the result shows whose settings were taken:
    // exposure 1 gives 0.5 and exposure 2 gives 1.
    const EntityHolder<ColorCorrectMap> a = over(Rgb{0.25f, 0.25f, 0.25f, 0}),
                                        b = over(Rgb{0.25f, 0.25f, 0.25f, 0});
    set(a, u"linearAdjustments_exposure", 1.0f);
    set(b, u"linearAdjustments_exposure", 2.0f);
    // Both maps have to look elsewhere for their settings, or the chain would end at the first one
    // with its own controls and never come round.
    for (const auto* m : {&a, &b}) set(*m, u"settingsSource", Source::AnotherMap);
    set(a, u"settingsMap", b);
    set(b, u"settingsMap", a);
    EXPECT_NEAR(color(a).x, 1.0f, 1e-6f);  // A -> B, then A again: B's settings
    EXPECT_NEAR(color(b).x, 0.5f, 1e-6f);  // B -> A, then B again: A's settings
    // A map that names itself keeps its own settings.
    const EntityHolder<ColorCorrectMap> self = over(Rgb{0.25f, 0.25f, 0.25f, 0});
    set(self, u"linearAdjustments_exposure", 1.0f);
    set(self, u"settingsSource", Source::AnotherMap);
    set(self, u"settingsMap", self);
    // One step leads straight back to the start, so the map's own exposure of 1 applies: 0.25 * 2
    // = 0.5.
    EXPECT_NEAR(color(self).x, 0.5f, 1e-6f);
    set(self, u"settingsMap", EntityHolder<ColorCorrectMap>());  // the holder would keep it alive
    set(a, u"settingsMap", EntityHolder<ColorCorrectMap>());
}

TEST_F(ColorCorrectMapTest, TheTableAppliesInGammaSpaceAndAMissingOneDoesNothing) {
    // An inverting table: 1 - x per channel, on sqrt of the colour.
    std::string cube = "LUT_3D_SIZE 2\n";
    // Red must be the innermost loop, because the .cube format lists its entries with red varying
    // fastest.
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                cube +=
                    std::to_string(1 - r) + " " + std::to_string(1 - g) + " " + std::to_string(1 - b) + "\n";
    const std::string file = writeFile("invert.cube", cube);
    const EntityHolder<ColorCorrectMap> map = over(Rgb{0.64f, 0.25f, 0, 0});
    set(map, u"lut_enable", true);
    set(map, u"lut_fileName", Io::Path(String::fromUtf8(file.c_str(), '?')));
    // Red goes from 0.64 to 0.8 by the square root, to 0.2 by the table and to 0.04 by squaring.
    // Green sits at 0.5, the table's fixed point, and black becomes white.
    expectRgb(color(map), 0.04f, 0.25f, 1, 1e-5f);
    // Mono averages the input channels first, 0.89 / 3 = 0.297, and then applies the table, which
    // gives about 0.207. Averaging the three finished channels would give 0.43.
    EXPECT_NEAR(mono(map).mono, float(std::pow(1 - std::sqrt(0.89 / 3), 2)), 1e-5f);
    // Half opacity blends with the input.
    const EntityHolder<IMap> half = over(Rgb{0.64f, 0.25f, 0, 0});
    set(half, u"lut_enable", true);
    set(half, u"lut_opacity", 0.5f);
    set(half, u"lut_fileName", Io::Path(String::fromUtf8(file.c_str(), '?')));
    // The blend is made on the linear values: halfway between 0.64 and 0.04 is 0.34. Blending the
    // square roots 0.8 and 0.2 would give 0.5, and so 0.25.
    EXPECT_NEAR(color(half).x, 0.34f, 1e-5f);
    // Not enabled, or a file that does not exist: unchanged.
    const EntityHolder<IMap> off = over(Rgb{0.64f, 0.25f, 0, 0});
    set(off, u"lut_fileName", Io::Path(String::fromUtf8(file.c_str(), '?')));
    expectRgb(color(off), 0.64f, 0.25f, 0, 0);
    const EntityHolder<ColorCorrectMap> missing = over(Rgb{0.64f, 0.25f, 0, 0});
    set(missing, u"lut_enable", true);
    set(missing, u"lut_fileName", Io::Path(String::fromUtf8((file + ".gone").c_str(), '?')));
    expectRgb(color(missing), 0.64f, 0.25f, 0, 0);
    // A table that cannot be loaded leaves the prepared flag off although the property is on, so
    // the input passes through exactly.
    EXPECT_FALSE(missing->prepared()->lut.flags.has(Lut::Params::Enabled));
    // Always the gamma 2.2 preparation with an inverse, whatever the owner's other flags.
    const Lut& lut = map->prepared()->lut;
    EXPECT_EQ(lut.gamma, 2.2f);
    // The whole set of bits is compared, so an additional flag fails the test just as a lost one
    // does.
    EXPECT_EQ(lut.flags.bits(), 1u | 4u | 8u | 16u);
}

TEST_F(ColorCorrectMapTest, TheCurvesApplyLastAndOnlyWhenEnabled) {
    ColorCurve halving;
    const Vector2 points[] = {{0, 0}, {1, 0.5f}};
    // Linear interpolation between the two points makes the curve exactly half of its input, which
    // keeps the expected values easy to work out.
    halving.curves[CurveChannel::All] =
        Curve(ArrayView<const Vector2>(points), CurveInterpolation::PiecewiseLinear);
    const EntityHolder<IMap> map = over(Rgb{0.2f, 0.4f, 0.8f, 0});
    set(map, u"curves_colorCurve", halving);
    // A curve that is set but not enabled must leave the input untouched, hence the zero
    // tolerance.
    expectRgb(color(map), 0.2f, 0.4f, 0.8f, 0);
    const EntityHolder<IMap> on = over(Rgb{0.2f, 0.4f, 0.8f, 0});
    set(on, u"curves_colorCurve", halving);
    set(on, u"curves_enable", true);
    set(on, u"toneMapping_gamma", 2.0f);  // before the curves
    // The order shows in the numbers: gamma before the curve gives 0.5 * sqrt(0.2) = 0.224 for
    // red, while the curve first would give sqrt(0.1) = 0.316.
    expectRgb(color(on), 0.5f * std::sqrt(0.2f), 0.5f * std::sqrt(0.4f), 0.5f * std::sqrt(0.8f), 2e-3f);
}

TEST_F(ColorCorrectMapTest, PropertiesAreReadOnceAtPreparationAndClampedWhenWritten) {
    const EntityHolder<ColorCorrectMap> map = over(Rgb{0.25f, 0.25f, 0.25f, 0});
    // Creating a map and writing its properties does not prepare it; the evaluation on the next
    // line does.
    EXPECT_FALSE(map->prepared());
    EXPECT_NEAR(color(map).x, 0.25f, 1e-6f);
    ASSERT_TRUE(map->prepared());
    set(map, u"linearAdjustments_exposure", 1.0f);
    // The new exposure would double the value to 0.5, but the map still uses what it read when it
    // was prepared.
    EXPECT_NEAR(color(map).x, 0.25f, 1e-6f);
    set(map, u"toneMapping_gamma", 0.0f);
    // The value read back is already clamped, so the limit is applied when the property is written
    // and does not wait for a preparation.
    EXPECT_EQ(readProperty<float>(*map->getData(), u"toneMapping_gamma"), 0.01f);
    set(map, u"toneMapping_contrast", 120.0f);
    EXPECT_EQ(readProperty<float>(*map->getData(), u"toneMapping_contrast"), 99.0f);
    set(map, u"toneMapping_temperature", 100.0f);
    EXPECT_EQ(readProperty<float>(*map->getData(), u"toneMapping_temperature"), 2000.0f);
}

TEST_F(ColorCorrectMapTest, TheControlsAreEnabledByTheSettingsSourceAndTheTableSwitch) {
    const EntityHolder<ColorCorrectMap> map = make();
    GenericDataObject& data = *map->getData();
    // Answers whether a property's control is enabled for the current data: a rule without a
    // predicate counts as enabled. A property with no rule at all fails the expectation and
    // returns false, so the null pointer is not followed.
    const auto enabled = [&](const char16_t* property) {
        const UiEnabledIf* rule =
            getRuntimeUserData<UiEnabledIf>(data.getPropertyDefinition(StringView(property))->getUserData(),
                                            StringView(MetadataKey::kUiEnabledIf));
        EXPECT_NE(rule, nullptr) << utf8(String(property));
        return rule && (!rule->predicate || rule->predicate(data));
    };
    EXPECT_TRUE(enabled(u"inputMap"));
    EXPECT_TRUE(enabled(u"toneMapping_gamma"));
    EXPECT_FALSE(enabled(u"settingsMap"));
    // The controls of the table and the curves depend on their own switches, which are off by
    // default.
    EXPECT_FALSE(enabled(u"lut_opacity"));
    EXPECT_FALSE(enabled(u"curves_colorCurve"));
    set(map, u"lut_enable", true);
    set(map, u"curves_enable", true);
    EXPECT_TRUE(enabled(u"lut_fileName"));
    EXPECT_TRUE(enabled(u"curves_colorCurve"));
    set(map, u"settingsSource", Source::AnotherMap);
    EXPECT_TRUE(enabled(u"settingsMap"));
    EXPECT_TRUE(enabled(u"settingsSource"));
    // Taking the settings from another map overrides the switches: curves_enable is still on, yet
    // the curve's control is disabled.
    EXPECT_FALSE(enabled(u"toneMapping_gamma"));
    EXPECT_FALSE(enabled(u"curves_colorCurve"));
    const UiPathFlags* flags = getRuntimeUserData<UiPathFlags>(
        data.getPropertyDefinition(StringView(u"lut_fileName"))->getUserData(),
        StringView(MetadataKey::kUiPathFlags));
    // An assertion rather than an expectation, because the lines below read through the pointer.
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->first, 1u);
    EXPECT_EQ(flags->second, 2u);
}

}  // namespace color_correct_map_test
