// Tests: the X window the server gives a click at a screen point, as a real mouse's click goes
// to the topmost mapped window there, whatever the toolkit thinks lies on top.
#pragma once

namespace kestrix::testing {

// The deepest mapped window at (x, y) of the default display's root; 0 without a display.
unsigned long xWindowAt(int x, int y);

}  // namespace kestrix::testing
