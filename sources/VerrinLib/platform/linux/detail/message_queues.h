// Windows and message queues: a window belongs to the thread that made it, each thread has one
// queue of posted messages, and its eventfd is readable while the queue is not empty, so a
// thread can wait for messages in its own poll loop (messageQueueFd).
#pragma once

#include <cstdint>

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

// A window of the module's class, owned by the calling thread; null (last error 1407, class
// not found) without such a class.
void* createWindow(const void* module, const String& className);
// Only the owner thread may destroy it; its queued messages are dropped.
bool destroyWindow(void* window);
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
intptr_t defWindowProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The eventfd of the thread's queue (made on first use), readable while it holds messages.
int messageQueueFd(uint32_t threadId);

}  // namespace Verrin::Linux
