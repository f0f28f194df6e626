// What the window's viewport, resolution controls, pause and recording actions and grid
// overlay need of the application: the renderer and its core, the render size, the pauses, the
// viewport's input and hover, the overlay, the video recording and the render setup's batch.
// Part of AppWindowHost (app_window_host.h).
#pragma once

#include <QSize>
#include <QString>
#include <QtGlobal>
#include <cstdint>

class QKeyEvent;
class QMouseEvent;
class QScreen;
class QWheelEvent;

namespace nebx {
enum DenoiserMode : int32_t;
}

namespace kestrix {

class AppMainWindow;
class PresentationRenderer;
class RendererCore;
struct GridOverlaySettings;
enum ResolutionFilter : int32_t;

class AppViewportCommands {
public:
    virtual ~AppViewportCommands() = default;

    // ---- What the application holds; null in console mode and before start-up.
    virtual PresentationRenderer* renderer() const = 0;
    virtual RendererCore* core() const = 0;
    virtual AppMainWindow* mainWindow() const = 0;
    virtual QScreen* mainWindowScreen() const = 0;

    // ---- The render size
    virtual QSize renderResolution() const = 0;
    // The viewport's drawable size, told by the viewport on every resize.
    virtual void setViewportSize(int width, int height) = 0;
    // A render size asked for, fitted and put in force (TamiroApp::onResolutionChange).
    virtual void onResolutionChange(int width, int height, bool offline, uint elementFlags, int numMattes,
                                    const nebx::DenoiserMode* denoiserMode = nullptr) = 0;
    virtual void onResolutionFilterChanged(kestrix::ResolutionFilter value) = 0;

    // ---- The pauses (TamiroApp::PauseFlags)
    virtual uint32_t pauseFlags() const = 0;
    virtual void onPauseRender(uint newPauseFlags) = 0;
    // A final render holds the viewport's scene: a job renders, or a render queue is between
    // its jobs (the next one renders what the scene is then).
    virtual bool finalRenderRuns() const = 0;

    // ---- The viewport's input, and a drag hovering over it
    virtual void onViewportKeyEvent(QKeyEvent* event) = 0;
    virtual void onViewportMouseEvent(QMouseEvent* event) = 0;
    virtual void onViewportWheelEvent(QWheelEvent* event) = 0;
    virtual void beginViewportHover() = 0;
    virtual void endViewportHover(bool dropped) = 0;

    // ---- What is drawn over the viewport: the overlay's debug window and the composition guide,
    // whose settings the window's panel writes in place and hands on with applyGridOverlay.
    virtual void setOverlayShown(bool shown) = 0;
    virtual bool overlayShown() const = 0;
    GridOverlaySettings& gridOverlay;
    virtual void applyGridOverlay() = 0;

    // ---- Recording and the render setup's batch
    // False when it did not start (the reason is shown under "Video Encoding Error").
    virtual bool startEncoding(bool useEngineResolution, const QString& fileName, bool generateFilename) = 0;
    virtual void endEncoding() = 0;
    virtual void onStartedBatchSize(int batchSize) = 0;

protected:
    explicit AppViewportCommands(GridOverlaySettings& settings) : gridOverlay(settings) {}
};

}  // namespace kestrix
