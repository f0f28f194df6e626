// The thread layer's free functions: the main thread, thread names, processor counts and
// placement, sleeping, the floating-point mode of the library's threads, the critical error
// box, and the executor that hands functions to the main thread.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/thread/thread.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

// The thread that loaded the library, until resetMainThreadId moves it.
VERRIN_API uint32_t getMainThreadId();
VERRIN_API bool isMainThread();
VERRIN_API void resetMainThreadId();
VERRIN_API uint32_t getThreadId();

// The whole name stays readable through getThreadName; the system shows its first 15 bytes.
VERRIN_API void setThreadName(const String& name);
VERRIN_API Optional<String> getThreadName();

// The processors this process may run on (affinity mask, containers, taskset).
VERRIN_API int32_t getLogicalProcessorCount();
// Spreads the threads over the processor groups, the k-th of a group ideally on processor k.
VERRIN_API void assignThreadsToProcessors(const Stack<ThreadHandle>& threads);
// Returns at once for 0 or less.
VERRIN_API void sleep(int64_t milliseconds);
VERRIN_API void yield();
// Flush-to-zero and denormals-are-zero for the calling thread.
VERRIN_API void threadSetupFloats();

// A message box where a display is given; headless, "caption: text" on standard error.
VERRIN_API void showCriticalErrorMessage(const char16_t* caption, const char16_t* text);

// A native window handle, not owned.
class WindowHandle {
public:
    WindowHandle() = default;
    explicit WindowHandle(void* handle) : m_handle(handle) {}
    void* native() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    void* m_handle = nullptr;
};

enum class ExecuteMainThread : uint32_t {
    AlwaysQueue = 1,  // queue even on the main thread
    Urgent = 2,       // the urgent queue; on the main thread at once, even inside a normal drain
};

// Runs the function at once on the main thread outside a drain, else queues it for the main
// thread's message loop. False when the message could not be posted (the function stays queued
// and the next call posts again). An exception escaping a queued function is logged and dropped.
VERRIN_API bool executeInMainThread(const Function<void()>& function, Flags<ExecuteMainThread> flags = {});
// Null while the "ThreadUtils" module is stopped.
VERRIN_API WindowHandle getExecuteInMainThreadImplWindow();

namespace Detail {

// The "ThreadUtils" module: start makes the executor's hidden window on the calling thread,
// stop destroys it.
VERRIN_API void startThreadUtils();
VERRIN_API void stopThreadUtils();
// The calling thread's message loop, for the program's event loop and the tests: dispatches
// the messages queued when called (not those they queue meanwhile) and returns how many ran;
// messageQueueFd is readable while the thread's queue holds messages.
VERRIN_API int dispatchPendingMessages();
VERRIN_API int messageQueueFd(uint32_t threadId);

// Tests: where assignThreadsToProcessors placed a thread; false when it was never placed.
VERRIN_API bool threadPlacement(ThreadHandle thread, uint16_t& group, uint32_t& idealProcessor);
// What showCriticalErrorMessage calls instead (null restores the default); the one before.
using MessageBoxHook = void (*)(const String& caption, const String& text);
VERRIN_API MessageBoxHook setMessageBoxHook(MessageBoxHook hook);

}  // namespace Detail

}  // namespace Verrin
