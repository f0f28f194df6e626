// The scatter editor's key table against the scatter objects' real descriptions, key by key: the
// label, the kind (percent and angle by their converters), the stored default, the limits and the
// slider in shown units, and the enumeration items with their labels.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "sources/VerrinLib/lib.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/scene/scatter_property_descriptions.h"
#include "src/scene/scene.h"
#include "src/ui/editors/testdata/scatter_keys.h"

namespace scatter_descriptions_key_table_test {

using kestrix::testing::ScatterKey;
using nebx::PropertyDescription;
using nebx::Variant;
using nebx::VariantType;

// Builds the scatter descriptions in a manager local to the test and looks up each row of the key
// table there by group and key name. A first pass compares label, kind, default and, for numeric
// kinds, the limits and slider; a second pass compares the items of the enumerations. The helpers
// reduce a description to the table's terms: a kind word and plain doubles. The fixture starts the
// library once before the suite's tests and shuts it down after them.
class ScatterDescriptionsKeyTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Verrin::Lib::startup(); }
    static void TearDownTestSuite() { Verrin::Lib::shutdown(); }
};

// Enumerations are tested first, so they are never reported by their value type. A float's
// converter is recognised by probing it: 1 shown as 100 is a percentage, pi shown as 180 with the
// degree suffix an angle. A radian converter shows 1 as about 57.3, so it falls past the
// percentage probe.
std::string kindOf(const PropertyDescription& d) {
    if (d.isEnumeration()) return "enum";
    if (d.type == VariantType::Int) return "int";
    if (d.type == VariantType::Bool) return "bool";
    if (d.type != VariantType::Float) return "other";
    if (!d.toDisplay) return "float";
    if (std::fabs(d.toDisplay(Variant(1.0f)).asFloat() - 100.0f) < 1e-4f) return "percent";
    if (std::fabs(d.toDisplay(Variant(3.1415927f)).asFloat() - 180.0f) < 1e-3f && d.suffix == " \u00b0")
        return "angle";
    return "converted";
}

double number(const Variant& v) {
    switch (v.type()) {
        case VariantType::Int:
            return v.asInt();
        case VariantType::Bool:
            return v.asBool() ? 1 : 0;
        default:
            return v.asFloat();
    }
}

// The tolerance is relative above 1 and absolute below: 250 allows 2.5e-4, 0.5 allows 1e-6. Limits
// as large as FLT_MAX need the relative part.
void expectClose(double got, double want, const std::string& what) {
    EXPECT_NEAR(got, want, std::max(1e-6, std::fabs(want) * 1e-6)) << what;
}

TEST_F(ScatterDescriptionsKeyTable, EveryKeyOfTheTableIsADescriptionAsTheEditorShowsIt) {
    std::string error;
    const std::vector<ScatterKey> table =
        kestrix::testing::readScatterKeys(KESTRIX_SCATTER_KEY_TABLE, &error);
    ASSERT_TRUE(error.empty()) << error;
    // A fixed count, so that a table read short can't pass by checking fewer keys.
    ASSERT_EQ(table.size(), 65u);
    nebx::PropertyDescriptionsManager manager;
    nebx::Scene::createMorvekScatterPropertyDescs(manager);
    const nebx::InternedString group = nebx::scatterDescriptionGroup();
    for (const ScatterKey& key : table) {
        SCOPED_TRACE(key.key);
        const PropertyDescription* d = manager.findDescription(group, key.key.c_str());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(std::string(d->label.c_str()), key.label);
        EXPECT_EQ(kindOf(*d), key.kind);
        expectClose(number(d->defaultValue), key.defaultValue, "default");
        if (key.kind == "bool" || key.kind == "enum") continue;
        const bool isInt = d->type == VariantType::Int;
        // A limit the table leaves out stands for the type's full range.
        const double fullLo = isInt ? double(INT32_MIN) : -double(FLT_MAX);
        const double fullHi = isInt ? double(INT32_MAX) : double(FLT_MAX);
        const double lo = key.hasMin ? key.minValue : fullLo;
        const double hi = key.hasMax ? key.maxValue : fullHi;
        expectClose(number(d->minValue), lo, "lower limit");
        expectClose(number(d->maxValue), hi, "upper limit");
        // Without a slider in the table, the slider must span the limits: a float with minimum 0
        // and no maximum expects 0 to FLT_MAX.
        expectClose(number(d->sliderMin), key.hasSlider ? key.sliderMin : lo, "slider minimum");
        expectClose(number(d->sliderMax), key.hasSlider ? key.sliderMax : hi, "slider maximum");
    }
    for (const ScatterKey& key : table) {
        if (key.kind != "enum") continue;
        SCOPED_TRACE(key.key);
        const PropertyDescription* d = manager.findDescription(group, key.key.c_str());
        ASSERT_NE(d, nullptr);
        std::vector<std::pair<int32_t, std::string>> items;
        for (const nebx::EnumValue& e : d->enumValues) items.emplace_back(e.value, e.label.c_str());
        // Vector equality, so the order of the items counts as well as their values and labels.
        EXPECT_EQ(items, key.items);
    }
    nebx::forgetScatterPropertyGroup(&manager);
}

}  // namespace scatter_descriptions_key_table_test
