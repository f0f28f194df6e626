// The render size the resolution controls ask for, and the viewport's input and size.
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>

#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/app/app_message_box.h"
#include "src/app/tamiro_app.h"
#include "src/preferences/app_props.h"

namespace kestrix {

void TamiroApp::onResolutionChange(int width, int height, bool offline, uint elementFlags, int numMattes,
                                   const nebx::DenoiserMode* denoiserMode) {
    const int mode = denoiserMode ? int(*denoiserMode) : -1;
    changeResolution(width, height, offline, elementFlags, numMattes, denoiserMode ? &mode : nullptr, true);
}

bool TamiroApp::changeResolution(int width, int height, bool offline, uint32_t elementFlags, int matteCount,
                                 const int* denoiserMode, bool showRefusal) {
    // A size without area is no request (the controls never make one; a caller might).
    if (width <= 0 || height <= 0) return false;
    m_pendingResolution = {offline, elementFlags, matteCount, denoiserMode ? *denoiserMode : -1};
    if (QSize(width, height) != m_requestedResolution) {
        m_requestedResolution = QSize(width, height);
        if (m_mainWindow) m_mainWindow->showResolutionRequest(width, height);
    }
    const bool upscale = !offline && m_appProps && m_appProps->upscaleInteractive();
    const QSize fitted = fitRenderResolution(width, height, offline, false);
    if (m_mainWindow) m_mainWindow->updateResolutionFilterButton();
    // Leaving the offline settings always reaches the core, also at the same size.
    if (fitted == renderResolution() && !offline && !offlineSettingsActive() &&
        (!m_core || m_core->upscaling() == upscale))
        return true;
    if (m_core) {
        RendererCore::ResolutionRequest r;
        r.width = fitted.width();
        r.height = fitted.height();
        r.upscale = upscale;
        r.offline = offline;
        r.denoiserMode = denoiserMode ? *denoiserMode : chooseDenoiserMode(offline);
        const OfflineRenderTaskInfo& job = m_currentOfflineJob;
        if (offline && m_appProps) {
            r.denoiserDisabled = !m_appProps->snapshotDenoise();
            r.temporalDenoising = job.isRunning() && job.isSequence() && job.currentFrame < job.endFrame &&
                                  m_appProps->snapshotTemporal() && m_appProps->snapshotDenoiserType() == 0;
            r.lightCacheDisabled = !m_appProps->snapshotLightCache();
        }
        r.elementFlags = elementFlags;
        r.matteCount = matteCount;
        if (!m_core->changeResolution(r)) {
            // The buffers of the previous size stay, and so does that size: the same request
            // again tries once more.
            logError("ERROR: The render size %d x %d could not be allocated.", r.width, r.height);
            if (showRefusal) {
                if (consoleMode)
                    std::printf("Critical Error: Not enough memory to change render resolution!\n");
                else
                    showAppMessageBox(m_mainWindow ? m_mainWindow->window() : nullptr, "Critical Error",
                                      "Not enough memory to change render resolution!", kButtonOk,
                                      AppMessageKind::Alert);
            }
            return false;
        }
    }
    m_renderWidth = fitted.width();
    m_renderHeight = fitted.height();
    if (m_mainWindow) m_mainWindow->setRenderResolution(fitted.width(), fitted.height());
    m_frameTimer.restart(1);
    return true;
}

void TamiroApp::setViewportSize(int width, int height) {
    m_viewportWidth = width;
    m_viewportHeight = height;
}

}  // namespace kestrix
