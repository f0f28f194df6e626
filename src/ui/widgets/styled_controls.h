// The smallest building blocks of the panels: a combo box with its own label painting and wheel
// rule, the colour swatch button, the advanced-settings button, an outlined progress bar, a
// delete button that asks for a second click, the pop-ups' close button, a clickable label, and
// the layout helpers every editor grid uses.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVector>
#include <functional>

class QGridLayout;

namespace kestrix {

class TamiroToolDialog;

// Paints its label right-aligned, shortened with an ellipsis when its room is narrower than the
// text (the whole text then shows as its tool tip); the wheel changes the selection only with
// Control held, so that turning it over a panel scrolls the panel.
class TamiroComboBox : public QComboBox {
public:
    explicit TamiroComboBox(QWidget* parent);

    // Whether the current text is drawn shortened, its room being too narrow.
    bool elidesCurrentText() const;

protected:
    bool event(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The room beside the current item's icon for its text.
    int textRoom() const;
};

// The popup list at least as wide as the widest item text.
void fitComboBoxPopupWidth(QComboBox* box);

// A round 20 px swatch of a linear colour; a click opens a colour picker that it follows live.
class TamiroColorButton : public QPushButton {
    Q_OBJECT

public:
    explicit TamiroColorButton(QWidget* parent);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

Q_SIGNALS:
    void colorChanged(QColor color);

private Q_SLOTS:
    void onClicked();

private:
    QColor m_color{0, 0, 0, 123};
};

// Makes the colour picker for a swatch: the picker for the initial colour, as a child of parent,
// calling follow with each colour the user picks. The dialogs fill it; until then (null) a swatch
// opens nothing.
using ColorPickerFactory = std::function<TamiroToolDialog*(const QColor& initial, QWidget* parent,
                                                           std::function<void(const QColor&)> follow)>;
void setColorPickerFactory(ColorPickerFactory factory);

class TamiroAdvSettingButton : public QPushButton {
    Q_OBJECT

public:
    TamiroAdvSettingButton(const QString& name, QWidget* parent);
};

// The standard bar with a rounded outline in its frame colour, partly outside the widget.
class TamiroProgressBar : public QProgressBar {
    Q_OBJECT

public:
    explicit TamiroProgressBar(const QColor& frameColor);
    QColor frameColor() const { return m_frameColor; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_frameColor;
};

// A first trigger arms the button (dynamic property "confirmationPending", painted red by the
// style sheet); a second one within the interval emits deleteTriggered.
class TamiroDeleteToolButton : public QToolButton {
    Q_OBJECT

public:
    static constexpr int kConfirmationMs = 2000;
    explicit TamiroDeleteToolButton(QWidget* parent);
    bool isPending() const;
    // Tests shorten the confirmation time.
    void setConfirmationInterval(int ms) { m_interval = ms; }
    QAction* deleteAction() const { return m_action; }

Q_SIGNALS:
    void deleteTriggered();

private:
    void onActionTriggered();
    void onTimeout();
    void setPending(bool pending);

    QTimer* m_timer;
    QAction* m_action;
    int m_interval = kConfirmationMs;
};

// A button that shows an icon alone: the name a screen reader says, and the tool tip unless it
// has one.
void nameIconButton(QAbstractButton* button, const QString& name);

// Names a control for a screen reader by the text beside it, as the dialogs' forms do: a label
// becomes its buddy; a check box (or another button) beside it lends its text as the control's
// name, as a button cannot be a buddy. On X11 a combo box is named by its label alone.
void nameByText(QWidget* control, QWidget* text);

class TamiroCloseButton : public QPushButton {
public:
    TamiroCloseButton();
};

// A label that reports clicks: on press, or on release after a press when clickOnRelease is set.
class TamiroClickableLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;
    bool clickOnRelease = false;
    bool pressed = false;

    // Shows text, shortened with an ellipsis while the label is narrower than it (as a long file
    // name in its half of a row); the caller keeps the whole text in the tool tip.
    void setElidableText(const QString& text);

Q_SIGNALS:
    void clicked();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showElided();

    QString m_wholeText;
    bool m_elidable = false;
};

// Places a shown pop-up 5 px beside the anchor, on the side towards its screen's centre.
void positionPopupBeside(QWidget* popup, QWidget* anchor);
// The opaque sRGB-encoded colour that shows a linear colour.
QColor linearToSrgb(const QColor& linear);

// Two expanding 0 x 0 spacers in the grid's next row, and equal stretches on its two columns
// unless it has stretches: the columns share the width evenly, each at least its cells'
// minimum. Returns the row after it.
int addSpacerRow(QGridLayout* grid);
void setHorizontalPolicyIgnored(QWidget* widget);

// Holds texts (row labels, check boxes carrying their labels) at least as wide as they need
// although the rows' cells ignore their size hints: an even share of a narrow panel would cut
// them. A text's width follows its text and font, which change after it is added (the links'
// deferred updates, the modified mark): the new text asks its parent for a new layout, and the
// holder then takes the widths again. It lives as the owner's child.
class TextWidthHolder : public QObject {
public:
    explicit TextWidthHolder(QObject* owner);
    void add(QWidget* text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hold();
    QVector<QPointer<QWidget>> m_texts;
};

}  // namespace kestrix
