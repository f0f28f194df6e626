/*
 * Checks the mesh-set collection through its payload and its lookups: the bytes of an empty
 * collection, a round trip, component aliases, cut names, and payloads that must be refused. Most
 * payloads come from a filled collection and are read into a fresh one; the malformed ones are
 * shortened copies or small integer arrays.
 */
#include "sdkutils/proxy/mesh_sets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sdkutils/proxy/proxy_fixture_test.h"

namespace TsUtils {
namespace {

using kxproxytest::setsPayload;

TEST(MeshSets, EmptyCollectionWritesSixteenBytes) {
    DefaultMeshSetsData sets;
    const std::vector<unsigned char> bytes = setsPayload(sets);
    ASSERT_EQ(bytes.size(), 16u);
    // Two empty name lists, the flag, and an empty id list.
    const int32_t expected[4] = {0, 0, 1, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), expected, 16), 0);
}

TEST(MeshSets, RoundTripWithIndicesOffsetByTheFirstKind) {
    DefaultMeshSetsData sets;
    sets.setDefaultSetNames(3);
    sets.setNumSets(kMeshSetNames1, 2);
    sets.setSetName(kMeshSetNames1, 0, "colour");
    sets.setSetName(kMeshSetNames1, 1, "weights");
    sets.addIdName(0, "body");
    sets.addIdName(1, "wheel");
    // Id 1 already has a name, and the first one is expected to stay: "wheel" is read back below.
    sets.addIdName(1, "ignored");
    DefaultMeshSetsData read;
    const std::vector<unsigned char> bytes = setsPayload(sets);
    ASSERT_TRUE(read.readFromBuffer(bytes.data(), int64_t(bytes.size())).isOk());
    EXPECT_EQ(read.getNumSets(kMeshSetNames0), 3);
    EXPECT_STREQ(read.getSetName(kMeshSetNames0, 2), "uvmap3");
    EXPECT_STREQ(read.getSetName(kMeshSetIds, 1), "wheel");
    EXPECT_EQ(read.getSetName(kMeshSetNames0, 3), nullptr);
    MeshSetRef ref;
    ASSERT_TRUE(read.findSet(kMeshSetNames1, "weights", ref));
    EXPECT_EQ(ref.kind, kMeshSetNames1);
    // Three names of kind 0 come first, so index 1 becomes 1 + 3 = 4, while findSetIndex below
    // gives the bare 1.
    EXPECT_EQ(ref.index, 4);
    EXPECT_EQ(ref.component, -1);
    EXPECT_EQ(read.findSetIndex(kMeshSetNames1, "weights"), 1);
    EXPECT_EQ(read.findSetIndexAnyKind("uvmap2"), 1);
    EXPECT_FALSE(read.findSetAnyKind("", ref));
    EXPECT_EQ(read.findSetIndexAnyKind(""), -1);
    EXPECT_EQ(read.findSetIndexAnyKind(nullptr), -1);
    EXPECT_FALSE(read.findSet(kMeshSetIds, "body", ref));
}

TEST(MeshSets, ComponentAliasesOfSecondKindNames) {
    const struct {
        const char* name;
        std::vector<std::string> aliases;
    } cases[] = {
        {"c:red;c:green;c:blue;rest", {"red", "green", "blue"}},
        {"c:red;c:green;c:blue;c:alpha;", {"red", "green", "blue"}},
        {"no separator", {}},
        {"ab;", {}},
        {"a;xyz;", {"z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DefaultMeshSetsData sets;
        // Two sets of kind 0 shift the alias's index from 0 to 2; findSetIndex still gives 0.
        sets.setNumSets(kMeshSetNames0, 2);
        sets.setNumSets(kMeshSetNames1, 1);
        sets.setSetName(kMeshSetNames1, 0, c.name);
        for (size_t i = 0; i < c.aliases.size(); ++i) {
            MeshSetRef ref;
            ASSERT_TRUE(sets.findSet(kMeshSetAliases, c.aliases[i].c_str(), ref)) << c.aliases[i];
            EXPECT_EQ(ref.index, 2);
            // The one case with an alias that starts with 'a' is "a;xyz;": its first piece is too
            // short, so "z" belongs to component 1.
            EXPECT_EQ(ref.component, c.name[0] == 'a' ? 1 : int32_t(i));
            EXPECT_EQ(sets.findSetIndex(kMeshSetAliases, c.aliases[i].c_str()), 0);
        }
        MeshSetRef ref;
        // "rest" has no closing semicolon and "alpha" is a fourth piece, so neither may become an
        // alias.
        EXPECT_FALSE(sets.findSet(kMeshSetAliases, "rest", ref));
        EXPECT_FALSE(sets.findSet(kMeshSetAliases, "alpha", ref));
    }
}

TEST(MeshSets, LongNamesAreCutAndShortPayloadsStop) {
    DefaultMeshSetsData sets;
    sets.setNumSets(kMeshSetNames0, 1);
    const std::string name(2000, 'n');
    sets.setSetName(kMeshSetNames0, 0, name.c_str());
    const std::vector<unsigned char> bytes = setsPayload(sets);
    int32_t length = 0;
    // The count of kind 0 fills bytes 0 to 3, so the first name's length starts at byte 4.
    std::memcpy(&length, &bytes[4], 4);
    EXPECT_EQ(length, 1024);
    DefaultMeshSetsData read;
    ASSERT_TRUE(read.readFromBuffer(bytes.data(), int64_t(bytes.size())).isOk());
    EXPECT_EQ(std::string(read.getSetName(kMeshSetNames0, 0)), name.substr(0, 1024));

    // Every shorter payload ends early: an error, nothing read past its end.
    for (size_t n = 0; n < bytes.size(); n += 7) {
        // The whole payload is 4 + 4 + 1024 + 12 = 1044 bytes. Steps of 7 cut it, among other
        // places, inside the name, just before the flag (1036) and inside the last count (1043).
        std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + ptrdiff_t(n));
        DefaultMeshSetsData partial;
        EXPECT_TRUE(partial.readFromBuffer(cut.data(), int64_t(cut.size())).isError()) << n;
    }
    // A stored length above the limit, and a count the payload cannot hold.
    const int32_t tooLong[4] = {1, 1025, 0, 0};
    // The count of 1 passes, with 12 bytes left for it; the length 1025 is what fails.
    EXPECT_TRUE(read.readFromBuffer(tooLong, 16).isError());
    const int32_t tooMany[4] = {0x7FFFFFFF, 0, 1, 0};
    // The 12 bytes after the count could hold 3 entries at most.
    EXPECT_TRUE(read.readFromBuffer(tooMany, 16).isError());
    // A flag of 0 ends the payload.
    const int32_t noIds[3] = {0, 0, 0};
    DefaultMeshSetsData flagged;
    flagged.addIdName(4, "x");
    // Without a kind-2 count, 12 bytes make a whole payload.
    ASSERT_TRUE(flagged.readFromBuffer(noIds, 12).isOk());
}

}  // namespace
}  // namespace TsUtils
