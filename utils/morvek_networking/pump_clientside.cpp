/*
 * Runs the client end of a pump session over HTTP: one long downstream GET brings chunks in, and
 * POSTs carry the queued chunks out. connect() starts the sender thread and the GET, and the
 * acceptance read from the downstream opens the way for sending. Work bits wake the sender, which
 * packs and posts chunks; each answer acknowledges its chunk, and freed connections wake the
 * sender again. An abort of a connected session is posted to the sender, which detaches the HTTP
 * clients there. The sender lock may be taken under the session lock, never the other way round.
 */
#include "utils/morvek_networking/include/morvek_networking/pump_clientside.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking/debug.h"
#include "utils/morvek_networking/include/morvek_networking/http_endpoint.h"
#include "utils/morvek_networking/include/morvek_networking/oneshotevent.h"
#include "utils/morvek_networking/include/morvek_networking_private/message_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_chunk_session_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_http_private.h"

namespace Morvek {

using Networking::HttpClient;
using Networking::RequestInfo;
using Networking::Response;
using Networking::ResponseErrorInfo;
using Networking::ResponseProgress;

namespace {

// Bits of m_phase. The first three follow one another: request made, first bytes of a 200 answer,
// acceptance read. A failed attempt clears the first two, kAccepted stays once set, and kProxySeen
// joins independently.
constexpr uint32_t kRequestStarted = 1, kAwaitingAcceptance = 2, kAccepted = 4, kProxySeen = 8;
// The common part signals end of session and sending with the same values 0x2 and 0x200, so these
// must stay equal to its own. kWorkTimers only wakes the loop to work out its deadline again.
constexpr uint32_t kWorkEndOfSession = 0x2, kWorkTimers = 0x100, kWorkSend = 0x200;
// A refusal's body is its text only while it is shorter than this.
constexpr size_t kMaxRefusalText = 16384;
// Only the presence of this header counts; its value is not read.
const char* const kRefusalHeader = "X-MorvekGroup-Explicit-Refuse-Pump-Connection";

}  // namespace

// The client's session. Its HTTP clients run on the HTTP client workers; everything that
// configures, submits to or detaches those clients runs on the session's own sender thread,
// never on a worker, so that no worker ever waits for itself.
class PumpClientSide : public PumpRegularCommon {
public:
    PumpClientSide(const PumpConnectInfo& info, const PumpCallbacks* callbacks, void* user)
        : PumpRegularCommon(1, callbacks, user), m_info(info) {}
    ~PumpClientSide() override {
        // The sender uses the upstream clients, so it has to be gone before they are deleted.
        stopSender();
        for (HttpClient*& c : m_upstreams) {
            delete c;
            c = nullptr;
        }
    }

    mvbool sendImpl(Err& err, SendMessageOptions& options) override {
        // Until the acceptance has been read there is no session ID, and no upstream path to post
        // to.
        if (!(m_phase.load() & kAccepted)) return MV_SET_ERROR(err, ErrCode::kNotReady, nullptr);
        return PumpRegularCommon::sendImpl(err, options);
    }
    bool signalWork(uint32_t bits) override {
        std::lock_guard<std::mutex> guard(m_senderLock);
        // False before connect() has started the sender and after the sender has taken up the
        // abort.
        if (!m_senderRunning || m_senderDone) return false;
        // Bits are added up, so several signals before the sender wakes are served in one round.
        m_bits |= bits;
        m_wake.notify_one();
        return true;
    }
    const char* shutdownText() const override { return "Client-side pump shutting down"; }
    // The records live with the sender thread, which fires them; a change wakes it.
    mvbool installTimer(Err& err, void* userEventId, const timeval* delay) override {
        {
            SessionLockGuard guard(lock());
            if (aborting()) return MV_SET_ERROR(err, ErrCode::kShuttingDown, nullptr);
        }
        std::lock_guard<std::mutex> guard(m_senderLock);
        // There is at most one record for each ID: a second call with the same ID moves its due
        // time instead of adding another.
        auto it = std::find_if(m_timers.begin(), m_timers.end(),
                               [&](const TimedRecord& r) { return r.id == userEventId; });
        if (delay) {
            if (it == m_timers.end()) it = m_timers.insert(it, TimedRecord{userEventId, {}, 0});
            it->due = std::chrono::steady_clock::now() + asDuration(*delay);
            // Tells fireDueTimers, which may be inside this record's callback right now, that the
            // record has been set anew.
            ++it->generation;
        } else if (it != m_timers.end()) {
            // A null delay removes the record; an ID without one is no error.
            m_timers.erase(it);
        }
        // The sender must work out its deadline again, or it would sleep on to the old one. Before
        // connect() no sender runs, and the record waits until its loop starts.
        m_bits |= kWorkTimers;
        m_wake.notify_one();
        return true;
    }
    int chunksLeft() const { return m_chunksAllowed.load(); }
    void holdUpstream(int chunks) {
        // -1 means no limit, 0 holds the upstream and a positive number lets that many chunks out.
        // The sender gives up its round at 0, so it has to be woken when chunks are allowed again.
        m_chunksAllowed = chunks;
        if (chunks != 0) signalWork(kWorkSend);
    }
    void onLastUse() override {
        // The sender may drop the last use itself: it then leaves without joining.
        if (m_sender.joinable() && m_sender.get_id() == std::this_thread::get_id()) m_sender.detach();
        // stopSender() in the destructor skips a detached thread, as it is no longer joinable;
        // otherwise it waits for the loop to end.
        delete this;
    }

    // Under the session lock, from doAbort.
    void onStartOfAbort() override {
        if (!m_connectionUse) {
            // No request was ever made: the abort is carried out at once.
            deferImmediateAbort();
            return;
        }
        // This use keeps the session alive until carryOutAbort() drops it on the sender thread.
        incrementUseCount();
        // Taken while the session lock is held. Code that holds the sender lock must therefore let
        // go of it before it takes the session lock or calls doAbort(), or two threads could wait
        // for each other.
        std::lock_guard<std::mutex> guard(m_senderLock);
        // Even if the sender has not started yet, the flag is not lost: the loop's first wait
        // finds it set.
        m_abortPosted = true;
        m_wake.notify_one();
    }

    // Code 1 is the server's acceptance and is handled here; other codes go on to the common part.
    // An Err without an error means success.
    Err handleSystemMessage(Message* m) override {
        if (uint32_t(m->code) != 1) return PumpRegularCommon::handleSystemMessage(m);
        Err err;
        Buffer& payload = m->privatePart()->payload;
        const size_t length = payload.getLength();
        const auto* bytes = length ? static_cast<const uint8_t*>(payload.pullup(length)) : nullptr;
        ConnectionAccepted accepted;
        if (!readConnectionAccepted(err, bytes, length, (m_phase.load() & kAwaitingAcceptance) != 0,
                                    m_reader.secretSeen, accepted))
            return err;
        sessionId = accepted.sessionId;
        secretId = m_reader.secretSeen;
        chunkSettings.secretId = secretId;
        chunkSettings.checksums = accepted.checksumsInUse;
        // These hold from the next chunk on. The chunk that carried the acceptance was checked
        // before this ran.
        m_reader.secretsInUse = accepted.secretsInUse;
        m_reader.checksumsInUse = accepted.checksumsInUse;
        m_upstreamPrefix =
            std::string(m_info.endpoint.c_str()) + "upstream?s=" + std::to_string(sessionId) + "&cid=";
        m_phase.fetch_and(~kAwaitingAcceptance);
        // Set last: the sender reads m_phase without the session lock and, once it sees this bit,
        // uses the prefix and chunk settings written above.
        m_phase.fetch_or(kAccepted);
        // Handed to the lock to run later instead of being called here, because it runs the user's
        // eventCb.
        lock().defer([this] { connectDone(); });
        return err;
    }

    mvbool connect(Err& err, const Headers* headers, const char* extraQuery) {
        const uint32_t phase = m_phase.load();
        if (phase & (kRequestStarted | kAwaitingAcceptance))
            return MV_SET_ERROR(err, ErrCode::kWrongState, nullptr);
        // One attempt per session: a second one would take a second connection use that the
        // abort never drops.
        if ((phase & kAccepted) || m_attempted)
            return MV_SET_ERROR(err, ErrCode::kWrongState, "The connection attempt already finished");
        {
            SessionLockGuard guard(lock());
            if (aborting()) return MV_SET_ERROR(err, ErrCode::kShuttingDown, nullptr);
        }
        if (!configure(m_downstream, err, m_info.requestTimeout, m_info.connectionTimeout)) return false;
        if (headers) {
            // Copied, so the caller's set is only read.
            if (!m_downstream.setHeaders(err, const_cast<Headers&>(*headers), true)) return false;
        }
        HttpClient::Callbacks cb;
        cb.responseCompletedCb = &PumpClientSide::downstreamCompleted;
        cb.responseErrorCb = &PumpClientSide::downstreamFailed;
        cb.responseProgressCb = &PumpClientSide::downstreamProgress;
        cb.connectionInfoCb = &PumpClientSide::downstreamConnectionInfo;
        Err ignored;
        m_downstream.setCallbacks(ignored, cb, this);
        std::string path = std::string(m_info.endpoint.c_str()) + "downstream";
        // The leading question mark is optional: "?x=1" and "x=1" both end in "downstream?x=1",
        // while "" and "?" add nothing.
        if (extraQuery) {
            if (*extraQuery == '?') ++extraQuery;
            if (*extraQuery) path += std::string("?") + extraQuery;
        }
        // Set only after the settings were accepted, so a configuration error above leaves the
        // session free to try again.
        m_attempted = true;
        {
            SessionLockGuard guard(lock());
            // From here on an abort is posted to the sender instead of being carried out at once,
            // and carryOutAbort() drops the use taken below.
            m_connectionUse = true;
        }
        incrementUseCount();
        startSender();
        // Set before the request goes out, since a worker may call downstreamProgress before
        // request() returns, and that moves on to kAwaitingAcceptance only from this bit.
        m_phase.fetch_or(kRequestStarted);
        if (!m_downstream.request(err, path.c_str(), HttpClient::kGet, this, nullptr, nullptr)) {
            // The request was never made, so what was set up for it is undone here. m_attempted
            // stays set, and the sender goes on waiting until the destructor stops it.
            m_phase.fetch_and(~kRequestStarted);
            {
                SessionLockGuard guard(lock());
                m_connectionUse = false;
            }
            decrementUseCount();
            return false;
        }
        return true;
    }

    OneShotEvent& connectDoneEvent() const { return m_connectDone; }

private:
    // The settings every HTTP client of the session shares.
    bool configure(HttpClient& client, Err& err, const MvTimeval& requestTimeout,
                   const MvTimeval& connectionTimeout) {
        if (!client.setServer(err, m_info.serverHost.c_str(), m_info.serverPort, nullptr)) return false;
        // A timeout of zero counts as not given and leaves the client's own setting in place.
        if ((requestTimeout.tv_sec || requestTimeout.tv_usec) &&
            !client.setRequestTimeout(err, &requestTimeout))
            return false;
        if ((connectionTimeout.tv_sec || connectionTimeout.tv_usec) &&
            !client.setConnectionTimeout(err, &connectionTimeout))
            return false;
        if (m_info.sslConfig && !client.setSSLContext(err, m_info.sslConfig)) return false;
        if (!m_info.proxyHost.empty() &&
            !client.setProxyServer(err, m_info.proxyHost.c_str(), m_info.proxyPort))
            return false;
        return true;
    }

    // Connect done: eventCb kind 3, then the event; once per session.
    void connectDone() {
        // The first caller finds 0 and leaves the counter at 1. Later callers raise it to 2 or
        // more for a moment and take their own step back, so it never returns to 0. Acceptance, a
        // failed attempt and the abort all come here.
        if (m_connectDoneOnce.fetch_add(1) != 0) {
            m_connectDoneOnce.fetch_sub(1);
            return;
        }
        PumpEventInfo info;
        info.kind = 3;
        reportEvent(info);
        // Set after the callback, so whoever wakes from the event knows that eventCb has already
        // run.
        m_connectDone.set();
    }
    void deferImmediateAbort() {
        lock().defer([this] {
            connectDone();
            // The exchange lets only one of this path and carryOutAbort() call disconnectedCb.
            if (!m_disconnectedCalled.exchange(true) && callbacks().disconnectedCb)
                callbacks().disconnectedCb(this, 0, user());
            if (PumpSessionGroup* g = group()) leaveGroup(g, this);
        });
    }
    void endAttempt() {
        // The bits go first, so nobody woken by connectDone() finds the attempt still open. The
        // session itself is not aborted here and keeps its connection use.
        m_phase.fetch_and(~(kRequestStarted | kAwaitingAcceptance));
        connectDone();
    }

    // ---- the downstream, on an HTTP client worker

    static void downstreamProgress(const RequestInfo& info, void*, ResponseProgress& progress,
                                   Response* response) {
        auto* self = static_cast<PumpClientSide*>(info.userData);
        // The body of any other status is left in the response for downstreamCompleted to read as
        // text.
        if (!response || response->status != 200) return;
        // A server may refuse with a 200 (a busy one does): its body is the refusal's text, which
        // the completed answer reads, and no chunk stream.
        if (!self->m_streaming && !response->headers.find(kRefusalHeader).atEnd()) return;
        if (!self->m_streaming) {
            // Latched with the first data of an accepted 200 answer: the refusal header is looked
            // for only before it, and the phase moves on only once.
            self->m_streaming = true;
            if (self->m_phase.load() & kRequestStarted) {
                self->m_phase.fetch_and(~kRequestStarted);
                self->m_phase.fetch_or(kAwaitingAcceptance);
            }
        }
        Buffer bytes;
        response->getResponseData(bytes);
        const size_t n = bytes.getLength();
        // HTTP hands over pieces that need not end where chunks end, so the rest of a chunk stays
        // here until the next call.
        if (n) self->m_reader.received.append(static_cast<const char*>(bytes.pullup(n)), n);
        if (!self->readChunks()) {
            progress.abort = 1;
            SessionLock& l = self->lock();
            // doAbort() is entered with the session lock held and releases it itself, which is why
            // no unlock follows.
            l.lock();
            self->doAbort();
        }
    }

    // Takes whole chunks from the received bytes; false when the session failed on one.
    bool readChunks() {
        // One call may bring several chunks, so the loop goes on until what is left is not a whole
        // chunk.
        for (;;) {
            ChunkHeader header;
            Err err;
            switch (nextDownstreamChunk(err, m_reader, chunkSettings.maxChunkBytes, secretId, header)) {
                case DownstreamStep::NeedMore:
                    return true;
                case DownstreamStep::Failed:
                    return failDownstream(err);
                case DownstreamStep::Chunk:
                    break;
            }
            if (Networking::Debug::wantTrace(Networking::Debug::kClientPrints) &&
                Networking::Debug::wantTrace(Networking::Debug::kLibeventDebug))
                Networking::Debug::printClient("pump s=%llu downstream %s\n",
                                               static_cast<unsigned long long>(sessionId),
                                               header.describe().c_str());
            const auto* payload =
                reinterpret_cast<const uint8_t*>(m_reader.received.data()) + header.headerBytes();
            bool stop = false;
            lock().lock();
            const bool ok = processChunk(payload, header.payloadLength, stop);
            // Only after processChunk, because the payload pointer leads into the received bytes.
            // Header and payload go together, so the next chunk starts at the front.
            dropChunk(m_reader, header);
            if (stop) {
                doAbort();  // releases the lock
                // True although the session ends: a stop is no failure, and the abort detaches the
                // downstream itself.
                return true;
            }
            lock().unlock();
            // processChunk reports its own failures; failDownstream is for errors found before a
            // chunk gets that far.
            if (!ok) return false;
        }
    }
    bool failDownstream(const Err& err) {
        PumpErrorInfo info;
        info.reason = 5;
        info.error = err;
        reportFailure(info);
        return false;
    }

    bool isAborting() const {
        SessionLockGuard guard(lock());
        return aborting();
    }

    static void downstreamCompleted(const RequestInfo& info, void*, Response& response) {
        auto* self = static_cast<PumpClientSide*>(info.userData);
        // The session is already ending and its own abort reports the disconnect, so there is
        // nothing to add.
        if (self->isAborting()) return;
        const uint32_t phase = self->m_phase.load();
        if (phase & kAccepted) {
            // The server ended the stream: nothing more can come down.
            self->lock().lock();
            self->doAbort();
            return;
        }
        PumpErrorInfo report;
        report.flags = (phase & (kRequestStarted | kAwaitingAcceptance)) ? 1 : 0;
        std::string text;
        const bool refused = !response.headers.find(kRefusalHeader).atEnd();
        // A refusal header gives 4 whatever the status, a 503 without it gives 3. An answer whose
        // stream had begun, or a plain 200 that ended without an acceptance, gives 2.
        if (!self->m_streaming && (response.status != 200 || refused)) {
            report.reason = refused ? 4 : 3;
            Buffer body;
            response.getResponseData(body);
            const size_t n = body.getLength();
            // A body of 16384 bytes or more is left out altogether, not cut, so the text is then
            // empty.
            if (n && n < kMaxRefusalText) text.assign(static_cast<const char*>(body.pullup(n)), n);
        } else {
            report.reason = 2;
        }
        // Points into the local string, which has to outlive the report.
        report.text = text.c_str();
        self->reportFailure(report);
        self->endAttempt();
    }

    static void downstreamFailed(const RequestInfo& info, ResponseErrorInfo& error, void*) {
        auto* self = static_cast<PumpClientSide*>(info.userData);
        // The session's own detach ends the request too.
        if (self->isAborting()) return;
        const uint32_t phase = self->m_phase.load();
        const bool attempt = (phase & (kRequestStarted | kAwaitingAcceptance)) != 0;
        PumpErrorInfo report;
        report.reason = 1;
        report.httpErrorCode = error.code;
        report.osError = error.osError;
        report.flags = attempt ? 1 : 0;
        self->reportFailure(report);
        // A failed attempt only ends the attempt, with the error reported before connect done.
        // Once the session was accepted, losing the downstream ends the session.
        if (attempt) {
            self->endAttempt();
        } else {
            self->lock().lock();
            self->doAbort();
        }
    }

    static void downstreamConnectionInfo(HttpClient*, void* user, void*,
                                         const Networking::ConnectionInfo& info) {
        auto* self = static_cast<PumpClientSide*>(user);
        // Never cleared: from then on pipelined() is false and chunks go out on kept-alive
        // connections, one POST at a time on each.
        if (info.viaProxy) self->m_phase.fetch_or(kProxySeen);
    }

    // ---- the upstream, acknowledged on an HTTP client worker

    void upstreamFailed(const Err& err, int reason, const ResponseErrorInfo* error) {
        PumpErrorInfo report;
        report.reason = reason;
        report.error = err;
        if (error) {
            report.httpErrorCode = error->code;
            report.osError = error->osError;
        }
        reportError(report);
        lock().lock();
        doAbort();
    }
    // The user data of an upstream client: its session and slot.
    struct UpstreamSlot {
        // Each HTTP client keeps the address of its slot as user data, so the slots live in a
        // fixed array and never move.
        PumpClientSide* session = nullptr;
        int index = 0;
    };
    static PumpClientSide* sessionOf(void* userData) { return static_cast<UpstreamSlot*>(userData)->session; }

    static void upstreamCompleted(const RequestInfo& info, void* token, Response& response) {
        auto* self = sessionOf(info.userData);
        // sendChunks passed the chunk ID as the request's token, which tells answers apart when
        // several POSTs are under way on one connection.
        const auto cid = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(token));
        Buffer body;
        response.getResponseData(body);
        const size_t n = body.getLength();
        const char* text = n ? static_cast<const char*>(body.pullup(n)) : "";
        Err err;
        if (!readUpstreamAnswer(err, response.status, text, n, cid)) {
            self->upstreamFailed(err, 5, nullptr);
        } else if (!self->sentChunks().acknowledge(cid)) {
            MV_SET_ERROR(err, ErrCode::kProtocolError,
                         "Internal error, upstream POST for chunk %llu succeeded but was missing in-transit "
                         "record",
                         static_cast<unsigned long long>(cid));
            self->upstreamFailed(err, 5, nullptr);
        }
        // Pipelined: the connection takes the next POST at once.
        if (self->pipelined()) self->upstreamIdle(static_cast<UpstreamSlot*>(info.userData)->index);
    }
    // Kept-alive connections carry one POST at a time: a slot is free once its client is idle.
    static void upstreamIdleState(void* userData, int idle) {
        if (idle) sessionOf(userData)->upstreamIdle(static_cast<UpstreamSlot*>(userData)->index);
    }
    static void upstreamError(const RequestInfo& info, ResponseErrorInfo& error, void*) {
        auto* self = sessionOf(info.userData);
        // Kept queued rather than failed: the abort detaches the client.
        error.retry |= 1;
        if (self->isAborting()) return;
        Err err;
        MV_SET_ERROR(err, ErrCode::kProtocolError, "Upstream POST failed (HTTP client error %u)", error.code);
        self->upstreamFailed(err, 1, &error);
    }
    void upstreamIdle(int slot) {
        std::lock_guard<std::mutex> guard(m_senderLock);
        // Set to zero, not counted down: a kept-alive connection has at most one POST under way,
        // and with pipelining sendChunks does not look at this value.
        m_inFlight[slot] = 0;
        m_bits |= kWorkSend;
        m_wake.notify_one();
    }

    // ---- the sender thread

    void startSender() {
        std::lock_guard<std::mutex> guard(m_senderLock);
        if (m_senderRunning) return;
        m_senderRunning = true;
        // The new thread first waits for the sender lock held here, so m_sender is assigned before
        // its loop runs and onLastUse() can compare thread IDs.
        m_sender = std::thread([this] { senderLoop(); });
    }
    void stopSender() {
        {
            std::lock_guard<std::mutex> guard(m_senderLock);
            // The loop looks at this before a posted abort and before any work, so bits still
            // waiting are not served any more.
            m_stop = true;
            m_wake.notify_one();
        }
        if (m_sender.joinable()) m_sender.join();
    }

    static std::chrono::steady_clock::duration asDuration(const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    }

    // With the sender lock held: the earliest of the end-of-session deadline and the timers'.
    std::chrono::steady_clock::time_point nextDeadline() const {
        // The default time point means no deadline. With no end-of-session deadline and timers due
        // in 5 and 2 seconds, the first loop step takes 5 and the second replaces it with 2.
        std::chrono::steady_clock::time_point next = m_endDeadline;
        for (const TimedRecord& r : m_timers)
            if (next == std::chrono::steady_clock::time_point() || r.due < next) next = r.due;
        return next;
    }

    // With the sender lock held, which each call leaves for its time: the callbacks that are due.
    // Left at -1 seconds a record goes, else it is due again after what the callback set,
    // unless the callback changed the record itself.
    void fireDueTimers(std::unique_lock<std::mutex>& guard) {
        // The search starts afresh after every callback, because the records may have changed
        // while the lock was open.
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            auto it = std::find_if(m_timers.begin(), m_timers.end(),
                                   [&](const TimedRecord& r) { return r.due <= now; });
            if (it == m_timers.end()) return;
            // A copy, since installTimer may move or erase the record once the lock is left.
            const TimedRecord due = *it;
            guard.unlock();
            bool ended;
            {
                SessionLockGuard session(lock());
                ended = aborting();
            }
            // Preset so that a callback which leaves the value alone runs only once.
            timeval again{-1, 0};
            if (!ended) callbacks().userTimedCb(this, user(), &again, due.id);
            guard.lock();
            it = std::find_if(m_timers.begin(), m_timers.end(),
                              [&](const TimedRecord& r) { return r.id == due.id; });
            if (ended) {
                m_timers.clear();
                return;
            }
            // The callback, or another thread meanwhile, removed the record or set it anew, and
            // that decision stands: if installTimer raised the generation from 1 to 2, its new due
            // time is kept and the value in again is ignored.
            if (it == m_timers.end() || it->generation != due.generation) continue;
            if (again.tv_sec == -1)
                m_timers.erase(it);
            else
                it->due = std::chrono::steady_clock::now() + asDuration(again);
        }
    }

    void senderLoop() {
        std::unique_lock<std::mutex> guard(m_senderLock);
        for (;;) {
            const auto wakeUp = [&] { return m_stop || m_abortPosted || m_bits; };
            const auto deadline = nextDeadline();
            if (deadline != std::chrono::steady_clock::time_point()) {
                // False means that the deadline passed with no work waiting. Work that is waiting
                // goes first; the next round then finds the deadline in the past and comes here at
                // once.
                if (!m_wake.wait_until(guard, deadline, wakeUp)) {
                    if (m_endDeadline != std::chrono::steady_clock::time_point() &&
                        std::chrono::steady_clock::now() >= m_endDeadline) {
                        // Cleared so that it takes effect once; left in the past, it would make
                        // every later wait return immediately.
                        m_endDeadline = {};
                        // doAbort() leads to onStartOfAbort(), which takes the sender lock on this
                        // same thread and would block for good if it were still held. The abort it
                        // posts is picked up in the next round.
                        guard.unlock();
                        lock().lock();
                        doAbort();
                        guard.lock();
                        continue;
                    }
                    fireDueTimers(guard);
                    continue;
                }
            } else {
                m_wake.wait(guard, wakeUp);
            }
            if (m_stop) return;
            if (m_abortPosted) {
                m_abortPosted = false;
                // From here on signalWork() answers false, since no further round will serve its
                // bits.
                m_senderDone = true;
                guard.unlock();
                // The last statement touching the session: it may be destroyed by it.
                carryOutAbort();
                return;
            }
            const uint32_t bits = m_bits;
            // Taken and cleared under the lock, so a bit set while sendChunks() runs brings
            // another round.
            m_bits = 0;
            // With a delay of 0 no deadline is set, and the session then waits for the peer or for
            // an abort from elsewhere.
            if ((bits & kWorkEndOfSession) && endOfSessionDelaySeconds)
                m_endDeadline =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(endOfSessionDelayMs());
            // sendChunks() takes both locks itself, one after the other, and makes HTTP requests.
            guard.unlock();
            if (bits & kWorkSend) sendChunks();
            guard.lock();
        }
    }

    bool pipelined() const { return m_info.allowPipelining && !(m_phase.load() & kProxySeen); }

    // Posts queued chunks while a connection can take one.
    void sendChunks() {
        for (;;) {
            if (!(m_phase.load() & kAccepted)) return;
            // Pipelining uses slot 0 alone and never counts it as busy. Otherwise the first slot
            // without a POST under way is taken.
            const int slots = pipelined() ? 1 : m_info.upstreamConnections;
            int slot = -1;
            {
                std::lock_guard<std::mutex> guard(m_senderLock);
                for (int i = 0; i < slots && slot < 0; ++i)
                    if (pipelined() || m_inFlight[i] == 0) slot = i;
            }
            if (slot < 0) return;  // the next acknowledgement wakes the sender
            if (m_chunksAllowed.load() == 0) return;
            Buffer chunk;
            // Only the sender thread touches the counter, and it moves on only when a chunk was
            // really made, so the IDs run 1, 2, 3 without gaps.
            const uint64_t cid = m_nextChunkId;
            {
                SessionLockGuard guard(lock());
                if (aborting() || !prepareChunk(chunk, cid)) return;
                ++m_nextChunkId;
            }
            // Only a positive limit is counted down; -1 stays as it is and means no limit.
            if (m_chunksAllowed.load() > 0) --m_chunksAllowed;
            HttpClient* client = upstreamClient(slot);
            // upstreamClient() has already reported the failure and aborted the session.
            if (!client) return;
            {
                std::lock_guard<std::mutex> guard(m_senderLock);
                // Marked before the request is made: the answer may reach a worker before
                // request() returns, and marking afterwards would leave a free slot busy for good.
                ++m_inFlight[slot];
            }
            Err err;
            // The ID goes out in the path and in the chunk header, and comes back as the token:
            // session 7 and chunk 1 give a path ending in "upstream?s=7&cid=1".
            const std::string path = m_upstreamPrefix + std::to_string(cid);
            if (!client->request(err, path.c_str(), HttpClient::kPost,
                                 reinterpret_cast<void*>(uintptr_t(cid)), &chunk, nullptr)) {
                upstreamFailed(err, 6, nullptr);
                return;
            }
        }
    }

    HttpClient* upstreamClient(int slot) {
        // Clients are made when a slot is first used, by the sender thread alone, so the array
        // needs no lock.
        if (m_upstreams[slot]) return m_upstreams[slot];
        auto* client = new HttpClient;
        Err err;
        HttpClient::Callbacks cb;
        cb.responseCompletedCb = &PumpClientSide::upstreamCompleted;
        cb.responseErrorCb = &PumpClientSide::upstreamError;
        cb.idleStateCb = &PumpClientSide::upstreamIdleState;
        // Filled before the callbacks are set, as a worker may read the slot from the first
        // callback on.
        m_slots[slot].session = this;
        m_slots[slot].index = slot;
        if (!configure(*client, err, m_info.requestTimeout, m_info.requestTimeout) ||
            !client->setMode(err, pipelined() ? HttpClient::kPipelinedMode : HttpClient::kKeepAliveMode) ||
            !client->setCallbacks(err, cb, &m_slots[slot])) {
            delete client;
            upstreamFailed(err, 6, nullptr);
            return nullptr;
        }
        // Stored only when fully configured, so a client found in the array is ready for use.
        m_upstreams[slot] = client;
        return client;
    }

    // On the sender thread: every HTTP client is detached, then the session lets go.
    void carryOutAbort() {
        {
            std::lock_guard<std::mutex> guard(m_senderLock);
            m_timers.clear();
        }
        // Wakes those who wait for an attempt that will now never finish; it does nothing if
        // connect done was already told.
        connectDone();
        // Neither lock is held while the clients are taken down, because their callbacks on the
        // workers take both.
        m_downstream.disconnect();
        for (HttpClient*& c : m_upstreams) {
            delete c;
            c = nullptr;
        }
        if (!m_disconnectedCalled.exchange(true) && callbacks().disconnectedCb)
            callbacks().disconnectedCb(this, 0, user());
        PumpSessionGroup* g;
        {
            SessionLockGuard guard(lock());
            // The group is read under the lock but left outside it.
            g = group();
            m_connectionUse = false;
        }
        if (g) leaveGroup(g, this);
        decrementUseCount();  // the connection use
        // May be the last use: onLastUse() then runs on this very thread, detaches it and deletes
        // the session, so nothing here may touch a member afterwards.
        decrementUseCount();  // the posted abort's use
    }

    PumpConnectInfo m_info;
    HttpClient m_downstream;
    HttpClient* m_upstreams[kMaxUpstreamConnections] = {};
    UpstreamSlot m_slots[kMaxUpstreamConnections];
    // Busy from a POST until its client reports idle (kept-alive connections).
    int m_inFlight[kMaxUpstreamConnections] = {};
    mutable OneShotEvent m_connectDone;
    std::atomic<int> m_connectDoneOnce{0};
    std::atomic<uint32_t> m_phase{0};
    std::atomic<bool> m_disconnectedCalled{false};
    // Received downstream bytes not yet taken into chunks; on the downstream's worker.
    DownstreamReader m_reader;
    // Used by the downstream's callbacks only.
    bool m_streaming = false;
    std::string m_upstreamPrefix;
    uint64_t m_nextChunkId = 1;
    bool m_attempted = false;
    // Under the session lock.
    bool m_connectionUse = false;

    std::mutex m_senderLock;
    std::condition_variable m_wake;
    std::thread m_sender;
    bool m_senderRunning = false;
    bool m_senderDone = false;
    bool m_stop = false;
    bool m_abortPosted = false;
    uint32_t m_bits = 0;
    std::chrono::steady_clock::time_point m_endDeadline{};
    // -1 for no limit; changed by holdUpstream() from other threads while the sender counts it
    // down.
    std::atomic<int> m_chunksAllowed{-1};
    // Timed callbacks, under the sender lock; a change of a record counts a generation.
    struct TimedRecord {
        void* id;
        std::chrono::steady_clock::time_point due;
        uint32_t generation;
    };
    std::vector<TimedRecord> m_timers;
};

void holdClientUpstreamForTesting(PumpSession* client, int chunks) {
    // The cast is unchecked, so the session must come from NewClientSide.
    static_cast<PumpClientSide*>(client)->holdUpstream(chunks);
}

int clientUpstreamChunksLeftForTesting(PumpSession* client) {
    return static_cast<PumpClientSide*>(client)->chunksLeft();
}

mvbool PumpSession::NewClientSide(Err& err, const PumpConnectInfo& info, const PumpCallbacks* callbacks,
                                  void* user, PumpSessionRef& cliToServer, void* ext) {
    // An error that is already there is kept, and nothing is done.
    if (err.isError()) return false;
    if (!callbacks) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "callbacks cannot be null");
    if (ext)
        return MV_SET_ERROR(err, ErrCode::kSizeMismatch,
                            "ext is expected to be nullptr, it is reserved for future versions");
    // Only an empty reference is filled, so a session the caller still holds is never replaced.
    if (cliToServer) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "cliToServer is already in use");
    // A caller built with another layout of the structure is turned away before any other field of
    // it is read.
    if (info.structSize != 80)
        return MV_SET_ERROR(err, ErrCode::kSizeMismatch, "sizeof(info) passed %d, expected %d",
                            int(info.structSize), 80);
    if (!callbacks->messageFactory)
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument,
                            "messageFactory callback cannot be null for non-local pumps");
    if (info.serverHost.empty() || info.serverPort == -1)
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "serverHost and serverPort must be filled in");
    // A separate Err, so that only the rule's text is taken over and the code is the same as for
    // the other bad arguments.
    Err rule;
    if (!validatePumpEndpointPath(rule, info.endpoint.c_str()))
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "%s", rule.getErrMsg());
    // The upper limit is the size of the session's fixed client, slot and in-flight arrays, which
    // are indexed without a further check.
    if (info.upstreamConnections < 1 || info.upstreamConnections > int32_t(kMaxUpstreamConnections))
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument,
                            "incorrect upstream connections count: must be between 1 and %d",
                            int(kMaxUpstreamConnections));
    // Nothing is sent yet: the session keeps its own copy of info, and the thread and the request
    // start with connectToServer.
    cliToServer = PumpSessionRef(new PumpClientSide(info, callbacks, user));
    return true;
}

mvbool PumpSession::connectToServer(Err& err, const Headers* headers, const char* extraQuery) {
    if (err.isError()) return false;
    // The call exists on every PumpSession, but only this kind can connect; others get
    // kNotAllowed.
    auto* client = dynamic_cast<PumpClientSide*>(this);
    if (!client) return MV_SET_ERROR(err, ErrCode::kNotAllowed, nullptr);
    return client->connect(err, headers, extraQuery);
}

mvbool PumpSession::getConnectDoneEventObject(Err& err, OneShotEvent& event) const {
    if (err.isError()) return false;
    const auto* client = dynamic_cast<const PumpClientSide*>(this);
    if (!client)
        return MV_SET_ERROR(err, ErrCode::kNotAllowed,
                            "Only regular client-side pumps have a connectDone event");
    // The caller's event becomes a reference to the session's own, so it is set when the session's
    // is.
    event.setReferenceOf(client->connectDoneEvent());
    return true;
}

mvbool PumpSession::waitConnectDone() const {
    const auto* client = dynamic_cast<const PumpClientSide*>(this);
    if (!client) return false;
    // The event is set after an acceptance, a failed attempt or an abort, so a return from here
    // alone does not say that the server accepted.
    return client->connectDoneEvent().wait();
}

}  // namespace Morvek
