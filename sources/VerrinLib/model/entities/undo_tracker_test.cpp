#include "sources/VerrinLib/model/entities/undo_tracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sources/VerrinLib/model/entities/undo_action_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using namespace kestrix::testing;
using Verrin::Entity;
using State = Verrin::IUndoTracker::InternalState;

std::u16string nameIn(const Verrin::DataObjects::ValueStorage& state) {
    std::u16string name;
    Verrin::GenericDataObject(state).visitProperty(
        Verrin::String(u"name"), [&](const Verrin::GenericProperty& p) {
            const Verrin::String& value = p.getValueAs<Verrin::String>();
            name.assign(value.view().begin(), value.view().end());
        });
    return name;
}

class UndoTrackerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerUndoTestEntities(); }

    Verrin::SharedPtr<TestUndoManager> manager = Verrin::makeSharedPtr<TestUndoManager>();
};

TEST_F(UndoTrackerTest, ConsecutiveChangesOfOneDataObjectMerge) {
    const struct {
        const char* name;
        std::vector<int> edits;  // 0 the scene, 1 its layer
        int records;
    } cases[] = {{"one object twice", {0, 0}, 1}, {"another object between", {0, 1, 0}, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto scene = makeNamedScene(u"s0");
        const auto layer = makeNamedScene(u"l0");
        setTestTargets(*scene, {layer});
        manager->permanentlyTrackEntityGraph(scene);
        auto holder = manager->createAction(Verrin::String(u"edit"));
        int step = 0;
        for (int e : c.edits) {
            const std::u16string name = (e == 0 ? u"s" : u"l") + std::u16string(1, char16_t(u'1' + step++));
            setName(e == 0 ? *scene : *layer, name.c_str());
        }
        const auto& records = holder.getAction()->getRecorder().getDataRecords();
        ASSERT_EQ(records.size(), c.records);
        EXPECT_EQ(nameIn(records[0].before), u"s0");
        EXPECT_EQ(nameIn(records.last().after), c.records == 1 ? u"s2" : u"s3");
        EXPECT_EQ(records[0].dataObject, scene->getData());
        holder.commit();
    }
}

TEST_F(UndoTrackerTest, StatesBeforeGoBackNewestFirstAndAfterOldestFirst) {
    const auto a = makeNamedScene(u"a");
    const auto b = makeNamedScene(u"b");
    setTestTargets(*a, {b});
    manager->permanentlyTrackEntityGraph(a);
    auto holder = manager->createAction(Verrin::String(u"edit"));
    setName(*a, u"a1");
    setName(*b, u"b1");
    holder.commit();
    std::u16string order;
    const auto watchA = a->addObserver([&](const Verrin::ObservedDataObject&) { order += u'A'; },
                                       Entity::Observe::AllChanges);
    const auto watchB = b->addObserver([&](const Verrin::ObservedDataObject&) { order += u'B'; },
                                       Entity::Observe::AllChanges);
    manager->undo();
    EXPECT_EQ(order, u"BA");
    EXPECT_EQ(nameOf(*a), u"a");
    EXPECT_EQ(nameOf(*b), u"b");
    manager->redo();
    EXPECT_EQ(order, u"BAAB");
    EXPECT_EQ(nameOf(*a), u"a1");
    EXPECT_EQ(nameOf(*b), u"b1");
}

// A recorder whose states are rolled back no longer owns the trackers of its entities.
TEST_F(UndoTrackerTest, AResetOnlyUntracksWhileTheStatesAreApplied) {
    TestUndoManager other;
    for (const bool undone : {false, true}) {
        SCOPED_TRACE(undone ? "after undo" : "applied");
        const auto scene = makeNamedScene(u"s");
        const auto added = makeNamedScene(u"n");
        manager->permanentlyTrackEntityGraph(scene);
        auto holder = manager->createAction(Verrin::String(u"add"));
        setTarget(*scene, u"target", added);
        const auto action = holder.getAction();
        holder.commit();
        EXPECT_EQ(added->undoTracker, manager.get());
        EXPECT_EQ(added->undoReplayDepth, 1);
        if (undone) {
            manager->undo();
            EXPECT_EQ(added->undoTracker, nullptr);
            // Another manager takes the entity over meanwhile.
            added->undoTracker = &other;
        }
        action->getRecorder().reset();
        EXPECT_EQ(added->undoReplayDepth, 0);
        EXPECT_EQ(added->undoTracker, undone ? static_cast<Verrin::IUndoTracker*>(&other) : nullptr);
        added->undoTracker = nullptr;
    }
}

TEST_F(UndoTrackerTest, AnEntityThatKeepsItsReferencesUntrackedStopsTheSpread) {
    const auto scene = makeNamedScene(u"s");
    const Verrin::EntityHolder<Entity> opaque(TestOpaqueSceneEntity::make());
    const auto hidden = makeNamedScene(u"hidden");
    setTestTargets(*scene, {opaque});
    setTestTargets(*opaque, {hidden});
    manager->permanentlyTrackEntityGraph(scene);
    EXPECT_EQ(opaque->undoTracker, manager.get());
    EXPECT_EQ(hidden->undoTracker, nullptr);

    const auto behindOpaque = makeNamedScene(u"later");
    const auto behindScene = makeNamedScene(u"seen");
    auto holder = manager->createAction(Verrin::String(u"edit"));
    setTarget(*opaque, u"target", behindOpaque);
    setTarget(*scene, u"target", behindScene);
    EXPECT_EQ(behindOpaque->undoTracker, nullptr);
    EXPECT_EQ(behindScene->undoTracker, manager.get());
    // The opaque entity's own changes are still recorded.
    EXPECT_EQ(holder.getAction()->getRecorder().getDataRecords().size(), 2);
    holder.commit();
}

TEST_F(UndoTrackerTest, NothingIsRecordedOutsideAnAction) {
    const auto loose = makeNamedScene(u"loose");
    manager->trackEntity(loose);
    EXPECT_EQ(loose->undoTracker, nullptr);
    EXPECT_EQ(loose->undoReplayDepth, 0);
    EXPECT_FALSE(loose->getData()->hasObservers());

    const auto scene = makeNamedScene(u"s");
    manager->permanentlyTrackEntityGraph(scene);
    const auto referenced = makeNamedScene(u"r");
    setTarget(*scene, u"target", referenced);
    EXPECT_EQ(referenced->undoTracker, nullptr);
    EXPECT_FALSE(referenced->getData()->hasObservers());
}

TEST_F(UndoTrackerTest, TwoThreadsAskingForOneEntitysObserversGetTheSameObject) {
    for (const int64_t keepAlive : {0, 2}) {
        SCOPED_TRACE(keepAlive);
        manager->setKeepAliveCapacity(keepAlive);
        for (int round = 0; round < 20; ++round) {
            const auto entity = makeNamedScene(u"shared");
            std::atomic<int> ready{0};
            std::atomic<bool> go{false};
            Verrin::SharedPtr<Verrin::Detail::TrackingObservers> seen[2];
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            auto ask = [&](int i) {
                ++ready;
                while (!go.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
                seen[i] = manager->getTrackingObservers(*entity);
            };
            std::thread first(ask, 0), second(ask, 1);
            while (ready.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            go = true;
            first.join();
            second.join();
            ASSERT_TRUE(seen[0]);
            ASSERT_EQ(seen[0].get(), seen[1].get());
            seen[0].reset();
            seen[1].reset();
            // The keep-alive list alone keeps the latest observers installed.
            EXPECT_EQ(entity->getData()->hasObservers(), keepAlive > 0);
        }
    }
    manager->setKeepAliveCapacity(0);
}

TEST_F(UndoTrackerTest, TheKeepAliveListHoldsTheMostRecentlyUsedObservers) {
    const auto a = makeNamedScene(u"a");
    const auto b = makeNamedScene(u"b");
    const auto observed = [](const Verrin::EntityHolder<Entity>& e) { return e->getData()->hasObservers(); };
    manager->setKeepAliveCapacity(1);
    manager->getTrackingObservers(*a);
    EXPECT_TRUE(observed(a));
    manager->getTrackingObservers(*b);
    EXPECT_FALSE(observed(a));
    EXPECT_TRUE(observed(b));
    // A held set stays when the list lets it go, and a look-up finds it again.
    const auto heldA = manager->getTrackingObservers(*a);
    EXPECT_FALSE(observed(b));
    EXPECT_EQ(manager->getTrackingObservers(*a).get(), heldA.get());
    manager->setKeepAliveCapacity(0);
    EXPECT_TRUE(observed(a));
    EXPECT_FALSE(observed(b));
}

TEST_F(UndoTrackerTest, TrackingPermanentlyAnEntityAlreadyTrackedThrows) {
    TestUndoManager other;
    const auto mine = makeNamedScene(u"mine");
    const auto theirs = makeNamedScene(u"theirs");
    manager->permanentlyTrackEntityGraph(mine);
    other.permanentlyTrackEntityGraph(theirs);
    for (const auto& entity : {mine, theirs}) {
        EXPECT_EQ(messageOf([&] { manager->permanentlyTrackEntityGraph(entity); }), alreadyTracked(*entity));
        EXPECT_EQ(manager->state(), State::Idle);
    }
    EXPECT_EQ(theirs->undoTracker, &other);
    EXPECT_EQ(manager->getPermanentlyTrackedEntities().size(), 1);
    // Met while an action records: the reference that brings it in throws.
    auto holder = manager->createAction(Verrin::String(u"take"));
    EXPECT_EQ(messageOf([&] { setTarget(*mine, u"target", theirs); }), alreadyTracked(*theirs));
    EXPECT_EQ(theirs->undoTracker, &other);
}

}  // namespace
