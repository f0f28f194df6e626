#include "sources/VerrinLib/model/entities/entity_graph_tracker.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/model/entities/entity_graph_test.h"
#include "sources/VerrinLib/model/entities/entity_graph_utils.h"
#include "sources/VerrinLib/model/entities/entity_names.h"
#include "sources/VerrinLib/verrin_test.h"

namespace entity_graph_tracker_test {

using kestrix::testing::makeNamedScene;
using kestrix::testing::registerTestEntities;
using kestrix::testing::setTestTargets;
using kestrix::testing::TestLayerEntity;
using kestrix::testing::TestSceneEntity;
using kestrix::testing::units;
using Verrin::CallbackLifetime;
using Verrin::Entity;
using Verrin::EntityClassInfo;
using Verrin::EntityGraphTracker;
using Verrin::EntityHolder;
using Names = std::set<std::u16string>;

class EntityGraphTrackerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerTestEntities(); }
};

std::u16string nameOf(const EntityHolder<Entity>& e) {
    return units(Verrin::getEntityInstanceUiName(e).view());
}

template <class Range>
Names namesOf(const Range& entities) {
    Names names;
    for (const EntityHolder<Entity>& e : entities) names.insert(nameOf(e));
    return names;
}

Names namesOf(EntityGraphTracker::EntityView view) {
    Names names;
    for (int64_t i = 0; i < view.size(); ++i) names.insert(nameOf(view[i]));
    return names;
}

void setCount(Entity& entity, int32_t count) {
    entity.getData()->mutateProperty(Verrin::String(u"count"),
                                     [&](Verrin::GenericProperty& p) { p.setValue(count); });
}

// The whole list in one change that observers hear: setTestTargets shrinks the list silently.
void retarget(Entity& entity, const std::vector<EntityHolder<Entity>>& targets) {
    const EntityHolder<Entity> staging(TestSceneEntity::make());
    setTestTargets(*staging, targets);
    staging->getData()->visitProperty(Verrin::String(u"targets"), [&](const Verrin::GenericProperty& from) {
        entity.getData()->mutateProperty(Verrin::String(u"targets"),
                                         [&](Verrin::GenericProperty& to) { to.set(from); });
    });
}

// Every call of a graph query, in order.
struct QueryCalls {
    struct Call {
        Names entered, left;
    };
    std::vector<Call> calls;
    CallbackLifetime lifetime;

    QueryCalls(EntityGraphTracker& tracker, const EntityClassInfo& entityClass) {
        lifetime = tracker.addGraphQuery(
            entityClass, [this](EntityGraphTracker::EntityView entered, EntityGraphTracker::EntityView left) {
                calls.push_back({namesOf(entered), namesOf(left)});
            });
    }
};

// A -> B -> C and A -> D.
struct Graph {
    EntityHolder<Entity> a = makeNamedScene(u"A"), b = makeNamedScene(u"B"), c = makeNamedScene(u"C"),
                         d = makeNamedScene(u"D");
    Graph() {
        setTestTargets(*a, {b, d});
        setTestTargets(*b, {c});
    }
};

TEST_F(EntityGraphTrackerTest, IsSynchronizedAfterConstructionWithTheWholeReachableGraph) {
    Graph g;
    const EntityHolder<Entity> outside = makeNamedScene(u"Outside");
    EntityGraphTracker tracker(g.a);
    EXPECT_TRUE(tracker.isSynchronized());
    EXPECT_EQ(tracker.getGraphRoot().get(), g.a.get());
    EXPECT_EQ(tracker.getEntityUseCount(g.a), 0u);
    for (const auto& e : {g.a, g.b, g.c, g.d}) {
        EXPECT_TRUE(tracker.isInsideGraph(e));
        EXPECT_EQ(tracker.getEntityById(uint64_t(e->serialNumber)).get(), e.get());
    }
    EXPECT_FALSE(tracker.isInsideGraph(outside));
    EXPECT_EQ(tracker.getEntityById(uint64_t(outside->serialNumber)).get(), nullptr);
    EXPECT_EQ(namesOf(tracker.getEntityChildren(g.a)), (Names{u"B", u"D"}));
    EXPECT_EQ(namesOf(tracker.getEntityParents(g.c)), (Names{u"B"}));
    EXPECT_TRUE(tracker.getEntityChildren(outside).empty());
    EXPECT_EQ(tracker.getEntityUseCount(outside), 0u);
    EXPECT_FALSE(tracker.addEntityObserver(outside, [] {}).isActive());
}

TEST_F(EntityGraphTrackerTest, AChildReferredTwiceByOneParentIsUsedOnce) {
    const EntityHolder<Entity> a = makeNamedScene(u"A"), b = makeNamedScene(u"B"), c = makeNamedScene(u"C");
    setTestTargets(*a, {b, b});
    setTestTargets(*c, {b});
    EntityGraphTracker tracker(a);
    EXPECT_EQ(tracker.getEntityUseCount(b), 1u);
    EXPECT_EQ(namesOf(tracker.getEntityChildren(a)), (Names{u"B"}));
    EXPECT_EQ(tracker.getEntityChildren(a).size(), 1);

    // One of the two references goes: B stays, still used once.
    retarget(*a, {b});
    EXPECT_FALSE(tracker.isSynchronized());
    tracker.synchronize();
    EXPECT_TRUE(tracker.isInsideGraph(b));
    EXPECT_EQ(tracker.getEntityUseCount(b), 1u);

    // A second parent counts once more; the root is referred back to as well.
    retarget(*a, {b, c});
    retarget(*b, {a});
    tracker.synchronize();
    EXPECT_EQ(tracker.getEntityUseCount(b), 2u);
    EXPECT_EQ(namesOf(tracker.getEntityParents(b)), (Names{u"A", u"C"}));
    EXPECT_EQ(tracker.getEntityUseCount(a), 1u);
}

TEST_F(EntityGraphTrackerTest, RemovalCascadesIntoTheLeftViews) {
    Graph g;
    EntityGraphTracker tracker(g.a);
    QueryCalls scenes(tracker, EntityClassInfo::of<TestSceneEntity>());
    ASSERT_EQ(scenes.calls.size(), 1u);
    EXPECT_EQ(scenes.calls[0].entered, (Names{u"A", u"B", u"C", u"D"}));
    EXPECT_TRUE(scenes.calls[0].left.empty());

    Verrin::WeakEntityHolder<Entity> weakC(g.c);
    retarget(*g.a, {g.d});
    g.b = nullptr;
    g.c = nullptr;
    // Until the next synchronization the tracker keeps them alive.
    EXPECT_TRUE(weakC.lock());
    tracker.synchronize();
    ASSERT_EQ(scenes.calls.size(), 2u);
    EXPECT_TRUE(scenes.calls[1].entered.empty());
    EXPECT_EQ(scenes.calls[1].left.size(), 2u);
    EXPECT_FALSE(weakC.lock());
    EXPECT_TRUE(tracker.isInsideGraph(g.d));

    // A new sub-graph enters; the entities it brings in are reported once.
    const EntityHolder<Entity> e = makeNamedScene(u"E"), f = makeNamedScene(u"F");
    retarget(*e, {f});
    retarget(*g.d, {e});
    tracker.synchronize();
    ASSERT_EQ(scenes.calls.size(), 3u);
    EXPECT_EQ(scenes.calls[2].entered, (Names{u"E", u"F"}));
    EXPECT_TRUE(scenes.calls[2].left.empty());
}

TEST_F(EntityGraphTrackerTest, AReferenceRemovedAndRestoredBetweenSynchronizationsGivesNoViews) {
    Graph g;
    EntityGraphTracker tracker(g.a);
    QueryCalls scenes(tracker, EntityClassInfo::of<TestSceneEntity>());
    int aChanged = 0;
    const CallbackLifetime observer = tracker.addEntityObserver(g.a, [&] { ++aChanged; });

    retarget(*g.a, {g.d});
    retarget(*g.a, {g.b, g.d});
    // Adopted and dropped before anything synchronized: never seen.
    const EntityHolder<Entity> passing = makeNamedScene(u"Passing");
    retarget(*g.c, {passing});
    retarget(*g.c, {});
    tracker.synchronize();
    EXPECT_EQ(scenes.calls.size(), 1u);
    EXPECT_EQ(aChanged, 1);
    EXPECT_EQ(tracker.getEntityUseCount(g.b), 1u);
    EXPECT_EQ(namesOf(tracker.getEntityChildren(g.a)), (Names{u"B", u"D"}));
    EXPECT_FALSE(tracker.isInsideGraph(passing));

    // D is dropped while it adopts X: X enters and leaves within one synchronization, in neither view.
    const EntityHolder<Entity> x = makeNamedScene(u"X");
    retarget(*g.d, {x});
    retarget(*g.a, {g.b});
    tracker.synchronize();
    ASSERT_EQ(scenes.calls.size(), 2u);
    EXPECT_TRUE(scenes.calls[1].entered.empty());
    EXPECT_EQ(scenes.calls[1].left, (Names{u"D"}));
    EXPECT_FALSE(tracker.isInsideGraph(x));
    EXPECT_FALSE(tracker.isInsideGraph(g.d));
}

TEST_F(EntityGraphTrackerTest, ObserversHearTheirEntityOrWhatIsBelowIt) {
    Graph g;
    EntityGraphTracker tracker(g.a);
    std::vector<std::u16string> heard;
    std::vector<CallbackLifetime> lifetimes;
    for (const auto& e : {g.a, g.b, g.c, g.d}) {
        const std::u16string name = nameOf(e);
        lifetimes.push_back(
            tracker.addEntityObserver(e, [&heard, name] { heard.push_back(u"entity " + name); }));
        lifetimes.push_back(
            tracker.addGraphObserver(e, [&heard, name] { heard.push_back(u"graph " + name); }));
    }
    int synchronizations = 0;
    lifetimes.push_back(tracker.addSynchronizationObserver([&] { ++synchronizations; }));

    setCount(*g.c, 7);
    tracker.synchronize();
    EXPECT_EQ(synchronizations, 1);
    const std::set<std::u16string> got(heard.begin(), heard.end());
    EXPECT_EQ(got, (std::set<std::u16string>{u"entity C", u"graph C", u"graph B", u"graph A"}));
    EXPECT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[0], u"entity C");

    // Invalidation counts as a change of the entity itself.
    heard.clear();
    tracker.invalidate(g.d);
    EXPECT_FALSE(tracker.isSynchronized());
    tracker.synchronize();
    EXPECT_EQ(std::set<std::u16string>(heard.begin(), heard.end()),
              (std::set<std::u16string>{u"entity D", u"graph D", u"graph A"}));

    // A released lifetime is not called any more.
    heard.clear();
    lifetimes.clear();
    setCount(*g.c, 8);
    tracker.synchronize();
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(synchronizations, 2);
}

TEST_F(EntityGraphTrackerTest, ASynchronizationWithoutChangesCallsNothing) {
    Graph g;
    EntityGraphTracker tracker(g.a);
    int calls = 0;
    QueryCalls scenes(tracker, EntityClassInfo::of<TestSceneEntity>());
    const CallbackLifetime sync = tracker.addSynchronizationObserver([&] { ++calls; });
    const CallbackLifetime entity = tracker.addEntityObserver(g.b, [&] { ++calls; });
    const CallbackLifetime graph = tracker.addGraphObserver(g.a, [&] { ++calls; });
    tracker.synchronize();
    EXPECT_EQ(calls, 0);
    setCount(*g.b, 3);
    tracker.synchronize();
    EXPECT_EQ(calls, 3);
    tracker.synchronize();
    tracker.synchronize();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(scenes.calls.size(), 1u);
}

TEST_F(EntityGraphTrackerTest, AQueryIsCalledAtRegistrationEvenWithoutAMatch) {
    Graph g;
    EntityGraphTracker tracker(g.a);
    QueryCalls layers(tracker, EntityClassInfo::of<TestLayerEntity>());
    ASSERT_EQ(layers.calls.size(), 1u);
    EXPECT_TRUE(layers.calls[0].entered.empty());
    EXPECT_TRUE(layers.calls[0].left.empty());

    // Scene changes that bring no layer do not call it; a layer that enters does.
    setCount(*g.b, 1);
    tracker.synchronize();
    EXPECT_EQ(layers.calls.size(), 1u);
    const EntityHolder<Entity> layer(TestLayerEntity::make());
    retarget(*g.d, {layer});
    tracker.synchronize();
    ASSERT_EQ(layers.calls.size(), 2u);
    EXPECT_EQ(layers.calls[1].entered.size(), 1u);

    // The root class takes every entity.
    QueryCalls all(tracker, EntityClassInfo::of<Entity>());
    ASSERT_EQ(all.calls.size(), 1u);
    EXPECT_EQ(all.calls[0].entered.size(), 5u);
}

TEST_F(EntityGraphTrackerTest, TwoSubTrackersOnOneRootFollowItsGraph) {
    Graph g;
    EntityGraphTracker tracker(g.a);
    EntityGraphTracker first(g.b, tracker);
    EntityGraphTracker second(g.b, tracker);
    QueryCalls scenes(first, EntityClassInfo::of<TestSceneEntity>());
    for (EntityGraphTracker* sub : {&first, &second}) {
        EXPECT_EQ(sub->getGraphRoot().get(), g.b.get());
        EXPECT_TRUE(sub->isInsideGraph(g.b));
        EXPECT_TRUE(sub->isInsideGraph(g.c));
        EXPECT_FALSE(sub->isInsideGraph(g.a));
        EXPECT_FALSE(sub->isInsideGraph(g.d));
        EXPECT_EQ(sub->getEntityById(uint64_t(g.a->serialNumber)).get(), nullptr);
        EXPECT_TRUE(sub->getEntityParents(g.b).empty());
        EXPECT_EQ(sub->getEntityUseCount(g.b), 0u);
        EXPECT_FALSE(sub->addGraphObserver(g.d, [] {}).isActive());
    }
    ASSERT_EQ(scenes.calls.size(), 1u);
    EXPECT_EQ(scenes.calls[0].entered, (Names{u"B", u"C"}));
    EXPECT_EQ(tracker.getEntityUseCount(g.b), 1u);

    // D moves under B: it enters the sub-trackers' graph, not the main one's.
    QueryCalls main(tracker, EntityClassInfo::of<TestSceneEntity>());
    retarget(*g.b, {g.c, g.d});
    tracker.synchronize();
    EXPECT_TRUE(second.isInsideGraph(g.d));
    ASSERT_EQ(scenes.calls.size(), 2u);
    EXPECT_EQ(scenes.calls[1].entered, (Names{u"D"}));
    EXPECT_TRUE(scenes.calls[1].left.empty());
    EXPECT_EQ(main.calls.size(), 1u);

    // C leaves B's graph (A now refers to it): left for the sub-trackers only.
    retarget(*g.a, {g.b, g.c});
    retarget(*g.b, {g.d});
    first.synchronize();
    EXPECT_FALSE(first.isInsideGraph(g.c));
    EXPECT_TRUE(tracker.isInsideGraph(g.c));
    ASSERT_EQ(scenes.calls.size(), 3u);
    EXPECT_EQ(scenes.calls[2].left, (Names{u"C"}));
    EXPECT_TRUE(scenes.calls[2].entered.empty());
    EXPECT_EQ(main.calls.size(), 1u);
}

TEST_F(EntityGraphTrackerTest, ASubTrackerOnAnUnknownRootSeesTheWholeGraph) {
    Graph g;
    const EntityHolder<Entity> unknown = makeNamedScene(u"Unknown");
    EntityGraphTracker tracker(g.a);
    EntityGraphTracker sub(unknown, tracker);
    EXPECT_EQ(sub.getGraphRoot().get(), g.a.get());
    EXPECT_FALSE(sub.isInsideGraph(unknown));
    for (const auto& e : {g.a, g.b, g.c, g.d}) EXPECT_TRUE(sub.isInsideGraph(e));
    EXPECT_EQ(sub.getEntityUseCount(g.c), 1u);

    // A real sub-tracker made later still gets a bit of its own.
    EntityGraphTracker onC(g.c, sub);
    EXPECT_EQ(onC.getGraphRoot().get(), g.c.get());
    EXPECT_FALSE(onC.isInsideGraph(g.b));
    EXPECT_TRUE(sub.isInsideGraph(g.b));
}

TEST_F(EntityGraphTrackerTest, SnapshotsAreSharedUntilSomethingBelowChanges) {
    Graph g;
    setTestTargets(*g.c, {g.d});
    EntityGraphTracker tracker(g.a);
    const EntityHolder<Entity> untracked = makeNamedScene(u"Untracked");
    EXPECT_EQ(tracker.createSnapshot(untracked).get(), untracked.get());
    EXPECT_EQ(tracker.createSnapshot(EntityHolder<Entity>()).get(), nullptr);

    const EntityHolder<Entity> snapA = tracker.createSnapshot(g.a);
    ASSERT_TRUE(snapA);
    EXPECT_NE(snapA.get(), g.a.get());
    EXPECT_EQ(nameOf(snapA), u"A");
    EXPECT_EQ(tracker.createSnapshot(g.a).get(), snapA.get());
    // References in a snapshot lead to the snapshots of the referenced entities, shared.
    const auto childrenOfA = Verrin::getDirectEntityReferences(snapA);
    ASSERT_EQ(childrenOfA.size(), 2);
    const EntityHolder<Entity> snapB = tracker.createSnapshot(g.b);
    const EntityHolder<Entity> snapD = tracker.createSnapshot(g.d);
    EXPECT_EQ(childrenOfA[0].get(), snapB.get());
    EXPECT_EQ(childrenOfA[1].get(), snapD.get());
    EXPECT_EQ(Verrin::getDirectEntityReferences(g.a)[0].get(), g.b.get());
    const EntityHolder<Entity> snapC = tracker.createSnapshot(g.c);
    EXPECT_EQ(Verrin::getDirectEntityReferences(snapC)[0].get(), snapD.get());

    // A change of C drops its snapshot at once and those above it at the next synchronization.
    setCount(*g.c, 5);
    EXPECT_NE(tracker.createSnapshot(g.c).get(), snapC.get());
    EXPECT_EQ(tracker.createSnapshot(g.a).get(), snapA.get());
    tracker.synchronize();
    const EntityHolder<Entity> newA = tracker.createSnapshot(g.a);
    EXPECT_NE(newA.get(), snapA.get());
    EXPECT_NE(tracker.createSnapshot(g.b).get(), snapB.get());
    EXPECT_EQ(tracker.createSnapshot(g.d).get(), snapD.get());
    EXPECT_EQ(Verrin::getDirectEntityReferences(newA)[1].get(), snapD.get());

    // Invalidation drops the snapshot as well.
    tracker.invalidate(g.d);
    EXPECT_NE(tracker.createSnapshot(g.d).get(), snapD.get());
}

TEST_F(EntityGraphTrackerTest, ACycleCutOffFromTheRootStaysTracked) {
    const EntityHolder<Entity> a = makeNamedScene(u"A"), b = makeNamedScene(u"B"), c = makeNamedScene(u"C");
    setTestTargets(*a, {b});
    setTestTargets(*b, {c});
    setTestTargets(*c, {b});
    EntityGraphTracker tracker(a);
    retarget(*a, {});
    tracker.synchronize();
    EXPECT_TRUE(tracker.isInsideGraph(b));
    EXPECT_TRUE(tracker.isInsideGraph(c));
    EXPECT_EQ(tracker.getEntityUseCount(b), 1u);
    retarget(*c, {});
    tracker.synchronize();
    EXPECT_FALSE(tracker.isInsideGraph(b));
    EXPECT_FALSE(tracker.isInsideGraph(c));
}

// Known only as a type: the entity database cannot complete it.
class UnregisteredEntity : public kestrix::testing::TestEntity<UnregisteredEntity> {
public:
    static Entity::DataConstructor dataConstructor() { return nullptr; }
};

TEST_F(EntityGraphTrackerTest, AQueryOfAnUnknownClassIsCalledOnceAndNotFiled) {
    Graph g;
    EntityGraphTracker tracker(g.a);
    int calls = 0;
    EXPECT_THROW(tracker.addGraphQuery(
                     EntityClassInfo::of<UnregisteredEntity>(),
                     [&](EntityGraphTracker::EntityView, EntityGraphTracker::EntityView) { ++calls; }),
                 Verrin::Exception);
    EXPECT_EQ(calls, 1);
    const EntityHolder<Entity> e(UnregisteredEntity::make());
    retarget(*g.d, {e});
    tracker.synchronize();
    EXPECT_TRUE(tracker.isInsideGraph(e));
    EXPECT_EQ(calls, 1);
}

}  // namespace entity_graph_tracker_test
