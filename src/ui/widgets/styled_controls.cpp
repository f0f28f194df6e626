/*
 * Implements the shared panel controls, such as a combo box, buttons, a progress bar and a
 * clickable label, with helpers that name, place and size widgets. Colours are held as linear
 * values and turned into sRGB for display. The colour button opens its picker through one
 * process-wide factory, which has to be set before a click can show anything. The delete button
 * keeps its armed state in a dynamic property and is polished again at each change. Long texts are
 * shortened from the room they currently have, so the whole text stays available for tips and for
 * later widening.
 */
#include "src/ui/widgets/styled_controls.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>

#include "src/ui/widgets/tool_dialog.h"

namespace kestrix {

namespace {

// One factory for the whole process, built on first use, so it can be set at any point of
// start-up. It is empty until then.
ColorPickerFactory& colorPickerFactory() {
    static ColorPickerFactory factory;
    return factory;
}

// The style re-reads property selectors only when it polishes the widget again; an empty own
// style sheet does not do that by itself.
void restyle(QWidget* w) {
    w->setStyleSheet(w->styleSheet());
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

// The sRGB transfer curve for one component: a straight line near black, a power curve above it. 0
// stays 0, 1 stays 1, and 0.5 becomes about 0.735.
float encodeSrgb(float c) {
    return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

}  // namespace

TamiroComboBox::TamiroComboBox(QWidget* parent) : QComboBox(parent) {
    // The box paints its text itself, in the palette's colour: the focus shows in its frame.
    setStyleSheet(
        QStringLiteral("QWidget {border:1px solid transparent;} QComboBox:focus {border-color: #53a4c6;} "
                       "QScrollBar:vertical {border:none;}"));
}

// The style's edit field leaves out the frame and the arrow; an icon takes its width plus a gap of
// 3 pixels. paintEvent and elidesCurrentText both measure with this, so the tip appears just when
// the painted text is cut.
int TamiroComboBox::textRoom() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    int room =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width();
    const QIcon icon = currentIndex() >= 0 ? itemIcon(currentIndex()) : QIcon();
    if (!icon.isNull()) room -= icon.actualSize(option.iconSize).width() + 3;
    // A box narrower than its icon would give a negative room.
    return std::max(0, room);
}

bool TamiroComboBox::elidesCurrentText() const {
    return currentIndex() >= 0 && fontMetrics().horizontalAdvance(currentText()) > textRoom();
}

bool TamiroComboBox::event(QEvent* event) {
    // A shortened text shows whole under the pointer, before the box's own tip.
    if (event->type() == QEvent::ToolTip && elidesCurrentText()) {
        const QString tip =
            toolTip().isEmpty() ? currentText() : currentText() + QLatin1Char('\n') + toolTip();
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
        // Handled here, so the base class does not replace the tip with the box's own one.
        return true;
    }
    return QComboBox::event(event);
}

// Without Ctrl the wheel is passed on to the parent, so scrolling a panel does not change a choice
// under the pointer.
void TamiroComboBox::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier)
        QComboBox::wheelEvent(event);
    else
        event->ignore();
}

void TamiroComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Draws the frame and the arrow, not the current text; the label is painted below, aligned to
    // the right.
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const int w = field.width(), h = field.height();
    // From here on the origin is the corner of the edit field, which is why the texts are drawn
    // into a rectangle at 0, 0.
    painter.translate(field.topLeft());
    if (currentIndex() < 0) {
        // A mixed selection shows its placeholder; a box without one stays empty.
        if (placeholderText().isEmpty()) return;
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(QRect(0, 0, w, h), Qt::AlignRight | Qt::AlignVCenter, placeholderText());
        return;
    }
    const QString text = fontMetrics().elidedText(currentText(), Qt::ElideRight, textRoom());
    const int textWidth = fontMetrics().horizontalAdvance(text);
    const QIcon icon = itemIcon(currentIndex());
    if (!icon.isNull()) {
        const QSize s = icon.actualSize(option.iconSize);
        // The restore after the icon brings back the field's origin and drops the clip, both of
        // which the text below depends on.
        painter.save();
        painter.translate(-field.topLeft());
        painter.setClipRect(field);
        icon.paint(&painter, QRect(w - s.width() - textWidth - 3, h - s.height(), s.width(), s.height()),
                   Qt::AlignRight | Qt::AlignVCenter);
        painter.restore();
    }
    painter.drawText(QRect(0, 0, w, h), Qt::AlignRight | Qt::AlignVCenter, text);
}

// Makes the popup at least as wide as its longest entry, even when the box is narrower. The width
// is measured once, so it has to be called again after entries or the view's font change.
void fitComboBoxPopupWidth(QComboBox* box) {
    if (!box) return;
    QAbstractItemView* view = box->view();
    const QFontMetrics metrics(view->font());
    int width = 0;
    for (int i = 0; i < box->count(); ++i)
        width = std::max(width, metrics.horizontalAdvance(box->itemText(i)));
    // With more entries than fit, the popup shows a scroll bar that would otherwise cover the end
    // of the texts.
    if (box->count() > box->maxVisibleItems()) width += box->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    view->setMinimumWidth(width);
}

TamiroColorButton::TamiroColorButton(QWidget* parent) : QPushButton(parent) {
    setMinimumSize(20, 20);
    setMaximumSize(20, 20);
    resize(20, 20);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Never a dialog's default button: Enter that ends a typed value would open the picker.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &TamiroColorButton::onClicked);
}

// Setting the present colour again emits nothing, which ends loops between the button and its
// listeners. The new colour is stored before the signal, so a slot that reads the button gets it.
void TamiroColorButton::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    Q_EMIT colorChanged(color);
    // The radius is half the height, 10 for the 20-pixel button, which makes it a disc.
    setStyleSheet(
        QStringLiteral(
            "QPushButton { background-color: %1; border-radius: %2 }  QPushButton:!hover { border: 0; }")
            .arg(linearToSrgb(color).name())
            .arg(height() / 2));
}

void TamiroColorButton::onClicked() {
    const ColorPickerFactory& factory = colorPickerFactory();
    if (!factory) return;
    // Picked colours come back through setColor and so emit colorChanged like any other change.
    // The callback holds a bare pointer to the button, so the picker must not use it once the
    // button is gone.
    TamiroToolDialog* picker = factory(m_color, this, [this](const QColor& c) { setColor(c); });
    if (!picker) return;
    // Shown first, because positionPopupBeside needs the dialog's window, to find the screen, and
    // its size.
    picker->show();
    picker->activateWindow();
    positionPopupBeside(picker, this);
}

// Takes effect at the next click, as the factory is looked up each time. An empty one turns the
// picker off.
void setColorPickerFactory(ColorPickerFactory factory) { colorPickerFactory() = std::move(factory); }

TamiroAdvSettingButton::TamiroAdvSettingButton(const QString& name, QWidget* parent) : QPushButton(parent) {
    setMinimumSize(24, 24);
    setMaximumSize(24, 24);
    resize(24, 24);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setIcon(QIcon(QStringLiteral(":/res/icons/post_processing_settings.svg")));
    setCheckable(true);
    // The tip is rich text, and the pre style keeps it on one line. The name goes in as markup, so
    // characters such as < in it would be read as tags; the accessible name below is plain text.
    setToolTip(tr("<p style='white-space:pre'>Open advanced <b>") + name + tr("</b> Settings</p>"));
    setAccessibleName(tr("Advanced %1 Settings").arg(name));
}

TamiroProgressBar::TamiroProgressBar(const QColor& frameColor) : m_frameColor(frameColor) {}

void TamiroProgressBar::paintEvent(QPaintEvent* event) {
    QProgressBar::paintEvent(event);
    const int w = width(), h = height();
    // Both sizes are divisors of the corner radii below.
    if (w <= 0 || h <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_frameColor, 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    // The rectangle lies outside the widget and the pen is 4 wide, so the straight sides fall
    // beyond the edges and just the corners are painted over. A bar of 200 x 20 gets radii of 10
    // and 8.
    painter.drawRoundedRect(QRect(-2, -4, w + 4, h + 8), 2000.0 / w, 160.0 / h, Qt::AbsoluteSize);
}

TamiroDeleteToolButton::TamiroDeleteToolButton(QWidget* parent)
    : QToolButton(parent), m_timer(new QTimer(this)), m_action(new QAction(this)) {
    m_action->setIcon(QIcon(QStringLiteral(":/res/icons/trash_icon.svg")));
    m_action->setText(tr("Delete"));
    setDefaultAction(m_action);
    // Connected to the action rather than to the click, so each way of triggering the action goes
    // through the confirmation.
    connect(m_action, &QAction::triggered, this, &TamiroDeleteToolButton::onActionTriggered);
    connect(m_timer, &QTimer::timeout, this, &TamiroDeleteToolButton::onTimeout);
}

// A property that was not set yet reads as false, so a new button is not armed.
bool TamiroDeleteToolButton::isPending() const { return property("confirmationPending").toBool(); }

void TamiroDeleteToolButton::setPending(bool pending) {
    setProperty("confirmationPending", pending);
    restyle(this);
}

// The first trigger arms the button for the interval, a second one within it deletes. Timer and
// state are reset before the signal, so slots find the button idle again.
void TamiroDeleteToolButton::onActionTriggered() {
    if (isPending()) {
        m_timer->stop();
        setPending(false);
        Q_EMIT deleteTriggered();
    } else {
        setPending(true);
        m_timer->start(m_interval);
    }
}

void TamiroDeleteToolButton::onTimeout() {
    // A QTimer repeats by default; stopping it here makes each arming run out once.
    m_timer->stop();
    setPending(false);
}

TamiroCloseButton::TamiroCloseButton()
    : QPushButton(QIcon(QStringLiteral(":/res/icons/close.svg")),
                  QCoreApplication::translate("TamiroCloseButton", "")) {
    setIconSize(QSize(12, 12));
    setFixedSize(21, 21);
    setObjectName(QStringLiteral("closeButton"));
    // Inside a dialog a push button is auto-default unless told otherwise, and Enter in a field
    // could then close it.
    setDefault(false);
    setAutoDefault(false);
    nameIconButton(this, QCoreApplication::translate("TamiroCloseButton", "Close"));
}

// The accessible name is always replaced, while a tip set earlier, which may say more, is kept.
void nameIconButton(QAbstractButton* button, const QString& name) {
    button->setAccessibleName(name);
    if (button->toolTip().isEmpty()) button->setToolTip(name);
}

// A label becomes the control's buddy, so its mnemonic also moves the focus there. A button's text
// is copied once, so later changes to it are not followed. Other widgets, or none, change nothing.
void nameByText(QWidget* control, QWidget* text) {
    if (auto* label = qobject_cast<QLabel*>(text)) {
        label->setBuddy(control);
    } else if (auto* button = qobject_cast<QAbstractButton*>(text)) {
        // Without the mnemonic's marker; a doubled one shows as one "&".
        const QString shown = button->text();
        QString name;
        for (int i = 0; i < shown.size(); ++i) {
            // Skips the marker and takes the character after it: "Sa&ve && close" becomes "Save &
            // close". A single marker at the very end is kept.
            if (shown[i] == QLatin1Char('&') && i + 1 < shown.size()) ++i;
            name += shown[i];
        }
        control->setAccessibleName(name);
    }
}

void TamiroClickableLabel::mousePressEvent(QMouseEvent*) {
    if (!clickOnRelease) Q_EMIT clicked();
    pressed = true;
}

// A release counts as a click only after a press on this label.
void TamiroClickableLabel::mouseReleaseEvent(QMouseEvent*) {
    if (clickOnRelease && pressed) Q_EMIT clicked();
    pressed = false;
}

// Qt sends press, release, double click, release. As pressed is not set here, the last release
// does not emit clicked a second time.
void TamiroClickableLabel::mouseDoubleClickEvent(QMouseEvent*) { Q_EMIT doubleClicked(); }

void TamiroClickableLabel::setElidableText(const QString& text) {
    m_wholeText = text;
    m_elidable = true;
    // A label not yet shown has no width of its own; it shortens its text once laid out.
    if (isVisible())
        showElided();
    else
        setText(text);
}

// Works from the whole text each time, so a label that grows gets its text back. Labels filled
// with plain setText are left alone.
void TamiroClickableLabel::showElided() {
    if (!m_elidable) return;
    // The indent is negative while QLabel chooses it itself, which must not add room.
    const int room = contentsRect().width() - 2 * margin() - std::max(0, indent());
    const QFontMetrics fm = fontMetrics();
    const QString shown = room > 0 && fm.horizontalAdvance(m_wholeText) > room
                              ? fm.elidedText(m_wholeText, Qt::ElideRight, room)
                              : m_wholeText;
    // A new text makes the layout run again and may resize the label; setting it only when it
    // differs stops that cycle.
    if (shown != text()) setText(shown);
}

void TamiroClickableLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    showElided();
}

void TamiroClickableLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A new font or style changes the text's width without resizing the label, so resizeEvent
    // would miss it.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) showElided();
}

// Opens the popup towards the larger part of the screen. On a 1920 x 1080 screen, a 20 x 20 anchor
// at 1500, 800 puts a 300 x 400 popup at x = 1500 - 300 - 5 = 1195 and y = 800 + 20 - 400 = 420.
void positionPopupBeside(QWidget* popup, QWidget* anchor) {
    if (!popup || !anchor) return;
    // A popup that has no native window yet falls back to the primary screen.
    const QWindow* window = popup->windowHandle();
    const QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QPoint g = anchor->mapToGlobal(QPoint(0, 0));
    const QSize s = popup->size();
    const QRect a = screen->availableGeometry();
    const int x = g.x() > a.left() + a.width() / 2 ? g.x() - s.width() - 5 : g.x() + anchor->width() + 5;
    const int y = g.y() > a.top() + a.height() / 2 ? g.y() + anchor->height() - s.height() : g.y();
    popup->move(x, y);
}

// The alpha is not carried over: the result is always opaque.
QColor linearToSrgb(const QColor& linear) {
    return QColor::fromRgbF(encodeSrgb(float(linear.redF())), encodeSrgb(float(linear.greenF())),
                            encodeSrgb(float(linear.blueF())), 1.0);
}

// Appends the spacer below the last row and returns the row after it, where the caller goes on
// adding. A fresh grid already counts one row, so the spacer lands in row 1 and 2 is returned.
int addSpacerRow(QGridLayout* grid) {
    const int row = grid->rowCount();
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), row, 0);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), row, 1);
    // The rows' cells ignore their size hints, so the grid shares out its width from none: without
    // a stretch it then gives a column its even share even below its cells' minimum (a choice as
    // wide as its longest entry would reach past its cell and the panel). Equal stretches share
    // the width as evenly and hold each column at its minimum.
    if (grid->columnStretch(0) == 0 && grid->columnStretch(1) == 0) {
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
    }
    return row + 1;
}

TextWidthHolder::TextWidthHolder(QObject* owner) : QObject(owner) {}

// Keeps a text from being squeezed below its size hint. Watching the parent shows when the hint
// may have changed, since layout requests are sent there.
void TextWidthHolder::add(QWidget* text) {
    if (!text) return;
    m_texts.append(text);
    text->setMinimumWidth(text->sizeHint().width());
    if (QWidget* parent = text->parentWidget()) parent->installEventFilter(this);
}

void TextWidthHolder::hold() {
    for (const QPointer<QWidget>& text : m_texts) {
        // The guarded pointer turns null when its widget is destroyed.
        if (!text) continue;
        // A text placed in a page after it was added: that page's layout requests count too.
        if (QWidget* parent = text->parentWidget()) parent->installEventFilter(this);
        // Setting the minimum it already has changes nothing in Qt, so the request that a new
        // width causes does not go on forever.
        text->setMinimumWidth(text->sizeHint().width());
    }
}

bool TextWidthHolder::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) hold();
    // The request is not consumed; the page still gets it.
    return QObject::eventFilter(watched, event);
}

// The widget's size hint no longer claims width in a layout. The policy is copied and changed, so
// the vertical one and the stretches stay.
void setHorizontalPolicyIgnored(QWidget* widget) {
    if (!widget) return;
    QSizePolicy policy = widget->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    widget->setSizePolicy(policy);
}

}  // namespace kestrix
