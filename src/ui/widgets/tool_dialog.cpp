/*
 * Runs a frameless, non-modal tool window that is dragged with the left button and accepts itself
 * when focus moves outside it or Return is pressed. With stayOpen set, neither of these closes it.
 * Unless it is kept after finishing, a finish also schedules its deletion. Hiding and the pointer
 * leaving are passed on as signals.
 */
#include "src/ui/widgets/tool_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace kestrix {

TamiroToolDialog::TamiroToolDialog(bool keepAfterFinish, bool stayOpen, QWidget* parent)
    : QDialog(parent), m_stayOpen(stayOpen) {
    setModal(false);
    setFocusPolicy(Qt::StrongFocus);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    m_focusConnection = connect(qApp, &QApplication::focusChanged, this,
                                [this](QWidget* old, QWidget* now) { onFocusChanged(old, now); });
    if (!keepAfterFinish) connect(this, &QDialog::finished, this, &QObject::deleteLater);
}

// Cut before the base destructors run: a focus change during them would call into an object
// already partly destroyed.
TamiroToolDialog::~TamiroToolDialog() { disconnect(m_focusConnection); }

void TamiroToolDialog::onFocusChanged(QWidget*, QWidget* now) {
    if (m_stayOpen) return;
    // Focus on a child keeps the pop-up open. A null now, as when the application loses focus,
    // skips the loop and goes on to close it.
    for (QWidget* w = now; w; w = w->parentWidget())
        if (w == this) return;
    // A hidden pop-up has nothing to close: accepting it again would report another finish (and
    // delete one that was never shown).
    if (!isVisible()) return;
    accept();
}

void TamiroToolDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_dragging = true;
    m_lastPos = event->globalPos();
}

void TamiroToolDialog::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) return;
    // Global positions, because local ones shift with the window: from (100, 100) to (105, 98) it
    // moves by (5, -2).
    move(pos() + (event->globalPos() - m_lastPos));
    m_lastPos = event->globalPos();
}

void TamiroToolDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_dragging = false;
}

void TamiroToolDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (isVisible() && !m_stayOpen) {
            accept();
            event->accept();
        }
        return;
    }
    // The plain widget handling: Escape does not reject the pop-up.
    QWidget::keyPressEvent(event);
}

void TamiroToolDialog::focusOutEvent(QFocusEvent* event) {
    // The release may go elsewhere once focus is lost, and later moves would keep dragging.
    m_dragging = false;
    QDialog::focusOutEvent(event);
}

void TamiroToolDialog::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    Q_EMIT tamiroToolDialogHidden();
}

void TamiroToolDialog::leaveEvent(QEvent* event) {
    QDialog::leaveEvent(event);
    Q_EMIT tamiroToolDialogLeave();
}

}  // namespace kestrix
