// The HTTP server against real curl on loopback.
#include "utils/morvek_networking/include/morvek_networking/http_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>

#include "platform/os/scratch_folder_for_tests.h"
#include "utils/morvek_networking/include/morvek_networking/certificates.h"
#include "utils/morvek_networking/include/morvek_networking/ssl.h"
#include "utils/morvek_networking/include/morvek_networking_private/http_server_private.h"
#include "utils/morvek_networking/http_server_peers_test.h"
#include "utils/morvek_networking/test_waits.h"

namespace Morvek::Networking {
namespace {

// Answers its tag and the path relative to its prefix (the full path for the default endpoint,
// whose empty prefix never matches); endpoints other than the default decline "/a/decline".
int answerWithPath(SimpleHttpRequest* request, void* tag) {
    // The tag is the endpoint's short name, passed as an untyped pointer. It is both the first
    // word of the reply and the switch between the two path forms.
    const std::string name = static_cast<const char*>(tag);
    const bool isDefault = name == "default";
    // Returning -1 declines the request. The check comes before the first writeTextResponse, so a
    // declined request leaves no text behind for whoever answers next.
    if (!isDefault && request->getUrl(SimpleHttpRequest::kFullPath) == "/a/decline") return -1;
    request->writeTextResponse(name.c_str());
    request->writeTextResponse(" ");
    request->writeTextResponse(
        request->getUrl(isDefault ? SimpleHttpRequest::kFullPath : SimpleHttpRequest::kRelativeToPrefix)
            .c_str());
    // The handler's non-negative result is the HTTP status of the reply; echoBody returns 201 and
    // its test finds that in the status line.
    return 200;
}

// Only the pointer is handed on, so the tag has to live as long as the endpoint; the callers pass
// string literals. The const_cast merely fits the untyped tag parameter, and answerWithPath reads
// it back as const char*. The result is a raw pointer: a server that accepts it takes it over,
// while a refused one stays with the caller, who has to delete it.
SimpleHttpEndpoint* plainEndpoint(const char* prefix, const char* tag) {
    return handlerEndpoint(prefix, answerWithPath, const_cast<char*>(tag));
}

// The server with the one endpoint "/a/" (answering "a" and the path), on a loopback port.
bool startWithPlainEndpoint(HttpServer& server, Err& err, int& port) {
    // The endpoint has to go in first: a started server refuses further ones with kNotAllowed. The
    // && also skips the start when the endpoint was refused, leaving the reason in err.
    return server.addEndpoint(err, plainEndpoint("/a/", "a")) && startOnLoopback(server, err, port);
}

// One request over a raw connection: the reply as it came, and whether the server closed.
struct RawReply {
    std::string text;
    bool closed = false;
};

RawReply rawExchange(int port, const std::string& request) {
    RawReply reply;
    const int fd = connectLoopback(port);
    if (fd < 0) {
        // ADD_FAILURE is used because gtest's fatal ASSERT macros return without a value and so
        // cannot stand in a function that returns a RawReply.
        ADD_FAILURE() << "no connection to port " << port;
        return reply;
    }
    if (sendAll(fd, request)) reply.text = receive(fd, 3000, &reply.closed);
    ::close(fd);
    return reply;
}
TEST(HttpServer, RoutesByPrefixInRegistrationOrderAndAnswers404ToTheRest) {
    TestWatchdog watchdog(60, "http server routing");
    // Runs everything twice, with the two overlapping prefixes registered in either order, so that
    // a result can only differ because of the order.
    for (const bool longerFirst : {false, true}) {
        HttpServer server;
        Err err;
        if (longerFirst) {
            ASSERT_TRUE(server.addEndpoint(err, plainEndpoint("/a/b/", "ab")));
        }
        ASSERT_TRUE(server.addEndpoint(err, plainEndpoint("/a/", "a")));
        if (!longerFirst) {
            ASSERT_TRUE(server.addEndpoint(err, plainEndpoint("/a/b/", "ab")));
        }
        int port = 0;
        ASSERT_TRUE(startOnLoopback(server, err, port)) << err.getErrMsg();
        // A refused endpoint stays the caller's.
        std::unique_ptr<Endpoint> refused(plainEndpoint("/c/", "c"));
        // The refusal comes from the server already running, not from the prefix, which is new and
        // valid. The unique_ptr keeps ownership, so the endpoint is freed here and not by the
        // server.
        EXPECT_EQ(server.addEndpoint(err, refused.get()), false);
        EXPECT_EQ(err.getCode(), ErrCode::kNotAllowed);
        const std::string base = "curl -s -m 10 http://127.0.0.1:" + std::to_string(port);
        // The path relative to the prefix keeps the query: "/a/x?q=1" without "/a/" is "x?q=1",
        // after the tag and a blank.
        EXPECT_EQ(run(base + "/a/x?q=1"), "a x?q=1");
        // The first registered prefix that matches wins.
        EXPECT_EQ(run(base + "/a/b/y"), longerFirst ? "ab y" : "a b/y");
        // The Host header is set by hand because the 404 body repeats it; curl's own value would
        // contain the port, which changes from run to run.
        EXPECT_EQ(run(base + "/zz -H 'Host: here'"), "Host here: 404 Not found\r\n");
        // The endpoint matches but declines, and there is no default endpoint to fall back on, so
        // the client sees the same 404 as for an unknown path.
        EXPECT_EQ(run(base + "/a/decline -H 'Host: x'"), "Host x: 404 Not found\r\n");
        // -D - prints the reply's headers to standard output while -o drops the body, so the
        // searches below look at headers only.
        const std::string headers = run(base + "/zz -o /dev/null -D -");
        EXPECT_NE(headers.find(" 404"), std::string::npos) << headers;
        EXPECT_NE(headers.find("Connection: close"), std::string::npos) << headers;
        server.stop(0);
    }
}

// A 404 says "Connection: close", so the server closes: a raw client reading to the end of the
// reply would otherwise wait on a keep-alive connection. A request that is answered keeps it.
TEST(HttpServer, A404ClosesTheConnectionAsItsHeaderSays) {
    TestWatchdog watchdog(60, "http server 404 close");
    HttpServer server;
    Err err;
    int port = 0;
    ASSERT_TRUE(startWithPlainEndpoint(server, err, port)) << err.getErrMsg();
    struct Case {
        const char* request;
        const char* statusLine;
        bool closed;
    };
    // The three request forms that differ in how they ask for keep-alive all end closed on a 404,
    // and the status line repeats the request's HTTP version. The last case is the counterpart: an
    // answered HTTP/1.1 request leaves the connection open.
    const Case cases[] = {
        {"GET /zz HTTP/1.1\r\nHost: t\r\n\r\n", "HTTP/1.1 404 Not Found", true},
        {"GET /zz HTTP/1.1\r\nHost: t\r\nConnection: keep-alive\r\n\r\n", "HTTP/1.1 404 Not Found", true},
        {"GET /zz HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "HTTP/1.0 404 Not Found", true},
        {"GET /zz HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found", true},
        {"GET /a/x HTTP/1.1\r\nHost: t\r\n\r\n", "HTTP/1.1 200 OK", false},
    };
    for (const Case& c : cases) {
        // The binding follows the member order of RawReply: text first, then closed.
        const auto [reply, closed] = rawExchange(port, c.request);
        EXPECT_EQ(reply.substr(0, reply.find("\r\n")), c.statusLine) << c.request;
        EXPECT_EQ(closed, c.closed) << c.request;
        // One Connection header, saying what the server does.
        const size_t first = reply.find("\r\nConnection: ");
        // 19 is the length of the compared text: 2 for the line break, 12 for "Connection: " and 5
        // for "close". The header has to say close exactly when the connection is closed, so a
        // kept connection may have no Connection header or one with another value.
        EXPECT_EQ(first != std::string::npos && reply.compare(first, 19, "\r\nConnection: close") == 0,
                  c.closed)
            << reply;
        // The header is optional on a kept connection. When there is one, the search restarts one
        // character past it, so that it cannot find the same header again.
        if (first != std::string::npos) {
            EXPECT_EQ(reply.find("\r\nConnection: ", first + 1), std::string::npos) << reply;
        }
    }
    EXPECT_TRUE(backAtBaseline(server));
    server.stop(0);
}

// A 404 names the Host only when it is a plain name or address: whatever else a client put
// there (markup, spaces, escapes, a long text) is not echoed back in the body. The status line
// and the Connection header stay the same either way.
TEST(HttpServer, A404NamesOnlyAPlainHost) {
    TestWatchdog watchdog(60, "http server 404 host");
    HttpServer server;
    Err err;
    int port = 0;
    ASSERT_TRUE(startWithPlainEndpoint(server, err, port)) << err.getErrMsg();
    struct Case {
        std::string host;
        std::string body;
    };
    // One character over the limit: 256 characters are left out of the body, while the last case
    // shows that 255 are still named.
    const std::string longName(256, 'h');
    // The percent signs in the "%0d%0a" case travel as plain text and are not a real line break;
    // the host is refused for its characters alone. Brackets, colons, dots and digits have to stay
    // allowed, or the IPv6 and port forms would lose their names.
    const Case cases[] = {
        {"example.com:8080", "Host example.com:8080: 404 Not found\r\n"},
        {"[::1]:20702", "Host [::1]:20702: 404 Not found\r\n"},
        {"10.0.0.7", "Host 10.0.0.7: 404 Not found\r\n"},
        {"<script>alert(1)</script>", "404 Not found\r\n"},
        {"a b", "404 Not found\r\n"},
        {"x%0d%0aSet-Cookie:1", "404 Not found\r\n"},
        {"\"quoted\"", "404 Not found\r\n"},
        {longName, "404 Not found\r\n"},
        {std::string(255, 'h'), "Host " + std::string(255, 'h') + ": 404 Not found\r\n"},
    };
    for (const Case& c : cases) {
        const auto [reply, closed] = rawExchange(port, "GET /zz HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n");
        EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 404 Not Found") << c.host;
        EXPECT_NE(reply.find("\r\nConnection: close"), std::string::npos) << reply;
        EXPECT_TRUE(closed) << c.host;
        // The first blank line ends the headers. Skipping its four characters leaves exactly the
        // body, and comparing all of it also shows that nothing follows the text.
        const size_t body = reply.find("\r\n\r\n");
        // This has to be fatal: with npos, the substr below would start at a meaningless offset.
        ASSERT_NE(body, std::string::npos) << reply;
        EXPECT_EQ(reply.substr(body + 4), c.body) << c.host;
    }
    server.stop(0);
}

TEST(HttpServer, ADeclineFallsThroughToTheDefaultEndpoint) {
    TestWatchdog watchdog(60, "http server default endpoint");
    HttpServer server;
    Err err;
    ASSERT_TRUE(server.addEndpoint(err, plainEndpoint("/a/", "a")));
    // An empty prefix makes this the default endpoint. It is asked only after the prefixed ones
    // did not match or declined.
    ASSERT_TRUE(server.addEndpoint(err, plainEndpoint("", "default")));
    std::unique_ptr<Endpoint> refused(plainEndpoint("", "again"));
    // A server takes one default endpoint. The second is refused before the start, hence
    // kInvalidArgument here and not the kNotAllowed of a running server.
    EXPECT_FALSE(server.addEndpoint(err, refused.get()));
    EXPECT_EQ(err.getCode(), ErrCode::kInvalidArgument);
    // Drops the expected refusal, so that a failing start below prints its own message.
    err = Err();
    int port = 0;
    ASSERT_TRUE(startOnLoopback(server, err, port)) << err.getErrMsg();
    const std::string base = "curl -s -m 10 http://127.0.0.1:" + std::to_string(port);
    // "/a/" matches first and its handler returns -1; the default then answers with the full path,
    // since it has no prefix to cut off.
    EXPECT_EQ(run(base + "/a/decline"), "default /a/decline");
    EXPECT_EQ(run(base + "/other"), "default /other");
    server.stop(0);
}

// Echoes the body, reads it a second time (empty) and answers with a header of its own.
int echoBody(SimpleHttpRequest* request, void*) {
    // Reading the body moves it out of the request, so the second call gets an empty buffer;
    // X-Second-Length reports that as 0. A handler that needs the body twice has to keep the first
    // buffer.
    Buffer first = request->getRequestBody();
    Buffer second = request->getRequestBody();
    request->responseHeaders().set("X-Second-Length", std::to_string(second.getLength()).c_str());
    request->responseHeaders().set("X-Method", request->getMethod());
    // The name is looked up in lower case although curl sends "X-Tag", so the test also covers
    // that header names match regardless of case.
    const Headers::const_iterator tag = request->requestHeaders().find("x-tag");
    request->responseHeaders().set("X-Tag-Seen", tag.atEnd() ? "none" : tag.value());
    // Asked for as "Q" while the URLs say "q": parameter names match regardless of case too.
    const char* q = request->getQueryParam("Q");
    // A null result means that the parameter is missing, an empty string that it came without a
    // value. "?q=v" gives "v", "?q=" gives "empty" and "?r=1" gives "absent".
    request->responseHeaders().set("X-Q", q ? (*q ? q : "empty") : "absent");
    const size_t length = first.getLength();
    // The body is taken as one block of its full length. A request without one, such as the plain
    // GETs of the test, skips this and gets a reply with headers only.
    if (length) request->writeResponse(static_cast<const unsigned char*>(first.pullup(length)), int(length));
    return 201;
}

TEST(HttpServer, RequestBodiesMoveOutOnceAndResponseHeadersAreSent) {
    TestWatchdog watchdog(60, "http server bodies");
    HttpServer server;
    Err err;
    ASSERT_TRUE(server.addEndpoint(err, handlerEndpoint("/echo/", echoBody)));
    int port = 0;
    ASSERT_TRUE(startOnLoopback(server, err, port)) << err.getErrMsg();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/echo/x";
    EXPECT_EQ(run("curl -s -m 10 --data-binary 'hello body' " + url), "hello body");
    // A large body goes through curl's Expect: 100-continue.
    const std::string big(300000, 'q');
    // The shell makes 300000 zero bytes and tr turns each into a q, which keeps the body off the
    // command line. The doubled backslash reaches tr as \0, its notation for the zero byte.
    const std::string out =
        run("head -c 300000 /dev/zero | tr '\\0' q | curl -s -m 20 --data-binary @- " + url);
    EXPECT_EQ(out.size(), big.size());
    EXPECT_EQ(out, big);
    // The URL is in single quotes because the shell would otherwise take the & in the query as the
    // end of the command.
    const std::string headers = run(
        "curl -s -m 10 -X PUT --data-binary abc -H 'X-Tag: seven' -o /dev/null -D - '" + url + "?a=1&q=v'");
    EXPECT_NE(headers.find("X-Tag-Seen: seven"), std::string::npos) << headers;
    EXPECT_NE(headers.find("X-Q: v"), std::string::npos) << headers;
    EXPECT_NE(run("curl -s -m 10 -o /dev/null -D - '" + url + "?q='").find("X-Q: empty"), std::string::npos);
    EXPECT_NE(run("curl -s -m 10 -o /dev/null -D - '" + url + "?r=1'").find("X-Q: absent"),
              std::string::npos);
    EXPECT_NE(headers.find(" 201"), std::string::npos) << headers;
    EXPECT_NE(headers.find("X-Second-Length: 0"), std::string::npos) << headers;
    EXPECT_NE(headers.find("X-Method: PUT"), std::string::npos) << headers;
    server.stop(0);
}

// Answers the connection's peer address as text.
int answerWithPeer(SimpleHttpRequest* request, void*) {
    IP peer;
    char text[IP::kTextSize];
    // toString writes into text and returns it, so the buffer has to outlive the write. "unknown"
    // would show that the connection could not name its peer.
    request->writeTextResponse(request->getPeerAddress(peer) ? peer.toString(text) : "unknown");
    return 200;
}

TEST(HttpServer, ARequestKnowsItsPeerAndNotAForwardedOne) {
    TestWatchdog watchdog(60, "http server peer address");
    HttpServer server;
    Err err;
    ASSERT_TRUE(server.addEndpoint(err, handlerEndpoint("/peer", answerWithPeer)));
    int port = 0;
    ASSERT_TRUE(startOnLoopback(server, err, port)) << err.getErrMsg();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/peer";
    EXPECT_EQ(run("curl -s -m 10 " + url), "127.0.0.1");
    EXPECT_EQ(run("curl -s -m 10 -H 'X-Forwarded-For: 10.1.2.3' " + url), "127.0.0.1");
    server.stop(0);
}

TEST(HttpServer, ServesTlsThatCurlVerifiesAgainstTheTestsOwnAuthority) {
    TestWatchdog watchdog(90, "http server over tls");
    const std::string dir = kxos::uniqueScratchFolder("kx_https_");
    ASSERT_FALSE(dir.empty());
    // An authority and a server certificate for 127.0.0.1, both signed with SHA-256.
    const std::string make =
        "cd " + kxos::shellWord(dir) +
        " && openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj /CN=KestrixTestCA"
        " -keyout ca.key -out ca.pem"
        " && openssl req -newkey rsa:2048 -nodes -sha256 -subj /CN=127.0.0.1 -keyout server.key -out server.csr"
        " && printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf"
        " && openssl x509 -req -sha256 -days 2 -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
        " -extfile ext.cnf -out server.pem 2>&1 && echo made";
    // The echo is the last link of the && chain, so "made" is printed only when every step before
    // it succeeded.
    ASSERT_NE(run(make).find("made"), std::string::npos);
    ServerSSLConfiguration tls;
    Err err;
    ASSERT_TRUE(
        tls.setCertificate(err, ServerSSLConfiguration::kCertificateFile, (dir + "/server.pem").c_str()));
    ASSERT_TRUE(
        tls.setCertificate(err, ServerSSLConfiguration::kPrivateKeyFile, (dir + "/server.key").c_str()));
    HttpServer server;
    ASSERT_TRUE(server.addEndpoint(err, plainEndpoint("/a/", "a")));
    int port = 0;
    // tls is declared before server and therefore destroyed after it, so the pointer passed here
    // stays valid for the server's whole life.
    ASSERT_TRUE(startOnLoopback(server, err, port, &tls)) << err.getErrMsg();
    EXPECT_TRUE(server.isSsl());
    const std::string url = "https://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(run("curl -s -m 10 --cacert " + kxos::shellWord(dir + "/ca.pem") + " " + url + "/a/secure"),
              "a secure");
    // The built-in 404 goes through TLS as well, with the same body as over plain HTTP.
    EXPECT_EQ(
        run("curl -s -m 10 --cacert " + kxos::shellWord(dir + "/ca.pem") + " " + url + "/none -H 'Host: t'"),
        "Host t: 404 Not found\r\n");
    // Without the authority curl refuses the server.
    EXPECT_EQ(run("curl -s -m 10 -o /dev/null -w '%{http_code}' " + url + "/a/x"), "000");
    server.stop(0);
    // The overload with an error code does not throw, so files that cannot be removed do not turn
    // a passed test into a failure.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// Sets an X-SSL header of its own, which a TLS reply replaces by the connection's.
int answerWithForgedTlsHeader(SimpleHttpRequest* request, void*) {
    request->responseHeaders().set("X-SSL-Subject", "forged");
    request->writeTextResponse("self-signed");
    return 200;
}

TEST(HttpServer, ServesItsOwnSelfSignedCertificateThatCurlTrustsDirectly) {
    TestWatchdog watchdog(90, "http server self-signed tls");
    const std::string dir = kxos::uniqueScratchFolder("kx_selfsigned_");
    ASSERT_FALSE(dir.empty());
    Err err;
    ServerSSLConfiguration tls;
    // Fills tls with the new certificate and gives its path; an empty path means failure, with the
    // reason in err.
    const std::string certificatePath = serveSelfSigned(err, dir, 365, tls);
    ASSERT_FALSE(certificatePath.empty()) << err.getErrMsg();
    const std::string text = run("openssl x509 -text -noout -in " + kxos::shellWord(certificatePath));
    // The blank after the 1 matters: without it, serial numbers such as 10 or 17 would match as
    // well.
    EXPECT_NE(text.find("Serial Number: 1 "), std::string::npos) << text;
    HttpServer server;
    ASSERT_TRUE(server.addEndpoint(err, handlerEndpoint("/s/", answerWithForgedTlsHeader)));
    int port = 0;
    ASSERT_TRUE(startOnLoopback(server, err, port, &tls)) << err.getErrMsg();
    const std::string p = std::to_string(port);
    // The certificate names localhost: curl reaches it there and trusts nothing but it.
    const std::string curl = "curl -s -m 10 --cacert " + kxos::shellWord(certificatePath) +
                             " --resolve localhost:" + p + ":127.0.0.1 https://localhost:" + p + "/s/x";
    EXPECT_EQ(run(curl), "self-signed");
    const std::string headers = run(curl + " -o /dev/null -D -");
    // The handler never sets X-SSL-Cipher, so its presence shows that the server added the
    // connection's own headers.
    EXPECT_NE(headers.find("X-SSL-Cipher: "), std::string::npos) << headers;
    EXPECT_EQ(headers.find("forged"), std::string::npos) << headers;
    server.stop(0);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

TEST(HttpServer, RefusesPortsOutsideTheSixteenBitRange) {
    TestWatchdog watchdog(60, "http server port range");
    struct Case {
        int port;
        int32_t code;
    };
    // 65536 is the first value above the range. -1 is missing on purpose in this list, because it
    // is no error: it asks for the port search tested below.
    for (const Case c : {Case{0, ErrCode::kInvalidArgument}, Case{65536, ErrCode::kInvalidArgument},
                         Case{-2, ErrCode::kInvalidArgument}, Case{70000, ErrCode::kInvalidArgument}}) {
        HttpServer server;
        HttpServer::ServerSettings settings;
        HttpServer::ListeningAt& at = settings.listening.add();
        at.address.set("127.0.0.1");
        at.port = c.port;
        Err err;
        EXPECT_FALSE(server.start(err, settings)) << c.port;
        EXPECT_EQ(err.getCode(), c.code) << c.port;
        // Only the non-zero ports have to be named in the message; for 0 the code alone is
        // checked.
        if (c.port != 0) {
            EXPECT_NE(std::string(err.getErrMsg()).find(std::to_string(c.port)), std::string::npos);
        }
    }
}

TEST(HttpServer, AFailedEngineBindingFailsTheStartAndStopReturns) {
    TestWatchdog watchdog(60, "http server engine binding");
    setHttpServerEngineBindFailsForTesting(true);
    HttpServer server;
    Err err;
    int port = 0;
    // The result is kept, and the switch is turned off before the first check, so that the
    // simulated failure cannot reach any later start.
    const bool started = startOnLoopback(server, err, port);
    setHttpServerEngineBindFailsForTesting(false);
    EXPECT_FALSE(started);
    EXPECT_EQ(err.getCode(), ErrCode::kSystemCallFailed);
    // Stopping after a failed start has to return and not wait for workers; the watchdog ends the
    // test if it hangs. The same server object is then started again.
    server.stop(0);
    // The address was given back: a new start takes the same port.
    HttpServer::ServerSettings settings;
    HttpServer::ListeningAt& at = settings.listening.add();
    at.address.set("127.0.0.1");
    at.port = port;
    Err again;
    EXPECT_TRUE(server.start(again, settings)) << again.getErrMsg();
    server.stop(0);
}

// The ports that the fake bind reports as taken; the entry -1 stands for all of them.
std::set<int> g_takenPorts;
int g_binds = 0;
// Takes the place of the real bind and opens no socket. It fails the way a system call does, with
// -1 and errno, and counts every try, so that the test can tell how far the search went.
int bindWithTakenPorts(evhtp*, const char*, uint16_t port, int) {
    ++g_binds;
    if (g_takenPorts.count(port) || g_takenPorts.count(-1)) {
        errno = EADDRINUSE;
        return -1;
    }
    return 0;
}

TEST(HttpServer, PortSearchGoesDownFrom45000AndGivesUpBelow42000) {
    TestWatchdog watchdog(60, "http server port search");
    setHttpServerBindForTesting(bindWithTakenPorts);
    struct Case {
        std::set<int> taken;
        int expectedPort;  // 0: the search is exhausted
    };
    // With nothing taken the first try, 45000, succeeds. With 45000 taken the second try gives
    // 44999. With everything taken the search has to run to its end and fail.
    for (const Case& c : {Case{{}, 45000}, Case{{45000}, 44999}, Case{{-1}, 0}}) {
        g_takenPorts = c.taken;
        g_binds = 0;
        HttpServer server;
        HttpServer::ServerSettings settings;
        HttpServer::ListeningAt& at = settings.listening.add();
        at.address.set("127.0.0.1");
        at.port = -1;
        Err err;
        const bool started = server.start(err, settings);
        if (c.expectedPort) {
            ASSERT_TRUE(started) << err.getErrMsg();
            const HttpServer::ListeningAt* table = nullptr;
            ASSERT_EQ(server.getListeningOn(table), 1);
            // The table holds the port that was found, not the -1 that was asked for; this is how
            // a caller learns it.
            EXPECT_EQ(table[0].port, c.expectedPort);
            server.stop(0);
        } else {
            EXPECT_FALSE(started);
            EXPECT_EQ(err.getCode(), ErrCode::kWrongState);
            // Both ends are tried: 45000 down to 42000 is 45000 - 42000 + 1 = 3001 binds.
            EXPECT_EQ(g_binds, 3001);
        }
    }
    // A null pointer puts the real bind back, which the tests with real sockets further down
    // depend on.
    setHttpServerBindForTesting(nullptr);
}

int g_v6Error = 0;
// The server marks IPv6 addresses with "ipv6:" when it binds, and those five characters are how
// this fake tells the families apart. IPv4 binds succeed without a socket; IPv6 ones fail with the
// errno chosen by the case.
int bindWithoutIpv6(evhtp*, const char* address, uint16_t, int) {
    if (std::strncmp(address, "ipv6:", 5) != 0) return 0;
    errno = g_v6Error;
    return -1;
}

TEST(HttpServer, TheIpv6FallbackNeedsAnIpv4TwinOnTheSamePort) {
    TestWatchdog watchdog(60, "http server ipv6 fallback");
    setHttpServerBindForTesting(bindWithoutIpv6);
    struct Case {
        int v6Error;
        bool withV4Twin;
        uint32_t fallback;
        int32_t code;  // 0: starts with the IPv6 entry skipped
        const char* text;
    };
    // The entry is skipped only if three things hold: the errno says that the address is taken or
    // IPv6 is unavailable, an IPv4 entry has the same port, and the fallback is on. Each of the
    // last three cases breaks one of them, and each gives its own message; EACCES also gives
    // another code.
    for (const Case& c : {Case{EADDRINUSE, true, 1, 0, ""}, Case{EAFNOSUPPORT, true, 1, 0, ""},
                          Case{EADDRNOTAVAIL, true, 1, 0, ""},
                          Case{EADDRINUSE, false, 1, ErrCode::kListenFailed, "no IPv4 alternative"},
                          Case{EADDRINUSE, true, 0, ErrCode::kListenFailed, "socket was already connected"},
                          Case{EACCES, true, 1, ErrCode::kLookupOrBindFailed, "failed with errno"}}) {
        g_v6Error = c.v6Error;
        HttpServer server;
        HttpServer::ServerSettings settings;
        settings.ipv6Fallback = c.fallback;
        if (c.withV4Twin) {
            HttpServer::ListeningAt& v4 = settings.listening.add();
            v4.address.set("0.0.0.0");
            v4.port = 45123;
        }
        HttpServer::ListeningAt& v6 = settings.listening.add();
        v6.address.set("::");
        v6.port = 45123;
        Err err;
        const bool started = server.start(err, settings);
        EXPECT_EQ(started, c.code == 0) << c.v6Error;
        if (started) {
            const HttpServer::ListeningAt* table = nullptr;
            // A skipped entry keeps its place in the table, so the count stays 2 and the indexes
            // still match the order of the settings. Callers have to read the flags to know what
            // is really bound.
            ASSERT_EQ(server.getListeningOn(table), 2);
            EXPECT_EQ(table[0].flags, HttpServer::ListeningAt::kBound);
            EXPECT_EQ(table[1].flags, HttpServer::ListeningAt::kSkippedV6);
            server.stop(0);
        } else {
            EXPECT_EQ(err.getCode(), c.code);
            EXPECT_NE(std::string(err.getErrMsg()).find(c.text), std::string::npos) << err.getErrMsg();
        }
    }
    setHttpServerBindForTesting(nullptr);
}

// Whether ::1 can be bound here.
bool haveIpv6Loopback() {
    // A system without IPv6 already fails here. Otherwise the zeroed address leaves the port at 0,
    // so the system picks a free one and a busy port cannot be mistaken for missing IPv6.
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

TEST(HttpServer, RealBindsOfBothFamiliesOnOnePortAndATakenPort) {
    TestWatchdog watchdog(60, "http server real binds");
    if (!haveIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
    struct Case {
        const char* v4;
        const char* v6;
    };
    // The wildcards of both families on one port, and the loopbacks of both: each pair binds.
    for (const Case& c : {Case{"0.0.0.0", "::"}, Case{"127.0.0.1", "::1"}}) {
        HttpServer server;
        Err err;
        ASSERT_TRUE(server.addEndpoint(err, plainEndpoint("/a/", "a")));
        bool started = false;
        int port = 0;
        // Another process can take the probed port before the server binds it, so the test tries
        // again with a new port, fresh settings and a cleared error, up to 20 times.
        for (int attempt = 0; attempt < 20 && !started; ++attempt) {
            HttpServer::ServerSettings settings;
            settings.workerThreads = 1;
            port = probeFreePort();
            HttpServer::ListeningAt& v4 = settings.listening.add();
            v4.address.set(c.v4);
            v4.port = port;
            HttpServer::ListeningAt& v6 = settings.listening.add();
            v6.address.set(c.v6);
            v6.port = port;
            err = Err();
            started = server.start(err, settings);
        }
        ASSERT_TRUE(started) << c.v4 << " " << err.getErrMsg();
        const HttpServer::ListeningAt* table = nullptr;
        ASSERT_EQ(server.getListeningOn(table), 2);
        EXPECT_EQ(table[0].flags, HttpServer::ListeningAt::kBound) << c.v4;
        EXPECT_EQ(table[1].flags, HttpServer::ListeningAt::kBound) << c.v6;
        const std::string p = std::to_string(port);
        EXPECT_EQ(run("curl -s -m 10 http://127.0.0.1:" + p + "/a/4"), "a 4") << c.v4;
        // -g stops curl from reading the brackets of the IPv6 address as a range pattern.
        EXPECT_EQ(run("curl -s -m 10 -g 'http://[::1]:" + p + "/a/6'"), "a 6") << c.v6;
        server.stop(0);
    }
    // A wildcard bind onto a port that a listener holds on 127.0.0.1 is "in use".
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening matters: on Linux a socket that is merely bound may not block another bind when
    // both allow address reuse, but a listening one does. The holder stays open until the start
    // has failed.
    ASSERT_EQ(::listen(holder, 4), 0);
    // The bind above used port 0, so the number is known only after getsockname has written it
    // back into address.
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    HttpServer server;
    HttpServer::ServerSettings settings;
    HttpServer::ListeningAt& at = settings.listening.add();
    at.address.set("0.0.0.0");
    at.port = ntohs(address.sin_port);
    Err err;
    EXPECT_FALSE(server.start(err, settings));
    EXPECT_EQ(err.getCode(), ErrCode::kListenFailed);
    EXPECT_NE(std::string(err.getErrMsg()).find("socket was already connected"), std::string::npos)
        << err.getErrMsg();
    ::close(holder);
}

TEST(HttpServer, StopOnANeverStartedServerReturns) {
    TestWatchdog watchdog(30, "http server idle stop");
    HttpServer server;
    // No worker threads or sockets exist yet, so both kinds of stop have nothing to wait for. The
    // second call also shows that stopping twice is allowed.
    server.stop(0);
    server.stop(HttpServer::kStopImmediate);
}

}  // namespace
}  // namespace Morvek::Networking
