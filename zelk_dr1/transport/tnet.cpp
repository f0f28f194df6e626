/*
 * Runs the listeners and connections of a transport layer, each on a thread of its own started
 * through the thread manager. A caller fills a request, starts a job and waits on the request's
 * condition variable until the thread reports an id or an error. Listener threads hand each
 * accepted socket to a further job; a connection thread enters its socket in connections_, tells
 * the parser, receives until the end, tells the parser again and removes the entry. A job is
 * counted in liveThreads_ before it starts and uncounted by its release, which is what
 * waitForThreads relies on. Closing works from outside by flags and socket shutdowns that wake
 * these threads, which then clean up after themselves.
 */
#include "zelk_dr1/transport/tnet.h"

#include "zelk_dr1/transport/chop.h"
#include "zelk_dr1/transport/console.h"
#include "zelk_dr1/transport/ipc_channel.h"
#include "zelk_dr1/transport/listen_loops.h"
#include "zelk_dr1/transport/net_basics.h"

#include "platform/os/socket_calls.h"
#include "sdkutils/base/sysinfo.h"
#include "sdkutils/base/thread_manager.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

namespace zdr {

// Shared between startListener and the listener's thread. Both hold it by shared_ptr, so a caller
// that stops waiting leaves the thread a valid request to report to. The fields down to port are
// set before the thread starts and only read afterwards; those below the lock change under it.
struct ListenRequest {
    PParser* parser = nullptr;
    SocketType type = kTcpSocket;
    HostAddress address;
    int32_t port = 0;
    ListenerFlags flags;

    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool stopped = false;
    int32_t error = -1;
    ConnectionId id;

    // A stop once recorded stays recorded, whatever a later report passes for alsoStopped.
    void report(int32_t result, ConnectionId listener, bool alsoStopped) {
        std::lock_guard<std::mutex> guard(lock);
        error = result;
        id = listener;
        started = true;
        stopped = stopped || alsoStopped;
        changed.notify_all();
    }
};

// The connecting counterpart of ListenRequest, with the same shared ownership: after a time-out in
// openConnection the thread still reports here, though nobody waits.
struct TNet::ConnectRequest {
    PParser* parser = nullptr;
    SocketType type = kTcpSocket;
    HostAddress address;
    int32_t port = 0;

    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    int32_t error = -1;
    ConnectionId id;

    void report(int32_t result, ConnectionId connection) {
        std::lock_guard<std::mutex> guard(lock);
        error = result;
        id = connection;
        done = true;
        changed.notify_all();
    }
};

namespace {

// What a thread procedure runs: the body, then the release of its hold on the layer, after
// every reference the body kept has gone.
struct ThreadJob {
    // Passed to release as an argument, as the job itself is already deleted by then.
    TNet* owner;
    std::function<void()> body;
    std::function<void(TNet*)> release;
};

class NamedProcedure : public TsUtils::ThreadProcedure {
public:
    explicit NamedProcedure(const char* name) : name_(name) {}
    // The argument is the address of a heap ThreadJob, which belongs to this call from here on.
    void run(uint64_t argument) override {
        auto* job = reinterpret_cast<ThreadJob*>(uintptr_t(argument));
        job->body();
        TNet* owner = job->owner;
        // Moved out so that the job can be deleted first: that destroys the body and with it the
        // captured request. The release may let waitForThreads return, so nothing touches the
        // owner after it.
        auto release = std::move(job->release);
        delete job;
        release(owner);
    }
    const char* getThreadName() override { return name_; }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals below do.
    const char* name_;
};

// One object serves all threads of its kind, even at the same time: it holds nothing but the name,
// and what differs per run travels in the ThreadJob.
NamedProcedure gAcceptThread("AcceptThread");
NamedProcedure gListenThread("ListenThread");
NamedProcedure gConnectThread("ConnectThread");

// Below zero means no override; 0 or more replaces the environment's value, so a test can force
// the setting off as well as on.
std::atomic<int> gUseIpcOverride{-1};

// HostAddress packs in host order, so address and port are both turned to network order here;
// localEnd does the reverse.
sockaddr_in toSockAddr(const HostAddress& address, int32_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address.packed());
    a.sin_port = htons(uint16_t(port));
    return a;
}

// Local address and port of a socket; zeros when they cannot be had.
void localEnd(int socket, HostAddress& address, int32_t& port) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return;
    address = HostAddress::fromPacked(ntohl(local.sin_addr.s_addr));
    port = ntohs(local.sin_port);
}

// Switches an on/off option on. The result is not looked at: a refused option leaves the socket
// usable with its default.
void setOption(int socket, int level, int name) {
    const int on = 1;
    ::setsockopt(socket, level, name, &on, sizeof on);
}

// Both directions of a same-machine connection, named by the server's port; null channels
// when either cannot be had, so that a connection never goes half-open.
bool openChannels(int32_t port, std::shared_ptr<IpcChannel>& zero, std::shared_ptr<IpcChannel>& one) {
    // Channel 0 carries data from the accepting side to the connecting side, channel 1 the other
    // way. For a server on port 7000 both sides open (7000, 0) and (7000, 1), and each sends on
    // the one the other receives from.
    zero = std::make_shared<IpcChannel>();
    one = std::make_shared<IpcChannel>();
    // When channel 0 fails, channel 1 is never tried, so the message below takes channel 0's error
    // first.
    if (zero->open(uint32_t(port), 0) && one->open(uint32_t(port), 1)) return true;
    TsUtils::debugPrintf("[TNet] The shared-memory channel on port %d cannot be opened: %s\n", int(port),
                         !zero->error.empty() ? zero->error.c_str() : one->error.c_str());
    zero.reset();
    one.reset();
    return false;
}

}  // namespace

int TNet::useIpcSetting() {
    const int forced = gUseIpcOverride.load();
    if (forced >= 0) return forced;
    // Read once, on the first call without an override; later changes to the environment are not
    // seen. A missing variable or one that does not begin with a number gives 0, while "2x" gives
    // 2.
    static const int fromEnvironment = [] {
        int value = 0;
        const char* text = std::getenv("ZELK_RT_USE_IPC");
        if (text == nullptr || std::sscanf(text, "%d", &value) != 1) value = 0;
        return value;
    }();
    return fromEnvironment;
}

void TNet::setUseIpcForTesting(int value) { gUseIpcOverride.store(value); }

// The listener's thread has its own reference to the request, so it can still read the stop flag
// after this one is dropped.
TNet::~TNet() {
    std::lock_guard<std::mutex> guard(listenLock_);
    if (currentListen_) currentListen_->flags.stop = true;
    currentListen_.reset();
}

void TNet::releaseParser(PParser* parser) {
    if (parser != nullptr) parser->decRefCount();
}

int TNet::liveThreads() const {
    std::lock_guard<std::mutex> guard(threadsLock_);
    return liveThreads_;
}

// Called before the thread is started, not by the thread: otherwise waitForThreads could see zero
// while a new thread has yet to run its first line.
bool TNet::threadStarting() {
    std::lock_guard<std::mutex> guard(threadsLock_);
    ++liveThreads_;
    return true;
}

void TNet::threadEnded() {
    std::lock_guard<std::mutex> guard(threadsLock_);
    // Notified under the lock, so that a waiter cannot see zero, return and let the condition
    // variable go before notify_all is through.
    if (--liveThreads_ == 0) threadsDone_.notify_all();
}

// Waits without limit; the five seconds only set how often the log names the number of threads
// still running.
void TNet::waitForThreads() {
    std::unique_lock<std::mutex> guard(threadsLock_);
    while (liveThreads_ > 0) {
        if (!threadsDone_.wait_for(guard, std::chrono::seconds(5), [this] { return liveThreads_ == 0; }))
            TsUtils::debugPrintf("[TNet] Waiting for %d network threads to end\n", liveThreads_);
    }
}

// SOCK_CLOEXEC sets the flag as the socket is made, leaving no moment in which a child process
// could inherit it. Any type but UDP gets a stream socket.
int TNet::createSocket(int type) {
    return ::socket(AF_INET, (type == kUdpSocket ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
}

void TNet::applySocketOptions(int socket) const {
    if (!kxos::setSocketTimeouts(socket, sendTimeoutMs_, receiveTimeoutMs_)) return;
    // 0 keeps the system's own buffer sizes.
    if (socketBufferSize_ != 0) {
        ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &socketBufferSize_, sizeof socketBufferSize_);
        ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &socketBufferSize_, sizeof socketBufferSize_);
    }
}

namespace {

// Takes over the job in either case. If the thread cannot start, the job is deleted and released
// here, in the same order as in NamedProcedure::run, so a caller undoes only what it took outside
// the release.
int32_t startJob(TsUtils::ThreadManager* manager, NamedProcedure& procedure, ThreadJob* job) {
    if (manager->runProcedure(&procedure, uint64_t(uintptr_t(job))) == 0) return 0;
    TNet* owner = job->owner;
    auto release = std::move(job->release);
    delete job;
    release(owner);
    return kNetCouldNotCreateThread;
}

}  // namespace

// Returns once the listener is bound and registered, has failed, or kListenStartWaitMs has passed.
// On a time-out the id stays null, but the thread goes on and may still begin to listen.
int32_t TNet::startListener(const HostAddress& address, int32_t port, SocketType type, PParser* parser,
                            ConnectionId& id) {
    id = ConnectionId{};
    if (threadManager_ == nullptr) return kNetFailed;
    auto request = std::make_shared<ListenRequest>();
    request->parser = parser != nullptr ? parser : defaultParser_;
    request->type = type;
    request->address = address;
    request->port = port;
    if (request->parser == nullptr) return kNetInvalidSocket;
    {
        std::lock_guard<std::mutex> guard(listenLock_);
        currentListen_ = request;
        // The list holds weak references, so it keeps no finished request alive; dead entries are
        // swept out whenever a listener is added.
        for (auto it = listenRequests_.begin(); it != listenRequests_.end();)
            it = it->expired() ? listenRequests_.erase(it) : it + 1;
        listenRequests_.push_back(request);
    }
    // This reference belongs to the listener's thread: runListener gives it back on each way out,
    // and the failure branch below does so when no thread starts.
    request->parser->incRefCount();
    threadStarting();
    auto* job = new ThreadJob{this, [this, request] { runListener(request); },
                              [](TNet* owner) { owner->threadEnded(); }};
    if (startJob(threadManager_, gListenThread, job) != 0) {
        request->parser->decRefCount();
        return kNetCouldNotCreateThread;
    }
    std::unique_lock<std::mutex> guard(request->lock);
    if (!request->changed.wait_for(guard, std::chrono::milliseconds(kListenStartWaitMs),
                                   [&] { return request->started; }))
        return kNetTimedOut;
    id = request->id;
    return request->error;
}

// Each early exit reports the listener as started and stopped at once, which ends the caller's
// wait with the error, and gives back the parser reference.
void TNet::runListener(const std::shared_ptr<ListenRequest>& request) {
    PParser* parser = request->parser;
    const bool udp = request->type == kUdpSocket;
    const int socket = createSocket(request->type);
    if (socket < 0) {
        request->report(kxos::lastSocketError(), ConnectionId{}, true);
        parser->decRefCount();
        return;
    }
    // SO_REUSEADDR lets a listener bind its port again while old connections on it are still in
    // TIME_WAIT; SO_BROADCAST permits sending to broadcast addresses.
    setOption(socket, SOL_SOCKET, udp ? SO_BROADCAST : SO_REUSEADDR);
    const sockaddr_in bound = toSockAddr(request->address, request->port);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 ||
        (!udp && ::listen(socket, SOMAXCONN) != 0)) {
        // Read before the close, which could overwrite the error.
        const int32_t error = kxos::lastSocketError();
        ::close(socket);
        request->report(error, ConnectionId{}, true);
        parser->decRefCount();
        return;
    }
    ConnectionRecord record;
    record.socket = uint64_t(socket);
    record.socketType = request->type;
    // Asked of the socket rather than copied from the request: with port 0 the system picks the
    // port, and only this shows which.
    localEnd(socket, record.localAddress, record.localPort);
    const ConnectionId id = listeners_.add(record);
    if (id.isNull()) {
        ::close(socket);
        request->report(kNetFailed, ConnectionId{}, true);
        parser->decRefCount();
        return;
    }
    // A UDP listener feeds all senders' datagrams to this one chop, along with each sender's
    // address. For TCP it stays null, as each accepted connection makes its own.
    PChop* chop = nullptr;
    if (udp) {
        chop = parser->createChop();
        parser->onConnect(id, 0, chop);
    }
    request->report(0, id, false);
    // Passes on a closing that began while this thread was still starting.
    if (closing_.load()) request->flags.closing = true;

    if (udp) {
        runDatagramLoop(socket, request->flags, [&](const uint8_t* bytes, size_t n, const HostAddress& from) {
            chop->feed(bytes, uint32_t(n), id, from);
        });
        parser->onDisconnect(id, 0, chop);
        parser->deleteChop(chop);
    } else {
        runAcceptLoop(socket, request->flags, [&](int connection, const sockaddr_in& peer) {
            ::fcntl(connection, F_SETFD, FD_CLOEXEC);
            const uint32_t peerPacked = ntohl(peer.sin_addr.s_addr);
            const int32_t peerPort = ntohs(peer.sin_port);
            // Takes a place first and checks afterwards, so that two listeners cannot both take
            // the last one. With a limit of 2, callers that see 0 and 1 go on; one that sees 2
            // gives its place back and is refused.
            if (accepted_.fetch_add(1) >= maxAccepted_.load()) {
                accepted_.fetch_sub(1);
                // Counted before the peer can see the close.
                const uint64_t refused = refused_.fetch_add(1);
                ::close(connection);
                // The first refusal is logged, then every hundredth: a flood does not flood the log.
                if (refused % 100 == 0)
                    TsUtils::debugPrintf(
                        "[TNet] Refused a connection from %s:%d: %d connections are open already (%llu "
                        "refused so far)\n",
                        formatHostAddress(HostAddress::fromPacked(peerPacked)).c_str(), int(peerPort),
                        maxAccepted_.load(), static_cast<unsigned long long>(refused + 1));
                return;
            }
            // For the connection's thread, which gives it back at its end; the listener's own
            // reference may go earlier.
            parser->incRefCount();
            threadStarting();
            auto* job = new ThreadJob{this,
                                      [this, connection, peerPacked, peerPort, parser] {
                                          runAcceptedConnection(connection, peerPacked, peerPort, parser);
                                      },
                                      [](TNet* owner) {
                                          // The place is given back in the release, which also
                                          // runs when the thread cannot start. The failure branch
                                          // below therefore leaves accepted_ alone.
                                          owner->accepted_.fetch_sub(1);
                                          owner->threadEnded();
                                      }};
            if (startJob(threadManager_, gAcceptThread, job) != 0) {
                parser->decRefCount();
                ::close(connection);
            }
        });
    }
    listeners_.shutdownSocket(id);
    listeners_.closeSocket(id);
    listeners_.remove(id);
    {
        // Set only after the socket and its table entry have been dealt with.
        std::lock_guard<std::mutex> guard(request->lock);
        request->stopped = true;
        request->changed.notify_all();
    }
    parser->decRefCount();
    std::lock_guard<std::mutex> guard(listenLock_);
    // A newer startListener may have put its own request here, which must stay.
    if (currentListen_ == request) currentListen_.reset();
    for (auto it = listenRequests_.begin(); it != listenRequests_.end();)
        it = it->expired() || it->lock() == request ? listenRequests_.erase(it) : it + 1;
}

// Only raises the flags and does not wait; each listener cleans up on its own thread. Requests
// already gone are skipped.
void TNet::stopListeners() {
    std::lock_guard<std::mutex> guard(listenLock_);
    for (auto& weak : listenRequests_) {
        if (auto request = weak.lock()) {
            request->flags.stop = true;
            request->flags.closing = true;
        }
    }
}

// Owns the socket and one parser reference. Until the record is in the table, each exit closes the
// socket directly; from then on that is left to the table, as a second close could hit a number
// already reused.
void TNet::runAcceptedConnection(int socket, uint32_t peerPacked, int32_t peerPort, PParser* parser) {
    ConnectionRecord record;
    record.socket = uint64_t(socket);
    record.socketType = kTcpSocket;
    record.peerAddress = HostAddress::fromPacked(peerPacked);
    record.peerPort = peerPort;
    localEnd(socket, record.localAddress, record.localPort);
    // The local port of an accepted socket is the port the peer connected to, so both sides name
    // the channels by the same number.
    const bool shared = isLocalIpcPeer(record.peerAddress, record.localPort, useIpcSetting());
    std::shared_ptr<IpcChannel> zero, one;
    if (shared && !openChannels(record.localPort, zero, one)) {
        ::close(socket);
        parser->decRefCount();
        return;
    }
    record.sendChannel = zero;
    record.receiveChannel = one;
    const ConnectionId id = connections_.add(record);
    // Drops the record's channel references, so that it does not prolong the channels' life beyond
    // the table entry's.
    record = ConnectionRecord{};
    if (id.isNull()) {
        ::close(socket);
        parser->decRefCount();
        return;
    }
    // Held until the reading ends: a clean-up that gives up waiting for this thread closes the
    // socket then, not under the thread. Not held, the clean-up has closed it already and the
    // number may be another connection's.
    std::optional<SocketLease> reading(std::in_place, connections_, id);
    if (reading->held()) {
        if (sendTimeoutMs_ > 0) applySocketOptions(socket);
        // Sends small frames at once instead of holding them back to be merged with later data.
        setOption(socket, IPPROTO_TCP, TCP_NODELAY);
    }
    PChop* chop = parser->createChop();
    parser->onConnect(id, 0, chop);
    // closeTable collects its ids once and would miss a connection added just after. With closing_
    // set, such a connection is shut down here, and its receiving ends.
    if (closing_.load()) connections_.shutdownSocket(id);

    one.reset();
    zero.reset();
    if (reading->held() && receiveUntilClosed(id, socket, chop, false, true)) {
        ++unframedClosed_;
        TsUtils::debugPrintf("[TNet] Closed the connection from %s:%d: it sent no frame in %u ms\n",
                             formatHostAddress(HostAddress::fromPacked(peerPacked)).c_str(), int(peerPort),
                             unsigned(firstFrameWaitMs_.load()));
    }
    // Let go before unregister: while a lease is held, closeSocket only marks the record closed
    // and the number stays open.
    reading.reset();
    // The entry leaves the table only after onDisconnect, and the chop lives until that call has
    // returned.
    parser->onDisconnect(id, 0, chop);
    parser->deleteChop(chop);
    unregister(id);
    parser->decRefCount();
}

// A timeoutMs of 0 waits without limit. After a time-out the id is null, yet the thread carries on
// and may still open the connection and call the parser.
int32_t TNet::openConnection(const HostAddress& address, int32_t port, SocketType type, PParser* parser,
                             ConnectionId& id, uint32_t timeoutMs) {
    id = ConnectionId{};
    if (threadManager_ == nullptr) return kNetFailed;
    auto request = std::make_shared<ConnectRequest>();
    request->parser = parser != nullptr ? parser : defaultParser_;
    request->type = type;
    request->address = address;
    request->port = port;
    threadStarting();
    auto* job = new ThreadJob{this, [this, request] { runConnection(request); },
                              [](TNet* owner) { owner->threadEnded(); }};
    if (startJob(threadManager_, gConnectThread, job) != 0) return kNetCouldNotCreateThread;
    std::unique_lock<std::mutex> guard(request->lock);
    // Checked before the first sleep too, so a report that arrives before the wait begins is not
    // lost.
    const auto reported = [&] { return request->done; };
    if (timeoutMs == 0)
        request->changed.wait(guard, reported);
    else if (!request->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), reported))
        return kNetConnectionTimeout;
    id = request->id;
    return request->error;
}

void TNet::runConnection(const std::shared_ptr<ConnectRequest>& request) {
    PParser* parser = request->parser;
    // A missing parser takes the same path as a socket that could not be made: both are reported
    // as kNetInvalidSocket.
    const int socket = parser != nullptr ? createSocket(request->type) : -1;
    if (socket < 0) {
        request->report(kNetInvalidSocket, ConnectionId{});
        return;
    }
    const bool udp = request->type == kUdpSocket;
    if (udp) setOption(socket, SOL_SOCKET, SO_BROADCAST);
    // Channels are opened before connecting, so that when they fail the accepting side never sees
    // a connection.
    const bool shared = !udp && isLocalIpcPeer(request->address, request->port, useIpcSetting());
    std::shared_ptr<IpcChannel> zero, one;
    if (shared && !openChannels(request->port, zero, one)) {
        ::close(socket);
        request->report(kNetFailed, ConnectionId{});
        return;
    }
    const sockaddr_in peer = toSockAddr(request->address, request->port);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        const int32_t error = kxos::lastSocketError();
        ::close(socket);
        request->report(error, ConnectionId{});
        return;
    }
    if (sendTimeoutMs_ > 0) applySocketOptions(socket);
    if (!udp) setOption(socket, IPPROTO_TCP, TCP_NODELAY);
    ConnectionRecord record;
    record.socket = uint64_t(socket);
    record.socketType = request->type;
    record.peerAddress = request->address;
    record.peerPort = request->port;
    localEnd(socket, record.localAddress, record.localPort);
    record.sendChannel = one;
    record.receiveChannel = zero;
    const ConnectionId id = connections_.add(record);
    record = ConnectionRecord{};
    if (id.isNull()) {
        ::close(socket);
        request->report(kNetFailed, ConnectionId{});
        return;
    }
    // As for an accepted connection: the number is read only while held.
    std::optional<SocketLease> reading(std::in_place, connections_, id);
    PChop* chop = parser->createChop();
    parser->onConnect(id, 0, chop);
    // Comes after onConnect, so the parser already knows the connection when openConnection
    // returns its id.
    request->report(0, id);
    if (closing_.load()) connections_.shutdownSocket(id);

    zero.reset();
    one.reset();
    // The accepting side answers the hello at once: a TCP peer that never sends a frame is no
    // peer of this transport, or hangs, and would otherwise hold its place for good.
    const bool silent = reading->held() && receiveUntilClosed(id, socket, chop, true, !udp);
    reading.reset();
    debugConsole().printLine("Shutting CONNECTPROC");
    if (silent) {
        ++unframedClosed_;
        TsUtils::debugPrintf("[TNet] Closed the connection to %s:%d: it sent no frame in %u ms\n",
                             formatHostAddress(request->address).c_str(), int(request->port),
                             unsigned(firstFrameWaitMs_.load()));
        // Listed just for the length of onDisconnect, so that the parser can ask closedForSilence
        // there. The lock is not held across that call: closedForSilence takes the same mutex and
        // would deadlock.
        std::lock_guard<std::mutex> hold(silentLock_);
        silentClosing_.push_back(id.value());
    }
    parser->onDisconnect(id, 0, chop);
    if (silent) {
        std::lock_guard<std::mutex> hold(silentLock_);
        // Searched by value, as other connections may have been listed or removed in the meantime.
        silentClosing_.erase(std::find(silentClosing_.begin(), silentClosing_.end(), id.value()));
    }
    parser->deleteChop(chop);
    unregister(id);
}

// True only while onDisconnect runs for a connection opened from this side; accepted ones closed
// for silence are counted but not listed.
bool TNet::closedForSilence(ConnectionId id) const {
    std::lock_guard<std::mutex> hold(silentLock_);
    return std::find(silentClosing_.begin(), silentClosing_.end(), id.value()) != silentClosing_.end();
}

// Returns true when the connection ended because no frame came within the wait, false for any
// other end.
bool TNet::receiveUntilClosed(ConnectionId id, int socket, PChop* chop, bool feedEnd, bool waitForFrame) {
    // The table entry keeps the channel alive until the connection is removed.
    const std::shared_ptr<IpcChannel> channel = connections_.find(id).receiveChannel;
    const FeedBytes feed = [&](const uint8_t* bytes, size_t n) {
        const int result = chop->feed(bytes, uint32_t(n), id, HostAddress{});
        if (result != PChop::kCloseConnection) return result;
        // Nothing behind a corrupt frame can be framed again.
        connections_.shutdownSocket(id);
        return 1;
    };
    FirstFrameWait wait;
    if (waitForFrame) {
        // Read once per connection, so a changed limit applies only to connections that start
        // receiving later.
        wait.ms = firstFrameWaitMs_.load();
        // Asks for frames, not bytes: a peer that sends bytes which never make up a frame is still
        // silent.
        wait.framed = [chop] { return chop->frameCount() > 0; };
    }
    if (channel) return runIpcReceiveLoop(socket, *channel, feed, 100, wait);
    return runSocketReceiveLoop(socket, feed, feedEnd, wait);
}

// The shutdown comes first to wake a send blocked under a lease; closeSocket alone would leave the
// number open until that send ends. The removal is last, as the other two find the socket by its
// id.
void TNet::unregister(ConnectionId id) {
    connections_.shutdownSocket(id);
    connections_.closeSocket(id);
    connections_.remove(id);
}

void TNet::closeTable(HostTable& table) const {
    std::vector<ConnectionId> ids;
    // Ids are gathered first, so the table is not called again from inside its own forEach.
    table.forEach([&](ConnectionRecord& record) { ids.push_back(record.id); });
    for (const ConnectionId id : ids) table.shutdownSocket(id);
    // Woken threads remove their own entries; this polls until the table is empty or the time is
    // up. The wait goes in steps of 10 ms, so a limit of 25 allows three sleeps, about 30 ms.
    for (uint32_t waited = 0; waited < tableCloseWaitMs_ && table.count() > 0; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // What its thread did not close in time is closed here, once.
    for (const ConnectionId id : ids) table.closeSocket(id);
}

}  // namespace zdr
