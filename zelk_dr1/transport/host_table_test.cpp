#include "zelk_dr1/transport/host_table.h"

#include "sdkutils/base/lookup3.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <vector>

namespace zdr {
namespace {

ConnectionRecord tcpRecord(uint64_t socket) {
    ConnectionRecord r;
    r.socket = socket;
    r.socketType = kTcpSocket;
    return r;
}

TEST(HostTableTest, GrowsAtTheFourteenthEntryAndShrinksBackToSixteen) {
    HostTable table;
    EXPECT_EQ(table.buckets(), 16u);
    std::vector<ConnectionId> ids;
    for (uint64_t i = 0; i < 13; ++i) ids.push_back(table.add(tcpRecord(100 + i)));
    EXPECT_EQ(table.buckets(), 16u);
    ids.push_back(table.add(tcpRecord(113)));
    EXPECT_EQ(table.buckets(), 32u);
    EXPECT_EQ(table.count(), 14u);

    // 8 of 32 is not below a quarter; 7 is.
    for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(table.remove(ids[i]));
    EXPECT_EQ(table.buckets(), 32u);
    EXPECT_TRUE(table.remove(ids[6]));
    EXPECT_EQ(table.count(), 7u);
    EXPECT_EQ(table.buckets(), 16u);
    for (size_t i = 7; i < ids.size(); ++i) {
        EXPECT_EQ(table.find(ids[i]).socket, 100 + i);
        EXPECT_TRUE(table.remove(ids[i]));
    }
    // Sixteen buckets are the least a table has.
    EXPECT_EQ(table.buckets(), 16u);
    EXPECT_EQ(table.count(), 0u);
}

TEST(HostTableTest, UdpRecordAlwaysTakesTheBroadcastIdAndOverwrites) {
    HostTable table;
    ConnectionRecord first;
    first.socketType = kUdpSocket;
    first.socket = 5;
    ConnectionRecord second = first;
    second.socket = 6;
    EXPECT_EQ(table.add(first), kUdpConnectionId);
    EXPECT_EQ(table.add(second), kUdpConnectionId);
    EXPECT_EQ(table.count(), 1u);
    EXPECT_EQ(table.find(kUdpConnectionId).socket, 6u);
    EXPECT_EQ(table.find(kUdpConnectionId).id, kUdpConnectionId);
}

TEST(HostTableTest, FreshIdsAreNeverReservedOrTaken) {
    struct Script {
        std::vector<ConnectionId> ids;
        size_t next = 0;
    };
    Script script;
    script.ids = {{0, 0}, {1, 1}, {7, 8}, {7, 8}, {9, 10}};
    HostTable table;
    table.setRetryDelayMsForTesting(0);
    table.setIdSourceForTesting(
        [](void* context) {
            auto* s = static_cast<Script*>(context);
            return s->ids[s->next++ % s->ids.size()];
        },
        &script);
    EXPECT_EQ(table.add(tcpRecord(1)), (ConnectionId{7, 8}));
    EXPECT_EQ(table.add(tcpRecord(2)), (ConnectionId{9, 10}));
    EXPECT_EQ(script.next, 5u);

    // Only rejected ids: the insertion gives up after its tries and returns 0.
    script.ids = {{1, 1}};
    script.next = 0;
    EXPECT_TRUE(table.add(tcpRecord(3)).isNull());
    EXPECT_EQ(script.next, HostTable::kMaxIdTries);
    EXPECT_EQ(table.count(), 2u);
}

TEST(HostTableTest, RealIdsAreDistinctAndAbsentRecordsAreZero) {
    HostTable table;
    std::set<uint64_t> seen;
    for (int i = 0; i < 200; ++i) {
        const ConnectionId id = table.add(tcpRecord(uint64_t(i)));
        ASSERT_FALSE(id.isNull());
        ASSERT_NE(id, kUdpConnectionId);
        seen.insert(id.value());
    }
    EXPECT_EQ(seen.size(), 200u);
    const ConnectionRecord absent = table.find(ConnectionId{3, 4});
    EXPECT_TRUE(absent.id.isNull());
    EXPECT_EQ(absent.socket, 0u);
    EXPECT_FALSE(table.remove(ConnectionId{3, 4}));
}

TEST(HostTableTest, HomeBucketHashIsLookup3OfTheTwoHalves) {
    // The hash of the two 32-bit halves, low first, initial value 0.
    const uint32_t words[2] = {0x11223344u, 0x55667788u};
    EXPECT_EQ(TsUtils::hashlittle64(0x5566778811223344ull), TsUtils::hashlittle(words, 8, 0));
}

TEST(HostTableTest, SocketIsClosedExactlyOnceUnderDescriptorReuse) {
    HostTable table;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const ConnectionId id = table.add(tcpRecord(uint64_t(fd)));
    EXPECT_TRUE(table.shutdownSocket(id));
    EXPECT_TRUE(table.closeSocket(id));

    // The detector: the lowest free number is the one just closed, so a new socket takes it.
    const int reused = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(reused, fd);
    // The connection's thread and the clean-up both try; neither touches the new socket.
    EXPECT_FALSE(table.closeSocket(id));
    EXPECT_FALSE(table.shutdownSocket(id));
    EXPECT_NE(fcntl(reused, F_GETFD), -1);
    int type = 0;
    socklen_t length = sizeof type;
    EXPECT_EQ(getsockopt(reused, SOL_SOCKET, SO_TYPE, &type, &length), 0);
    close(reused);
    EXPECT_FALSE(table.closeSocket(ConnectionId{3, 3}));
}

// A send on a record's socket happens only while the record holds it open: once closed, or for
// an id not in the table, the sender is not called with a number another socket may have.
TEST(HostTableTest, ASocketIsLentOnlyWhileItsRecordHoldsItOpen) {
    HostTable table;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    const ConnectionId id = table.add(tcpRecord(uint64_t(fd)));
    std::vector<uint64_t> lent;
    const auto lend = [&](uint64_t socket) { lent.push_back(socket); };
    EXPECT_TRUE(table.withOpenSocket(id, lend));
    EXPECT_EQ(lent, (std::vector<uint64_t>{uint64_t(fd)}));
    EXPECT_TRUE(table.closeSocket(id));
    EXPECT_FALSE(table.withOpenSocket(id, lend));
    EXPECT_FALSE(table.withOpenSocket(ConnectionId{3, 3}, lend));
    EXPECT_EQ(lent.size(), 1u);
}

// The connection's thread ends as a send still holds its socket: shut down, closed and removed,
// the record leaves the descriptor to the lease, whose end closes it once.
TEST(HostTableTest, ASocketLeasedWhenItsRecordIsRemovedIsClosedByTheLeasesEnd) {
    HostTable table;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const ConnectionId id = table.add(tcpRecord(uint64_t(fd)));
    {
        const SocketLease absent(table, ConnectionId{3, 3});
        EXPECT_FALSE(absent.held());
        const SocketLease lease(table, id);
        ASSERT_TRUE(lease.held());
        EXPECT_EQ(lease.socket(), fd);
        {
            const SocketLease second(table, id);
            EXPECT_TRUE(second.held());
        }
        EXPECT_TRUE(table.shutdownSocket(id));
        EXPECT_TRUE(table.closeSocket(id));
        EXPECT_FALSE(SocketLease(table, id).held());
        EXPECT_TRUE(table.remove(id));
        EXPECT_NE(fcntl(fd, F_GETFD), -1);
    }
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    // A record added from a copy starts with no sends of its own: its close is at once.
    const int other = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(other, 0);
    ConnectionRecord copy = tcpRecord(uint64_t(other));
    copy.socketUsers = 2;
    const ConnectionId added = table.add(copy);
    EXPECT_TRUE(table.closeSocket(added));
    EXPECT_EQ(fcntl(other, F_GETFD), -1);
}

// A record rebuilt under the id of one whose socket a send still holds: each lease ends on the
// record it was taken on, so the old descriptor is closed by its own send's end and the new
// record keeps counting its own sends.
TEST(HostTableTest, ALeaseEndsOnTheRecordItWasTakenOnNotOnOneRebuiltUnderItsId) {
    struct Case {
        const char* what;
        bool removeFirst;  // closed and removed before the put, else overwritten by it
    };
    const Case cases[] = {{"closed, removed, put again", true}, {"closed, overwritten by put", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostTable table;
        const int oldFd = socket(AF_INET, SOCK_STREAM, 0);
        const int newFd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(oldFd, 0);
        ASSERT_GE(newFd, 0);
        const ConnectionId id = table.add(tcpRecord(uint64_t(oldFd)));
        std::optional<SocketLease> a(std::in_place, table, id);
        ASSERT_TRUE(a->held());
        EXPECT_TRUE(table.closeSocket(id));
        if (c.removeFirst) EXPECT_TRUE(table.remove(id));
        table.put(id, tcpRecord(uint64_t(newFd)));
        EXPECT_EQ(table.find(id).socketUsers, 0u);
        const SocketLease b(table, id);
        ASSERT_TRUE(b.held());
        EXPECT_EQ(b.socket(), newFd);
        EXPECT_NE(fcntl(oldFd, F_GETFD), -1);
        a.reset();
        EXPECT_EQ(fcntl(oldFd, F_GETFD), -1);
        EXPECT_EQ(table.find(id).socketUsers, 1u);
        // The new record's close waits for b, as b's send is under way on it.
        EXPECT_TRUE(table.closeSocket(id));
        EXPECT_NE(fcntl(newFd, F_GETFD), -1);
        EXPECT_TRUE(table.remove(id));
    }
}

// Rebuilt on the same descriptor, the entry takes over the sends holding it: its close waits for
// them rather than pulling the number from under them.
TEST(HostTableTest, ARecordRebuiltOnTheSameSocketCountsTheSendsHoldingIt) {
    HostTable table;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const ConnectionId id = table.add(tcpRecord(uint64_t(fd)));
    {
        const SocketLease lease(table, id);
        ASSERT_TRUE(lease.held());
        table.put(id, tcpRecord(uint64_t(fd)));
        EXPECT_EQ(table.find(id).socketUsers, 1u);
        EXPECT_TRUE(table.closeSocket(id));
        EXPECT_NE(fcntl(fd, F_GETFD), -1);
    }
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(table.find(id).socketUsers, 0u);
}

}  // namespace
}  // namespace zdr
