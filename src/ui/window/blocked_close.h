// The window manager's close of a window while a window-modal dialog of its own blocks it. Qt
// drops such a close before the window sees it: while the final render's progress window shows,
// the main window's close button did nothing, though the window's close would ask the user
// whether to stop the render.
#pragma once

#include <functional>

class QWidget;

namespace kestrix {

// For window's lifetime: a close that the window manager asks for while blocked() is true
// runs onClose from the event loop, after the window system's event has been handled. Where
// the window system is not X, nothing changes.
void forwardBlockedCloses(QWidget& window, std::function<bool()> blocked, std::function<void()> onClose);

}  // namespace kestrix
