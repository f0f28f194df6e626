// The render size the resolution controls ask for, and the viewport's input and size.
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>

#include "sdkutils/log/log.h"
#include "src/app/app_message_box.h"
#include "src/app/tamiro_app.h"
#include "src/ui/app_props.h"

namespace kestrix {

QSize TamiroApp::renderedSize(QSize request, int filter, QSize viewport) {
    static const double kShare[3] = {0.25, 0.5, 1.0};
    if (filter < 0 || filter > 5) filter = 5;
    QSize base = request;
    if (filter >= 3 && viewport.width() > 0 && viewport.height() > 0 && request.width() > 0 &&
        request.height() > 0) {
        // The largest size of the request's aspect inside the viewport.
        const double aspect = double(request.width()) / double(request.height());
        if (double(viewport.width()) / double(viewport.height()) > aspect)
            base = QSize(int(double(viewport.height()) * aspect), viewport.height());
        else
            base = QSize(viewport.width(), int(double(viewport.width()) / aspect));
    }
    const double share = kShare[filter % 3];
    return QSize(std::max(1, int(double(base.width()) * share)), std::max(1, int(double(base.height()) * share)));
}

void TamiroApp::onResolutionChange(int width, int height, bool offline, uint32_t elementFlags, int, int*) {
    // A size without area is no request (the controls never make one; a caller might).
    if (width <= 0 || height <= 0) return;
    if (QSize(width, height) != m_requestedResolution) {
        m_requestedResolution = QSize(width, height);
        if (m_mainWindow) m_mainWindow->showResolutionRequest(width, height);
    }
    const int filter = m_appProps ? m_appProps->resolutionFilter() : 2;
    const QSize rendered = renderedSize(m_requestedResolution, filter, viewportSize());
    if (m_core && (rendered != renderResolution() || offline)) {
        const bool made = elementFlags ? m_core->setRenderSizeWithElements(rendered.width(), rendered.height(), elementFlags)
                                       : m_core->setRenderSize(rendered.width(), rendered.height());
        if (!made) {
            logError("ERROR: The render size %d x %d could not be allocated.", rendered.width(), rendered.height());
            showAppMessageBox(m_mainWindow ? m_mainWindow->window() : nullptr, "Critical Error",
                              "Not enough memory to change render resolution!", kButtonOk, AppMessageKind::Alert);
            return;
        }
    }
    m_renderWidth = rendered.width();
    m_renderHeight = rendered.height();
    if (m_mainWindow) m_mainWindow->setRenderResolution(rendered.width(), rendered.height());
}

void TamiroApp::setViewportSize(int width, int height) {
    m_viewportWidth = width;
    m_viewportHeight = height;
}

}  // namespace kestrix
