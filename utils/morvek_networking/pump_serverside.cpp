#include "utils/morvek_networking/include/morvek_networking/pump_serverside.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <evhtp/evhtp.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking_private/fragment_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/http_server_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_chunk_session_private.h"
#include "utils/morvek_networking/include/morvek_networking/debug.h"
#include "utils/morvek_networking/include/morvek_networking/utils.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_http_private.h"

namespace Morvek::Networking {

constexpr uint32_t kWorkAbort = 0x1, kWorkEndOfSession = 0x2, kWorkTimers = 0x100, kWorkSend = 0x200;

// A session accepted by a downstream GET. It lives on the worker that took the GET: chunks go
// down that response one at a time, the next packed only when the previous one has left. Its
// events belong to that worker's loop and are freed there.
class PumpServerSide : public PumpRegularCommon {
public:
    PumpServerSide(HttpServerWorkerThread* worker, evhtp_request* downstream, const PumpCallbacks* callbacks,
                   void* user)
        : PumpRegularCommon(0, callbacks, user),
          m_worker(worker),
          m_owner(std::this_thread::get_id()),
          m_downstream(downstream) {
        m_work = event_new(worker->eventBase(), -1, 0, &PumpServerSide::onWorkEvent, this);
        m_ping = evtimer_new(worker->eventBase(), &PumpServerSide::onPingTimer, this);
        m_endTimer = evtimer_new(worker->eventBase(), &PumpServerSide::onEndOfSessionTimer, this);
        m_stallTimer = evtimer_new(worker->eventBase(), &PumpServerSide::onStallTimer, this);
        m_stallMs = httpServerLimits().downstreamStallMs;
        armPing();
    }
    ~PumpServerSide() override { freeLoopObjects(); }

    // Under the session lock, so that the worker cannot free the event meanwhile.
    bool signalWork(uint32_t bits) override {
        SessionLockGuard guard(lock());
        if (!m_work) return false;
        m_pendingBits.fetch_or(bits);
        event_active(m_work, 0, 0);
        return true;
    }
    const char* shutdownText() const override { return "Server-side pump shutting down"; }
    void onLastUse() override { delete this; }

    // The record changes here; its timer follows on the worker (at once when this is it).
    mvbool installTimer(Err& err, void* userEventId, const timeval* delay) override {
        SessionLockGuard guard(lock());
        if (aborting()) return MV_SET_ERROR(err, ErrCode::kShuttingDown, nullptr);
        TimedRecord* r = findTimed(userEventId);
        if (delay) {
            if (!r) {
                m_timed.push_back(std::make_unique<TimedRecord>());
                r = m_timed.back().get();
                r->session = this;
                r->id = userEventId;
            }
            r->delay = *delay;
            r->state = TimedRecord::Arm;
        } else if (r) {
            r->state = TimedRecord::Remove;
        } else {
            return true;
        }
        if (onOwnerThread() && !workerShuttingDown())
            applyTimers();
        else
            signalWork(kWorkTimers);
        return true;
    }

    // Under the session lock, from doAbort: the abort is carried out on the worker, holding a
    // use until then, unless the connections are all gone (the caller then carries it out).
    void onStartOfAbort() override {
        if (m_connectionsGone) return;
        incrementUseCount();
        if (!signalWork(kWorkAbort)) m_abortUseLeft = true;
    }

    // On the worker: the previous chunk has left; the next one may be packed.
    void sendStep() {
        if (m_writing || m_held) return;
        Buffer chunk;
        {
            SessionLockGuard guard(lock());
            sentChunks().clear();
            if (aborting() || !m_downstream || !prepareChunk(chunk, m_nextChunkId)) return;
            ++m_nextChunkId;
            m_writing = true;
            ++m_writes;
        }
        evhtp_send_reply_chunk(m_downstream, chunk.eventBuffer());
        armStallTimer();
    }
    void holdDownstream(bool held) {
        m_held = held;
        if (!held) signalWork(kWorkSend);
    }
    void downstreamWritten() {
        m_writing = false;
        sendStep();
    }
    bool carriedOut() const {
        SessionLockGuard guard(lock());
        return m_carriedOut;
    }
    enum class Attach { Attached, SlotsTaken, Ended };
    // An upstream looked up just before the session's last connection closed comes too late:
    // attached, its close would end the session a second time.
    Attach attachUpstream(const void* connection) {
        SessionLockGuard guard(lock());
        if (m_connectionsGone) return Attach::Ended;
        for (const void* c : m_upstreams)
            if (c == connection) return Attach::Attached;
        for (const void*& c : m_upstreams)
            if (!c) {
                c = connection;
                return Attach::Attached;
            }
        return Attach::SlotsTaken;
    }
    // True when it was the session's last connection; no connection attaches after it.
    bool detach(const void* connection) {
        SessionLockGuard guard(lock());
        if (connection == downstreamConnection) {
            downstreamConnection = nullptr;
            m_downstream = nullptr;
            // The downstream's connection lives on the session's worker: this is that thread.
            if (m_ping) evtimer_del(m_ping);
            if (m_stallTimer) evtimer_del(m_stallTimer);
        }
        for (const void*& c : m_upstreams)
            if (c == connection) c = nullptr;
        if (downstreamConnection) return false;
        for (const void* c : m_upstreams)
            if (c) return false;
        m_connectionsGone = true;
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
        if (Debug::wantTrace(Debug::kServerPrints) && Debug::wantTrace(Debug::kLibeventDebug))
            Debug::printServer("pump s=%llu upstream %s\n", static_cast<unsigned long long>(sessionId),
                               header.describe().c_str());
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

    // The session's last connection closed: the abort is carried out here and now.
    void connectionsGone() {
        lock().lock();
        doAbort();
        carryOutAbort();
    }

    // On a worker, from the abort's notice: that worker's connections of the session close,
    // and on the session's own worker its events go.
    void abortNoticeRan(HttpServerWorkerThread* worker) {
        closePumpSessionConnections(worker, this);
        if (worker == m_worker) releaseLoopObjects();
    }

private:
    class AbortNotice : public RefCountedPostedMessage<HttpServerWorkerThread> {
    public:
        explicit AbortNotice(PumpServerSide* session) : m_session(session) { session->incrementUseCount(); }
        void run(HttpServerWorkerThread* worker) override {
            m_session->abortNoticeRan(worker);
            worker->noticeHandled();
        }
        void completion() override { m_session->decrementUseCount(); }

    private:
        PumpServerSide* m_session;
    };

    bool onOwnerThread() const { return std::this_thread::get_id() == m_owner; }

    struct TimedRecord {
        enum State { Armed, Arm, Remove };
        PumpServerSide* session = nullptr;
        void* id = nullptr;
        timeval delay{};
        State state = Arm;
        event* timer = nullptr;
    };
    TimedRecord* findTimed(void* id) const {
        for (const auto& r : m_timed)
            if (r->id == id) return r.get();
        return nullptr;
    }
    // On the worker, under the session lock: changed records take effect.
    void applyTimers() {
        if (!m_work) return;  // the loop objects are gone
        for (auto it = m_timed.begin(); it != m_timed.end();) {
            TimedRecord& r = **it;
            if (r.state == TimedRecord::Remove) {
                if (r.timer) event_free(r.timer);
                it = m_timed.erase(it);
                continue;
            }
            if (r.state == TimedRecord::Arm) {
                if (!r.timer) r.timer = evtimer_new(m_worker->eventBase(), &PumpServerSide::onUserTimer, &r);
                if (r.timer) evtimer_add(r.timer, &r.delay);
                r.state = TimedRecord::Armed;
            }
            ++it;
        }
    }
    void freeTimers() {
        for (const auto& r : m_timed)
            if (r->timer) event_free(r->timer);
        m_timed.clear();
    }
    // The callback runs without the lock; left at -1 seconds the record goes, else it fires
    // again after what the callback set, unless the callback changed the record itself.
    static void onUserTimer(evutil_socket_t, short, void* arg) {
        auto* r = static_cast<TimedRecord*>(arg);
        PumpServerSide* self = r->session;
        void* id = r->id;
        {
            SessionLockGuard guard(self->lock());
            if (self->aborting()) return;
        }
        timeval again{-1, 0};
        self->callbacks().userTimedCb(self, self->user(), &again, id);
        SessionLockGuard guard(self->lock());
        r = self->findTimed(id);
        if (!r || r->state != TimedRecord::Armed || evtimer_pending(r->timer, nullptr)) return;
        if (again.tv_sec == -1) {
            r->state = TimedRecord::Remove;
        } else {
            r->delay = again;
            r->state = TimedRecord::Arm;
        }
        self->applyTimers();
    }

    void armPing() {
        const int32_t ms = callbacks().pingIntervalMs;
        if (!m_ping || ms <= 0) return;
        const timeval interval{ms / 1000, (ms % 1000) * 1000};
        evtimer_add(m_ping, &interval);
    }

    bool workerShuttingDown() const { return m_worker->server()->stopMode() != 0; }

    // Queues are dropped, disconnectedCb hears of the end once, the group is left, and every
    // worker closes the session's connections it carries. Entered with nothing locked.
    void carryOutAbort() {
        PumpSessionGroup* g;
        {
            SessionLockGuard guard(lock());
            if (m_carriedOut) return;
            m_carriedOut = true;
            outgoing().clear();
            g = group();
        }
        if (callbacks().disconnectedCb) callbacks().disconnectedCb(this, 0, user());
        if (g) leaveGroup(g, this);
        if (onOwnerThread()) releaseLoopObjects();
        // A stopping server closes every connection itself, and its workers may take no more
        // notices.
        if (!workerShuttingDown()) m_worker->server()->postToAllWorkers(new AbortNotice(this));
    }

    // On the session's worker: its events go; a deferred abort that never ran drops its use.
    void releaseLoopObjects() {
        bool abortUse;
        {
            SessionLockGuard guard(lock());
            freeLoopObjects();
            abortUse = (m_pendingBits.exchange(0) & kWorkAbort) != 0 || m_abortUseLeft;
            m_abortUseLeft = false;
        }
        if (abortUse) decrementUseCount();
    }
    void freeLoopObjects() {
        freeTimers();
        for (event** e : {&m_work, &m_ping, &m_endTimer, &m_stallTimer}) {
            if (*e) event_free(*e);
            *e = nullptr;
        }
    }

    static void onWorkEvent(evutil_socket_t, short, void* arg) {
        auto* self = static_cast<PumpServerSide*>(arg);
        const uint32_t bits = self->m_pendingBits.exchange(0);
        if (bits & kWorkAbort) {
            self->carryOutAbort();
            // The use the deferred abort held; the notice holds its own.
            self->decrementUseCount();
            return;
        }
        // Another worker may be carrying out the abort: the flag is read under the lock.
        if (self->carriedOut()) return;
        if (bits & kWorkEndOfSession) {
            SessionLockGuard guard(self->lock());
            if (self->endOfSessionDelaySeconds && self->m_downstream && self->m_endTimer) {
                const uint64_t ms = self->endOfSessionDelayMs();
                const timeval delay{static_cast<time_t>(ms / 1000),
                                    static_cast<suseconds_t>(ms % 1000) * 1000};
                evtimer_add(self->m_endTimer, &delay);
            }
        }
        if (bits & kWorkTimers) {
            SessionLockGuard guard(self->lock());
            if (!self->aborting()) self->applyTimers();
        }
        if (bits & kWorkSend) self->sendStep();
    }

    static void onPingTimer(evutil_socket_t, short, void* arg) {
        auto* self = static_cast<PumpServerSide*>(arg);
        SessionLockGuard guard(self->lock());
        if (self->workerShuttingDown() || self->aborting()) return;
        self->outgoing().queue(makePingFragment(), false);
        self->signalWork(kWorkSend);
        self->armPing();
    }

    // Bytes of the downstream's connection still to go out; 0 once it has gone.
    size_t downstreamBytesLeft() const {
        evhtp_connection_t* c = m_downstream ? evhtp_request_get_connection(m_downstream) : nullptr;
        return c && c->bev ? evbuffer_get_length(bufferevent_get_output(c->bev)) : 0;
    }
    // On the worker, after a chunk went to the downstream: from now on its write must move.
    void armStallTimer() {
        if (!m_stallTimer || !m_stallMs || evtimer_pending(m_stallTimer, nullptr)) return;
        m_stallWrite = m_writes;
        m_stallLeft = downstreamBytesLeft();
        const timeval limit{static_cast<time_t>(m_stallMs / 1000),
                            static_cast<suseconds_t>(m_stallMs % 1000) * 1000};
        evtimer_add(m_stallTimer, &limit);
    }
    // A write still in progress that sent nothing since the last look ends the session.
    static void onStallTimer(evutil_socket_t, short, void* arg) {
        auto* self = static_cast<PumpServerSide*>(arg);
        if (!self->m_writing || !self->m_downstream) return;
        const size_t left = self->downstreamBytesLeft();
        if (self->m_writes != self->m_stallWrite || left < self->m_stallLeft) {
            self->armStallTimer();
            return;
        }
        self->lock().lock();
        self->doAbort();  // releases the lock
    }

    static void onEndOfSessionTimer(evutil_socket_t, short, void* arg) {
        auto* self = static_cast<PumpServerSide*>(arg);
        self->lock().lock();
        self->doAbort();  // releases the lock
    }

    HttpServerWorkerThread* m_worker;
    std::thread::id m_owner;
    evhtp_request* m_downstream;
    event* m_work = nullptr;
    event* m_ping = nullptr;
    event* m_endTimer = nullptr;
    event* m_stallTimer = nullptr;
    std::vector<std::unique_ptr<TimedRecord>> m_timed;
    std::atomic<bool> m_held{false};
    uint32_t m_stallMs = 0;
    // Downstream writes so far, and the write and bytes left at the stall timer's last look.
    uint64_t m_writes = 0, m_stallWrite = 0;
    size_t m_stallLeft = 0;
    std::atomic<uint32_t> m_pendingBits{0};
    uint64_t m_nextChunkId = 1;
    bool m_writing = false;
    // Under the session lock.
    bool m_connectionsGone = false;
    bool m_carriedOut = false;
    bool m_abortUseLeft = false;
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
    // The endpoint's use, dropped when the session's last connection closes. Taken before the
    // session is in the table: an upstream POST that finds it there at once takes and drops a
    // use of its own, which must not be the last.
    session->incrementUseCount();
    {
        std::lock_guard<std::mutex> guard(m_sessions->lock);
        do session->sessionId = m_sessions->ids.next();
        while (m_sessions->byId.count(session->sessionId));
        session->secretId = newPumpSecretId(session->sessionId);
        session->chunkSettings.secretId = session->secretId;
        m_sessions->byId[session->sessionId] = session;
    }
    if (auto* reached = testPointForTesting.load()) reached(TestPoint::SessionEntered, session->sessionId, 0);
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

// A session's chunk with its largest header; a body for no session is answered without being
// read, under the default bound.
uint64_t ServerPumpEndpoint::upstreamBodyBound(const char* sessionParam) {
    uint64_t s = 0;
    uint64_t maxChunk = kDefaultMaxChunkBytes;
    if (sessionParam && MiscUtils::uint64FromString(s, sessionParam)) {
        std::lock_guard<std::mutex> guard(m_sessions->lock);
        const auto found = m_sessions->byId.find(s);
        if (found != m_sessions->byId.end()) maxChunk = found->second->chunkSettings.maxChunkBytes;
    }
    return maxChunk + kChunkHeaderMaxBytes;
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
    if (auto* reached = testPointForTesting.load()) reached(TestPoint::SessionFound, s, cid);
    const PumpServerSide::Attach attached = session->attachUpstream(request->connection());
    if (attached == PumpServerSide::Attach::Ended) {
        reply(request, 200, upstreamBadSessionLine(cid, s));
    } else if (attached == PumpServerSide::Attach::SlotsTaken) {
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

void Morvek::holdServerDownstreamForTesting(PumpSession* server, bool held) {
    static_cast<Networking::PumpServerSide*>(server)->holdDownstream(held);
}
