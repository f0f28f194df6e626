// Kept out of unity batches: Xlib's macros (None, Bool, KeyPress ...) clash with Qt's names.
#include "src/ui/window/testdata/x_window_at.h"

#include <X11/Xlib.h>

namespace kestrix::testing {

unsigned long xWindowAt(int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    const Window root = DefaultRootWindow(display);
    Window at = root, child = 0;
    unsigned long found = 0;
    int localX = 0, localY = 0;
    // Each step: the topmost mapped child of the window reached that holds the point.
    while (XTranslateCoordinates(display, root, at, x, y, &localX, &localY, &child) && child != 0) {
        at = child;
        found = at;
    }
    XCloseDisplay(display);
    return found;
}

}  // namespace kestrix::testing
