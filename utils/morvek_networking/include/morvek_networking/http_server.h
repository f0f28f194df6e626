// The HTTP server: a listening thread with one libevhtp instance per address, each with its own
// pool of worker threads, routing requests by path prefix to endpoints.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "utils/morvek_networking/include/morvek_networking/address_and_port.h"
#include "utils/morvek_networking/include/morvek_networking/buffer.h"
#include "utils/morvek_networking/include/morvek_networking/event_loop_engine.h"
#include "utils/morvek_networking/include/morvek_networking/headers.h"
#include "utils/morvek_networking/include/morvek_networking/threads.h"

struct evhtp;
struct evhtp_request;

namespace Morvek {
class ServerSSLConfiguration;
}

namespace Morvek::Networking {

class HttpServer;
class SimpleHttpRequest;
struct HttpServerState;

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

class MORVEK_API SimpleHttpRequest {
public:
    enum UrlForm : int32_t { kFullPath = 0, kRelativeToPrefix = 1 };
    static constexpr uint32_t kAbort = 0x1;

    SimpleHttpRequest(evhtp_request* request, Endpoint* endpoint);
    const char* getMethod() const;
    TsUtils::CharString getUrl(UrlForm form) const;
    // The first query parameter of that name, any case: "" without a value, null when absent.
    const char* getQueryParam(const char* name) const;
    // Copied from the request on first use.
    const Headers& requestHeaders();
    // Moves the whole request body out; a second call gives an empty buffer.
    Buffer getRequestBody();
    // Sent with the reply.
    Headers& responseHeaders() { return m_responseHeaders; }
    void writeResponse(const unsigned char* bytes, int length);
    void writeTextResponse(const char* text);
    void abortThisConnection() { m_flags |= kAbort; }
    mvbool serverShutdownPending() const;
    uint32_t flags() const { return m_flags; }

private:
    uint32_t m_flags = 0;
    evhtp_request* m_request;
    Endpoint* m_endpoint;
    Headers m_responseHeaders;
    Headers m_requestHeaders;
    bool m_requestHeadersLoaded = false;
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
    uint32_t stopMode() const { return m_stopMode; }

    EventLoopEngine* getEventLoopEngine() override;
    mvbool notificationReceived(uint32_t type, uint32_t param, uint64_t value) override;

protected:
    void run() override;
    mvbool initialize(Err& err, void* parameter) override;

private:
    friend struct HttpServerAccess;
    void tearDown();

    volatile uint32_t m_stopMode = 0;
    Endpoint* m_firstEndpoint = nullptr;
    Endpoint* m_lastEndpoint = nullptr;
    uint32_t m_running = 0;
    HttpServerState* m_state;
};

static_assert(sizeof(HttpServer::ServerSettings) == 48, "the settings record keeps its size");

}  // namespace Morvek::Networking
