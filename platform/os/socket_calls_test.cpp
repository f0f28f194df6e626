#include "platform/os/socket_calls.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <vector>

#include "platform/os/loopback_pair_for_tests.h"
#include "platform/os/win_errors.h"

namespace kxos {
namespace {

uint16_t portOf(int socket) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(socket, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
}

TEST(SocketCallsTest, ErrorNumbersAndTheirTexts) {
    struct Case {
        int err;
        int32_t code;
    };
    const Case cases[] = {{EAGAIN, 10035}, {ETIMEDOUT, 10060},  {ECONNREFUSED, 10061},
                          {EINVAL, 10022}, {ECONNRESET, 10054}, {EADDRINUSE, 10048}};
    for (const Case& c : cases) {
        EXPECT_EQ(winSocketErrorFromErrno(c.err), c.code) << c.err;
        EXPECT_EQ(socketErrorText(c.code), std::strerror(c.err)) << c.code;
    }
    EXPECT_EQ(socketErrorText(12345), "Unknown error 12345.");
}

TEST(SocketCallsTest, ConnectToAClosedPortIsRefused) {
    // A port that was just free: bound, read back, released.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any = loopbackAddressForTests(0);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    const uint16_t port = portOf(probe);
    close(probe);

    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in target = loopbackAddressForTests(port);
    ASSERT_NE(connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof target), 0);
    EXPECT_EQ(lastSocketError(), 10061);
    EXPECT_EQ(socketErrorText(10061), "Connection refused");
    close(s);
}

TEST(SocketCallsTest, ExpiredSendTimeOutIsATimeOut) {
    LoopbackPairForTests pair(AF_INET);
    ASSERT_GE(pair.accepted, 0);
    const int small = 4096;
    setsockopt(pair.client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(pair.accepted, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(setSocketTimeouts(pair.client, 200, 200));
    // The peer never reads, so the buffers fill and the blocked send's time-out expires.
    const std::vector<uint8_t> data(64 << 20, 0x5A);
    size_t sent = 0;
    EXPECT_EQ(sendAll(pair.client, data.data(), data.size(), 64000, &sent), kSendAllTimedOut);
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, data.size());
}

TEST(SocketCallsTest, SendToAClosedPeerFailsWithoutSigpipe) {
    LoopbackPairForTests pair(AF_INET);
    ASSERT_GE(pair.accepted, 0);
    close(pair.accepted);
    pair.accepted = -1;
    const std::vector<uint8_t> data(1 << 20, 1);
    int32_t result = kSendAllDone;
    // The first send may still be taken; a later one meets the reset (without MSG_NOSIGNAL the
    // process would die of SIGPIPE here).
    for (int i = 0; i < 50 && result == kSendAllDone; ++i)
        result = sendAll(pair.client, data.data(), data.size(), 64000, nullptr);
    EXPECT_EQ(result, kSendAllFailed);
}

TEST(SocketCallsTest, ShutdownWakesAThreadBlockedInRecv) {
    LoopbackPairForTests pair(AF_INET);
    ASSERT_GE(pair.accepted, 0);
    auto reader = std::async(std::launch::async, [&] {
        char byte;
        return recv(pair.accepted, &byte, 1, 0);
    });
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    wakeSocket(pair.accepted);
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reader.get(), 0);
}

TEST(SocketCallsTest, LongDatagramIsRecognised) {
    const int receiver = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in here = loopbackAddressForTests(0);
    ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&here), sizeof here), 0);
    here = loopbackAddressForTests(portOf(receiver));
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_TRUE(setSocketTimeouts(receiver, 0, 5000));

    for (const size_t size : {size_t(1), size_t(512), size_t(513), size_t(2000)}) {
        const std::vector<uint8_t> datagram(size, 7);
        ASSERT_EQ(sendto(sender, datagram.data(), size, 0, reinterpret_cast<sockaddr*>(&here), sizeof here),
                  ssize_t(size));
        uint8_t buffer[512];
        sockaddr_in from{};
        EXPECT_EQ(receiveDatagram(receiver, buffer, sizeof buffer, &from), int64_t(size)) << size;
        EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK);
    }
    close(sender);
    close(receiver);
}

}  // namespace
}  // namespace kxos
