#pragma once
// Small rules of the socket layer: its error codes and texts, where listeners bind, and which
// connections go through a shared-memory channel.
#include "zelk_dr1/transport/frame.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zdr {

enum NetError : int32_t {
    kNetCouldNotCreateThread = -65536,
    kNetInvalidSocket = -65535,
    kNetConnectionPending = -65534,
    kNetConnectionTimeout = -65533,
    kNetFailed = -1,
    kNetTimedOut = -3,
};

// The text of one of the codes above, or the system's text of a socket error number, cut to
// size - 1 characters. Returns 1 for the fixed texts, else the length written.
int errorText(int32_t code, char* buffer, size_t size);

// 127.0.0.1 unless every interface was asked for.
HostAddress listenAddress(bool allInterfaces);
// The log line that tells where the manager listens.
const char* listeningNote(bool allInterfaces);

// The ports on which a same-machine connection may use shared memory (the default set).
bool isIpcPort(int32_t port);
// Whether a connection to address:port goes through shared memory, given the process's
// ZELK_RT_USE_IPC value.
bool isLocalIpcPeer(const HostAddress& address, int32_t port, int useIpc);

// The channel's three object names, channel first and port second.
struct IpcNames {
    std::string buffer;
    std::string dataReady;
    std::string bufferFree;
};
IpcNames ipcNames(uint32_t port, uint32_t channel);

// The data a shared-memory chunk carries behind its length word.
constexpr uint32_t kIpcChunkCapacity = 0xFFFFC;
constexpr uint32_t kIpcMappingSize = 0x100100;
// How many bytes the chunk at offset of a length-byte buffer carries.
constexpr uint32_t ipcChunkAt(uint64_t length, uint64_t offset) {
    return length - offset < kIpcChunkCapacity ? uint32_t(length - offset) : kIpcChunkCapacity;
}

}  // namespace zdr
