/*
 * Runs a small HTTPS server on the loopback interface for tests of the uploader. The constructor
 * makes the certificates, binds a port and starts an accept thread, which gives each connection a
 * thread of its own. That thread picks a certificate, reads a request, checks and unpacks it,
 * records it, and then replies or misbehaves as the current answer mode says. The mode, the
 * counters and the stop flag are atomics; the arrivals are guarded by a mutex. Every blocking wait
 * is short or times out, so that the destructor can join all threads.
 */
#include "src/telemetry/testdata/telemetry_sink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSslCertificate>
#include <QSslConfiguration>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/os/child_process_for_tests.h"
#include "src/telemetry/telemetry_envelope.h"
#include "tamiro.pb.h"
#include "telemetrics_message.pb.h"

namespace kestrix::testing {

namespace {

namespace tm = morvekgroup::telemetrics;
namespace tt = morvekgroup::telemetrics::tamiro;

// The command goes through the shell with its output discarded, so callers quote their paths; the
// exception carries the command, as nothing else tells what failed.
void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// A server key and certificate signed by the authority (or by itself when ca is empty).
void makeCertificate(const std::string& dir, const std::string& name, const std::string& host,
                     const std::string& ca) {
    const std::string base = dir + "/" + name;
    const std::string key = kxos::shellWord(base + ".key"), csr = kxos::shellWord(base + ".csr");
    const std::string ext = kxos::shellWord(base + ".ext");
    // The doubled backslashes leave \n for printf to turn into line ends. The host goes into
    // subjectAltName because that is where TLS clients look for it.
    run("printf 'subjectAltName=DNS:" + host + "\\nbasicConstraints=CA:FALSE\\n' > " + ext);
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + key + " -out " +
        csr + " -subj /CN=" + host);
    // The authority's .pem and .key must already be in dir, so the authority is made before
    // anything it signs.
    const std::string signer = ca.empty() ? "-signkey " + key
                                          : "-CA " + kxos::shellWord(dir + "/" + ca + ".pem") + " -CAkey " +
                                                kxos::shellWord(dir + "/" + ca + ".key") + " -CAcreateserial";
    run("openssl x509 -req -days 2 -in " + csr + " " + signer + " -extfile " + ext + " -out " +
        kxos::shellWord(base + ".pem"));
}

// Reads the pair makeCertificate wrote under this name. The caller owns the context and frees it
// with SSL_CTX_free.
SSL_CTX* serverContext(const std::string& dir, const std::string& name) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_chain_file(ctx, (dir + "/" + name + ".pem").c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, (dir + "/" + name + ".key").c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("certificate " + name);
    return ctx;
}

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which a plain char may hold for
    // bytes above 127.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// False covers a closed connection, an error and a mere receive time-out alike; callers that want
// to go on after a time-out have to ask SSL_get_error or errno.
bool readSome(SSL* ssl, std::string& into) {
    char buffer[16384];
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, size_t(n));
    return true;
}

void writeAll(SSL* ssl, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const int n = SSL_write(ssl, bytes.data() + at, int(bytes.size() - at));
        // Gives up silently: a client that has gone away is an expected outcome in these tests.
        if (n <= 0) return;
        at += size_t(n);
    }
}

// Fills in as much as can be read and leaves the rest at its defaults, so a test can tell a body
// that is no message (eventCount 0) from an event with an unknown record (typeUrl set, parsed
// false).
void unpack(SinkArrival& a) {
    tm::TelemetricsMessage message;
    if (!message.ParseFromString(a.body)) return;
    a.eventCount = message.events_size();
    if (a.eventCount != 1) return;
    const tm::Event& event = message.events(0);
    a.typeCount = event.type_size();
    a.typeUrl = event.details().type_url();
    a.seconds = event.timestamp().seconds();
    a.nanos = event.timestamp().nanos();
    // One body serves all record types: the requires checks drop, at compile time, the fields a
    // given type does not have. The argument only supplies the type; its content is overwritten.
    auto take = [&](auto record) {
        if (!event.details().UnpackTo(&record)) return false;
        a.recordText = record.DebugString();
        if constexpr (requires { record.session_id(); }) a.sessionId = record.session_id();
        if constexpr (requires { record.scene_id(); }) a.sceneId = record.scene_id();
        if constexpr (requires { record.no_save(); }) a.noSave = record.no_save();
        return true;
    };
    // Takes what follows the last dot, for example EventSceneEnd. With an empty URL the name is
    // empty too, no line below matches and parsed stays false.
    const std::string name = a.typeUrl.substr(a.typeUrl.rfind('.') + 1);
    if (name == "EventSessionStart") a.parsed = take(tt::EventSessionStart());
    if (name == "EventSessionEnd") a.parsed = take(tt::EventSessionEnd());
    if (name == "EventSceneStart") a.parsed = take(tt::EventSceneStart());
    if (name == "EventSceneSave") a.parsed = take(tt::EventSceneSave());
    if (name == "EventSceneEnd") a.parsed = take(tt::EventSceneEnd());
}

}  // namespace

TelemetrySink::TelemetrySink(const std::string& folder) : m_folder(folder) {
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) throw std::runtime_error("cannot make " + folder + ": " + made.message());
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -keyout " +
        kxos::shellWord(folder + "/ca.key") + " -out " + kxos::shellWord(folder + "/ca.pem") +
        " -subj '/CN=Kestrix Test Authority' -addext "
        "basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    makeCertificate(folder, "sink", "localhost", "ca");
    // Right authority, wrong host: a client can object to the name alone.
    makeCertificate(folder, "other", "other.example", "ca");
    // Right host, but signed by itself: a client can object to the issuer alone.
    makeCertificate(folder, "stranger", "localhost", "");
    m_trusted = serverContext(folder, "sink");
    m_wrongName = serverContext(folder, "other");
    m_untrusted = serverContext(folder, "stranger");

    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The address is zeroed, so the port is 0 and the system picks a free one; getsockname reads
    // it back. Sinks in parallel test runs thus do not collide.
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_listen, 16) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("sink socket");
    m_port = ntohs(address.sin_port);
    // Started last, since the threads use the contexts and the listening socket.
    m_thread = std::thread([this] { serve(); });
}

TelemetrySink::~TelemetrySink() {
    // The order matters. The flag ends the loops; joining the accept thread first means nothing
    // appends to m_connections while it is walked; the contexts are freed once no connection can
    // still use them.
    m_stop = true;
    m_thread.join();
    for (std::thread& t : m_connections) t.join();
    ::close(m_listen);
    for (void* ctx : {m_trusted, m_untrusted, m_wrongName}) SSL_CTX_free(static_cast<SSL_CTX*>(ctx));
    // Each sink's authority bears the same name: one left trusted would be chosen to check a
    // later sink's certificates, and fail them.
    if (!m_trustedAuthority.isEmpty()) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        QList<QSslCertificate> authorities = config.caCertificates();
        for (const QSslCertificate& c : m_trustedAuthority) authorities.removeAll(c);
        config.setCaCertificates(authorities);
        QSslConfiguration::setDefaultConfiguration(config);
    }
}

void TelemetrySink::trust() const {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Remembered so that the destructor removes just these certificates and leaves other changes
    // to the default configuration alone. Calling trust() twice adds the authority twice, and
    // removeAll takes out both.
    m_trustedAuthority = QSslCertificate::fromPath(QString::fromStdString(m_folder + "/ca.pem"));
    config.setCaCertificates(config.caCertificates() + m_trustedAuthority);
    QSslConfiguration::setDefaultConfiguration(config);
}

// By name: the certificates name the host, as a real server's do.
std::string TelemetrySink::baseUrl() const { return "https://localhost:" + std::to_string(m_port); }

// The certificate modes act on connections accepted from now on, as the handshake settles them;
// the other modes also reach a connection that is already open, at its next request.
void TelemetrySink::answer(SinkAnswer mode) { m_mode = mode; }

std::vector<SinkArrival> TelemetrySink::arrivals() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the caller can look through it while further uploads arrive.
    return m_arrivals;
}

size_t TelemetrySink::arrivalCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrivals.size();
}

void TelemetrySink::serve() {
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        // Waking every 50 ms is what lets the loop notice m_stop when no client connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.emplace_back([this, fd] { handle(fd); });
    }
}

void TelemetrySink::handle(int fd) {
    // This reading chooses the certificate only; the reply follows the mode read again once the
    // headers are in.
    const SinkAnswer mode = m_mode;
    void* ctx = mode == SinkAnswer::Untrusted   ? m_untrusted
                : mode == SinkAnswer::WrongName ? m_wrongName
                                                : m_trusted;
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx));
    SSL_set_fd(ssl, fd);
    // A receive time-out lets a stalled or idle connection see the sink stop.
    timeval tick{0, 100000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    // If the handshake fails, the loop is skipped and the connection goes straight to the clean-up
    // at the end.
    bool open = SSL_accept(ssl) == 1;
    if (open) ++m_handshakes;
    std::string data;
    while (open && !m_stop) {
        size_t end;
        while ((end = data.find("\r\n\r\n")) == std::string::npos) {
            if (!readSome(ssl, data)) {
                if (m_stop) break;
                // A time-out just means no data yet, so keep waiting; anything else counts as the
                // client having closed.
                if (SSL_get_error(ssl, -1) == SSL_ERROR_WANT_READ || errno == EAGAIN) continue;
                ++m_closedByPeer;
                open = false;
                break;
            }
        }
        if (!open || m_stop) break;
        SinkArrival a;
        const std::string head = data.substr(0, end);
        // Drops the headers and the four bytes of the blank line. What was read beyond them stays
        // in data as the start of the body.
        data.erase(0, end + 4);
        const size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        a.method = requestLine.substr(0, requestLine.find(' '));
        // For "POST /sink HTTP/1.1" the method has 4 characters and the last space is at 10, so 10
        // - 4 - 1 = 5 characters from position 5: "/sink".
        a.path = requestLine.substr(a.method.size() + 1, requestLine.rfind(' ') - a.method.size() - 1);
        // at points to the line end before each header line, hence the steps of 2. The last line
        // has no line end after it, which makes next npos and ends the loop.
        for (size_t at = lineEnd; at != std::string::npos && at < head.size();) {
            const size_t next = head.find("\r\n", at + 2);
            const std::string line =
                head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
            // Advanced before the checks below, or a line without a colon would be read for ever.
            at = next;
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string name = lower(line.substr(0, colon));
            const std::string value = line.substr(line.find_first_not_of(' ', colon + 1));
            if (name == "content-type") a.contentType = value;
            if (name == "content-length") a.contentLength = value;
            if (name == "x-content-hash") a.contentHash = value;
        }
        ++m_requestsSeen;
        // The answer set when the request came: a connection the client opened earlier (a
        // pre-connection, a channel left from a retry) carries the next message, which must not
        // meet the answer of the one before.
        const SinkAnswer answer = m_mode;
        // The request has been counted by now but leaves no arrival, so a test sees the drop as
        // requestsSeen() running ahead of arrivalCount().
        if (answer == SinkAnswer::Drop) break;
        // A missing or non-numeric length gives 0: the body is then taken as empty and
        // headersMatchBody comes out false.
        const size_t length = size_t(std::strtoull(a.contentLength.c_str(), nullptr, 10));
        while (data.size() < length && !m_stop)
            if (!readSome(ssl, data) && SSL_get_error(ssl, -1) != SSL_ERROR_WANT_READ && errno != EAGAIN)
                break;
        a.body = data.substr(0, length);
        data.erase(0, std::min(length, data.size()));
        // Compared as text, so a length of "012" fails for 12 bytes. A body cut short by a closing
        // client fails as well.
        a.headersMatchBody = a.contentLength == std::to_string(a.body.size()) &&
                             a.contentHash == telemetryContentHashText(a.body.data(), a.body.size());
        unpack(a);
        {
            // Recorded before any reply goes out, so a test that waits for the client to get its
            // answer will find the arrival. The braces release the lock before the slow answers
            // below.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_arrivals.push_back(a);
        }
        auto reply = [&](const std::string& status, const std::string& body) {
            // One request per connection.
            writeAll(
                ssl,
                "HTTP/1.1 " + status +
                    "\r\nConnection: close\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
            open = false;
        };
        switch (answer) {
            case SinkAnswer::ErrorText:
            case SinkAnswer::ErrorLate:
                // The pause holds up this connection's thread alone; others are still served.
                if (answer == SinkAnswer::ErrorLate)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                reply("500 Internal Server Error", "sink refused the message");
                break;
            case SinkAnswer::ErrorBinary:
                reply("500 Internal Server Error", std::string("\x01\x02\xff\xfe", 4));
                break;
            case SinkAnswer::ErrorHuge:
                reply("500 Internal Server Error", std::string(1 << 20, 'h'));
                break;
            case SinkAnswer::ErrorWide: {
                // One byte, then 1000 characters of two bytes, 2001 in all. Characters end at odd
                // offsets, so cutting the text at any even length above 0 splits one in half.
                std::string text = "h";
                for (int i = 0; i < 1000; ++i) text += "\xc3\xa9";
                reply("500 Internal Server Error", text);
                break;
            }
            case SinkAnswer::Malformed:
            case SinkAnswer::Stall:
                // Garbage, or no answer; then wait for the sink to stop or the client to give up.
                // The connection stays open: one the server closes without a reply the client
                // may send its request on again.
                if (answer == SinkAnswer::Malformed) writeAll(ssl, "HTTP/1.1 2x0 Not a status\r\n\r\n");
                while (!m_stop) {
                    pollfd p{fd, POLLIN, 0};
                    if (::poll(&p, 1, 50) <= 0) continue;
                    char byte;
                    // Peeking leaves the data in place and only asks whether the client is still
                    // there; a time-out inside a record is not taken for a close.
                    if (SSL_peek(ssl, &byte, 1) <= 0 && SSL_get_error(ssl, -1) != SSL_ERROR_WANT_READ) {
                        ++m_closedByPeer;
                        break;
                    }
                }
                open = false;
                break;
            // Also reached in the two certificate modes, if the client completes the handshake all
            // the same.
            default:
                reply("200 OK", "");
                break;
        }
    }
    // Sends the TLS close notice without waiting for the client's. SSL_free does not close a
    // descriptor set with SSL_set_fd, so the socket is closed separately, last.
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(fd);
}

}  // namespace kestrix::testing
