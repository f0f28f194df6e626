/*
 * Checks which properties ShadingDataObjectBuilder merges, where the result stands in the layout
 * and what it takes over from its parts. Each test adds typed properties through the fixture,
 * builds the layout, compares the names as one space-separated string and then reads the merged
 * property's default and presentation. The cases go from a full set of colour, map and switch
 * through lone maps and float partners to two maps that want the same colour. Validators and
 * presentation are set on the definition that add returns, before the layout is built.
 */
#include "sources/Tintwork/shading_data_object_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/library.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"

namespace shading_data_object_builder_test {

using namespace Verrin;
using DataObjects::GroupLayout;
using DataObjects::PropertyDefinition;
using DataObjects::PropertyKind;
using Option = ShadingDataObjectBuilder::Option;

class ShadingDataObjectBuilderTest : public LibraryTest {
protected:
    template <class T>
    static SharedPtr<DataObjects::TypeDefinition> type() {
        // The lookup follows the same two steps as the builder's, so the types compared in the
        // tests are the ones the builder matches on.
        if (const auto find = DataObjects::Detail::PropertyTypeFinder<T>::get()) return find();
        return DataObjects::TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<T>());
    }
    template <class T>
    static SharedPtr<PropertyDefinition> add(ShadingDataObjectBuilder& b, const char16_t* name) {
        return b.addProperty(StringView(name), type<T>(), PropertyKind::Simple);
    }
    template <class T>
    static SharedPtr<PropertyDefinition> add(ShadingDataObjectBuilder& b, const char16_t* name,
                                             const T& value) {
        // The other overload leaves the default unset, and the suffix test depends on that
        // difference.
        SharedPtr<PropertyDefinition> p = add<T>(b, name);
        p->setDefaultValue(&value);
        return p;
    }
    static std::vector<const PropertyDefinition*> propertiesOf(const GroupLayout& layout) {
        // The pointers are borrowed from the layout, so the layout has to stay alive while they
        // are used.
        std::vector<const PropertyDefinition*> out;
        for (const auto& p : layout.getProperties(GroupLayout::Usage::Declaration, GroupLayout::Scope::Own))
            out.push_back(p.get());
        return out;
    }
    static std::string names(const GroupLayout& layout) {
        std::string text;
        // The order is kept and a space goes before each name but the first, so one string
        // comparison checks the names, their number and their places.
        for (const PropertyDefinition* p : propertiesOf(layout))
            text += (text.empty() ? "" : " ") + std::string(p->getName().toUtf8().text());
        return text;
    }
    static const PropertyDefinition& named(const GroupLayout& layout, const char16_t* name) {
        for (const PropertyDefinition* p : propertiesOf(layout))
            if (p->getName() == name) return *p;
        // The function returns a reference and has no value for a missing property, so it ends the
        // test with an exception.
        throw std::runtime_error("no such property");
    }
    static ColorOrMap defaultOf(const PropertyDefinition& p) {
        // The type is checked first because the cast below makes sense only for a ColorOrMap
        // default.
        EXPECT_TRUE(p.getType() == type<ColorOrMap>());
        return *static_cast<const ColorOrMap*>(p.getDefaultValue());
    }
    static const UiColorOrMapMode* modeOf(const PropertyDefinition& p) {
        // Null means that no mode was stored, which is itself an expected result when the property
        // has its switch.
        return getTypedUserData<UiColorOrMapMode>(p.getUserData(),
                                                  StringView(MetadataKey::kUiColorOrMapFlags));
    }
    static const UiColorMode* colorModeOf(const PropertyDefinition& p) {
        return getTypedUserData<UiColorMode>(p.getUserData(), StringView(MetadataKey::kUiColorFlags));
    }
};

TEST_F(ShadingDataObjectBuilderTest, AColourItsMapAndItsSwitchBecomeOneColourOrMapAtTheColoursPlace) {
    // No option is needed for a colour to be merged; the options concern lone maps and floats.
    ShadingDataObjectBuilder builder(Flags<Option>{});
    const EntityHolder<IMap> map = tintwork::testing::ProbeMap::make();
    add<float>(builder, u"glossiness", 0.5f);
    add<Rgb>(builder, u"diffuse", Rgb{0.2f, 0.4f, 0.6f, 0});
    add<int32_t>(builder, u"samples", 8);
    add<EntityHolder<IMap>>(builder, u"diffuse_map", map);
    add<bool>(builder, u"diffuse_mapOn", false);
    const GroupLayout layout = builder.buildGroupLayout();
    // The merged property stands second, where the colour was added, and the map and switch after
    // samples are gone.
    EXPECT_EQ(names(layout), "glossiness diffuse samples");
    const PropertyDefinition& diffuse = named(layout, u"diffuse");
    EXPECT_EQ(diffuse.getKind(), PropertyKind::Simple);
    const ColorOrMap value = defaultOf(diffuse);
    EXPECT_EQ(value.color.y, 0.4f);
    EXPECT_TRUE(value.map == map);
    // The switch was added as false while ColorOrMap starts with true, so this value can only have
    // come from the switch.
    EXPECT_FALSE(value.mapOn);
    // With its switch as the enabler, the property shows in full.
    EXPECT_EQ(modeOf(diffuse), nullptr);
    // The builder is left as it was: a second build gives the same.
    EXPECT_EQ(names(builder.buildGroupLayout()), "glossiness diffuse samples");
}

TEST_F(ShadingDataObjectBuilderTest,
       TheSuffixTablesPairNamesAndAPartnerWithoutADefaultKeepsTheColourOrMapDefault) {
    const struct {
        // In the first row "reflectTex" loses "Tex" and "reflectColor" loses "Color", so both give
        // "reflect", while "reflectTexOn" without "On" is the map's full name. In the second and
        // fourth rows the switch reduces to the base instead: "bump_enabled" gives "bump" and
        // "sheen_on" gives "sheen".
        const char16_t *color, *map, *enabler;
        const char* expected;
    } cases[] = {
        {u"reflectColor", u"reflectTex", u"reflectTexOn", "reflectColor"},
        {u"bump_color", u"bump_tex", u"bump_enabled", "bump_color"},
        {u"coatColor", u"coatMap", u"coatMapEnabled", "coatColor"},
        {u"sheen", u"sheenmap", u"sheen_on", "sheen"},
        // No colour suffix leads from "glow" to "glare": two properties stay.
        {u"glow", u"glare_map", u"glare_mapOn", "glow glare_map glare_mapOn"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.expected);
        ShadingDataObjectBuilder builder(Flags<Option>{});
        // None of the three gets a default here, so the values read below are those of a fresh
        // ColorOrMap.
        add<Rgb>(builder, row.color);
        add<EntityHolder<IMap>>(builder, row.map);
        add<bool>(builder, row.enabler);
        const GroupLayout layout = builder.buildGroupLayout();
        EXPECT_EQ(names(layout), row.expected);
        // The "glow" row keeps its three properties and has no merged default to read.
        if (propertiesOf(layout).size() == 1) {
            const ColorOrMap value = defaultOf(*propertiesOf(layout)[0]);
            EXPECT_EQ(value.color.x, 0.0f);
            EXPECT_FALSE(value.map);
            // With no default on the switch the map counts as on, although there is no map yet.
            EXPECT_TRUE(value.mapOn);
        }
    }
}

TEST_F(ShadingDataObjectBuilderTest, ALoneMapBecomesMapOnlyWithTheOptionAndStaysAMapWithout) {
    // Both runs add the same properties, so the option alone accounts for the difference.
    for (const bool merge : {true, false}) {
        SCOPED_TRACE(merge);
        ShadingDataObjectBuilder builder(merge ? Flags<Option>(Option::MergeLoneMaps) : Flags<Option>{});
        add<float>(builder, u"height", 1.0f);
        add<EntityHolder<IMap>>(builder, u"bumpTex");
        const GroupLayout layout = builder.buildGroupLayout();
        // The names are the same either way, because a lone map is replaced at its own place. Only
        // the type tells the two runs apart.
        EXPECT_EQ(names(layout), "height bumpTex");
        const PropertyDefinition& bump = named(layout, u"bumpTex");
        if (merge) {
            EXPECT_TRUE(bump.getType() == type<ColorOrMap>());
            // The mode is dereferenced on the next line, so a null must stop the test here.
            ASSERT_NE(modeOf(bump), nullptr);
            EXPECT_EQ(*modeOf(bump), UiColorOrMapMode::MapOnly);
        } else {
            EXPECT_TRUE(bump.getType() == type<EntityHolder<IMap>>());
        }
    }
}

TEST_F(ShadingDataObjectBuilderTest, AFloatPartnerNeedsItsOptionAndGivesAGreyMonoSpinnerWithoutEnabler) {
    for (const bool merge : {true, false}) {
        SCOPED_TRACE(merge);
        ShadingDataObjectBuilder builder(merge ? Flags<Option>(Option::MergeFloatProperties)
                                               : Flags<Option>{});
        const SharedPtr<PropertyDefinition> amount = add<float>(builder, u"roughnessAmount", 0.3f);
        // The validator goes on after the property was added; the builder reads the bounds from it
        // while merging.
        addClampValidator(*amount, 0.1f, 0.9f);
        add<EntityHolder<IMap>>(builder, u"roughnessMap");
        const GroupLayout layout = builder.buildGroupLayout();
        if (!merge) {
            // Without the option the float is no partner, although both names reduce to
            // "roughness", and the two properties stay as added.
            EXPECT_EQ(names(layout), "roughnessAmount roughnessMap");
            continue;
        }
        EXPECT_EQ(names(layout), "roughnessAmount");
        const PropertyDefinition& roughness = named(layout, u"roughnessAmount");
        const ColorOrMap value = defaultOf(roughness);
        // The single value 0.3 must reach all three colour channels.
        EXPECT_EQ(value.color.x, 0.3f);
        EXPECT_EQ(value.color.y, 0.3f);
        EXPECT_EQ(value.color.z, 0.3f);
        ASSERT_NE(colorModeOf(roughness), nullptr);
        EXPECT_EQ(*colorModeOf(roughness), UiColorMode::MonoSpinner);
        ASSERT_NE(modeOf(roughness), nullptr);
        EXPECT_EQ(*modeOf(roughness), UiColorOrMapMode::WithoutEnabler);
        const UiColorRange* range =
            getRuntimeUserData<UiColorRange>(roughness.getUserData(), StringView(MetadataKey::kUiColorRange));
        ASSERT_NE(range, nullptr);
        // The clamp bounds 0.1 and 0.9 are spread over the channels like the value, so one channel
        // of each end is looked at.
        EXPECT_EQ(range->minimum.y, 0.1f);
        EXPECT_EQ(range->maximum.z, 0.9f);
    }
}

TEST_F(ShadingDataObjectBuilderTest, AColourIsPreferredToAFloatAndKeepsItsPresentation) {
    ShadingDataObjectBuilder builder(Flags<Option>(Option::MergeFloatProperties));
    const SharedPtr<PropertyDefinition> color = add<Rgb>(builder, u"tint", Rgb{1, 0, 0, 0});
    // A mode other than MonoSpinner shows that the entry was copied from the colour and not
    // written as for a float.
    setUiColorModeUserData(color->getMutableUserData(), StringView(MetadataKey::kUiColorFlags),
                           UiColorMode::RgbSpinners);
    add<float>(builder, u"tintAmount", 0.5f);
    add<EntityHolder<IMap>>(builder, u"tint_map");
    const GroupLayout layout = builder.buildGroupLayout();
    // "tint" and "tintAmount" both fit the base of "tint_map". The colour is taken, and the float
    // stays a property of its own even though floats may be merged.
    EXPECT_EQ(names(layout), "tint tintAmount");
    const PropertyDefinition& merged = named(layout, u"tint");
    EXPECT_EQ(defaultOf(merged).color.x, 1.0f);
    ASSERT_NE(colorModeOf(merged), nullptr);
    EXPECT_EQ(*colorModeOf(merged), UiColorMode::RgbSpinners);
    EXPECT_EQ(*modeOf(merged), UiColorOrMapMode::WithoutEnabler);
    // The colour has no validator bounds, so no range may appear on the merged property.
    EXPECT_EQ(getRuntimeUserData<UiColorRange>(merged.getUserData(), StringView(MetadataKey::kUiColorRange)),
              nullptr);
    EXPECT_TRUE(named(layout, u"tintAmount").getType() == type<float>());
}

TEST_F(ShadingDataObjectBuilderTest, AConsumedColourIsNotReusedByASecondMapOfTheSameBase) {
    ShadingDataObjectBuilder builder(Flags<Option>{});
    add<Rgb>(builder, u"base", Rgb{0.5f, 0.5f, 0.5f, 0});
    // Both maps reduce to "base". This one was added first and takes the colour, so the second
    // finds it consumed and, without MergeLoneMaps, remains a plain map.
    add<EntityHolder<IMap>>(builder, u"base_map");
    add<EntityHolder<IMap>>(builder, u"baseTex");
    const GroupLayout layout = builder.buildGroupLayout();
    EXPECT_EQ(names(layout), "base baseTex");
    EXPECT_TRUE(named(layout, u"base").getType() == type<ColorOrMap>());
    EXPECT_TRUE(named(layout, u"baseTex").getType() == type<EntityHolder<IMap>>());
    // A list property keeps its kind when merged.
    ShadingDataObjectBuilder lists(Flags<Option>(Option::MergeLoneMaps));
    lists.addProperty(StringView(u"layers_map"), type<EntityHolder<IMap>>(), PropertyKind::List);
    // The temporary layout lives until the end of the full expression, long enough for the
    // borrowed pointer to be read.
    EXPECT_EQ(propertiesOf(lists.buildGroupLayout())[0]->getKind(), PropertyKind::List);
}

}  // namespace shading_data_object_builder_test
