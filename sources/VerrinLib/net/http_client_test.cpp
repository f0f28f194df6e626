/*
 * Checks the HTTP client from its pure helpers up to real transfers over loopback. The first tests
 * cover URL parsing, encoding, request bodies and header packs without a network. The HttpClient
 * tests share one fixture server, each registering the paths it needs, and compare both what the
 * client returns and what the server received. RawAnswer serves hand-written bytes for malformed
 * answers. The TLS suite installs its own certificate authority for the process and has to remove
 * it again when it ends.
 */
#include "sources/VerrinLib/net/http_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/os/scratch_folder_for_tests.h"
#include "platform/os/testdata/fixture_server.h"
#include "sources/VerrinLib/net/detail/net_texts.h"
#include "sources/VerrinLib/net/sockets.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::utf8;
using Verrin::HttpHeaderPack;
using Verrin::HttpRequestBody;
using Verrin::String;

// Takes the bytes with their length, so zero bytes in a body are compared too.
std::string bodyText(const HttpRequestBody& b) {
    return std::string(reinterpret_cast<const char*>(b.data.data()), static_cast<size_t>(b.data.size()));
}

// Stops at the first read that yields nothing, which is also how a broken transfer ends; the
// result is then the part that arrived.
std::string readAll(Verrin::IHttpInputStream& s) {
    std::string all;
    char chunk[4096];
    for (;;) {
        const int64_t n = s.read(chunk, sizeof chunk);
        if (n <= 0) break;
        all.append(chunk, static_cast<size_t>(n));
    }
    return all;
}

TEST(ParseUrl, Table) {
    // A row with an error text expects failure and leaves the other columns null or 0. Port 70000
    // is a success row: it is out of range, so the protocol's 80 is used. "foo" works with a port
    // written out and fails without one.
    const struct {
        const char16_t* url;
        const char* protocol;
        const char* host;
        int port;
        const char* path;
        const char* query;
        const char* error;
    } cases[] = {
        {u"http://myserver", "http", "myserver", 80, "", "", nullptr},
        {u"HTTP://MyServer:8080/A/b?x=1", "http", "myserver", 8080, "/A/b", "x=1", nullptr},
        {u"https://h.example/a/", "https", "h.example", 443, "/a/", "", nullptr},
        {u"ftp://files", "ftp", "files", 21, "", "", nullptr},
        {u"foo://myserver:99", "foo", "myserver", 99, "", "", nullptr},
        {u"http://myserver:70000", "http", "myserver", 80, "", "", nullptr},
        {u"foo://myserver", nullptr, nullptr, 0, nullptr, nullptr,
         "Cannot determine port number for protocol 'foo'"},
        {u"http://myserver/", nullptr, nullptr, 0, nullptr, nullptr, "Malformed URL"},
        {u"http://myserver/a#frag", nullptr, nullptr, 0, nullptr, nullptr, "Malformed URL"},
        {u"http://user@myserver", nullptr, nullptr, 0, nullptr, nullptr, "Malformed URL"},
        {u"http://myserver/a//b", nullptr, nullptr, 0, nullptr, nullptr, "Malformed URL"},
        {u"http://my_server", nullptr, nullptr, 0, nullptr, nullptr, "Malformed URL"},
    };
    for (const auto& c : cases) {
        // Names the URL of the row in a failure message, since all rows share the same checks.
        SCOPED_TRACE(utf8(String(c.url)));
        auto r = Verrin::parseUrl(String(c.url));
        if (c.error) {
            ASSERT_FALSE(r.hasValue());
            EXPECT_EQ(utf8(r.error()), c.error);
            // A failed result holds no value, so the checks below must not run for it.
            continue;
        }
        ASSERT_TRUE(r.hasValue());
        EXPECT_EQ(utf8(r.value().protocol), c.protocol);
        EXPECT_EQ(utf8(r.value().host), c.host);
        EXPECT_EQ(r.value().port, c.port);
        EXPECT_EQ(utf8(r.value().path), c.path);
        EXPECT_EQ(utf8(r.value().query), c.query);
    }
}

TEST(UrlEncode, KeepsUnreservedAndEncodesUtf8) {
    // U+00FC is two bytes in UTF-8, C3 and BC, so one character becomes two escapes. The slash is
    // encoded as well.
    EXPECT_EQ(utf8(Verrin::urlEncode(String(u"a b/\u00fc"))), "a%20b%2f%c3%bc");
    EXPECT_EQ(utf8(Verrin::urlEncode(String(u"a b/\u00fc"), Verrin::UrlEncode::SpaceAsPlus)), "a+b%2f%c3%bc");
    // Text that is already encoded is encoded again: the "%" of "%20" turns into "%25".
    EXPECT_EQ(utf8(Verrin::urlEncode(String(u"Az09-._~%20"))), "Az09-._~%2520");
}

TEST(HttpRequestBody, FormJsonAndBinary) {
    const std::pair<String, String> form[] = {{String(u"a"), String(u"x y")}, {String(u"b"), String(u"&")}};
    const HttpRequestBody f = HttpRequestBody::fromHtmlForm(form);
    // The "&" inside a value must be escaped, or the server would see a third pair.
    EXPECT_EQ(bodyText(f), "a=x+y&b=%26");
    EXPECT_EQ(utf8(f.contentType), "application/x-www-form-urlencoded;charset=US-ASCII");

    const std::pair<String, String> one[] = {{String(u"k"), String(u"a\"b")}};
    const HttpRequestBody j = HttpRequestBody::fromJsonList(one);
    EXPECT_EQ(bodyText(j), "{\n  \"k\": \"a\\\"b\"\n}");
    EXPECT_EQ(utf8(j.contentType), "application/json;charset=UTF-8");
    // No pairs must give no line breaks either.
    EXPECT_EQ(bodyText(HttpRequestBody::fromJsonList({})), "{}");
    // Line feeds, tabs and other control characters are escaped, so the text stays JSON.
    const std::pair<String, String> controls[] = {{String(u"a\\b"), String(u"l1\nl2\t\u0001\u00e9")},
                                                  {String(u"x"), String(u"y")}};
    // Names are escaped like values: the backslash in the first name is doubled. U+0001 becomes a
    // six-character escape, while U+00E9 stays as its two UTF-8 bytes.
    EXPECT_EQ(bodyText(HttpRequestBody::fromJsonList(controls)),
              "{\n  \"a\\\\b\": \"l1\\nl2\\t\\u0001\xc3\xa9\",\n  \"x\": \"y\"\n}");

    // 0 and 255 show that the bytes are carried as they are and not treated as text.
    const HttpRequestBody b = HttpRequestBody::fromBinaryData({std::byte{0}, std::byte{255}});
    EXPECT_EQ(b.data.size(), 2);
    EXPECT_EQ(utf8(b.contentType), "application/octet-stream");
}

TEST(HttpHeaderPack, SortedMergedAndDefault) {
    HttpHeaderPack p;
    p.set(String(u"B"), String(u"2"));
    p.set(String(u"A"), String(u"1"));
    p.set(String(u"a"), String(u"3"));
    // Added as B, A, a and listed by character code, so both capitals come before the small
    // letter. "A" and "a" are two different names here.
    EXPECT_EQ(utf8(p.toString()), "A: 1\r\nB: 2\r\na: 3\r\n");
    HttpHeaderPack other;
    other.set(String(u"B"), String(u"two"));
    EXPECT_EQ(utf8(p.merge(other).toString()), "A: 1\r\nB: two\r\na: 3\r\n");
    // merge() works on a copy, so the pack it was called on must still hold the old B.
    EXPECT_EQ(utf8(p.toString()), "A: 1\r\nB: 2\r\na: 3\r\n");
    // Nothing in this test sets the defaults; they have to be in place from the library's loading.
    EXPECT_EQ(utf8(Verrin::defaultHttpHeaders().toString()), "User-Agent: MorvekBrevik\r\n");
}

// One loopback server for the suite.
class HttpClient : public ::testing::Test {
protected:
    // The server is made once and shared, so a test must register its path before asking for it.
    // Unregistered paths are what the 404 checks rely on.
    static void SetUpTestSuite() {
        s_server = new kxtest::FixtureServer();
        ASSERT_TRUE(s_server->start());
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    // Joins as they are, so the path has to begin with a slash.
    static String url(const std::string& path) {
        return String::fromAscii((s_server->baseUrl() + path).c_str());
    }
    static inline kxtest::FixtureServer* s_server = nullptr;
};

// Checks that status and headers are readable before the first read, and that the body then comes
// complete and in order over many small reads.
TEST_F(HttpClient, GetStreamsTheBodyAsItArrives) {
    constexpr int64_t kBytes = 300000;
    kxtest::FixtureResponse slow = kxtest::slowBody(kBytes, 4000000);
    s_server->set("/big", slow);
    s_server->setHeaders("/big", {{"ETag", "\"v1\""}});
    auto stream = Verrin::makeHttpRequestGET(url("/big"), HttpHeaderPack());
    EXPECT_EQ(stream->getStatusCode(), 200);
    ASSERT_TRUE(stream->getContentLength().hasValue());
    EXPECT_EQ(*stream->getContentLength(), kBytes);
    ASSERT_TRUE(stream->getETag().hasValue());
    EXPECT_EQ(utf8(*stream->getETag()), "\"v1\"");
    int64_t offset = 0, reads = 0;
    char chunk[8192];
    // The last round reads 0 bytes: eof() turns true only after a read has found the end, so the
    // inner loop has to cope with n = 0.
    while (!stream->eof()) {
        const int64_t n = stream->read(chunk, sizeof chunk);
        // Each byte depends on its offset in the whole body, so a lost, repeated or swapped chunk
        // shows up at its exact place.
        for (int64_t i = 0; i < n; ++i) ASSERT_EQ(chunk[i], kxtest::generatedByte(offset + i)) << offset + i;
        offset += n;
        ++reads;
    }
    EXPECT_EQ(offset, kBytes);
    // With 8192-byte chunks, 300000 bytes need at least 37 reads.
    EXPECT_GT(reads, 5);
    // The caller passed an empty pack, so this value comes from the library's defaults.
    EXPECT_EQ(s_server->lastRequest().header("user-agent"), "MorvekBrevik");
}

TEST_F(HttpClient, ErrorPageIsStillABodyWithItsStatus) {
    HttpHeaderPack agent;
    agent.set(String(u"User-Agent"), String(u"Caller/1"));
    auto stream = Verrin::makeHttpRequestGET(url("/missing%20file"), agent);
    // 404 ends the wait in start() just as 200 does, so no exception is thrown and the page can be
    // read.
    EXPECT_EQ(stream->getStatusCode(), 404);
    EXPECT_EQ(readAll(*stream), "not found");
    EXPECT_TRUE(stream->eof());
    // The caller's value replaces the default of the same name instead of being sent beside it.
    EXPECT_EQ(s_server->lastRequest().header("user-agent"), "Caller/1");
    // The path is encoded piece by piece: a "%" is encoded again.
    EXPECT_EQ(s_server->lastRequest().path, "/missing%20file");
}

TEST_F(HttpClient, PostSendsFormAndJsonByteForByte) {
    kxtest::FixtureResponse ok;
    ok.body = "stored";
    s_server->set("/post", ok);
    const std::pair<String, String> form[] = {{String(u"a"), String(u"x y")}, {String(u"b"), String(u"&")}};
    int32_t status = 0;
    auto r = Verrin::makeHttpRequestPOST(url("/post"), HttpRequestBody::fromHtmlForm(form), HttpHeaderPack(),
                                         0, &status);
    ASSERT_TRUE(r.hasValue()) << utf8(r.error());
    EXPECT_EQ(utf8(r.value()), "stored");
    // Starts as 0 above, so 200 proves that the call wrote it.
    EXPECT_EQ(status, 200);
    EXPECT_EQ(s_server->lastRequest().method, "POST");
    EXPECT_EQ(s_server->lastRequest().body, "a=x+y&b=%26");
    EXPECT_EQ(s_server->lastRequest().header("content-type"),
              "application/x-www-form-urlencoded;charset=US-ASCII");

    const std::pair<String, String> json[] = {{String(u"k"), String(u"line\nnext")}};
    r = Verrin::makeHttpRequestPOST(url("/post"), HttpRequestBody::fromJsonList(json), HttpHeaderPack(), 0,
                                    &status);
    ASSERT_TRUE(r.hasValue());
    // The line feed in the value has to arrive as backslash and "n"; the line breaks around the
    // pair are the layout of fromJsonList().
    EXPECT_EQ(s_server->lastRequest().body, "{\n  \"k\": \"line\\nnext\"\n}");
    EXPECT_EQ(s_server->lastRequest().header("content-type"), "application/json;charset=UTF-8");

    // An error status is delivered too, and told.
    r = Verrin::makeHttpRequestPOST(url("/nowhere"), HttpRequestBody::fromJsonList({}), HttpHeaderPack(), 0,
                                    &status);
    // The result holds the error page's text, so a caller has to look at the status to tell it
    // from a success.
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(status, 404);
}

TEST_F(HttpClient, FailuresAreClearErrors) {
    // The lone "/" after the host is what makes this URL malformed; the pattern rejects it before
    // any connection is tried. GET reports by exception, while POST below reports the same kind of
    // trouble as an error value.
    EXPECT_EQ(messageOf([] { Verrin::makeHttpRequestGET(String(u"http://bad/"), HttpHeaderPack()); }),
              u"URL malformed: http://bad/");
    // A port nobody listens on.
    auto refused = Verrin::makeHttpRequestPOST(String(u"http://127.0.0.1:1/x"),
                                               HttpRequestBody::fromJsonList({}), HttpHeaderPack());
    ASSERT_FALSE(refused.hasValue());
    // Only the client's own part of the message is compared; the system's wording after "Error: "
    // is left open.
    EXPECT_NE(utf8(refused.error()).find("Failed to connect to server '127.0.0.1' on port 1\nError: "),
              std::string::npos)
        << utf8(refused.error());
    // A body cut off part-way ends the stream with what came.
    kxtest::FixtureResponse dropped = kxtest::slowBody(100000, 0);
    // 5000 of 100000 bytes: the break comes after the answer began, so the GET itself succeeds and
    // the reader sees a short body.
    dropped.closeAfterBytes = 5000;
    s_server->set("/dropped", dropped);
    auto stream = Verrin::makeHttpRequestGET(url("/dropped"), HttpHeaderPack());
    EXPECT_EQ(readAll(*stream).size(), 5000u);
    EXPECT_TRUE(stream->eof());
}

TEST_F(HttpClient, EndlessBodyCanBeLeftPartWay) {
    // 2^40 bytes are far more than could be transferred or held here, so the test could not finish
    // if the client fetched the whole body before returning.
    s_server->set("/endless", kxtest::slowBody(int64_t{1} << 40, 0));
    auto stream = Verrin::makeHttpRequestGET(url("/endless"), HttpHeaderPack());
    char chunk[4096];
    int64_t total = 0;
    while (total < 100000) {
        const int64_t n = stream->read(chunk, sizeof chunk);
        // Also guards the loop: a read of 0 would leave total standing still for good.
        ASSERT_GT(n, 0);
        total += n;
    }
    EXPECT_FALSE(stream->eof());
    stream.reset(nullptr);  // closes the connection with the body still coming
}

// A peer that answers one request with the given raw bytes, then closes.
struct RawAnswer {
    Verrin::Net::TcpSocket listener;
    std::thread thread;
    uint16_t port = 0;
    // Port 0 lets the system pick a free one, which is read back afterwards. The socket is
    // listening before the constructor returns, so a client may connect at once, even if the
    // thread has not reached accept() yet.
    explicit RawAnswer(std::string answer) {
        EXPECT_TRUE(
            listener.listen(Verrin::Net::SocketAddress(String(u"127.0.0.1"), 0, Verrin::Net::IpVersion::V4)));
        port = listener.getLocalAddress().value().getPort().value();
        // The answer is captured by copy because the constructor's parameter is gone while the
        // thread still runs.
        thread = std::thread([this, answer] {
            // Gives up after two seconds, so the join in the destructor does not hang when no
            // client connects.
            if (!listener.waitForRead(2000).value()) return;
            auto peer = listener.accept();
            if (!peer) return;
            // The client keeps its side open while waiting for the answer, so a blocking read
            // could wait for bytes that do not come.
            peer.value().setBlocking(false);
            peer.value().readBytes();  // the request
            peer.value().writeRaw(answer.data(), static_cast<int64_t>(answer.size()));
        });
    }
    // The thread uses the listener, so it has to finish before the members go; destroying a thread
    // that was not joined would also end the program.
    ~RawAnswer() { thread.join(); }
    String url() const {
        return String::fromAscii(("http://127.0.0.1:" + std::to_string(port) + "/x").c_str());
    }
};

TEST(HttpClientRaw, BadLengthsAreErrorsOrShortBodies) {
    {
        // libcurl refuses the length at its header line, before the blank line marks the answer as
        // begun, so the GET throws. The result has no case of its own in internetCodeOf() and gets
        // the text for an invalid response.
        RawAnswer peer("HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nhello");
        const std::u16string message =
            messageOf([&] { Verrin::makeHttpRequestGET(peer.url(), HttpHeaderPack()); });
        EXPECT_NE(message.find(u"\nError: The server returned an invalid or unrecognized response"),
                  std::u16string::npos);
    }
    {
        // Fewer bytes than announced: the stream ends with what came.
        RawAnswer peer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhello");
        auto stream = Verrin::makeHttpRequestGET(peer.url(), HttpHeaderPack());
        // The announced length is reported even though 5 bytes are all that come.
        EXPECT_EQ(*stream->getContentLength(), 100);
        EXPECT_EQ(readAll(*stream), "hello");
        EXPECT_TRUE(stream->eof());
    }
}

// The server waits 5000 ms and the client allows 300. libcurl's low-speed limit cannot be shorter
// than a second, so it is the stall check in pump() that ends this request.
TEST_F(HttpClient, SilentServerTimesOut) {
    kxtest::FixtureResponse silent;
    silent.delayMs = 5000;
    s_server->set("/silent", silent);
    const std::u16string message =
        messageOf([&] { Verrin::makeHttpRequestGET(url("/silent"), HttpHeaderPack(), 300); });
    EXPECT_NE(message.find(u"\nError: The operation timed out"), std::u16string::npos);
}

// A test certificate authority trusted for these tests only; a server it signed and one it did not.
class HttpClientTls : public ::testing::Test {
protected:
    // Order matters: the servers need the certificate files, so these are made first, and a failed
    // step stops the set-up.
    static void SetUpTestSuite() {
        s_folder = kxos::freshScratchFolder("http_client_tls");
        std::string error;
        ASSERT_TRUE(kxtest::makeTestCertificates(s_folder, error)) << error;
        s_trusted = new kxtest::FixtureServer(s_folder + "/server.pem", s_folder + "/server.key");
        s_untrusted = new kxtest::FixtureServer(s_folder + "/other.pem", s_folder + "/other.key");
        ASSERT_TRUE(s_trusted->start());
        ASSERT_TRUE(s_untrusted->start());
        // Applies to later requests of the whole process, not just to this suite, until the
        // tear-down takes it back.
        Verrin::Net::Detail::setCertificateAuthorityForTests((s_folder + "/ca.pem").c_str());
    }
    static void TearDownTestSuite() {
        // Without this, HTTPS requests of later suites would still trust the test authority alone.
        Verrin::Net::Detail::setCertificateAuthorityForTests(nullptr);
        delete s_trusted;
        delete s_untrusted;
    }
    static inline std::string s_folder;
    static inline kxtest::FixtureServer* s_trusted = nullptr;
    static inline kxtest::FixtureServer* s_untrusted = nullptr;
};

TEST_F(HttpClientTls, TrustedAuthoritySucceedsUntrustedCertificateFails) {
    kxtest::FixtureResponse hello;
    hello.body = "secure hello";
    // Both servers offer the same page, so the certificate is the one thing that can make the
    // results differ.
    s_trusted->set("/hello", hello);
    s_untrusted->set("/hello", hello);
    auto stream = Verrin::makeHttpRequestGET(String::fromAscii((s_trusted->baseUrl() + "/hello").c_str()),
                                             HttpHeaderPack());
    EXPECT_EQ(readAll(*stream), "secure hello");
    // The certificate is checked before a request is sent, so no answer begins and the GET throws
    // instead of returning a stream.
    const std::u16string refused = messageOf([] {
        Verrin::makeHttpRequestGET(String::fromAscii((s_untrusted->baseUrl() + "/hello").c_str()),
                                   HttpHeaderPack());
    });
    EXPECT_NE(refused.find(u"\nError: An error occurred in the secure channel support"),
              std::u16string::npos);
}

}  // namespace
