// The scatter editor's key table (tests/data/scatter/scatter_property_keys.txt) against the scatter
// configuration, key by key: each key the configuration defines is one of its leaves (a Dir by
// its lanes ".x", ".y" and ".z") with the same kind, the same stored default and the same
// enumeration values. The scene adds "enabled" and the "areaIncExc" keys; labels, shown limits and
// sliders are descriptions, which the scatter objects check.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sources/ScatterCore/length_rescaling.h"
#include "sources/ScatterCore/scatter_configuration.h"
#include "sources/ScatterCore/testdata/configuration_leaves.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "src/ui/editors/testdata/scatter_keys.h"

namespace kestrix {
namespace {

using testing::ConfigurationLeaf;
using testing::isOfType;
using testing::ScatterKey;
using Verrin::DataObjects::EnumTypeDefinition;
using Verrin::DataObjects::TypeDatabase;
using Verrin::DataObjects::TypeKind;

// One key of the configuration as the table names it.
struct Leaf {
    std::string kind;  // enum, int, bool, float or angle
    double value = 0;
    std::vector<int32_t> items;
};

std::map<std::string, Leaf> configurationKeys(const Verrin::DataObjects::ValueStorage& config) {
    std::map<std::string, Leaf> keys;
    for (const ConfigurationLeaf& leaf : testing::configurationLeaves(config)) {
        const auto quantity = Verrin::Scatter::findQuantity(*leaf.definition);
        const std::string number = quantity && quantity->index() == 1 ? "angle" : "float";
        if (isOfType<Verrin::Dir>(leaf)) {
            const auto& d = *static_cast<const Verrin::Dir*>(leaf.value);
            keys[leaf.key + ".x"] = {number, d.x, {}};
            keys[leaf.key + ".y"] = {number, d.y, {}};
            keys[leaf.key + ".z"] = {number, d.z, {}};
        } else if (isOfType<float>(leaf)) {
            keys[leaf.key] = {number, *static_cast<const float*>(leaf.value), {}};
        } else if (isOfType<int32_t>(leaf)) {
            keys[leaf.key] = {"int", double(*static_cast<const int32_t*>(leaf.value)), {}};
        } else if (isOfType<bool>(leaf)) {
            keys[leaf.key] = {"bool", *static_cast<const bool*>(leaf.value) ? 1.0 : 0.0, {}};
        } else if (leaf.definition->getType()->getKind() == TypeKind::Enum) {
            int32_t value = 0;
            std::memcpy(&value, leaf.value, sizeof value);
            Leaf& entry = keys[leaf.key] = {"enum", double(value), {}};
            for (const auto& item :
                 static_cast<const EnumTypeDefinition&>(*leaf.definition->getType()).getItems())
                entry.items.push_back(int32_t(item.value));
        }
    }
    return keys;
}

class ScatterKeyTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Verrin::Lib::startup(); }
    static void TearDownTestSuite() { Verrin::Lib::shutdown(); }
};

TEST_F(ScatterKeyTable, EachConfigurationKeyHasTheConfigurationsKindDefaultAndItems) {
    std::string error;
    const std::vector<ScatterKey> table = testing::readScatterKeys(KESTRIX_SCATTER_KEY_TABLE, &error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(table.size(), 65u);
    const auto config = Verrin::GenericDataObject::construct(
        TypeDatabase::lookupNativeGroupDefinition(Verrin::TypeIndex::of<Verrin::Scatter::UserConfigData>()));
    const std::map<std::string, Leaf> leaves = configurationKeys(config);
    int sceneKeys = 0;
    for (const ScatterKey& key : table) {
        if (key.key == "enabled" || key.key.rfind("areaIncExc.", 0) == 0) {
            ++sceneKeys;
            continue;
        }
        const auto found = leaves.find(key.key);
        ASSERT_NE(found, leaves.end()) << key.key << " is no key of the configuration";
        const Leaf& leaf = found->second;
        // A percentage is a float shown multiplied by 100; an angle is a float tagged in radians.
        const std::string kind = key.kind == "percent" ? "float" : key.kind;
        EXPECT_EQ(kind, leaf.kind) << key.key;
        if (leaf.kind == "float" || leaf.kind == "angle")
            EXPECT_EQ(float(key.defaultValue), float(leaf.value)) << key.key;
        else
            EXPECT_EQ(key.defaultValue, leaf.value) << key.key;
        if (leaf.kind != "enum") continue;
        std::vector<int32_t> items;
        for (const auto& [value, label] : key.items) items.push_back(value);
        std::vector<int32_t> expected = leaf.items;
        // The scatter objects remove spline scattering, 68 "1D", from their description.
        if (key.key == "common.scatteringSelection") std::erase(expected, 68);
        EXPECT_EQ(items, expected) << key.key;
    }
    EXPECT_EQ(sceneKeys, 5);
}

}  // namespace
}  // namespace kestrix
