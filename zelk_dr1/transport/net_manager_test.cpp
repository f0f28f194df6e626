#include "zelk_dr1/transport/net_manager.h"

#include "zelk_dr1/transport/eventually_for_tests.h"
#include "zelk_dr1/transport/net_basics.h"

#include "platform/os/debug_output.h"
#include "platform/os/loopback_pair_for_tests.h"
#include "platform/os/net_interfaces.h"
#include "platform/zelk/dr_listen.h"
#include "sdkutils/base/mem_streams.h"
#include "sdkutils/base/sysinfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zdr {
namespace manager_tests {

int entriesIn(const char* folder) {
    int n = 0;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

// A port nobody listens on at the moment.
int32_t freePort(int type) {
    const int s = socket(AF_INET, type, 0);
    sockaddr_in address = kxos::loopbackAddressForTests(0);
    socklen_t length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

HostAddress loopback() { return HostAddress::fromPacked(0x7F000001u); }

// Starts both managers (time-outs and buffer size as given), lets the server listen on an
// ephemeral control port and connects the client to it at address. The client's id of the
// connection, or 0 with error set.
ConnectionId startAndConnect(TsNetMan& server, NMCallback* serverCalls, TsNetMan& client,
                             NMCallback* clientCalls, int32_t& error, int32_t timeoutMs = 0,
                             int32_t bufferSize = 0, uint32_t address = 0x7F000001u) {
    setenv("ZELK_DR_CONTROLPORT", "0", 1);
    error = server.InitNM(serverCalls, timeoutMs, timeoutMs, bufferSize, freePort(SOCK_DGRAM));
    if (error == 0)
        error = client.InitNM(clientCalls, timeoutMs, timeoutMs, bufferSize, freePort(SOCK_DGRAM));
    ConnectionId listener;
    if (error == 0) listener = server.AcceptHosts(0, false, error);
    unsetenv("ZELK_DR_CONTROLPORT");
    if (error != 0) return ConnectionId{};
    const int32_t port = server.listenerTable().find(listener).localPort;
    return client.connectHost(HostAddress::fromPacked(address), port, false, error);
}

// Records what a manager hands its owner. Sources are made from the request: its first four
// bytes give the size of a patterned stream; a request of "none" gives no stream.
class RecordingCallback : public NMCallback {
public:
    struct Message {
        NMMessage fields;
        std::vector<uint8_t> data;
    };
    struct End {
        StreamInfo info;
        int failed;
        std::vector<uint8_t> bytes;
    };

    int onMessage(NMMessage& message) override {
        std::lock_guard<std::mutex> guard(lock);
        Message copy{message, {}};
        if (message.data != nullptr) {
            const auto* bytes = static_cast<const uint8_t*>(message.data);
            copy.data.assign(bytes, bytes + message.dataLength);
        }
        copy.fields.data = nullptr;
        messages.push_back(std::move(copy));
        return 0;
    }

    TsUtils::PStream* getStream(int32_t, const uint8_t* request, uint32_t length) override {
        std::lock_guard<std::mutex> guard(lock);
        ++streamRequests;
        if (length == 4 && std::memcmp(request, "none", 4) == 0) return nullptr;
        uint32_t size = 0;
        if (length >= 4) std::memcpy(&size, request, 4);
        auto stream = std::make_unique<TsUtils::PBufStream>();
        stream->AllocBuffer(size);
        for (uint32_t i = 0; i < size; ++i) stream->GetBuffer()[i] = uint8_t(i * 7 + i / 251);
        sources.push_back(std::move(stream));
        return sources.back().get();
    }

    void onStreamEnd(const StreamInfo& info, TsUtils::PStream* stream, int failed) override {
        std::lock_guard<std::mutex> guard(lock);
        End end{info, failed, {}};
        if (auto* sink = dynamic_cast<TsUtils::PVariableBufStream*>(stream))
            end.bytes.assign(sink->GetBuffer(), sink->GetBuffer() + sink->GetSize());
        ends.push_back(std::move(end));
    }

    size_t messageCount() {
        std::lock_guard<std::mutex> guard(lock);
        return messages.size();
    }
    size_t endCount() {
        std::lock_guard<std::mutex> guard(lock);
        return ends.size();
    }

    std::mutex lock;
    std::vector<Message> messages;
    std::vector<End> ends;
    std::vector<std::unique_ptr<TsUtils::PStream>> sources;
    int streamRequests = 0;
};

std::vector<uint8_t> pattern(uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 251);
    return bytes;
}

const char* gComputerName = "render-node-7";
bool testComputerName(char* name, size_t capacity) {
    std::snprintf(name, capacity, "%s", gComputerName);
    return true;
}

// A server manager listening on an ephemeral control port and a client manager connected to
// it over loopback TCP.
class TwoManagers : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZELK_DR_CONTROLPORT", "0", 1);
        TsUtils::setComputerNameSourceForTesting(testComputerName);
        ASSERT_EQ(server.InitNM(&serverCalls, 0, 0, 0, 0), 0);
        ASSERT_EQ(client.InitNM(&clientCalls, 0, 0, 0, 0), 0);
        int32_t error = -1;
        listener = server.AcceptHosts(0, false, error);
        ASSERT_EQ(error, 0);
        ASSERT_FALSE(listener.isNull());
        port = server.listenerTable().find(listener).localPort;
        toServer = client.connectHost(loopback(), port, false, error);
        ASSERT_EQ(error, 0);
        ASSERT_FALSE(toServer.isNull());
        ASSERT_TRUE(eventually([&] { return server.hostNames().count() == 1; }));
        toClient = server.hostNames().entryAt(0).id;
    }
    void TearDown() override {
        client.cleanupNM();
        server.cleanupNM();
        TsUtils::setComputerNameSourceForTesting(nullptr);
        unsetenv("ZELK_DR_CONTROLPORT");
    }

    RecordingCallback serverCalls, clientCalls;
    TsNetMan server, client;
    ConnectionId listener, toServer, toClient;
    int32_t port = 0;
};

TEST_F(TwoManagers, HelloNamesTheServerOnTheConnectingSideOnly) {
    char name[64] = {};
    ASSERT_TRUE(eventually([&] {
        client.hostNames().hostName(toServer, name, sizeof name);
        return std::strcmp(name, "render-node-7") == 0;
    }));
    server.hostNames().hostName(toClient, name, sizeof name);
    EXPECT_STREQ(name, "127.0.0.1");
    EXPECT_EQ(server.listenerTable().find(listener).localAddress.packed(), 0x7F000001u);
}

TEST_F(TwoManagers, DirectQueuedAndAllHostsMessagesReachTheCallback) {
    const std::vector<uint8_t> data = pattern(1000);
    EXPECT_EQ(client.sendAppMessage(toServer, 11, 3001, 5, 6), 0);
    EXPECT_EQ(client.sendAppMessageData(toServer, 12, 3002, 7, 8, 9, data.data(), uint32_t(data.size())), 0);
    EXPECT_EQ(server.sendAppMessage(kAllHostsId, 13, 3003, 1, 2), 0);
    ASSERT_TRUE(
        eventually([&] { return serverCalls.messageCount() == 2 && clientCalls.messageCount() == 1; }));

    const NMMessage& direct = serverCalls.messages[0].fields;
    EXPECT_EQ(direct.connectionId, toClient);
    EXPECT_EQ(direct.sessionId, 11);
    EXPECT_EQ(direct.code, 3001);
    EXPECT_EQ(direct.direct, 1);
    EXPECT_EQ(direct.param1, 5);
    EXPECT_EQ(direct.param2, 6);
    EXPECT_EQ(direct.dataLength, 0);
    EXPECT_TRUE(serverCalls.messages[0].data.empty());

    const NMMessage& queued = serverCalls.messages[1].fields;
    EXPECT_EQ(queued.code, 3002);
    EXPECT_EQ(queued.direct, 0);
    EXPECT_EQ(queued.param3, 9);
    EXPECT_EQ(serverCalls.messages[1].data, data);

    EXPECT_EQ(clientCalls.messages[0].fields.code, 3003);
    EXPECT_EQ(clientCalls.messages[0].fields.connectionId, toServer);
}

TEST_F(TwoManagers, HostSelectionResults) {
    TsNetMan lonely;
    EXPECT_EQ(lonely.sendAppMessage(kAllHostsId, 0, 1, 0, 0), -2);
    EXPECT_EQ(client.sendAppMessage(ConnectionId{5, 6}, 0, 1, 0, 0), -1);
    EXPECT_EQ(client.sendAppMessageData(ConnectionId{5, 6}, 0, 1, 0, 0, 0, "x", 1), -1);
}

TEST_F(TwoManagers, StreamsArriveIntact) {
    const uint32_t sizes[] = {0, 1000000, 3000000};
    for (const uint32_t size : sizes) {
        SCOPED_TRACE(size);
        const size_t before = clientCalls.endCount();
        TsUtils::PVariableBufStream sink(1 << 16, 2.0f);
        ASSERT_EQ(client.openStream(toServer, 21, StreamHeader::kSceneStream, &size, 4, &sink), 0);
        ASSERT_TRUE(eventually([&] { return clientCalls.endCount() == before + 1; }));
        ASSERT_TRUE(eventually([&] { return serverCalls.endCount() == before + 1; }));
        const RecordingCallback::End& end = clientCalls.ends.back();
        EXPECT_EQ(end.failed, 0);
        EXPECT_EQ(end.info.sessionId, 21u);
        EXPECT_EQ(end.info.kind, StreamHeader::kSceneStream);
        EXPECT_EQ(end.bytes, pattern(size));
        EXPECT_EQ(serverCalls.ends.back().failed, 0);
    }
    EXPECT_EQ(client.activeStreams(), 0);
    EXPECT_EQ(server.activeStreams(), 0);
}

TEST_F(TwoManagers, ASourceWithoutTheStreamAbortsForEveryKind) {
    const uint32_t kinds[] = {StreamHeader::kSceneStream, StreamHeader::kAssetStream,
                              StreamHeader::kOtherStream};
    for (const uint32_t kind : kinds) {
        SCOPED_TRACE(kind);
        const size_t before = clientCalls.endCount();
        TsUtils::PVariableBufStream sink(64, 2.0f);
        ASSERT_EQ(client.openStream(toServer, 1, kind, "none", 4, &sink), 0);
        ASSERT_TRUE(eventually([&] { return clientCalls.endCount() == before + 1; }));
        ASSERT_TRUE(eventually([&] { return serverCalls.endCount() == before + 1; }));
        EXPECT_EQ(clientCalls.ends.back().failed, 1)
            << "the requester must not take an empty stream as whole";
        EXPECT_EQ(serverCalls.ends.back().failed, 1);
        EXPECT_EQ(clientCalls.ends.back().info.kind, kind);
    }
}

TEST_F(TwoManagers, ADisconnectEndsThatHostsStreamsAsFailed) {
    // A source that never finishes: the requester's sink stays open until the link goes.
    uint32_t size = 5000000;
    TsUtils::PVariableBufStream sink(1 << 16, 2.0f);
    ASSERT_EQ(client.openStream(toServer, 2, StreamHeader::kAssetStream, &size, 4, &sink), 0);
    ASSERT_EQ(server.closeConnection(toClient), 0);
    ASSERT_TRUE(eventually([&] { return client.hostNames().count() == 0; }));
    ASSERT_TRUE(eventually([&] { return clientCalls.endCount() == 1; }));
    EXPECT_TRUE(clientCalls.ends.back().failed == 1 || clientCalls.ends.back().bytes.size() == size);
    EXPECT_EQ(client.activeStreams(), 0);
}

// A peer that announces a frame above the receiver's ceiling is cut off before the receiver
// buffers it; frames within it still arrive.
TEST(NetManagerTest, AFrameAboveTheCeilingClosesTheConnection) {
    RecordingCallback serverCalls, clientCalls;
    TsNetMan server, client;
    server.setMaxFramePayload(1 << 20);
    int32_t error = -1;
    const ConnectionId id = startAndConnect(server, &serverCalls, client, &clientCalls, error);
    ASSERT_EQ(error, 0);
    const std::vector<uint8_t> within = pattern((1 << 20) - 28), above = pattern(2 << 20);
    EXPECT_EQ(client.sendAppMessageData(id, 0, 1, 0, 0, 0, within.data(), uint32_t(within.size())), 0);
    ASSERT_TRUE(eventually([&] { return serverCalls.messageCount() == 1; }));
    client.sendAppMessageData(id, 0, 2, 0, 0, 0, above.data(), uint32_t(above.size()));
    EXPECT_TRUE(eventually([&] { return client.hostNames().count() == 0; }))
        << "the server kept the connection";
    EXPECT_TRUE(eventually([&] { return server.connectionTable().count() == 0; }));
    EXPECT_EQ(serverCalls.messageCount(), 1u);
    client.cleanupNM();
    server.cleanupNM();
}

TEST_F(TwoManagers, ClosingAListenerLeavesTheHostNames) {
    EXPECT_EQ(server.closeConnection(listener), 0);
    EXPECT_TRUE(eventually([&] { return server.listenerTable().count() == 0; }));
    EXPECT_EQ(server.hostNames().count(), 1);
    EXPECT_EQ(server.shutdownConnection(ConnectionId{77, 78}), -1);
}

// Frames whose payload is shorter than their type's header, fed as the parser hands them on.
TEST(NetManagerTest, FramesShorterThanTheirTypeNeedsAreDroppedUnread) {
    struct Case {
        const char* what;
        uint32_t type;
        uint32_t flag;
        uint32_t length;
        uint32_t requestLength;
    };
    const Case cases[] = {
        {"message below its header", NT_MESSAGE, 0, 27, 0},
        {"empty message", NT_MESSAGE, 0, 0, 0},
        {"stream data below its header", NT_STREAM_DATA, 0, 23, 0},
        {"stream next below its header", NT_STREAM_NEXT, 0, 10, 0},
        {"open below its header", NT_OPEN_STREAM, 0, 20, 0},
        {"open with a request longer than the payload", NT_OPEN_STREAM, 1, 40, 13},
        {"open with a request but no length word", NT_OPEN_STREAM, 1, 26, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingCallback calls;
        TsNetMan manager;
        ASSERT_EQ(manager.InitNM(&calls, 0, 0, 0, freePort(SOCK_DGRAM)), 0);
        // Room behind the payload, so that a read past it is seen as a call, not a crash.
        std::vector<uint8_t> payload(4096, 0);
        if (c.length >= 28) writeU32(payload.data() + 24, c.requestLength);
        FrameRecord frame;
        frame.connectionId = kUdpConnectionId;
        frame.type = c.type;
        frame.flag = c.flag;
        frame.payload = payload.data();
        frame.payloadLength = c.length;
        EXPECT_EQ(manager.processMessage(frame), 0);
        EXPECT_EQ(manager.droppedFrames(), 1u);
        EXPECT_EQ(calls.messageCount(), 0u);
        EXPECT_EQ(calls.streamRequests, 0);
        EXPECT_EQ(calls.endCount(), 0u);
        manager.cleanupNM();
    }
}

TEST(NetManagerTest, FramesOfUnknownConnectionsAreIgnoredButBroadcastsHandled) {
    RecordingCallback calls;
    TsNetMan manager;
    ASSERT_EQ(manager.InitNM(&calls, 0, 0, 0, freePort(SOCK_DGRAM)), 0);
    std::vector<uint8_t> payload(28, 0);
    writeU32(payload.data() + 4, 4242);
    FrameRecord frame;
    frame.type = NT_MESSAGE;
    frame.payload = payload.data();
    frame.payloadLength = 28;
    frame.connectionId = ConnectionId{9, 9};
    manager.processMessage(frame);
    EXPECT_EQ(calls.messageCount(), 0u);
    frame.connectionId = kUdpConnectionId;
    frame.type = NT_UNUSED_1003;
    manager.processMessage(frame);
    EXPECT_EQ(calls.messageCount(), 0u);
    frame.type = NT_MESSAGE;
    manager.processMessage(frame);
    ASSERT_EQ(calls.messageCount(), 1u);
    EXPECT_EQ(calls.messages[0].fields.code, 4242);
    manager.cleanupNM();
}

TEST(NetManagerTest, FrameBufferBySize) {
    EXPECT_EQ(frameBufferFor(475 + 36), FrameBuffer::kStack);
    EXPECT_EQ(frameBufferFor(476 + 36), FrameBuffer::kSendBuffer);
    EXPECT_EQ(frameBufferFor(10485723 + 36), FrameBuffer::kSendBuffer);
    EXPECT_EQ(frameBufferFor(10485724 + 36), FrameBuffer::kOwn);
}

TEST(NetManagerTest, PortsAndRepeatedStarts) {
    unsetenv("ZELK_DR_CONTROLPORT");
    EXPECT_EQ(TsNetMan::getControlPort(), 20204);
    setenv("ZELK_DR_CONTROLPORT", "20210", 1);
    EXPECT_EQ(TsNetMan::getControlPort(), 20210);
    // Anything but a whole port number is the default, never another port.
    const struct {
        const char* text;
        int32_t port;
    } ports[] = {{"0", 0},         {"65535", 65535}, {"65536", 20204}, {"70000", 20204},  {"-1", 20204},
                 {"2o204", 20204}, {"abc", 20204},   {"", 20204},      {" 20210", 20204}, {"+20210", 20204}};
    for (const auto& row : ports) {
        setenv("ZELK_DR_CONTROLPORT", row.text, 1);
        EXPECT_EQ(TsNetMan::getControlPort(), row.port) << '"' << row.text << '"';
    }
    unsetenv("ZELK_DR_CONTROLPORT");

    RecordingCallback calls;
    TsNetMan manager;
    EXPECT_EQ(manager.udpPort(), 20203);
    ASSERT_EQ(manager.InitNM(&calls, 0, 0, 0, 0), 0);
    EXPECT_EQ(manager.udpPort(), 20203);
    EXPECT_EQ(manager.InitNM(&calls, 0, 0, 0, 1234), 0);
    EXPECT_EQ(manager.udpPort(), 20203) << "a second start changes nothing";
    EXPECT_EQ(manager.cleanupNM(), 0);
    ASSERT_EQ(manager.InitNM(&calls, 0, 0, 0, 1234), 0);
    EXPECT_EQ(manager.udpPort(), 1234);
    manager.cleanupNM();
}

TEST(NetManagerTest, AClosedPortIsRefusedWithItsText) {
    RecordingCallback calls;
    TsNetMan manager;
    ASSERT_EQ(manager.InitNM(&calls, 0, 0, 0, freePort(SOCK_DGRAM)), 0);
    int32_t error = 0;
    const ConnectionId id = manager.connectHost(loopback(), freePort(SOCK_STREAM), false, error);
    EXPECT_TRUE(id.isNull());
    EXPECT_EQ(error, 10061);
    char text[128];
    errorText(error, text, sizeof text);
    EXPECT_STREQ(text, std::strerror(ECONNREFUSED));
    EXPECT_EQ(manager.connectionTable().count(), 0u);
    EXPECT_EQ(manager.hostNames().count(), 0);
    manager.cleanupNM();
}

TEST(NetManagerTest, WithoutAThreadManagerNothingStarts) {
    TsNetMan manager;
    ConnectionId id;
    EXPECT_EQ(manager.openConnection(loopback(), 1, kTcpSocket, nullptr, id, 100), -1);
    EXPECT_EQ(manager.startListener(loopback(), 0, kTcpSocket, nullptr, id), -1);
}

TEST(NetManagerTest, DiscoveryOnLoopback) {
    setenv("ZELK_DR_SUBNET", "127.0.0.1", 1);
    const int32_t udpPort = freePort(SOCK_DGRAM);
    RecordingCallback listenerCalls, senderCalls;
    TsNetMan listening, sending;
    ASSERT_EQ(listening.InitNM(&listenerCalls, 0, 0, 0, udpPort), 0);
    ASSERT_EQ(sending.InitNM(&senderCalls, 0, 0, 0, udpPort), 0);
    int32_t error = -1;
    const ConnectionId id = listening.AcceptBCHosts(error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(id, kUdpConnectionId);
    EXPECT_EQ(sending.broadcastAppMessage(3, 5005, 1, 2, 3), 0);
    // One datagram of 513 bytes: longer than a receiver reads, so it never arrives.
    std::vector<uint8_t> tooLong(477, 0);
    EXPECT_EQ(
        sending.SendNetMessage(kUdpConnectionId, NT_MESSAGE, 0, tooLong.data(), uint32_t(tooLong.size())), 0);
    EXPECT_EQ(sending.broadcastAppMessage(3, 5006, 1, 2, 3), 0);
    ASSERT_TRUE(eventually([&] { return listenerCalls.messageCount() == 2; }));
    const NMMessage& first = listenerCalls.messages[0].fields;
    EXPECT_EQ(first.code, 5005);
    EXPECT_EQ(first.direct, 2);
    EXPECT_EQ(first.param3, 3);
    EXPECT_EQ(first.connectionId, kUdpConnectionId);
    EXPECT_EQ(first.peerAddress.packed(), 0x7F000001u);
    EXPECT_EQ(listenerCalls.messages[1].fields.code, 5006);
    sending.cleanupNM();
    listening.cleanupNM();
    unsetenv("ZELK_DR_SUBNET");
}

std::string gTraces;
void keepTrace(const char* text) { gTraces += text; }

TEST(NetManagerTest, TheListenSettingOpensEveryInterface) {
    setenv("ZELK_DR_CONTROLPORT", "0", 1);
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all);
        TsUtils::setDRListenAllInterfaces(all);
        RecordingCallback calls;
        TsNetMan manager;
        gTraces.clear();
        kxos::setDebugOutputSinkForTesting(keepTrace);
        ASSERT_EQ(manager.InitNM(&calls, 0, 0, 0, freePort(SOCK_DGRAM)), 0);
        kxos::setDebugOutputSinkForTesting(nullptr);
        EXPECT_NE(gTraces.find(all ? "listening on all interfaces" : "listening on 127.0.0.1 only"),
                  std::string::npos)
            << gTraces;
        int32_t error = -1;
        const ConnectionId tcp = manager.AcceptHosts(0, false, error);
        ASSERT_EQ(error, 0);
        const ConnectionId udp = manager.AcceptBCHosts(error);
        ASSERT_EQ(error, 0);
        const uint32_t expected = all ? 0u : 0x7F000001u;
        EXPECT_EQ(manager.listenerTable().find(tcp).localAddress.packed(), expected);
        EXPECT_EQ(manager.listenerTable().find(udp).localAddress.packed(), expected);
        manager.cleanupNM();
    }
    TsUtils::resetDRListenSettingForTesting();
    unsetenv("ZELK_DR_CONTROLPORT");
}

// A running address of this machine other than loopback, packed; 0 when it has none.
uint32_t nonLoopbackAddress() {
    std::vector<kxos::InterfaceAddressRow> rows;
    if (kxos::listInterfaceAddresses(rows) != kxos::InterfaceListStatus::Ok) return 0;
    for (const auto& row : rows) {
        if (row.address[0] == 127 || row.address[0] == 0 || (row.type & kxos::kAddressRowDisconnected))
            continue;
        return uint32_t(row.address[0]) << 24 | uint32_t(row.address[1]) << 16 |
               uint32_t(row.address[2]) << 8 | row.address[3];
    }
    return 0;
}

TEST(NetManagerTest, OnlyTheOpenedListenerIsReachedThroughAnotherAddress) {
    const uint32_t address = nonLoopbackAddress();
    if (address == 0) GTEST_SKIP() << "this machine has no address besides loopback";
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all);
        TsUtils::setDRListenAllInterfaces(all);
        RecordingCallback serverCalls, clientCalls;
        TsNetMan server, client;
        int32_t error = -1;
        const ConnectionId id =
            startAndConnect(server, &serverCalls, client, &clientCalls, error, 0, 0, address);
        EXPECT_EQ(!id.isNull(), all);
        EXPECT_EQ(error, all ? 0 : 10061);
        if (all) {
            EXPECT_TRUE(eventually([&] { return server.hostNames().count() == 1; }));
        }
        client.cleanupNM();
        server.cleanupNM();
    }
    TsUtils::resetDRListenSettingForTesting();
}

// After the clean-up no thread of the manager runs and none of its descriptors is open.
TEST(NetManagerTest, CleanupLeavesNoThreadAndNoDescriptor) {
    setenv("ZELK_DR_CONTROLPORT", "0", 1);
    setenv("ZELK_DR_SUBNET", "127.0.0.1", 1);
    const int threadsBefore = entriesIn("/proc/self/task");
    const int descriptorsBefore = entriesIn("/proc/self/fd");
    {
        RecordingCallback serverCalls, clientCalls;
        TsNetMan server, client;
        const int32_t udpPort = freePort(SOCK_DGRAM);
        ASSERT_EQ(server.InitNM(&serverCalls, 0, 0, 0, udpPort), 0);
        ASSERT_EQ(client.InitNM(&clientCalls, 0, 0, 0, udpPort), 0);
        int32_t error = -1;
        const ConnectionId listener = server.AcceptHosts(0, false, error);
        ASSERT_EQ(error, 0);
        server.AcceptBCHosts(error);
        ASSERT_EQ(error, 0);
        const int32_t port = server.listenerTable().find(listener).localPort;
        for (int i = 0; i < 3; ++i) {
            client.connectHost(loopback(), port, false, error);
            ASSERT_EQ(error, 0);
        }
        client.broadcastAppMessage(0, 1, 0, 0, 0);
        ASSERT_TRUE(eventually([&] { return server.hostNames().count() == 3; }));
        EXPECT_GT(entriesIn("/proc/self/task"), threadsBefore);
        // The server goes first: its clean-up must not wait for the client.
        server.cleanupNM();
        EXPECT_EQ(server.liveThreads(), 0);
        EXPECT_EQ(server.connectionTable().count(), 0u);
        EXPECT_EQ(server.listenerTable().count(), 0u);
        client.cleanupNM();
        EXPECT_EQ(client.liveThreads(), 0);
        EXPECT_EQ(client.connectionTable().count(), 0u);
        EXPECT_EQ(client.hostNames().count(), 0);
    }
    // The pool's threads are detached: each leaves the task list a moment after it ended.
    // Threads of earlier tests may still be leaving, so the count may end below its start.
    EXPECT_TRUE(eventually([&] { return entriesIn("/proc/self/task") <= threadsBefore; }))
        << entriesIn("/proc/self/task") << " threads, " << threadsBefore << " before";
    EXPECT_LE(entriesIn("/proc/self/fd"), descriptorsBefore);
    unsetenv("ZELK_DR_SUBNET");
    unsetenv("ZELK_DR_CONTROLPORT");
}

// A connection thread still inside the owner's callback when the tables' waits run out: the
// clean-up must not return (after which the owner may be destroyed) until that thread is out.
class BlockingCallback : public RecordingCallback {
public:
    int onMessage(NMMessage& message) override {
        entered = true;
        release.get_future().wait();
        return RecordingCallback::onMessage(message);
    }
    std::atomic<bool> entered{false};
    std::promise<void> release;
};

// Both ends of a connection carry the manager's time-outs and buffer size and send without
// delay; a peer that stops reading makes a send time out with -3 instead of hanging.
TEST(NetManagerTest, ConnectionsTakeTheSocketSettingsAndASendTimesOut) {
    BlockingCallback serverCalls;
    RecordingCallback clientCalls;
    TsNetMan server, client;
    int32_t error = -1;
    const ConnectionId id = startAndConnect(server, &serverCalls, client, &clientCalls, error, 300, 65536);
    ASSERT_EQ(error, 0);
    ASSERT_TRUE(eventually([&] { return server.hostNames().count() == 1; }));
    for (const int socket : {int(client.connectionTable().find(id).socket),
                             int(server.connectionTable().find(server.hostNames().entryAt(0).id).socket)}) {
        int noDelay = 0;
        timeval timeout{};
        socklen_t length = sizeof noDelay;
        getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length);
        EXPECT_EQ(noDelay, 1);
        length = sizeof timeout;
        getsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, &length);
        EXPECT_EQ(timeout.tv_sec * 1000 + timeout.tv_usec / 1000, 300);
    }
    // The server's reader stays in the callback, so nothing more is read on its side.
    ASSERT_EQ(client.sendAppMessage(id, 0, 9, 0, 0), 0);
    ASSERT_TRUE(eventually([&] { return serverCalls.entered.load(); }));
    const std::vector<uint8_t> big(32 * 1024 * 1024, 1);
    EXPECT_EQ(client.SendNetMessage(id, NT_MESSAGE, 0, big.data(), uint32_t(big.size())), -3);
    // Part of that frame went out, so the link was shut: the next send fails at once.
    EXPECT_EQ(client.sendAppMessageData(id, 0, 10, 0, 0, 0, big.data(), 100), -1);
    serverCalls.release.set_value();
    client.cleanupNM();
    server.cleanupNM();
    unsetenv("ZELK_DR_CONTROLPORT");
}

// The server's connection thread held in the callback by the client's first message.
class StuckServerReader : public ::testing::Test {
protected:
    void SetUp() override {
        // Short waits of the table and the pool: the clean-up must outlast both on its own.
        server.setCleanupWaitsForTesting(50, 50);
        int32_t error = -1;
        const ConnectionId id = startAndConnect(server, &serverCalls, client, &clientCalls, error);
        ASSERT_EQ(error, 0);
        ASSERT_EQ(client.sendAppMessage(id, 0, 9, 0, 0), 0);
        ASSERT_TRUE(eventually([&] { return serverCalls.entered.load(); }));
    }

    BlockingCallback serverCalls;
    RecordingCallback clientCalls;
    TsNetMan server, client;
};

TEST_F(StuckServerReader, CleanupWaitsForAThreadStillInTheCallback) {
    const ConnectionId held = server.hostNames().entryAt(0).id;

    auto cleanup = std::async(std::launch::async, [&] { return server.cleanupNM(); });
    // The table's wait gives up and closes the socket the stuck thread holds.
    ASSERT_TRUE(eventually([&] { return server.connectionTable().find(held).socketClosed; }));
    // Several times the thread pool's own wait for its threads when it is deleted.
    EXPECT_EQ(cleanup.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the clean-up returned while a connection thread was still in the callback";
    serverCalls.release.set_value();
    EXPECT_EQ(cleanup.get(), 0);
    EXPECT_EQ(server.liveThreads(), 0);
    EXPECT_EQ(serverCalls.messageCount(), 1u);
    client.cleanupNM();
    unsetenv("ZELK_DR_CONTROLPORT");
}

// The same stuck thread: its descriptor is closed only once the thread has stopped reading it.
// Until then the number still names its connection, so a socket opened meanwhile is given
// another one and the thread's next read, once it is let go, takes nothing of that socket's.
TEST_F(StuckServerReader, ASocketTheCleanupClosesUnderAStuckReaderStaysItsOwnUntilTheReadingEnds) {
    const ConnectionRecord held = server.connectionTable().find(server.hostNames().entryAt(0).id);
    const int number = int(held.socket);
    // Another connection, made before: moved to the lowest number free from the stuck reader's
    // on once the clean-up has closed that, its peer writes to it and closes.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);

    auto cleanup = std::async(std::launch::async, [&] { return server.cleanupNM(); });
    ASSERT_TRUE(eventually([&] { return server.connectionTable().find(held.id).socketClosed; }));
    sockaddr_in local{};
    socklen_t length = sizeof local;
    EXPECT_EQ(getsockname(number, reinterpret_cast<sockaddr*>(&local), &length), 0) << std::strerror(errno);
    EXPECT_EQ(ntohs(local.sin_port), held.localPort);
    const int other = fcntl(pair[0], F_DUPFD_CLOEXEC, number);
    close(pair[0]);
    ASSERT_GE(other, 0);
    EXPECT_NE(other, number);
    const char sent[] = "another connection's bytes";
    ASSERT_EQ(send(pair[1], sent, sizeof sent, MSG_NOSIGNAL), ssize_t(sizeof sent));
    close(pair[1]);

    serverCalls.release.set_value();
    EXPECT_EQ(cleanup.get(), 0);
    EXPECT_EQ(server.liveThreads(), 0);
    char received[sizeof sent + 1] = {};
    EXPECT_EQ(recv(other, received, sizeof received, MSG_DONTWAIT), ssize_t(sizeof sent));
    EXPECT_STREQ(received, sent);
    close(other);
    // The reader's end closed its descriptor.
    EXPECT_EQ(fcntl(number, F_GETFD), -1);
    client.cleanupNM();
    unsetenv("ZELK_DR_CONTROLPORT");
}

// A raw TCP peer of the server's control port, with a receive time-out so that no read hangs.
int rawPeer(int32_t port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const timeval wait{10, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address = kxos::loopbackAddressForTests(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

std::vector<uint8_t> helloFrame() {
    FrameHeader header;
    header.type = NT_HELLO;
    return buildFrame(header, nullptr);
}

// Reads exactly n bytes; false when the peer closed or nothing came in time.
bool readAll(int s, uint8_t* out, size_t n) {
    for (size_t got = 0; got < n;) {
        const ssize_t r = recv(s, out + got, n - got, 0);
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

// Sends a hello on the socket and reads the whole frame that answers it; its type, or 0.
uint32_t greet(int s) {
    const std::vector<uint8_t> hello = helloFrame();
    if (send(s, hello.data(), hello.size(), MSG_NOSIGNAL) != ssize_t(hello.size())) return 0;
    uint8_t head[kFrameHeaderSize];
    if (!readAll(s, head, sizeof head) || readU32(head) != kFrameStartMarker) return 0;
    const FrameHeader header = readFrameHeader(head);
    std::vector<uint8_t> rest(header.length + 4);
    if (!readAll(s, rest.data(), rest.size()) || readU32(rest.data() + header.length) != kFrameEndMarker)
        return 0;
    return header.type;
}

// True when the peer's end was closed by the server (not merely silent until the time-out).
bool closedByServer(int s) {
    char byte;
    return recv(s, &byte, 1, 0) == 0;
}

struct ListeningServer {
    RecordingCallback calls;
    TsNetMan server;
    int32_t port = 0;
    ListeningServer() {
        setenv("ZELK_DR_CONTROLPORT", "0", 1);
        EXPECT_EQ(server.InitNM(&calls, 0, 0, 0, freePort(SOCK_DGRAM)), 0);
        int32_t error = -1;
        const ConnectionId listener = server.AcceptHosts(0, false, error);
        EXPECT_EQ(error, 0);
        unsetenv("ZELK_DR_CONTROLPORT");
        port = server.listenerTable().find(listener).localPort;
    }
    ~ListeningServer() { server.cleanupNM(); }
};

// Many connections held, then closed: their threads end with them (the pool keeps only a few
// spare), where before every closed connection left an idle thread behind for good.
TEST(NetManagerTest, ClosedConnectionsGiveTheirThreadsBack) {
    ListeningServer s;
    const int threadsBefore = entriesIn("/proc/self/task");
    constexpr int kPeers = 150;
    std::vector<int> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(rawPeer(s.port));
        ASSERT_GE(peers.back(), 0);
    }
    ASSERT_TRUE(eventually([&] { return s.server.acceptedConnections() == kPeers; }));
    // Every connection holds a thread; the pool's idle spares, which may stand among the
    // threads counted before, take the first ones.
    EXPECT_GE(entriesIn("/proc/self/task"), threadsBefore + kPeers - TNet::kSpareThreads);
    for (const int peer : peers) close(peer);
    ASSERT_TRUE(eventually([&] { return s.server.acceptedConnections() == 0; }));
    EXPECT_TRUE(eventually([&] {
        return entriesIn("/proc/self/task") <= threadsBefore + TNet::kSpareThreads;
    })) << entriesIn("/proc/self/task")
        << " threads, " << threadsBefore << " before";
    EXPECT_EQ(s.server.connectionTable().count(), 0u);
    // The layer still accepts and answers afterwards.
    const int again = rawPeer(s.port);
    EXPECT_EQ(greet(again), uint32_t(NT_HELLO_REPLY));
    close(again);
}

// Past the cap a connection is closed at once and counted; those already open keep working,
// and once one of them closes, a new one is accepted again.
TEST(NetManagerTest, ConnectionsPastTheCapAreRefused) {
    ListeningServer s;
    constexpr int kCap = 5;
    s.server.setMaxAcceptedConnections(kCap);
    std::vector<int> peers;
    for (int i = 0; i < kCap; ++i) {
        peers.push_back(rawPeer(s.port));
        ASSERT_EQ(greet(peers.back()), uint32_t(NT_HELLO_REPLY)) << i;
    }
    ASSERT_TRUE(eventually([&] { return s.server.acceptedConnections() == kCap; }));
    const int refused = rawPeer(s.port);
    ASSERT_GE(refused, 0);
    EXPECT_TRUE(closedByServer(refused));
    close(refused);
    EXPECT_EQ(s.server.refusedConnections(), 1u);
    EXPECT_EQ(s.server.acceptedConnections(), kCap);
    for (const int peer : peers) EXPECT_EQ(greet(peer), uint32_t(NT_HELLO_REPLY));
    close(peers.back());
    peers.pop_back();
    ASSERT_TRUE(eventually([&] { return s.server.acceptedConnections() == kCap - 1; }));
    const int next = rawPeer(s.port);
    EXPECT_EQ(greet(next), uint32_t(NT_HELLO_REPLY));
    close(next);
    for (const int peer : peers) close(peer);
}

// A peer that connects and sends no whole frame is closed after the first-frame wait, also
// when it sent part of one; a peer that greeted is never timed, however long it stays silent.
TEST(NetManagerTest, APeerThatNeverSendsAFrameIsClosedAndAGreetedOneIsKept) {
    ListeningServer s;
    s.server.setFirstFrameWaitMs(300);
    const int greeted = rawPeer(s.port);
    ASSERT_EQ(greet(greeted), uint32_t(NT_HELLO_REPLY));
    const int silent = rawPeer(s.port);
    const int partial = rawPeer(s.port);
    const std::vector<uint8_t> hello = helloFrame();
    ASSERT_EQ(send(partial, hello.data(), hello.size() - 1, MSG_NOSIGNAL), ssize_t(hello.size() - 1));
    EXPECT_TRUE(closedByServer(silent));
    EXPECT_TRUE(closedByServer(partial));
    EXPECT_TRUE(eventually([&] { return s.server.unframedConnectionsClosed() == 2; }));
    // The greeted peer connected before them, so it has been silent for longer than the wait.
    EXPECT_TRUE(eventually([&] { return s.server.acceptedConnections() == 1; }));
    EXPECT_EQ(greet(greeted), uint32_t(NT_HELLO_REPLY));
    close(silent);
    close(partial);
    close(greeted);
}

// A whole frame read from the socket; type 0 when none came whole.
struct RawFrame {
    uint32_t type = 0;
    std::vector<uint8_t> payload;
};
RawFrame readFrame(int s) {
    RawFrame frame;
    uint8_t head[kFrameHeaderSize];
    if (!readAll(s, head, sizeof head) || readU32(head) != kFrameStartMarker) return frame;
    const FrameHeader header = readFrameHeader(head);
    std::vector<uint8_t> rest(header.length + 4);
    if (!readAll(s, rest.data(), rest.size()) || readU32(rest.data() + header.length) != kFrameEndMarker)
        return frame;
    rest.resize(header.length);
    frame.type = header.type;
    frame.payload = std::move(rest);
    return frame;
}

bool sendStreamFrame(int s, uint32_t type, const StreamHeader& stream, const std::vector<uint8_t>& data = {},
                     uint32_t flag = 0) {
    std::vector<uint8_t> payload(StreamHeader::kSize);
    stream.write(payload.data());
    payload.insert(payload.end(), data.begin(), data.end());
    FrameHeader header;
    header.type = type;
    header.flag = flag;
    header.length = uint32_t(payload.size());
    const std::vector<uint8_t> frame = buildFrame(header, payload.data());
    return send(s, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
}

// The server's id of the connection of a raw peer.
ConnectionId idOfPeer(TsNetMan& server, int peer) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(peer, reinterpret_cast<sockaddr*>(&local), &length);
    ConnectionId id;
    server.connectionTable().forEach([&](const ConnectionRecord& record) {
        if (record.peerPort == ntohs(local.sin_port)) id = record.id;
    });
    return id;
}

// A stream belongs to the connection it was opened on: another peer that names its slot
// neither writes into it, nor ends it, nor takes its pieces; its owner's stream arrives whole.
TEST(NetManagerTest, AnotherPeerNeitherWritesNorEndsNorReadsAConnectionsStream) {
    ListeningServer s;
    const int owner = rawPeer(s.port), other = rawPeer(s.port);
    ASSERT_EQ(greet(owner), uint32_t(NT_HELLO_REPLY));
    ASSERT_EQ(greet(other), uint32_t(NT_HELLO_REPLY));
    ConnectionId ownerId;
    ASSERT_TRUE(eventually([&] { return !(ownerId = idOfPeer(s.server, owner)).isNull(); }));
    const std::vector<uint8_t> evil = {'E', 'V', 'I', 'L'}, good = {'G', 'O', 'O', 'D'};
    const struct {
        const char* what;
        std::vector<uint32_t> frames;
    } cases[] = {{"data, then the end", {NT_STREAM_DATA, NT_STREAM_DONE}}, {"an abort", {NT_STREAM_ABORT}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t ends = s.calls.endCount();
        TsUtils::PVariableBufStream sink(64, 2.0f);
        ASSERT_EQ(s.server.openStream(ownerId, 3, StreamHeader::kAssetStream, nullptr, 0, &sink), 0);
        const RawFrame open = readFrame(owner);
        ASSERT_EQ(open.type, uint32_t(NT_OPEN_STREAM));
        ASSERT_GE(open.payload.size(), StreamHeader::kSize);
        StreamHeader asked = StreamHeader::read(open.payload.data());
        asked.sourceSlot = 0;
        for (const uint32_t type : c.frames)
            ASSERT_TRUE(
                sendStreamFrame(other, type, asked, type == NT_STREAM_DATA ? evil : std::vector<uint8_t>{}));
        // The hello is answered after the frames before it are handled, and before anything else.
        EXPECT_EQ(greet(other), uint32_t(NT_HELLO_REPLY));
        EXPECT_EQ(s.calls.endCount(), ends);
        ASSERT_TRUE(sendStreamFrame(owner, NT_STREAM_DATA, asked, good));
        EXPECT_EQ(readFrame(owner).type, uint32_t(NT_STREAM_NEXT));
        ASSERT_TRUE(sendStreamFrame(owner, NT_STREAM_DONE, asked));
        ASSERT_TRUE(eventually([&] { return s.calls.endCount() == ends + 1; }));
        std::lock_guard<std::mutex> guard(s.calls.lock);
        EXPECT_EQ(s.calls.ends.back().failed, 0);
        EXPECT_EQ(s.calls.ends.back().info.connectionId, ownerId);
        EXPECT_EQ(s.calls.ends.back().bytes, good);
    }

    // The owner asks for a stream of three pieces; the other asks for its next piece.
    const uint32_t size = 3 * kStreamPieceSize;
    // The request's length, then the request: the size of the stream.
    std::vector<uint8_t> request(8);
    writeU32(request.data(), 4);
    writeU32(request.data() + 4, size);
    StreamHeader ask;
    ask.sessionId = 4;
    ask.kind = StreamHeader::kAssetStream;
    ask.sourceSlot = -1;
    ASSERT_TRUE(sendStreamFrame(owner, NT_OPEN_STREAM, ask, request, kOpenStreamWithRequest));
    RawFrame piece = readFrame(owner);
    ASSERT_EQ(piece.type, uint32_t(NT_STREAM_DATA));
    const StreamHeader served = StreamHeader::read(piece.payload.data());
    ASSERT_TRUE(sendStreamFrame(other, NT_STREAM_NEXT, served));
    EXPECT_EQ(greet(other), uint32_t(NT_HELLO_REPLY));
    std::vector<uint8_t> received;
    while (piece.type == NT_STREAM_DATA) {
        received.insert(received.end(), piece.payload.begin() + StreamHeader::kSize, piece.payload.end());
        ASSERT_TRUE(sendStreamFrame(owner, NT_STREAM_NEXT, served));
        piece = readFrame(owner);
    }
    EXPECT_EQ(piece.type, uint32_t(NT_STREAM_DONE));
    EXPECT_EQ(received, pattern(size));
    close(owner);
    close(other);
}

}  // namespace manager_tests
}  // namespace zdr
