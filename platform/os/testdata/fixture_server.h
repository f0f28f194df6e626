// A loopback HTTP (or HTTPS) server for the tests of the maker's web services: it answers each
// path with what the test set for it (a body and status, a delay, a throttled or generated
// body, a connection closed part-way) on an ephemeral port, several connections at once, and
// records what was asked. Unset paths answer 404. cpp-httplib stays inside the .cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kxtest {

struct FixtureResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/octet-stream";
    int delayMs = 0;               // before the answer starts
    int64_t bytesPerSecond = 0;    // 0: as fast as the socket takes it
    int64_t closeAfterBytes = -1;  // the connection drops after this many body bytes
    int64_t generatedBytes = -1;   // a body of this many made-up bytes instead of body
    bool chunked = false;          // a streamed body goes chunked, without its length
};

// What a request brought: its method, path, headers (names in lower case) and body.
struct FixtureRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The value of the header of that lower-case name; empty when absent.
    std::string header(const std::string& name) const {
        for (const auto& h : headers)
            if (h.first == name) return h.second;
        return "";
    }
};

// A body of made-up bytes served at a rate: a download that takes a while.
inline FixtureResponse slowBody(int64_t bytes, int64_t bytesPerSecond) {
    FixtureResponse r;
    r.generatedBytes = bytes;
    r.bytesPerSecond = bytesPerSecond;
    return r;
}

// Answers far past a download's limit: with their length, chunked, and one that never ends for
// a test (64 GB). A bounded download gives each up while it arrives.
struct OversizedAnswer {
    const char* name;
    int64_t bytes;
    bool chunked;
};
inline const std::vector<OversizedAnswer>& oversizedAnswers() {
    static const std::vector<OversizedAnswer> answers = {
        {"2 MB with its length", int64_t(2) << 20, false},
        {"2 MB chunked", int64_t(2) << 20, true},
        {"64 GB with its length", int64_t(64) << 30, false},
        {"64 GB chunked, so without end for this test", int64_t(64) << 30, true},
    };
    return answers;
}

// The answer as the server sends it: a JSON body of made-up bytes.
inline FixtureResponse oversizedJson(const OversizedAnswer& answer) {
    FixtureResponse r;
    r.contentType = "application/json";
    r.generatedBytes = answer.bytes;
    r.chunked = answer.chunked;
    return r;
}

class FixtureServer {
public:
    // Plain HTTP; with a certificate and key file (PEM), HTTPS.
    FixtureServer();
    FixtureServer(const std::string& certificateFile, const std::string& keyFile);
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    // Listens on 127.0.0.1 at an ephemeral port; false when it cannot.
    bool start();
    void stop();
    int port() const;
    // "http://127.0.0.1:<port>" (https for the TLS server; host given to match a certificate).
    std::string baseUrl(const std::string& host = "127.0.0.1") const;

    void set(const std::string& path, const FixtureResponse& response);
    void setJson(const std::string& path, const std::string& json, int status = 200);
    // Extra response headers for the path.
    void setHeaders(const std::string& path, const std::vector<std::pair<std::string, std::string>>& headers);
    // Paths in the order they were asked for.
    std::vector<std::string> requests() const;
    int requestCount(const std::string& path) const;
    // The last request answered (GET or POST).
    FixtureRequest lastRequest() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// A test certificate authority and a server certificate it signed for 127.0.0.1 and
// localhost, made with the openssl program into folder (ca.pem, server.pem, server.key); a
// second, self-signed one (other.pem, other.key) that nothing trusts. False with the reason.
bool makeTestCertificates(const std::string& folder, std::string& error);

// A loopback port where no server answers, for as long as this lives: held bound but not
// listening, so a connection is refused and no other socket takes the port meanwhile (one
// given back could be taken by a client's own end and connect to itself). A fixed low port
// such as 9 may have a service on some hosts.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int port() const { return m_port; }  // -1 when none could be held
    // "http://127.0.0.1:<port>"
    std::string url() const;

private:
    int m_fd = -1;
    int m_port = -1;
};

// The byte the generated body has at an offset, for checking what arrived.
inline char generatedByte(int64_t offset) {
    return static_cast<char>('a' + (offset * 7 + offset / 4096) % 26);
}

}  // namespace kxtest
