// The application's side of its offline jobs and its video capture: the host through which
// the job controller and the recording reach the application, and the slots that hand their
// work to them.
#include <QObject>
#include <QTimer>

#include "src/app/offline_job_controller.h"
#include "src/app/offline_job_host.h"
#include "src/app/tamiro_app.h"
#include "src/app/video_capture.h"

namespace kestrix {

// Adapts the application to the interface that its offline jobs and video recording call.
// makeJobHost wraps the application in an AppJobHost, whose overrides read members or pass calls
// on; the slots at the end lead the other way, from the application into the job controller and
// the capture. The host keeps nothing but a reference, so an answer reflects the application at
// the moment of the call. Pause flags cross this border as plain numbers with no translation, so
// the build stops if the two pause bits ever differ.
static_assert(OfflineJobHost::kUserPause == TamiroApp::kUserPause,
              "the jobs' pause bit is the application's");

class TamiroApp::AppJobHost final : public OfflineJobHost {
public:
    explicit AppJobHost(TamiroApp& app) : m_app(app) {}

    AppProps* appProps() const override { return m_app.m_appProps; }
    SceneProps* sceneProps() const override { return m_app.m_sceneProps; }
    AppMainWindow* mainWindow() const override { return m_app.m_mainWindow.get(); }
    PresentationRenderer* renderer() const override { return m_app.m_renderer.get(); }
    RendererCore* core() const override { return m_app.m_core.get(); }
    nebx::AppTimeline* timeline() const override { return m_app.m_timeline; }
    const AppServices& services() const override { return m_app.m_services; }
    ApplicationLogSink& log() override { return m_app.m_log; }
    TamiroTelemetry& telemetry() override { return m_app.m_telemetry; }
    std::recursive_mutex& appLock() override { return m_app.m_appLock; }

    // The paused interactive state counts too, so a caller that needs to know whether frames are
    // advancing must also look at the pause flags.
    bool renderingInteractive() const override {
        const int32_t state = m_app.state();
        return state == kStateRenderingInteractive || state == kStateRenderingInteractivePaused;
    }
    void setRenderingOffline(bool paused) override {
        m_app.setState(paused ? kStateRenderingOfflinePaused : kStateRenderingOffline);
    }
    void setRenderingInteractive() override { m_app.setState(m_app.interactiveState()); }
    uint32_t pauseFlags() const override { return m_app.m_pauseFlags; }
    // Replaces the whole mask instead of adding to it. To change one bit, a caller has to start
    // from pauseFlags() and write the result back, or the other pause reasons are lost.
    void setPauseFlags(uint32_t flags) override { m_app.m_pauseFlags = flags; }
    bool playing() const override { return m_app.m_playing; }
    void onToggleAnimation(bool play) override { m_app.onToggleAnimation(play); }
    LiveLinkInfo liveLinkInfo() const override { return m_app.liveLinkInfo(); }
    QSize requestedResolution() const override { return m_app.m_requestedResolution; }
    QSize renderResolution() const override { return m_app.renderResolution(); }
    uint32_t snapshotElementMask() const override { return m_app.m_snapshotElementMask; }
    const std::vector<QByteArray>& jobInputs() const override { return m_app.jobInputs(); }
    double loadSeconds() const override { return m_app.m_loadedScene.loadSeconds(); }
    nebx::RenderStatistics& statistics() override { return m_app.m_statistics; }

    int chooseDenoiserMode(bool offline) const override { return m_app.chooseDenoiserMode(offline); }
    bool changeResolution(int width, int height, bool offline, uint32_t elementFlags, int matteCount,
                          bool showRefusal) override {
        return m_app.changeResolution(width, height, offline, elementFlags, matteCount, nullptr, showRefusal);
    }
    void clearTasks() override { m_app.m_tasks.clear(); }
    void stopIdleTick() override {
        // With no signal and no slot named, this drops every connection from the idle timer to the
        // application. The timer itself is not stopped, and its connections to other receivers
        // stay.
        if (m_app.m_idleTimer) QObject::disconnect(m_app.m_idleTimer, nullptr, &m_app, nullptr);
    }
    bool loadScene(const QString& rootFile, const QString& configFile, int mode) override {
        return m_app.loadScene(rootFile, configFile, mode);
    }
    bool loadConfig(const QString& path, bool openRoot, bool withCameras) override {
        return m_app.loadConfig(path, openRoot, withCameras);
    }
    // The fixed arguments ask for the engine's resolution and for the file name as given, with
    // none generated.
    bool startSequenceVideo(const QString& file) override { return m_app.startEncoding(true, file, false); }
    bool finishVideo() override { return m_app.m_videoCapture.finishEncoding(); }
    bool recordVideoFrame() override { return m_app.m_videoCapture.recordVideoFrame(); }

    bool sequenceRunning() const override {
        // Both conditions matter: a running job that renders no sequence answers false, and so
        // does a sequence that is no longer running.
        const OfflineRenderTaskInfo& job = m_app.m_offlineJobs.currentOfflineJob();
        return job.isRunning() && job.isSequence();
    }
    void startVideoPacing(int periodUs) override { m_app.startVideoPacing(periodUs); }

private:
    // Not owned: the application must outlive the host.
    TamiroApp& m_app;
};

std::unique_ptr<OfflineJobHost> TamiroApp::makeJobHost() { return std::make_unique<AppJobHost>(*this); }

void TamiroApp::onOfflineRenderingCanceled() { m_offlineJobs.cancelRunningJob(); }

bool TamiroApp::startEncoding(bool useEngineResolution, const QString& fileName, bool generateFilename) {
    return m_videoCapture.startEncoding(useEngineResolution, fileName, generateFilename);
}

// The slot has no way to report the outcome, so the result is dropped on purpose; finishVideo() in
// the host makes the same call and returns it.
void TamiroApp::endEncoding() { (void)m_videoCapture.finishEncoding(); }

}  // namespace kestrix
