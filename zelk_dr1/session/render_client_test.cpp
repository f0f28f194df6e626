// The render client against peers over real loopback: scripted hosts that record what reaches
// them, and a real render server for a whole session.
#include "zelk_dr1/session/render_client.h"

#include "zelk_dr1/session/asset_transfer.h"
#include "zelk_dr1/session/messages.h"
#include "zelk_dr1/session/process_resources_for_tests.h"
#include "zelk_dr1/session/render_server.h"
#include "zelk_dr1/session/session_doubles_test.h"
#include "zelk_dr1/session/stand_in_client_renderer.h"
#include "zelk_dr1/session/stand_in_scene.h"
#include "zelk_dr1/session/stand_in_server_renderer.h"
#include "zelk_dr1/transport/eventually_for_tests.h"

#include "platform/os/loopback_pair_for_tests.h"
#include "platform/os/child_process_for_tests.h"
#include "platform/os/debug_output.h"
#include "platform/os/net_interfaces.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "platform/zelk/asset_hash_manager.h"
#include "platform/os/tick_count.h"
#include "platform/zelk/distributed_renderer.h"
#include "platform/zelk/dr_observers.h"
#include "sdkutils/base/mem_streams.h"
#include "sdkutils/base/message_log_test.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zdr {
namespace client_tests {

using Log = LockedLog;

// Render hosts that only listen: one manager with a listener per host, keeping every message
// with the port of the listener it reached.
class Hosts : public NMCallback {
public:
    struct Message {
        int32_t port;
        int32_t code;
        int32_t param1;
        std::vector<uint8_t> data;
    };
    int onMessage(NMMessage& message) override {
        const int32_t port = manager.connectionTable().find(message.connectionId).localPort;
        const auto* bytes = static_cast<const uint8_t*>(message.data);
        std::lock_guard<std::mutex> hold(lock);
        messages.push_back(
            {port, message.code, message.param1,
             bytes ? std::vector<uint8_t>(bytes, bytes + message.dataLength) : std::vector<uint8_t>{}});
        return 0;
    }
    // The data of the last message of that code.
    std::vector<uint8_t> lastData(int32_t code) {
        std::lock_guard<std::mutex> hold(lock);
        for (auto m = messages.rbegin(); m != messages.rend(); ++m)
            if (m->code == code) return m->data;
        return {};
    }
    TsUtils::PStream* getStream(int32_t, const uint8_t*, uint32_t) override { return nullptr; }
    void onStreamEnd(const StreamInfo&, TsUtils::PStream*, int) override {}

    std::vector<int32_t> codesAt(int32_t port) {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<int32_t> codes;
        for (const auto& m : messages)
            if (m.port == port) codes.push_back(m.code);
        return codes;
    }
    bool saw(int32_t port, int32_t code, int32_t param1) {
        std::lock_guard<std::mutex> hold(lock);
        return std::any_of(messages.begin(), messages.end(), [&](const Message& m) {
            return m.port == port && m.code == code && m.param1 == param1;
        });
    }
    // The host side of the connection that reached the port.
    ConnectionId connectionAt(int32_t port) {
        ConnectionId found;
        manager.connectionTable().forEach([&](const ConnectionRecord& record) {
            if (record.localPort == port) found = record.id;
        });
        return found;
    }

    TsNetMan manager;
    std::mutex lock;
    std::vector<Message> messages;
};

// The client's distributed renderer: the scene is a few bytes of its own.
class ClientDistributed : public TsUtils::ZelkDistributedRenderer, public TsUtils::DRHostListenerInterface {
public:
    TsUtils::PluginInterface* newInterface(uint64_t id) override {
        if (id == TsUtils::kDRHostListenerInterfaceID)
            return static_cast<TsUtils::DRHostListenerInterface*>(this);
        return ZelkDistributedRenderer::newInterface(id);
    }
    TsUtils::PluginBase* getPlugin() override { return this; }
    void hostRemoved(const int32_t*, int32_t port) override { removed.push_back(port); }
    TsUtils::PStream* newStream() override { return new TsUtils::PMemStream(1 << 16); }
    void deleteStream(TsUtils::PStream* stream) override { delete stream; }
    int saveScene(TsUtils::PStream* stream) override {
        int32_t written = 0;
        stream->Write(scene.data(), int32_t(scene.size()), written);
        stream->Seek(0);
        return 0;
    }
    void hostConnected(const int32_t*, int32_t port) override { connected.push_back(port); }
    // Asked when a dropped host's place is to be filled: a test may wait there.
    int32_t firstValue() override {
        if (onWorkAsked) onWorkAsked();
        return ZelkDistributedRenderer::firstValue();
    }
    std::function<void()> onWorkAsked;
    std::string scene = "the client's scene";
    std::vector<int32_t> connected, removed;  // under the client's host-list lock
};

// A log that hands each line to the test's hook once it has kept it, outside its lock, so that
// the hook may wait for other threads that log. The hook is set before the log is given out.
class HookedLog : public Log {
public:
    void vmessage(int level, const char* format, va_list args) override {
        va_list copy;
        va_copy(copy, args);
        char text[1024];
        std::vsnprintf(text, sizeof text, format, copy);
        va_end(copy);
        Log::vmessage(level, format, args);
        if (onLine) onLine(text);
    }
    std::function<void(const std::string&)> onLine;
};

std::atomic<uint32_t> g_tick{1000};
uint32_t testTick() { return g_tick.load(); }

class Client : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("ZELK_DR_CONTROLPORT", "0", 1); }
    static void TearDownTestSuite() { unsetenv("ZELK_DR_CONTROLPORT"); }
    void SetUp() override {
        ASSERT_EQ(hosts.manager.InitNM(&hosts, 0, 0, 0, 0), 0);
        ASSERT_EQ(client.InitNM(&client, 0, 0, 0, 0), 0);
    }
    void TearDown() override {
        client.setDone();
        client.cleanupNM();
        hosts.manager.cleanupNM();
        kxos::setTickSource(nullptr);
    }
    // n listening hosts on loopback.
    std::vector<DRHost> listen(int n) {
        std::vector<DRHost> list;
        for (int i = 0; i < n; ++i) {
            int32_t error = -1;
            const ConnectionId id = hosts.manager.AcceptHosts(0, false, error);
            EXPECT_EQ(error, 0);
            list.push_back(
                {HostAddress::fromPacked(0x7F000001u), hosts.manager.listenerTable().find(id).localPort});
        }
        return list;
    }
    ConnectionId connectionOf(const DRHost& host) {
        for (const auto& entry : client.hosts())
            if (entry.port == host.port) return entry.connection;
        return {};
    }
    std::string hostText(const char* format, int32_t port) {
        char text[128];
        std::snprintf(text, sizeof text, format, port);
        return text;
    }

    Hosts hosts;
    ClientRenderer renderer;
    ClientDistributed distributed;
    RenderClient client{&renderer, &distributed};
    HookedLog log;
};

TEST_F(Client, StartsOnTheFirstWantedHostsAndKeepsTheOthersWaitingUntilOneDrops) {
    const std::vector<DRHost> list = listen(5);
    ASSERT_EQ(client.startDR(list, 2, &log), 1);
    EXPECT_NE(client.sessionId(), 0);
    EXPECT_EQ(client.activeCount(), 2);
    const std::vector<HostEntry> entries = client.hosts();
    ASSERT_EQ(entries.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(entries[i].connection.isNull(), i >= 2) << i;
        EXPECT_EQ(entries[i].state, i >= 2 ? HostEntry::kWaiting : HostEntry::kUsable) << i;
    }
    for (size_t i = 2; i < 5; ++i)
        EXPECT_EQ(log.count(hostText("Host 127.0.0.1:%d added to waiting list", list[i].port)), 1);
    EXPECT_EQ(log.count("Using 2 hosts for distributed rendering."), 1);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(eventually(
            [&] { return hosts.saw(list[i].port, TM_START_RENDER, int32_t(client.drCapabilities())); }));
    EXPECT_TRUE(hosts.codesAt(list[2].port).empty());

    // The first host's connection ends: the first waiting host takes its place.
    hosts.manager.closeConnection(hosts.connectionAt(list[0].port));
    ASSERT_TRUE(eventually([&] { return !connectionOf(list[2]).isNull(); }));
    EXPECT_TRUE(connectionOf(list[3]).isNull());
    EXPECT_EQ(renderer.dropped(), std::vector<std::string>{std::to_string(list[0].port) + ":2"});
    EXPECT_EQ(log.count(hostText("Skipped host 127.0.0.1:%d added", list[2].port)), 1);
    EXPECT_EQ(distributed.removed, std::vector<int32_t>{list[0].port});
    EXPECT_EQ(distributed.connected, (std::vector<int32_t>{list[0].port, list[1].port, list[2].port}));
    EXPECT_TRUE(eventually([&] {
        return hosts.codesAt(list[2].port) == std::vector<int32_t>{TM_GET_CAPABILITIES, TM_START_RENDER};
    }));
    EXPECT_EQ(client.activeCount(), 2);

    client.stopDR();
    EXPECT_EQ(client.sessionId(), 0);
    EXPECT_TRUE(client.hosts().empty());
    EXPECT_TRUE(eventually([&] { return hosts.saw(list[1].port, TM_END_RENDER, 0); }));
}

TEST_F(Client, AnUnreachableHostIsReportedAndKeepsItsPlace) {
    std::vector<DRHost> list = listen(1);
    // A port nobody listens on: the listener is opened and shut again.
    int32_t error = -1;
    const ConnectionId closed = hosts.manager.AcceptHosts(0, false, error);
    const int32_t closedPort = hosts.manager.listenerTable().find(closed).localPort;
    hosts.manager.shutdownConnection(closed);
    ASSERT_TRUE(eventually([&] { return hosts.manager.listenerTable().find(closed).id.isNull(); }));
    list.insert(list.begin(), DRHost{HostAddress::fromPacked(0x7F000001u), closedPort});
    ASSERT_EQ(client.startDR(list, 2, &log), 1);
    const std::vector<HostEntry> entries = client.hosts();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].connection.isNull());
    EXPECT_EQ(entries[0].state, HostEntry::kUsable);
    EXPECT_FALSE(entries[1].connection.isNull());
    EXPECT_EQ(client.activeCount(), 1);
    EXPECT_TRUE(log.anyStartsWith(hostText("Could not connect to host 127.0.0.1:%d: ", closedPort)));
}

TEST_F(Client, ASilentHostIsDroppedAfterTenMinutesOnePerIdleCall) {
    g_tick = 5000;
    kxos::setTickSource(testTick);
    const std::vector<DRHost> list = listen(2);
    ASSERT_EQ(client.startDR(list, 2, &log), 1);
    g_tick = 5000 + RenderClient::kPeerSilenceMs;
    client.onIdle();
    EXPECT_TRUE(renderer.dropped().empty());
    g_tick = 5000 + RenderClient::kPeerSilenceMs + 1;
    client.onIdle();
    EXPECT_EQ(renderer.dropped(), std::vector<std::string>{std::to_string(list[0].port) + ":3"});
    EXPECT_EQ(
        log.count("Ping not received from host 127.0.0.1 for 600001 milliseconds, dropping connection."), 1);
    client.onIdle();
    EXPECT_EQ(renderer.dropped().size(), 2u);
    EXPECT_EQ(client.activeCount(), 0);
}

// A message as the network thread hands it over, from the given connection.
ThreadMessage messageFrom(ConnectionId id, int32_t code, int32_t param1, const void* data, uint32_t length) {
    ThreadMessage message;
    message.connectionId = id;
    message.code = code;
    message.param1 = param1;
    message.data = const_cast<void*>(data);
    message.dataLength = length;
    return message;
}

TEST_F(Client, DataRequestsAreAnsweredWithTheRenderersStatusOnlyInASession) {
    const std::vector<DRHost> list = listen(1);
    // Without a session nothing is answered: a ping sent after the request arrives alone.
    int32_t error = -1;
    const ConnectionId early = client.connectHost(list[0].address, list[0].port, false, error);
    ASSERT_EQ(error, 0);
    std::vector<uint8_t> request(16, 0);
    ThreadMessage unanswered = messageFrom(early, TM_DATA_REQUEST, 0, request.data(), 16);
    client.handleMessage(unanswered);
    client.sendAppMessage(early, 0, TM_PING, 77, 0);
    ASSERT_TRUE(eventually([&] { return hosts.saw(list[0].port, TM_PING, 77); }));
    EXPECT_EQ(hosts.codesAt(list[0].port), std::vector<int32_t>{TM_PING});
    client.closeConnection(early);

    ASSERT_EQ(client.startDR(list, 1, &log), 1);
    const ConnectionId id = connectionOf(list[0]);
    const struct {
        int32_t status;
        uint32_t length;
        int32_t reply;
    } cases[] = {{0, 16, TM_REPLY_OK},      {1, 16, TM_REPLY_STATUS1}, {2, 16, TM_REPLY_STATUS2},
                 {3, 16, TM_REPLY_STATUS3}, {4, 16, TM_REPLY_REFUSED}, {-1, 16, TM_REPLY_REFUSED},
                 {0, 15, TM_REPLY_REFUSED}};
    // Each case's ping is its own: the answer before it is the case's.
    int32_t marker = 1000;
    for (const auto& c : cases) {
        renderer.status = c.status;
        ThreadMessage message = messageFrom(id, TM_DATA_REQUEST, 0, request.data(), c.length);
        client.handleMessage(message);
        client.sendAppMessage(id, uint32_t(client.sessionId()), TM_PING, uint32_t(++marker), 0);
        ASSERT_TRUE(eventually([&] { return hosts.saw(list[0].port, TM_PING, marker); }));
        const std::vector<int32_t> codes = hosts.codesAt(list[0].port);
        ASSERT_GE(codes.size(), 2u);
        EXPECT_EQ(codes[codes.size() - 2], c.reply) << c.status << " " << c.length;
        EXPECT_TRUE(hosts.saw(list[0].port, c.reply, TM_DATA_REQUEST));
    }
}

TEST_F(Client, AServersStatusTextIsReadNoFurtherThanItsLength) {
    const std::vector<DRHost> list = listen(1);
    ASSERT_EQ(client.startDR(list, 1, &log), 1);
    const ConnectionId id = connectionOf(list[0]);
    // No NUL inside the three bytes that arrived: what follows them is not the peer's.
    const char bytes[] = "abcXYZ";
    ThreadMessage message = messageFrom(id, TM_STATUS_TEXT, 1, bytes, 3);
    client.handleMessage(message);
    EXPECT_EQ(log.count(hostText("Server 127.0.0.1:%d: abc", list[0].port)), 1);
    EXPECT_EQ(log.count(hostText("Server 127.0.0.1:%d excluded from render", list[0].port)), 1);
    EXPECT_EQ(client.hosts()[0].state, HostEntry::kExcluded);
}

TEST_F(Client, BusyServersAndServersOfAnotherVersionAreHandled) {
    const std::vector<DRHost> list = listen(3);
    ASSERT_EQ(client.startDR(list, 3, &log), 1);
    ThreadMessage busyExcluded = messageFrom(connectionOf(list[0]), TM_SERVER_BUSY, 1, nullptr, 0);
    client.handleMessage(busyExcluded);
    // The busy host is named even when the network thread has already forgotten its connection,
    // as it may under load: here it always has by the time the host's place is filled.
    const ConnectionId busy = connectionOf(list[1]);
    distributed.onWorkAsked = [&] {
        EXPECT_TRUE(eventually([&] { return client.connectionTable().find(busy).id.isNull(); }));
    };
    ThreadMessage busyDropped = messageFrom(busy, TM_SERVER_BUSY, 0, nullptr, 0);
    client.handleMessage(busyDropped);
    distributed.onWorkAsked = nullptr;
    const uint64_t other = DRCapabilities{false, false, 0x060000}.pack();
    ThreadMessage otherVersion =
        messageFrom(connectionOf(list[2]), TM_CAPABILITIES, int32_t(other), nullptr, 0);
    client.handleMessage(otherVersion);

    const std::vector<HostEntry> entries = client.hosts();
    EXPECT_EQ(entries[0].state, HostEntry::kExcluded);
    EXPECT_FALSE(entries[0].connection.isNull());
    EXPECT_TRUE(entries[1].connection.isNull());
    EXPECT_EQ(log.count(hostText("Server 127.0.0.1:%d is currently busy", list[1].port)), 1);
    EXPECT_EQ(entries[2].state, HostEntry::kExcluded);
    EXPECT_TRUE(entries[2].connection.isNull());
    EXPECT_EQ(log.count(hostText("Server 127.0.0.1:%d is using a different Zelk version (60000). Client Zelk "
                                 "version is (50100). Server will be disconnected!",
                                 list[2].port)),
              1);
    EXPECT_EQ(renderer.dropped(), (std::vector<std::string>{std::to_string(list[1].port) + ":3",
                                                            std::to_string(list[2].port) + ":3"}));
}

// A host answers the capabilities asked on connecting while startDR still connects the list,
// before its entry holds the connection: the answer counts as one given later would. A host
// of this version keeps its version; one of another version is excluded and dropped.
TEST_F(Client, CapabilitiesAnsweredWhileTheListIsConnectingAreKept) {
    const std::vector<DRHost> list = listen(2);
    const uint64_t versions[2] = {DRCapabilities{false, false, 0x050100}.pack(),
                                  DRCapabilities{false, false, 0x060000}.pack()};
    // Told once every host of the list has been connected and asked, before the list is taken.
    log.onLine = [&](const std::string& line) {
        if (line != "Using 2 hosts for distributed rendering.") return;
        for (int k = 0; k < 2; ++k) {
            const int32_t port = list[size_t(k)].port;
            ASSERT_TRUE(eventually([&] {
                const std::vector<int32_t> codes = hosts.codesAt(port);
                return std::find(codes.begin(), codes.end(), TM_GET_CAPABILITIES) != codes.end();
            }));
            const ConnectionId back = hosts.connectionAt(port);
            hosts.manager.sendAppMessage(back, 0, TM_CAPABILITIES, uint32_t(versions[k]),
                                         uint32_t(versions[k] >> 32));
            // Handled in order on the connection's thread: once this question is answered, the
            // capabilities before it have been handled too.
            hosts.manager.sendAppMessage(back, 0, TM_GET_CAPABILITIES, 0, 0);
            ASSERT_TRUE(eventually([&] {
                return log.count(hostText("Received TM_GET_CAPABILITIES from 127.0.0.1:%d", port)) == 1;
            }));
        }
    };
    ASSERT_EQ(client.startDR(list, 2, &log), 1);

    const std::vector<HostEntry> entries = client.hosts();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(DRCapabilities::unpack(entries[0].capabilities).version, 0x050100u);
    EXPECT_EQ(entries[0].state, HostEntry::kUsable);
    EXPECT_FALSE(entries[0].connection.isNull());
    EXPECT_EQ(DRCapabilities::unpack(entries[1].capabilities).version, 0x060000u);
    EXPECT_EQ(entries[1].state, HostEntry::kExcluded);
    EXPECT_TRUE(entries[1].connection.isNull());
    EXPECT_EQ(log.count(hostText("Server 127.0.0.1:%d is using a different Zelk version (60000). Client Zelk "
                                 "version is (50100). Server will be disconnected!",
                                 list[1].port)),
              1);
    EXPECT_EQ(renderer.dropped(), std::vector<std::string>{std::to_string(list[1].port) + ":3"});
    EXPECT_EQ(client.activeCount(), 1);
}

TEST_F(Client, AServerThatRestartsIsConnectedAgainAlsoWhenItAnnouncesItsLanAddress) {
    const std::vector<DRHost> list = listen(1);
    ASSERT_EQ(client.startDR(list, 1, &log), 1);
    const ConnectionId first = connectionOf(list[0]);
    auto announce = [&](uint32_t from, int32_t startId) {
        ThreadMessage message = messageFrom(kUdpConnectionId, TM_SERVER_STARTED, startId, nullptr, 0);
        message.peerAddress = HostAddress::fromPacked(from);
        message.param2 = list[0].port;
        client.handleMessage(message);
    };
    announce(0x7F000001u, 5);
    const ConnectionId second = connectionOf(list[0]);
    EXPECT_FALSE(second.isNull());
    EXPECT_NE(second, first);
    EXPECT_EQ(client.hosts()[0].startId, 5u);
    EXPECT_EQ(renderer.dropped(), std::vector<std::string>{std::to_string(list[0].port) + ":0"});
    EXPECT_EQ(log.count(hostText("Render host 127.0.0.1:%d added", list[0].port)), 1);
    // The same start again: nothing changes.
    announce(0x7F000001u, 5);
    EXPECT_EQ(connectionOf(list[0]), second);
    EXPECT_EQ(renderer.dropped().size(), 1u);

    // This machine's LAN address stands for the listed loopback host of that port.
    kxos::InterfaceSnapshot snapshot;
    kxos::InterfaceAddressRow row;
    const uint8_t lan[4] = {10, 0, 0, 5};
    std::memcpy(row.address, lan, 4);
    row.index = 2;
    row.type = kxos::kAddressRowPrimary;
    snapshot.rows = {row};
    snapshot.adapters = {{2, "kxtest-eth0"}};
    kxos::setInterfaceSnapshotForTests(&snapshot);
    announce(0x0A000005u, 9);
    kxos::setInterfaceSnapshotForTests(nullptr);
    EXPECT_EQ(client.hosts()[0].startId, 9u);
    EXPECT_NE(connectionOf(list[0]), second);
    EXPECT_EQ(renderer.dropped().size(), 2u);
    // Another machine's announcement is no host of the list.
    announce(0x0A000009u, 11);
    EXPECT_EQ(client.hosts()[0].startId, 9u);
    EXPECT_EQ(log.count("Server not found in waiting list, ignoring"), 1);
}

// A server's hash request whose name does not lie whole inside the data it sent: the bytes
// after the data are not the peer's, so the client answers "no hash" and the server transfers.
TEST_F(Client, AnAssetHashIsLookedUpOnlyForANameInsideTheRequest) {
    const std::vector<DRHost> list = listen(1);
    ASSERT_EQ(client.startDR(list, 1, &log), 1);
    const ConnectionId id = connectionOf(list[0]);
    const std::string path = ::testing::TempDir() + "/kx_client_asset_" + std::to_string(getpid()) + ".png";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("texture bytes", file);
    std::fclose(file);
    AssetHashRequest request;
    request.method = TsUtils::AssetHashManager::kMd5;
    request.name = path;
    const std::vector<uint8_t> whole = request.build();
    const struct {
        const char* what;
        uint32_t length;
        int32_t status;
        size_t hashLength;
    } cases[] = {{"whole", uint32_t(whole.size()), 0, 16},
                 {"without its NUL", uint32_t(whole.size() - 1), TsUtils::AssetHashManager::kNoHash, 0}};
    for (const auto& c : cases) {
        ThreadMessage message = messageFrom(id, TM_GET_ASSET_HASH, 0, whole.data(), c.length);
        client.handleMessage(message);
        AssetHashAnswer answer;
        const size_t answers = size_t(&c - cases) + 1;
        ASSERT_TRUE(eventually([&] {
            const std::vector<int32_t> codes = hosts.codesAt(list[0].port);
            return size_t(std::count(codes.begin(), codes.end(), TM_GET_ASSET_HASH)) == answers;
        })) << c.what;
        const std::vector<uint8_t> reply = hosts.lastData(TM_GET_ASSET_HASH);
        ASSERT_TRUE(AssetHashAnswer::read(reply.data(), reply.size(), answer)) << c.what;
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_EQ(answer.hash.size(), c.hashLength) << c.what;
    }
    std::remove(path.c_str());
}

TEST_F(Client, AnAssetIsSentFromTheFileTheRequestNames) {
    const std::string path = ::testing::TempDir() + "/kx_client_sent_" + std::to_string(getpid()) + ".png";
    std::fclose(std::fopen(path.c_str(), "wb"));
    AssetRequest request;
    request.source = path;
    request.destination = "/cache/somewhere.png";
    const std::vector<uint8_t> record = request.build();
    TsUtils::PStream* stream =
        client.getStream(RenderClient::kAssetStreamKind, record.data(), uint32_t(record.size()));
    ASSERT_NE(stream, nullptr);
    ThreadMessage done;
    client.streamDone(&done, RenderClient::kAssetStreamKind, stream, 0);
    EXPECT_EQ(boundedText(done.data, done.dataLength), path);
    EXPECT_EQ(done.dataLength, path.size() + 1);
    std::free(done.data);
    std::remove(path.c_str());

    client.startDR({}, 0, &log);
    EXPECT_EQ(client.getStream(RenderClient::kAssetStreamKind, record.data(), uint32_t(record.size())),
              nullptr);
    EXPECT_TRUE(log.anyStartsWith("Cannot send asset " + path + " Error opening file: "));
    EXPECT_EQ(client.getStream(RenderClient::kAssetStreamKind, record.data(), 11), nullptr);
}

TEST_F(Client, AFileListNamesEveryMatchOrIsASemicolonAlone) {
    const std::vector<DRHost> list = listen(1);
    ASSERT_EQ(client.startDR(list, 1, &log), 1);
    const std::string folder = ::testing::TempDir() + "/kx_client_list_" + std::to_string(getpid());
    mkdir(folder.c_str(), 0700);
    std::fclose(std::fopen((folder + "/a.png").c_str(), "wb"));
    const struct {
        std::string pattern;
        std::string answer;
    } cases[] = {{folder + "/*.png", folder + "/a.png;"}, {folder + "/*.exr", ";"}};
    for (const auto& c : cases) {
        ThreadMessage message = messageFrom(connectionOf(list[0]), TM_GET_FILE_LIST_IN_DIR_WILDCARD, 0,
                                            c.pattern.c_str(), uint32_t(c.pattern.size() + 1));
        client.handleMessage(message);
        ASSERT_TRUE(eventually([&] {
            const std::vector<uint8_t> reply = hosts.lastData(TM_GET_FILE_LIST_IN_DIR_WILDCARD);
            return std::string(reply.begin(), reply.end()) == c.answer;
        })) << c.pattern;
    }
    std::remove((folder + "/a.png").c_str());
    rmdir(folder.c_str());
}

TEST(AssetCache, TheVerificationMethodIsZeroUnlessOneOrTwo) {
    const struct {
        const char* value;
        uint32_t method;
        bool warned;
    } cases[] = {{nullptr, 0, false}, {"x", 0, false}, {"1", 1, false},
                 {"2", 2, false},     {"3", 0, true},  {"-1", 0, true}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("ZELK_ASSETS_VERIFICATION_METHOD", c.value, 1);
        else
            unsetenv("ZELK_ASSETS_VERIFICATION_METHOD");
        Log log;
        EXPECT_EQ(assetVerificationMethod(&log), c.method) << (c.value ? c.value : "unset");
        EXPECT_EQ(log.count("The value of ZELK_ASSETS_VERIFICATION_METHOD is out of range."),
                  c.warned ? 1 : 0);
    }
    unsetenv("ZELK_ASSETS_VERIFICATION_METHOD");
}

TEST_F(Client, AnAssetsListWithoutAProviderIsOneNulByte) {
    const std::vector<DRHost> list = listen(1);
    ASSERT_EQ(client.startDR(list, 1, &log), 1);
    const char name[] = "";
    ThreadMessage message = messageFrom(connectionOf(list[0]), TM_GET_ASSETS_LIST, 0, name, 1);
    client.handleMessage(message);
    ASSERT_TRUE(eventually([&] { return hosts.saw(list[0].port, TM_GET_ASSETS_LIST, 0); }));
    EXPECT_EQ(hosts.lastData(TM_GET_ASSETS_LIST), std::vector<uint8_t>{0});
}

// Nobody to render and the local machine renders nothing: the wait flags say whether the
// session waits for hosts or ends.
TEST_F(Client, WithoutUsableHostsAndNoLocalWorkTheSessionWaitsOrEnds) {
    const struct {
        bool hasWait;
        uint8_t flags;
        bool waits;
    } cases[] = {{true, 2, true}, {true, 1, false}, {false, 0, false}};
    for (const auto& c : cases) {
        TsUtils::ZelkSequenceData sequence;
        sequence.skipLocal = true;
        sequence.hasWait = c.hasWait;
        sequence.wait.flags = c.flags;
        renderer.sequence = &sequence;
        Log caseLog;
        ASSERT_EQ(client.startDR({}, 1, &caseLog), 1);
        EXPECT_EQ(
            caseLog.count("Local machine is not used for distributed rendering and no servers can join! "
                          "Waiting for hosts..."),
            c.waits ? 1 : 0);
        EXPECT_EQ(
            caseLog.count("Local machine is not used for distributed rendering and no servers can join!"),
            c.waits ? 0 : 1);
        EXPECT_EQ(caseLog.getState(), c.waits ? 0 : 1);
        client.stopDR();
        renderer.sequence = nullptr;
    }
}

TEST_F(Client, AddingAHostConnectsItOrAnswersByItsState) {
    const std::vector<DRHost> list = listen(2);
    EXPECT_EQ(client.addHost(list[0]), 0);  // no session yet
    ASSERT_EQ(client.startDR({list[0]}, 1, &log), 1);
    EXPECT_EQ(client.addHost(list[1]), 1);
    EXPECT_EQ(client.activeCount(), 2);
    EXPECT_EQ(client.wantedCount(), 2);
    EXPECT_TRUE(eventually(
        [&] { return hosts.saw(list[1].port, TM_START_RENDER, int32_t(client.drCapabilities())); }));
    EXPECT_EQ(client.addHost(list[1]), 0);  // listed, connected
    // Excluded and without a connection: 2 once there is no more work, else 0.
    ThreadMessage excluded = messageFrom(connectionOf(list[1]), TM_CAPABILITIES,
                                         int32_t(DRCapabilities{false, false, 0x060000}.pack()), nullptr, 0);
    client.handleMessage(excluded);
    ASSERT_TRUE(connectionOf(list[1]).isNull());
    EXPECT_EQ(client.addHost(list[1]), 0);
    distributed.setFirstValue(1);  // limited work, none left
    EXPECT_EQ(client.addHost(list[1]), 2);
    distributed.setFirstValue(0);
}

// The SDK waits for a request of its own while the renderer answers "retry"; an observer that
// aborts ends the wait.
TEST_F(Client, WaitingForARequestAsksAgainWhileTheRendererSaysRetry) {
    struct Observer : TsUtils::DRWaitObserver {
        void update() override { ++updates; }
        int pending() override { return 1; }
        int aborted() override { return abort; }
        int updates = 0;
        int abort = 0;
    };
    const struct {
        int32_t status;
        int abort;
        int result;
        int updates;
    } cases[] = {{ClientRenderer::kDataDone, 0, 1, 0},
                 {ClientRenderer::kDataStop, 0, 1, 0},
                 {ClientRenderer::kDataRetry, 1, 1, 1},
                 {ClientRenderer::kDataNoMore, 0, 0, 0}};
    for (const auto& c : cases) {
        renderer.status = c.status;
        Observer observer;
        observer.abort = c.abort;
        EXPECT_EQ(client.waitForRequest(3, 4, &observer), c.result) << c.status;
        EXPECT_EQ(observer.updates, c.updates) << c.status;
    }
    RenderClient without(nullptr, nullptr);
    EXPECT_EQ(without.waitForRequest(3, 4), 0);
}

TEST_F(Client, TheSceneStreamIsRefusedToAServerOfAnotherVersion) {
    const std::vector<uint8_t> other = buildSceneRequest(0x060000);
    EXPECT_EQ(client.getStream(RenderClient::kSceneStreamKind, other.data(), uint32_t(other.size())),
              nullptr);
    TsUtils::PStream* stream = client.getStream(RenderClient::kSceneStreamKind, nullptr, 0);
    ASSERT_NE(stream, nullptr);
    client.streamDone(nullptr, RenderClient::kSceneStreamKind, stream, 0);
    EXPECT_EQ(client.getStream(0x3000, nullptr, 3), nullptr);
}

// The adapters are the machine's non-loopback interfaces with an IPv4 address, read once.
TEST(AdapterList, ListsTheNonLoopbackInterfacesOnceAndFindsTheFirstWithTheAddress) {
    kxos::InterfaceSnapshot snapshot;
    auto row = [](uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint32_t index, uint32_t type) {
        kxos::InterfaceAddressRow r;
        const uint8_t address[4] = {a, b, c, d};
        std::memcpy(r.address, address, 4);
        r.index = index;
        r.type = type;
        return r;
    };
    snapshot.rows = {row(127, 0, 0, 1, 1, kxos::kAddressRowPrimary),
                     row(10, 0, 0, 5, 2, kxos::kAddressRowPrimary), row(10, 0, 0, 6, 2, 0),
                     row(192, 168, 1, 9, 3, kxos::kAddressRowPrimary)};
    snapshot.adapters = {{1, "lo"}, {2, "kxtest-eth0"}, {3, std::string(200, 'n')}};
    kxos::setInterfaceSnapshotForTests(&snapshot);
    AdapterList list;
    EXPECT_EQ(list.findAdapter(0x0A000005u), 0);
    kxos::setInterfaceSnapshotForTests(nullptr);
    EXPECT_TRUE(list.result());
    ASSERT_EQ(list.adapters().size(), 2u);
    EXPECT_STREQ(list.adapters()[0].caption, "kxtest-eth0");
    EXPECT_EQ(std::strlen(list.adapters()[1].caption), 127u);
    // Never refreshed: the machine's own interfaces are not read again.
    EXPECT_EQ(list.findAdapter(0xC0A80109u), 1);
    EXPECT_EQ(list.findAdapter(0x0A000006u), -1);
    EXPECT_EQ(list.findAdapter(0x7F000001u), -1);
    const uint8_t zeros[6] = {};
    EXPECT_EQ(std::memcmp(list.adapters()[0].mac, zeros, 6), 0);
}

// The server's side of a whole session: the scene lands in a memory stream, every data request
// travels to the client, and each rendered frame posts its pixels back.
class ServerDistributed : public TsUtils::ZelkDistributedRenderer {
public:
    TsUtils::PStream* newStream() override { return new TsUtils::PMemStream(1 << 16); }
    void deleteStream(TsUtils::PStream* stream) override { delete stream; }
    int loadScene(TsUtils::PStream* stream) override {
        const std::string text = streamText(stream);
        std::lock_guard<std::mutex> hold(lock);
        scene = text;
        return 0;
    }
    TsUtils::ZelkSequenceData* sequenceData() override { return &sequence; }
    TsUtils::ZelkFrameData* frameData() override { return &frame; }
    void* frameRegion() override { return &frame.region; }
    std::string received() {
        std::lock_guard<std::mutex> hold(lock);
        return scene;
    }
    TsUtils::ZelkSequenceData sequence;
    TsUtils::ZelkFrameData frame;
    std::mutex lock;
    std::string scene;
};

using ServerRenderer = StandInServerRenderer;

// A client with the renderers of a whole session and its log.
template <class Renderer>
struct SessionPartsOf {
    bool start() {
        if (client.InitNM(&client, 0, 0, 0, 0) != 0) return false;
        client.runThread();
        return true;
    }
    void stop() {
        client.setDone();
        client.stopThread();
        client.cleanupNM();
    }

    Renderer renderer;
    ClientDistributed distributed;
    RenderClient client{&renderer, &distributed};
    Log log;
};
using SessionParts = SessionPartsOf<SessionRenderer>;

// A client with its message loop running for the test.
class SessionClient : public ::testing::Test, protected SessionParts {
protected:
    // The only port with a shared-memory channel that no other test program uses.
    static constexpr int32_t kIpcPort = 20206;

    void SetUp() override {
        // The suite's earlier cases ran in this process: their pools' last workers may still be
        // leaving, so the count is taken once two readings a moment apart agree.
        before = processResources(kIpcPort);
        eventually([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const ProcessResources now = processResources(kIpcPort);
            const bool settled = now == before;
            before = now;
            return settled;
        });
        ASSERT_TRUE(start());
    }
    void TearDown() override {
        stop();
        renderer.sequence = nullptr;
    }

    ProcessResources before;  // what the process held before the client started
    // A sequence a test gives the client's renderer: the client's threads read it until
    // TearDown stops them, so it outlives the test's body, however that ends.
    TsUtils::ZelkSequenceData clientSequence;
};

// A client of its own with its message loop running, stopped at its end.
template <class Renderer>
struct RunningClientOf : SessionPartsOf<Renderer> {
    RunningClientOf() : started(this->start()) {}
    ~RunningClientOf() { this->stop(); }
    bool started;
};
using RunningClient = RunningClientOf<SessionRenderer>;

// A real render server on loopback in the same process.
class WholeSession : public SessionClient {
protected:
    static void SetUpTestSuite() { setenv("ZELK_DR_CONTROLPORT", "0", 1); }
    static void TearDownTestSuite() { unsetenv("ZELK_DR_CONTROLPORT"); }
    void SetUp() override {
        server.setRenderers(&serverRenderer, &serverDistributed);
        server.setProgress(&serverLog);
        server.setDelays(0, 2, 1);
        ASSERT_EQ(server.InitNM(&server, sendTimeoutMs, 0, 0, 0), 0);
        int32_t error = -1;
        const ConnectionId listener = server.AcceptHosts(0, false, error);
        ASSERT_EQ(error, 0);
        port = server.listenerTable().find(listener).localPort;
        server.runThread();
        SessionClient::SetUp();
    }
    void TearDown() override {
        SessionClient::TearDown();
        server.stopThread();
        server.cleanupNM();
        server.setProgress(nullptr);
        server.setRenderers(nullptr, nullptr);
    }

    RenderServer server{0x050100};
    ServerDistributed serverDistributed;
    ServerRenderer serverRenderer{server};
    Log serverLog;
    int32_t port = 0;
    int32_t sendTimeoutMs = 0;  // 0: the network layer's own
};

// Sets the server renderer's hook for a test's scope. Declared after the locals the hook uses:
// its end waits for a call under way, so no call outlives them.
struct RenderHook {
    RenderHook(ServerRenderer& renderer, std::function<void()> hook) : renderer(renderer) {
        renderer.setOnRender(std::move(hook));
    }
    ~RenderHook() { end(); }
    RenderHook(const RenderHook&) = delete;
    RenderHook& operator=(const RenderHook&) = delete;
    // From here what the calls wrote is the test's to read.
    void end() { renderer.setOnRender(nullptr); }
    ServerRenderer& renderer;
};

TEST_F(WholeSession, TheServerGetsTheSceneAndDataFromTheClientAndSendsItsResultsBack) {
    ASSERT_EQ(client.startDR({{HostAddress::fromPacked(0x7F000001u), port}}, 1, &log), 1);
    // The last text may be handled after the server has closed the connection: it still names
    // the server.
    ASSERT_TRUE(eventually(
        [&] { return log.count("Server 127.0.0.1:" + std::to_string(port) + ": Render completed") == 1; }));
    EXPECT_EQ(serverDistributed.received(), distributed.scene);
    EXPECT_EQ(renderer.received(), (std::vector<std::string>{"7:1:pixels of 1", "7:2:pixels of 2"}));
    EXPECT_EQ(log.count("Connected to render host 127.0.0.1:" + std::to_string(port)), 1);
    EXPECT_TRUE(log.anyEndsWith(":" + std::to_string(port) + ": Scene loaded; starting render"));
    // Named by the server's host name.
    EXPECT_TRUE(eventually([&] { return log.anyStartsWith("Scene transferred to "); }));
    const std::vector<HostEntry> entries = client.hosts();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(DRCapabilities::unpack(entries[0].capabilities).version, 0x050100u);
    // The server ends the session after its last frame: the client sees its host go, as excluded
    // (1) when the last text, which excludes it, was handled first, else as usable (2).
    const std::string host = std::to_string(port);
    ASSERT_TRUE(eventually([&] { return renderer.dropped().size() == 1; }));
    const std::string drop = renderer.dropped()[0];
    EXPECT_TRUE(drop == host + ":1" || drop == host + ":2") << drop;
    EXPECT_EQ(client.activeCount(), 0);
    EXPECT_TRUE(eventually([&] { return !server.session.active(); }));
    client.stopDR();
    EXPECT_TRUE(client.hosts().empty());
}

// Render servers in other processes (tools/dr_host), one per suite: the scene, the data requests
// and the frames' pixels cross the process boundary.
class TwoProcessesBase : public SessionClient {
protected:
    // Starts a server with the given arguments; it prints its port once it accepts. Its port, or
    // 0 with the reason in error.
    static int32_t startServer(kxos::ChildProcess& process, const std::vector<std::string>& args,
                               kxos::ChildProcess::EnvChanges env, std::string& error) {
        std::vector<std::string> argv{KESTRIX_DR_HOST};
        argv.insert(argv.end(), args.begin(), args.end());
        if (std::none_of(env.begin(), env.end(),
                         [](const auto& e) { return e.first == "ZELK_DR_CONTROLPORT"; }))
            env.emplace_back("ZELK_DR_CONTROLPORT", "0");
        // Its announcements stay on this machine.
        env.emplace_back("ZELK_DR_SUBNET", "127.0.0.1");
        if (!process.start(KESTRIX_DR_HOST, argv, env)) {
            error = "dr_host did not start";
            return 0;
        }
        const std::string line = process.readLine();
        if (line.rfind("port ", 0) == 0) return std::atoi(line.c_str() + 5);
        const kxos::ChildResult result = process.finish(5000);
        error = line + result.out + result.err;
        return 0;
    }
    // Starts the suite's server.
    static void startHost(const std::vector<std::string>& args, kxos::ChildProcess::EnvChanges env = {}) {
        host = std::make_unique<kxos::ChildProcess>();
        hostPort = startServer(*host, args, std::move(env), hostError);
    }
    // The server ends when its input closes.
    static void TearDownTestSuite() {
        if (host) host->finish(5000);
        host.reset();
        hostPort = 0;
        hostError.clear();
    }
    // What the server process holds now.
    static ProcessResources hostResources() {
        if (!host->writeInput("resources\n")) return {};
        return ProcessResources::parse(host->readLine());
    }
    // What the server holds once its last connection has gone and its threads have wound down:
    // two reads alike with no connection open.
    static ProcessResources settledHostResources() {
        ProcessResources last = hostResources(), now;
        eventually([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            now = hostResources();
            const bool settled = now == last && now.connections == 0;
            last = now;
            return settled;
        });
        return now;
    }
    void SetUp() override {
        ASSERT_GT(hostPort, 0) << hostError;
        SessionClient::SetUp();
    }
    DRHost server() const { return {HostAddress::fromPacked(0x7F000001u), hostPort}; }

    static std::unique_ptr<kxos::ChildProcess> host;
    static int32_t hostPort;
    static std::string hostError;
};
std::unique_ptr<kxos::ChildProcess> TwoProcessesBase::host;
int32_t TwoProcessesBase::hostPort = 0;
std::string TwoProcessesBase::hostError;

class TwoProcesses : public TwoProcessesBase {
protected:
    static void SetUpTestSuite() { startHost({}); }
    // A server of its own started in `other` and the session started on it alone with its frames
    // held; once its scene is loaded the server is killed. Its port and the session's connection.
    void startOnAServerThenKillIt(kxos::ChildProcess& other, int32_t& port, ConnectionId& id) {
        std::string error;
        port = startServer(other, {}, {}, error);
        ASSERT_GT(port, 0) << error;
        renderer.holdFrames = true;
        ASSERT_EQ(client.startDR({{HostAddress::fromPacked(0x7F000001u), port}}, 1, &log), 1);
        ASSERT_TRUE(eventually([&] { return log.anyEndsWith(": Scene loaded; starting render"); }));
        id = client.hosts()[0].connection;
        other.signal(SIGKILL);
    }
};

TEST_F(TwoProcesses, AWholeSessionRunsWithTheServerInAnotherProcess) {
    ASSERT_EQ(client.startDR({server()}, 1, &log), 1);
    ASSERT_TRUE(eventually([&] { return log.anyEndsWith(": Render completed"); }));
    EXPECT_EQ(renderer.received(), (std::vector<std::string>{"7:1:pixels of 1", "7:2:pixels of 2"}));
    EXPECT_EQ(log.count("Connected to render host 127.0.0.1:" + std::to_string(hostPort)), 1);
    EXPECT_TRUE(log.anyEndsWith(":" + std::to_string(hostPort) + ": Scene loaded; starting render"));
    ASSERT_TRUE(eventually([&] { return renderer.dropped().size() == 1; }));
    EXPECT_EQ(client.activeCount(), 0);
    // The server closed after its last frame, having said it was done: it was not lost.
    EXPECT_TRUE(eventually([&] { return client.queuedCount() == 0; }));
    EXPECT_FALSE(log.anyEndsWith(" closed the connection before its part of the render was done"));
    client.stopDR();
    EXPECT_TRUE(client.hosts().empty());
}

// A server asked for with an option it does not know, an option without its value or a value
// it cannot take does not start as some other server: each is named, then the usage follows
// ("--version 6.2" ran as version 6, an unknown option was passed over, "--scene yes" rendered
// the scene, and the usage alone did not say which argument was wrong).
TEST_F(TwoProcesses, AServerWithArgumentsItCannotTakeGivesItsUsageAndDoesNotListen) {
    const struct {
        std::vector<std::string> args;
        const char* why;
    } cases[] = {{{"--version", "zz"}, "--version zz is no hex number"},
                 {{"--version", "6.2"}, "--version 6.2 is no hex number"},
                 {{"--version", ""}, "--version  is no hex number"},
                 {{"--version"}, "--version needs a value"},
                 {{"--scene"}, "--scene needs a value"},
                 {{"--scene", "yes"}, "--scene yes is neither 0 nor 1"},
                 {{"--bogus", "1"}, "unknown option --bogus"},
                 {{"--bogus"}, "unknown option --bogus"},
                 {{"--scene", "1", "extra"}, "unknown option extra"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        kxos::ChildProcess other;
        std::string error;
        EXPECT_EQ(startServer(other, c.args, {}, error), 0);
        EXPECT_EQ(error.rfind(std::string("dr_host: ") + c.why + "\nusage: dr_host", 0), 0u) << error;
    }
}

// Help asked for is an answer, not a failure: the usage on standard output and success, in
// either role. A wrong option still fails with the usage on standard error.
TEST_F(TwoProcesses, HelpIsAnsweredOnStandardOutputAndAWrongOptionFails) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {{{"--help"}, 0},
                 {{"-h"}, 0},
                 {{"--scene", "1", "--help"}, 0},
                 {{"--tsscene", "scene.tsscene", "--help"}, 0},
                 {{"--bogus", "1"}, 2},
                 {{"--scene"}, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> argv{KESTRIX_DR_HOST};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        kxos::ChildProcess program;
        ASSERT_TRUE(program.start(KESTRIX_DR_HOST, argv, {{"ZELK_DR_CONTROLPORT", "0"}}));
        const kxos::ChildResult result = program.finish(5000);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        const std::string& usage = c.exitCode == 0 ? result.out : result.err;
        const std::string& rest = c.exitCode == 0 ? result.err : result.out;
        // A failure names the argument on the line before.
        const size_t at = c.exitCode == 0 ? 0 : usage.find('\n') + 1;
        EXPECT_EQ(usage.find("usage: dr_host [--version HEX]"), at) << usage;
        EXPECT_EQ(rest, "");
        if (c.exitCode == 0) EXPECT_NE(usage.find("--tsscene FILE"), std::string::npos) << usage;
    }
}

// As a content-creation host, a port that is no port from 1 to 65535 is named and the host ends
// with an error before it loads anything: read as a number, "abc" went to the default control
// port and 70000 to another, and the host ended with success.
TEST_F(TwoProcesses, AContentHostGivenAPortThatIsNoPortSaysSoAndEnds) {
    for (const std::string port : {"abc", "0", "70000", "-5", "2o204", "", " 80"}) {
        SCOPED_TRACE(port);
        kxos::ChildProcess other;
        ASSERT_TRUE(other.start(KESTRIX_DR_HOST,
                                {KESTRIX_DR_HOST, "--tsscene", "scene.tsscene", "--types", "types.so",
                                 "--plugins", KESTRIX_DR1_PLUGIN_DIR, "--port", port},
                                {}));
        const kxos::ChildResult result = other.finish(5000);
        EXPECT_EQ(result.out, "error --port " + port + " is not a port from 1 to 65535\n");
        EXPECT_EQ(result.exitCode, 1);
    }
}

// A server's last texts may be handled after its connection has closed and the network layer
// has forgotten it (a server ends its session so): they are still told as that server's.
TEST_F(TwoProcesses, ATextHandledAfterTheServersConnectionClosedNamesTheServer) {
    kxos::ChildProcess other;
    int32_t otherPort = 0;
    ConnectionId id;
    ASSERT_NO_FATAL_FAILURE(startOnAServerThenKillIt(other, otherPort, id));
    ASSERT_TRUE(eventually([&] { return client.connectionTable().find(id).id.isNull(); }));
    const char text[] = "Render completed";
    ThreadMessage late = messageFrom(id, TM_STATUS_TEXT, 0, text, sizeof text);
    late.sessionId = client.sessionId();
    client.handleMessage(late);
    EXPECT_EQ(log.count("Server 127.0.0.1:" + std::to_string(otherPort) + ": Render completed"), 1);
    client.stopDR();
    other.finish(5000);
}

// A server that has done its part excludes itself and closes the connection at once. Handled
// after the close, the exclusion still holds: the server's next announcement that it is free
// does not start it again in the same session.
TEST_F(TwoProcesses, AServerThatExcludedItselfAsItClosedIsNotStartedAgainByItsAnnouncement) {
    kxos::ChildProcess first;
    int32_t port = 0;
    ConnectionId id;
    ASSERT_NO_FATAL_FAILURE(startOnAServerThenKillIt(first, port, id));
    first.finish(5000);
    ASSERT_TRUE(eventually([&] { return client.connectionTable().find(id).id.isNull(); }));
    ThreadMessage excluded = messageFrom(id, TM_SERVER_BUSY, 1, nullptr, 0);
    excluded.sessionId = client.sessionId();
    client.handleMessage(excluded);
    // The server, back on its port, announces itself.
    kxos::ChildProcess again;
    std::string error;
    ASSERT_EQ(startServer(again, {}, {{"ZELK_DR_CONTROLPORT", std::to_string(port)}}, error), port) << error;
    ThreadMessage announced = messageFrom(kUdpConnectionId, TM_SERVER_STARTED, 1, nullptr, 0);
    announced.peerAddress = HostAddress::fromPacked(0x7F000001u);
    announced.param2 = port;
    client.handleMessage(announced);
    EXPECT_EQ(log.count("Render host 127.0.0.1:" + std::to_string(port) + " added"), 0);
    EXPECT_EQ(client.activeCount(), 0);
    const std::vector<HostEntry> entries = client.hosts();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].state, HostEntry::kExcluded);
    client.stopDR();
    again.finish(5000);
}

// A control port that is no port is not cut to some other one: the server takes the default
// port and says why. The default may be another server's on this machine: then its refusal
// names that port and the reason.
TEST_F(TwoProcesses, AServerGivenANumberThatIsNoPortTakesTheDefaultAndSaysSo) {
    for (const std::string given : {"70000", "2o204"}) {
        kxos::ChildProcess other;
        std::string error;
        const int32_t port = startServer(other, {}, {{"ZELK_DR_CONTROLPORT", given}}, error);
        if (port == 0) {
            EXPECT_NE(error.find("dr_host: cannot listen on port 20204: "), std::string::npos) << error;
        } else {
            EXPECT_EQ(port, 20204) << given;
            error = other.finish(5000).err;
        }
        EXPECT_NE(
            error.find("ZELK_DR_CONTROLPORT=\"" + given + "\" is not a port from 0 to 65535: using 20204"),
            std::string::npos)
            << error;
    }
    // A port in use is named with the reason.
    kxos::ChildProcess second;
    std::string error;
    EXPECT_EQ(startServer(second, {}, {{"ZELK_DR_CONTROLPORT", std::to_string(hostPort)}}, error), 0);
    EXPECT_NE(
        error.find("dr_host: cannot listen on port " + std::to_string(hostPort) + ": Address already in use"),
        std::string::npos)
        << error;
}

// Something else than a render server on a loopback port: one connection is taken and handed
// to the test's behaviour, then closed. However the test ends, the thread ends with it: a
// listener shut down wakes its accept.
class OtherPeer {
public:
    explicit OtherPeer(std::function<void(int peer)> behaviour) {
        uint16_t boundPort = 0;
        m_listener = kxos::boundLoopbackSocketForTests(SOCK_STREAM, boundPort);
        m_port = boundPort;
        if (m_listener < 0 || ::listen(m_listener, 1) != 0) return;
        m_thread = std::thread([listener = m_listener, behaviour = std::move(behaviour)] {
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0) return;
            behaviour(peer);
            ::close(peer);
        });
    }
    ~OtherPeer() {
        if (m_thread.joinable()) {
            ::shutdown(m_listener, SHUT_RDWR);
            m_thread.join();
        }
        if (m_listener >= 0) ::close(m_listener);
    }
    OtherPeer(const OtherPeer&) = delete;
    OtherPeer& operator=(const OtherPeer&) = delete;

    bool listening() const { return m_thread.joinable(); }
    int32_t port() const { return m_port; }

private:
    int m_listener = -1;
    int32_t m_port = 0;
    std::thread m_thread;
};

// Something else than a render server on a named port: it takes the connection, writes a line
// of its own and closes. The client says so by the host's address and port, and the waiting
// server takes its place.
TEST_F(TwoProcesses, APortOfSomethingElseIsReportedAndTheWaitingServerTakesItsPlace) {
    const OtherPeer other([](int peer) {
        char greeting[256];
        ::recv(peer, greeting, sizeof greeting, 0);
        static const char kRefusal[] = "SSH-2.0-OpenSSH_9.2\r\nInvalid SSH identification string.\r\n";
        ::send(peer, kRefusal, sizeof kRefusal - 1, MSG_NOSIGNAL);
    });
    ASSERT_TRUE(other.listening());
    const int32_t otherPort = other.port();
    ASSERT_EQ(client.startDR({{HostAddress::fromPacked(0x7F000001u), otherPort}, server()}, 1, &log), 1);
    EXPECT_TRUE(eventually([&] {
        return log.count("Host 127.0.0.1:" + std::to_string(otherPort) +
                         " closed the connection without answering as a render server") == 1;
    }));
    ASSERT_TRUE(eventually([&] { return log.anyEndsWith(": Render completed"); }));
    EXPECT_EQ(renderer.received(), (std::vector<std::string>{"7:1:pixels of 1", "7:2:pixels of 2"}));
    // The server itself answered: it is not reported so.
    EXPECT_EQ(log.count("Host 127.0.0.1:" + std::to_string(hostPort) +
                        " closed the connection without answering as a render server"),
              0);
    client.stopDR();
}

// A host that takes the connection and then never answers (a hung server, or something else
// that waits for the client to speak first) is given up after the first-frame wait rather than
// held for the ten minutes of the silence rule: the client says so, and the waiting server
// takes its place and renders the frames.
TEST_F(TwoProcesses, AHostThatNeverAnswersIsGivenUpAndTheWaitingServerTakesItsPlace) {
    const OtherPeer silent([](int peer) {
        char bytes[256];
        while (::recv(peer, bytes, sizeof bytes, 0) > 0) {
        }
    });
    ASSERT_TRUE(silent.listening());
    const int32_t silentPort = silent.port();
    client.setFirstFrameWaitMs(300);
    ASSERT_EQ(client.startDR({{HostAddress::fromPacked(0x7F000001u), silentPort}, server()}, 1, &log), 1);
    EXPECT_EQ(log.count("Using 1 hosts for distributed rendering."), 1);
    EXPECT_TRUE(eventually([&] {
        return log.count("Host 127.0.0.1:" + std::to_string(silentPort) +
                         " sent nothing for 0.3 s: it is no render server or it hangs, and its connection "
                         "is closed") == 1;
    }));
    EXPECT_TRUE(eventually(
        [&] { return log.count("Skipped host 127.0.0.1:" + std::to_string(hostPort) + " added") == 1; }));
    ASSERT_TRUE(eventually([&] { return log.anyEndsWith(": Render completed"); }));
    EXPECT_EQ(renderer.received(), (std::vector<std::string>{"7:1:pixels of 1", "7:2:pixels of 2"}));
    client.stopDR();
}

// The peer of something else closes while the client is still connecting to the rest of its
// list, before the host's entry holds the connection: it is reported and replaced all the same.
TEST_F(TwoProcesses, APeerThatClosesWhileTheListIsConnectingIsStillReplacedByTheWaitingServer) {
    const OtherPeer other([](int) {});
    ASSERT_TRUE(other.listening());
    const int32_t otherPort = other.port();
    // The client lists the server as waiting after connecting to the peer: by the time it has,
    // the peer has closed and the network layer has forgotten the connection.
    struct HoldingLog : Log {
        void vmessage(int level, const char* format, va_list args) override {
            va_list copy;
            va_copy(copy, args);
            Log::vmessage(level, format, args);
            char text[512];
            std::vsnprintf(text, sizeof text, format, copy);
            va_end(copy);
            if (std::strstr(text, "added to waiting list") != nullptr && onWaiting) onWaiting();
        }
        std::function<void()> onWaiting;
    } holding;
    bool closedFirst = false;
    holding.onWaiting = [&] {
        closedFirst = eventually([&] { return client.connectionTable().count() == 0; });
    };
    ASSERT_EQ(client.startDR({{HostAddress::fromPacked(0x7F000001u), otherPort}, server()}, 1, &holding), 1);
    ASSERT_TRUE(closedFirst);
    EXPECT_TRUE(eventually([&] {
        return holding.count("Host 127.0.0.1:" + std::to_string(otherPort) +
                             " closed the connection without answering as a render server") == 1;
    }));
    ASSERT_TRUE(eventually([&] { return holding.anyEndsWith(": Render completed"); }));
    EXPECT_EQ(renderer.received(), (std::vector<std::string>{"7:1:pixels of 1", "7:2:pixels of 2"}));
    EXPECT_EQ(holding.count("Skipped host 127.0.0.1:" + std::to_string(hostPort) + " added"), 1);
    client.stopDR();
}

// The client gives back everything at its end; the server, which lives on, holds after a
// session what it held after the one before. Its first broadcast, at the end of the first
// session, opens a socket for good, and its pool keeps idle workers: the count is taken after
// the second session, which its loop starts only once that broadcast has gone.
TEST_F(TwoProcesses, ASessionLeavesNoThreadDescriptorOrSharedObjectOnEitherSide) {
    ProcessResources hostBefore;
    for (int round = 0; round < 3; ++round) {
        if (round == 2) hostBefore = settledHostResources();
        ASSERT_EQ(client.startDR({server()}, 1, &log), 1);
        ASSERT_TRUE(eventually([&] { return renderer.dropped().size() == size_t(round + 1); }));
        client.stopDR();
    }
    ASSERT_GT(hostBefore.threads, 0);
    SessionClient::TearDown();
    // The pool's last workers may still be leaving.
    ProcessResources after;
    EXPECT_TRUE(eventually([&] { return (after = processResources(kIpcPort)) == before; }))
        << after.text() << " (before: " << before.text() << ")";
    ProcessResources hostAfter;
    EXPECT_TRUE(eventually([&] { return (hostAfter = hostResources()) == hostBefore; }))
        << hostAfter.text() << " (before: " << hostBefore.text() << ")";
    EXPECT_EQ(hostBefore.connections, 0);
}

// A server in a session answers another client that it is busy; that client drops it with a warning.
TEST_F(TwoProcesses, AServerBusyWithAnotherClientIsDroppedWithAWarning) {
    renderer.holdFrames = true;
    ASSERT_EQ(client.startDR({server()}, 1, &log), 1);
    ASSERT_TRUE(eventually([&] { return log.anyEndsWith(": Scene loaded; starting render"); }));

    RunningClient other;
    ASSERT_TRUE(other.started);
    ASSERT_EQ(other.client.startDR({server()}, 1, &other.log), 1);
    EXPECT_TRUE(eventually([&] {
        return other.log.count("Server 127.0.0.1:" + std::to_string(hostPort) + " is currently busy") == 1;
    }));
    EXPECT_EQ(other.renderer.dropped(), std::vector<std::string>{std::to_string(hostPort) + ":3"});
    EXPECT_TRUE(other.renderer.received().empty());
    other.client.stopDR();
    other.stop();

    // The first client's session goes on to its end.
    renderer.holdFrames = false;
    ASSERT_TRUE(eventually([&] { return log.anyEndsWith(": Render completed"); }));
    EXPECT_EQ(renderer.received(), (std::vector<std::string>{"7:1:pixels of 1", "7:2:pixels of 2"}));
    ASSERT_TRUE(eventually([&] { return renderer.dropped().size() == 1; }));
}

// A server that receives the client's texture into its asset cache at each frame.
class TwoProcessAssets : public TwoProcessesBase {
protected:
    static void SetUpTestSuite() {
        const std::string stem = ::testing::TempDir() + "/kx_dr_two_processes_" + std::to_string(getpid());
        cacheRoot = stem + "_cache";
        texture = stem + "_wood.png";
        FILE* file = std::fopen(texture.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("wood texture", file);
        std::fclose(file);
        startHost({"--asset", texture}, {{"XDG_CACHE_HOME", cacheRoot}});
    }
    static void TearDownTestSuite() {
        TwoProcessesBase::TearDownTestSuite();
        std::remove(texture.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(cacheRoot, ignored);  // the server's asset cache
    }
    // Sets a variable in the server process, once it has read the line.
    static void setHostVariable(const std::string& name, const std::string& value) {
        ASSERT_TRUE(host->writeInput("setenv " + name + " " + value + "\n"));
        ASSERT_EQ(host->readLine(), "set " + name);
    }
    int countStartingWith(const std::string& start) {
        std::lock_guard<std::mutex> hold(log.lock);
        return int(std::count_if(log.lines.begin(), log.lines.end(),
                                 [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
    }
    static std::string cacheRoot, texture;
};
std::string TwoProcessAssets::cacheRoot, TwoProcessAssets::texture;

// The texture travels in the first frame only; after that, and in the next session, the cached
// copy is verified against the client's file (by modification time, then by content) and used.
TEST_F(TwoProcessAssets, TheClientsTextureTravelsOnceAndIsThenServedFromTheCache) {
    clientSequence.hasAssets = true;
    clientSequence.assets = {1, 1};
    renderer.sequence = &clientSequence;
    const std::string expected = cacheRoot + "/zelk/assets/" + assetCacheName(hostPort, texture);
    const std::string transferred = "Asset \"" + texture + "\" transferred to ";
    int round = 0;
    for (const char* method : {"0", "2"}) {
        setHostVariable("ZELK_ASSETS_VERIFICATION_METHOD", method);
        ASSERT_EQ(client.startDR({server()}, 1, &log), 1);
        // Results and the transfer's report come in order, before the server ends the session.
        ASSERT_TRUE(eventually([&] { return renderer.received().size() == size_t(4 * (round + 1)); }));
        ASSERT_TRUE(eventually([&] { return renderer.dropped().size() == size_t(round + 1); }));
        client.stopDR();
        EXPECT_EQ(countStartingWith(transferred), 1) << method;
        ++round;
    }
    const std::string received = "1 " + expected;
    EXPECT_EQ(renderer.received(),
              (std::vector<std::string>{"8:1:" + received, "7:1:pixels of 1", "8:2:" + received,
                                        "7:2:pixels of 2", "8:1:" + received, "7:1:pixels of 1",
                                        "8:2:" + received, "7:2:pixels of 2"}));
    EXPECT_EQ(kxos::fileContent(expected), "wood texture");
    struct stat info {};
    ASSERT_EQ(stat(expected.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::remove(expected.c_str());
}

// The stand-in scene's image as an OpenEXR file of float RGB.
bool writeExr(const std::string& path, const StandInScene& scene, std::vector<float> rgb) {
    try {
        Imf::Header header(scene.width, scene.height);
        Imf::FrameBuffer buffer;
        const size_t pixel = 3 * sizeof(float), row = pixel * size_t(scene.width);
        for (const char* channel : {"R", "G", "B"}) {
            header.channels().insert(channel, Imf::Channel(Imf::FLOAT));
            const size_t at = size_t(channel[0] == 'R' ? 0 : channel[0] == 'G' ? 1 : 2);
            buffer.insert(channel,
                          Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(rgb.data() + at), pixel, row));
        }
        Imf::OutputFile file(path.c_str(), header);
        file.setFrameBuffer(buffer);
        file.writePixels(scene.height);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// idiff's verdict on two images, with its report.
bool imagesMatch(const std::string& a, const std::string& b, const std::string& options,
                 std::string& report) {
    const std::string command = "idiff " + options + " '" + a + "' '" + b + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) report += buffer;
    const int status = ::pclose(pipe);
    // 0: pass, 1: a warning only.
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

// The stand-in scene: three spheres over the textured plane.
StandInScene standInScene(const std::string& texture) {
    StandInScene scene;
    scene.apply("size 64 48\nsamples 8\nbucket 16\nseed 7\nsky 0.7 0.8 1\ntexture " + texture +
                "\nsphere 0 -0.7 0.5 0.2 0.5 0.9 0.35 0.25\nsphere 1 0.55 0.35 -0.3 0.35 0.3 0.6 0.9"
                "\nsphere 2 0.3 0.9 1.2 0.4 0.85 0.85 0.85\n");
    return scene;
}

// The same scene rendered here, without distributed rendering: the frame's changes applied, every
// bucket rendered in turn.
std::vector<float> renderHere(StandInScene scene, const std::vector<std::string>& changes,
                              const std::string& texturePath, int32_t frame) {
    for (const std::string& lines : changes) scene.apply(lines);
    StandInTexture texture;
    if (!texturePath.empty()) texture.load(texturePath);
    std::vector<float> image(size_t(scene.width) * size_t(scene.height) * 3), pixels;
    for (const Bucket& bucket : imageBuckets(scene)) {
        pixels.resize(size_t(bucket.width) * size_t(bucket.height) * 3);
        renderBucket(scene, texture, frame, bucket, pixels.data());
        for (int32_t row = 0; row < bucket.height; ++row)
            std::copy_n(&pixels[size_t(row) * size_t(bucket.width) * 3], size_t(bucket.width) * 3,
                        &image[(size_t(bucket.y + row) * size_t(scene.width) + size_t(bucket.x)) * 3]);
    }
    return image;
}

// A server that renders the stand-in scene; its texture is a file of the client's. A client of
// the scene, and the reference image rendered here with the frame's changes applied.
// KESTRIX_DR_SCENE_IMAGES names a folder to keep the images in.
class TwoProcessScene : public TwoProcessesBase {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(writeTexture());
        startHost({"--scene", "1"}, {{"XDG_CACHE_HOME", cacheRoot}});
    }
    static void writeTexture() {
        const std::string stem = ::testing::TempDir() + "/kx_dr_scene_" + std::to_string(getpid());
        cacheRoot = stem + "_cache";
        texture = stem + "_checker.ppm";
        const uint8_t red[3] = {190, 50, 40}, cream[3] = {235, 225, 200};
        ASSERT_TRUE(StandInTexture::writeChecker(texture, 64, 8, red, cream));
    }
    static void TearDownTestSuite() {
        TwoProcessesBase::TearDownTestSuite();
        std::remove(texture.c_str());
        std::error_code ignored;
        for (const std::string& cache : {cacheRoot, cacheRoot + "_spare"})
            std::filesystem::remove_all(cache, ignored);
    }
    void SetUp() override {
        TwoProcessesBase::SetUp();
        ASSERT_TRUE(scene.started);
        scene.distributed.scene = described.text();
        scene.renderer.sequenceChanges = "sky 0.75 0.8 0.95\n";
        scene.renderer.frameChanges = "sphere 1 0.55 0.35 -0.6 0.35 0.3 0.6 0.9\n";
        sceneSequence.hasAssets = true;
        sceneSequence.assets = {1, 1};
        scene.renderer.sequence = &sceneSequence;
        ASSERT_TRUE(
            writeExr(referencePath, described,
                     renderHere(described, {scene.renderer.sequenceChanges, scene.renderer.frameChanges},
                                texture, 1)));
    }
    void TearDown() override {
        if (keep == nullptr) std::remove(referencePath.c_str());
        TwoProcessesBase::TearDown();
    }
    // The client's image against the reference: 8 samples a pixel, but the servers' pixels are
    // the same samples, so any difference above a hundredth is a bucket, a change or a texture
    // gone wrong.
    void expectTheReferenceImage(const std::string& name) {
        const std::string assembledPath = stem + "_" + name + ".exr";
        ASSERT_TRUE(writeExr(assembledPath, described, scene.renderer.image()));
        std::string report;
        EXPECT_TRUE(imagesMatch(referencePath, assembledPath, "-fail 0.01 -warn 0.001", report)) << report;
        if (keep == nullptr) std::remove(assembledPath.c_str());
    }
    int transfers() {
        const std::string transferred = "Asset \"" + texture + "\" transferred to ";
        std::lock_guard<std::mutex> hold(scene.log.lock);
        return int(std::count_if(scene.log.lines.begin(), scene.log.lines.end(),
                                 [&](const std::string& line) { return line.rfind(transferred, 0) == 0; }));
    }
    static std::string cachedTexture(const std::string& root, int32_t port) {
        return root + "/zelk/assets/" + assetCacheName(port, texture);
    }

    static std::string cacheRoot, texture;
    // Before the scene's client, whose threads read it until its end stops them.
    TsUtils::ZelkSequenceData sceneSequence;
    RunningClientOf<SceneRenderer> scene;
    const StandInScene described = standInScene(texture);
    const char* keep = std::getenv("KESTRIX_DR_SCENE_IMAGES");
    const std::string stem = (keep != nullptr ? std::string(keep) : ::testing::TempDir()) + "/kx_dr_scene_" +
                             std::to_string(getpid());
    const std::string referencePath = stem + "_reference.exr";
};
std::string TwoProcessScene::cacheRoot, TwoProcessScene::texture;

// Two sessions render the frame in buckets on the server, the texture received as an asset in the
// first and taken from the cache in the second; the first frame equals the image rendered here,
// the second the first (compared here: idiff takes a third of a second to start).
TEST_F(TwoProcessScene, TheFrameAssembledFromTheServersBucketsEqualsTheImageRenderedHere) {
    std::vector<float> first;
    for (int round = 0; round < 2; ++round) {
        scene.renderer.setScene(described);
        ASSERT_EQ(scene.client.startDR({server()}, 1, &scene.log), 1);
        ASSERT_TRUE(eventually([&] { return scene.renderer.complete(); })) << round;
        ASSERT_TRUE(eventually([&] { return scene.renderer.dropped().size() == size_t(round + 1); }));
        scene.client.stopDR();
        if (round == 0) {
            expectTheReferenceImage("assembled");
            first = scene.renderer.image();
            continue;
        }
        const std::vector<float> second = scene.renderer.image();
        ASSERT_EQ(second.size(), first.size());
        for (size_t i = 0; i < first.size(); ++i) ASSERT_NEAR(second[i], first[i], 1e-5f) << i;
    }
    EXPECT_EQ(transfers(), 1);
    std::remove(cachedTexture(cacheRoot, hostPort).c_str());
}

class TwoProcessSceneOneKilled : public TwoProcessScene {};

// The server is killed part way through the frame; the waiting server receives the scene and the
// texture and renders the buckets left, and the frame still equals the image rendered here.
TEST_F(TwoProcessSceneOneKilled, TheWaitingServerRendersTheBucketsLeftAndTheFrameIsWhole) {
    kxos::ChildProcess spare;
    std::string error;
    const std::string spareCache = cacheRoot + "_spare";
    const int32_t sparePort = startServer(spare, {"--scene", "1"}, {{"XDG_CACHE_HOME", spareCache}}, error);
    ASSERT_GT(sparePort, 0) << error;
    scene.renderer.setScene(described);
    scene.renderer.holdAfter = 3;
    ASSERT_EQ(
        scene.client.startDR({server(), {HostAddress::fromPacked(0x7F000001u), sparePort}}, 1, &scene.log),
        1);
    ASSERT_TRUE(eventually([&] { return scene.renderer.finished() == 3; }));
    host->signal(SIGKILL);
    ASSERT_TRUE(eventually([&] { return !scene.renderer.dropped().empty(); }));
    EXPECT_EQ(scene.renderer.dropped(), std::vector<std::string>{std::to_string(hostPort) + ":2"});
    scene.renderer.holdAfter = SIZE_MAX;
    ASSERT_TRUE(eventually([&] { return scene.renderer.complete(); }));
    EXPECT_TRUE(scene.log.anyEndsWith(":" + std::to_string(sparePort) + ": Scene loaded; starting render"));
    scene.client.stopDR();
    expectTheReferenceImage("after_a_drop");
    // Each server received the texture.
    EXPECT_EQ(transfers(), 2);
    EXPECT_EQ(spare.finish(5000).exitCode, 0);
}

class TwoProcessSceneTextureEdited : public TwoProcessScene {};

// The client's texture is edited between sessions and then put back as it was. Verified by its
// content, the server's copy is received again after each edit and only then, and every frame
// shows the texture as the client has it.
TEST_F(TwoProcessSceneTextureEdited, AnEditedTextureIsSentAgainOnceAndAnUndoneEditToo) {
    const std::string original = kxos::fileContent(texture);
    const uint8_t green[3] = {20, 200, 40}, blue[3] = {20, 40, 200};
    const std::vector<std::string> changes{scene.renderer.sequenceChanges, scene.renderer.frameChanges};
    int expectedTransfers = 0;
    for (const char* method : {"1", "2"}) {
        ASSERT_TRUE(host->writeInput(std::string("setenv ZELK_ASSETS_VERIFICATION_METHOD ") + method + "\n"));
        ASSERT_EQ(host->readLine(), "set ZELK_ASSETS_VERIFICATION_METHOD");
        for (int round = 0; round < 4; ++round) {
            if (round == 1) ASSERT_TRUE(StandInTexture::writeChecker(texture, 64, 8, green, blue));
            if (round == 3) {
                FILE* file = std::fopen(texture.c_str(), "wb");
                ASSERT_NE(file, nullptr);
                std::fwrite(original.data(), 1, original.size(), file);
                std::fclose(file);
            }
            // The first session receives the texture; after that each edit and the undo do.
            if (round != 2 && !(round == 0 && expectedTransfers > 0)) ++expectedTransfers;
            const size_t drops = scene.renderer.dropped().size();
            scene.renderer.setScene(described);
            ASSERT_EQ(scene.client.startDR({server()}, 1, &scene.log), 1);
            ASSERT_TRUE(eventually([&] { return scene.renderer.complete(); })) << method << " " << round;
            ASSERT_TRUE(eventually([&] { return scene.renderer.dropped().size() == drops + 1; }));
            scene.client.stopDR();
            EXPECT_EQ(transfers(), expectedTransfers) << method << " " << round;
            const std::vector<float> here = renderHere(described, changes, texture, 1);
            const std::vector<float> assembled = scene.renderer.image();
            ASSERT_EQ(assembled.size(), here.size());
            size_t wrong = 0;
            for (size_t i = 0; i < here.size(); ++i)
                wrong += std::fabs(assembled[i] - here[i]) > 0.01f ? 1 : 0;
            EXPECT_EQ(wrong, 0u) << method << " " << round;
        }
    }
    std::remove(cachedTexture(cacheRoot, hostPort).c_str());
}

class TwoProcessSceneNotLoaded : public TwoProcessScene {};

// A scene the server's renderer cannot load is not rendered: the server says so and leaves the
// render, and the client hands out no bucket to it.
TEST_F(TwoProcessSceneNotLoaded, AServerThatCannotLoadTheSceneSaysSoAndRendersNothing) {
    scene.renderer.setScene(described);
    scene.distributed.scene = described.text() + "cone 0 0 0 1\n";
    ASSERT_EQ(scene.client.startDR({server()}, 1, &scene.log), 1);
    const std::string named = "Server 127.0.0.1:" + std::to_string(hostPort) + ": ";
    ASSERT_TRUE(eventually(
        [&] { return scene.log.count(named + "Scene could not be loaded; closing session") == 1; }));
    ASSERT_TRUE(eventually([&] { return scene.renderer.dropped().size() == 1; }));
    EXPECT_FALSE(scene.log.anyEndsWith(": Scene loaded; starting render"));
    EXPECT_EQ(scene.renderer.finished(), 0u);
    const std::vector<HostEntry> entries = scene.client.hosts();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].state, HostEntry::kExcluded);
    scene.client.stopDR();
    // The server renders the next session's scene.
    scene.distributed.scene = described.text();
    scene.renderer.setScene(described);
    ASSERT_EQ(scene.client.startDR({server()}, 1, &scene.log), 1);
    ASSERT_TRUE(eventually([&] { return scene.renderer.complete(); }));
    ASSERT_TRUE(eventually([&] { return scene.renderer.dropped().size() == 2; }));
    scene.client.stopDR();
    expectTheReferenceImage("after_a_scene_not_loaded");
    std::remove(cachedTexture(cacheRoot, hostPort).c_str());
}

class TwoProcessSceneWithoutTransfer : public TwoProcessScene {};

// A client that transfers no assets leaves its texture where it is: the server, which shares
// this machine's files, reads it at the client's path (its plane came out without the texture),
// and the frame equals the image rendered here. A texture the server cannot read at all is named.
TEST_F(TwoProcessSceneWithoutTransfer, TheServerReadsTheTextureAtTheClientsPathOrSaysItCannot) {
    scene.renderer.sequence = nullptr;
    scene.renderer.setScene(described);
    ASSERT_EQ(scene.client.startDR({server()}, 1, &scene.log), 1);
    ASSERT_TRUE(eventually([&] { return scene.renderer.complete(); }));
    ASSERT_TRUE(eventually([&] { return scene.renderer.dropped().size() == 1; }));
    scene.client.stopDR();
    expectTheReferenceImage("without_transfer");
    EXPECT_EQ(transfers(), 0);
    EXPECT_FALSE(scene.log.anyEndsWith("could not be read: the plane is rendered without it"));

    StandInScene missing = described;
    missing.texturePath = texture + ".missing";
    scene.distributed.scene = missing.text();
    scene.renderer.setScene(missing);
    ASSERT_EQ(scene.client.startDR({server()}, 1, &scene.log), 1);
    ASSERT_TRUE(eventually([&] { return scene.renderer.complete(); }));
    ASSERT_TRUE(eventually([&] { return scene.renderer.dropped().size() == 2; }));
    scene.client.stopDR();
    EXPECT_EQ(scene.log.count("Server 127.0.0.1:" + std::to_string(hostPort) + ": Texture " +
                              missing.texturePath + " could not be read: the plane is rendered without it"),
              1);
}

class TwoProcessSceneThreeServers : public TwoProcessScene {
protected:
    void SetUp() override {
        TwoProcessScene::SetUp();
        for (int i = 0; i < 2; ++i) {
            std::string error;
            ports[i] =
                startServer(others[i], {"--scene", "1"}, {{"XDG_CACHE_HOME", cacheRoot + "_spare"}}, error);
            ASSERT_GT(ports[i], 0) << error;
        }
    }
    std::vector<DRHost> servers() const {
        return {server(),
                {HostAddress::fromPacked(0x7F000001u), ports[0]},
                {HostAddress::fromPacked(0x7F000001u), ports[1]}};
    }
    kxos::ChildProcess others[2];
    int32_t ports[2] = {0, 0};
};

// Three servers work on the frame at once, each with the scene and the texture, and the frame
// equals the image rendered here. In a second session one is killed part way through: no server
// waits, the two left render the buckets it held, and the frame is still whole and the same.
TEST_F(TwoProcessSceneThreeServers, ShareTheFrameAndTheTwoLeftFinishItWhenOneIsKilled) {
    scene.renderer.setScene(described);
    ASSERT_EQ(scene.client.startDR(servers(), 3, &scene.log), 1);
    ASSERT_TRUE(eventually([&] { return scene.renderer.complete(); }));
    ASSERT_TRUE(eventually([&] { return scene.renderer.dropped().size() == 3; }));
    scene.client.stopDR();
    for (const DRHost& host : servers())
        EXPECT_EQ(scene.log.count("Server 127.0.0.1:" + std::to_string(host.port) +
                                  ": Scene loaded; starting render"),
                  1)
            << host.port;
    expectTheReferenceImage("three_servers");

    scene.renderer.setScene(described);
    scene.renderer.holdAfter = 4;
    ASSERT_EQ(scene.client.startDR(servers(), 3, &scene.log), 1);
    ASSERT_TRUE(eventually([&] { return scene.renderer.finished() == 4; }));
    others[0].signal(SIGKILL);
    ASSERT_TRUE(eventually([&] { return scene.renderer.dropped().size() == 4; }));
    EXPECT_EQ(scene.renderer.dropped().back(), std::to_string(ports[0]) + ":2");
    scene.renderer.holdAfter = SIZE_MAX;
    ASSERT_TRUE(eventually([&] { return scene.renderer.complete(); }));
    ASSERT_TRUE(eventually([&] { return scene.renderer.dropped().size() == 6; }));
    scene.client.stopDR();
    EXPECT_EQ(scene.log.count("Render host 127.0.0.1:" + std::to_string(ports[0]) +
                              " closed the connection before its part of the render was done"),
              1);
    expectTheReferenceImage("three_servers_one_killed");
    std::remove(cachedTexture(cacheRoot, hostPort).c_str());
}

// Client and server on this machine talk through the shared-memory channel, which exists only on
// a few fixed ports: the suite is skipped when its port is taken.
template <class Base>
class ThroughSharedMemory : public Base {
protected:
    // The other suite of the port may hold it for a session (CTest runs tests side by side): its
    // turn is waited for, within a bound far above a session's length.
    static void startHostWithChannel(const std::vector<std::string>& args,
                                     kxos::ChildProcess::EnvChanges env) {
        TNet::setUseIpcForTesting(1);
        env.emplace_back("ZELK_DR_CONTROLPORT", std::to_string(Base::kIpcPort));
        env.emplace_back("ZELK_RT_USE_IPC", "1");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            Base::startHost(args, env);
            if (Base::hostPort != 0 || Base::hostError.find("cannot listen") == std::string::npos ||
                std::chrono::steady_clock::now() > end)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    static void TearDownTestSuite() {
        Base::TearDownTestSuite();
        TNet::setUseIpcForTesting(-1);
    }
    void SetUp() override {
        if (Base::hostPort == 0 && Base::hostError.find("cannot listen") != std::string::npos)
            GTEST_SKIP() << "port " << Base::kIpcPort << " is taken: " << Base::hostError;
        Base::SetUp();
    }
    // The connection to the one server sends through a channel.
    template <class Client>
    void expectTheChannelInUse(Client& client) {
        const std::vector<HostEntry> entries = client.hosts();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_NE(client.connectionTable().find(entries[0].connection).sendChannel, nullptr);
        EXPECT_GT(processResources(Base::kIpcPort).sharedObjects, 0);
    }
    // Neither this process nor the server holds an object of the channel any more.
    void expectNoSharedObjectLeft() {
        ProcessResources after;
        EXPECT_TRUE(eventually([&] { return (after = processResources(Base::kIpcPort)).sharedObjects == 0; }))
            << after.text();
        const ProcessResources host = Base::settledHostResources();
        EXPECT_EQ(host.connections, 0);
        EXPECT_EQ(host.sharedObjects, 0) << host.text();
    }
};

class TwoProcessesThroughSharedMemory : public ThroughSharedMemory<TwoProcessesBase> {
protected:
    static void SetUpTestSuite() { startHostWithChannel({}, {}); }
};

TEST_F(TwoProcessesThroughSharedMemory, AWholeSessionRunsThroughTheChannelAndLeavesNoSharedObject) {
    EXPECT_EQ(hostPort, kIpcPort);
    renderer.holdFrames = true;
    ASSERT_EQ(client.startDR({server()}, 1, &log), 1);
    ASSERT_TRUE(eventually([&] { return log.anyEndsWith(": Scene loaded; starting render"); }));
    expectTheChannelInUse(client);
    renderer.holdFrames = false;
    ASSERT_TRUE(eventually([&] { return log.anyEndsWith(": Render completed"); }));
    EXPECT_EQ(renderer.received(), (std::vector<std::string>{"7:1:pixels of 1", "7:2:pixels of 2"}));
    ASSERT_TRUE(eventually([&] { return renderer.dropped().size() == 1; }));
    client.stopDR();
    SessionClient::TearDown();
    expectNoSharedObjectLeft();
}

class TwoProcessSceneThroughSharedMemory : public ThroughSharedMemory<TwoProcessScene> {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(writeTexture());
        startHostWithChannel({"--scene", "1"}, {{"XDG_CACHE_HOME", cacheRoot}});
    }
};

// The scene session through the channel: the scene stream, the texture as an asset, the buckets
// and their pixels all cross it, the frame equals the image rendered here, and the channel's
// objects are gone on both sides afterwards.
TEST_F(TwoProcessSceneThroughSharedMemory, TheFrameEqualsTheImageRenderedHereAndNoSharedObjectIsLeft) {
    EXPECT_EQ(hostPort, kIpcPort);
    scene.renderer.setScene(described);
    scene.renderer.holdAfter = 1;
    ASSERT_EQ(scene.client.startDR({server()}, 1, &scene.log), 1);
    ASSERT_TRUE(eventually([&] { return scene.renderer.finished() == 1; }));
    expectTheChannelInUse(scene.client);
    scene.renderer.holdAfter = SIZE_MAX;
    ASSERT_TRUE(eventually([&] { return scene.renderer.complete(); }));
    ASSERT_TRUE(eventually([&] { return scene.renderer.dropped().size() == 1; }));
    scene.client.stopDR();
    expectTheReferenceImage("through_the_channel");
    EXPECT_EQ(transfers(), 1);
    std::remove(cachedTexture(cacheRoot, hostPort).c_str());
    scene.stop();
    SessionClient::TearDown();
    expectNoSharedObjectLeft();
}

// A server killed during a frame: the client reports the drop and the waiting server takes over
// the frames, within the time it takes to connect to it.
class TwoProcessesOneKilled : public TwoProcessesBase {
protected:
    static void SetUpTestSuite() { startHost({}); }
};

TEST_F(TwoProcessesOneKilled, TheWaitingServerTakesOverTheFramesOfAKilledOne) {
    kxos::ChildProcess spare;
    std::string error;
    const int32_t sparePort = startServer(spare, {}, {}, error);
    ASSERT_GT(sparePort, 0) << error;
    renderer.holdFrames = true;
    ASSERT_EQ(client.startDR({server(), {HostAddress::fromPacked(0x7F000001u), sparePort}}, 1, &log), 1);
    ASSERT_TRUE(eventually([&] { return log.anyEndsWith(": Scene loaded; starting render"); }));
    EXPECT_EQ(log.count("Host 127.0.0.1:" + std::to_string(sparePort) + " added to waiting list"), 1);

    host->signal(SIGKILL);
    ASSERT_TRUE(eventually([&] { return !renderer.dropped().empty(); }));
    EXPECT_EQ(renderer.dropped(), std::vector<std::string>{std::to_string(hostPort) + ":2"});
    // The log says which server was lost, once.
    EXPECT_TRUE(eventually([&] {
        return log.count("Render host 127.0.0.1:" + std::to_string(hostPort) +
                         " closed the connection before its part of the render was done") == 1;
    }));
    EXPECT_TRUE(eventually(
        [&] { return log.count("Skipped host 127.0.0.1:" + std::to_string(sparePort) + " added") == 1; }));
    renderer.holdFrames = false;
    ASSERT_TRUE(eventually([&] { return renderer.received().size() == 2; }));
    EXPECT_EQ(renderer.received(), (std::vector<std::string>{"7:1:pixels of 1", "7:2:pixels of 2"}));
    EXPECT_TRUE(log.anyEndsWith(":" + std::to_string(sparePort) + ": Scene loaded; starting render"));
    // The spare, which ended the session after the last frame, was not lost.
    ASSERT_TRUE(eventually([&] { return renderer.dropped().size() == 2 && client.queuedCount() == 0; }));
    EXPECT_EQ(log.count("Render host 127.0.0.1:" + std::to_string(sparePort) +
                        " closed the connection before its part of the render was done"),
              0);
    client.stopDR();
    EXPECT_EQ(spare.finish(5000).exitCode, 0);
}

// The client in another process: this program again, running only the peer test below.
constexpr const char* kPeerServerVariable = "KX_DR_PEER_SERVER_PORT";

// The client's half of the test below, run in its own process: it starts a session on the
// server, says so, and keeps it open (no frame yet) until it is killed or its input closes.
TEST(TwoProcessesPeer, HoldsASessionOpen) {
    const char* port = std::getenv(kPeerServerVariable);
    if (port == nullptr) GTEST_SKIP() << "runs only as the client process of a two-process test";
    RunningClient peer;
    peer.renderer.holdFrames = true;
    ASSERT_TRUE(peer.started);
    ASSERT_EQ(peer.client.startDR({{HostAddress::fromPacked(0x7F000001u), std::atoi(port)}}, 1, &peer.log),
              1);
    ASSERT_TRUE(eventually([&] { return peer.log.anyEndsWith(": Scene loaded; starting render"); }));
    std::printf("in session\n");
    std::fflush(stdout);
    char c;
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
}

// The client's half of the test below: a session whose results it stops reading (the test
// stops the process); once it runs again it reports how its server was lost.
TEST(TwoProcessesPeer, ReportsItsServerLost) {
    const char* port = std::getenv(kPeerServerVariable);
    if (port == nullptr) GTEST_SKIP() << "runs only as the client process of a two-process test";
    RunningClient peer;
    ASSERT_TRUE(peer.started);
    ASSERT_EQ(peer.client.startDR({{HostAddress::fromPacked(0x7F000001u), std::atoi(port)}}, 1, &peer.log),
              1);
    ASSERT_TRUE(eventually([&] { return !peer.renderer.dropped().empty(); }));
    std::printf("lost %s\n", peer.renderer.dropped()[0].c_str());
    std::fflush(stdout);
    peer.client.stopDR();
}

std::mutex g_traceLock;
std::vector<std::string> g_traces;
void keepTrace(const char* text) {
    std::lock_guard<std::mutex> hold(g_traceLock);
    g_traces.emplace_back(text);
}
bool traced(const std::string& text) {
    std::lock_guard<std::mutex> hold(g_traceLock);
    return std::find(g_traces.begin(), g_traces.end(), text) != g_traces.end();
}

// A client killed in its session: the server aborts the session, announces itself again and
// takes the next client.
TEST_F(WholeSession, AClientKilledInItsSessionLeavesTheServerReadyForTheNext) {
    kxos::setDebugOutputSinkForTesting(keepTrace);
    kxos::ChildProcess peer;
    ASSERT_TRUE(peer.start("/proc/self/exe", {"peer", "--gtest_filter=TwoProcessesPeer.HoldsASessionOpen"},
                           {{kPeerServerVariable, std::to_string(port)}}));
    // Its test framework speaks first; its output ends should it fail.
    std::string line;
    while (line != "in session" && !peer.outputEnded()) line = peer.readLine();
    ASSERT_EQ(line, "in session") << peer.finish(5000).out;
    ASSERT_TRUE(server.session.active());
    peer.signal(SIGKILL);
    EXPECT_EQ(peer.finish(5000).exitCode, 128 + SIGKILL);
    EXPECT_TRUE(
        eventually([] { return traced("[RenderServer] Disconnect from host detected, aborting.\n"); }));
    EXPECT_TRUE(eventually([&] { return !server.session.active(); }));
    EXPECT_TRUE(
        eventually([&] { return serverLog.count("Broadcasting TM_SERVER_STARTED after render") >= 1; }));
    kxos::setDebugOutputSinkForTesting(nullptr);

    ASSERT_EQ(client.startDR({{HostAddress::fromPacked(0x7F000001u), port}}, 1, &log), 1);
    ASSERT_TRUE(eventually([&] { return log.anyEndsWith(": Render completed"); }));
    EXPECT_EQ(renderer.received(), (std::vector<std::string>{"7:1:pixels of 1", "7:2:pixels of 2"}));
}

// A server whose sends give up after a short time.
class WholeSessionWithShortSends : public WholeSession {
protected:
    WholeSessionWithShortSends() { sendTimeoutMs = 100; }
};

// A client stopped while the server sends it a frame's pixels: the send gives up after the send
// time-out and fails; the client, running again, finds its server lost.
TEST_F(WholeSessionWithShortSends, AStoppedClientMakesTheSendFailAfterTheTimeOut) {
    kxos::ChildProcess peer;
    std::atomic<bool> started{false};
    std::atomic<bool> resumed{false};
    std::atomic<bool> failed{false};
    std::atomic<int64_t> tookMs{0};
    RenderHook hook(serverRenderer, [&] {
        if (serverRenderer.frame != 1) return;
        // The peer's first frame needs it running; this orders its start before the signal.
        if (!eventually([&] { return started.load(); })) return;
        peer.signal(SIGSTOP);
        // Far more than the sockets hold: the send waits for a reader that does not read.
        const std::vector<uint8_t> pixels(32 << 20, 7);
        ThreadMessage unused;
        TsUtils::ErrorCode error;
        const auto start = std::chrono::steady_clock::now();
        server.sendMessageToClient(error, unused, TM_DATA_RESULT, 7 << 24 | 1, 0, 0, pixels.data(),
                                   uint32_t(pixels.size()), 0);
        tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        failed = error.isError();
        peer.signal(SIGCONT);
        resumed = true;
    });
    ASSERT_TRUE(peer.start("/proc/self/exe", {"peer", "--gtest_filter=TwoProcessesPeer.ReportsItsServerLost"},
                           {{kPeerServerVariable, std::to_string(port)}}));
    started = true;
    std::string line;
    while (line.rfind("lost ", 0) != 0 && !peer.outputEnded()) line = peer.readLine();
    // The hook's last use of the peer comes before the peer's end is taken.
    EXPECT_TRUE(eventually([&] { return resumed.load(); }));
    const kxos::ChildResult result = peer.finish(10000);
    hook.end();
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_TRUE(failed.load());
    EXPECT_GE(tookMs.load(), 80) << tookMs.load();  // it waited for the time-out; load only adds
    // The server shut the connection: the client saw its usable host end.
    EXPECT_EQ(line, "lost " + std::to_string(port) + ":2");
    EXPECT_TRUE(eventually([&] { return !server.session.active(); }));
}

// A server of another DR version is dropped as soon as its capabilities arrive, and refuses the
// session with a text of its own.
class TwoProcessesOfAnotherVersion : public TwoProcessesBase {
protected:
    static void SetUpTestSuite() { startHost({"--version", "60000"}); }
};

TEST_F(TwoProcessesOfAnotherVersion, TheServerIsDroppedWithTheVersionsNamed) {
    ASSERT_EQ(client.startDR({server()}, 1, &log), 1);
    EXPECT_TRUE(eventually([&] {
        return log.count("Server 127.0.0.1:" + std::to_string(hostPort) +
                         " is using a different Zelk version (60000). Client Zelk version is (50100). Server "
                         "will be disconnected!") == 1;
    }));
    ASSERT_TRUE(eventually([&] { return renderer.dropped().size() == 1; }));
    EXPECT_EQ(renderer.dropped()[0], std::to_string(hostPort) + ":3");
    EXPECT_TRUE(renderer.received().empty());
    EXPECT_EQ(client.activeCount(), 0);
}

// The texture of the client's scene travels once; in the next frame the cached copy is verified
// against the client's file (by modification time, and by content with method 2) and used.
TEST_F(WholeSession, AnAssetIsTransferredOnceAndThenServedFromTheCache) {
    const std::string root = ::testing::TempDir() + "/kx_asset_cache_" + std::to_string(getpid());
    setenv("XDG_CACHE_HOME", root.c_str(), 1);
    const std::string texture = ::testing::TempDir() + "/kx_client_wood_" + std::to_string(getpid()) + ".png";
    FILE* file = std::fopen(texture.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("wood texture", file);
    std::fclose(file);
    clientSequence.hasAssets = true;
    clientSequence.assets = {1, 1};
    renderer.sequence = &clientSequence;
    server.setControlPort(20204);
    std::vector<std::string> paths;
    std::vector<int> results;
    RenderHook hook(serverRenderer, [&] {
        std::string path = texture;
        results.push_back(receiveAsset(server, path, nullptr, 0, nullptr));
        paths.push_back(path);
    });
    for (const char* method : {"0", "2"}) {
        setenv("ZELK_ASSETS_VERIFICATION_METHOD", method, 1);
        ASSERT_EQ(client.startDR({{HostAddress::fromPacked(0x7F000001u), port}}, 1, &log), 1);
        ASSERT_TRUE(eventually([&] { return log.anyEndsWith(": Render completed"); }));
        ASSERT_TRUE(eventually([&] { return !server.session.active(); }));
        client.stopDR();
        std::lock_guard<std::mutex> hold(log.lock);
        log.lines.clear();
    }
    unsetenv("ZELK_ASSETS_VERIFICATION_METHOD");
    hook.end();
    ASSERT_EQ(results, (std::vector<int>{1, 1, 1, 1}));
    const std::string expected = root + "/zelk/assets/" + assetCacheName(20204, texture);
    for (const auto& path : paths) EXPECT_EQ(path, expected);
    EXPECT_EQ(kxos::fileContent(expected), "wood texture");
    // A client's scene data: readable by this user only.
    struct stat info {};
    ASSERT_EQ(stat(expected.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(serverLog.count("Asset was received"), 1);
    std::remove(expected.c_str());
    std::remove(texture.c_str());
    unsetenv("XDG_CACHE_HOME");
}

// A target on a drive or a share names no path here: refused, never made relative to the
// working folder.
TEST_F(WholeSession, AnAssetTargetOfAnotherMachineIsRefused) {
    clientSequence.hasAssets = true;
    clientSequence.assets = {1, 0};
    renderer.sequence = &clientSequence;
    std::vector<int> results;
    RenderHook hook(serverRenderer, [&] {
        std::string path = "/scene/wood.png";
        results.push_back(receiveAsset(server, path, "C:\\tex\\wood.png", 0, nullptr));
    });
    ASSERT_EQ(client.startDR({{HostAddress::fromPacked(0x7F000001u), port}}, 1, &log), 1);
    ASSERT_TRUE(eventually([&] { return log.anyEndsWith(": Render completed"); }));
    hook.end();
    EXPECT_EQ(results, (std::vector<int>{0, 0}));
    EXPECT_TRUE(serverLog.anyStartsWith("Error creating folder for cached asset C:\\tex\\wood.png : "));
    // The client is told why, once per request.
    EXPECT_EQ(log.count("Server 127.0.0.1:" + std::to_string(port) +
                        ": Error creating folder for cached asset C:\\tex\\wood.png : [receiveAsset] 3: "
                        "C:\\tex\\wood.png is not a path of this machine"),
              2);
    EXPECT_EQ(access("C:\\tex", F_OK), -1);
}

TEST(AssetCache, NamesCarryThePortTheDigestOfTheClientPathAndItsFileName) {
    // openssl dgst -md5 of the bytes C:\tex\wood.png
    EXPECT_EQ(assetCacheName(20204, "C:\\tex\\wood.png"), "20204_6ff2950f11587ae23054e9a87c6af00a_wood.png");
    std::string local;
    EXPECT_TRUE(assetLocalPath("/cache", 20204, "/a/b.png", "/abs/t.png", local));
    EXPECT_EQ(local, "/abs/t.png");
    EXPECT_TRUE(assetLocalPath("/cache", 7, "/a/b.png", "sub/t.png", local));
    EXPECT_EQ(local, "/cache/00007/sub/t.png");
    for (const char* foreign : {"C:\\t.png", "\\\\host\\share\\t.png"})
        EXPECT_FALSE(assetLocalPath("/cache", 7, "/a/b.png", foreign, local)) << foreign;
}

}  // namespace client_tests
}  // namespace zdr
