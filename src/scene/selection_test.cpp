/*
 * Checks the id set that selections are built on, then Selection by itself, and last the scene's
 * selection calls on a small object tree. The set tests pin down slot positions and capacities,
 * while the selection tests compare sorted ids, because slot order depends on the hash. The scene
 * tests also read instance masks to see the highlight follow the selection.
 */
#include "src/scene/selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "src/scene/scene_objects_fixture_test.h"

namespace nebx {
namespace {

using testing::ids;
using testing::SceneObjectsTest;
using testing::sorted;

std::vector<int32_t> sorted(const Selection& s) {
    TsUtils::Table<int32_t> out;
    s.getIds(out);
    std::vector<int32_t> v(out.begin(), out.end());
    std::sort(v.begin(), v.end());
    return v;
}
// Sets the ids and lastId independently, so a test can start with a lastId that is not in the set.
void fill(Selection& s, std::initializer_list<int32_t> list, int32_t last) {
    for (int32_t v : list) s.ids.insert(uint32_t(v));
    s.lastId = last;
}
// The home slot of a key in a fresh set of this size.
uint32_t home(uint32_t key) {
    TsUtils::IntHashSet probe{10, 0.8f, 0.25f};
    // insert returns the slot it used. In an empty set no other key is in the way, so that slot is
    // the home slot.
    return probe.insert(key);
}

// The settings are room for 10 ids, a maximum load of 0.8 and a minimum load of 0.25. Emptying the
// small set takes its load to 0, under the minimum, yet it stays at its initial 16 slots.
TEST(IdSet, SixteenSlotsForTenNeverShrinkButAGrownSetHalves) {
    TsUtils::IntHashSet small{10, 0.8f, 0.25f};
    ASSERT_EQ(small.capacity(), 16u);
    small.insert(1);
    small.insert(2);
    EXPECT_TRUE(small.erase(1));
    EXPECT_TRUE(small.erase(2));
    EXPECT_EQ(small.capacity(), 16u);
    TsUtils::IntHashSet grown{10, 0.8f, 0.25f};
    for (uint32_t k = 0; k < 40; ++k) grown.insert(k);
    // 40 ids would overfill 32 slots at a load of 0.8 (at most 25), so the set has grown to 64.
    ASSERT_EQ(grown.capacity(), 64u);
    // The loop erases keys 0 to 24 and stops with 15 left; 15 / 64 is about 0.23, below the
    // minimum load, which halves the table.
    uint32_t k = 0;
    while (grown.count() >= 16) grown.erase(k++);  // 16 / 64 is still at the minimum load
    EXPECT_EQ(grown.capacity(), 32u);
    // Halving moves the surviving keys to new slots, so 25 to 39 must each still be found.
    for (uint32_t rest = k; rest < 40; ++rest) EXPECT_NE(grown.find(rest), grown.capacity()) << rest;
}

TEST(IdSet, EraseShiftsTheRunBackAcrossTheWrap) {
    // Three keys whose home is the last slot: the run wraps to slots 0 and 1.
    std::vector<uint32_t> keys;
    // The keys are found by trial, so the test does not rely on a particular hash formula.
    for (uint32_t k = 1; keys.size() < 3; ++k)
        if (home(k) == 15) keys.push_back(k);
    TsUtils::IntHashSet set{10, 0.8f, 0.25f};
    for (uint32_t k : keys) set.insert(k);
    ASSERT_EQ(set.find(keys[0]), 15u);
    ASSERT_EQ(set.find(keys[2]), 1u);
    EXPECT_TRUE(set.erase(keys[0]));
    // The second key moves from slot 0 to 15 and the third from 1 to 0. A hole left at 15 would
    // end the probe for both before it reached them.
    EXPECT_EQ(set.find(keys[1]), 15u);
    EXPECT_EQ(set.find(keys[2]), 0u);
    EXPECT_FALSE(set.occupied(1));
    EXPECT_FALSE(set.erase(keys[0]));
}

TEST(SelectionRecord, AddAndRemoveKeepTheLastId) {
    Selection s;
    EXPECT_EQ(s.add(ids({4, 7})), 2);
    EXPECT_EQ(s.lastId, 7);
    EXPECT_EQ(s.add(ids({4})), 0);  // already there, still the last one
    EXPECT_EQ(s.lastId, 4);
    Selection t;
    fill(t, {1}, 9);
    EXPECT_EQ(t.remove(ids({9})), 0);  // never selected, but the last id
    EXPECT_EQ(t.lastId, -1);
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.lastId, -1);
    EXPECT_EQ(s.ids.capacity(), 16u);
}

// Each target starts with 3 as its last id, so an expected last of 3 means it was left alone. In
// the first toggle row 2 leaves and 1 enters, which makes 1 the last id. The final row uses a mode
// outside the enum and must change nothing.
TEST(SelectionRecord, ApplyModes) {
    struct Case {
        int32_t mode;
        std::initializer_list<int32_t> target, change;
        int32_t changeLast;
        bool changed;
        std::vector<int32_t> result, removed, added;
        int32_t last;
    };
    const Case cases[] = {
        {kSelectReplace, {2, 3}, {3, 2}, 2, false, {2, 3}, {}, {}, 3},
        {kSelectReplace, {2, 3}, {3, 4}, 4, true, {3, 4}, {2, 3}, {3, 4}, 4},
        {kSelectToggle, {2, 3}, {1, 2}, 2, true, {1, 3}, {2}, {1}, 1},
        {kSelectToggle, {2, 3}, {}, -1, false, {2, 3}, {}, {}, 3},
        {kSelectAdd, {2, 3}, {3, 5}, 5, true, {2, 3, 5}, {}, {3, 5}, 5},
        {kSelectAdd, {2, 3}, {2, 3}, 2, false, {2, 3}, {}, {}, 3},
        {kSelectRemove, {2, 3}, {3, 8}, 8, true, {2}, {}, {}, -1},
        {kSelectRemove, {2, 3}, {8}, 8, false, {2, 3}, {}, {}, 3},
        {7, {2, 3}, {1}, 1, false, {2, 3}, {}, {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Selection target, change;
        fill(target, c.target, 3);
        fill(change, c.change, c.changeLast);
        TsUtils::Table<int32_t> removed, added;
        EXPECT_EQ(target.apply(change, c.mode, &removed, &added), c.changed);
        EXPECT_EQ(sorted(target), c.result);
        EXPECT_EQ(target.lastId, c.last);
        EXPECT_EQ(sorted(added), c.added);
        if (c.mode == kSelectRemove && c.changed)
            EXPECT_EQ(sorted(removed), (std::vector<int32_t>{3, 8}));
        else
            EXPECT_EQ(sorted(removed), c.removed);
    }
}

// Goes from the inverted empty box to a single point for the lamp, then to the union with the
// mesh. In the last box the minimum x and the maximum y and z are the lamp's -2, 3 and 4; the
// other three values come from the mesh.
TEST_F(SceneObjectsTest, BoundsOfEmptyLightAndMeshSelections) {
    const int32_t box = mesh("box", -1, nullptr, 5);
    const int32_t lamp = group("lamp");
    LightEx light;
    light.transform[9] = -2, light.transform[10] = 3, light.transform[11] = 4;
    tree().objects[lamp].movable = &light;
    Selection s(scene.get());
    float b[6];
    s.getBounds(b);
    EXPECT_EQ(std::vector<float>(b, b + 6),
              (std::vector<float>{1e20f, 1e20f, 1e20f, -1e20f, -1e20f, -1e20f}));
    s.ids.insert(uint32_t(lamp));
    s.getBounds(b);
    EXPECT_EQ(std::vector<float>(b, b + 6), (std::vector<float>{-2, 3, 4, -2, 3, 4}));
    s.ids.insert(uint32_t(box));
    s.getBounds(b);
    EXPECT_EQ(std::vector<float>(b, b + 6), (std::vector<float>{-2, 0, 0, 6, 3, 4}));
    // The light is a local of this test while the tree belongs to the fixture, so the pointer is
    // taken out before the light is destroyed.
    tree().objects[lamp].movable = nullptr;
}

// The tree selection holds the group itself, while the scene selection holds the meshes below it
// at any depth. The highlight is bit 0x80 of the instance mask: 0x7F without it, 0xFF with it.
TEST_F(SceneObjectsTest, SelectingAGroupSelectsAndHighlightsItsContent) {
    const int32_t top = group("top");
    const int32_t a = mesh("a", top);
    const int32_t inner = group("inner", top);
    const int32_t b = mesh("b", inner);
    const int32_t other = mesh("other");
    TsUtils::Table<int32_t> removed, added;
    scene->selectObjects(ids({top}), kSelectReplace, &removed, &added);
    EXPECT_EQ(sorted(added), (std::vector<int32_t>{top}));
    EXPECT_EQ(tree().selection.count(), 1u);
    EXPECT_EQ(sorted(scene->selection()), (std::vector<int32_t>{a, b}));  // groups walked, not kept
    EXPECT_EQ(scene->selection().lastId, b);
    EXPECT_EQ(instanceOf(a)->instanceMask, 0xFFu);
    EXPECT_EQ(instanceOf(other)->instanceMask, 0x7Fu);
    (void)inner;

    // Undo and redo go through the recorded tables.
    scene->changeSelection(&added, &removed);
    EXPECT_EQ(tree().selection.count(), 0u);
    EXPECT_TRUE(scene->selection().empty());
    EXPECT_EQ(instanceOf(b)->instanceMask, 0x7Fu);
    scene->changeSelection(&removed, &added);
    EXPECT_EQ(sorted(scene->selection()), (std::vector<int32_t>{a, b}));
    EXPECT_EQ(instanceOf(b)->instanceMask, 0xFFu);

    TsUtils::Table<int32_t> removed2, added2;
    // Toggling an unselected object adds it and leaves the group's meshes selected.
    scene->selectObjects(ids({other}), kSelectToggle, &removed2, &added2);
    EXPECT_EQ(sorted(scene->selection()), (std::vector<int32_t>{a, b, other}));
    EXPECT_EQ(sorted(added2), (std::vector<int32_t>{other}));
}

}  // namespace
}  // namespace nebx
