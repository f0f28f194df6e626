// Loopback ports for tests that start servers or programs: free now, closed again for the
// server to take.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "platform/os/loopback_pair_for_tests.h"

namespace kestrix::testing {

// The loopback address at port (0: any the system gives).
inline sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    return address;
}

// A port nothing listens on now; 0 when the system gives none.
inline int freeLoopbackPort() {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(sock);
    return port;
}

inline bool canBindLoopback(int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopbackAddress(port);
    const bool ok = ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(sock);
    return ok;
}

// A port free now below the system's ephemeral range, for a test that looks at the port once its
// program has gone: a freed port of that range is another process's next bind to port 0, so
// another test's server could answer there. 0 when none was found.
inline int freeLoopbackPortBelowTheEphemeralRange() {
    int low = 32768, high = 60999;
    if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%d %d", &low, &high) != 2) low = 32768;
        std::fclose(range);
    }
    constexpr int kFirst = 10000;  // clear of the well-known and registered ports tests meet
    if (low <= kFirst + 1) return 0;
    std::mt19937 pick(std::random_device{}());
    std::uniform_int_distribution<int> port(kFirst, low - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int p = port(pick);
        // The program's own default ports stay out of it.
        if (p != 20701 && p != 20702 && canBindLoopback(p)) return p;
    }
    return 0;
}

// P with P and P + 1 free now, for the live-link servers; 0 when none was found.
inline int freeLoopbackPair() { return kxos::freeLoopbackPortAndNextForTests(); }

}  // namespace kestrix::testing
