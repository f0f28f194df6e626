// Tests: the X window the server gives a click at a screen point, as a real mouse's click goes
// to the topmost mapped window there, whatever the toolkit thinks lies on top; and the close
// request a window manager sends for its close button.
#pragma once

namespace kestrix::testing {

// The deepest mapped window at (x, y) of the default display's root; 0 without a display.
unsigned long xWindowAt(int x, int y);

// Sends window the WM_DELETE_WINDOW message of the default display's window manager, as a click
// on the window's close button does; false without a display.
bool sendWindowManagerClose(unsigned long window);

}  // namespace kestrix::testing
