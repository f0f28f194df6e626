/*
 * Filters a widget's events and runs a stored step for one type, without ever consuming the event.
 */
#include "src/ui/window/widget_event_steps.h"

#include <QMetaObject>
#include <QWidget>
#include <utility>

namespace kestrix {

OnWidgetEvent::OnWidgetEvent(QWidget& widget, QEvent::Type type, When when, std::function<void()> step)
    : QObject(&widget), m_type(type), m_when(when), m_step(std::move(step)) {
    widget.installEventFilter(this);
}

bool OnWidgetEvent::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != m_type) return false;
    switch (m_when) {
        case When::kAtOnce:
            m_step();
            break;
        case When::kQueued:
            QMetaObject::invokeMethod(watched, m_step, Qt::QueuedConnection);
            break;
        case When::kQueuedOnce:
            // The filter comes off first because the next line empties m_step, and a second event
            // would otherwise queue an empty function.
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(watched, std::move(m_step), Qt::QueuedConnection);
            // Deferred, since this object's eventFilter is still running.
            deleteLater();
            break;
    }
    return false;
}

}  // namespace kestrix
