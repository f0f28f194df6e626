// The scatter objects' key table as data: it reads whole, its keys are unique and in the order the
// editor needs, and its item labels follow the label rule; and a scatter object's percent and
// angle properties show their shown units.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <string>

#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/scene/scatter_object.h"
#include "src/ui/editors/testdata/scatter_editor_fixture.h"

namespace kestrix {
namespace {

using testing::ScatterKey;
using testing::scatterKeys;

// Walks the cached table from the front and gives null for a key that is not in it. The pointer
// leads into the static vector behind scatterKeys(), so it stays valid until the program ends.
const ScatterKey* keyOf(const char* key) {
    for (const ScatterKey& k : scatterKeys())
        if (k.key == key) return &k;
    return nullptr;
}

// Reads the file anew instead of taking scatterKeys(), which passes no error string and would lose
// the reason for a failed read.
TEST(ScatterKeys, TheTableReadsWholeWithUniqueKeysOfKnownKinds) {
    std::string error;
    const std::vector<ScatterKey> keys = testing::readScatterKeys(testing::scatterKeyTablePath(), &error);
    ASSERT_TRUE(error.empty()) << error;
    // 5 common, 4 spline, 16 surface, 3 volume, 10 + 11 + 11 transform and 5 area keys.
    EXPECT_EQ(keys.size(), 65u);
    std::set<std::string> seen;
    for (const ScatterKey& k : keys) {
        // The second member of insert's result is false when the key is already in the set, so a
        // duplicate fails at its second occurrence and is named there.
        EXPECT_TRUE(seen.insert(k.key).second) << k.key;
        EXPECT_FALSE(k.label.empty()) << k.key;
        // Compares two truth values, so an enum without items fails just as a key of another kind
        // with items does.
        EXPECT_EQ(k.kind == "enum", !k.items.empty()) << k.key;
    }
    // The groups come in the editor's page order.
    EXPECT_EQ(keys.front().key, "common.scatteringSelection");
    // Index 5 follows the five common keys at 0 to 4. A key added to the common group moves this
    // index as well as the total of 65.
    EXPECT_EQ(keys[5].key, "splineScattering.spacing");
    EXPECT_EQ(keys.back().key, "areaIncExc.projection");
}

TEST(ScatterKeys, ABrokenTableIsReportedWithItsLine) {
    const std::string path = ::testing::TempDir() + "/broken_scatter_keys.txt";
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"a.b | Label | colour | 1 | - | -\n", ":1: unknown kind colour"},
        {"# comment\na.b | Label | int | x | - | -\n", ":2: the default is not a number"},
        {"a.b | Label | int | 1 | 1 ... | -\n", ":1: bad limits"},
        {"a.b | Label | int | 1 | - | min 2\n", ":1: bad slider range"},
        {"a.b | Label | int | 1 | -\n", ":1: a key line has six fields"},
        {"items a.b | 1 One\n", ":1: items of an unknown enumeration"},
        {"a.b | Label | enum | 1 | - | -\nitems a.b | One\n", ":2: an item reads 'value label'"},
    };
    for (const Case& c : cases) {
        // The unnamed stream is destroyed at the end of this statement, which writes out and
        // closes the file before it is read. Opening it truncates, so nothing of the previous case
        // remains.
        std::ofstream(path) << c.text;
        std::string error;
        // An error anywhere must give back no keys at all, even when an earlier line was good, as
        // in the last case, where the enum line before the bad items line is well formed.
        EXPECT_TRUE(testing::readScatterKeys(path, &error).empty()) << c.text;
        // Looks for the text within the message, so whatever else the message says does not matter
        // here.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    std::string error;
    EXPECT_TRUE(testing::readScatterKeys(path + ".missing", &error).empty());
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

// Enumeration items are labelled from the configuration's item names by the label rule.
TEST(ScatterKeys, ItemLabelsFollowTheLabelRule) {
    const std::pair<const char*, std::vector<const char*>> names[] = {
        {"common.scatteringSelection", {"2D", "3D"}},
        {"surfaceScattering.mode", {"Random", "Uv"}},
        {"surfaceScattering.uvScattering.pattern", {"Grid", "RunningGrid", "HexagonalGrid"}},
        {"surfaceScattering.slopeLimitation.upMode", {"Local", "World"}},
        {"areaIncExc.projection", {"X", "Y", "Z"}},
    };
    for (const auto& [key, itemNames] : names) {
        const ScatterKey* k = keyOf(key);
        ASSERT_TRUE(k) << key;
        // Stops on a different count, because the loop below uses one index for both lists.
        ASSERT_EQ(k->items.size(), itemNames.size()) << key;
        for (size_t i = 0; i < itemNames.size(); ++i)
            EXPECT_EQ(k->items[i].second, nebx::makeLabelFromName(itemNames[i]).c_str()) << key;
    }
    // An item's value is not its position: the second pattern, at index 1, has the value 6. Code
    // that holds a stored value must search the items for it and not index with it.
    EXPECT_EQ(keyOf("surfaceScattering.uvScattering.pattern")->items[1].first, 6);
    // Field names without a label of their own.
    EXPECT_STREQ(nebx::makeLabelFromName("avoidCollisions").c_str(), "Avoid collisions");
    EXPECT_STREQ(nebx::makeLabelFromName("x").c_str(), "X");
}

TEST(ScatterKeys, PercentAndAngleKeysShowTheirShownUnits) {
    testing::SceneWithObjects scene(0);
    nebx::MorvekScatterEx& scatter = *scene.scatter();
    auto prop = [&scatter](const char* key) { return scatter.properties().findProperty(key); };
    struct Case {
        const char* key;
        const char* label;
        double shown;
        const char* suffix;
    };
    // The shown column is the default after conversion for display. The percent keys carry their
    // unit in the label and have an empty suffix, while the angles have the degree sign as suffix.
    const Case cases[] = {
        {"common.collisionDetection.strictness", "Spacing [%]", 100, ""},
        {"surfaceScattering.uvScattering.spacing.u", "Spacing U [%]", 10, ""},
        {"surfaceScattering.uvScattering.offset.u", "Offset U [%]", 50, ""},
        {"surfaceScattering.slopeLimitation.upToNormalAngleFrom", "Min slope angle", 0, " \u00b0"},
        {"surfaceScattering.slopeLimitation.upToNormalAngleTo", "Max slope angle", 180, " \u00b0"},
        {"transforms.rotation.to.z", "Max Z", 360, " \u00b0"},
        {"common.instanceCountLimit", "Max. instances", 1000000, ""},
    };
    for (const Case& c : cases) {
        const nebx::Property* p = prop(c.key);
        ASSERT_TRUE(p) << c.key;
        const nebx::PropertyDescription& d = p->description();
        EXPECT_STREQ(d.label.c_str(), c.label);
        EXPECT_STREQ(d.suffix.c_str(), c.suffix) << c.key;
        // A description without toDisplay shows its stored value unchanged, so the conversion is
        // called only where there is one.
        const nebx::Variant shown = d.toDisplay ? d.toDisplay(p->value()) : p->value();
        // The description's type picks the accessor: the instance limit is read as an integer, the
        // percentages and angles as floats. The tolerance below takes up the rounding of the float
        // conversions.
        const double value = d.type == nebx::VariantType::Int ? shown.asInt() : shown.asFloat();
        EXPECT_NEAR(value, c.shown, 1e-3) << c.key;
    }
    // Typed 250 % is stored as 2.5.
    nebx::Property* strictness = prop("common.collisionDetection.strictness");
    // setFromEditor takes the number in shown units and getFloat returns the stored one, so 250
    // divided by 100 gives 2.5.
    strictness->setFromEditor(nebx::Variant(250.0f));
    EXPECT_NEAR(strictness->getFloat(), 2.5f, 1e-6f);
    // Stored angles are in radians: the property that shows 180 above holds pi.
    EXPECT_NEAR(prop("surfaceScattering.slopeLimitation.upToNormalAngleTo")->getFloat(), float(M_PI), 1e-6f);
}

}  // namespace
}  // namespace kestrix
