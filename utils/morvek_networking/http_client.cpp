// The HTTP client: configuration on the caller's thread, and the connection engine that runs
// on the client's worker (queue, connect with retries, TLS with the peer checked, keep-alive,
// pipelining, redirects, progress and the reporting of failures).
#include "utils/morvek_networking/include/morvek_networking/http_client.h"

#include <arpa/inet.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/bufferevent_ssl.h>
#include <event2/event.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <strings.h>

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/text_escape.h"
#include "platform/os/win_errors.h"
#include "utils/morvek_networking/include/morvek_networking/debug.h"
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"
#include "utils/morvek_networking/include/morvek_networking/oneshotevent.h"
#include "utils/morvek_networking/include/morvek_networking/ssl.h"
#include "utils/morvek_networking/include/morvek_networking_private/client_workers_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/http_client_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/utils_private.h"

namespace Morvek::Networking {

namespace {

// Counts records allocated on the heap. The record embedded in HttpClientState is left out, so a
// client with one request at a time adds nothing here.
std::atomic<int64_t> g_requestRecords{0};
// Body bytes held in responses: onResponseBody adds them, and discardResponse or getResponseData
// takes them off again.
std::atomic<int64_t> g_bufferedBytes{0};
// Raised once connect() has started a connection attempt and lowered in releaseConnection(), so
// attempts still under way are included.
std::atomic<int64_t> g_connections{0};
std::atomic<int64_t> g_lookups{0};
// libevent reports a failed connect through errno; creation is serialised so that the error
// read belongs to this connect.
std::mutex g_connectLock;

// Drops the response being read, its body's bytes no longer buffered.
void discardResponse(Response*& response) {
    if (!response) return;
    // Subtracted before the delete, while the length can still be read. Bytes already handed out
    // through getResponseData were taken off there and are no longer in body.
    g_bufferedBytes.fetch_sub(int64_t(response->body.getLength()));
    delete response;
    response = nullptr;
}

// Deferred-work flags.
constexpr uint16_t kWorkProcess = 0x1;
// Makes doWork call connect() directly when there is no bufferevent, where kWorkProcess goes
// through the checks in process().
constexpr uint16_t kWorkReconnect = 0x2;
constexpr uint16_t kWorkFinished = 0x4;

// Connection flags.
constexpr uint32_t kWriting = 0x1;
// Set when a server is chosen or a redirect is followed, cleared by the first
// reportConnectionInfo(). It is not among the flags releaseConnection() clears, so reconnecting to
// the same server gives no second report.
constexpr uint32_t kInfoPending = 0x2;
constexpr uint32_t kReleasing = 0x4;
// The connection cannot be used after the current response, because the server announced a close
// or the client is not in keep-alive mode.
constexpr uint32_t kServerClose = 0x8;
// The last response is complete and the connection waits for the peer to close it, or for
// delayedCloseTimer. Until then the client neither turns idle nor writes another request.
constexpr uint32_t kDelayedClose = 0x10;
constexpr uint32_t kFullyWritten = 0x20;
// The retry timer is running, or has just fired. It stops process() from connecting early and
// tells connect() to keep the current retryCount.
constexpr uint32_t kRetryScheduled = 0x40;

// Request flags.
constexpr uint32_t kSilent = 0x1;
// The request has been put into the output buffer. Clearing the flag is how a request is queued to
// be written again, after a redirect or on a new connection.
constexpr uint32_t kSent = 0x2;
// With kReported, this marks a request whose outcome has been told. The completion and error paths
// test both flags, so that a request does not get a second final callback.
constexpr uint32_t kCompleted = 0x2000;
constexpr uint32_t kReported = 0x4000;

// Busy flags.
constexpr uint32_t kDisconnecting = 0x1;
// Like kDisconnecting, it makes connect() return at once, so that callbacks run during the
// teardown cannot open a new connection.
constexpr uint32_t kDestroying = 0x2;

// Names whose values are credentials: kept only on redirects to the same origin.
bool isCredentialHeader(const char* name) {
    return kxos::asciiCaseCompare(name, "Authorization") == 0 ||
           kxos::asciiCaseCompare(name, "Proxy-Authorization") == 0 ||
           kxos::asciiCaseCompare(name, "Cookie") == 0;
}

// A request head as traces show it: the values of credential headers are masked.
std::string maskedForTrace(const std::string& head) {
    std::string out;
    for (size_t start = 0; start < head.size();) {
        size_t end = head.find("\r\n", start);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(start, end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos && isCredentialHeader(line.substr(0, colon).c_str()))
            out += line.substr(0, colon) + ": ***";
        else
            out += line;
        if (end < head.size()) out += "\n";
        start = end + 2;
    }
    return out;
}

// Unset, empty or non-numeric values count as no, because atoi gives 0 for them.
bool noIPv6Wanted() {
    const char* value = std::getenv("ZELK_MORVEK_NETWORKING_NO_IPV6");
    return value && std::atoi(value) != 0;
}

// Resolves a name for setServer, setProxyServer and followRedirect. The addresses come back as the
// return value, so the calling thread waits, and for a redirect that is the client's worker.
IPs lookUp(Err& err, const char* host) {
    std::string name = host;
    // Takes the brackets off an IPv6 literal as written in a URL: "[::1]" becomes "::1".
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    unsigned flags = 0;
    // A double colon can only stand in an IPv6 literal, so this test comes before the environment
    // setting: a literal is still looked up as IPv6 when IPv6 is otherwise unwanted.
    if (name.find("::") != std::string::npos)
        flags = NetworkingContext::kLookupIPv6Only;
    else if (noIPv6Wanted())
        flags = NetworkingContext::kLookupIPv4Only;
    g_lookups.fetch_add(1);
    return getMorvekNetworkingContext()->DNSLookup(err, name.c_str(), flags);
}

// Sorts a Winsock-style error number into a reason for ResponseError. Errors other than refused
// and aborted fall under the general TCP reason.
uint32_t reasonOfSocketError(int32_t osError) {
    if (osError == kxos::kWsaEconnrefused) return ResponseError::kRefused;
    if (osError == kxos::kWsaEconnaborted) return ResponseError::kAborted;
    return ResponseError::kTcp;
}

// Gives the last socket error as its Winsock number, or -1 when errno holds nothing. It must run
// before other calls can overwrite errno.
int32_t currentSocketError() {
    const int e = EVUTIL_SOCKET_ERROR();
    return e ? kxos::winSocketErrorFromErrno(e) : -1;
}

// Guards the list below. wakePoolWaiters() takes it itself, while addPoolWaiter() and
// removePoolWaiter() rely on the caller holding it through lockPoolWaiters().
std::mutex g_poolWaiterLock;
PoolWaiter* g_poolWaiters = nullptr;
// Called from becomeIdle() after the idle bit is set, so that a woken waiter finds the client
// available. A waiter can name several candidate clients, and its event is set if this client is
// among them.
void wakePoolWaiters(HttpClient* client) {
    std::lock_guard<std::mutex> guard(g_poolWaiterLock);
    for (PoolWaiter* w = g_poolWaiters; w; w = w->next)
        for (int i = 0; i < w->count; ++i)
            if (w->candidates[i] == client) w->event->set();
}

bool isIPLiteral(const char* host) {
    in6_addr six;
    in_addr four;
    return inet_pton(AF_INET, host, &four) == 1 || inet_pton(AF_INET6, host, &six) == 1;
}

// The worker changes the connection and idle bits from its thread at any time: the owner's
// reads and changes of the flags are atomic too, so that neither side loses the other's bits.
uint32_t loadFlags(const uint32_t& flags) {
    // std::atomic_ref needs a non-const object in C++20, hence the cast. The value is only read.
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(flags)).load();
}

// Clears first and sets second, so a bit named in both ends up set. setExtraFlags() uses this: the
// mask is cleared and the wanted bits are put back in the same exchange. When another thread
// changes the word in between, the exchange fails, v is reloaded and the new value is worked out
// again.
void changeFlags(uint32_t& flags, uint32_t set, uint32_t clear) {
    std::atomic_ref<uint32_t> f(flags);
    uint32_t v = f.load();
    while (!f.compare_exchange_weak(v, (v & ~clear) | set)) {
    }
}

}  // namespace

// One queued request, linked into the list from queueHead to queueTail. The engine answers
// requests strictly from the head, so a response always belongs to the first record.
struct HttpClientRequest {
    HttpClientRequest* next = nullptr;
    HttpClientRequest* previous = nullptr;
    uint32_t flags = 0;
    ReqTokenGeneralType* token = nullptr;
    std::string path;
    // Name and value pairs as the request carries them.
    std::vector<std::pair<std::string, std::string>> headers;
    HttpClient* owner = nullptr;
    ReqIDGeneralType id = 0;
    uint32_t methodWord = 0;
    uint32_t httpMethod = 0;
    // Kept whole for a repeat after a redirect: the bytes go out by reference.
    Buffer body;
    // Redirects already followed for this request. followRedirect() gives up at
    // HttpClient::kMaxRedirects, which ends redirect loops.
    int redirects = 0;
    // True for the record inside HttpClientState, which must be cleared for reuse and not deleted.
    bool embedded = false;

    // Prepares the embedded record for its next request. owner and embedded stay, since they
    // describe the record itself, and the links are left to the queue code.
    void clear() {
        flags = 0;
        token = nullptr;
        path.clear();
        headers.clear();
        id = 0;
        methodWord = httpMethod = 0;
        body.freeBuffer();
        redirects = 0;
    }
};

// A thread waiting for one request or, when all is set, for the whole client to turn idle. The
// event belongs to the waiting side and must outlive this entry.
struct Waiter {
    bool all;
    ReqIDGeneralType id;
    OneShotEvent* event;
};

// The engine's state behind one HttpClient. The queue, the connection and the parser are worked on
// from the worker thread. Owner calls reach them as commands through runCommand(), libevent
// through the static callbacks, and parsed data through the ResponseSink methods. Members that the
// owner's thread also reads while the worker runs, such as worker, busy and workerGone, are
// atomic.
struct HttpClientState final : WorkerLoadSource, ResponseSink {
    explicit HttpClientState(HttpClient* client)
        : owner(client),
          progressTimer(progressFired, this),
          delayedCloseTimer(delayedCloseFired, this),
          retryTimer(retryFired, this),
          work(doWork, this) {
        embedded.embedded = true;
        embedded.owner = client;
    }

    int32_t pendingRequests() const override { return pending.load(); }
    void workerStopped() override;

    bool onResponseHeaders(int status, Headers& headers) override;
    bool onResponseBody(const uint8_t* data, size_t length) override;
    bool onResponseComplete() override;

    static void progressFired(TimerHolder* holder);
    static void delayedCloseFired(TimerHolder* holder);
    static void retryFired(TimerHolder* holder);
    static void doWork(uint16_t flags, void* owner);
    static void readCb(bufferevent* bev, void* self);
    static void writeCb(bufferevent* bev, void* self);
    static void eventCb(bufferevent* bev, short what, void* self);
    static void runCommand(WorkerCommand* command);

    // The engine, on the worker.
    int32_t submit(const struct SubmitArgs& args);
    void process(Err* err);
    void connect(Err* err);
    void writeRequest(HttpClientRequest* record);
    void releaseConnection();
    void abort(bool notify);
    void becomeIdle();
    void removeHead();
    void moveHeadToTail();
    void report(uint32_t code, int32_t osError, bool consultRetry);
    void reportConnectionInfo();
    void onConnected();
    void onReadable();
    void onClosedByPeer();
    bool followRedirect(Response& response);
    void deliverProgress(bool fromTimer);
    void releaseWaiters(bool allOnly, ReqIDGeneralType id);
    void detachFromWorker();
    RequestInfo infoOf(const HttpClientRequest* record) const {
        RequestInfo info;
        info.client = owner;
        info.id = record ? record->id : 0;
        info.userData = userData;
        return info;
    }
    HttpClientRequest* head() const { return queueHead; }
    uint32_t clientFlags() const { return loadFlags(owner->m_flags); }
    void setClientFlags(uint32_t set, uint32_t clear) { changeFlags(owner->m_flags, set, clear); }
    bool tlsWanted();
    bool connectionIsTls() const { return bev && usingTls; }
    event_base* base() const {
        HttpClientWorkerThread* w = worker;
        return w ? w->eventBase() : nullptr;
    }

    HttpClient* owner;
    uint32_t connFlags = kInfoPending;
    // Number of records in the queue. Atomic so that pendingRequests() can be read from another
    // thread.
    std::atomic<int32_t> pending{0};
    // Holds kDisconnecting or kDestroying while such a command is under way. takeBusy() waits for
    // both to clear before it sets its own, so the two do not overlap.
    std::atomic<uint32_t> busy{0};
    std::mutex lock;
    std::vector<Waiter> waiters;
    // Zero in both parts means no request time-out.
    MvTimeval requestTimeout{0, 0};
    // Negative seconds mean unset. connect() then falls back to the request time-out.
    MvTimeval connectionTimeout{-1, -1};
    HttpClient::Callbacks callbacks;
    void* userData = nullptr;
    TimerHolder progressTimer;
    TimerHolder delayedCloseTimer;
    TimerHolder retryTimer;
    Headers defaultHeaders;
    // What is known about a server that may speak TLS or plain HTTP: 0 undecided, 3 TLS being
    // tried, 2 TLS confirmed by a response, 1 plain after the TLS attempt failed. abort() and a
    // followed redirect set it back to 0.
    uint32_t probeState = 0;
    // Number of the current connection attempt, starting at 1, or -1 once a connection stands.
    // retryFired() ignores a timer that goes off while it is negative.
    int32_t retryCount = -1;
    HttpClientRequest* queueHead = nullptr;
    HttpClientRequest* queueTail = nullptr;
    // Serves a request that arrives at an empty queue, which saves an allocation in the common
    // case. It is free whenever the queue is empty, and submit() depends on that.
    HttpClientRequest embedded;
    // Read by the owner's thread: the worker clears it last when it stops, so that an owner who
    // sees it null may free the client.
    std::atomic<HttpClientWorkerThread*> worker{nullptr};
    DoWorkEvent work;
    bufferevent* bev = nullptr;
    // Borrowed once the bufferevent exists: BEV_OPT_CLOSE_ON_FREE makes bufferevent_free() release
    // it, so it must not be freed separately.
    SSL* ssl = nullptr;
    bool usingTls = false;
    ResponseParser parser;
    // The last response had a Via header, which reportConnectionInfo() counts as a proxy on the
    // way even when none is configured.
    bool viaHeader = false;
    // The worker stopped while the client was attached: requests are refused from then on.
    std::atomic<bool> workerGone{false};
};

// Lives on the stack of HttpClient::request() while the worker carries out the command, so
// submit() copies or moves what it needs and keeps no pointer to the struct.
struct SubmitArgs {
    const char* path;
    uint32_t methodWord;
    uint32_t httpMethod;
    ReqTokenGeneralType* token;
    Buffer* body;
    ReqIDGeneralType* id;
};

struct HttpClientAccess {
    static HttpClientState* state(HttpClient* c) { return c->m_state; }
    static Response*& response(HttpClient* c) { return c->m_response; }
};

// ---------------------------------------------------------------- commands

namespace {

struct WaitArgs {
    bool all;
    ReqIDGeneralType id;
    OneShotEvent* event;
};

}  // namespace

// Entry point for the owner's commands. The worker calls it with the state as target, so the cases
// may touch the queue and the connection without a lock.
void HttpClientState::runCommand(WorkerCommand* command) {
    auto* s = static_cast<HttpClientState*>(command->target);
    switch (command->kind) {
        case kSubmitRequest:
            command->result = s->submit(*static_cast<SubmitArgs*>(command->data));
            break;
        case kDisconnectClient:
            // Runs while kDisconnecting is still set, so that connect() refuses to open a
            // connection on behalf of a callback. The bit is cleared last, which lets the next
            // disconnect or destroy pass takeBusy().
            s->abort(true);
            s->progressTimer.cancel();
            s->delayedCloseTimer.cancel();
            s->retryTimer.cancel();
            s->busy.fetch_and(~kDisconnecting);
            break;
        case kDestroyClient:
            s->abort(true);
            // Needs to come after abort(), because removeHead() turns the client idle only while
            // worker is still set.
            s->detachFromWorker();
            s->busy.fetch_and(~kDestroying);
            break;
        case kWaitForCompletion: {
            auto* w = static_cast<WaitArgs*>(command->data);
            // The queue is searched here, on the thread that also removes requests, so a request
            // cannot finish between the search and the registration. An id that is unknown or
            // already finished sets the event at once, as does a wait for all on an empty queue.
            bool queued = false;
            for (HttpClientRequest* r = s->queueHead; r; r = r->next)
                if (r->id == w->id) queued = true;
            if ((w->all && !s->queueHead) || (!w->all && !queued))
                w->event->set();
            else
                s->waiters.push_back({w->all, w->id, w->event});
            break;
        }
        default:
            break;
    }
}

namespace {

// Fills command for the worker to carry out on the client's state through runCommand.
void aimAtClient(WorkerCommand& command, HttpClientState* s, int32_t kind, void* data = nullptr) {
    command.kind = kind;
    command.target = s;
    command.data = data;
    command.probe = HttpClientState::runCommand;
}

}  // namespace

// Undoes what submit() and request() set up: timers, the work event and the attachment to the
// worker. worker is cleared last, after which the destructor may free the state.
void HttpClientState::detachFromWorker() {
    progressTimer.release();
    delayedCloseTimer.release();
    retryTimer.release();
    work.unbind();
    if (HttpClientWorkerThread* attached = worker) {
        // The worker's client list is changed under its command lock, as in submit().
        attached->commandLock().enter();
        attached->detachClient(this);
        attached->commandLock().leave();
    }
    worker = nullptr;
}

void HttpClientState::workerStopped() {
    // The worker's loop has ended: its event base still exists but will not run again.
    discardResponse(HttpClientAccess::response(owner));
    // Requests still queued leave through removeHead() without an error callback; at most
    // requestRemovedCb tells of them.
    releaseConnection();
    progressTimer.release();
    delayedCloseTimer.release();
    retryTimer.release();
    while (queueHead) removeHead();
    // Waiters not already released by removeHead() or becomeIdle() are woken here, as nothing will
    // complete for them later.
    for (Waiter& w : waiters) w.event->set();
    waiters.clear();
    work.close();
    work.unregister();
    // request() tests this flag and answers kShuttingDown, instead of choosing another worker when
    // it finds worker null.
    workerGone = true;
    setClientFlags(HttpClient::kIdle, 0);
    worker = nullptr;
}

// ---------------------------------------------------------------- the engine

bool HttpClientState::tlsWanted() {
    ClientSSLConfiguration* tls = owner->m_tls;
    if (!tls) return false;
    const uint32_t options = tls->getOptions();
    // The order gives the precedence: plain wins over forced TLS, which wins over probing. Without
    // a configuration or one of these options the connection is plain.
    if (options & ClientSSLConfiguration::kRemotePlain) return false;
    if (options & ClientSSLConfiguration::kRemoteTLS) return true;
    if (options & ClientSSLConfiguration::kRemoteTLSOrPlain) {
        // The first attempt moves the probe from 0 to 3 and tries TLS. eventCb() turns 3 into 1
        // when that fails, and the next call then answers false.
        if (probeState == 0) probeState = 3;
        return probeState != 1;
    }
    return false;
}

// Queues one request and starts it. A result other than 0 means that the request was not taken,
// and request() turns the code into the caller's error.
int32_t HttpClientState::submit(const SubmitArgs& args) {
    HttpClientWorkerThread* w = worker;
    if (!w || !w->isRunning()) return ErrCode::kShuttingDown;
    if (clientWorkerCount() == 0) return ErrCode::kNotReady;
    const uint32_t f = clientFlags();
    // Without pipelining, a request is taken only by an idle client. Only a pipelined client lets
    // requests line up behind one that is running.
    if (!(f & HttpClient::kIdle) && !(f & HttpClient::kPipelined)) return ErrCode::kWrongState;
    HttpClientRequest* record = nullptr;
    if (!queueHead) {
        embedded.clear();
        record = &embedded;
    } else {
        record = new HttpClientRequest;
        record->owner = owner;
        g_requestRecords.fetch_add(1);
    }
    linkAtTail(queueHead, queueTail, record, &HttpClientRequest::previous);
    // Raised with the link and lowered in removeHead(), so that it matches the queue length.
    pending.fetch_add(1);
    record->token = args.token;
    record->methodWord = args.methodWord;
    record->httpMethod = args.httpMethod;
    record->path = args.path;
    bool haveHost = false;
    bool haveAgent = false;
    // The default headers are copied into the record, so a later setHeaders() does not change a
    // queued request, and a redirect can edit Host or drop credentials for this request alone.
    // Host and User-Agent are added only when the caller gave none.
    for (Headers::const_iterator it = defaultHeaders.enumerate(); !it.atEnd(); it.next()) {
        const char* name = it.keyName();
        if (!name) continue;
        if (kxos::asciiCaseCompare(name, "Host") == 0) haveHost = true;
        if (kxos::asciiCaseCompare(name, "User-Agent") == 0) haveAgent = true;
        record->headers.emplace_back(name, it.value());
    }
    if (!haveHost) record->headers.emplace_back("Host", owner->m_host ? owner->m_host : "");
    if (!haveAgent) record->headers.emplace_back("User-Agent", "MorvekNetworking");
    if (args.body) record->body.moveAssign(args.body);
    record->id = ReqIDGeneralType(getMorvekNetworkingContext()->nextRequestId());
    // Written before process() runs, so the id is in place before a callback can mention it.
    if (args.id) *args.id = record->id;
    // The first request ties the client to its worker. Later ones find the event bound and skip
    // this.
    if (!work.isBound()) {
        work.bind(*w->getEventLoopEngine());
        w->commandLock().enter();
        w->attachClient(this);
        w->commandLock().leave();
    }
    Err err;
    process(&err);
    // process() may already have removed the record, and a freed one must not be touched, so the
    // queue is searched for it first. It then leaves silently, because the caller learns of the
    // failure from the returned code.
    if (err.isError()) {
        // Only a connection that could not be made: the request leaves without callbacks.
        for (HttpClientRequest* r = queueHead; r; r = r->next)
            if (r == record) {
                record->flags |= kSilent;
                break;
            }
        if (queueHead == record) removeHead();
        return err.getCode();
    }
    return 0;
}

// Decides the next step from the present state and may be called at any time on the worker. With
// an empty queue the client turns idle, without a connection it connects, and otherwise it writes
// one unsent request. submit() passes err to learn of a failed connect; the other callers pass
// null and the head request is dropped instead.
void HttpClientState::process(Err* err) {
    if (!worker) return;
    if (!queueHead) {
        if (clientFlags() & HttpClient::kIdle) return;
        progressTimer.cancel();
        if (!(connFlags & kDelayedClose)) becomeIdle();
        return;
    }
    // The old connection is about to close. Its release signals kWorkProcess, and the queue goes
    // on over a new one.
    if ((connFlags & kDelayedClose) && bev) return;
    HttpClientRequest* record = queueHead;
    const uint32_t f = clientFlags();
    if (record->flags & kSent) {
        // With the head already sent, another request may follow only if the previous one has left
        // the output buffer, the client is pipelined and no TLS probe is open. During a probe a
        // single request is at stake, so falling back to plain has just that one to repeat.
        if ((bev && (connFlags & kWriting)) || !(f & HttpClient::kPipelined) || probeState == 3) return;
    }
    if (f & HttpClient::kPipelined) {
        while (record && (record->flags & kSent)) record = record->next;
        if (!record) return;
    }
    // Either the connect is still under way and onConnected() will call again, or the retry timer
    // will start the next attempt.
    if ((bev && !(f & HttpClient::kConnected)) || (!bev && (connFlags & kRetryScheduled))) return;
    // The client leaves the idle state before the connect or the write, so idleStateCb reports 0
    // ahead of the request's other callbacks.
    if (f & HttpClient::kIdle) {
        setClientFlags(0, HttpClient::kIdle);
        if (callbacks.idleStateCb) callbacks.idleStateCb(userData, 0);
    }
    // The request is not written here. It goes out when onConnected() calls process() again.
    if (!bev) {
        Err local;
        connect(err ? err : &local);
        if (err && err->isError()) return;
        if (local.isError() && queueHead) {
            queueHead->flags |= kSilent;
            removeHead();
        }
        return;
    }
    writeRequest(record);
}

// Builds the head and puts it, with a POST body, into the output buffer. It needs an open
// connection, which process() has checked.
void HttpClientState::writeRequest(HttpClientRequest* record) {
    const uint32_t f = clientFlags();
    std::string text = record->httpMethod == HttpClient::kPost ? "POST " : "GET ";
    if (owner->m_proxyPort >= 0 && owner->m_host) {
        char target[64];
        std::snprintf(target, sizeof target, ":%d", owner->m_port);
        text += "http://";
        text += owner->m_host;
        text += target;
    }
    text += record->path;
    text += " HTTP/1.1\r\n";
    bool haveLength = false;
    for (const auto& [name, value] : record->headers) {
        if (kxos::asciiCaseCompare(name.c_str(), "Content-Length") == 0) haveLength = true;
        // A Connection header from the caller is left out, because the client's mode decides it
        // below and the two could contradict each other.
        if (kxos::asciiCaseCompare(name.c_str(), "Connection") == 0) continue;
        text += name + ": " + value + "\r\n";
    }
    text += (f & HttpClient::kKeepAlive) ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    const size_t bodyLength = record->httpMethod == HttpClient::kPost ? record->body.getLength() : 0;
    if (record->httpMethod == HttpClient::kPost && !haveLength)
        text += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
    text += "\r\n";
    // Request heads are traced in the library's debug mode only, credential values masked.
    if (Debug::wantTrace(Debug::kClientPrints) && Debug::wantTrace(Debug::kLibeventDebug))
        Debug::printClient("%s", maskedForTrace(text).c_str());
    record->flags |= kSent;
    // kWriting stays set until writeCb() reports the output buffer as drained, which holds back
    // the next pipelined request.
    connFlags |= kWriting;
    connFlags &= ~kFullyWritten;
    evbuffer* output = bufferevent_get_output(bev);
    evbuffer_add(output, text.data(), text.size());
    if (bodyLength) evbuffer_add_buffer_reference(output, record->body.eventBuffer());
    if (callbacks.responseProgressCb && base()) {
        const timeval interval{callbacks.progressInterval.tv_sec, callbacks.progressInterval.tv_usec};
        progressTimer.arm(base(), interval);
    }
}

// Starts a connection to the server or its proxy and returns before it is established; eventCb()
// reports the outcome. err must not be null. Without an error bev is set, except when a disconnect
// or destroy is under way, in which case nothing happens.
void HttpClientState::connect(Err* err) {
    if (busy.load() & (kDisconnecting | kDestroying)) return;
    // A fresh connect begins at attempt 1. One started by retryFired() carries kRetryScheduled and
    // keeps the count, without which the retries would not end.
    if (!(connFlags & kRetryScheduled)) retryCount = 1;
    connFlags &= ~kRetryScheduled;
    IP address = owner->m_address;
    int port = owner->m_port;
    bool tls = false;
    if (owner->m_proxyPort >= 0) {
        address = owner->m_proxyAddress;
        port = owner->m_proxyPort;
    } else {
        tls = tlsWanted();
    }
    sockaddr_storage storage{};
    socklen_t length = 0;
    // The address decides the socket family, and the port goes into network byte order in both
    // cases.
    if (address.isV4()) {
        auto* sin = reinterpret_cast<sockaddr_in*>(&storage);
        sin->sin_family = AF_INET;
        std::memcpy(&sin->sin_addr, address.v4Octets(), 4);
        sin->sin_port = htons(uint16_t(port));
        length = sizeof(sockaddr_in);
    } else {
        auto* sin6 = reinterpret_cast<sockaddr_in6*>(&storage);
        sin6->sin6_family = AF_INET6;
        address.toNetworkBytes(reinterpret_cast<uint8_t*>(&sin6->sin6_addr));
        sin6->sin6_port = htons(uint16_t(port));
        length = sizeof(sockaddr_in6);
    }
    int32_t osError = 0;
    {
        std::lock_guard<std::mutex> guard(g_connectLock);
        if (tls) {
            ssl = SSL_new(owner->m_tls->getSSLContext());
            if (ssl && owner->m_host && *owner->m_host) {
                const char* host = owner->m_host;
                // Server name indication carries host names only, so an IP literal is not
                // announced. For the same reason the check below matches a literal against the
                // certificate's IP addresses and other hosts against its names.
                if (!isIPLiteral(host)) SSL_set_tlsext_host_name(ssl, host);
                if (owner->m_tls->getOptions() & ClientSSLConfiguration::kVerifyServer) {
                    // The certificate must name the host we asked for, not merely chain to a CA.
                    if (isIPLiteral(host))
                        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host);
                    else
                        SSL_set1_host(ssl, host);
                }
            }
            bev = ssl ? bufferevent_openssl_socket_new(base(), -1, ssl, BUFFEREVENT_SSL_CONNECTING,
                                                       BEV_OPT_CLOSE_ON_FREE)
                      : nullptr;
            // The SSL object is freed here only when no bufferevent took it over. Otherwise
            // bufferevent_free() does it.
            if (!bev && ssl) SSL_free(ssl);
            if (!bev) ssl = nullptr;
            // Many servers close the socket without the TLS close notification. With this setting
            // libevent reports that as an ordinary end of file, which onClosedByPeer() handles,
            // and not as an error.
            if (bev) bufferevent_openssl_set_allow_dirty_shutdown(bev, 1);
        } else {
            bev = bufferevent_socket_new(base(), -1, BEV_OPT_CLOSE_ON_FREE);
        }
        if (bev) {
            bufferevent_setcb(bev, readCb, writeCb, eventCb, this);
            bufferevent_enable(bev, EV_READ | EV_WRITE);
            // With a descriptor of -1 libevent creates the socket itself. A failure shown here is
            // immediate; a later one arrives through eventCb().
            if (bufferevent_socket_connect(bev, reinterpret_cast<sockaddr*>(&storage), int(length)) != 0) {
                osError = currentSocketError();
                bufferevent_free(bev);
                bev = nullptr;
                ssl = nullptr;
            }
        }
    }
    if (!bev) {
        if (osError == kxos::kWsaEacces)
            MV_SET_ERROR(*err, ErrCode::kRefusedByFirewall, "Connection refused, likely by a local firewall");
        else if (err->isOk())
            MV_SET_ERROR(*err, ErrCode::kConnectFailed, "%s", "");
        // bev is null here, so releaseConnection() only resets flags and g_connections, not yet
        // raised, stays unchanged. The request is still queued, and the caller has to remove it
        // once it sees the error.
        releaseConnection();
        becomeIdle();
        return;
    }
    g_connections.fetch_add(1);
    usingTls = tls;
    parser.reset();
    // The connection time-out comes first, then the request time-out, and -1 means none. A setting
    // of 2 seconds and 500000 microseconds gives 2500 ms and is split again into the same two
    // parts.
    int64_t ms = -1;
    if (connectionTimeout.tv_sec >= 0)
        ms = int64_t(connectionTimeout.tv_sec) * 1000 + connectionTimeout.tv_usec / 1000;
    else if (requestTimeout.tv_sec || requestTimeout.tv_usec)
        ms = int64_t(requestTimeout.tv_sec) * 1000 + requestTimeout.tv_usec / 1000;
    if (ms >= 0) {
        const timeval t{long(ms / 1000), long(ms % 1000) * 1000};
        bufferevent_set_timeouts(bev, &t, &t);
    }
    if (callbacks.responseProgressCb && queueHead) {
        const timeval interval{callbacks.progressInterval.tv_sec, callbacks.progressInterval.tv_usec};
        progressTimer.arm(base(), interval);
    }
}

// Closes the connection if there is one and clears its flags. The queue is left alone, so callers
// decide whether requests are repeated, reported or dropped.
void HttpClientState::releaseConnection() {
    connFlags |= kReleasing;
    if (bev) {
        // The callbacks are taken off before the free, so that none can run on a connection being
        // torn down.
        bufferevent_setcb(bev, nullptr, nullptr, nullptr, nullptr);
        bufferevent_free(bev);
        g_connections.fetch_sub(1);
    }
    bev = nullptr;
    ssl = nullptr;
    usingTls = false;
    // A new connection starts at a message boundary, and bytes of a half-read response must not
    // run into it.
    parser.reset();
    setClientFlags(0, HttpClient::kConnected);
    // kRetryScheduled is cleared as well, which is why eventCb() sets it only after calling this
    // method.
    connFlags &= ~(kWriting | kReleasing | kServerClose | kDelayedClose | kFullyWritten | kRetryScheduled);
    delayedCloseTimer.cancel();
}

// Wakes either those waiting for the whole client, ignoring id, or those waiting for one request.
void HttpClientState::releaseWaiters(bool allOnly, ReqIDGeneralType id) {
    for (size_t i = 0; i < waiters.size();) {
        const Waiter& w = waiters[i];
        if ((allOnly && w.all) || (!allOnly && !w.all && w.id == id)) {
            w.event->set();
            // The index stays where it is, since the next entry moves into this place.
            waiters.erase(waiters.begin() + long(i));
        } else {
            ++i;
        }
    }
}

// Takes the first request off the queue and tells the callback and the waiters. An empty queue is
// left as it is.
void HttpClientState::removeHead() {
    HttpClientRequest* record = queueHead;
    if (!record) return;
    queueHead = record->next;
    if (queueHead)
        queueHead->previous = nullptr;
    else
        queueTail = nullptr;
    pending.fetch_sub(1);
    // What the callback and the waiters need is copied first, because the record is freed or
    // cleared before they run.
    const ReqIDGeneralType id = record->id;
    const bool silent = record->flags & kSilent;
    ReqTokenGeneralType* token = record->token;
    const RequestInfo info = infoOf(record);
    if (record->embedded) {
        record->clear();
    } else {
        delete record;
        g_requestRecords.fetch_sub(1);
    }
    // The last argument is 0 while a connection still exists and 1 when there is none.
    if (!silent && callbacks.requestRemovedCb) callbacks.requestRemovedCb(info, token, bev ? 0 : 1);
    // Idle before the waiters learn of the removal, so that a waiter may queue the next request.
    if (!queueHead && worker) becomeIdle();
    releaseWaiters(false, id);
}

// Makes the head request unsent and sends it to the end of the line. A request alone in the queue
// keeps its place. The old record may be cleared on return, so callers must not go on using their
// pointer to it.
void HttpClientState::moveHeadToTail() {
    HttpClientRequest* record = queueHead;
    if (!record) return;
    record->flags &= ~kSent;
    if (!record->next) return;
    HttpClientRequest* moved = record;
    if (record->embedded) {
        // The embedded record stays first in memory only; a copy takes its place in the line.
        moved = new HttpClientRequest;
        g_requestRecords.fetch_add(1);
        moved->owner = owner;
        moved->flags = record->flags;
        moved->token = record->token;
        moved->path = record->path;
        moved->headers = record->headers;
        moved->id = record->id;
        moved->methodWord = record->methodWord;
        moved->httpMethod = record->httpMethod;
        // The body changes records too, so that a POST can be sent again from the copy.
        moved->body.moveAssign(&record->body);
        moved->redirects = record->redirects;
    }
    queueHead = record->next;
    queueHead->previous = nullptr;
    if (record->embedded) record->clear();
    linkAtTail(queueHead, queueTail, moved, &HttpClientRequest::previous);
}

// Marks the client idle and tells the owner, once per change, since an idle client returns at the
// top.
void HttpClientState::becomeIdle() {
    if (clientFlags() & HttpClient::kIdle) return;
    progressTimer.cancel();
    // The client must not look idle while its old connection awaits the close. The release of that
    // connection signals kWorkProcess or calls becomeIdle(), and the change takes place then.
    if (connFlags & kDelayedClose) return;
    // The bit is set before the pool, the callback and the waiters hear of it, so that they can
    // queue a request at once.
    setClientFlags(HttpClient::kIdle, 0);
    wakePoolWaiters(owner);
    if (callbacks.idleStateCb) callbacks.idleStateCb(userData, 1);
    releaseWaiters(true, 0);
}

// Drops the connection and the whole queue. With notify, requests that were sent but have had no
// outcome get kClientClosed; unsent ones leave through requestRemovedCb alone.
void HttpClientState::abort(bool notify) {
    discardResponse(HttpClientAccess::response(owner));
    if (bev) releaseConnection();
    progressTimer.cancel();
    while (HttpClientRequest* record = queueHead) {
        if (notify && (record->flags & kSent) && !(record->flags & (kCompleted | kReported)) &&
            callbacks.responseErrorCb) {
            // Marked before the callback runs, so that the outcome cannot be reported twice.
            record->flags |= kReported;
            ResponseErrorInfo error;
            error.code = ResponseError::kClientClosed;
            error.osError = 0;
            callbacks.responseErrorCb(infoOf(record), error, record->token);
        }
        removeHead();
    }
    // The remaining waiters are woken whatever they waited for, since the queue is now empty.
    for (Waiter& w : waiters) w.event->set();
    waiters.clear();
    probeState = 0;
    becomeIdle();
}

void HttpClientState::reportConnectionInfo() {
    // One report for a chosen server, on its first response or failure. Later responses return
    // here.
    if (!(connFlags & kInfoPending)) return;
    connFlags &= ~kInfoPending;
    if (!callbacks.connectionInfoCb) return;
    ConnectionInfo info;
    // Encrypted only for a connection that really runs TLS.
    info.encrypted = connectionIsTls() ? 1 : 0;
    info.viaProxy = (owner->m_proxyPort >= 0 || viaHeader) ? 1 : 0;
    callbacks.connectionInfoCb(owner, userData, queueHead ? queueHead->token : nullptr, info);
}

// Ends the connection after a failure of the head request. The error callback may set bit 0 of
// retry, and if consultRetry permits it, the request is made unsent and goes out on a new
// connection. Otherwise the remaining queue is aborted as well.
void HttpClientState::report(uint32_t code, int32_t osError, bool consultRetry) {
    HttpClientRequest* record = queueHead;
    if (record && callbacks.responseErrorCb && !(record->flags & kReported)) {
        ResponseErrorInfo error;
        error.code = code;
        error.osError = osError;
        callbacks.responseErrorCb(infoOf(record), error, record->token);
        if (consultRetry && (error.retry & 1)) {
            record->flags &= ~kSent;
            releaseConnection();
            work.signal(kWorkProcess);
            return;
        }
    }
    // Keeps abort() from giving this request a second error, kClientClosed, after the real one.
    if (record) record->flags |= kReported;
    releaseConnection();
    abort(true);
}

// Checks the peer, switches to the request time-out and only then sets kConnected. process()
// writes nothing before that flag is set, so no request head goes to a server whose certificate
// was refused.
void HttpClientState::onConnected() {
    if (usingTls && ssl) {
        ClientSSLConfiguration* tls = owner->m_tls;
        if (tls && (tls->getOptions() & ClientSSLConfiguration::kVerifyServer)) {
            X509* certificate = SSL_get1_peer_certificate(ssl);
            const long result = SSL_get_verify_result(ssl);
            // A missing certificate counts as refused, since OpenSSL's verify result alone is
            // X509_V_OK when the peer sent none. A self-signed certificate is left to the
            // configuration's own decision.
            bool accepted = certificate && result == X509_V_OK;
            if (certificate && result == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT)
                accepted = tls->verifySelfSignedCert(certificate);
            if (certificate) X509_free(certificate);
            if (!accepted) {
                Response*& response = HttpClientAccess::response(owner);
                delete response;
                response = nullptr;
                releaseConnection();
                abort(true);
                return;
            }
        }
    }
    retryCount = -1;
    // The connection time-out governed the attempt and is replaced now. Without a request
    // time-out, null pointers switch the time-outs off. If no connection time-out was set,
    // connect() already installed the request time-out.
    if (connectionTimeout.tv_sec >= 0) {
        if (requestTimeout.tv_sec || requestTimeout.tv_usec) {
            const timeval t{requestTimeout.tv_sec, requestTimeout.tv_usec};
            bufferevent_set_timeouts(bev, &t, &t);
        } else {
            bufferevent_set_timeouts(bev, nullptr, nullptr);
        }
    }
    setClientFlags(HttpClient::kConnected, 0);
    process(nullptr);
}

// Receives connects, closes, errors and time-outs from libevent. The order of the tests matters:
// success, an orderly close, a failed TLS probe, a failed connect and finally the failure of an
// open connection or a time-out.
void HttpClientState::eventCb(bufferevent*, short what, void* self) {
    auto* s = static_cast<HttpClientState*>(self);
    // Read before anything else, since the calls below could overwrite errno.
    const int32_t socketError = currentSocketError();
    s->connFlags &= ~kRetryScheduled;
    if (what & BEV_EVENT_CONNECTED) {
        s->onConnected();
        return;
    }
    const bool connected = s->clientFlags() & HttpClient::kConnected;
    const bool timeout = what & BEV_EVENT_TIMEOUT;
    if (what & BEV_EVENT_EOF && connected && !(what & BEV_EVENT_ERROR)) {
        s->onClosedByPeer();
        return;
    }
    // A TLS attempt against a plain server while probing: connect again without TLS.
    if (s->probeState == 3 && s->queueHead && !timeout) {
        // A time-out does not count as a sign of a plain server and falls through. State 1 makes
        // tlsWanted() answer false on the reconnect.
        s->releaseConnection();
        s->probeState = 1;
        if (s->queueHead) s->queueHead->flags &= ~kSent;
        s->work.signal(kWorkReconnect);
        return;
    }
    if (!connected && !timeout) {
        if (!s->queueHead) {
            s->releaseConnection();
            s->work.signal(kWorkProcess);
            return;
        }
        ++s->retryCount;
        // The count starts at 1 and is raised first, so the first failure gives 2 and a delay of
        // 30 ms, the second 3 and 430 ms, and the third gives 4 and is reported. That makes three
        // attempts in all.
        if (s->retryCount <= 3) {
            s->releaseConnection();
            int64_t delay = int64_t(s->retryCount) * 400 - 770;
            int64_t t = -1;
            if (s->connectionTimeout.tv_sec >= 0)
                t = int64_t(s->connectionTimeout.tv_sec) * 1000 + s->connectionTimeout.tv_usec / 1000;
            else if (s->requestTimeout.tv_sec || s->requestTimeout.tv_usec)
                t = int64_t(s->requestTimeout.tv_sec) * 1000 + s->requestTimeout.tv_usec / 1000;
            // Keeps the delay small against a short time-out. With t = 600 ms, t / 3 is 200: the
            // first delay of 30 stays, since 60 is not above 200, but for the second 860 is, so
            // 430 becomes 600 / 6 = 100 ms. The floor is 10 ms.
            if (t > 0 && t / 3 < 2 * delay) delay = std::max<int64_t>(t / 6, 10);
            s->retryTimer.armMilliseconds(s->base(), unsigned(delay));
            s->connFlags |= kRetryScheduled;
            return;
        }
        const int32_t os = socketError;
        const uint32_t code =
            ResponseError::kSocketError | ResponseError::kWhileConnecting | reasonOfSocketError(os);
        s->report(code, os, true);
        return;
    }
    // Failure of an open connection, or a time-out at any point.
    s->setClientFlags(0, HttpClient::kConnected);
    // An idle keep-alive connection failed. No request is affected, so nothing is reported.
    if (!s->queueHead) {
        s->releaseConnection();
        s->abort(true);
        return;
    }
    uint32_t code = ResponseError::kTimeout;
    int32_t os = 0;
    if (what & BEV_EVENT_ERROR) {
        os = socketError;
        code = ResponseError::kSocketError | reasonOfSocketError(os);
        // connected was read before the flag was cleared above, so it still tells whether the
        // connection had been open.
        if (s->clientFlags() & HttpClient::kConnected || connected) code |= ResponseError::kDuringExchange;
    }
    // Lets the error callback see that the request had not been written when the connection
    // failed.
    if (!(s->queueHead->flags & kSent) && !timeout) code |= ResponseError::kNotSent;
    s->reportConnectionInfo();
    s->report(code, os, true);
}

// Handles an orderly close. A request that was sent but not answered gets kServerDisconnected, and
// those behind it are made ready for a new connection.
void HttpClientState::onClosedByPeer() {
    // What arrived before the close is still read, a body that runs to the close ends here.
    if (bev) {
        evbuffer* input = bufferevent_get_input(bev);
        if (evbuffer_get_length(input)) {
            const ResponseParser::Outcome outcome = parser.feed(input, *this);
            // A stop means that one of the sink methods has already dealt with the connection, so
            // nothing here may be done a second time.
            if (outcome == ResponseParser::kStopped) return;
            if (outcome == ResponseParser::kBroken) {
                report(ResponseError::kProtocol, -1, false);
                return;
            }
        }
        // A body without a stated length ends with the connection, and this call can complete such
        // a response.
        const ResponseParser::Outcome outcome = parser.finish(*this);
        if (outcome == ResponseParser::kStopped) return;
    }
    // The head is read only now, because the parser may have completed and removed requests above.
    HttpClientRequest* record = queueHead;
    const bool unanswered = record && (record->flags & kSent) && !(record->flags & (kCompleted | kReported));
    discardResponse(HttpClientAccess::response(owner));
    releaseConnection();
    if (unanswered) {
        // Only the head is charged with the close, as responses come in queue order and it was the
        // next to be answered.
        record->flags |= kReported;
        if (callbacks.responseErrorCb) {
            ResponseErrorInfo error;
            error.code = ResponseError::kServerDisconnected;
            error.osError = -1;
            callbacks.responseErrorCb(infoOf(record), error, record->token);
        }
        removeHead();
    }
    // Records written behind the lost one go out again on the next connection.
    for (HttpClientRequest* r = queueHead; r; r = r->next)
        if (!(r->flags & (kCompleted | kReported))) r->flags &= ~kSent;
    if (queueHead)
        work.signal(kWorkProcess);
    else
        becomeIdle();
}

// Feeds arrived bytes to the parser, which calls the three sink methods below on this same stack.
// They return false when the connection they were called for is gone, and the parser then stops.
void HttpClientState::readCb(bufferevent* bev, void* self) {
    auto* s = static_cast<HttpClientState*>(self);
    const ResponseParser::Outcome outcome = s->parser.feed(bufferevent_get_input(bev), *s);
    if (outcome == ResponseParser::kBroken) {
        s->reportConnectionInfo();
        s->report(ResponseError::kProtocol | ResponseError::kDuringExchange, -1, false);
    }
}

void HttpClientState::writeCb(bufferevent*, void* self) {
    auto* s = static_cast<HttpClientState*>(self);
    // Calls made when no request is being written are ignored. For a pipelined client a drained
    // buffer is the moment to write the next request.
    if (!(s->connFlags & kWriting)) return;
    s->connFlags &= ~kWriting;
    s->connFlags |= kFullyWritten;
    if (s->clientFlags() & HttpClient::kPipelined) s->work.signal(kWorkProcess);
}

// Starts a response for the head request and decides between keeping the connection, closing it
// and following a redirect.
bool HttpClientState::onResponseHeaders(int status, Headers& headers) {
    HttpClientRequest* record = queueHead;
    if (!record || !(record->flags & kSent)) {
        // An answer nobody asked for.
        report(ResponseError::kProtocol | ResponseError::kDuringExchange, -1, false);
        return false;
    }
    // An HTTP answer during the probe proves that TLS works. State 2 lets further pipelined
    // requests go out.
    if (probeState == 3) probeState = 2;
    connFlags &= ~(kServerClose | kDelayedClose | kFullyWritten);
    Response*& response = HttpClientAccess::response(owner);
    // Replaces a response that an earlier, interrupted exchange may have left.
    discardResponse(response);
    response = new Response;
    response->status = status;
    response->request = record;
    response->headers.copy(headers, true);
    viaHeader = false;
    for (Headers::const_iterator it = response->headers.enumerate(); !it.atEnd(); it.next()) {
        const char* name = it.keyName();
        if (!name) continue;
        if (kxos::asciiCaseCompare(name, "Connection") == 0 &&
            kxos::asciiCaseCompare(it.value(), "close") == 0)
            connFlags |= kServerClose;
        if (kxos::asciiCaseCompare(name, "Via") == 0) viaHeader = true;
        if (kxos::asciiCaseCompare(name, "Content-Length") == 0) {
            char* end = nullptr;
            errno = 0;
            const unsigned long long length = std::strtoull(it.value(), &end, 10);
            // The length counts only if the value is a number to its end and fits: "12" is taken,
            // while "", "12x" and an overflow, which sets errno, leave the length unknown.
            if (end && *end == 0 && end != it.value() && errno == 0) {
                response->contentLength = int64_t(length);
                response->flags |= Response::kContentLengthKnown;
            }
        }
    }
    const uint32_t f = clientFlags();
    if (!(f & HttpClient::kKeepAlive)) connFlags |= kServerClose;
    // Redirects are handed to the owner as ordinary responses when following is off. The same
    // holds for pipelined clients, since following releases the connection and with it the answers
    // to requests already written.
    if (status < 300 || status > 399 || (f & HttpClient::kNoRedirects) || (f & HttpClient::kPipelined)) {
        reportConnectionInfo();
        return true;
    }
    if (followRedirect(*response)) return false;
    // The redirect could not be followed, for want of a usable Location, a resolved host or a
    // remaining try. This request fails alone, and the deferred work goes on with the rest of the
    // queue.
    if (!(record->flags & kReported) && callbacks.responseErrorCb) {
        record->flags |= kReported;
        ResponseErrorInfo error;
        error.code = ResponseError::kProtocol;
        error.osError = -1;
        callbacks.responseErrorCb(infoOf(record), error, record->token);
    }
    record->flags |= kReported;
    delete response;
    response = nullptr;
    releaseConnection();
    removeHead();
    work.signal(kWorkProcess);
    return false;
}

// Points the client at the new target and queues the request again. A false result leaves the
// server, the queue and the connection unchanged, because the checks that can fail come before the
// first change.
bool HttpClientState::followRedirect(Response& response) {
    HttpClientRequest* record = queueHead;
    const Headers::const_iterator location = response.headers.find(Atom(Atom::kLocation).asName(), 0);
    if (location.atEnd() || record->redirects >= HttpClient::kMaxRedirects) return false;
    RedirectTarget target;
    if (!parseRedirectLocation(location.value(), target)) return false;
    const bool wasTls = connectionIsTls();
    const std::string oldHost = owner->m_host ? owner->m_host : "";
    const int oldPort = owner->m_port;
    bool nowTls = wasTls;
    if (target.absolute) {
        Err err;
        IPs addresses = lookUp(err, target.host.c_str());
        if (err.isError() || addresses.count() == 0) return false;
        std::string host = target.host.c_str();
        if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
        // From here on the client itself has a new server, which later requests will use too.
        std::free(owner->m_host);
        owner->m_host = dupString(host.c_str());
        owner->m_address = addresses[0];
        owner->m_addressSet = true;
        owner->m_port = target.port;
        nowTls = target.tls;
        if (target.tls) {
            // A configuration that forces TLS is kept, with its own verification settings.
            // Otherwise the default one is used for an https target.
            ClientSSLConfiguration* tls = owner->m_tls;
            if (!tls || !(tls->getOptions() & ClientSSLConfiguration::kRemoteTLS))
                owner->m_tls = getMorvekNetworkingContext()->defaultClientSSL();
        } else {
            owner->m_tls = nullptr;
        }
    }
    record->path = target.path.c_str();
    ++record->redirects;
    // The origin is scheme, host without regard to case, and port. Going from https on port 443 to
    // http on port 80 of the same host is another origin, so Authorization and Cookie are dropped.
    // A relative Location changes none of the three and keeps them.
    const bool sameOrigin =
        nowTls == wasTls &&
        kxos::asciiCaseCompare(oldHost.c_str(), owner->m_host ? owner->m_host : "") == 0 &&
        oldPort == owner->m_port;
    for (size_t i = 0; i < record->headers.size();) {
        auto& [name, value] = record->headers[i];
        if (kxos::asciiCaseCompare(name.c_str(), "Host") == 0 && target.absolute)
            value = owner->m_host ? owner->m_host : "";
        if (!sameOrigin && isCredentialHeader(name.c_str()))
            record->headers.erase(record->headers.begin() + long(i));
        else
            ++i;
    }
    // Clears kSent and may move the request into another record, so record is not used after this.
    // The response that points to it is discarded next.
    moveHeadToTail();
    connFlags |= kInfoPending;
    discardResponse(HttpClientAccess::response(owner));
    releaseConnection();
    probeState = 0;
    work.signal(kWorkReconnect);
    return true;
}

// Tells the owner how far the head response has come, from the timer or after received data, and
// arms the timer again.
void HttpClientState::deliverProgress(bool fromTimer) {
    HttpClientRequest* record = queueHead;
    if (!record || !callbacks.responseProgressCb) return;
    Response* response = HttpClientAccess::response(owner);
    ResponseProgress progress;
    // Without a known length the progress fields keep their defaults and the callback can look at
    // the response itself.
    if (response && (response->flags & Response::kContentLengthKnown)) {
        if (response->contentLength && response->bytesReceived) {
            progress.bytesReceived = response->bytesReceived;
            int percent = int(double(response->bytesReceived) * 100.0 / double(response->contentLength));
            // 150 of 300 bytes gives 50, 1 of 300 is 0.33 and gives 0, and more bytes than
            // announced are held at 100.
            progress.percent = percent < 1 ? 0 : percent > 100 ? 100 : percent;
        } else {
            progress.percent = 0;
        }
    }
    callbacks.responseProgressCb(infoOf(record), record->token, progress, response);
    if (progress.abort) {
        // The owner asked for the end, so the queue is dropped without error callbacks. The return
        // avoids arming the timer for a request that is gone.
        abort(false);
        return;
    }
    (void)fromTimer;
    const timeval interval{callbacks.progressInterval.tv_sec, callbacks.progressInterval.tv_usec};
    if (base()) progressTimer.arm(base(), interval);
}

// Collects body data and reports progress. The timer is cancelled because deliverProgress() starts
// a new interval from this data.
bool HttpClientState::onResponseBody(const uint8_t* data, size_t length) {
    Response* response = HttpClientAccess::response(owner);
    if (!response) return true;
    response->bytesReceived += length;
    progressTimer.cancel();
    response->body.append(data, length);
    g_bufferedBytes.fetch_add(int64_t(length));
    if (callbacks.responseProgressCb) {
        HttpClientRequest* record = queueHead;
        deliverProgress(false);
        // An abort from the callback released the connection and the queue.
        if (queueHead != record || !bev) return false;
    }
    return true;
}

// Hands the finished response to the owner, then frees it and the request, so what the owner wants
// to keep must be copied or taken during the callback.
bool HttpClientState::onResponseComplete() {
    Response*& response = HttpClientAccess::response(owner);
    HttpClientRequest* record = queueHead;
    if (!response || !record) return true;
    progressTimer.cancel();
    if (connFlags & kServerClose) {
        // Set before removeHead(), whose becomeIdle() must see it. The peer normally closes first,
        // and the timer covers a peer that does not: 1000 ms if a TLS configuration is set, 500 ms
        // otherwise.
        connFlags |= kDelayedClose;
        delayedCloseTimer.armMilliseconds(base(), owner->m_tls ? 1000 : 500);
    }
    if (!(record->flags & (kCompleted | kReported))) {
        record->flags |= kCompleted;
        if (callbacks.responseCompletedCb)
            callbacks.responseCompletedCb(infoOf(record), record->token, *response);
    }
    discardResponse(response);
    removeHead();
    // Deferred, because the parser that called this method is still running. The next request
    // starts from a clean stack.
    work.signal(kWorkProcess);
    return bev != nullptr;
}

void HttpClientState::progressFired(TimerHolder* holder) {
    auto* s = static_cast<HttpClientState*>(holder->owner());
    s->deliverProgress(true);
}

void HttpClientState::delayedCloseFired(TimerHolder* holder) {
    auto* s = static_cast<HttpClientState*>(holder->owner());
    // A pipelined request already written may still be answered, so the connection stays open for
    // it.
    if (s->queueHead && (s->queueHead->flags & kSent)) return;
    s->releaseConnection();
    s->work.signal(kWorkProcess);
}

// Starts the next attempt. The flag is set again so that connect() keeps the count, and nothing is
// done when a connection already stands.
void HttpClientState::retryFired(TimerHolder* holder) {
    auto* s = static_cast<HttpClientState*>(holder->owner());
    if ((s->clientFlags() & HttpClient::kConnected) || s->retryCount < 0) return;
    s->connFlags |= kRetryScheduled;
    if (!s->queueHead) {
        s->connFlags &= ~kRetryScheduled;
        s->becomeIdle();
        return;
    }
    Err err;
    s->connect(&err);
    if (err.isError()) s->abort(true);
}

// Carries out work signalled from callbacks, outside the parser and the connection code that asked
// for it.
void HttpClientState::doWork(uint16_t flags, void* owner) {
    auto* s = static_cast<HttpClientState*>(owner);
    if (flags & kWorkFinished) {
        if (s->queueHead)
            flags |= kWorkProcess;
        else
            s->becomeIdle();
    }
    if (flags & kWorkProcess) s->process(nullptr);
    if (flags & kWorkReconnect) {
        // A connection was opened in the meantime, so the queue just goes on over it. Otherwise
        // the client leaves the idle state as in process() and connects, and a failure aborts the
        // queue because no caller is there to receive it.
        if (s->bev) {
            s->process(nullptr);
        } else if (s->queueHead) {
            if (s->clientFlags() & HttpClient::kIdle) {
                s->setClientFlags(0, HttpClient::kIdle);
                if (s->callbacks.idleStateCb) s->callbacks.idleStateCb(s->userData, 0);
            }
            Err err;
            s->connect(&err);
            if (err.isError()) s->abort(true);
        }
    }
}

// ---------------------------------------------------------------- the client

void Response::getResponseData(Buffer& out) {
    // The bytes leave the client's count before they move to the caller. discardResponse() later
    // subtracts only what is left in body.
    g_bufferedBytes.fetch_sub(int64_t(body.getLength()));
    out.moveAssign(&body);
}

HttpClient::HttpClient() : m_state(new HttpClientState(this)) {}

namespace {

// Waits until no disconnect or destroy of this client is in progress, then marks own.
void takeBusy(HttpClientState* s, uint32_t own, bool spinFirst) {
    // The test and the mark are made under one lock, so two threads cannot both find the state
    // free. The destructor spins with short pauses for the first 99 rounds before it waits in
    // busyWaitInternal(), and disconnect() goes there directly.
    for (int check = 1;; ++check) {
        {
            std::lock_guard<std::mutex> guard(s->lock);
            if (!(s->busy.load() & (kDisconnecting | kDestroying))) {
                s->busy.fetch_or(own);
                return;
            }
        }
        if (spinFirst && check < 100)
            _mm_pause();
        else
            busyWaitInternal(spinFirst ? check : 1, spinFirst ? 100 : 0);
    }
}

}  // namespace

// The worker has to let go of the state before it is freed, so the destroy command is waited for.
// Without a worker nothing else uses the state and the rest runs on the caller's thread.
HttpClient::~HttpClient() {
    HttpClientState* s = m_state;
    if (s->worker) {
        takeBusy(s, kDestroying, true);
        WorkerCommand command;
        aimAtClient(command, s, kDestroyClient);
        // Read again, because the worker may have stopped while takeBusy() waited. If the command
        // is not carried out, the waiters are released here so that no thread stays blocked.
        HttpClientWorkerThread* worker = s->worker;
        if (!worker || !worker->postAndWait(command)) {
            for (Waiter& w : s->waiters) w.event->set();
            s->waiters.clear();
        }
    }
    delete m_response;
    std::free(m_host);
    while (s->queueHead) {
        // Requests left over are removed without callbacks, since the owner is being destroyed.
        s->queueHead->flags |= kSilent;
        s->removeHead();
    }
    delete s;
}

// Returns after the worker has aborted the queue and closed the connection. The client stays
// usable and keeps its worker.
void HttpClient::disconnect() {
    HttpClientState* s = m_state;
    if (!s->worker) return;
    takeBusy(s, kDisconnecting, false);
    WorkerCommand command;
    aimAtClient(command, s, kDisconnectClient);
    HttpClientWorkerThread* worker = s->worker;
    // runCommand() clears the bit when it runs. If the command was not accepted, it must be
    // cleared here, or the next takeBusy() would wait without end.
    if (!worker || !worker->postAndWait(command)) s->busy.fetch_and(~kDisconnecting);
}

namespace {

// The precondition for most settings: the worker reads them while it connects or exchanges data,
// so they may change only when neither is going on.
bool idleAndUnconnected(uint32_t flags) {
    return (flags & HttpClient::kIdle) && !(flags & HttpClient::kConnected);
}

}  // namespace

// Changes how connections are reused. On an open connection only steps up are allowed, from
// keep-alive to pipelined, because a connection opened in a lesser mode was announced to the
// server as closing. Pipelined mode includes keep-alive.
mvbool HttpClient::setMode(Err& err, int mode) {
    if (err.isError()) return false;
    const uint32_t f = loadFlags(m_flags);
    if (!(f & kIdle))
        return MV_SET_ERROR(err, ErrCode::kWrongState, "mode can only be changed on an idle object");
    const bool connected = f & kConnected;
    switch (mode) {
        case kClassic:
            if (connected && (f & (kKeepAlive | kPipelined)))
                return MV_SET_ERROR(err, ErrCode::kWrongState,
                                    "downgrading to classic mode requres the connection to be closed");
            changeFlags(m_flags, 0, kKeepAlive | kPipelined);
            return true;
        case kKeepAliveMode:
            if (connected && (f & kPipelined))
                return MV_SET_ERROR(
                    err, ErrCode::kWrongState,
                    "downgrading from pipelined to keepalive mode requires a closed connection");
            changeFlags(m_flags, kKeepAlive, kPipelined);
            return true;
        case kPipelinedMode:
            if (connected && !(f & kKeepAlive))
                return MV_SET_ERROR(err, ErrCode::kWrongState,
                                    "only keepalive mode can be upgraded to pipelined while connected");
            changeFlags(m_flags, kKeepAlive | kPipelined, 0);
            return true;
        default:
            return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "Incorrect mode selected: %d", mode);
    }
}

// Changes only the bits named in the mask. With the mask kNoRedirects, a value of 0 turns the
// following of redirects on again, and bits in the value outside the mask are refused.
mvbool HttpClient::setExtraFlags(Err& err, uint32_t extrasMask, uint32_t extrasValue) {
    if (err.isError()) return false;
    if (extrasMask == 0) return true;
    if (extrasMask & ~kNoRedirects)
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument,
                            "Unknown or unsupported flag passed in extras (permitted mask bits: 0x%x)",
                            kNoRedirects);
    if (extrasValue & ~extrasMask)
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument,
                            "extrasValue contains bits not set in the corresponding mask");
    if (!idleAndUnconnected(loadFlags(m_flags)))
        return MV_SET_ERROR(err, ErrCode::kWrongState,
                            "flags can only be set on an idle, unconnected client object");
    changeFlags(m_flags, extrasValue & extrasMask, extrasMask);
    return true;
}

mvbool HttpClient::setCallbacks(Err& err, const Callbacks& callbacks, void* userData) {
    if (err.isError()) return false;
    // The completion callback is the only one required. The engine tests the others for null
    // before it calls them.
    if (!callbacks.responseCompletedCb)
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "responseCompletedCb cannot be null");
    if (!idleAndUnconnected(loadFlags(m_flags)))
        return MV_SET_ERROR(err, ErrCode::kWrongState,
                            "callbacks can only be set on an idle, unconnected client object");
    m_state->callbacks = callbacks;
    m_state->userData = userData;
    return true;
}

void HttpClient::getCallbacks(Callbacks& callbacks, void*& userData) const {
    callbacks = m_state->callbacks;
    userData = m_state->userData;
}

mvbool HttpClient::setConnectionTimeout(Err& err, const MvTimeval* timeout) {
    if (err.isError()) return false;
    if (!timeout) {
        m_state->connectionTimeout = {-1, -1};
        return true;
    }
    if (!idleAndUnconnected(loadFlags(m_flags)))
        return MV_SET_ERROR(err, ErrCode::kWrongState,
                            "timeout can only be set on an idle, unconnected client object");
    m_state->connectionTimeout = *timeout;
    return true;
}

mvbool HttpClient::getConnectionTimeout(MvTimeval& timeout) const {
    // False means that no connection time-out is set, and timeout is left untouched.
    if (m_state->connectionTimeout.tv_sec < 0) return false;
    timeout = m_state->connectionTimeout;
    return true;
}

mvbool HttpClient::setRequestTimeout(Err& err, const MvTimeval* timeout) {
    // A null time-out returns false without setting err, so the caller has to look at the result.
    if (err.isError() || !timeout) return false;
    if (!idleAndUnconnected(loadFlags(m_flags)))
        return MV_SET_ERROR(err, ErrCode::kWrongState,
                            "request timeout can only be set on an idle, unconnected client object");
    m_state->requestTimeout = *timeout;
    return true;
}

void HttpClient::getRequestTimeout(MvTimeval& timeout) const { timeout = m_state->requestTimeout; }

mvbool HttpClient::setSSLContext(Err& err, ClientSSLConfiguration* tls) {
    if (err.isError()) return false;
    if (!idleAndUnconnected(loadFlags(m_flags)))
        return MV_SET_ERROR(err, ErrCode::kWrongState, "SSL mode can only be set on an idle client object");
    m_tls = tls;
    return true;
}

// Sets the host and its address. address works both ways: a usable one saves the lookup, and one
// that is unset, or IPv6 when that is unwanted, is overwritten with the address found.
mvbool HttpClient::setServer(Err& err, const char* host, int port, IP* address) {
    if (err.isError() || !host || port < 1) return false;
    if (!idleAndUnconnected(loadFlags(m_flags)))
        return MV_SET_ERROR(err, ErrCode::kWrongState, "setServer() only works on a disconnected HttpClient");
    m_addressSet = false;
    m_address = IP();
    m_port = 0;
    IP chosen;
    const IP unset;
    const bool given = address && !(*address == unset) && (address->isV4() || !noIPv6Wanted());
    if (given) {
        chosen = *address;
    } else {
        IPs found = lookUp(err, host);
        if (err.isError()) {
            // A port of -1 makes request() answer kNotReady, so that a failed change does not
            // leave requests going to the previous server.
            m_port = -1;
            return false;
        }
        if (found.count() == 0) {
            m_port = -1;
            return false;
        }
        chosen = found[0];
        if (address) *address = chosen;
    }
    m_address = chosen;
    m_addressSet = true;
    std::free(m_host);
    m_host = dupString(host);
    m_port = port;
    m_state->connFlags |= kInfoPending;
    return true;
}

mvbool HttpClient::setServerFromUrl(Err& err, const char* url, TsUtils::CharString* path) {
    if (path) *path = TsUtils::CharString();
    if (err.isError()) return false;
    if (!url || !*url) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "serverurl cannot be empty");
    const char* rest = url;
    int port = 80;
    bool tls = false;
    if (kxos::asciiCaseCompare(url, "http://", 7) == 0) {
        rest = url + 7;
    } else if (kxos::asciiCaseCompare(url, "https://", 8) == 0) {
        rest = url + 8;
        port = 443;
        tls = true;
    }
    const char* slash = std::strchr(rest, '/');
    const char* end = slash ? slash : rest + std::strlen(rest);
    if (end == rest) return MV_SET_ERROR(err, ErrCode::kInvalidPort, "%s", "");
    if (end - rest >= 261)
        return MV_SET_ERROR(err, ErrCode::kInvalidPort, "Maximum hostname/port characters exceeded");
    TsUtils::CharString host;
    int given = -1;
    if (!parseServerWithPort(rest, end, host, given))
        return MV_SET_ERROR(err, ErrCode::kInvalidPort, "%s", "");
    // -1 means that the URL named no port, and the scheme's default of 80 or 443 stays.
    if (given != -1) port = given;
    if (port < 1 || port > 65535)
        return MV_SET_ERROR(err, ErrCode::kInvalidPort, "Port number %d is invalid", port);
    std::string name = host.c_str();
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    if (!setServer(err, name.c_str(), port, nullptr)) return false;
    if (tls && !setSSLContext(err, getMorvekNetworkingContext()->defaultClientSSL())) return false;
    // A plain URL clears a TLS configuration left by an earlier one.
    if (!tls && !setSSLContext(err, nullptr)) return false;
    if (slash && path) *path = TsUtils::CharString(slash);
    return true;
}

mvbool HttpClient::setProxyServer(Err& err, const char* host, int port) {
    if (err.isError()) return false;
    // A null host removes the proxy. The port of -1 is what the engine tests to see whether one is
    // in use.
    if (!host) {
        m_proxyAddress = IP();
        m_proxyPort = -1;
        return true;
    }
    IPs found = lookUp(err, host);
    if (err.isError() || found.count() == 0) return false;
    m_proxyAddress = found[0];
    m_proxyPort = port;
    return true;
}

mvbool HttpClient::setHeaders(Err& err, Headers& headers, mvbool copy) {
    if (err.isError()) return false;
    if (copy)
        m_state->defaultHeaders.copy(headers, true);
    else
        m_state->defaultHeaders.moveAssign(headers);
    return true;
}

Headers& HttpClient::getHeaders() { return m_state->defaultHeaders; }

// Checks the request on the caller's thread and hands it to the worker. True means that it was
// queued, and its outcome comes through the callbacks. The id is 0 until the worker assigns one.
mvbool HttpClient::request(Err& err, const char* path, uint32_t method, ReqTokenGeneralType* token,
                           Buffer* body, ReqIDGeneralType* id) {
    if (id) *id = 0;
    if (err.isError()) return false;
    HttpClientState* s = m_state;
    if (!m_host || m_port < 0) return MV_SET_ERROR(err, ErrCode::kNotReady, "%s", "");
    // TLS is never sent through a proxy: the proxy connection is plain and would carry it in clear.
    if (m_proxyPort >= 0 && m_tls && !(m_tls->getOptions() & ClientSSLConfiguration::kRemotePlain))
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "%s", "");
    if (!token) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "%s", "");
    if (!s->callbacks.responseCompletedCb) return MV_SET_ERROR(err, ErrCode::kNotReady, "%s", "");
    if (method & kReservedMethodBit) return MV_SET_ERROR(err, ErrCode::kNotImplemented, "TODO: implement");
    // The low six bits select the method, and the whole word is kept in the record. GET must come
    // without a body and POST with a non-empty one.
    const uint32_t selected = method & 0x3f;
    const bool hasBody = body && !body->isEmpty();
    if ((selected == kGet && hasBody) || (selected != kGet && selected != kPost))
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "%s", "");
    if (selected == kPost && !hasBody) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "%s", "");
    if (!path) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "%s", "");
    const uint32_t f = loadFlags(m_flags);
    if (!(f & (kKeepAlive | kPipelined)) && m_tls &&
        (m_tls->getOptions() & ClientSSLConfiguration::kRemoteTLS))
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "%s", "");
    if (!(f & kIdle) && !(f & kPipelined)) return MV_SET_ERROR(err, ErrCode::kWrongState, "%s", "");

    SubmitArgs args{path, method, selected, token, body, id};
    WorkerCommand command;
    aimAtClient(command, s, kSubmitRequest, &args);
    if (s->workerGone) return MV_SET_ERROR(err, ErrCode::kShuttingDown, "%s", "");
    HttpClientWorkerThread* worker = s->worker;
    bool own = worker != nullptr;
    // A client keeps the worker of its first request. Only a client without one looks for the
    // least loaded.
    if (own) {
        if (!worker->postAndWait(command)) return MV_SET_ERROR(err, ErrCode::kShuttingDown, "%s", "");
    } else {
        worker = chooseLeastLoadedWorker();
        if (!worker) return MV_SET_ERROR(err, ErrCode::kNotAllowed, "%s", "");
        // The worker takes the client on when it accepts the command.
        s->worker = worker;
        if (!worker->postAndWait(command)) {
            // Put back so that a later request can choose a worker again.
            s->worker = nullptr;
            return MV_SET_ERROR(err, ErrCode::kNotAllowed, "%s", "");
        }
    }
    if (command.result != 0) {
        if (own) return MV_SET_ERROR(err, command.result, "(command rejected by worker thread)");
        return MV_SET_ERROR(err, command.result, "%s", "");
    }
    return true;
}

// Waits for one request, or for the whole client when id is null. With an event of the caller's
// own the method returns at once and the event is set later, so it must live until then; without
// one the method blocks.
void HttpClient::waitForRequestCompletion(const ReqIDGeneralType* id, OneShotEvent* event) {
    OneShotEvent local;
    OneShotEvent* target = event ? event : &local;
    target->reset();
    HttpClientState* s = m_state;
    HttpClientWorkerThread* worker = s->worker;
    // A client without a worker has nothing running, so the wait is over at once.
    if (!worker) {
        target->set();
        return;
    }
    WaitArgs args{id == nullptr, id ? *id : 0, target};
    WorkerCommand command;
    aimAtClient(command, s, kWaitForCompletion, &args);
    if (!worker->postAndWait(command)) target->set();
    if (!event) local.wait();
}

// Code 0 gives an empty text. Otherwise the OS error, if known, comes first: code 8 with OS error
// 10061 reads "OS error 10061; connection refused".
void HttpClient::getResponseErrorText(uint32_t code, int32_t osError, TsUtils::CharString& text) {
    text = TsUtils::CharString();
    if (code == 0) return;
    std::string out;
    if (osError != 0 && osError != -1) out = "OS error " + std::to_string(osError);
    if (!out.empty()) out += "; ";
    // Only the low twelve bits name the reason. The higher ones are dropped, and a reason without
    // a text of its own is printed in hexadecimal.
    switch (code & 0xfff) {
        case 1:
            out += "tcp error";
            break;
        case 2:
            out += "timeout";
            break;
        case 4:
            out += "we closed the connection";
            break;
        case 5:
            out += "error in http protocol";
            break;
        case 6:
            out += "server disconnected unexpectedly";
            break;
        case 8:
            out += "connection refused";
            break;
        case 9:
            out += "connection aborted";
            break;
        default: {
            char reason[32];
            std::snprintf(reason, sizeof reason, "err 0x%X", code & 0xfff);
            out += reason;
            break;
        }
    }
    text = TsUtils::CharString(out.c_str());
}

void HttpClient::getResponseErrorText(const ResponseErrorInfo& info, TsUtils::CharString& text) {
    getResponseErrorText(info.code, info.osError, text);
}

HttpClientCounts httpClientCountsForTesting() {
    return {g_requestRecords.load(), g_bufferedBytes.load(), g_connections.load(), g_lookups.load()};
}

void lockPoolWaiters() { g_poolWaiterLock.lock(); }
void unlockPoolWaiters() { g_poolWaiterLock.unlock(); }

// Takes no lock itself. The caller must hold the one from lockPoolWaiters(), because
// wakePoolWaiters() walks the list from worker threads.
void addPoolWaiter(PoolWaiter* waiter) {
    waiter->next = g_poolWaiters;
    g_poolWaiters = waiter;
}

void removePoolWaiter(PoolWaiter* waiter) {
    // Walks the links rather than the nodes, so the first entry needs no special case. A waiter
    // not in the list changes nothing. The caller holds the lock, as for addPoolWaiter().
    for (PoolWaiter** p = &g_poolWaiters; *p; p = &(*p)->next)
        if (*p == waiter) {
            *p = waiter->next;
            return;
        }
}

// True when the client can take a request now. When it is merely busy, candidate becomes true:
// becomeIdle() will wake a waiter that names it. A client whose worker has stopped is neither.
bool httpClientAvailable(HttpClient* client, bool* candidate) {
    HttpClientState* s = HttpClientAccess::state(client);
    HttpClientWorkerThread* worker = s->worker;
    const bool running = worker ? worker->isRunning() : !s->workerGone;
    if (candidate) *candidate = false;
    if (!running) return false;
    const uint32_t f = client->flags();
    if (f & (HttpClient::kPipelined | HttpClient::kIdle)) return true;
    if (candidate) *candidate = true;
    return false;
}

// ---------------------------------------------------------------- synchronous requests

namespace {

// Runs on the worker while requestSync() waits. The waiting thread is released by removeHead(),
// which comes after this callback, so result needs no lock.
void syncCompleted(const RequestInfo&, ReqTokenGeneralType* token, Response& response) {
    auto* result = static_cast<HttpSyncResult*>(token);
    result->httpStatus = response.status;
    result->headers.copy(response.headers, true);
    const size_t length = response.body.getLength();
    result->dataLength = int64_t(length);
    std::free(result->data);
    result->data = nullptr;
    if (length) {
        // pullup() gives the body as one contiguous block, which a single copy then takes over.
        const char* bytes = static_cast<const char*>(response.body.pullup(length));
        const bool endsWithNul = bytes[length - 1] == 0;
        // The data ends with a zero byte that dataLength does not count: a 3-byte body "abc" takes
        // 4 bytes with a length of 3. A body that already ends with a zero gets no second one.
        result->data = static_cast<char*>(std::malloc(length + (endsWithNul ? 0 : 1)));
        std::memcpy(result->data, bytes, length);
        if (!endsWithNul) result->data[length] = 0;
    }
}

void syncFailed(const RequestInfo&, ResponseErrorInfo& error, ReqTokenGeneralType* token) {
    auto* result = static_cast<HttpSyncResult*>(token);
    result->errorCode = error.code;
    result->osError = error.osError;
    result->httpStatus = -1;
}

}  // namespace

// Sends one request and blocks until it has ended. The result itself is the token through which
// the two callbacks above find it. The caller owns it and frees it with HttpSyncResult::Delete().
// A request that failed on the way still returns a result, with errorCode set, and null comes only
// with err set.
HttpSyncResult* HttpClient::requestSync(Err& err, const char* path, uint32_t method, Buffer* body) {
    if (err.isError()) return nullptr;
    auto* result = new HttpSyncResult;
    Callbacks callbacks;
    callbacks.responseCompletedCb = syncCompleted;
    callbacks.responseErrorCb = syncFailed;
    // setCallbacks() demands an idle, unconnected client, so a client still holding a keep-alive
    // connection is refused here.
    if (!setCallbacks(err, callbacks, nullptr)) {
        HttpSyncResult::Delete(result);
        return nullptr;
    }
    ReqIDGeneralType id = 0;
    const bool queued = request(err, path, method, result, body, &id);
    if (queued) waitForRequestCompletion(&id);
    // The caller's earlier callbacks are not restored.
    m_state->callbacks = Callbacks();
    m_state->userData = nullptr;
    // Delete() also sets result to null, which is what the next line returns.
    if (!queued) HttpSyncResult::Delete(result);
    return result;
}

TsUtils::CharString HttpSyncResult::getUserErrorMsg() const {
    TsUtils::CharString text;
    HttpClient::getResponseErrorText(errorCode, osError, text);
    return text;
}

// Takes the pointer by reference and nulls it, so a second call does nothing. data comes from
// malloc and needs free, while the object comes from new.
void HttpSyncResult::Delete(HttpSyncResult*& result) {
    if (!result) return;
    std::free(result->data);
    delete result;
    result = nullptr;
}

}  // namespace Morvek::Networking
