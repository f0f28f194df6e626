// The window's layout while a live-link host owns the scene: the tool panels set aside, the
// Lights and Objects tabs taken out, and everything that would edit or replace what the host
// sends hidden; all of it comes back when the host goes.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace kestrix {

class TamiroQMainWindow;

class LiveLinkLayout : public QObject {
    Q_OBJECT

public:
    explicit LiveLinkLayout(TamiroQMainWindow& window);

    // The layout while a host is connected (states 2 and 3) and the tool panels it sets aside.
    void apply(int state);
    void hideToolPanels();
    void restoreToolPanels();

private:
    TamiroQMainWindow& m_window;
    QList<QPointer<QWidget>> m_hiddenPanels;
};

}  // namespace kestrix
