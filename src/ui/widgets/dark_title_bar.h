// Asks the window manager for a dark title bar. Linux window managers take their decoration
// from the desktop theme, so there is nothing to ask for here.
#pragma once

#include <qwindowdefs.h>

namespace kestrix {

inline void setDarkTitleBar(WId) {}

}  // namespace kestrix
