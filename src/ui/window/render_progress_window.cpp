// The progress dialog of high-quality renders, made on the first job and driven from the
// application's reports, and the last job's line of the scene statistics.
#include "src/ui/window/render_setup_companion.h"

#include <QAction>
#include <QLabel>
#include <QStatusBar>

#include "sdkutils/log/application_log.h"
#include "src/app/app_window_host.h"
#include "src/ui/dialogs/progress/render_progress_dialog.h"
#include "src/ui/dialogs/progress/scene_stats_dialog.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/viewport_state.h"
#include "src/ui/window/window_companions.h"
#include "src/ui/window/window_util.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/recording_actions.h"

namespace kestrix {

void RenderSetupCompanion::beginSnapshotSequence(int numFrames, int queueJob, int queueJobs) {
    if (!m_progressDialog) {
        RenderProgressActions actions;
        if (m_app) {
            actions.abortSnapshot = [app = m_app] { app->onFileAbortSnapshot(); };
            actions.abortSnapshotAndSave = [app = m_app] { app->onFileAbortSnapshotAndSave(); };
        }
        // The user's pause bit, the others kept: the Pause Rendering action follows.
        actions.pauseRendering = [this](bool paused) {
            const int others = m_app ? int(m_app->pauseFlags()) & ~1 : 0;
            m_window.recordingActions()->setPaused(paused ? others | 1 : others);
        };
        m_progressDialog = new TamiroRenderProgressDialog(m_appProps, std::move(actions), &m_window);
        // Every other road to the pause reaches the dialog's clock too.
        m_window.recordingActions()->pauseShown = [dialog = m_progressDialog](bool paused) {
            dialog->showPaused(paused);
        };
    }
    m_progressDialog->start(numFrames, queueJob, queueJobs);
    m_window.setViewportStateFlag(kViewportHighQuality, true);
}

void RenderSetupCompanion::updateSnapshotProgress(int frame, int samples, int maxSamples) {
    if (m_progressDialog) m_progressDialog->updateProgress(frame, samples, maxSamples);
}

void RenderSetupCompanion::closeProgressDialog() {
    if (!m_progressDialog || !m_progressDialog->isVisible()) return;
    // The dialog closes by itself, so the focus it holds goes back to the window. Where no
    // window manager hands it back, the application would stay inactive and the viewport in
    // its lost-focus pause after every final render.
    const bool focused = m_progressDialog->isActiveWindow();
    m_progressDialog->accept();
    if (focused) m_window.activateWindow();
}

void RenderSetupCompanion::endSnapshot(const QString& fileName, float secondsRender, float secondsWrite,
                                       int frameNumber, int totalFrames, bool aborted, bool saved,
                                       const QString& failure) {
    QString message;
    int shownFor = 10000;
    if (totalFrames > 1) {
        if (!aborted)
            message = trw("Sequence frame %1 of %2 rendered in %3 seconds")
                          .arg(frameNumber)
                          .arg(totalFrames)
                          .arg(double(secondsRender));
    } else {
        if (aborted) {
            m_stats->showOfflineRenderStats(false, QString());
            message = trw("Snapshot render aborted");
        } else if (!saved) {
            // Nothing may read as written: the message stays until the next one.
            m_stats->showOfflineRenderStats(
                false, QString::asprintf("Last snapshot rendered in %.3f seconds, not saved",
                                         double(secondsRender)));
            // Why, then the file, first, as the status bar elides a long line at its end (a path
            // deep in folders would hide the reason); the red of an error, as Save Image's.
            message =
                failure.isEmpty()
                    ? trw("ERROR: Failed to save image %1 (rendered in %2 seconds; the Debug Log says why)")
                          .arg(fileName, QString::number(double(secondsRender)))
                    : trw("ERROR: Failed to save image (%1): %2 (rendered in %3 seconds)")
                          .arg(failure, fileName, QString::number(double(secondsRender)));
            shownFor = 0;
        } else {
            m_stats->showOfflineRenderStats(
                false, QString::asprintf("Last snapshot rendered and saved in %.3f seconds",
                                         double(secondsRender + secondsWrite)));
            message = trw("Snapshot rendered in %1 seconds").arg(double(secondsRender)) +
                      trw(" (+%1s to write file)").arg(double(secondsWrite));
            if (!fileName.isEmpty()) message += QStringLiteral(": ") + fileName;
        }
        m_window.setViewportStateFlag(kViewportHighQuality, false);
        // Only a still's job ends here: a sequence's dialog stays open over its frames.
        closeProgressDialog();
    }
    if (!message.isEmpty()) {
        m_window.statusArea()->showStatusMessage(message, shownFor);
        logInfo("%s", message.toUtf8().constData());
    }
}

void RenderSetupCompanion::endSequence(float secondsElapsed, int frameNumber, int totalFrames, bool aborted) {
    QString message;
    if (frameNumber == totalFrames && !aborted) {
        m_stats->showOfflineRenderStats(true, QString::asprintf("Last sequence rendered in %.2f minutes",
                                                                double(secondsElapsed / 60.0f)));
        const int s = int(secondsElapsed);
        message = trw("Complete sequence of %1 frames rendered in %2m %3s")
                      .arg(totalFrames)
                      .arg(s / 60)
                      .arg(s % 60);
    } else {
        m_stats->showOfflineRenderStats(true, QString());
        message = trw("Sequence aborted on frame %1 of %2").arg(frameNumber).arg(totalFrames);
    }
    m_window.statusArea()->showStatusMessage(message, 10000);
    logInfo("%s", message.toUtf8().constData());
    m_window.setViewportStateFlag(kViewportHighQuality, false);
    closeProgressDialog();
}

}  // namespace kestrix
