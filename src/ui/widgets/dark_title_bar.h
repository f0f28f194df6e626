// The dark title bar of every top-level window: asks the desktop window manager for its dark
// decoration through the newer attribute number and, where that is refused, the older one.
#pragma once

#include <qwindowdefs.h>

class QWidget;

namespace kestrix {

// On the native window; 0 or a window that does not exist changes nothing.
void setDarkTitleBar(WId window);
// On a top-level widget's native window (made when it has none). A child widget is left alone:
// asking for its window id would turn it into a native child window.
void setDarkTitleBar(QWidget* topLevel);

}  // namespace kestrix
