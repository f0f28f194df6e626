/*
 * Checks TcpSocket and UdpSocket over the loopback interface, both against each other and against
 * plain system sockets. The TCP tests that need two connected ends build them through one fixture;
 * the others open their own listener on port 0 and ask it for the port it got. Plain descriptors
 * stand on the other side where the exact bytes or a peer that never reads matter. Failures are
 * compared by text: some are the library's own words, others the system's text followed by a line
 * end.
 */
#include "sources/VerrinLib/net/sockets.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>

#include "platform/os/loopback_pair_for_tests.h"
#include "platform/os/socket_calls.h"
#include "platform/os/win_errors.h"
#include "sources/VerrinLib/net/detail/net_texts.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::utf8;
using Verrin::String;
using Verrin::Net::IpVersion;
using Verrin::Net::SocketAddress;
using Verrin::Net::TcpSocket;
using Verrin::Net::UdpSocket;

// Port 0 lets the system pick a free port, which getLocalAddress then tells.
SocketAddress loopback(uint16_t port) { return SocketAddress(String(u"127.0.0.1"), port, IpVersion::V4); }

// The length is passed along, so zero bytes inside the data stay in the text that is compared.
std::string bytesText(const Verrin::Stack<std::byte>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size()));
}

// A listener on an ephemeral loopback port, a client connected to it and the accepted end.
struct Connection {
    TcpSocket listener, client, server;
    uint16_t port = 0;

    // The order matters: the port is known only after listen, and accept needs a client that has
    // already connected. One thread can do both ends because the system completes the connection
    // from the listen queue before accept is called. The checks are EXPECT since gtest's ASSERT
    // returns from the function, which a constructor does not allow.
    Connection() {
        EXPECT_TRUE(listener.listen(loopback(0)).hasValue());
        port = listener.getLocalAddress().value().getPort().value();
        EXPECT_TRUE(client.connect(loopback(port)).hasValue());
        EXPECT_TRUE(listener.waitForRead(1000).value());
        auto accepted = listener.accept();
        EXPECT_TRUE(accepted.hasValue());
        if (accepted) server = std::move(accepted.value());
    }
    // Waits until the server holds at least n bytes.
    void awaitAvailable(int64_t n) {
        // waitForRead is content with a single byte, so the count is compared as well. After 200
        // rounds the loop gives up, and a shortage shows in the caller's own checks instead of a
        // hang.
        for (int i = 0; i < 200 && server.availableBytes().value() < n; ++i) server.waitForRead(5);
    }
};

// Time-outs set before a socket is open are stored and applied once listen opens it; on an open
// socket a new value takes effect at once. The linger time drops the fraction: 1999 ms gives 1
// second, 3000 ms gives 3.
TEST(TcpSocket, TimeoutsAndLingerAreKeptAndApplied) {
    TcpSocket s;
    EXPECT_EQ(s.getReadTimeout(), 1000);
    EXPECT_EQ(s.getWriteTimeout(), 1000);
    EXPECT_TRUE(s.setReadTimeout(2500).hasValue());
    EXPECT_EQ(s.getReadTimeout(), 2500);
    EXPECT_TRUE(s.setCloseTimeout(1999).hasValue());
    EXPECT_EQ(s.lingerSeconds(), -1);  // nothing open yet
    ASSERT_TRUE(s.listen(loopback(0)).hasValue());
    EXPECT_EQ(s.lingerSeconds(), 1);
    EXPECT_TRUE(s.setCloseTimeout(3000).hasValue());
    EXPECT_EQ(s.lingerSeconds(), 3);
}

// A default SocketAddress is refused by each operation that takes one, for TCP and UDP alike. A
// socket that was never opened can be closed, and closed again, without an error.
TEST(TcpSocket, InvalidAddressFailsBeforeAnySystemCall) {
    TcpSocket s;
    EXPECT_EQ(utf8(s.connect(SocketAddress()).error()), "Socket address is invalid");
    EXPECT_EQ(utf8(s.listen(SocketAddress()).error()), "Socket address is invalid");
    EXPECT_FALSE(s.isOpen());
    EXPECT_TRUE(s.close().hasValue());
    EXPECT_TRUE(s.close().hasValue());
    UdpSocket u;
    EXPECT_EQ(utf8(u.bind(SocketAddress()).error()), "Socket address is invalid");
    EXPECT_EQ(utf8(u.writeString(String(u"x"), SocketAddress()).error()), "Socket address is invalid");
}

TEST(TcpSocket, RefusedConnectionReportsTheSystemText) {
    // A port that was just free: bound and closed again.
    TcpSocket probe;
    ASSERT_TRUE(probe.listen(loopback(0)).hasValue());
    const uint16_t port = probe.getLocalAddress().value().getPort().value();
    probe.close();
    TcpSocket s;
    auto r = s.connect(loopback(port));
    ASSERT_FALSE(r.hasValue());
    // The library passes on the system's message with a carriage return and line feed at its end,
    // so the expected text adds them.
    EXPECT_EQ(utf8(r.error()), kxos::socketErrorText(kxos::kWsaEconnrefused) + "\r\n");
}

// isOpen and eof must only look at the connection and never take bytes from it: the string is
// still complete when it is read after both calls.
TEST(TcpSocket, IdleConnectionIsOpenAtOnceAndPeerCloseIsEof) {
    Connection c;
    // Open on both ends without waiting for the read time-out, blocking or not.
    EXPECT_TRUE(c.client.isOpen());
    EXPECT_TRUE(c.server.isOpen());
    EXPECT_FALSE(c.client.eof());
    EXPECT_FALSE(c.server.eof());
    ASSERT_TRUE(c.client.writeString(String(u"hi")).hasValue());
    // Three bytes, since "hi" travels with its closing zero byte.
    c.awaitAvailable(3);
    EXPECT_TRUE(c.server.isOpen());
    EXPECT_FALSE(c.server.eof());
    EXPECT_EQ(utf8(c.server.readString().value()), "hi");

    ASSERT_TRUE(c.client.close().hasValue());
    // The peer's close makes the socket readable just as data would, so this wait ends with true
    // although no byte arrives.
    ASSERT_TRUE(c.server.waitForRead(1000).value());
    EXPECT_FALSE(c.server.isOpen());
    EXPECT_TRUE(c.server.eof());
    // Reads after the peer's close succeed with nothing.
    EXPECT_TRUE(c.server.readBytes().value().empty());
    EXPECT_TRUE(c.server.readString().value().empty());
    EXPECT_FALSE(c.client.isOpen());
}

// One missing answer is seen in three ways: readBytes returns an error, waitForRead returns the
// value false and no error, and the stream's read throws.
TEST(TcpSocket, ReadTimeoutWhenNothingArrives) {
    Connection c;
    c.server.setReadTimeout(30);
    EXPECT_EQ(utf8(c.server.readBytes().error()), "Read timeout");
    EXPECT_FALSE(c.server.waitForRead(0).value());
    EXPECT_EQ(messageOf([&] {
                  char b;
                  c.server.read(&b, 1);
              }),
              u"Read timeout");
}

TEST(TcpSocket, BytesAreReadUpToTheLimit) {
    Connection c;
    const char ten[] = "0123456789";
    ASSERT_EQ(c.client.writeRaw(ten, 10).value(), 10);
    // Writing nothing succeeds with a count of 0.
    EXPECT_EQ(c.client.writeRaw(ten, 0).value(), 0);
    c.awaitAvailable(10);
    EXPECT_TRUE(c.server.waitForRead(0).value());
    // The limit of 4 leaves 6 of the 10 bytes pending; the read without a limit then takes all of
    // them.
    EXPECT_EQ(bytesText(c.server.readBytes(4).value()), "0123");
    EXPECT_EQ(c.server.availableBytes().value(), 6);
    EXPECT_EQ(bytesText(c.server.readBytes().value()), "456789");
}

// A plain socket on the other end pins down the bytes themselves, which two TcpSockets talking to
// each other could not show. A string goes out without a length in front and with one zero byte
// behind, so an empty string is 1 byte and "abc" is 4.
TEST(TcpSocket, StringWireFormAgainstAPlainSocket) {
    TcpSocket listener;
    ASSERT_TRUE(listener.listen(loopback(0)).hasValue());
    const uint16_t port = listener.getLocalAddress().value().getPort().value();
    const int plain = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = kxos::loopbackAddressForTests(port);
    ASSERT_EQ(connect(plain, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    ASSERT_TRUE(listener.waitForRead(1000).value());
    TcpSocket server = std::move(listener.accept().value());
    EXPECT_EQ(server.writeString(String()).value(), 1);
    EXPECT_EQ(server.writeString(String(u"abc")).value(), 4);
    unsigned char got[5] = {};
    size_t n = 0;
    // TCP keeps no message borders, so the 1 + 4 bytes may come in several pieces and are gathered
    // until all 5 are there.
    while (n < 5) {
        const ssize_t r = recv(plain, got + n, 5 - n, 0);
        ASSERT_GT(r, 0);
        n += static_cast<size_t>(r);
    }
    const unsigned char expected[5] = {0x00, 0x61, 0x62, 0x63, 0x00};
    EXPECT_EQ(std::memcmp(got, expected, 5), 0);

    // Two strings in one receive: the second waits for the next read.
    ASSERT_EQ(send(plain, "one\0two\0", 8, MSG_NOSIGNAL), 8);
    while (server.availableBytes().value() < 8) server.waitForRead(5);
    // Both strings are pending here, 4 + 4 bytes. The first read must stop behind the first zero
    // byte and leave the other 4.
    EXPECT_EQ(utf8(server.readString().value()), "one");
    EXPECT_EQ(utf8(server.readString().value()), "two");
    ::close(plain);
}

TEST(TcpSocket, FullSendBufferIsAWriteTimeout) {
    // A plain peer with a small receive buffer that never reads: the client's sends fill up.
    const int plain = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    // Set before listen, because the accepted socket takes its receive buffer size from the
    // listening one.
    ASSERT_EQ(setsockopt(plain, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    sockaddr_in at = kxos::loopbackAddressForTests(0);
    ASSERT_EQ(bind(plain, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(plain, 1), 0);
    socklen_t length = sizeof at;
    getsockname(plain, reinterpret_cast<sockaddr*>(&at), &length);
    TcpSocket client;
    ASSERT_TRUE(client.connect(loopback(ntohs(at.sin_port))).hasValue());
    const int peer = accept(plain, nullptr, nullptr);
    client.setWriteTimeout(5);
    // The argument is true for non-blocking mode, so this turns blocking off.
    ASSERT_TRUE(client.setBlocking(true).hasValue());
    static char block[65536];
    // Fill until the non-blocking socket refuses at once with the system's text: not retried.
    const std::string wouldBlock = kxos::socketErrorText(kxos::kWsaEwouldblock) + "\r\n";
    bool refused = false;
    // At most 2000 blocks of 64 KiB, about 131 MB, are offered, so the loop ends even if the
    // buffers never fill.
    for (int i = 0; i < 2000 && !refused; ++i) {
        auto r = client.writeRaw(block, sizeof block);
        refused = !r.hasValue() && utf8(r.error()) == wouldBlock;
    }
    ASSERT_TRUE(refused);
    client.setWriteTimeout(30);
    // With the send buffer still full, flush waits for room until the 30 ms are over and then
    // throws.
    EXPECT_EQ(messageOf([&] { client.flush(); }), u"Write timeout");
    ASSERT_TRUE(client.setBlocking(false).hasValue());
    // Back in blocking mode the same full buffer gives the library's time-out text and no longer
    // the system's.
    EXPECT_EQ(utf8(client.writeRaw(block, sizeof block).error()), "Write timeout");
    ::close(peer);
    ::close(plain);
}

// The directory iterator holds a descriptor of its own while it counts. It is part of each count,
// so comparing two counts stays exact.
int openDescriptors() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator()));
}

TEST(TcpSocket, FailedAcceptClosesTheAcceptedSocket) {
    TcpSocket listener;
    ASSERT_TRUE(listener.listen(loopback(0)).hasValue());
    TcpSocket client;
    ASSERT_TRUE(client.connect(loopback(listener.getLocalAddress().value().getPort().value())).hasValue());
    ASSERT_TRUE(listener.waitForRead(1000).value());
    // Counted when the listener, the client and the waiting connection already exist, so a
    // difference afterwards can only come from accept.
    const int before = openDescriptors();
    Verrin::Net::Detail::failNextListenerModeForTests();
    auto accepted = listener.accept();
    ASSERT_FALSE(accepted.hasValue());
    EXPECT_EQ(utf8(accepted.error()), kxos::socketErrorText(kxos::kWsaEnotsock) + "\r\n");
    EXPECT_EQ(openDescriptors(), before);
}

// Writer and reader run at their own pace, so several strings may arrive together or one in
// pieces. The reader must still get all 200, whole and in order.
TEST(TcpSocket, TwoThreadsExchangeStrings) {
    Connection c;
    constexpr int kCount = 200;
    std::thread writer([&] {
        for (int i = 0; i < kCount; ++i) c.client.writeString(String::fromAscii(std::to_string(i).c_str()));
    });
    int next = 0;
    while (next < kCount) {
        auto s = c.server.readString();
        ASSERT_TRUE(s.hasValue()) << utf8(s.error());
        ASSERT_EQ(utf8(s.value()), std::to_string(next));
        ++next;
    }
    writer.join();
}

TEST(UdpSocket, PacketSizesAndStrings) {
    UdpSocket receiver;
    ASSERT_TRUE(receiver.bind(loopback(0)).hasValue());
    const SocketAddress to = receiver.getLocalAddress().value();
    UdpSocket sender;
    static char block[600];
    SocketAddress from;
    // The two sizes just outside the permitted range of 1 to 512 bytes, refused for sending and
    // receiving alike.
    for (uint64_t bad : {uint64_t{0}, uint64_t{513}}) {
        EXPECT_EQ(utf8(sender.writeRaw(block, bad, to).error()), "Packet size is wrong");
        EXPECT_EQ(utf8(receiver.readRaw(block, bad, from).error()), "Packet size is wrong");
    }
    // The closing zero byte counts towards the packet: 512 characters make 513 bytes and are
    // refused, 511 make 512 and just fit.
    EXPECT_EQ(utf8(sender.writeString(String(u'x', 512), to).error()), "Packet size is wrong");
    EXPECT_EQ(sender.writeString(String(u'x', 511), to).value(), 512);
    EXPECT_EQ(receiver.readString(from, 512).value().length(), 511);
    EXPECT_EQ(sender.writeRaw(block, 512, to).value(), 512);
    EXPECT_EQ(receiver.readBytes(from, 512).value().size(), 512);
    // The sender was never bound; its first successful write gave it the local port that the
    // receiver sees.
    EXPECT_EQ(from.getPort().value(), sender.getLocalAddress().value().getPort().value());
}

TEST(UdpSocket, AgainstAPlainSocketAndTimesOut) {
    UdpSocket receiver;
    // Set before bind opens the socket, so the time-out at the end of the test also shows that the
    // stored value is applied on opening.
    receiver.setReadTimeout(30);
    ASSERT_TRUE(receiver.bind(loopback(0)).hasValue());
    const uint16_t port = receiver.getLocalAddress().value().getPort().value();
    const int plain = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = kxos::loopbackAddressForTests(port);
    ASSERT_EQ(sendto(plain, "ping\0", 5, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 5);
    SocketAddress from;
    EXPECT_EQ(utf8(receiver.readString(from, 512).value()), "ping");
    EXPECT_EQ(utf8(from.toHumanReadableString().value()), "127.0.0.1");
    // Answer the plain socket where it came from.
    ASSERT_EQ(UdpSocket().writeString(String(u"pong"), from).value(), 5);
    char got[8] = {};
    // Four letters and the zero byte, which also ends the text for the comparison below.
    EXPECT_EQ(recv(plain, got, sizeof got, 0), 5);
    EXPECT_STREQ(got, "pong");
    // A UDP read that times out reports the system's text, unlike TcpSocket with its own "Read
    // timeout".
    EXPECT_EQ(utf8(receiver.readBytes(from, 512).error()),
              kxos::socketErrorText(kxos::kWsaEtimedout) + "\r\n");
    ::close(plain);
}

}  // namespace
