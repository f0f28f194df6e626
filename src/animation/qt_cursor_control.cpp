/*
 * Moves, reads and shapes the real pointer for the viewport, falling back to application-wide
 * defaults when there is no widget or screen, and tells whether the session is remote.
 */
#include "src/animation/qt_cursor_control.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cstdlib>

#include "platform/os/windows_facts.h"

namespace nebx {

bool remoteDesktopSession() {
    if (kxos::windowsFacts().remoteSession) return true;
    const char* value = std::getenv("NEBX_REMOTE_DESKTOP");
    // atoi gives 0 for text that is no number, so "1" turns this on but "yes" does not.
    return std::atoi(value ? value : "0") != 0;
}

QScreen* QtCursorControl::screen() {
    QScreen* s = m_viewport ? m_viewport->screen() : nullptr;
    return s ? s : QGuiApplication::primaryScreen();
}

QPoint QtCursorControl::position(QScreen* screen) { return screen ? QCursor::pos(screen) : QCursor::pos(); }

void QtCursorControl::setPosition(QScreen* screen, const QPoint& position) {
    if (screen)
        QCursor::setPos(screen, position);
    else
        QCursor::setPos(position);
}

int QtCursorControl::shape() { return m_viewport ? int(m_viewport->cursor().shape()) : int(Qt::ArrowCursor); }

void QtCursorControl::setShape(int shape) {
    if (m_viewport) m_viewport->setCursor(QCursor(Qt::CursorShape(shape)));
}

// A null screen gives an empty rectangle, whose width and height are 0.
QRect QtCursorControl::screenGeometry(QScreen* screen) { return screen ? screen->geometry() : QRect(); }

}  // namespace nebx
