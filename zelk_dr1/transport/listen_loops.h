#pragma once
// The bodies of the listener threads: accepting TCP connections and reading discovery
// datagrams, each running until it is told to stop or its socket is shut down.
#include "zelk_dr1/transport/frame.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

struct sockaddr_in;

namespace zdr {

// Set by the manager's clean-up before it shuts a listener's socket down.
struct ListenerFlags {
    std::atomic<bool> stop{false};
    std::atomic<bool> closing{false};
    bool ended() const { return stop.load() || closing.load(); }
    // How often a failure was survived, and datagrams dropped as oversized or empty.
    std::atomic<uint32_t> retries{0};
    std::atomic<uint32_t> dropped{0};
};

// Accepts until the flags end it or the socket is shut down. A transient failure (an aborted
// handshake, a signal) is retried at once; running out of descriptors or memory waits pauseMs
// first, so that one burst of connections does not stop the server accepting for good.
void runAcceptLoop(int socket, ListenerFlags& flags,
                   const std::function<void(int, const sockaddr_in&)>& accepted, uint32_t pauseMs = 100);

// Datagrams longer than this are dropped.
constexpr size_t kDatagramCapacity = 512;

// Reads datagrams until the flags end it, the socket is shut down or fails for good; waits of
// waitMs between checks of the flags. Oversized and empty datagrams are dropped and counted,
// so one stray packet from the network cannot end discovery.
void runDatagramLoop(int socket, ListenerFlags& flags,
                     const std::function<void(const uint8_t*, size_t, const HostAddress&)>& feed,
                     uint32_t waitMs = 2000);

}  // namespace zdr
