#include "src/app/task_queue.h"

#include <gtest/gtest.h>

#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/os/watchdog_for_tests.h"
#include "sdkutils/log/application_log.h"
#include "sdkutils/log/log.h"
#include "sdkutils/log/log_capture_test.h"

#include "src/app/testdata/app_loop_support.h"

namespace kestrix {
namespace {

using testing::AppLoopTest;
using testing::recordedBoxes;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

using TaskQueue = AppLoopTest;

// The queue on its own: a record that finishes leaves the head only when it still is the head.
TEST(TaskQueueRecords, AFinishedRecordLeavesTheHeadUnlessTheQueueWasDroppedUnderIt) {
    kestrix::TaskQueue tasks;
    EXPECT_EQ(tasks.lastProcessedId(), -1);
    auto first = std::make_shared<SetCameraTaskInfo>("a");
    auto second = std::make_shared<SetCameraTaskInfo>("b");
    tasks.enqueue(first);
    tasks.enqueue(second);
    EXPECT_EQ(tasks.head(), first);

    tasks.finish(first);
    EXPECT_EQ(tasks.lastProcessedId(), first->taskId);
    ASSERT_EQ(tasks.records().size(), 1u);
    EXPECT_EQ(tasks.head(), second);

    // Dropped while it ran: the record still counts as processed, and nothing else leaves.
    tasks.clear();
    auto later = std::make_shared<SetCameraTaskInfo>("c");
    tasks.enqueue(later);
    tasks.finish(second);
    EXPECT_EQ(tasks.lastProcessedId(), second->taskId);
    ASSERT_EQ(tasks.records().size(), 1u);
    EXPECT_EQ(tasks.head(), later);
    EXPECT_EQ(later->taskId, 2);
}

// A record brought forward past older ones finishes first, but the last processed id, which a
// host reads as "all I sent up to it has run", waits until the older ones have run too.
TEST(TaskQueueRecords, ARecordBroughtForwardIsReportedOnceTheOlderOnesHaveRun) {
    kestrix::TaskQueue tasks;
    auto still = std::make_shared<SetCameraTaskInfo>("still");
    auto other = std::make_shared<SetCameraTaskInfo>("other");
    auto cont = std::make_shared<OfflineContinueTaskInfo>();
    for (const auto& t : {TaskPointer(still), TaskPointer(other), TaskPointer(cont)}) tasks.enqueue(t);
    ASSERT_TRUE(tasks.bringForward([](const BaseTaskInfo& t) { return t.type == kTaskOfflineContinue; }));
    EXPECT_EQ(tasks.head(), cont);
    tasks.finish(cont);
    EXPECT_EQ(tasks.lastProcessedId(), -1) << "the still and the other record have not run";
    tasks.finish(still);
    EXPECT_EQ(tasks.lastProcessedId(), still->taskId);
    tasks.finish(other);
    EXPECT_EQ(tasks.lastProcessedId(), cont->taskId);
    EXPECT_TRUE(tasks.empty());
}

TEST_F(TaskQueue, QueuedRecordsKeepTheirIdOrDrawTheNext) {
    start();
    auto kept = std::make_shared<SetCameraTaskInfo>("a");
    kept->taskId = 7;
    app->enqueueTask(kept);
    auto first = queue<SetCameraTaskInfo>("b");
    auto second = queue<SetSceneStateTaskInfo>("s");
    auto job = queueStill("/tmp/x.png", 1);
    EXPECT_EQ(kept->taskId, 7);
    EXPECT_EQ(first->taskId, 0);
    EXPECT_EQ(second->taskId, 1);
    EXPECT_EQ(job->taskId, 2);
    EXPECT_EQ(job->state, kOfflineQueued);
    EXPECT_EQ(app->tasks().records().size(), 4u);
}

TEST_F(TaskQueue, AJobAtTheHeadBlocksEverythingBehindItWhileASceneLoads) {
    start();
    machine.cameras = {"cam1"};
    queueStill("/tmp/blocked.png", 2);
    queue<SetCameraTaskInfo>("cam1");
    app->setState(kStateLoadingScene);
    app->processTasks();
    EXPECT_EQ(app->tasks().records().size(), 2u);
    EXPECT_FALSE(journalHas("camera cam1"));
    EXPECT_EQ(app->tasks().lastProcessedId(), -1);

    app->setState(kStateRenderingInteractive);
    app->processTasks();
    EXPECT_TRUE(app->tasks().records().empty());
    EXPECT_TRUE(journalHas("camera cam1"));
    EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineRendering);
    EXPECT_EQ(app->tasks().lastProcessedId(), 1);
}

TEST_F(TaskQueue, WaitDoneAndCancelWithAndWithoutARunningJob) {
    start();
    auto wait = queue<OfflineWaitDoneTaskInfo>();
    app->processTasks();
    EXPECT_TRUE(app->tasks().records().empty());
    EXPECT_EQ(app->tasks().lastProcessedId(), wait->taskId);

    auto cancel = queue<OfflineCancelTaskInfo>();
    app->processTasks();
    EXPECT_EQ(app->tasks().lastProcessedId(), cancel->taskId);
    EXPECT_TRUE(entries("end snapshot").empty());

    // A cancel ends a running job as aborted: nothing is saved.
    queueStill("/tmp/c.png", 100);
    app->processTasks();
    ASSERT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineRendering);
    queue<OfflineCancelTaskInfo>();
    app->processTasks();
    EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineNone);
    EXPECT_EQ(entries("end snapshot"), std::vector<std::string>{"end snapshot '' 1/1 aborted"});
    EXPECT_TRUE(entries("save").empty());
    EXPECT_EQ(app->state(), kStateRenderingInteractive);

    // A running job, rendering or waiting for its host, holds the wait record.
    queueStill("/tmp/d.png", 100);
    auto held = queue<OfflineWaitDoneTaskInfo>();
    app->processTasks();
    EXPECT_EQ(app->tasks().records().size(), 1u);
    app->offlineJobs().currentOfflineJob().state = kOfflineAwaitingUpdate;
    app->processTasks();
    EXPECT_EQ(app->tasks().records().size(), 1u);
    app->offlineJobs().endOfflineRendering(false);
    app->processTasks();
    EXPECT_TRUE(app->tasks().records().empty());
    EXPECT_EQ(app->tasks().lastProcessedId(), held->taskId);
}

TEST_F(TaskQueue, ABatchReturnsToItsCapturedStateAndAnEndWithoutAStartDoesNothing) {
    start();
    queue<EndBatchTaskInfo>();
    app->processTasks();
    EXPECT_TRUE(machine.journal.empty());

    queue<StartBatchTaskInfo>();
    app->processTasks();
    EXPECT_TRUE(app->sceneStatesController().batchActive());
    queue<EndBatchTaskInfo>();
    app->processTasks();
    EXPECT_FALSE(app->sceneStatesController().batchActive());
    EXPECT_EQ(machine.journal, (std::vector<std::string>{"batch captured", "batch undone"}));
}

TEST_F(TaskQueue, PropertiesByName) {
    start();
    queue<SetAppPropertyTaskInfo>(QByteArray("snapshotSamples"), QVariant(37));
    queue<SetRenderPropertyTaskInfo>(QByteArray("no_such_option"), QVariant(1));
    queue<SetRenderPropertyTaskInfo>(QByteArray("noise_threshold"), QVariant(0.25));
    const std::vector<std::string> warnings = testing::warningsOf([&] { app->processTasks(); });
    EXPECT_TRUE(app->tasks().records().empty());
    EXPECT_EQ(app->appProps()->snapshotSamples(), 37);
    EXPECT_EQ(entries("option"), std::vector<std::string>{"option noise_threshold 0.25"});
    // The name that matches no option is told, not silently dropped.
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "Warning: no_such_option (1) names no renderer option; it is ignored.\n"});
}

// In console mode a failed step prints its line and drops the rest of the queue; outside it
// the queue goes on.
struct ConsoleFailure {
    const char* name;
    std::function<TaskPointer()> make;
    const char* line;
};

class ConsoleFailures : public AppLoopTest, public ::testing::WithParamInterface<ConsoleFailure> {};

TEST_P(ConsoleFailures, PrintTheLineAndDropTheQueue) {
    start();
    machine.loadSucceeds = false;
    consoleMode = true;
    app->enqueueTask(GetParam().make());
    queue<SetAppPropertyTaskInfo>(QByteArray("snapshotSamples"), QVariant(5));
    CaptureStdout();
    app->processTasks();
    EXPECT_EQ(GetCapturedStdout(), GetParam().line);
    EXPECT_TRUE(app->tasks().records().empty());
    EXPECT_NE(app->appProps()->snapshotSamples(), 5);

    consoleMode = false;
    app->enqueueTask(GetParam().make());
    queue<SetAppPropertyTaskInfo>(QByteArray("snapshotSamples"), QVariant(5));
    CaptureStdout();
    app->processTasks();
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(app->appProps()->snapshotSamples(), 5);
}

INSTANTIATE_TEST_SUITE_P(
    TaskQueue, ConsoleFailures,
    ::testing::Values(
        ConsoleFailure{"camera", [] { return std::make_shared<SetCameraTaskInfo>("nope"); },
                       "ERROR: Specified camera \"nope\" not found!\n"},
        ConsoleFailure{"state", [] { return std::make_shared<SetSceneStateTaskInfo>("st"); },
                       "ERROR: Specified scene state \"st\" not found!\n"},
        ConsoleFailure{"scene", [] { return std::make_shared<LoadSceneTaskInfo>("/x/a.tsscene"); },
                       "ERROR: Failed to load scene file \"/x/a.tsscene\"!\n"},
        ConsoleFailure{"config", [] { return std::make_shared<LoadConfigTaskInfo>("/x/a.kestrix"); },
                       "ERROR: Failed to load config file \"/x/a.kestrix\"!\n"},
        ConsoleFailure{"append", [] { return std::make_shared<AppendSceneTaskInfo>("/x/b.tsscene"); },
                       "ERROR: Failed to append scene file \"/x/b.tsscene\"!\n"}),
    [](const ::testing::TestParamInfo<ConsoleFailure>& info) { return std::string(info.param.name); });

// A console failure that names a long path is whole in the log as on standard output; the log's
// copy was cut at 1,023 bytes.
TEST_F(TaskQueue, AConsoleFailureNamingALongPathIsWholeInTheLog) {
    start();
    machine.loadSucceeds = false;
    consoleMode = true;
    const std::string path = "/x/" + std::string(1020, 'p') + "/\xc3\xa9t\xc3\xa9.tsscene";
    app->enqueueTask(std::make_shared<LoadSceneTaskInfo>(QString::fromStdString(path)));
    CaptureStdout();
    app->processTasks();
    const std::string line = "ERROR: Failed to load scene file \"" + path + "\"!";
    EXPECT_EQ(GetCapturedStdout(), line + "\n");
    const std::shared_lock<std::shared_mutex> reading(app->log().lock);
    EXPECT_NE(app->log().state.records.find(" [ERR] " + line + "<br>"), std::string::npos);
}

// In the window an import that brings nothing (a broken or empty file) says so; the queue goes on.
TEST_F(TaskQueue, AFailedImportShowsItsAlertInTheWindow) {
    start();
    machine.loadSucceeds = false;
    recordedBoxes().clear();
    queue<AppendSceneTaskInfo>(QString("/x/empty.ply"));
    queue<SetAppPropertyTaskInfo>(QByteArray("snapshotSamples"), QVariant(5));
    app->processTasks();
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Error importing file");
    EXPECT_EQ(recordedBoxes()[0].text,
              "Failed to import /x/empty.ply\n\nDetails about the error are in the log.");
    EXPECT_EQ(recordedBoxes()[0].kind, AppMessageKind::Alert);
    EXPECT_EQ(app->appProps()->snapshotSamples(), 5);
}

TEST_F(TaskQueue, AConsoleErrorWithAutoCloseEndsTheEventLoopWithOne) {
    start();
    consoleMode = true;
    app->appProps()->setSnapshotAutoClose(true);
    queue<SetCameraTaskInfo>("missing");
    queueStill("/tmp/never.png", 1);
    CaptureStdout();
    EXPECT_EQ(runUntilExit(), 1);
    GetCapturedStdout();
    EXPECT_TRUE(entries("save").empty());
}

// The window started to render a job and close: a camera or scene state it lacks fails the run
// as the console's does, instead of saving the view it stands in and ending with success.
TEST_F(TaskQueue, AMissingStateOrCameraFailsAnAutoClosingRunInTheWindow) {
    for (const bool state : {true, false}) {
        start();
        consoleMode = false;
        app->appProps()->setSnapshotAutoClose(true);
        if (state)
            queue<SetSceneStateTaskInfo>("Evening");
        else
            queue<SetCameraTaskInfo>("missing");
        queueStill("/tmp/never.png", 1);
        CaptureStdout();
        EXPECT_EQ(runUntilExit(), 1) << state;
        EXPECT_EQ(GetCapturedStdout(), state ? "ERROR: Specified scene state \"Evening\" not found!\n"
                                             : "ERROR: Specified camera \"missing\" not found!\n");
        EXPECT_TRUE(entries("save").empty()) << state;
    }
}

// A test that starts the application again ends the first one before the next takes the log:
// afterwards the log goes back to whoever logged before, not to the sink of an ended one (which
// crashed or hung the next suite of the process that logged).
TEST_F(TaskQueue, AStartedAgainApplicationGivesTheLogBackWhenItEnds) {
    testing::LogCapture capture;
    start();
    start();
    app.reset();
    const kxos::TestWatchdog watchdog(60, "a log line after the restarted application ended");
    logInfo("after the application");
    EXPECT_EQ(capture.count("after the application"), 1);
}

TEST_F(TaskQueue, TheRecordPointerTravelsUnderItsRegisteredName) {
    start();
    EXPECT_NE(QMetaType::type("std::shared_ptr<BaseTaskInfo>"), 0);
}

}  // namespace
}  // namespace kestrix
