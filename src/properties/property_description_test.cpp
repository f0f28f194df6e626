/*
 * Tests the label maker, the registration and lookup of descriptions, and the setters for units,
 * texts, items and tooltips. The fixture gives each test its own manager, and descriptions are
 * made through it rather than directly, so the tests also see the defaults that registration fills
 * in. Lookups are checked by pointer, which shows that the registered object itself comes back.
 */
#include "src/properties/property_description.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "src/properties/property_descriptions_manager.h"

using nebx::makeLabelFromName;
using nebx::PropertyDescription;
using nebx::PropertyDescriptionsManager;
using nebx::Variant;
using nebx::VariantType;

// Each row pairs a name with its label. In "abc2def" the digit gets a space before it but the
// letter after it does not, which gives "Abc 2def"; in "two  blanks" both spaces survive, since
// only underscores are merged.
TEST(PropertyDescription, LabelsMadeFromNames) {
    struct Case {
        const char* name;
        const char* label;
    } cases[] = {
        {"enable_gi", "Enable gi"},
        {"max_scene_depth", "Max scene depth"},
        {"_render_element_flags", "Render element flags"},
        {"global_light_mult_color", "Global light mult color"},
        {"autoExposure", "Auto exposure"},
        {"HDRon", "H d ron"},
        {"fog_enable_2", "Fog enable 2"},
        {"abc2def", "Abc 2def"},
        {"two  blanks", "Two  blanks"},
        {"x-ray_mode", "X-ray mode"},
        {"__a__b__", "A b "},
        {"", ""},
    };
    // The name is streamed into the message so that a failure tells which row it came from.
    for (const Case& c : cases) EXPECT_EQ(makeLabelFromName(c.name), c.label) << c.name;
    // A null name must act like an empty one.
    EXPECT_EQ(makeLabelFromName(nullptr), "");
}

// GoogleTest builds a new fixture for each test, so names registered in one test never collide
// with those of another.
class DescriptionsTest : public ::testing::Test {
protected:
    // Registers in the group "Test" with slot -1, meaning no object member receives the property's
    // pointer. Leaving out the label passes null, which makes the manager derive one from the
    // name. The result is null when the name is already taken.
    PropertyDescription* add(const char* name, const Variant& def, const char* label = nullptr) {
        return manager.addDescription(context(), -1, name, def, label);
    }
    PropertyDescriptionsManager::NewPropertyContext context() {
        PropertyDescriptionsManager::NewPropertyContext ctx;
        ctx.group = manager.getGroupHandle("Test");
        // Flags and categories differ from their default of 0, so the registration test can tell
        // copied values from untouched ones.
        ctx.flags = 8;
        ctx.categories = 2;
        return ctx;
    }
    PropertyDescriptionsManager manager;
};

TEST_F(DescriptionsTest, RegistrationCopiesNameLabelDefaultAndContext) {
    PropertyDescription* d = add("enable_gi", Variant(true), "GI");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->type, VariantType::Bool);
    EXPECT_EQ(d->name, "enable_gi");
    EXPECT_EQ(d->label, "GI");
    EXPECT_TRUE(d->defaultValue.asBool());
    EXPECT_EQ(d->flags, 8u);
    EXPECT_EQ(d->categories, 2u);
    EXPECT_EQ(d->memberSlot, -1);
    EXPECT_EQ(d->decimals, 3);
    EXPECT_TRUE(d->allowTextEdit);
    EXPECT_FALSE(d->wrap);
    // A missing label is derived from the name, whereas the empty label below is taken as given
    // and stays empty.
    EXPECT_EQ(add("three_lower_words", Variant(1.0f))->label, "Three lower words");
    EXPECT_EQ(add("empty_label", Variant(1.0f), "")->label, "");
}

TEST_F(DescriptionsTest, DuplicateNamesAreRefusedOnlyWithinAGroup) {
    PropertyDescription* first = add("enable_gi", Variant(true));
    ASSERT_NE(first, nullptr);
    // The second registration must return null and leave the first alone: the count stays 1 and
    // the default stays true.
    EXPECT_EQ(add("enable_gi", Variant(false)), nullptr);
    EXPECT_EQ(manager.groupDescriptions(manager.getGroupHandle("Test"))->count(), 1);
    EXPECT_TRUE(manager.findDescription(manager.getGroupHandle("Test"), "enable_gi")->defaultValue.asBool());

    PropertyDescriptionsManager::NewPropertyContext other;
    other.group = manager.getGroupHandle("Other");
    // The key joins group and name, so the same name in another group makes a separate
    // description.
    PropertyDescription* second = manager.addDescription(other, -1, "enable_gi", Variant(false), nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(manager.findDescription(other.group, "enable_gi"), second);
    // A null name is refused before anything is registered.
    EXPECT_EQ(manager.addDescription(other, -1, nullptr, Variant(false), nullptr), nullptr);
}

TEST_F(DescriptionsTest, LookupsOfUnknownNamesAndGroups) {
    add("known", Variant(int32_t(1)));
    EXPECT_EQ(manager.findDescription(manager.getGroupHandle("Test"), "unknown"), nullptr);
    // Asking for a handle makes the group known but gives it no list; that comes with its first
    // description. Hence both the lookup here and groupDescriptions below return null.
    EXPECT_EQ(manager.findDescription(manager.getGroupHandle("NoSuchGroup"), "known"), nullptr);
    EXPECT_EQ(manager.findDescription(nebx::InternedString(), "known"), nullptr);
    EXPECT_EQ(manager.groupDescriptions(manager.getGroupHandle("NoSuchGroup")), nullptr);
}

// Registration opens the limits to the whole range of the type and copies them to the slider, so a
// description that sets none of its own restricts nothing finite.
TEST_F(DescriptionsTest, DefaultsByType) {
    const PropertyDescription* i = add("i", Variant(int32_t(0)));
    EXPECT_EQ(i->minValue.asInt(), INT32_MIN);
    EXPECT_EQ(i->maxValue.asInt(), INT32_MAX);
    EXPECT_EQ(i->sliderMin.asInt(), INT32_MIN);
    EXPECT_EQ(i->sliderMax.asInt(), INT32_MAX);
    EXPECT_EQ(i->step.asInt(), 1);
    const PropertyDescription* f = add("f", Variant(0.0f));
    EXPECT_EQ(f->minValue.asFloat(), -FLT_MAX);
    EXPECT_EQ(f->sliderMax.asFloat(), FLT_MAX);
    EXPECT_EQ(f->step.asFloat(), 0.1f);
    const PropertyDescription* d = add("d", Variant(0.0));
    EXPECT_EQ(d->minValue.asDouble(), -DBL_MAX);
    EXPECT_EQ(d->maxValue.asDouble(), DBL_MAX);
    EXPECT_EQ(d->step.asDouble(), 0.1);
    // Types without a numeric range keep Empty limits, which setFromEditor takes as no limit.
    for (const Variant& def : {Variant(true), Variant::color(1, 1, 1), Variant::string("s")}) {
        // The static counter makes the names other0, other1 and other2; a repeated name would
        // return null and the checks below would dereference it.
        static int n = 0;
        const PropertyDescription* other = add(("other" + std::to_string(n++)).c_str(), def);
        EXPECT_TRUE(other->minValue.isEmpty());
        EXPECT_TRUE(other->maxValue.isEmpty());
        EXPECT_TRUE(other->sliderMin.isEmpty());
        EXPECT_TRUE(other->step.isEmpty());
    }
}

TEST_F(DescriptionsTest, UnitConverters) {
    PropertyDescription* angle = add("angle", Variant(0.0f));
    angle->setAngleUnits();
    // The bytes are a space and the degree sign in UTF-8.
    EXPECT_EQ(angle->suffix, " \xC2\xB0");
    // The float conversion rounds, so the comparison allows a small tolerance.
    EXPECT_NEAR(angle->toDisplay(Variant(3.1415927f)).asFloat(), 180.0f, 1e-4f);
    EXPECT_NEAR(angle->toStored(Variant(90.0f)).asFloat(), 1.5707964f, 1e-7f);
    EXPECT_EQ(angle->toStored(Variant(90.0f)).type(), VariantType::Float);

    PropertyDescription* angleD = add("angle_d", Variant(0.0));
    angleD->setAngleUnits();
    // Exact equality holds because the value is multiplied by 180 and then divided by 180; the
    // order of the operations matters here.
    EXPECT_EQ(angleD->toStored(Variant(180.0)).asDouble(), 3.141592653589793);
    EXPECT_EQ(angleD->toStored(Variant(180.0)).type(), VariantType::Double);

    // An integer gets the suffix but no converters, as those exist only for Float and Double.
    PropertyDescription* angleI = add("angle_i", Variant(int32_t(0)));
    angleI->setAngleUnits();
    EXPECT_EQ(angleI->suffix, " \xC2\xB0");
    EXPECT_EQ(angleI->toStored, nullptr);
    EXPECT_EQ(angleI->toDisplay, nullptr);

    PropertyDescription* turn = add("turn", Variant(0.0f));
    turn->setTurnUnits();
    // Half a turn is 180 degrees; these values are exact in binary, so no tolerance is needed.
    EXPECT_EQ(turn->toDisplay(Variant(0.5f)).asFloat(), 180.0f);
    EXPECT_EQ(turn->toStored(Variant(360.0f)).asFloat(), 1.0f);
    EXPECT_EQ(turn->suffix, " \xC2\xB0");

    PropertyDescription* percent = add("percent", Variant(0.0f));
    // The suffix is set before the units to show that setPercentUnits leaves it alone;
    // plain_percent below shows that it adds none either.
    percent->setSuffix(" %");
    percent->setPercentUnits();
    EXPECT_EQ(percent->suffix, " %");
    EXPECT_EQ(percent->toDisplay(Variant(0.5f)).asFloat(), 50.0f);
    EXPECT_EQ(percent->toStored(Variant(25.0f)).asFloat(), 0.25f);
    PropertyDescription* plainPercent = add("plain_percent", Variant(1.0f));
    plainPercent->setPercentUnits();
    EXPECT_TRUE(plainPercent->suffix.empty());
    EXPECT_EQ(plainPercent->toDisplay(Variant(1.0f)).asFloat(), 100.0f);

    PropertyDescription* meters = add("meters", Variant(0.0f));
    meters->setMeterSuffix();
    EXPECT_EQ(meters->suffix, " m");
    EXPECT_EQ(meters->toStored, nullptr);
    PropertyDescription* degrees = add("degrees", Variant(0.0f));
    degrees->setDegreeSuffix();
    EXPECT_EQ(degrees->suffix, " \xC2\xB0");
    EXPECT_EQ(degrees->toStored, nullptr);
}

TEST_F(DescriptionsTest, TextsItemsAndFilters) {
    PropertyDescription* d = add("mode", Variant(int32_t(0)));
    d->setTooltip("tip");
    d->setSuffix(" km");
    EXPECT_EQ(d->tooltip, "tip");
    // Null clears a text that was set before, rather than being ignored.
    d->setTooltip(nullptr);
    d->setSuffix(nullptr);
    EXPECT_TRUE(d->tooltip.empty());
    EXPECT_TRUE(d->suffix.empty());
    // An Int description counts as an enumeration only once it has an item.
    EXPECT_FALSE(d->isEnumeration());
    d->addEnumValue("Off", 0, nullptr);
    d->addEnumValue("Reprojection", 2, "reproj");
    // A null label still adds the item, with an empty text, so the count reaches 3.
    d->addEnumValue(nullptr, 5, "five");
    EXPECT_TRUE(d->isEnumeration());
    ASSERT_EQ(d->enumValues.count(), 3);
    EXPECT_EQ(d->enumValues[1].value, 2);
    EXPECT_EQ(d->enumValues[1].key, "reproj");
    EXPECT_TRUE(d->enumValues[0].key.empty());
    EXPECT_TRUE(d->enumValues[2].label.empty());
    // Comparing addresses shows that the stored item is returned, not a copy.
    EXPECT_EQ(d->findEnumValue(2), &d->enumValues[1]);
    EXPECT_EQ(d->findEnumValue(1), nullptr);

    PropertyDescription* copy = add("copy", Variant(int32_t(0)));
    // This item must be gone after the copy, which replaces the list instead of extending it.
    copy->addEnumValue("Stale", 9, nullptr);
    copy->copyEnumValues(*d);
    ASSERT_EQ(copy->enumValues.count(), 3);
    EXPECT_EQ(copy->enumValues[1].label, "Reprojection");
    EXPECT_FALSE(copy->anyInteger);
    // A list that takes any integer hands that on with its items.
    d->anyInteger = true;
    copy->copyEnumValues(*d);
    EXPECT_TRUE(copy->anyInteger);

    PropertyDescription* path = add("path", Variant::string(""));
    EXPECT_FALSE(path->isFilePath());
    path->addFileFilter("*.exr");
    // Null and empty patterns are dropped, so four calls leave two filters and "*.hdr" is at index
    // 1.
    path->addFileFilter(nullptr);
    path->addFileFilter("");
    path->addFileFilter("*.hdr");
    ASSERT_EQ(path->fileFilters.count(), 2);
    EXPECT_EQ(path->fileFilters[1], "*.hdr");
    EXPECT_TRUE(path->isFilePath());
}

TEST_F(DescriptionsTest, TooltipsPerVariant) {
    PropertyDescription* d = add("intensity", Variant(1.0f));
    d->setTooltip("own");
    d->variantTexts.setCount(3);
    // Entry 0 has a tooltip switched on, yet index 0 must still give the description's own.
    d->variantTexts[0].tooltip = "entry zero";
    d->variantTexts[0].useTooltip = true;
    // This entry has a text but leaves useTooltip false, so index 1 falls back as well.
    d->variantTexts[1].tooltip = "not used";
    d->variantTexts[2].tooltip = "lumens";
    d->variantTexts[2].useTooltip = true;
    EXPECT_TRUE(d->variantTexts[1].useSuffix);
    EXPECT_FALSE(d->variantTexts[1].useTooltip);
    EXPECT_EQ(d->getTooltip(0), "own");
    EXPECT_EQ(d->getTooltip(1), "own");
    EXPECT_EQ(d->getTooltip(2), "lumens");
    // With three entries, index 3 is the first one past the end.
    EXPECT_EQ(d->getTooltip(3), "own");
    EXPECT_EQ(d->getTooltip(-1), "own");
}
