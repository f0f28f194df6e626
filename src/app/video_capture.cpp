// Video capture control: the viewport recording the user starts and stops, and the video of an
// offline sequence. The encoder itself is the presentation renderer's.
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QVariant>
#include <cmath>

#include "sdkutils/log/log.h"
#include "src/app/tamiro_app.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"

namespace kestrix {

QString TamiroApp::automaticVideoName(const QString& sceneFile, const QDateTime& now) {
    QString base = sceneFile;
    if (base.endsWith(QLatin1String(".tsscene"), Qt::CaseInsensitive)) base.chop(8);
    if (base.isEmpty()) base = "Kestrix";
    return base + now.toString("_yy-MM-dd_HH-mm-ss-zzz") + ".mp4";
}

int32_t TamiroApp::videoFrameRateMilli(double fps) {
    // Rounded, not truncated: 29.97 held as a float is a hair below 29.97.
    const double milli = fps * 1000.0;
    if (!std::isfinite(milli) || milli < 0.5 || milli > 2.0e9) return 0;
    return static_cast<int32_t>(std::lround(milli));
}

namespace {

// Whether the video's file can be written, without losing anything: an existing file is opened
// without truncation, a new one is created and removed again (the recording writes beside it
// and takes the name only when it is complete).
bool probeVideoFile(const QString& fileName) {
    QFile file(fileName);
    const bool createdHere = !file.exists();
    const bool ok = file.open(createdHere ? QIODevice::WriteOnly : QIODevice::WriteOnly | QIODevice::Append);
    file.close();
    if (ok && createdHere) file.remove();
    return ok;
}

}  // namespace

bool TamiroApp::startEncoding(bool atRenderResolution, const QString& fileName, bool automaticName) {
    const QString file =
        automaticName ? automaticVideoName(m_sceneProps->filenameScene(), QDateTime::currentDateTime()) : fileName;

    if (file.isEmpty() || !probeVideoFile(file)) {
        if (m_mainWindow) m_mainWindow->stopRecordingVideo();
        showEncodingError("Can't write to file location");
        return false;
    }

    const bool sequence = m_currentOfflineJob.isRunning() && m_currentOfflineJob.isSequence();
    double fps = 0.0;
    int preset = 0;
    bool audio = false;
    if (sequence) {
        fps = m_appProps->sequenceFPS();
        preset = m_appProps->sequenceVideoPreset();
    } else {
        fps = m_appProps->captureVideoFramerate();
        preset = m_appProps->captureVideoPreset();
        audio = m_appProps->captureAudio();
    }
    // Below one frame per 1000 seconds there is no frame interval to pace by.
    const int32_t frameRateMilli = videoFrameRateMilli(fps);
    if (frameRateMilli < 1) {
        if (m_mainWindow && !sequence) m_mainWindow->stopRecordingVideo();
        logError("Video Encoding Error: the frame rate %g is below 0.001 frames per second", fps);
        showEncodingError(QString("The video frame rate must be at least 0.001 frames per second (it is %1).")
                              .arg(fps));
        return false;
    }

    if (!sequence && m_core) {
        const QVariant hdr = m_core->postOption("hdr_on");
        if (hdr.isValid() && hdr.toBool() && m_core->setPostOption("hdr_on", false)) m_hdrSwitchedOff = true;
    }

    const int width = atRenderResolution ? m_renderWidth : 0;
    const int height = atRenderResolution ? m_renderHeight : 0;
    logInfo("Starting video capture: %s", file.toUtf8().constData());
    QString error;
    const bool started =
        m_renderer && m_renderer->startVideoRecording(file, width, height, preset, frameRateMilli, audio, error);
    if (!m_renderer) error = "no renderer";
    if (!started && error.isEmpty()) error = "the encoder did not start";
    if (!started) {
        logError("Cannot write video file %s: %s", file.toUtf8().constData(), error.toUtf8().constData());
        showEncodingError(error);
        // Nothing is recording: the display's HDR comes back.
        restoreHdrAfterEncoding();
        if (m_mainWindow && !sequence) m_mainWindow->stopRecordingVideo();
        return false;
    }

    m_frameInterval = static_cast<int32_t>(1000000000LL / frameRateMilli);
    startVideoPacing(m_frameInterval);
    if (usageStatisticsEnabled()) {
        m_telemetry.recordVideoUsed = true;
        if (audio) m_telemetry.recordAudioUsed = true;
    }
    return true;
}

void TamiroApp::endEncoding() { (void)finishEncoding(); }

bool TamiroApp::finishEncoding() {
    if (!m_renderer || !m_renderer->videoRecording()) return true;
    logInfo("Ending video capture");
    QString error;
    const bool written = m_renderer->endVideoRecording(error);
    // The recorder has logged the reason.
    if (!written) showEncodingError(error.isEmpty() ? QString("the video file was not closed cleanly") : error);
    restoreHdrAfterEncoding();
    return written;
}

void TamiroApp::restoreHdrAfterEncoding() {
    if (!m_hdrSwitchedOff) return;
    m_hdrSwitchedOff = false;
    if (m_core) m_core->setPostOption("hdr_on", true);
}

int TamiroApp::videoFramesDue() {
    return videoFramesDue(int64_t(m_videoClock.elapsed(2)), m_videoDueUs, m_videoPeriodUs, m_videoLagUs);
}

}  // namespace kestrix
