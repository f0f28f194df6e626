/*
 * Runs the entity property functions against a group built at run time with one property for each
 * shape that matters: a direct reference, a list, and groups holding one reference, two
 * references, a list of references or none outside the plain integer. The first tests compare
 * accepted classes, error texts and stored entities for these paths. The later ones look into the
 * user data of the type definitions to check the cached answer, finally with eight threads asking
 * first at the same time.
 */
#include "sources/VerrinLib/model/dataObjects/entity_properties.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/user_data.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"
#include "sources/VerrinLib/model/entities/entity_names.h"
#include "sources/VerrinLib/model/entities/entity_visitor.h"
#include "sources/VerrinLib/verrin_test.h"

namespace entity_properties_test {

using kestrix::testing::makeTestGroup;
using kestrix::testing::registerTestEntities;
using kestrix::testing::TestLayerEntity;
using kestrix::testing::testProperty;
using kestrix::testing::TestSceneEntity;
using kestrix::testing::testTypes;
using kestrix::testing::units;
using Verrin::Entity;
using Verrin::EntityHolder;
using Verrin::GenericDataObject;
using Verrin::GenericProperty;
using Verrin::SharedPtr;
using Verrin::String;
using Verrin::DataObjects::GroupTypeDefinition;

class EntityPropertiesTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, as the tests create entities of these classes.
    static void SetUpTestSuite() { registerTestEntities(); }
};

// A reference to layers only, so that other classes are refused.
SharedPtr<Verrin::DataObjects::TypeDefinition> layerReferenceType() {
    using Verrin::TypeIndex;
    const Verrin::EntityReferenceTypeInfo info{TypeIndex::of<EntityHolder<TestLayerEntity>>(),
                                               TypeIndex::of<EntityHolder<const TestLayerEntity>>(),
                                               Verrin::EntityClassInfo::of<TestLayerEntity>(), 0};
    // The lookup below goes by the holder type, so the registration has to come first. Each outer
    // object built repeats it with the same info.
    Verrin::DataObjects::Detail::autoRegisterEntityReference(info);
    return Verrin::DataObjects::TypeDatabase::lookupNativeTypeDefinition(info.holderType);
}

// By the inspector's weights, the group "one" counts 1 and is accepted, while "two" counts 1 + 1
// and "listed" counts 2 for its single reference in a list.
GenericDataObject makeOuter() {
    const auto& t = testTypes();
    const auto layerRef = layerReferenceType();
    const auto one =
        makeTestGroup(u"OneRef", {testProperty(u"count", t.int32), testProperty(u"ref", layerRef)});
    const auto two = makeTestGroup(u"TwoRefs", {testProperty(u"a", layerRef), testProperty(u"b", layerRef)});
    const auto listed = makeTestGroup(u"ListedRef", {testProperty(u"refs", layerRef, true)});
    return GenericDataObject(makeTestGroup(
        u"Outer",
        {testProperty(u"direct", layerRef), testProperty(u"refs", layerRef, true), testProperty(u"one", one),
         testProperty(u"two", two), testProperty(u"listed", listed), testProperty(u"count", t.int32)}));
}

// Hands the property at a path to the callback for changes. A failed ASSERT inside the callback
// leaves only the callback, not the test.
template <class F>
void at(GenericDataObject& object, const char16_t* path, F&& f) {
    object.mutateProperty(String(path), [&](GenericProperty& p) { f(p); });
}

// Turns success into a text of its own, so that one comparison covers expected successes and
// expected errors.
std::u16string errorOf(const auto& result) { return result ? u"<no error>" : units(result.error().view()); }

TEST_F(EntityPropertiesTest, WhichPropertiesAcceptWhichClass) {
    GenericDataObject outer = makeOuter();
    const Verrin::EntityClassInfo layer = Verrin::EntityClassInfo::of<TestLayerEntity>();
    struct Case {
        const char16_t* path;
        // Kept apart from the error texts because a list accepts a class and yet refuses both
        // getting and setting.
        bool accepts;
        std::u16string getError, setError;
    };
    const std::u16string none = u"The property cannot reference an entity.";
    // "refs" and "listed" hold the same list of references, but only the first is accepted: a list
    // property answers by its item type, whereas the group around a list is weighed as a whole.
    const Case cases[] = {
        {u"direct", true, u"<no error>", u"<no error>"},
        {u"refs", true, u"This is a list property. Get the entities from individual list items.",
         u"This is a list property. Set the entities to individual list items."},
        {u"one", true, u"<no error>", u"<no error>"},
        {u"two", false, none, none},
        {u"listed", false, none, none},
        {u"count", false, none, none},
    };
    const EntityHolder<Entity> entity(TestLayerEntity::make());
    for (const Case& c : cases) {
        const std::u16string path(c.path);
        // The paths are plain ASCII, so narrowing each character loses nothing.
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        at(outer, c.path, [&](GenericProperty& p) {
            const auto accepted = Verrin::getEntityClassAcceptedByProperty(p);
            EXPECT_EQ(bool(accepted), c.accepts);
            // A failed EXPECT does not stop the test, so the optional is checked again before it
            // is dereferenced.
            if (accepted) {
                EXPECT_TRUE(*accepted == layer);
            }
            // Nothing has been set yet, so this also shows that reading an empty reference is a
            // success and not an error.
            EXPECT_EQ(errorOf(Verrin::getEntityFromProperty(p)), c.getError);
            EXPECT_EQ(errorOf(Verrin::setEntityToProperty(p, entity)), c.setError);
        });
    }
}

TEST_F(EntityPropertiesTest, SettingAndGettingTheEntity) {
    GenericDataObject outer = makeOuter();
    const EntityHolder<Entity> layer(TestLayerEntity::make());
    // The same steps must hold for a bare reference and for one inside a group, where the whole
    // group value passes through the mutator.
    for (const char16_t* path : {u"direct", u"one"}) {
        at(outer, path, [&](GenericProperty& p) {
            ASSERT_TRUE(Verrin::setEntityToProperty(p, layer));
            EXPECT_EQ(Verrin::getEntityFromProperty(p).value().get(), layer.get());
            // Another class is refused and nothing changes.
            const EntityHolder<Entity> scene(TestSceneEntity::make());
            // The message names the class of the refused entity first and the accepted class
            // second. The refusal comes before any mutator runs, so the layer set earlier must
            // still be there.
            EXPECT_EQ(errorOf(Verrin::setEntityToProperty(p, scene)),
                      u"Entity of class \"" + units(scene->getClassName()) +
                          u"\" cannot be assigned to property which requires entity of class \"" +
                          units(layer->getClassName()) + u"\".");
            EXPECT_EQ(Verrin::getEntityFromProperty(p).value().get(), layer.get());
            // An empty holder passes the class check and clears the reference. Reading it back
            // then succeeds with an empty holder.
            ASSERT_TRUE(Verrin::setEntityToProperty(p, EntityHolder<Entity>()));
            EXPECT_FALSE(Verrin::getEntityFromProperty(p).value());
        });
    }
    // The field beside the reference must survive the round trips of its group. Starting at -1
    // keeps a visit that never happens from passing as 0.
    int32_t count = -1;
    outer.visitProperty(String(u"one.count"),
                        [&](const GenericProperty& p) { count = p.getValueAs<int32_t>(); });
    EXPECT_EQ(count, 0);
}

TEST_F(EntityPropertiesTest, AMutatorsEntityOfAnotherClassIsStoredAsNull) {
    GenericDataObject outer = makeOuter();
    const EntityHolder<Entity> layer(TestLayerEntity::make()), scene(TestSceneEntity::make());
    at(outer, u"direct", [&](GenericProperty& p) {
        // Begins with a stored layer, so that the empty reference at the end can only come from
        // the write-back.
        ASSERT_TRUE(Verrin::setEntityToProperty(p, layer));
        // Using the mutator directly goes around the class check of the setter, so the scene
        // entity reaches deserialization, which must store null and not keep the old layer.
        Verrin::EntityMutator mutator([&](EntityHolder<Entity>& e) { e = scene; });
        mutator.getSerializer().serialize(nullptr, p);
        Verrin::IDeserializer* back = mutator.getDeserializer();
        // An ASSERT, because the next line dereferences the pointer.
        ASSERT_NE(back, nullptr);
        back->deserialize(nullptr, p);
        EXPECT_FALSE(Verrin::getEntityFromProperty(p).value());
    });
}

TEST_F(EntityPropertiesTest, TheAnswerIsCachedInTheType) {
    GenericDataObject outer = makeOuter();
    // This group is refused for its two references, so the test shows that a negative answer is
    // cached as well.
    at(outer, u"two", [&](GenericProperty& p) {
        const auto& type = *p.getDefinition()->getType();
        // The entry must be absent first, or finding it later would prove nothing. The key is
        // spelled out because the constant is local to the implementation, so both must change
        // together.
        EXPECT_FALSE(
            type.getUserData().getNativeValues().contains(String(u"Morvek.CanHoldEntityReferenceTrait")));
        EXPECT_FALSE(Verrin::getEntityClassAcceptedByProperty(p));
        EXPECT_TRUE(
            type.getUserData().getNativeValues().contains(String(u"Morvek.CanHoldEntityReferenceTrait")));
        // The entry now exists, so this answer comes from the cached empty class.
        EXPECT_FALSE(Verrin::getEntityClassAcceptedByProperty(p));
    });
}

// First queries of shared definitions from several threads at once: each definition ends with
// its one cached entry, and the user data stays whole.
TEST_F(EntityPropertiesTest, ConcurrentFirstQueriesKeepTheTypesUserData) {
    const auto& t = testTypes();
    // A type has only one first query, so the many types give the threads many chances to collide.
    constexpr int kTypes = 3000, kThreads = 8;
    std::vector<GenericDataObject> outers;
    for (int i = 0; i < kTypes; ++i) {
        // A new definition in each round, so each has user data without a cached answer.
        const auto inner = makeTestGroup(u"Raced", {testProperty(u"ref", t.strongReference)});
        // Other entries around the cache's key, so that an unguarded insert moves them.
        for (const char16_t* key : {u"A.before", u"Z.after"})
            inner->getMutableUserData().getMutableNativeValues().insert(String(key), Verrin::Any(int32_t(1)));
        outers.emplace_back(makeTestGroup(u"RacedOuter", {testProperty(u"inner", inner)}));
    }
    std::atomic<int> ready{0}, accepted{0};
    const auto query = [&] {
        // The threads wait for one another here, so that none has filled the caches before the
        // others begin. All then walk the objects in the same order and meet at the same types.
        ready.fetch_add(1);
        // The others are already running: a short wait.
        while (ready.load() < kThreads) std::this_thread::yield();
        for (auto& outer : outers)
            outer.visitProperty(String(u"inner"), [&](const GenericProperty& p) {
                // Each inner group holds one reference outside any list, so each query must be
                // accepted, whether computed or read from the cache.
                if (Verrin::getEntityClassAcceptedByProperty(p)) accepted.fetch_add(1);
            });
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(query);
    // Joining comes before the checks, which read the user data without the lock and so need all
    // writers finished.
    for (auto& thread : threads) thread.join();
    // With 3000 types and 8 threads this is 24000.
    EXPECT_EQ(accepted.load(), kTypes * kThreads);
    for (auto& outer : outers)
        outer.visitProperty(String(u"inner"), [&](const GenericProperty& p) {
            const auto& values = p.getDefinition()->getType()->getUserData().getNativeValues();
            std::vector<std::u16string> keys;
            for (const auto& entry : values) keys.push_back(units(entry.first.view()));
            // Comparing the whole key list catches a lost neighbour, a duplicate entry and a
            // broken order at once.
            EXPECT_EQ(keys, (std::vector<std::u16string>{u"A.before", u"Morvek.CanHoldEntityReferenceTrait",
                                                         u"Z.after"}));
        });
}

}  // namespace entity_properties_test
