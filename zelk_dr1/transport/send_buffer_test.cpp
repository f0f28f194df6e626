#include "zelk_dr1/transport/send_buffer.h"

#include "zelk_dr1/transport/host_table.h"
#include "zelk_dr1/transport/ipc_channel.h"
#include "zelk_dr1/transport/eventually_for_tests.h"
#include "zelk_dr1/transport/net_basics.h"

#include "platform/os/loopback_pair_for_tests.h"
#include "platform/os/socket_calls.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <vector>

namespace zdr {
namespace {

// The errno of a one-byte send that must not block: EPIPE once the connection is shut down.
int probeSend(int socket) {
    const char byte = 0;
    errno = 0;
    send(socket, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    return errno;
}

// A TCP record for socket, entered in table with the id the table gave it. The table keeps a
// copy, so the channel goes in before the entry.
ConnectionRecord addTcpRecord(HostTable& table, int socket, std::shared_ptr<IpcChannel> channel = nullptr) {
    ConnectionRecord record;
    record.socket = uint64_t(socket);
    record.socketType = kTcpSocket;
    record.sendChannel = std::move(channel);
    record.id = table.add(record);
    return record;
}

// A connection whose peer never reads, with small buffers and a 200 ms send time-out.
struct StalledConnection {
    kxos::LoopbackPairForTests pair{AF_INET};
    HostTable table;
    ConnectionRecord record;

    StalledConnection() {
        const int small = 4096;
        setsockopt(pair.client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(pair.accepted, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        kxos::setSocketTimeouts(pair.client, 200, 200);
        record = addTcpRecord(table, pair.client);
    }
    // Fills the socket's buffers without blocking, so that the next send cannot start.
    void fill() {
        const char bytes[4096] = {};
        while (send(pair.client, bytes, sizeof bytes, MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
        }
    }
};

TEST(SendBufferTest, TimeOutShutsTheConnectionOnlyAfterPartOfTheFrameWentOut) {
    struct Case {
        const char* what;
        bool fillFirst;
        int probeErrno;
    };
    const Case cases[] = {
        // The peer would keep the cut frame's head and drop every later frame with it.
        {"part of the frame sent", false, EPIPE},
        // Nothing of this frame went out: the stream is still whole and the link stays.
        {"nothing of the frame sent", true, EAGAIN},
    };
    for (const Case& c : cases) {
        StalledConnection connection;
        ASSERT_GE(connection.pair.accepted, 0);
        if (c.fillFirst) connection.fill();
        const std::vector<uint8_t> frame(8 << 20, 0x33);
        EXPECT_EQ(tsendBuffer(connection.table, connection.record, frame.data(), frame.size()), kNetTimedOut)
            << c.what;
        EXPECT_EQ(probeSend(connection.pair.client), c.probeErrno) << c.what;
    }
}

TEST(SendBufferTest, SharedMemoryTimeOutAfterAChunkShutsTheConnection) {
    kxos::LoopbackPairForTests pair(AF_INET);
    ASSERT_GE(pair.accepted, 0);
    // A port of this process's own, so parallel runs do not meet.
    const uint32_t port = 40000u + uint32_t(getpid() % 20000);
    auto ours = std::make_shared<IpcChannel>();
    IpcChannel theirs;
    ASSERT_TRUE(ours->open(port, 1)) << ours->error;
    ASSERT_TRUE(theirs.open(port, 1)) << theirs.error;
    HostTable table;
    ConnectionRecord record = addTcpRecord(table, pair.client, ours);
    // The reader never frees the first chunk, so the second cannot follow it.
    const std::vector<uint8_t> frame(3000000, 0x44);
    EXPECT_EQ(tsendBuffer(table, record, frame.data(), frame.size()), kNetTimedOut);
    EXPECT_EQ(probeSend(pair.client), EPIPE);
    table.remove(record.id);
    record.sendChannel.reset();
    ours.reset();
    theirs.close();
}

TEST(SendBufferTest, WholeFrameReachesThePeer) {
    kxos::LoopbackPairForTests pair(AF_INET);
    ASSERT_GE(pair.accepted, 0);
    HostTable table;
    ConnectionRecord record = addTcpRecord(table, pair.client);
    std::vector<uint8_t> frame(150000);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 7);
    std::vector<uint8_t> received(frame.size());
    size_t got = 0;
    // Small enough to fit the loopback buffers, so the send completes before the read.
    ASSERT_EQ(tsendBuffer(table, record, frame.data(), frame.size()), 0);
    while (got < received.size()) {
        const ssize_t n = recv(pair.accepted, received.data() + got, received.size() - got, 0);
        ASSERT_GT(n, 0);
        got += size_t(n);
    }
    EXPECT_EQ(received, frame);
    EXPECT_EQ(probeSend(pair.client), 0);
}

// The sender holds a copy of the record, taken before the connection's thread closed the socket
// and the system gave its number to another connection: the frame must not go to that one.
TEST(SendBufferTest, AFrameForAClosedSocketNeverReachesTheConnectionGivenItsNumber) {
    kxos::LoopbackPairForTests first(AF_INET);
    ASSERT_GE(first.accepted, 0);
    HostTable table;
    ConnectionRecord record = addTcpRecord(table, first.client);
    const ConnectionRecord copy = table.find(record.id);
    // Built before the close, so that its own descriptors never take the freed number and each
    // is closed once: by its destructor, the copy on the number by the close below.
    kxos::LoopbackPairForTests second(AF_INET);
    ASSERT_GE(second.accepted, 0);
    const int number = first.client;
    first.client = -1;
    table.shutdownSocket(record.id);
    ASSERT_TRUE(table.closeSocket(record.id));
    ASSERT_EQ(dup2(second.client, number), number);

    const std::vector<uint8_t> frame(1000, 0x55);
    EXPECT_EQ(tsendBuffer(table, copy, frame.data(), frame.size()), kNetFailed);
    uint8_t byte = 0;
    EXPECT_EQ(recv(second.accepted, &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    close(number);
}

// A close while a send is blocked on the socket marks the record closed without waiting; the
// number stays the connection's (no new socket takes it) until the send ends and closes it.
TEST(SendBufferTest, ACloseDuringASendLeavesTheNumberToTheSendUntilItEnds) {
    StalledConnection connection;
    ASSERT_GE(connection.pair.accepted, 0);
    // Long enough that only the shutdown below ends the send.
    kxos::setSocketTimeouts(connection.pair.client, 5000, 5000);
    const int number = connection.pair.client;
    connection.pair.client = -1;
    const ConnectionRecord copy = connection.table.find(connection.record.id);
    const std::vector<uint8_t> frame(8 << 20, 0x66);
    int32_t result = 0;
    std::thread sender([&] { result = tsendBuffer(connection.table, copy, frame.data(), frame.size()); });
    // A failed assertion returns early: the send is woken and joined first, as a thread still
    // joinable at its end would abort the whole binary without a word.
    struct JoinOnExit {
        StalledConnection& connection;
        std::thread& sender;
        ~JoinOnExit() {
            if (!sender.joinable()) return;
            connection.table.shutdownSocket(connection.record.id);
            sender.join();
        }
    } joinOnExit{connection, sender};
    // Bytes at the peer: the send is under way and blocked on the full buffers.
    const auto queued = [&] {
        int n = 0;
        return ioctl(connection.pair.accepted, FIONREAD, &n) == 0 && n > 0;
    };
    ASSERT_TRUE(eventually(queued));

    EXPECT_TRUE(connection.table.closeSocket(connection.record.id));
    EXPECT_TRUE(connection.table.find(connection.record.id).socketClosed);
    // The lowest free number would be the one just closed.
    const int fresh = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_GE(fresh, 0);
    EXPECT_NE(fresh, number);
    EXPECT_NE(fcntl(number, F_GETFD), -1);
    // The number is still this connection's, so a shutdown may wake the send.
    EXPECT_TRUE(connection.table.shutdownSocket(connection.record.id));
    sender.join();
    EXPECT_EQ(result, kNetFailed);
    // The send's end closed it, once; a second close finds nothing to do.
    EXPECT_EQ(fcntl(number, F_GETFD), -1);
    EXPECT_FALSE(connection.table.closeSocket(connection.record.id));
    if (fresh >= 0) close(fresh);
}

}  // namespace
}  // namespace zdr
