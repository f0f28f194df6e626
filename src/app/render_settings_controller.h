// The render settings the user's choices decide: the size asked for, fitted under the resolution
// filter and the interactive range and given to the core, the viewport's size, the timeline's
// playback size, the denoiser a render uses, and the viewport's mouse navigation kept in step
// with the navigation preferences. The application owns one; it reaches the rest through its
// host (render_settings_host.h).
#pragma once

#include <QSize>
#include <cstdint>
#include <memory>

#include "src/app/host_part.h"

class QWidget;

namespace nebx {
class ViewportNavigationController;
enum DenoiserMode : int32_t;
}  // namespace nebx

namespace kestrix {

class AppMainWindow;
class RenderSettingsHost;
class RendererCore;

// Tells the user that the core refused the buffers of a change and kept those it had: lead,
// then the size, what it needs and what to do where the device's budget refused it. A box, or
// a line on standard output in console mode.
void tellBuffersRefused(AppMainWindow* window, const RendererCore& core, const char* lead);

// The render size's share of the request (0 to 2: 25, 50, 100 %) or of the largest size of the
// request's aspect inside the viewport (3 to 5).
enum ResolutionFilter : int32_t {
    kResolutionQuarter = 0,
    kResolutionHalf = 1,
    kResolutionFull = 2,
    kResolutionViewportQuarter = 3,
    kResolutionViewportHalf = 4,
    kResolutionViewportFull = 5,
};

class RenderSettingsController : private HostPart<RenderSettingsHost> {
public:
    explicit RenderSettingsController(RenderSettingsHost& host);
    ~RenderSettingsController();

    // ---- The render size (viewport_requests.cpp)
    QSize requestedResolution() const { return m_requestedResolution; }
    QSize renderResolution() const { return QSize(m_renderWidth, m_renderHeight); }
    // The size the start-up renders at before the first request.
    void setRenderResolution(int width, int height) {
        m_renderWidth = width;
        m_renderHeight = height;
    }
    // The viewport's drawable size, told by the viewport on every resize.
    void setViewportSize(int width, int height) {
        m_viewportWidth = width;
        m_viewportHeight = height;
    }
    QSize viewportSize() const { return QSize(m_viewportWidth, m_viewportHeight); }
    // The room the viewport may take (its wrapper less the frame), told by the frame loop. A
    // request is fitted into it once known: the viewport takes the aspect of the size fitted, so
    // after a size of another aspect its own size would fit the next request to the old aspect.
    void setViewportRoom(int width, int height) { m_viewportRoom = QSize(width, height); }
    // A render size asked for (by the resolution controls: offline false, no elements, no
    // mattes, no denoiser mode: one is chosen): stored and shown in the controls, fitted
    // (fitRenderResolution), given to the core with the render settings and to the window. An
    // interactive repeat that changes nothing reaches neither; a refused one shows "Critical
    // Error" and leaves the previous size in force.
    void requestResolution(int width, int height, bool offline, uint32_t elementFlags, int numMattes,
                           const nebx::DenoiserMode* denoiserMode);
    // The pending request again at the requested size.
    void repeatResolutionRequest();
    // The resolution change; false when the core refused the buffers (the box is shown when
    // asked for, and the previous size stays in force).
    bool changeResolution(int width, int height, bool offline, uint32_t elementFlags, int matteCount,
                          const int* denoiserMode, bool showRefusal);

    // ---- Fitting, the denoiser and the playback size (render_settings_controller.cpp)
    // The size rendered for a request: an offline one as it is; else the resolution filter's
    // share of the request or of the viewport at the request's aspect, kept within 128 to 4096
    // per side (the info line says so unless quiet).
    QSize fitRenderResolution(int width, int height, bool offline, bool quiet) const;
    // The interactive fit alone, with the size before the range in beforeRange. A viewport of
    // unknown size keeps the request for the viewport filters.
    static QSize fitResolution(QSize request, int filter, QSize viewport, QSize& beforeRange);
    // The denoiser mode a render uses: the preference mapped onto the denoisers this machine has.
    int chooseDenoiserMode(bool offline) const;
    // The arguments of the last resolution change, given again when a preference changes.
    struct PendingResolution {
        bool offline = false;
        uint32_t elementFlags = 0;
        int matteCount = 0;
        int denoiserMode = -1;  // -1: chosen for each change
    };
    const PendingResolution& pendingResolution() const { return m_pendingResolution; }
    // The playback resolution the timeline asks for (0 x 0: none); applyPendingResolution
    // puts it in force.
    QSize timelineResolution() const { return m_playbackResolution; }
    void setPlaybackResolution(int width, int height) { m_playbackResolution = QSize(width, height); }
    void applyPendingResolution();
    // The timeline's playback size; from a scene-changes file it is only shown, else it is put
    // in force.
    void timelineResolutionChanged(int width, int height, bool fromConfig);
    // The filter kept in the preferences and the last request fitted again under it.
    void resolutionFilterChanged(ResolutionFilter value);

    // ---- Navigation (navigation_settings.cpp)
    // The viewport's mouse navigation, made once the core exists; kept in step with the
    // preferences' sensitivity and roll snap angle.
    void setNavigationController(std::unique_ptr<nebx::ViewportNavigationController> controller);
    nebx::ViewportNavigationController* navigationController() const { return m_navigationController.get(); }
    // Start-up, once the core and the viewport exist: the controller on the viewport with the
    // system cursor.
    void startNavigation(QWidget* viewport);
    void endNavigation();
    // fromPreferences: the preferences changed it, so the window's choice only follows.
    void navigationPresetChanged(int value, bool fromPreferences);
    void navigationPivotTypeChanged(int value);
    // The fine navigation factor (0.167 checked, 1 not) once the navigation controller exists.
    void setFineNavigation(bool checked);

private:
    int32_t m_renderWidth = 0, m_renderHeight = 0;
    int32_t m_viewportWidth = 1280, m_viewportHeight = 720;
    QSize m_viewportRoom;
    QSize m_requestedResolution{-1, -1};
    QSize m_playbackResolution{0, 0};
    PendingResolution m_pendingResolution;
    std::unique_ptr<nebx::ViewportNavigationController> m_navigationController;
    bool m_navigationPreferencesConnected = false;
};

}  // namespace kestrix
