/*
 * Draws the colour button, slider and saturation/value map and turns mouse positions on them into
 * colours. Slider and map share one path: a press or drag with the left button reaches pick, which
 * converts the position inside the one-pixel frame to a value, stores it, emits signals and asks
 * for a repaint. paintEvent places the marker by the reverse calculation, so the two must change
 * together. Where positions are sRGB-encoded, srgbDecode is used for picking and srgbEncode for
 * drawing.
 */
#include "src/ui/widgets/color_widgets.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cmath>

#include "src/ui/widgets/app_palette.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {

// Turns a linear value from 0 to 1 into its sRGB encoding: 0.5 becomes about 0.735. The limit
// matches the one in srgbDecode, as 12.92 * 0.0031308 is 0.04045, so the two stay inverse on both
// branches.
float srgbEncode(float x) {
    return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

float srgbDecode(float x) { return x < 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f); }

namespace {

void drawFrame(QPainter& painter, const QWidget* w) {
    painter.setPen(appPalette().color(QPalette::Light));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the size given, hence the - 1 to keep the
    // right and bottom edges visible.
    painter.drawRect(0, 0, w->width() - 1, w->height() - 1);
}

// Goes by the largest channel, not by perceived brightness: pure blue gets a black marker.
QColor markerColour(const QColor& c) { return c.valueF() > 0.5 ? Qt::black : Qt::white; }

}  // namespace

TamiroColorSquareButton::TamiroColorSquareButton(const QSize& size, const QColor& color, QWidget* parent)
    : QPushButton(parent), m_color(color) {
    setMinimumSize(size);
    setMaximumSize(size);
    resize(size);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TamiroColorSquareButton::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    update();
}

void TamiroColorSquareButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    // Sent on the press, not on the release as a normal push button does, because the base class
    // handler is not called. An unset colour still gives clicked but no colorClicked.
    Q_EMIT clicked(false);
    if (m_color.isValid()) Q_EMIT colorClicked(m_color);
}

void TamiroColorSquareButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_color.isValid()) {
        painter.setPen(Qt::NoPen);
        // The stored colour is linear and converted for display only; colorClicked passes it on
        // unconverted.
        painter.setBrush(linearToSrgb(m_color));
        painter.drawRect(rect());
        return;
    }
    drawFrame(painter, this);
    // An invalid colour shows as an empty frame with a diagonal from bottom left to top right.
    painter.drawLine(0, height() - 1, width() - 1, 0);
}

void TamiroColorPickField::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->buttons() & Qt::LeftButton) pick(event->pos());
}

void TamiroColorPickField::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    // Tests the held buttons, since button() is always NoButton in a move event.
    if (event->buttons() & Qt::LeftButton) pick(event->pos());
}

TamiroColorSlider::TamiroColorSlider(bool srgbPositions, Qt::Orientation orientation,
                                     QSharedPointer<ColorFunction> function, QWidget* parent)
    : TamiroColorPickField(parent),
      m_orientation(orientation),
      m_function(std::move(function)),
      m_srgbPositions(srgbPositions) {
    setLength(160);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The strip's colours can change while the value stays, so a change in the function only needs
    // a repaint. Without a function the slider still picks values but draws just its frame.
    if (m_function) connect(m_function.data(), &ColorFunction::changed, this, qOverload<>(&QWidget::update));
}

void TamiroColorSlider::setLength(int length) {
    const QSize size = m_orientation == Qt::Horizontal ? QSize(length, 20) : QSize(20, length);
    setMinimumSize(size);
    setMaximumSize(size);
    resize(size);
}

void TamiroColorSlider::setValue(double value) {
    // An unchanged value sends no signals, which ends the loop when two controls set each other.
    // The value is not clamped here; pick passes 0 to 1.
    if (value == m_value) return;
    m_value = value;
    Q_EMIT valueChanged(value);
    if (m_function) Q_EMIT colorChanged(m_function->colorAt(float(value)));
    update();
}

void TamiroColorSlider::pick(const QPoint& at) {
    const int w = width(), h = height();
    // A strip too short to hold a position keeps its value.
    if ((m_orientation == Qt::Horizontal ? w : h) <= 3) return;
    float t;
    if (m_orientation == Qt::Horizontal) {
        // A drag goes on outside the widget, so the position is held to the pixels inside the
        // frame. At width 160, x = 1 gives 0, x = 80 gives 79/157, about 0.503, and x = 158 gives
        // 1.
        const int p = std::clamp(at.x(), 1, w - 2);
        t = float(p - 1) / float(w - 3);
    } else {
        const int p = std::clamp(at.y(), 1, h - 2);
        // Vertical strips have 1 at the top, while y grows downwards.
        t = 1.0f - float(p - 1) / float(h - 3);
    }
    if (m_srgbPositions) t = srgbDecode(t);
    setValue(t);
}

void TamiroColorSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(painter, this);
    const int w = width(), h = height();
    if (!m_function || w <= 3 || h <= 3) return;
    const bool horizontal = m_orientation == Qt::Horizontal;
    QImage image(w - 2, h - 2, QImage::Format_RGB32);
    if (horizontal) {
        auto* first = reinterpret_cast<QRgb*>(image.scanLine(0));
        // The rows are all alike, so the function is asked once per column and the first row
        // copied down.
        for (int i = 0; i < image.width(); ++i) first[i] = m_function->colorAt(float(i) / float(w - 3)).rgb();
        for (int r = 1; r < image.height(); ++r)
            std::copy(first, first + image.width(), reinterpret_cast<QRgb*>(image.scanLine(r)));
    } else {
        for (int i = 0; i < image.height(); ++i) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(i));
            std::fill(row, row + image.width(), m_function->colorAt(1.0f - float(i) / float(h - 3)).rgb());
        }
    }
    painter.drawImage(1, 1, image);
    const QColor marker = markerColour(m_function->colorAt(float(m_value)));
    painter.setPen(marker);
    painter.setBrush(marker);
    const double d = m_srgbPositions ? double(srgbEncode(float(m_value))) : m_value;
    if (horizontal) {
        // Reverses pick: 1 for the frame and 0.5 to round. At width 160, d = 0.503 leads back to x
        // = 80.
        const int x = int((w - 3) * d + 1.5);
        const QPolygon down({QPoint(-3, 1), QPoint(3, 1), QPoint(0, 4)});
        painter.translate(x, 0);
        painter.drawPolygon(down);
        painter.translate(0, h - 1);
        // The translations add up and the half turn flips the same triangle, so the second marker
        // points inwards from the opposite edge.
        painter.rotate(180);
        painter.drawPolygon(down);
    } else {
        const int y = int((h - 3) * (1 - d) + 1.5);
        const QPolygon right({QPoint(1, -3), QPoint(1, 3), QPoint(4, 0)});
        painter.translate(0, y);
        painter.drawPolygon(right);
        painter.translate(w - 1, 0);
        painter.rotate(180);
        painter.drawPolygon(right);
    }
}

TamiroColorMap::TamiroColorMap(QWidget* parent) : TamiroColorPickField(parent) {}

void TamiroColorMap::setColor(const QColor& color) {
    // Sends no signal, unlike setHue and pick, so an owner can set the colour without hearing it
    // back.
    m_color = color;
    update();
}

void TamiroColorMap::setHue(float hue) {
    if (hue == float(m_color.hsvHueF())) return;
    m_color = QColor::fromHsvF(hue, m_color.hsvSaturationF(), m_color.valueF(), 1.0);
    Q_EMIT colorChanged(m_color);
    update();
}

void TamiroColorMap::pick(const QPoint& at) {
    const int w = width(), h = height();
    if (w <= 3 || h <= 3) return;
    const int x = std::clamp(at.x(), 1, w - 2);
    const int y = std::clamp(at.y(), 1, h - 2);
    const float saturation = float(x - 1) / float(w - 3);
    // Heights are sRGB-encoded: at height 203, y = 101 is position 0.5 and stores a value of about
    // 0.214.
    const float value = srgbDecode(1.0f - float(y - 1) / float(h - 3));
    // Building the colour in HSV keeps its hue even at zero saturation or value, where an RGB
    // colour would lose it.
    m_color = QColor::fromHsvF(m_color.hsvHueF(), saturation, value, 1.0);
    Q_EMIT colorChanged(m_color);
    update();
}

void TamiroColorMap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(painter, this);
    const int w = width(), h = height();
    if (w <= 3 || h <= 3) return;
    const qreal hue = m_color.hsvHueF();
    QImage image(w - 2, h - 2, QImage::Format_RGB32);
    for (int i = 0; i < image.height(); ++i) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(i));
        const qreal value = 1.0 - qreal(i) / qreal(h - 3);
        // fromHsvF accepts only 0 to 1, so both numbers are bounded against rounding.
        for (int j = 0; j < image.width(); ++j)
            row[j] = QColor::fromHsvF(hue, std::min(1.0, qreal(j) / qreal(w - 3)), std::max(0.0, value), 1.0)
                         .rgb();
    }
    painter.drawImage(1, 1, image);
    const int x = int(m_color.hsvSaturationF() * (w - 3) + 1.5);
    // Encodes the stored value again to find its height, so a value of 0.214 at height 203 returns
    // to y = 101.
    const int y = int((h - 3) * (1 - srgbEncode(float(m_color.valueF()))) + 1.5);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(markerColour(m_color), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPoint(x, y), 4, 4);
}

}  // namespace kestrix
