#include "src/live_link/live_link2_manager.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "platform/zelk/distributed_renderer.h"
#include "sdkutils/log/log.h"
#include "src/live_link/live_link_receiver.h"
#include "src/live_link/live_link_routes.h"
#include "utils/live_link_utils/livelink_messages.h"
#include "utils/morvek_networking/include/morvek_networking/address_and_port.h"
#include "utils/morvek_networking/include/morvek_networking/http_server.h"
#include "utils/morvek_networking/include/morvek_networking/pump.h"
#include "utils/morvek_networking/include/morvek_networking/pump_clientside.h"
#include "utils/morvek_networking/include/morvek_networking/pump_serverside.h"
#include "utils/morvek_networking/include/morvek_networking/threads.h"

using namespace Morvek;
using namespace Morvek::Networking;
using kestrix::LogHandler;

namespace nebx {

namespace {

constexpr int32_t kProtocolVersion = 200;
constexpr const char* kEndpointPrefix = "/dr2/livelink/";
// How long the session thread sleeps while nothing is pending.
constexpr useconds_t kIdleSleepUs = 6000;
// Peer-controlled text is cut to this many characters in log lines.
constexpr int kPeerTextBound = 64;

// "proto" as a decimal number: an optional sign, then digits only; -1 otherwise.
int32_t parseVersion(const char* text) {
    const char* digits = (*text == '+' || *text == '-') ? text + 1 : text;
    if (!*digits) return -1;
    for (const char* c = digits; *c; ++c)
        if (*c < '0' || *c > '9') return -1;
    errno = 0;
    const long value = std::strtol(text, nullptr, 10);
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return -1;
    return int32_t(value);
}

TsUtils::DistributedRendererSetActiveInterface* setActiveInterface(
    TsUtils::ZelkDistributedRenderer* receiver) {
    if (!receiver) return nullptr;
    return static_cast<TsUtils::DistributedRendererSetActiveInterface*>(
        receiver->newInterface(TsUtils::kDistributedRendererSetActiveInterfaceID));
}

}  // namespace

class LiveLink2Session;

// Ends the sessions the pump reports destroyed, on a thread of its own: a pump callback may not
// wait for the session's thread.
class EndedSessionWorker : public LongLivedThread {
public:
    explicit EndedSessionWorker(LiveLink2Manager::State& manager)
        : LongLivedThread(nullptr), m_manager(manager) {}
    ~EndedSessionWorker() override { stop(true, nullptr); }
    // Dropped while the worker is not running.
    void post(LiveLink2Session* session);

protected:
    mvbool initialize(Err&, void*) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_running = true;
        m_exit = false;
        return true;
    }
    void run() override;
    void onStopRequest(const StopRequest&) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_exit = true;
        m_wake.notify_all();
    }

private:
    LiveLink2Manager::State& m_manager;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<LiveLink2Session*> m_pending;
    bool m_running = false, m_exit = false;
};

struct LiveLink2Manager::State {
    State(TsUtils::ZelkDistributedRenderer* r, const LogHandler& l)
        : receiver(r), shared(dynamic_cast<TamiroZelkDistributedRenderer*>(r)), log(l), worker(*this) {}

    // The current session (or the one expected, while it is current) is closed, joined and
    // deleted. It stays current until its thread has ended, so that the next host is answered
    // busy meanwhile: a session started earlier found the receiver still held by the one ending,
    // which then gave it back under the new session.
    void endSession(LiveLink2Session* session);

    // Whether the peer of the session on pump has begun a message (its first fragment came).
    bool peerHasBegun(const PumpSession* pump) const {
        return watchedPump.load() == pump && watchedBegun.load();
    }

    // Whether a session of the other protocol holds the receiver, which the two servers share.
    bool heldByFirstProtocol() const { return shared && !sessionActive.load() && shared->active(); }

    TsUtils::ZelkDistributedRenderer* receiver;
    // The receiver as the first protocol's server shares it, when it is one.
    TamiroZelkDistributedRenderer* shared;
    const LogHandler& log;
    HttpServer server;
    // The pump of the started session, and whether a message of its peer has begun. Atomic:
    // the pump asks for a message object under its own lock, where the sessions lock may not
    // be taken.
    std::atomic<PumpSession*> watchedPump{nullptr};
    std::atomic<bool> watchedBegun{false};
    std::atomic<uint32_t> firstMessageWaitMs{LiveLink2Manager::kFirstMessageWaitMs};
    std::atomic<void (*)(void*)> endingHook{nullptr};
    std::atomic<void*> endingHookUser{nullptr};
    std::atomic<void (*)(void*)> messageHook{nullptr};
    std::atomic<void*> messageHookUser{nullptr};
    // The messages the pump has received for the session and its thread has not yet handed
    // to the receiver: atomic, read under the receiver's lock, where the sessions lock may not
    // be taken.
    std::atomic<int32_t> messagesWaiting{0};
    // Guards the current session. Recursive: an abort may call the pump's callbacks at once.
    std::recursive_mutex sessionsLock;
    LiveLink2Session* current = nullptr;
    std::atomic<bool> sessionActive{false};
    std::atomic<int32_t> secondPort{0};
    EndedSessionWorker worker;
    // Held while a route answers, so that detaching waits for it.
    std::mutex routesLock;
    LiveLinkExtraRoutes* routes = nullptr;
};

class LiveLink2Session : public LongLivedThread {
public:
    LiveLink2Session(LiveLink2Manager::State& manager, const char* who)
        : LongLivedThread(nullptr), m_manager(manager), m_who(who) {
        m_receive.convID = 0;
    }
    ~LiveLink2Session() override {
        stop(true, nullptr);
        m_manager.messagesWaiting -= m_pending.exchange(0);
    }

    // The pump session this object was made for, compared only, never used.
    PumpSession* pumpIdentity() const { return m_identity; }
    // Under the manager's sessions lock: whether an end has been taken in hand; true once.
    bool beginEnding() { return !std::exchange(m_ending, true); }
    bool ending() const { return m_ending; }
    // Under the manager's sessions lock: a message came. One that comes after the thread has
    // stopped taking them is never handed on, and does not count as waiting.
    void noteMessage() {
        if (m_settled) return;
        ++m_pending;
        ++m_manager.messagesWaiting;
    }

    // Under the manager's sessions lock.
    void start(PumpSession* pump) {
        if (!m_pump) {
            pump->incrementUseCount();
            m_pump = pump;
            m_identity = pump;
            m_manager.watchedBegun = false;
            m_manager.watchedPump = pump;
        }
        m_stop = 0;
        m_threadStarted = true;
        Err err;
        if (!LongLivedThread::start(err, nullptr)) {
            m_threadStarted = false;
            releasePump();
        }
    }

    // Under the manager's sessions lock.
    void close() {
        if (m_stop.exchange(1)) return;
        if (!m_threadStarted)
            releasePump();
        else
            stop(false, nullptr);
        m_threadStarted = false;
    }

    // Under the manager's sessions lock: the pump to send on, with a use taken, or null.
    PumpSession* pumpForSending() {
        if (!m_threadStarted || !m_pump) return nullptr;
        m_pump->incrementUseCount();
        return m_pump;
    }

    // Under the manager's sessions lock: a send on the session's pump failed.
    void sendFailed(const Err& err) {
        reportError(err);
        close();
    }

    const PumpConnectInfo& connectInfo() const { return m_connectInfo; }

protected:
    void run() override;

private:
    void releasePump() { letGo(takePump()); }
    // Under the manager's sessions lock: the pump, which the session no longer holds.
    PumpSession* takePump() {
        PumpSession* pump = m_pump;
        m_pump = nullptr;
        return pump;
    }
    static void letGo(PumpSession* pump) {
        if (!pump) return;
        if (!pump->isInAbortState()) pump->abort();
        pump->decrementUseCount();
    }
    void reportError(const Err& err) {
        if (err.getCode() != ErrCode::kShuttingDown)
            LogHandler::error(m_manager.log, "LiveLink2 session error: %s", err.getErrMsg());
    }
    void closeLocked() {
        std::lock_guard<std::recursive_mutex> hold(m_manager.sessionsLock);
        close();
    }
    void dispatch(Message& message);
    bool applyAttachment(Message& message, AttachmentID id);
    void onBeginLiveLinkJob(Message& message);

    // True once the peer has begun a message; closes the session of a peer that has sent
    // nothing at all within the first-message wait.
    bool peerHeardFrom(std::chrono::steady_clock::time_point started);

    LiveLink2Manager::State& m_manager;
    const std::string m_who;
    PumpConnectInfo m_connectInfo;
    PumpSession* m_pump = nullptr;
    PumpSession* m_identity = nullptr;
    ReceiveMessageOptions m_receive;
    std::atomic<uint32_t> m_stop{0};
    std::atomic<int32_t> m_pending{0};
    std::atomic<bool> m_threadStarted{false};
    bool m_ending = false;   // under the manager's sessions lock
    bool m_settled = false;  // the thread takes no more messages; under the sessions lock
};

bool LiveLink2Session::peerHeardFrom(std::chrono::steady_clock::time_point started) {
    if (m_manager.peerHasBegun(m_identity)) return true;
    const uint32_t waitMs = m_manager.firstMessageWaitMs.load();
    if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(waitMs)) return false;
    LogHandler::warning(m_manager.log, "[%s] ended the session: the host sent nothing in %u seconds",
                        m_who.c_str(), unsigned((waitMs + 999) / 1000));
    closeLocked();
    return false;
}

void LiveLink2Session::run() {
    if (!m_manager.sessionActive) {
        // A host of the first protocol that came in since this one connected keeps the receiver.
        if (m_manager.shared && !m_manager.shared->activateIfFree()) {
            LogHandler::warning(m_manager.log,
                                "[%s] ended the session: a host of the first live-link protocol is connected",
                                m_who.c_str());
            closeLocked();
        } else if (m_manager.shared) {
            m_manager.sessionActive = true;
        } else if (auto* active = setActiveInterface(m_manager.receiver)) {
            active->activate();
            m_manager.sessionActive = true;
        }
    }
    const auto started = std::chrono::steady_clock::now();
    bool heard = false;
    while (!m_stop.load()) {
        // Only a peer that never began a message is timed: a host whose session is under way
        // may stay silent as long as its user likes.
        if (!heard) heard = peerHeardFrom(started);
        if (m_pending.load() > 0 && m_pump) {
            Err err;
            m_receive.message = nullptr;
            if (!m_pump->receive(err, m_receive)) {
                reportError(err);
                closeLocked();
            } else if (Message* message = m_receive.message) {
                m_receive.message = nullptr;
                if (void (*hook)(void*) = m_manager.messageHook.load())
                    hook(m_manager.messageHookUser.load());
                dispatch(*message);
                message->release();
            }
            const int32_t left = --m_pending;
            --m_manager.messagesWaiting;
            if (left > 0) continue;
        }
        usleep(kIdleSleepUs);
    }
    PumpSession* pump = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(m_manager.sessionsLock);
        pump = takePump();
        m_settled = true;
        m_manager.messagesWaiting -= m_pending.exchange(0);
    }
    // Let go outside the sessions lock: the pump takes its own lock, under which it calls back
    // into handlers that take the sessions lock.
    letGo(pump);
    if (void (*hook)(void*) = m_manager.endingHook.load()) hook(m_manager.endingHookUser.load());
    if (m_manager.sessionActive) {
        if (auto* active = setActiveInterface(m_manager.receiver)) active->deactivate();
        m_manager.sessionActive = false;
    }
}

void LiveLink2Session::dispatch(Message& message) {
    switch (message.code) {
        case LiveLink::kBeginLiveLinkJob:
            onBeginLiveLinkJob(message);
            break;
        case LiveLink::kReceiveSceneUpdateFromClient:
            applyAttachment(message, LiveLink::kSceneUpdateAttachment);
            break;
        case LiveLink::kClientBeginFrame: {
            auto* frame = dynamic_cast<LiveLink::ClientBeginFrame*>(&message);
            if (frame && frame->hasSceneChanges())
                applyAttachment(message, LiveLink::kFrameChangesAttachment);
            break;
        }
        default:
            break;
    }
}

bool LiveLink2Session::applyAttachment(Message& message, AttachmentID id) {
    Err err;
    Buffer buffer;
    if (!message.getMemAttachment(err, id, buffer, false)) {
        reportError(err);
        closeLocked();
        return false;
    }
    const size_t size = buffer.getLength();
    const void* data = size ? buffer.pullup(size) : nullptr;
    m_manager.receiver->applyPreRenderSceneChanges(data, int64_t(size), 0);
    return true;
}

void LiveLink2Session::onBeginLiveLinkJob(Message& message) {
    const bool inConversation = (message.id >> 62) & 1;
    const ConversationID job = inConversation ? ConversationID(message.id & 0xFFFFFFFFu) : 0;
    m_receive.convID = job;
    if (!applyAttachment(message, LiveLink::kMainSceneAttachment)) return;
    SendMessageOptions options;
    options.flags = SendMessageOptions::OwnsMessage;
    options.convID = job;
    options.message = LiveLink::newJobAccepted();
    Err err;
    if (m_pump && m_pump->send(err, options)) return;
    reportError(err);
    closeLocked();
}

void EndedSessionWorker::post(LiveLink2Session* session) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_running || m_exit) return;
    m_pending.push_back(session);
    m_wake.notify_all();
}

void EndedSessionWorker::run() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_wake.wait(hold, [&] { return m_exit || !m_pending.empty(); });
        if (m_exit) break;
        LiveLink2Session* session = m_pending.front();
        m_pending.pop_front();
        hold.unlock();
        m_manager.endSession(session);
        hold.lock();
    }
    m_pending.clear();
    m_running = false;
}

void LiveLink2Manager::State::endSession(LiveLink2Session* session) {
    LiveLink2Session* ended = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(sessionsLock);
        ended = current;
        if (!ended || (session && ended != session) || !ended->beginEnding()) return;
        ended->close();
    }
    // Joined outside the lock: the session's thread takes it to let go of its pump.
    ended->stop(true, nullptr);
    {
        std::lock_guard<std::recursive_mutex> hold(sessionsLock);
        current = nullptr;
    }
    delete ended;
}

namespace {

using State = LiveLink2Manager::State;

// The current session when it is the one the pump names; under the sessions lock.
LiveLink2Session* sessionOf(State& m, PumpSession* pump) {
    LiveLink2Session* s = m.current;
    return s && !s->ending() && (s->pumpIdentity() == pump || !s->pumpIdentity()) ? s : nullptr;
}

void onDisconnected(PumpSession* pump, int, void* user) {
    State& m = *static_cast<State*>(user);
    std::lock_guard<std::recursive_mutex> hold(m.sessionsLock);
    if (LiveLink2Session* s = sessionOf(m, pump)) s->close();
}

void onSessionDestroyed(PumpSession* pump, void* user) {
    State& m = *static_cast<State*>(user);
    std::lock_guard<std::recursive_mutex> hold(m.sessionsLock);
    if (LiveLink2Session* s = sessionOf(m, pump)) m.worker.post(s);
}

// Called when the first fragment of a message arrives, under the pump's own lock.
Message* messageFactory(PumpSession* pump, void* user, const MessageCode* code) {
    State& m = *static_cast<State*>(user);
    if (m.watchedPump.load() == pump) m.watchedBegun = true;
    return code ? LiveLink::createLiveLinkMessage(code->code) : nullptr;
}

void onError(PumpSession* pump, const PumpErrorInfo& info, void* user) {
    State& m = *static_cast<State*>(user);
    std::lock_guard<std::recursive_mutex> hold(m.sessionsLock);
    const LiveLink2Session* s = sessionOf(m, pump);
    const PumpConnectInfo none;
    const PumpConnectInfo& at = s ? s->connectInfo() : none;
    const char* host = at.serverHost.c_str();
    // This side has no remote port: -1 would print as 4294967295. What the peer got wrong, when
    // the session says, follows the number, which alone tells the user nothing.
    const char* why = info.error.isError() ? info.error.getErrMsg() : info.text;
    LogHandler::error(m.log, "Connection to remote host: %s:%u failed. Reason: %u%s%.*s", host ? host : "",
                      unsigned(std::max(at.serverPort, 0)), info.reason, why && *why ? " - " : "",
                      kPeerTextBound * 4, why ? why : "");
}

void onMessageReceived(PumpSession* pump, PumpCallbacks::MsgReceivedInfo*, void* user) {
    State& m = *static_cast<State*>(user);
    if (m.watchedPump.load() == pump) m.watchedBegun = true;
    std::lock_guard<std::recursive_mutex> hold(m.sessionsLock);
    if (LiveLink2Session* s = sessionOf(m, pump)) s->noteMessage();
}

void onConnected(PumpSession* pump, void* user) {
    State& m = *static_cast<State*>(user);
    std::lock_guard<std::recursive_mutex> hold(m.sessionsLock);
    if (LiveLink2Session* s = sessionOf(m, pump)) s->start(pump);
}

// The client's identity for log lines, from the request's originating address.
void describeClient(IncomingPumpConnectionRequest* request, char (&who)[100]) {
    IP client, proxy;
    char clientText[IP::kTextSize], proxyText[IP::kTextSize];
    switch (request->getOriginatingClientIP(client, proxy)) {
        case IncomingPumpConnectionRequest::kDirect:
        case IncomingPumpConnectionRequest::kForwardedUnusable:
            std::snprintf(who, sizeof who, "%s", client.toString(clientText));
            break;
        case IncomingPumpConnectionRequest::kForwarded:
            std::snprintf(who, sizeof who, "%s via %s", client.toString(clientText),
                          proxy.toString(proxyText));
            break;
        default:
            std::snprintf(who, sizeof who, "<no client ip data>");
            break;
    }
}

int onConnectRequest(IncomingPumpConnectionRequest* request, void* user, PumpCallbacks* callbacks,
                     void** sessionUser) {
    if (!user) return 200;
    State& m = *static_cast<State*>(user);
    char who[100];
    describeClient(request, who);
    const char* service = request->getUrlParam("service");
    const char* proto = request->getUrlParam("proto");
    Err err;
    if (!service || !proto) {
        MV_SET_ERROR(err, ErrCode::kServiceRefused,
                     "Refusing service to %s, connection request was missing required URL parameters", who);
    } else if (std::strcmp(service, "livelink") != 0) {
        request->setRefuseMessage("you asked for a \"%s\", but we are running a different type a of service",
                                  service);
        MV_SET_ERROR(err, ErrCode::kServiceRefused,
                     "Refusing service to %s, requested incorrect service %.*s", who, kPeerTextBound,
                     service);
    } else if (const int32_t version = parseVersion(proto); version != kProtocolVersion) {
        request->setRefuseMessage("client requested DR protocol v%d, we support v%d", version,
                                  kProtocolVersion);
        MV_SET_ERROR(err, ErrCode::kServiceRefused,
                     "Refusing service to %s, requested livelink protocol v%d, we support v%d", who, version,
                     kProtocolVersion);
    }
    if (err.isError()) {
        LogHandler::warning(m.log, "%s", err.getErrMsg());
        return 403;
    }
    std::lock_guard<std::recursive_mutex> hold(m.sessionsLock);
    if (m.current) {
        request->setRefuseMessage(Morvek::LiveLink::kBusyReason);
        LogHandler::warning(m.log, "[%s] denied service because we were busy", who);
        return 200;
    }
    // One host at a time, whichever protocol it speaks: the first one's host would lose its scene.
    if (m.heldByFirstProtocol()) {
        request->setRefuseMessage(Morvek::LiveLink::kBusyReason);
        LogHandler::warning(
            m.log, "[%s] denied service because a host of the first live-link protocol is connected", who);
        return 200;
    }
    m.current = new LiveLink2Session(m, who);
    callbacks->disconnectedCb = onDisconnected;
    callbacks->sessionDestroyedCb = onSessionDestroyed;
    callbacks->messageFactory = messageFactory;
    callbacks->errorCb = onError;
    callbacks->msgReceivedCb = onMessageReceived;
    callbacks->connectedCb = onConnected;
    *sessionUser = &m;
    return 0;
}

bool isLoopback(const IP& address) {
    if (address.isV4()) return address.v4Octets()[0] == 127;
    uint8_t bytes[16];
    address.toNetworkBytes(bytes);
    static const uint8_t kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const uint8_t kMappedV4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(bytes, kLoopback6, 16) == 0 ||
           (std::memcmp(bytes, kMappedV4, 12) == 0 && bytes[12] == 127);
}

std::string headerValue(const Headers& headers, const char* name, bool& present) {
    const Headers::const_iterator h = headers.find(name);
    present = !h.atEnd();
    return present ? std::string(h.value()) : std::string();
}

// Every path outside the pump endpoint, answered by the extra routes.
int onExtraRoute(SimpleHttpRequest* request, void* user) {
    State& m = *static_cast<State*>(user);
    LiveLinkExtraRoutes::Request in;
    in.method = request->getMethod();
    const TsUtils::CharString url = request->getUrl(SimpleHttpRequest::kFullPath);
    in.path.assign(url.c_str(), std::strcspn(url.c_str(), "?"));
    const Headers& headers = request->requestHeaders();
    bool present = false;
    in.host = headerValue(headers, Atom(Atom::kHost).asName(), present);
    in.contentEncoding = headerValue(headers, "Content-Encoding", present);
    headerValue(headers, "Origin", in.hasOrigin);
    IP peer;
    in.loopbackPeer = request->getPeerAddress(peer) && isLoopback(peer);
    // A remote peer is refused whatever it sent: its body is not copied.
    if (in.loopbackPeer) {
        Buffer body = request->getRequestBody();
        if (const size_t length = body.getLength())
            in.body.assign(static_cast<const char*>(body.pullup(length)), length);
    }
    LiveLinkExtraRoutes::Reply out;
    {
        std::lock_guard<std::mutex> hold(m.routesLock);
        if (!m.routes) return 503;
        out = m.routes->answerRoute(in);
    }
    if (!out.body.empty()) {
        request->responseHeaders().set(Atom(Atom::kContentType),
                                       out.json ? "application/json" : "text/plain");
        request->writeResponse(reinterpret_cast<const unsigned char*>(out.body.data()), int(out.body.size()));
    }
    return out.status;
}

}  // namespace

LiveLink2Manager::LiveLink2Manager(TsUtils::ZelkDistributedRenderer* receiver, const LogHandler& log)
    : m_state(std::make_unique<State>(receiver, log)) {}

LiveLink2Manager::~LiveLink2Manager() { destroy(); }

bool LiveLink2Manager::start(Err& err, int32_t port, Interfaces interfaces, LiveLinkExtraRoutes* routes) {
    State& m = *m_state;
    // libevhtp takes the port as 16 bits: 65536 would bind a random port.
    if (port < 1 || port > 65535) return MV_SET_ERROR(err, ErrCode::kInvalidPort, "Invalid port %d", port);
    auto* endpoint = new ServerPumpEndpoint(kEndpointPrefix, &m);
    endpoint->callbacks.connect = onConnectRequest;
    if (!m.server.addEndpoint(err, endpoint)) {
        delete endpoint;
        return false;
    }
    if (routes) {
        // The default endpoint: every path the pump endpoint does not take.
        auto* other = new SimpleHttpEndpoint("", &m);
        other->requestHandler = onExtraRoute;
        if (!m.server.addEndpoint(err, other)) {
            delete other;
            m.server.destroyAllEndpoints();
            return false;
        }
        std::lock_guard<std::mutex> hold(m.routesLock);
        m.routes = routes;
    }
    HttpServer::ServerSettings settings;
    // A second worker keeps the pump's traffic moving while a route waits for the application.
    settings.workerThreads = routes ? 2 : 1;
    const bool all = interfaces == Interfaces::All;
    HttpServer::ListeningAt& v4 = settings.listening.add();
    v4.address.set(all ? "0.0.0.0" : "127.0.0.1");
    v4.port = port;
    HttpServer::ListeningAt& v6 = settings.listening.add();
    v6.address.set(all ? "::" : "::1");
    v6.port = port;
    settings.ipv6Fallback = 1;
    // Any failure leaves nothing behind, so that the next start is not refused.
    if (!m.server.start(err, settings)) {
        m.server.destroyAllEndpoints();
        detachRoutes();
        return false;
    }
    if (!m.worker.start(err, nullptr)) {
        m.server.stop(0);
        m.server.destroyAllEndpoints();
        detachRoutes();
        return false;
    }
    m.secondPort = port;
    return true;
}

void LiveLink2Manager::destroy() {
    State& m = *m_state;
    m.endSession(nullptr);
    m.secondPort = 0;
    m.server.stop(0);
    m.server.destroyAllEndpoints();
    detachRoutes();
    // A client that connected while the server stopped.
    m.endSession(nullptr);
    m.worker.stop(true, nullptr);
    m.sessionActive = false;
}

int32_t LiveLink2Manager::secondPort() const { return m_state->secondPort; }

void LiveLink2Manager::setFirstMessageWaitMs(uint32_t ms) { m_state->firstMessageWaitMs = ms; }

void LiveLink2Manager::setSessionEndingHook(void (*hook)(void*), void* user) {
    m_state->endingHookUser = user;
    m_state->endingHook = hook;
}

void LiveLink2Manager::setMessageHook(void (*hook)(void*), void* user) {
    m_state->messageHookUser = user;
    m_state->messageHook = hook;
}

bool LiveLink2Manager::messagesWaiting() const { return m_state->messagesWaiting.load() > 0; }

void LiveLink2Manager::detachRoutes() {
    std::lock_guard<std::mutex> hold(m_state->routesLock);
    m_state->routes = nullptr;
}

bool LiveLink2Manager::servesRoutes() const {
    std::lock_guard<std::mutex> hold(m_state->routesLock);
    return m_state->routes != nullptr;
}

bool LiveLink2Manager::sendObjectManipulation(const char* name, const float translation[3]) {
    if (!name || !*name) return false;
    State& m = *m_state;
    PumpSession* pump = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(m.sessionsLock);
        if (m.current) pump = m.current->pumpForSending();
    }
    if (!pump) return false;
    // Sent outside the sessions lock: the pump takes its own lock to send, and calls back
    // under that lock into handlers that take the sessions lock.
    SendMessageOptions options;
    options.flags = SendMessageOptions::OwnsMessage;
    options.convID = 0;
    options.message = LiveLink::newObjectManipulation(name, translation[0], translation[1], translation[2]);
    Err err;
    const bool sent = pump->send(err, options);
    if (!sent) {
        std::lock_guard<std::recursive_mutex> hold(m.sessionsLock);
        if (m.current && m.current->pumpIdentity() == pump) m.current->sendFailed(err);
    }
    pump->decrementUseCount();
    return sent;
}

bool LiveLink2Manager::isSessionActive() { return m_state->sessionActive; }

}  // namespace nebx
