#include "utils/morvek_networking/include/morvek_networking/pump_serverside.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "utils/morvek_networking/http_server_peers_test.h"
#include "utils/morvek_networking/pump_wire_test.h"
#include "utils/morvek_networking/test_message.h"
#include "utils/morvek_networking/test_waits.h"

using namespace Morvek;
using namespace Morvek::Networking;
using namespace Morvek::Networking::pump_wire_tests;

namespace {

// How the test's connect callback answers the next downstream request.
struct ConnectPlan {
    int status = 0;
    std::string refuseText;
    bool factory = false;
    // What the request told of its client's address.
    int clientIpResult = -1;
    std::string client, proxy;
};

// The server's thread follows the plan while the test writes and reads it; curl's exit orders
// them in time, which the memory model does not see.
std::mutex g_planLock;

Message* noMessages(PumpSession*, void*, const MessageCode*) { return nullptr; }

int plannedConnect(IncomingPumpConnectionRequest* request, void* endpointUser, PumpCallbacks* callbacks,
                   void**) {
    auto* plan = static_cast<ConnectPlan*>(endpointUser);
    std::lock_guard<std::mutex> guard(g_planLock);
    IP client, proxy;
    plan->clientIpResult = request->getOriginatingClientIP(client, proxy);
    char text[IP::kTextSize];
    plan->client = client.toString(text);
    plan->proxy = proxy.toString(text);
    if (!plan->refuseText.empty()) request->setRefuseMessage("%s", plan->refuseText.c_str());
    if (plan->factory) callbacks->messageFactory = noMessages;
    return plan->status;
}

using ConnectCallback = decltype(PumpEndpointCallbacks::connect);

// A server on loopback with one pump endpoint under /pump/; its port, 0 when it did not start.
int startPumpServer(HttpServer& server, void* endpointUser, ConnectCallback connect,
                    ServerPumpEndpoint** endpointOut = nullptr) {
    Err err;
    auto* endpoint = new ServerPumpEndpoint("/pump/", endpointUser);
    endpoint->callbacks.connect = connect;
    int port = 0;
    if (!server.addEndpoint(err, endpoint) || !startOnLoopback(server, err, port)) return 0;
    if (endpointOut) *endpointOut = endpoint;
    return port;
}

// A server whose connect callback follows the plan; no session is ever accepted.
class PlannedPumpServer : public ::testing::Test {
protected:
    void SetUp() override {
        port = startPumpServer(server, &plan, plannedConnect);
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        EXPECT_TRUE(backAtBaseline(server));
        server.stop(0);
    }
    std::string url(const char* command) const {
        return "http://127.0.0.1:" + std::to_string(port) + "/pump/" + command;
    }
    TestWatchdog watchdog{60, "planned pump server"};
    ConnectPlan plan;
    HttpServer server;
    int port = 0;
};

}  // namespace

TEST_F(PlannedPumpServer, RefusalsCarryTheHeaderTheStatusAndTheText) {
    const std::string url = this->url("downstream");
    const std::string longText(250, 'r');
    struct Case {
        int status;
        std::string text;
        bool factory;
        std::string expected;
        bool refusalHeader;
    };
    const Case cases[] = {
        {403, "busy", false, "busy 403", true},
        {503, "", true, "Pump connection refused 503", true},
        {403, longText, false, std::string(198, 'r') + " 403", true},
        {0, "", false,
         "PumpEndpointCallbacks::connect did not fill in messageFactory callback, this is a bug 500", false},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> guard(g_planLock);
            plan = ConnectPlan{c.status, c.text, c.factory, -1, "", ""};
        }
        EXPECT_EQ(run("curl -s -m 15 -w ' %{http_code}' '" + url + "'"), c.expected) << c.status;
        const std::string headers = run("curl -s -m 15 -D - -o /dev/null '" + url + "'");
        EXPECT_EQ(headers.find("X-MorvekGroup-Explicit-Refuse-Pump-Connection: 1") != std::string::npos,
                  c.refusalHeader)
            << headers;
    }
}

TEST_F(PlannedPumpServer, TheOriginatingClientComesFromTheForwardingHeaderWhenItIsUsable) {
    {
        std::lock_guard<std::mutex> guard(g_planLock);
        plan.status = 403;
    }
    struct Case {
        std::string header;
        int result;
        std::string client, proxy;
    };
    const Case cases[] = {
        {"", 1, "127.0.0.1", "0.0.0.0"},
        {"-H 'X-Forwarded-For: 10.1.2.3, 192.168.0.1'", 2, "10.1.2.3", "127.0.0.1"},
        {"-H 'X-Forwarded-For: not an address'", 3, "0.0.0.0", "127.0.0.1"},
        {"-H 'X-Forwarded-For;'", 3, "0.0.0.0", "127.0.0.1"},
        {"-H 'X-Forwarded-For: " + std::string(600, '1') + "'", 3, "0.0.0.0", "127.0.0.1"},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> guard(g_planLock);
            plan.clientIpResult = -1;
        }
        run("curl -s -m 15 -o /dev/null " + c.header + " '" + url("downstream") + "'");
        std::lock_guard<std::mutex> guard(g_planLock);
        EXPECT_EQ(plan.clientIpResult, c.result) << c.header;
        EXPECT_EQ(plan.client, c.client) << c.header;
        EXPECT_EQ(plan.proxy, c.proxy) << c.header;
    }
}

TEST_F(PlannedPumpServer, UpstreamsWithoutIdsOrOfNoSessionGetTheirAnswerLines) {
    const std::string url = this->url("upstream");
    struct Case {
        std::string query;
        std::string expected;
    };
    const Case cases[] = {
        {"", "ERR:Missing or malformed s or cid 200"},
        {"?s=5", "ERR:Missing or malformed s or cid 200"},
        {"?s=0&cid=3", "ERR:Missing or malformed s or cid 200"},
        {"?s=x&cid=3", "ERR:Missing or malformed s or cid 200"},
        {"?s=5&cid=7", "ERR7:Bad s=5 200"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run("curl -s -m 15 -d x -w ' %{http_code}' '" + url + c.query + "'"), c.expected)
            << c.query;
    EXPECT_TRUE(backAtBaseline(server));
    server.stop(0);
}

namespace {

struct SessionLog {
    std::atomic<int> connected{0};
    std::atomic<int> disconnected{0};
    std::atomic<int> destroyed{0};
    // The newest session, with a use held for the test; the test drops it.
    std::atomic<PumpSession*> session{nullptr};
    bool keepSession = false;
    int32_t pingIntervalMs = 60000;
};

int acceptingConnect(IncomingPumpConnectionRequest*, void* endpointUser, PumpCallbacks* callbacks,
                     void** sessionUser) {
    *sessionUser = endpointUser;
    callbacks->messageFactory = noMessages;
    callbacks->pingIntervalMs = static_cast<SessionLog*>(endpointUser)->pingIntervalMs;
    callbacks->connectedCb = [](PumpSession* session, void* user) {
        auto* log = static_cast<SessionLog*>(user);
        if (log->keepSession) {
            session->incrementUseCount();
            log->session.store(session);
        }
        log->connected++;
    };
    callbacks->disconnectedCb = [](PumpSession*, int, void* user) {
        static_cast<SessionLog*>(user)->disconnected++;
    };
    callbacks->sessionDestroyedCb = [](PumpSession*, void* user) {
        static_cast<SessionLog*>(user)->destroyed++;
    };
    return 0;
}

// A server whose connect callback accepts every session, logging its life.
class AcceptingPumpServer : public ::testing::Test {
protected:
    void SetUp() override {
        port = startPumpServer(server, &log, acceptingConnect, &endpoint);
        ASSERT_NE(port, 0);
    }
    TestWatchdog watchdog{60, "accepting pump server"};
    SessionLog log;
    HttpServer server;
    ServerPumpEndpoint* endpoint = nullptr;
    int port = 0;
};

}  // namespace

TEST_F(AcceptingPumpServer, AnAcceptedDownstreamStartsWithTheAcceptanceChunkAndEndsWithItsConnection) {
    std::vector<uint64_t> sessionIds;
    for (int round = 0; round < 2; ++round) {
        int downstream = -1;
        std::string response;
        const std::string body = openDownstream(port, downstream, response);
        ASSERT_GE(body.size(), kHeaderBytes + kAcceptedBytes) << response;
        EXPECT_NE(response.find("Transfer-Encoding: chunked"), std::string::npos) << response;
        EXPECT_EQ(uint8_t(body[0]), 0xB4);
        EXPECT_EQ(uint8_t(body[1]), 0x06);
        EXPECT_EQ(le64(body, 6), 1u) << "the first chunk ID";
        const uint64_t secret = le64(body, 14);
        // The acceptance fragment: system message 1 with the session ID and flag 1 (secret IDs).
        const std::string fragment = body.substr(kHeaderBytes, kAcceptedBytes);
        const std::string start = {char(0xA5), 0x02, 0x00, char(0x80), 0x01, 0, 0, 0, 0x0C};
        EXPECT_EQ(fragment.substr(0, 9), start);
        const uint64_t sessionId = le64(fragment, 9);
        EXPECT_EQ(fragment.substr(17), std::string({1, 0, 0, 0}));
        EXPECT_NE(sessionId, 0u);
        EXPECT_NE(secret, 0u);
        EXPECT_NE(secret, sessionId);
        sessionIds.push_back(sessionId);
        EXPECT_TRUE(waitUntil([&] { return log.connected.load() == round + 1; }));
        EXPECT_EQ(endpoint->sessionCountForTesting(), 1u);
        ::close(downstream);
        EXPECT_TRUE(waitUntil([&] { return log.destroyed.load() == round + 1; }));
        EXPECT_EQ(log.disconnected.load(), round + 1);
        EXPECT_EQ(endpoint->sessionCountForTesting(), 0u);
    }
    // A second GET is a new session, never the old one resumed.
    EXPECT_NE(sessionIds[0], sessionIds[1]);
    EXPECT_TRUE(backAtBaseline(server));
    // A session still open when the server stops ends with it.
    const int open = connectLoopback(port);
    ASSERT_TRUE(sendAll(open, "GET /pump/downstream HTTP/1.1\r\nHost: t\r\n\r\n"));
    EXPECT_TRUE(waitUntil([&] { return log.connected.load() == 3; }));
    server.stop(0);
    EXPECT_EQ(log.destroyed.load(), 3);
    EXPECT_EQ(log.disconnected.load(), 3);
    ::close(open);
}

TEST_F(AcceptingPumpServer, UpstreamChunksAreCheckedAcknowledgedAndKeepTheSessionAlive) {
    int downstream = -1;
    uint64_t s = 0, secret = 0;
    ASSERT_TRUE(openSession(port, downstream, s, secret));
    const std::string ping = {0x25, 0x02, 0x00, char(0x80), 0x02, 0, 0, 0};
    const std::string sText = std::to_string(s);
    struct Case {
        std::string request;
        std::string answer;
    };
    const Case cases[] = {
        {upstreamPost(s, 1, 1, secret, ping), "ACK1"},
        {upstreamPost(s, 2, 3, secret, ping), "ERR2:Chunk header chunk ID is mismatched for s=" + sText},
        {upstreamPost(s, 2, 2, secret + 1, ping), "ERR2:Chunk header for s=" + sText + " secret ID mismatch"},
        {upstreamPost(s, 2, 2, secret, ping, "PUT"), "ERR2:Only POST allowed on upstreams"},
        {upstreamPost(s, 2, 2, secret, ping), "ACK2"},
    };
    const int upstream = connectLoopback(port);
    for (const Case& c : cases) {
        ASSERT_TRUE(sendAll(upstream, c.request));
        const std::string response = receive(upstream, 5000, nullptr, c.answer.c_str());
        EXPECT_NE(response.find("\r\n\r\n" + c.answer), std::string::npos) << c.answer << "\n" << response;
    }
    // Six connections may carry a session's upstreams; a seventh is turned away.
    std::vector<int> more;
    for (int i = 0; i < 6; ++i) {
        more.push_back(connectLoopback(port));
        const std::string answer = i < 5 ? "ACK9" : "ERR9:Too many upstreams for s=" + sText;
        ASSERT_TRUE(sendAll(more.back(), upstreamPost(s, 9, 9, secret, ping)));
        EXPECT_NE(receive(more.back(), 5000, nullptr, answer.c_str()).find(answer), std::string::npos) << i;
    }
    for (int fd : more) ::close(fd);
    // The downstream closes while the upstream stays open: the session lives on.
    ::close(downstream);
    ASSERT_TRUE(sendAll(upstream, upstreamPost(s, 3, 3, secret, ping)));
    EXPECT_NE(receive(upstream, 5000, nullptr, "ACK3").find("ACK3"), std::string::npos);
    EXPECT_EQ(endpoint->sessionCountForTesting(), 1u);
    EXPECT_EQ(log.destroyed.load(), 0);
    // Its last connection closes: it ends.
    ::close(upstream);
    EXPECT_TRUE(waitUntil([&] { return log.destroyed.load() == 1; }));
    EXPECT_EQ(log.disconnected.load(), 1);
    EXPECT_EQ(endpoint->sessionCountForTesting(), 0u);
    EXPECT_TRUE(backAtBaseline(server));
    server.stop(0);
}

TEST_F(AcceptingPumpServer, AnAbortClosesEveryConnectionOfTheSessionOnEveryWorker) {
    log.keepSession = true;
    int downstream = -1;
    uint64_t s = 0, secret = 0;
    ASSERT_TRUE(openSession(port, downstream, s, secret));
    ASSERT_TRUE(waitUntil([&] { return log.session.load() != nullptr; }));
    const std::string ping = {0x25, 0x02, 0x00, char(0x80), 0x02, 0, 0, 0};
    // Upstreams on several connections, so that both workers carry some.
    std::vector<int> upstreams;
    for (uint64_t cid = 1; cid <= 4; ++cid) {
        upstreams.push_back(connectLoopback(port));
        const std::string ack = "ACK" + std::to_string(cid);
        ASSERT_TRUE(sendAll(upstreams.back(), upstreamPost(s, cid, cid, secret, ping)));
        ASSERT_NE(receive(upstreams.back(), 5000, nullptr, ack.c_str()).find(ack), std::string::npos);
    }
    PumpSession* session = log.session.load();
    session->abort();
    for (int fd : upstreams) {
        bool closed = false;
        receive(fd, 5000, &closed);
        EXPECT_TRUE(closed) << "an upstream connection stayed open";
        ::close(fd);
    }
    bool closed = false;
    receive(downstream, 5000, &closed);
    EXPECT_TRUE(closed) << "the downstream stayed open";
    ::close(downstream);
    EXPECT_TRUE(waitUntil([&] { return endpoint->sessionCountForTesting() == 0; }));
    EXPECT_EQ(log.disconnected.load(), 1);
    EXPECT_EQ(log.destroyed.load(), 0) << "the test's use keeps it";
    // Sending on an aborted session fails; the session goes with the test's use.
    Err err;
    SendMessageOptions options;
    EXPECT_FALSE(session->send(err, options));
    session->decrementUseCount();
    EXPECT_TRUE(waitUntil([&] { return log.destroyed.load() == 1; }));
    EXPECT_TRUE(backAtBaseline(server));
    server.stop(0);
}

TEST_F(AcceptingPumpServer, PingsFollowTheAcceptanceAtTheSessionsInterval) {
    log.pingIntervalMs = 5;
    const int downstream = connectLoopback(port);
    ASSERT_TRUE(sendAll(downstream, "GET /pump/downstream HTTP/1.1\r\nHost: t\r\n\r\n"));
    std::string response;
    const std::string ping = {0x25, 0x02, 0x00, char(0x80), 0x02, 0, 0, 0};
    auto pings = [&] {
        const std::string body = dechunked(response);
        int n = 0;
        for (size_t at = body.find(ping); at != std::string::npos; at = body.find(ping, at + 1)) ++n;
        return n;
    };
    // The pings never let the line fall quiet: each read returns at its chunk framing.
    for (int i = 0; i < 40 && pings() < 3; ++i) response += receive(downstream, 250, nullptr, "\r\n");
    EXPECT_GE(pings(), 3) << response.size();
    ::close(downstream);
    EXPECT_TRUE(waitUntil([&] { return log.destroyed.load() == 1; }));
    EXPECT_TRUE(backAtBaseline(server));
    server.stop(0);
}

TEST_F(AcceptingPumpServer, AnUpstreamBodyPastTheChunkBoundClosesItsConnectionUnread) {
    int downstream = -1;
    uint64_t s = 0, secret = 0;
    ASSERT_TRUE(openSession(port, downstream, s, secret));
    const std::string ping = {0x25, 0x02, 0x00, char(0x80), 0x02, 0, 0, 0};
    // A whole chunk of the default bound, pings to its last byte, is taken.
    std::string payload;
    while (payload.size() < 0x40000) payload += ping;
    const std::string sText = std::to_string(s), header = "/pump/upstream?s=" + sText;
    auto chunkedPost = [&](uint64_t cid, const std::string& body) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", body.size());
        return "POST " + header + "&cid=" + std::to_string(cid) +
               " HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n" + size + body + "\r\n0\r\n\r\n";
    };
    struct Case {
        std::string request;
        const char* answer;  // null: the connection closes without one
    };
    const Case cases[] = {
        {upstreamPost(s, 1, 1, secret, payload), "ACK1"},
        {chunkedPost(2, chunkBytes(2, secret, payload)), "ACK2"},
        // One byte past the chunk and its header, announced or only sent.
        {upstreamRequest(s, 3, chunkBytes(3, secret, payload) + std::string(17, 'x')), nullptr},
        {chunkedPost(3, chunkBytes(3, secret, payload) + std::string(17, 'x')), nullptr},
        // A body for no session has the default bound too.
        {upstreamRequest(s + 1, 3, std::string(0x40000 + 39, 'x')), nullptr},
    };
    for (const Case& c : cases) {
        const int upstream = connectLoopback(port);
        sendAll(upstream, c.request);
        bool closed = false;
        const std::string response = receive(upstream, 5000, &closed, c.answer);
        if (c.answer) {
            EXPECT_NE(response.find(std::string("\r\n\r\n") + c.answer), std::string::npos) << c.answer;
        } else {
            EXPECT_TRUE(closed) << response.substr(0, 200);
            EXPECT_EQ(response.find("ACK"), std::string::npos) << response.substr(0, 200);
            EXPECT_EQ(response.find("ERR"), std::string::npos) << response.substr(0, 200);
        }
        ::close(upstream);
    }
    // The refusals cost the session nothing.
    EXPECT_EQ(endpoint->sessionCountForTesting(), 1u);
    EXPECT_EQ(log.disconnected.load(), 0);
    ::close(downstream);
    EXPECT_TRUE(waitUntil([&] { return log.destroyed.load() == 1; }));
    EXPECT_TRUE(backAtBaseline(server));
    server.stop(0);
}

TEST_F(AcceptingPumpServer, ADownstreamThatIsNeverReadIsAbortedOnceItsWriteStopsMoving) {
    const HttpServerLimits before = httpServerLimits();
    HttpServerLimits limits = before;
    limits.downstreamStallMs = 100;
    setHttpServerLimits(limits);
    log.keepSession = true;
    int downstream = -1;
    uint64_t s = 0, secret = 0;
    ASSERT_TRUE(openSession(port, downstream, s, secret));
    ASSERT_TRUE(waitUntil([&] { return log.session.load() != nullptr; }));
    PumpSession* session = log.session.load();
    // Far more than the socket buffers of both ends hold.
    for (int i = 0; i < 64; ++i) {
        auto* m = new TestMessage(64, 3);
        m->text.assign(256 * 1024, char('a' + i % 26));
        SendMessageOptions o;
        o.message = m;
        o.convID = 0;
        Err err;
        if (!session->send(err, o)) {
            m->release();
            // On a slow machine the stall can end the session before the last message is queued.
            EXPECT_TRUE(session->isInAbortState()) << err.getErrMsg();
            break;
        }
    }
    EXPECT_TRUE(waitUntil([&] { return log.disconnected.load() == 1; })) << "the stalled session lives on";
    EXPECT_TRUE(waitUntil([&] { return endpoint->sessionCountForTesting() == 0; }));
    setHttpServerLimits(before);
    session->decrementUseCount();
    ::close(downstream);
    EXPECT_TRUE(waitUntil([&] { return log.destroyed.load() == 1; }));
    EXPECT_TRUE(backAtBaseline(server));
    server.stop(0);
}

namespace {

using TestPoint = ServerPumpEndpoint::TestPoint;

// While it lives, the endpoint's first new session stops its worker in its setup, just after it
// entered the table, and when atFound the first upstream to find it on another worker stops
// there too, holding its use of the session; each until the test lets it go, or at the end.
class WorkerStop {
public:
    struct Point {
        bool stopped = false, released = false;
        uint64_t session = 0, chunkId = 0;
    };
    WorkerStop(ServerPumpEndpoint* endpoint, bool atFound) : m_endpoint(endpoint), m_atFound(atFound) {
        current().store(this);
        endpoint->testPointForTesting.store(
            [](TestPoint at, uint64_t s, uint64_t cid) { current().load()->reached(at, s, cid); });
    }
    ~WorkerStop() {
        release(TestPoint::SessionEntered);
        release(TestPoint::SessionFound);
        m_endpoint->testPointForTesting.store(nullptr);
    }
    // Opens the new session's downstream on fd once its worker stopped: the session's ID.
    bool openDownstream(int port, int& fd, uint64_t& sessionId) {
        fd = connectLoopback(port);
        if (!sendAll(fd, "GET /pump/downstream HTTP/1.1\r\nHost: t\r\n\r\n") ||
            !waitUntil([&] { return at(TestPoint::SessionEntered).stopped; }))
            return false;
        sessionId = at(TestPoint::SessionEntered).session;
        return true;
    }
    // The point as it is now: whether a worker stopped there, and for which request.
    Point at(TestPoint at) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_points[int(at)];
    }
    void release(TestPoint at) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_points[int(at)].released = true;
        m_wake.notify_all();
    }

private:
    static std::atomic<WorkerStop*>& current() {
        static std::atomic<WorkerStop*> stop{nullptr};
        return stop;
    }
    // An upstream on the worker that stopped in the setup passes: that worker must go on first.
    void reached(TestPoint at, uint64_t sessionId, uint64_t chunkId) {
        std::unique_lock<std::mutex> guard(m_lock);
        const bool found = at == TestPoint::SessionFound;
        if (!found) m_entered = std::this_thread::get_id();
        Point& p = m_points[int(at)];
        if (p.stopped || (found && (!m_atFound || m_entered == std::this_thread::get_id()))) return;
        p.stopped = true;
        p.session = sessionId;
        p.chunkId = chunkId;
        m_wake.wait(guard, [&p] { return p.released; });
    }
    ServerPumpEndpoint* m_endpoint;
    const bool m_atFound;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::thread::id m_entered;
    Point m_points[2];
};

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// The downstream's body once its acceptance is in.
std::string readAcceptance(int fd) {
    std::string response;
    for (int i = 0; i < 40 && dechunked(response).size() < kHeaderBytes + kAcceptedBytes; ++i)
        response += receive(fd, 250, nullptr, "\r\n");
    return dechunked(response);
}

// Upstreams of session s, the nth on a fresh connection with chunk ID n, until done(their
// sockets) holds or four went; those the stopped worker took wait for it to go on.
template <class Done>
std::vector<int> upstreamsUntil(int port, uint64_t s, Done&& done) {
    std::vector<int> fds;
    for (int i = 0; i < 4 && !done(fds); ++i) {
        fds.push_back(connectLoopback(port));
        sendAll(fds.back(), upstreamRequest(s, fds.size(), "x"));
        waitUntil([&] { return done(fds); }, 1000);
    }
    return fds;
}

}  // namespace

// While the downstream's worker is stopped, the server soon gives new connections to the other
// one: an upstream opened then can find the session on another worker than its downstream's.

TEST_F(AcceptingPumpServer, AnUpstreamThatFoundItsSessionAsItsLastConnectionClosedIsAnsweredAsForAGoneOne) {
    WorkerStop stop(endpoint, true);
    int downstream = -1;
    uint64_t s = 0;
    ASSERT_TRUE(stop.openDownstream(port, downstream, s));
    // Upstreams until one stops on the other worker holding its use of the session; those the
    // stopped worker took find the session once it goes on.
    const std::vector<int> upstreams = upstreamsUntil(
        port, s, [&](const std::vector<int>&) { return stop.at(TestPoint::SessionFound).stopped; });
    const WorkerStop::Point found = stop.at(TestPoint::SessionFound);
    ASSERT_TRUE(found.stopped) << "no upstream went to the other worker";
    const int upstream = upstreams[found.chunkId - 1];
    // The session is set up and its connections but the stopped upstream close: it ends.
    stop.release(TestPoint::SessionEntered);
    ASSERT_GE(readAcceptance(downstream).size(), kHeaderBytes + kAcceptedBytes);
    ::close(downstream);
    for (int fd : upstreams)
        if (fd != upstream) ::close(fd);
    EXPECT_TRUE(waitUntil([&] { return log.disconnected.load() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return endpoint->sessionCountForTesting() == 0; }));
    // Going on, the upstream comes too late to attach: its close must not end the session again.
    stop.release(TestPoint::SessionFound);
    const std::string answer = "ERR" + std::to_string(found.chunkId) + ":Bad s=" + std::to_string(s);
    bool closed = false;
    const std::string response = receive(upstream, 5000, &closed, answer.c_str());
    EXPECT_NE(response.find("\r\n\r\n" + answer), std::string::npos) << response;
    EXPECT_FALSE(closed);
    ::close(upstream);
    EXPECT_TRUE(waitUntil([&] { return log.destroyed.load() == 1; }));
    EXPECT_EQ(log.disconnected.load(), 1);
    EXPECT_TRUE(backAtBaseline(server));
    server.stop(0);
    EXPECT_EQ(log.destroyed.load(), 1);
}

TEST_F(AcceptingPumpServer, AnUpstreamThatFindsANewSessionStillBeingSetUpLeavesItWhole) {
    WorkerStop stop(endpoint, false);
    int downstream = -1;
    uint64_t s = 0;
    ASSERT_TRUE(stop.openDownstream(port, downstream, s));
    // Upstreams until one is answered: the other worker took it, and it found the session in
    // the table during its setup. Those the stopped worker took are answered once it goes on.
    size_t answered = 0;
    const std::vector<int> upstreams = upstreamsUntil(port, s, [&](const std::vector<int>& fds) {
        for (size_t i = 0; i < fds.size(); ++i)
            if (readable(fds[i])) answered = i + 1;
        return answered > 0;
    });
    ASSERT_GT(answered, 0u) << "no upstream went to the other worker";
    const int upstream = upstreams[answered - 1];
    const std::string ack = "ACK" + std::to_string(answered);
    EXPECT_NE(receive(upstream, 5000, nullptr, ack.c_str()).find("\r\n\r\n" + ack), std::string::npos);
    // The answer to a second request tells that the first one's handling is over, its use dropped.
    ASSERT_TRUE(sendAll(upstream, upstreamRequest(s + 1, 9, "x")));
    EXPECT_NE(receive(upstream, 5000, nullptr, "ERR9").find("ERR9:Bad s="), std::string::npos);
    EXPECT_EQ(log.destroyed.load(), 0) << "the upstream dropped the new session's only use";
    EXPECT_EQ(log.disconnected.load(), 0);
    // The setup goes on: the session is accepted and lives on with its connections.
    stop.release(TestPoint::SessionEntered);
    const std::string body = readAcceptance(downstream);
    ASSERT_GE(body.size(), kHeaderBytes + kAcceptedBytes);
    EXPECT_EQ(le64(body, kHeaderBytes + 9), s);
    EXPECT_TRUE(waitUntil([&] { return log.connected.load() == 1; }));
    for (size_t i = 0; i < upstreams.size(); ++i) {
        const std::string late = "ACK" + std::to_string(i + 1);
        if (i + 1 == answered) continue;
        EXPECT_NE(receive(upstreams[i], 5000, nullptr, late.c_str()).find(late), std::string::npos);
    }
    EXPECT_EQ(endpoint->sessionCountForTesting(), 1u);
    EXPECT_EQ(log.disconnected.load(), 0);
    EXPECT_EQ(log.destroyed.load(), 0);
    ::close(downstream);
    for (int fd : upstreams) ::close(fd);
    EXPECT_TRUE(waitUntil([&] { return log.destroyed.load() == 1; }));
    EXPECT_EQ(log.disconnected.load(), 1);
    EXPECT_EQ(endpoint->sessionCountForTesting(), 0u);
    EXPECT_TRUE(backAtBaseline(server));
    server.stop(0);
}
