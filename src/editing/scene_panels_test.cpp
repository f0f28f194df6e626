// The per-object records' growth, the object tree's registration of a subtree with its
// visibility, and the material browser's category counts.
#include "src/editing/editing_fixture_test.h"
#include "src/editing/editing_host_test.h"
#include "src/editing/object_records.h"
#include "src/editing/scene_panels.h"
#include "src/properties/property.h"
#include "src/properties/variant.h"
#include "src/scene/light_object.h"

#include <gtest/gtest.h>

namespace nebx::testing {
namespace {

TEST(ObjectRecordTable, GrowsByTheStepOrByDoubling) {
    struct Case {
        int32_t capacity, step, id, grown;
    };
    // With a step, 100 grows by 100 until id 250 fits: 200, 300. With step 0 it doubles: 200, 400.
    // The last case already fits id 9 and keeps its capacity of 10.
    const Case cases[] = {{100, 100, 250, 300}, {100, 0, 250, 400}, {0, 0, 7, 8}, {0, 16, 7, 16}, {10, 0, 9, 10}};
    for (const Case& c : cases) {
        ObjectRecordTable table(c.capacity, c.step);
        // Indexing is what grows the table; the find calls below only look, and give null past the
        // last record.
        table[c.id].flags = ObjectRecord::kRegistered;
        EXPECT_EQ(table.capacity(), c.grown) << c.capacity << " " << c.step << " " << c.id;
        EXPECT_EQ(table.count(), c.id + 1);
        EXPECT_EQ(table.find(c.id - 1)->flags, 0u) << "new records are zero";
        EXPECT_EQ(table.find(c.id + 1), nullptr);
    }
}

class ScenePanelsTest : public EditingCoreTest {};

TEST_F(ScenePanelsTest, FillingTheTreeRegistersTheSubtreeAndItsVisibility) {
    TestEditingHost host(core);
    ObjectCreationParams params;
    params.parent = left;
    // Created under left, the light becomes the fourth object of rack's subtree, next to rack,
    // left and right.
    auto* light = static_cast<LightEx*>(scene().createObject(1, "Point", params));
    ASSERT_NE(light, nullptr);
    const int32_t lamp = light->objectIndex;
    ASSERT_EQ(objectEnabledProperty(core, lamp), light->prop(kLightEnabled));
    // Switched off before the fill, because the visible flag is computed from the property at that
    // moment.
    light->prop(kLightEnabled)->setValue(Variant(false));

    ScenePanels panels(core, host);
    EXPECT_EQ(panels.fillObjectTree(rack), 4) << "the group and its three descendants";
    EXPECT_TRUE(host.has("tree items " + std::to_string(rack) + " 4"));
    for (int32_t id : {rack, left, right, lamp}) {
        const ObjectRecord* r = host.records.find(id);
        ASSERT_NE(r, nullptr) << id;
        EXPECT_EQ(r->flags, id == lamp ? 1u : 3u) << id;
    }
    // Either no record or a zeroed one passes: growing the table for a higher id also creates the
    // records below it.
    EXPECT_EQ(host.records.find(cube) ? host.records.find(cube)->flags : 0u, 0u) << "outside the subtree";
    // Compares left's record with cube's material, so it relies on the fixture giving both objects
    // the same one.
    EXPECT_EQ(host.records.find(left)->directMaterial, objectMaterial(core, cube));
    EXPECT_EQ(host.records.find(left)->subtreeMaterial, kInvalidMaterialIndex) << "no assignment with children yet";
    EXPECT_NE(objectMaterial(core, cube), kInvalidMaterialIndex);
    EXPECT_EQ(objectMaterial(core, rack), kInvalidMaterialIndex) << "a group has no instance";
}

TEST(ScenePanels, TheBrowserListsEveryMaterialAndCountsKnownCategories) {
    TestEditingHost host;
    // Each pair is a material and its category: 3 occurs twice, 27 is the last counted category
    // and 30 lies beyond it, so three of the four are counted.
    host.materials = {{4, 3}, {5, 30}, {6, 3}, {7, 27}};
    ScenePanels panels(nullptr, host);
    panels.refreshMaterialBrowser();
    EXPECT_TRUE(host.has("clear browser"));
    ASSERT_EQ(host.browser.materials.size(), 4u);
    EXPECT_EQ(host.browser.materials[1].material, 5) << "category 30 is listed";
    EXPECT_EQ(host.browser.categoryCounts[3], 2);
    EXPECT_EQ(host.browser.categoryCounts[27], 1);
    int total = 0;
    for (int n : host.browser.categoryCounts) total += n;
    EXPECT_EQ(total, 3) << "but counted in no category";
}

}  // namespace
}  // namespace nebx::testing
