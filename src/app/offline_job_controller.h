// OfflineJobController: the offline render jobs of the task queue. It starts a still or a
// sequence with the job's settings, output buffers and mattes, counts its frames, checks and
// writes its output files, ends it and closes the program after a job run when asked; it
// records the jobs' usage statistics and runs the regression test runs. It reaches the
// application only through its host.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <utility>

#include "sdkutils/base/timers_locks.h"
#include "src/app/host_part.h"
#include "src/app/interactive_settings.h"
#include "src/app/job_outcome.h"
#include "src/app/job_progress.h"
#include "src/app/task_info.h"
#include "src/telemetry/tamiro_telemetry.h"

namespace kestrix {

class OfflineJobHost;
class TestRunner;

class OfflineJobController : private HostPart<OfflineJobHost> {
public:
    using HostPart::HostPart;
    ~OfflineJobController() { releaseOutputClaim(); }
    OfflineJobController(const OfflineJobController&) = delete;
    OfflineJobController& operator=(const OfflineJobController&) = delete;

    // ---- Offline jobs (offline_job_controller.cpp). "done" is true, "wait" false.
    bool startOfflineJob(OfflineRenderTaskInfo& task);
    bool continueLiveLinkSequence();
    void startSequence();
    // False when the job's output buffers cannot be made (the job must not go on).
    bool beginSnapshotRendering();
    bool applySnapshotSettings();
    void restoreInteractiveSettings();
    // The job's MultiMattes on the scene's objects and materials, and none again (offline_mattes.cpp).
    void applyJobMattes(const OfflineRenderTaskInfo& job);
    void clearJobMattes();
    // Counts one rendered frame of the running job: its RenderFrameResult.
    void countOfflineFrame(int frameResult);
    // Waits for the running job's sample still being traced, its progress line coming
    // meanwhile (a sample of a print-size image takes many seconds).
    void waitForJobSample();
    // The job was paused for that long: its clocks leave the pause out of its render time.
    void holdJobClocks(int64_t milliseconds);
    void saveOfflineFrame(bool save);
    void endOfflineRendering(bool completed);
    // Ends a running job as aborted; nothing without one.
    void cancelRunningJob();
    // The program is ending by an interrupt or another cause, named in the log ("by <cause>"):
    // the frames handed to the background writer are written, and then the files the job was
    // writing are removed (its finished images stay, and a file under a final name keeps what
    // it held). Nothing else is finished in a hurry: no half video takes the name of an older one.
    void removeInterruptedJobFiles(const char* cause);
    void finishJobAndMaybeClose(bool error);
    // The job cannot render or write its output: the reason is logged (and shown), the job ends
    // as aborted and the job run ends with kExitOutputNotWritten; with stepFailed, when the
    // scene itself cannot be rendered (its structures do not fit), with 1, as its load would.
    void failOfflineJob(const QString& reason, bool stepFailed = false);
    // A render batch collects the reasons of its failed jobs, to tell them once at its end.
    void beginBatch() {
        m_inBatch = true;
        m_batchFailures.clear();
    }
    QStringList endBatch() {
        m_inBatch = false;
        return std::exchange(m_batchFailures, QStringList());
    }
    // Why the job, rendered now, could not write its output; empty when it can.
    QString outputRefusal(const OfflineRenderTaskInfo& job) const;
    // Why this file cannot be written by a job: not a regular file, an input of the job, a
    // folder that is missing or not writable; empty when it can.
    QString targetRefusal(const QByteArray& file) const;
    // The reason alone ("Not a directory"), as a failed save gives it.
    QString unwritableReason(const QByteArray& file) const;
    // failure, when given, receives why a synchronous save failed (the writer's reason, in a
    // few words), empty when only the log says it.
    bool saveOutput(const TsUtils::CharString& path, bool async, bool multiFile, QString* failure = nullptr);
    bool isHostProcessRunning();
    const OfflineRenderTaskInfo& currentOfflineJob() const { return m_currentOfflineJob; }
    OfflineRenderTaskInfo& currentOfflineJob() { return m_currentOfflineJob; }
    bool offlineSettingsActive() const { return m_interactive.isSetAside(); }
    // While a job's settings are in force, an interactive size asked for (the window's size
    // fields, a camera's transition) is kept for the job's end instead of resizing the job;
    // false when no job holds them.
    bool keepInteractiveSize(int width, int height) {
        if (!m_interactive.isSetAside()) return false;
        m_interactive.keepSize(width, height);
        return true;
    }
    // The elements the running job gave the core (none without a job).
    uint32_t jobElementFlags() const { return m_jobElementFlags; }
    // A finished job run is ending the event loop.
    bool closing() const { return m_outcome.closing(); }

    // ---- Usage statistics: what offline jobs record while they are enabled.
    // The present options and camera; the options are read through the reader, when there is one.
    // Offline: a snapshot or walkthrough, whose denoiser is the snapshot preference's.
    void fillRenderSettingsUsage(RenderSettings& record, bool offline) const;
    void setRendererOptionReader(RendererOptionReader reader) { m_rendererOptionReader = std::move(reader); }

    // ---- Regression test runs (job_test_runs.cpp)
    struct TestRunState;
    TestRunner& testRunner();
    // The test-run part of importing a file: a ".kestrix" or ".nebx" test list that becomes
    // active, or a folder, starts a run. False (nothing started) for anything else.
    bool offerToTestRunner(const QString& path);
    // The per-frame test hook: hands the frame's figures to an active run and loads the scenes
    // it asks for.
    void stepTests();

private:
    // A test list opened in the window that cannot run: told in a box where someone reads one.
    void showRefusedList(const QString& path, const QString& reason);
    // The running job's progress line on standard error, unless quiet, when one is due.
    void reportJobProgress();
    // The samples of the running job's frame that the devices have traced.
    int samplesTraced() const;
    // The window's progress: the frame's samples counted, which the caller knows to be traced,
    // or all of them once the frame is done (also where every pixel converged before).
    void showWindowProgress(bool frameDone = false);
    // Whether the background writer failed an image of the running job.
    bool backgroundSavesFailed() const;
    // The running sequence's output was not written at that frame (its video frame, with video);
    // the first such is named.
    void failFrame(int frame, bool video = false);
    // One sample, not kept, at the frame before the sequence's current one (when the animation
    // has it), unless that is the frame rendered last, or, past the first frame, nothing reads
    // the motion.
    void primeSequenceMotion(int64_t renderedLast = INT64_MIN);
    // Claims the job's output among the running jobs of the user; the refusal when another
    // writes it (the same file, or a frame of the same sequence).
    QString claimOutput(const OfflineRenderTaskInfo& job);
    void releaseOutputClaim();

    OfflineRenderTaskInfo m_currentOfflineJob{-1};
    TsUtils::HighResTimer m_jobTimer;
    double m_frameRenderSeconds = -1.0;  // the frame being saved, for its EXR header
    TsUtils::HighResTimer m_sequenceTimer;
    // The samples done over the whole job at its last progress line's count, and the job's
    // elapsed seconds when that count was first seen.
    int64_t m_progressDone = -1;
    double m_progressSeconds = 0.0;
    double m_savedAnimationFps = 0.0;
    // The timeline's time before a sequence moved it frame by frame; the sequence's end puts it back.
    double m_timeBeforeSequence = 0.0;
    float m_lastSequenceTime = 0.0f;
    InteractiveSettings m_interactive;  // set aside while a job renders with its own
    int m_walkthroughIndex = -1;        // the running sequence's walkthrough record, -1 for none
    int m_failedFrame = -1;             // the first frame of the running sequence not written
    bool m_failedFrameVideo = false;    // and whether its video frame is what was not written
    RendererOptionReader m_rendererOptionReader;
    JobOutcome m_outcome;    // how the running job run ends
    JobProgress m_progress;  // the running job's speed lines and the sequence's sums
    // The elements the running job gave the core, taken back when the job ends.
    uint32_t m_jobElementFlags = 0;
    // The post-processing options a job's switches set (auto exposure, motion blur) and the
    // renderer options its settings changed (light cache), with the values they had before
    // it, put back when the job ends.
    QList<QPair<QByteArray, QVariant>> m_jobPostOptions;
    QList<QPair<QByteArray, QVariant>> m_jobRendererOptions;
    std::unique_ptr<TestRunState, void (*)(TestRunState*)> m_testRuns{nullptr, nullptr};
    bool m_inBatch = false;
    QStringList m_batchFailures;
    // The running job's claim on its output: the locked file and its name, -1 for none.
    int m_outputClaim = -1;
    QByteArray m_outputClaimFile;
};

}  // namespace kestrix
