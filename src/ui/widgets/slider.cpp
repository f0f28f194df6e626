/*
 * A horizontal slider for int and double values, and the widgets that pair it with a spin box or a
 * text edit. Mouse, keys and setValue() all end in m_value, after which valueChanged is emitted
 * and repositionHandle() places the handle. Painting and the mouse mapping share the handle's
 * radius and centre and the track length, which are recomputed when the handle size, the range or
 * the widget's size changes. In a pair each control sets the other with its signals blocked, and
 * the spin box widens the slider's range first. The slider with an edit uses a flag instead, so
 * that typing is not rewritten.
 */
#include "src/ui/widgets/slider.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "src/ui/widgets/app_palette.h"

namespace kestrix {

namespace {

// The value maths runs in double and comes back through here. For int it is rounded and held to
// the int limits before the cast, because casting a double outside them is undefined; 3e9 becomes
// INT_MAX. For double it passes unchanged.
template <typename T>
T fromDouble(double v) {
    if constexpr (std::is_same_v<T, int>)
        return static_cast<int>(std::clamp(std::round(v), double(INT_MIN), double(INT_MAX)));
    else
        return v;
}

}  // namespace

template <typename T>
TamiroSliderT<T>::TamiroSliderT(QWidget* parent) : TamiroSliderBaseOf<T>(parent) {
    // The height is filled in by setHandleSize() below, which leaves the width of 60 alone.
    m_baseSize = QSize(60, 0);
    // Without tracking, moves would arrive only with a button held and the handle could not light
    // up under the mouse.
    this->setMouseTracking(true);
    // Reached by Tab and by a click, as a Qt slider is; a pair leaves the keys to its spin box
    // or its edit.
    this->setFocusPolicy(Qt::StrongFocus);
    m_lineWidth = 4;
    setHandleSize(QSize(14, 14), 0);
}

// Sets the height and the handle's vertical centre from the handle size. A 10 by 10 handle with 6
// extra gives radius 5, height 16 and centre y 8. The track length depends on the radius, so it is
// recomputed at once.
template <typename T>
void TamiroSliderT<T>::setHandleSize(QSize handle, int extraHeight) {
    m_handleRadius = QSize(handle.width() / 2, handle.height() / 2);
    m_baseSize.setHeight(handle.height() + extraHeight);
    m_handleCenter = QPoint(m_handleRadius.width(), m_baseSize.height() / 2);
    this->updateGeometry();
    sendResize();
}

// Runs the resize handler directly with the current size, which refreshes track length and handle
// position before returning, without a real resize.
template <typename T>
void TamiroSliderT<T>::sendResize() {
    QResizeEvent event(this->size(), this->size());
    resizeEvent(&event);
}

template <typename T>
QSize TamiroSliderT<T>::sizeHint() const {
    return QSize(m_baseSize.width() * 2, m_baseSize.height());
}

template <typename T>
QSize TamiroSliderT<T>::minimumSizeHint() const {
    return m_baseSize;
}

// The value is clamped into the new range without emitting valueChanged, so a caller that depends
// on it has to read it afterwards.
template <typename T>
void TamiroSliderT<T>::setRange(T minimum, T maximum) {
    // A reversed range is taken the right way round.
    if (minimum > maximum) std::swap(minimum, maximum);
    if (minimum == m_minimum && maximum == m_maximum) return;
    m_minimum = minimum;
    m_maximum = maximum;
    m_value = std::clamp(m_value, m_minimum, m_maximum);
    sendResize();
    this->update();
}

// Clamps first, so a value beyond an end that the slider already stands on counts as no change and
// emits nothing. During a drag the mouse owns the value: m_value is kept and the kept value is
// what is emitted.
template <typename T>
void TamiroSliderT<T>::setValue(T v) {
    v = std::clamp(v, m_minimum, m_maximum);
    if (v == m_value) return;
    if (!m_dragging) m_value = v;
    Q_EMIT this->valueChanged(m_value);
    repositionHandle();
}

// A step of zero or less means a share of the range, worked out at each key press: a hundredth for
// the single step, a tenth for the page.
template <typename T>
void TamiroSliderT<T>::setSteps(T single, T page) {
    m_singleStep = single;
    m_pageStep = page;
}

template <typename T>
void TamiroSliderT<T>::keyPressEvent(QKeyEvent* event) {
    const double range = static_cast<double>(m_maximum) - static_cast<double>(m_minimum);
    const auto step = [&](T set, double share) {
        if (set > T{}) return static_cast<double>(set);
        // An int step is at least 1, or a small range would not move: for 0 to 30 the single step
        // is round(0.3) = 0, raised to 1, and the page step is 3. A double range of 0 to 2 gives
        // 0.02 and 0.2.
        return std::is_same_v<T, int> ? std::max(1.0, std::round(range * share)) : range * share;
    };
    const double single = step(m_singleStep, 0.01), page = step(m_pageStep, 0.1);
    // Stepping in double keeps an int near its limits from overflowing; the result is clamped to
    // the range at the end.
    const double cur = static_cast<double>(m_value);
    double next;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Down:
            next = cur - single;
            break;
        case Qt::Key_Right:
        case Qt::Key_Up:
            next = cur + single;
            break;
        case Qt::Key_PageDown:
            next = cur - page;
            break;
        case Qt::Key_PageUp:
            next = cur + page;
            break;
        case Qt::Key_Home:
            next = static_cast<double>(m_minimum);
            break;
        case Qt::Key_End:
            next = static_cast<double>(m_maximum);
            break;
        default:
            // Keys the slider does not use go on to the base class, so that they are not swallowed
            // here.
            TamiroSliderBaseOf<T>::keyPressEvent(event);
            return;
    }
    event->accept();
    // The key is accepted but has no effect while the mouse drags the handle.
    if (m_dragging) return;
    setValue(std::clamp(fromDouble<T>(next), m_minimum, m_maximum));
}

// Places the handle's centre at the value's share of the track plus one radius, the reverse of the
// plain mapping in valueFromPosition(). At width 120 and radius 7 the track is 105, so a value
// halfway gives 52.5 + 7, cut to 59. An empty range puts the handle at the left end and avoids a
// division by zero.
template <typename T>
void TamiroSliderT<T>::repositionHandle() {
    int x = m_handleRadius.width();
    if (m_maximum > m_minimum)
        x = static_cast<int>(static_cast<double>(m_value - m_minimum) /
                                 static_cast<double>(m_maximum - m_minimum) * m_trackLength +
                             m_handleRadius.width());
    m_handleCenter.setX(x);
    this->update();
}

template <typename T>
void TamiroSliderT<T>::resizeEvent(QResizeEvent* event) {
    // One radius stays free at both ends, so the centre runs from r to width - r - 1 and the
    // handle is not cut off. A widget narrower than that gives a length of zero or less, which
    // valueFromPosition() checks for.
    m_trackLength = event->size().width() - 2 * m_handleRadius.width() - 1;
    repositionHandle();
}

// Looks at the horizontal distance alone and excludes the edge: with radius 7, up to 6 pixels
// either side count.
template <typename T>
bool TamiroSliderT<T>::withinHandleReach(int x) const {
    return std::abs(x - m_handleCenter.x()) < m_handleRadius.width();
}

template <typename T>
void TamiroSliderT<T>::setHovered(bool hovered) {
    if (hovered == m_hovered) return;
    m_hovered = hovered;
    this->update();
}

template <typename T>
void TamiroSliderT<T>::paintEvent(QPaintEvent*) {
    const QPalette& palette = appPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int y = m_handleCenter.y();
    painter.setPen(
        QPen(palette.color(QPalette::Light), m_lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The part right of the handle is drawn first, then the filled part on the left, then the
    // handle over the joint of both.
    painter.drawLine(m_handleCenter, QPoint(m_trackLength + m_lineWidth, y));
    painter.setPen(QPen(palette.color(QPalette::Active, QPalette::Highlight), m_lineWidth, Qt::SolidLine,
                        Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPoint(m_lineWidth / 2, y), m_handleCenter);
    painter.setPen(Qt::NoPen);
    QColor fill = palette.color(QPalette::PlaceholderText);
    if (this->isEnabled())
        fill = palette.color(QPalette::Active, m_hovered ? QPalette::AlternateBase : QPalette::Highlight);
    painter.setBrush(fill);
    painter.drawEllipse(QPointF(m_handleCenter), m_handleRadius.width(), m_handleRadius.width());
    // The keyboard's focus: a ring in the text's colour round the handle, on its edge where the
    // slider is no taller than the handle.
    if (this->hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette.color(QPalette::Active, QPalette::Text), 1.5));
        // At height 14 with radius 7 the ring is min(8.5, 6) = 6, drawn on the handle; at height
        // 24 it is 8.5, just outside it.
        const double ring = std::min(m_handleRadius.width() + 1.5, this->height() / 2.0 - 1.0);
        painter.drawEllipse(QPointF(m_handleCenter), ring, ring);
    }
}

template <typename T>
void TamiroSliderT<T>::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (m_dragging) {
        valueFromPosition(event->pos().x(), event->modifiers());
        // Stored after the value is worked out, because the Control drag measures from the
        // previous position.
        m_lastMousePos = event->pos();
    } else {
        setHovered(withinHandleReach(event->pos().x()));
    }
}

template <typename T>
void TamiroSliderT<T>::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::RightButton) {
        setValue(resetValue);
    } else if (event->button() == Qt::LeftButton) {
        // A press on the handle starts a drag without changing the value, so the handle does not
        // jump to centre itself under the mouse.
        m_dragging = withinHandleReach(event->pos().x());
        if (m_dragging) {
            m_lastMousePos = event->pos();
            return;
        }
        // A press beside the handle, but within the slider's base height around the centre line,
        // moves the value there and goes on as a drag.
        if (std::abs(event->pos().y() - m_handleCenter.y()) <= m_baseSize.height() / 2) {
            m_hovered = true;
            m_dragging = true;
            valueFromPosition(event->pos().x(), event->modifiers());
            m_lastMousePos = event->pos();
        }
    }
}

template <typename T>
void TamiroSliderT<T>::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    m_dragging = false;
    // Hover is not followed during a drag, so it is settled here from where the button was
    // released.
    if (m_hovered && !withinHandleReach(event->pos().x())) setHovered(false);
}

// Maps a mouse position to a value in one of three ways. Without modifiers the track maps linearly
// to the range. Control alone moves relative to the last position, for fine changes. Shift snaps
// to steps of a tenth, and Shift with Control to steps of a hundredth.
template <typename T>
void TamiroSliderT<T>::valueFromPosition(double x, Qt::KeyboardModifiers modifiers) {
    const double r = m_handleRadius.width();
    const double L = m_trackLength;
    // A slider squeezed to nothing has no position to map: it keeps its value.
    if (L <= 0) return;
    const double m = static_cast<double>(m_minimum);
    const double M = static_cast<double>(m_maximum);
    const double cur = static_cast<double>(m_value);
    // Positions outside the track are held to its ends, so dragging past the widget gives the
    // minimum or maximum.
    const auto plain = [&](double px) { return (std::clamp(px, r, r + L) - r) / L * (M - m) + m; };
    const bool control = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    double next;
    if (control && !shift) {
        // An int range of at most 100 keeps the plain mapping. Elsewhere a pixel is worth a
        // thousandth of the larger end's magnitude: on 0 to 10, three pixels to the right add
        // 0.03.
        if (std::is_same_v<T, int> && M - m <= 100)
            next = plain(x);
        else
            next = std::clamp(
                cur + std::trunc(x - m_lastMousePos.x()) * std::max(std::abs(m), std::abs(M)) * 0.001, m, M);
    } else if (shift) {
        double t = control ? 0.01 : 0.1;
        double p = std::clamp(x - r, 0.0, L);
        // Even steps along the track are used when the range spans zero, or when the end nearer
        // zero is at least half the other's magnitude. The remaining ranges snap to round
        // multiples of the far end.
        bool uniform = m < 0 && M > 0;
        if (!uniform) {
            const double far = std::abs(M) >= std::abs(m) ? std::abs(M) : std::abs(m);
            const double near = std::abs(M) >= std::abs(m) ? std::abs(m) : std::abs(M);
            uniform = near >= far / 2;
        }
        if (uniform) {
            // A symmetric range is twice its maximum wide, so the share is halved to keep steps of
            // a tenth of the maximum: on -1 to 1 a step is 0.05 of the track, which is 0.1 in
            // value.
            if (-m == M) t /= 2;
            p = std::trunc(p / (L * t) + 0.5) * L * t;
            next = plain(r + p);
        } else if (m >= 0) {
            // Whole fractions of the maximum; the left end is the minimum itself.
            const double unit = t * M;
            next = p == 0 ? m : std::clamp(std::floor(plain(x) / unit + 0.5) * unit, m, M);
        } else {
            // Whole fractions of the minimum's magnitude; the right end is the maximum itself.
            const double unit = t * std::abs(m);
            next = p == L ? M : std::clamp(std::floor(plain(x) / unit + 0.5) * unit, m, M);
        }
    } else {
        next = plain(x);
    }
    const T value = std::clamp(fromDouble<T>(next), m_minimum, m_maximum);
    if (value == m_value) return;
    // Written directly, because a drag is in progress here and setValue() would leave m_value as
    // it was.
    m_value = value;
    Q_EMIT this->valueChanged(m_value);
    repositionHandle();
}

// The member templates are defined in this source file, so other sources can link against these
// two types alone.
template class TamiroSliderT<int>;
template class TamiroSliderT<double>;

void TamiroTooltipSlider::mouseMoveEvent(QMouseEvent* event) {
    // The base class goes first, so that the drag and hover state and the value shown belong to
    // this move.
    TamiroSliderT<double>::mouseMoveEvent(event);
    if (isDragging() || isHovered())
        QToolTip::showText(event->globalPos(), QString::number(value(), 'f', 3), this);
    else
        QToolTip::hideText();
}

// Builds one of two layouts. With a label widget, label and spin box share the top row and the
// slider lies below both. Otherwise the optional text label and the spin box stand above the
// slider, with the indent as a column on the left. With neither label there is no indent item.
template <typename T, typename Slider, typename SpinBox>
TamiroSliderSpinnerT<T, Slider, SpinBox>::TamiroSliderSpinnerT(const QString& label, QWidget* parent,
                                                               bool compact, QWidget* labelWidget)
    : TamiroSliderSpinnerBase(parent) {
    slider = new Slider(this);
    spinBox = new SpinBox(this);
    // The spin box is the pair's keyboard control: Tab passes the slider by.
    slider->setFocusPolicy(Qt::NoFocus);
    slider->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    spinBox->setSizePolicy(label.isEmpty() ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                           QSizePolicy::Fixed);
    if (compact)
        slider->setHandleSize(QSize(8, 8), 4);
    else
        slider->setHandleSize(QSize(10, 10), 6);
    spinBox->setMaximumHeight(16);
    m_layout = new QGridLayout(this);
    m_layout->setSizeConstraint(QLayout::SetMinimumSize);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setVerticalSpacing(3);
    // The label names the spin box, the pair's keyboard control, to a screen reader.
    if (labelWidget) {
        if (auto* text = qobject_cast<QLabel*>(labelWidget)) text->setBuddy(spinBox);
        m_layout->addWidget(labelWidget, 0, 0);
        m_layout->addWidget(spinBox, 0, 1);
        auto* row = new QHBoxLayout;
        m_indent = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
        row->addItem(m_indent);
        row->addWidget(slider);
        m_layout->addLayout(row, 1, 0, 1, 2);
    } else {
        if (!label.isEmpty()) {
            m_indent = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
            m_layout->addItem(m_indent, 0, 0, 2, 1);
            m_label = new QLabel(label, this);
            QFont font = m_label->font();
            font.setPixelSize(10);
            m_label->setFont(font);
            m_label->setContentsMargins(0, 0, 0, 0);
            m_label->setBuddy(spinBox);
            m_layout->addWidget(m_label, 0, 1);
        }
        m_layout->addWidget(spinBox, 0, m_label ? 2 : 1);
        m_layout->addWidget(slider, 1, 1, 1, 2);
    }
    QObject::connect(slider, &Slider::valueChanged, this, [this](T v) {
        // Blocked so that the spin box's own signal does not run the handler below and set the
        // slider in turn. Moving the slider therefore announces itself through the slider's
        // signal, not through the spin box's.
        const QSignalBlocker block(spinBox);
        spinBox->setValue(v);
    });
    QObject::connect(spinBox, qOverload<T>(&SpinBox::valueChanged), this, [this](T v) {
        // The range has to grow before the value is set, or the slider would clamp it: on 0 to 1 a
        // typed 3 would put the handle at 1, while widened to 6 it stands in the middle.
        extendSliderRange(v);
        const QSignalBlocker block(slider);
        slider->setValue(v);
    });
}

template <typename T, typename Slider, typename SpinBox>
void TamiroSliderSpinnerT<T, Slider, SpinBox>::setIndent(int width) {
    if (!m_indent) return;
    m_indent->changeSize(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    // The layout caches its items' sizes, so the spacer's new width takes effect after this.
    m_layout->invalidate();
}

template <typename T, typename Slider, typename SpinBox>
void TamiroSliderSpinnerT<T, Slider, SpinBox>::setControlsEnabled(bool enabled) {
    slider->setEnabled(enabled);
    spinBox->setEnabled(enabled);
}

// Hides or shows the two controls; the label stays as it is.
template <typename T, typename Slider, typename SpinBox>
void TamiroSliderSpinnerT<T, Slider, SpinBox>::setControlsVisible(bool visible) {
    slider->setVisible(visible);
    spinBox->setVisible(visible);
}

// Both ends are held within the spin box's limits, so the slider offers no value the spin box
// would refuse. The spin box's range therefore has to be set first.
template <typename T, typename Slider, typename SpinBox>
void TamiroSliderSpinnerT<T, Slider, SpinBox>::setSliderRange(T minimum, T maximum) {
    const T lo = spinBox->minimum();
    const T hi = spinBox->maximum();
    slider->setRange(std::clamp(minimum, lo, hi), std::clamp(maximum, lo, hi));
}

// Lets the spin box take values beyond the slider's current range by moving the end that was
// passed, up to the spin box's own limit. Nothing here narrows the range again.
template <typename T, typename Slider, typename SpinBox>
void TamiroSliderSpinnerT<T, Slider, SpinBox>::extendSliderRange(T v) {
    const T lo = slider->minimum();
    const T hi = slider->maximum();
    if (v >= lo && v <= hi) return;
    const T sMin = spinBox->minimum();
    const T sMax = spinBox->maximum();
    // Doubled in double precision, so that large integer ranges cannot overflow.
    const double twice = 2.0 * static_cast<double>(v);
    if (v > hi)
        setSliderRange(lo, fromDouble<T>(std::min(twice, static_cast<double>(sMax))));
    else if (v <= 0)
        setSliderRange(fromDouble<T>(std::max(twice, static_cast<double>(sMin))), hi);
    else
        setSliderRange(fromDouble<T>(std::max(twice - static_cast<double>(lo),
                                              std::max(static_cast<double>(sMin), 0.0))),
                       hi);
}

template class TamiroSliderSpinnerT<int, TamiroIntSlider, TamiroIntSpinBox>;
template class TamiroSliderSpinnerT<double, TamiroDoubleSlider, TamiroDoubleSpinBox>;

TamiroSliderEdit::TamiroSliderEdit(QWidget* parent)
    : QWidget(parent), m_slider(new TamiroDoubleSlider(this)), m_edit(new QLineEdit(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(m_slider, 1);
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_edit->setMaximumWidth(60);
    m_edit->setAlignment(Qt::AlignRight);
    layout->addWidget(m_edit);
    m_edit->setText(QString::number(m_slider->value(), 'f', 3));
    connect(m_slider, &TamiroDoubleSlider::valueChanged, this, &TamiroSliderEdit::onSliderChange);
    // textEdited comes from the user's typing and not from setText(), so the text written by
    // onSliderChange() does not come back here.
    connect(m_edit, &QLineEdit::textEdited, this, &TamiroSliderEdit::onEditChange);
}

// A comma counts as a decimal point and the C locale does the reading, so "1,5" is 1.5 whatever
// the system's language. Text that is not a number, such as an empty field, reads as 0 and is
// clamped to the range.
void TamiroSliderEdit::onEditChange(QString text) {
    m_applyingEdit = true;
    m_slider->setValue(QLocale::c().toDouble(text.replace(QChar(','), QChar('.'))));
    m_applyingEdit = false;
}

// While the user types, the text is left alone, or "1" would turn into "1.000" under the cursor. A
// change that lands on an end of the range is written back: with 0 to 5, typing 7 at value 2 shows
// "5.000".
void TamiroSliderEdit::onSliderChange(double value) {
    if (m_applyingEdit && value != m_slider->minimum() && value != m_slider->maximum()) return;
    m_edit->setText(QString::number(value, 'f', 3));
}

}  // namespace kestrix
