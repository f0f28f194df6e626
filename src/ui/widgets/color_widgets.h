// The painted parts of the colour picker: a swatch that reports its colour, a strip over a
// one-parameter family of colours, and a saturation-value square for the current hue. Colours
// are linear; positions meant to look even are placed in sRGB-encoded space.
#pragma once

#include <QColor>
#include <QPushButton>
#include <QSharedPointer>
#include <QWidget>

namespace kestrix {

// sRGB transfer functions in single precision.
float srgbEncode(float linear);
float srgbDecode(float encoded);

class TamiroColorSquareButton : public QPushButton {
    Q_OBJECT

public:
    // An invalid colour stands for no colour.
    TamiroColorSquareButton(const QSize& size, const QColor& color, QWidget* parent);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

Q_SIGNALS:
    void colorClicked(QColor color);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

// A family of colours over t in 0..1; its owner emits changed when the colours change.
class ColorFunction : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual QColor colorAt(float t) const = 0;

    // The colour space the picker shows its numbers in (0 linear); the black-body family reads it.
    int colorSpace = 0;

Q_SIGNALS:
    void changed();
};

// A colour field that picks from where the left button presses and drags on it.
class TamiroColorPickField : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    virtual void pick(const QPoint& at) = 0;
};

class TamiroColorSlider : public TamiroColorPickField {
    Q_OBJECT

public:
    TamiroColorSlider(bool srgbPositions, Qt::Orientation orientation, QSharedPointer<ColorFunction> function,
                      QWidget* parent);
    void setLength(int length);
    double value() const { return m_value; }
    void setValue(double value);

Q_SIGNALS:
    void colorChanged(QColor color);
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void pick(const QPoint& at) override;

private:
    Qt::Orientation m_orientation;
    QSharedPointer<ColorFunction> m_function;
    double m_value = 0.0;
    bool m_srgbPositions;
};

// Saturation grows to the right and display-space brightness upwards.
class TamiroColorMap : public TamiroColorPickField {
    Q_OBJECT

public:
    explicit TamiroColorMap(QWidget* parent);
    QColor color() const { return m_color; }
    // Stores and repaints; no signal (the picker sets it from its own edits).
    void setColor(const QColor& color);
    void setHue(float hue);

Q_SIGNALS:
    void colorChanged(QColor color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void pick(const QPoint& at) override;

private:
    QColor m_color;
};

}  // namespace kestrix
