// The main window's side of high-quality renders: the progress dialog it makes on the first
// job and drives from the application's reports, and the scene statistics it keeps up to date.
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

namespace kestrix {

void TamiroQMainWindow::beginSnapshotSequence(int numFrames) {
    if (!m_progressDialog) {
        RenderProgressActions actions;
        if (m_app) {
            actions.abortSnapshot = [app = m_app] { app->onFileAbortSnapshot(); };
            actions.abortSnapshotAndSave = [app = m_app] { app->onFileAbortSnapshotAndSave(); };
        }
        // The user's pause bit, the others kept: the Pause Rendering action follows.
        actions.pauseRendering = [this](bool paused) {
            const int others = m_app ? int(m_app->pauseFlags()) & ~1 : 0;
            setPaused(paused ? others | 1 : others);
        };
        m_progressDialog = new TamiroRenderProgressDialog(m_appProps, std::move(actions), this);
    }
    m_progressDialog->start(numFrames);
    setViewportStateFlag(kViewportHighQuality, true);
}

void TamiroQMainWindow::updateSnapshotProgress(int frame, int samples, int maxSamples) {
    if (m_progressDialog) m_progressDialog->updateProgress(frame, samples, maxSamples);
}

void TamiroQMainWindow::closeProgressDialog() {
    if (m_progressDialog && m_progressDialog->isVisible()) m_progressDialog->accept();
}

void TamiroQMainWindow::endSnapshot(const QString& fileName, float secondsRender, float secondsWrite,
                                    int frameNumber, int totalFrames, bool aborted) {
    QString message;
    if (totalFrames > 1) {
        if (!aborted)
            message = trw("Sequence frame %1 of %2 rendered in %3 seconds")
                          .arg(frameNumber)
                          .arg(totalFrames)
                          .arg(double(secondsRender));
    } else {
        if (aborted) {
            m_statsDialog->renderStatsLabel->clear();
            message = trw("Snapshot render aborted");
        } else {
            m_statsDialog->renderStatsLabel->setText(QString::asprintf("Last snapshot rendered and saved in %.3f seconds",
                                                       double(secondsRender + secondsWrite)));
            message = trw("Snapshot rendered in %1 seconds").arg(double(secondsRender)) +
                      trw(" (+%1s to write file)").arg(double(secondsWrite));
            if (!fileName.isEmpty()) message += QStringLiteral(": ") + fileName;
        }
        setViewportStateFlag(kViewportHighQuality, false);
        // Only a still's job ends here: a sequence's dialog stays open over its frames.
        closeProgressDialog();
    }
    if (!message.isEmpty()) {
        showStatusMessage(message, 10000);
        logInfo("%s", message.toUtf8().constData());
    }
}

void TamiroQMainWindow::endSequence(float secondsElapsed, int frameNumber, int totalFrames, bool aborted) {
    QString message;
    if (frameNumber == totalFrames && !aborted) {
        m_statsDialog->renderStatsLabel->setText(QString::asprintf("Last sequence rendered in %.2f minutes", double(secondsElapsed / 60.0f)));
        const int s = int(secondsElapsed);
        message = trw("Complete sequence of %1 frames rendered in %2m %3s").arg(totalFrames).arg(s / 60).arg(s % 60);
    } else {
        m_statsDialog->renderStatsLabel->clear();
        message = trw("Sequence aborted on frame %1 of %2").arg(frameNumber).arg(totalFrames);
    }
    showStatusMessage(message, 10000);
    logInfo("%s", message.toUtf8().constData());
    setViewportStateFlag(kViewportHighQuality, false);
    closeProgressDialog();
}

void TamiroQMainWindow::showSceneStats() {
    setDarkTitleBar(m_statsDialog);
    m_statsDialog->show();
    m_statsDialog->raise();
}

QString TamiroQMainWindow::offlineSequenceStats() const { return m_statsDialog->renderStatsLabel->text(); }
QString TamiroQMainWindow::loadStats() const { return m_statsDialog->loadStatsLabel->text(); }
QString TamiroQMainWindow::geometryStats() const { return m_statsDialog->geometryStatsLabel->text(); }

void TamiroQMainWindow::updateLoadInfo(const char* loadInfo) {
    m_statsDialog->loadStatsLabel->setText(QString::fromUtf8(loadInfo ? loadInfo : ""));
}

void TamiroQMainWindow::updateGeomInfo(const GeometryStats& stats) { m_statsDialog->updateGeometry(stats); }

}  // namespace kestrix
