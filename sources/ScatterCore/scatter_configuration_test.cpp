// The scatter configuration: its table, the registration of its 23 groups, the defaults,
// validators and unit tags of their properties, and bad values.
#include "sources/ScatterCore/scatter_configuration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sources/ScatterCore/length_rescaling.h"
#include "sources/ScatterCore/testdata/configuration_leaves.h"
#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/types/canonical_type_names.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/verrin_test.h"

namespace scatter_configuration_test {

using namespace Verrin::Scatter;
using kestrix::testing::ConfigurationLeaf;
using kestrix::testing::configurationLeaves;
using kestrix::testing::messageOf;
using kestrix::testing::utf8;
using Verrin::Dir;
using Verrin::GenericDataObject;
using Verrin::GenericProperty;
using Verrin::String;
using Verrin::TypeIndex;
using Verrin::DataObjects::GroupLayout;
using Verrin::DataObjects::GroupTypeDefinition;
using Verrin::DataObjects::TypeDatabase;
using Verrin::DataObjects::TypeKind;
using Verrin::DataObjects::Detail::getTypeNameFromTypeIndex;
using Verrin::DataObjects::Detail::TypeNameFormat;

// Both constants are compared with EXPECT_EQ, without a tolerance, so they must round to the same
// floats as the angles in the table.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// The registration test asserts that this result is not null. Other tests dereference it directly
// and so rely on the fixture having started the library.
Verrin::SharedPtr<GroupTypeDefinition> groupOf(TypeIndex type) {
    return TypeDatabase::lookupNativeGroupDefinition(type);
}

// Keeps the order of the layout, so comparing the result also checks the order of the properties.
// Scope::All includes those inherited from a base group, Scope::Own leaves them out.
std::vector<std::string> propertyNames(TypeIndex type, GroupLayout::Scope scope) {
    std::vector<std::string> names;
    for (const auto& p : groupOf(type)->getLayout().getProperties(GroupLayout::Usage::Declaration, scope))
        names.push_back(utf8(p->getName()));
    return names;
}

// The registration order of the configuration's groups.
const char* const kGroupOrder[] = {"CollisionDetectionData",
                                   "NearFarClippingData",
                                   "CameraClippingData",
                                   "CommonData",
                                   "SplineScatteringData",
                                   "RandomScatteringData",
                                   "SurfaceRandomScatteringData",
                                   "UvSpacingData",
                                   "UvJitterData",
                                   "UvOffsetData",
                                   "SurfaceUvScatteringData",
                                   "SlopeLimitationData",
                                   "SurfaceScatteringData",
                                   "VolumeRandomScatteringData",
                                   "TransformAxesData",
                                   "TransformTypeData",
                                   "TranslationData",
                                   "RotationData",
                                   "ScaleData",
                                   "TransformsData",
                                   "UserConfigData",
                                   "AstrelModelData",
                                   "AstrelConfigData"};

// Expands the table into plain strings. It needs no type database, which is why it is a plain TEST
// without the fixture below.
TEST(ScatterConfigurationTable, HoldsTwentyThreeGroupsWithSeventyTwoPropertiesInOrder) {
    std::vector<std::string> groups;
    std::vector<std::pair<std::string, std::string>> rows;
    const char* group = "";
// The assignment inside push_back makes this group the current one, and the property rows that
// follow are filed under it until the next group begins.
#define SCATTER_GROUP(Type) groups.push_back(group = #Type);
#define SCATTER_PROPERTY(Type, key, defaultValue, rule, unit) rows.emplace_back(group, #key);
#define SCATTER_GROUP_PROPERTY(Type, key) rows.emplace_back(group, #key);
#define SCATTER_LIST_PROPERTY(Type, key) rows.emplace_back(group, #key);
#include "sources/ScatterCore/scatter_configuration.inc"
    EXPECT_EQ(groups, std::vector<std::string>(std::begin(kGroupOrder), std::end(kGroupOrder)));
    // Stops the test here on a wrong count, because the fixed indices below would read past the
    // end of a shorter vector.
    ASSERT_EQ(rows.size(), 72u);
    using Row = std::pair<std::string, std::string>;
    EXPECT_EQ(rows.front(), Row("CollisionDetectionData", "avoidCollisions"));
    // Samples inside the table catch a row that was added, dropped or moved ahead of them.
    // CommonData lists instanceCountLimit before seed, so index 10 for seed means that nine rows
    // belong to the three groups before CommonData.
    EXPECT_EQ(rows[10], Row("CommonData", "seed"));
    EXPECT_EQ(rows[22], Row("RandomScatteringData", "edgeSize"));
    // A derived group has rows for its own properties alone, so the first row of TranslationData
    // is "from" and not the inherited "stepAxes".
    EXPECT_EQ(rows[49], Row("TranslationData", "from"));
    EXPECT_EQ(rows.back(), Row("AstrelConfigData", "models"));
}

// Starts the library once for the whole suite, so the type database is shared by the tests.
// Configurations are not shared: the tests build their own, and a write in one cannot change what
// another reads.
class ScatterConfiguration : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Verrin::Lib::startup(); }
    static void TearDownTestSuite() { Verrin::Lib::shutdown(); }

    // Builds the object from the registered definition rather than from the struct, so the tests
    // reach settings by dotted key.
    static GenericDataObject newConfiguration() {
        return GenericDataObject::construct(groupOf(TypeIndex::of<UserConfigData>()));
    }
    template <class T>
    static T valueAt(const GenericDataObject& config, const char16_t* key) {
        // The callback hands the value out through this local. If the callback did not run, the
        // result would be T{}, such as 0 or false, so a nonzero expectation also shows that the
        // key was reached.
        T value{};
        config.visitProperty(String(key), [&](const GenericProperty& p) { value = p.getValueAs<T>(); });
        return value;
    }
    template <class T>
    static void setAt(GenericDataObject& config, const char16_t* key, const T& value) {
        // The write passes through the property's validator, so what is stored can differ from the
        // argument: 40000 written to "common.seed" is stored as 31337.
        config.mutateProperty(String(key), [&](GenericProperty& p) { p.setValue<T>(value); });
    }
    static int32_t enumAt(const GenericDataObject& config, const char16_t* key) {
        // No default checked below is -1, so a read that does not happen shows up as a mismatch.
        int32_t value = -1;
        config.visitProperty(String(key), [&](const GenericProperty& p) {
            EXPECT_EQ(p.getDefinition()->getType()->getKind(), TypeKind::Enum);
            // Copies the raw number, so one helper serves all the enumerations. This relies on
            // their values being stored in 32 bits, as int32_t is.
            std::memcpy(&value, p.getValue(), sizeof value);
        });
        return value;
    }
};

// A group refers to the definitions of its base and of its nested groups, so those have to come
// earlier in the table. For example, NearFarClippingData at index 1 precedes CameraClippingData at
// index 2, whose nearFarClipping member uses it.
TEST_F(ScatterConfiguration, EveryGroupIsQueuedAndRegisteredAfterTheGroupsItContains) {
    EXPECT_TRUE(areConfigurationGroupsQueued());
    const Verrin::ArrayView<const TypeIndex> types = getConfigurationGroupTypes();
    // The loop indexes kGroupOrder with the same i, so a longer list of types must end the test
    // before it reads past that array.
    ASSERT_EQ(types.size(), 23);
    std::vector<Verrin::SharedPtr<Verrin::DataObjects::TypeDefinition>> earlier;
    for (int64_t i = 0; i < types.size(); ++i) {
        const auto group = groupOf(types[i]);
        ASSERT_TRUE(group) << kGroupOrder[i];
        // The canonical name of the struct, and version 1: no group options.
        EXPECT_EQ(utf8(group->getName()), std::string("Morvek.Scatter.") + kGroupOrder[i]);
        // The check above pins the literal name, this one ties it to the name derived from the C++
        // type. Together they notice when either the struct or the naming rule changes.
        EXPECT_EQ(utf8(group->getName()),
                  utf8(getTypeNameFromTypeIndex(types[i], TypeNameFormat::Canonical)));
        EXPECT_EQ(group->getVersion(), 1);
        const auto isEarlier = [&](const Verrin::SharedPtr<Verrin::DataObjects::TypeDefinition>& type) {
            return std::find(earlier.begin(), earlier.end(), type) != earlier.end();
        };
        const auto& parent = group->getLayout().getParent();
        // A group without a base has a null parent and passes. The derived groups need theirs
        // among the definitions already visited.
        EXPECT_TRUE(!parent || isEarlier(parent)) << kGroupOrder[i];
        for (const auto& p :
             group->getLayout().getProperties(GroupLayout::Usage::Declaration, GroupLayout::Scope::All)) {
            // Properties with plain values such as numbers and enumerations put no demand on the
            // table's order, so they are passed over.
            const bool nested = p->getType() && p->getType()->getKind() == TypeKind::Group;
            EXPECT_TRUE(!nested || isEarlier(p->getType())) << kGroupOrder[i] << "." << utf8(p->getName());
        }
        // Added after its own checks, so a group that names itself as parent or member would fail.
        earlier.push_back(group);
    }
}

// Inherited properties come first in the complete list, and the Own scope must not repeat them.
// The expected lists are written out in order, so a swap inside a base group fails here as well.
TEST_F(ScatterConfiguration, DerivedGroupsListTheirBaseGroupsPropertiesFirst) {
    using Names = std::vector<std::string>;
    const Names random = {"useDensity", "instanceCount", "edgeSize"};
    const Names transform = {"stepAxes", "mapAxes", "mapMode"};
    // Takes the base list by value, so appending to it leaves the shared lists "random" and
    // "transform" unchanged for the next case.
    const auto with = [](Names base, const Names& own) {
        base.insert(base.end(), own.begin(), own.end());
        return base;
    };
    struct Case {
        TypeIndex type, base;
        Names all, own;
    };
    // The two random scattering groups add nothing to their base, hence their empty own lists. The
    // three transform groups each append to the shared step and map settings.
    const Case cases[] = {
        {TypeIndex::of<SurfaceRandomScatteringData>(), TypeIndex::of<RandomScatteringData>(), random, {}},
        {TypeIndex::of<VolumeRandomScatteringData>(), TypeIndex::of<RandomScatteringData>(), random, {}},
        {TypeIndex::of<TranslationData>(),
         TypeIndex::of<TransformTypeData>(),
         with(transform, {"from", "to", "stepSize"}),
         {"from", "to", "stepSize"}},
        {TypeIndex::of<RotationData>(),
         TypeIndex::of<TransformTypeData>(),
         with(transform, {"from", "to", "stepSize", "normalAlignment"}),
         {"from", "to", "stepSize", "normalAlignment"}},
        {TypeIndex::of<ScaleData>(),
         TypeIndex::of<TransformTypeData>(),
         with(transform, {"from", "to", "stepSize", "uniform"}),
         {"from", "to", "stepSize", "uniform"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(propertyNames(c.type, GroupLayout::Scope::All), c.all);
        EXPECT_EQ(propertyNames(c.type, GroupLayout::Scope::Own), c.own);
        // Compares definitions by identity: the parent has to be the very object that the database
        // returns for the base struct, not an equal copy.
        EXPECT_EQ(groupOf(c.type)->getLayout().getParent(), groupOf(c.base));
        EXPECT_TRUE(groupOf(c.type)->canCastTo(groupOf(c.base)));
    }
    EXPECT_EQ(
        propertyNames(TypeIndex::of<UserConfigData>(), GroupLayout::Scope::All),
        (Names{"common", "splineScattering", "surfaceScattering", "volumeRandomScattering", "transforms"}));
    EXPECT_EQ(propertyNames(TypeIndex::of<CommonData>(), GroupLayout::Scope::All),
              (Names{"instanceCountLimit", "seed", "scatteringSelection", "collisionDetection",
                     "cameraClipping", "displayMode", "iconSize"}));
    // UserConfigData is the root of the tree. Its five members are nested groups, not inherited
    // properties.
    EXPECT_FALSE(groupOf(TypeIndex::of<UserConfigData>())->getLayout().getParent());
}

// Reads the defaults twice, by key from a generic object and by member from the native structs, so
// the two views of the table cannot drift apart unnoticed.
TEST_F(ScatterConfiguration, ANewConfigurationHasTheDefaults) {
    const GenericDataObject config = newConfiguration();
    // The enumeration defaults are pinned as stored numbers. 66 and 26 are the values of
    // ScatteringSelection::TwoD and SurfaceMode::Random, which the native reads further down check
    // by name, so renumbering an enumerator fails here even if its name stays.
    EXPECT_EQ(enumAt(config, u"common.scatteringSelection"), 66);
    EXPECT_EQ(enumAt(config, u"surfaceScattering.mode"), 26);
    EXPECT_EQ(enumAt(config, u"common.displayMode"), 3);
    EXPECT_EQ(enumAt(config, u"surfaceScattering.uvScattering.pattern"), 5);
    EXPECT_EQ(enumAt(config, u"transforms.scale.mapMode"), 0);
    EXPECT_EQ(valueAt<int32_t>(config, u"surfaceScattering.randomScattering.instanceCount"), 1000);
    EXPECT_EQ(valueAt<int32_t>(config, u"volumeRandomScattering.instanceCount"), 1000);
    EXPECT_EQ(valueAt<float>(config, u"surfaceScattering.randomScattering.edgeSize"), 10.0f);
    EXPECT_EQ(valueAt<int32_t>(config, u"common.seed"), 1);
    EXPECT_EQ(valueAt<int32_t>(config, u"common.instanceCountLimit"), 1000000);
    EXPECT_EQ(valueAt<float>(config, u"common.cameraClipping.nearFarClipping.farDistance"), 10000.0f);
    // This default is also the upper bound of the property's clamp, so it must be the same float
    // as that bound, or validation would alter it.
    EXPECT_EQ(valueAt<float>(config, u"surfaceScattering.slopeLimitation.upToNormalAngleTo"), kPi);
    EXPECT_EQ(valueAt<float>(config, u"surfaceScattering.uvScattering.offset.v"), 0.5f);
    EXPECT_TRUE(valueAt<bool>(config, u"surfaceScattering.uvScattering.uvLock"));
    EXPECT_TRUE(valueAt<bool>(config, u"transforms.rotation.mapAxes.y"));
    EXPECT_FALSE(valueAt<bool>(config, u"common.collisionDetection.avoidCollisions"));
    // A full turn about z, in radians.
    const Dir to = valueAt<Dir>(config, u"transforms.rotation.to");
    EXPECT_EQ(to.x, 0.0f);
    EXPECT_EQ(to.y, 0.0f);
    EXPECT_EQ(to.z, kTwoPi);
    // A scale starts at 1 on all three axes. Zeros, as in the x and y of the rotation above, would
    // collapse an instance.
    const Dir scale = valueAt<Dir>(config, u"transforms.scale.from");
    EXPECT_EQ(std::vector<float>({scale.x, scale.y, scale.z}), std::vector<float>({1, 1, 1}));

    // The native structs read the same values.
    const UserConfigData native;
    // A nested group is reached through getRecord and a plain value through get, whose result is
    // dereferenced. Longer paths repeat the first step, as the rotation check below does.
    const CommonData common = native.common.getRecord();
    EXPECT_EQ(*common.seed.get(), 1);
    EXPECT_EQ(*common.scatteringSelection.get(), ScatteringSelection::TwoD);
    EXPECT_EQ(*common.iconSize.get(), 1.0f);
    const SurfaceScatteringData surface = native.surfaceScattering.getRecord();
    EXPECT_EQ(*surface.mode.get(), SurfaceMode::Random);
    EXPECT_EQ(*surface.randomScattering.getRecord().edgeSize.get(), 10.0f);
    EXPECT_EQ(native.transforms.getRecord().rotation.getRecord().to.get()->z, kTwoPi);
    // A list property takes no default in the table and starts empty.
    EXPECT_EQ(AstrelConfigData().models.getSize(), 0);
    EXPECT_EQ(*AstrelModelData().frequency.get(), 1.0f);
}

// Out-of-range values are no errors: the stored value is the nearest one in range.
TEST_F(ScatterConfiguration, ValidatorsStoreTheNearestValueInRange) {
    struct IntCase {
        const char16_t* key;
        int32_t given, stored;
    };
    // The seed is clamped to 1 through 31337, so 0 and -7 both become 1, 40000 becomes 31337 and
    // 1234 stays. The instance counts have a minimum and no maximum, so -3 becomes 0 while two
    // billion is stored as given.
    const IntCase ints[] = {
        {u"common.seed", 0, 1},
        {u"common.seed", 40000, 31337},
        {u"common.seed", -7, 1},
        {u"common.seed", 1234, 1234},
        {u"common.instanceCountLimit", 200000000, 150000000},
        {u"common.instanceCountLimit", -1, 0},
        {u"surfaceScattering.uvScattering.mapChannel", 101, 100},
        {u"surfaceScattering.uvScattering.mapChannel", -1, 0},
        {u"surfaceScattering.randomScattering.instanceCount", -3, 0},
        {u"volumeRandomScattering.instanceCount", 2000000000, 2000000000},
    };
    for (const IntCase& c : ints) {
        // A fresh object per case keeps an earlier write to the same key from producing the
        // expected value.
        GenericDataObject config = newConfiguration();
        setAt<int32_t>(config, c.key, c.given);
        EXPECT_EQ(valueAt<int32_t>(config, c.key), c.stored) << utf8(String(c.key)) << " " << c.given;
    }
    struct FloatCase {
        const char16_t* key;
        float given, stored;
    };
    // Minimum rules have no upper end, so infinity passes unchanged for edgeSize. Clamped values
    // stop at both ends: a strictness of 1000 becomes 100, and an angle of 4 becomes kPi.
    const FloatCase floats[] = {
        {u"splineScattering.spacing", 0.0f, 0.000001f},
        {u"splineScattering.spacing", -2.0f, 0.000001f},
        {u"surfaceScattering.uvScattering.spacing.u", 0.0f, 0.0001f},
        {u"surfaceScattering.uvScattering.spacing.v", 0.0f, 0.0001f},
        {u"surfaceScattering.uvScattering.jitter.u", 3.0f, 2.0f},
        {u"common.collisionDetection.strictness", 0.0f, 0.01f},
        {u"common.collisionDetection.strictness", 1000.0f, 100.0f},
        {u"common.iconSize", 0.0f, 0.0001f},
        {u"common.cameraClipping.extendView", -1.0f, 0.0f},
        {u"surfaceScattering.slopeLimitation.upToNormalAngleTo", 4.0f, kPi},
        {u"surfaceScattering.slopeLimitation.upToNormalAngleFrom", -0.5f, 0.0f},
        {u"transforms.rotation.normalAlignment", -2.0f, -1.0f},
        {u"splineScattering.followAmount", 1.5f, 1.0f},
        {u"volumeRandomScattering.edgeSize", std::numeric_limits<float>::infinity(),
         std::numeric_limits<float>::infinity()},
        {u"splineScattering.offset", -3.0f, -3.0f},  // no validator
    };
    for (const FloatCase& c : floats) {
        GenericDataObject config = newConfiguration();
        setAt<float>(config, c.key, c.given);
        // Exact equality is intended. The validator stores its own bound, which was narrowed to
        // float, and the expected literals such as 0.0001f are the same floats.
        EXPECT_EQ(valueAt<float>(config, c.key), c.stored) << utf8(String(c.key)) << " " << c.given;
    }
}

// NaN compares false with both bounds and has no nearest value in range, so unlike the numbers
// above it is refused with an exception.
TEST_F(ScatterConfiguration, NotANumberIsRefusedWithTheValidatorsTextAndTheValueStays) {
    struct Case {
        const char16_t* key;
        const char16_t* name;
        float before;
    };
    // The message names the property itself and not its path, which is why the jitter case expects
    // "u". The earlier value differs from the default where this file shows one, for example 3
    // against 0.5 for spacing, so a reset to the default would not pass for an unchanged value.
    const Case cases[] = {
        {u"common.collisionDetection.strictness", u"strictness", 2.5f},
        {u"splineScattering.spacing", u"spacing", 3.0f},
        {u"common.iconSize", u"iconSize", 4.0f},
        {u"surfaceScattering.uvScattering.jitter.u", u"u", 0.5f},
        {u"surfaceScattering.slopeLimitation.upToNormalAngleTo", u"upToNormalAngleTo", 1.0f},
    };
    for (const Case& c : cases) {
        GenericDataObject config = newConfiguration();
        setAt<float>(config, c.key, c.before);
        int changes = 0;
        // Registered after the first write, so the count covers the refused write alone.
        const Verrin::CallbackLifetime observer =
            config.addObserver(Verrin::Function<void(const Verrin::ObservedDataObject&)>(
                [&](const Verrin::ObservedDataObject&) { ++changes; }));
        const std::u16string message =
            messageOf([&] { setAt<float>(config, c.key, std::numeric_limits<float>::quiet_NaN()); });
        EXPECT_EQ(message, u"Value \"nan\" of type flt32 is not accepted by the validator of property \"" +
                               std::u16string(c.name) + u"\"!");
        EXPECT_EQ(valueAt<float>(config, c.key), c.before) << utf8(String(c.key));
        // A refused write must also stay silent: observers would otherwise react to a change that
        // did not take place.
        EXPECT_EQ(changes, 0);
    }
}

// The comparison with the stored value has to come after validation. Comparing the raw argument 0
// with the stored 1 would report a change that the validator then undoes.
TEST_F(ScatterConfiguration, AValueThatValidatesToTheStoredOneChangesNothing) {
    GenericDataObject config = newConfiguration();
    std::vector<std::string> heard;
    const Verrin::CallbackLifetime observer =
        config.addObserver(Verrin::Function<void(const Verrin::ObservedProperty&)>(
            [&](const Verrin::ObservedProperty& p) { heard.push_back(utf8(p.current.getName())); }));
    setAt<int32_t>(config, u"common.seed", 0);  // validates to the stored 1
    // The default spacing is 0.5, so this writes the value that is already there.
    setAt<float>(config, u"splineScattering.spacing", 0.5f);
    EXPECT_TRUE(heard.empty());
    setAt<int32_t>(config, u"common.seed", 7);
    // An observer of the root hears the name of the root's own member that contains the change,
    // "common", and not "seed". The single entry also shows that the two earlier writes added
    // nothing.
    EXPECT_EQ(heard, std::vector<std::string>{"common"});
}

// A tag at its place in the Quantity, holding the unit.
template <class Kind>
void expectUnitTag(const Verrin::Optional<Verrin::Quantity>& quantity, int index, Kind unit,
                   const std::string& name) {
    // A failed ASSERT leaves this helper but not the test that called it, so callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE. It must come first because the lines below dereference the
    // quantity.
    ASSERT_TRUE(quantity) << name;
    // The index tells which kind of unit the Quantity holds: 0 for a length, 1 for an angle.
    EXPECT_EQ(quantity->index(), index) << name;
    ASSERT_TRUE(quantity->getIf<Kind>());
    EXPECT_EQ(*quantity->getIf<Kind>(), unit) << name;
}

TEST_F(ScatterConfiguration, DefinitionsCarryTheirValidatorParametersAndUnitTags) {
    enum class Tag { None, Metres, Radians };
    struct Case {
        TypeIndex group;
        const char16_t* property;
        double minimum, maximum;  // NaN: no such parameter
        Tag tag;
    };
    const double no = std::numeric_limits<double>::quiet_NaN();
    // Fractional bounds are written as float literals on purpose. The stored float is widened to
    // double before the comparison, and 0.0001f widened is not equal to the double 0.0001.
    const Case cases[] = {
        {TypeIndex::of<CommonData>(), u"seed", 1, 31337, Tag::None},
        {TypeIndex::of<CommonData>(), u"instanceCountLimit", 0, 150000000, Tag::None},
        {TypeIndex::of<CommonData>(), u"iconSize", 0.0001f, no, Tag::Metres},
        {TypeIndex::of<CommonData>(), u"displayMode", no, no, Tag::None},
        {TypeIndex::of<CollisionDetectionData>(), u"strictness", 0.01f, 100, Tag::None},
        {TypeIndex::of<CameraClippingData>(), u"extendView", 0, no, Tag::Metres},
        {TypeIndex::of<NearFarClippingData>(), u"farDistance", 0, no, Tag::Metres},
        {TypeIndex::of<SplineScatteringData>(), u"spacing", 0.000001f, no, Tag::Metres},
        {TypeIndex::of<SplineScatteringData>(), u"offset", no, no, Tag::None},
        {TypeIndex::of<RandomScatteringData>(), u"instanceCount", 0, no, Tag::None},
        {TypeIndex::of<VolumeRandomScatteringData>(), u"edgeSize", 0.000001f, no, Tag::Metres},
        {TypeIndex::of<SurfaceUvScatteringData>(), u"mapChannel", 0, 100, Tag::None},
        {TypeIndex::of<UvSpacingData>(), u"v", 0.0001f, no, Tag::None},
        {TypeIndex::of<UvOffsetData>(), u"u", no, no, Tag::None},
        {TypeIndex::of<SlopeLimitationData>(), u"upToNormalAngleTo", 0, kPi, Tag::Radians},
        {TypeIndex::of<TranslationData>(), u"stepSize", no, no, Tag::Metres},
        {TypeIndex::of<RotationData>(), u"to", no, no, Tag::Radians},
        {TypeIndex::of<RotationData>(), u"normalAlignment", -1, 1, Tag::None},
        {TypeIndex::of<ScaleData>(), u"from", no, no, Tag::None},
        {TypeIndex::of<AstrelModelData>(), u"positionOffset", no, no, Tag::Metres},
        {TypeIndex::of<AstrelModelData>(), u"frequency", no, no, Tag::None},
    };
    const auto intType = TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<int32_t>());
    for (const Case& c : cases) {
        const auto definition = groupOf(c.group)->lookupProperty(String(c.property));
        ASSERT_TRUE(definition) << utf8(String(c.property));
        const std::string name = utf8(definition->getName());
        // Validator parameters come back as untyped pointers, so the property's type decides how
        // to read them. Reading an int32 bound through a float pointer would give a meaningless
        // number.
        const bool isInt = definition->getType() == intType;
        const auto parameter = [&](const char16_t* which) {
            const void* p = definition->getValidatorParameter(which);
            // A missing parameter becomes NaN, the mark used in the cases. Properties that are
            // neither int32 nor float32, such as displayMode, have no parameters and return here
            // before the cast.
            if (!p) return no;
            return isInt ? double(*static_cast<const int32_t*>(p)) : double(*static_cast<const float*>(p));
        };
        for (const auto& [which, expected] :
             {std::pair(u"minimum_value", c.minimum), std::pair(u"maximum_value", c.maximum)}) {
            const double got = parameter(which);
            // NaN is not equal to itself, so an expected absence needs its own branch.
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(got)) << name << " " << utf8(String(which));
            else
                EXPECT_EQ(got, expected) << name << " " << utf8(String(which));
        }
        // Both kinds of rule set a minimum, so a case without a minimum is a property without a
        // validator.
        EXPECT_EQ(definition->hasValidator(), !std::isnan(c.minimum)) << name;
        const Verrin::Optional<Verrin::Quantity> quantity = findQuantity(*definition);
        switch (c.tag) {
            case Tag::None:
                EXPECT_FALSE(quantity) << name;
                break;
            case Tag::Metres:
                ASSERT_NO_FATAL_FAILURE(expectUnitTag(quantity, 0, Verrin::LengthUnit::Kind::Meters, name));
                break;
            case Tag::Radians:
                ASSERT_NO_FATAL_FAILURE(expectUnitTag(quantity, 1, Verrin::AngleUnit::Kind::Radians, name));
                break;
        }
    }
}

// The lengths and angles of the whole tree, found by their tags.
TEST_F(ScatterConfiguration, ExactlyTheLengthsAndAnglesCarryUnitTags) {
    std::set<std::string> lengths, angles;
    const GenericDataObject config = newConfiguration();
    for (const ConfigurationLeaf& leaf : configurationLeaves(config)) {
        const auto quantity = findQuantity(*leaf.definition);
        // Sorts the tagged leaves by the kind of unit. Leaves without a tag are dropped, and
        // comparing whole sets then reports a tag that is missing as well as one that is not
        // wanted.
        if (quantity) (quantity->index() == 0 ? lengths : angles).insert(leaf.key);
    }
    // A length without its tag would be missed by code that finds lengths by tag. The position
    // offset of AstrelModelData also carries metres but is absent here because it does not belong
    // to the tree under UserConfigData.
    EXPECT_EQ(lengths, (std::set<std::string>{
                           "common.iconSize", "common.cameraClipping.extendView",
                           "common.cameraClipping.nearFarClipping.nearDistance",
                           "common.cameraClipping.nearFarClipping.farDistance", "splineScattering.spacing",
                           "surfaceScattering.randomScattering.edgeSize", "volumeRandomScattering.edgeSize",
                           "transforms.translation.from", "transforms.translation.to",
                           "transforms.translation.stepSize"}));
    EXPECT_EQ(angles, (std::set<std::string>{"surfaceScattering.slopeLimitation.upToNormalAngleFrom",
                                             "surfaceScattering.slopeLimitation.upToNormalAngleTo",
                                             "transforms.rotation.from", "transforms.rotation.to",
                                             "transforms.rotation.stepSize"}));
}

// A default outside its range would mean that writing a setting's own default back changes it.
TEST_F(ScatterConfiguration, EveryDefaultLiesInsideItsValidatorsRange) {
    const GenericDataObject config = newConfiguration();
    int validated = 0;
    for (const ConfigurationLeaf& leaf : configurationLeaves(config)) {
        ASSERT_TRUE(leaf.definition->hasDefaultValue()) << leaf.key;
        if (!leaf.definition->hasValidator()) continue;
        ++validated;
        // Validation works in place, so it gets an aligned copy and the configuration keeps its
        // bytes. Validators are attached to int32 and float32 values alone, so four bytes are
        // copied and the buffer has room to spare.
        alignas(16) unsigned char value[16] = {};
        std::memcpy(value, leaf.value, leaf.definition->getType()->getSize());
        EXPECT_FALSE(leaf.definition->validateValueInPlace(value)) << leaf.key;
    }
    // Guards against a rule that disappears from the table, which the loop would skip without
    // failing. The count is per leaf: the rules for instanceCount and edgeSize in
    // RandomScatteringData count twice, under surfaceScattering and under volumeRandomScattering.
    EXPECT_EQ(validated, 22);
}

// The engine and the scene read parts of a configuration data object as native groups: a struct
// over the object's bytes, whose group-valued members build their records over the nested values.
TEST_F(ScatterConfiguration, AConfigurationDataObjectReadsAsNativeGroups) {
    GenericDataObject config = newConfiguration();
    // Writes through the definition and the storage directly instead of through setAt. The default
    // y is 0, so reading 1.5 below shows that the value came from this object.
    config.mutateProperty(String(u"transforms.rotation.to"), [](GenericProperty& p) {
        Verrin::DataObjects::setValidatedValue<Dir>(*p.getDefinition(), p.getStorage(), Dir{0, 1.5f, 3});
    });
    setAt<bool>(config, u"transforms.scale.uniform", false);
    // Starts with the defaults, and assign then puts the object's values in their place. The
    // structs read below have to be taken after that.
    UserConfigData native;
    native.group.assign(config, false);
    const TransformsData transforms = native.transforms.getRecord();
    EXPECT_EQ(transforms.rotation.getRecord().to.get()->y, 1.5f);
    EXPECT_FALSE(*transforms.scale.getRecord().uniform.get());
    // This setting was not written above, so it still reads as its default, the enumerator with
    // value 0.
    EXPECT_EQ(*transforms.translation.getRecord().mapMode.get(), TransformMapMode::MapFixed);
    // A record shares the value until it is written, and writing it leaves the object as it was.
    CommonData common = native.common.getRecord();
    // The typed setter validates too, so 40000 becomes 31337 in the record, while the seed in the
    // configuration stays 1.
    common.seed.set(40000);
    EXPECT_EQ(*common.seed.get(), 31337);
    EXPECT_EQ(valueAt<int32_t>(config, u"common.seed"), 1);
}

TEST_F(ScatterConfiguration, NamesItsContentType) {
    const Verrin::Io::ContentType type = getConfigurationContentType();
    EXPECT_EQ(utf8(type.str()), "application/vnd.morvek.scatter.configuration");
    EXPECT_TRUE(type.isValid());
    // The media type is optional, so its presence is asserted before the next line dereferences
    // it.
    ASSERT_TRUE(type.getMediaType());
    EXPECT_EQ(*type.getMediaType(), Verrin::Io::ContentType::MediaType::Application);
    // The subtype is everything after the slash, with the "vnd." prefix kept.
    EXPECT_EQ(utf8(String(type.getMediaSubtype())), "vnd.morvek.scatter.configuration");
}

}  // namespace scatter_configuration_test
