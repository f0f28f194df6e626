#include "zelk_dr1/transport/listen_loops.h"

#include "zelk_dr1/transport/ipc_channel.h"

#include "platform/os/socket_calls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <algorithm>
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

namespace {

// Time left of the first-frame wait; 0 when it is over or no longer applies.
class FirstFrameClock {
public:
    explicit FirstFrameClock(const FirstFrameWait& wait)
        : wait_(wait),
          waiting_(wait.active()),
          deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(wait.ms)) {}
    bool waiting() {
        if (waiting_ && wait_.framed()) waiting_ = false;
        return waiting_;
    }
    int64_t leftMs() const {
        const auto left = deadline_ - std::chrono::steady_clock::now();
        return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
    }

private:
    const FirstFrameWait& wait_;
    bool waiting_;
    std::chrono::steady_clock::time_point deadline_;
};

}  // namespace

bool runSocketReceiveLoop(int socket, const FeedBytes& feed, bool feedEnd, const FirstFrameWait& wait) {
    std::vector<uint8_t> buffer(kReceiveBufferSize);
    FirstFrameClock clock(wait);
    for (;;) {
        if (clock.waiting()) {
            const int64_t left = clock.leftMs();
            if (left == 0) return true;
            pollfd readable{socket, POLLIN, 0};
            // At most a second at a time, so that a frame completed meanwhile is seen.
            const int ready = ::poll(&readable, 1, int(std::min<int64_t>(left, 1000)));
            if (ready <= 0) continue;
        }
        const ssize_t n = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT || errno == EINTR) continue;
            return false;
        }
        if (n > 0 || feedEnd) feed(buffer.data(), size_t(n));
        if (n == 0) return false;
        std::this_thread::yield();
    }
}

bool runIpcReceiveLoop(int socket, IpcChannel& channel, const FeedBytes& feed, uint32_t pollMs,
                       const FirstFrameWait& wait) {
    FirstFrameClock clock(wait);
    for (;;) {
        if (clock.waiting() && clock.leftMs() == 0) return true;
        int result = 0;
        if (channel.receive(pollMs, [&](const uint8_t* bytes, uint32_t n) { result = feed(bytes, n); })) {
            if (result == 1) return false;
            continue;
        }
        int pending = 0;
        socklen_t length = sizeof pending;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &length) != 0 || pending != 0) return false;
        // A socket shut down by the clean-up, or closed by the peer, has no error to report but
        // reads as ended: the liveness signal is gone.
        char byte;
        if (::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return false;
    }
}

}  // namespace zdr
