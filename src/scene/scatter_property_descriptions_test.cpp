/*
 * Checks the scatter description group and the copying of its properties into a configuration.
 * Each test gets its own manager, which SetUp fills and TearDown takes out of the registration
 * again, because that registration is shared by the whole program. Tests of the descriptions read
 * them by key; tests of behaviour make a ScatterOwner, change its properties and look at the
 * enabled flags or at a configuration the list was copied into. The library is started once for
 * the suite, before a configuration is made.
 */
#include "src/scene/scatter_property_descriptions.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "sources/ScatterCore/scatter_configuration.h"
#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_list.h"
#include "src/properties/property_owner.h"
#include "src/scene/scatter_property_bridge.h"
#include "src/scene/scene.h"

namespace scatter_property_descriptions_test {

using nebx::InternedString;
using nebx::Property;
using nebx::PropertyDescription;
using nebx::PropertyDescriptionsManager;
using nebx::PropertyOwner;
using nebx::Variant;
using nebx::VariantType;

constexpr float kPi = 3.1415927f;

// Constructs the same native type that the group was built from, so the keys agree. Each call
// gives a separate object holding the defaults, and the library must be running.
Verrin::GenericDataObject newConfiguration() {
    return Verrin::GenericDataObject::construct(
        Verrin::DataObjects::TypeDatabase::lookupNativeGroupDefinition(
            Verrin::TypeIndex::of<Verrin::Scatter::UserConfigData>()));
}

template <class T>
T valueAt(const Verrin::GenericDataObject& config, const char16_t* key) {
    // Stays zero if the visitor is not called, so a check against a nonzero number also shows that
    // the key was found.
    T value{};
    config.visitProperty(Verrin::String(key),
                         [&](const Verrin::GenericProperty& p) { value = p.getValueAs<T>(); });
    return value;
}

// Reads an enumeration leaf as its bare number, without naming the native enumeration type. Meant
// for 4-byte enumerations only, as the cast below does not check the type.
int32_t enumAt(const Verrin::GenericDataObject& config, const char16_t* key) {
    // No enumeration read here has an item numbered -1, so a visitor that is not called makes the
    // check fail.
    int32_t value = -1;
    config.visitProperty(Verrin::String(key), [&](const Verrin::GenericProperty& p) {
        value = *static_cast<const int32_t*>(p.getValue());
    });
    return value;
}

// A scatter object's properties as a scatter object makes them: one per description, reset to
// their defaults (which runs every change handler once).
class ScatterOwner : public PropertyOwner {
public:
    // The group has to be registered first, since the base class takes its handle from the shared
    // registration.
    explicit ScatterOwner(PropertyDescriptionsManager& manager)
        : PropertyOwner(nebx::scatterDescriptionGroup()) {
        // The cache array's null initializer has run by now, before the constructor's body, so the
        // pointers filled in here are not wiped.
        manager.createProperties(group(), properties(), cache);
        // Comes after all properties exist: the handlers it runs look up other properties by key
        // and skip those they do not find.
        properties().resetToDefaults();
    }
    Property& prop(const char* key) {
        Property* p = properties().findProperty(key);
        // Throwing fails the one test with the key in the message, where a null pointer would
        // crash the whole run.
        if (!p) throw std::runtime_error(std::string("no property ") + key);
        return *p;
    }
    // Must have a place for each slot, because the descriptions carry offsets into this array; the
    // highest slot is 5, the projection's.
    Property* cache[nebx::kScatterCacheSlotCount] = {};
};

class ScatterDescriptions : public ::testing::Test {
protected:
    // Building the group looks up the configuration's type, which exists only after startup, so
    // this has to come before the first SetUp.
    static void SetUpTestSuite() { Verrin::Lib::startup(); }
    static void TearDownTestSuite() { Verrin::Lib::shutdown(); }
    void SetUp() override {
        nebx::Scene::createMorvekScatterPropertyDescs(manager);
        group = nebx::scatterDescriptionGroup();
    }
    // The manager is a member and is destroyed after this, so the registration must let go of its
    // pointer first.
    void TearDown() override { nebx::forgetScatterPropertyGroup(&manager); }

    // The reference points into the manager and is good for the length of the test.
    const PropertyDescription& desc(const char* key) const {
        const PropertyDescription* d = manager.findDescription(group, key);
        if (!d) throw std::runtime_error(std::string("no description ") + key);
        return *d;
    }
    // Turns a stored value into the number a user sees. A description without a converter shows
    // the value as stored.
    static double shown(const PropertyDescription& d, const Variant& stored) {
        const Variant v = d.toDisplay ? d.toDisplay(stored) : stored;
        return v.type() == VariantType::Int    ? v.asInt()
               : v.type() == VariantType::Bool ? v.asBool()
                                               : v.asFloat();
    }
    // Bounds are kept in shown units already, so unlike the default they must not go through the
    // converter.
    static double bound(const Variant& v) { return v.type() == VariantType::Int ? v.asInt() : v.asFloat(); }

    // The test framework makes a new fixture object for each test, so no test sees descriptions
    // that another one added.
    PropertyDescriptionsManager manager;
    InternedString group;
};

// The sum behind the group's count: 38 keys listed here, 3 times 14 transform leaves, one extra
// leaf each for rotation and scale, and 5 area settings make 87.
std::vector<std::string> expectedOrder() {
    std::vector<std::string> keys = {
        "enabled",
        "common.instanceCountLimit",
        "common.seed",
        "common.scatteringSelection",
        "common.collisionDetection.avoidCollisions",
        "common.collisionDetection.strictness",
        "common.cameraClipping.enabled",
        "common.cameraClipping.mode",
        "common.cameraClipping.extendView",
        "common.cameraClipping.nearFarClipping.enabled",
        "common.cameraClipping.nearFarClipping.nearDistance",
        "common.cameraClipping.nearFarClipping.farDistance",
        "common.displayMode",
        "common.iconSize",
        "splineScattering.spacing",
        "splineScattering.jitter",
        "splineScattering.offset",
        "splineScattering.followAmount",
        "surfaceScattering.mode",
        "surfaceScattering.randomScattering.useDensity",
        "surfaceScattering.randomScattering.instanceCount",
        "surfaceScattering.randomScattering.edgeSize",
        "surfaceScattering.uvScattering.pattern",
        "surfaceScattering.uvScattering.mapChannel",
        "surfaceScattering.uvScattering.planarMapping",
        "surfaceScattering.uvScattering.spacing.u",
        "surfaceScattering.uvScattering.spacing.v",
        "surfaceScattering.uvScattering.jitter.u",
        "surfaceScattering.uvScattering.jitter.v",
        "surfaceScattering.uvScattering.offset.u",
        "surfaceScattering.uvScattering.offset.v",
        "surfaceScattering.uvScattering.uvLock",
        "surfaceScattering.slopeLimitation.upMode",
        "surfaceScattering.slopeLimitation.upToNormalAngleFrom",
        "surfaceScattering.slopeLimitation.upToNormalAngleTo",
        "volumeRandomScattering.useDensity",
        "volumeRandomScattering.instanceCount",
        "volumeRandomScattering.edgeSize",
    };
    for (const char* part : {"translation", "rotation", "scale"}) {
        const std::string p = std::string("transforms.") + part;
        for (const char* leaf :
             {".stepAxes.x", ".stepAxes.y", ".stepAxes.z", ".mapAxes.x", ".mapAxes.y", ".mapAxes.z",
              ".mapMode", ".from.x", ".from.y", ".from.z", ".to.x", ".to.y", ".to.z", ".stepSize"})
            keys.push_back(p + leaf);
        // The extra leaf follows the step size in its group; translation has none.
        if (std::string(part) == "rotation") keys.push_back(p + ".normalAlignment");
        if (std::string(part) == "scale") keys.push_back(p + ".uniform");
    }
    for (const char* key : {"areaIncExc.near", "areaIncExc.far", "areaIncExc.scale", "areaIncExc.density",
                            "areaIncExc.projection"})
        keys.push_back(key);
    return keys;
}

TEST_F(ScatterDescriptions, TheGroupHoldsEveryDescriptionInItsOrder) {
    const auto* all = manager.groupDescriptions(group);
    // An ASSERT, as the loop below dereferences the pointer and must not run on null.
    ASSERT_NE(all, nullptr);
    std::vector<std::string> keys;
    for (const PropertyDescription* d : *all) keys.push_back(d->name.c_str());
    // Comparing whole lists catches a missing, an extra or a misplaced key at once and prints both
    // lists.
    EXPECT_EQ(keys, expectedOrder());
    EXPECT_EQ(int(keys.size()), nebx::kScatterPropertyCount);
}

// A second registration leaves the group as it is.
TEST_F(ScatterDescriptions, ASecondRegistrationAddsNothing) {
    // SetUp has registered this manager already, so this call takes the early return: nothing is
    // added, and no bound is scaled again.
    nebx::Scene::createMorvekScatterPropertyDescs(manager);
    EXPECT_EQ(manager.groupDescriptions(group)->count(), nebx::kScatterPropertyCount);
    EXPECT_EQ(nebx::scatterPropertyManager(), &manager);
}

// An expected description as the user sees it: default, limits and slider are in shown units, so
// strictness has 100 where 1.0 is stored.
struct Row {
    const char* key;
    const char* label;
    VariantType type;
    double shownDefault;
    // Not compared for Bool rows, which fill these columns with 0.
    double lo, hi;              // limits, shown
    double sliderLo, sliderHi;  // shown
    const char* suffix;
};
// Stands for an open end, which has to come through the percent and degree scaling unchanged.
constexpr double kF = FLT_MAX;
// The largest int32. As a double it can be negated and lowered by 1 to give the smallest int32
// without overflow.
constexpr double kI = 2147483647.0;

TEST_F(ScatterDescriptions, TellingRowsShowTheirLabelsDefaultsAndRanges) {
    // Chosen to cover each way a range comes about. Strictness has limits scaled from 0.01 and 100
    // to 1 and 10000, and a slider from the table. Offset U keeps open limits beside a slider of
    // -100 to 100. The projection's limits come from its items, while its slider keeps the full
    // int range.
    const Row rows[] = {
        {"enabled", "Enabled", VariantType::Bool, 1, 0, 0, 0, 0, ""},
        {"common.instanceCountLimit", "Max. instances", VariantType::Int, 1000000, 0, 150000000, 0, 150000000,
         ""},
        {"common.seed", "Random seed", VariantType::Int, 1, 1, 31337, 1, 31337, ""},
        {"common.collisionDetection.strictness", "Spacing [%]", VariantType::Float, 100, 1, 10000, 1, 200,
         ""},
        {"surfaceScattering.randomScattering.instanceCount", "Instance count", VariantType::Int, 1000, 0, kI,
         0, 1000, ""},
        {"surfaceScattering.uvScattering.spacing.u", "Spacing U [%]", VariantType::Float, 10, 0.01, kF, 1,
         100, ""},
        {"surfaceScattering.uvScattering.jitter.v", "Jitter V [%]", VariantType::Float, 0, 0, 200, 0, 200,
         ""},
        {"surfaceScattering.uvScattering.offset.u", "Offset U [%]", VariantType::Float, 50, -kF, kF, -100,
         100, ""},
        {"surfaceScattering.slopeLimitation.upToNormalAngleFrom", "Min slope angle", VariantType::Float, 0, 0,
         180, 0, 180, " \u00b0"},
        {"surfaceScattering.slopeLimitation.upToNormalAngleTo", "Max slope angle", VariantType::Float, 180, 0,
         180, 0, 180, " \u00b0"},
        {"transforms.rotation.to.z", "Max Z", VariantType::Float, 360, -kF, kF, 0, 360, " \u00b0"},
        {"transforms.rotation.stepSize", "Stepping angle", VariantType::Float, 0, -kF, kF, 0, 360, " \u00b0"},
        {"transforms.translation.from.x", "Min X", VariantType::Float, 0, -kF, kF, -500, 500, ""},
        {"transforms.scale.to.y", "Max Y", VariantType::Float, 1, -kF, kF, 0, 5, ""},
        {"transforms.scale.stepAxes.z", "Z", VariantType::Bool, 1, 0, 0, 0, 0, ""},
        {"common.displayMode", "Display mode", VariantType::Int, 3, 0, 5, -kI - 1, kI, ""},
        {"volumeRandomScattering.edgeSize", "Cube vol.", VariantType::Float, 10, 0.000001, kF, 5, 100, ""},
        {"areaIncExc.near", "Near", VariantType::Float, 0, 0, kF, 0, 100, ""},
        {"areaIncExc.density", "Density", VariantType::Float, 1, 0, 1, 0, 1, ""},
        {"areaIncExc.projection", "Projection", VariantType::Int, 2, 0, 2, -kI - 1, kI, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        const PropertyDescription& d = desc(r.key);
        EXPECT_STREQ(d.label.c_str(), r.label);
        EXPECT_EQ(d.type, r.type);
        EXPECT_STREQ(d.suffix.c_str(), r.suffix);
        // Grows with the value, because converted floats are only accurate relative to their size:
        // 0.0036 for an angle of 360, but 0.00001 for a default of 0.
        const double tolerance = 1e-5 * std::max(1.0, std::fabs(r.shownDefault));
        EXPECT_NEAR(shown(d, d.defaultValue), r.shownDefault, tolerance);
        if (r.type == VariantType::Bool) continue;
        // Relative for the same reason. An open end that had been scaled to infinity would still
        // fail, as its distance from FLT_MAX is infinite.
        const auto near = [](double got, double want) {
            EXPECT_NEAR(got, want, std::max(1e-6, std::fabs(want) * 1e-6));
        };
        near(bound(d.minValue), r.lo);
        near(bound(d.maxValue), r.hi);
        near(bound(d.sliderMin), r.sliderLo);
        near(bound(d.sliderMax), r.sliderHi);
    }
}

TEST_F(ScatterDescriptions, ConvertersShowPercentAndDegreesAndStoreBack) {
    const PropertyDescription& strictness = desc("common.collisionDetection.strictness");
    EXPECT_FLOAT_EQ(strictness.toDisplay(Variant(1.0f)).asFloat(), 100.0f);
    // 250 lies beyond the slider's end of 200: the converters only scale and do not hold a value
    // to a range.
    EXPECT_FLOAT_EQ(strictness.toStored(Variant(250.0f)).asFloat(), 2.5f);
    const PropertyDescription& angle = desc("transforms.rotation.from.x");
    // The angle is a float and so only near pi, hence a tolerance instead of an exact 180.
    EXPECT_NEAR(angle.toDisplay(Variant(kPi)).asFloat(), 180.0f, 1e-4);
    EXPECT_NEAR(angle.toStored(Variant(90.0f)).asFloat(), kPi / 2, 1e-6);
    // Lengths and plain numbers are shown as stored.
    EXPECT_EQ(desc("common.iconSize").toDisplay, nullptr);
    EXPECT_EQ(desc("transforms.scale.from.x").toDisplay, nullptr);
}

// One string per item, made of number, label and key, so that a single comparison covers all three
// and the order.
std::vector<std::string> itemsOf(const PropertyDescription& d) {
    std::vector<std::string> items;
    for (const nebx::EnumValue& e : d.enumValues)
        items.push_back(std::to_string(e.value) + " " + e.label.c_str() + " " + e.key.c_str());
    return items;
}

TEST_F(ScatterDescriptions, EnumerationsOfferTheirItemsWithDerivedLabels) {
    using Items = std::vector<std::string>;
    // The "1D" item is absent because the build removes it.
    EXPECT_EQ(itemsOf(desc("common.scatteringSelection")), (Items{"66 2D 2D", "67 3D 3D"}));
    EXPECT_EQ(itemsOf(desc("surfaceScattering.mode")), (Items{"26 Random Random", "27 Uv Uv"}));
    // The labels are derived from the keys: "RunningGrid" becomes "Running grid". The numbers are
    // the configuration's own and need not start at 0.
    EXPECT_EQ(itemsOf(desc("surfaceScattering.uvScattering.pattern")),
              (Items{"5 Grid Grid", "6 Running grid RunningGrid", "7 Hexagonal grid HexagonalGrid"}));
    EXPECT_EQ(itemsOf(desc("common.displayMode")),
              (Items{"0 None None", "1 Dot Dot", "2 Box Box", "3 Wire box WireBox", "4 Full Full",
                     "5 Point cloud PointCloud"}));
    EXPECT_EQ(itemsOf(desc("transforms.scale.mapMode")),
              (Items{"0 Map fixed MapFixed", "1 Random amount RandomAmount", "2 Legacy Legacy"}));
    EXPECT_EQ(itemsOf(desc("areaIncExc.projection")), (Items{"0 X x", "1 Y y", "2 Z z"}));
    // The default has to be one of the items left after the removal.
    EXPECT_EQ(desc("common.scatteringSelection").defaultValue.asInt(), 66);
}

// A scene-changes file's number that names no item is refused on load, with the warning of a
// value out of range, rather than kept and then silently dropped for the default; the items'
// numbers and keys still read.
TEST_F(ScatterDescriptions, AnEnumerationReadsOnlyTheNumbersOfItsItems) {
    // One read from JSON. For a refused number, the value is the one the read leaves behind, which
    // is the description's default.
    struct Case {
        const char* key;
        const char* json;
        nebx::JsonReadResult result;
        int32_t value;
    };
    // The refused numbers include those just past an end, such as 28 after 27 and -1 before 0, as
    // well as small ones like 1 for the surface mode, whose items start at 26. A quoted text is
    // matched against the item keys.
    const Case cases[] = {
        {"surfaceScattering.mode", "27", nebx::JsonReadResult::Read, 27},
        {"surfaceScattering.mode", "\"Uv\"", nebx::JsonReadResult::Read, 27},
        {"surfaceScattering.mode", "1", nebx::JsonReadResult::OutOfRange, 26},
        {"surfaceScattering.mode", "28", nebx::JsonReadResult::OutOfRange, 26},
        {"common.scatteringSelection", "67", nebx::JsonReadResult::Read, 67},
        {"common.scatteringSelection", "68", nebx::JsonReadResult::OutOfRange, 66},
        {"surfaceScattering.uvScattering.pattern", "7", nebx::JsonReadResult::Read, 7},
        {"surfaceScattering.uvScattering.pattern", "0", nebx::JsonReadResult::OutOfRange, 5},
        {"common.displayMode", "-1", nebx::JsonReadResult::OutOfRange, 3},
        {"areaIncExc.projection", "3", nebx::JsonReadResult::OutOfRange, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.json);
        rapidjson::Document json;
        // The text is a bare number or string, not an object, just as it would stand behind its
        // key in a file.
        json.Parse(c.json);
        ASSERT_FALSE(json.HasParseError());
        // Starts out empty, so a default found in it afterwards was put there by the read.
        Variant value;
        EXPECT_EQ(desc(c.key).readJson(value, json), c.result);
        // Compared for refused numbers too: 28 for the surface mode has to leave 26, not the
        // nearest item 27.
        EXPECT_EQ(value.asInt(), c.value);
    }
}

TEST_F(ScatterDescriptions, TheCachedPropertiesSitInTheirSlots) {
    ScatterOwner owner(manager);
    EXPECT_EQ(owner.properties().count(), nebx::kScatterPropertyCount);
    // Compares addresses: the cache must point at the very property in the list, not at an equal
    // one.
    EXPECT_EQ(owner.cache[nebx::kScatterEnabled], &owner.prop("enabled"));
    EXPECT_EQ(owner.cache[nebx::kScatterAreaNear], &owner.prop("areaIncExc.near"));
    EXPECT_EQ(owner.cache[nebx::kScatterAreaProjection], &owner.prop("areaIncExc.projection"));
    EXPECT_TRUE(owner.prop("enabled").getBool());
    EXPECT_EQ(nebx::scatterObjectOfProperty(owner.prop("areaIncExc.far")), &owner);
    // An owner from another group, to show that having an owner is not enough.
    PropertyOwner other(manager.getGroupHandle("Light"));
    PropertyDescriptionsManager::NewPropertyContext context;
    context.group = other.group();
    // Carries the same name, "enabled", so only the owner's group can tell it from a scatter
    // property. The offset -1 gives it no place in a cache.
    Property foreign(*manager.addDescription(context, -1, "enabled", Variant(true), nullptr), &other);
    EXPECT_EQ(nebx::scatterObjectOfProperty(foreign), nullptr);
}

// Which keys are enabled: the surface mode, area density and UV lock, and the uniform scale.
TEST_F(ScatterDescriptions, HandlersEnableWhatTheChosenModesUse) {
    // Making the owner resets the properties, which runs the handlers, so the first checks see
    // states the handlers set from the defaults.
    ScatterOwner o(manager);
    const char* randomKeys[] = {"surfaceScattering.randomScattering.instanceCount",
                                "surfaceScattering.randomScattering.useDensity"};
    const char* uKeys[] = {
        "surfaceScattering.uvScattering.pattern",       "surfaceScattering.uvScattering.mapChannel",
        "surfaceScattering.uvScattering.planarMapping", "surfaceScattering.uvScattering.spacing.u",
        "surfaceScattering.uvScattering.jitter.u",      "surfaceScattering.uvScattering.offset.u",
        "surfaceScattering.uvScattering.uvLock"};
    const char* vKeys[] = {"surfaceScattering.uvScattering.spacing.v",
                           "surfaceScattering.uvScattering.jitter.v",
                           "surfaceScattering.uvScattering.offset.v"};
    const char* scaleKeys[] = {"transforms.scale.from.y",     "transforms.scale.to.y",
                               "transforms.scale.from.z",     "transforms.scale.to.z",
                               "transforms.scale.stepAxes.y", "transforms.scale.stepAxes.z"};
    // Takes the length separately because an array passed this way loses it; the number given must
    // match the array. The text tells which step failed.
    auto expectEnabled = [&](const char* const* keys, size_t n, bool enabled, const char* when) {
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(o.prop(keys[i]).isEnabled(), enabled) << keys[i] << " " << when;
    };
    // A new object: random distribution, no area density, UV lock on, uniform scale, no collisions.
    expectEnabled(randomKeys, 2, true, "new");
    expectEnabled(uKeys, 7, false, "new");
    expectEnabled(vKeys, 3, false, "new");
    expectEnabled(scaleKeys, 6, false, "new");
    EXPECT_FALSE(o.prop("surfaceScattering.randomScattering.edgeSize").isEnabled());
    EXPECT_FALSE(o.prop("common.collisionDetection.strictness").isEnabled());
    EXPECT_FALSE(o.prop("volumeRandomScattering.edgeSize").isEnabled());
    // The x scale is the one a uniform scale still uses, so it stays open.
    EXPECT_TRUE(o.prop("transforms.scale.from.x").isEnabled());

    // The mode is still Random, so the density flag alone is enough to open the edge size.
    o.prop("surfaceScattering.randomScattering.useDensity").setValue(Variant(true));
    EXPECT_TRUE(o.prop("surfaceScattering.randomScattering.edgeSize").isEnabled());
    // 27 is Uv. The lock is still on from the defaults, so the U keys open and the V keys do not.
    o.prop("surfaceScattering.mode").setValue(Variant(int32_t(27)));
    expectEnabled(randomKeys, 2, false, "uv");
    expectEnabled(uKeys, 7, true, "uv");
    expectEnabled(vKeys, 3, false, "uv, locked");
    // Disabled although the density flag is still true, since the mode has to be Random as well.
    EXPECT_FALSE(o.prop("surfaceScattering.randomScattering.edgeSize").isEnabled());
    // The mode is Uv already, so this change of the lock alone has to open the V keys.
    o.prop("surfaceScattering.uvScattering.uvLock").setValue(Variant(false));
    expectEnabled(vKeys, 3, true, "uv, unlocked");

    o.prop("transforms.scale.uniform").setValue(Variant(false));
    expectEnabled(scaleKeys, 6, true, "not uniform");
    o.prop("common.collisionDetection.avoidCollisions").setValue(Variant(true));
    EXPECT_TRUE(o.prop("common.collisionDetection.strictness").isEnabled());
    o.prop("volumeRandomScattering.useDensity").setValue(Variant(true));
    EXPECT_TRUE(o.prop("volumeRandomScattering.edgeSize").isEnabled());
}

// The scene's values reach the configuration as stored: percent as fractions, degrees as radians.
TEST_F(ScatterDescriptions, CopyingWritesTheStoredValuesByKey) {
    ScatterOwner o(manager);
    o.prop("common.seed").setValue(Variant(int32_t(77)));
    o.prop("common.collisionDetection.avoidCollisions").setValue(Variant(true));
    // setFromEditor takes the shown value and converts it, so 250 is stored as 2.5; setValue takes
    // the stored value as it is.
    o.prop("common.collisionDetection.strictness").setFromEditor(Variant(250.0f));
    o.prop("transforms.rotation.to.y").setFromEditor(Variant(90.0f));
    o.prop("transforms.translation.from.z").setValue(Variant(-3.5f));
    o.prop("surfaceScattering.mode").setValue(Variant(int32_t(27)));
    o.prop("surfaceScattering.uvScattering.pattern").setValue(Variant(int32_t(7)));
    Verrin::GenericDataObject config = newConfiguration();
    nebx::copyPropertiesToVerrinDataObject(config, o.properties());
    EXPECT_EQ(valueAt<int32_t>(config, u"common.seed"), 77);
    EXPECT_TRUE(valueAt<bool>(config, u"common.collisionDetection.avoidCollisions"));
    EXPECT_FLOAT_EQ(valueAt<float>(config, u"common.collisionDetection.strictness"), 2.5f);
    // One direction leaf is put together from three properties: y is the edited 90 degrees, while
    // z still has its default of 360 degrees, or 2 pi.
    EXPECT_NEAR(valueAt<Verrin::Dir>(config, u"transforms.rotation.to").y, kPi / 2, 1e-6);
    EXPECT_NEAR(valueAt<Verrin::Dir>(config, u"transforms.rotation.to").z, 2 * kPi, 1e-5);
    // A length has no converter, so the number arrives unchanged.
    EXPECT_FLOAT_EQ(valueAt<Verrin::Dir>(config, u"transforms.translation.from").z, -3.5f);
    EXPECT_EQ(enumAt(config, u"surfaceScattering.mode"), 27);
    EXPECT_EQ(enumAt(config, u"surfaceScattering.uvScattering.pattern"), 7);
}

// Values the validators refuse are held to their ranges; enumeration values outside the items
// (a scene-changes file may hold anything) fall back to the description's default.
TEST_F(ScatterDescriptions, CopyingKeepsValuesTheConfigurationCanUse) {
    ScatterOwner o(manager);
    o.prop("common.seed").setValue(Variant(int32_t(99999)));
    // Outside the range of 26 to 27. Holding it to the range would give 27; the 26 expected below
    // is the default, so enumerations follow a different rule from plain numbers such as the seed.
    o.prop("surfaceScattering.mode").setValue(Variant(int32_t(12345)));
    o.prop("surfaceScattering.uvScattering.pattern").setValue(Variant(int32_t(-1)));
    // A valid item among the bad values: it must arrive as set and not fall back to the default
    // 66.
    o.prop("common.scatteringSelection").setValue(Variant(int32_t(67)));
    Verrin::GenericDataObject config = newConfiguration();
    nebx::copyPropertiesToVerrinDataObject(config, o.properties());
    EXPECT_EQ(valueAt<int32_t>(config, u"common.seed"), 31337);
    EXPECT_EQ(enumAt(config, u"surfaceScattering.mode"), 26);
    EXPECT_EQ(enumAt(config, u"surfaceScattering.uvScattering.pattern"), 5);
    EXPECT_EQ(enumAt(config, u"common.scatteringSelection"), 67);
}

// A list without some keys leaves those leaves as the configuration has them.
TEST_F(ScatterDescriptions, CopyingSkipsKeysTheListLacks) {
    // A group of its own with two descriptions, so that the list lacks nearly all of the
    // configuration's keys.
    PropertyOwner partial(manager.getGroupHandle("ScatterPartial"));
    PropertyDescriptionsManager::NewPropertyContext context;
    context.group = partial.group();
    manager.addDescription(context, -1, "common.seed", Variant(int32_t(5)), nullptr);
    manager.addDescription(context, -1, "transforms.scale.to.x", Variant(2.0f), nullptr);  // y and z missing
    // No cache array is needed, as both descriptions were added with the offset -1.
    manager.createProperties(partial.group(), partial.properties(), nullptr);
    Verrin::GenericDataObject config = newConfiguration();
    nebx::copyPropertiesToVerrinDataObject(config, partial.properties());
    EXPECT_EQ(valueAt<int32_t>(config, u"common.seed"), 5);
    EXPECT_EQ(valueAt<int32_t>(config, u"common.instanceCountLimit"), 1000000);
    // The list does hold 2.0 for x, yet 1.0 stays: a direction is written only when all three
    // components are there, never in part.
    EXPECT_FLOAT_EQ(valueAt<Verrin::Dir>(config, u"transforms.scale.to").x, 1.0f);
}

// Copying the defaults back changes nothing, so nothing observing the configuration hears of it.
TEST_F(ScatterDescriptions, CopyingAnUnchangedListNotifiesNoObserver) {
    ScatterOwner o(manager);
    Verrin::GenericDataObject config = newConfiguration();
    int calls = 0;
    // Declared after the configuration and the counter, so it is destroyed before them and the
    // callback never refers to a counter that is gone.
    Verrin::CallbackLifetime lifetime =
        config.addObserver(Verrin::Function<void(const Verrin::ObservedDataObject&)>(
            [&](const Verrin::ObservedDataObject&) { ++calls; }));
    nebx::copyPropertiesToVerrinDataObject(config, o.properties());
    // Needs more than equal leaves: a nested group that is walked as a copy must not be stored
    // back when nothing in it changed.
    EXPECT_EQ(calls, 0);
    o.prop("common.seed").setValue(Variant(int32_t(8)));
    nebx::copyPropertiesToVerrinDataObject(config, o.properties());
    // At least one, since a change in a nested group may be reported more than once on its way up.
    EXPECT_GE(calls, 1);
}

// The walk's keys: no leading dot at the top, one dot per group level, lists left to the visitor.
TEST_F(ScatterDescriptions, TheWalkKeysLeavesByTheirDottedPaths) {
    Verrin::GenericDataObject config = newConfiguration();
    std::vector<std::string> keys;
    // The empty prefix must add no dot, so top-level groups start the keys directly.
    nebx::forEachDataObjectProperty(
        config, "", [&](Verrin::GenericProperty&, const std::string& key) { keys.push_back(key); });
    // An ASSERT, because front() on an empty vector is undefined.
    ASSERT_FALSE(keys.empty());
    // "enabled" comes first in the description group but is not a leaf of the configuration, so
    // the walk starts with the first leaf of "common".
    EXPECT_EQ(keys.front(), "common.instanceCountLimit");
    // A leaf three groups deep, which shows that each level adds its name and one dot.
    EXPECT_NE(std::find(keys.begin(), keys.end(), "common.cameraClipping.nearFarClipping.farDistance"),
              keys.end());
    for (const std::string& key : keys) EXPECT_NE(key.front(), '.') << key;
}

}  // namespace scatter_property_descriptions_test
