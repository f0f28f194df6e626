// The HTTP server's request life: postponed replies, forms, chunked and TLS replies, notices to
// the workers, pump requests and the registry of running servers; real curl on loopback.
#include <event2/buffer.h>
#include <evhtp/evhtp.h>
#include <gtest/gtest.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "utils/morvek_networking/http_server_peers_test.h"
#include "utils/morvek_networking/include/morvek_networking/http_server.h"
#include "utils/morvek_networking/include/morvek_networking/multipart_form.h"
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"
#include "utils/morvek_networking/include/morvek_networking_private/http_server_private.h"
#include "utils/morvek_networking/test_waits.h"

namespace Morvek::Networking {
namespace {

struct PostponeLog {
    std::atomic<int> postponedCalls{0};
};

int postponeTwoSeconds(SimpleHttpRequest* request, void*) {
    const timeval interval{2, 0};
    request->postponeResponse(interval, const_cast<char*>("later"));
    return 200;
}

int answerPostponed(SimpleHttpRequest* request, void* user, void* data) {
    static_cast<PostponeLog*>(user)->postponedCalls.fetch_add(1);
    request->writeTextResponse(static_cast<const char*>(data));
    return 202;
}

TEST(HttpServerRequests, APostponedReplyComesFromThePostponedHandlerAfterTheInterval) {
    TestWatchdog watchdog(60, "postponed replies");
    PostponeLog log;
    HttpServer server;
    Err err;
    auto* endpoint = handlerEndpoint("/wait/", postponeTwoSeconds, &log);
    endpoint->postponedHandler = answerPostponed;
    ASSERT_TRUE(server.addEndpoint(err, endpoint));
    int port = 0;
    ASSERT_TRUE(startOnLoopback(server, err, port)) << err.getErrMsg();
    const auto begin = std::chrono::steady_clock::now();
    const std::string reply =
        run("curl -s -m 15 -w ' %{http_code}' http://127.0.0.1:" + std::to_string(port) + "/wait/x");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(reply, "later 202");
    EXPECT_GE(seconds, 1.9);
    EXPECT_EQ(log.postponedCalls.load(), 1);
    // A client that leaves first: the postponed handler still runs once.
    run("curl -s -m 1 http://127.0.0.1:" + std::to_string(port) + "/wait/y");
    EXPECT_TRUE(waitUntil([&] { return log.postponedCalls.load() == 2; }, 8000));
    EXPECT_TRUE(backAtBaseline(server));
    EXPECT_EQ(log.postponedCalls.load(), 2);
    server.stop(0);
}

// Answers what isMultipartForm made of the body: its result, then each part's name and data.
int describeForm(SimpleHttpRequest* request, void*) {
    const MultipartForm* form = nullptr;
    const unsigned result = request->isMultipartForm(&form);
    std::string text = std::to_string(result);
    const MultipartForm* again = nullptr;
    if (result == 1 && (request->isMultipartForm(&again) != 1 || again != form)) text += " reparsed";
    if (request->isMultipartForm(nullptr) != 0) text += " null-out";
    for (const MultipartForm::Item* item = form ? form->firstItem : nullptr; item; item = item->next) {
        const Headers::const_iterator disposition = item->headers.find("Content-Disposition");
        text += " [";
        text += disposition.atEnd() ? "" : disposition.value();
        text += "=";
        text.append(reinterpret_cast<const char*>(form->getDataBytes(item)), size_t(item->dataLength));
        text += "]";
    }
    request->writeTextResponse(text.c_str());
    return 200;
}

TEST(HttpServerRequests, MultipartFormsAreParsedOnceAndOtherBodiesAreTold) {
    TestWatchdog watchdog(60, "multipart forms");
    HttpServer server;
    Err err;
    ASSERT_TRUE(server.addEndpoint(err, handlerEndpoint("/form/", describeForm)));
    int port = 0;
    ASSERT_TRUE(startOnLoopback(server, err, port)) << err.getErrMsg();
    const std::string url = " http://127.0.0.1:" + std::to_string(port) + "/form/";
    const std::string base = "curl -s -m 15";
    struct Case {
        std::string arguments;
        std::string expected;
    };
    const Case cases[] = {
        {"-F a=one -F b=two", "1 [form-data; name=\"a\"=one] [form-data; name=\"b\"=two]"},
        {"--data-binary plain", "0"},
        {"-H 'Content-Type: multipart/form-data' --data-binary x", "0"},
        {"-H 'Content-Type: multipart/form-data; charset=utf-8' --data-binary x", "2"},
        {"-H 'Content-Type: multipart/form-data; boundary=zz' --data-binary 'no delimiter'", "2"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(base + " " + c.arguments + url), c.expected) << c.arguments;
    server.stop(0);
}

// Answers through the Buffer overload and checks that the buffer let go of its bytes.
int answerFromBuffer(SimpleHttpRequest* request, void*) {
    Buffer body = request->getRequestBody();
    body.append("!", 1);
    request->writeResponse(body);
    request->responseHeaders().set("X-Left", std::to_string(body.getLength()).c_str());
    request->responseHeaders().set("X-SSL-Subject", "forged");
    Buffer empty;
    request->writeResponse(empty);
    return 200;
}

TEST(HttpServerRequests, ChunkedEndpointsAndBufferRepliesKeepTheirBodies) {
    TestWatchdog watchdog(60, "chunked replies");
    HttpServer server;
    Err err;
    auto* plain = handlerEndpoint("/plain/", answerFromBuffer);
    auto* chunked = handlerEndpoint("/chunked/", answerFromBuffer);
    chunked->flags |= Endpoint::kChunkedReplies;
    ASSERT_TRUE(server.addEndpoint(err, plain));
    ASSERT_TRUE(server.addEndpoint(err, chunked));
    int port = 0;
    ASSERT_TRUE(startOnLoopback(server, err, port)) << err.getErrMsg();
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    for (const char* path : {"/plain/", "/chunked/"}) {
        const bool isChunked = std::strcmp(path, "/chunked/") == 0;
        const std::string headers = run("curl -s -m 15 --data-binary body -o /dev/null -D - " + url + path);
        EXPECT_EQ(headers.find("Transfer-Encoding: chunked") != std::string::npos, isChunked) << headers;
        EXPECT_NE(headers.find("X-Left: 0"), std::string::npos) << headers;
        // Plain HTTP has no peer certificate: the handler's header goes out as it is.
        EXPECT_NE(headers.find("X-SSL-Subject: forged"), std::string::npos) << headers;
        EXPECT_EQ(run("curl -s -m 15 --data-binary body " + url + path), "body!") << path;
    }
    EXPECT_EQ(run("curl -s -m 15 --raw --data-binary body " + url + "/chunked/"), "5\r\nbody!\r\n0\r\n\r\n");
    server.stop(0);
}

// A client may send several requests before reading: each gets its answer, in order.
TEST(HttpServerRequests, APipelinedBatchGetsEveryAnswerInOrder) {
    TestWatchdog watchdog(60, "pipelined batch");
    HttpServer server;
    Err err;
    ASSERT_TRUE(server.addEndpoint(err, echoEndpoint("/echo/")));
    auto* chunked = echoEndpoint("/chunked/");
    chunked->flags |= Endpoint::kChunkedReplies;
    ASSERT_TRUE(server.addEndpoint(err, chunked));
    int port = 0;
    ASSERT_TRUE(startOnLoopback(server, err, port)) << err.getErrMsg();
    struct Batch {
        const char* path;
        const char* marker;  // what each answer's body holds, numbered
    };
    for (const Batch& batch : {Batch{"/echo/", "plain"}, Batch{"/chunked/", "chunky"}}) {
        std::string requests;
        for (int i = 0; i < 4; ++i) {
            const std::string body = std::string(batch.marker) + std::to_string(i);
            requests += std::string("POST ") + batch.path +
                        " HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body;
        }
        const int fd = connectLoopback(port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, requests));
        const std::string last = std::string(batch.marker) + "3";
        const std::string replies = receive(fd, 5000, nullptr, last.c_str());
        ::close(fd);
        size_t at = 0;
        for (int i = 0; i < 4; ++i) {
            const std::string body = std::string(batch.marker) + std::to_string(i);
            const size_t found = replies.find(body, at);
            ASSERT_NE(found, std::string::npos) << batch.path << " answer " << i << " missing in:\n"
                                                << replies;
            at = found + body.size();
        }
    }
    server.stop(0);
    EXPECT_TRUE(backAtBaseline(server));
}

// Records each worker a notice ran on, its completion and its end.
struct NoticeLog {
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::set<HttpServerWorkerThread*> workers;
    std::atomic<int> runs{0};
    std::atomic<int> completions{0};
    std::atomic<int> destroyed{0};
};

class CountingNotice : public RefCountedPostedMessage<HttpServerWorkerThread> {
public:
    explicit CountingNotice(NoticeLog& log) : m_log(log) {}
    ~CountingNotice() override { m_log.destroyed.fetch_add(1); }
    void run(HttpServerWorkerThread* worker) override {
        {
            std::lock_guard<std::mutex> guard(m_log.lock);
            m_log.threads.insert(std::this_thread::get_id());
            m_log.workers.insert(worker);
        }
        m_log.runs.fetch_add(1);
        if (worker) worker->noticeHandled();
    }
    void completion() override {
        // Completion comes after every run.
        if (m_log.runs.load() == 3) m_log.completions.fetch_add(1);
    }

private:
    NoticeLog& m_log;
};

TEST(HttpServerRequests, ANoticeRunsOnceOnEveryWorkerThenCompletes) {
    TestWatchdog watchdog(60, "notices to workers");
    HttpServer idle;
    NoticeLog early;
    // Without workers it completes at once.
    idle.postToAllWorkers(new CountingNotice(early));
    EXPECT_EQ(early.runs.load(), 0);
    EXPECT_EQ(early.destroyed.load(), 1);

    HttpServer server;
    Err err;
    int port = 0;
    ASSERT_TRUE(startOnLoopback(server, err, port, nullptr, 3)) << err.getErrMsg();
    // Each worker joins as its thread starts, which can be after start returns, and a notice
    // reaches the workers there are: probe until all three take one. A probe's log outlives it
    // even when it never ends.
    std::deque<NoticeLog> probes;
    ASSERT_TRUE(waitUntil([&] {
        NoticeLog& probe = probes.emplace_back();
        server.postToAllWorkers(new CountingNotice(probe));
        return waitUntil([&] { return probe.destroyed.load() == 1; }) && probe.runs.load() == 3;
    }));
    NoticeLog log;
    server.postToAllWorkers(new CountingNotice(log));
    ASSERT_TRUE(waitUntil([&] { return log.destroyed.load() == 1; }));
    EXPECT_EQ(log.runs.load(), 3);
    EXPECT_EQ(log.completions.load(), 1);
    EXPECT_EQ(log.threads.size(), 3u);
    EXPECT_EQ(log.workers.size(), 3u);
    EXPECT_EQ(log.workers.count(nullptr), 0u);
    server.stop(0);
}

// A pump endpoint of the test's own: upstream answers what it read of the request.
struct TestPumpEndpoint : PumpEndpointBase {
    TestPumpEndpoint(const char* prefix, bool connect)
        : PumpEndpointBase(prefix, nullptr), connect(connect) {}
    mvbool acceptsDownstream() const override { return connect; }
    mvbool onDownstreamRequest(IncomingPumpConnectionRequest* request) override {
        evbuffer_add_printf(request->httpRequest()->buffer_out, "downstream");
        evhtp_send_reply(request->httpRequest(), 200);
        return true;
    }
    mvbool onUpstreamRequest(IncomingPumpConnectionRequest* request) override {
        const char* s = request->getUrlParam("s");
        if (!s) return false;
        const char* capital = request->getUrlParam("S");
        const Headers::const_iterator tag = request->requestHeaders().find("X-Tag");
        evbuffer_add_printf(request->httpRequest()->buffer_out, "ACK%s %s %s %s", s,
                            capital ? capital : "null", tag.atEnd() ? "none" : tag.value(),
                            request->isSsl() ? "tls" : "plain");
        request->responseHeaders().set("X-Pump", "yes");
        for (Headers::const_iterator h = request->responseHeaders().enumerate(); !h.atEnd(); h.next())
            evhtp_headers_add_header(request->httpRequest()->headers_out,
                                     evhtp_header_new(h.keyName(), h.value(), 1, 1));
        evhtp_send_reply(request->httpRequest(), 200);
        return true;
    }
    bool connect;
};

TEST(HttpServerRequests, PumpRequestsGoByTheirLastSegmentAndAnythingElseIsAnInvalidCommand) {
    TestWatchdog watchdog(60, "pump dispatcher");
    HttpServer server;
    Err err;
    ASSERT_TRUE(server.addEndpoint(err, new TestPumpEndpoint("/pump/", true)));
    ASSERT_TRUE(server.addEndpoint(err, new TestPumpEndpoint("/closed/", false)));
    int port = 0;
    ASSERT_TRUE(startOnLoopback(server, err, port)) << err.getErrMsg();
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"/pump/downstream", "downstream 200"},
        {"/pump/upstream?s=5&cid=7", "ACK5 null seven plain 200"},
        {"/pump/upstream?S=5", " 500"},
        {"/pump/downstreamx", "Invalid pump command 500"},
        {"/pump/upstrea", "Invalid pump command 500"},
        {"/pump/", "Invalid pump command 500"},
        // Without a connect callback "downstream" is no command either.
        {"/closed/downstream", "Invalid pump command 500"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run("curl -s -m 15 -H 'X-Tag: seven' -w ' %{http_code}' '" + url + c.path + "'"),
                  c.expected)
            << c.path;
    }
    EXPECT_NE(run("curl -s -m 15 -D - -o /dev/null '" + url + "/pump/upstream?s=1'").find("X-Pump: yes"),
              std::string::npos);
    EXPECT_TRUE(backAtBaseline(server));
    server.stop(0);
}

// A downstream that a session of the test's own takes over: one chunk out, then it waits.
struct SessionPumpEndpoint : PumpEndpointBase {
    SessionPumpEndpoint() : PumpEndpointBase("/s/", nullptr) {}
    mvbool acceptsDownstream() const override { return true; }
    mvbool onDownstreamRequest(IncomingPumpConnectionRequest* request) override {
        request->attachSession(&session, true);
        evhtp_send_reply_chunk_start(request->httpRequest(), 200);
        evbuffer* chunk = evbuffer_new();
        evbuffer_add_printf(chunk, "hello");
        evhtp_send_reply_chunk(request->httpRequest(), chunk);
        evbuffer_free(chunk);
        return true;
    }
    mvbool onUpstreamRequest(IncomingPumpConnectionRequest* request) override {
        // An upstream connection of the session hears nothing of its writes.
        request->attachSession(&session, false);
        evhtp_send_reply(request->httpRequest(), 200);
        return true;
    }
    void onDownstreamWritten(HttpServerWorkerThread*, void* s) override {
        if (s == &session) written.fetch_add(1);
    }
    void onConnectionDisconnected(HttpServerWorkerThread* worker, void* s) override {
        if (s == &session && worker) disconnected.fetch_add(1);
    }
    int session = 0;
    std::atomic<int> written{0};
    std::atomic<int> disconnected{0};
};

TEST(HttpServerRequests, ASessionOnAConnectionHearsOfItsWritesAndItsEnd) {
    TestWatchdog watchdog(60, "pump session seam");
    HttpServer server;
    Err err;
    auto* endpoint = new SessionPumpEndpoint;
    ASSERT_TRUE(server.addEndpoint(err, endpoint));
    int port = 0;
    ASSERT_TRUE(startOnLoopback(server, err, port)) << err.getErrMsg();
    const int downstream = connectLoopback(port);
    ASSERT_TRUE(sendAll(downstream, "GET /s/downstream HTTP/1.1\r\nHost: t\r\n\r\n"));
    EXPECT_NE(receive(downstream, 5000, nullptr, "hello").find("hello"), std::string::npos);
    EXPECT_TRUE(waitUntil([&] { return endpoint->written.load() >= 1; }));
    const int upstreamWrites = endpoint->written.load();
    EXPECT_EQ(run("curl -s -m 10 -o /dev/null -w '%{http_code}' -d x http://127.0.0.1:" +
                  std::to_string(port) + "/s/upstream"),
              "200");
    EXPECT_TRUE(waitUntil([&] { return endpoint->disconnected.load() == 1; }));
    EXPECT_EQ(endpoint->written.load(), upstreamWrites);
    ::close(downstream);
    EXPECT_TRUE(waitUntil([&] { return endpoint->disconnected.load() == 2; }));
    EXPECT_TRUE(backAtBaseline(server));
    server.stop(0);
}

TEST(HttpServerRequests, RunningServersAreRegisteredAndTheShutdownStopsThem) {
    TestWatchdog watchdog(60, "server registry");
    const int before = runningHttpServersForTesting();
    HttpServer first, second;
    Err err;
    int firstPort = 0, secondPort = 0;
    ASSERT_TRUE(first.addEndpoint(err, new SimpleHttpEndpoint("", nullptr)));
    ASSERT_TRUE(startOnLoopback(first, err, firstPort)) << err.getErrMsg();
    ASSERT_TRUE(startOnLoopback(second, err, secondPort)) << err.getErrMsg();
    EXPECT_EQ(runningHttpServersForTesting(), before + 2);
    second.stop(0);
    EXPECT_EQ(runningHttpServersForTesting(), before + 1);
    stopAllRunningHttpServers();
    EXPECT_EQ(runningHttpServersForTesting(), 0);
    EXPECT_EQ(
        run("curl -s -m 5 -o /dev/null -w '%{http_code}' http://127.0.0.1:" + std::to_string(firstPort)),
        "000");
    // A stopped server starts again and joins the registry again.
    ASSERT_TRUE(startOnLoopback(first, err, firstPort)) << err.getErrMsg();
    EXPECT_EQ(runningHttpServersForTesting(), 1);
    first.stop(0);
    EXPECT_EQ(runningHttpServersForTesting(), 0);
}

// The library's shutdown stops what still runs; in a process of its own, since the start-up is
// the process's.
TEST(HttpServerRequests, TheLibrarysShutdownStopsTheServersStillRunning) {
    TestWatchdog watchdog(60, "shutdown stops servers");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            NetworkingContext* library = getMorvekNetworkingContext();
            HttpServer held;
            Err startErr;
            int heldPort = 0;
            const bool started =
                library->initializeProcess(startErr) && startOnLoopback(held, startErr, heldPort);
            const bool registered = runningHttpServersForTesting() == 1;
            library->deinitializeProcess();
            const std::string after = run("curl -s -m 5 -o /dev/null -w '%{http_code}' http://127.0.0.1:" +
                                          std::to_string(heldPort));
            std::_Exit(started && registered && runningHttpServersForTesting() == 0 && after == "000" ? 0
                                                                                                      : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(HttpServerRequests, ConnectionsAndRequestsAreCountedUntilTheyEnd) {
    TestWatchdog watchdog(60, "server counts");
    HttpServer server;
    Err err;
    ASSERT_TRUE(server.addEndpoint(err, handlerEndpoint("/x/", [](SimpleHttpRequest* request, void*) {
                                       request->writeTextResponse("ok");
                                       return 200;
                                   })));
    int port = 0;
    ASSERT_TRUE(startOnLoopback(server, err, port)) << err.getErrMsg();
    const int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, "GET /x/a HTTP/1.1\r\nHost: t\r\n\r\n"));
    EXPECT_NE(receive(fd, 5000, nullptr, "ok").find("200"), std::string::npos);
    // An idle keep-alive connection weighs 10 on its worker.
    EXPECT_TRUE(waitUntil([&] {
        const HttpServerCounts c = httpServerCountsForTesting(&server);
        return c.connections == 1 && c.load == HttpServerWorkerThread::kConnectionLoad &&
               c.plainRequests == 0;
    }));
    ::close(fd);
    EXPECT_TRUE(backAtBaseline(server));
    // curl keeps its connection for the second request.
    const std::string url = " http://127.0.0.1:" + std::to_string(port) + "/x/";
    EXPECT_EQ(run("curl -s -m 10 -o /dev/null -o /dev/null -w '%{num_connects} '" + url + "1" + url + "2"),
              "1 0 ");
    EXPECT_TRUE(backAtBaseline(server));
    server.stop(0);
}

TEST(HttpServerRequests, StopClosesOpenConnectionsAndEndsWaitingRequests) {
    TestWatchdog watchdog(60, "stop with open connections");
    PostponeLog log;
    HttpServer server;
    Err err;
    auto* wait = new SimpleHttpEndpoint("/wait/", &log);
    static std::atomic<bool> postponed;
    postponed.store(false);
    wait->requestHandler = [](SimpleHttpRequest* request, void*) {
        const timeval interval{30, 0};
        request->postponeResponse(interval, const_cast<char*>("never"));
        postponed.store((request->flags() & SimpleHttpRequest::kPostponed) != 0);
        return 200;
    };
    wait->postponedHandler = answerPostponed;
    ASSERT_TRUE(server.addEndpoint(err, wait));
    ASSERT_TRUE(server.addEndpoint(err, echoEndpoint("/echo/")));
    int port = 0;
    ASSERT_TRUE(startOnLoopback(server, err, port)) << err.getErrMsg();
    const int idle = connectLoopback(port);
    ASSERT_TRUE(sendAll(idle, "POST /echo/ HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\n\r\nhi"));
    EXPECT_NE(receive(idle, 5000, nullptr, "hi").find("200"), std::string::npos);
    const int waiting = connectLoopback(port);
    ASSERT_TRUE(sendAll(waiting, "GET /wait/x HTTP/1.1\r\nHost: t\r\n\r\n"));
    // Once postponed it waits whatever the stop does; a stop requested sooner would refuse it.
    ASSERT_TRUE(waitUntil([&] { return postponed.load(); }));
    server.stop(0);
    // Both clients see the end, and the waiting request's handler heard of it once.
    for (const int fd : {idle, waiting}) {
        bool closed = false;
        receive(fd, 5000, &closed);
        EXPECT_TRUE(closed);
        ::close(fd);
    }
    EXPECT_EQ(log.postponedCalls.load(), 1);
    const HttpServerCounts c = httpServerCountsForTesting(&server);
    EXPECT_EQ(c.connections, 0);
    EXPECT_EQ(c.plainRequests, 0);
}

}  // namespace
}  // namespace Morvek::Networking
