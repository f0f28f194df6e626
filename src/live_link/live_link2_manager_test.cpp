#include "src/live_link/live_link2_manager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/loopback_pair_for_tests.h"
#include "platform/os/wait_until_for_tests.h"
#include "platform/os/watchdog_for_tests.h"
#include "platform/zelk/change_buffer.h"
#include "platform/zelk/distributed_renderer.h"
#include "platform/zelk/zelk_dr1_api.h"
#include "platform/zelk/zelk_scene.h"
#include "protobuf_messages/livelink.pb.h"
#include "sdkutils/base/plugin_manager.h"
#include "sdkutils/log/log.h"
#include "src/live_link/live_link_plugin_renderer.h"
#include "src/live_link/live_link_receiver_test.h"
#include "src/live_link/live_link_routes.h"
#include "src/live_link/live_link_servers.h"
#include "src/scene/scene_object_operations.h"
#include "utils/live_link_utils/livelink_messages.h"
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"
#include "utils/morvek_networking/include/morvek_networking/pump.h"
#include "utils/morvek_networking/include/morvek_networking/pump_clientside.h"

using namespace nebx;
using namespace Morvek;
using Morvek::LiveLink::MessagePtr;

namespace {

// A port nothing listens on now, from the system's free range.
int freePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

std::string run(const std::string& command) { return kxos::commandOutput(command); }

using kxos::waitUntil;

struct CapturedLog {
    std::mutex lock;
    std::vector<std::string> lines;
    kestrix::LogHandler handler{[](int, const char* text, void* user) {
                                    auto* self = static_cast<CapturedLog*>(user);
                                    std::lock_guard<std::mutex> hold(self->lock);
                                    self->lines.emplace_back(text);
                                },
                                this};
    bool has(const std::string& part) {
        std::lock_guard<std::mutex> hold(lock);
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// A second-protocol client over the library's pump client side.
struct Client {
    static Message* factory(PumpSession*, void*, const MessageCode* code) {
        return LiveLink::createLiveLinkMessage(code->code);
    }
    bool connect(int port, const char* query = "?service=livelink&proto=200") {
        PumpConnectInfo info;
        info.serverHost = "127.0.0.1";
        info.serverPort = port;
        info.endpoint = "/dr2/livelink/";
        PumpCallbacks callbacks;
        callbacks.messageFactory = factory;
        Err err;
        return PumpSession::NewClientSide(err, info, &callbacks, nullptr, session, nullptr) &&
               session->connectToServer(err, nullptr, query) && session->waitConnectDone();
    }
    // Sends the message with a change buffer as the attachment; the conversation it opened.
    ConversationID send(Message* message, ConversationID convID, AttachmentID id = 0,
                        const std::string& bytes = {}) {
        Err err;
        ConversationID opened = 0;
        EXPECT_TRUE(trySend(err, message, convID, id, bytes, opened)) << err.getErrMsg();
        return opened;
    }
    // The same for an attempt that may meet a session the server is closing.
    bool trySend(Err& err, Message* message, ConversationID convID, AttachmentID id, const std::string& bytes,
                 ConversationID& opened) {
        if (!message->priority) message->priority = 3;
        if (id) {
            Buffer data;
            data.append(bytes.data(), bytes.size());
            EXPECT_TRUE(message->addMemAttachment(err, id, data)) << err.getErrMsg();
        }
        SendMessageOptions options;
        options.flags = SendMessageOptions::OwnsMessage;
        options.convID = convID;
        options.message = message;
        if (!session->send(err, options)) return false;
        opened = ConversationID(options.assignedId & 0xFFFFFFFFu);
        return true;
    }
    // The next message of the conversation (0: freestanding), within a bounded wait.
    Message* receive(ConversationID convID, int ms = 5000) {
        Message* got = nullptr;
        waitUntil(
            [&] {
                ReceiveMessageOptions options;
                options.convID = convID;
                Err err;
                if (session->receive(err, options)) got = options.message;
                return got != nullptr;
            },
            ms);
        return got;
    }
    ~Client() {
        if (session) session->abort();
    }
    PumpSessionRef session;
};

// The networking library, the receiver over its mirror and a capturing log.
class LiveLinkNetwork : public nebx::testing::MirrorAndReceiver {
protected:
    // The library once for the process; it ends with it.
    static void SetUpTestSuite() {
        PlugshellsTypesTest::SetUpTestSuite();
        static const bool started = [] {
            Err err;
            Networking::NetworkingContext& net = *getMorvekNetworkingContext();
            const bool ok = net.initializeProcess(err) && net.establishClientRequestPool(err, 2);
            EXPECT_TRUE(ok) << err.getErrMsg();
            return ok;
        }();
        ASSERT_TRUE(started);
    }
    static std::string downstream(int at, const std::string& query) {
        return run("curl -s -m 10 -i 'http://127.0.0.1:" + std::to_string(at) + "/dr2/livelink/downstream" +
                   query + "'");
    }
    // A buffer that makes one Node plugin, with the given end index.
    std::string nodeBuffer(uint64_t id, int64_t end) {
        TsUtils::ChangeBufferWriter w;
        w.newPlugin(manager->findPluginDesc("Node")->getTypeID(), id, "n");
        return w.take(end);
    }
    bool applied(int64_t end) {
        return waitUntil([&] {
            std::lock_guard<TamiroZelkDistributedRenderer> hold(*receiver);
            return receiver->endIndex() == end;
        });
    }

    CapturedLog log;
};

class LiveLink2 : public LiveLinkNetwork {
protected:
    void SetUp() override {
        LiveLinkNetwork::SetUp();
        if (HasFatalFailure()) return;
        server = std::make_unique<LiveLink2Manager>(receiver.get(), log.handler);
        Err err;
        for (int attempt = 0; attempt < 10 && !port; ++attempt) {
            const int p = freePort();
            err = Err();
            if (server->start(err, p)) port = p;
        }
        ASSERT_NE(port, 0) << err.getErrMsg();
        EXPECT_EQ(server->secondPort(), port);
    }
    void TearDown() override {
        if (server) server->destroy();
        server.reset();
        LiveLinkNetwork::TearDown();
    }
    std::string downstream(const std::string& query) { return LiveLinkNetwork::downstream(port, query); }

    std::unique_ptr<LiveLink2Manager> server;
    int port = 0;
};

}  // namespace

TEST_F(LiveLink2, DownstreamRefusalsCarryTheirTextsAndStatuses) {
    struct Case {
        const char* query;
        const char* status;
        const char* body;
        const char* logged;
    } cases[] = {
        {"?service=x&proto=200", "403",
         "you asked for a \"x\", but we are running a different type a of service",
         "requested incorrect service x"},
        {"?service=livelink&proto=201", "403", "client requested DR protocol v201, we support v200",
         "requested livelink protocol v201, we support v200"},
        {"?service=livelink&proto=abc", "403", "client requested DR protocol v-1, we support v200",
         "requested livelink protocol v-1"},
        {"?service=livelink", "403", "Pump connection refused", "missing required URL parameters"},
        {"?Service=livelink&proto=200", "403", "Pump connection refused", "missing required URL parameters"},
        {"", "403", "Pump connection refused", "Refusing service to 127.0.0.1"},
    };
    for (const Case& c : cases) {
        const std::string reply = downstream(c.query);
        EXPECT_EQ(reply.rfind(std::string("HTTP/1.1 ") + c.status, 0), 0u) << c.query << "\n" << reply;
        EXPECT_NE(reply.find("X-MorvekGroup-Explicit-Refuse-Pump-Connection: 1"), std::string::npos)
            << c.query;
        EXPECT_EQ(reply.substr(reply.size() - std::strlen(c.body)), c.body) << c.query;
        EXPECT_TRUE(log.has(c.logged)) << c.query;
    }
    EXPECT_FALSE(server->isSessionActive());
}

TEST_F(LiveLink2, TheJobIsAppliedAndAnsweredInItsConversationAndASecondClientIsBusy) {
    Client host;
    ASSERT_TRUE(host.connect(port));
    const ConversationID job = host.send(new LiveLink::BeginLiveLinkJob, ConvID_Start,
                                         LiveLink::kMainSceneAttachment, nodeBuffer(10, 1));
    ASSERT_NE(job, 0u);
    MessagePtr reply(host.receive(job));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, LiveLink::kJobAcceptedByLiveLinkServer);
    EXPECT_EQ(reply->priority, 4);
    EXPECT_TRUE(applied(1));
    EXPECT_TRUE(server->isSessionActive());
    {
        std::lock_guard<TamiroZelkDistributedRenderer> hold(*receiver);
        EXPECT_TRUE(receiver->active());
    }

    // Frames: without scene changes the attachment is never read; with them it is applied.
    auto* quiet = new LiveLink::ClientBeginFrame;
    host.send(quiet, job, LiveLink::kFrameChangesAttachment, nodeBuffer(11, 5));
    auto* frame = new LiveLink::ClientBeginFrame;
    frame->payload().set_has_scene_changes(true);
    host.send(frame, job, LiveLink::kFrameChangesAttachment, nodeBuffer(12, 2));
    EXPECT_TRUE(applied(2));
    {
        std::lock_guard<TamiroZelkDistributedRenderer> hold(*receiver);
        EXPECT_EQ(mirror->getZelkScene()->findPlugin(11), nullptr);
        EXPECT_NE(mirror->getZelkScene()->findPlugin(12), nullptr);
    }
    host.send(new LiveLink::ReceiveSceneUpdateFromClient, job, LiveLink::kSceneUpdateAttachment,
              nodeBuffer(13, 3));
    EXPECT_TRUE(applied(3));

    const std::string busy = downstream("?service=livelink&proto=200");
    EXPECT_EQ(busy.rfind("HTTP/1.1 200", 0), 0u) << busy;
    EXPECT_NE(busy.find("X-MorvekGroup-Explicit-Refuse-Pump-Connection: 1"), std::string::npos);
    EXPECT_EQ(busy.find("chunked"), std::string::npos);
    EXPECT_EQ(busy.substr(busy.size() - 25), "MVR_REJECTED_BECAUSE_BUSY");
    EXPECT_TRUE(log.has("] denied service because we were busy"));

    // The viewport's move goes back freestanding.
    const float at[3] = {1.f, 2.f, 3.f};
    EXPECT_FALSE(server->sendObjectManipulation("", at));
    EXPECT_FALSE(server->sendObjectManipulation(nullptr, at));
    EXPECT_TRUE(server->sendObjectManipulation("cube", at));
    MessagePtr move(host.receive(0));
    ASSERT_TRUE(move);
    EXPECT_EQ(move->code, LiveLink::kObjectManipulation);
    EXPECT_EQ(move->priority, 4);
}

// The viewport's moves go back while the peer's messages come in: the pump calls back under
// its own lock into handlers that take the sessions lock, so a move is never sent holding it.
TEST_F(LiveLink2, MovesGoBackWhileThePeersMessagesComeIn) {
    // A deadlock between the two directions fails here, naming them.
    kxos::TestWatchdog watchdog(60, "moves sent back while the peer's messages come in");
    Client host;
    ASSERT_TRUE(host.connect(port));
    const ConversationID job = host.send(new LiveLink::BeginLiveLinkJob, ConvID_Start,
                                         LiveLink::kMainSceneAttachment, nodeBuffer(10, 1));
    ASSERT_NE(job, 0u);
    EXPECT_TRUE(applied(1));
    constexpr int kEach = 3000;
    std::atomic<int> peerSent{0};
    std::thread peer([&] {
        for (int i = 0; i < kEach; ++i) {
            Err err;
            ConversationID opened = 0;
            if (!host.trySend(err, LiveLink::newObjectManipulation("peer", 0.f, 0.f, float(i)), 0, 0, {},
                              opened))
                return;
            ++peerSent;
        }
    });
    const float at[3] = {1.f, 2.f, 3.f};
    int moved = 0;
    for (int i = 0; i < kEach; ++i) moved += server->sendObjectManipulation("cube", at) ? 1 : 0;
    peer.join();
    EXPECT_EQ(peerSent.load(), kEach);
    EXPECT_EQ(moved, kEach);
    int arrived = 0;
    while (MessagePtr move{host.receive(0, 5000)}) {
        EXPECT_EQ(move->code, LiveLink::kObjectManipulation);
        if (++arrived == kEach) break;
    }
    EXPECT_EQ(arrived, kEach);
}

// The peer written from the wire format alone, linking nothing of ours: the refusals, the busy
// refusal, the job and its reply in its conversation, and the moves' bytes as it encodes them.
TEST_F(LiveLink2, AnIndependentPeerIsRefusedServedAndGetsTheMovesBytes) {
    std::string hex;
    for (const unsigned char c : nodeBuffer(30, 4)) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    kxos::ChildProcess peer;
    ASSERT_TRUE(peer.start("/usr/bin/env",
                           {"env", "python3", KESTRIX_PUMP_WIRE_PEER, "--session", "livelink", "--prefix",
                            "/dr2/livelink/", "--port", std::to_string(port), "--attachment-hex", hex}));
    ASSERT_EQ(peer.readLine(), "accepted");
    EXPECT_TRUE(applied(4));
    const float zero[3] = {0.f, 0.f, 0.f};
    const float odd[3] = {-0.f, std::nanf(""), 1.5f};
    EXPECT_TRUE(server->sendObjectManipulation("cube", zero));
    EXPECT_TRUE(server->sendObjectManipulation("cube", odd));
    const kxos::ChildResult end = peer.finish(20000);
    EXPECT_EQ(end.out, "OK\n") << end.err;
    EXPECT_EQ(end.exitCode, 0);
}

TEST_F(LiveLink2, AJobWithoutItsSceneClosesTheSessionAndTheNextClientIsServed) {
    {
        Client host;
        ASSERT_TRUE(host.connect(port));
        const ConversationID job = host.send(new LiveLink::BeginLiveLinkJob, ConvID_Start);
        EXPECT_TRUE(waitUntil([&] { return log.has("LiveLink2 session error: "); }));
        EXPECT_EQ(MessagePtr(host.receive(job, 50)), nullptr);  // no reply
        EXPECT_TRUE(waitUntil([&] { return !server->isSessionActive(); }));
    }
    // Served once the pump has destroyed the first session.
    Client next;
    bool served = waitUntil([&] {
        Client attempt;
        if (!attempt.connect(port)) return false;
        const ConversationID job = attempt.send(new LiveLink::BeginLiveLinkJob, ConvID_Start,
                                                LiveLink::kMainSceneAttachment, nodeBuffer(20, 7));
        return MessagePtr(attempt.receive(job, 500)) != nullptr;
    });
    EXPECT_TRUE(served);
    EXPECT_TRUE(applied(7));
}

// A host that comes while the last session's thread is still ending is answered busy until that
// thread has given the receiver back: served at once, its session found the receiver still held
// and left it, and the ending session then released it under the new one, which ran inactive.
TEST_F(LiveLink2, TheNextHostIsBusyUntilTheEndingSessionHasGivenTheReceiverBack) {
    // Static: an ending session may still be in the hook as the test unwinds.
    static struct Hold {
        std::mutex lock;
        std::condition_variable changed;
        bool reached = false, released = false;
        void release() {
            std::lock_guard<std::mutex> l(lock);
            released = true;
            changed.notify_all();
        }
    } hold;
    hold.reached = hold.released = false;
    server->setSessionEndingHook(
        [](void* user) {
            auto& h = *static_cast<Hold*>(user);
            std::unique_lock<std::mutex> l(h.lock);
            h.reached = true;
            h.changed.notify_all();
            h.changed.wait_for(l, std::chrono::seconds(60), [&] { return h.released; });
        },
        &hold);
    struct Unhook {
        LiveLink2Manager& server;
        ~Unhook() {
            hold.release();
            server.setSessionEndingHook(nullptr, nullptr);
        }
    } unhook{*server};

    {
        Client first;
        ASSERT_TRUE(first.connect(port));
        const ConversationID job = first.send(new LiveLink::BeginLiveLinkJob, ConvID_Start,
                                              LiveLink::kMainSceneAttachment, nodeBuffer(30, 1));
        ASSERT_TRUE(MessagePtr(first.receive(job)));
        EXPECT_TRUE(server->isSessionActive());
    }
    {
        std::unique_lock<std::mutex> l(hold.lock);
        ASSERT_TRUE(hold.changed.wait_for(l, std::chrono::seconds(30), [] { return hold.reached; }));
    }
    // The pump is gone and the worker has the session's end in hand; it used to let the session
    // go before joining its thread, and the next host was served within a moment.
    const bool servedWhileEnding = waitUntil(
        [&] {
            return downstream("?service=livelink&proto=200").find("MVR_REJECTED_BECAUSE_BUSY") ==
                   std::string::npos;
        },
        1500);
    EXPECT_FALSE(servedWhileEnding);
    hold.release();

    Client next;
    const bool served = waitUntil([&] {
        Client attempt;
        if (!attempt.connect(port)) return false;
        // A host that came a moment too early is refused busy as its pump opens.
        Err err;
        ConversationID job = 0;
        if (!attempt.trySend(err, new LiveLink::BeginLiveLinkJob, ConvID_Start,
                             LiveLink::kMainSceneAttachment, nodeBuffer(31, 2), job) ||
            !MessagePtr(attempt.receive(job, 500)))
            return false;
        next.session = attempt.session;
        attempt.session.reset();
        return true;
    });
    ASSERT_TRUE(served);
    EXPECT_TRUE(applied(2));
    EXPECT_TRUE(server->isSessionActive());
    std::lock_guard<TamiroZelkDistributedRenderer> held(*receiver);
    EXPECT_TRUE(receiver->active());
}

// A host that connects and sends nothing is ended after the first-message wait, so the next
// host gets in; a host whose job is under way is never timed, however long it stays silent.
TEST_F(LiveLink2, ASilentPeerIsEndedAndAnIdleHostIsKept) {
    server->setFirstMessageWaitMs(300);
    {
        Client silent;
        ASSERT_TRUE(silent.connect(port));
        EXPECT_TRUE(
            waitUntil([&] { return log.has("] ended the session: the host sent nothing in 1 seconds"); }));
        EXPECT_TRUE(waitUntil([&] { return !server->isSessionActive(); }));
    }
    // Served once the pump has destroyed the silent session. A loaded machine may take longer
    // than the short wait between connecting and the first message: the wait is long until the
    // host has been heard from, then short again.
    server->setFirstMessageWaitMs(60000);
    std::unique_ptr<Client> served;
    ConversationID job = 0;
    // A connection that meets the silent session still closing is dropped: the next one is served.
    ASSERT_TRUE(waitUntil([&] {
        served = std::make_unique<Client>();
        Err err;
        return served->connect(port) &&
               served->trySend(err, new LiveLink::BeginLiveLinkJob, ConvID_Start,
                               LiveLink::kMainSceneAttachment, nodeBuffer(40, 1), job) &&
               MessagePtr(served->receive(job, 2000)) != nullptr;
    }));
    Client& host = *served;
    EXPECT_TRUE(applied(1));
    server->setFirstMessageWaitMs(300);
    // The host waits for its user well past the wait; time passing, not a bound checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_TRUE(server->isSessionActive());
    auto* frame = new LiveLink::ClientBeginFrame;
    frame->payload().set_has_scene_changes(true);
    host.send(frame, job, LiveLink::kFrameChangesAttachment, nodeBuffer(41, 2));
    EXPECT_TRUE(applied(2));
    const std::string busy = downstream("?service=livelink&proto=200");
    EXPECT_EQ(busy.substr(busy.size() - 25), "MVR_REJECTED_BECAUSE_BUSY");
}

TEST_F(LiveLink2, AFailedStartLeavesNothingBehindAndPortsOutsideTheRangeAreRefused) {
    LiveLink2Manager second(receiver.get(), log.handler);
    Err taken;
    EXPECT_FALSE(second.start(taken, port));  // the first server holds it
    EXPECT_EQ(second.secondPort(), 0);
    for (int bad : {0, -1, 65536}) {
        Err err;
        EXPECT_FALSE(second.start(err, bad)) << bad;
        EXPECT_EQ(err.getCode(), ErrCode::kInvalidPort) << bad;
    }
    server->destroy();
    EXPECT_EQ(server->secondPort(), 0);
    Err err;
    EXPECT_TRUE(second.start(err, port)) << err.getErrMsg();
    second.destroy();
    EXPECT_TRUE(server->start(err, port)) << err.getErrMsg();
}

namespace {

// Both servers through their holder, the transport plug-in loaded from the build, the log
// captured from the global sink.
class LiveLinkHolder : public LiveLinkNetwork {
protected:
    void SetUp() override {
        LiveLinkNetwork::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_FALSE(TsUtils::loadDR1LibEx(KESTRIX_DR1_PLUGIN_DIR).isError());
        previous = kestrix::setLogHandler(log.handler);
        servers = std::make_unique<LiveLinkServers>(manager);
    }
    void TearDown() override {
        if (servers) servers->stopLiveLinkServers();
        servers.reset();
        kestrix::setLogHandler(previous);
        LiveLinkNetwork::TearDown();
    }
    // A port P with P and P + 1 free now.
    static int freePair() { return kxos::freeLoopbackPortAndNextForTests(); }
    // A socket bound to the port on the loopback address, -1 when the port is taken.
    static int boundTo(int port) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
        close(s);
        return -1;
    }
    static bool canBind(int port) {
        const int s = boundTo(port);
        if (s >= 0) close(s);
        return s >= 0;
    }
    int state() {
        std::lock_guard<TamiroZelkDistributedRenderer> hold(servers->receiver());
        return servers->connectionState();
    }
    static bool listening(int port) { return downstream(port, "").rfind("HTTP/1.1 403", 0) == 0; }
    size_t count(const std::string& part) {
        std::lock_guard<std::mutex> hold(log.lock);
        size_t n = 0;
        for (const std::string& l : log.lines) n += l.find(part) != std::string::npos;
        return n;
    }

    kestrix::LogHandler previous;
    std::unique_ptr<LiveLinkServers> servers;
};

}  // namespace

TEST_F(LiveLinkHolder, StartsRestartsOnANewPortAndStops) {
    const int p = freePair();
    ASSERT_NE(p, 0);
    EXPECT_EQ(state(), 0);
    servers->startLiveLinkServers(p);
    EXPECT_EQ(count("Started live link server on port " + std::to_string(p)), 1u);
    EXPECT_EQ(count("Started live link 2 server on port " + std::to_string(p + 1)), 1u);
    EXPECT_EQ(count("Live link servers listen on the loopback address only"), 1u);
    EXPECT_EQ(count("Error starting"), 0u);  // a second server that shares no port is no error
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(servers->shownPort(), p);
    EXPECT_TRUE(listening(p + 1));

    servers->startLiveLinkServers(p);  // the same port: nothing happens
    EXPECT_EQ(count("Started live link 2 server"), 1u);

    const int q = freePair();
    ASSERT_NE(q, 0);
    servers->startLiveLinkServers(q);
    EXPECT_EQ(count("Started live link 2 server on port " + std::to_string(q + 1)), 1u);
    EXPECT_EQ(servers->secondServer().secondPort(), q + 1);
    EXPECT_FALSE(listening(p + 1));
    EXPECT_TRUE(listening(q + 1));

    servers->stopLiveLinkServers();
    EXPECT_EQ(state(), 0);
    EXPECT_FALSE(listening(q + 1));
    EXPECT_EQ(servers->secondServer().secondPort(), 0);
}

// The first protocol's server asks the renderer it renders through for these two interfaces;
// the live-link one makes it keep polling a client that has no changes yet.
TEST_F(LiveLinkHolder, ThePluginRendererAnswersItsInterfacesAndKeepsTheServerPolling) {
    TsUtils::ZelkPluginRenderer& renderer = servers->pluginRenderer();
    EXPECT_EQ(nebx::kLiveLinkInterfaceID, 137859506177ull);
    struct Case {
        uint64_t id;
        const char* name;
    };
    for (const Case c :
         {Case{2009100802, "EXT_PLUGIN_RENDERER"}, Case{0x2019112001, "EXT_LIVE_LINK_INTERFACE"}}) {
        TsUtils::PluginInterface* i = renderer.newInterface(c.id);
        ASSERT_NE(i, nullptr) << c.name;
        EXPECT_EQ(i->getInterfaceID(), c.id);
        EXPECT_STREQ(i->getInterfaceName(), c.name);
        EXPECT_EQ(i->getPlugin(), &renderer) << c.name;
    }
    EXPECT_EQ(renderer.newInterface(TsUtils::kDistributedRendererSetActiveInterfaceID), nullptr);
    auto* polling = static_cast<TsUtils::RendererPollingInterface*>(renderer.newInterface(0x2019112001));
    EXPECT_EQ(polling->keepPolling(), 1);

    // Before it is initialised the value is 0, so a server would not poll.
    TamiroZelkPluginRenderer fresh;
    auto* early = static_cast<TsUtils::RendererPollingInterface*>(fresh.newInterface(0x2019112001));
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(early->keepPolling(), 0);
    EXPECT_FALSE(fresh.init(nullptr));
    EXPECT_EQ(fresh.liveLinkValue(), 0);
    EXPECT_TRUE(fresh.init(manager));
    EXPECT_EQ(early->keepPolling(), 1);
}

TEST_F(LiveLinkHolder, TheHighestPortLeavesNoRoomForTheSecondServer) {
    if (!canBind(65535)) GTEST_SKIP() << "port 65535 is taken on this machine";
    servers->startLiveLinkServers(65535);
    EXPECT_EQ(count("Error starting live link 2 server: "), 1u);
    EXPECT_EQ(count("Started live link 2 server"), 0u);
    EXPECT_EQ(servers->secondServer().secondPort(), 0);
}

TEST_F(LiveLinkHolder, TakenPortsAreLoggedAndLeaveNoServerRunning) {
    const int p = freePair();
    ASSERT_NE(p, 0);
    // Another process's listeners on both ports.
    std::vector<int> held;
    for (int port : {p, p + 1}) {
        const int s = boundTo(port);
        ASSERT_GE(s, 0);
        held.push_back(s);
        ASSERT_EQ(listen(s, 1), 0);
    }
    servers->startLiveLinkServers(p);
    for (int s : held) close(s);
    EXPECT_EQ(count("Error starting live link server: "), 1u);
    EXPECT_EQ(count("Error starting live link 2 server: "), 1u);
    EXPECT_EQ(state(), 0);
    // The plug-in's server and its threads are gone, so the process can end.
    TsUtils::ZelkDR1API* api = TsUtils::dr1Api();
    EXPECT_TRUE(api == nullptr || api->isServerRunning() == 0);

    const int q = freePair();
    ASSERT_NE(q, 0);
    servers->startLiveLinkServers(q);
    EXPECT_EQ(count("Started live link server on port " + std::to_string(q)), 1u);
    EXPECT_EQ(state(), 1);
}

// Only the first port taken: the second server serves alone, and the log names its port alone
// where it said both listened.
TEST_F(LiveLinkHolder, ASecondServerThatStartsAloneIsLoggedAsTheOnlyOne) {
    const int p = freePair();
    ASSERT_NE(p, 0);
    const int held = boundTo(p);
    ASSERT_GE(held, 0);
    ASSERT_EQ(listen(held, 1), 0);
    servers->startLiveLinkServers(p);
    close(held);
    EXPECT_EQ(count("Error starting live link server: "), 1u);
    EXPECT_EQ(count("Started live link 2 server on port " + std::to_string(p + 1)), 1u);
    EXPECT_EQ(count("Live link servers listen on the loopback address only (port " + std::to_string(p + 1) +
                    " only)"),
              1u);
    EXPECT_EQ(count("(ports "), 0u);
    EXPECT_EQ(state(), 1);
    EXPECT_TRUE(listening(p + 1));
}

// A move to other ports (the menu's Change Port) tears both servers down first: what fails to
// start there no longer runs on the old ports, and the readings say so rather than the old port.
TEST_F(LiveLinkHolder, AMoveToTakenPortsReadsAsWhatStartedThere) {
    const int p = freePair();
    ASSERT_NE(p, 0);
    servers->startLiveLinkServers(p);
    ASSERT_EQ(state(), 1);
    const struct {
        const char* what;
        bool secondTaken;
        int state;
    } cases[] = {{"the first port taken", false, 1}, {"both ports taken", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int q = freePair();
        ASSERT_NE(q, 0);
        std::vector<int> held;
        for (int port : c.secondTaken ? std::vector<int>{q, q + 1} : std::vector<int>{q}) {
            held.push_back(boundTo(port));
            ASSERT_GE(held.back(), 0);
            ASSERT_EQ(listen(held.back(), 1), 0);
        }
        servers->startLiveLinkServers(q);
        for (int s : held) close(s);
        EXPECT_EQ(servers->state().port, 0);
        EXPECT_EQ(state(), c.state);
        EXPECT_FALSE(listening(p + 1));
        EXPECT_EQ(listening(q + 1), !c.secondTaken);
    }
}

TEST_F(LiveLinkHolder, AConnectedClientKeepsItsServersAndShowsTheSecondPort) {
    const int p = freePair();
    ASSERT_NE(p, 0);
    servers->startLiveLinkServers(p);
    Client host;
    ASSERT_TRUE(host.connect(p + 1));
    ASSERT_TRUE(waitUntil([&] { return state() == 3; }));
    EXPECT_EQ(servers->shownPort(), p + 1);
    // The viewport's move reaches the host with the object's name and position.
    ObjectMoveSender& moves = servers->moveSender();
    EXPECT_TRUE(moves.serverRunning());
    const float at[3] = {1.5f, -2.f, 0.f};
    EXPECT_TRUE(moves.sendObjectMoved("cube", at));
    MessagePtr moved(host.receive(0));
    auto* manipulation = dynamic_cast<LiveLink::ObjectManipulation*>(moved.get());
    ASSERT_NE(manipulation, nullptr);
    EXPECT_EQ(manipulation->payload().name(), "cube");
    EXPECT_FLOAT_EQ(manipulation->payload().position().x(), 1.5f);
    EXPECT_FLOAT_EQ(manipulation->payload().position().y(), -2.f);
    EXPECT_FLOAT_EQ(manipulation->payload().position().z(), 0.f);
    const int q = freePair();
    servers->startLiveLinkServers(q);
    servers->stopLiveLinkServers();
    EXPECT_EQ(servers->secondServer().secondPort(), p + 1);
    EXPECT_EQ(state(), 3);
}

// A host of the first protocol that comes while a second-protocol host is served is answered
// busy, and fails so: its session activated the receiver the servers share again and cleared the served
// host's scene for its own, and the served host's edits then changed the newcomer's scene.
TEST_F(LiveLinkHolder, AFirstProtocolHostIsAnsweredBusyWhileASecondProtocolHostIsServed) {
    const int p = freePair();
    ASSERT_NE(p, 0);
    servers->startLiveLinkServers(p);
    Client host;
    ASSERT_TRUE(host.connect(p + 1));
    const ConversationID job = host.send(new LiveLink::BeginLiveLinkJob, ConvID_Start,
                                         LiveLink::kMainSceneAttachment, nodeBuffer(10, 1));
    MessagePtr reply(host.receive(job));
    ASSERT_TRUE(reply);
    ASSERT_TRUE(waitUntil([&] { return state() == 3; }));

    // The host's texts, on its standard error, read with its answers.
    kxos::ChildProcess first;
    const std::string command = std::string("exec '") + KESTRIX_DR_HOST + "' --tsscene '" +
                                KESTRIX_SAMPLES_DIR + "/render_sample.tsscene' --types '" +
                                PLUGSHELLS_MODULE + "' --plugins '" + KESTRIX_DR1_PLUGIN_DIR + "' --port " +
                                std::to_string(p) + " 2>&1";
    ASSERT_TRUE(first.start("/bin/sh", {"sh", "-c", command}, {{"ZELK_DR_SUBNET", "127.0.0.1"}}));
    std::string line, seen;
    // Until either answer, or the end of its output (a blank line is no end).
    while (!first.outputEnded()) {
        line = first.readLine();
        seen += line + "\n";
        if (line.find("is currently busy") != std::string::npos ||
            line.find("Starting frame") != std::string::npos)
            break;
    }
    EXPECT_NE(line.find("is currently busy"), std::string::npos) << seen;
    EXPECT_EQ(state(), 3);
    {
        std::lock_guard<TamiroZelkDistributedRenderer> hold(servers->receiver());
        EXPECT_NE(servers->receiver().mirror().findPlugin(10), nullptr);
        EXPECT_EQ(servers->receiver().mirror().findPlugin("cube@node"), nullptr);
        EXPECT_EQ(servers->receiver().endIndex(), 1);
    }
    // Refused, its scene reached no receiver: it ends with that error, not done.
    first.writeInput("stop\n");
    const kxos::ChildResult end = first.finish(20000);
    EXPECT_NE(end.out.find("error the server on 127.0.0.1:" + std::to_string(p) +
                           " refused the session: it is busy with another client\n"),
              std::string::npos)
        << end.out;
    EXPECT_EQ(end.out.find("done"), std::string::npos) << end.out;
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_EQ(state(), 3);
}

// Hosts connect while the GUI thread restarts the servers: the connect may reach the receiver
// while a restart stops the server it came through, and every restart must still end.
TEST_F(LiveLinkHolder, RestartsWhileHostsConnectAlwaysEnd) {
    const int p = freePair(), q = freePair();
    ASSERT_TRUE(p && q && p != q);
    servers->startLiveLinkServers(p);
    std::atomic<bool> done{false};
    std::thread hosts([&] {
        for (int i = 0; i < 20 && !done; ++i) {
            Client host;
            host.connect(i % 2 ? q + 1 : p + 1);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        servers->startLiveLinkServers(i % 2 ? p : q);
        // A connected host holds its servers; it goes when the host thread ends.
    }
    done = true;
    hosts.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

namespace {

// The routes of another server of this process that listens on its port with a socket of its
// own, gives the socket up when asked and binds it again: each request it answers names what
// it saw.
class ListeningRoutes final : public LiveLinkExtraRoutes {
public:
    explicit ListeningRoutes(int port, bool bindNow = true) : m_port(port) {
        if (bindNow) listenAgain();
    }
    ~ListeningRoutes() override {
        if (m_socket >= 0) close(m_socket);
    }
    int routesPort() override { return m_port; }
    Reply answerRoute(const Request& in) override {
        Reply reply;
        reply.status = in.path == "/ping" ? 200 : 404;
        reply.body = in.method + " " + in.path + (in.loopbackPeer ? " loopback" : " remote") +
                     (in.hasOrigin ? " origin" : "") + " host=" + in.host + " body=" + in.body;
        ++answered;
        return reply;
    }
    void yieldPort() override {
        ++yields;
        if (m_socket >= 0) close(m_socket);
        m_socket = -1;
    }
    void resumePort() override {
        ++resumes;
        listenAgain();
    }
    bool listening() const { return m_socket >= 0; }

    std::atomic<int> answered{0};
    int yields = 0, resumes = 0;

private:
    void listenAgain() {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(m_port));
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_socket, 4) != 0) {
            close(m_socket);
            m_socket = -1;
        }
    }
    int m_port;
    int m_socket = -1;
};

}  // namespace

// P + 1 is the routes' port: the second server takes it over, answers the routes beside a live
// session on the same port, and hands the port back when it moves and when it stops.
TEST_F(LiveLinkHolder, TheSecondServerAnswersTheRoutesOnTheirPortAndHandsItBack) {
    const int p = freePair();
    ASSERT_NE(p, 0);
    ListeningRoutes routes(p + 1);
    ASSERT_TRUE(routes.listening());
    servers->setExtraRoutes(&routes);
    servers->startLiveLinkServers(p);
    EXPECT_EQ(routes.yields, 1);
    EXPECT_EQ(routes.resumes, 0);
    EXPECT_TRUE(servers->sharesRoutesPort());
    EXPECT_EQ(count("Started live link 2 server on port " + std::to_string(p + 1)), 1u);
    EXPECT_EQ(count("also answers the command server on port " + std::to_string(p + 1)), 1u);

    const std::string url = "http://127.0.0.1:" + std::to_string(p + 1);
    Client host;
    ASSERT_TRUE(host.connect(p + 1));
    ASSERT_TRUE(waitUntil([&] { return state() == 3; }));
    EXPECT_EQ(run("curl -s -m 10 " + url + "/ping?x=1"),
              "GET /ping loopback host=127.0.0.1:" + std::to_string(p + 1) + " body=");
    EXPECT_EQ(run("curl -s -m 10 -H 'Origin;' --data-binary abc " + url + "/command"),
              "POST /command loopback origin host=127.0.0.1:" + std::to_string(p + 1) + " body=abc");
    EXPECT_EQ(run("curl -s -m 10 -o /dev/null -w '%{http_code}' " + url + "/other"), "404");
    // The pump endpoint is still the live link's own.
    EXPECT_EQ(downstream(p + 1, "?service=x&proto=200").rfind("HTTP/1.1 403", 0), 0u);
    EXPECT_EQ(routes.answered, 3);
    host.session->abort();
    ASSERT_TRUE(waitUntil([&] { return state() == 1; }));

    // Moved to other ports: the routes' server listens on its port again.
    const int q = freePair();
    ASSERT_NE(q, 0);
    servers->startLiveLinkServers(q);
    EXPECT_EQ(routes.resumes, 1);
    EXPECT_TRUE(routes.listening());
    EXPECT_FALSE(servers->sharesRoutesPort());
    EXPECT_EQ(count("also answers the command server"), 1u);
    EXPECT_TRUE(listening(q + 1));

    // Back on P, then stopped.
    servers->startLiveLinkServers(p);
    EXPECT_EQ(routes.yields, 2);
    EXPECT_EQ(run("curl -s -m 10 -o /dev/null -w '%{http_code}' " + url + "/ping"), "200");
    servers->stopLiveLinkServers();
    EXPECT_EQ(routes.resumes, 2);
    EXPECT_TRUE(routes.listening());

    // Detached routes are no longer called.
    servers->startLiveLinkServers(p);
    servers->setExtraRoutes(nullptr);
    EXPECT_EQ(run("curl -s -m 10 -o /dev/null -w '%{http_code}' " + url + "/ping"), "503");
    EXPECT_EQ(routes.answered, 4);
    servers->stopLiveLinkServers();
}

// Another program holds P + 1: the second server cannot start, and the routes' server is asked
// to listen again.
TEST_F(LiveLinkHolder, WhenTheSharedPortIsTakenTheRoutesServerListensAgain) {
    const int p = freePair();
    ASSERT_NE(p, 0);
    // What it gives up another program has taken.
    ListeningRoutes routes(p + 1, false);
    servers->setExtraRoutes(&routes);
    const int other = boundTo(p + 1);
    ASSERT_GE(other, 0);
    ASSERT_EQ(listen(other, 1), 0);
    servers->startLiveLinkServers(p);
    close(other);
    EXPECT_EQ(routes.yields, 1);
    EXPECT_EQ(routes.resumes, 1);
    EXPECT_FALSE(servers->sharesRoutesPort());
    EXPECT_EQ(count("Error starting live link 2 server: "), 1u);
    servers->stopLiveLinkServers();
    EXPECT_EQ(routes.resumes, 1);
}
