// The HTTP server under bad input: every hostile client gets a clear answer or a closed
// connection while well-behaved curl clients keep getting theirs, and afterwards the server holds
// nothing open. Also the limits: body size, the time to receive a request, open connections.
#include <event2/buffer.h>
#include <evhtp/evhtp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "utils/morvek_networking/http_server_peers_test.h"
#include "utils/morvek_networking/include/morvek_networking/certificates.h"
#include "utils/morvek_networking/include/morvek_networking/http_server.h"
#include "utils/morvek_networking/include/morvek_networking/multipart_form.h"
#include "utils/morvek_networking/include/morvek_networking/ssl.h"
#include "utils/morvek_networking/include/morvek_networking_private/http_server_private.h"
#include "utils/morvek_networking/test_waits.h"

namespace Morvek::Networking {
namespace {

// Sets the process's server limits for one test and restores the defaults after it.
class ScopedLimits {
public:
    explicit ScopedLimits(const HttpServerLimits& limits) { setHttpServerLimits(limits); }
    ~ScopedLimits() { setHttpServerLimits(HttpServerLimits()); }
};

int bigChunkedReply(SimpleHttpRequest* request, void*) {
    const std::string block(1 << 16, 'z');
    for (int i = 0; i < 64; ++i) request->writeTextResponse(block.c_str());
    return 200;
}

int formResult(SimpleHttpRequest* request, void*) {
    const MultipartForm* form = nullptr;
    request->writeTextResponse(std::to_string(request->isMultipartForm(&form)).c_str());
    return 200;
}

// A curl client that asks again and again, each time with its own body, until told to stop.
class CurlLoop {
public:
    CurlLoop(const std::string& command, const char* name) {
        m_thread = std::thread([this, command, name] {
            for (int i = 0; !m_stop.load(); ++i) {
                const std::string body = std::string(name) + std::to_string(i);
                const std::string reply = run(command + " --data-binary " + body);
                (reply == body ? m_answered : m_failed).fetch_add(1);
            }
        });
    }
    ~CurlLoop() { finish(); }
    void finish() {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
    }
    int answered() const { return m_answered.load(); }
    int failed() const { return m_failed.load(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
    std::atomic<int> m_failed{0};
    std::thread m_thread;
};

// What a raw client sends, and whether it then leaves at once or waits for the server.
struct HostileCase {
    const char* name;
    std::function<std::string(int plainPort, int tlsPort)> act;
    // The reply begins so, or (empty) the server closes the connection.
    const char* expected;
    // It only waits for the request time limit: it runs beside the others.
    bool waitsForTheLimit = false;
};

// Sends bytes to the port, then waits up to 8 s for the answer; "closed" when the server closes
// without one, the status line when one came.
std::string sendAndRead(int port, const std::string& bytes, bool leaveAtOnce = false) {
    const int fd = connectLoopback(port);
    if (fd < 0) return "no connection";
    sendAll(fd, bytes);
    if (leaveAtOnce) {
        ::close(fd);
        return "left";
    }
    bool closed = false;
    const std::string reply = receive(fd, 8000, &closed, "\r\n");
    ::close(fd);
    if (!reply.empty()) return reply.substr(0, reply.find("\r\n"));
    return closed ? "closed" : "silent";
}

std::string multipartRequest(const std::string& contentType, const std::string& body) {
    return "POST /form/ HTTP/1.1\r\nHost: t\r\nConnection: close\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string manyParts(int count) {
    std::string body;
    for (int i = 0; i < count; ++i) body += "--b\r\nContent-Disposition: form-data; name=\"p\"\r\n\r\nx\r\n";
    return body + "--b--\r\n";
}

TEST(HttpServerHostile, BadClientsGetAnAnswerOrAClosedConnectionWhileOthersAreServed) {
    TestWatchdog watchdog(240, "hostile clients");
    HttpServerLimits limits;
    limits.maxBodyBytes = 64 * 1024;
    limits.requestSeconds = 2;
    ScopedLimits scoped(limits);

    const std::string dir = kxos::uniqueScratchFolder("kx_hostile_");
    ASSERT_FALSE(dir.empty());
    Err err;
    ServerSSLConfiguration tls;
    const std::string certificatePath = serveSelfSigned(err, dir, 2, tls);
    ASSERT_FALSE(certificatePath.empty()) << err.getErrMsg();

    HttpServer plain, secure;
    for (HttpServer* server : {&plain, &secure}) {
        auto* big = handlerEndpoint("/big/", bigChunkedReply);
        big->flags |= Endpoint::kChunkedReplies;
        auto* form = handlerEndpoint("/form/", formResult);
        ASSERT_TRUE(server->addEndpoint(err, echoEndpoint("/echo/")));
        ASSERT_TRUE(server->addEndpoint(err, big));
        ASSERT_TRUE(server->addEndpoint(err, form));
    }
    int plainPort = 0, tlsPort = 0;
    ASSERT_TRUE(startOnLoopback(plain, err, plainPort)) << err.getErrMsg();
    ASSERT_TRUE(startOnLoopback(secure, err, tlsPort, &tls)) << err.getErrMsg();
    const std::string tp = std::to_string(tlsPort);

    const HostileCase cases[] = {
        {"malformed request line", [](int p, int) { return sendAndRead(p, "GARBAGE\r\n\r\n"); }, ""},
        {"request line of spaces", [](int p, int) { return sendAndRead(p, "   \r\n\r\n"); }, ""},
        {"header without colon",
         [](int p, int) { return sendAndRead(p, "GET /echo/ HTTP/1.1\r\nNoColonHere\r\n\r\n"); }, ""},
        {"bad content length",
         [](int p, int) { return sendAndRead(p, "POST /echo/ HTTP/1.1\r\nContent-Length: -5\r\n\r\n"); }, ""},
        {"header line of 4 MB",
         [](int p, int) {
             return sendAndRead(p, "GET /echo/ HTTP/1.1\r\nX-Big: " + std::string(4 << 20, 'a') + "\r\n\r\n");
         },
         nullptr},
        {"body beyond the limit",
         [](int p, int) {
             return sendAndRead(p, "POST /echo/ HTTP/1.1\r\nHost: t\r\nContent-Length: 200000\r\n\r\n" +
                                       std::string(200000, 'b'));
         },
         ""},
        {"chunked body beyond the limit",
         [](int p, int) {
             std::string chunks;
             for (int i = 0; i < 40; ++i) chunks += "1000\r\n" + std::string(0x1000, 'c') + "\r\n";
             return sendAndRead(
                 p, "POST /echo/ HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks);
         },
         ""},
        {"plain request on the TLS port",
         [](int, int t) { return sendAndRead(t, "GET /echo/ HTTP/1.1\r\nHost: t\r\n\r\n"); }, ""},
        {"TLS handshake on the plain port",
         [](int p, int) {
             run("curl -s -m 5 https://127.0.0.1:" + std::to_string(p) + "/echo/ -o /dev/null");
             return std::string("done");
         },
         "done"},
        {"stops in the middle of the headers",
         [](int p, int) { return sendAndRead(p, "GET /echo/ HTTP/1.1\r\nHost: t\r\nX-Half"); }, "", true},
        {"stops in the middle of the body",
         [](int p, int) {
             return sendAndRead(p, "POST /echo/ HTTP/1.1\r\nHost: t\r\nContent-Length: 100\r\n\r\n12345");
         },
         "", true},
        {"stops in the middle of a TLS handshake",
         [](int, int t) { return sendAndRead(t, "\x16\x03\x01\x02"); }, "", true},
        {"leaves in the middle of the headers",
         [](int p, int) { return sendAndRead(p, "GET /echo/ HTTP/1.1\r\nHo", true); }, "left"},
        {"leaves in the middle of the body",
         [](int p, int) {
             return sendAndRead(p, "POST /echo/ HTTP/1.1\r\nContent-Length: 100\r\n\r\n12", true);
         },
         "left"},
        {"leaves in the middle of a chunked reply",
         [](int p, int) {
             const int fd = connectLoopback(p);
             sendAll(fd, "GET /big/ HTTP/1.1\r\nHost: t\r\n\r\n");
             const std::string some = receive(fd, 5000, nullptr, "zzzz");
             ::close(fd);
             return some.substr(0, some.find("\r\n"));
         },
         "HTTP/1.1 200"},
        {"multipart boundary of 300 characters",
         [](int p, int) {
             return sendAndRead(
                 p, multipartRequest("multipart/form-data; boundary=" + std::string(300, 'q'), "x"));
         },
         "HTTP/1.1 200"},
        {"multipart boundary that is empty",
         [](int p, int) {
             return sendAndRead(p, multipartRequest("multipart/form-data; boundary=", "--\r\n"));
         },
         "HTTP/1.1 200"},
        {"multipart boundary quoted without its end",
         [](int p, int) {
             return sendAndRead(p, multipartRequest("multipart/form-data; boundary=\"b", "--b\r\n\r\n--b--"));
         },
         "HTTP/1.1 200"},
        {"multipart part without end of headers",
         [](int p, int) {
             return sendAndRead(
                 p, multipartRequest("multipart/form-data; boundary=b", "--b\r\nContent-Disposition"));
         },
         "HTTP/1.1 200"},
        {"multipart delimiters inside delimiters",
         [](int p, int) {
             return sendAndRead(
                 p, multipartRequest("multipart/form-data; boundary=b", "--b--b--b\r\n--b\r\n\r\n--b--"));
         },
         "HTTP/1.1 200"},
        {"multipart of a thousand parts",
         [](int p, int) {
             return sendAndRead(p, multipartRequest("multipart/form-data; boundary=b", manyParts(1000)));
         },
         "HTTP/1.1 200"},
    };

    const int before = 0;
    CurlLoop plainLoop("curl -s -m 20 http://127.0.0.1:" + std::to_string(plainPort) + "/echo/", "plain");
    CurlLoop tlsLoop("curl -s -m 20 --cacert " + kxos::shellWord(certificatePath) +
                         " --resolve localhost:" + tp + ":127.0.0.1 https://localhost:" + tp + "/echo/",
                     "tls");
    auto check = [](const HostileCase& c, const std::string& outcome) {
        if (c.expected && *c.expected) {
            EXPECT_EQ(outcome.compare(0, std::strlen(c.expected), c.expected), 0)
                << c.name << ": " << outcome;
        } else if (c.expected) {
            // A refusal: a 4xx or 5xx status, or the connection closed.
            const bool refused = outcome == "closed" || outcome.compare(0, 10, "HTTP/1.1 4") == 0 ||
                                 outcome.compare(0, 10, "HTTP/1.1 5") == 0;
            EXPECT_TRUE(refused) << c.name << ": " << outcome;
        } else {
            EXPECT_NE(outcome, "silent") << c.name;
        }
    };
    std::vector<std::pair<const HostileCase*, std::future<std::string>>> waiting;
    for (const HostileCase& c : cases)
        if (c.waitsForTheLimit)
            waiting.emplace_back(&c, std::async(std::launch::async, c.act, plainPort, tlsPort));
    for (const HostileCase& c : cases) {
        if (c.waitsForTheLimit) continue;
        const int answeredBefore = plainLoop.answered() + tlsLoop.answered();
        check(c, c.act(plainPort, tlsPort));
        // The others were served meanwhile.
        EXPECT_TRUE(
            waitUntil([&] { return plainLoop.answered() + tlsLoop.answered() > answeredBefore + 1; }, 20000))
            << c.name;
    }
    for (auto& w : waiting) check(*w.first, w.second.get());
    const int answeredAfterAll = plainLoop.answered() + tlsLoop.answered();
    EXPECT_TRUE(
        waitUntil([&] { return plainLoop.answered() + tlsLoop.answered() > answeredAfterAll + 1; }, 20000));
    plainLoop.finish();
    tlsLoop.finish();
    EXPECT_EQ(plainLoop.failed(), 0);
    EXPECT_EQ(tlsLoop.failed(), 0);
    EXPECT_GT(plainLoop.answered(), 0);
    EXPECT_GT(tlsLoop.answered(), 0);
    for (HttpServer* server : {&plain, &secure}) {
        EXPECT_TRUE(backAtBaseline(*server));
        const HttpServerCounts c = httpServerCountsForTesting(server);
        EXPECT_EQ(c.connections, before);
        EXPECT_EQ(c.plainRequests, before);
        EXPECT_EQ(c.load, before);
    }
    plain.stop(0);
    secure.stop(0);
    // Two servers ran at once: their idle listening threads go, so the stand-alone cache is as
    // other tests of the process expect it.
    LongLivedThread::releaseUnusedStandaloneThreads();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// A pump endpoint whose downstream stays open with a chunked reply until a notice ends it.
struct HeldDownstream : PumpEndpointBase {
    HeldDownstream() : PumpEndpointBase("/pump/", nullptr) {}
    mvbool acceptsDownstream() const override { return true; }
    mvbool onDownstreamRequest(IncomingPumpConnectionRequest* request) override {
        held.store(request->httpRequest());
        evhtp_send_reply_chunk_start(request->httpRequest(), 200);
        return true;
    }
    mvbool onUpstreamRequest(IncomingPumpConnectionRequest*) override { return false; }
    std::atomic<evhtp_request*> held{nullptr};
};

// On the worker that holds the downstream: one chunk, then the end of the reply.
class EndDownstream : public RefCountedPostedMessage<HttpServerWorkerThread> {
public:
    explicit EndDownstream(HeldDownstream& endpoint) : m_endpoint(endpoint) {}
    void run(HttpServerWorkerThread* worker) override {
        evhtp_request* request = m_endpoint.held.load();
        if (request && request->conn && request->conn->thread &&
            evthr_get_aux(request->conn->thread) == worker && m_endpoint.held.exchange(nullptr)) {
            evbuffer* chunk = evbuffer_new();
            evbuffer_add_printf(chunk, "tick");
            evhtp_send_reply_chunk(request, chunk);
            evbuffer_free(chunk);
            evhtp_send_reply_chunk_end(request);
        }
        worker->noticeHandled();
    }

private:
    HeldDownstream& m_endpoint;
};

TEST(HttpServerHostile, TheRequestTimeLimitSparesIdleKeepAliveAndAnOpenPumpDownstream) {
    TestWatchdog watchdog(60, "request time limit");
    HttpServerLimits limits;
    limits.requestSeconds = 1;
    ScopedLimits scoped(limits);
    HttpServer server;
    Err err;
    auto* pump = new HeldDownstream;
    ASSERT_TRUE(server.addEndpoint(err, echoEndpoint("/echo/")));
    ASSERT_TRUE(server.addEndpoint(err, pump));
    int port = 0;
    ASSERT_TRUE(startOnLoopback(server, err, port)) << err.getErrMsg();
    const int keepAlive = connectLoopback(port);
    const int downstream = connectLoopback(port);
    const int stalled = connectLoopback(port);
    const std::string request = "POST /echo/ HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\n\r\nhi";
    ASSERT_TRUE(sendAll(keepAlive, request));
    EXPECT_NE(receive(keepAlive, 5000, nullptr, "hi").find("200"), std::string::npos);
    ASSERT_TRUE(sendAll(downstream, "GET /pump/downstream HTTP/1.1\r\nHost: t\r\n\r\n"));
    EXPECT_NE(receive(downstream, 5000, nullptr, "\r\n\r\n").find("200"), std::string::npos);
    ASSERT_TRUE(sendAll(stalled, "GET /echo/ HTTP/1.1\r\nHost:"));
    // Well past the limit: the half request is gone, the other two are not.
    bool closed = false;
    receive(stalled, 2500, &closed);
    EXPECT_TRUE(closed);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_TRUE(sendAll(keepAlive, request));
    EXPECT_NE(receive(keepAlive, 5000, nullptr, "hi").find("200"), std::string::npos);
    server.postToAllWorkers(new EndDownstream(*pump));
    EXPECT_NE(receive(downstream, 5000, nullptr, "0\r\n\r\n").find("tick"), std::string::npos);
    for (const int fd : {keepAlive, downstream, stalled}) ::close(fd);
    EXPECT_TRUE(backAtBaseline(server));
    server.stop(0);
}

TEST(HttpServerHostile, ConnectionsBeyondTheCapAreClosedAtOnce) {
    TestWatchdog watchdog(60, "connection cap");
    HttpServerLimits limits;
    limits.maxConnections = 3;
    ScopedLimits scoped(limits);
    HttpServer server;
    Err err;
    ASSERT_TRUE(server.addEndpoint(err, echoEndpoint("/echo/")));
    int port = 0;
    ASSERT_TRUE(startOnLoopback(server, err, port)) << err.getErrMsg();
    // Half requests: accepted (deferred accepts wait for data) and held open.
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(connectLoopback(port));
        ASSERT_TRUE(sendAll(held.back(), "GET /echo/ HTTP/1.1\r\n"));
    }
    ASSERT_TRUE(waitUntil([&] { return httpServerCountsForTesting(&server).connections == 3; }));
    const int extra = connectLoopback(port);
    ASSERT_TRUE(sendAll(extra, "GET /echo/ HTTP/1.1\r\nHost: t\r\n\r\n"));
    bool closed = false;
    EXPECT_EQ(receive(extra, 5000, &closed), "");
    EXPECT_TRUE(closed);
    ::close(extra);
    ::close(held.back());
    held.pop_back();
    ASSERT_TRUE(waitUntil([&] { return httpServerCountsForTesting(&server).connections == 2; }));
    EXPECT_EQ(run("curl -s -m 10 --data-binary again http://127.0.0.1:" + std::to_string(port) + "/echo/"),
              "again");
    for (const int fd : held) ::close(fd);
    EXPECT_TRUE(backAtBaseline(server));
    server.stop(0);
}

}  // namespace
}  // namespace Morvek::Networking
