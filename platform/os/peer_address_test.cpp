#include "platform/os/peer_address.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

namespace {

// A listener on a loopback ephemeral port, a client connected to it and the accepted socket.
struct LoopbackPair {
    int listener = -1, client = -1, accepted = -1;
    uint16_t clientPort = 0;

    explicit LoopbackPair(int family) {
        listener = socket(family, SOCK_STREAM, 0);
        if (listener < 0) return;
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
        if (bind(listener, sa, length) != 0 || listen(listener, 1) != 0) return;
        if (getsockname(listener, sa, &length) != 0) return;
        client = socket(family, SOCK_STREAM, 0);
        if (client < 0 || connect(client, sa, length) != 0) return;
        accepted = accept(listener, nullptr, nullptr);
        sockaddr_storage local{};
        socklen_t localLength = sizeof local;
        getsockname(client, reinterpret_cast<sockaddr*>(&local), &localLength);
        clientPort = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port)
                                       : ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
    }
    ~LoopbackPair() {
        for (int fd : {listener, client, accepted})
            if (fd >= 0) close(fd);
    }
};

TEST(PeerAddress, ConnectedSocketsGiveTheirPeerInEitherFamily) {
    LoopbackPair v4(AF_INET);
    ASSERT_GE(v4.accepted, 0);
    sockaddr_storage peer{};
    ASSERT_EQ(kxos::peerSocketAddress(v4.accepted, peer), kxos::kPeerAddressOk);
    ASSERT_EQ(peer.ss_family, AF_INET);
    const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
    EXPECT_EQ(ntohl(in->sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(ntohs(in->sin_port), v4.clientPort);

    LoopbackPair v6(AF_INET6);
    if (v6.accepted < 0) GTEST_SKIP() << "no IPv6 loopback on this machine";
    ASSERT_EQ(kxos::peerSocketAddress(v6.accepted, peer), kxos::kPeerAddressOk);
    ASSERT_EQ(peer.ss_family, AF_INET6);
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
    EXPECT_EQ(std::memcmp(&in6->sin6_addr, &in6addr_loopback, sizeof in6addr_loopback), 0);
}

TEST(PeerAddress, EachFailureHasItsOwnResult) {
    sockaddr_storage peer{};
    EXPECT_EQ(kxos::peerSocketAddress(-1, peer), kxos::kPeerNoSocket);

    const int unconnected = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(unconnected, 0);
    EXPECT_EQ(kxos::peerSocketAddress(unconnected, peer), kxos::kPeerAddressUnavailable);
    close(unconnected);

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    EXPECT_EQ(kxos::peerSocketAddress(pipeEnds[0], peer), kxos::kPeerAddressUnavailable);
    close(pipeEnds[0]);
    close(pipeEnds[1]);

    int local[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, local), 0);
    EXPECT_EQ(kxos::peerSocketAddress(local[0], peer), kxos::kPeerUnknownFamily);
    EXPECT_EQ(peer.ss_family, AF_UNIX);
    close(local[0]);
    close(local[1]);
}

}  // namespace
