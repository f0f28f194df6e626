#include "utils/morvek_networking/include/morvek_networking/pump_serverside.h"

#include <event2/buffer.h>
#include <event2/event.h>
#include <evhtp/evhtp.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "utils/morvek_networking/include/morvek_networking_private/fragment_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_chunk_session_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_http_private.h"

namespace Morvek::Networking {

constexpr uint32_t kWorkSend = 0x200;

// A session accepted by a downstream GET. It lives on the worker that took the GET: chunks go
// down that response one at a time, the next packed only when the previous one has left.
class PumpServerSide : public PumpRegularCommon {
public:
    PumpServerSide(HttpServerWorkerThread* worker, evhtp_request* downstream, const PumpCallbacks* callbacks,
                   void* user)
        : PumpRegularCommon(0, callbacks, user), m_worker(worker), m_downstream(downstream) {
        m_work = event_new(worker->eventBase(), -1, 0, &PumpServerSide::onWorkEvent, this);
    }
    ~PumpServerSide() override {
        if (m_work) event_free(m_work);
    }

    bool signalWork(uint32_t bits) override {
        if (!m_work) return false;
        m_pendingBits.fetch_or(bits);
        event_active(m_work, 0, 0);
        return true;
    }
    const char* shutdownText() const override { return "Server-side pump shutting down"; }
    void onLastUse() override { delete this; }

    // On the worker: the previous chunk has left; the next one may be packed.
    void sendStep() {
        if (m_writing) return;
        Buffer chunk;
        {
            SessionLockGuard guard(lock());
            sentChunks().clear();
            if (aborting() || !m_downstream || !prepareChunk(chunk, m_nextChunkId)) return;
            ++m_nextChunkId;
            m_writing = true;
        }
        evhtp_send_reply_chunk(m_downstream, chunk.eventBuffer());
    }
    void downstreamWritten() {
        m_writing = false;
        sendStep();
    }
    // False when all upstream slots are taken by other connections.
    bool attachUpstream(const void* connection) {
        SessionLockGuard guard(lock());
        for (const void* c : m_upstreams)
            if (c == connection) return true;
        for (const void*& c : m_upstreams)
            if (!c) {
                c = connection;
                return true;
            }
        return false;
    }
    // True when it was the session's last connection.
    bool detach(const void* connection) {
        SessionLockGuard guard(lock());
        if (connection == downstreamConnection) {
            downstreamConnection = nullptr;
            m_downstream = nullptr;
        }
        for (const void*& c : m_upstreams)
            if (c == connection) c = nullptr;
        if (downstreamConnection) return false;
        for (const void* c : m_upstreams)
            if (c) return false;
        return true;
    }
    // One upstream chunk; the answer line, empty when processing failed the session.
    std::string handleUpstreamPost(evbuffer* bodyBuffer, uint64_t cid) {
        const size_t length = evbuffer_get_length(bodyBuffer);
        const auto* body = static_cast<const uint8_t*>(evbuffer_pullup(bodyBuffer, -1));
        UpstreamExpectations e;
        e.sessionId = sessionId;
        e.secretId = secretId;
        e.secretsInUse = secretsRequired;
        e.checksumsInUse = chunkSettings.checksums;
        e.maxChunkBytes = chunkSettings.maxChunkBytes;
        ChunkHeader header;
        std::string answer;
        switch (checkUpstreamBody(body, length, cid, e, header, answer)) {
            case UpstreamBody::AcknowledgeOnly:
                return upstreamAckLine(cid);
            case UpstreamBody::Refuse:
                return answer;
            case UpstreamBody::Process:
                break;
        }
        bool stop = false;
        lock().lock();
        const bool ok = processChunk(body + header.headerBytes(), header.payloadLength, stop);
        if (stop) {
            doAbort();  // releases the lock
            return upstreamAckLine(cid);
        }
        lock().unlock();
        return ok ? upstreamAckLine(cid) : std::string();
    }
    const void* downstreamConnection = nullptr;
    bool secretsRequired = true;

    // The session's last connection closed: the session ends here.
    void connectionsGone() {
        lock().lock();
        const bool first = !aborting();
        doAbort();
        if (first && callbacks().disconnectedCb) callbacks().disconnectedCb(this, 0, user());
    }

private:
    static void onWorkEvent(evutil_socket_t, short, void* arg) {
        auto* self = static_cast<PumpServerSide*>(arg);
        if (self->m_pendingBits.exchange(0) & kWorkSend) self->sendStep();
    }

    HttpServerWorkerThread* m_worker;
    evhtp_request* m_downstream;
    event* m_work = nullptr;
    std::atomic<uint32_t> m_pendingBits{0};
    uint64_t m_nextChunkId = 1;
    bool m_writing = false;
    const void* m_upstreams[kMaxUpstreamConnections] = {};
};

// Sessions by ID; looked up by the upstream requests of any worker.
struct ServerPumpEndpoint::Sessions {
    std::mutex lock;
    std::unordered_map<uint64_t, PumpServerSide*> byId;
    PumpSessionIdGenerator ids;
};

namespace {

void sendHeaders(IncomingPumpConnectionRequest* request) {
    evhtp_request* r = request->httpRequest();
    for (Headers::const_iterator h = request->responseHeaders().enumerate(); !h.atEnd(); h.next())
        evhtp_headers_add_header(r->headers_out, evhtp_header_new(h.keyName(), h.value(), 1, 1));
}

void reply(IncomingPumpConnectionRequest* request, int status, const std::string& body) {
    evbuffer_add(request->httpRequest()->buffer_out, body.data(), body.size());
    evhtp_send_reply(request->httpRequest(), status);
}

}  // namespace

ServerPumpEndpoint::ServerPumpEndpoint(const TsUtils::CharString& pathPrefix, void* data)
    : PumpEndpointBase(pathPrefix, data), m_sessions(new Sessions) {}

ServerPumpEndpoint::~ServerPumpEndpoint() { delete m_sessions; }

mvbool ServerPumpEndpoint::acceptsDownstream() const { return callbacks.connect != nullptr; }

mvbool ServerPumpEndpoint::onDownstreamRequest(IncomingPumpConnectionRequest* request) {
    PumpCallbacks sessionCallbacks;
    void* sessionUser = nullptr;
    const int refused = callbacks.connect(request, userData, &sessionCallbacks, &sessionUser);
    if (refused) {
        request->responseHeaders().set("X-MorvekGroup-Explicit-Refuse-Pump-Connection", "1");
        sendHeaders(request);
        const TsUtils::CharString& text = request->refuseMessage();
        reply(request, refused,
              text.empty() ? std::string("Pump connection refused") : std::string(text.c_str()));
        return true;
    }
    if (!sessionCallbacks.messageFactory) {
        reply(request, 500,
              "PumpEndpointCallbacks::connect did not fill in messageFactory callback, this is a bug");
        return true;
    }
    auto* session =
        new PumpServerSide(request->worker(), request->httpRequest(), &sessionCallbacks, sessionUser);
    session->chunkSettings.checksums =
        (request->flags & IncomingPumpConnectionRequest::kRequireChecksums) != 0;
    session->secretsRequired = (request->flags & IncomingPumpConnectionRequest::kRequireSecretIds) != 0;
    session->downstreamConnection = request->connection();
    {
        std::lock_guard<std::mutex> guard(m_sessions->lock);
        do session->sessionId = m_sessions->ids.next();
        while (m_sessions->byId.count(session->sessionId));
        session->secretId = newPumpSecretId(session->sessionId);
        session->chunkSettings.secretId = session->secretId;
        m_sessions->byId[session->sessionId] = session;
    }
    // The endpoint's use, dropped when the session's last connection closes.
    session->incrementUseCount();
    request->attachSession(session, true);
    sendHeaders(request);
    evhtp_send_reply_chunk_start(request->httpRequest(), 200);
    const uint32_t acceptedFlags =
        ((request->flags & IncomingPumpConnectionRequest::kRequireSecretIds) ? 1 : 0) |
        ((request->flags & IncomingPumpConnectionRequest::kRequireChecksums) ? 2 : 0);
    {
        SessionLockGuard guard(session->lock());
        session->outgoing().queue(makeConnectionAcceptedFragment(session->sessionId, acceptedFlags), false);
    }
    session->sendStep();
    if (sessionCallbacks.connectedCb) sessionCallbacks.connectedCb(session, sessionUser);
    return true;
}

void ServerPumpEndpoint::onDownstreamWritten(HttpServerWorkerThread*, void* session) {
    static_cast<PumpServerSide*>(session)->downstreamWritten();
}

void ServerPumpEndpoint::onSessionConnectionClosed(HttpServerWorkerThread*, void* session,
                                                   const void* connection) {
    auto* s = static_cast<PumpServerSide*>(session);
    {
        std::lock_guard<std::mutex> guard(m_sessions->lock);
        if (!s->detach(connection)) return;
        m_sessions->byId.erase(s->sessionId);
    }
    s->connectionsGone();
    s->decrementUseCount();
}

size_t ServerPumpEndpoint::sessionCountForTesting() const {
    std::lock_guard<std::mutex> guard(m_sessions->lock);
    return m_sessions->byId.size();
}

mvbool ServerPumpEndpoint::onUpstreamRequest(IncomingPumpConnectionRequest* request) {
    uint64_t s = 0, cid = 0;
    if (!parseUpstreamIds(request->getUrlParam("s"), request->getUrlParam("cid"), s, cid)) {
        reply(request, 200, upstreamMissingIdsLine());
        return true;
    }
    PumpServerSide* session = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_sessions->lock);
        const auto found = m_sessions->byId.find(s);
        if (found != m_sessions->byId.end()) {
            session = found->second;
            // The table's entry goes before the endpoint's use: this use keeps the session.
            session->incrementUseCount();
        }
    }
    if (!session) {
        reply(request, 200, upstreamBadSessionLine(cid, s));
        return true;
    }
    if (!session->attachUpstream(request->connection())) {
        reply(request, 200, upstreamTooManyLine(cid, s));
    } else {
        request->attachSession(session, false);
        if (evhtp_request_get_method(request->httpRequest()) != htp_method_POST) {
            reply(request, 200, upstreamOnlyPostLine(cid));
        } else {
            const std::string answer = session->handleUpstreamPost(request->httpRequest()->buffer_in, cid);
            if (answer.compare(0, 3, "ACK") == 0) sendHeaders(request);
            reply(request, 200, answer);
        }
    }
    session->decrementUseCount();
    return true;
}

}  // namespace Morvek::Networking
