#include "src/ui/window/tamiro_viewport_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QWheelEvent>
#include <QPainter>
#include <chrono>
#include <cstring>

#include "platform/softgpu/swap_chain.h"
#include "sdkutils/log/log.h"
#include "src/app/app_services.h"
#include "src/app/app_window_host.h"
#include "src/ui/window/resolution_controls.h"

namespace kestrix {

TamiroViewportWidget::TamiroViewportWidget(QWidget* parent) : QWidget(parent) {
    // The widget paints every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    m_target =
        softgpu::registerPresentTarget([this](const softgpu::PresentedImage& image) { takeImage(image); });
}

TamiroViewportWidget::~TamiroViewportWidget() {
    if (dropTarget) {
        dropTarget->release();
        dropTarget->revoke();
        delete dropTarget;
        dropTarget = nullptr;
    }
    releasePresentTarget();
}

bool TamiroViewportWidget::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            if (app) app->onViewportMouseEvent(static_cast<QMouseEvent*>(e));
            e->accept();
            return true;
        case QEvent::Wheel:
            if (app) app->onViewportWheelEvent(static_cast<QWheelEvent*>(e));
            e->accept();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // The application acts on the key; focus moves with Tab as for any widget.
            if (app) app->onViewportKeyEvent(static_cast<QKeyEvent*>(e));
            return QWidget::event(e);
        case QEvent::ScreenChangeInternal:
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        case QEvent::DevicePixelRatioChange:
#endif
        {
            // A move to a screen of another scale keeps the logical size, so no resize
            // follows: the device pixels and the ratio are passed on here, once.
            const bool handled = QWidget::event(e);
            if (devicePixelSize() != m_followedSize || devicePixelRatioF() != m_followedRatio) {
                followDrawable();
                update();
            }
            return handled;
        }
        default:
            return QWidget::event(e);
    }
}

qulonglong TamiroViewportWidget::presentTarget() const {
    return static_cast<qulonglong>(reinterpret_cast<uintptr_t>(m_target));
}

void TamiroViewportWidget::releasePresentTarget() {
    if (!m_target) return;
    softgpu::unregisterPresentTarget(static_cast<softgpu::WindowHandle>(m_target));
    m_target = nullptr;
}

void TamiroViewportWidget::takeImage(const softgpu::PresentedImage& image) {
    if (!image.pixels || image.width == 0 || image.height == 0) return;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const int w = int(image.width), h = int(image.height);
        // Alpha is not coverage here: the image is shown opaque.
        if (m_image.width() != w || m_image.height() != h) m_image = QImage(w, h, QImage::Format_RGBX8888);
        const size_t row = size_t(w) * 4;
        for (int y = 0; y < h; ++y)
            std::memcpy(m_image.scanLine(y), image.pixels + size_t(y) * image.rowPitch, row);
    }
    if (++m_frames == 1)
        logDev("The viewport received its first image (%u x %u).", image.width, image.height);
    // One queued repaint at a time: frames that arrive before it ran are painted together.
    if (!m_repaintQueued.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_repaintQueued = false;
                update();
            },
            Qt::QueuedConnection);
    }
}

QImage TamiroViewportWidget::latestImage() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_image.copy();
}

QSize TamiroViewportWidget::devicePixelSize() const {
    const qreal ratio = devicePixelRatioF();
    return QSize(qRound(width() * ratio), qRound(height() * ratio));
}

void TamiroViewportWidget::paintEvent(QPaintEvent*) {
    const auto start = std::chrono::steady_clock::now();
    {
        QPainter painter(this);
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_image.isNull()) {
            painter.fillRect(rect(), Qt::black);
            return;
        }
        // The painter maps the widget's logical rectangle onto its device pixels.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, m_image.size() != devicePixelSize());
        painter.drawImage(QRectF(rect()), m_image);
    }
    ++m_painted;
    m_paintSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void TamiroViewportWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    followDrawable();
}

void TamiroViewportWidget::followDrawable() {
    const QSize size = devicePixelSize();
    m_followedSize = size;
    m_followedRatio = devicePixelRatioF();
    const int w = size.width(), h = size.height();
    PresentationRenderer* renderer = app ? app->renderer() : nullptr;
    // 0 x 0 (a minimised window) leaves the renderer as it is; one dimension of 0 does not:
    // the swap chain keeps its own for it.
    if ((w != 0 || h != 0) && renderer && renderer->hasOverlay()) {
        renderer->setSwapChainSize(w, h);
        renderer->updateSwapChain();
        renderer->setOverlayDisplaySize(w, h);
        // One ratio for the overlay and the gizmos: both keep their size in logical pixels.
        const float ratio = float(devicePixelRatioF());
        renderer->setOverlayPixelRatio(ratio);
        RendererCore* core = app->core();
        if (core) core->setDisplayPixelRatio(ratio);
        if (core && core->sceneAbsentOrReady()) core->setViewportSize(w, h);
    }
    if (app && (w != 0 || h != 0)) app->setViewportSize(w, h);
    if (resolutionWidget) resolutionWidget->setViewportSize(QSize(w, h));
    if (w > 0 && h > 0) Q_EMIT drawableResized(w, h);
}

}  // namespace kestrix
