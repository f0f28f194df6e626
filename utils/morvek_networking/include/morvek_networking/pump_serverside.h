// The HTTP endpoint through which a process accepts pump sessions: a long GET on
// <prefix>downstream opens a session, POSTs on <prefix>upstream carry the peer's chunks.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "utils/morvek_networking/include/morvek_networking/http_server.h"
#include "utils/morvek_networking/include/morvek_networking/pump.h"

namespace Morvek::Networking {

struct PumpEndpointCallbacks {
    uint64_t structSize = 16;
    // Zero accepts the session (callbacks must then name a messageFactory); any other value
    // refuses it and is the HTTP status of the refusal.
    int (*connect)(IncomingPumpConnectionRequest* request, void* endpointUser, PumpCallbacks* callbacks,
                   void** sessionUser) = nullptr;
};

class MORVEK_API ServerPumpEndpoint : public PumpEndpointBase {
public:
    ServerPumpEndpoint(const TsUtils::CharString& pathPrefix, void* data);
    ~ServerPumpEndpoint() override;
    ServerPumpEndpoint(const ServerPumpEndpoint&) = delete;
    ServerPumpEndpoint& operator=(const ServerPumpEndpoint&) = delete;

    // Set before the endpoint is added to a server.
    PumpEndpointCallbacks callbacks;

    mvbool acceptsDownstream() const override;
    mvbool onDownstreamRequest(IncomingPumpConnectionRequest* request) override;
    mvbool onUpstreamRequest(IncomingPumpConnectionRequest* request) override;
    void onSessionConnectionClosed(HttpServerWorkerThread* worker, void* session,
                                   const void* connection) override;
    void onDownstreamWritten(HttpServerWorkerThread* worker, void* session) override;
    uint64_t upstreamBodyBound(const char* sessionParam) override;
    size_t sessionCountForTesting() const;

    // For tests: called on the worker once a downstream's new session has entered the session
    // table (chunk ID 0) and once an upstream has found its session there, holding a use of it,
    // before either goes on, so that a test may stop the worker at that point. Null: nothing is
    // called.
    enum class TestPoint { SessionEntered, SessionFound };
    std::atomic<void (*)(TestPoint point, uint64_t sessionId, uint64_t chunkId)> testPointForTesting{nullptr};

    struct Sessions;

private:
    Sessions* m_sessions;
};

}  // namespace Morvek::Networking
