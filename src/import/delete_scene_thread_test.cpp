/*
 * Tests the hand-over of parsed scenes to background deletion by holding their destructors on a
 * shared future and reading the counters while they are held. A fixture builds each parsed scene
 * around a scene that blocks until released and then bumps a counter. The tests run the procedure
 * directly, through registered threads, through other threads and with no threads. The
 * registration is process-wide state, so a test that sets it must also forget it.
 */
#include "src/import/delete_scene_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/plugin_manager.h"
#include "sdkutils/base/thread_manager.h"
#include "src/import/import_fixture_test.h"
#include "src/import/import_state.h"

namespace {

using namespace nebx;

// A scene whose destructor waits until the test lets it go, and says when it went.
class HeldScene : public TsUtils::ZelkScene {
public:
    HeldScene(TsUtils::PluginManager& pm, std::shared_future<void> release, std::atomic<int>* deleted)
        : ZelkScene(pm), m_release(std::move(release)), m_deleted(deleted) {}
    ~HeldScene() override {
        m_release.wait();
        // Runs before the deletion is counted down, so a pending count of 0 implies this increment
        // has happened.
        ++*m_deleted;
    }

private:
    std::shared_future<void> m_release;
    std::atomic<int>* m_deleted;
};

struct SceneDeletionTest : ::testing::Test {
    SceneDeletionTest() : types(TsUtils::newDefaultPluginManager()) {}
    ~SceneDeletionTest() override {
        // Must come first: a deletion in flight still writes to the fixture's counter and uses
        // plugin managers built on these types.
        waitForSceneDeletions();
        TsUtils::deletePluginManager(types);
    }
    // A parsed scene as a loader leaves it: the scene and the local manager of its plugins.
    ParsedScene* parsedScene(std::shared_future<void> release) {
        auto* parsed = new ParsedScene;
        parsed->plugins.reset(TsUtils::newLocalPluginManager(types));
        // The scene keeps to the local manager made just above, so the manager has to exist first.
        parsed->scene = std::make_unique<HeldScene>(*parsed->plugins, std::move(release), &deleted);
        return parsed;
    }
    // The shared state outlives the promise, so the returned future stays ready after this
    // function ends.
    static std::shared_future<void> released() {
        std::promise<void> p;
        p.set_value();
        return p.get_future().share();
    }

    TsUtils::DefaultPluginManager* types;
    std::atomic<int> deleted{0};
    nebx::testing::ImportLogCapture log;
};

TEST_F(SceneDeletionTest, TheProcedureDeletesTheParsedSceneThenCountsDown) {
    // Starts at 1 because run() only subtracts; the hand-over function is what normally adds.
    std::atomic<int32_t> pending{1};
    DeleteSceneThread thread(&pending);
    EXPECT_STREQ(thread.getThreadName(), "DeleteSceneThread");
    thread.run(reinterpret_cast<uint64_t>(parsedScene(released())));
    EXPECT_EQ(deleted.load(), 1);
    EXPECT_EQ(pending.load(), 0);
    EXPECT_EQ(log.count("Zelk scene deleted in "), 1);
}

TEST_F(SceneDeletionTest, AHandOverIsCountedUntilTheSceneIsGoneAndTheWaitCoversIt) {
    std::unique_ptr<TsUtils::WinThreadManager> threads(TsUtils::newThreadManager());
    std::atomic<int32_t> pending{0};
    DeleteSceneThread hubs(&pending);
    setSceneDeletionThreads(threads.get(), &hubs);
    std::promise<void> release;
    const std::shared_future<void> held = release.get_future().share();
    // No threads named: the registered procedure's; its own threads: the same.
    deleteParsedSceneInBackground(parsedScene(held), nullptr);
    deleteParsedSceneInBackground(parsedScene(held), threads.get());
    EXPECT_EQ(log.count("Deleting scene asynchronously..."), 2);
    // Both destructors are blocked on the same future, so the counts hold still here: 2 registered
    // plus 0 process-wide gives 2.
    EXPECT_EQ(pending.load(), 2);
    EXPECT_EQ(pendingSceneDeletions(), 2);
    EXPECT_EQ(deleted.load(), 0);
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        waitForSceneDeletions();
        waited = true;
    });
    release.set_value();
    waiter.join();
    EXPECT_TRUE(waited.load());
    // These checks need no further waiting, since each deletion bumps the counter and logs its
    // time before it lowers the pending count.
    EXPECT_EQ(deleted.load(), 2);
    EXPECT_EQ(pending.load(), 0);
    EXPECT_EQ(log.count("Zelk scene deleted in "), 2);

    // Other threads, or none registered any more: the process-wide procedure's count.
    std::unique_ptr<TsUtils::WinThreadManager> others(TsUtils::newThreadManager());
    // A promise can be fulfilled only once, so the second round needs its own.
    std::promise<void> second;
    const std::shared_future<void> heldAgain = second.get_future().share();
    deleteParsedSceneInBackground(parsedScene(heldAgain), others.get());
    forgetSceneDeletionThreads(others.get());  // not the registered ones: changes nothing
    forgetSceneDeletionThreads(threads.get());
    // Still runs on these threads, but is now counted by the process-wide procedure, which is why
    // the hub's count stays at 0 below.
    deleteParsedSceneInBackground(parsedScene(heldAgain), threads.get());
    EXPECT_EQ(pending.load(), 0);
    EXPECT_EQ(pendingSceneDeletions(), 2);
    second.set_value();
    waitForSceneDeletions();
    // The counter runs over the whole test: 2 from the first round and 2 from this one.
    EXPECT_EQ(deleted.load(), 4);
    EXPECT_EQ(pendingSceneDeletions(), 0);
}

TEST_F(SceneDeletionTest, WithoutThreadsTheSceneIsDeletedAtOnce) {
    // The future must already be ready: the destructor runs inside this call, and nothing could
    // release it afterwards.
    deleteParsedSceneInBackground(parsedScene(released()), nullptr);
    EXPECT_EQ(deleted.load(), 1);
    EXPECT_EQ(pendingSceneDeletions(), 0);
    deleteParsedSceneInBackground(nullptr, nullptr);
    // The null scene returns before the message is logged, so only the first call counts.
    EXPECT_EQ(log.count("Deleting scene asynchronously..."), 1);
}

}  // namespace
