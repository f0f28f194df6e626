// The numeric entry field of the interface: a Qt spin box that also changes its value by
// dragging the mouse up and down (the cursor wraps at the screen edges), restores a reset value
// on the right button, can show "<mixed>" for multi-selections and validates leniently in the
// C locale.
#pragma once

#include <QDoubleSpinBox>
#include <QObject>
#include <QPoint>
#include <QSpinBox>

class QLineEdit;
#include <QString>

namespace kestrix {

// Shown as special-value text while a box stands for several differing values.
extern const QString mixedValueText;

// Tells listeners when a mouse interaction with a box starts and ends: one pair per left press.
class TamiroSpinBoxEmitter : public QObject {
    Q_OBJECT
public:
    bool spinning = false;

Q_SIGNALS:
    void startSpinning();
    void stopSpinning();
};

template <typename T, typename Base>
class TamiroSpinBoxT : public Base {
public:
    explicit TamiroSpinBoxT(QWidget* parent = nullptr);

    // Screen bounds the cursor wraps between while dragging, and the largest credible move.
    void updateWrapBounds();
    bool isShowingMixed() const;
    // Makes a commit of the minimum in the mixed state change the value, so that it is emitted.
    void prepareMixedCommit();
    // Bit 1: value + steps x singleStep would pass the maximum; bit 2: the minimum.
    void recordStepOverflow(int steps);

    void stepBy(int steps) override;
    T valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

    QLineEdit* textField() const { return this->lineEdit(); }
    int jumpLimit() const { return m_jumpLimit; }
    int wrapTop() const { return m_wrapTop; }
    int wrapBottom() const { return m_wrapBottom; }
    bool isDragging() const { return m_dragging; }

    T resetValue{};
    int overflowBits = 0;
    bool allowMixed = false;
    TamiroSpinBoxEmitter emitter;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Prepares a mixed commit before the spin box handles the events that leave the field.
    bool event(QEvent* event) override;

private:
    // The number of a text: without the box's prefix and suffix where it has them.
    QString stripAffixes(const QString& text) const;
    // The value a drag of `total` pixels gives, wrapped or clamped into the range.
    T dragValue(long long total) const;

    QPoint m_lastDragPos;
    T m_dragStartValue{};
    int m_dragTotal = 0;
    int m_jumpLimit = 0;
    int m_wrapTop = 0;
    int m_wrapBottom = 0;
    bool m_dragging = false;
    bool m_leftPressed = false;
};

using TamiroIntSpinBox = TamiroSpinBoxT<int, QSpinBox>;
using TamiroDoubleSpinBox = TamiroSpinBoxT<double, QDoubleSpinBox>;

extern template class TamiroSpinBoxT<int, QSpinBox>;
extern template class TamiroSpinBoxT<double, QDoubleSpinBox>;

}  // namespace kestrix
