/*
 * Checks the settings group from its declared layout through to the hashes it yields, and then the
 * mixing functions by themselves. The group tests write properties on a Randomization, place
 * identifiers in a TestShadeContext and compare what hashOf returns. Many expectations rest on one
 * fixed value, the hash of eight zero bytes, which comes out whenever identifier and seed are both
 * 0. Because the instance hash is on by default, tests of other sources first switch it off.
 */
#include "sources/Tintwork/randomization.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace randomization_testing {

using namespace Verrin;
using namespace tintwork::testing;

using RandomizationTest = LibraryTest;

// The hash of eight zero bytes under the name-key hash.
constexpr uint64_t kHashOfZeroWord = 0x255a5651e2f8a6e3ull;

// Makes a new evaluator on each call, so a property set between two calls shows in the second. The
// conversion lets results be compared with std::nullopt and plain integers.
std::optional<uint64_t> hashOf(const Randomization& group, const TestShadeContext& context) {
    const Optional<uint64_t> h = group.getEvaluator().getHash(context);
    return h ? std::optional<uint64_t>(*h) : std::nullopt;
}

TEST_F(RandomizationTest, TheGroupDeclaresElevenPropertiesWithTheInstanceHashOn) {
    const auto group = DataObjects::TypeDatabase::lookupNativeGroupDefinition(TypeIndex::of<Randomization>());
    ASSERT_TRUE(group);
    std::vector<std::string> names;
    for (const auto& p : group->getLayout().getProperties(DataObjects::GroupLayout::Usage::Declaration,
                                                          DataObjects::GroupLayout::Scope::All))
        names.push_back(String(p->getName()).toUtf8().text());
    // The comparison covers order as well as names, so moving a declaration fails here even if
    // nothing is renamed.
    EXPECT_EQ(names, (std::vector<std::string>{"hash_instance", "hash_materialName", "hash_subPrimitive",
                                               "hash_primitive", "hash_ngon", "hash_component", "hash_decal",
                                               "exact_objectGBufferId", "exact_materialGBufferId",
                                               "exact_materialId", "seed"}));
    // Nothing is written to this object, so the values read are the registered defaults.
    const Randomization group0;
    const Randomization::Evaluator e = group0.getEvaluator();
    EXPECT_TRUE(e.hashInstance);
    EXPECT_FALSE(e.hashPrimitive || e.exactMaterialId);
    EXPECT_EQ(e.seed, 0);
    EXPECT_TRUE(group0.isHashingActive());
}

TEST_F(RandomizationTest, TheSeedIsEditableOnlyWhileAHashedSourceIsOn) {
    Randomization group;
    const UiEnabledIf* enabledIf = getRuntimeUserData<UiEnabledIf>(group.seed.property->getUserData(),
                                                                   StringView(MetadataKey::kUiEnabledIf));
    // Stops the test here if the entry is missing, as the lines below dereference it.
    ASSERT_NE(enabledIf, nullptr);
    ASSERT_TRUE(enabledIf->predicate);
    // A view taken after each write: a write copies the shared store first.
    const auto enabled = [&] { return enabledIf->predicate(GenericDataObject(group.group)); };
    EXPECT_TRUE(enabled());
    group.hash_instance.set(false);
    group.exact_materialId.set(true);
    // An exact source alone leaves the seed disabled, although getHash could still return a value.
    EXPECT_FALSE(enabled());
    EXPECT_FALSE(group.isHashingActive());
    // The decal flag is the last of the seven hashed ones, so this also shows that the loop runs
    // to the end of that range.
    group.hash_decal.set(true);
    EXPECT_TRUE(enabled());
}

// One source on, its identifier present or not, under a seed.
struct HashCase {
    const char* name;
    // Null leaves every source off.
    DataObjects::Property<bool> Randomization::*flag;
    int id;  // the id kind the context answers, -1 none
    int64_t idValue;
    int32_t seed;
    std::optional<uint64_t> expected;
    // Follows from the flag alone: it is true for an absent primitive even though the hash is
    // empty.
    bool active;
};

// The exact cases return the identifier unchanged under seeds 0, 12345 and -3. The zero cases hash
// the word 0 ^ 0. For the absent primitive the context answers kind 1 while the flag asks for kind
// 0, so nothing is found.
TEST_F(RandomizationTest, EachSourceGivesItsHashOrNothing) {
    const HashCase cases[] = {
        {"none on", nullptr, 0, 5, 0, std::nullopt, false},
        {"exact material id", &Randomization::exact_materialId, 4, 7, 0, 7, false},
        {"exact material id, any seed", &Randomization::exact_materialId, 4, 7, 12345, 7, false},
        {"exact G-buffer id of the material", &Randomization::exact_materialGBufferId, 5, 9, -3, 9, false},
        {"primitive 0, seed 0", &Randomization::hash_primitive, 0, 0, 0, kHashOfZeroWord, true},
        {"primitive absent", &Randomization::hash_primitive, 1, 0, 0, std::nullopt, true},
        {"decal 0, seed 0", &Randomization::hash_decal, 6, 0, 0, kHashOfZeroWord, true},
        {"component 0, seed 0", &Randomization::hash_component, 2, 0, 0, kHashOfZeroWord, true},
    };
    for (const HashCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new group and context for each case keep flags and ids from carrying over to the next.
        Randomization group;
        group.hash_instance.set(false);
        group.seed.set(c.seed);
        if (c.flag) (group.*c.flag).set(true);
        TestShadeContext context;
        context.ids[c.id] = c.idValue;
        EXPECT_EQ(hashOf(group, context), c.expected);
        EXPECT_EQ(group.isHashingActive(), c.active);
    }
}

TEST_F(RandomizationTest, TheSeedChangesHashedSourcesAndOffSurfaceHitsHashNothing) {
    Randomization group;
    group.hash_instance.set(false);
    group.hash_primitive.set(true);
    group.exact_materialId.set(true);
    TestShadeContext context;
    context.ids[0] = 0;
    context.ids[4] = 7;
    // Shows the two ways of combining at once: the primitive's hash is XORed into 0, then the
    // material id 7 is added.
    EXPECT_EQ(hashOf(group, context), kHashOfZeroWord + 7);
    // The hashed word turns from 0 into 0 ^ 1 = 1, while the added 7 stays the same, so any
    // difference comes from the primitive's part.
    group.seed.set(1);
    const std::optional<uint64_t> seeded = hashOf(group, context);
    ASSERT_TRUE(seeded);
    EXPECT_NE(*seeded, kHashOfZeroWord + 7);
    // Both ids remain set, so the empty result is due to the hit kind alone.
    context.hitKind = HitKind::Environment;
    EXPECT_EQ(hashOf(group, context), std::nullopt);
}

TEST_F(RandomizationTest, TheInstanceAndMaterialNameSourcesReadTheHitObject) {
    Randomization group;  // hash_instance only
    TestShadeContext context;
    // The flag is on but the object has no such property yet, which gives no hash rather than the
    // hash of 0.
    EXPECT_EQ(hashOf(group, context), std::nullopt);
    context.setUserPropertyUInt64("tinwk.persistentId", 0);
    EXPECT_EQ(hashOf(group, context), kHashOfZeroWord);
    // The name's hash is taken first and the seed applied after it; an empty name hashes to
    // the hash's basis.
    group.hash_instance.set(false);
    // The persistent id set above stays in the context; with its flag off it must not affect the
    // values below.
    group.hash_materialName.set(true);
    group.seed.set(2);
    // No characters means no hashing step, leaving basis ^ seed: the last byte 0x25 becomes 0x27.
    EXPECT_EQ(hashOf(group, context), 2u ^ 0xcbf29ce484222325ull);
    context.materialName = String(u"ab");
    const char bytes[] = {'a', 0, 'b', 0};
    // One call over four bytes must match the two calls of two bytes that getHash makes for this
    // name, low byte of each character first.
    EXPECT_EQ(hashOf(group, context), 2u ^ hashBytes(bytes, 4));
    group.hash_materialName.set(false);
    group.exact_objectGBufferId.set(true);
    context.setUserPropertyUInt32("tinwk.gBufferId", 40);
    // The seed is still 2 here, yet 40 comes back as stored.
    EXPECT_EQ(hashOf(group, context), 40u);
}

// The identifiers are integers; a payload of another kind (a record of four bytes, a colour)
// is no identifier and is never read as eight bytes.
TEST_F(RandomizationTest, PayloadsThatAreNotIntegersCountAsAbsent) {
    // Both sources are on and both properties exist, so an empty result means that each was turned
    // down for its type.
    Randomization group;  // hash_instance only
    group.exact_objectGBufferId.set(true);
    TestShadeContext context;
    const int32_t record = 5;
    context.setUserPropertyRecords("tinwk.persistentId", &record, sizeof record, 1);
    context.setUserPropertyRgb("tinwk.gBufferId", Rgb{1, 2, 3, 4});
    EXPECT_EQ(hashOf(group, context), std::nullopt);
}

// The first two mixes differ only in their first word, 1 against 2. The unit draw of hash 0 passes
// zero for both words and leaves the seed as the only input.
TEST(RandomDraws, TheMixAndTheUnitDrawGiveTheirKnownValues) {
    EXPECT_EQ(jenkinsMix(1, 0xDECAF, 0x9E3779B9), 0x74835131u);
    EXPECT_EQ(jenkinsMix(2, 0xDECAF, 0x9E3779B9), 0x8a8337bfu);
    EXPECT_FLOAT_EQ(unitRandom(0, 0x13371337), 0.8066013f);
    EXPECT_EQ(unitFromBits(0), 0.0f);
    // The upper end needs its own check: 0xffffffff converted directly to float rounds up to 2^32,
    // and scaling that by 2^-32 would give exactly 1.
    EXPECT_LT(unitFromBits(0xffffffffu), 1.0f);
}

}  // namespace randomization_testing
