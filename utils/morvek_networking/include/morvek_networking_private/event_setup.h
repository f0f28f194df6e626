// What every event base of the library rests on: libevent's set-up for threads (and, with the
// library's start-up, its allocator hooks), the one event configuration bases are made from,
// the library's state word, and the test hooks of the engine and the one-shot events.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct event_config;

namespace Morvek {
class OneShotEvent;
}

namespace Morvek::Networking {

// Once per process and before libevent's first allocation or event base: the start-up calls
// it first, and newEventConfig calls it too, so no base can precede it.
void prepareEventLibrary();

// A new configuration that ignores libevent's environment variables; the caller frees it.
event_config* newEventConfig();

// 0 before the library's first start, 1 while it runs, 2 after its static teardown.
int32_t libraryState();
// Compare-and-swap of the state word; true when it held from.
bool changeLibraryState(int32_t from, int32_t to);

// The 12-byte command record: type in bits 7-3 of byte 0, the 26-bit parameter big-endian
// over bits 1-0 of byte 0 and bytes 1-3, the value little-endian in bytes 4-11.
void encodeCommandRecord(uint8_t out[12], uint32_t type, uint32_t param, uint64_t value);
void decodeCommandRecord(const uint8_t in[12], uint32_t& type, uint32_t& param, uint64_t& value);

// Tests only: replaces the send of command records (null restores ::send); it returns what
// send returns and sets errno.
void setCommandSendForTesting(ssize_t (*send)(int socket, const void* data, size_t length));
// Tests only: replaces the 20 ms sleep of a send that must wait (null restores it).
void setCommandRetrySleepForTesting(void (*sleepMs)(int ms));
// Tests only: whether the event's system event came from the process-wide cache.
bool oneShotEventFromCacheForTesting(const OneShotEvent& event);

}  // namespace Morvek::Networking
