// The HTTP client against real peers on loopback: the library's own server, Python's
// http.server, openssl s_server with a CA made here, and a misbehaving server of our own.
#include "utils/morvek_networking/include/morvek_networking/http_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "utils/morvek_networking/include/morvek_networking/debug.h"
#include "utils/morvek_networking/include/morvek_networking/http_server.h"
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"
#include "utils/morvek_networking/include/morvek_networking/oneshotevent.h"
#include "utils/morvek_networking/include/morvek_networking/ssl.h"
#include "utils/morvek_networking/include/morvek_networking_private/http_client_private.h"
#include "utils/morvek_networking/http_client_peers_test.h"
#include "utils/morvek_networking/http_server_peers_test.h"
#include "utils/morvek_networking/test_waits.h"

namespace Morvek::Networking {
namespace http_client_tests {

// Drives the client through whole requests against servers on loopback and checks what its
// callbacks report, in which order, and that nothing is left over. The fixtures start the library
// with one client worker and take the counts of live records, bytes and connections. A test passes
// a Record as the request's token; the callbacks fill it on the worker, and runOne waits until the
// request has left the queue, after which the test may read it. Comparing the counts with the
// baseline at the end shows whether every request and connection was given up.
NetworkingContext& library() { return *getMorvekNetworkingContext(); }

// The library with one client worker for the test.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        Err err;
        ASSERT_TRUE(library().initializeProcess(err) && library().establishClientRequestPool(err, 1))
            << (err.getErrMsg() ? err.getErrMsg() : "");
        library().initializeDefaultSSLConfig(err);
        // Taken after the start, so that whatever the library itself holds is not counted against
        // the test.
        baseline = httpClientCountsForTesting();
    }
    void TearDown() override { library().deinitializeProcess(); }
    // Reads the counts once without waiting, so the requests must be over and the connections
    // closed before the call, in most tests by disconnect().
    void expectCountsAtBaseline() {
        const HttpClientCounts now = httpClientCountsForTesting();
        EXPECT_EQ(now.requestRecords, baseline.requestRecords);
        EXPECT_EQ(now.bufferedBytes, baseline.bufferedBytes);
        EXPECT_EQ(now.connections, baseline.connections);
    }
    HttpClientCounts baseline{};
};

// What one client saw, in order, filled on the worker.
struct Record {
    // Guards the vectors while the worker fills them. The tests read them without it, once the
    // request has been waited for.
    std::mutex lock;
    std::vector<std::string> events;
    std::vector<int> statuses;
    std::vector<std::string> bodies;
    std::vector<ResponseErrorInfo> errors;
    std::vector<ReqIDGeneralType> ids;
    std::vector<ConnectionInfo> infos;
    std::vector<std::string> responseHeaders;
    int abortAfterProgress = -1;
    int progressCalls = 0;
    std::atomic<int> removed{0};

    void add(const std::string& e) {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(e);
    }
    // Gives the events as one text, such as "info,completed,removed", so that one comparison
    // checks both their number and their order.
    std::string joined() {
        std::lock_guard<std::mutex> g(lock);
        std::string out;
        for (const std::string& e : events) out += (out.empty() ? "" : ",") + e;
        return out;
    }
};

// The lambdas capture nothing and find their Record through the token, so that Record must outlive
// the request it was passed with.
HttpClient::Callbacks recordingCallbacks() {
    HttpClient::Callbacks cb;
    cb.requestRemovedCb = [](const RequestInfo& info, ReqTokenGeneralType* token, int) {
        auto* r = static_cast<Record*>(token);
        r->add("removed");
        {
            std::lock_guard<std::mutex> g(r->lock);
            r->ids.push_back(info.id);
        }
        // Raised last, so that whoever sees the new count also finds the id stored.
        r->removed.fetch_add(1);
    };
    cb.responseCompletedCb = [](const RequestInfo&, ReqTokenGeneralType* token, Response& response) {
        auto* r = static_cast<Record*>(token);
        Buffer body;
        response.getResponseData(body);
        const size_t n = body.getLength();
        // An empty body takes the literal instead of asking the buffer for zero bytes.
        std::string text(n ? static_cast<const char*>(body.pullup(n)) : "", n);
        std::string headers;
        for (Headers::const_iterator it = response.headers.enumerate(); !it.atEnd(); it.next())
            headers += std::string(it.keyName()) + "=" + it.value() + "\n";
        // add() takes the lock itself, and the mutex is not recursive, so it has to run before the
        // guard below.
        r->add("completed");
        std::lock_guard<std::mutex> g(r->lock);
        r->statuses.push_back(response.status);
        r->bodies.push_back(text);
        r->responseHeaders.push_back(headers);
    };
    cb.responseErrorCb = [](const RequestInfo&, ResponseErrorInfo& error, ReqTokenGeneralType* token) {
        auto* r = static_cast<Record*>(token);
        r->add("error");
        std::lock_guard<std::mutex> g(r->lock);
        r->errors.push_back(error);
    };
    cb.connectionInfoCb = [](HttpClient*, void*, ReqTokenGeneralType* token, const ConnectionInfo& info) {
        auto* r = static_cast<Record*>(token);
        // A request cannot have a null token, but this callback is checked for one because it also
        // reports on the connection.
        if (!r) return;
        r->add("info");
        std::lock_guard<std::mutex> g(r->lock);
        r->infos.push_back(info);
    };
    return cb;
}

// Runs one request and waits for it to leave the queue.
bool runOne(HttpClient& client, Record& record, const char* path, uint32_t method = HttpClient::kGet,
            Buffer* body = nullptr, std::string* failure = nullptr) {
    // False means that the client refused the request. True says nothing about success: a request
    // that failed on the wire also returns true, with its error in the record.
    Err err;
    ReqIDGeneralType id = 0;
    if (!client.request(err, path, method, &record, body, &id)) {
        if (failure) *failure = err.getFullErrMsg().c_str();
        return false;
    }
    // Blocks until the request is gone, which is why callers can keep the Record on their stack.
    client.waitForRequestCompletion(&id);
    return true;
}

std::string errorText(const ResponseErrorInfo& info) {
    TsUtils::CharString text;
    HttpClient::getResponseErrorText(info, text);
    return text.c_str();
}

// ---------------------------------------------------------------- configuration

TEST_F(HttpClientTest, ConfigurationRefusesWhatTheStateForbids) {
    HttpClient client;
    EXPECT_EQ(client.flags(), HttpClient::kKeepAlive | HttpClient::kIdle);
    EXPECT_EQ(client.serverPort(), 0);
    // Each row is a call that must fail on a client without server and callbacks, with its exact
    // code and message. None of them needs a peer.
    struct Case {
        const char* what;
        std::function<mvbool(Err&)> call;
        int32_t code;
        const char* message;
    };
    HttpClient::Callbacks none;
    Record record;
    const std::vector<Case> cases = {
        {"mode 0", [&](Err& e) { return client.setMode(e, 0); }, -815, "Incorrect mode selected: 0"},
        {"mode 4", [&](Err& e) { return client.setMode(e, 4); }, -815, "Incorrect mode selected: 4"},
        {"extras 0x20", [&](Err& e) { return client.setExtraFlags(e, 0x20, 0); }, -815,
         "Unknown or unsupported flag passed in extras (permitted mask bits: 0x10)"},
        {"extras value outside", [&](Err& e) { return client.setExtraFlags(e, 0x10, 0x30); }, -815,
         "extrasValue contains bits not set in the corresponding mask"},
        {"callbacks without completion", [&](Err& e) { return client.setCallbacks(e, none, nullptr); }, -815,
         "responseCompletedCb cannot be null"},
        {"request without server",
         [&](Err& e) { return client.request(e, "/", 1, &record, nullptr, nullptr); }, -805, ""},
        {"empty url", [&](Err& e) { return client.setServerFromUrl(e, "", nullptr); }, -815,
         "serverurl cannot be empty"},
        {"port 0", [&](Err& e) { return client.setServerFromUrl(e, "http://127.0.0.1:0/x", nullptr); }, -816,
         "Port number 0 is invalid"},
        {"long host",
         [&](Err& e) {
             // 261 letters are more than the client takes as a host name.
             return client.setServerFromUrl(e, ("http://" + std::string(261, 'a')).c_str(), nullptr);
         },
         -816, "Maximum hostname/port characters exceeded"},
        {"no host", [&](Err& e) { return client.setServerFromUrl(e, "http:///x", nullptr); }, -816, ""},
    };
    for (const Case& c : cases) {
        // A fresh Err for each row, since one that is already set would let the next call fail for
        // the wrong reason.
        Err err;
        EXPECT_FALSE(c.call(err)) << c.what;
        EXPECT_EQ(err.getCode(), c.code) << c.what;
        EXPECT_STREQ(err.getErrMsg() ? err.getErrMsg() : "(none)", c.message) << c.what;
    }
    // A request needs callbacks as well as a server.
    Err err;
    // Nothing has to listen on this port, because no request of this test gets as far as a
    // connection.
    ASSERT_TRUE(client.setServer(err, "127.0.0.1", 9, nullptr));
    EXPECT_FALSE(client.request(err, "/", 1, &record, nullptr, nullptr));
    EXPECT_EQ(err.getCode(), -805);
    err = Err();
    ASSERT_TRUE(client.setCallbacks(err, recordingCallbacks(), nullptr));
    // 0, 2 and 3 are refused as arguments; 0x41, the accepted 1 with another bit added, gets a
    // code of its own.
    const std::vector<std::pair<uint32_t, int32_t>> methods = {{2, -815}, {0x41, -818}, {3, -815}, {0, -815}};
    for (const auto& [method, code] : methods) {
        err = Err();
        EXPECT_FALSE(client.request(err, "/", method, &record, nullptr, nullptr)) << method;
        EXPECT_EQ(err.getCode(), code) << method;
    }
    err = Err();
    // The callbacks identify a request by its token, and a null one is refused.
    EXPECT_FALSE(client.request(err, "/", 1, nullptr, nullptr, nullptr));
    EXPECT_EQ(err.getCode(), -815);
    // The redirect option goes on and off without touching the mode bits.
    err = Err();
    // The option adds 0x10 to the 0x5 of the client at rest, which gives 0x15; the same mask with
    // value 0 takes it away again.
    ASSERT_TRUE(client.setExtraFlags(err, 0x10, 0x10));
    EXPECT_EQ(client.flags(), 0x15u);
    ASSERT_TRUE(client.setExtraFlags(err, 0x10, 0));
    EXPECT_EQ(client.flags(), 0x5u);
    // The low two bits are not simply the mode number: mode 3 reads as 3, but mode 1 reads as 0.
    ASSERT_TRUE(client.setMode(err, 3));
    EXPECT_EQ(client.flags() & 3u, 3u);
    ASSERT_TRUE(client.setMode(err, 1));
    EXPECT_EQ(client.flags() & 3u, 0u);
    // Waiting on a client that never ran returns at once.
    client.waitForRequestCompletion(nullptr);
}

TEST_F(HttpClientTest, UrlsGiveTheServerPortTlsAndPath) {
    HttpClient client;
    Err err;
    TsUtils::CharString path;
    // The scheme counts in any case. It switches TLS on, and the path is handed back for the
    // request that follows.
    ASSERT_TRUE(client.setServerFromUrl(err, "HTTPS://127.0.0.1:8443/a/b", &path)) << err.getErrMsg();
    EXPECT_EQ(client.serverPort(), 8443);
    EXPECT_NE(client.getSSLContext(), nullptr);
    EXPECT_STREQ(path.c_str(), "/a/b");
    // A bare host means port 80 without TLS. The same client is used again to show that the TLS
    // setting, the port and the path of the URL before do not survive.
    ASSERT_TRUE(client.setServerFromUrl(err, "localhost", &path));
    EXPECT_EQ(client.serverPort(), 80);
    EXPECT_EQ(client.getSSLContext(), nullptr);
    EXPECT_STREQ(path.c_str(), "");
}

TEST(HttpClientErrorText, ReadsTheCodeAndTheSocketError) {
    // The low bits of the code choose the text, 8 in 0x1008 and 9 in 0x9009, and an unknown one is
    // printed in hex. The socket error is put in front unless it is 0 or -1. Code 0 means no error
    // and gives an empty text even when a socket error is set.
    const struct {
        uint32_t code;
        int32_t os;
        const char* text;
    } cases[] = {
        {0, 10061, ""},
        {0x1008, 10061, "OS error 10061; connection refused"},
        {2, 0, "timeout"},
        {0x3001, -1, "tcp error"},
        {0x07, 0, "err 0x7"},
        {4, 0, "we closed the connection"},
        {5, -1, "error in http protocol"},
        {6, -1, "server disconnected unexpectedly"},
        {0x9009, 10053, "OS error 10053; connection aborted"},
    };
    for (const auto& c : cases) {
        TsUtils::CharString text;
        HttpClient::getResponseErrorText(c.code, c.os, text);
        EXPECT_STREQ(text.c_str(), c.text) << std::hex << c.code;
    }
}

// ---------------------------------------------------------------- real peers

// The misbehaving server on a free port, with a client pointed at it.
class AgainstMisbehavingServer : public HttpClientTest {
protected:
    void SetUp() override {
        // The library has to run before the client can look up a server.
        HttpClientTest::SetUp();
        // "localhost" must reach the IPv4-only peer.
        ::setenv("ZELK_MORVEK_NETWORKING_NO_IPV6", "1", 1);
        port = probeFreePort();
        ASSERT_TRUE(
            server.start({"/usr/bin/python3", KESTRIX_MISBEHAVING_SERVER, std::to_string(port)}, port));
        Err err;
        ASSERT_TRUE(client.setServer(err, "127.0.0.1", port, nullptr)) << err.getErrMsg();
        // Set once for all tests of the fixture; later changes need an idle client without a
        // connection.
        ASSERT_TRUE(client.setCallbacks(err, recordingCallbacks(), nullptr));
    }
    void TearDown() override {
        // The client is a member and is destroyed after TearDown, so its connection has to be
        // closed while the library still runs.
        client.disconnect();
        ::unsetenv("ZELK_MORVEK_NETWORKING_NO_IPV6");
        server.stop();
        HttpClientTest::TearDown();
    }
    int port = 0;
    Peer server;
    HttpClient client;
};

TEST_F(AgainstMisbehavingServer, EveryBadResponseEndsTheRequestWithItsCodeAndLeavesNothingBehind) {
    TestWatchdog watchdog(120, "misbehaving server cases");
    // Expected reason and text for each path. 10054 is the Winsock number for a reset connection,
    // which the client reports on this platform too.
    const struct {
        const char* path;
        uint32_t reason;
        const char* text;
    } cases[] = {
        {"/truncated", 6, "server disconnected unexpectedly"},
        {"/redirect-without-location", 5, "error in http protocol"},
        {"/loop", 5, "error in http protocol"},
        {"/garbage", 5, "error in http protocol"},
        {"/reset-in-headers", 1, "OS error 10054; tcp error"},
        {"/reset-in-body", 1, "OS error 10054; tcp error"},
    };
    for (const auto& c : cases) {
        Record record;
        ASSERT_TRUE(runOne(client, record, c.path)) << c.path;
        ASSERT_EQ(record.errors.size(), 1u) << c.path << ": " << record.joined();
        // Only the low 12 bits hold the reason; the bits above are left out of the comparison.
        EXPECT_EQ(record.errors[0].code & 0xfff, c.reason) << c.path;
        EXPECT_EQ(errorText(record.errors[0]), c.text) << c.path;
        EXPECT_EQ(record.removed.load(), 1) << c.path;
        // A response that breaks off is not delivered in part: the completion callback never ran.
        EXPECT_TRUE(record.statuses.empty()) << c.path;
        // The request leaves the queue before the client is marked idle, so the flag needs a short
        // wait.
        EXPECT_TRUE(waitUntil([&] { return client.flags() & HttpClient::kIdle; })) << c.path;
        client.disconnect();
        EXPECT_FALSE(client.flags() & HttpClient::kConnected) << c.path;
        // Checked after every case, so that a leak is reported with the case that caused it.
        expectCountsAtBaseline();
    }
    // The client still works afterwards.
    Record record;
    ASSERT_TRUE(runOne(client, record, "/ok"));
    ASSERT_EQ(record.bodies.size(), 1u) << record.joined();
    EXPECT_EQ(record.bodies[0], "ok");
}

TEST_F(AgainstMisbehavingServer, ATrickleSlowerThanTheRequestTimeoutEndsWithATimeout) {
    TestWatchdog watchdog(60, "slow trickle");
    Err err;
    // 60000 microseconds are 60 ms, less than the server takes to send its 20 bytes.
    const MvTimeval timeout{0, 60000};
    ASSERT_TRUE(client.setRequestTimeout(err, &timeout));
    Record record;
    ASSERT_TRUE(runOne(client, record, "/trickle"));
    ASSERT_EQ(record.errors.size(), 1u) << record.joined();
    EXPECT_EQ(record.errors[0].code, 2u);
    EXPECT_EQ(errorText(record.errors[0]), "timeout");
    EXPECT_EQ(record.removed.load(), 1);
    // The time-out itself closes the connection; the test has not called disconnect().
    EXPECT_FALSE(client.flags() & HttpClient::kConnected);
    expectCountsAtBaseline();
}

TEST_F(AgainstMisbehavingServer, GoodResponsesOfEveryFramingArrive) {
    TestWatchdog watchdog(60, "framings");
    // The bodies come complete whether they are chunked, end with the close or arrive in small
    // pieces.
    const std::pair<const char*, const char*> cases[] = {{"/ok", "ok"},
                                                         {"/chunked", "abcdefg"},
                                                         {"/until-close", "to the end"},
                                                         {"/trickle", "abcdeabcdeabcdeabcde"}};
    // path is copied from the array, so the comparison of pointers below is true for the first row
    // alone. There the connection is reported; the later rows use the same server and get no new
    // report, although each one connects again.
    for (const auto& [path, body] : cases) {
        Record record;
        ASSERT_TRUE(runOne(client, record, path));
        ASSERT_EQ(record.bodies.size(), 1u) << path << ": " << record.joined();
        EXPECT_EQ(record.bodies[0], body) << path;
        // The connection information is reported once per server.
        EXPECT_EQ(record.joined(), std::string(path == cases[0].first ? "info," : "") + "completed,removed")
            << path;
        client.disconnect();
    }
    expectCountsAtBaseline();
}

// Following a redirect takes a second exchange on the wire, but the caller sees one request with
// one completion and one removal.
TEST_F(AgainstMisbehavingServer, ARedirectKeepsTheIdAndAPostKeepsItsBody) {
    TestWatchdog watchdog(60, "redirects");
    Record record;
    Err err;
    ReqIDGeneralType id = 0;
    ASSERT_TRUE(client.request(err, "/redirect-other", HttpClient::kGet, &record, nullptr, &id));
    client.waitForRequestCompletion(&id);
    ASSERT_EQ(record.bodies.size(), 1u) << record.joined();
    EXPECT_EQ(record.bodies[0], "other");
    ASSERT_EQ(record.ids.size(), 1u);
    // The id given out by request() is still the one reported at the end, so callers can match the
    // two.
    EXPECT_EQ(record.ids[0], id);
    Record posted;
    Buffer body;
    body.append("payload", 7);
    ASSERT_TRUE(runOne(client, posted, "/post-redirect", HttpClient::kPost, &body));
    ASSERT_EQ(posted.bodies.size(), 1u) << posted.joined();
    // The server echoes what reached the new place: still a POST, and with the seven bytes of the
    // body sent again.
    EXPECT_EQ(posted.bodies[0], "POST payload");
    client.disconnect();
    expectCountsAtBaseline();
}

TEST_F(AgainstMisbehavingServer, CredentialsFollowOnlyRedirectsToTheSameOrigin) {
    TestWatchdog watchdog(60, "credentials on redirects");
    Err err;
    Headers headers;
    headers.set("Authorization", "Bearer secret");
    headers.set("Cookie", "k=v");
    headers.set("X-Plain", "kept");
    // With copy true the client keeps headers of its own and the caller's object is not emptied.
    ASSERT_TRUE(client.setHeaders(err, headers, true));
    Record same;
    ASSERT_TRUE(runOne(client, same, "/same-origin"));
    ASSERT_EQ(same.bodies.size(), 1u) << same.joined();
    // The server sends back the headers it received, with lower-case names, so the body shows what
    // the redirected request carried.
    EXPECT_NE(same.bodies[0].find("authorization=Bearer secret"), std::string::npos) << same.bodies[0];
    EXPECT_NE(same.bodies[0].find("cookie=k=v"), std::string::npos) << same.bodies[0];
    client.disconnect();
    Record other;
    // This redirect leads to the same server under the name "localhost". Another host name is
    // another origin even on the same machine, so the credentials have to go while the plain
    // header stays.
    ASSERT_TRUE(runOne(client, other, "/elsewhere"));
    ASSERT_EQ(other.bodies.size(), 1u) << other.joined();
    EXPECT_EQ(other.bodies[0].find("authorization"), std::string::npos) << other.bodies[0];
    EXPECT_EQ(other.bodies[0].find("cookie"), std::string::npos) << other.bodies[0];
    EXPECT_NE(other.bodies[0].find("x-plain=kept"), std::string::npos) << other.bodies[0];
    // Proves that the redirect was followed to the other name; without it the missing credentials
    // would say nothing.
    EXPECT_NE(other.bodies[0].find("host=localhost"), std::string::npos) << other.bodies[0];
}

TEST_F(AgainstMisbehavingServer, TracesMaskTheValuesOfCredentials) {
    TestWatchdog watchdog(60, "masked traces");
    Err err;
    Headers headers;
    headers.set("Authorization", "Bearer secret-token");
    headers.set("Proxy-Authorization", "Basic c2VjcmV0");
    // Written in lower case on purpose: the masking must not depend on the spelling of the name.
    headers.set("cookie", "session=secret-cookie");
    headers.set("X-Plain", "shown");
    ASSERT_TRUE(client.setHeaders(err, headers, true));
    const unsigned saved = Debug::getFlags();
    // The first argument is switched on and the second off. Both thread filters go, so that lines
    // from the worker are printed as well as those from the test's thread.
    Debug::changeFlags(Debug::kClientPrints | Debug::kLibeventDebug,
                       Debug::kMainThreadOnly | Debug::kOtherThreadsOnly);
    testing::internal::CaptureStdout();
    Record record;
    ASSERT_TRUE(runOne(client, record, "/ok"));
    const std::string traced = testing::internal::GetCapturedStdout();
    // Setting the saved bits and clearing all others restores the flags exactly, which later tests
    // in the same process rely on.
    Debug::changeFlags(saved, ~saved);
    ASSERT_EQ(record.bodies.size(), 1u) << record.joined();
    EXPECT_NE(traced.find("GET /ok HTTP/1.1"), std::string::npos) << traced;
    EXPECT_NE(traced.find("X-Plain: shown"), std::string::npos) << traced;
    EXPECT_NE(traced.find("Authorization: ***"), std::string::npos) << traced;
    EXPECT_NE(traced.find("cookie: ***"), std::string::npos) << traced;
    // The bearer token and the cookie both contain this word, so one search covers the two.
    EXPECT_EQ(traced.find("secret"), std::string::npos) << traced;
}

TEST_F(AgainstMisbehavingServer, AStoppingWorkerRemovesTheQueueWithoutErrors) {
    TestWatchdog watchdog(60, "worker stop with queued requests");
    Err err;
    // Pipelining lets several requests stand in the queue of one client, so the stop meets more
    // than the one in progress.
    ASSERT_TRUE(client.setMode(err, HttpClient::kPipelinedMode));
    Record record;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(client.request(err, "/trickle", HttpClient::kGet, &record, nullptr, nullptr))
            << err.getErrMsg();
    // The checks below do not wait, so the shutdown has to have removed all requests by the time
    // it returns. After that no callback may touch the Record on this stack.
    library().shutdownHttpClientThreadPool();
    EXPECT_EQ(record.removed.load(), 3);
    // A stopped library is no failure of the server: the requests are removed without an error or
    // a completion.
    EXPECT_TRUE(record.errors.empty()) << record.joined();
    EXPECT_TRUE(record.statuses.empty()) << record.joined();
    // With the workers gone a new request is refused at once, instead of queueing with nobody to
    // run it.
    EXPECT_FALSE(client.request(err, "/ok", HttpClient::kGet, &record, nullptr, nullptr));
    EXPECT_EQ(err.getCode(), ErrCode::kShuttingDown);
    expectCountsAtBaseline();
}

TEST_F(AgainstMisbehavingServer, AnAnnouncedCloseMakesTheNextRequestWaitForANewConnection) {
    TestWatchdog watchdog(60, "announced close");
    Record first;
    // The clock starts before the request, so the time measured below includes both the answer and
    // the client's delay before it closes.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(runOne(client, first, "/close-kept-open"));
    ASSERT_EQ(first.bodies.size(), 1u) << first.joined();
    // The server kept its side open: the client closes after its delay, then becomes idle.
    ASSERT_TRUE(waitUntil(
        [&] { return (client.flags() & HttpClient::kIdle) && !(client.flags() & HttpClient::kConnected); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
    Record second;
    // The old connection was announced as closing and is gone, so this request succeeds only over
    // a new one.
    ASSERT_TRUE(runOne(client, second, "/ok"));
    ASSERT_EQ(second.bodies.size(), 1u) << second.joined();
    client.disconnect();
    expectCountsAtBaseline();
}

TEST_F(AgainstMisbehavingServer, PipelinedRequestsGoOutBackToBackAndComeBackInOrder) {
    TestWatchdog watchdog(60, "pipelining");
    Err err;
    ASSERT_TRUE(client.setMode(err, HttpClient::kPipelinedMode));
    Record piped;
    const char* paths[] = {"/ok", "/redirect-other", "/chunked", "/other"};
    // One id per request, kept to compare with the order of removal.
    std::vector<ReqIDGeneralType> ids(4);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(client.request(err, paths[i], HttpClient::kGet, &piped, nullptr, &ids[size_t(i)]))
            << err.getErrMsg();
    // A null id waits for the whole queue instead of for one request.
    client.waitForRequestCompletion(nullptr);
    // A redirect is delivered, not followed, in this mode.
    EXPECT_EQ(piped.statuses, (std::vector<int>{200, 302, 200, 200}));
    // The redirect counts as an answer of its own, so four requests give four bodies, and the
    // places after it do not shift.
    ASSERT_EQ(piped.bodies.size(), 4u) << piped.joined();
    EXPECT_EQ(piped.bodies[2], "abcdefg");
    EXPECT_EQ(piped.bodies[3], "other");
    // The requests leave the queue in the order in which they were made.
    EXPECT_EQ(piped.ids, ids);
    client.disconnect();
    expectCountsAtBaseline();
}

TEST_F(AgainstMisbehavingServer, AProgressAbortRemovesTheRequestWithoutAnError) {
    TestWatchdog watchdog(60, "progress abort");
    // Callbacks can be changed only without a connection, and this test needs one more than the
    // fixture has set.
    client.disconnect();
    Err err;
    HttpClient::Callbacks cb = recordingCallbacks();
    cb.responseProgressCb = [](const RequestInfo&, ReqTokenGeneralType* token, ResponseProgress& progress,
                               Response*) {
        auto* r = static_cast<Record*>(token);
        r->add("progress " + std::to_string(progress.percent));
        // Set at the first report, so no second one follows. The 25 percent expected below are the
        // first 5 of the 20 bytes.
        progress.abort = 1;
    };
    ASSERT_TRUE(client.setCallbacks(err, cb, nullptr));
    Record record;
    ASSERT_TRUE(runOne(client, record, "/trickle"));
    EXPECT_EQ(record.joined(), "info,progress 25,removed");
    // No disconnect() comes first here: the abort has to give up the connection by itself.
    expectCountsAtBaseline();
}

TEST_F(HttpClientTest, ARefusedConnectIsRetriedTwiceThenReported) {
    TestWatchdog watchdog(60, "refused connect");
    for (const bool shortTimeout : {false, true}) {
        HttpClient client;
        Err err;
        // Nobody listens on the port, so loopback refuses each attempt at once and the time
        // measured is the waiting between the attempts.
        ASSERT_TRUE(client.setServer(err, "127.0.0.1", probeFreePort(), nullptr));
        ASSERT_TRUE(client.setCallbacks(err, recordingCallbacks(), nullptr));
        // 300000 microseconds are 300 ms.
        const MvTimeval timeout{0, 300000};
        if (shortTimeout) {
            ASSERT_TRUE(client.setConnectionTimeout(err, &timeout));
        }
        Record record;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(runOne(client, record, "/"));
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_EQ(record.errors.size(), 1u) << record.joined();
        EXPECT_EQ(record.errors[0].code, 0x3008u);
        // 10061 is the Winsock number for a refused connection, which goes with the 8 in the low
        // bits of the code.
        EXPECT_EQ(record.errors[0].osError, 10061);
        // One error stands for all three attempts, and no connection information comes, because no
        // connection was made.
        EXPECT_EQ(record.joined(), "error,removed");
        // 30 + 430 ms between the three attempts; 30 + 50 with a 300 ms time-out.
        EXPECT_GE(took, std::chrono::milliseconds(shortTimeout ? 75 : 455));
        // Without the clamp the second wait alone would be 430 ms.
        if (shortTimeout) {
            // The lower bounds leave 5 ms of slack: 30 + 50 = 80 is checked as 75, and 30 + 430 =
            // 460 as 455. This upper bound keeps the short case apart from the long one.
            EXPECT_LT(took, std::chrono::milliseconds(440));
        }
    }
    expectCountsAtBaseline();
}

// No proxy or server has to run, because the refusal comes from request() itself, before anything
// is sent.
TEST_F(HttpClientTest, TlsIsNeverSentThroughAProxy) {
    HttpClient client;
    Err err;
    ClientSSLConfiguration tls(err,
                               ClientSSLConfiguration::kRemoteTLS | ClientSSLConfiguration::kVerifyServer);
    ASSERT_TRUE(client.setServer(err, "127.0.0.1", 443, nullptr));
    ASSERT_TRUE(client.setCallbacks(err, recordingCallbacks(), nullptr));
    ASSERT_TRUE(client.setSSLContext(err, &tls));
    ASSERT_TRUE(client.setProxyServer(err, "127.0.0.1", 3128));
    // The mode that may fall back to plain text is refused too, since it starts with an attempt at
    // TLS.
    for (const uint32_t remote :
         {ClientSSLConfiguration::kRemoteTLS, ClientSSLConfiguration::kRemoteTLSOrPlain}) {
        ASSERT_TRUE(tls.setOptions(err, remote | ClientSSLConfiguration::kVerifyServer));
        Record record;
        EXPECT_FALSE(client.request(err, "/", HttpClient::kGet, &record, nullptr, nullptr)) << remote;
        EXPECT_EQ(err.getCode(), ErrCode::kInvalidArgument) << remote;
        // Cleared, so that the second round fails for its own reason.
        err = Err();
    }
}

// Keep-alive requests against the library's own server reuse one connection.
int answerPath(SimpleHttpRequest* request, void*) {
    // The body is the path itself, so each answer shows which request it belongs to.
    request->writeTextResponse(request->getUrl(SimpleHttpRequest::kFullPath).c_str());
    return 200;
}

TEST_F(HttpClientTest, KeepAliveRequestsToOurServerShareOneConnection) {
    TestWatchdog watchdog(60, "keep-alive to our server");
    HttpServer server;
    Err err;
    ASSERT_TRUE(server.addEndpoint(err, handlerEndpoint("/", answerPath)));
    // The server picks a free port itself.
    HttpServer::ServerSettings settings;
    settings.listening.add().address.set("127.0.0.1");
    settings.listening.items[0].port = -1;
    ASSERT_TRUE(server.start(err, settings)) << err.getErrMsg();
    const HttpServer::ListeningAt* bound = nullptr;
    // The port is known only after the start, so it is read back from the server's list of
    // listening addresses.
    ASSERT_GE(server.getListeningOn(bound), 1);
    const int port = bound[0].port;
    // Atomic because the callback runs on the worker, and declared outside the block so that it
    // outlives the client that counts into it.
    std::atomic<int> idleChanges{0};
    {
        // The block ends the client, and with it the open connection, before the server stops and
        // the counts are compared.
        HttpClient client;
        ASSERT_TRUE(client.setServer(err, "127.0.0.1", port, nullptr));
        HttpClient::Callbacks cb = recordingCallbacks();
        cb.idleStateCb = [](void* user, int) { static_cast<std::atomic<int>*>(user)->fetch_add(1); };
        ASSERT_TRUE(client.setCallbacks(err, cb, &idleChanges));
        Record record;
        for (const char* path : {"/one", "/two", "/three"}) ASSERT_TRUE(runOne(client, record, path));
        ASSERT_EQ(record.bodies.size(), 3u) << record.joined();
        EXPECT_EQ(record.bodies[2], "/three");
        // The connection information comes once per server; the connection stays open between.
        EXPECT_EQ(record.joined(), "info,completed,removed,completed,removed,completed,removed");
        EXPECT_TRUE(client.flags() & HttpClient::kConnected);
        // Each of the three requests makes the client busy once and idle once.
        EXPECT_EQ(idleChanges.load(), 6);
        // Open and idle: callbacks cannot change now.
        EXPECT_FALSE(client.setCallbacks(err, cb, nullptr));
        // Being idle is not enough; the open connection alone makes the client refuse new
        // callbacks.
        EXPECT_EQ(err.getCode(), ErrCode::kWrongState);
        err = Err();
    }
    server.stop(0);
    expectCountsAtBaseline();
}

// Python's http.server on a free loopback port, serving a scratch directory of one file.
class PythonFileServer {
public:
    ~PythonFileServer() { stop(); }
    // False when the directory cannot be made or the server does not come up.
    bool start(const std::string& name, const std::string& contents) {
        m_directory = kxos::uniqueScratchFolder("kx-http-client-");
        if (m_directory.empty()) return false;
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the server starts.
        std::ofstream(m_directory + "/" + name) << contents;
        port = probeFreePort();
        // The module serves its working directory, which is why the folder is passed on to the
        // child.
        return m_python.start(
            {"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", std::to_string(port)}, port,
            m_directory.c_str());
    }
    void stop() {
        // The server goes first, so that nothing is serving from the folder while it is removed.
        m_python.stop();
        std::error_code ignored;
        if (!m_directory.empty()) std::filesystem::remove_all(m_directory, ignored);
        // Clearing the name lets the destructor call stop() again after a test has done so,
        // without a second removal.
        m_directory.clear();
    }
    int port = 0;

private:
    Peer m_python;
    std::string m_directory;
};

TEST_F(HttpClientTest, PythonHttpServerServesAFile) {
    TestWatchdog watchdog(60, "python http.server");
    PythonFileServer python;
    ASSERT_TRUE(python.start("file.txt", "from python"));
    const int port = python.port;
    HttpClient client;
    Err err;
    TsUtils::CharString path;
    // The URL sets the server and its port, and the path it hands back is what the request asks
    // for.
    ASSERT_TRUE(client.setServerFromUrl(
        err, ("http://127.0.0.1:" + std::to_string(port) + "/file.txt").c_str(), &path));
    ASSERT_TRUE(client.setCallbacks(err, recordingCallbacks(), nullptr));
    Record record;
    ASSERT_TRUE(runOne(client, record, path.c_str()));
    ASSERT_EQ(record.bodies.size(), 1u) << record.joined();
    EXPECT_EQ(record.bodies[0], "from python");
    EXPECT_EQ(record.statuses[0], 200);
    ASSERT_EQ(record.infos.size(), 1u);
    // Over plain HTTP the connection must not be reported as encrypted.
    EXPECT_EQ(record.infos[0].encrypted, 0u);
    python.stop();
}

// A CA, and certificates it signed for 127.0.0.1 and for another name, made for the test.
class TestCertificates {
public:
    // A constructor cannot fail a test, so an empty dir is the sign that no folder could be made,
    // and the test checks it. Output of the tools is dropped, so a failed command shows only
    // later, when a server with that certificate does not come up.
    TestCertificates() {
        dir = kxos::uniqueScratchFolder("kx-http-tls-");
        if (dir.empty()) return;
        // The commands run in the folder, whose path the shell must not split.
        const std::string in = "cd " + kxos::shellWord(dir) + " && ";
        const std::string quiet = " >/dev/null 2>&1";
        // Makes a key and a request, then signs it with the CA, so the CA's files have to exist
        // before the first call. The keys have no passphrase, because the server starts with
        // nobody to type one.
        const auto leaf = [&](const std::string& name, const std::string& san) {
            run(in + "openssl req -newkey rsa:2048 -nodes -keyout " + name + ".key -subj /CN=" + name +
                " -out " + name + ".csr" + quiet);
            // The names go through an extension file, since signing does not take extensions over
            // from the request by itself. The stream closes at the end of the statement, before
            // the command reads the file.
            std::ofstream(dir + "/" + name + ".ext") << "subjectAltName=" << san << "\n";
            run(in + "openssl x509 -req -in " + name +
                ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile " + name + ".ext -out " +
                name + ".pem" + quiet);
        };
        run(in +
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -subj /CN=TestCA -days 2 -out ca.pem" +
            quiet);
        // The client connects by address, so this certificate names the IP address and not only a
        // host.
        leaf("loopback", "IP:127.0.0.1,DNS:localhost");
        leaf("elsewhere", "DNS:elsewhere.example");
        // Signed by itself but for the right address, so trust is the only thing that can fail
        // with it.
        run(in +
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -days 2 -out self.pem" +
            quiet);
    }
    ~TestCertificates() {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
    std::string dir;
};

TEST_F(HttpClientTest, TlsVerifiesTheChainAndTheHostName) {
    TestWatchdog watchdog(120, "tls against s_server");
    TestCertificates certificates;
    ASSERT_FALSE(certificates.dir.empty());
    // Each refused row has a single cause: the right CA with the wrong name, the right name
    // without the CA, or a self-signed certificate without the option that accepts it.
    const struct {
        const char* name;
        uint32_t extra;
        bool trustCA;
        bool passes;
    } cases[] = {
        {"loopback", 0, true, true},
        {"elsewhere", 0, true, false},  // signed by the CA, but for another host
        {"loopback", 0, false, false},  // not trusted
        {"self", ClientSSLConfiguration::kAcceptSelfSigned, false, true},
        {"self", 0, false, false},
    };
    for (const auto& c : cases) {
        const int port = probeFreePort();
        // Made anew for each row and stopped at the end of the round, because the certificate is
        // fixed when the server starts.
        Peer server;
        const std::string d = certificates.dir;
        // With -WWW the server hands out files from its working directory, here the certificate
        // folder, so a request for "/ca.pem" has a known content.
        ASSERT_TRUE(
            server.start({"/usr/bin/openssl", "s_server", "-quiet", "-accept", std::to_string(port), "-cert",
                          d + "/" + c.name + ".pem", "-key", d + "/" + c.name + ".key", "-WWW"},
                         port, d.c_str()))
            << c.name;
        Err err;
        ClientSSLConfiguration tls(
            err, ClientSSLConfiguration::kRemoteTLS | ClientSSLConfiguration::kVerifyServer | c.extra);
        // Without this call the CA is unknown to the client, and verification of the same
        // certificate has to fail.
        if (c.trustCA) {
            ASSERT_TRUE(tls.setCALocations(err, (d + "/ca.pem").c_str(), nullptr)) << err.getErrMsg();
        }
        HttpClient client;
        ASSERT_TRUE(client.setServer(err, "127.0.0.1", port, nullptr));
        ASSERT_TRUE(client.setSSLContext(err, &tls));
        ASSERT_TRUE(client.setCallbacks(err, recordingCallbacks(), nullptr));
        Record record;
        // True even in the rows that must fail: the request is accepted, and the handshake fails
        // later on the worker.
        ASSERT_TRUE(runOne(client, record, "/ca.pem"));
        if (c.passes) {
            ASSERT_EQ(record.statuses.size(), 1u) << c.name << ": " << record.joined();
            EXPECT_EQ(record.statuses[0], 200);
            EXPECT_NE(record.bodies[0].find("BEGIN CERTIFICATE"), std::string::npos);
            ASSERT_EQ(record.infos.size(), 1u);
            // The information comes from the connection that was used, so it confirms that the
            // answer really came over TLS.
            EXPECT_EQ(record.infos[0].encrypted, 1u);
        } else {
            // Only the outcome is checked, not the error: no answer may be delivered, and the
            // request still has to leave the queue once.
            EXPECT_TRUE(record.statuses.empty()) << c.name << " " << c.trustCA << ": " << record.joined();
            EXPECT_EQ(record.removed.load(), 1) << c.name;
        }
        client.disconnect();
    }
    expectCountsAtBaseline();
}

TEST_F(HttpClientTest, ATlsPortThatAnswersInPlainTextFailsTheConnect) {
    TestWatchdog watchdog(60, "plain text on a TLS port");
    const int port = probeFreePort();
    Peer server;
    // The extra argument makes the server greet in plain text, so the client reads something that
    // is no TLS handshake.
    ASSERT_TRUE(server.start(
        {"/usr/bin/python3", KESTRIX_MISBEHAVING_SERVER, std::to_string(port), "plain-greeting"}, port));
    Err err;
    ClientSSLConfiguration tls(err,
                               ClientSSLConfiguration::kRemoteTLS | ClientSSLConfiguration::kVerifyServer);
    HttpClient client;
    ASSERT_TRUE(client.setServer(err, "127.0.0.1", port, nullptr));
    ASSERT_TRUE(client.setSSLContext(err, &tls));
    ASSERT_TRUE(client.setCallbacks(err, recordingCallbacks(), nullptr));
    Record record;
    ASSERT_TRUE(runOne(client, record, "/"));
    ASSERT_EQ(record.errors.size(), 1u) << record.joined();
    // The refused connect above reports 0x3008, which has this bit too: the failure counts as one
    // of connecting, not of the response.
    EXPECT_EQ(record.errors[0].code & 0x2000u, 0x2000u);
    EXPECT_TRUE(record.statuses.empty());
    // The connection never became usable, so no connection information comes before the error.
    EXPECT_EQ(record.joined(), "error,removed");
    expectCountsAtBaseline();
}

TEST_F(HttpClientTest, TlsOrPlainFallsBackToPlainAgainstAPlainServer) {
    TestWatchdog watchdog(60, "tls probe against a plain server");
    PythonFileServer python;
    ASSERT_TRUE(python.start("probe.txt", "plain after all"));
    const int port = python.port;
    Err err;
    // The server understands no TLS, so the first attempt has to fail and the client has to try
    // again in plain text.
    ClientSSLConfiguration tls(err, ClientSSLConfiguration::kRemoteTLSOrPlain);
    HttpClient client;
    ASSERT_TRUE(client.setServer(err, "127.0.0.1", port, nullptr));
    ASSERT_TRUE(client.setSSLContext(err, &tls));
    ASSERT_TRUE(client.setCallbacks(err, recordingCallbacks(), nullptr));
    Record record;
    ASSERT_TRUE(runOne(client, record, "/probe.txt"));
    // The failed TLS attempt stays hidden from the caller: one request, one body and one report of
    // a connection.
    ASSERT_EQ(record.bodies.size(), 1u) << record.joined();
    EXPECT_EQ(record.bodies[0], "plain after all");
    ASSERT_EQ(record.infos.size(), 1u);
    // The connection that answered is plain, and the client says so.
    EXPECT_EQ(record.infos[0].encrypted, 0u);
    client.disconnect();
    python.stop();
    expectCountsAtBaseline();
}

}  // namespace http_client_tests
}  // namespace Morvek::Networking
