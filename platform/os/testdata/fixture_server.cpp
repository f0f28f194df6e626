/*
 * Runs a local HTTP or HTTPS server that answers from a table of prepared responses and records
 * each request it handles. A response can be delayed, throttled, cut off midway or generated
 * instead of stored. The test's thread fills the table and reads the records while the server's
 * threads run handle(), so one mutex guards what they share. start() must succeed before port()
 * and baseUrl() are of use, and stop(), also called by the destructor, wakes waiting handlers
 * before it joins. Helpers make certificates for the HTTPS form and hold a port that refuses
 * connections.
 */
#include "platform/os/testdata/fixture_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace kxtest {

// State shared by the owner and the server's threads. The lock guards stopping, responses,
// requests, last and headers; server, thread, port and tls are set by the owner's calls and are
// not covered by it.
struct FixtureServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = -1;
    bool tls = false;
    mutable std::mutex lock;
    std::condition_variable stopped;
    bool stopping = false;
    std::map<std::string, FixtureResponse> responses;
    // Paths in order of arrival, including those answered with 404.
    std::vector<std::string> requests;
    FixtureRequest last;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> headers;

    // Sleeps unless the server stops first; false when it stops.
    bool pause(int64_t ms) {
        // The wait gives up the lock, so other requests go on meanwhile. The flag is tested before
        // waiting, so a pause begun after stop() returns at once.
        std::unique_lock<std::mutex> l(lock);
        return !stopped.wait_for(l, std::chrono::milliseconds(ms), [this] { return stopping; });
    }

    void handle(const httplib::Request& request, httplib::Response& response) {
        // The response and headers are copied under the lock and used without it. pause() takes
        // the same lock, so holding it here would deadlock, and a later set() does not change an
        // answer already under way.
        FixtureResponse r;
        std::vector<std::pair<std::string, std::string>> extraHeaders;
        {
            std::lock_guard<std::mutex> l(lock);
            requests.push_back(request.path);
            last = FixtureRequest{request.method, request.path, {}, request.body};
            for (const auto& h : request.headers) {
                std::string name = h.first;
                // HTTP header names ignore case; in lower case a test can look them up by one
                // spelling.
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return std::tolower(c); });
                last.headers.emplace_back(name, h.second);
            }
            auto it = responses.find(request.path);
            if (it == responses.end()) {
                response.status = 404;
                response.set_content("not found", "text/plain");
                return;
            }
            r = it->second;
            // Adds an empty list for a path without extra headers.
            extraHeaders = headers[request.path];
        }
        if (r.delayMs > 0 && !pause(r.delayMs)) return;
        response.status = r.status;
        for (const auto& h : extraHeaders) response.set_header(h.first.c_str(), h.second.c_str());
        // Zero means different things here: a rate of 0 is no throttling, while 0 for
        // closeAfterBytes or generatedBytes is a real value and only a negative one turns them
        // off.
        const bool streamed = r.bytesPerSecond > 0 || r.closeAfterBytes >= 0 || r.generatedBytes >= 0;
        if (!streamed) {
            response.set_content(r.body, r.contentType.c_str());
            return;
        }
        // A generated size takes precedence over the stored body.
        const int64_t total = r.generatedBytes >= 0 ? r.generatedBytes : static_cast<int64_t>(r.body.size());
        auto body = std::make_shared<std::string>(r.body);
        // Called after handle() has returned, once per piece, so it captures copies and shared
        // ownership, with no reference to a local.
        auto provide = [this, r, body, total](size_t offset, size_t length, httplib::DataSink& sink) {
            // A twentieth of the rate per call with a 50 ms pause after it: 100000 bytes a second
            // go out as pieces of 5000. The minimum of 1 keeps rates below 20 from giving empty
            // pieces. Without a rate a piece is up to 1 MiB.
            const int64_t chunk =
                r.bytesPerSecond > 0 ? std::max<int64_t>(1, r.bytesPerSecond / 20) : (1 << 20);
            int64_t n = std::min<int64_t>(static_cast<int64_t>(length), chunk);
            if (r.closeAfterBytes >= 0) {
                // Returning false breaks off the transfer. With a body of 100 and a limit of 30,
                // the call at offset 0 sends 30 bytes and the one at offset 30 ends the
                // connection, short of the announced length.
                if (static_cast<int64_t>(offset) >= r.closeAfterBytes) return false;
                n = std::min<int64_t>(n, r.closeAfterBytes - static_cast<int64_t>(offset));
            }
            std::string data;
            if (r.generatedBytes >= 0) {
                data.resize(static_cast<size_t>(n));
                // Each byte depends on its absolute offset, so the content is the same however it
                // is split, and a large body needs memory for one piece only.
                for (int64_t i = 0; i < n; ++i)
                    data[static_cast<size_t>(i)] = generatedByte(static_cast<int64_t>(offset) + i);
            } else {
                data = body->substr(offset, static_cast<size_t>(n));
            }
            // A failed write means the client has gone; a false pause means the server is
            // stopping. Both end the transfer.
            if (!sink.write(data.data(), data.size())) return false;
            if (r.bytesPerSecond > 0 && !pause(50)) return false;
            (void)total;
            return true;
        };
        // The plain form announces the total as the content length; the chunked one sends no
        // length.
        if (!r.chunked) {
            response.set_content_provider(static_cast<size_t>(total), r.contentType.c_str(), provide);
            return;
        }
        response.set_chunked_content_provider(
            r.contentType.c_str(), [provide, total](size_t offset, httplib::DataSink& sink) {
                // A chunked provider is not told a length, so the end is found here and reported
                // by done(). Until then the rest of the total is passed on as the length.
                if (static_cast<int64_t>(offset) >= total) {
                    sink.done();
                    return true;
                }
                return provide(offset, static_cast<size_t>(total - static_cast<int64_t>(offset)), sink);
            });
    }
};

FixtureServer::FixtureServer() : m_impl(std::make_unique<Impl>()) {
    m_impl->server = std::make_unique<httplib::Server>();
}

FixtureServer::FixtureServer(const std::string& certificateFile, const std::string& keyFile)
    : m_impl(std::make_unique<Impl>()) {
    // Unusable certificate or key files show up in start(), where is_valid() fails.
    m_impl->server = std::make_unique<httplib::SSLServer>(certificateFile.c_str(), keyFile.c_str());
    m_impl->tls = true;
}

FixtureServer::~FixtureServer() { stop(); }

bool FixtureServer::start() {
    if (!m_impl->server->is_valid()) return false;
    // One request per connection: an idle kept-alive connection would hold stop() for its
    // whole keep-alive time.
    m_impl->server->set_keep_alive_max_count(1);
    // The pattern matches every path, so handle() alone decides what is known and what gets a 404.
    m_impl->server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        m_impl->handle(request, response);
    });
    m_impl->server->Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
        m_impl->handle(request, response);
    });
    // Bound before the thread starts, so that the port, picked by the system, is known when
    // start() returns. Only the loopback address is used.
    m_impl->port = m_impl->server->bind_to_any_port("127.0.0.1");
    if (m_impl->port <= 0) return false;
    m_impl->thread = std::thread([this] { m_impl->server->listen_after_bind(); });
    // The server's stop() does nothing before its loop runs: a stop that came first left the
    // loop, and the join in stop(), waiting for ever.
    for (int i = 0; i < 5000 && !m_impl->server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void FixtureServer::stop() {
    {
        std::lock_guard<std::mutex> l(m_impl->lock);
        // Set under the lock so that a handler between testing the flag and going to sleep cannot
        // miss the wake-up.
        m_impl->stopping = true;
    }
    // Comes before the join, which would otherwise wait out the delays of sleeping handlers.
    m_impl->stopped.notify_all();
    // Not joinable when start() failed early or stop() already ran, so a repeated call does
    // nothing here.
    if (m_impl->thread.joinable()) {
        m_impl->server->stop();
        m_impl->thread.join();
    }
}

int FixtureServer::port() const { return m_impl->port; }

std::string FixtureServer::baseUrl(const std::string& host) const {
    return std::string(m_impl->tls ? "https://" : "http://") + host + ":" + std::to_string(m_impl->port);
}

void FixtureServer::set(const std::string& path, const FixtureResponse& response) {
    std::lock_guard<std::mutex> l(m_impl->lock);
    // Replaces the whole response for the path, also while the server runs; the next request sees
    // it.
    m_impl->responses[path] = response;
}

void FixtureServer::setJson(const std::string& path, const std::string& json, int status) {
    // Fields not set here keep their defaults, so a delay or rate given earlier for this path is
    // gone.
    FixtureResponse r;
    r.status = status;
    r.body = json;
    r.contentType = "application/json";
    set(path, r);
}

std::vector<std::string> FixtureServer::requests() const {
    std::lock_guard<std::mutex> l(m_impl->lock);
    // A copy, since handlers may add to the list as soon as the lock is released.
    return m_impl->requests;
}

void FixtureServer::setHeaders(const std::string& path,
                               const std::vector<std::pair<std::string, std::string>>& headers) {
    std::lock_guard<std::mutex> l(m_impl->lock);
    m_impl->headers[path] = headers;
}

FixtureRequest FixtureServer::lastRequest() const {
    std::lock_guard<std::mutex> l(m_impl->lock);
    // Holds default values until the first request has come in.
    return m_impl->last;
}

int FixtureServer::requestCount(const std::string& path) const {
    std::lock_guard<std::mutex> l(m_impl->lock);
    // Counts exact matches of the path, whatever the answer was.
    return static_cast<int>(std::count(m_impl->requests.begin(), m_impl->requests.end(), path));
}

bool makeTestCertificates(const std::string& folder, std::string& error) {
    const std::string q = "'" + folder + "'";
    const std::string script =
        "cd " + q +
        " && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Kestrix Test CA' "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr -subj '/CN=127.0.0.1' && "
        "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nbasicConstraints=CA:FALSE\\n"
        "extendedKeyUsage=serverAuth\\n' > server.ext && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile server.ext && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout other.key -out other.pem -days 2 -subj '/CN=127.0.0.1' "
        "-addext subjectAltName=IP:127.0.0.1";
    // The parentheses send the output of all steps to one log. The log is opened before the cd
    // inside them takes effect, so a relative folder works in both places.
    const std::string command = "( " + script + " ) > " + q + "/openssl.log 2>&1";
    if (std::system(command.c_str()) != 0) {
        error = "openssl could not make the test certificates (see " + folder + "/openssl.log)";
        return false;
    }
    return true;
}

// Binds a port but never listens on it: connections are refused, and holding the socket keeps
// other programs from taking the port.
ClosedPort::ClosedPort() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    if (m_fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port was left at 0, so the system picks a free one and getsockname tells which. If
    // either call fails, m_port keeps its initial value.
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() {
    // Frees the port, so url() is only good for a refused connection while the object lives.
    if (m_fd >= 0) close(m_fd);
}

std::string ClosedPort::url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

}  // namespace kxtest
