// Multi-materials: one entry per id, the record's words, the id table's forms and the
// external ids of a TexExtMaterialID.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/materials/material_fixture_test.h"

namespace nebx {
namespace {

// Adds the multi-material scene and two lookups to the material fixture. Both lookups index the
// manager's arrays directly with what load() returned, so a negative index must not reach them.
class MultiMaterialTest : public testing::MaterialSceneTest {
protected:
    void SetUp() override {
        MaterialSceneTest::SetUp();
        loadScene("multi_materials.tsscene");
    }
    const HLSLMaterialData& record(int32_t index) { return manager->materialRecords[index]; }
    // Encodes the id table afresh from the material's entries, with the record's base material as
    // the third argument, and flattens it to plain integers. Tests can then compare the whole
    // table, header included, with a literal vector.
    std::vector<int32_t> table(int32_t index) {
        TsUtils::Table<MaterialsExtraDataWord> words;
        encodeIdTable(words, manager->materials[index]->multiEntries, record(index).baseMaterial);
        return std::vector<int32_t>(words.begin(), words.end());
    }
};

TEST_F(MultiMaterialTest, EqualIdsKeepTheMaterialListedLast) {
    const int32_t index = load("same_ids");
    // Loading b after same_ids has to return the index that the multi-material already stored. The
    // comparisons below therefore also depend on a plug-in being loaded once per context.
    const int32_t b = load("b");
    ASSERT_GE(index, 0);
    ASSERT_EQ(manager->materials[index]->multiEntries.count(), 1);
    EXPECT_EQ(manager->materials[index]->multiEntries[0].id, 3);
    EXPECT_EQ(record(index).baseMaterial, b);
    // A single entry survives, so there is no second material for the record's words to name and
    // all of them hold b.
    for (int32_t w : record(index).words) EXPECT_EQ(w, b);
    EXPECT_EQ(record(index).largestId, 3);
    EXPECT_EQ(warnings.count("Duplicate materials IDs in ids_list parameter in material: same_ids"), 1);
}

TEST_F(MultiMaterialTest, SparseAndDenseTables) {
    const int32_t few = load("few_ids");
    const int32_t a = load("a"), b = load("b"), c = load("c");
    // Three materials share one listed id, yet each still gets an id: the table below ends with 1
    // for b, 2 for c and 10 for a.
    EXPECT_EQ(warnings.count("MtlMulti \"few_ids\" has more materials (3) than IDs (1)."), 1);
    EXPECT_EQ(record(few).baseMaterial, b);
    EXPECT_EQ(record(few).words[1], b);
    EXPECT_EQ(record(few).words[2], c);
    EXPECT_EQ(record(few).largestId, 10);
    // Sparse form: a negative count, the ids in ascending order, then the materials in the same
    // order. Here -3 announces the ids 1, 2 and 10, and their materials b, c and a follow, so id
    // 10 at position 2 of the ids finds a at position 2 of the materials.
    EXPECT_EQ(table(few), (std::vector<int32_t>{-3, 1, 2, 10, b, c, a}));

    const int32_t dense = load("dense_ids");
    // Dense form: the head is positive and no ids are listed. Four materials follow for the ids 4
    // to 7, which agrees with the largestId of 7 checked below.
    EXPECT_EQ(table(dense), (std::vector<int32_t>{4, 4, a, b, a, c}));
    // Only the multi-material with wrap_id wraps its face ids around the largest.
    EXPECT_EQ(record(dense).flags & 0xFF, kMaterialMulti | kMaterialMultiWrapsIds);
    EXPECT_EQ(record(dense).largestId, 7);
    EXPECT_EQ(record(few).flags & 0xFF, kMaterialMulti);

    // An empty multi-material still loads and has a record. Its largest id is -1 rather than 0,
    // because 0 would be a usable id, and its table shrinks to a single zero count.
    const int32_t none = load("no_materials");
    EXPECT_EQ(record(none).baseMaterial, kNoMaterial);
    EXPECT_EQ(record(none).largestId, -1);
    EXPECT_EQ(table(none), (std::vector<int32_t>{0}));
}

TEST_F(MultiMaterialTest, ExternalIdsAsMaskOrList) {
    // With 0x40 set the words are a bit mask and the count is the highest set bit plus one:
    // 0x80000000 has bit 31 set and counts 32, 0b101 counts 3 although two bits are set. Without
    // 0x40 the words are the ids themselves and the count is their number.
    const struct {
        const char* name;
        int32_t count;
        std::vector<uint32_t> words;
        uint32_t flags;
        MaterialKind kind;
    } cases[] = {
        {"packed", 32, {0x80000000u}, 0x20 | 0x40, 20},
        {"bits", 3, {0b101}, 0x20 | 0x40, 21},
        {"listed", 2, {1, 2}, 0x20, 21},
    };
    for (const auto& c : cases) {
        const int32_t index = load(c.name);
        ASSERT_GE(index, 0) << c.name;
        const MaterialEx* m = manager->materials[index];
        EXPECT_EQ(m->extIdCount, c.count) << c.name;
        EXPECT_EQ(std::vector<uint32_t>(m->extIdWords.begin(), m->extIdWords.end()), c.words) << c.name;
        EXPECT_EQ(record(index).flags & 0xF0, c.flags) << c.name;
        EXPECT_EQ(m->kind, c.kind) << c.name;
    }
}

TEST_F(MultiMaterialTest, UVWSelectMaterialsShareTheirGeneratorsGraphs) {
    const int32_t one = load("select_one");
    ASSERT_GE(one, 0);
    EXPECT_EQ(record(one).flags & kMaterialKindMask, uint32_t(kMaterialUVWSelect));
    EXPECT_EQ(record(one).baseMaterial, load("a"));
    EXPECT_EQ(warnings.count("Mismatching number of UVW generators[2] to the number of string IDs[3] in "
                             "material : select_one. Only 2 will be used."),
              1);
    // Three string ids meet two generators, so the surplus id is dropped and two entries remain.
    ASSERT_EQ(manager->materials[one]->uvwSelectEntries.count(), 2);

    const int32_t two = load("select_two");
    EXPECT_EQ(warnings.count("Duplicate string IDs in uvwgen_ids parameter in material: select_two"), 1);
    const auto& entries = manager->materials[two]->uvwSelectEntries;
    ASSERT_EQ(entries.count(), 1);
    // The entry number identifies the generator's graphs in the cache, so equal numbers mean
    // shared graphs.
    const int32_t shared = entries[0].generator.entry();
    // gen_a: one reference from each material; gen_b its own entry.
    EXPECT_EQ(manager->uvwGraphs->liveCount(), 2);
    EXPECT_EQ(manager->uvwGraphs->entryAt(shared)->refCount, 2);

    // Another scene has entries of its own; a released entry number is taken again.
    context.sceneId = 2;
    const int32_t other = load("select_two");
    const int32_t otherEntry = manager->materials[other]->uvwSelectEntries[0].generator.entry();
    EXPECT_NE(otherEntry, shared);
    EXPECT_EQ(manager->uvwGraphs->liveCount(), 3);
    // This material held the sole reference to the entry made for scene 2, so removing it frees
    // that entry and the live count falls from 3 to 2. Scene 3 then receives the freed number.
    manager->removeMaterial(other, false);
    EXPECT_EQ(manager->uvwGraphs->liveCount(), 2);
    context.sceneId = 3;
    const int32_t again = load("select_two");
    EXPECT_EQ(manager->materials[again]->uvwSelectEntries[0].generator.entry(), otherEntry);

    // The generators' channels (1 and 2, the default channel aside) are the cache's, and
    // instances of the material ask for them.
    const ChannelSet& channels = manager->uvwGraphs->channels();
    const GeometryInfo& geometry = manager->materials[one]->geometry;
    for (int32_t channel : {1, 2}) {
        const ChannelEntry entry{0, channel};
        const bool known = std::find(channels.entries, channels.entries + channels.count, entry) !=
                           channels.entries + channels.count;
        const bool asked = std::find(geometry.channels, geometry.channels + geometry.channelCount, entry) !=
                           geometry.channels + geometry.channelCount;
        // Both directions are tested: the default channel has to be absent from the cache's set
        // and from the material's geometry, and the other one present in both.
        EXPECT_EQ(known, channel != context.defaultUVChannel) << channel;
        EXPECT_EQ(asked, channel != context.defaultUVChannel) << channel;
    }

    // Without graphs (no node types here) both tables carry -1 for every id.
    TsUtils::Table<MaterialsExtraDataWord> words;
    encodeUVWSelectTable(words, manager->materials[one]->uvwSelectEntries, 0);
    ASSERT_GE(words.count(), 3);
    // Comparing the tail alone keeps the check independent of how the head of the table is laid
    // out.
    for (int32_t i = words.count() - 2; i < words.count(); ++i) EXPECT_EQ(words[i], -1);
}

namespace {
// Stands in for a live link session and logs plug-in registrations and removals in call order.
// Removals carry no plug-in, so their records hold a null pointer; materials are ignored.
class PluginRegistrySession : public LiveLinkSession {
public:
    void recordMaterial(TsUtils::ZelkPlugin*, int32_t) override {}
    void recordPlugin(TsUtils::ZelkPlugin* plugin, int32_t kind, int32_t number) override {
        recorded.push_back({plugin, kind, number});
    }
    void forgetRecord(int32_t kind, int32_t number) override { forgotten.push_back({nullptr, kind, number}); }
    struct Record {
        TsUtils::ZelkPlugin* plugin;
        int32_t kind, number;
    };
    std::vector<Record> recorded, forgotten;
};
}  // namespace

TEST_F(MultiMaterialTest, LiveLinkedGeneratorsAreRegisteredWithTheirEntry) {
    PluginRegistrySession session;
    context.liveLink = &session;
    context.sourceId = 7;
    const int32_t two = load("select_two");
    ASSERT_GE(two, 0);
    const int32_t entry = manager->materials[two]->uvwSelectEntries[0].generator.entry();
    // One registration is expected although two ids were given, because the duplicate leaves one
    // entry.
    ASSERT_EQ(session.recorded.size(), 1u);
    EXPECT_EQ(session.recorded[0].kind, kLiveLinkUVWGraphs);
    EXPECT_EQ(session.recorded[0].number, entry);
    EXPECT_NE(session.recorded[0].plugin, nullptr);
    manager->removeMaterial(two, false);
    ASSERT_EQ(session.forgotten.size(), 1u);
    EXPECT_EQ(session.forgotten[0].number, entry);
    // The context belongs to the fixture and outlives the local session, so the pointer is cleared
    // before the session goes out of scope.
    context.liveLink = nullptr;
}

// A plug-in that reaches itself must still yield a usable index, and the cycle must be reported
// once rather than once per level of recursion. The first case closes on the material itself, the
// second runs through textures below a BRDF.
TEST_F(MultiMaterialTest, CyclesEndWithAWarning) {
    const int32_t self = load("self_multi");
    ASSERT_GE(self, 0);
    EXPECT_GT(warnings.lines().size(), 0u);
    EXPECT_EQ(warnings.count("Cyclic reference to plug-in self_multi, while loading material self_multi."), 1);
    const int32_t ring = manager->brdfs().loadBRDF(plugin("ring_brdf"), context, nullptr);
    EXPECT_NE(ring, kNoMaterial);
    EXPECT_EQ(warnings.count("Cyclic reference to plug-in ring_a, while loading textures."), 1);
}

}  // namespace
}  // namespace nebx
