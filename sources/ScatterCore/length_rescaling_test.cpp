// The length rescaling of configurations: the golden numbers of a whole configuration, the
// native roots, the asset-library model list, observers, bad factors and the unit-tag look-up.
#include "sources/ScatterCore/length_rescaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sources/ScatterCore/scatter_configuration.h"
#include "sources/ScatterCore/testdata/configuration_leaves.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/verrin_test.h"

namespace length_rescaling_test {

using namespace Verrin::Scatter;
using kestrix::testing::ConfigurationLeaf;
using kestrix::testing::configurationLeaves;
using kestrix::testing::isOfType;
using kestrix::testing::messageOf;
using kestrix::testing::utf8;
using Verrin::Dir;
using Verrin::GenericDataObject;
using Verrin::GenericProperty;
using Verrin::Quantity;
using Verrin::String;
using Verrin::TypeIndex;
using Verrin::DataObjects::PropertyDefinition;
using Verrin::DataObjects::TypeDatabase;

// Puts the tag under the unit tag's key of the definition.
template <class Tag>
auto taggedAs(Tag tag) {
    // The tag is captured by value because the returned function is called by the property's
    // constructor or later, after this call and its parameter are gone.
    return [tag](PropertyDefinition& d) {
        Verrin::setRuntimeUserData(d.getMutableUserData(), Verrin::StringView(Verrin::MetadataKey::kQuantity),
                                   tag);
    };
}

// A group of lengths in feet and angles in turns, and a count tagged as a length.
struct FootRule {
    Verrin::DataObjects::DataObject<FootRule> group;
    // The cases below rely on the starting value 2: by 3 the feet become 6, while the turns, the
    // count and the odd property must still read 2.
    Verrin::DataObjects::Property<float> feet{u"feet", 2.0f,
                                              taggedAs(Quantity(Verrin::LengthUnit::Kind::Feet))};
    Verrin::DataObjects::Property<float> turns{u"turns", 2.0f,
                                               taggedAs(Quantity(Verrin::AngleUnit::Kind::Turns))};
    // Carries a length tag on an integer, so it tells apart "tagged as a length" and "of a type
    // that is scaled".
    Verrin::DataObjects::Property<int32_t> count{u"count", 2,
                                                 taggedAs(Quantity(Verrin::LengthUnit::Kind::Meters))};
    // Something else under the key.
    Verrin::DataObjects::Property<float> odd{u"odd", 2.0f, taggedAs(int32_t(0))};
};
// Constructed during static initialization, so the definition is registered before a test looks
// the group up by its TypeIndex.
const Verrin::DataObjects::GroupRegistration<FootRule> s_footRule;

// One line of the golden table, written as key | given | times100 | times0. The last two are the
// expected values after rescaling the given one by 100 and by 0.
struct GoldenRow {
    std::string key;
    float given, times100, times0;
};

// Cuts spaces and tabs at both ends and a carriage return at the back, so a table with CRLF line
// ends reads the same. For a line of just "\r", a is 0 and b is npos; the unsigned b - a + 1 wraps
// to 0 and the result is empty.
std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    const size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// A table that cannot be opened is reported here but does not stop the caller: the result is
// empty, and the row count asserted in the golden test then ends it.
std::vector<GoldenRow> readGolden() {
    std::vector<GoldenRow> rows;
    std::ifstream in(KESTRIX_SCATTER_RESCALING_GOLDEN);
    EXPECT_TRUE(in) << KESTRIX_SCATTER_RESCALING_GOLDEN;
    for (std::string line; std::getline(in, line);) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        // Splits at the bars. The last field has no bar behind it and runs to the end of the line,
        // so three bars give four fields, and a trailing bar would add an empty fifth one.
        for (size_t at = 0;;) {
            const size_t bar = line.find('|', at);
            fields.push_back(trim(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at)));
            if (bar == std::string::npos) break;
            at = bar + 1;
        }
        // The ASSERT macros need a function that returns void, so the wrong field count is
        // recorded with EXPECT and the row is then dropped by hand.
        EXPECT_EQ(fields.size(), 4u) << line;
        if (fields.size() != 4) continue;
        // std::stof throws when a field does not start with a number, so a damaged row fails the
        // test instead of passing as 0.
        rows.push_back({fields[0], std::stof(fields[1]), std::stof(fields[2]), std::stof(fields[3])});
    }
    return rows;
}

// Every float of the value by key, a Dir by its lanes.
std::map<std::string, float> floatsOf(const Verrin::DataObjects::ValueStorage& config) {
    std::map<std::string, float> floats;
    for (const ConfigurationLeaf& leaf : configurationLeaves(config)) {
        // The leaf's value is an untyped pointer; the type check has to come before the cast.
        if (isOfType<float>(leaf)) floats[leaf.key] = *static_cast<const float*>(leaf.value);
        if (isOfType<Dir>(leaf)) {
            const Dir& d = *static_cast<const Dir*>(leaf.value);
            // The lane suffixes must match the keys of the golden table, which lists a Dir as
            // three rows.
            floats[leaf.key + ".x"] = d.x;
            floats[leaf.key + ".y"] = d.y;
            floats[leaf.key + ".z"] = d.z;
        }
    }
    return floats;
}

// The bytes of every other leaf by key.
std::map<std::string, std::string> othersOf(const Verrin::DataObjects::ValueStorage& config) {
    // The strings are built with an explicit length, so zero bytes inside a value are kept.
    // Comparison is by raw bytes: a type that holds a pointer compares by that pointer, not by
    // what it points to.
    std::map<std::string, std::string> others;
    for (const ConfigurationLeaf& leaf : configurationLeaves(config))
        if (!isOfType<float>(leaf) && !isOfType<Dir>(leaf))
            others[leaf.key] =
                std::string(static_cast<const char*>(leaf.value), leaf.definition->getType()->getSize());
    return others;
}

// Starts the library once for the whole suite, before a test constructs a data object, and shuts
// it down after the last one. The helpers build configurations and record what their observers
// hear.
class LengthRescaling : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Verrin::Lib::startup(); }
    static void TearDownTestSuite() { Verrin::Lib::shutdown(); }

    static GenericDataObject newConfiguration() {
        return GenericDataObject::construct(
            TypeDatabase::lookupNativeGroupDefinition(TypeIndex::of<UserConfigData>()));
    }
    // The golden rows' given values, Dir lanes gathered into their Dir.
    static GenericDataObject givenConfiguration(const std::vector<GoldenRow>& rows) {
        GenericDataObject config = newConfiguration();
        // A Dir is written as one value, so its three rows are collected here first and stored
        // after the loop.
        std::map<std::string, Dir> dirs;
        for (const GoldenRow& row : rows) {
            // Needs a key of at least two characters. With a shorter one the unsigned subtraction
            // wraps and substr throws.
            const std::string lane = row.key.substr(row.key.size() - 2);
            const std::string base = row.key.substr(0, row.key.size() - 2);
            if (lane == ".x" || lane == ".y" || lane == ".z") {
                // A key ending in ".x" counts as a lane just when the path before it is a property
                // of the configuration; otherwise the row falls through and is set as a float of
                // its own.
                if (config.checkPropertyPath(String::fromUtf8(base.c_str(), '?').view()) ==
                    Verrin::PropertyPathStatus::Valid) {
                    Dir& d = dirs[base];
                    (lane == ".x" ? d.x : lane == ".y" ? d.y : d.z) = row.given;
                    continue;
                }
            }
            config.mutateProperty(String::fromUtf8(row.key.c_str(), '?'),
                                  [&](GenericProperty& p) { p.setValue<float>(row.given); });
        }
        for (const auto& [key, value] : dirs)
            config.mutateProperty(String::fromUtf8(key.c_str(), '?'), [&](GenericProperty& p) {
                Verrin::DataObjects::setValidatedValue<Dir>(*p.getDefinition(), p.getStorage(), value);
            });
        return config;
    }
    // Rescales the configuration and returns what the observers heard, in order: the name for a
    // property notice, "object" for a notice about the whole object. An empty result means that no
    // value changed.
    static std::vector<std::string> changesOf(GenericDataObject& config, float factor) {
        std::vector<std::string> heard;
        // Both lifetimes are named locals, so they last through the rescaling. They are declared
        // after the list their callbacks write to, and so end before it does.
        const Verrin::CallbackLifetime properties =
            config.addObserver(Verrin::Function<void(const Verrin::ObservedProperty&)>(
                [&](const Verrin::ObservedProperty& p) { heard.push_back(utf8(p.current.getName())); }));
        const Verrin::CallbackLifetime objects =
            config.addObserver(Verrin::Function<void(const Verrin::ObservedDataObject&)>(
                [&](const Verrin::ObservedDataObject&) { heard.push_back("object"); }));
        rescaleLengthProperties(config, factor);
        return heard;
    }
};

TEST_F(LengthRescaling, AConfigurationMovesItsLengthsAsTheGoldenNumbersSay) {
    const std::vector<GoldenRow> rows = readGolden();
    // Guards against a table cut short, which would otherwise make the loops below pass with fewer
    // checks.
    ASSERT_EQ(rows.size(), 41u);
    const GenericDataObject given = givenConfiguration(rows);
    // The table lists every float of the configuration, and the given values were stored as such.
    const std::map<std::string, float> before = floatsOf(given);
    // A set, so a key listed twice counts once. Each key is checked to exist in the configuration;
    // equal sizes then mean that no float is left out of the table.
    std::set<std::string> listed;
    for (const GoldenRow& row : rows) {
        listed.insert(row.key);
        ASSERT_EQ(before.count(row.key), 1u) << row.key;
        // Exact equality: a given value outside its property's limits could have been altered
        // while being stored, and the expected products would then start from another number.
        EXPECT_EQ(before.at(row.key), row.given) << row.key;
    }
    EXPECT_EQ(listed.size(), before.size());
    const std::map<std::string, std::string> others = othersOf(given);

    for (const float factor : {100.0f, 0.0f}) {
        // Each factor starts from a fresh copy of the given values. Otherwise the factor 0 would
        // be applied to the results of the factor 100.
        GenericDataObject config = given;
        rescaleLengthProperties(config, factor);
        const std::map<std::string, float> after = floatsOf(config);
        for (const GoldenRow& row : rows)
            EXPECT_FLOAT_EQ(after.at(row.key), factor == 0 ? row.times0 : row.times100)
                << row.key << " x" << factor;
        // Integers, strings and other leaves must come through byte for byte, whatever the factor.
        EXPECT_EQ(othersOf(config), others) << "x" << factor;
    }
    // The copy it started from shares nothing written.
    EXPECT_EQ(floatsOf(given), before);
}

// The native roots rescale their own storage.
TEST_F(LengthRescaling, ANativeConfigurationRescalesInPlace) {
    UserConfigData config;
    config.rescaleLengthProperties(100.0f);
    const SplineScatteringData spline = config.splineScattering.getRecord();
    // The default spacing of 0.5 times 100; the test of bad factors reads the same 0.5.
    EXPECT_EQ(*spline.spacing.get(), 50.0f);
    EXPECT_EQ(*spline.offset.get(), 0.0f);  // no tag
    const CommonData common = config.common.getRecord();
    EXPECT_EQ(*common.iconSize.get(), 100.0f);
    EXPECT_EQ(*common.instanceCountLimit.get(), 1000000);
    EXPECT_EQ(common.cameraClipping.getRecord().nearFarClipping.getRecord().farDistance.get()[0], 1000000.0f);
    const TransformsData transforms = config.transforms.getRecord();
    const Dir rotationTo = *transforms.rotation.getRecord().to.get();  // an angle
    // One full turn in radians, unchanged by the factor.
    EXPECT_EQ(rotationTo.z, 6.2831855f);
    const Dir scaleFrom = *transforms.scale.getRecord().from.get();  // factors
    EXPECT_EQ(std::vector<float>({scaleFrom.x, scaleFrom.y, scaleFrom.z}), std::vector<float>({1, 1, 1}));
    EXPECT_EQ(transforms.translation.getRecord().from.get()->x, 0.0f);
    const SurfaceScatteringData surface = config.surfaceScattering.getRecord();
    EXPECT_EQ(*surface.randomScattering.getRecord().edgeSize.get(), 1000.0f);
    EXPECT_EQ(*surface.uvScattering.getRecord().spacing.getRecord().u.get(), 0.1f);  // UV space
    EXPECT_EQ(*config.volumeRandomScattering.getRecord().edgeSize.get(), 1000.0f);

    // By 0: each length with a minimum stops at it.
    config.rescaleLengthProperties(0.0f);
    // The configuration was already scaled by 100, which does not matter here: the product is 0 in
    // any case and is raised to the minimum. Minimums differ by property, as the icon size shows.
    EXPECT_EQ(*config.splineScattering.getRecord().spacing.get(), 0.000001f);
    EXPECT_EQ(*config.common.getRecord().iconSize.get(), 0.0001f);
    EXPECT_EQ(*config.volumeRandomScattering.getRecord().edgeSize.get(), 0.000001f);
}

TEST_F(LengthRescaling, AnAssetLibraryConfigurationScalesTheOffsetOfEachModel) {
    AstrelConfigData config;
    Verrin::DataObjects::ListValue models(
        TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<AstrelModelData>()));
    // Covers positive, negative and zero lanes. By 10 the second offset becomes {-5, 0, 40}, and
    // the third stays at zero.
    const Dir offsets[] = {{1, 2, 3}, {-0.5f, 0, 4}, {0, 0, 0}};
    const char16_t* const ids[] = {u"asset-a", u"asset-b", u"asset-c"};
    for (int i = 0; i < 3; ++i) {
        AstrelModelData model;
        model.assetId.set(String(ids[i]));
        model.positionOffset.set(offsets[i]);
        model.frequency.set(0.5f + i);
        // Inserting at the current size appends, so list index i keeps matching offsets[i] and
        // ids[i] in the checks below.
        models.insertItem(models.getSize(), model.group.getData());
    }
    config.models.set(models);
    config.rescaleLengthProperties(10.0f);
    // Stops the test before getRecord is called with an index past the end.
    ASSERT_EQ(config.models.getSize(), 3);
    for (int i = 0; i < 3; ++i) {
        const AstrelModelData model = config.models.getRecord(i);
        const Dir offset = *model.positionOffset.get();
        EXPECT_EQ(std::vector<float>({offset.x, offset.y, offset.z}),
                  std::vector<float>({offsets[i].x * 10, offsets[i].y * 10, offsets[i].z * 10}))
            << i;
        // Frequency and asset id sit beside the offset in the same record and must survive its
        // being rewritten.
        EXPECT_EQ(*model.frequency.get(), 0.5f + i);
        EXPECT_EQ(*model.assetId.get(), ids[i]);
    }
}

// Only the groups whose lengths moved are reported: the translation's zeros stay zeros.
TEST_F(LengthRescaling, ObserversHearOnlyOfValuesThatChanged) {
    GenericDataObject config = newConfiguration();
    // Each changed top-level group gives two entries, its name and then the notice for the object.
    // The order of the groups is part of the expectation.
    EXPECT_EQ(changesOf(config, 100.0f),
              (std::vector<std::string>{"common", "object", "splineScattering", "object", "surfaceScattering",
                                        "object", "volumeRandomScattering", "object"}));
    // Runs on the configuration already scaled by 100: a factor of 1 yields the values already
    // stored, so nothing is reported.
    EXPECT_TRUE(changesOf(config, 1.0f).empty());
    // Every length at 0, or at its minimum: by 0 nothing changes.
    GenericDataObject low = newConfiguration();
    // The first rescaling by 0 brings the lengths down as far as they go. The second computes 0
    // again, is raised to the same minimums and so finds nothing to report.
    rescaleLengthProperties(low, 0.0f);
    EXPECT_TRUE(changesOf(low, 0.0f).empty());
}

TEST_F(LengthRescaling, AFactorThatIsNotFiniteChangesNothing) {
    for (const float factor :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
        GenericDataObject config = newConfiguration();
        const GenericDataObject before = config;
        std::vector<std::string> heard;
        // The call throws, and messageOf turns the exception into its text so that the wording can
        // be compared.
        EXPECT_EQ(messageOf([&] { heard = changesOf(config, factor); }),
                  u"A length rescaling needs a finite factor; the configuration stays as it was.");
        EXPECT_TRUE(config == before);
        UserConfigData native;
        EXPECT_FALSE(messageOf([&] { native.rescaleLengthProperties(factor); }).empty());
        EXPECT_EQ(*native.splineScattering.getRecord().spacing.get(), 0.5f);
        // The single-property entry point must refuse the factor as well. Its exception is caught
        // inside the callback, so mutateProperty itself finishes normally.
        config.mutateProperty(String(u"splineScattering"), [&](GenericProperty& p) {
            EXPECT_FALSE(messageOf([&] { rescaleProperty(p, factor); }).empty());
        });
        EXPECT_TRUE(config == before);
    }
}

// Infinity times 0 is not a number: such a length keeps its value, and the rest still moves.
TEST_F(LengthRescaling, AProductThatIsNotANumberKeepsTheValue) {
    const float inf = std::numeric_limits<float>::infinity();
    GenericDataObject config = newConfiguration();
    config.mutateProperty(String(u"common.cameraClipping.nearFarClipping.farDistance"),
                          [&](GenericProperty& p) { p.setValue<float>(inf); });
    config.mutateProperty(String(u"transforms.translation.from"), [&](GenericProperty& p) {
        // The lanes are judged one by one. By 0 the infinite x and z would become NaN and are
        // kept, while y goes from 2 to 0.
        Verrin::DataObjects::setValidatedValue<Dir>(*p.getDefinition(), p.getStorage(), Dir{inf, 2, -inf});
    });
    rescaleLengthProperties(config, 0.0f);
    const std::map<std::string, float> after = floatsOf(config);
    EXPECT_EQ(after.at("common.cameraClipping.nearFarClipping.farDistance"), inf);
    EXPECT_EQ(after.at("transforms.translation.from.x"), inf);
    EXPECT_EQ(after.at("transforms.translation.from.y"), 0.0f);
    EXPECT_EQ(after.at("transforms.translation.from.z"), -inf);
    EXPECT_EQ(after.at("common.cameraClipping.extendView"), 0.0f);
}

// Any length unit moves, no angle does; only floats and Dirs are scaled, and only under a Quantity.
TEST_F(LengthRescaling, ALengthOfAnyUnitMovesAndOnlyAQuantityTagsIt) {
    FootRule rule;
    rescaleLengthProperties(rule.group, 3.0f);
    EXPECT_EQ(*rule.feet.get(), 6.0f);
    EXPECT_EQ(*rule.turns.get(), 2.0f);
    EXPECT_EQ(*rule.count.get(), 2);
    EXPECT_EQ(*rule.odd.get(), 2.0f);
    // The key is present but holds an int32_t, so the look-up yields nothing, the same as for a
    // property without a tag.
    EXPECT_FALSE(findQuantity(*rule.odd.getDefinition()));
    const Verrin::Optional<Quantity> feet = findQuantity(*rule.feet.getDefinition());
    ASSERT_TRUE(feet);
    // Index 0 is the length alternative of Quantity and index 1, checked below for the turns, the
    // angle one.
    EXPECT_EQ(feet->index(), 0);
    EXPECT_EQ(*feet->getIf<Verrin::LengthUnit::Kind>(), Verrin::LengthUnit::Kind::Feet);
    const Verrin::Optional<Quantity> turns = findQuantity(*rule.turns.getDefinition());
    ASSERT_TRUE(turns);
    EXPECT_EQ(turns->index(), 1);

    // One property at a time: its own value only when it is a length.
    GenericProperty feetProperty(
        TypeDatabase::lookupNativeGroupDefinition(TypeIndex::of<FootRule>())->lookupProperty(String(u"feet")),
        &rule.group);
    // The property is bound to the storage of rule.group, so the write shows in rule.feet: 6 times
    // 0.5 is 3. The return value tells whether the value changed, which is why the factor 1 gives
    // false although feet is a length.
    EXPECT_TRUE(rescaleLengthValue(feetProperty, 0.5f));
    EXPECT_EQ(*rule.feet.get(), 3.0f);
    EXPECT_FALSE(rescaleLengthValue(feetProperty, 1.0f));
    GenericProperty turnsProperty(TypeDatabase::lookupNativeGroupDefinition(TypeIndex::of<FootRule>())
                                      ->lookupProperty(String(u"turns")),
                                  &rule.group);
    // False here has the other cause: an angle is no length, so the factor is not applied.
    EXPECT_FALSE(rescaleLengthValue(turnsProperty, 0.5f));
}

}  // namespace length_rescaling_test
