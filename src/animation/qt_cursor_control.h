// The viewport's real cursor through Qt. Moving it works on X11 (xcb); Wayland ignores it and
// the offscreen platform has no cursor to move.
#pragma once

#include "src/animation/cursor_control.h"

class QWidget;

namespace nebx {

class QtCursorControl final : public CursorControl {
public:
    explicit QtCursorControl(QWidget* viewport) : m_viewport(viewport) {}
    QScreen* screen() override;
    QPoint position(QScreen* screen) override;
    void setPosition(QScreen* screen, const QPoint& position) override;
    int shape() override;
    void setShape(int shape) override;
    QRect screenGeometry(QScreen* screen) override;

private:
    QWidget* m_viewport;
};

}  // namespace nebx
