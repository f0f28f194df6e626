#pragma once
// The bodies of the transport's threads: accepting TCP connections, reading discovery datagrams
// and reading a connection, each running until it is told to stop or its socket is shut down.
#include "zelk_dr1/transport/frame.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

struct sockaddr_in;

namespace zdr {

struct IpcChannel;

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

// What a connection's reader hands its bytes to; 1 ends the reading.
using FeedBytes = std::function<int(const uint8_t*, size_t)>;

// The read size of a connection's socket.
constexpr size_t kReceiveBufferSize = 65000;

// How long a reader waits for a peer's first whole frame: framed tells whether one came. A
// zero wait (or no framed) waits without limit.
struct FirstFrameWait {
    uint32_t ms = 0;
    std::function<bool()> framed;
    bool active() const { return ms > 0 && framed != nullptr; }
};

// Reads the socket until it fails, the peer closes it or it is shut down; an expired receive
// time-out reads again. feedEnd hands the final empty read to feed as well (the connecting side
// does, so that its chopper sees the end of the stream). True when it gave up on a peer that
// sent no whole frame within the first-frame wait.
bool runSocketReceiveLoop(int socket, const FeedBytes& feed, bool feedEnd, const FirstFrameWait& wait = {});

// Reads the channel's chunks, checking the connection's socket every pollMs while none comes:
// a pending error, or the socket read to its end or shut down, ends it. True as above.
bool runIpcReceiveLoop(int socket, IpcChannel& channel, const FeedBytes& feed, uint32_t pollMs = 100,
                       const FirstFrameWait& wait = {});

}  // namespace zdr
