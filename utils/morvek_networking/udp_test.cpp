#include "utils/morvek_networking/include/morvek_networking/udp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "utils/morvek_networking/test_waits.h"

namespace Morvek::Networking {
namespace {

struct Datagram {
    std::string bytes;  // as delivered, the terminating zero included
    int length;
    int localPort;
    IPPort sender;
};

struct Inbox {
    std::mutex mutex;
    std::vector<Datagram> datagrams;

    static void deliver(char* data, int length, int localPort, const IPPort& sender, void* user) {
        auto* inbox = static_cast<Inbox*>(user);
        std::lock_guard<std::mutex> lock(inbox->mutex);
        inbox->datagrams.push_back({std::string(data, size_t(length) + 1), length, localPort, sender});
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return datagrams.size();
    }
};

// A datagram socket bound to a free loopback port, and that port.
int boundLoopbackSocket(int& port) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return s;
}

// A UDP port nobody holds right now.
int freeUdpPort() {
    int port = 0;
    ::close(boundLoopbackSocket(port));
    return port;
}

// Sends from a socket of its own so that the sender's port is known; returns that port.
int sendFrom(int toPort, const std::string& bytes) {
    int port = 0;
    const int s = boundLoopbackSocket(port);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(toPort));
    ::sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    ::close(s);
    return port;
}

IPPort loopback(int port) {
    IPPort to;
    to.ip.setV4("127.0.0.1");
    to.port = port;
    return to;
}

TEST(UdpListener, TwoPortsBothDeliverWithTheirPortAndTheSender) {
    TestWatchdog watchdog(60, "two ports");
    Inbox inbox;
    UdpListener listener;
    const int ports[2] = {freeUdpPort(), freeUdpPort()};
    Err err;
    ASSERT_TRUE(listener.startListening(err, ports, 2, Inbox::deliver, &inbox)) << err.getErrMsg();
    EXPECT_TRUE(listener.isListening());
    const int senderA = sendFrom(ports[0], "to the first");
    ASSERT_TRUE(waitUntil([&] { return inbox.count() == 1; }));
    const int senderB = sendFrom(ports[1], "to the second");
    ASSERT_TRUE(waitUntil([&] { return inbox.count() == 2; }));
    std::lock_guard<std::mutex> lock(inbox.mutex);
    const int senders[2] = {senderA, senderB};
    const char* texts[2] = {"to the first", "to the second"};
    for (int i = 0; i < 2; ++i) {
        const Datagram& d = inbox.datagrams[size_t(i)];
        EXPECT_EQ(d.localPort, ports[i]);
        EXPECT_EQ(d.sender.port, senders[i]);
        char text[IP::kTextSize];
        EXPECT_STREQ(d.sender.ip.toString(text), "127.0.0.1");
        EXPECT_EQ(d.bytes, std::string(texts[i]) + '\0');
    }
}

TEST(UdpListener, LongDatagramsAreDroppedAnd509BytesDeliveredWithAZero) {
    TestWatchdog watchdog(60, "datagram sizes");
    Inbox inbox;
    UdpListener listener;
    const int port = freeUdpPort();
    Err err;
    ASSERT_TRUE(listener.startListening(err, &port, 1, Inbox::deliver, &inbox));
    const std::string longest(509, 'x');
    sendFrom(port, std::string(600, 'y'));
    sendFrom(port, std::string(510, 'z'));
    sendFrom(port, longest);
    Err sendErr;
    char payload[] = "last";
    ASSERT_TRUE(UdpListener::sendUdpPacket(sendErr, loopback(port), payload, 4)) << sendErr.getErrMsg();
    ASSERT_TRUE(waitUntil([&] { return inbox.count() == 2; }));
    std::lock_guard<std::mutex> lock(inbox.mutex);
    ASSERT_EQ(inbox.datagrams.size(), 2u);
    EXPECT_EQ(inbox.datagrams[0].length, 509);
    EXPECT_EQ(inbox.datagrams[0].bytes, longest + '\0');
    EXPECT_EQ(inbox.datagrams[1].bytes, std::string("last") + '\0');
}

TEST(UdpListener, AHeldPortFailsAndLeavesTheListenerIdle) {
    TestWatchdog watchdog(60, "held port");
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    socklen_t size = sizeof(address);
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size);
    const int ports[2] = {freeUdpPort(), ntohs(address.sin_port)};
    UdpListener listener;
    Inbox inbox;
    Err err;
    EXPECT_FALSE(listener.startListening(err, ports, 2, Inbox::deliver, &inbox));
    EXPECT_EQ(err.getCode(), ErrCode::kUdpOrAssetSendFailed);
    EXPECT_EQ(std::string(err.getErrMsg()), "Failed to bind() to udp socket " + std::to_string(ports[1]) +
                                                ": errno=" + std::to_string(EADDRINUSE));
    EXPECT_FALSE(listener.isListening());
    ::close(holder);
    // The ports of the failed start are free again, and a later start works.
    Err again;
    EXPECT_TRUE(listener.startListening(again, ports, 2, Inbox::deliver, &inbox)) << again.getErrMsg();
}

TEST(UdpListener, ASecondStartReplacesThePorts) {
    TestWatchdog watchdog(60, "replace");
    Inbox inbox;
    UdpListener listener;
    const int first = freeUdpPort();
    Err err;
    ASSERT_TRUE(listener.startListening(err, &first, 1, Inbox::deliver, &inbox));
    const int second = freeUdpPort();
    ASSERT_TRUE(listener.startListening(err, &second, 1, Inbox::deliver, &inbox));
    // The first port is free once more.
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(first));
    EXPECT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(probe);
    sendFrom(second, "here");
    ASSERT_TRUE(waitUntil([&] { return inbox.count() == 1; }));
    std::lock_guard<std::mutex> lock(inbox.mutex);
    EXPECT_EQ(inbox.datagrams[0].localPort, second);
}

TEST(UdpListener, ArgumentFailuresKeepTheirTexts) {
    struct Case {
        const char* what;
        int32_t code;
        const char* text;
    };
    Err noPorts;
    UdpListener listener;
    EXPECT_FALSE(listener.startListening(noPorts, nullptr, 1, Inbox::deliver, nullptr));
    int port = 1;
    Err zeroCount;
    EXPECT_FALSE(listener.startListening(zeroCount, &port, 0, Inbox::deliver, nullptr));
    Err v6;
    IPPort to;
    to.ip.setV6("::1");
    to.port = 9;
    char data[] = "x";
    EXPECT_FALSE(UdpListener::sendUdpPacket(v6, to, data, 1));
    Err earlier;
    MV_SET_ERROR(earlier, ErrCode::kNotFound, "earlier");
    EXPECT_FALSE(UdpListener::sendUdpPacket(earlier, loopback(9), data, 1));
    const std::pair<Err*, Case> cases[] = {
        {&noPorts, {"null ports", ErrCode::kInvalidArgument, "at least one port must be provided"}},
        {&zeroCount, {"no count", ErrCode::kInvalidArgument, "at least one port must be provided"}},
        {&v6, {"IPv6", ErrCode::kInvalidArgument, "ipv6 not supported in this context"}},
        {&earlier, {"earlier error", ErrCode::kNotFound, "earlier"}},
    };
    for (const auto& [err, c] : cases) {
        EXPECT_EQ(err->getCode(), c.code) << c.what;
        EXPECT_STREQ(err->getErrMsg(), c.text) << c.what;
    }
}

// Broadcasts only inside a network namespace of the test's own (udp_broadcast_test.sh), so
// nothing leaves the machine.
TEST(UdpBroadcast, ToTheAnyAddressReachesAListenerAsABroadcast) {
    if (!std::getenv("MORVEK_TEST_PRIVATE_NETWORK"))
        GTEST_SKIP() << "runs in a private network namespace only";
    TestWatchdog watchdog(60, "broadcast");
    Inbox inbox;
    UdpListener listener;
    const int port = freeUdpPort();
    Err err;
    ASSERT_TRUE(listener.startListening(err, &port, 1, Inbox::deliver, &inbox)) << err.getErrMsg();
    IPPort to;
    to.port = port;  // 0.0.0.0
    char data[] = "everyone";
    ASSERT_TRUE(UdpListener::sendUdpPacket(err, to, data, 8)) << err.getErrMsg();
    ASSERT_TRUE(waitUntil([&] { return inbox.count() == 1; }));
    std::lock_guard<std::mutex> lock(inbox.mutex);
    EXPECT_EQ(inbox.datagrams[0].bytes, std::string("everyone") + '\0');
    EXPECT_EQ(inbox.datagrams[0].localPort, port);
}

}  // namespace
}  // namespace Morvek::Networking
