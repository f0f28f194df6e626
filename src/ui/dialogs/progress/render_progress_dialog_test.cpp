#include "src/ui/dialogs/progress/render_progress_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "sdkutils/base/timers_locks.h"
#include "src/preferences/app_props.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {
namespace {

// A counter of microseconds that the test moves by hand, mostly in whole milliseconds.
int64_t g_nowMs = 0;
int64_t g_nowUs = 0;
bool testFrequency(int64_t* f) {
    *f = 1000000;
    return true;
}
bool testCounter(int64_t* c) {
    *c = g_nowMs * 1000 + g_nowUs;
    return true;
}

class RenderProgress : public ::testing::Test {
protected:
    void SetUp() override {
        g_nowMs = 1000;
        g_nowUs = 0;
        TsUtils::setPerformanceCounterForTesting(&testFrequency, &testCounter);
        props.setConsoleStatusEnabled(true);
        RenderProgressActions actions;
        actions.abortSnapshot = [this] {
            calls.push_back(dialog->isVisible() ? "abort while shown" : "abort");
        };
        actions.abortSnapshotAndSave = [this] {
            calls.push_back(dialog->isVisible() ? "save while shown" : "save");
        };
        actions.pauseRendering = [this](bool paused) { calls.push_back(paused ? "pause" : "resume"); };
        dialog = std::make_unique<TamiroRenderProgressDialog>(&props, actions, nullptr);
        dialog->writeConsole = [this](const char* line) { lines.push_back(line); };
    }
    void TearDown() override {
        dialog.reset();
        TsUtils::setPerformanceCounterForTesting(nullptr, nullptr);
    }

    AppProps props;
    std::unique_ptr<TamiroRenderProgressDialog> dialog;
    std::vector<std::string> calls;
    std::vector<std::string> lines;
};

TEST_F(RenderProgress, AStillShowsStopAndSaveAndNoTotalBar) {
    dialog->start(1);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QString("Rendering HQ snapshot"));
    EXPECT_EQ(dialog->frameLabel->text(), QString("HQ snapshot"));
    EXPECT_FALSE(dialog->stopAndSaveButton->isHidden());
    EXPECT_TRUE(dialog->totalBar->isHidden());
    EXPECT_TRUE(dialog->totalLabel->isHidden());
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(dialog->abortButton->objectName(), QString("primaryRedButton"));
    EXPECT_EQ(dialog->pauseButton->objectName(), QString("secondaryButton"));
    EXPECT_EQ(dialog->stopAndSaveButton->objectName(), QString("secondaryButton"));
    // The job's share is the frame's.
    dialog->updateProgress(1, 25, 100);
    EXPECT_EQ(dialog->frameBar->value(), 2500);
    EXPECT_EQ(dialog->totalBar->value(), 2500);
    EXPECT_EQ(lines, std::vector<std::string>{"Job 25.00% done...\n"});
}

TEST_F(RenderProgress, ASequenceCountsFramesIntoTheTotal) {
    dialog->start(4);
    EXPECT_EQ(dialog->windowTitle(), QString("Rendering HQ sequence"));
    EXPECT_EQ(dialog->frameLabel->text(), QString("HQ sequence frame 1 of 4"));
    EXPECT_TRUE(dialog->stopAndSaveButton->isHidden());
    EXPECT_FALSE(dialog->totalBar->isHidden());
    dialog->updateProgress(3, 50, 100);
    EXPECT_EQ(dialog->frameBar->value(), 5000);
    EXPECT_EQ(dialog->totalBar->value(), 6250);
    EXPECT_EQ(dialog->currentFrame, 3);
    EXPECT_EQ(dialog->frameLabel->text(), QString("HQ sequence frame 3 of 4"));
    EXPECT_EQ(lines, std::vector<std::string>{"Job 62.50% done...\n"});
}

TEST_F(RenderProgress, AJobOfAQueueSaysWhichJobItIsAndAJobAloneSaysNothingMore) {
    const struct {
        int frames, job, jobs;
        const char* title;
    } cases[] = {
        {1, 1, 3, "Rendering HQ snapshot, job 1 of 3"},
        {1, 3, 3, "Rendering HQ snapshot, job 3 of 3"},
        {4, 2, 3, "Rendering HQ sequence, job 2 of 3"},
        {1, 0, 0, "Rendering HQ snapshot"},
        {4, 0, 0, "Rendering HQ sequence"},
        {1, 1, 1, "Rendering HQ snapshot"},
        {1, 4, 3, "Rendering HQ snapshot"},  // no such job: nothing made up
    };
    for (const auto& c : cases) {
        dialog->start(c.frames, c.job, c.jobs);
        EXPECT_EQ(dialog->windowTitle().toStdString(), c.title) << c.job << " of " << c.jobs;
        EXPECT_EQ(dialog->frameLabel->text().toStdString(),
                  c.frames == 1 ? "HQ snapshot" : "HQ sequence frame 1 of " + std::to_string(c.frames));
    }
}

TEST_F(RenderProgress, TheFrameBarGoesBackOnlyForANewFrame) {
    dialog->start(2);
    dialog->updateProgress(1, 80, 100);
    dialog->updateProgress(1, 10, 100);  // the accumulation started again
    EXPECT_EQ(dialog->frameBar->value(), 8000);
    EXPECT_EQ(dialog->totalBar->value(), 4000);
    dialog->updateProgress(2, 10, 100);
    EXPECT_EQ(dialog->frameBar->value(), 1000);
    EXPECT_EQ(dialog->totalBar->value(), 5500);
}

TEST_F(RenderProgress, ConsoleLinesComeOncePerWholePercentAndEndAtAHundred) {
    struct Case {
        int frames, samples;
    } cases[] = {{1, 1000}, {1, 7}, {3, 333}, {5, 64}};
    for (const Case& c : cases) {
        lines.clear();
        dialog->start(c.frames);
        for (int f = 1; f <= c.frames; ++f)
            for (int s = 1; s <= c.samples; ++s) dialog->updateProgress(f, s, c.samples);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Job 100.00% done...\n") << c.frames << " x " << c.samples;
        double last = -1.0;
        for (const std::string& line : lines) {
            double percent = 0.0;
            ASSERT_EQ(std::sscanf(line.c_str(), "Job %lf%% done...\n", &percent), 1) << line;
            EXPECT_TRUE(percent - last >= 1.0 - 1e-4 || percent >= 100.0) << line;
            last = percent;
        }
        EXPECT_LE(lines.size(), 101u);
    }
}

TEST_F(RenderProgress, NoConsoleLinesWhenConsoleStatusWasOffAtConstruction) {
    props.setConsoleStatusEnabled(false);
    TamiroRenderProgressDialog quiet(&props, {}, nullptr);
    quiet.writeConsole = [this](const char* line) { lines.push_back(line); };
    props.setConsoleStatusEnabled(true);  // too late for this dialog
    quiet.start(1);
    quiet.updateProgress(1, 100, 100);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(quiet.totalBar->value(), 10000);
}

TEST_F(RenderProgress, AReportWithoutSampleTargetMovesNothing) {
    dialog->start(2);
    dialog->updateProgress(1, 30, 100);
    dialog->updateProgress(2, 5, 0);
    dialog->updateProgress(2, 0, -3);
    EXPECT_EQ(dialog->frameBar->value(), 3000);
    EXPECT_EQ(dialog->totalBar->value(), 1500);
    EXPECT_EQ(dialog->currentFrame, 1);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(RenderProgress, TimeLabelsRefreshAfterHalfASecondOfRenderingTime) {
    dialog->start(1);
    g_nowMs += 400;
    dialog->updateProgress(1, 0, 100);  // 0 %: nothing rendered yet
    EXPECT_EQ(dialog->elapsedLabel->text(), QString());
    g_nowMs += 200;
    dialog->updateProgress(1, 0, 100);
    EXPECT_EQ(dialog->elapsedLabel->text(), QString("Elapsed: 00:00:00"));
    EXPECT_EQ(dialog->remainingLabel->text(), QString("Remaining: 00:00:00"));
    g_nowMs += 1400;  // 2 s in: a quarter done, 6 s to go
    dialog->updateProgress(1, 25, 100);
    EXPECT_EQ(dialog->elapsedLabel->text(), QString("Elapsed: 00:00:02"));
    EXPECT_EQ(dialog->remainingLabel->text(), QString("Remaining: 00:00:06"));
    g_nowMs += 499;
    dialog->updateProgress(1, 26, 100);
    EXPECT_EQ(dialog->elapsedLabel->text(), QString("Elapsed: 00:00:02"))
        << "under 500 ms since the last refresh";
    EXPECT_EQ(dialog->lastShownMs, 2000);
}

// A queue's jobs share the dialog: each job's times count from its own start, and none shows
// the last job's figures, also a job shorter than a refresh.
TEST_F(RenderProgress, TheNextJobOfAQueueShowsItsOwnTimes) {
    dialog->start(1, 1, 3);
    g_nowMs += 3000;
    dialog->updateProgress(1, 50, 100);
    ASSERT_EQ(dialog->elapsedLabel->text(), QString("Elapsed: 00:00:03"));
    ASSERT_EQ(dialog->remainingLabel->text(), QString("Remaining: 00:00:03"));
    g_nowMs += 1000;
    dialog->start(4, 2, 3);
    EXPECT_EQ(dialog->elapsedLabel->text(), QString()) << "the first job's time";
    EXPECT_EQ(dialog->remainingLabel->text(), QString()) << "the first job's time";
    g_nowMs += 300;
    dialog->updateProgress(1, 100, 100);
    EXPECT_EQ(dialog->elapsedLabel->text(), QString()) << "under 500 ms into the job";
    g_nowMs += 900;  // 1.2 s in, a quarter done: 3.6 s to go
    dialog->updateProgress(2, 0, 100);
    EXPECT_EQ(dialog->elapsedMs(), 1200);
    EXPECT_EQ(dialog->elapsedLabel->text(), QString("Elapsed: 00:00:01"));
    EXPECT_EQ(dialog->remainingLabel->text(), QString("Remaining: 00:00:03"));
}

// A small still's samples can report quicker than one a millisecond: the clock still runs.
TEST_F(RenderProgress, ReportsQuickerThanAMillisecondKeepTheClockRunning) {
    dialog->start(1);
    for (int i = 1; i <= 2000; ++i) {
        g_nowUs += 400;
        dialog->updateProgress(1, i / 40, 100);
    }
    EXPECT_EQ(dialog->elapsedMs(), 800);
    EXPECT_EQ(dialog->elapsedLabel->text(), QString("Elapsed: 00:00:00"));
    g_nowUs += 300000;
    dialog->updateProgress(1, 50, 100);
    EXPECT_EQ(dialog->elapsedMs(), 1100);
    EXPECT_EQ(dialog->elapsedLabel->text(), QString("Elapsed: 00:00:01"));
}

TEST_F(RenderProgress, PausedTimeIsNotCounted) {
    dialog->start(1);
    g_nowMs += 1000;
    QTest::mouseClick(dialog->pauseButton, Qt::LeftButton);
    EXPECT_EQ(dialog->pauseButton->text(), QString("Resume"));
    g_nowMs += 3600 * 1000;  // an hour paused
    QTest::mouseClick(dialog->pauseButton, Qt::LeftButton);
    EXPECT_EQ(dialog->pauseButton->text(), QString("Pause"));
    g_nowMs += 1000;
    dialog->updateProgress(1, 50, 100);
    EXPECT_EQ(dialog->elapsedMs(), 2000);
    EXPECT_EQ(dialog->elapsedLabel->text(), QString("Elapsed: 00:00:02"));
    EXPECT_EQ(calls, (std::vector<std::string>{"pause", "resume"}));
    // A new job starts unpaused.
    QTest::mouseClick(dialog->pauseButton, Qt::LeftButton);
    dialog->start(1);
    EXPECT_EQ(dialog->pauseButton->text(), QString("Pause"));
}

// The window's pause (its action or key) reaches the dialog as shown, not asked: the button and
// the clock follow, nothing is asked back, and a report of a frame that was under way when the
// pause came counts none of the pause.
TEST_F(RenderProgress, APauseShownFromTheWindowStopsTheClock) {
    dialog->start(1);
    g_nowMs += 1000;
    dialog->showPaused(true);
    EXPECT_TRUE(dialog->paused());
    EXPECT_EQ(dialog->pauseButton->text(), QString("Resume"));
    g_nowMs += 3600 * 1000;
    dialog->updateProgress(1, 10, 100);
    dialog->refreshTimes();
    EXPECT_EQ(dialog->elapsedMs(), 1000);
    dialog->showPaused(true);  // shown again: nothing changes
    dialog->showPaused(false);
    EXPECT_EQ(dialog->pauseButton->text(), QString("Pause"));
    g_nowMs += 1000;
    dialog->refreshTimes();
    EXPECT_EQ(dialog->elapsedMs(), 2000);
    EXPECT_EQ(dialog->elapsedLabel->text(), QString("Elapsed: 00:00:02"));
    EXPECT_TRUE(calls.empty());
    // The button after a pause shown resumes it.
    dialog->showPaused(true);
    QTest::mouseClick(dialog->pauseButton, Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<std::string>{"resume"}));
    EXPECT_FALSE(dialog->paused());
}

// A sample of a print-size still takes many seconds, with no report between: the times run on
// while it traces. Elapsed counts each second; Remaining comes from the pace up to the last
// sample done and falls while the next one traces (to 0, where it takes longer than those
// before), never rising with it. Paused, both stand still.
TEST_F(RenderProgress, TheTimesRunOnWhileASampleTraces) {
    dialog->start(1);
    ASSERT_TRUE(dialog->isVisible());
    dialog->updateProgress(1, 0, 10);
    g_nowMs += 4000;  // the first of ten samples done in 4 s: 36 s to go
    dialog->updateProgress(1, 1, 10);
    const struct {
        int64_t laterMs;
        const char* elapsed;
        const char* remaining;
    } steps[] = {
        {1000, "Elapsed: 00:00:05", "Remaining: 00:00:35"},
        {1000, "Elapsed: 00:00:06", "Remaining: 00:00:34"},
        {20000, "Elapsed: 00:00:26", "Remaining: 00:00:14"},
        {20000, "Elapsed: 00:00:46", "Remaining: 00:00:00"},
    };
    for (const auto& step : steps) {
        g_nowMs += step.laterMs;
        // The dialog's own clock refreshes it: no report comes while the sample traces.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->elapsedLabel->text() == step.elapsed; }, 5000))
            << dialog->elapsedLabel->text().toStdString() << ", not " << step.elapsed;
        EXPECT_EQ(dialog->remainingLabel->text().toStdString(), step.remaining);
    }
    QTest::mouseClick(dialog->pauseButton, Qt::LeftButton);
    g_nowMs += 60000;
    QTest::qWait(600);
    EXPECT_EQ(dialog->elapsedLabel->text().toStdString(), "Elapsed: 00:00:46") << "paused";
    QTest::mouseClick(dialog->pauseButton, Qt::LeftButton);
    // The second sample done at last, 46 s in: the pace of both, 23 s a sample, for eight more.
    dialog->updateProgress(1, 2, 10);
    g_nowMs += 600;
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->lastShownMs >= 46600; }, 5000));
    EXPECT_EQ(dialog->remainingLabel->text().toStdString(), "Remaining: 00:03:03");
    // The job's end stops the clock.
    dialog->accept();
    for (const QTimer* timer : dialog->findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive());
}

TEST_F(RenderProgress, AbortAndStopAndSaveHideTheDialogFirst) {
    dialog->start(1);
    QTest::mouseClick(dialog->abortButton, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), int(QDialog::Rejected));
    dialog->start(1);
    QTest::mouseClick(dialog->stopAndSaveButton, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(calls, (std::vector<std::string>{"abort", "save"}));
}

// The job ends through the buttons only: neither Escape nor the title bar's close button may
// hide them while it renders on.
TEST_F(RenderProgress, EscapeAndTheCloseButtonLeaveTheDialogShownAndTheJobRunning) {
    QSignalSpy rejected(dialog.get(), &QDialog::rejected);
    for (int frames : {1, 3}) {
        dialog->start(frames);
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        EXPECT_TRUE(dialog->isVisible()) << frames;
        QTest::keyClick(dialog->abortButton, Qt::Key_Escape);
        EXPECT_TRUE(dialog->isVisible()) << "with a button focused, " << frames;
        // What the window system's close asks of the dialog.
        EXPECT_FALSE(dialog->close()) << frames;
        EXPECT_TRUE(dialog->isVisible()) << "after a close, " << frames;
    }
    EXPECT_EQ(rejected.count(), 0);
    EXPECT_TRUE(calls.empty());
    // The job's end still closes it.
    dialog->accept();
    EXPECT_FALSE(dialog->isVisible());
}

TEST(RenderDurationText, HoursKeepCountingPastADay) {
    struct Case {
        int64_t ms;
        const char* text;
    } cases[] = {{0, "00:00:00"},          {999, "00:00:00"},      {3723000, "01:02:03"},
                 {86399999, "23:59:59"},   {86405000, "24:00:05"}, {97200000, "27:00:00"},
                 {360000000, "100:00:00"}, {-5000, "00:00:00"}};
    for (const Case& c : cases) EXPECT_EQ(renderDurationText(c.ms), QString(c.text)) << c.ms;
}

}  // namespace
}  // namespace kestrix
