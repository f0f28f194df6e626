/*
 * Checks that reference walkers report and replace the references of a scene entity's data, and
 * that a mutator's write-back leaves the other values alone. The helpers build a scene with known
 * references, walk it with a visitor or mutator, and read properties back by path. Data runs from
 * the scene through the walker's serializer into the callback and, if a reference changed, back
 * into the same scene through the mutator's deserializer. The later tests cover reusing a mutator,
 * reading something that was not recorded, and moving a walker to a new owner.
 */
#include "sources/VerrinLib/model/entities/entity_visitor.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "sources/VerrinLib/model/entities/entity_classes_test.h"
#include "sources/VerrinLib/model/entities/entity_graph_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace entity_visitor_test {

using kestrix::testing::messageOf;
using kestrix::testing::registerTestEntities;
using kestrix::testing::TestLayerEntity;
using kestrix::testing::TestSceneEntity;
using kestrix::testing::units;
using Verrin::Entity;
using Verrin::EntityHolder;
using Verrin::EntityMutator;
using Verrin::EntityVisitor;
using Verrin::GenericProperty;
using Verrin::String;
using Verrin::WeakEntityHolder;

class EntityVisitorTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the test entity types are registered before
    // a test calls make().
    static void SetUpTestSuite() { registerTestEntities(); }
};

template <class T>
void setValue(Entity& entity, const char16_t* path, const T& value) {
    entity.getData()->mutateProperty(String(path), [&](GenericProperty& p) { p.setValue(value); });
}

// The value is copied out inside the callback; if the callback did not run, the result would be a
// value-initialised T.
template <class T>
T valueOf(const Entity& entity, const char16_t* path) {
    T value{};
    entity.getData()->visitProperty(String(path),
                                    [&](const GenericProperty& p) { value = p.getValueAs<T>(); });
    return value;
}

// target, watcher, then the list "targets" of the given entities.
EntityHolder<TestSceneEntity> sceneWith(const EntityHolder<Entity>& target,
                                        const EntityHolder<Entity>& watcher,
                                        std::vector<EntityHolder<Entity>> targets) {
    auto scene = TestSceneEntity::make();
    setValue(*scene, u"name", String(u"scene"));
    setValue<int32_t>(*scene, u"count", 7);
    setValue(*scene, u"target", target);
    // Weak holders have no equality, which setValue needs.
    scene->getData()->mutateProperty(String(u"watcher"), [&](GenericProperty& p) {
        *static_cast<WeakEntityHolder<Entity>*>(p.getMutableValue()) = WeakEntityHolder<Entity>(watcher);
    });
    // The list comes last, matching its place in the walk. The watcher slot above is weak, so
    // callers must hold that entity themselves while the scene is examined.
    kestrix::testing::setTestTargets(*scene, targets);
    return scene;
}

// Collects raw pointers purely for comparison, with nullptr standing for an empty slot. The
// callback fills a local vector by reference, so the visitor must not outlive this call.
std::vector<const Entity*> visited(Entity& entity) {
    std::vector<const Entity*> seen;
    EntityVisitor visitor([&](const EntityHolder<Entity>& e) { seen.push_back(e.get()); });
    visitor.getSerializer().serialize(nullptr, entity);
    return seen;
}

// The walk of a mutator: written back only when a reference changed.
bool mutate(EntityMutator& mutator, Entity& entity) {
    // The order matters: getSerializer begins the recording, the walk fills it, and only then can
    // getDeserializer tell whether a reference changed. A null result is the normal "nothing to
    // store" answer.
    mutator.getSerializer().serialize(nullptr, entity);
    Verrin::IDeserializer* back = mutator.getDeserializer();
    if (back) back->deserialize(nullptr, entity);
    return back != nullptr;
}

TEST_F(EntityVisitorTest, VisitorReportsEverySlotInOrderNullOnesIncluded) {
    const EntityHolder<Entity> a = TestLayerEntity::make(), b = TestLayerEntity::make();
    // Weak and strong references to one entity are both reported.
    auto scene = sceneWith(a, a, {b, nullptr, a});
    // One entry per slot: target a, watcher a, then the list's b, null and a. Repeated entities
    // are not merged.
    EXPECT_EQ(visited(*scene), (std::vector<const Entity*>{a.get(), a.get(), b.get(), nullptr, a.get()}));
    auto empty = TestSceneEntity::make();
    // A fresh scene still reports its two single slots as null, while its empty list adds no
    // entry.
    EXPECT_EQ(visited(*empty), (std::vector<const Entity*>{nullptr, nullptr}));
}

// Starting from target null, watcher a and list {a, b, a}, the callback gives c, c and {c, b, c}.
// Name and count pass through the same recording and must come back as "scene" and 7.
TEST_F(EntityVisitorTest, MutatorReplacesReferencesAndKeepsEveryOtherValue) {
    const EntityHolder<Entity> a = TestLayerEntity::make(), b = TestLayerEntity::make(),
                               c = TestLayerEntity::make();
    auto scene = sceneWith(nullptr, a, {a, b, a});
    EntityMutator toC([&](EntityHolder<Entity>& e) {
        // A null slot is filled; a is replaced; b stays.
        if (!e || e.get() == a.get()) e = c;
    });
    EXPECT_TRUE(mutate(toC, *scene));
    EXPECT_EQ(valueOf<EntityHolder<Entity>>(*scene, u"target").get(), c.get());
    EXPECT_EQ(valueOf<WeakEntityHolder<Entity>>(*scene, u"watcher").lock().get(), c.get());
    EXPECT_EQ(visited(*scene), (std::vector<const Entity*>{c.get(), c.get(), c.get(), b.get(), c.get()}));
    EXPECT_EQ(units(valueOf<String>(*scene, u"name").view()), u"scene");
    EXPECT_EQ(valueOf<int32_t>(*scene, u"count"), 7);
}

// A change is judged by the entity pointed at, not by whether the callback assigned to the slot.
// The "same entity" case leaves the null watcher null and gives the other slots a fresh holder
// from weakSelf.
TEST_F(EntityVisitorTest, NothingReplacedIsNotWrittenBack) {
    const EntityHolder<Entity> a = TestLayerEntity::make();
    auto scene = sceneWith(a, nullptr, {a});
    struct Case {
        const char* what;
        EntityMutator::Mutate mutate;
    };
    const Case cases[] = {
        {"untouched", [](EntityHolder<Entity>&) {}},
        // A new holder of the same entity is no change.
        {"same entity", [](EntityHolder<Entity>& e) { e = e ? e->weakSelf.lock() : e; }},
    };
    for (const Case& c : cases) {
        EntityMutator mutator(c.mutate);
        EXPECT_FALSE(mutate(mutator, *scene)) << c.what;
        // Asking a second time without a new recording must give the same answer.
        EXPECT_EQ(mutator.getDeserializer(), nullptr) << c.what;
    }
}

// The first scene records five slots and count 7, the second two slots and count 3. Leftovers from
// the first pass would be played into the second scene and show up as a wrong count or wrong
// references.
TEST_F(EntityVisitorTest, AReusedMutatorStartsFromAnEmptyRecording) {
    const EntityHolder<Entity> a = TestLayerEntity::make(), b = TestLayerEntity::make();
    auto first = sceneWith(a, nullptr, {a, a, a});
    auto second = sceneWith(a, nullptr, {});
    setValue<int32_t>(*second, u"count", 3);
    EntityMutator mutator([&](EntityHolder<Entity>& e) {
        if (e.get() == a.get()) e = b;
    });
    EXPECT_TRUE(mutate(mutator, *first));
    EXPECT_TRUE(mutate(mutator, *second));
    EXPECT_EQ(valueOf<int32_t>(*second, u"count"), 3);
    EXPECT_EQ(visited(*second), (std::vector<const Entity*>{b.get(), nullptr}));
    // The first scene is read last to show that the second pass did not touch it: its four a slots
    // became b and its null watcher stayed null.
    EXPECT_EQ(visited(*first), (std::vector<const Entity*>{b.get(), nullptr, b.get(), b.get(), b.get()}));
}

TEST_F(EntityVisitorTest, ReadingPastTheRecordingOrAnotherKindStops) {
    const EntityHolder<Entity> a = TestLayerEntity::make(), b = TestLayerEntity::make();
    auto scene = sceneWith(a, nullptr, {});
    // Every pass changes every reference.
    EntityMutator mutator([&](EntityHolder<Entity>& e) { e = e.get() == b.get() ? a : b; });
    {
        Verrin::ISerializer& out = mutator.getSerializer();
        out.serialize(nullptr, *scene);
        // A plain integer holds no reference, yet it is recorded and must be read back in its turn
        // after the scene.
        out.serialize(nullptr, int32_t(4));
    }
    Verrin::IDeserializer* back = mutator.getDeserializer();
    ASSERT_NE(back, nullptr);
    back->deserialize(nullptr, *scene);
    int32_t value = 0;
    back->deserialize(nullptr, value);
    EXPECT_EQ(value, 4);
    const std::u16string stop = u"VERRIN_STOP @ sources/VerrinLib/model/entities/EntityVisitor(301)";
    // Scene and integer have both been consumed, so a third read has nothing left to return and
    // throws.
    EXPECT_EQ(messageOf([&] { back->deserialize(nullptr, value); }), stop);
    // The next pass records an integer first, asked for as a string.
    {
        Verrin::ISerializer& out = mutator.getSerializer();
        out.serialize(nullptr, int32_t(4));
        // The scene is still needed here, because an integer alone changes no reference and
        // getDeserializer would return null.
        out.serialize(nullptr, *scene);
    }
    back = mutator.getDeserializer();
    ASSERT_NE(back, nullptr);
    String text;
    // The first recorded value is an integer, so asking for a string throws the same stop text as
    // reading past the end.
    EXPECT_EQ(messageOf([&] { back->deserialize(nullptr, text); }), stop);
}

TEST_F(EntityVisitorTest, TheVisitorsReadingFaceStops) {
    // The reading face is reached only through the decorations it installs.
    auto scene = TestSceneEntity::make();
    Verrin::IDeserializer* face = nullptr;
    EntityVisitor visitor([](const EntityHolder<Entity>&) {});
    auto* saver = visitor.getSerializer().getDecorator<Verrin::IEntityReferenceSaver>();
    ASSERT_NE(saver, nullptr);
    // The object behind the saver decoration is also a deserializer, so a cast across its bases
    // reaches the reading face.
    face = dynamic_cast<Verrin::IDeserializer*>(saver);
    ASSERT_NE(face, nullptr);
    EXPECT_NE(face->getDecorator<Verrin::IEntityReferenceLoader>(), nullptr);
    int32_t value = 0;
    EXPECT_EQ(messageOf([&] { face->deserialize(nullptr, value); }),
              u"VERRIN_STOP @ sources/VerrinLib/model/entities/EntityVisitor(173)");
}

// Walking through the moved-to visitor must reach the callback that was moved along with it,
// reporting target a and the null watcher.
TEST_F(EntityVisitorTest, AMovedVisitorReportsToItsNewOwner) {
    const EntityHolder<Entity> a = TestLayerEntity::make();
    auto scene = sceneWith(a, nullptr, {});
    std::vector<const Entity*> seen;
    EntityVisitor first([&](const EntityHolder<Entity>& e) { seen.push_back(e.get()); });
    EntityVisitor moved(std::move(first));
    moved.getSerializer().serialize(nullptr, *scene);
    EXPECT_EQ(seen, (std::vector<const Entity*>{a.get(), nullptr}));
    EntityMutator mutator([&](EntityHolder<Entity>& e) { e = nullptr; });
    EntityMutator movedMutator(std::move(mutator));
    // Clearing target from a to null counts as a change, so the value is written back; the watcher
    // was null already.
    EXPECT_TRUE(mutate(movedMutator, *scene));
    EXPECT_EQ(valueOf<EntityHolder<Entity>>(*scene, u"target").get(), nullptr);
}

}  // namespace entity_visitor_test
