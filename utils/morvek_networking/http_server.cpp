// The HTTP server on libevhtp.
#include "utils/morvek_networking/include/morvek_networking/http_server.h"

#include <event2/buffer.h>
#include <event2/event.h>
#include <evhtp/evhtp.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "utils/morvek_networking/include/morvek_networking/http_endpoint.h"
#include "utils/morvek_networking/include/morvek_networking/oneshotevent.h"
#include "utils/morvek_networking/include/morvek_networking/ssl.h"
#include "utils/morvek_networking/include/morvek_networking_private/event_setup.h"
#include "utils/morvek_networking/include/morvek_networking_private/http_server_private.h"

namespace Morvek::Networking {

namespace {

constexpr int kSearchFirstPort = 45000;
constexpr int kSearchLastPort = 42000;
constexpr int kBacklog = 1024;

int defaultBind(evhtp* instance, const char* address, uint16_t port, int backlog) {
    return evhtp_bind_socket(instance, address, port, backlog);
}

std::atomic<HttpServerBindFn> g_bind{defaultBind};
std::atomic<bool> g_engineBindFails{false};

// "In use", and for IPv6 "not available here", which the fallback treats alike.
bool addressTaken(int error, bool v6) {
    return error == EADDRINUSE || (v6 && (error == EAFNOSUPPORT || error == EADDRNOTAVAIL));
}

}  // namespace

void setHttpServerBindForTesting(HttpServerBindFn bind) { g_bind.store(bind ? bind : defaultBind); }
void setHttpServerEngineBindFailsForTesting(bool fails) { g_engineBindFails.store(fails); }

// One libevhtp worker thread.
class HttpServerWorkerThread : public IEventLoopThread {
public:
    EventLoopEngine* getEventLoopEngine() override { return &engine; }
    virtual ~HttpServerWorkerThread() = default;

    std::atomic<int32_t> load{0};
    HttpServer* server = nullptr;
    EventLoopEngine engine;
};

struct HttpServerState {
    std::mutex serverLock;
    std::mutex workersLock;
    OneShotEvent stopEvent;
    event_base* base = nullptr;
    EventLoopEngine engine;
    bool engineBound = false;
    ServerSSLConfiguration* tls = nullptr;
    HttpServer::ListeningAt* table = nullptr;
    int tableCount = 0;
};

struct HttpServerAccess {
    static Endpoint* defaultEndpoint(HttpServer* server) {
        for (Endpoint* e = server->m_firstEndpoint; e; e = e->next)
            if (e->flags & Endpoint::kDefault) return e;
        return nullptr;
    }
};

Endpoint::~Endpoint() = default;

SimpleHttpEndpoint::SimpleHttpEndpoint(const TsUtils::CharString& pathPrefix, void* data) {
    prefix = pathPrefix;
    userData = data;
    flags = kPlain;
}

HttpServer::ListeningArray::~ListeningArray() { delete[] items; }

HttpServer::ListeningAt& HttpServer::ListeningArray::add() {
    if (count == capacity) {
        const int32_t grown = capacity + (growthStep > 0 ? growthStep : 4);
        auto* larger = new ListeningAt[grown];
        for (int32_t i = 0; i < count; ++i) larger[i] = items[i];
        delete[] items;
        items = larger;
        capacity = grown;
    }
    items[count] = ListeningAt();
    return items[count++];
}

// ---------------------------------------------------------------------------------------------
// Requests

SimpleHttpRequest::SimpleHttpRequest(evhtp_request* request, Endpoint* endpoint)
    : m_request(request), m_endpoint(endpoint) {}

const char* SimpleHttpRequest::getMethod() const {
    return htparser_get_methodstr_m(evhtp_request_get_method(m_request));
}

TsUtils::CharString SimpleHttpRequest::getUrl(UrlForm form) const {
    const evhtp_path_t* uriPath = m_request->uri ? m_request->uri->path : nullptr;
    const char* path = uriPath && uriPath->full ? uriPath->full : "";
    const char* query = m_request->uri && m_request->uri->query_raw
                            ? reinterpret_cast<const char*>(m_request->uri->query_raw)
                            : "";
    std::string text;
    if (form == kFullPath) {
        text = path;
    } else if (form == kRelativeToPrefix) {
        const char* prefix = m_endpoint ? m_endpoint->prefix.c_str() : "";
        const size_t prefixLength = std::strlen(prefix);
        const size_t pathLength = std::strlen(path);
        if (pathLength < prefixLength) return TsUtils::CharString("");
        if (pathLength > prefixLength) {
            if (prefixLength == 0 || strncasecmp(path, prefix, prefixLength) != 0)
                return TsUtils::CharString("");
            text = path + prefixLength;
        }
    } else {
        return TsUtils::CharString("");
    }
    if (*query) {
        text += '?';
        text += query;
    }
    return TsUtils::CharString(text.c_str(), text.size());
}

const char* SimpleHttpRequest::getQueryParam(const char* name) const {
    struct Search {
        const char* name;
        const char* found;
    } search{name, nullptr};
    if (!name || !m_request->uri || !m_request->uri->query) return nullptr;
    evhtp_kvs_for_each(
        m_request->uri->query,
        [](evhtp_kv_t* kv, void* arg) {
            auto* s = static_cast<Search*>(arg);
            if (!kv->key || strcasecmp(kv->key, s->name) != 0) return 0;
            s->found = kv->val ? kv->val : "";
            return 1;
        },
        &search);
    return search.found;
}

const Headers& SimpleHttpRequest::requestHeaders() {
    if (!m_requestHeadersLoaded && m_request->headers_in) {
        evhtp_headers_for_each(
            m_request->headers_in,
            [](evhtp_kv_t* kv, void* arg) {
                static_cast<Headers*>(arg)->set(kv->key, static_cast<int>(kv->klen), kv->val ? kv->val : "",
                                                static_cast<int>(kv->vlen), false);
                return 0;
            },
            &m_requestHeaders);
    }
    m_requestHeadersLoaded = true;
    return m_requestHeaders;
}

Buffer SimpleHttpRequest::getRequestBody() {
    Buffer body;
    evbuffer* in = m_request->buffer_in;
    if (const size_t length = in ? evbuffer_get_length(in) : 0) {
        body.append(evbuffer_pullup(in, -1), length);
        evbuffer_drain(in, length);
    }
    return body;
}

void SimpleHttpRequest::writeResponse(const unsigned char* bytes, int length) {
    if (bytes && length > 0) evbuffer_add(m_request->buffer_out, bytes, static_cast<size_t>(length));
}

void SimpleHttpRequest::writeTextResponse(const char* text) {
    if (text) evbuffer_add(m_request->buffer_out, text, std::strlen(text));
}

mvbool SimpleHttpRequest::serverShutdownPending() const {
    return m_endpoint && m_endpoint->server && m_endpoint->server->stopMode() != 0;
}

namespace {

void addHeader(evhtp_request_t* request, const char* name, const char* value) {
    evhtp_headers_add_header(request->headers_out, evhtp_header_new(name, value, 1, 1));
}

void sendNotFound(evhtp_request_t* request) {
    const char* host = evhtp_header_find(request->headers_in, "Host");
    evbuffer_drain(request->buffer_out, evbuffer_get_length(request->buffer_out));
    if (host)
        evbuffer_add_printf(request->buffer_out, "Host %s: 404 Not found\r\n", host);
    else
        evbuffer_add_printf(request->buffer_out, "404 Not found\r\n");
    addHeader(request, "Connection", "close");
    evhtp_send_reply(request, 404);
}

// Runs a plain endpoint's handler: true when it answered (or aborted), false when it declined.
bool runPlainEndpoint(evhtp_request_t* request, Endpoint* endpoint) {
    auto* simple = static_cast<SimpleHttpEndpoint*>(endpoint);
    if (!simple->requestHandler) return false;
    SimpleHttpRequest wrapped(request, endpoint);
    const int status = simple->requestHandler(&wrapped, endpoint->userData);
    if (wrapped.flags() & SimpleHttpRequest::kAbort) {
        evhtp_connection_free(evhtp_request_get_connection(request));
        return true;
    }
    if (status < 0) {
        evbuffer_drain(request->buffer_out, evbuffer_get_length(request->buffer_out));
        return false;
    }
    for (Headers::const_iterator h = wrapped.responseHeaders().enumerate(); !h.atEnd(); h.next())
        addHeader(request, h.keyName(), h.value());
    evhtp_send_reply(request, static_cast<evhtp_res>(status));
    return true;
}

void plainDispatch(evhtp_request_t* request, void* arg) {
    auto* endpoint = static_cast<Endpoint*>(arg);
    if (runPlainEndpoint(request, endpoint)) return;
    // A decline falls through to the default endpoint once.
    Endpoint* fallback = endpoint->server ? HttpServerAccess::defaultEndpoint(endpoint->server) : nullptr;
    if (fallback && fallback != endpoint && (fallback->flags & Endpoint::kPlain) &&
        runPlainEndpoint(request, fallback))
        return;
    sendNotFound(request);
}

void defaultDispatch(evhtp_request_t* request, void* arg) {
    if (!runPlainEndpoint(request, static_cast<Endpoint*>(arg))) sendNotFound(request);
}

void notFoundDispatch(evhtp_request_t* request, void*) { sendNotFound(request); }

void workerStarted(evhtp_t*, evthr_t* thread, void* arg) {
    auto* server = static_cast<HttpServer*>(arg);
    auto* worker = new HttpServerWorkerThread;
    worker->server = server;
    if (!worker->engine.initializeOnWorker(evthr_get_base(thread), worker)) {
        delete worker;
        return;
    }
    evthr_set_aux(thread, worker);
}

void workerEnded(evhtp_t*, evthr_t* thread, void*) {
    auto* worker = static_cast<HttpServerWorkerThread*>(evthr_get_aux(thread));
    if (!worker) return;
    evthr_set_aux(thread, nullptr);
    worker->engine.shutdownOnWorker();
    delete worker;
}

}  // namespace

HttpServer::HttpServer() : LongLivedThread(nullptr), m_state(new HttpServerState) {}

HttpServer::~HttpServer() {
    stop(kStopFromDestructor);
    destroyAllEndpoints();
    delete m_state;
}

EventLoopEngine* HttpServer::getEventLoopEngine() { return &m_state->engine; }

mvbool HttpServer::notificationReceived(uint32_t type, uint32_t param, uint64_t value) {
    if (type != EventLoopEngine::kCmdThreadOwn)
        return IEventLoopThread::notificationReceived(type, param, value);
    if (m_stopMode && m_state->base) event_base_loopexit(m_state->base, nullptr);
    return true;
}

mvbool HttpServer::addEndpoint(Err& err, Endpoint* endpoint) {
    if (err.isError()) return false;
    if (m_running)
        return MV_SET_ERROR(err, ErrCode::kNotAllowed, "Cannot change endpoints while server is running");
    if ((endpoint->flags & Endpoint::kPump) && !validatePumpEndpointPath(err, endpoint->prefix.c_str()))
        return false;
    for (Endpoint* e = m_firstEndpoint; e; e = e->next) {
        if (endpoint->prefix.empty() && e->prefix.empty())
            return MV_SET_ERROR(err, ErrCode::kInvalidArgument,
                                "Cannot define default endpoint more than once");
        if (!endpoint->prefix.empty() && std::strcmp(e->prefix.c_str(), endpoint->prefix.c_str()) == 0) {
            return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "Cannot define endpoint %s more than once",
                                endpoint->prefix.c_str());
        }
    }
    endpoint->server = this;
    endpoint->next = nullptr;
    if (m_lastEndpoint)
        m_lastEndpoint->next = endpoint;
    else
        m_firstEndpoint = endpoint;
    m_lastEndpoint = endpoint;
    return true;
}

void HttpServer::destroyAllEndpoints() {
    while (Endpoint* e = m_firstEndpoint) {
        m_firstEndpoint = e->next;
        delete e;
    }
    m_lastEndpoint = nullptr;
}

mvbool HttpServer::start(Err& err, const ServerSettings& settings) {
    if (err.isError()) return false;
    std::lock_guard<std::mutex> lock(m_state->serverLock);
    if (LongLivedThread::start(err, const_cast<ServerSettings*>(&settings))) return true;
    tearDown();
    if (err.isOk()) MV_SET_ERROR(err, ErrCode::kSystemCallFailed, "runThread() failed");
    return false;
}

int HttpServer::getListeningOn(const ListeningAt*& out) const {
    out = m_state->table;
    return m_state->tableCount;
}

mvbool HttpServer::isSsl() const { return m_state->tls != nullptr; }

mvbool HttpServer::initialize(Err& err, void* parameter) {
    const auto& settings = *static_cast<const ServerSettings*>(parameter);
    HttpServerState& s = *m_state;
    m_stopMode = 0;
    s.stopEvent.reset();
    delete[] s.table;
    s.tableCount = settings.listening.count;
    s.table = new ListeningAt[s.tableCount > 0 ? s.tableCount : 1];
    bool anySearch = false, anyFixed = false;
    for (int i = 0; i < s.tableCount; ++i) {
        s.table[i] = settings.listening.items[i];
        s.table[i].instance = nullptr;
        s.table[i].flags = 0;
        const int32_t port = s.table[i].port;
        if (port == 0) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "Cannot listen on port 0");
        // libevhtp takes the port as 16 bits: 65536 would silently become a random port.
        if (port != -1 && (port < 1 || port > 65535))
            return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "Cannot listen on port %d", port);
        (port == -1 ? anySearch : anyFixed) = true;
    }
    if (anySearch && anyFixed) {
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument,
                            "Cannot bind to specific ports and autoassigned (-1) ports at the same time");
    }
    s.tls = settings.tls;
    event_config* config = newEventConfig();
    if (!config) return MV_SET_ERROR(err, ErrCode::kSystemCallFailed, "event_config_new() failed");
    s.base = event_base_new_with_config(config);
    event_config_free(config);
    if (!s.base) return MV_SET_ERROR(err, ErrCode::kSystemCallFailed, "event_base_new() failed");

    Endpoint* fallback = nullptr;
    for (Endpoint* e = m_firstEndpoint; e; e = e->next) {
        e->flags &= ~Endpoint::kDefault;
        if (e->prefix.empty()) fallback = e;
    }
    if (fallback) fallback->flags |= Endpoint::kDefault;
    const int workers = settings.workerThreads ? static_cast<int>(settings.workerThreads) : 4;
    for (int i = 0; i < s.tableCount; ++i) {
        evhtp_t* instance = evhtp_new(s.base, nullptr);
        if (!instance) return MV_SET_ERROR(err, ErrCode::kSystemCallFailed, "evhtp_new() failed");
        s.table[i].instance = instance;
        if (s.tls && evhtp_ssl_init(instance, s.tls->getConfig()) != 0)
            return MV_SET_ERROR(err, ErrCode::kSslFailed, "evhtp_ssl_init() failed");
        for (Endpoint* e = m_firstEndpoint; e; e = e->next) {
            if (e->prefix.empty()) continue;
            if (!(e->flags & Endpoint::kPlain)) return MV_SET_ERROR(err, ErrCode::kRejected, "ep->flags bad");
            evhtp_set_cb(instance, e->prefix.c_str(), plainDispatch, e);
        }
        if (fallback)
            evhtp_set_gencb(instance, defaultDispatch, fallback);
        else
            evhtp_set_gencb(instance, notFoundDispatch, nullptr);
        evhtp_enable_flag(instance, EVHTP_FLAG_ENABLE_NODELAY | EVHTP_FLAG_ENABLE_DEFER_ACCEPT);
        if (evhtp_use_threads_wexit(instance, workerStarted, workerEnded, workers, this) != 0)
            return MV_SET_ERROR(err, ErrCode::kSystemCallFailed, "evhtp_use_threads_wexit() failed");
    }

    const HttpServerBindFn bind = g_bind.load();
    for (int i = 0; i < s.tableCount; ++i) {
        ListeningAt& at = s.table[i];
        char text[IP::kTextSize];
        at.address.toString(text);
        char prefixed[IP::kTextSize + 8];
        std::snprintf(prefixed, sizeof prefixed, "%s:%s", at.address.isV4() ? "ipv4" : "ipv6", text);
        const bool v6 = !at.address.isV4();
        if (at.port == -1) {
            int port = kSearchFirstPort;
            for (;; --port) {
                if (port < kSearchLastPort) {
                    return MV_SET_ERROR(
                        err, ErrCode::kWrongState,
                        "Could not find a free socket between %d and %d to bind the server to",
                        kSearchFirstPort, kSearchLastPort);
                }
                errno = 0;
                if (bind(at.instance, prefixed, static_cast<uint16_t>(port), kBacklog) == 0) break;
                const int error = errno;
                if (!addressTaken(error, v6)) {
                    return MV_SET_ERROR(err, ErrCode::kLookupOrBindFailed,
                                        "evhtp_bind_socket(%s,%d) failed with errno %d", prefixed, port,
                                        error);
                }
            }
            at.port = port;
            at.flags |= ListeningAt::kBound;
            continue;
        }
        errno = 0;
        if (bind(at.instance, prefixed, static_cast<uint16_t>(at.port), kBacklog) == 0) {
            at.flags |= ListeningAt::kBound;
            continue;
        }
        const int error = errno;
        if (addressTaken(error, v6)) {
            if (settings.ipv6Fallback && v6) {
                at.flags |= ListeningAt::kSkippedV6;
                continue;
            }
            return MV_SET_ERROR(err, ErrCode::kListenFailed,
                                "Could not listen on %s:%d, socket was already connected", prefixed, at.port);
        }
        return MV_SET_ERROR(err, ErrCode::kLookupOrBindFailed,
                            "evhtp_bind_socket(%s,%d) failed with errno %d", prefixed, at.port, error);
    }
    for (int i = 0; i < s.tableCount; ++i) {
        if (!(s.table[i].flags & ListeningAt::kSkippedV6)) continue;
        bool twin = false;
        for (int j = 0; j < s.tableCount; ++j)
            twin = twin || (s.table[j].address.isV4() && s.table[j].port == s.table[i].port);
        if (!twin) {
            char text[IP::kTextSize];
            return MV_SET_ERROR(
                err, ErrCode::kListenFailed,
                "IPv6 binding to %s:%d failed and there was no IPv4 alternative for the same port",
                s.table[i].address.toString(text), s.table[i].port);
        }
    }
    // Without its engine the listening thread could never be told to stop.
    if (g_engineBindFails.load() || !s.engine.initializeOnWorker(s.base, this))
        return MV_SET_ERROR(err, ErrCode::kSystemCallFailed,
                            "The listening thread's event loop could not be bound");
    s.engineBound = true;
    m_running = 1;
    std::string name = "MNsacceptor";
    for (int i = 0; i < s.tableCount; ++i) {
        char text[IP::kTextSize];
        char part[IP::kTextSize + 16];
        std::snprintf(part, sizeof part, " %s:%d", s.table[i].address.toString(text), s.table[i].port);
        if (name.size() + std::strlen(part) > 100) break;
        name += part;
    }
    setThreadName(name.c_str());
    return true;
}

void HttpServer::run() {
    HttpServerState& s = *m_state;
    event_base_loop(s.base, EVLOOP_NO_EXIT_ON_EMPTY);
    tearDown();
    s.stopEvent.set();
}

void HttpServer::tearDown() {
    HttpServerState& s = *m_state;
    for (int i = 0; i < s.tableCount; ++i) {
        ListeningAt& at = s.table[i];
        if (at.instance && (at.flags & ListeningAt::kBound)) evhtp_unbind_socket(at.instance);
        at.flags &= ~ListeningAt::kBound;
    }
    if (s.engineBound) {
        s.engine.shutdownOnWorker();
        s.engineBound = false;
    }
    // Freeing an instance ends its worker threads.
    for (int i = 0; i < s.tableCount; ++i) {
        if (s.table[i].instance) evhtp_free(s.table[i].instance);
        s.table[i].instance = nullptr;
    }
    if (s.base) event_base_free(s.base);
    s.base = nullptr;
}

void HttpServer::stop(unsigned flags) {
    HttpServerState& s = *m_state;
    if (!(flags & kStopFromDestructor)) {
        std::lock_guard<std::mutex> lock(s.serverLock);
        if (!m_running) return;
        m_stopMode = (flags & kStopImmediate) ? 2 : 1;
        s.engine.sendNotify(EventLoopEngine::kCmdThreadOwn, 0, 0);
    } else {
        if (!m_running) return;
        m_stopMode = 2;
        s.engine.sendNotify(EventLoopEngine::kCmdThreadOwn, 0, 0);
    }
    s.stopEvent.wait();
    m_running = 0;
    LongLivedThread::stop(true, nullptr);
    tearDown();
}

}  // namespace Morvek::Networking
