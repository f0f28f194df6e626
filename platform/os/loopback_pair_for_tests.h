// Tests: a TCP connection over the loopback interface, for code that asks a socket about its
// peer. A listener on an ephemeral port, a client connected to it and the accepted end.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace kxos {

// 127.0.0.1 and a port, as a socket address.
inline sockaddr_in loopbackAddressForTests(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A socket of `type` (SOCK_STREAM, SOCK_DGRAM) bound to 127.0.0.1 on a port of the system's
// free range, which `port` receives; -1 when none could be bound.
inline int boundLoopbackSocketForTests(int type, uint16_t& port) {
    sockaddr_in a = loopbackAddressForTests(0);
    socklen_t n = sizeof a;
    const int s = socket(AF_INET, type, 0);
    if (s < 0) return -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        close(s);
        return -1;
    }
    port = ntohs(a.sin_port);
    return s;
}

// A TCP port nothing listens on now on 127.0.0.1, from the system's free range; 0 when none.
inline uint16_t freeLoopbackPortForTests() {
    uint16_t port = 0;
    const int s = boundLoopbackSocketForTests(SOCK_STREAM, port);
    if (s < 0) return 0;
    close(s);
    return port;
}

// A TCP port p on 127.0.0.1 such that nothing listens on p nor on p + 1 now, for servers that
// take two neighbouring ports; 0 when none was found. The neighbour of a free port is often an
// outgoing connection's under a parallel test run.
inline uint16_t freeLoopbackPortAndNextForTests() {
    for (int attempt = 0; attempt < 64; ++attempt) {
        uint16_t port = 0;
        const int s = boundLoopbackSocketForTests(SOCK_STREAM, port);
        if (s < 0) return 0;
        if (port < 65535) {
            sockaddr_in next = loopbackAddressForTests(uint16_t(port + 1));
            const int t = socket(AF_INET, SOCK_STREAM, 0);
            const bool free = t >= 0 && bind(t, reinterpret_cast<sockaddr*>(&next), sizeof next) == 0;
            if (t >= 0) close(t);
            close(s);
            if (free) return port;
        } else {
            close(s);
        }
    }
    return 0;
}

struct LoopbackPairForTests {
    int listener = -1, client = -1, accepted = -1;
    uint16_t clientPort = 0;

    // family AF_INET or AF_INET6; accepted stays -1 when the machine cannot connect so.
    explicit LoopbackPairForTests(int family) {
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&address);
            in->sin_family = AF_INET;
            in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *in;
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_loopback;
            length = sizeof *in6;
        }
        auto* sa = reinterpret_cast<sockaddr*>(&address);
        listener = socket(family, SOCK_STREAM, 0);
        if (listener < 0 || bind(listener, sa, length) != 0 || listen(listener, 1) != 0) return;
        if (getsockname(listener, sa, &length) != 0) return;
        client = socket(family, SOCK_STREAM, 0);
        if (client < 0 || connect(client, sa, length) != 0) return;
        accepted = accept(listener, nullptr, nullptr);
        sockaddr_storage local{};
        socklen_t localLength = sizeof local;
        if (getsockname(client, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) return;
        clientPort = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port)
                                       : ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
    }
    LoopbackPairForTests(const LoopbackPairForTests&) = delete;
    LoopbackPairForTests& operator=(const LoopbackPairForTests&) = delete;
    ~LoopbackPairForTests() {
        for (int fd : {listener, client, accepted})
            if (fd >= 0) close(fd);
    }
};

}  // namespace kxos
