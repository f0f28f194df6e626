// The user's way to stop a scene load that runs on the window's thread: while it is armed, the
// load's event pumping takes no input but what asks the load to stop (Escape in the main
// window, a click on the status bar's stop button); every other key, click, wheel turn and
// shortcut of the user is swallowed, as it could change the scene under the load, and a window
// the user closes closes once the outermost load is over. The release of a key or button pressed before
// the load is held and given once the load is over: swallowed, the key or button would stay
// down for whoever saw its press.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class QAbstractButton;
class QWidget;
class QWindow;

namespace kestrix {

class SceneLoadStop : public QObject {
public:
    // Armed for one scene load in the window (null window: a load without one, nothing to
    // stop it): the request is cleared, the stop button shown and its clicks heard, and the
    // input filter set on the application. Disarmed, they go again; the request stays until
    // the next arming.
    void arm(QWidget* window, QAbstractButton* stopButton);
    void disarm();
    bool armed() const { return m_armed; }
    bool requested() const { return m_requested; }
    // Once the outermost load is over: the releases held during it go to their receivers, and
    // the window the user closed during it closes.
    void releaseHeld();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inWindow(QObject* object) const;
    // A release swallowed: held when its press came before the load, else dropped with it.
    bool swallowRelease(QObject* watched, QEvent* event);

    QPointer<QWidget> m_window;
    QPointer<QAbstractButton> m_button;
    QPointer<QWindow> m_closeAsked;
    bool m_armed = false;
    bool m_requested = false;
    // The presses this arming swallowed, whose releases go with them.
    std::set<int> m_swallowedKeys;
    int m_swallowedButtons = 0;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> m_heldReleases;
};

// Arms the stop for a scope.
class ArmedLoadStop {
public:
    ArmedLoadStop(SceneLoadStop& stop, QWidget* window, QAbstractButton* stopButton) : m_stop(stop) {
        m_stop.arm(window, stopButton);
    }
    ~ArmedLoadStop() { m_stop.disarm(); }
    ArmedLoadStop(const ArmedLoadStop&) = delete;
    ArmedLoadStop& operator=(const ArmedLoadStop&) = delete;

private:
    SceneLoadStop& m_stop;
};

}  // namespace kestrix
