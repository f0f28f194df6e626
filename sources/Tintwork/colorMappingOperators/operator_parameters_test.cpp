/*
 * Holds the registered operator groups to literal tables of expected texts, property order,
 * defaults, ranges and UI metadata, so a change to a declaration has to be matched here. The tests
 * reach a group by its class name, take its type definition, and either read the user data
 * attached to it or construct a fresh data object and write values through it. Display texts are
 * read with getTypedUserData, while flags and predicates are read with getRuntimeUserData. Plain
 * floats and Overridable values are tested apart because they treat NaN differently. The last test
 * works on whole operators, checking their spaces, category and ids.
 */
#include "sources/Tintwork/colorMappingOperators/operator_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sources/Tintwork/colorMappingOperators/color_curves.h"
#include "sources/Tintwork/colorMappingOperators/exposure_and_color_balance_operators.h"
#include "sources/Tintwork/colorMappingOperators/lut.h"
#include "sources/Tintwork/colorMappingOperators/color_mapping_test.h"
#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"

namespace operator_parameters_test {

using namespace color_mapping_testing;
using kestrix::testing::messageOf;
using kestrix::testing::units;
using kestrix::testing::utf8;

// The helpers are static and keep no state. Each test builds its own objects, so a value written
// in one cannot leak into the next.
class OperatorParameters : public StartedLibrary {
protected:
    // Gets the definition by constructing a throwaway object from the full type name, so
    // "TintOperator" is looked up as "Morvek.TintOperator.Data". The shared pointer is returned by
    // value and outlives that object.
    static SharedPtr<DataObjects::GroupTypeDefinition> group(const char16_t* className) {
        return GenericDataObject::construct(String(u"Morvek.") + StringView(className) + StringView(u".Data"))
            .getTypeDefinition();
    }
    // The text under key, "(none)" without one.
    static std::u16string groupText(const char16_t* className, const char16_t* key) {
        // A missing group becomes a readable marker instead of a null dereference. gtest's ASSERT
        // macros can't be used here because the function returns a value, so the caller's
        // comparison is what reports the failure.
        const auto definition = group(className);
        if (!definition) return u"(no group)";
        const String* text = getTypedUserData<String>(definition->getUserData(), StringView(key));
        return text ? units(text->view()) : u"(none)";
    }
    // Lists inherited properties as well as the group's own, which is why callers expect
    // "predecessor" and "id" in front. The group is dereferenced unchecked, so a caller has to
    // assert that it exists first.
    static std::vector<std::u16string> propertyNames(const char16_t* className) {
        std::vector<std::u16string> names;
        using Layout = DataObjects::GroupLayout;
        // Scope::All brings in the properties of the parent groups. The order of the result is
        // what the layout test compares, so it must not be sorted.
        for (const auto& p :
             group(className)->getLayout().getProperties(Layout::Usage::Declaration, Layout::Scope::All))
            names.push_back(units(p->getName().view()));
        return names;
    }
};

// The display texts of the operator groups as the library's registration table gives them; the
// note of the non-linear operators follows two line feeds where marked.
constexpr const char16_t* kNote =
    u"Beware that applying this operator results in NONLINEAR output. So when composing render elements together, "
    u"this operator has to be disabled to get correct results - e.g. when using render elements that split the "
    u"output to reflection/refraction, only linear operations should be used before combining those elements back "
    u"together.";
// One expected row. A null description is compared as "(none)", and note says whether kNote is
// appended after two line feeds; each row that sets note also has a description.
struct TextRow {
    const char16_t* className;
    const char16_t* name;
    const char16_t* description;  // null: none
    bool note;
};
// The row order matters: row i is compared with entry i of operatorGroupTexts(), so a newly
// registered class needs its row at the same position. The test of the "enabled" switches walks
// this table too. IdentityOperator has no row here and appears only in the layout table.
const TextRow kTexts[] = {
    {u"AdvancedFilmicOperator", u"Advanced Filmic",
     u"Applies highlight compression and shadow saturation control using Filmic S-curve. Allows more control over "
     u"the curve compared to the basic Filmic operator. When enabled, the output is always in the interval [0, 1] "
     u"so the bright pixels are compressed.",
     true},
    {u"ContrastOperator", u"Contrast",
     u"Changes contrast - the difference in brightness between light and dark areas of the image. Values greater "
     u"than 1 increase the image contrast, values below 1 decrease it.",
     true},
    {u"CurvesOperator", u"Curves", u"Applies custom color mapping curves.", true},
    {u"FilmicOperator", u"Filmic",
     u"Allows highlight compression and shadow saturation control using Filmic S-curve.", true},
    {u"GreenMagentaTintOperator", u"Green-Magenta Tint",
     u"Applies green-magenta tint - the complement of temperature in white balance. Setting a negative value will "
     u"result in magenta-looking picture, while a positive value will lead to greenish picture. The default value "
     u"0.0 has no effect.",
     false},
    {u"LinearToSrgbOperator", u"Linear to sRGB", nullptr, false},
    {u"PhotographicExposureOperator", u"Photographic Exposure",
     u"Changes overall exposure of the image based on the settings of the currently used camera.", false},
    {u"ReinhardOperator", u"Highlight Compression",
     u"Compresses highlights in the image to reduce / remove burned - out areas. Increasing the value removes "
     u"burned-out areas, decreasing it amplifies highlights.",
     true},
    {u"SaturationOperator", u"Saturation",
     u"Controls the overall image saturation. Positive values increase image saturation, negative values decrease "
     u"it.",
     true},
    {u"SimpleExposureOperator", u"Simple Exposure", u"Changes the overall exposure of the image.", false},
    {u"SrgbToLinearOperator", u"sRGB to Linear", nullptr, false},
    {u"TintOperator", u"Tint",
     u"Sets the overall color tint of the scene. The entire image is multiplied by this color. This can be used "
     u"both to add and remove color tint from the image.\n\nTo add tint, just select the color of the tint "
     u"directly. To remove tint from any rendered object, pick its color using the 'pick inverse' eyedropper in "
     u"Brevik Improved Color Picker.",
     false},
    {u"ToneCurveOperator", u"Tone Curve",
     u"Allows independent control of different tones of the image - shadows (the darkest areas), darks, lights and "
     u"highlights (the brightest ares).",
     true},
    {u"WhiteBalanceOperator", u"White Balance",
     u"Sets the white balance point using Kelvin temperature, often used in photography. Lower temperature leads to "
     u"bluish, cold appearance of the image, while higher temperature leads to warm appearance.",
     false},
    {u"LutOperator", u"LUT",
     u"Changes the overall look of the image by applying a predefined LUT.\n\nNote that the effect of this operator "
     u"may not be unmapped correctly in BrevikTonemapControl, especially with the \"logarithmic\" option checked or "
     u"\"opacity\" set lower than 1.",
     true},
    {u"AcesOtOperator", u"ACES OT",
     u"Applies approximate ACES Output Transform which is consisting of Reference Rendering Transform (RRT) and "
     u"Output Device Transform (ODT).",
     true},
    {u"VignetteOperator", u"Vignette",
     u"Simulates real world camera vignette by darkening the edges of the image.", false},
};

TEST_F(OperatorParameters, EveryGroupCarriesItsExactDisplayTexts) {
    // Has to be an ASSERT: the loop runs to the size of the library's table but indexes kTexts, so
    // with a longer library table it would read past the end of kTexts.
    ASSERT_EQ(operatorGroupTexts().size(), int64_t(std::size(kTexts)));
    for (int64_t i = 0; i < operatorGroupTexts().size(); ++i) {
        const TextRow& row = kTexts[i];
        SCOPED_TRACE(utf8(String(row.className)));
        // The registration order is the table's.
        EXPECT_EQ(std::u16string(operatorGroupTexts()[i].className), row.className);
        // The texts come from the group's own user data rather than from operatorGroupTexts(), of
        // which only the size and the class names are compared here. That shows the texts really
        // reached the registered group.
        EXPECT_EQ(groupText(row.className, u"Morvek.Ui.Name"), row.name);
        std::u16string description = row.description ? row.description : u"(none)";
        // For CurvesOperator the expected text becomes "Applies custom color mapping curves.", two
        // line feeds and then kNote. TintOperator, with note false, is compared with its bare
        // description.
        if (row.note) description += std::u16string(u"\n\n") + kNote;
        EXPECT_EQ(groupText(row.className, u"Morvek.Ui.Description"), description);
    }
}

// Each group's properties after "predecessor" and "id", in order.
struct LayoutRow {
    // An empty property list stands for a group that adds nothing to its base, as with the two
    // sRGB conversions and IdentityOperator.
    const char16_t* className;
    std::vector<std::u16string> properties;
};

TEST_F(OperatorParameters, EveryGroupExtendsTheBaseWithItsOwnPropertiesInOrder) {
    const LayoutRow rows[] = {
        {u"AdvancedFilmicOperator",
         {u"enabled", u"toeStrength", u"toeLength", u"shoulderStrength", u"shoulderLength",
          u"shoulderAngle"}},
        {u"ContrastOperator", {u"enabled", u"contrast"}},
        {u"CurvesOperator", {u"enabled", u"curveData", u"flag"}},
        {u"FilmicOperator", {u"enabled", u"highlightCompression", u"richShadows"}},
        {u"GreenMagentaTintOperator", {u"enabled", u"greenMagentaTint"}},
        {u"LinearToSrgbOperator", {}},
        {u"PhotographicExposureOperator", {u"enabled"}},
        {u"ReinhardOperator", {u"enabled", u"highlightCompression"}},
        {u"SaturationOperator", {u"enabled", u"saturation"}},
        {u"SimpleExposureOperator", {u"enabled", u"simpleExposure"}},
        {u"SrgbToLinearOperator", {}},
        {u"TintOperator", {u"enabled", u"tint"}},
        {u"ToneCurveOperator", {u"enabled", u"highlights", u"lights", u"darks", u"shadows"}},
        {u"WhiteBalanceOperator", {u"enabled", u"colorTemperature"}},
        {u"LutOperator", {u"enabled", u"path", u"opacity", u"logarithmic"}},
        {u"AcesOtOperator", {u"enabled", u"opacity"}},
        {u"VignetteOperator", {u"enabled", u"intensity", u"falloff"}},
        {u"IdentityOperator", {}},
    };
    for (const LayoutRow& row : rows) {
        SCOPED_TRACE(utf8(String(row.className)));
        // Stops the test before propertyNames and the parent check below dereference a null
        // definition.
        ASSERT_TRUE(group(row.className));
        // The inherited names go first and the row's own are appended, so ContrastOperator must
        // give exactly predecessor, id, enabled, contrast. An extra, missing or moved property
        // fails the comparison.
        std::vector<std::u16string> expected{u"predecessor", u"id"};
        expected.insert(expected.end(), row.properties.begin(), row.properties.end());
        EXPECT_EQ(propertyNames(row.className), expected);
        // Checks the direct parent by name. The list of names alone would also match a group that
        // declared "predecessor" and "id" itself.
        EXPECT_EQ(units(group(row.className)->getLayout().getParent()->getName().view()),
                  u"Morvek.UnaryColorMappingOperator.Data");
    }
}

// A float parameter: its default, range, "Morvek.Ui.Flags" and whether it has a description.
struct FloatRow {
    // Covers only properties stored as a plain float. Those stored as Overridable<float>, namely
    // simpleExposure and the vignette's intensity and falloff, can't be read with
    // readProperty<float> and have tests of their own.
    const char16_t* className;
    const char16_t* property;
    float defaultValue, minimum, maximum;
    uint32_t flags;
    bool described;
};
// Each default lies within its own range, bounds included, so constructing a group never depends
// on clamping. Some sit right on a bound: toeStrength starts at its minimum 0 and the LUT's
// opacity at its maximum 1.
const FloatRow kFloats[] = {
    {u"AdvancedFilmicOperator", u"toeStrength", 0, 0, 1, 1, true},
    {u"AdvancedFilmicOperator", u"toeLength", 0.5f, 0, 1, 1, true},
    {u"AdvancedFilmicOperator", u"shoulderStrength", 0, 0, 50, 1, true},
    {u"AdvancedFilmicOperator", u"shoulderLength", 0.5f, 0, 1, 1, true},
    {u"AdvancedFilmicOperator", u"shoulderAngle", 0, 0, 1, 1, true},
    {u"ContrastOperator", u"contrast", 1, 0, 99, 5, false},
    {u"FilmicOperator", u"highlightCompression", 0, 0, 1, 1, true},
    {u"FilmicOperator", u"richShadows", 0, 0, 1, 1, true},
    {u"GreenMagentaTintOperator", u"greenMagentaTint", 0, -1, 1, 5, false},
    {u"ReinhardOperator", u"highlightCompression", 1, 0.01f, 999, 5, false},
    {u"SaturationOperator", u"saturation", 0, -1, 1, 5, false},
    {u"ToneCurveOperator", u"highlights", 0, -1, 1, 1, true},
    {u"ToneCurveOperator", u"lights", 0, -1, 1, 1, true},
    {u"ToneCurveOperator", u"darks", 0, -1, 1, 1, true},
    {u"ToneCurveOperator", u"shadows", 0, -1, 1, 1, true},
    {u"WhiteBalanceOperator", u"colorTemperature", 6500, 2000, 99999, 5, false},
    {u"LutOperator", u"opacity", 1, 0, 1, 1, true},
    {u"AcesOtOperator", u"opacity", 1, 0, 1, 5, false},
};

// The steps for each row build on one another: default, above the range, below the range, then
// NaN. The last check relies on the minimum left by the write before it.
TEST_F(OperatorParameters, FloatsStartAtTheirDefaultsClampToTheirRangesAndRefuseNaN) {
    for (const FloatRow& row : kFloats) {
        SCOPED_TRACE(utf8(String(row.className)) + "." + utf8(String(row.property)));
        GenericDataObject data = GenericDataObject::construct(group(row.className));
        EXPECT_EQ(readProperty<float>(data, row.property), row.defaultValue);
        // Going 10 beyond the bound is outside the range for every row. For colorTemperature,
        // 100009 is stored as 99999, and further down 1990 is stored as 2000.
        writeProperty(data, row.property, row.maximum + 10);
        EXPECT_EQ(readProperty<float>(data, row.property), row.maximum);
        writeProperty(data, row.property, row.minimum - 10);
        EXPECT_EQ(readProperty<float>(data, row.property), row.minimum);
        // NaN can't be clamped by ordering comparisons, so a plain float must refuse it with an
        // error. The read that follows shows the refused write left the earlier value in place.
        EXPECT_FALSE(messageOf([&] {
                         writeProperty(data, row.property, std::numeric_limits<float>::quiet_NaN());
                     }).empty());
        EXPECT_EQ(readProperty<float>(data, row.property), row.minimum);
        const auto definition = data.getPropertyDefinition(StringView(row.property));
        const UiFlags* flags =
            getRuntimeUserData<UiFlags>(definition->getUserData(), StringView(u"Morvek.Ui.Flags"));
        ASSERT_TRUE(flags);
        EXPECT_EQ(flags->bits, row.flags);
        // Only the presence of a description is compared, not its wording, so rewording a
        // parameter's description doesn't fail this test.
        EXPECT_EQ(getTypedUserData<String>(definition->getUserData(), StringView(u"Morvek.Ui.Description")) !=
                      nullptr,
                  row.described);
        EXPECT_EQ(getTypedUserData<String>(definition->getUserData(), StringView(u"Morvek.Ui.Name")),
                  nullptr);
    }
}

// Repeats some bounds as literal numbers, so a wrong bound copied into both the declaration and
// kFloats would still be caught for these properties. Two of the writes go through a live operator
// and two through a bare data object.
TEST_F(OperatorParameters, TheEdgeValuesOfTheTablesClamp) {
    const auto exposure = create<SimpleExposureOperator>(u"SimpleExposureOperator");
    set(exposure, u"simpleExposure", Overridable<float>{25, {}});
    // The value 25 is cut to 20 and the override stays unset; clamping must not put an override in
    // force.
    EXPECT_EQ(get<Overridable<float>>(exposure, u"simpleExposure"), (Overridable<float>{20, {}}));
    GenericDataObject reinhard = GenericDataObject::construct(group(u"ReinhardOperator"));
    writeProperty(reinhard, u"highlightCompression", 0.0f);
    // The lower bound is 0.01 and not 0, so writing zero never leaves zero stored.
    EXPECT_EQ(readProperty<float>(reinhard, u"highlightCompression"), 0.01f);
    const auto white = create<WhiteBalanceOperator>(u"WhiteBalanceOperator");
    set(white, u"colorTemperature", 1000.0f);
    EXPECT_EQ(get<float>(white, u"colorTemperature"), 2000.0f);
    GenericDataObject filmic = GenericDataObject::construct(group(u"AdvancedFilmicOperator"));
    writeProperty(filmic, u"shoulderStrength", 60.0f);
    EXPECT_EQ(readProperty<float>(filmic, u"shoulderStrength"), 50.0f);
}

// The value and the override are each limited to [-20, 20] on their own. Writing {3, 30} stores
// {3, 20}: the 3 survives, so the user's setting is still there once the override is gone.
TEST_F(OperatorParameters, AnOutOfRangeOverrideIsClampedAsAnOverrideAndKeepsTheUsersValue) {
    const auto exposure = create<SimpleExposureOperator>(u"SimpleExposureOperator");
    set(exposure, u"simpleExposure", Overridable<float>{3, {}});
    set(exposure, u"simpleExposure", Overridable<float>{3, 30.0f});
    EXPECT_EQ(get<Overridable<float>>(exposure, u"simpleExposure"), (Overridable<float>{3, 20.0f}));
    set(exposure, u"simpleExposure", Overridable<float>{3, -30.0f});
    EXPECT_EQ(get<Overridable<float>>(exposure, u"simpleExposure"), (Overridable<float>{3, -20.0f}));
    // A NaN stores the upper bound, in the part it came in.
    set(exposure, u"simpleExposure", Overridable<float>{3, std::numeric_limits<float>::quiet_NaN()});
    EXPECT_EQ(get<Overridable<float>>(exposure, u"simpleExposure"), (Overridable<float>{3, 20.0f}));
    set(exposure, u"simpleExposure", Overridable<float>{std::numeric_limits<float>::quiet_NaN(), {}});
    // Here the NaN arrives in the value part, so that part becomes 20 and no override appears. A
    // plain float property refuses the same input with an error.
    EXPECT_EQ(get<Overridable<float>>(exposure, u"simpleExposure"), (Overridable<float>{20, {}}));
    // Through the override path as well.
    Stack<ToneMappingPropertyOverride> overrides;
    // The target is the data group's full name with ".Data", since applyOverridableOverrides
    // compares it with data.getName(); the bare class name wouldn't match. The Any has to hold a
    // float as well, because a value of another type leaves the property as it is.
    overrides.add(ToneMappingPropertyOverride{String(u"Morvek.SimpleExposureOperator.Data"),
                                              String(u"simpleExposure"), Any(30.0f), false});
    set(exposure, u"simpleExposure", Overridable<float>{-2, {}});
    ToneMappingOverrideErrorInfo errors;
    exposure->applyOverrides(overrides, errors);
    // The record's 30 lands in the override as 20 while the user's -2 stays. Overrides therefore
    // pass through the same clamping as a direct write.
    EXPECT_EQ(get<Overridable<float>>(exposure, u"simpleExposure"), (Overridable<float>{-2, 20.0f}));
}

// The vignette's amounts keep the user's value when an override is out of range, like the
// exposure's: only the override is clamped.
TEST_F(OperatorParameters, TheVignetteAmountsStartAtZeroAndClampValueAndOverrideEachOnItsOwn) {
    // There is no minimum column because both properties start from zero; only the upper bound
    // differs, 10 for intensity and 1 for falloff.
    struct Row {
        const char16_t* property;
        float maximum;
        Overridable<float> stored, expected;
    };
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // The rows cover each part above, below and inside the range, and NaN for intensity. {3, 30}
    // must become {3, 10} and {3, -30} must become {3, 0}, while {3, 4} passes unchanged.
    const Row rows[] = {
        {u"intensity", 10, {12, {}}, {10, {}}},       {u"intensity", 10, {-1, {}}, {0, {}}},
        {u"intensity", 10, {nan, {}}, {10, {}}},      {u"intensity", 10, {3, 30.0f}, {3, 10.0f}},
        {u"intensity", 10, {3, -30.0f}, {3, 0.0f}},   {u"intensity", 10, {3, nan}, {3, 10.0f}},
        {u"intensity", 10, {3, 4.0f}, {3, 4.0f}},     {u"falloff", 1, {2, {}}, {1, {}}},
        {u"falloff", 1, {-2, {}}, {0, {}}},           {u"falloff", 1, {0.5f, 7.0f}, {0.5f, 1.0f}},
        {u"falloff", 1, {0.5f, -7.0f}, {0.5f, 0.0f}}, {u"falloff", 1, {0.25f, 0.75f}, {0.25f, 0.75f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(String(row.property)) + " " + std::to_string(row.stored.value));
        // A new object for each row, because the next line expects the untouched default {0,
        // unset}.
        GenericDataObject data = GenericDataObject::construct(group(u"VignetteOperator"));
        EXPECT_EQ(readProperty<Overridable<float>>(data, row.property), (Overridable<float>{0, {}}));
        writeProperty(data, row.property, row.stored);
        EXPECT_EQ(readProperty<Overridable<float>>(data, row.property), row.expected);
        const auto definition = data.getPropertyDefinition(StringView(row.property));
        const void* maximum = definition->getValidatorParameter(StringView(u"maximum_value"));
        ASSERT_TRUE(maximum);
        // The validator hands its bound out as an untyped pointer, so the cast must name the
        // property's full type, Overridable<float>, and not float. The bound itself carries no
        // override.
        EXPECT_EQ(*static_cast<const Overridable<float>*>(maximum), (Overridable<float>{row.maximum, {}}));
    }
    EXPECT_TRUE(readProperty<bool>(GenericDataObject::construct(group(u"VignetteOperator")), u"enabled"));
}

TEST_F(OperatorParameters, TheVignetteIntensityIsEditableWhileNotOverriddenAndTheFalloffIsHidden) {
    GenericDataObject data = GenericDataObject::construct(group(u"VignetteOperator"));
    const auto intensity = data.getPropertyDefinition(StringView(u"intensity"));
    const UiFlags* flags =
        getRuntimeUserData<UiFlags>(intensity->getUserData(), StringView(u"Morvek.Ui.Flags"));
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->bits, 5u);
    const UiEnabledIf* enabledIf =
        getRuntimeUserData<UiEnabledIf>(intensity->getUserData(), StringView(u"Morvek.Ui.EnabledIf"));
    ASSERT_TRUE(enabledIf && enabledIf->predicate);
    // The predicate is asked about the object's current state, so the same one answers true here
    // and false after the write of {1, 2} puts an override in force.
    EXPECT_TRUE(enabledIf->predicate(data));
    writeProperty(data, u"intensity", Overridable<float>{1, 2.0f});
    EXPECT_FALSE(enabledIf->predicate(data));
    EXPECT_EQ(getRuntimeUserData<UiVisibleIf>(intensity->getUserData(), StringView(u"Morvek.Ui.VisibleIf")),
              nullptr);
    const auto falloff = data.getPropertyDefinition(StringView(u"falloff"));
    const UiVisibleIf* visibleIf =
        getRuntimeUserData<UiVisibleIf>(falloff->getUserData(), StringView(u"Morvek.Ui.VisibleIf"));
    ASSERT_TRUE(visibleIf);
    // A hidden property is recognised by a VisibleIf entry that exists but holds an empty
    // predicate. Intensity, which is shown, has no such entry at all, so both the entry and its
    // emptiness need checking.
    EXPECT_FALSE(visibleIf->predicate);
    EXPECT_EQ(getRuntimeUserData<UiFlags>(falloff->getUserData(), StringView(u"Morvek.Ui.Flags")), nullptr);
    EXPECT_EQ(getRuntimeUserData<UiEnabledIf>(falloff->getUserData(), StringView(u"Morvek.Ui.EnabledIf")),
              nullptr);
    for (const auto& definition : {intensity, falloff}) {
        EXPECT_EQ(getTypedUserData<String>(definition->getUserData(), StringView(u"Morvek.Ui.Name")),
                  nullptr);
        EXPECT_EQ(getTypedUserData<String>(definition->getUserData(), StringView(u"Morvek.Ui.Description")),
                  nullptr);
    }
}

TEST_F(OperatorParameters, AChangeOfAnUnsetOverrideIsNoChange) {
    const auto exposure = create<SimpleExposureOperator>(u"SimpleExposureOperator");
    // Declared before the observer that captures it by reference, so it is destroyed after the
    // observer's lifetime object.
    int changes = 0;
    const CallbackLifetime observing =
        exposure->addObserver([&](const ObservedDataObject&) { ++changes; }, Entity::Observe::AllChanges);
    Overridable<float> unset{1, {}};
    // Differs from the default {0, unset}, so it counts as a change. The identical write after it
    // must return false and leave the counter at 1, which requires two unset overrides to compare
    // equal.
    EXPECT_TRUE(writeProperty(*exposure->getData(), u"simpleExposure", unset));
    EXPECT_FALSE(writeProperty(*exposure->getData(), u"simpleExposure", unset));
    EXPECT_EQ(changes, 1);
    // The override equals the user's value, 1 in both, yet this is still a change: an override in
    // force is a different state from none, even when the number is the same.
    EXPECT_TRUE(writeProperty(*exposure->getData(), u"simpleExposure", Overridable<float>{1, 1.0f}));
    EXPECT_EQ(changes, 2);
}

TEST_F(OperatorParameters, TheOverridablesAreEditableOnlyWhileNoOverrideIsInForce) {
    struct Row {
        const char16_t* className;
        const char16_t* property;
        // The two properties hold different types, Overridable<float> and Overridable<Rgb>, so
        // each row brings its own writer and the loop only says on or off.
        std::function<void(GenericDataObject&, bool)> setOverride;
    };
    const Row rows[] = {
        {u"SimpleExposureOperator", u"simpleExposure",
         [](GenericDataObject& d, bool on) {
             writeProperty(d, u"simpleExposure",
                           on ? Overridable<float>{1, 2.0f} : Overridable<float>{1, {}});
         }},
        {u"TintOperator", u"tint",
         [](GenericDataObject& d, bool on) {
             writeProperty(d, u"tint",
                           on ? Overridable<Rgb>{Rgb{1, 1, 1, 0}, Rgb{0, 1, 0, 0}}
                              : Overridable<Rgb>{Rgb{1, 1, 1, 0}, {}});
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(String(row.className)));
        GenericDataObject data = GenericDataObject::construct(group(row.className));
        const auto definition = data.getPropertyDefinition(StringView(row.property));
        const UiEnabledIf* enabledIf =
            getRuntimeUserData<UiEnabledIf>(definition->getUserData(), StringView(u"Morvek.Ui.EnabledIf"));
        ASSERT_TRUE(enabledIf && enabledIf->predicate);
        EXPECT_TRUE(enabledIf->predicate(data));
        row.setOverride(data, true);
        EXPECT_FALSE(enabledIf->predicate(data));
        // Writes the same user value with the override unset again. Editing must come back, so the
        // predicate can't remember that an override was once there.
        row.setOverride(data, false);
        EXPECT_TRUE(enabledIf->predicate(data));
        // Asked about an object whose property of that name has another type.
        const GenericDataObject other = GenericDataObject::construct(group(u"SaturationOperator"));
        // The saturation group has only predecessor, id, enabled and saturation, so it has no
        // simpleExposure or tint to ask about. The predicate has to report an error here instead
        // of quietly answering true or false.
        EXPECT_FALSE(messageOf([&] { enabledIf->predicate(other); }).empty());
    }
}

TEST_F(OperatorParameters, TheSwitchesAreHiddenAndOnlyTheLutStartsOff) {
    for (const TextRow& row : kTexts) {
        SCOPED_TRACE(utf8(String(row.className)));
        const GenericDataObject data = GenericDataObject::construct(group(row.className));
        const std::u16string name = row.className;
        // The two conversions declare no "enabled" at all. Their absence is checked through the
        // property path, and the rest of the loop is skipped because it would read that property.
        if (name == u"LinearToSrgbOperator" || name == u"SrgbToLinearOperator") {
            EXPECT_EQ(data.checkPropertyPath(StringView(u"enabled")), PropertyPathStatus::NotFound);
            continue;
        }
        // The expected default is worked out from the name: false for LutOperator, true for each
        // other class that reaches this line.
        EXPECT_EQ(readProperty<bool>(data, u"enabled"), name != u"LutOperator");
        const UiVisibleIf* visibleIf =
            getRuntimeUserData<UiVisibleIf>(data.getPropertyDefinition(StringView(u"enabled"))->getUserData(),
                                            StringView(u"Morvek.Ui.VisibleIf"));
        ASSERT_TRUE(visibleIf);
        EXPECT_FALSE(visibleIf->predicate);
    }
}

TEST_F(OperatorParameters, TheOtherDefaultsAreTheTables) {
    const GenericDataObject curves = GenericDataObject::construct(group(u"CurvesOperator"));
    EXPECT_EQ(readProperty<Curves::InitializeFlag>(curves, u"flag"), Curves::InitializeFlag::Parallel);
    EXPECT_TRUE(readProperty<ColorCurve>(curves, u"curveData") == ColorCurve());
    const GenericDataObject lut = GenericDataObject::construct(group(u"LutOperator"));
    EXPECT_FALSE(readProperty<bool>(lut, u"logarithmic"));
    const auto pathDefinition = lut.getPropertyDefinition(StringView(u"path"));
    const String* pathName =
        getTypedUserData<String>(pathDefinition->getUserData(), StringView(u"Morvek.Ui.Name"));
    // The entry has to be present though its text is empty, unlike the float parameters, which
    // must have no "Morvek.Ui.Name" entry at all.
    ASSERT_TRUE(pathName);
    EXPECT_TRUE(pathName->view().empty());
    const UiPathFlags* pathFlags =
        getRuntimeUserData<UiPathFlags>(pathDefinition->getUserData(), StringView(u"Morvek.Ui.PathFlags"));
    ASSERT_TRUE(pathFlags);
    EXPECT_EQ(pathFlags->first, 1u);
    EXPECT_EQ(pathFlags->second, 2u);
    const GenericDataObject tint = GenericDataObject::construct(group(u"TintOperator"));
    // The default tint has 1 in its first three components, so multiplying the image by it changes
    // nothing, and no override is set.
    EXPECT_EQ(readProperty<Overridable<Rgb>>(tint, u"tint"), (Overridable<Rgb>{Rgb{1, 1, 1, 0}, {}}));
    const GenericDataObject exposure = GenericDataObject::construct(group(u"SimpleExposureOperator"));
    EXPECT_EQ(readProperty<Overridable<float>>(exposure, u"simpleExposure"), (Overridable<float>{0, {}}));
}

// The classes built here, made by name.
struct ClassRow {
    // The expected category isn't a column: the test derives it from whether input and output
    // differ.
    const char16_t* className;
    ColorMappingSpace input, output;
};
const ClassRow kClasses[] = {
    {u"GreenMagentaTintOperator", ColorMappingSpace::Linear, ColorMappingSpace::Linear},
    {u"LinearToSrgbOperator", ColorMappingSpace::Linear, ColorMappingSpace::Gamma},
    {u"PhotographicExposureOperator", ColorMappingSpace::Linear, ColorMappingSpace::Linear},
    {u"SaturationOperator", ColorMappingSpace::Linear, ColorMappingSpace::Linear},
    {u"SimpleExposureOperator", ColorMappingSpace::Linear, ColorMappingSpace::Linear},
    {u"SrgbToLinearOperator", ColorMappingSpace::Gamma, ColorMappingSpace::Linear},
    {u"TintOperator", ColorMappingSpace::Linear, ColorMappingSpace::Linear},
    {u"WhiteBalanceOperator", ColorMappingSpace::Linear, ColorMappingSpace::Linear},
};

TEST_F(OperatorParameters, EachClassMadeByNameHasItsDefaultsAndAFreshId) {
    for (const ClassRow& row : kClasses) {
        SCOPED_TRACE(utf8(String(row.className)));
        const std::u16string name = std::u16string(u"Morvek.") + row.className;
        const auto op = create<UnaryColorMappingOperator>(row.className);
        ASSERT_TRUE(op);
        EXPECT_EQ(units(op->getClassName()), name);
        EXPECT_EQ(units(op->getData()->getName().view()), name + u".Data");
        EXPECT_EQ(op->inputSpace(), row.input);
        EXPECT_EQ(op->outputSpace(), row.output);
        EXPECT_EQ(op->getOutputSpace(), row.output);
        // Only the two sRGB conversions change the space, so only they are expected in the Hidden
        // category. They are also the classes without an "enabled" property, so this flag guards
        // the accesses to it below.
        const bool hidden = row.input != row.output;
        EXPECT_EQ(op->category(), hidden ? ColorMappingCategory::Hidden : ColorMappingCategory::Basic);
        EXPECT_FALSE(op->getCachedPredecessor());
        EXPECT_FALSE(get<OperatorHolder>(op, u"predecessor"));
        EXPECT_TRUE(*op->getData() == GenericDataObject::construct(op->getData()->getTypeDefinition()) ||
                    get<int32_t>(op, u"id") != 0);
        // A new instance has the defaults, not this one's values, and another id.
        if (!hidden) set(op, u"enabled", false);
        const EntityHolder<Entity> other = op->createInstance();
        EXPECT_EQ(units(other->getClassName()), name);
        // Ids have to differ between instances even though everything else starts equal.
        EXPECT_NE(readProperty<int32_t>(*other->getData(), u"id"), get<int32_t>(op, u"id"));
        if (!hidden) {
            EXPECT_TRUE(readProperty<bool>(*other->getData(), u"enabled"));
        }
        GenericDataObject defaults = GenericDataObject::construct(other->getData()->getTypeDefinition());
        // The id is the one property expected to differ from a plainly constructed group, so it is
        // copied over before the whole objects are compared. Any other property that
        // createInstance left off its default then fails the comparison.
        writeProperty(defaults, u"id", readProperty<int32_t>(*other->getData(), u"id"));
        EXPECT_TRUE(defaults == *other->getData());
    }
}

}  // namespace operator_parameters_test
