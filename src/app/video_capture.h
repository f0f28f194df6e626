// VideoCapture: the application's video recordings, the viewport recording the user starts and
// stops and the video of an offline sequence, with the checks before a recording starts, the
// display's HDR switched off while it runs and the errors it shows. The encoder itself is the
// presentation renderer's. It reaches the application only through its host.
#pragma once

#include <QString>
#include <cstdint>

#include "sdkutils/base/timers_locks.h"

#include "src/app/host_part.h"

class QDateTime;

namespace kestrix {

class OfflineJobHost;

class VideoCapture : private HostPart<OfflineJobHost> {
public:
    using HostPart::HostPart;

    // A viewport recording (not at render resolution) or a sequence's video; false when it did
    // not start (the reason is shown under "Video Encoding Error").
    bool startEncoding(bool atRenderResolution, const QString& fileName, bool automaticName);
    // Ends the recording; false (the reason shown as for a refused start) when it did not end
    // cleanly or its file was not written whole. True without a recording. A sequence's video
    // that got no frame is no video: the file it made goes, a file the name held before keeps
    // its contents.
    bool finishEncoding();
    // The frame a sequence job just saved into the running video; false (reported) when it was
    // not recorded.
    bool recordVideoFrame();
    // The recorder's text under "Video Encoding Error" (standard output in console mode); the
    // text last shown is not shown again until the next recording starts.
    void showEncodingError(const QString& error);
    // An interrupt (SIGINT, SIGTERM, SIGHUP) or another end of the program while the viewport
    // records: the recording ends as at a stop, its file whole and under its name, without
    // asking anything; what the end could not finish goes (this process's temporaries beside
    // it). A sequence's video is the job's to remove. cause is named in the log ("by <cause>").
    void finishInterruptedRecording(const char* cause);
    // The file of the viewport recording running (empty: none).
    const QString& viewportVideoFile() const { return m_viewportFile; }

    // The scene file without ".tsscene" (or "Kestrix"), the date and time, ".mp4".
    static QString automaticVideoName(const QString& sceneFile, const QDateTime& now);
    // The encoder's frame rate in frames per 1000 seconds; 0 for rates it cannot pace.
    static int32_t videoFrameRateMilli(double fps);
    bool hdrSwitchedOffForVideo() const { return m_hdrSwitchedOff; }
    int32_t videoFrameInterval() const { return m_frameInterval; }

    // Real-time pacing of a viewport recording: the first video frame is due now, then one per
    // period (microseconds).
    void startVideoPacing(int periodUs);
    // The viewport frames have asked for video frames since the pacing started.
    bool pacedByViewport() const { return m_paced; }
    // Leaving a pause: the recording goes on at its own pace, instead of catching up on the
    // frames of the pause: from where the sound was held, else from the next whole interval.
    void resumeVideoPacing();
    // The picture's last frames before a pause or the end are counted now: the sound stops
    // here too, and after a pause the picture goes on by as much ahead of the sound as it was.
    void holdSoundWithPicture();
    // A pause of rendering (paused true) or its end while a video records: the picture leaves
    // the pause out (resumeVideoPacing), and so does the sound, which would otherwise run on
    // ahead of the picture. A repeated call changes nothing.
    void followPause(bool paused);
    bool followsPause() const { return m_pauseFollowed; }
    // The video frames due with the present viewport frame of a viewport recording: the frame
    // intervals passed since the last call.
    int videoFramesDue() {
        m_paced = true;
        return videoFramesDue(int64_t(m_videoClock.elapsed(2)), m_videoDueUs, m_videoPeriodUs, m_videoLagUs);
    }
    // The video frames due at nowUs: while now is past the due time one more frame is due and
    // the due time moves on by the period; lag is the last due frame's delay.
    static int videoFramesDue(int64_t nowUs, int64_t& dueUs, int periodUs, int& lagUs);

    // Video frames recorded into the running sequence's video.
    int sequenceVideoFrames() const { return m_sequenceFrames; }

private:
    void restoreHdrAfterEncoding();

    QString m_viewportFile;
    // The running sequence's video (empty: none), whether its name held a file at the start.
    QString m_sequenceFile;
    bool m_sequenceFileExisted = false;
    int m_sequenceFrames = 0;
    int32_t m_frameInterval = 0;    // microseconds between video frames
    bool m_hdrSwitchedOff = false;  // the recording switched "hdr_on" off
    QString m_errorShown;           // since the last start
    TsUtils::HighResTimer m_videoClock;
    int64_t m_videoDueUs = 0;
    int m_videoPeriodUs = 0;
    int m_videoLagUs = 0;
    bool m_paced = false;
    bool m_pauseFollowed = false;  // the viewport recording holds its picture and sound for a pause
    // How far the picture was ahead of the sound when the sound was held (the next frame's due
    // time less the time then); kNoLead when it was not held with the picture.
    static constexpr int64_t kNoLead = INT64_MIN;
    int64_t m_heldLeadUs = kNoLead;
};

}  // namespace kestrix
