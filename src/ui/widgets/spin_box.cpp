/*
 * Turns Qt's int and double spin boxes into drag boxes through one template. Typed text runs
 * through validate, which may rewrite it, then through fixup if it is not yet acceptable, and
 * valueFromText makes the number at the commit. A left press followed by leaving the box starts a
 * drag, whose summed movement dragValue turns into a value; a right click sets resetValue. Steps
 * and drags also note in overflowBits whether they went past a bound. A box may stand for several
 * differing values by showing a special text at its minimum, and the ways of committing call
 * prepareMixedCommit first, so that typing the minimum still counts as a change.
 */
#include "src/ui/widgets/spin_box.h"

#include <QApplication>
#include <QCursor>
#include <QDoubleValidator>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <type_traits>

namespace kestrix {

// The mixed state is recognised by comparing a box's special value text with this string, and Qt
// shows that text only while the value equals the minimum.
const QString mixedValueText = QStringLiteral("<mixed>");

namespace {

// Shared by every double box; it only ever runs on the GUI thread.
QDoubleValidator& sharedValidator() {
    // The range left in it belongs to whichever box used it last, so validate sets the range
    // before each use.
    static QDoubleValidator validator(nullptr);
    return validator;
}

QString textOf(int v) { return QString::number(v); }
// This format drops trailing zeros: 2.5 gives "2.5", not "2.500".
QString textOf(double v) { return QString::number(v, 'g', 6); }

// Whether reading only the leading number would drop digits typed after it: a stray key in the
// middle of a value ("4w5.000") is refused, so the value stays, rather than cut to "4".
bool cutsDigits(const QString& text, const QString& leading) {
    // For "4w5" the leading number is "4" and the 5 after it is found, so the text is refused. For
    // "4w" no digit follows and the stray letter can simply be cut.
    for (int i = leading.size(); i < text.size(); ++i)
        if (text.at(i).isDigit()) return true;
    return false;
}

}  // namespace

template <typename T, typename Base>
TamiroSpinBoxT<T, Base>::TamiroSpinBoxT(QWidget* parent) : Base(parent) {
    // Focus comes by Tab or click but not by the wheel, which is left to the panel.
    this->setFocusPolicy(Qt::StrongFocus);
    // The right button is the reset, so no menu may open on it.
    this->setContextMenuPolicy(Qt::PreventContextMenu);
    updateWrapBounds();
    // The C locale keeps the decimal sign a point, which the parsing below relies on.
    this->setLocale(QLocale::c());
    if constexpr (std::is_same_v<T, double>) {
        // The static makes the shared validator's locale be set once, when the first double box is
        // built.
        static const bool validatorReady = [] {
            sharedValidator().setLocale(QLocale::c());
            return true;
        }();
        (void)validatorReady;
        this->setDecimals(3);
    }
    this->setAlignment(Qt::AlignRight);
    // valueChanged then waits for the commit: typing "12" does not announce 1 on the way.
    this->setKeyboardTracking(false);
    // The text field is a child widget and receives its own mouse events, so right clicks on it
    // are caught by a filter.
    if (QLineEdit* edit = this->template findChild<QLineEdit*>()) edit->installEventFilter(this);
}

template <typename T, typename Base>
void TamiroSpinBoxT<T, Base>::updateWrapBounds() {
    // The bounds keep the pointer 8 px inside the available screen. For a top of 0 and a bottom of
    // 1079 they are 8 and 1071, and the jump limit is 80 % of 1063, cut to 850. Without a screen
    // the earlier values stay.
    QScreen* screen = this->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect g = screen->availableGeometry();
    m_wrapTop = g.top() + 8;
    m_wrapBottom = g.bottom() - 8;
    m_jumpLimit = static_cast<int>(static_cast<float>(g.bottom() - g.top() - 16) * 0.8f);
}

template <typename T, typename Base>
bool TamiroSpinBoxT<T, Base>::isShowingMixed() const {
    // This stays true while the user types over the mixed text, as it looks at the box's setting
    // and not at the field.
    return allowMixed && this->specialValueText() == mixedValueText;
}

template <typename T, typename Base>
void TamiroSpinBoxT<T, Base>::prepareMixedCommit() {
    if (!isShowingMixed()) return;
    QLineEdit* edit = this->lineEdit();
    const QString text = edit->displayText();
    if (text == mixedValueText) return;
    // Any other typed value already differs from the stored minimum and will be signalled without
    // help.
    if (Base::valueFromText(text) != this->minimum()) return;
    // While mixed, the stored value is the minimum, so committing a typed minimum would change
    // nothing and signal nothing. The value is moved silently to the maximum and the typed text
    // put back, as setValue has overwritten it. In a box of 0..100, typing "0" then commits as a
    // change from 100 to 0.
    const bool blocked = this->blockSignals(true);
    this->setValue(this->maximum());
    edit->setText(text);
    this->blockSignals(blocked);
}

template <typename T, typename Base>
void TamiroSpinBoxT<T, Base>::recordStepOverflow(int steps) {
    // Bit 1 means past the maximum and bit 2 below the minimum; the other bits are kept. The test
    // uses the unclamped sum: 98 plus one step of 5 is 103, past a maximum of 100. Ints are added
    // in 64 bits so that the sum cannot overflow.
    overflowBits &= ~3;
    double result;
    if constexpr (std::is_same_v<T, int>)
        result = static_cast<double>(static_cast<long long>(this->value()) +
                                     static_cast<long long>(steps) * this->singleStep());
    else
        result = this->value() + steps * this->singleStep();
    if (result < this->minimum())
        overflowBits |= 2;
    else if (result > this->maximum())
        overflowBits |= 1;
}

template <typename T, typename Base>
void TamiroSpinBoxT<T, Base>::stepBy(int steps) {
    // Has to run before the base steps, because it adds the steps to the value still held.
    recordStepOverflow(steps);
    Base::stepBy(steps);
}

template <typename T, typename Base>
T TamiroSpinBoxT<T, Base>::valueFromText(const QString& text) const {
    // The mixed text is no number, so it stands for the value already there.
    if (isShowingMixed() && text == mixedValueText) return this->value();
    if constexpr (std::is_same_v<T, double>) {
        // The base reads no exponent: "1e3" is read here, rounded to the shown decimals.
        const QString number = stripAffixes(text).trimmed();
        if (number.contains(QChar('e'), Qt::CaseInsensitive)) {
            bool ok = false;
            const double v = QLocale::c().toDouble(number, &ok);
            if (ok && std::isfinite(v)) {
                // With three decimals "1.23456e0" becomes 1234.56, rounds to 1235 and gives 1.235.
                // If scaling overflows to infinity, the number is left unrounded and only clamped.
                const double scale = std::pow(10.0, this->decimals());
                const double rounded = std::isfinite(v * scale) ? std::round(v * scale) / scale : v;
                return std::clamp(rounded, this->minimum(), this->maximum());
            }
        }
    }
    return Base::valueFromText(text);
}

template <typename T, typename Base>
QString TamiroSpinBoxT<T, Base>::stripAffixes(const QString& text) const {
    QString number = text;
    const QString prefix = this->prefix();
    const QString suffix = this->suffix();
    // Each affix is taken off only if present, so text whose suffix the user has deleted still
    // reads as a number.
    if (!prefix.isEmpty() && number.startsWith(prefix)) number.remove(0, prefix.size());
    if (!suffix.isEmpty() && number.endsWith(suffix)) number.chop(suffix.size());
    return number;
}

template <typename T, typename Base>
QValidator::State TamiroSpinBoxT<T, Base>::validate(QString& input, int& pos) const {
    if (isShowingMixed() && input == mixedValueText) return QValidator::Acceptable;
    const QValidator::State base = Base::validate(input, pos);
    // Where the range reaches 1000 the C locale takes a comma for a group separator, which
    // made "0,5" 5: here a comma is the decimal point whatever the range.
    const bool comma = std::is_same_v<T, double> && input.contains(QChar(','));
    // The base's answer stands unless it refuses the text or a comma needs turning into a point.
    // Everything below rewrites the text itself, which reaches the field through input.
    if (base != QValidator::Invalid && !comma) return base;
    QString text = stripAffixes(input);
    QValidator::State state;
    if constexpr (std::is_same_v<T, int>) {
        // A decimal point and the digits after it stay until the commit cuts them: dropped as
        // typed, "2.5" became 25.
        static const QRegularExpression number(QStringLiteral("-?\\d*(?:\\.\\d*)?"));
        // Every part of the pattern is optional, so it matches at the start of the text, if need
        // be with nothing.
        const QString leading = number.match(text).captured(0);
        if (cutsDigits(text, leading)) return QValidator::Invalid;
        text = leading;
        const int point = text.indexOf(QChar('.'));
        const QString whole = point >= 0 ? text.left(point) : text;
        bool ok = false;
        const long long v = whole.toLongLong(&ok);
        // Digits too many for any number are out of range, not 0.
        const bool tooLong = !ok && whole.count(QRegularExpression(QStringLiteral("\\d"))) > 0;
        const long long n = ok ? v : 0;
        // Out of range is only Intermediate, so that a number can be typed through values that do
        // not fit; the commit brings it into range.
        state = (point >= 0 || tooLong || n < this->minimum() || n > this->maximum())
                    ? QValidator::Intermediate
                    : QValidator::Acceptable;
    } else {
        // A comma typed just before the existing point merges with it: "1,.5" becomes "1.5". Done
        // after the plain replacement, it would already be "1..5".
        text.replace(QStringLiteral(",."), QStringLiteral("."));
        text.replace(QChar(','), QChar('.'));
        if (!text.contains(QChar('.'))) {
            // The user may have deleted only the decimal point: drop the fraction then.
            const QString current = stripAffixes(this->text());
            const int p = current.indexOf(QChar('.'));
            if (p >= 0 && p <= text.size()) {
                // If "12.500" is shown and the point is deleted, the new text is "12500". Putting
                // the point back at its old place gives the shown text again, so only "12" is kept
                // instead of a value a thousand times larger. If the texts differ, something else
                // was edited and the trial point comes out again.
                text.insert(p, QChar('.'));
                if (text == current)
                    text.truncate(p);
                else
                    text.remove(p, 1);
            }
        }
        QDoubleValidator& validator = sharedValidator();
        validator.setRange(this->minimum(), this->maximum(), this->decimals());
        int at = 0;
        // validate may alter the string it is given, so it works on a copy.
        QString probe = text;
        if (validator.validate(probe, at) == QValidator::Acceptable) {
            state = QValidator::Acceptable;
        } else {
            validator.setRange(this->minimum(), this->maximum(), this->decimals() + 1);
            probe = text;
            // One decimal too many is cut; an exponent's last digit is no decimal.
            if (!text.contains(QChar('e'), Qt::CaseInsensitive) &&
                validator.validate(probe, at) == QValidator::Acceptable) {
                // The last digit goes, not the one just typed: a 2 put after the point of "1.500"
                // gives "1.2500", which becomes "1.250".
                text.chop(1);
                state = QValidator::Acceptable;
            } else {
                // An exponent being typed stays, so that "1e3" does not become 13.
                static const QRegularExpression number(QStringLiteral("-?\\d*\\.?\\d*(?:[eE][-+]?\\d*)?"));
                const QString leading = number.match(text).captured(0);
                if (cutsDigits(text, leading)) return QValidator::Invalid;
                text = leading;
                state = QValidator::Intermediate;
            }
        }
    }
    // The prefix ("f ", "1/") too: the number alone was read from the start of the text.
    input = this->prefix() + text + this->suffix();
    // The text may have become shorter, and the cursor must not lie beyond its end.
    pos = std::min<int>(pos, input.size());
    return state;
}

template <typename T, typename Base>
void TamiroSpinBoxT<T, Base>::fixup(QString& input) const {
    const QString text = stripAffixes(input);
    bool ok = false;
    if constexpr (std::is_same_v<T, int>) {
        const int point = text.indexOf(QChar('.'));
        const long long v = (point >= 0 ? text.left(point) : text).toLongLong(&ok, 10);
        // Text that holds no number counts as 0 and is then clamped, so an empty field in a box of
        // 5..10 becomes 5. "2.5" has been cut to 2 by now.
        const long long clamped = std::clamp<long long>(ok ? v : 0, this->minimum(), this->maximum());
        input = textOf(static_cast<int>(clamped));
    } else {
        // An exponent begun but not finished ("45e", an E meant for the viewport) is no part of
        // the number: read without it, the value is the one shown, not 0.
        static const QRegularExpression unfinishedExponent(QStringLiteral("[eE][-+]?$"));
        const double v = QString(text).remove(unfinishedExponent).toDouble(&ok);
        input = textOf(std::clamp(ok && std::isfinite(v) ? v : 0.0, this->minimum(), this->maximum()));
    }
    input = this->prefix() + input + this->suffix();
}

template <typename T, typename Base>
T TamiroSpinBoxT<T, Base>::dragValue(long long total) const {
    const T lo = this->minimum();
    const T hi = this->maximum();
    if constexpr (std::is_same_v<T, int>) {
        // 64-bit, so that full-range boxes and long drags cannot overflow.
        long long v = static_cast<long long>(m_dragStartValue) + total * this->singleStep();
        // Both ends are separate values, hence the + 1. In 0..359, 350 plus 20 is 370; one period
        // of 360 is taken off and 10 remains. The division rounds up, so one pass is enough
        // however far the drag went.
        const long long period = static_cast<long long>(hi) - lo + 1;
        if (this->wrapping() && period > 0) {
            if (v > hi) v -= ((v - hi + period - 1) / period) * period;
            if (v < lo) v += ((lo - v + period - 1) / period) * period;
        }
        return static_cast<int>(std::clamp<long long>(v, lo, hi));
    } else {
        double v = m_dragStartValue + this->singleStep() * static_cast<double>(total);
        // Here the two ends are one point on the circle, so the period has no + 1: in 0..360, 370
        // becomes 10. The final clamp catches rounding at the ends.
        const double period = hi - lo;
        // A zero period (minimum = maximum) cannot wrap; the base clamps instead.
        if (this->wrapping() && period > 0 && std::isfinite(period)) {
            if (v > hi) v -= std::ceil((v - hi) / period) * period;
            if (v < lo) v += std::ceil((lo - v) / period) * period;
        }
        return std::clamp(v, lo, hi);
    }
}

template <typename T, typename Base>
bool TamiroSpinBoxT<T, Base>::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        // A right click on the text resets at the release, while one on the rest of the box resets
        // at the press. Returning true keeps the release from the field.
        this->setValue(resetValue);
        event->accept();
        return true;
    }
    return Base::eventFilter(watched, event);
}

template <typename T, typename Base>
void TamiroSpinBoxT<T, Base>::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_leftPressed = true;
        // Slots called directly by this signal still read spinning as false; at the release,
        // stopSpinning is likewise sent before the flag is cleared.
        Q_EMIT emitter.startSpinning();
        emitter.spinning = true;
    } else if (event->button() == Qt::RightButton) {
        this->setValue(resetValue);
    }
    Base::mousePressEvent(event);
}

template <typename T, typename Base>
void TamiroSpinBoxT<T, Base>::mouseReleaseEvent(QMouseEvent* event) {
    // A release counts only after a press seen here, so startSpinning and stopSpinning come in
    // pairs.
    if (event->button() == Qt::LeftButton && m_leftPressed) {
        m_leftPressed = false;
        if (m_dragging) {
            this->setCursor(Qt::ArrowCursor);
            m_dragging = false;
        }
        Q_EMIT emitter.stopSpinning();
        emitter.spinning = false;
    }
    Base::mouseReleaseEvent(event);
}

template <typename T, typename Base>
void TamiroSpinBoxT<T, Base>::mouseMoveEvent(QMouseEvent* event) {
    if (m_leftPressed) {
        const QPoint global = event->globalPos();
        if (!m_dragging) {
            // Moves inside the box are no drag yet. The first one outside only records the
            // starting point, and the value changes from the next move on.
            if (!this->rect().contains(event->pos())) {
                m_dragging = true;
                m_dragStartValue = this->value();
                m_dragTotal = 0;
                m_lastDragPos = global;
                this->setCursor(Qt::SizeVerCursor);
                updateWrapBounds();
            }
        } else {
            // Upward is positive, as screen y grows downward.
            int d = m_lastDragPos.y() - global.y();
            // After the pointer is put at the other edge, a late event from the old edge would
            // look like a move of almost the whole screen height. Such a leap is ignored, and the
            // last position stays.
            if (std::abs(d) < m_jumpLimit) {
                if (d == 0) {
                    m_lastDragPos = global;
                } else {
                    QPoint current = global;
                    // The direction is tested too, so a pointer just placed at the bottom edge and
                    // still moving up is not sent back.
                    if (d > 0 && current.y() <= m_wrapTop) {
                        QCursor::setPos(current.x(), m_wrapBottom);
                        current.setY(m_wrapBottom);
                    } else if (d < 0 && current.y() >= m_wrapBottom) {
                        QCursor::setPos(current.x(), m_wrapTop);
                        current.setY(m_wrapTop);
                    }
                    m_dragTotal += d;
                    const T next = dragValue(m_dragTotal);
                    // Comes before setValue, since it adds the movement to the value still held.
                    recordStepOverflow(d);
                    this->setValue(next);
                    // The position after the wrap is stored; with the one before it, the next move
                    // would count the leap.
                    m_lastDragPos = current;
                }
            }
        }
    }
    Base::mouseMoveEvent(event);
}

template <typename T, typename Base>
void TamiroSpinBoxT<T, Base>::wheelEvent(QWheelEvent* event) {
    // The wheel scrolls the panel behind the box.
    event->ignore();
}

template <typename T, typename Base>
void TamiroSpinBoxT<T, Base>::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Tab:
            // Has to come before clearFocus, as losing the focus commits the text.
            prepareMixedCommit();
            this->clearFocus();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            prepareMixedCommit();
            break;
        case Qt::Key_Escape: {
            // The old text goes back before the focus leaves, so that leaving commits nothing.
            const T old = this->value();
            // At the minimum a box with a special text shows that text and not the number, so the
            // same must be put back.
            const bool special = !this->specialValueText().isEmpty() && old == this->minimum();
            this->lineEdit()->setText(special ? this->specialValueText()
                                              : this->prefix() + this->textFromValue(old) + this->suffix());
            this->clearFocus();
            this->setValue(old);
            break;
        }
        default:
            break;
    }
    Base::keyPressEvent(event);
}

// Every way out of the field: the focus leaving, the box hidden or closed, its window losing
// the activation.
template <typename T, typename Base>
bool TamiroSpinBoxT<T, Base>::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::FocusOut:
        case QEvent::Close:
        case QEvent::Hide:
        case QEvent::ActivationChange:
            // Runs before the base handles the event, because the base may commit the text while
            // doing so.
            prepareMixedCommit();
            break;
        default:
            break;
    }
    return Base::event(event);
}

// The method bodies are in this source file, so a box of another type needs its own line here or
// it will not link.
template class TamiroSpinBoxT<int, QSpinBox>;
template class TamiroSpinBoxT<double, QDoubleSpinBox>;

}  // namespace kestrix
