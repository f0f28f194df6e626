#include "platform/os/peer_address.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

#include "platform/os/loopback_pair_for_tests.h"

namespace {

TEST(PeerAddress, ConnectedSocketsGiveTheirPeerInEitherFamily) {
    kxos::LoopbackPairForTests v4(AF_INET);
    ASSERT_GE(v4.accepted, 0);
    sockaddr_storage peer{};
    ASSERT_EQ(kxos::peerSocketAddress(v4.accepted, peer), kxos::kPeerAddressOk);
    ASSERT_EQ(peer.ss_family, AF_INET);
    const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
    EXPECT_EQ(ntohl(in->sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(ntohs(in->sin_port), v4.clientPort);

    kxos::LoopbackPairForTests v6(AF_INET6);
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
