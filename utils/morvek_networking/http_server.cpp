// The HTTP server on libevhtp.
#include "utils/morvek_networking/include/morvek_networking/http_server.h"

#include <event2/buffer.h>
#include <event2/bufferevent_ssl.h>
#include <event2/event.h>
#include <evhtp/evhtp.h>
#include <evhtp/sslutils.h>
#include <pthread.h>
#include <strings.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/os/text_escape.h"
#include "utils/morvek_networking/include/morvek_networking/certificates.h"
#include "utils/morvek_networking/include/morvek_networking/http_endpoint.h"
#include "utils/morvek_networking/include/morvek_networking/multipart_form.h"
#include "utils/morvek_networking/include/morvek_networking/oneshotevent.h"
#include "utils/morvek_networking/include/morvek_networking/ssl.h"
#include "utils/morvek_networking/include/morvek_networking/utils.h"
#include "utils/morvek_networking/include/morvek_networking_private/event_setup.h"
#include "utils/morvek_networking/include/morvek_networking_private/http_server_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/utils_private.h"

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

namespace {

std::mutex g_limitsLock;
HttpServerLimits g_limits;

// The servers started and not yet stopped; the context's shutdown stops what is left.
std::mutex g_registryLock;
std::vector<HttpServer*> g_registry;

void registerServer(HttpServer* server) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    g_registry.push_back(server);
}

void unregisterServer(HttpServer* server) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    for (size_t i = 0; i < g_registry.size(); ++i) {
        if (g_registry[i] != server) continue;
        g_registry[i] = g_registry.back();
        g_registry.pop_back();
        return;
    }
}

// Doubly linked lists headed by one pointer. L names a record's links: by default its members
// next and previous; the worker threads keep theirs private, reached through HttpServerAccess.
template <class T>
struct MemberLinks {
    static T*& next(T* item) { return item->next; }
    static T*& previous(T* item) { return item->previous; }
};

template <class T, class L = MemberLinks<T>>
void linkFirst(T*& head, T* item) {
    L::previous(item) = nullptr;
    L::next(item) = head;
    if (head) L::previous(head) = item;
    head = item;
}

template <class T, class L = MemberLinks<T>>
void unlink(T*& head, T* item) {
    T* const next = L::next(item);
    T* const previous = L::previous(item);
    if (previous)
        L::next(previous) = next;
    else if (head == item)
        head = next;
    if (next) L::previous(next) = previous;
    L::next(item) = L::previous(item) = nullptr;
}

}  // namespace

void setHttpServerLimits(const HttpServerLimits& limits) {
    std::lock_guard<std::mutex> lock(g_limitsLock);
    g_limits = limits;
}

HttpServerLimits httpServerLimits() {
    std::lock_guard<std::mutex> lock(g_limitsLock);
    return g_limits;
}

// A plain request from its first handler until libevhtp finishes it.
struct SimpleHttpRequestState {
    SimpleHttpRequest* owner = nullptr;
    HttpServerWorkerThread* worker = nullptr;
    SimpleHttpRequestState* next = nullptr;
    SimpleHttpRequestState* previous = nullptr;
    void* postponeData = nullptr;
    event* timer = nullptr;
    MultipartForm* form = nullptr;
};

struct PumpRequestRecord {
    evhtp_request_t* request = nullptr;
    PumpEndpointBase* endpoint = nullptr;
    HttpServerWorkerThread* worker = nullptr;
    HttpConnectionRecord* connection = nullptr;
    PumpRequestRecord* next = nullptr;
    PumpRequestRecord* previous = nullptr;
    Headers requestHeaders;
    bool requestHeadersLoaded = false;
    Headers responseHeaders;
    OpenSSL::HashMD5 md5;
};

// One accepted connection, from libevhtp's post-accept until its end.
struct HttpConnectionRecord {
    evhtp_connection_t* connection = nullptr;
    HttpConnectionRecord* next = nullptr;
    HttpConnectionRecord* previous = nullptr;
    HttpServerWorkerThread* worker = nullptr;
    // The pump session that uses the connection, with its endpoint.
    PumpEndpointBase* pumpEndpoint = nullptr;
    void* pumpSession = nullptr;
    // Bounds the time from a request's first byte (or the accept) until the request is whole.
    event* requestTimer = nullptr;
    uint32_t requestSeconds = 0;
    // Parses the rest of a pipelined batch once a request has gone.
    event* leftoverTimer = nullptr;
};

struct HttpServerState {
    ~HttpServerState() { delete[] table; }
    std::mutex serverLock;
    std::mutex workersLock;
    OneShotEvent stopEvent;
    event_base* base = nullptr;
    EventLoopEngine engine;
    bool engineBound = false;
    ServerSSLConfiguration* tls = nullptr;
    HttpServer::ListeningAt* table = nullptr;
    int tableCount = 0;
    HttpServerWorkerThread* firstWorker = nullptr;
    HttpServerLimits limits;
    // One entry per worker while the listening thread stops them.
    struct WorkerStopEntry {
        HttpServerWorkerThread* worker = nullptr;
        std::atomic<bool> done{false};
    };
    std::unique_ptr<WorkerStopEntry[]> workerStop;
    std::atomic<int> connections{0};
    std::atomic<int> plainRequests{0};
    std::atomic<int> pumpRequests{0};
};

struct HttpServerAccess {
    static Endpoint* defaultEndpoint(HttpServer* server) {
        for (Endpoint* e = server->m_firstEndpoint; e; e = e->next)
            if (e->flags & Endpoint::kDefault) return e;
        return nullptr;
    }
    static HttpServerState& state(HttpServer* server) { return *server->m_state; }
    static HttpServerWorkerThread*& next(HttpServerWorkerThread* w) { return w->m_next; }
    static HttpServerWorkerThread*& previous(HttpServerWorkerThread* w) { return w->m_previous; }
    static void bindWorker(HttpServerWorkerThread* w, HttpServer* server, evthr_t* thread) {
        w->m_server = server;
        w->m_thread = thread;
        w->m_base = evthr_get_base(thread);
    }
    static evthr_t* thread(HttpServerWorkerThread* w) { return w->m_thread; }
    static void addLoad(HttpServerWorkerThread* w, int32_t n) { w->m_load.fetch_add(n); }
    static void addPending(HttpServerWorkerThread* w) { w->m_pendingNotices.fetch_add(1); }
    static std::atomic<bool>*& stopDone(HttpServerWorkerThread* w) { return w->m_stopDone; }
    static int32_t pending(HttpServerWorkerThread* w) { return w->m_pendingNotices.load(); }
    static SimpleHttpRequestState*& requests(HttpServerWorkerThread* w) { return w->m_firstRequest; }
    static PumpRequestRecord*& pumpRequests(HttpServerWorkerThread* w) { return w->m_firstPumpRequest; }
    static HttpConnectionRecord*& connections(HttpServerWorkerThread* w) { return w->m_firstConnection; }
    static SimpleHttpRequestState* requestState(SimpleHttpRequest* r) { return r->m_state; }
    static void setState(SimpleHttpRequest* r, SimpleHttpRequestState* s) { r->m_state = s; }
    static evhtp_request_t* request(SimpleHttpRequest* r) { return r->m_request; }
    static Endpoint*& endpoint(SimpleHttpRequest* r) { return r->m_endpoint; }
    static uint32_t& flags(SimpleHttpRequest* r) { return r->m_flags; }
};

HttpServerWorkerThread::~HttpServerWorkerThread() = default;

namespace {

// The worker that carries a request's connection; null outside a worker.
HttpServerWorkerThread* workerOf(evhtp_request_t* request) {
    evhtp_connection_t* connection = request ? request->conn : nullptr;
    if (!connection || !connection->thread) return nullptr;
    return static_cast<HttpServerWorkerThread*>(evthr_get_aux(connection->thread));
}

}  // namespace

Endpoint::~Endpoint() = default;

SimpleHttpEndpoint::SimpleHttpEndpoint(const TsUtils::CharString& pathPrefix, void* data) {
    prefix = pathPrefix;
    userData = data;
    flags = kPlain;
}

PumpEndpointBase::PumpEndpointBase(const TsUtils::CharString& pathPrefix, void* data) {
    prefix = pathPrefix;
    userData = data;
    flags = kPump;
}

void PumpEndpointBase::onConnectionDisconnected(HttpServerWorkerThread*, void*) {}

void PumpEndpointBase::onSessionConnectionClosed(HttpServerWorkerThread* worker, void* session, const void*) {
    onConnectionDisconnected(worker, session);
}

void PumpEndpointBase::onDownstreamWritten(HttpServerWorkerThread*, void*) {}

uint64_t PumpEndpointBase::upstreamBodyBound(const char*) { return 0; }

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

namespace {
void postponeTimerFired(evutil_socket_t, short, void* arg);
}

SimpleHttpRequest::SimpleHttpRequest(evhtp_request* request, Endpoint* endpoint)
    : m_request(request), m_endpoint(endpoint) {}

SimpleHttpRequest::~SimpleHttpRequest() {
    if (!m_state) return;
    if (m_state->timer) event_free(m_state->timer);
    delete m_state->form;
    delete m_state;
}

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
            if (prefixLength == 0 || kxos::asciiCaseCompare(path, prefix, prefixLength) != 0)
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

namespace {

// The first query parameter of that name: "" without a value, null when absent.
const char* findQueryParam(evhtp_request_t* request, const char* name, bool anyCase) {
    struct Search {
        const char* name;
        bool anyCase;
        const char* found;
    } search{name, anyCase, nullptr};
    if (!name || !request->uri || !request->uri->query) return nullptr;
    evhtp_kvs_for_each(
        request->uri->query,
        [](evhtp_kv_t* kv, void* arg) {
            auto* s = static_cast<Search*>(arg);
            if (!kv->key ||
                (s->anyCase ? kxos::asciiCaseCompare(kv->key, s->name) : std::strcmp(kv->key, s->name)) != 0)
                return 0;
            s->found = kv->val ? kv->val : "";
            return 1;
        },
        &search);
    return search.found;
}

// Copies the request's headers once.
const Headers& loadRequestHeaders(evhtp_request_t* request, Headers& headers, bool& loaded) {
    if (!loaded && request->headers_in) {
        evhtp_headers_for_each(
            request->headers_in,
            [](evhtp_kv_t* kv, void* arg) {
                static_cast<Headers*>(arg)->set(kv->key, static_cast<int>(kv->klen), kv->val ? kv->val : "",
                                                static_cast<int>(kv->vlen), false);
                return 0;
            },
            &headers);
    }
    loaded = true;
    return headers;
}

}  // namespace

const char* SimpleHttpRequest::getQueryParam(const char* name) const {
    return findQueryParam(m_request, name, true);
}

mvbool SimpleHttpRequest::getPeerAddress(IP& peer) const {
    return m_request && Morvek::Networking::getPeerAddress(m_request->conn, peer) == 0;
}

const Headers& SimpleHttpRequest::requestHeaders() {
    return loadRequestHeaders(m_request, m_requestHeaders, m_requestHeadersLoaded);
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

unsigned SimpleHttpRequest::isMultipartForm(const MultipartForm** out) {
    if (!out) return 0;
    if (m_state && m_state->form) {
        *out = m_state->form;
        return 1;
    }
    *out = nullptr;
    const Headers& headers = requestHeaders();
    if (headers.hasErrorMark()) return 2;
    const Headers::const_iterator type = headers.find(Atom(Atom::kContentType).asName(), 0);
    TsUtils::CharString boundary;
    switch (parseMultipartContentType(type.atEnd() ? nullptr : type.value(), boundary)) {
        case MultipartContentType::kNotMultipart:
            return 0;
        case MultipartContentType::kMalformed:
            return 2;
        case MultipartContentType::kMultipart:
            break;
    }
    Buffer body = getRequestBody();
    auto* form = new MultipartForm;
    if (!form->parse(body, boundary.c_str())) {
        delete form;
        return 2;
    }
    if (!m_state) m_state = new SimpleHttpRequestState;
    m_state->form = form;
    *out = form;
    return 1;
}

void SimpleHttpRequest::writeResponse(Buffer& bytes) {
    if (!bytes.eventBuffer()) return;
    evbuffer_add_buffer(m_request->buffer_out, bytes.eventBuffer());
    bytes.freeBuffer();
}

void SimpleHttpRequest::writeResponse(const unsigned char* bytes, int length) {
    if (bytes && length > 0) evbuffer_add(m_request->buffer_out, bytes, static_cast<size_t>(length));
}

void SimpleHttpRequest::writeTextResponse(const char* text) {
    if (text) evbuffer_add(m_request->buffer_out, text, std::strlen(text));
}

void SimpleHttpRequest::postponeResponse(const timeval& interval, void* data) {
    if (m_flags & (kAbort | kPostponed)) return;
    if (!m_state || !m_state->worker || !m_request->conn || serverShutdownPending()) return;
    m_state->postponeData = data;
    if (!m_state->timer)
        m_state->timer = evtimer_new(m_state->worker->eventBase(), postponeTimerFired, m_state);
    if (!m_state->timer) return;
    evtimer_add(m_state->timer, &interval);
    m_flags |= kPostponed;
}

mvbool SimpleHttpRequest::serverShutdownPending() const {
    return m_endpoint && m_endpoint->server && m_endpoint->server->stopMode() != 0;
}

namespace {

void addHeader(evhtp_request_t* request, const char* name, const char* value) {
    evhtp_headers_add_header(request->headers_out, evhtp_header_new(name, value, 1, 1));
}

// libevhtp keeps every hook under one generic function type.
template <class Function>
evhtp_hook asHook(Function* function) {
    return reinterpret_cast<evhtp_hook>(reinterpret_cast<void (*)()>(function));
}

bool isTls(evhtp_request_t* request) { return request->conn && request->conn->ssl; }

// On TLS the peer's certificate and cipher go out as X-SSL headers, whatever the handler set.
void addTlsHeaders(evhtp_request_t* request) {
    if (isTls(request))
        htp_sslutil_add_xheaders(request->headers_out, request->conn->ssl, HTP_SSLUTILS_XHDR_ALL);
}

void copyResponseHeaders(evhtp_request_t* request, const Headers& headers) {
    const bool tls = isTls(request);
    for (Headers::const_iterator h = headers.enumerate(); !h.atEnd(); h.next()) {
        if (tls && kxos::asciiCaseCompare(h.keyName(), "X-SSL-", 6) == 0) continue;
        addHeader(request, h.keyName(), h.value());
    }
    addTlsHeaders(request);
}

// A Host value that is a name or an address with an optional port, and nothing else: only such
// a value is named in a 404's body, so that no markup, control character or long text a client
// sent is ever echoed back to it.
bool isPlainHost(const char* host) {
    const size_t length = std::strlen(host);
    if (length == 0 || length > 255) return false;
    for (const char* c = host; *c; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        const bool alnum = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!alnum && u != '.' && u != '-' && u != ':' && u != '[' && u != ']') return false;
    }
    return true;
}

void sendNotFound(evhtp_request_t* request) {
    const char* host = evhtp_header_find(request->headers_in, "Host");
    evbuffer_drain(request->buffer_out, evbuffer_get_length(request->buffer_out));
    if (host && isPlainHost(host))
        evbuffer_add_printf(request->buffer_out, "Host %s: 404 Not found\r\n", host);
    else
        evbuffer_add_printf(request->buffer_out, "404 Not found\r\n");
    // The connection closes after the reply: a Connection header alone left an HTTP/1.1
    // connection open, and a client reading to the end of the reply waited for a close that
    // never came. (evhtp_request_set_keepalive only sets.) libevhtp then writes the header
    // itself, except on HTTP/1.0.
    request->flags &= uint16_t(~EVHTP_REQ_FLAG_KEEPALIVE);
    if (request->proto == EVHTP_PROTO_10) addHeader(request, "Connection", "close");
    addTlsHeaders(request);
    evhtp_send_reply(request, 404);
}

void sendReply(SimpleHttpRequest* wrapped, int status) {
    evhtp_request_t* request = HttpServerAccess::request(wrapped);
    copyResponseHeaders(request, wrapped->responseHeaders());
    Endpoint* endpoint = HttpServerAccess::endpoint(wrapped);
    if (!(endpoint && (endpoint->flags & Endpoint::kChunkedReplies))) {
        evhtp_send_reply(request, static_cast<evhtp_res>(status));
        return;
    }
    evbuffer* body = evbuffer_new();
    evbuffer_add_buffer(body, request->buffer_out);
    evhtp_send_reply_chunk_start(request, static_cast<evhtp_res>(status));
    if (evbuffer_get_length(body)) evhtp_send_reply_chunk(request, body);
    evhtp_send_reply_chunk_end(request);
    evbuffer_free(body);
}

// A request is whole once libevhtp dispatches it: from here on its time is not bounded.
void requestIsWhole(evhtp_request_t* request) {
    evhtp_connection_t* connection = request->conn;
    if (!connection || !connection->hooks) return;
    auto* record = static_cast<HttpConnectionRecord*>(connection->hooks->on_connection_fini_arg);
    if (record && record->requestTimer) evtimer_del(record->requestTimer);
}

// A whole request reached its callback: the worker that runs it, or null after a 500 reply.
HttpServerWorkerThread* dispatchedOnWorker(evhtp_request_t* request) {
    requestIsWhole(request);
    HttpServerWorkerThread* worker = workerOf(request);
    if (!worker) evhtp_send_reply(request, 500);
    return worker;
}

// libevhtp stops parsing after each request and, once the reply is out, does not look at the
// bytes that came behind it: a pipelined batch would wait for more input that never comes. So
// each finished request has the rest parsed on the next loop turn.
void parseLeftoverSoon(evhtp_request_t* request) {
    evhtp_connection_t* connection = request ? request->conn : nullptr;
    if (!connection || !connection->hooks) return;
    auto* record = static_cast<HttpConnectionRecord*>(connection->hooks->on_connection_fini_arg);
    if (!record || !record->leftoverTimer) return;
    const timeval now{0, 0};
    evtimer_add(record->leftoverTimer, &now);
}

evhtp_res requestGone(evhtp_request_t* request, void*) {
    parseLeftoverSoon(request);
    return EVHTP_RES_OK;
}

evhtp_res plainRequestFinished(evhtp_request_t* request, void* arg) {
    parseLeftoverSoon(request);
    auto* state = static_cast<SimpleHttpRequestState*>(arg);
    SimpleHttpRequest* wrapped = state->owner;
    uint32_t& flags = HttpServerAccess::flags(wrapped);
    if (flags & SimpleHttpRequest::kWaitingForPostponed) {
        // The client went first: the handler still hears of it once.
        flags &= ~SimpleHttpRequest::kWaitingForPostponed;
        if (state->timer) evtimer_del(state->timer);
        Endpoint* endpoint = HttpServerAccess::endpoint(wrapped);
        auto* simple = static_cast<SimpleHttpEndpoint*>(endpoint);
        if (simple && simple->postponedHandler)
            simple->postponedHandler(wrapped, endpoint->userData, state->postponeData);
    }
    if (HttpServerWorkerThread* worker = state->worker) {
        unlink(HttpServerAccess::requests(worker), state);
        HttpServerAccess::state(worker->server()).plainRequests.fetch_sub(1);
    }
    delete wrapped;
    return EVHTP_RES_OK;
}

// After a handler ran: postponed, aborted, answered (true) or declined (false).
bool finishHandler(SimpleHttpRequest* wrapped, int status) {
    evhtp_request_t* request = HttpServerAccess::request(wrapped);
    uint32_t& flags = HttpServerAccess::flags(wrapped);
    if (flags & SimpleHttpRequest::kPostponed) {
        flags = (flags & ~SimpleHttpRequest::kPostponed) | SimpleHttpRequest::kWaitingForPostponed;
        evhtp_request_pause(request);
        return true;
    }
    if (flags & SimpleHttpRequest::kAbort) {
        evhtp_connection_free(evhtp_request_get_connection(request));
        return true;
    }
    if (status < 0) {
        evbuffer_drain(request->buffer_out, evbuffer_get_length(request->buffer_out));
        return false;
    }
    sendReply(wrapped, status);
    return true;
}

// Runs a plain endpoint's handler: true when it answered, postponed or aborted, false when it
// declined. The request record lives until libevhtp finishes the request.
bool runPlainEndpoint(evhtp_request_t* request, Endpoint* endpoint, HttpServerWorkerThread* worker,
                      SimpleHttpRequest*& wrapped) {
    auto* simple = static_cast<SimpleHttpEndpoint*>(endpoint);
    if (!simple->requestHandler) return false;
    if (!wrapped) {
        wrapped = new SimpleHttpRequest(request, endpoint);
        auto* s = new SimpleHttpRequestState;
        s->owner = wrapped;
        s->worker = worker;
        HttpServerAccess::setState(wrapped, s);
        linkFirst(HttpServerAccess::requests(worker), s);
        HttpServerAccess::state(worker->server()).plainRequests.fetch_add(1);
        evhtp_request_set_hook(request, evhtp_hook_on_request_fini, asHook(plainRequestFinished), s);
    } else {
        HttpServerAccess::endpoint(wrapped) = endpoint;
        wrapped->responseHeaders().clear();
    }
    const int status = simple->requestHandler(wrapped, endpoint->userData);
    return finishHandler(wrapped, status);
}

void plainDispatch(evhtp_request_t* request, void* arg) {
    HttpServerWorkerThread* worker = dispatchedOnWorker(request);
    if (!worker) return;
    auto* endpoint = static_cast<Endpoint*>(arg);
    SimpleHttpRequest* wrapped = nullptr;
    if (runPlainEndpoint(request, endpoint, worker, wrapped)) return;
    // A decline falls through to the default endpoint once.
    Endpoint* fallback = endpoint->server ? HttpServerAccess::defaultEndpoint(endpoint->server) : nullptr;
    if (fallback && fallback != endpoint && (fallback->flags & Endpoint::kPlain) &&
        runPlainEndpoint(request, fallback, worker, wrapped))
        return;
    sendNotFound(request);
}

void defaultDispatch(evhtp_request_t* request, void* arg) {
    HttpServerWorkerThread* worker = dispatchedOnWorker(request);
    if (!worker) return;
    SimpleHttpRequest* wrapped = nullptr;
    if (!runPlainEndpoint(request, static_cast<Endpoint*>(arg), worker, wrapped)) sendNotFound(request);
}

void notFoundDispatch(evhtp_request_t* request, void*) {
    requestIsWhole(request);
    sendNotFound(request);
}

void postponeTimerFired(evutil_socket_t, short, void* arg) {
    auto* state = static_cast<SimpleHttpRequestState*>(arg);
    SimpleHttpRequest* wrapped = state->owner;
    uint32_t& flags = HttpServerAccess::flags(wrapped);
    if (!(flags & SimpleHttpRequest::kWaitingForPostponed)) return;
    flags &= ~SimpleHttpRequest::kWaitingForPostponed;
    Endpoint* endpoint = HttpServerAccess::endpoint(wrapped);
    auto* simple = static_cast<SimpleHttpEndpoint*>(endpoint);
    const int status = simple->postponedHandler
                           ? simple->postponedHandler(wrapped, endpoint->userData, state->postponeData)
                           : 500;
    if (flags & SimpleHttpRequest::kPostponed) {
        flags = (flags & ~SimpleHttpRequest::kPostponed) | SimpleHttpRequest::kWaitingForPostponed;
        return;
    }
    evhtp_request_t* request = HttpServerAccess::request(wrapped);
    if (flags & SimpleHttpRequest::kAbort) {
        evhtp_connection_free(evhtp_request_get_connection(request));
        return;
    }
    if (!request->conn) return;
    // A late decline has no other endpoint to go to.
    if (status < 0)
        sendNotFound(request);
    else
        sendReply(wrapped, status);
    evhtp_request_resume(request);
}

// Pump requests.

evhtp_res pumpRequestFinished(evhtp_request_t* request, void* arg) {
    parseLeftoverSoon(request);
    auto* record = static_cast<PumpRequestRecord*>(arg);
    if (HttpServerWorkerThread* worker = record->worker) {
        unlink(HttpServerAccess::pumpRequests(worker), record);
        HttpServerAccess::addLoad(worker, -HttpServerWorkerThread::kPumpRequestLoad);
        HttpServerAccess::state(worker->server()).pumpRequests.fetch_sub(1);
    }
    delete record;
    return EVHTP_RES_OK;
}

// The last segment of a pump request's path: its command.
const char* pumpCommand(evhtp_request_t* request) {
    const evhtp_path_t* uriPath = request->uri ? request->uri->path : nullptr;
    const char* path = uriPath && uriPath->full ? uriPath->full : "";
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Each piece of an upstream body as it arrives; the bound rides in the hook's argument.
evhtp_res pumpBodyIn(evhtp_request_t* request, evbuffer* piece, void* arg) {
    const auto bound = reinterpret_cast<uintptr_t>(arg);
    return evbuffer_get_length(request->buffer_in) + evbuffer_get_length(piece) > bound
               ? EVHTP_RES_DATA_TOO_LONG
               : EVHTP_RES_OK;
}

// Once a pump request's headers are in: an upstream body is bounded by its session's chunk
// bound, refused at its announced length or as soon as its bytes pass the bound. (libevhtp's
// own body limit counts every request of a kept-alive connection together.)
evhtp_res pumpHeadersIn(evhtp_request_t* request, evhtp_headers_t* headers, void* arg) {
    if (std::strcmp(pumpCommand(request), "upstream") != 0) return EVHTP_RES_OK;
    const uint64_t bound =
        static_cast<PumpEndpointBase*>(arg)->upstreamBodyBound(findQueryParam(request, "s", false));
    if (!bound) return EVHTP_RES_OK;
    if (const char* length = evhtp_kv_find(headers, "Content-Length")) {
        uint64_t announced = 0;
        if (MiscUtils::uint64FromString(announced, length) && announced > bound)
            return EVHTP_RES_DATA_TOO_LONG;
    }
    evhtp_request_set_hook(request, evhtp_hook_on_read, asHook(pumpBodyIn),
                           reinterpret_cast<void*>(static_cast<uintptr_t>(bound)));
    return EVHTP_RES_OK;
}

void pumpDispatch(evhtp_request_t* request, void* arg) {
    HttpServerWorkerThread* worker = dispatchedOnWorker(request);
    if (!worker) return;
    auto* endpoint = static_cast<PumpEndpointBase*>(arg);
    auto* record = new PumpRequestRecord;
    record->request = request;
    record->endpoint = endpoint;
    record->worker = worker;
    if (request->conn->hooks)
        record->connection = static_cast<HttpConnectionRecord*>(request->conn->hooks->on_connection_fini_arg);
    linkFirst(HttpServerAccess::pumpRequests(worker), record);
    HttpServerAccess::addLoad(worker, HttpServerWorkerThread::kPumpRequestLoad);
    HttpServerAccess::state(worker->server()).pumpRequests.fetch_add(1);
    evhtp_request_set_hook(request, evhtp_hook_on_request_fini, asHook(pumpRequestFinished), record);

    const char* command = pumpCommand(request);
    IncomingPumpConnectionRequest incoming(record);
    mvbool handled;
    if (std::strcmp(command, "downstream") == 0 && endpoint->acceptsDownstream()) {
        handled = endpoint->onDownstreamRequest(&incoming);
    } else if (std::strcmp(command, "upstream") == 0) {
        handled = endpoint->onUpstreamRequest(&incoming);
    } else {
        evbuffer_add_printf(request->buffer_out, "Invalid pump command");
        evhtp_send_reply(request, 500);
        return;
    }
    if (!handled) evhtp_send_reply(request, 500);
}

// Connections.

void requestTookTooLong(evutil_socket_t, short, void* arg) {
    auto* record = static_cast<HttpConnectionRecord*>(arg);
    evhtp_connection_free(record->connection);
}

void parseLeftover(evutil_socket_t, short, void* arg) {
    evhtp_connection_t* connection = static_cast<HttpConnectionRecord*>(arg)->connection;
    if (connection->request || (connection->flags & EVHTP_CONN_FLAG_PAUSED) || !connection->bev) return;
    if (!evbuffer_get_length(bufferevent_get_input(connection->bev))) return;
    // A pause and a resume run libevhtp's own read path on the bytes already in.
    evhtp_connection_pause(connection);
    evhtp_connection_resume(connection);
}

evhtp_res requestStarted(evhtp_request_t*, void* arg) {
    auto* record = static_cast<HttpConnectionRecord*>(arg);
    if (record->requestTimer && record->requestSeconds) {
        const timeval limit{static_cast<time_t>(record->requestSeconds), 0};
        evtimer_add(record->requestTimer, &limit);
    }
    return EVHTP_RES_OK;
}

evhtp_res downstreamWritten(evhtp_connection_t*, void* arg) {
    auto* record = static_cast<HttpConnectionRecord*>(arg);
    if (record->pumpEndpoint) record->pumpEndpoint->onDownstreamWritten(record->worker, record->pumpSession);
    return EVHTP_RES_OK;
}

void workerFinished(evthr_t*, void* arg, void*) {
    auto* worker = static_cast<HttpServerWorkerThread*>(arg);
    std::atomic<bool>* done = HttpServerAccess::stopDone(worker);
    HttpServerAccess::stopDone(worker) = nullptr;
    if (done) done->store(true);
}

evhtp_res connectionFinished(evhtp_connection_t* connection, void* arg) {
    auto* record = static_cast<HttpConnectionRecord*>(arg);
    // libevhtp frees the connection's request after this: its hooks must not find the record.
    if (connection && connection->hooks) connection->hooks->on_connection_fini_arg = nullptr;
    HttpServerWorkerThread* worker = record->worker;
    unlink(HttpServerAccess::connections(worker), record);
    if (record->pumpEndpoint)
        record->pumpEndpoint->onSessionConnectionClosed(worker, record->pumpSession, record);
    HttpServerAccess::addLoad(worker, -HttpServerWorkerThread::kConnectionLoad);
    HttpServerAccess::state(worker->server()).connections.fetch_sub(1);
    if (record->requestTimer) event_free(record->requestTimer);
    if (record->leftoverTimer) event_free(record->leftoverTimer);
    delete record;
    // The last connection of a stopping worker: done once its request has gone too.
    if (HttpServerAccess::stopDone(worker) && !HttpServerAccess::connections(worker))
        evthr_defer(HttpServerAccess::thread(worker), workerFinished, worker);
    return EVHTP_RES_OK;
}

void connectionEvent(evhtp_connection_t* connection, short events, void*) {
    // Clients often close TLS without its closing alert.
    if (connection->ssl && (events & BEV_EVENT_CONNECTED) && connection->bev)
        bufferevent_openssl_set_allow_dirty_shutdown(connection->bev, 1);
}

evhtp_res connectionAccepted(evhtp_connection_t* connection, void* arg) {
    auto* server = static_cast<HttpServer*>(arg);
    HttpServerState& s = HttpServerAccess::state(server);
    auto* worker = connection->thread
                       ? static_cast<HttpServerWorkerThread*>(evthr_get_aux(connection->thread))
                       : nullptr;
    if (!worker || server->stopMode()) return EVHTP_RES_ERROR;
    if (s.connections.fetch_add(1) >= static_cast<int>(s.limits.maxConnections)) {
        s.connections.fetch_sub(1);
        return EVHTP_RES_ERROR;
    }
    auto* record = new HttpConnectionRecord;
    record->connection = connection;
    record->worker = worker;
    record->requestSeconds = s.limits.requestSeconds;
    record->requestTimer = evtimer_new(worker->eventBase(), requestTookTooLong, record);
    record->leftoverTimer = evtimer_new(worker->eventBase(), parseLeftover, record);
    linkFirst(HttpServerAccess::connections(worker), record);
    HttpServerAccess::addLoad(worker, HttpServerWorkerThread::kConnectionLoad);
    evhtp_connection_set_hook(connection, evhtp_hook_on_connection_fini, asHook(connectionFinished), record);
    evhtp_connection_set_hook(connection, evhtp_hook_on_headers_start, asHook(requestStarted), record);
    evhtp_connection_set_hook(connection, evhtp_hook_on_request_fini, asHook(requestGone), record);
    evhtp_connection_set_hook(connection, evhtp_hook_on_event, asHook(connectionEvent), record);
    // The first request's time runs from the accept, so that a stalled TLS handshake ends too.
    requestStarted(nullptr, record);
    return EVHTP_RES_OK;
}

// Workers.

void workerStarted(evhtp_t*, evthr_t* thread, void* arg) {
    auto* server = static_cast<HttpServer*>(arg);
    HttpServerState& s = HttpServerAccess::state(server);
    auto* worker = new HttpServerWorkerThread;
    HttpServerAccess::bindWorker(worker, server, thread);
    if (!worker->getEventLoopEngine()->initializeOnWorker(evthr_get_base(thread), worker)) {
        delete worker;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s.workersLock);
        if (!server->stopMode()) {
            evthr_set_aux(thread, worker);
            linkFirst<HttpServerWorkerThread, HttpServerAccess>(s.firstWorker, worker);
            worker = nullptr;
        }
    }
    if (worker) {
        worker->getEventLoopEngine()->shutdownOnWorker();
        delete worker;
        return;
    }
    pthread_setname_np(pthread_self(), "MNsworker");
}

void workerEnded(evhtp_t*, evthr_t* thread, void* arg) {
    auto* server = static_cast<HttpServer*>(arg);
    HttpServerState& s = HttpServerAccess::state(server);
    auto* worker = static_cast<HttpServerWorkerThread*>(evthr_get_aux(thread));
    if (!worker) return;
    {
        std::lock_guard<std::mutex> lock(s.workersLock);
        evthr_set_aux(thread, nullptr);
        unlink<HttpServerWorkerThread, HttpServerAccess>(s.firstWorker, worker);
    }
    worker->getEventLoopEngine()->shutdownOnWorker();
    delete worker;
}

// On a worker of a stopping server: once its notices ran, its connections go.
void finishWorker(evthr_t* thread, void* arg, void*) {
    auto* entry = static_cast<HttpServerState::WorkerStopEntry*>(arg);
    HttpServerWorkerThread* worker = entry->worker;
    if (HttpServerAccess::pending(worker) > 0) {
        evthr_defer(thread, finishWorker, entry);
        return;
    }
    // Freeing a connection runs its hooks: the requests on it end, the record goes.
    while (HttpConnectionRecord* record = HttpServerAccess::connections(worker))
        evhtp_connection_free(record->connection);
    if (HttpServerAccess::requests(worker) || HttpServerAccess::pumpRequests(worker)) {
        // Requests whose connection has no record end with it later.
        HttpServerAccess::stopDone(worker) = &entry->done;
        return;
    }
    entry->done.store(true);
}

void runPostedNotice(evthr_t* thread, void* arg, void*) {
    auto* notice = static_cast<RefCountedPostedMessage<HttpServerWorkerThread>*>(arg);
    notice->run(static_cast<HttpServerWorkerThread*>(evthr_get_aux(thread)));
    if (notice->completeEachRun || notice->refCount.fetch_sub(1) == 1) {
        notice->completion();
        delete notice;
    }
}

}  // namespace

const char* IncomingPumpConnectionRequest::getUrlParam(const char* name) {
    return findQueryParam(m_record->request, name, false);
}

mvbool IncomingPumpConnectionRequest::isSsl() const {
    return m_record->endpoint && m_record->endpoint->server && m_record->endpoint->server->isSsl();
}

const Headers& IncomingPumpConnectionRequest::requestHeaders() {
    return loadRequestHeaders(m_record->request, m_record->requestHeaders, m_record->requestHeadersLoaded);
}

Headers& IncomingPumpConnectionRequest::responseHeaders() { return m_record->responseHeaders; }

evhtp_request* IncomingPumpConnectionRequest::httpRequest() const { return m_record->request; }

HttpServerWorkerThread* IncomingPumpConnectionRequest::worker() const { return m_record->worker; }

const void* IncomingPumpConnectionRequest::connection() const { return m_record->connection; }

void IncomingPumpConnectionRequest::setRefuseMessage(const char* format, ...) {
    char text[199];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_refuseMessage = text;
}

IncomingPumpConnectionRequest::GCIPResult IncomingPumpConnectionRequest::getOriginatingClientIP(
    IP& client, IP& proxy) const {
    client = IP();
    proxy = IP();
    const evhtp_connection_t* connection = m_record->request ? m_record->request->conn : nullptr;
    IP peer;
    if (!connection || !connection->saddr || !peer.setFromSA(connection->saddr)) return kPeerUnknown;
    const char* forwarded = evhtp_kv_find(m_record->request->headers_in, "X-Forwarded-For");
    if (!forwarded) {
        client = peer;
        return kDirect;
    }
    proxy = peer;
    const size_t length = std::strlen(forwarded);
    if (length < 1 || length > 511) return kForwardedUnusable;
    const std::string first(forwarded, std::strcspn(forwarded, ","));
    IP parsed;
    if (!parsed.set(first.c_str())) return kForwardedUnusable;
    client = parsed;
    return kForwarded;
}

void closePumpSessionConnections(HttpServerWorkerThread* worker, const void* session) {
    // Freeing a connection unlinks its record: start again from the head each time.
    for (;;) {
        HttpConnectionRecord* record = HttpServerAccess::connections(worker);
        while (record && record->pumpSession != session) record = record->next;
        if (!record) return;
        evhtp_connection_free(record->connection);
    }
}

void IncomingPumpConnectionRequest::attachSession(void* session, mvbool downstream) {
    HttpConnectionRecord* connection = m_record->connection;
    if (!connection) return;
    connection->pumpEndpoint = session ? m_record->endpoint : nullptr;
    connection->pumpSession = session;
    if (downstream && session)
        evhtp_connection_set_hook(connection->connection, evhtp_hook_on_write, asHook(downstreamWritten),
                                  connection);
}

HttpServerCounts httpServerCountsForTesting(HttpServer* server) {
    HttpServerState& s = HttpServerAccess::state(server);
    HttpServerCounts counts;
    counts.connections = s.connections.load();
    counts.plainRequests = s.plainRequests.load();
    counts.pumpRequests = s.pumpRequests.load();
    std::lock_guard<std::mutex> lock(s.workersLock);
    for (HttpServerWorkerThread* w = s.firstWorker; w; w = HttpServerAccess::next(w))
        counts.load += w->load();
    return counts;
}

int runningHttpServersForTesting() {
    std::lock_guard<std::mutex> lock(g_registryLock);
    return static_cast<int>(g_registry.size());
}

void stopAllRunningHttpServers() {
    std::vector<HttpServer*> running;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        running.swap(g_registry);
    }
    for (HttpServer* server : running) server->stop(0);
}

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
    if (LongLivedThread::start(err, const_cast<ServerSettings*>(&settings))) {
        registerServer(this);
        return true;
    }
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
    s.limits = httpServerLimits();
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
            if (e->flags & Endpoint::kPump) {
                evhtp_callback_t* cb = evhtp_set_cb(instance, e->prefix.c_str(), pumpDispatch, e);
                if (!cb) return MV_SET_ERROR(err, ErrCode::kSystemCallFailed, "evhtp_set_cb() failed");
                evhtp_callback_set_hook(cb, evhtp_hook_on_headers, asHook(pumpHeadersIn), e);
            } else if (e->flags & Endpoint::kPlain)
                evhtp_set_cb(instance, e->prefix.c_str(), plainDispatch, e);
            else
                return MV_SET_ERROR(err, ErrCode::kRejected, "ep->flags bad");
        }
        if (fallback)
            evhtp_set_gencb(instance, defaultDispatch, fallback);
        else
            evhtp_set_gencb(instance, notFoundDispatch, nullptr);
        evhtp_set_post_accept_cb(instance, connectionAccepted, this);
        evhtp_set_max_body_size(instance, s.limits.maxBodyBytes);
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

namespace {

void stopWorkers(HttpServerState& s) {
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(s.workersLock);
        for (HttpServerWorkerThread* w = s.firstWorker; w; w = HttpServerAccess::next(w)) ++count;
        if (count == 0) return;
        s.workerStop.reset(new HttpServerState::WorkerStopEntry[count]);
        int i = 0;
        for (HttpServerWorkerThread* w = s.firstWorker; w; w = HttpServerAccess::next(w), ++i) {
            s.workerStop[i].worker = w;
            if (evthr_defer(HttpServerAccess::thread(w), finishWorker, &s.workerStop[i]) != EVTHR_RES_OK)
                s.workerStop[i].done.store(true);
        }
    }
    for (int i = 0; i < count; ++i) {
        for (int round = 0; !s.workerStop[i].done.load(); ++round) {
            if (round < 19)
                __builtin_ia32_pause();
            else
                busyWaitInternal(round + 1, 20);
        }
    }
    std::lock_guard<std::mutex> lock(s.workersLock);
    for (HttpServerWorkerThread* w = s.firstWorker; w; w = HttpServerAccess::next(w))
        HttpServerAccess::stopDone(w) = nullptr;
    s.workerStop.reset();
}

}  // namespace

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
    stopWorkers(s);
    // Freeing an instance ends its worker threads.
    for (int i = 0; i < s.tableCount; ++i) {
        if (s.table[i].instance) evhtp_free(s.table[i].instance);
        s.table[i].instance = nullptr;
    }
    if (s.base) event_base_free(s.base);
    s.base = nullptr;
}

void HttpServer::postToAllWorkers(RefCountedPostedMessage<HttpServerWorkerThread>* notice) {
    HttpServerState& s = *m_state;
    std::lock_guard<std::mutex> lock(s.workersLock);
    int count = 0;
    for (HttpServerWorkerThread* w = s.firstWorker; w; w = HttpServerAccess::next(w)) ++count;
    if (count == 0) {
        notice->completion();
        delete notice;
        return;
    }
    notice->refCount.store(count);
    notice->completeEachRun = 0;
    for (HttpServerWorkerThread* w = s.firstWorker; w; w = HttpServerAccess::next(w)) {
        HttpServerAccess::addPending(w);
        evthr_defer(HttpServerAccess::thread(w), runPostedNotice, notice);
    }
}

void HttpServer::stop(unsigned flags) {
    HttpServerState& s = *m_state;
    unregisterServer(this);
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
