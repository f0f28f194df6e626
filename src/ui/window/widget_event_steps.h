// Steps that run on a widget's own events, for code that must act once the widget has handled
// one (a resize laid out, a first show placed on screen).
#pragma once

#include <QEvent>
#include <QObject>
#include <functional>

class QWidget;

namespace kestrix {

// Runs a step on each event of one type that the watched widget gets: at once, or queued so
// that the widget has handled the event first; queued once, on the first such event only, after
// which the watcher goes. The widget owns it.
class OnWidgetEvent final : public QObject {
public:
    enum class When { kAtOnce, kQueued, kQueuedOnce };
    OnWidgetEvent(QWidget& widget, QEvent::Type type, When when, std::function<void()> step);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QEvent::Type m_type;
    When m_when;
    std::function<void()> m_step;
};

}  // namespace kestrix
