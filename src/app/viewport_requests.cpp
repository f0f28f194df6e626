// The render size the resolution controls ask for, given to the core and the window.
#include <cstdio>
#include <string>

#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/app/app_message_box.h"
#include "src/app/app_services.h"
#include "src/app/task_info.h"
#include "src/app/render_settings_controller.h"
#include "src/app/render_settings_host.h"
#include "src/preferences/app_props.h"

namespace kestrix {

void tellBuffersRefused(AppMainWindow* window, const RendererCore& core, const char* lead) {
    // The figures and what to do, where the device's budget refused the buffers.
    const std::string reason = core.sizeRefusal();
    const std::string text = reason.empty() ? std::string(lead) + "!" : std::string(lead) + ": " + reason;
    if (consoleMode)
        std::printf("Critical Error: %s\n", text.c_str());
    else
        showAppMessageBox(window ? window->window() : nullptr, "Critical Error", QString::fromStdString(text),
                          kButtonOk, AppMessageKind::Alert);
}

void RenderSettingsController::requestResolution(int width, int height, bool offline, uint32_t elementFlags,
                                                 int numMattes, const nebx::DenoiserMode* denoiserMode) {
    // A running job keeps its own size and outputs: an interactive request (the size fields,
    // the filter, a camera's transition, a host) waits for its end, which puts it back.
    if (!offline && m_host.keepInteractiveSize(width, height)) return;
    const int mode = denoiserMode ? int(*denoiserMode) : -1;
    changeResolution(width, height, offline, elementFlags, numMattes, denoiserMode ? &mode : nullptr, true);
}

bool RenderSettingsController::changeResolution(int width, int height, bool offline, uint32_t elementFlags,
                                                int matteCount, const int* denoiserMode, bool showRefusal) {
    // A size without area is no request (the controls never make one; a caller might).
    if (width <= 0 || height <= 0) return false;
    m_pendingResolution = {offline, elementFlags, matteCount, denoiserMode ? *denoiserMode : -1};
    AppMainWindow* window = m_host.mainWindow();
    AppProps* appProps = m_host.appProps();
    RendererCore* core = m_host.core();
    if (QSize(width, height) != m_requestedResolution) {
        m_requestedResolution = QSize(width, height);
        if (window) window->showResolutionRequest(width, height);
    }
    const bool upscale = !offline && appProps && appProps->upscaleInteractive();
    const QSize fitted = fitRenderResolution(width, height, offline, false);
    if (window) window->updateResolutionFilterButton();
    // Leaving the offline settings always reaches the core, also at the same size.
    if (fitted == renderResolution() && !offline && !m_host.offlineSettingsActive() &&
        (!core || core->upscaling() == upscale))
        return true;
    if (core) {
        RendererCore::ResolutionRequest r;
        r.width = fitted.width();
        r.height = fitted.height();
        r.upscale = upscale;
        r.offline = offline;
        r.denoiserMode = denoiserMode ? *denoiserMode : chooseDenoiserMode(offline);
        const OfflineRenderTaskInfo& job = m_host.currentOfflineJob();
        if (offline && appProps) {
            r.denoiserDisabled = !appProps->snapshotDenoise();
            r.temporalDenoising = job.isRunning() && job.isSequence() && job.hasFrameAfterCurrent() &&
                                  appProps->snapshotTemporal() && appProps->snapshotDenoiserType() == 0;
            r.lightCacheDisabled = !appProps->snapshotLightCache();
        }
        r.elementFlags = elementFlags;
        r.matteCount = matteCount;
        if (!core->changeResolution(r)) {
            // The buffers of the previous size stay, and so does that size: the same request
            // again tries once more.
            logError("ERROR: The render size %d x %d could not be allocated.", r.width, r.height);
            if (showRefusal)
                tellBuffersRefused(window, *core, "Not enough memory to change render resolution");
            return false;
        }
    }
    m_renderWidth = fitted.width();
    m_renderHeight = fitted.height();
    if (window) window->setRenderResolution(fitted.width(), fitted.height());
    m_host.restartFrameTimer();
    return true;
}

}  // namespace kestrix
