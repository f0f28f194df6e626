// The HTTP server: a listening thread with one libevhtp instance per address, each with its own
// pool of worker threads, routing requests by path prefix to endpoints.
#pragma once

#include <atomic>
#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "utils/morvek_networking/include/morvek_networking/address_and_port.h"
#include "utils/morvek_networking/include/morvek_networking/buffer.h"
#include "utils/morvek_networking/include/morvek_networking/event_loop_engine.h"
#include "utils/morvek_networking/include/morvek_networking/headers.h"
#include "utils/morvek_networking/include/morvek_networking/threads.h"

struct evhtp;
struct evhtp_request;
struct evthr;
struct timeval;

namespace Morvek {
class MultipartForm;
class ServerSSLConfiguration;
}  // namespace Morvek

namespace Morvek::Networking {

class HttpServer;
class HttpServerWorkerThread;
class SimpleHttpRequest;
class IncomingPumpConnectionRequest;
struct HttpConnectionRecord;
struct HttpServerState;
struct PumpRequestRecord;
struct SimpleHttpRequestState;

// The base of all endpoints; the host fills the members, the server owns the object.
struct MORVEK_API Endpoint {
    static constexpr uint32_t kPlain = 0x1;
    static constexpr uint32_t kDefault = 0x2;
    static constexpr uint32_t kPump = 0x4;
    static constexpr uint32_t kChunkedReplies = 0x8;

    virtual ~Endpoint();
    // Empty marks the default endpoint.
    TsUtils::CharString prefix;
    Endpoint* next = nullptr;
    HttpServer* server = nullptr;
    void* userData = nullptr;
    uint32_t flags = 0;
};

struct MORVEK_API SimpleHttpEndpoint : Endpoint {
    // The status to send, or negative to decline.
    using RequestHandler = int (*)(SimpleHttpRequest* request, void* userData);
    using PostponedHandler = int (*)(SimpleHttpRequest* request, void* userData, void* postponeData);

    SimpleHttpEndpoint(const TsUtils::CharString& pathPrefix, void* data);
    RequestHandler requestHandler = nullptr;
    PostponedHandler postponedHandler = nullptr;
};

// The server's side of a pump endpoint: its dispatcher hands the pump requests to these; the
// pump's own endpoint class fills them in.
struct MORVEK_API PumpEndpointBase : Endpoint {
    PumpEndpointBase(const TsUtils::CharString& pathPrefix, void* data);
    // False when the application set no connect callback: "downstream" is then no command.
    virtual mvbool acceptsDownstream() const = 0;
    // The long GET of a session; false gets 500.
    virtual mvbool onDownstreamRequest(IncomingPumpConnectionRequest* request) = 0;
    // One POST of a session's chunks; false gets 500.
    virtual mvbool onUpstreamRequest(IncomingPumpConnectionRequest* request) = 0;
    // A connection that carried one of its requests closed.
    virtual void onConnectionDisconnected(HttpServerWorkerThread* worker, void* session);
    // The same, naming the connection as IncomingPumpConnectionRequest::connection() did; by
    // default the call above.
    virtual void onSessionConnectionClosed(HttpServerWorkerThread* worker, void* session,
                                           const void* connection);
    // Everything written so far on a session's downstream connection went out.
    virtual void onDownstreamWritten(HttpServerWorkerThread* worker, void* session);
    // The largest upstream body taken for the session named by the query's "s" (possibly
    // null); 0 leaves only the server's own limit. A larger body closes the connection before
    // it is buffered.
    virtual uint64_t upstreamBodyBound(const char* sessionParam);
};

class MORVEK_API SimpleHttpRequest {
public:
    enum UrlForm : int32_t { kFullPath = 0, kRelativeToPrefix = 1 };
    static constexpr uint32_t kAbort = 0x1;
    static constexpr uint32_t kPostponed = 0x2;
    static constexpr uint32_t kWaitingForPostponed = 0x4;

    SimpleHttpRequest(evhtp_request* request, Endpoint* endpoint);
    ~SimpleHttpRequest();
    SimpleHttpRequest(const SimpleHttpRequest&) = delete;
    SimpleHttpRequest& operator=(const SimpleHttpRequest&) = delete;

    const char* getMethod() const;
    TsUtils::CharString getUrl(UrlForm form) const;
    // The first query parameter of that name, any case: "" without a value, null when absent.
    const char* getQueryParam(const char* name) const;
    // The address of the connection's peer (never a forwarded one); false when it is unknown.
    mvbool getPeerAddress(IP& peer) const;
    // Copied from the request on first use.
    const Headers& requestHeaders();
    // Moves the whole request body out; a second call gives an empty buffer.
    Buffer getRequestBody();
    // 1 with the parsed form (parsed once, taking the body), 0 for another content type, 2 with
    // null for a malformed type or body; 0 for a null out.
    unsigned isMultipartForm(const MultipartForm** out);
    // Sent with the reply.
    Headers& responseHeaders() { return m_responseHeaders; }
    // Moves the bytes into the reply and frees the buffer's storage.
    void writeResponse(Buffer& bytes);
    void writeResponse(const unsigned char* bytes, int length);
    void writeTextResponse(const char* text);
    void abortThisConnection() { m_flags |= kAbort; }
    // The reply waits until the interval passed; the endpoint's postponed handler then gives it.
    void postponeResponse(const timeval& interval, void* data);
    mvbool serverShutdownPending() const;
    uint32_t flags() const { return m_flags; }

private:
    friend struct HttpServerAccess;
    uint32_t m_flags = 0;
    evhtp_request* m_request;
    Endpoint* m_endpoint;
    SimpleHttpRequestState* m_state = nullptr;
    Headers m_responseHeaders;
    Headers m_requestHeaders;
    bool m_requestHeadersLoaded = false;
};

// The HTTP side of a pump request, for the pump endpoint while it handles the request.
class MORVEK_API IncomingPumpConnectionRequest {
public:
    explicit IncomingPumpConnectionRequest(PumpRequestRecord* record) : m_record(record) {}
    // The first query parameter named exactly so: "" without a value, null when absent.
    const char* getUrlParam(const char* name);
    mvbool isSsl() const;
    // Copied from the request on first use.
    const Headers& requestHeaders();
    // Sent with the accept or refusal reply.
    Headers& responseHeaders();
    evhtp_request* httpRequest() const;
    HttpServerWorkerThread* worker() const;
    // The session now using the request's connection: the endpoint hears of its end, and for a
    // downstream connection of every completed write.
    void attachSession(void* session, mvbool downstream);
    PumpRequestRecord* record() const { return m_record; }
    // Identifies the request's connection while it is open; null when it is unknown.
    const void* connection() const;
    enum GCIPResult : int32_t {
        kPeerUnknown = 0,       // the peer address could not be read
        kDirect = 1,            // no forwarding header: the client is the peer
        kForwarded = 2,         // the client from "X-Forwarded-For", the proxy is the peer
        kForwardedUnusable = 3  // the header is there but unusable: the proxy is the peer
    };
    // Both addresses start as IPv4 0.0.0.0 (empty).
    GCIPResult getOriginatingClientIP(IP& client, IP& proxy) const;
    // printf-style; at most 198 characters are kept. Sent as the body of a refusal.
    void setRefuseMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const TsUtils::CharString& refuseMessage() const { return m_refuseMessage; }

    static constexpr uint32_t kRequireSecretIds = 1u << 20;
    static constexpr uint32_t kRequireChecksums = 1u << 21;
    // What the accepted session demands of upstream chunks; connect may change it.
    uint32_t flags = kRequireSecretIds;

private:
    PumpRequestRecord* m_record;
    TsUtils::CharString m_refuseMessage;
};

// A notice run once on every worker of a server, then completed and freed.
template <class Worker>
class RefCountedPostedMessage {
public:
    virtual void run(Worker* worker) = 0;
    // After the last worker ran it.
    virtual void completion() {}
    virtual ~RefCountedPostedMessage() = default;

    std::atomic<int32_t> refCount{0};
    // Set: every run also completes and frees the notice.
    uint32_t completeEachRun = 0;
};

// One libevhtp worker thread of a server.
class MORVEK_API HttpServerWorkerThread : public IEventLoopThread {
public:
    static constexpr int32_t kConnectionLoad = 10;
    static constexpr int32_t kPumpRequestLoad = 3;

    EventLoopEngine* getEventLoopEngine() override { return &m_engine; }
    virtual ~HttpServerWorkerThread();

    HttpServer* server() const { return m_server; }
    event_base* eventBase() const { return m_base; }
    int32_t load() const { return m_load.load(); }
    // A posted notice's run calls this once on its worker.
    void noticeHandled() { m_pendingNotices.fetch_sub(1); }

private:
    friend struct HttpServerAccess;
    std::atomic<int32_t> m_load{0};
    HttpServerWorkerThread* m_next = nullptr;
    HttpServerWorkerThread* m_previous = nullptr;
    HttpServer* m_server = nullptr;
    event_base* m_base = nullptr;
    evthr* m_thread = nullptr;
    std::atomic<int32_t> m_pendingNotices{0};
    SimpleHttpRequestState* m_firstRequest = nullptr;
    PumpRequestRecord* m_firstPumpRequest = nullptr;
    HttpConnectionRecord* m_firstConnection = nullptr;
    // Set while the server stops this worker: its entry's done mark.
    std::atomic<bool>* m_stopDone = nullptr;
    EventLoopEngine m_engine;
};

class MORVEK_API HttpServer : public LongLivedThread, public IEventLoopThread {
public:
    struct ListeningAt {
        static constexpr uint32_t kBound = 0x1;
        static constexpr uint32_t kSkippedV6 = 0x2;
        evhtp* instance = nullptr;
        uint32_t flags = 0;
        // -1 searches a free port; the port bound is written back.
        int32_t port = 0;
        IP address;
    };

    // A growable array of addresses.
    struct ListeningArray {
        int32_t count = 0;
        int32_t growthStep = 4;
        int32_t capacity = 0;
        ListeningAt* items = nullptr;

        ListeningArray() = default;
        ListeningArray(const ListeningArray&) = delete;
        ListeningArray& operator=(const ListeningArray&) = delete;
        ~ListeningArray();
        ListeningAt& add();
    };

    struct ServerSettings {
        ServerSettings() = default;
        uint32_t sizeTag = 48;
        // Per address; 0 means 4.
        uint32_t workerThreads = 0;
        ListeningArray listening;
        ServerSSLConfiguration* tls = nullptr;
        // An IPv6 entry whose port is taken is skipped when an IPv4 entry has the same port.
        uint32_t ipv6Fallback = 0;
    };

    static constexpr unsigned kStopImmediate = 0x1;
    static constexpr unsigned kStopFromDestructor = 0x2;

    HttpServer();
    ~HttpServer() override;

    mvbool addEndpoint(Err& err, Endpoint* endpoint);
    void destroyAllEndpoints();
    mvbool start(Err& err, const ServerSettings& settings);
    void stop(unsigned flags);
    int getListeningOn(const ListeningAt*& out) const;
    mvbool isSsl() const;
    uint32_t stopMode() const { return m_stopMode.load(); }
    // Runs the notice on every worker (on each worker's thread), then completes it.
    void postToAllWorkers(RefCountedPostedMessage<HttpServerWorkerThread>* notice);

    EventLoopEngine* getEventLoopEngine() override;
    mvbool notificationReceived(uint32_t type, uint32_t param, uint64_t value) override;

protected:
    void run() override;
    mvbool initialize(Err& err, void* parameter) override;

private:
    friend struct HttpServerAccess;
    void tearDown();

    // Read by the workers while stop sets it.
    std::atomic<uint32_t> m_stopMode{0};
    Endpoint* m_firstEndpoint = nullptr;
    Endpoint* m_lastEndpoint = nullptr;
    uint32_t m_running = 0;
    HttpServerState* m_state;
};

// Hardening of every server of the process, read when a server starts; generous by default.
struct HttpServerLimits {
    // Largest request body; a larger one closes the connection.
    uint64_t maxBodyBytes = uint64_t(1) << 30;
    // From a request's first byte until it is whole; a connection that takes longer is closed.
    // Idle keep-alive connections and answered requests (a pump's long GET) are never timed.
    uint32_t requestSeconds = 120;
    // Open connections per server; a connection beyond it is closed at once.
    uint32_t maxConnections = 10000;
    // A pump session whose downstream write makes no progress for this long is aborted, so that a
    // peer that never reads cannot hold its queue forever; 0 never aborts.
    uint32_t downstreamStallMs = 60000;
};
MORVEK_API void setHttpServerLimits(const HttpServerLimits& limits);
MORVEK_API HttpServerLimits httpServerLimits();

static_assert(sizeof(HttpServer::ServerSettings) == 48, "the settings record keeps its size");

}  // namespace Morvek::Networking
