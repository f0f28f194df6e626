// The window's side of high-quality renders: the render setup dialog (render_setup_window.cpp),
// the progress dialog of the running job (render_progress_window.cpp) and the render elements
// dialog's matte lists (render_elements_window.cpp).
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AppProps;
class QListWidgetItem;
class SceneProps;

namespace kestrix {

class RendererCore;
class RenderSetupApp;
class RenderSetupWindow;
class AppWindowHost;
class TamiroQMainWindow;
class TamiroRenderProgressDialog;
class TamiroRenderStartDialog;
class TamiroSceneStatsDialog;

// Makes the render setup dialog with the window and opens it from the menu or for an external
// request; makes the progress dialog on the first job and drives it from the application's
// reports, and writes the last job's line of the scene statistics. Not a widget: it keeps the
// window's dialogs, which are the window's children.
class RenderSetupCompanion : public QObject {
    Q_OBJECT

public:
    RenderSetupCompanion(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps,
                         SceneProps* sceneProps, TamiroSceneStatsDialog* stats);
    ~RenderSetupCompanion() override;

    void setCore(RendererCore* core) { m_core = core; }

    // ---- The render setup dialog (render_setup_window.cpp)
    TamiroRenderStartDialog* dialog() const { return m_renderSetup; }
    // With the scene's animation range.
    void openFromMenu();
    void onDialogStartOffline(int firstFrame, int lastFrame, double fps, bool fromExternalAppRequest);
    // Scene end: the dialog's queue and its widgets go, and the render elements dialog's
    // MultiMattes and item lists.
    void clearRenderQueue();
    // The running core's estimate for the dialog: pixel buffers, denoiser, light cache (bytes).
    std::array<int64_t, 3> renderSetupMemory(int width, int height, bool useDenoiser, bool useLightCache,
                                             uint32_t elementFlags, int numMattes);
    // The dialog's memory figures for a request (0: the current render size): the total, the
    // second and the third byte count it shows.
    struct MemoryFigures {
        uint64_t total = 0, second = 0, third = 0;
    };
    MemoryFigures requestMemoryRequirements(int width, int height, bool useDenoiser, bool useLightCache,
                                            bool temporal, int elementFlags, int numMattes);
    // A cancelled render set-up: rendering resumes unless something else still pauses it.
    void resumeAfterRenderSetup();

    // ---- The progress dialog (render_progress_window.cpp): made on the first job and kept.
    TamiroRenderProgressDialog* progressDialog() const { return m_progressDialog; }
    void beginSnapshotSequence(int numFrames, int queueJob = 0, int queueJobs = 0);
    void updateSnapshotProgress(int frame, int samples, int maxSamples);
    // A still that could not be saved (saved false) says so, and why (failure, when the writer
    // said), and stays in the status bar.
    void endSnapshot(const QString& fileName, float secondsElapsedRender, float secondsElapsedWrite,
                     int frameNumber, int totalFrames, bool aborted, bool saved = true,
                     const QString& failure = QString());
    void endSequence(float secondsElapsed, int frameNumber, int totalFrames, bool aborted);

    // ---- The render elements dialog's matte lists (render_elements_window.cpp)
    // The objects of the scene graph and the scene's materials as matte list items.
    void collectMatteObjectItems(std::vector<QListWidgetItem*>& items);
    void collectMatteMaterialItems(std::vector<QListWidgetItem*>& items);
    // The material browser's items, once it exists; until then the scene's materials.
    std::function<void(std::vector<QListWidgetItem*>& items)> collectMatteMaterials;
    void onFetchMatteLists();

private:
    // Accepts the progress dialog when it is shown: the job ended.
    void closeProgressDialog();

    TamiroQMainWindow& m_window;
    AppWindowHost* m_app;
    AppProps* m_appProps;
    SceneProps* m_sceneProps;
    TamiroSceneStatsDialog* m_stats;
    RendererCore* m_core = nullptr;
    TamiroRenderStartDialog* m_renderSetup = nullptr;
    std::unique_ptr<RenderSetupApp> m_renderSetupApp;
    std::unique_ptr<RenderSetupWindow> m_renderSetupWindow;
    TamiroRenderProgressDialog* m_progressDialog = nullptr;
};

}  // namespace kestrix
