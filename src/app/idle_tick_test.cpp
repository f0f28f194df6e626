/*
 * Steps the idle tick by hand against a scripted machine and checks what each step did. A test
 * sets fields of machine, calls ticks, then reads the collected toggles, the journal or the frame
 * counts. start() comes first, except in the test that puts in a fake clock before it. Live link
 * changes, viewport frames and queued tasks are covered.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <atomic>

#include "sdkutils/base/timers_locks.h"
#include "src/app/testdata/app_loop_support.h"

namespace kestrix {
namespace {

using testing::AppLoopTest;

class IdleTick : public AppLoopTest {
protected:
    void TearDown() override {
        // The counter hook is not part of the fixture, so a clock left in it would reach the tests
        // that follow.
        TsUtils::setPerformanceCounterForTesting(nullptr, nullptr);
        AppLoopTest::TearDown();
    }
    std::vector<LiveLinkInfo> toggles;
    void watchToggles() {
        QObject::connect(app.get(), &TamiroApp::liveLinkToggled,
                         [this](const LiveLinkInfo& info) { toggles.push_back(info); });
    }
    // Whether `count` toggles came, the last with this state, value and connection.
    ::testing::AssertionResult lastToggleIs(size_t count, int state, int value, bool connected) const {
        // The size is compared first so that back() is reached only with count entries; count has
        // to be at least 1.
        if (toggles.size() != count)
            return ::testing::AssertionFailure() << toggles.size() << " toggles, not " << count;
        const LiveLinkInfo& t = toggles.back();
        if (t.state != state || t.value != value || t.connected != connected)
            return ::testing::AssertionFailure() << "toggle " << count << ": state " << t.state << ", value "
                                                 << t.value << ", connected " << t.connected;
        return ::testing::AssertionSuccess();
    }
};

TEST_F(IdleTick, LiveLinkChangesAreToggledOnceAndTheToolIsSavedAndRestored) {
    start();
    watchToggles();
    app->appProps()->setCurrentTool(3);
    machine.homeWindow = true;
    ticks(2);
    EXPECT_TRUE(toggles.empty());

    machine.live.running = true;
    machine.live.port = 20701;
    // The second tick sees the same state again and would add a second toggle if unchanged states
    // were reported.
    ticks(2);
    ASSERT_TRUE(lastToggleIs(1, 1, 20701, false));
    EXPECT_TRUE(machine.homeWindow);

    machine.live.clientConnected = true;
    machine.live.secondSession = true;
    machine.live.secondPort = 20702;
    ticks(2);
    // With the second session up, the value is its port, 20702, not 20701, and tool 3 gives way to
    // 0.
    ASSERT_TRUE(lastToggleIs(2, 3, 20702, true));
    EXPECT_EQ(app->appProps()->currentTool(), 0);
    EXPECT_TRUE(journalHas("home closed"));
    EXPECT_TRUE(journalHas("hide for live link"));

    machine.live.clientConnected = machine.live.secondSession = false;
    ticks(1);
    ASSERT_EQ(toggles.size(), 3u);
    EXPECT_EQ(app->appProps()->currentTool(), 3);
    EXPECT_TRUE(journalHas("show after live link"));
    EXPECT_EQ(entries("live link state"),
              (std::vector<std::string>{"live link state 1", "live link state 3", "live link state 1"}));

    // A restart on another port without a client is a change too.
    machine.live.port = 30001;
    ticks(1);
    ASSERT_EQ(toggles.size(), 4u);
    EXPECT_EQ(toggles[3].value, 30001);
    EXPECT_EQ(live->locked, 0);
    EXPECT_FALSE(live->guiReading);
}

TEST_F(IdleTick, ToolEightStaysWhileAClientIsConnected) {
    start();
    // Tool 3 goes to 0 when a client connects, as the test above shows; tool 8 stays, both on
    // connecting and on leaving.
    app->appProps()->setCurrentTool(8);
    machine.live.running = machine.live.clientConnected = true;
    ticks(1);
    EXPECT_EQ(app->appProps()->currentTool(), 8);
    machine.live.clientConnected = false;
    ticks(1);
    EXPECT_EQ(app->appProps()->currentTool(), 8);
}

TEST_F(IdleTick, ANewLiveSceneIsLoadedInLiveLinkMode) {
    start();
    machine.live.running = machine.live.clientConnected = machine.live.newSceneReady = true;
    ticks(1);
    EXPECT_EQ(entries("load scene"), std::vector<std::string>{"load scene  2"});
}

TEST_F(IdleTick, AMaterialPreviewReplacesTheViewportFrame) {
    start();
    machine.materialPreview = true;
    ticks(3);
    EXPECT_EQ(machine.framesRendered, 0);
    app->setPauseFlags(TamiroApp::kUserPause);
    ticks(1);
    EXPECT_EQ(machine.framesRendered, 0);
    EXPECT_EQ(app->frameLoop().viewportFrameCount(), 0u);
}

// The hook takes a plain function, which cannot capture the fixture, so the time is kept here.
std::atomic<int64_t> g_idleNowNs{0};
bool idleCounter(int64_t* ticks) {
    *ticks = g_idleNowNs.load();
    return true;
}

TEST_F(IdleTick, APausedViewportIsRefreshedOnlyOnceTheLastFrameIs16MsOld) {
    g_idleNowNs = 1000000000;
    TsUtils::setPerformanceCounterForTesting(nullptr, idleCounter);
    start();
    app->setPauseFlags(TamiroApp::kUserPause);
    app->frameLoop().restartFrameTimer();
    const uint64_t before = app->frameLoop().viewportFrameCount();
    // The last frame is now 5 ms old, too young. The next step makes it 5 + 11 = 16 ms, exactly
    // the limit, which already refreshes.
    g_idleNowNs += 5000000;
    ticks(3);
    EXPECT_EQ(app->frameLoop().viewportFrameCount(), before);
    g_idleNowNs += 11000000;
    ticks(1);
    EXPECT_EQ(app->frameLoop().viewportFrameCount(), before + 1);
    // Paused, the refresh only presents: the core renders nothing.
    EXPECT_EQ(machine.framesRendered, 0);
    // The clock stands still and the refresh has restarted the age, so no second one follows.
    ticks(1);
    EXPECT_EQ(app->frameLoop().viewportFrameCount(), before + 1);
}

TEST_F(IdleTick, TheViewportShowsFromTheFourthFrame) {
    start();
    QWidget* viewport = app->mainWindow()->viewportWidget();
    // Hidden here so that only a tick can show it again. isVisibleTo gives the widget's own state
    // even when the window itself is not shown.
    viewport->setVisible(false);
    ticks(3);
    EXPECT_EQ(machine.framesRendered, 3);
    EXPECT_FALSE(viewport->isVisibleTo(app->mainWindow()->window()));
    ticks(1);
    EXPECT_TRUE(viewport->isVisibleTo(app->mainWindow()->window()));
}

TEST_F(IdleTick, TasksRunAtTheStartOfATick) {
    start();
    machine.cameras = {"c"};
    queue<SetCameraTaskInfo>("c");
    ticks(1);
    EXPECT_TRUE(app->tasks().records().empty());
    // First in the journal: the task ran before anything else that is journalled.
    EXPECT_EQ(machine.journal.front(), "camera c");
}

}  // namespace
}  // namespace kestrix
