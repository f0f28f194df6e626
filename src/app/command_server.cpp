#include "src/app/command_server.h"

#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/os/replacement_file.h"
#include "platform/os/text_escape.h"
#include "sdkutils/log/log.h"
#include "src/app/native_paths.h"
#include "src/app/scene_file_names.h"
#include "src/app/tamiro_app.h"
#include "src/outputs/image_saving.h"
#include "src/scene_changes/config_file.h"

namespace kestrix {

namespace {

constexpr int kDefaultPort = 20702;
// Bodies are small JSON objects; anything larger is refused with 413 before a handler runs.
constexpr size_t kMaxBodyBytes = 4u << 20;
// Requests are handled concurrently on a pool of this many threads; further requests wait.
constexpr size_t kHandlerThreads = 8;
// A request (line, headers and body) must arrive within this time from its first byte. The
// library's read timeout counts each read alone, so a client sending a byte now and then would
// hold its connection for good.
constexpr int kRequestDeadlineMs = 5000;
// A request line and headers longer than this are refused (431) unread.
constexpr size_t kMaxHeadBytes = 64u << 10;
// Connections the kernel holds until the listen loop takes them.
constexpr int kListenBacklog = 128;

// Qt's indented JSON of an object whose keys keep the given order (QJsonObject sorts them).
using OrderedObject = std::vector<std::pair<const char*, QJsonValue>>;

QByteArray indentedJson(const OrderedObject& members) {
    QByteArray out = "{\n";
    for (size_t i = 0; i < members.size(); ++i) {
        // The value as Qt writes it inside an array, without the brackets.
        QByteArray value = QJsonDocument(QJsonArray{members[i].second}).toJson(QJsonDocument::Compact);
        value = value.mid(1, value.size() - 2);
        out += "    " + QJsonDocument(QJsonArray{QJsonValue(QString::fromUtf8(members[i].first))})
                            .toJson(QJsonDocument::Compact)
                            .mid(1)
                            .chopped(1);
        out += ": " + value;
        out += i + 1 < members.size() ? ",\n" : "\n";
    }
    out += "}\n";
    return out;
}

CommandReply jsonReply(int status, const OrderedObject& members) {
    return {status, indentedJson(members), true};
}

CommandReply errorReply(int status, const char* prefix, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    logError("%s %s", prefix, utf8.constData());
    return jsonReply(status, {{"errorText", QJsonValue(text)}});
}

// An integer field: an integral number, any other number 0; absent for other types.
bool readInt(const QJsonObject& o, const char* key, int& value) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    value = d == std::floor(d) && std::fabs(d) <= 2147483647.0 ? static_cast<int>(d) : 0;
    return true;
}

bool readBool(const QJsonObject& o, const char* key, QVariant& target) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isBool()) return false;
    target = v.toBool();
    return true;
}

// The command line's limits (task_info.h): values outside them count as absent.
constexpr int kMinSamples = 1;

void applyRenderKeys(const QJsonObject& o, OfflineRenderTaskInfo& job) {
    int value = 0;
    if (readInt(o, "width", value) && value >= kJobMinSide && value <= kJobMaxSide) job.width = value;
    if (readInt(o, "height", value) && value >= kJobMinSide && value <= kJobMaxSide) job.height = value;
    if (readInt(o, "samples", value) && value >= kMinSamples && value <= kJobMaxSamples) job.samples = value;
    readBool(o, "lightCache", job.lightCache);
    readBool(o, "autoExposure", job.autoExposure);
    readBool(o, "denoiser", job.denoise);
    readBool(o, "denoiserForIntermediate", job.denoiseIntermediate);
    readBool(o, "pngAlpha", job.pngAlpha);
    readBool(o, "multiFile", job.multiFile);
}

// Why a job's output cannot be written, where the request alone shows it: a name no image
// format takes or that the file system cannot hold, a folder that is missing, no folder or not
// writable, or a still's file that is a folder or not writable. The job's start checks the rest
// (the files the scene reads, the log). A sequence's frames carry their numbers in their names,
// so only its folder is looked at. False when none holds.
bool outputRefusal(const QString& path, bool still, int& status, QString& text) {
    const QByteArray file = path.toUtf8();
    const QByteArray folder = folderOfPath(file);
    auto cannotWrite = [&](const QString& reason) {
        status = 400;
        text = QString("cannot write '%1': %2").arg(path, reason);
        return true;
    };
    auto systemReason = [](int error) { return QString::fromStdString(systemErrorText(error)); };
    // The file system would take the name up to the NUL: another file than the one asked for.
    if (file.contains('\0')) return cannotWrite("a file name cannot hold a NUL character");
    PathStatus target;
    if (still && statPath(file, target)) {
        if (target.directory) return cannotWrite(systemReason(EISDIR));
        if (!target.regular) return cannotWrite("not a regular file");
        if (::access(file.constData(), W_OK) != 0) return cannotWrite(systemReason(errno));
    }
    if (!nebx::isSupportedImageFile(file.constData()))
        return cannotWrite(QString("no image format has this file name's extension (supported: %1)")
                               .arg(nebx::supportedImageExtensions()));
    PathStatus place;
    if (!statPath(folder, place)) {
        if (errno != ENOENT) return cannotWrite(systemReason(errno));
        status = 404;
        text = QString("folder not found '%1'").arg(QString::fromUtf8(folder));
        return true;
    }
    if (!place.directory) return cannotWrite(systemReason(ENOTDIR));
    if (kxos::isKernelFileSystem(folder.constData()))
        return cannotWrite("a folder of the kernel's virtual file system");
    if (::access(folder.constData(), W_OK | X_OK) != 0) return cannotWrite(systemReason(errno));
    return false;
}

const char* stateName(int32_t state) {
    static const char* const names[] = {"Startup",
                                        "Shutdown",
                                        "LoadingScene",
                                        "RenderingInteractive",
                                        "RenderingInteractivePaused",
                                        "RenderingOffline",
                                        "RenderingOfflinePaused"};
    return state >= 0 && state < 7 ? names[state] : "Unknown";
}

const char* offlineStateName(int32_t state) {
    switch (state) {
        case kOfflineNone:
            return "None";
        case kOfflineQueued:
            return "Queued";
        case kOfflineAwaitingUpdate:
            return "AwaitingUpdate";
        case kOfflineRendering:
            return "Rendering";
        default:
            return "Unknown";
    }
}

bool equalsNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (kxos::asciiLower(a[i]) != kxos::asciiLower(b[i])) return false;
    return i == a.size() && !b[i];
}

void send(httplib::Response& res, const CommandReply& reply) {
    res.status = reply.status;
    if (reply.json && !reply.body.isEmpty())
        res.set_content(reply.body.constData(), static_cast<size_t>(reply.body.size()), "application/json");
    else if (!reply.body.isEmpty())
        res.set_content(reply.body.constData(), static_cast<size_t>(reply.body.size()), "text/plain");
}

// Counts a request for as long as its route's handler runs.
struct InHandler {
    explicit InHandler(std::atomic<int>& count) : count(count) { ++count; }
    ~InHandler() { --count; }
    InHandler(const InHandler&) = delete;
    InHandler& operator=(const InHandler&) = delete;
    std::atomic<int>& count;
};

using Clock = std::chrono::steady_clock;

// A client connection, closed with this record, and the bytes read from it ahead of the parser.
struct Connection {
    explicit Connection(int socket) : fd(socket) {}
    ~Connection() {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const int fd;
    std::string bytes;           // from the current request on
    size_t taken = 0;            // of bytes, by the parser
    bool started = false;        // the current request's first byte has arrived
    Clock::time_point deadline;  // of the current request, or of the wait for it
    bool origin = false;         // the current request's head has an Origin line
    size_t served = 0;
};

// Where a request's head ends, as the library's parser reads it: lines end at a line feed, and
// the head at a line that is a bare CRLF.
size_t headEnd(const std::string& bytes) {
    const size_t at = bytes.find("\n\r\n");
    return at == std::string::npos ? at : at + 3;
}

// Where the value of a head's line of this name begins, with valueEnd at its CR; npos without
// one. Lines the library's parser skips (not ending in CRLF) do not count.
size_t headerValue(const std::string& bytes, size_t end, const char* name, size_t& valueEnd) {
    for (size_t line = bytes.find('\n') + 1, next; line < end; line = next + 1) {
        next = bytes.find('\n', line);
        const size_t colon = bytes.find(':', line);
        if (next > line && bytes[next - 1] == '\r' && colon < next &&
            equalsNoCase(bytes.substr(line, colon - line), name)) {
            valueEnd = next - 1;
            return colon + 1;
        }
    }
    return std::string::npos;
}

// Whether a head has an Origin line, with a value or without: the library's parser drops a
// header whose value is empty, and a browser's request would pass as one from a script.
bool hasOriginLine(const std::string& bytes, size_t end) {
    size_t valueEnd;
    return headerValue(bytes, end, "Origin", valueEnd) != std::string::npos;
}

// The body length a head declares, or npos without a valid Content-Length line (a chunked
// body, or none).
size_t declaredBodyLength(const std::string& bytes, size_t end) {
    size_t valueEnd;
    size_t i = headerValue(bytes, end, "Content-Length", valueEnd);
    if (i == std::string::npos) return i;
    size_t length = 0, digits = 0;
    for (; i < valueEnd; ++i) {
        const char ch = bytes[i];
        if (ch == ' ' || ch == '\t') continue;
        if (ch < '0' || ch > '9' || length > (std::string::npos - 9) / 10) return std::string::npos;
        length = length * 10 + size_t(ch - '0');
        ++digits;
    }
    return digits ? length : std::string::npos;
}

bool waitFor(int fd, short events, int milliseconds) {
    pollfd p{fd, events, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, milliseconds);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

int millisecondsUntil(Clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60000));
}

void socketAddress(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* a = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(fd, a, &length) : ::getsockname(fd, a, &length)) != 0) return;
    char host[NI_MAXHOST], service[NI_MAXSERV];
    if (::getnameinfo(a, length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    ip = host;
    port = std::atoi(service);
}

// The library's stream over a connection: the bytes read ahead first, then the socket, where a
// read waits no longer than the read timeout nor past the request's deadline.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(Connection& connection, int readTimeoutMs, int writeTimeoutMs)
        : m_c(connection), m_readMs(readTimeoutMs), m_writeMs(writeTimeoutMs) {}

    bool is_readable() const override {
        return m_c.taken < m_c.bytes.size() || waitFor(m_c.fd, POLLIN, readWait());
    }
    bool is_writable() const override { return waitFor(m_c.fd, POLLOUT, m_writeMs); }
    ssize_t read(char* ptr, size_t size) override {
        if (m_c.taken == m_c.bytes.size()) {
            if (!waitFor(m_c.fd, POLLIN, readWait())) {
                m_late = Clock::now() >= m_c.deadline;
                return -1;
            }
            char chunk[4096];
            const ssize_t n = ::recv(m_c.fd, chunk, sizeof chunk, 0);
            if (n <= 0) return n;
            m_c.bytes.assign(chunk, static_cast<size_t>(n));
            m_c.taken = 0;
        }
        const size_t n = std::min(size, m_c.bytes.size() - m_c.taken);
        std::memcpy(ptr, m_c.bytes.data() + m_c.taken, n);
        m_c.taken += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        return ::send(m_c.fd, ptr, size, MSG_NOSIGNAL);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        socketAddress(m_c.fd, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        socketAddress(m_c.fd, false, ip, port);
    }
    socket_t socket() const override { return m_c.fd; }
    // A read ran into the request's deadline.
    bool late() const { return m_late; }

private:
    int readWait() const { return std::min(m_readMs, millisecondsUntil(m_c.deadline)); }

    Connection& m_c;
    int m_readMs, m_writeMs;
    bool m_late = false;
};

// The library reads each request on a handler thread, so that a few slow clients hold all the
// handlers. Here one thread collects the requests of all connections under their deadline,
// and a request reaches the handler pool only once its head, and a body of declared length
// within the limit, are complete; after the reply a kept connection goes back to wait for its
// next request.
class GatedServer : public httplib::Server {
public:
    explicit GatedServer(const std::atomic<int>& deadlineMs) : m_deadlineMs(deadlineMs) {
        new_task_queue = [this] {
            open();
            return new Queue(*this);
        };
    }

private:
    // Takes in each accepted socket at once, on the listen thread; its shutdown, at the end of
    // the listen loop, closes the waiting connections and waits for the requests in hand.
    struct Queue : httplib::TaskQueue {
        explicit Queue(GatedServer& s) : server(s) {}
        void enqueue(std::function<void()> fn) override { fn(); }
        void shutdown() override { server.close(); }
        GatedServer& server;
    };

    // The listen loop's task for an accepted socket.
    bool process_and_close_socket(socket_t sock) override {
        admit(std::make_shared<Connection>(sock));
        return true;
    }

    void open() {
        // The library listens with a backlog of 5: a burst of connections beyond that (slow
        // ones, say) has the kernel drop the next client's SYN, which it repeats only a second
        // later.
        ::listen(svr_sock_, kListenBacklog);
        m_closing = false;
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        m_pool = std::make_unique<httplib::ThreadPool>(kHandlerThreads);
        m_reader = std::thread([this] { collectHeads(); });
    }

    void close() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closing = true;
            m_arrivals.clear();
        }
        wake();
        m_reader.join();
        m_pool->shutdown();
        m_pool.reset();
        ::close(m_wake);
    }

    void wake() {
        const uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }

    // A connection that waits for a request: a new one, or one kept after a reply, whose next
    // request may have arrived with the last one.
    void admit(std::shared_ptr<Connection> c) {
        c->started = !c->bytes.empty();
        c->deadline =
            Clock::now() +
            std::chrono::milliseconds(c->started ? m_deadlineMs.load() : int(keep_alive_timeout_sec_ * 1000));
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closing) return;
        m_arrivals.push_back(std::move(c));
        wake();
    }

    // Reads what arrives on the waiting connections until each has a whole head, misses its
    // deadline, or closes.
    void collectHeads() {
        std::vector<std::shared_ptr<Connection>> waiting;
        std::vector<pollfd> polled;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_closing) break;
                for (auto& c : m_arrivals)
                    if (!dispatched(c)) waiting.push_back(std::move(c));
                m_arrivals.clear();
            }
            const auto now = Clock::now();
            // Without a wake-up descriptor (none left) the arrivals are found by polling.
            int timeout = m_wake < 0 ? 10 : -1;
            polled.assign(1, pollfd{m_wake, POLLIN, 0});
            for (auto& c : waiting) {
                if (now >= c->deadline) {
                    // An idle connection just closes; a request begun is told why.
                    if (c->started) refuse(*c, "408 Request Timeout");
                    c.reset();
                    continue;
                }
                const int left = millisecondsUntil(c->deadline);
                timeout = timeout < 0 ? left : std::min(timeout, left);
                polled.push_back(pollfd{c->fd, POLLIN, 0});
            }
            waiting.erase(std::remove(waiting.begin(), waiting.end(), nullptr), waiting.end());
            ::poll(polled.data(), polled.size(), timeout);  // an error (EINTR) reports nothing ready
            if (polled[0].revents) {
                uint64_t count;
                (void)!::read(m_wake, &count, sizeof count);
            }
            for (size_t i = 1; i < polled.size(); ++i) {
                std::shared_ptr<Connection>& c = waiting[i - 1];
                if (!polled[i].revents) continue;
                if (!receive(*c) || dispatched(c)) {
                    c.reset();
                } else if (headEnd(c->bytes) == std::string::npos && c->bytes.size() > kMaxHeadBytes) {
                    refuse(*c, "431 Request Header Fields Too Large");
                    c.reset();
                }
            }
            waiting.erase(std::remove(waiting.begin(), waiting.end(), nullptr), waiting.end());
        }
    }

    // False once the connection has closed or failed.
    bool receive(Connection& c) {
        char chunk[4096];
        const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (n == 0) return false;
        if (!c.started) {
            c.started = true;
            c.deadline = Clock::now() + std::chrono::milliseconds(m_deadlineMs.load());
        }
        c.bytes.append(chunk, static_cast<size_t>(n));
        return true;
    }

    // Hands a connection whose request is complete to the handler pool. A body past the limit,
    // or one without a declared length, goes with the head: the handler refuses or reads it.
    bool dispatched(const std::shared_ptr<Connection>& c) {
        const size_t end = headEnd(c->bytes);
        if (end == std::string::npos) return false;
        const size_t body = declaredBodyLength(c->bytes, end);
        if (body <= kMaxBodyBytes && c->bytes.size() - end < body) return false;
        c->origin = hasOriginLine(c->bytes, end);
        m_pool->enqueue([this, c] { serve(c); });
        return true;
    }

    static void refuse(Connection& c, const char* status) {
        // Unread bytes would turn the close into a reset, which may discard the reply.
        char sink[4096];
        for (int i = 0; i < 16 && ::recv(c.fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
        }
        const std::string reply =
            std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)!::send(c.fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }

    // One request on a handler thread.
    void serve(const std::shared_ptr<Connection>& c) {
        bool closing;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            closing = m_closing;
        }
        const bool last = closing || ++c->served >= keep_alive_max_count_;
        bool closed = false;
        ConnectionStream stream(*c, int(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
                                int(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000));
        const bool origin = c->origin;
        const bool ok = process_request(stream, last, closed, [origin](httplib::Request& req) {
            if (origin && !req.has_header("Origin")) req.headers.emplace("Origin", "");
            // The routes read the body as JSON whatever its type. The library would take a
            // form's (curl's default for a posted body) as fields and refuse one past 8 KiB.
            req.headers.erase("Content-Type");
            // A request that declares no body has none: the library would read one until the
            // client closed or the read timed out, then refuse the request with an empty 400.
            if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding"))
                req.headers.emplace("Content-Length", "0");
        });
        // The library answers a body cut short, but keeps the connection.
        if (!ok || closed || last || stream.late()) return;
        c->bytes.erase(0, c->taken);
        c->taken = 0;
        admit(c);
    }

    const std::atomic<int>& m_deadlineMs;
    std::mutex m_mutex;
    bool m_closing = false;
    std::vector<std::shared_ptr<Connection>> m_arrivals;
    int m_wake = -1;
    std::unique_ptr<httplib::ThreadPool> m_pool;
    std::thread m_reader;
};

// The record type is known by its name from load on, so that look-ups through the signals' meta-
// methods find it before the application has made its connections.
void registerTaskPointerAtLoad() { registerTaskPointerMetaType(); }
Q_CONSTRUCTOR_FUNCTION(registerTaskPointerAtLoad)

}  // namespace

int commandServerPortSetting() {
    const char* text = std::getenv("KESTRIX_COMMAND_SERVER_PORT");
    if (!text || !*text) return kDefaultPort;
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    return *end == '\0' && port >= 0 && port <= 65535 ? static_cast<int>(port) : kDefaultPort;
}

void TamiroCommandServerWorkerThread::run() {
    // The socket was bound by start(); this loop ends when stop() closes it, after the handler
    // pool has drained.
    if (m_server) m_server->listen_after_bind();
    (void)m_port;
}

TamiroCommandServer::TamiroCommandServer(TamiroApp* app, QObject* parent)
    : QObject(parent),
      m_server(std::make_unique<GatedServer>(m_requestDeadlineMs)),
      m_server6(std::make_unique<GatedServer>(m_requestDeadlineMs)),
      m_app(app),
      m_requestDeadlineMs(kRequestDeadlineMs) {
    registerTaskPointerMetaType();
    configure(*m_server);
    configure(*m_server6);
}

void TamiroCommandServer::configure(httplib::Server& server) {
    server.set_payload_max_length(kMaxBodyBytes);
    // Short waits keep the shutdown's join short when a client keeps its connection idle.
    // Address reuse only (a restarted program rebinds past TIME_WAIT): the library's default
    // adds SO_REUSEPORT on Linux, which lets a second running program bind the same port and
    // take half of the requests.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_keep_alive_timeout(1);
    server.set_read_timeout(2, 0);
    server.set_write_timeout(2, 0);
    // Browser-originated requests are refused: a page may post a "simple" request without a
    // preflight, and DNS rebinding lets it read replies under a foreign host name.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // A compressed body would be inflated past the body limit, which counts the bytes on
        // the wire: no client of ours compresses, so such a request is refused unread.
        if (req.has_header("Content-Encoding") &&
            !equalsNoCase(req.get_header_value("Content-Encoding"), "identity")) {
            res.status = 415;
            return httplib::Server::HandlerResponse::Handled;
        }
        const bool hasOrigin = req.has_header("Origin");
        const std::string host = req.has_header("Host") ? req.get_header_value("Host") : std::string();
        if (acceptsHeaders(hasOrigin, host, m_port)) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 403;
        return httplib::Server::HandlerResponse::Handled;
    });
    server.Get("/ping", [this](const httplib::Request&, httplib::Response& res) {
        const InHandler counted(m_requestsInHandlers);
        send(res, ping());
    });
    server.Post("/command", [this](const httplib::Request& req, httplib::Response& res) {
        const InHandler counted(m_requestsInHandlers);
        send(res, command(req.body));
    });
}

TamiroCommandServer::~TamiroCommandServer() {
    stop();
    m_server.reset();
    m_server6.reset();
}

bool TamiroCommandServer::start(int port) {
    stop();
    logInfo("Starting local HTTP command server on port %d.", port);
    // Never onto a port in use: without SO_REUSEPORT Linux refuses a port another socket
    // listens on, so a failed bind means another program (or a second Kestrix) has it.
    int bound = port;
    bool ok = false;
    if (port == 0) {
        bound = m_server->bind_to_any_port("127.0.0.1");
        ok = bound > 0;
    } else {
        ok = m_server->bind_to_port("127.0.0.1", port);
    }
    if (!ok) {
        logWarning("The local HTTP command server cannot listen on port %d (in use); it stays off.", port);
        return false;
    }
    m_port = bound;
    m_thread = new TamiroCommandServerWorkerThread(m_server.get(), bound, this);
    m_thread->setObjectName("Command Server Thread");
    m_thread->start(QThread::InheritPriority);
    // Clients that resolve "localhost" to ::1 first find the server there too; a machine
    // without IPv6, or with the port taken there, is served on 127.0.0.1 alone.
    if (m_server6->bind_to_port("::1", bound)) {
        m_thread6 = new TamiroCommandServerWorkerThread(m_server6.get(), bound, this);
        m_thread6->setObjectName("Command Server Thread");
        m_thread6->start(QThread::InheritPriority);
    } else {
        logInfo("The local HTTP command server listens on 127.0.0.1 only.");
    }
    return true;
}

void TamiroCommandServer::stop() {
    if (!m_thread) return;
    logInfo("Stopping the HTTP command server.");
    // The listen loop may not have started yet, in which case stop() finds nothing running:
    // repeat until the thread is through.
    for (auto [thread, server] :
         {std::pair{&m_thread, m_server.get()}, std::pair{&m_thread6, m_server6.get()}}) {
        if (!*thread) continue;
        do {
            server->stop();
        } while (!(*thread)->wait(20));
        delete *thread;
        *thread = nullptr;
    }
    m_port = 0;
}

bool TamiroCommandServer::acceptsHeaders(bool hasOrigin, const std::string& host, int port) {
    if (hasOrigin) return false;
    const std::string suffix = ":" + std::to_string(port);
    if (host.size() <= suffix.size() || host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string name = host.substr(0, host.size() - suffix.size());
    return equalsNoCase(name, "localhost") || name == "127.0.0.1" || name == "[::1]";
}

void TamiroCommandServer::yieldPort() {
    if (!m_thread) return;
    const int port = m_port;
    stop();
    m_yieldedPort = port;
    logInfo("The local HTTP command server hands port %d to the live link 2 server.", port);
}

void TamiroCommandServer::resumePort() {
    if (const int port = m_yieldedPort.exchange(0)) start(port);
}

nebx::LiveLinkExtraRoutes::Reply TamiroCommandServer::answerRoute(const Request& request) {
    Reply reply;
    auto answer = [&reply](const CommandReply& r) {
        reply.status = r.status;
        reply.body.assign(r.body.constData(), static_cast<size_t>(r.body.size()));
        reply.json = r.json;
        return reply;
    };
    // A remote peer learns nothing of the checks below; a loopback one meets them in the order
    // the server's own checks run.
    if (!request.loopbackPeer) return answer({403, {}, false});
    if (request.body.size() > kMaxBodyBytes) return answer({413, {}, false});
    if (!request.contentEncoding.empty() && !equalsNoCase(request.contentEncoding, "identity"))
        return answer({415, {}, false});
    if (!acceptsHeaders(request.hasOrigin, request.host, m_yieldedPort)) return answer({403, {}, false});
    if (request.path == "/ping" && request.method == "GET") return answer(ping());
    if (request.path == "/command" && request.method == "POST") return answer(command(request.body));
    return answer({404, {}, false});
}

CommandReply TamiroCommandServer::ping() {
    m_app->applicationLock().lock();
    const int32_t state = m_app->state();
    m_app->applicationLock().unlock();
    if (state == kStateStartup || state == kStateShutdown) return {503, "Initializing", false};
    return {200, "Hello", false};
}

CommandReply TamiroCommandServer::command(const std::string& body) {
    // The shutdown is read first: nothing else of the application is touched once it began.
    m_app->applicationLock().lock();
    const bool shuttingDown = m_app->state() == kStateShutdown;
    m_app->applicationLock().unlock();
    if (shuttingDown || signalsBlocked()) return {503, {}, false};

    QJsonParseError parseError{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(body.data(), static_cast<qsizetype>(body.size())), &parseError);
    if (parseError.error != QJsonParseError::NoError || document.isNull() || document.isEmpty())
        return errorReply(400, "[command server] error:", "got empty json");
    const QJsonObject request = document.object();
    const QJsonValue commandValue = request.value("command");
    const QString command = commandValue.isString() ? commandValue.toString() : QString();
    if (command.isEmpty()) return errorReply(400, "[command server] error:", "no 'command' specified");

    auto accept = [this](const std::shared_ptr<BaseTaskInfo>& task,
                         void (TamiroCommandServer::*signal)(std::shared_ptr<kestrix::BaseTaskInfo>)) {
        const OrderedObject reply{{"taskID", QJsonValue(task->taskId)}};
        task->fromHost = true;
        Q_EMIT(this->*signal)(task);
        return jsonReply(200, reply);
    };
    // A task of the tag's type for the file the request's path names, under a new id.
    auto fileTask = [&](const char* prefix, auto tag,
                        void (TamiroCommandServer::*signal)(std::shared_ptr<kestrix::BaseTaskInfo>)) {
        const QJsonValue path = request.value("path");
        if (!path.isString()) return errorReply(400, prefix, "no 'path' specified");
        const QFileInfo file(path.toString());
        if (!file.isFile())
            return errorReply(404, prefix, QString("file not found '%1'").arg(path.toString()));
        // A file the scene-changes reader refuses is refused now, with the reader's reason: taken,
        // it failed on the GUI thread in the log alone (or in a box), while the host held an id
        // for it. A scene-changes file opened as a document is read by the same reader.
        if (std::is_same_v<typename decltype(tag)::type, LoadConfigTaskInfo> ||
            isSceneChangesFile(file.filePath())) {
            nebx::ConfigLoadImpl reader(nullptr);
            const TsUtils::ErrorCode error = reader.load(pathToBytes(file.filePath()).constData());
            if (error.isError()) return errorReply(400, prefix, QString::fromUtf8(error.first()->message));
        }
        const int32_t id = m_app->tasks().drawId();
        auto task = std::make_shared<typename decltype(tag)::type>(file.filePath());
        task->taskId = id;
        return accept(task, signal);
    };

    if (command == "openFile")
        return fileTask("[command server] error: [openFile]", std::type_identity<LoadSceneTaskInfo>(),
                        &TamiroCommandServer::commandOpenFile);
    if (command == "loadConfig")
        return fileTask("[command server] error: [loadConfig]", std::type_identity<LoadConfigTaskInfo>(),
                        &TamiroCommandServer::commandLoadConfig);

    if (command == "startSnapshot" || command == "startLiveLinkSequence") {
        const bool sequence = command == "startLiveLinkSequence";
        bool useUiParams = false;
        if (sequence && request.value("useUiParams").isBool())
            useUiParams = request.value("useUiParams").toBool();
        const char* prefix = sequence ? "[command server] error: [startLiveLinkSequence]"
                                      : "[command server] error: [startSnapshot]";
        const QJsonValue pathValue = request.value("path");
        const QString path = pathValue.isString() ? pathValue.toString() : QString();
        if (path.isEmpty() && !useUiParams) return errorReply(400, prefix, "no 'path' specified");
        // Jobs are taken only from a connected host: no task, no id.
        if (!m_app->offlineJobs().isHostProcessRunning()) return {403, {}, false};
        // An output that cannot be written is refused now, rather than answered with an id for
        // a job that fails at its start, unseen by the host. A sequence on the window's own
        // settings takes its output from the render setup, not from this path.
        int status = 0;
        QString refusal;
        if (!path.isEmpty() && !useUiParams && outputRefusal(path, !sequence, status, refusal))
            return errorReply(status, prefix, refusal);
        auto job = std::make_shared<OfflineRenderTaskInfo>(-1);
        const QByteArray utf8 = path.toUtf8();
        job->outputFile = TsUtils::CharString(utf8.constData(), static_cast<size_t>(utf8.size()));
        job->initiatedFrom = kInitiatedFromLiveLink;
        if (sequence) {
            job->continuous = false;
            job->useUiParams = useUiParams;
        }
        if (!useUiParams) applyRenderKeys(request, *job);
        if (sequence) {
            int value = 0;
            if (readInt(request, "startFrame", value)) job->startFrame = value;
            if (readInt(request, "endFrame", value)) job->endFrame = value;
            // A range given backwards is the same frames, as on the command line; left as
            // given it rendered one still and no sequence. (A frame that is no whole number
            // reads as 0 and orders nothing.)
            const auto whole = [&](const char* key) {
                const QJsonValue v = request.value(QLatin1String(key));
                return v.isDouble() && v.toDouble() == std::floor(v.toDouble());
            };
            if (whole("startFrame") && whole("endFrame") && job->startFrame > job->endFrame)
                std::swap(job->startFrame, job->endFrame);
            if (request.value("fps").isDouble()) {
                // 0 or less keeps the application's rate; a rate the job's float cannot hold
                // became infinite (or 0, which reads as that default) and was taken.
                const double fps = request.value("fps").toDouble();
                if (fps > 0 && (!std::isfinite(fps) || fps > std::numeric_limits<float>::max() ||
                                static_cast<float>(fps) == 0.0f))
                    return errorReply(400, prefix,
                                      QString("'fps' %1 is no frame rate a job can take").arg(fps));
                job->fps = fps > 0 ? static_cast<float>(fps) : 0.0f;
            }
            readBool(request, "temporal", job->temporal);
            readBool(request, "motionBlur", job->motionBlur);
        }
        if (QFileInfo(path).suffix().compare("exr", Qt::CaseInsensitive) == 0) job->elementMask = 0x3fff;
        job->taskId = m_app->tasks().drawId();
        return accept(job, sequence ? &TamiroCommandServer::commandStartLiveLinkSequence
                                    : &TamiroCommandServer::commandStartSnapshot);
    }
    if (command == "continueLiveLinkSequence" || command == "cancelLiveLinkSequence") {
        std::shared_ptr<BaseTaskInfo> task;
        if (command == "continueLiveLinkSequence")
            task = std::make_shared<OfflineContinueTaskInfo>();
        else
            task = std::make_shared<OfflineCancelTaskInfo>();
        task->taskId = m_app->tasks().drawId();
        return accept(task, command == "continueLiveLinkSequence"
                                ? &TamiroCommandServer::commandContinueLiveLinkSequence
                                : &TamiroCommandServer::commandCancelLiveLinkSequence);
    }
    if (command == "getStatus") {
        m_app->applicationLock().lock();
        // The processed id first: a record is noted failed before it counts as processed, so
        // the failure read after it includes that record's.
        const int32_t lastId = m_app->tasks().lastProcessedId();
        const TaskQueue::Failure failure = m_app->tasks().lastFailure();
        const int32_t state = m_app->state();
        const OfflineRenderTaskInfo& job = m_app->offlineJobs().currentOfflineJob();
        const int32_t jobState = job.state, startFrame = job.startFrame, currentFrame = job.currentFrame,
                      endFrame = job.endFrame;
        const LiveLinkInfo live = m_app->liveLink().info();
        const int32_t liveState = live.state;
        m_app->applicationLock().unlock();

        OrderedObject status{{"state", QJsonValue(stateName(state))},
                             {"liveLinkState", QJsonValue(liveState == 0   ? "Offline"
                                                          : liveState == 1 ? "Online"
                                                                           : "Connected")},
                             {"lastProcessedTaskID", QJsonValue(lastId)},
                             {"offlineTaskState", QJsonValue(offlineStateName(jobState))}};
        if (jobState != kOfflineNone) {
            status.emplace_back("offlineStartFrame", QJsonValue(startFrame));
            status.emplace_back("offlineCurrentFrame", QJsonValue(currentFrame));
            status.emplace_back("offlineEndFrame", QJsonValue(endFrame));
        }
        // Once a task the server took has failed: which one and why, so that a host tells it
        // from one that was done (both count as processed).
        if (failure.id >= 0) {
            status.emplace_back("lastFailedTaskID", QJsonValue(failure.id));
            status.emplace_back("lastFailedTaskError", QJsonValue(QString::fromStdString(failure.text)));
        }
        // With a host: the end index of its last change buffer that the program holds, so that
        // a host can wait for its edits to arrive before it continues a sequence (the edits and
        // the command come over two connections, in either order).
        if (live.connected)
            status.emplace_back("liveLinkChangesReceived", QJsonValue(qint64(live.changesReceived)));
        status.emplace_back("appVersion", QJsonValue(QString("%1.%2.%3").arg(2).arg(0).arg(1)));
        return jsonReply(200, status);
    }
    return errorReply(400, "[command server] error:", QString("unknown command '%1'").arg(command));
}

}  // namespace kestrix
