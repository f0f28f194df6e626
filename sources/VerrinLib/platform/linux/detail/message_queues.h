// Windows and message queues: a window belongs to the thread that made it, each thread has one
// queue of posted messages, and its eventfd is readable while the queue is not empty, so a
// thread can wait for messages in its own poll loop (messageQueueFd). Windows form the system's
// tree: a child window (WS_CHILD) has a parent and a control identifier, a top-level window may
// have an owner. The system's control classes (common_controls.h) are there for every module.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "sources/VerrinLib/platform/linux/detail/window_classes.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin::Linux {

struct Message {
    void* window = nullptr;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

constexpr uint32_t kQuitMessage = 0x0012;
constexpr uint32_t kChildStyle = 0x40000000;     // WS_CHILD
constexpr uint32_t kDisabledStyle = 0x08000000;  // WS_DISABLED

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct WindowCreation {
    String className;
    String text;
    uint32_t style = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    // The parent of a child window, else the owner (or none).
    void* parent = nullptr;
    // A child's control identifier.
    uintptr_t id = 0;
};

// A window of the module's class (else of a system control class), owned by the calling
// thread; null (last error 1407, class not found) without such a class, or 1400 when the given
// parent does not exist.
void* createWindow(const void* module, const String& className);
void* createWindow(const void* module, const WindowCreation& creation);
// Only the owner thread may destroy it; its queued messages are dropped, and its children and
// owned windows go with it.
bool destroyWindow(void* window);
bool isWindow(void* window);
// The class name as registered; false (last error 1400) for a window that does not exist.
bool getClassName(void* window, String& name);
void* getParent(void* window);
void* getOwner(void* window);
uintptr_t getControlId(void* window);
uint32_t getWindowStyle(void* window);
// The child of that identifier (the first made); null, last error 1421, when there is none.
void* getDlgItem(void* parent, uintptr_t id);
// True when the window was disabled before the call.
bool enableWindow(void* window, bool enable);
bool isWindowEnabled(void* window);
// Top-level windows, then a window's descendants (each child followed by its own), in the
// order they were made; windows made or destroyed by the callback do not change the walk. The
// callback answers whether to go on.
void enumWindows(const std::function<bool(void*)>& callback);
void enumChildWindows(void* parent, const std::function<bool(void*)>& callback);
// A top-level window's rectangle on the screen, a child's in its parent's client area; the
// client area is the whole window (the model draws no frame).
bool getWindowRect(void* window, Rect& rect);
bool getClientRect(void* window, Rect& rect);
bool moveWindow(void* window, int32_t x, int32_t y, int32_t width, int32_t height);
// The state a system control class keeps with its window (null for other windows).
void* controlState(void* window);
// Calls the window's procedure at once on the calling thread (the caller owns the window, as
// the system requires of controls); 0, last error 1400, for a window that does not exist.
intptr_t sendMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The window's text; false (last error 1400) for a window that does not exist.
bool setWindowText(void* window, const String& text);
bool getWindowText(void* window, String& text);
// Queues the message on the window's owner thread; false (last error 1400, invalid window
// handle) for a window that does not exist. A null window posts to the calling thread.
bool postMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The calling thread's first message (for the window, when one is given); false when none.
bool peekMessage(Message& message, void* windowFilter, bool remove);
// Waits for the calling thread's next message; false for the quit message.
bool getMessage(Message& message, void* windowFilter);
// Calls the window's procedure on the calling thread; 0 for a window that is gone.
intptr_t dispatchMessage(const Message& message);
// How many messages the calling thread's queue holds.
int pendingMessageCount();
// Text (WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH) and font (WM_SETFONT, WM_GETFONT) messages;
// 0 for the others.
intptr_t defWindowProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The eventfd of the thread's queue (made on first use), readable while it holds messages.
int messageQueueFd(uint32_t threadId);

}  // namespace Verrin::Linux
