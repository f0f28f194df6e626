// The painted sliders (a thin rounded track and a round handle in the palette's colours, with
// Shift for snapping, Control for fine dragging and the right button for a reset; the arrows,
// Page Up and Down, Home and End step a slider that has the focus) and the slider-spinner pairs
// that keep one slider and one drag spin box in step.
#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>
#include <type_traits>

#include "src/ui/widgets/spin_box.h"

class QGridLayout;
class QLabel;
class QSpacerItem;
class QLineEdit;

namespace kestrix {

// The signals live on plain bases, as the meta-object compiler cannot handle templates.
class TamiroIntSliderBase : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

Q_SIGNALS:
    void valueChanged(int val);
};

class TamiroDoubleSliderBase : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

Q_SIGNALS:
    void valueChanged(double val);
};

template <typename T>
using TamiroSliderBaseOf =
    std::conditional_t<std::is_same_v<T, int>, TamiroIntSliderBase, TamiroDoubleSliderBase>;

template <typename T>
class TamiroSliderT : public TamiroSliderBaseOf<T> {
public:
    explicit TamiroSliderT(QWidget* parent = nullptr);

    void setHandleSize(QSize handle, int extraHeight);
    void setRange(T minimum, T maximum);
    // The keys' steps: an arrow's and a page's. Unset (zero), a hundredth and a tenth of the
    // range, at least 1 for an int slider.
    void setSteps(T single, T page);
    void setValue(T v);
    T minimum() const { return m_minimum; }
    T maximum() const { return m_maximum; }
    T value() const { return m_value; }
    QPoint handleCenter() const { return m_handleCenter; }
    int trackLength() const { return m_trackLength; }
    bool isHovered() const { return m_hovered; }
    bool isDragging() const { return m_dragging; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    T resetValue{};

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    void valueFromPosition(double x, Qt::KeyboardModifiers modifiers);
    bool withinHandleReach(int x) const;
    void setHovered(bool hovered);

private:
    void repositionHandle();
    void sendResize();

    QSize m_baseSize;
    QSize m_handleRadius;
    bool m_hovered = false;
    bool m_dragging = false;
    T m_minimum{};
    T m_maximum{1};
    T m_value{};
    T m_singleStep{};
    T m_pageStep{};
    QPoint m_handleCenter;
    QPoint m_lastMousePos;
    int m_trackLength = 0;
    int m_lineWidth = 4;
};

using TamiroIntSlider = TamiroSliderT<int>;
using TamiroDoubleSlider = TamiroSliderT<double>;

extern template class TamiroSliderT<int>;
extern template class TamiroSliderT<double>;

// A double slider that shows its value as a tool tip while hovered or dragged.
class TamiroTooltipSlider : public TamiroSliderT<double> {
public:
    using TamiroSliderT<double>::TamiroSliderT;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};

class TamiroSliderSpinnerBase : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setIndent(int width) = 0;
    virtual void setControlsEnabled(bool enabled) = 0;
    virtual void setControlsVisible(bool visible) = 0;
};

template <typename T, typename Slider, typename SpinBox>
class TamiroSliderSpinnerT : public TamiroSliderSpinnerBase {
public:
    explicit TamiroSliderSpinnerT(const QString& label, QWidget* parent = nullptr, bool compact = true,
                                  QWidget* labelWidget = nullptr);

    void setIndent(int width) override;
    void setControlsEnabled(bool enabled) override;
    void setControlsVisible(bool visible) override;
    // Each bound is first clamped into the spin box's range.
    void setSliderRange(T minimum, T maximum);
    // Widens the slider's window into the spin box's range when v falls outside it.
    void extendSliderRange(T v);
    QLabel* label() const { return m_label; }

    Slider* slider = nullptr;
    SpinBox* spinBox = nullptr;

private:
    QLabel* m_label = nullptr;
    QSpacerItem* m_indent = nullptr;
    QGridLayout* m_layout = nullptr;
};

using TamiroIntSliderSpinner = TamiroSliderSpinnerT<int, TamiroIntSlider, TamiroIntSpinBox>;
using TamiroDoubleSliderSpinner = TamiroSliderSpinnerT<double, TamiroDoubleSlider, TamiroDoubleSpinBox>;

extern template class TamiroSliderSpinnerT<int, TamiroIntSlider, TamiroIntSpinBox>;
extern template class TamiroSliderSpinnerT<double, TamiroDoubleSlider, TamiroDoubleSpinBox>;

// A double slider beside a line edit; the binding recognises it as an editor.
class TamiroSliderEdit : public QWidget {
    Q_OBJECT
public:
    explicit TamiroSliderEdit(QWidget* parent = nullptr);
    TamiroDoubleSlider* slider() const { return m_slider; }
    QLineEdit* edit() const { return m_edit; }

private Q_SLOTS:
    void onSliderChange(double value);
    void onEditChange(QString text);

private:
    TamiroDoubleSlider* m_slider;
    QLineEdit* m_edit;
    bool m_applyingEdit = false;
};

}  // namespace kestrix
