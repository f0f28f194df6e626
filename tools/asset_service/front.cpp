/*
 * Listens on loopback for plain and, when a certificate is given, TLS connections, and sorts plain
 * ones by their first bytes. An accept thread per listener starts a detached thread per
 * connection, which runs serve. A plain connection that opens with the HTTP/2 preface is handed
 * over as a raw descriptor to m_grpc; others carry one HTTP/1 request, answered by m_http and then
 * closed. open must come before start, since the TLS thread is started only if open made a
 * context. setListening may close and reopen the sockets meanwhile, so a listener's descriptor is
 * read and changed under its mutex.
 */
#include "tools/asset_service/front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace kxasset {

namespace {

constexpr char kHttp2Preface[] = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
// sizeof counts the terminating zero, which is not sent on the wire; without it the preface has 24
// bytes.
constexpr size_t kPrefaceLength = sizeof(kHttp2Preface) - 1;
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 1024 * 1024;

// Limits each single recv and send, not the whole exchange. Zero seconds means no limit, which
// serve uses before a handover.
void setTimeout(int fd, int seconds) {
    timeval tv{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Plain or TLS reads and writes of one connection.
struct Io {
    int fd = -1;
    // Null selects plain socket calls. Io owns neither the descriptor nor the SSL object; serve
    // releases both.
    SSL* ssl = nullptr;
    // A result of 0 or less means that no more data will come: closed, timed out or failed.
    // Callers treat these alike.
    long read(char* data, size_t size) {
        if (ssl) return SSL_read(ssl, data, int(size));
        for (;;) {
            const ssize_t n = ::recv(fd, data, size, 0);
            if (n >= 0 || errno != EINTR) return long(n);
        }
    }
    // A send may take only part of the data, so the loop goes on from done until all is out.
    bool writeAll(const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            long n;
            if (ssl) {
                n = SSL_write(ssl, data.data() + done, int(data.size() - done));
            } else {
                // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE,
                // which by default ends the process.
                n = long(::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL));
                if (n < 0 && errno == EINTR) continue;
            }
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
};

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 303:
            return "See Other";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 501:
            return "Not Implemented";
        default:
            return "Status";
    }
}

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Strips blanks and tabs at both ends: for " 12" followed by a tab, a is 1, the last kept index is
// 2, and 2 - 1 + 1 = 2 characters remain.
std::string trim(const std::string& text) {
    const size_t a = text.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    return text.substr(a, text.find_last_not_of(" \t") - a + 1);
}

std::string peerOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return "ipv4:" + std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

HttpResponse plain(int status, const std::string& body) {
    HttpResponse r;
    r.status = status;
    r.body = body + "\n";
    return r;
}

// Reads one request; false with the error answer when it is not one this service takes.
bool readRequest(Io& io, HttpRequest& request, HttpResponse& error) {
    std::string data;
    size_t headEnd;
    char buffer[4096];
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        // Tested before each read, so the data can grow to 65536 + 4096 = 69632 bytes before it is
        // refused.
        if (data.size() > kMaxHead) {
            error = plain(431, "request head too large");
            return false;
        }
        const long n = io.read(buffer, sizeof buffer);
        if (n <= 0) {
            error = plain(400, "incomplete request");
            return false;
        }
        data.append(buffer, size_t(n));
    }
    const std::string head = data.substr(0, headEnd);
    // The read that completes the head may already have brought part of the body, which would be
    // lost if it were not kept here.
    std::string body = data.substr(headEnd + 4);
    size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    // The first and last space bound the target. In "GET /a?b=1 HTTP/1.1" they are at 3 and 10, so
    // the target is the 6 characters "/a?b=1", later split into path "/a" and query "b=1". Equal
    // positions mean a part is missing.
    const size_t s1 = line.find(' '), s2 = line.rfind(' ');
    if (s1 == std::string::npos || s2 == s1 || line.compare(s2 + 1, 7, "HTTP/1.") != 0) {
        error = plain(400, "not an HTTP/1.1 request line");
        return false;
    }
    request.method = line.substr(0, s1);
    request.target = line.substr(s1 + 1, s2 - s1 - 1);
    if (request.target.empty() || request.target[0] != '/') {
        error = plain(400, "the target is not a path");
        return false;
    }
    const size_t q = request.target.find('?');
    request.path = request.target.substr(0, q);
    if (q != std::string::npos) request.query = request.target.substr(q + 1);
    size_t length = 0;
    // lineEnd is the end of the line before the next header, and npos once the last has been read
    // or if there was none.
    while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string field =
            head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const size_t colon = field.find(':');
        if (colon == std::string::npos || colon == 0) {
            error = plain(400, "a header line without a name");
            return false;
        }
        const std::string name = lower(field.substr(0, colon)), value = trim(field.substr(colon + 1));
        // Names are stored in lower case, since HTTP does not distinguish case in them; repeated
        // headers stay as separate entries in their order.
        request.headers.emplace_back(name, value);
        // The body is read by length alone, so a chunked one could not be delimited.
        if (name == "transfer-encoding") {
            error = plain(501, "transfer encodings are not taken; send a Content-Length");
            return false;
        }
        if (name == "content-length") {
            // Nine digits at most keep std::stoul from overflowing or throwing; 999999999 still
            // converts and is then refused as too large.
            if (value.empty() || value.size() > 9 ||
                value.find_first_not_of("0123456789") != std::string::npos) {
                error = plain(400, "a bad Content-Length");
                return false;
            }
            length = std::stoul(value);
            if (length > kMaxBody) {
                error = plain(413, "the body is too large");
                return false;
            }
        }
    }
    while (body.size() < length) {
        const long n = io.read(buffer, sizeof buffer);
        if (n <= 0) {
            error = plain(400, "incomplete body");
            return false;
        }
        body.append(buffer, size_t(n));
    }
    // Drops bytes past the stated length. Each connection serves one request, so they are not read
    // as a second one.
    body.resize(length);
    request.body = std::move(body);
    return true;
}

// For HEAD the body is left out, but Content-Length still gives the size it would have had, as
// HTTP allows.
void answer(Io& io, const HttpResponse& r, bool withBody) {
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
    out += "Content-Type: " + r.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n";
    for (const auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    if (withBody) out += r.body;
    io.writeAll(out);
}

// Holds a connection that is not to be answered until the peer gives up (or a minute passes).
// Keeps a held request's connection open for up to a minute, or until the peer closes it or
// the request, asked again, has an answer: that answer then.
bool holdOpen(int fd, HttpResponse& response, const std::atomic<bool>& stop) {
    pollfd p{fd, POLLIN, 0};
    char sink[512];
    // 3000 rounds of up to 20 ms make the minute; a peer that sends data makes rounds shorter.
    for (int i = 0; i < 3000; ++i) {
        const int ready = poll(&p, 1, 20);
        if (ready < 0 && errno != EINTR) return false;
        // Readable with nothing to receive means the peer has closed. Bytes that do arrive are
        // read and dropped, or poll would report them again at once.
        if (ready > 0 && ::recv(fd, sink, sizeof sink, 0) <= 0) return false;
        // Once stop is set the handler is not asked again, and the connection just waits out its
        // remaining rounds.
        if (!response.askAgain || stop) continue;
        HttpResponse again = response.askAgain();
        if (!again.noAnswer) {
            response = std::move(again);
            return true;
        }
    }
    return false;
}

}  // namespace

Front::Front(HttpHandler http, Http2Handoff grpc) : m_http(std::move(http)), m_grpc(std::move(grpc)) {}

// close() may have run already: it leaves the descriptors at -1 and the context null, so a second
// run finds nothing to release.
Front::~Front() { close(); }

bool Front::listenOn(Listener& listener, uint16_t port, std::string& error) {
    // Non-blocking, so that accept returns at once if the client has gone between poll and accept.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int on = 1;
    // Lets the port be bound again while old connections on it are still in TIME_WAIT, which
    // reopening in setListening depends on.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        error = "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    socklen_t length = sizeof address;
    // Port 0 lets the system pick one, and only getsockname tells which. Storing it makes a later
    // reopening use the same port.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    std::lock_guard lock(listener.mutex);
    listener.fd = fd;
    listener.port = ntohs(address.sin_port);
    return true;
}

// If the TLS port fails, the plain one is already open and stays so until close().
bool Front::open(uint16_t port, uint16_t httpsPort, const std::string& certificate, const std::string& key,
                 std::string& error) {
    if (certificate.empty() != key.empty()) {
        error = "a certificate needs its key and a key its certificate";
        return false;
    }
    if (!certificate.empty()) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (!context || SSL_CTX_use_certificate_chain_file(context, certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(context) != 1) {
            char text[256] = {};
            ERR_error_string_n(ERR_get_error(), text, sizeof text);
            error = "certificate " + certificate + " / key " + key + ": " + text;
            if (context) SSL_CTX_free(context);
            return false;
        }
        // From here on a non-null context is the sign that TLS is in use; without a certificate
        // httpsPort is ignored.
        m_tlsContext = context;
    }
    if (!listenOn(m_plain, port, error)) return false;
    return !m_tlsContext || listenOn(m_tls, httpsPort, error);
}

void Front::start() {
    m_plain.thread = std::thread([this] { acceptLoop(m_plain, false); });
    if (m_tlsContext) m_tls.thread = std::thread([this] { acceptLoop(m_tls, true); });
}

// Works on the sockets only: the accept threads keep running and connections already accepted go
// on.
bool Front::setListening(bool listening) {
    bool ok = true;
    for (Listener* l : {&m_plain, &m_tls}) {
        if (l == &m_tls && !m_tlsContext) continue;
        if (!listening) {
            std::lock_guard lock(l->mutex);
            if (l->fd >= 0) {
                // A poll on the socket holds it open past close(); shutdown stops it listening now.
                ::shutdown(l->fd, SHUT_RDWR);
                ::close(l->fd);
            }
            // The accept loop takes -1 as closed and idles until a new descriptor appears.
            l->fd = -1;
            continue;
        }
        {
            // The lock ends with this block because listenOn takes the same mutex, which a thread
            // may not lock twice.
            std::lock_guard lock(l->mutex);
            if (l->fd >= 0) continue;
        }
        std::string error;
        // listenOn stands before ok so that the second port is tried even if the first failed.
        ok = listenOn(*l, l->port, error) && ok;
    }
    return ok;
}

void Front::close() {
    // Must come first: the accept loops end only on m_stop, and the joins below would otherwise
    // wait forever.
    m_stop = true;
    for (Listener* l : {&m_plain, &m_tls}) {
        if (l->thread.joinable()) l->thread.join();
        std::lock_guard lock(l->mutex);
        if (l->fd >= 0) ::close(l->fd);
        l->fd = -1;
    }
    if (m_tlsContext) SSL_CTX_free(static_cast<SSL_CTX*>(m_tlsContext));
    m_tlsContext = nullptr;
}

void Front::acceptLoop(Listener& listener, bool tls) {
    while (!m_stop) {
        int fd;
        {
            std::lock_guard lock(listener.mutex);
            // Copied so that poll runs without the mutex; holding it would make setListening wait
            // for each poll.
            fd = listener.fd;
        }
        if (fd < 0) {
            ::usleep(50 * 1000);
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        // The 200 ms limit bounds how long a quiet listener takes to notice m_stop or a changed
        // descriptor.
        if (poll(&p, 1, 200) <= 0) continue;
        int client;
        {
            // Still the same socket: a closed one may have been opened again under its number.
            std::lock_guard lock(listener.mutex);
            if (listener.fd != fd) continue;
            // On Linux the accepted socket does not inherit O_NONBLOCK, so reads on it block up to
            // the timeouts set in serve.
            client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (client < 0) continue;
        // A thread of its own keeps a slow client or a held request from delaying the next accept.
        std::thread([this, client, tls] { serve(client, tls); }).detach();
    }
}

// Has charge of fd from here: each path either closes it or passes it to m_grpc.
void Front::serve(int fd, bool tls) {
    setTimeout(fd, 10);
    Io io{fd, nullptr};
    if (tls) {
        io.ssl = SSL_new(static_cast<SSL_CTX*>(m_tlsContext));
        SSL_set_fd(io.ssl, fd);
        if (SSL_accept(io.ssl) != 1) {
            SSL_free(io.ssl);
            ::close(fd);
            return;
        }
    } else {
        // Peek until the bytes either are the HTTP/2 preface or cannot become it; a peer that
        // stalls inside the preface's first bytes is read as HTTP after ten seconds.
        char head[kPrefaceLength];
        for (int tries = 0; tries < 5000; ++tries) {
            // Peeking leaves the bytes queued, so whoever takes the connection, gRPC or
            // readRequest, reads it from its first byte.
            const ssize_t n = ::recv(fd, head, sizeof head, MSG_PEEK);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                ::close(fd);
                return;
            }
            // Compares only what has arrived: "GET" differs at once, while a lone "P" could start
            // either "POST" or the preface and is peeked at again.
            if (std::memcmp(head, kHttp2Preface, size_t(n)) != 0) break;
            if (size_t(n) == kPrefaceLength) {
                if (m_stop) break;  // the gRPC server is going: answer as HTTP instead
                // The timeouts were for this function's blocking calls; the receiver gets a
                // non-blocking descriptor without them, and serve does not touch it after the
                // handover.
                setTimeout(fd, 0);
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
                m_grpc(fd);
                return;
            }
            ::usleep(2000);
        }
    }
    HttpRequest request;
    request.peer = peerOf(fd);
    request.secure = tls;
    HttpResponse response;
    // When reading fails, response already holds the error answer and the handler is not called.
    if (readRequest(io, request, response)) response = m_http(request);
    // If holdOpen returns false, nothing is written and the connection is just closed.
    if (!response.noAnswer || holdOpen(fd, response, m_stop)) answer(io, response, request.method != "HEAD");
    if (io.ssl) {
        // Sends TLS's closing alert, by which the peer can tell a complete answer from a cut one.
        SSL_shutdown(io.ssl);
        SSL_free(io.ssl);
    } else {
        ::shutdown(fd, SHUT_WR);
    }
    ::close(fd);
}

// Decodes form text: "a%20b" and "a+b" both give "a b". A percent sign without two hex digits
// after it, as in "%zz" or a final "%4", is kept as it is.
std::string urlDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Splits before decoding, so an encoded separator stays in the value: "a=1%262" gives "1&2" for
// "a". The first match wins, and a name without "=" gives the same empty string as a missing one.
std::string formValue(const std::string& form, const std::string& name) {
    size_t start = 0;
    // For "a=1&b", start goes 0, 4, 6, and 6 is past the size of 5, which ends the loop.
    while (start <= form.size()) {
        size_t end = form.find('&', start);
        if (end == std::string::npos) end = form.size();
        const std::string pair = form.substr(start, end - start);
        const size_t eq = pair.find('=');
        if (urlDecode(pair.substr(0, eq)) == name)
            return eq == std::string::npos ? "" : urlDecode(pair.substr(eq + 1));
        start = end + 1;
    }
    return {};
}

}  // namespace kxasset
