// The mouse cursor as the viewport navigation hides, shapes, pins and wraps it: an interface,
// its Qt form (qt_cursor_control.h) and a recording form for tests.
#pragma once

#include <QPoint>
#include <QRect>
#include <vector>

class QScreen;

namespace nebx {

class CursorControl {
public:
    virtual ~CursorControl() = default;
    // The screen the viewport is on (null when it is on none).
    virtual QScreen* screen() = 0;
    // The cursor in that screen's coordinates, and moving it there.
    virtual QPoint position(QScreen* screen) = 0;
    virtual void setPosition(QScreen* screen, const QPoint& position) = 0;
    // The viewport's cursor shape (a Qt::CursorShape) and changing it.
    virtual int shape() = 0;
    virtual void setShape(int shape) = 0;
    virtual QRect screenGeometry(QScreen* screen) = 0;
};

// A session on a remote desktop, where the application cannot move the cursor: the platform's
// answer or NEBX_REMOTE_DESKTOP holding a non-zero integer.
bool remoteDesktopSession();

// Keeps a cursor of its own and records every move and shape change.
class RecordingCursorControl final : public CursorControl {
public:
    QScreen* screen() override { return nullptr; }
    QPoint position(QScreen*) override { return cursor; }
    void setPosition(QScreen*, const QPoint& p) override {
        cursor = p;
        moves.push_back(p);
    }
    int shape() override { return currentShape; }
    void setShape(int s) override {
        currentShape = s;
        shapes.push_back(s);
    }
    QRect screenGeometry(QScreen*) override { return geometry; }

    QPoint cursor{0, 0};
    int currentShape = 0;
    QRect geometry{0, 0, 1920, 1080};
    std::vector<QPoint> moves;
    std::vector<int> shapes;
};

}  // namespace nebx
