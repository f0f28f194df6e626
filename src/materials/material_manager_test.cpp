// The material manager: slots, caching by key, names, removal, and the loops and double
// frees a scene must never cause.
#include "src/materials/material_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "src/materials/graph_upload.h"
#include "src/materials/material_fixture_test.h"
#include "src/materials/shading_graph.h"
#include "src/materials/texture_requests_fake_test.h"

using namespace nebx;
using nebx::testing::MaterialSceneTest;

namespace {

// Drives slot bookkeeping directly, without a scene and with null for the texture manager and the
// graph manager. The string pool and the device table are declared before the manager because
// members are built in that order and destroyed in reverse, so the manager never outlives the pool
// it points to.
class Slots : public ::testing::Test {
protected:
    StringPool names;
    TsUtils::Table<Device*> noDevices;
    MaterialManager manager{noDevices, &names, nullptr, nullptr};

    // Returns the raw slot, 0 and up. Calls that take a material index need brdfSlotToIndex first,
    // which gives ~slot: slot 0 is index -1 and slot 3 is index -4.
    int32_t newBRDF(int32_t scene = 1, int32_t source = 0) {
        int32_t slot = kNoMaterial;
        manager.allocateBRDFSlot(slot, scene, source);
        return slot;
    }
    // For this kind the slot number is itself the material index, so the result goes to
    // getMaterial and freeSlot unchanged.
    int32_t newMaterial(int32_t scene = 1, int32_t source = 0) {
        int32_t index = kNoMaterial;
        manager.allocateMaterialSlot(index, scene, source);
        return index;
    }
    bool freeContains(const TsUtils::Table<int32_t>& stack, int32_t slot) {
        return std::count(stack.begin(), stack.end(), slot) > 0;
    }
};

}  // namespace

// Slots 0 to 5 are handed out and 3 and then 5 are freed, leaving 4 live. The free list is a
// stack, so 5 returns first, then 3; with the stack empty the next slot is the new one, 6.
TEST_F(Slots, FreedBRDFSlotsComeBackLastFreedFirst) {
    for (int i = 0; i < 6; ++i) EXPECT_EQ(newBRDF(), i);
    manager.freeSlot(brdfSlotToIndex(3));
    manager.freeSlot(brdfSlotToIndex(5));
    EXPECT_EQ(manager.brdfLive(), 4);
    EXPECT_EQ(newBRDF(), 5);
    EXPECT_EQ(newBRDF(), 3);
    EXPECT_EQ(newBRDF(), 6);
    // brdfMax is the highest slot number handed out, not a count: slots 0 to 6 give 6 here while
    // seven are live.
    EXPECT_EQ(manager.brdfMax(), 6);
    EXPECT_EQ(manager.brdfLive(), 7);
}

// Freeing the top three of eight slots lowers only the live count, from 8 to 5. The records stay
// at 8 entries and the maximum at 7, so slot numbers remain valid positions in the lists, and the
// next allocation takes 7, the last one freed.
TEST_F(Slots, HighestSlotDoesNotShrink) {
    for (int i = 0; i < 8; ++i) newMaterial();
    for (int i = 5; i < 8; ++i) manager.freeSlot(i);
    EXPECT_EQ(manager.materialMax(), 7);
    EXPECT_EQ(manager.materialLive(), 5);
    EXPECT_EQ(manager.materialRecords.count(), 8);
    EXPECT_EQ(newMaterial(), 7);
    EXPECT_EQ(manager.materialMax(), 7);
}

// Capacity is sampled after each allocation. The third record no longer fits in 2 and doubles the
// capacity to 4; the fourth fits without growing. Growth may move the records, so a reference to
// one should not be held across an allocation.
TEST_F(Slots, MaterialRecordCapacityDoubles) {
    std::vector<int32_t> capacities;
    for (int i = 0; i < 4; ++i) {
        newMaterial();
        capacities.push_back(manager.materialRecords.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4}));
    EXPECT_EQ(manager.materials.count(), 4);
}

// A slot may be a reused one, so allocation has to put each field into a known state. Scene 4 and
// source 9 differ from the helper's defaults, which shows that they are really stored.
TEST_F(Slots, AllocationResetsRecordAndMaterial) {
    const int32_t index = newMaterial(4, 9);
    MaterialEx* m = manager.getMaterial(index);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->index, index);
    EXPECT_EQ(m->sceneId, 4);
    EXPECT_EQ(m->slotSourceId, 9);
    EXPECT_TRUE(m->geometryChanged);
    EXPECT_EQ(m->owner, &manager);
    EXPECT_EQ(m->channels.registry, &manager.channelNames);
    const HLSLMaterialData& r = manager.materialRecords[index];
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(r.baseMaterial, kNoMaterial);
    EXPECT_EQ(r.tableOffset, -1);
    EXPECT_EQ(r.largestId, -1);
    for (int32_t w : r.words) EXPECT_EQ(w, 0);

    const int32_t slot = newBRDF(4, 9);
    // The material of a BRDF slot stores the complemented number as its index, so slot 0 reads -1.
    // The sign alone tells the two lists apart.
    EXPECT_EQ(manager.getMaterial(brdfSlotToIndex(slot))->index, ~slot);
    EXPECT_EQ(manager.brdfRecords[slot].matteSlot, -1);
}

// One slot exists in each list, so the valid indexes are 0 and ~0 = -1. Index 1 and ~1 = -2 are
// one past the end of their lists and must give null instead of reading beyond them.
TEST_F(Slots, LookupOfNoMaterialAndOfSlotsOutsideTheLists) {
    newBRDF();
    newMaterial();
    EXPECT_EQ(manager.getMaterial(kNoMaterial), nullptr);
    // kNoMaterial is 0x7fffffff, a positive number, so its complement falls on the BRDF side and
    // would mean slot 0x7fffffff. Both forms have to be caught.
    EXPECT_EQ(manager.getMaterial(~kNoMaterial), nullptr);  // -0x80000000
    EXPECT_EQ(manager.getMaterial(1), nullptr);
    EXPECT_EQ(manager.getMaterial(~1), nullptr);
    EXPECT_NE(manager.getMaterial(0), nullptr);
    EXPECT_NE(manager.getMaterial(~0), nullptr);
}

// A slot pushed on the free list twice would later be handed to two materials. The index field
// guards against that: freeing sets it to kNoMaterial, and later frees or removals of the slot
// leave the list alone.
TEST_F(Slots, AFreedSlotReadsAsResetAndIsNeverFreedTwice) {
    const int32_t a = newBRDF();
    newBRDF();
    manager.freeSlot(brdfSlotToIndex(a));
    // The lookup still succeeds for a freed slot, since the slot lies within the list. Callers
    // tell a free slot by its index field, not by a null pointer.
    MaterialEx* freed = manager.getMaterial(brdfSlotToIndex(a));
    ASSERT_NE(freed, nullptr);
    EXPECT_EQ(freed->index, kNoMaterial);
    manager.freeSlot(brdfSlotToIndex(a));
    manager.removeMaterial(brdfSlotToIndex(a), false);
    EXPECT_EQ(manager.brdfFree().count(), 1);
    EXPECT_EQ(manager.brdfLive(), 1);
    EXPECT_EQ(newBRDF(), a);
    // The free list held the slot once, so the second allocation must get a different one.
    EXPECT_NE(newBRDF(), a);

    const int32_t m = newMaterial();
    manager.freeSlot(m);
    manager.freeSlot(m);
    EXPECT_EQ(manager.materialFree().count(), 1);
    EXPECT_EQ(manager.materialLive(), 0);
}

// ---- Conversion through scenes ----------------------------------------------------------

using Loading = MaterialSceneTest;

// The cache key is made of scene, source and plugin. Repeating all three returns the same index;
// changing the scene or the source converts again, which ends in three live slots for one plugin.
TEST_F(Loading, ThePluginIsConvertedOncePerSceneAndSource) {
    loadScene("wrappers.tsscene");
    const int32_t mirror = load("mirror_mtl");
    ASSERT_LT(mirror, 0);
    EXPECT_EQ(manager->brdfLive(), 1);
    EXPECT_TRUE(manager->recordsDirty);
    // Cleared by hand so that the next load shows whether it touched the records. A cache hit must
    // leave the flag down, or unchanged records would count as changed.
    manager->recordsDirty = false;
    EXPECT_EQ(load("mirror_mtl"), mirror);
    EXPECT_EQ(manager->brdfLive(), 1);
    EXPECT_FALSE(manager->recordsDirty);

    context.sceneId = 2;
    const int32_t otherScene = load("mirror_mtl");
    EXPECT_NE(otherScene, mirror);
    context.sceneId = 1;
    context.sourceId = 5;
    const int32_t otherSource = load("mirror_mtl");
    EXPECT_NE(otherSource, mirror);
    EXPECT_NE(otherSource, otherScene);
    EXPECT_EQ(manager->brdfLive(), 3);
    // materialId follows the source and not the scene: scenes 1 and 2 with source 0 agree, while
    // source 5 gets another value.
    EXPECT_NE(brdfRecord(otherSource).materialId, brdfRecord(mirror).materialId);
    EXPECT_EQ(brdfRecord(otherScene).materialId, brdfRecord(mirror).materialId);

    EXPECT_EQ(manager->findMaterial(1, 0, "mirror_mtl"), manager->getMaterial(mirror));
    // The wrapper and the BRDF it leads to are both entered as keys, so either name finds the one
    // slot.
    EXPECT_EQ(manager->findMaterial(1, 0, "mirror_brdf"), manager->getMaterial(mirror));
    EXPECT_EQ(manager->findMaterial(3, 0, "mirror_mtl"), nullptr);
    EXPECT_EQ(manager->findMaterial(1, 0, nullptr), nullptr);
}

// A failed conversion returns kNoMaterial, warns where the type is unsupported, and must not leave
// a slot behind.
TEST_F(Loading, NullAndUnsupportedPluginsGiveNoMaterial) {
    loadScene("wrappers.tsscene");
    EXPECT_EQ(manager->loadMaterial(nullptr, context, nullptr), kNoMaterial);
    EXPECT_EQ(load("streak"), kNoMaterial);
    EXPECT_EQ(warnings.count("Unsupported or unexpected plug-in type MtlStreakFade (plug-in streak), while "
                             "loading material streak."),
              1);
    // The failure is cached: no second attempt, no second warning.
    EXPECT_EQ(load("streak"), kNoMaterial);
    EXPECT_EQ(warnings.count("MtlStreakFade"), 1);
    EXPECT_EQ(load("empty_wrapper"), kNoMaterial);
    // Slots taken during a failed attempt would show up here as live ones.
    EXPECT_EQ(manager->brdfLive() + manager->materialLive(), 0);
}

// A mesh light's emissive material is a BRDF slot, converted once per scene and source;
// other plugin types and none give no material.
TEST_F(Loading, MeshLightsGetAnEmissiveBuiltInMaterial) {
    loadScene("light.tsscene");
    // This call returns a raw BRDF slot, not a material index, hence the ~light in the lookups
    // below.
    const int32_t light = manager->loadLightMeshMaterial(plugin("mesh_light"), context, nullptr);
    ASSERT_GE(light, 0);
    // The check for 0 and up does not rule out failure, because kNoMaterial is itself positive.
    // Where an index is expected to be negative, the sign check alone is enough.
    ASSERT_NE(light, kNoMaterial);
    ASSERT_NE(manager->getMaterial(~light), nullptr);
    const HLSLBRDFData& r = brdfRecord(~light);
    // Colour (0.5, 0.5, 1) times intensity 2.
    EXPECT_FLOAT_EQ(r.emission.value[0], 1.0f);
    EXPECT_FLOAT_EQ(r.emission.value[1], 1.0f);
    EXPECT_FLOAT_EQ(r.emission.value[2], 2.0f);
    EXPECT_EQ(r.emissionAffectsGI, 1);
    EXPECT_TRUE(manager->recordsDirty);
    EXPECT_EQ(manager->loadLightMeshMaterial(plugin("mesh_light"), context, nullptr), light);
    EXPECT_EQ(manager->brdfLive(), 1);
    context.sceneId = 2;
    EXPECT_NE(manager->loadLightMeshMaterial(plugin("mesh_light"), context, nullptr), light);
    context.sceneId = 1;

    // A light that is switched off still gets a slot of its own, with black emission, so it is not
    // mistaken for a failed conversion.
    const int32_t off = manager->loadLightMeshMaterial(plugin("mesh_light_off"), context, nullptr);
    ASSERT_GE(off, 0);
    EXPECT_NE(off, light);
    EXPECT_FLOAT_EQ(brdfRecord(~off).emission.value[0], 0.0f);
    EXPECT_FLOAT_EQ(brdfRecord(~off).emission.value[2], 0.0f);

    EXPECT_EQ(manager->loadLightMeshMaterial(nullptr, context, nullptr), kNoMaterial);
    EXPECT_EQ(manager->loadLightMeshMaterial(plugin("light_brdf"), context, nullptr), kNoMaterial);
    // Three slots are live: the light in scene 1, the same light in scene 2 and the dark one in
    // scene 1. The two failed calls added none, and removing scene 1 leaves one.
    EXPECT_EQ(manager->brdfLive(), 3);

    manager->removeSceneMaterials(1);
    EXPECT_EQ(manager->brdfLive(), 1);
}

// Failures are cached per scene, so they must go when the scene goes. The second load then tries
// the plugin again and warns a second time; a leftover entry would keep the count at 1.
TEST_F(Loading, RemovingASceneForgetsItsFailedConversions) {
    loadScene("wrappers.tsscene");
    EXPECT_EQ(load("streak"), kNoMaterial);
    manager->removeSceneMaterials(1);
    EXPECT_EQ(load("streak"), kNoMaterial);
    EXPECT_EQ(warnings.count("MtlStreakFade"), 2);
}

TEST_F(Loading, BRDFLayeredTakesTheMaterialPath) {
    loadScene("layered.tsscene");
    const int32_t layered = load("layered");
    ASSERT_LT(layered, 0);
    // Converted as a material whose chain ends at its last layer: both keys name it.
    EXPECT_EQ(manager->findMaterial(1, 0, "layered"), manager->getMaterial(layered));
    EXPECT_EQ(manager->findMaterial(1, 0, "layer_b"), manager->getMaterial(layered));
    // The first layer is not entered as a key, while the last one is. Loading layer_b therefore
    // returns the slot of the whole layered material and takes no second slot.
    EXPECT_EQ(manager->findMaterial(1, 0, "layer_a"), nullptr);
    EXPECT_EQ(load("layer_b"), layered);
    EXPECT_EQ(manager->brdfLive(), 1);
    EXPECT_EQ(load("layered_empty"), kNoMaterial);
}

// Both plugins carry the scene name Paint. Each material is marked as a duplicate, including the
// first, which had a unique name until the second was loaded. Serials count up in load order, 0
// and then 1.
TEST_F(Loading, DuplicateSceneNamesMarkBothMaterials) {
    loadScene("names.tsscene");
    const int32_t grey = load("grey_mtl");
    const int32_t white = load("white_mtl");
    MaterialEx* g = manager->getMaterial(grey);
    MaterialEx* w = manager->getMaterial(white);
    ASSERT_TRUE(g && w);
    EXPECT_TRUE(g->duplicateName);
    EXPECT_TRUE(w->duplicateName);
    EXPECT_EQ(g->identity.name, "Paint");
    EXPECT_EQ(g->identity.pluginName, "grey_mtl");
    EXPECT_EQ(g->serial, 0);
    EXPECT_EQ(w->serial, 1);
    MaterialIdentity byName;
    byName.sourceId = 0;
    byName.name = "Paint";
    // With two materials of one name, the lookup gives the one loaded first.
    EXPECT_EQ(manager->findMaterialByName(1, byName), g);
    EXPECT_EQ(manager->findMaterialBySerial(1, 1), w);
    EXPECT_EQ(manager->findMaterialBySerial(1, 2), nullptr);
    MaterialIdentity byPlugin;
    byPlugin.sourceId = 0;
    byPlugin.name = "Missing";
    byPlugin.pluginName = "white_mtl";
    // No material is called Missing, so the lookup falls back to the plugin name, which is unique
    // and finds the white one.
    EXPECT_EQ(manager->findMaterialByName(1, byPlugin), w);
    EXPECT_EQ(manager->findMaterialByName(2, byPlugin), nullptr);  // no registry for scene 2

    manager->removeMaterial(grey, false);
    // The name does not pass on to the remaining material: white was loaded as Paint too, yet the
    // lookup by that name alone is now empty. White can still be found by its serial, 1, until its
    // scene is removed.
    EXPECT_EQ(manager->findMaterialByName(1, byName), nullptr);
    EXPECT_EQ(manager->findMaterialBySerial(1, 0), nullptr);
    manager->removeSceneMaterials(1);
    EXPECT_EQ(manager->findMaterialBySerial(1, 1), nullptr);
}

// With useSceneNames off the material is converted as usual but stays out of the name registry:
// its serial remains -1 and its name empty.
TEST_F(Loading, NamesAreNotTakenWhenTheContextSaysSo) {
    loadScene("names.tsscene");
    context.useSceneNames = false;
    MaterialEx* g = manager->getMaterial(load("grey_mtl"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->serial, -1);
    EXPECT_TRUE(g->identity.name.empty());
}

// Without live link, MtlSingleBRDF -> BRDF maps two keys to one BRDF slot. Removing the
// scene frees the slot once, and no key survives pointing at it.
TEST_F(Loading, TwoKeysOfOneSlotFreeItOnce) {
    loadScene("zelk_mtl.tsscene");
    const int32_t index = load("zelk_opaque_mtl");
    ASSERT_LT(index, 0);
    EXPECT_EQ(manager->keyToIndex.count(), 2u);
    manager->removeSceneMaterials(1);
    EXPECT_EQ(manager->brdfLive(), 0);
    EXPECT_EQ(manager->brdfFree().count(), 1);
    EXPECT_EQ(manager->keyToIndex.count(), 0u);
    EXPECT_EQ(manager->indexToKey.count(), 0u);

    // A slot freed once per key would sit on the free list twice and these two loads would share
    // it. They must differ: one reuses the freed slot and the other takes a new one.
    context.sceneId = 2;
    const int32_t a = load("zelk_glass");
    const int32_t b = load("zelk_weak_refract");
    EXPECT_NE(a, b);
    EXPECT_EQ(manager->brdfLive(), 2);
}

// Both the wrapper's key and the BRDF's key have to go with the index. A key left behind would
// make a later load of the old plugin return whatever material has since taken the slot.
TEST_F(Loading, RemovingAnIndexErasesEveryKeyOfIt) {
    loadScene("zelk_mtl.tsscene");
    const int32_t index = load("zelk_opaque_mtl");
    manager->removeMaterial(index, false);
    EXPECT_EQ(manager->findMaterial(1, 0, "zelk_opaque_mtl"), nullptr);
    EXPECT_EQ(manager->findMaterial(1, 0, "zelk_opaque"), nullptr);
    // The freed slot goes to another plugin; the old one is converted afresh.
    const int32_t other = load("zelk_glass");
    // Reusing the slot is what gives the test its force: zelk_glass now sits at the old index, so
    // a stale key for zelk_opaque_mtl would return the glass at the next load.
    EXPECT_EQ(other, index);
    const int32_t again = load("zelk_opaque_mtl");
    EXPECT_NE(again, other);
    EXPECT_EQ(manager->brdfLive(), 2);
}

// Mirror is loaded under sources 0 and 3 and blue under source 3, three slots in all. Removing
// source 3 from scene 1 must free two and leave the mirror of source 0, whose key differs only in
// the source.
TEST_F(Loading, RemovingSourcesKeepsTheRest) {
    loadScene("wrappers.tsscene");
    const int32_t keep = load("mirror_mtl");
    context.sourceId = 3;
    load("mirror_mtl");
    load("blue_mtl");
    TsUtils::IntHashSet sources(10, 0.8f, 0.25f);
    sources.insert(3);
    manager->removeSourceMaterials(1, sources);
    EXPECT_EQ(manager->brdfLive(), 1);
    EXPECT_EQ(manager->findMaterial(1, 0, "mirror_mtl"), manager->getMaterial(keep));
    EXPECT_EQ(manager->findMaterial(1, 3, "mirror_mtl"), nullptr);
}

// A two-sided material has a record in the material list, so its index is 0 or more. Words 0 and 1
// hold the indexes of the two sides, and words 2 to 4 the translucency colour.
TEST_F(Loading, TwoSidedMaterialsOwnTheirTranslucency) {
    loadScene("wrappers.tsscene");
    const int32_t index = load("two_sided");
    ASSERT_GE(index, 0);
    const HLSLMaterialData& r = manager->materialRecords[index];
    EXPECT_EQ(r.flags & 0xFF, 0x22u);
    EXPECT_EQ(r.words[0], load("mirror_mtl"));
    EXPECT_EQ(r.words[1], load("blue_mtl"));
    float t[3];
    // The words are integers that carry the bits of floats, so they are copied bytewise; a cast of
    // the value would convert the number instead.
    std::memcpy(t, &r.words[2], sizeof t);
    EXPECT_FLOAT_EQ(t[0], 0.25f);
    EXPECT_FLOAT_EQ(t[1], 0.5f);
    EXPECT_FLOAT_EQ(t[2], 0.75f);
    // The constant translucency needs no BRDF of its own: its slot went back.
    EXPECT_EQ(manager->materials[index]->translucencyBRDF, kNoMaterial);
    // Only the mirror and blue BRDFs remain. The loads in the checks above hit the cache and add
    // nothing.
    EXPECT_EQ(manager->brdfLive(), 2);
    EXPECT_EQ(manager->materials[index]->kind, 18u);

    // The kernels draw the light through the surface: nothing to warn of.
    EXPECT_EQ(warnings.count("two_sided"), 0);

    const int32_t one = load("one_face");
    // With a single face given, both sides refer to the same material.
    EXPECT_EQ(manager->materialRecords[one].words[0], manager->materialRecords[one].words[1]);
    EXPECT_EQ(warnings.count("one_face"), 0);
}

// Each case lists the expected ids in rising order with the child each one selects. In by_position
// the ids are 0 and 1, in by_id they are 3 and 7.
TEST_F(Loading, MultiMaterialsPickTheirChildByFaceId) {
    loadScene("wrappers.tsscene");
    const struct {
        const char* name;
        int32_t ids[2];
        const char* children[2];
    } cases[] = {{"by_id", {3, 7}, {"mirror_mtl", "blue_mtl"}},
                 {"by_position", {0, 1}, {"blue_mtl", "mirror_mtl"}}};
    for (const auto& c : cases) {
        const int32_t index = load(c.name);
        ASSERT_GE(index, 0) << c.name;
        EXPECT_EQ(manager->materialRecords[index].flags & kMaterialKindMask, uint32_t(kMaterialMulti))
            << c.name;
        // Faces of ids without an entry take the material of the lowest id.
        EXPECT_EQ(manager->materialRecords[index].baseMaterial, load(c.children[0])) << c.name;
        const auto& entries = manager->materials[index]->multiEntries;
        ASSERT_EQ(entries.count(), 2) << c.name;
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(entries[k].id, c.ids[k]) << c.name;
            EXPECT_EQ(entries[k].material, load(c.children[k])) << c.name;
        }
    }
}

// A visibility wrapper costs a material record only when it hides something. If nothing is hidden,
// the load returns the BRDF beneath it and no material slot stays in use.
TEST_F(Loading, RenderStatsIsSkippedWhenEverythingIsVisible) {
    loadScene("wrappers.tsscene");
    const int32_t visible = load("red_visible");
    EXPECT_LT(visible, 0);  // through MtlWrapper and MtlMaterialID down to the BRDF
    EXPECT_EQ(manager->materialLive(), 0);
    EXPECT_EQ(manager->findMaterial(1, 0, "red_wrapper"), nullptr);

    const int32_t hidden = load("red_hidden");
    ASSERT_GE(hidden, 0);
    EXPECT_EQ(manager->materialRecords[hidden].flags, 0x20003u);
    // The sum is 62: the bit of value 1 is cleared and the next five are set. The same mask
    // appears in the geometry's instanceMask, and the two have to agree.
    EXPECT_EQ(manager->materialRecords[hidden].words[0], 2 + 4 + 8 + 16 + 32);
    // The hidden variant wraps the BRDF that red_visible already made and does not convert it
    // again.
    EXPECT_EQ(manager->materialRecords[hidden].baseMaterial, visible);
    EXPECT_EQ(manager->materials[hidden]->geometry.instanceMask, 62u);

    const int32_t faint = load("red_faint");
    EXPECT_EQ(manager->materialRecords[faint].flags, 0x20003u);
    EXPECT_EQ(manager->materialRecords[faint].words[0], 0);
}

// Users and identity are set by hand to values a conversion would not produce, so finding them
// afterwards proves that the reload kept them. The contents do change: the diffuse colour becomes
// that of blue_brdf. The index stays valid for whoever holds it.
TEST_F(Loading, ReloadRebuildsTheSlotInPlace) {
    loadScene("wrappers.tsscene");
    const int32_t index = load("red_visible");
    MaterialEx* m = manager->getMaterial(index);
    m->users = 2;
    m->identity.name = "kept";
    manager->recordsDirty = false;
    manager->reloadMaterial(index, plugin("blue_brdf"), context, nullptr);
    EXPECT_TRUE(manager->recordsDirty);
    EXPECT_FLOAT_EQ(brdfRecord(index).diffuse.value[2], 0.8f);
    EXPECT_EQ(m->users, 2);
    EXPECT_EQ(m->identity.name, "kept");
    EXPECT_EQ(manager->brdfLive(), 1);

    // A free slot is not rebuilt.
    manager->freeSlot(index);
    manager->reloadMaterial(index, plugin("red_brdf"), context, nullptr);
    EXPECT_EQ(manager->getMaterial(index)->index, kNoMaterial);
    EXPECT_EQ(manager->brdfLive(), 0);
}

namespace {

// Keeps each recorded plugin name and index in call order, so that a test can check both what was
// recorded and how often. The other two session calls keep their empty defaults.
class RecordingSession : public LiveLinkSession {
public:
    void recordMaterial(TsUtils::ZelkPlugin* plugin, int32_t index) override {
        records.emplace_back(plugin->getPluginName(), index);
    }
    std::vector<std::pair<std::string, int32_t>> records;
};

}  // namespace

// With a live-link session a plugin may change during the session, so less is cached than in a
// plain load: the wrapper gets no key when it only leads to a BRDF, and a failure gets none at
// all.
TEST_F(Loading, LiveLinkedSourcesRecordTheirMaterialsAndRetryFailures) {
    loadScene("wrappers.tsscene");
    RecordingSession session;
    context.liveLink = &session;
    const int32_t mirror = load("mirror_mtl");
    ASSERT_LT(mirror, 0);
    using Records = std::vector<std::pair<std::string, int32_t>>;
    EXPECT_EQ(session.records, (Records{{"mirror_brdf", mirror}}));
    // Only the BRDF's key is entered; the wrapper walks again to the cached BRDF.
    EXPECT_EQ(manager->keyToIndex.count(), 1u);
    EXPECT_EQ(load("mirror_mtl"), mirror);
    EXPECT_EQ(manager->brdfLive(), 1);
    // The second load found the cached BRDF and converted nothing, so nothing new was recorded.
    EXPECT_EQ(session.records.size(), 1u);

    // A slot the wrapper conversion fills is recorded and entered under its plugin.
    const int32_t twoSided = load("two_sided");
    ASSERT_GE(twoSided, 0);
    EXPECT_EQ(session.records.back(), (std::pair<std::string, int32_t>{"two_sided", twoSided}));
    EXPECT_EQ(manager->findMaterial(1, 0, "two_sided"), manager->getMaterial(twoSided));

    // Failures are not cached: the plugin may change.
    EXPECT_EQ(load("streak"), kNoMaterial);
    EXPECT_EQ(load("streak"), kNoMaterial);
    EXPECT_EQ(warnings.count("MtlStreakFade"), 2);
    // Counted before the failing call, because an entry for a failure would add a key even though
    // the returned value is the same.
    const uint32_t keys = manager->keyToIndex.count();
    EXPECT_EQ(manager->brdfs().loadBRDF(plugin("empty_wrapper"), context, nullptr), kNoMaterial);
    EXPECT_EQ(manager->keyToIndex.count(), keys);
}

// ---- References that loop ----------------------------------------------------------------

using Cycles = MaterialSceneTest;

// A conversion that comes back to a plugin it is still working on must stop, or it would recurse
// without end. The warning names the plugin where the loop closes. When no BRDF is reached, the
// whole load gives no material.
TEST_F(Cycles, WrapperAndBRDFLoopsEndWithoutMaterial) {
    loadScene("cycles.tsscene");
    EXPECT_EQ(load("loop_layers"), kNoMaterial);
    EXPECT_EQ(warnings.count("Cyclic reference to plug-in loop_layers, while loading material loop_layers."),
              1);
    EXPECT_EQ(load("loop_a"), kNoMaterial);
    EXPECT_EQ(warnings.count("Cyclic reference to plug-in loop_a, while loading material loop_a."), 1);
    EXPECT_EQ(load("loop_bump"), kNoMaterial);
    EXPECT_EQ(warnings.count("Cyclic reference to plug-in loop_bump, while loading BRDF loop_bump."), 1);
    EXPECT_EQ(load("loop_bump_mtl"), kNoMaterial);
    // Slots taken on the way into a loop must all have been given back.
    EXPECT_EQ(manager->brdfLive() + manager->materialLive(), 0);
    // The results are cached like any failed conversion.
    EXPECT_EQ(load("loop_a"), kNoMaterial);
    // The count is of warning lines that contain the text, not of occurrences: this one line names
    // loop_a twice and counts once.
    EXPECT_EQ(warnings.count("loop_a"), 1);
}

// Unlike a pure wrapper loop, a two-sided material can exist with a side missing. The outer
// conversion succeeds, and only the reference that closes the loop becomes kNoMaterial.
TEST_F(Cycles, AMaterialReachedFromItselfIsNoMaterialThere) {
    loadScene("cycles.tsscene");
    const int32_t self = load("loop_self");
    ASSERT_GE(self, 0);
    EXPECT_EQ(manager->materialRecords[self].words[0], kNoMaterial);
    EXPECT_EQ(manager->materialRecords[self].words[1], kNoMaterial);
    EXPECT_EQ(warnings.count("Cyclic reference to plug-in loop_self, while loading material loop_self."), 1);
    // The inner failure is not cached: the key names the outer slot.
    EXPECT_EQ(load("loop_self"), self);

    // The front refers to the back and the back to the front again. The back keeps its own slot
    // with its first side missing, and loading it by name later returns that slot without
    // converting it again.
    const int32_t front = load("loop_front");
    ASSERT_GE(front, 0);
    const int32_t back = manager->materialRecords[front].words[0];
    ASSERT_GE(back, 0);
    EXPECT_EQ(manager->materialRecords[back].words[0], kNoMaterial);
    EXPECT_EQ(load("loop_back"), back);
    EXPECT_EQ(warnings.count("Cyclic reference to plug-in loop_front, while loading material loop_front."),
              1);
}

namespace {

// A manager with shading graphs and a texture manager that records its requests.
class LightTextures : public MaterialSceneTest {
protected:
    // The base set-up runs first, then its manager is replaced by one that has textures and
    // graphs. The graph manager must exist before it, since the material manager is given a plain
    // pointer to it.
    void SetUp() override {
        MaterialSceneTest::SetUp();
        graphs = std::make_unique<ShadingGraphManager>(plugins(), noDevices);
        manager = std::make_unique<MaterialManager>(noDevices, &names, &textures, graphs.get());
    }
    void TearDown() override {
        // The material manager goes first because its materials may still hold graphs and
        // textures. Without these resets the members of this class would be destroyed before the
        // base class's manager, which would then point at dead objects.
        manager.reset();
        graphs.reset();
        MaterialSceneTest::TearDown();
    }
    nebx::testing::RecordingTextures textures;
    std::unique_ptr<ShadingGraphManager> graphs;
};

}  // namespace

// A light's texture becomes a BRDF slot that emits the texture, with the texture's alpha as
// its diffuse colour; lights that show one texture share it, and failures are not kept.
TEST_F(LightTextures, ALightTextureBecomesOneSharedEmissiveBRDF) {
    loadScene("light_textures.tsscene");
    const int32_t slot = manager->brdfs().loadTextureMaterial(plugin("textured_a"), "tex", context, nullptr);
    ASSERT_GE(slot, 0);
    ASSERT_NE(slot, kNoMaterial);
    EXPECT_TRUE(manager->recordsDirty);
    // Both lights refer to the same texture plugin. The slot belongs to the texture and not to the
    // light, so the second call returns the first slot.
    EXPECT_EQ(manager->brdfs().loadTextureMaterial(plugin("textured_b"), "tex", context, nullptr), slot);
    EXPECT_EQ(manager->brdfLive(), 1);

    MaterialEx* material = manager->getMaterial(brdfSlotToIndex(slot));
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(material->fromTexture);
    EXPECT_STREQ(material->textureOutput.c_str(), "");
    ASSERT_NE(material->inputGraph, nullptr);
    EXPECT_TRUE(material->inputGraph->fromTexture);
    // The graph's owner is the raw slot, not the complemented index.
    EXPECT_EQ(material->inputGraph->ownerIndex, slot);
    EXPECT_TRUE(material->inputGraph->finalized);
    const HLSLBRDFData& r = manager->brdfRecords[slot];
    // A result slot of 0 or more means that the graph supplies the input; -1, as for reflection,
    // means that nothing is connected. The two outputs must differ, since colour and alpha are
    // separate results.
    EXPECT_GE(r.emission.resultSlot, 0);
    EXPECT_GE(r.diffuse.resultSlot, 0);
    EXPECT_NE(r.emission.resultSlot, r.diffuse.resultSlot);
    EXPECT_EQ(r.reflection.resultSlot, -1);
    // Emission is the bitmap itself; the diffuse colour its alpha, through a colour op.
    std::vector<std::string> outputs;
    for (ShadingNode* node : material->inputGraph->nodes)
        if (node->isOutput) outputs.push_back(node->type->name);
    EXPECT_EQ(outputs, (std::vector<std::string>{"TexBitmap", "TexFloatToColor"}));
    EXPECT_FALSE(manager->brdfs().hasAnimatedTextures(slot));

    // Another scene has a material of its own.
    context.sceneId = 2;
    EXPECT_NE(manager->brdfs().loadTextureMaterial(plugin("textured_a"), "tex", context, nullptr), slot);
    context.sceneId = 1;

    // Taken after the second scene's slot was made, so that any slot leaked by the failing calls
    // below shows as a difference.
    const int32_t live = manager->brdfLive();
    EXPECT_EQ(manager->brdfs().loadTextureMaterial(plugin("untextured"), "tex", context, nullptr),
              kNoMaterial);
    EXPECT_EQ(manager->brdfs().loadTextureMaterial(plugin("textured_a"), "no_such_param", context, nullptr),
              kNoMaterial);
    EXPECT_EQ(manager->brdfs().loadTextureMaterial(plugin("textured_a"), "", context, nullptr), kNoMaterial);
    EXPECT_EQ(manager->brdfs().loadTextureMaterial(plugin("textured_a"), nullptr, context, nullptr),
              kNoMaterial);
    EXPECT_EQ(manager->brdfs().loadTextureMaterial(nullptr, "tex", context, nullptr), kNoMaterial);
    EXPECT_EQ(manager->brdfLive(), live);

    // Rebuilt in place, it is again the texture's BRDF.
    manager->reloadMaterial(brdfSlotToIndex(slot), plugin("panel_tex"), context, nullptr);
    EXPECT_EQ(manager->getMaterial(brdfSlotToIndex(slot)), material);
    EXPECT_TRUE(material->fromTexture);
    ASSERT_NE(material->inputGraph, nullptr);
    EXPECT_GE(manager->brdfRecords[slot].emission.resultSlot, 0);

    manager->removeSceneMaterials(1);
    EXPECT_EQ(manager->brdfLive(), 1);
}

namespace {
using UnrenderedMaps = LightTextures;
}  // namespace

// A map in a material that the kernels do not compute is named once in the load, with the
// material and what shows instead, however many inputs and materials use it, whether a graph
// or the texture slot alone reads it, and in a bump; a map they draw is not named. Loading
// the scene again names the maps again.
TEST_F(UnrenderedMaps, AMapTheKernelsDoNotComputeIsNamedOnceInALoad) {
    loadScene("unrendered_maps.tsscene");
    // Gives the file an index in the recording fake before any load asks for it. Index 0 is a
    // valid texture; -1 stands for none.
    textures.indices["panel.png"] = 0;
    // The order matters: a warning names the first material that uses the map, so curvature_mtl
    // has to come before curvature_again, which shares its map and must add no line.
    const char* const materials[] = {"checker_mtl",      "curvature_mtl", "curvature_again", "distance_mtl",
                                     "multi_mtl",        "random_mtl",    "correction_mtl",  "plain_mtl",
                                     "bitmap_multi_mtl", "bitmap_mtl",    "bump_mtl"};
    auto loadAll = [&] {
        for (const char* name : materials) EXPECT_NE(load(name), kNoMaterial) << name;
    };
    loadAll();
    const struct {
        const char* warning;
    } kNamed[] = {
        {"TexCurvature curvature: its pattern is not rendered; in BRDFZelkMtl curvature_mtl it is drawn as "
         "the mean of its out_color_min and out_color_max."},
        {"TexDistance distance: its pattern is not rendered; in BRDFZelkMtl distance_mtl it is drawn as its "
         "far_tex."},
        {"TexMulti multi: its pattern is not rendered; in BRDFZelkMtl multi_mtl what it feeds shows its "
         "constant colour."},
        {"UVWGenRandomizer randomizer: its mapping is not rendered; in BRDFZelkMtl random_mtl what it feeds "
         "shows its constant colour."},
        {"ColorCorrection correction: its advanced lightness and hue tint are not rendered; in BRDFZelkMtl "
         "correction_mtl it is drawn without them."},
        {"TexMulti bitmap_multi: its pattern is not rendered; in BRDFZelkMtl bitmap_multi_mtl it is drawn as "
         "the first of its textures_list."},
        {"TexDistance bump_distance: its pattern is not rendered; in BRDFZelkMtl bump_mtl it is drawn as its "
         "far_tex."},
    };
    for (const auto& c : kNamed) EXPECT_EQ(warnings.count(c.warning), 1) << c.warning;
    EXPECT_EQ(warnings.count("curvature"), 1);
    // Drawn maps: the checkers, a randomiser that varies nothing, a hue shift, a bitmap.
    for (const char* drawn : {"TexChecker", "plain_randomizer", "plain_correction", "checker_mtl",
                              "plain_mtl", "TexBitmap", "bitmap_mtl"})
        EXPECT_EQ(warnings.count(drawn), 0) << drawn;
    // The total catches any warning that the individual checks do not look for.
    EXPECT_EQ(warnings.lines().size(), std::size(kNamed)) << ::testing::PrintToString(warnings.lines());

    // Without the removal the second round would return cached indexes, convert nothing and so
    // warn of nothing.
    manager->removeSceneMaterials(context.sceneId);
    warnings.clear();
    loadAll();
    for (const auto& c : kNamed) EXPECT_EQ(warnings.count(c.warning), 1) << c.warning;
}
