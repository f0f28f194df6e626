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

namespace Detail {

// Tests: where assignThreadsToProcessors placed a thread; false when it was never placed.
VERRIN_API bool threadPlacement(ThreadHandle thread, uint16_t& group, uint32_t& idealProcessor);
// What showCriticalErrorMessage calls instead (null restores the default); the one before.
using MessageBoxHook = void (*)(const String& caption, const String& text);
VERRIN_API MessageBoxHook setMessageBoxHook(MessageBoxHook hook);

}  // namespace Detail

}  // namespace Verrin
