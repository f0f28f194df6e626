// Video capture control: the viewport recording the user starts and stops, and the video of an
// offline sequence. The encoder itself is the presentation renderer's.
#include "src/app/video_capture.h"

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QVariant>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/os/replacement_file.h"
#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/app/app_message_box.h"
#include "src/app/app_services.h"
#include "src/app/native_paths.h"
#include "src/app/offline_job_host.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "tamiro.pb.h"

namespace kestrix {

QString VideoCapture::automaticVideoName(const QString& sceneFile, const QDateTime& now) {
    QString base = sceneFile;
    if (base.endsWith(QLatin1String(".tsscene"), Qt::CaseInsensitive)) base.chop(8);
    if (base.isEmpty()) base = "Kestrix";
    return base + now.toString("_yy-MM-dd_HH-mm-ss-zzz") + ".mp4";
}

int32_t VideoCapture::videoFrameRateMilli(double fps) {
    // Rounded, not truncated: 29.97 held as a float is a hair below 29.97.
    const double milli = fps * 1000.0;
    if (!std::isfinite(milli) || milli < 0.5 || milli > 2.0e9) return 0;
    return static_cast<int32_t>(std::lround(milli));
}

namespace {

// Why the video's file cannot be written (empty: it can), found without losing anything: an
// existing file is opened without truncation, a new one is created and removed again (the
// recording writes beside it and takes the name only when it is complete).
QString videoFileRefusal(const QString& fileName) {
    if (fileName.isEmpty()) return QStringLiteral("Cannot write the video: it has no file name");
    QFile file(fileName);
    const bool createdHere = !file.exists();
    const bool ok = file.open(createdHere ? QIODevice::WriteOnly : QIODevice::WriteOnly | QIODevice::Append);
    const QString reason = file.errorString();
    file.close();
    if (ok && createdHere) file.remove();
    if (ok) return QString();
    // The user's own words for the place, and why it refused.
    return QStringLiteral("Cannot write the video file %1: %2")
        .arg(QDir::toNativeSeparators(fileName), reason);
}

// A second name for the file, beside it and named as this process's temporaries are (so that an
// interrupted run removes it), while an ending recording replaces it; empty when none could be
// made. A hard link keeps the very file; where links are refused, a copy keeps its contents.
QString keepAside(const QString& target) {
    const QFileInfo info(target);
    const QByteArray from = pathToBytes(target);
    for (unsigned n = 0; n < 100; ++n) {
        // Far above the counts of the process's own replacements.
        const QString name = info.absolutePath() + "/." + info.fileName() +
                             QString(".%1.%2.tmp").arg(::getpid()).arg(4000000000u + n);
        const QByteArray to = pathToBytes(name);
        if (::link(from.constData(), to.constData()) == 0) return name;
        if (errno == EEXIST) continue;
        if (QFile::copy(target, name)) return name;
        return QString();
    }
    return QString();
}

void printConsoleText(const char* text) {
    std::printf("%s", text);
    std::fflush(stdout);
}

}  // namespace

bool VideoCapture::startEncoding(bool atRenderResolution, const QString& fileName, bool automaticName) {
    m_errorShown.clear();
    const QString file =
        automaticName ? automaticVideoName(m_host.sceneProps()->filenameScene(), QDateTime::currentDateTime())
                      : fileName;
    const bool existed = QFileInfo::exists(file);

    if (const QString refusal = videoFileRefusal(file); !refusal.isEmpty()) {
        if (m_host.mainWindow()) m_host.mainWindow()->stopRecordingVideo();
        logError("Video Encoding Error: %s", refusal.toUtf8().constData());
        showEncodingError(refusal);
        return false;
    }

    const bool sequence = m_host.sequenceRunning();
    double fps = 0.0;
    int preset = 0;
    bool audio = false;
    if (sequence) {
        fps = m_host.appProps()->sequenceFPS();
        preset = m_host.appProps()->sequenceVideoPreset();
    } else {
        fps = m_host.appProps()->captureVideoFramerate();
        preset = m_host.appProps()->captureVideoPreset();
        audio = m_host.appProps()->captureAudio();
    }
    // Below one frame per 1000 seconds there is no frame interval to pace by.
    const int32_t frameRateMilli = videoFrameRateMilli(fps);
    if (frameRateMilli < 1) {
        if (m_host.mainWindow() && !sequence) m_host.mainWindow()->stopRecordingVideo();
        logError("Video Encoding Error: the frame rate %g is below 0.001 frames per second", fps);
        showEncodingError(
            QString("The video frame rate must be at least 0.001 frames per second (it is %1).").arg(fps));
        return false;
    }

    if (RendererCore* core = m_host.core(); !sequence && core) {
        const QVariant hdr = core->postOption("hdr_on");
        if (hdr.isValid() && hdr.toBool() && core->setPostOption("hdr_on", false)) m_hdrSwitchedOff = true;
    }

    const QSize renderSize = m_host.renderResolution();
    const int width = atRenderResolution ? renderSize.width() : 0;
    const int height = atRenderResolution ? renderSize.height() : 0;
    logInfo("Starting video capture: %s", file.toUtf8().constData());
    QString error;
    PresentationRenderer* renderer = m_host.renderer();
    const bool started =
        renderer && renderer->startVideoRecording(file, width, height, preset, frameRateMilli, audio, error);
    if (!renderer) error = "no renderer";
    if (!started && error.isEmpty()) error = "the encoder did not start";
    if (!started) {
        logError("Cannot write video file %s: %s", file.toUtf8().constData(), error.toUtf8().constData());
        showEncodingError(error);
        // Nothing is recording: the display's HDR comes back.
        restoreHdrAfterEncoding();
        if (m_host.mainWindow() && !sequence) m_host.mainWindow()->stopRecordingVideo();
        return false;
    }

    m_viewportFile = sequence ? QString() : file;
    m_pauseFollowed = false;
    m_sequenceFile = sequence ? file : QString();
    m_sequenceFileExisted = existed;
    m_sequenceFrames = 0;
    m_frameInterval = static_cast<int32_t>(1000000000LL / frameRateMilli);
    startVideoPacing(m_frameInterval);
    if (FeaturesUsed* f = m_host.telemetry().markFeatures()) {
        f->set_record_video(true);
        if (audio) f->set_record_audio(true);
    }
    return true;
}

bool VideoCapture::finishEncoding() {
    const bool viewport = !m_viewportFile.isEmpty();
    m_viewportFile.clear();
    m_pauseFollowed = false;
    const QString sequenceFile = std::exchange(m_sequenceFile, QString());
    PresentationRenderer* renderer = m_host.renderer();
    bool written = true;
    if (renderer && renderer->videoRecording()) {
        // A sequence's video without a frame: the end would put an unplayable file under the
        // name, over what it held before the job.
        const bool frameless = !sequenceFile.isEmpty() && m_sequenceFrames == 0;
        // Where the video goes: a link's target.
        const QString target = frameless ? QFileInfo(sequenceFile).absoluteFilePath() : QString();
        const QString canonical = QFileInfo(target).canonicalFilePath();
        const QString older =
            frameless && m_sequenceFileExisted && !canonical.isEmpty() ? keepAside(canonical) : QString();
        logInfo("Ending video capture");
        QString error;
        written = renderer->endVideoRecording(error);
        if (frameless && written) {
            const QByteArray name = (canonical.isEmpty() ? target : canonical).toUtf8();
            if (!older.isEmpty()) {
                if (::rename(pathToBytes(older).constData(), pathToBytes(canonical).constData()) == 0)
                    logWarning("The video %s got no frame: the file keeps what it held before",
                               name.constData());
                else
                    logError("The video %s got no frame, and the file it held before could not be put back",
                             name.constData());
            } else if (m_sequenceFileExisted) {
                logError("The video %s got no frame, and the file it held before could not be kept",
                         name.constData());
            } else if (QFile::remove(target)) {
                logWarning("The video %s got no frame and is removed", name.constData());
            }
        }
        if (!older.isEmpty()) QFile::remove(older);
        // The recorder has logged the reason.
        if (!written)
            showEncodingError(error.isEmpty() ? QString("the video file was not closed cleanly") : error);
    } else if (viewport && renderer && !renderer->lastVideoError().isEmpty()) {
        // The renderer ended it (its encoder failed) and its file was not written: said, not lost
        // silently.
        written = false;
        showEncodingError(renderer->lastVideoError());
    }
    // Also after a recording that the renderer ended itself (its encoder failed).
    restoreHdrAfterEncoding();
    // The window stops showing a recording that the application ended (a scene's close).
    if (viewport && m_host.mainWindow()) m_host.mainWindow()->stopRecordingVideo();
    return written;
}

void VideoCapture::finishInterruptedRecording(const char* name) {
    if (m_viewportFile.isEmpty()) return;
    const QByteArray file = m_viewportFile.toUtf8();
    m_viewportFile.clear();
    PresentationRenderer* renderer = m_host.renderer();
    QString error;
    // The program ends next: no message box may hold it, the log says how the file ended.
    const bool finished = renderer && renderer->videoRecording() && renderer->endVideoRecording(error);
    const int removed = kxos::removeTemporariesOf(file.constData(), ::getpid());
    if (finished)
        logWarning("Viewport recording interrupted by %s: the video %s was finished", name, file.constData());
    else if (renderer && !error.isEmpty())
        logError("Viewport recording interrupted by %s: %s", name, error.toUtf8().constData());
    else if (removed > 0)
        logWarning("Viewport recording interrupted by %s: %d unfinished file(s) of %s removed", name, removed,
                   file.constData());
}

void VideoCapture::restoreHdrAfterEncoding() {
    if (!m_hdrSwitchedOff) return;
    m_hdrSwitchedOff = false;
    if (RendererCore* core = m_host.core()) core->setPostOption("hdr_on", true);
}

bool VideoCapture::recordVideoFrame() {
    PresentationRenderer* renderer = m_host.renderer();
    RendererCore* core = m_host.core();
    if (!renderer || !core) return false;
    const QSize size = m_host.appProps()->snapshotRes();
    std::vector<uint8_t> image(static_cast<size_t>(size.width()) * static_cast<size_t>(size.height()) * 4);
    QString error = "the frame's image could not be read";
    if (!image.empty() && core->copyFinalImage(image.data(), size.width(), size.height()) &&
        renderer->recordVideoFrame(image.data(), size.width(), size.height(), 1, error)) {
        if (!m_sequenceFile.isEmpty()) ++m_sequenceFrames;
        return true;
    }
    logError("Video Encoding Error: %s", error.toUtf8().constData());
    showEncodingError(error);
    return false;
}

void VideoCapture::showEncodingError(const QString& error) {
    // A failed write stops the recording's frames and then its end with the same reason.
    if (error.isEmpty() || error == m_errorShown) return;
    m_errorShown = error;
    if (consoleMode)
        printConsoleText(QString("ERROR: Video Encoding Error: %1\n").arg(error).toUtf8().constData());
    else
        showAppMessageBox(m_host.mainWindow() ? m_host.mainWindow()->window() : nullptr,
                          "Video Encoding Error", error, kButtonOk, AppMessageKind::Alert);
}

int VideoCapture::videoFramesDue(int64_t nowUs, int64_t& dueUs, int periodUs, int& lagUs) {
    if (periodUs <= 0) return 0;
    int count = 0;
    while (nowUs > dueUs) {
        ++count;
        lagUs = int(nowUs - dueUs);
        dueUs += periodUs;
    }
    return count;
}

void VideoCapture::startVideoPacing(int periodUs) {
    m_videoPeriodUs = periodUs;
    m_videoLagUs = 0;
    m_paced = false;
    m_videoClock.restart(2);
    // The first frame is due at once.
    m_videoDueUs = -1;
    m_heldLeadUs = kNoLead;
}

void VideoCapture::followPause(bool paused) {
    if (paused == m_pauseFollowed) return;
    PresentationRenderer* renderer = m_host.renderer();
    if (paused && (!renderer || !renderer->videoRecording())) return;
    m_pauseFollowed = paused;
    if (!paused) resumeVideoPacing();
    if (renderer) renderer->holdVideoSound(paused);
}

void VideoCapture::holdSoundWithPicture() {
    PresentationRenderer* renderer = m_host.renderer();
    if (!renderer || !renderer->videoRecording()) return;
    m_heldLeadUs = m_videoDueUs - int64_t(m_videoClock.elapsed(2));
    renderer->holdVideoSound(true);
}

void VideoCapture::resumeVideoPacing() {
    if (m_videoPeriodUs <= 0) return;
    const int64_t now = int64_t(m_videoClock.elapsed(2));
    // Picture and sound go on as far apart as they were held: a whole interval would add up to
    // a frame of sound with every pause.
    if (m_heldLeadUs != kNoLead) {
        m_videoDueUs = now + m_heldLeadUs;
        m_heldLeadUs = kNoLead;
        return;
    }
    // As at its start (due -1: a frame at once), a frame falls due on each whole interval.
    m_videoDueUs = now - now % m_videoPeriodUs + m_videoPeriodUs - 1;
}

}  // namespace kestrix
