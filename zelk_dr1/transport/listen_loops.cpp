#include "zelk_dr1/transport/listen_loops.h"

#include "zelk_dr1/transport/ipc_channel.h"

#include "platform/os/socket_calls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace zdr {

void runAcceptLoop(int socket, ListenerFlags& flags,
                   const std::function<void(int, const sockaddr_in&)>& accepted, uint32_t pauseMs) {
    while (!flags.ended()) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int connection = ::accept(socket, reinterpret_cast<sockaddr*>(&peer), &length);
        if (connection >= 0) {
            accepted(connection, peer);
            std::this_thread::yield();
            continue;
        }
        const int err = errno;
        if (flags.ended()) break;
        switch (err) {
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
                break;
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                break;
            default:
                // EINVAL once the socket is shut down, EBADF once closed.
                return;
        }
        ++flags.retries;
    }
}

void runDatagramLoop(int socket, ListenerFlags& flags,
                     const std::function<void(const uint8_t*, size_t, const HostAddress&)>& feed,
                     uint32_t waitMs) {
    uint8_t buffer[kDatagramCapacity];
    while (!flags.ended()) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket, &readable);
        timeval wait{time_t(waitMs / 1000), suseconds_t((waitMs % 1000) * 1000)};
        const int ready = ::select(socket + 1, &readable, nullptr, nullptr, &wait);
        if (flags.ended()) break;
        if (ready == 0) continue;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        sockaddr_in from{};
        const int64_t length = kxos::receiveDatagram(socket, buffer, sizeof buffer, &from);
        if (length < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED) {
                // ECONNREFUSED: an ICMP answer to an earlier send of ours, not a fault here.
                ++flags.retries;
                continue;
            }
            return;
        }
        // A shut-down socket reads as empty with no sender; an empty datagram has one.
        if (length == 0 && from.sin_family != AF_INET) return;
        if (length == 0 || size_t(length) > sizeof buffer) {
            ++flags.dropped;
            continue;
        }
        feed(buffer, size_t(length), HostAddress::fromPacked(ntohl(from.sin_addr.s_addr)));
        std::this_thread::yield();
    }
}

void runSocketReceiveLoop(int socket, const FeedBytes& feed, bool feedEnd) {
    std::vector<uint8_t> buffer(kReceiveBufferSize);
    for (;;) {
        const ssize_t n = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT || errno == EINTR) continue;
            return;
        }
        if (n > 0 || feedEnd) feed(buffer.data(), size_t(n));
        if (n == 0) return;
        std::this_thread::yield();
    }
}

void runIpcReceiveLoop(int socket, IpcChannel& channel, const FeedBytes& feed, uint32_t pollMs) {
    for (;;) {
        int result = 0;
        if (channel.receive(pollMs, [&](const uint8_t* bytes, uint32_t n) { result = feed(bytes, n); })) {
            if (result == 1) return;
            continue;
        }
        int pending = 0;
        socklen_t length = sizeof pending;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &length) != 0 || pending != 0) return;
        // A socket shut down by the clean-up, or closed by the peer, has no error to report but
        // reads as ended: the liveness signal is gone.
        char byte;
        if (::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return;
    }
}

}  // namespace zdr
