#include "src/ui/window/tamiro_viewport_widget.h"

#include <QPaintEvent>
#include <QPainter>
#include <chrono>
#include <cstring>

#include "platform/softgpu/swap_chain.h"
#include "sdkutils/log/log.h"

namespace kestrix {

TamiroViewportWidget::TamiroViewportWidget(QWidget* parent) : QWidget(parent) {
    // The widget paints every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    m_target = softgpu::registerPresentTarget([this](const softgpu::PresentedImage& image) { takeImage(image); });
}

TamiroViewportWidget::~TamiroViewportWidget() { releasePresentTarget(); }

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
    if (++m_frames == 1) logDev("The viewport received its first image (%u x %u).", image.width, image.height);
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
    const QSize size = devicePixelSize();
    if (size.width() > 0 && size.height() > 0) emit drawableResized(size.width(), size.height());
}

}  // namespace kestrix
