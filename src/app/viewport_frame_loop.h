// The interactive frame loop: what the idle tick does besides draining the task queue, and the
// state one viewport frame leaves for the next (playback's clock, the frame counts, the wrapper
// size last seen, the error and idle flags shown, the timers that pace the statistics and a
// job's presents).
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "sdkutils/base/timers_locks.h"
#include "src/outputs/render_statistics.h"

namespace kestrix {

class TamiroApp;

class ViewportFrameLoop {
public:
    explicit ViewportFrameLoop(TamiroApp& app) : m_app(app) {}
    ViewportFrameLoop(const ViewportFrameLoop&) = delete;
    ViewportFrameLoop& operator=(const ViewportFrameLoop&) = delete;

    // One idle tick: the task queue, the live-link connection, then a material preview, a
    // short sleep while paused or one viewport frame, and the regression test run's step. In
    // the window, a frame before that still runs sends the tick back to the event loop first.
    void runIdleTick();
    // The last tick found nothing to render: the start-up scene, empty and never loaded, or a
    // view unchanged at its sample limit, with no job, playback or recording that wants frames.
    bool idle() const { return m_idle; }
    // One viewport frame: its RenderFrameResult.
    int renderFrame();

    uint64_t viewportFrameCount() const { return m_viewportFrames; }
    // Time since the last viewport frame restarts from now.
    void restartFrameTimer() { m_frameTimer.restart(1); }
    // Restarted by every resolution change that reaches the core.
    const TsUtils::HighResTimer& framePacingTimer() const { return m_frameTimer; }

    // Playback of the timeline: advanced by the wall time between viewport frames.
    void setPlaying(bool on);
    bool playing() const { return m_playing; }
    // Rendered viewport frames since the scene was loaded (a load restarts the count).
    uint64_t framesSinceLoad() const { return m_framesSinceLoad; }
    void resetFramesSinceLoad() {
        m_framesSinceLoad = 0;
        m_sceneLoaded = true;
        m_missingTextures.clear();
        m_missingTexturesLine.clear();
        m_missingTexturesBehind = false;
    }
    // The previous frame ended in a GPU-memory error (3 or 4); a load clears it.
    bool renderErrorShown() const { return m_renderError; }
    void clearRenderError() { m_renderError = false; }
    // The video frames the last viewport frame delivered.
    int lastVideoFramesDue() const { return m_lastVideoFrames; }
    // Before a viewport recording ends or pauses: the frames due since the last viewport frame,
    // with the image shown, so that the video lasts until the stop and one stopped at once (or
    // while paused) still holds a frame; the sound is held where they are counted, so that it
    // ends with them. A failure is logged; the end reports the file's.
    void recordVideoFramesUntilNow();
    // A pause of rendering, or a job taking the viewport over, while the viewport records: the
    // frames due until it, then the picture and the sound held for it. Nothing when the
    // recording already holds them.
    void holdVideoForPause();
    // A final render running beside a viewport recording: it holds the recording until its end.
    bool finalRenderHoldsRecording();
    // The sample limit the last viewport frame rendered with (0 none).
    int lastSampleLimit() const { return m_lastSampleLimit; }
    // NEBX_UNLOCK_IMGUI, read once: the overlay may take the viewport's input.
    bool overlayUnlocked();

    // The figures last shown, by the frames and while a scene loads.
    nebx::RenderStatistics& statistics() { return m_statistics; }
    // From the end of one idle tick to the start of the next: a load's progress then runs the
    // event loop without timers, so that no idle tick runs inside the load.
    bool progressEventsSuppressed() const { return m_suppressProgressEvents; }

    // Reloads the scene after the user turned safe GPU allocations off (File > Reload).
    std::function<void()> reloadSceneHook;

private:
    void setSkipDenoising(bool skip);
    // The status line of the textures the scene's paths did not find, gathered since the load.
    void tellMissingTextures();
    // Only the core's empty start-up scene, its first frames shown: nothing was asked for.
    bool onlyStartupScene();
    // Something besides the view wants frames though the view is still.
    bool framesWanted();
    // Whether the frame submitted last has run, after a short wait for it; false sends the tick
    // back to the event loop until it has. Always true when the tick is not the timer's.
    bool previousFrameDone();
    // The image shown as `frames` video frames of a viewport recording; false when it was not
    // recorded, with the reason in error.
    bool recordViewportVideoFrames(int frames, QString& error);

    TamiroApp& m_app;
    bool m_playing = false;
    TsUtils::HighResTimer m_playClock;
    uint64_t m_framesSinceLoad = 0;
    int m_lastVideoFrames = 0;
    int m_heldVideoFrames = 0;  // due to a recording, kept for the next frame's image
    int m_lastSampleLimit = 0;
    bool m_renderError = false;
    bool m_viewportIdle = false;
    bool m_idle = false;
    bool m_sceneLoaded = false;  // a load (or a new scene) replaced the start-up scene
    QSize m_wrapperSize{-1, -1};
    TsUtils::HighResTimer m_frameTimer;
    TsUtils::HighResTimer m_statisticsTimer;  // since the status figures were last refreshed
    uint64_t m_viewportFrames = 0;
    TsUtils::HighResTimer m_jobPresentTimer;  // since a job's frame was last presented
    int m_unlockOverlay = -1;                 // NEBX_UNLOCK_IMGUI, read once
    nebx::RenderStatistics m_statistics{};
    QStringList m_missingTextures;         // the scene's, since its load, in the order found
    QString m_missingTexturesLine;         // as last shown; empty while none was
    bool m_missingTexturesBehind = false;  // names found since that line
    bool m_suppressProgressEvents = false;
};

}  // namespace kestrix
