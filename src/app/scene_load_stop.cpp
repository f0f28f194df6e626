#include "src/app/scene_load_stop.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QInputEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace kestrix {

void SceneLoadStop::arm(QWidget* window, QAbstractButton* stopButton) {
    disarm();
    m_requested = false;
    if (!window) return;
    m_window = window;
    m_button = stopButton;
    m_armed = true;
    if (m_button) {
        connect(m_button, &QAbstractButton::clicked, this, [this] { m_requested = true; });
        m_button->show();
    }
    QCoreApplication::instance()->installEventFilter(this);
}

void SceneLoadStop::disarm() {
    if (!m_armed) return;
    m_armed = false;
    QCoreApplication::instance()->removeEventFilter(this);
    if (m_button) {
        disconnect(m_button, nullptr, this, nullptr);
        m_button->hide();
    }
    m_button.clear();
    m_window.clear();
    if (QWindow* window = m_closeAsked) QTimer::singleShot(0, window, [window] { window->close(); });
    m_closeAsked.clear();
}

bool SceneLoadStop::inWindow(QObject* object) const {
    if (!m_window) return false;
    if (auto* widget = qobject_cast<QWidget*>(object)) return widget->window() == m_window;
    if (auto* window = qobject_cast<QWindow*>(object)) return window == m_window->windowHandle();
    return false;
}

bool SceneLoadStop::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Taken, so that no shortcut of any key runs during the load; an Escape of the main
            // window then comes as its key press.
            event->accept();
            return true;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && inWindow(watched))
                m_requested = true;
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            // The main window's own window passes them on to the widget under the pointer,
            // where only the stop button takes them.
            if (m_button &&
                (watched == m_button || (watched == m_window->windowHandle() && inWindow(watched))))
                return false;
            return true;
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::HoverEnter:
        case QEvent::HoverLeave:
        case QEvent::HoverMove:
            return !(m_button && watched == m_button);
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::KeyRelease:
            return true;
        case QEvent::Close:
            // The user's close of a window comes again once the load is over; a close the
            // program makes goes through.
            if (!event->spontaneous()) return false;
            if (auto* window = qobject_cast<QWindow*>(watched))
                m_closeAsked = window;
            else if (auto* widget = qobject_cast<QWidget*>(watched))
                m_closeAsked = widget->window()->windowHandle();
            event->ignore();
            return true;
        default:
            // Touch, tablet and gesture input too.
            return dynamic_cast<QInputEvent*>(event) != nullptr;
    }
}

}  // namespace kestrix
