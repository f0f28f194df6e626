#pragma once
// One direction of a same-machine connection: a mapping holding a u32 length and up to
// 1,048,572 data bytes, handed back and forth by a data-ready and a buffer-free event.
#include "platform/os/shared_objects.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zdr {

struct IpcChannel {
    // Creates or opens the channel's three objects, named by the server's port and the channel
    // number. False, with error set, when any of them cannot be had: never a half-open channel.
    bool open(uint32_t port, uint32_t channel);
    void close();

    // Sends the buffer in chunks; -3 when the reader does not free the buffer within
    // freeTimeoutMs, with sent telling how much went out.
    int32_t send(const uint8_t* data, size_t length, uint32_t freeTimeoutMs = 500, size_t* sent = nullptr);
    // Waits up to waitMs for a chunk and hands its bytes to take, then frees the buffer.
    // False on a time-out.
    bool receive(uint32_t waitMs, const std::function<void(const uint8_t*, uint32_t)>& take);

    kxos::SharedSegment buffer;
    kxos::NamedEvent dataReady;
    kxos::NamedEvent bufferFree;
    std::string error;
};

}  // namespace zdr
