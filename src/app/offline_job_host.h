// What the offline jobs and the video capture need of the application: the property objects,
// the main window, the renderer and its core, the timeline, the services and the log; the
// application's state, lock and pauses; the loaded scene's figures; and the few things the jobs
// ask it to do (resolution changes, the task queue, scene loads for the test runs, the video).
// The application implements it; the job controller and the recording reach nothing else of it.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <cstdint>
#include <mutex>
#include <vector>

#include "src/app/app_holdings.h"

class AppProps;
class SceneProps;

namespace nebx {
struct AppTimeline;
struct RenderStatistics;
}  // namespace nebx

namespace kestrix {

class AppMainWindow;
class PresentationRenderer;
class RendererCore;
class TamiroTelemetry;
struct AppServices;
struct ApplicationLogSink;
class LiveLinkMonitor;
struct LiveLinkInfo;

class OfflineJobHost : public AppHoldings {
public:
    // The user's pause bit of pauseFlags.
    static constexpr uint32_t kUserPause = 1;

    // ---- What the application holds besides its AppHoldings. The renderer may be null as the
    // core may.
    virtual PresentationRenderer* renderer() const = 0;
    virtual nebx::AppTimeline* timeline() const = 0;
    virtual const AppServices& services() const = 0;
    virtual ApplicationLogSink& log() = 0;
    virtual TamiroTelemetry& telemetry() = 0;
    // The application lock, recursive for its owner; a job lets go of it while it writes files.
    virtual std::recursive_mutex& appLock() = 0;

    // ---- The application's state
    // Interactive rendering, paused or not: a job may start.
    virtual bool renderingInteractive() const = 0;
    // A job renders (paused by the user or not); then interactive rendering again.
    virtual void setRenderingOffline(bool paused) = 0;
    virtual void setRenderingInteractive() = 0;
    virtual uint32_t pauseFlags() const = 0;
    virtual void setPauseFlags(uint32_t flags) = 0;
    virtual bool playing() const = 0;
    virtual void onToggleAnimation(bool play) = 0;
    virtual LiveLinkInfo liveLinkInfo() const = 0;
    // The live link's servers as the live-link controller reads them; null without servers.
    virtual LiveLinkMonitor* liveLinkMonitor() const = 0;
    virtual QSize requestedResolution() const = 0;
    virtual QSize renderResolution() const = 0;
    // The elements of a job that names none: the settings file's.
    virtual uint32_t snapshotElementMask() const = 0;
    // The files a job reads, and the last load's seconds.
    virtual const std::vector<QByteArray>& jobInputs() const = 0;
    virtual double loadSeconds() const = 0;
    // The figures last shown (the test runs read and reset them).
    virtual nebx::RenderStatistics& statistics() = 0;

    // ---- What the jobs ask of the application
    virtual int chooseDenoiserMode(bool offline) const = 0;
    // The resolution change of the application, with the denoiser mode chosen for it.
    virtual bool changeResolution(int width, int height, bool offline, uint32_t elementFlags, int matteCount,
                                  bool showRefusal) = 0;
    // A failed job run drops the jobs still queued.
    virtual void clearTasks() = 0;
    // The closing job run: the idle timer no longer ticks the application.
    virtual void stopIdleTick() = 0;
    // The test runs' scenes and scene-changes files.
    virtual bool loadScene(const QString& rootFile, const QString& configFile, int mode) = 0;
    virtual bool loadConfig(const QString& path, bool openRoot, bool withCameras) = 0;
    // A sequence's video at render resolution; false when it did not start (the reason shown).
    virtual bool startSequenceVideo(const QString& file) = 0;
    // Ends a recording; false when its file was not written whole. True without one.
    virtual bool finishVideo() = 0;
    // The frame just saved into the running video; false (reported) when it was not recorded.
    virtual bool recordVideoFrame() = 0;
    // A job takes the viewport over: a viewport recording leaves it out as it leaves a pause
    // out, its frames due until now recorded with the image shown before its sound is held.
    virtual void holdViewportRecording() = 0;

    // ---- What the video capture asks of the application
    // A sequence job renders: a recording started now is its video.
    virtual bool sequenceRunning() const = 0;
};

}  // namespace kestrix
