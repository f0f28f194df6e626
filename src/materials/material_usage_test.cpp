// Mapping channels merged up the wrapper tree, and which materials count as used.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "src/materials/material_manager.h"
#include "src/materials/texture_requests_fake_test.h"

using namespace nebx;

namespace {

// Pin counts as the texture manager keeps them.
using FakePins = nebx::testing::RecordingTextures;

// Fixture that builds small wrapper trees by writing records straight into a MaterialManager, with
// no plugins and no conversion. The helpers return material indices: wrapper slots as they are,
// BRDF slots as their complement, so a test gets back from an index a to its BRDF slot with ~a.
class Tree : public ::testing::Test {
protected:
    StringPool names;
    TsUtils::Table<Device*> noDevices;
    FakePins pins;
    // Declared after the table, pool and pins because it is built from them and keeps using them;
    // members are destroyed in reverse order, so the manager goes while they still exist.
    MaterialManager manager{noDevices, &names, &pins, nullptr};

    // Writes the channels directly, without insertChannel, so the caller lists them already in
    // ascending order and without repeats.
    int32_t brdf(std::initializer_list<ChannelEntry> channels = {}) {
        int32_t slot = kNoMaterial;
        manager.allocateBRDFSlot(slot, 1, 0);
        GeometryInfo& g = manager.brdfMaterials[slot]->geometry;
        for (const ChannelEntry& e : channels) g.channels[g.channelCount++] = e;
        return brdfSlotToIndex(slot);
    }
    // Fills the same two words that convertTwoSided does, front then back, but propagates nothing;
    // each test decides when the merge runs.
    int32_t twoSided(int32_t front, int32_t back) {
        int32_t index = kNoMaterial;
        manager.allocateMaterialSlot(index, 1, 0);
        HLSLMaterialData& r = manager.materialRecords[index];
        r.flags = kMaterialTwoSided;
        r.words[0] = front;
        r.words[1] = back;
        return index;
    }
    std::vector<int> channelValues(int32_t index) {
        const GeometryInfo& g = manager.getMaterial(index)->geometry;
        std::vector<int> out;
        for (int i = 0; i < g.channelCount; ++i) out.push_back(g.channels[i].value);
        return out;
    }
};

}  // namespace

// Channel sets {1, 3} and {2, 3} merge to {1, 2, 3}, with the shared 3 kept once. Only top is
// passed in, so the result on parent shows that a call with sets works through the children first.
TEST_F(Tree, ChannelsMergeUpAndChangeOnlyOnce) {
    const int32_t a = brdf({{0, 1}, {0, 3}});
    const int32_t b = brdf({{0, 2}, {0, 3}});
    const int32_t parent = twoSided(a, b);
    const int32_t top = twoSided(parent, kNoMaterial);

    PropagationSets first(manager.materialRecords.count());
    manager.propagateChannels(top, &first);
    EXPECT_EQ(channelValues(parent), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(channelValues(top), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(PropagationSets::test(first.changed, parent));
    EXPECT_TRUE(PropagationSets::test(first.changed, top));

    // Fresh sets forget what was visited, so every slot is merged again; neither wrapper may be
    // marked, since its channels already equal the merged result.
    PropagationSets second(manager.materialRecords.count());
    for (int32_t slot = 0; slot < manager.materialRecords.count(); ++slot)
        manager.propagateChannels(slot, &second);
    EXPECT_FALSE(PropagationSets::test(second.changed, parent));
    EXPECT_FALSE(PropagationSets::test(second.changed, top));
}

// Of the child's two geometry flags only opacity climbs into the parent's record, next to the
// two-sided flag; the 0x1 bit stays behind.
TEST_F(Tree, ChildFlagsReachTheParentRecord) {
    const int32_t a = brdf();
    manager.brdfMaterials[~a]->geometry.flags = kGeometryOpacity | 0x1;
    manager.brdfMaterials[~a]->geometry.instanceMask = 0x7F;
    const int32_t parent = twoSided(a, a);
    manager.propagateChannels(parent, nullptr);
    EXPECT_EQ(manager.materialRecords[parent].flags, kMaterialTwoSided | kGeometryOpacity);

    // A ray-visibility wrapper keeps its own instance mask.
    int32_t stats = kNoMaterial;
    manager.allocateMaterialSlot(stats, 1, 0);
    // The same flag value convertRenderStats writes. It is what makes this slot hold on to mask
    // 0x3, while the plain two-sided parent takes 0x7F from its child.
    manager.materialRecords[stats].flags = 0x20003;
    manager.materialRecords[stats].baseMaterial = a;
    manager.materials[stats]->geometry.instanceMask = 0x3;
    manager.propagateChannels(stats, nullptr);
    EXPECT_EQ(manager.materials[stats]->geometry.instanceMask, 0x3u);
    EXPECT_EQ(manager.materials[parent]->geometry.instanceMask, 0x7Fu);
}

// A multi-material gets its geometry flag when it is propagated itself. The first call handles the
// parent alone and finds the multi still unflagged; the second has sets, visits the multi first
// and then sees both its flag and its channel 4.
TEST_F(Tree, MultiMaterialsAreFlaggedForTheirParents) {
    const int32_t a = brdf({{0, 4}});
    int32_t multi = kNoMaterial;
    manager.allocateMaterialSlot(multi, 1, 0);
    manager.materialRecords[multi].flags = kMaterialMulti;
    manager.materials[multi]->multiEntries.add(MultiEntry{0, a, 0});
    const int32_t parent = twoSided(multi, multi);
    manager.propagateChannels(parent, nullptr);  // without sets: no descent
    EXPECT_EQ(manager.materials[parent]->geometry.flags, 0u);
    PropagationSets sets(manager.materialRecords.count());
    manager.propagateChannels(parent, &sets);
    EXPECT_EQ(manager.materials[multi]->geometry.flags, kGeometryMulti);
    EXPECT_EQ(manager.materials[parent]->geometry.flags, kGeometryMulti);
    EXPECT_EQ(channelValues(parent), (std::vector<int>{4}));
}

// Three uploads in a row: new materials are reported, an unchanged tree reports nothing, and a
// channel added to a child reports the wrapper that merges it. The count of 0 after the second
// upload shows that the set is emptied by each call, not added to.
TEST_F(Tree, UploadReportsWhatInstancesMustReread) {
    const int32_t a = brdf({{0, 1}});
    const int32_t parent = twoSided(a, a);
    TsUtils::IntHashSet changed(10, 0.8f, 0.25f);
    EXPECT_TRUE(manager.uploadMaterials(&changed));
    EXPECT_EQ(changed.count(), 2u);  // both new
    // find gives capacity() for a miss, so being unequal to it means present. BRDF indices are
    // negative and are stored as their unsigned cast.
    EXPECT_NE(changed.find(uint32_t(parent)), changed.capacity());
    EXPECT_NE(changed.find(uint32_t(a)), changed.capacity());
    EXPECT_TRUE(manager.uploadMaterials(&changed));
    EXPECT_EQ(changed.count(), 0u);
    manager.brdfMaterials[~a]->geometry.insertChannel({0, 7});
    EXPECT_TRUE(manager.uploadMaterials(&changed));
    EXPECT_EQ(changed.count(), 1u);
    EXPECT_NE(changed.find(uint32_t(parent)), changed.capacity());
}

// Usage flows from materials with users down to their children, including the translucency BRDF.
// When second loses its user, own and translucency go with it, but shared stays in use through
// first.
TEST_F(Tree, UsageKeepsASharedChildInUse) {
    const int32_t shared = brdf();
    const int32_t own = brdf();
    const int32_t translucency = brdf();
    const int32_t lone = brdf();
    const int32_t first = twoSided(shared, shared);
    const int32_t second = twoSided(shared, own);
    // The field holds a BRDF slot, not a material index, hence the complement.
    manager.materials[second]->translucencyBRDF = ~translucency;
    manager.materials[first]->users = 1;
    manager.materials[second]->users = 1;
    manager.brdfMaterials[~lone]->users = 1;

    // updateUsage does its work only when usageDirty is set, so the user counts written above have
    // no effect yet.
    manager.updateUsage();  // not dirty: nothing happens
    EXPECT_FALSE(manager.getMaterial(shared)->used);

    manager.usageDirty = true;
    manager.updateUsage();
    EXPECT_FALSE(manager.usageDirty);
    for (int32_t i : {shared, own, translucency, lone, first, second})
        EXPECT_TRUE(manager.getMaterial(i)->used) << i;

    manager.materials[second]->users = 0;
    manager.usageDirty = true;
    manager.updateUsage();
    EXPECT_FALSE(manager.getMaterial(second)->used);
    EXPECT_FALSE(manager.getMaterial(own)->used);
    EXPECT_FALSE(manager.getMaterial(translucency)->used);
    EXPECT_TRUE(manager.getMaterial(shared)->used);
    EXPECT_TRUE(manager.getMaterial(first)->used);
    EXPECT_TRUE(manager.getMaterial(lone)->used);
}

// Each used material adds one pin per texture it refers to, whether in textures or frameTextures.
// Texture 3 is shared and reaches 2 pins, texture 4 reaches 1.
TEST_F(Tree, UsedMaterialsPinTheirTextures) {
    const int32_t a = brdf();
    const int32_t b = brdf();
    MaterialEx* ma = manager.getMaterial(a);
    MaterialEx* mb = manager.getMaterial(b);
    ma->textures.add(TextureRef{&pins, 3, 0});
    mb->textures.add(TextureRef{&pins, 3, 0});
    mb->frameTextures.add(TextureRef{&pins, 4, 0});
    // Both materials with `users` users, the usage updated.
    const auto useBoth = [&](int32_t users) {
        ma->users = mb->users = users;
        manager.usageDirty = true;
        manager.updateUsage();
    };
    useBoth(1);
    EXPECT_EQ(pins.pins[3], 2);
    EXPECT_EQ(pins.pins[4], 1);
    // A change is counted only when a pin count leaves or returns to 0, so the second pin on
    // texture 3 adds nothing. Dropping both materials later adds two more, giving 4.
    EXPECT_EQ(pins.changes, 2);  // texture 3 and texture 4 left 0
    useBoth(0);
    EXPECT_EQ(pins.pins[3], 0);
    EXPECT_EQ(pins.pins[4], 0);
    EXPECT_EQ(pins.changes, 4);
    // Freeing the slot gives its references back.
    manager.freeSlot(b);
    // Only b's reference to texture 3 is given back; a still holds its own, so the count is 1 and
    // not 2.
    EXPECT_EQ(pins.released[3], 1);
    EXPECT_EQ(pins.released[4], 1);
    EXPECT_EQ(mb->textures.count(), 0);
}
