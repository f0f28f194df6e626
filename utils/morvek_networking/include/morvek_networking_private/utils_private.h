// The library's internal utilities: percent-decoding, the back-off of busy waits, the precise
// clock, the tail append of its linked lists, the directory test, string copies in C run-time memory, the hooks of
// libevent's and libevhtp's logs, and the test hooks of the diagnostics.
#pragma once

#include "sdkutils/base/char_string.h"
#include "platform/os/precise_time.h"

namespace Morvek::Networking {

// The text with "%hh" escapes decoded by libevhtp's decoder; null or "" gives "".
TsUtils::CharString unescapeString(const char* text);

// One step of a back-off: a processor pause below spinLimit, 1 ms up to spinLimit + 4, then
// iteration - spinLimit - 4 ms, at most 40. Callers count from 1 with spinLimit 0.
void busyWaitInternal(int iteration, unsigned spinLimit);

using kxos::PreciseTime;
inline PreciseTime getPreciseTime() { return kxos::getPreciseTime(); }

// Appends item at the tail of a doubly linked list of records that carry next and the back
// link `previous` names (their own name for it).
template <class T>
inline void linkAtTail(T*& head, T*& tail, T* item, T* T::*previous) {
    item->next = nullptr;
    item->*previous = tail;
    if (tail)
        tail->next = item;
    else
        head = item;
    tail = item;
}

// Whether the path names a directory, following links; false for null.
bool isDirectory(const char* path);

// A copy in C run-time memory; null for null.
char* dupString(const char* text);
// Frees the string in the slot and stores a copy of at most n characters of text (n = -1:
// all), or null for null text; returns the new value.
const char* dupStringN(char** slot, const char* text, int n);

// -1 when libevent's debug messages are wanted (flag 0x8), else 0.
int libeventDebugTraceWanted();
// libevhtp's log output: "DEBUG" messages are dropped, the rest traced with "(libevhtp) ".
void evhtpLogHook(const char* level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Tests only.
// Back to the initial trace state: flags 3, no main thread, at a line start.
void resetTraceStateForTesting();
// Makes the next stack capture's symbol start-up fail (or not), from a fresh state.
void setSymbolStartFailsForTesting(bool fails);
// Replaces the sleeps of busyWaitInternal (null restores them).
void setBusyWaitSleepForTesting(void (*sleepMs)(int ms));
// Consulted before each removal of eraseSubdirectoryContents: true refuses it, as the system
// refuses a file it may not delete (which root never sees). Null restores the real removal.
void setRemoveFaultForTesting(bool (*refuse)(const char* path));

}  // namespace Morvek::Networking
