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

bool sendWindowManagerClose(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XSync(display, False);
    XCloseDisplay(display);
    return sent;
}

}  // namespace kestrix::testing
