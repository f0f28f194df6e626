/*
 * Checks how entities are built, copied, observed, serialized and made by class name, and how the
 * types of references to them cast and register. The tests in this program share one entity
 * database and one type database, so they compare against counts taken at their own start or use
 * types local to the test. Entities without data, abstract classes and mismatched layouts are
 * covered as well as the normal cases. Expected failures run inside messageOf, which hands back
 * the text of the failure; it is then compared in full, or only required not to be empty.
 */
#include "sources/VerrinLib/model/entities/entity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/model/dataObjects/types/canonical_type_names.h"
#include "sources/VerrinLib/model/dataObjects/user_data.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"
#include "sources/VerrinLib/model/entities/undo_tracker.h"
#include "sources/VerrinLib/verrin_test.h"

namespace entity_test {

using kestrix::testing::messageOf;
using kestrix::testing::registerTestEntities;
using kestrix::testing::TestAbstractEntity;
using kestrix::testing::TestLayerEntity;
using kestrix::testing::TestNestingEntity;
using kestrix::testing::TestPlainEntity;
using kestrix::testing::TestSceneEntity;
using kestrix::testing::testTypes;
using kestrix::testing::units;
using kestrix::testing::utf8;
using Verrin::Entity;
using Verrin::EntityClassInfo;
using Verrin::EntityDatabase;
using Verrin::EntityHolder;
using Verrin::GenericDataObject;
using Verrin::GenericProperty;
using Verrin::SharedPtr;
using Verrin::String;
using Verrin::StringView;
using ClassKind = EntityDatabase::ClassKind;

class EntityTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The lookups by class name further down depend
    // on it.
    static void SetUpTestSuite() { registerTestEntities(); }
};

// Turns a native type into the name its entity class should report, so the expected text follows
// the type and is not spelled out by hand.
std::u16string canonicalName(Verrin::TypeIndex type) {
    return units(Verrin::DataObjects::Detail::getTypeNameFromTypeIndex(
                     type, Verrin::DataObjects::Detail::TypeNameFormat::Canonical)
                     .view());
}

int32_t countOf(const GenericDataObject& data) {
    // Stays -1 if the callback never runs, which keeps an absent property apart from a count of 0.
    int32_t count = -1;
    data.visitProperty(String(u"count"), [&](const GenericProperty& p) { count = p.getValueAs<int32_t>(); });
    return count;
}

// The entity must own a data object: getData() is dereferenced unchecked, and it is null for
// TestPlainEntity. The write goes through mutateProperty, so observers hear of it.
void setCount(Entity& entity, int32_t count) {
    entity.getData()->mutateProperty(String(u"count"), [&](GenericProperty& p) { p.setValue(count); });
}

TEST_F(EntityTest, ConstructionGivesSerialNumbersAndDataObjects) {
    // Taken before anything is made, because entities from elsewhere may be alive. With two new
    // ones the total must be exactly live + 2.
    const uint64_t live = EntityDatabase::getNumberOfInstances();
    const auto a = TestSceneEntity::make();
    const auto b = TestPlainEntity::make();
    EXPECT_GT(b->serialNumber, a->serialNumber);
    EXPECT_GT(a->serialNumber, 1000000);
    ASSERT_NE(a->getData(), nullptr);
    EXPECT_EQ(a->getData()->getTypeDefinition(), testTypes().scene);
    EXPECT_EQ(countOf(*a->getData()), 0);
    EXPECT_EQ(b->getData(), nullptr);
    // The weak self reference must already work once make() returns; copying and visiting code can
    // then get a strong holder from the bare entity.
    EXPECT_EQ(a->weakSelf.lock().get(), a.get());
    EXPECT_EQ(a->undoTracker, nullptr);
    EXPECT_EQ(a->undoReplayDepth, 0);
    EXPECT_EQ(EntityDatabase::getNumberOfInstances(), live + 2);
    EXPECT_EQ(units(a->getClassName()), canonicalName(Verrin::TypeIndex::of<TestSceneEntity>()));
    EXPECT_TRUE(a->tracksReferencedEntities());
}

// Making an entity inside another's constructor must not mix up the two pending data constructors.
// The outer entity has to end up with the scene layout and the inner one with the layer layout.
TEST_F(EntityTest, NestedConstructionKeepsEachDataConstructor) {
    const auto outer = TestNestingEntity::make();
    ASSERT_TRUE(outer->inner);
    EXPECT_EQ(outer->getData()->getTypeDefinition(), testTypes().scene);
    EXPECT_EQ(outer->inner->getData()->getTypeDefinition(), testTypes().layer);
    // The inner entity was constructed inside the outer one's constructor, after its base.
    EXPECT_EQ(outer->inner->serialNumber, outer->serialNumber + 1);
}

// Four threads each build 50 nested pairs. If the bookkeeping of pending constructors were shared
// between threads, one thread could give its entity the layout meant for another's.
TEST_F(EntityTest, ThreadsConstructNestedEntitiesAtOnce) {
    std::atomic<int> done{0};
    // Mismatches are only counted on the worker threads and are asserted once on the main thread.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                const auto outer = TestNestingEntity::make();
                if (outer->getData()->getTypeDefinition() != testTypes().scene ||
                    outer->inner->getData()->getTypeDefinition() != testTypes().layer)
                    ++wrong;
            }
            // Comes last in the thread, so a total of 4 means that no worker will touch the
            // counters again.
            ++done;
        });
    // A deadlock between constructors would otherwise hang the whole run; after five seconds it
    // becomes a failed expectation.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (done.load() < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // Read once, so that the expectation and the choice between join and detach rest on the same
    // answer.
    const bool finished = done.load() == 4;
    EXPECT_TRUE(finished);
    // Joining a stuck thread would block forever, and destroying a std::thread that is neither
    // joined nor detached ends the process.
    for (auto& thread : threads) finished ? thread.join() : thread.detach();
    EXPECT_EQ(wrong.load(), 0);
}

// Data can only be constructed, and a constructor only popped, while a construction is under way.
// The two messages differ in their number, so stopping at the wrong check fails the test too.
TEST_F(EntityTest, ConstructionOutsideTheProtocolStops) {
    EXPECT_EQ(messageOf([] { Entity::ConstructorContext::constructData(); }),
              u"VERRIN_STOP @ sources/VerrinLib/model/Entity(52)");
    EXPECT_EQ(messageOf([] { Entity::ConstructorContext().popConstructor(); }),
              u"VERRIN_STOP @ sources/VerrinLib/model/Entity(44)");
}

// Stands in for an undo tracker whose state the test sets directly. It has no active recorder.
class Tracker : public Verrin::IUndoTracker {
public:
    InternalState state = InternalState::Idle;
    InternalState getInternalState() const override { return state; }
    Verrin::Detail::UndoRecorder* getActiveRecorder() override { return nullptr; }
};

// One observer hears every change, the other only changes made outside an undo replay. Each case
// sets depth and tracker, writes once and checks both counters.
TEST_F(EntityTest, ObserversOutsideUndoReplaySkipReplayedChanges) {
    const auto entity = TestSceneEntity::make();
    int all = 0, outside = 0;
    const auto a =
        entity->addObserver([&](const Verrin::ObservedDataObject&) { ++all; }, Entity::Observe::AllChanges);
    const auto b = entity->addObserver([&](const Verrin::ObservedDataObject&) { ++outside; },
                                       Entity::Observe::OutsideUndoReplay);
    Tracker tracker;
    // A depth of 0 is never a replay. A depth of 1 is one, with or without a tracker, unless the
    // attached tracker is recording: depth 1 with Replaying gives true, depth 1 with Recording
    // gives false.
    const struct {
        int32_t depth;
        bool tracked;
        Verrin::IUndoTracker::InternalState state;
        bool replaying;
    } cases[] = {
        {0, false, Tracker::InternalState::Idle, false},
        {1, false, Tracker::InternalState::Idle, true},
        {1, true, Tracker::InternalState::Idle, true},
        {1, true, Tracker::InternalState::Replaying, true},
        {1, true, Tracker::InternalState::Recording, false},
        {0, true, Tracker::InternalState::Idle, false},
    };
    // Raised before each write, so the six cases write 1 to 6 and none repeats the count already
    // held.
    int32_t value = 0;
    for (const auto& c : cases) {
        entity->undoReplayDepth = c.depth;
        entity->undoTracker = c.tracked ? &tracker : nullptr;
        tracker.state = c.state;
        const int allBefore = all, outsideBefore = outside;
        EXPECT_EQ(entity->isUndoReplaying(), c.replaying);
        setCount(*entity, ++value);
        EXPECT_EQ(all, allBefore + 1);
        // In a replaying case the counter stays put; otherwise it rises by one, in step with the
        // other observer.
        EXPECT_EQ(outside, outsideBefore + (c.replaying ? 0 : 1));
    }
    // The tracker is declared after the entity and so is destroyed first. Clearing the pointer
    // keeps the entity from ending its life with a dangling one.
    entity->undoTracker = nullptr;
    // An entity without data has nothing to observe, so it hands back an inactive observer and
    // does not fail.
    EXPECT_FALSE(TestPlainEntity::make()
                     ->addObserver([](const Verrin::ObservedDataObject&) {}, Entity::Observe::AllChanges)
                     .isActive());
    // The cast forces a mode that addObserver does not accept, and it must stop instead of picking
    // one.
    EXPECT_EQ(messageOf([&] {
                  entity->addObserver([](const Verrin::ObservedDataObject&) {},
                                      static_cast<Entity::Observe>(2));
              }),
              u"VERRIN_STOP @ sources/VerrinLib/model/Entity(74)");
}

// Copying state is cheap because both data objects point at one backing store, and the first write
// to either side has to separate them.
TEST_F(EntityTest, CopiedStateSharesTheStoreUntilWritten) {
    const auto a = TestSceneEntity::make();
    const auto b = TestSceneEntity::make();
    setCount(*a, 3);
    int told = 0;
    const auto observer =
        b->addObserver([&](const Verrin::ObservedDataObject&) { ++told; }, Entity::Observe::AllChanges);
    b->copyStateFrom(*a);
    // The whole copy counts as a single change for the observers of the target.
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(*a->getData() == *b->getData());
    EXPECT_EQ(a->getData()->getBackingStore(), b->getData()->getBackingStore());
    setCount(*b, 4);
    // Writing 4 to the copy gave it a store of its own. The source must still read 3, or the write
    // went through to the shared store.
    EXPECT_NE(a->getData()->getBackingStore(), b->getData()->getBackingStore());
    EXPECT_EQ(countOf(*a->getData()), 3);
    // Another layout: the assignment refuses, nothing changes.
    const auto layer = TestLayerEntity::make();
    EXPECT_FALSE(messageOf([&] { layer->copyStateFrom(*b); }).empty());
    // The refused copy must leave the target with its own layout, not half converted.
    EXPECT_EQ(layer->getData()->getTypeDefinition(), testTypes().layer);
}

// Writes an entity to a tape, reads the tape into a second entity of the same class and compares
// the two. Both entities come from class names, as they would when loading.
TEST_F(EntityTest, MadeByClassNameRoundTripsItsData) {
    const EntityHolder<TestSceneEntity> made =
        Entity::makeEntityByClassName<TestSceneEntity>(TestSceneEntity::className);
    ASSERT_TRUE(made);
    setCount(*made, 12);
    made->getData()->mutateProperty(String(u"name"),
                                    [](GenericProperty& p) { p.setValue(String(u"scene")); });
    // A reference to an entity made by name as well.
    const EntityHolder<Entity> target =
        EntityDatabase::makeEntityByClassName(String(TestLayerEntity::className));
    made->getData()->mutateProperty(String(u"target"), [&](GenericProperty& p) { p.setValue(target); });
    // One object serves the writer and the reader. What it noted about the target while writing is
    // what lets the reader find the same entity again.
    kestrix::testing::SerialNumberReferences references;
    kestrix::testing::StructuredSerializer out;
    references.installOn(out);
    // The filled slot of the visitor picks the direction: a serializer first means writing, a
    // deserializer second means reading.
    defineSerialization(Verrin::SerializationVisitor{&out, nullptr}, *made);
    ASSERT_FALSE(out.tape.empty());
    EXPECT_EQ(out.tape.front().name, "data");
    const EntityHolder<Entity> read = EntityDatabase::makeEntityByClassName(String(made->getClassName()));
    kestrix::testing::StructuredDeserializer in(out.tape);
    references.installOn(in);
    defineSerialization(Verrin::SerializationVisitor{nullptr, &in}, *read);
    // The reader must have used up the whole tape. Stopping short would mean that the two
    // directions disagree about the layout.
    EXPECT_EQ(in.at, out.tape.size());
    EXPECT_TRUE(*read->getData() == *made->getData());
    read->getData()->visitProperty(String(u"target"), [&](const GenericProperty& p) {
        // Compares addresses: the reference must lead to the very same entity, not to an equal
        // one.
        EXPECT_EQ(p.getValueAs<EntityHolder<Entity>>().get(), target.get());
    });
    // An entity without data writes an empty object and reads into a temporary.
    const auto plain = TestPlainEntity::make();
    kestrix::testing::StructuredSerializer plainOut;
    EXPECT_EQ(messageOf([&] {
                  defineSerialization(Verrin::SerializationVisitor{&plainOut, nullptr}, *plain);
              }),
              u"Undefined groups cannot be serialized without the ITypeDefinitionSaver decorator.");
    // Another layout under the entity's data is refused.
    const auto layer = TestLayerEntity::make();
    // The tape still holds the scene data written above, which does not fit a layer entity.
    kestrix::testing::StructuredDeserializer wrong(out.tape);
    references.installOn(wrong);
    EXPECT_FALSE(messageOf([&] {
                     defineSerialization(Verrin::SerializationVisitor{nullptr, &wrong}, *layer);
                 }).empty());
}

// The template argument is the class the caller requires and the string is the class to make. A
// class passes if it is the required one or derives from it, even when the required one is
// abstract.
TEST_F(EntityTest, MakingByClassNameChecksTheBaseClass) {
    EXPECT_TRUE(Entity::makeEntityByClassName<Entity>(TestLayerEntity::className));
    EXPECT_TRUE(Entity::makeEntityByClassName<TestAbstractEntity>(TestNestingEntity::className));
    // Three refusals with texts of their own: a known class on another branch, an abstract class,
    // and a name that was never registered.
    EXPECT_EQ(messageOf([] { Entity::makeEntityByClassName<TestSceneEntity>(TestLayerEntity::className); }),
              u"Unable to create entity instance -- class \"" + units(TestLayerEntity::className) +
                  u"\" is not based on \"" + units(TestSceneEntity::className) + u"\".");
    EXPECT_EQ(messageOf([] { Entity::makeEntityByClassName<Entity>(TestAbstractEntity::className); }),
              u"Unable to create entity instance -- abstract class \"" +
                  units(TestAbstractEntity::className) + u"\".");
    EXPECT_EQ(messageOf([] { Entity::makeEntityByClassName<Entity>(StringView(u"NoSuchClass")); }),
              u"Unable to create entity instance -- unknown class \"NoSuchClass\".");
}

}  // namespace entity_test

namespace entity_test {

struct HolderOfA {};
struct HolderOfB {};
struct WeakHolderOfA {};

// Builds a reference type without registering it, so these tests leave the type database alone. A
// strength of 0 makes a strong reference, 1 a weak one.
SharedPtr<Verrin::DataObjects::EntityReferenceTypeDefinition> referenceTo(const EntityClassInfo& entityClass,
                                                                          int32_t strength) {
    using Verrin::DataObjects::EntityReferenceTypeDefinition;
    // Both native types are void, so the definitions made here can differ only in entity class and
    // strength.
    const Verrin::EntityReferenceTypeInfo info{Verrin::TypeIndex::of<void>(), Verrin::TypeIndex::of<void>(),
                                               entityClass, strength};
    const auto [size, alignment] = EntityReferenceTypeDefinition::getSizeAndAlignment(info);
    return Verrin::makeSharedPtr<EntityReferenceTypeDefinition>(
        info.generateTypeName(), size, alignment, EntityReferenceTypeDefinition::makeTypeOperators(info));
}

// Covers every rule of the cast: same class, root class, unrelated class, base class and different
// strength.
TEST_F(EntityTest, ReferencesCastToTheirClassOrTheRootOfTheSameStrength) {
    const EntityClassInfo a = EntityClassInfo::of<TestLayerEntity>();
    const EntityClassInfo b = EntityClassInfo::of<TestSceneEntity>();
    const EntityClassInfo root = EntityClassInfo::of<Entity>();
    // Class infos as the database hands them out, and as declared only.
    const EntityClassInfo declaredA = EntityClassInfo::ofDeclared<TestLayerEntity>();
    const EntityClassInfo fromDatabase = *EntityDatabase::getEntityClassInfo(TestLayerEntity::className);
    // The loops below rely on this order: 0 to 2 are the same layer class obtained in three ways,
    // 3 is the root and 4 is the unrelated scene class.
    const SharedPtr<Verrin::DataObjects::TypeDefinition> strong[] = {
        referenceTo(a, 0), referenceTo(declaredA, 0), referenceTo(fromDatabase, 0), referenceTo(root, 0),
        referenceTo(b, 0)};
    const SharedPtr<Verrin::DataObjects::TypeDefinition> weak[] = {referenceTo(a, 1), referenceTo(root, 1),
                                                                   referenceTo(b, 1)};
    // The three ways of naming the class must be interchangeable, so each casts to all of them. A
    // comparison by the identity of the class info would fail here.
    for (const auto& from : {strong[0], strong[1], strong[2]}) {
        for (const auto& to : {strong[0], strong[1], strong[2], strong[3]}) EXPECT_TRUE(from->canCastTo(to));
        EXPECT_FALSE(from->canCastTo(strong[4]));
        for (const auto& to : weak) EXPECT_FALSE(from->canCastTo(to));
    }
    EXPECT_TRUE(weak[0]->canCastTo(weak[1]));
    EXPECT_FALSE(weak[0]->canCastTo(weak[2]));
    // The class is the same, yet a weak reference must not turn into a strong one.
    EXPECT_FALSE(weak[0]->canCastTo(strong[0]));
    // Derived to base between two concrete classes is not a cast; only the root is.
    const auto nesting = referenceTo(EntityClassInfo::of<TestNestingEntity>(), 0);
    EXPECT_FALSE(nesting->canCastTo(referenceTo(EntityClassInfo::of<TestAbstractEntity>(), 0)));
    EXPECT_TRUE(nesting->canCastTo(strong[3]));
    // Weak references support no operations.
    EXPECT_EQ(weak[0]->getSupportedOperations(), Verrin::DataObjects::TypeDefinition::Operations());
    // The name carries the class in angle brackets, except for the root, which is plain. Weak
    // references put weak_ in front.
    EXPECT_EQ(units(strong[0]->getName()), u"entity<" + units(TestLayerEntity::className) + u">");
    EXPECT_EQ(units(weak[1]->getName()), u"weak_entity");
    EXPECT_EQ(units(strong[3]->getName()), u"entity");
}

TEST_F(EntityTest, ReferenceTypesRegisterOnce) {
    // Local types have type indexes that nothing else can have registered, so the first
    // registration below really is the first.
    struct Holder {};
    struct ConstHolder {};
    const Verrin::EntityReferenceTypeInfo info{Verrin::TypeIndex::of<Holder>(),
                                               Verrin::TypeIndex::of<ConstHolder>(),
                                               EntityClassInfo::of<TestSceneEntity>(), 0};
    using Verrin::DataObjects::TypeDatabase;
    EXPECT_TRUE(Verrin::DataObjects::Detail::autoRegisterEntityReference(info));
    const auto registered = TypeDatabase::lookupNativeTypeDefinition(info.holderType);
    ASSERT_TRUE(registered);
    EXPECT_EQ(units(registered->getName()), u"entity<" + units(TestSceneEntity::className) + u">");
    // Holder and alias must resolve to one definition object, not to two equal ones.
    EXPECT_EQ(TypeDatabase::lookupNativeTypeDefinition(info.aliasType), registered);
    // Registering again also reports success but keeps the first definition, so pointers to it
    // handed out earlier still match.
    EXPECT_TRUE(Verrin::DataObjects::Detail::autoRegisterEntityReference(info));
    EXPECT_EQ(TypeDatabase::lookupNativeTypeDefinition(info.holderType), registered);
}

}  // namespace entity_test
