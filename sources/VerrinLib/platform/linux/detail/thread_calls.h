// The threads of the library: joinable pthreads with a timed join, names kept whole per thread
// (the system keeps 15 bytes), processor placement accepted without pinning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/os/events.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin::Linux {

struct ThreadRecord;
using ThreadEntry = void (*)(void* argument);

constexpr uint32_t kWaitObject0 = 0;  // platform/os/events.h's values
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// A running thread, or null (last error set) when the system refuses one.
ThreadRecord* createThread(size_t stackSize, ThreadEntry entry, void* argument);
// kWaitObject0 once the thread ended, kWaitTimeout when milliseconds passed first (kInfinite
// waits without limit).
uint32_t waitForThread(ThreadRecord* thread, uint32_t milliseconds);
// Gives the record up: an ended thread is joined, a running one detached and runs on.
void closeThread(ThreadRecord* thread);
// The system's thread id (gettid).
uint32_t currentThreadId();
uint32_t threadIdOf(const ThreadRecord* thread);
// Placement is recorded, not enforced: the system's scheduler spreads the threads itself.
void setThreadGroupAffinity(ThreadRecord* thread, uint16_t group, uint64_t mask);
void setThreadIdealProcessor(ThreadRecord* thread, uint32_t processor);
bool threadPlacement(const ThreadRecord* thread, uint16_t& group, uint32_t& processor);
// Background processing mode of the calling thread: the idle policy, the idle I/O class and
// the lowest nice value, or back to normal as far as the system lets (failures are ignored).
void setCurrentThreadBackgroundMode(bool background);
// How often a thread entered or left background mode (tests).
int backgroundModeSwitches();
// Tests: the next count creations fail as if the system were out of memory.
void failNextThreadCreationsForTesting(int count);

// The whole name stays with the thread; the system gets its first 15 bytes (whole characters).
void setCurrentThreadName(const String& name);
// The name given to this thread, else the system's; empty when neither can be read.
std::optional<String> currentThreadName();

}  // namespace Verrin::Linux
