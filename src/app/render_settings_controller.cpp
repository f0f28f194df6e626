// The render settings the user's choices decide: the size rendered for a request under the
// resolution filter and the interactive range, the denoiser a render uses and the timeline's
// playback size.
#include "src/app/render_settings_controller.h"

#include <algorithm>

#include "sdkutils/log/log.h"
#include "src/animation/viewport_navigation_controller.h"
#include "src/app/app_services.h"
#include "src/app/render_settings_host.h"
#include "src/preferences/app_props.h"

namespace kestrix {

namespace {

// The info line of fitRenderResolution spells these two limits out in its text, so a change here
// needs one there.
constexpr int kInteractiveMin = 128;
constexpr int kInteractiveMax = 4096;

}  // namespace

RenderSettingsController::RenderSettingsController(RenderSettingsHost& host) : HostPart(host) {}

// Defined here, where ViewportNavigationController is a complete type: the header only declares
// it, and the unique_ptr member needs the full type to delete it.
RenderSettingsController::~RenderSettingsController() = default;

QSize RenderSettingsController::fitResolution(QSize request, int filter, QSize viewport, QSize& beforeRange) {
    beforeRange = request;
    int width = request.width(), height = request.height();
    // Returns before the division by the height; beforeRange already equals the request, so the
    // caller sees no change by the range.
    if (width <= 0 || height <= 0) return request;
    const double aspect = double(width) / double(height);
    if (filter >= 0 && filter <= 2) {
        static const double kShare[3] = {0.25, 0.5, 1.0};
        width = int(double(width) * kShare[filter] + 0.5);
        height = int(double(height) * kShare[filter] + 0.5);
    } else if (viewport.width() > 0 && viewport.height() > 0) {
        // Any filter other than 0 to 4, negative ones included, takes the whole viewport.
        const double share = filter == 3 ? 0.25 : filter == 4 ? 0.5 : 1.0;
        const double vw = double(viewport.width()) * share, vh = double(viewport.height()) * share;
        const double rw = vw / double(width), rh = vh / double(height);
        // The side with the smaller ratio decides, and a request that fits on both sides is never
        // enlarged. 3840x2160 in 1920x1000 has ratios 0.5 and 0.463, so the height becomes 1000
        // and the width 1777, cut down to stay inside the viewport.
        const bool byHeight = (rh < 1.0 && rw >= 1.0) || (rh < 1.0 && rw < 1.0 && rh <= rw);
        const bool byWidth = !byHeight && rw < 1.0;
        if (byHeight) {
            height = int(vh);
            width = int(vh * aspect);
        } else if (byWidth) {
            width = int(vw);
            height = int(vw / aspect);
        }
    }
    beforeRange = QSize(width, height);
    // The longer side goes to the limit and the other follows the aspect, which gives way only at
    // the opposite limit: 8000x100 would become 4096x51 and ends as 4096x128.
    if (width > kInteractiveMax || height > kInteractiveMax) {
        if (width > height) {
            width = kInteractiveMax;
            height = std::max(kInteractiveMin, int(double(kInteractiveMax) / aspect));
        } else {
            height = kInteractiveMax;
            width = std::max(kInteractiveMin, int(aspect * double(kInteractiveMax)));
        }
    } else if (width < kInteractiveMin || height < kInteractiveMin) {
        // Uses the request's aspect, not that of the truncated size: 1920x1080 fitted to 100x56
        // rises to 227x128, where 100/56 would give 228.
        if (width < height) {
            width = kInteractiveMin;
            height = std::min(kInteractiveMax, int(double(kInteractiveMin) / aspect));
        } else {
            height = kInteractiveMin;
            width = std::min(kInteractiveMax, int(aspect * double(kInteractiveMin)));
        }
    }
    return QSize(width, height);
}

QSize RenderSettingsController::fitRenderResolution(int width, int height, bool offline, bool quiet) const {
    if (offline) return QSize(width, height);
    const AppProps* appProps = m_host.appProps();
    const int filter = appProps ? appProps->resolutionFilter() : kResolutionViewportFull;
    QSize fitted;
    const QSize room =
        m_viewportRoom.width() > 0 && m_viewportRoom.height() > 0 ? m_viewportRoom : viewportSize();
    const QSize size = fitResolution(QSize(width, height), filter, room, fitted);
    // Compared with the size after the filter, so that a reduction by the filter alone is not
    // reported.
    if (size != fitted && !quiet)
        logInfo(
            "Resolution %d x %d is outside the interactive resolution range (128-4096). Viewport render "
            "resolution of %d x %d is used instead.",
            fitted.width(), fitted.height(), size.width(), size.height());
    return size;
}

int RenderSettingsController::chooseDenoiserMode(bool offline) const {
    int mode = 1;
    const AppProps* appProps = m_host.appProps();
    if (appProps) mode = offline ? appProps->snapshotDenoiserType() : appProps->denoiserChoice();
    // Without a core neither denoiser counts as there.
    RendererCore* core = m_host.core();
    const bool intel =
        core && core->intelDenoiserAvailable() && (offline || core->intelDenoiserInteractive());
    const bool nvidia = core && core->nvidiaDenoiserAvailable();
    // Must come before the checks below: with neither denoiser, 3 first becomes 0 and then 1, and
    // 4 becomes 2 and then 1. Mode 1 passes through unchanged on every machine.
    if (!intel) {
        if (mode == 3) mode = 0;
        if (mode == 4) mode = 2;
    }
    if (nvidia) return mode;
    if (mode == 0) return intel ? 3 : 1;
    if (mode == 2) return intel ? 4 : 1;
    return mode;
}

void RenderSettingsController::repeatResolutionRequest() {
    // A copy, so that the arguments hold even when the request replaces the member. A stored mode
    // of -1 is passed as null, which has the mode chosen again from the present preferences.
    const PendingResolution p = m_pendingResolution;
    const auto mode = nebx::DenoiserMode(p.denoiserMode);
    requestResolution(m_requestedResolution.width(), m_requestedResolution.height(), p.offline,
                      p.elementFlags, p.matteCount, p.denoiserMode != -1 ? &mode : nullptr);
}

void RenderSettingsController::timelineResolutionChanged(int width, int height, bool fromConfig) {
    m_playbackResolution = QSize(width, height);
    if (fromConfig) {
        if (AppMainWindow* window = m_host.mainWindow()) window->showTimelineResolution(width, height);
        return;
    }
    applyPendingResolution();
}

}  // namespace kestrix
