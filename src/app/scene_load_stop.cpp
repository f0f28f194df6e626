#include "src/app/scene_load_stop.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QInputEvent>
#include <QKeyEvent>
#include <QMouseEvent>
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
    m_swallowedKeys.clear();
    m_swallowedButtons = 0;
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
}

void SceneLoadStop::releaseHeld() {
    for (auto& [receiver, event] : m_heldReleases)
        if (receiver) QCoreApplication::postEvent(receiver, event.release());
    m_heldReleases.clear();
    // Not when the file's own read is over: the scene-changes replay and the fallback to the
    // empty scene follow it, and the close's question would come inside them.
    if (QWindow* window = m_closeAsked) QTimer::singleShot(0, window, [window] { window->close(); });
    m_closeAsked.clear();
}

bool SceneLoadStop::swallowRelease(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat() || m_swallowedKeys.erase(key->key()) > 0) return true;
        m_heldReleases.emplace_back(watched, std::make_unique<QKeyEvent>(*key));
    } else {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if ((m_swallowedButtons & mouse->button()) != 0) {
            m_swallowedButtons &= ~int(mouse->button());
            return true;
        }
        m_heldReleases.emplace_back(watched, std::make_unique<QMouseEvent>(*mouse));
    }
    return true;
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
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && inWindow(watched)) m_requested = true;
            if (!key->isAutoRepeat()) m_swallowedKeys.insert(key->key());
            return true;
        }
        case QEvent::KeyRelease:
            return swallowRelease(watched, event);
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            // The main window's own window passes them on to the widget under the pointer,
            // where only the stop button takes them.
            if (m_button &&
                (watched == m_button || (watched == m_window->windowHandle() && inWindow(watched))))
                return false;
            if (event->type() == QEvent::MouseButtonRelease) return swallowRelease(watched, event);
            if (event->type() != QEvent::MouseMove)
                m_swallowedButtons |= int(static_cast<QMouseEvent*>(event)->button());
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
