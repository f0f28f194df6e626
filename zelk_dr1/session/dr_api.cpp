/*
 * Holds the process-wide state of distributed rendering and puts the public API object in front of
 * it. The process has one render server, built on first use, and a list of render clients, one per
 * renderer, that grows on demand. The API object forwards calls to the server or to the client
 * that clientFor picks. The init functions create the API object, configure a side, bring up its
 * network and start its threads; the done functions take these down again and finally release the
 * API object when no client is left. The list and the API pointer share one lock.
 */
#include "zelk_dr1/session/dr_api.h"

#include "platform/os/text_escape.h"
#include "zelk_dr1/session/asset_transfer.h"
#include "zelk_dr1/session/messages.h"
#include "zelk_dr1/session/render_client.h"
#include "zelk_dr1/session/render_server.h"
#include "zelk_dr1/transport/net_basics.h"
#include "zelk_dr1/transport/net_manager.h"

#include "platform/os/events.h"
#include "platform/zelk/dr_host_services.h"
#include "platform/zelk/dr_observers.h"
#include "platform/zelk/zelk_dr1_api.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/progress_callback.h"
#include "sdkutils/base/sysinfo.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zdr {
namespace {

constexpr uint32_t kPingIntervalMs = 20000;

std::recursive_mutex g_lock;
TsUtils::ZelkDR1API* g_api = nullptr;  // under g_lock
std::vector<RenderClient*> g_clients;  // under g_lock
// Atomic so that isServerRunning can read it without g_lock. It becomes 1 as the last step of
// drInitServer and 0 once drDoneServer has stopped the threads.
std::atomic<int32_t> g_serverRunning{0};
// In milliseconds. setSendTimeout replaces it, and it is read again whenever a timeout is worked
// out, so a change counts for the next init call of a server or client.
std::atomic<int32_t> g_defaultSendTimeout{50000};
ConnectionId g_listener;  // the server's; set by initServer

// Names of connections, filled on first use and never cleared.
std::mutex g_namesLock;
// Keyed by ConnectionId::value(). The entry of the null id holds this machine's own name.
std::map<uint64_t, std::string> g_names;  // under g_namesLock

// A function-local static is built once, on first use, even with several threads calling, and
// lives until the process ends. A server that is terminated and initialised again is therefore the
// same object, with whatever state was not reset. Only the low 24 bits of the version are passed
// on: 0x12345678 would become 0x345678.
RenderServer& server() {
    static RenderServer instance(uint32_t(TsUtils::getCurrentDRZelkVersion() & 0xFFFFFF));
    return instance;
}

// Pings the server's client every 20 s so that its silence rule keeps the host.
class PingThread {
public:
    // The stop event is reset before the thread exists; left set by an earlier stop(), it would
    // end the new loop at once. The call returns only after the thread has reported that it runs.
    // A previous thread must have been joined through stop() first, because assigning to a
    // joinable std::thread terminates the process.
    void start() {
        stop_.reset();
        running_ = false;
        thread_ = std::thread([this] {
            running_ = true;
            // A timeout means that the interval has passed and a ping is due. Setting the event
            // ends the wait at once, so stop() need not sit out the rest of the 20 seconds.
            while (stop_.wait(kPingIntervalMs) == kxos::WAIT_TIMEOUT) {
                // The client is read anew on each round because it can change between pings; with
                // no client connected the round sends nothing.
                const ConnectionId client = server().session.client();
                if (!client.isNull())
                    server().sendAppMessage(client, uint32_t(server().sessionId()), TM_PING, 0, 0);
            }
            TsUtils::debugPrintf("Terminating Zelk server ping thread\n");
            running_ = false;
        });
        while (!running_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Does nothing if the thread was not started or has already been joined, so it can be called
    // twice. The join guarantees that no ping is being sent once this returns.
    void stop() {
        if (!thread_.joinable()) return;
        stop_.set();
        TsUtils::debugPrintf("Waiting for Zelk DR ping thread to exit\n");
        thread_.join();
        TsUtils::debugPrintf("Zelk DR ping thread closed\n");
    }

private:
    kxos::Event stop_{false};
    std::atomic<bool> running_{false};
    std::thread thread_;
};

PingThread& pingThread() {
    static PingThread instance;
    return instance;
}

// A null renderer matches the first client in the list. The function takes no lock itself: the
// caller must hold g_lock.
RenderClient* findClient(TsUtils::ZelkRenderer* renderer) {
    for (RenderClient* client : g_clients)
        if (renderer == nullptr || client->renderer() == renderer) return client;
    return nullptr;
}

// Replaces the contents of out. An entry with a null connection is a host that is listed but not
// connected, and connectedOnly leaves it out.
void copyHosts(const std::vector<HostEntry>& entries, bool connectedOnly,
               TsUtils::Table<TsUtils::DRHost>& out) {
    out.clear();
    for (const auto& entry : entries) {
        if (connectedOnly && entry.connection.isNull()) continue;
        TsUtils::DRHost host{};
        std::memcpy(host.address.octets, entry.address.octets, sizeof host.address.octets);
        host.port = entry.port;
        out.add(host);
    }
}

// The API and the session code each have their own DRHost type, so address and port are carried
// over field by field, in the table's order.
std::vector<DRHost> hostsOf(const TsUtils::Table<TsUtils::DRHost>& table) {
    std::vector<DRHost> hosts;
    for (const auto& host : table) {
        DRHost h;
        std::memcpy(h.address.octets, host.address.octets, sizeof h.address.octets);
        h.port = host.port;
        hosts.push_back(h);
    }
    return hosts;
}

DRHost hostOf(const TsUtils::DRHost& host) {
    DRHost h;
    std::memcpy(h.address.octets, host.address.octets, sizeof h.address.octets);
    h.port = host.port;
    return h;
}

// The API hands connections around as untyped memory. memcpy avoids any demand on its alignment;
// record must point to at least sizeof(ConnectionId) bytes. A null record gives a
// default-constructed id.
ConnectionId connectionIn(const void* record) {
    ConnectionId id;
    if (record != nullptr) std::memcpy(&id, record, sizeof id);
    return id;
}

// Address and port both count: two servers on one machine with different ports are different
// hosts.
bool sameHost(const TsUtils::DRHost& a, const TsUtils::DRHost& b) {
    return std::memcmp(a.address.octets, b.address.octets, sizeof a.address.octets) == 0 && a.port == b.port;
}

// Keeps no state of its own. The overloads without a renderer pass a null one, which clientFor
// resolves to the first client, creating one if the list is empty. Calls that concern a client go
// through clientFor, while those made from the rendering side go to the process's server.
class ZelkDR1APIImpl final : public TsUtils::ZelkDR1API {
public:
    int32_t findHosts(TsUtils::Table<TsUtils::DRHost>& found) override { return findHosts(nullptr, found); }
    // The return value is 1 even when no host answered; the caller has to look at the table.
    int32_t findHosts(TsUtils::ZelkRenderer* renderer, TsUtils::Table<TsUtils::DRHost>& found) override {
        std::vector<DRHost> hosts;
        clientFor(renderer)->findHosts(hosts);
        found.clear();
        for (const auto& host : hosts) {
            TsUtils::DRHost h{};
            std::memcpy(h.address.octets, host.address.octets, sizeof h.address.octets);
            h.port = host.port;
            found.add(h);
        }
        return 1;
    }
    void sendToHosts(TsUtils::ZelkRenderer* renderer, int32_t code, int32_t param1, int32_t param2) override {
        clientFor(renderer)->sendToHosts(code, param1, param2);
    }
    int32_t startDRWithAddresses(TsUtils::ZelkRenderer* renderer,
                                 const TsUtils::Table<TsUtils::DRHostAddress>& addresses, int32_t wanted,
                                 TsUtils::ProgressCallback* log) override {
        RenderClient* client = clientFor(renderer);
        std::vector<DRHost> hosts;
        for (const auto& address : addresses) {
            HostAddress given;
            std::memcpy(given.octets, address.octets, sizeof given.octets);
            DRHost host;
            parseHostAddress(formatHostAddress(given).c_str(), host.address);
            // The given addresses carry no port, so each host gets the server port this client was
            // configured with.
            host.port = client->serverPort();
            hosts.push_back(host);
        }
        return client->startDR(hosts, wanted, log);
    }
    int32_t startDR(TsUtils::ZelkRenderer* renderer, const TsUtils::Table<TsUtils::DRHost>& hosts,
                    int32_t wanted, TsUtils::ProgressCallback* log) override {
        return clientFor(renderer)->startDR(hostsOf(hosts), wanted, log);
    }
    int32_t waitForRequest(TsUtils::ZelkRenderer* renderer, int32_t a, int32_t b,
                           TsUtils::DRWaitObserver* observer) override {
        return clientFor(renderer)->waitForRequest(a, b, observer);
    }
    int32_t stopDR(TsUtils::ZelkRenderer* renderer) override { return clientFor(renderer)->stopDR(); }
    void getHosts(TsUtils::Table<TsUtils::DRHost>& hosts) override { getHosts(nullptr, hosts); }
    void getHosts(TsUtils::ZelkRenderer* renderer, TsUtils::Table<TsUtils::DRHost>& hosts) override {
        copyHosts(clientFor(renderer)->hosts(), false, hosts);
    }
    void getActiveHosts(TsUtils::Table<TsUtils::DRHost>& hosts) override { getActiveHosts(nullptr, hosts); }
    void getActiveHosts(TsUtils::ZelkRenderer* renderer, TsUtils::Table<TsUtils::DRHost>& hosts) override {
        copyHosts(clientFor(renderer)->hosts(), true, hosts);
    }
    void getInactiveHosts(TsUtils::Table<TsUtils::DRHost>& hosts) override {
        getInactiveHosts(nullptr, hosts);
    }
    // Computed as the listed hosts minus the connected ones: with A and B listed and A connected,
    // the result is B. The two lists are read one after the other, so a host that connects in
    // between is already counted as active.
    void getInactiveHosts(TsUtils::ZelkRenderer* renderer, TsUtils::Table<TsUtils::DRHost>& hosts) override {
        TsUtils::Table<TsUtils::DRHost> all(100), active(100);
        getHosts(renderer, all);
        getActiveHosts(renderer, active);
        hosts.clear();
        for (const auto& host : all) {
            bool found = false;
            for (const auto& other : active) found = found || sameHost(host, other);
            if (!found) hosts.add(host);
        }
    }
    int32_t addHost(const TsUtils::DRHost& host) override { return addHost(nullptr, host); }
    int32_t addHost(TsUtils::ZelkRenderer* renderer, const TsUtils::DRHost& host) override {
        return clientFor(renderer)->addHost(hostOf(host));
    }
    int32_t removeHost(const TsUtils::DRHost& host) override { return removeHost(nullptr, host); }
    int32_t removeHost(TsUtils::ZelkRenderer* renderer, const TsUtils::DRHost& host) override {
        return clientFor(renderer)->removeHost(hostOf(host));
    }
    void setHosts(const TsUtils::Table<TsUtils::DRHost>& hosts, int32_t wanted) override {
        setHosts(nullptr, hosts, wanted);
    }
    void setHosts(TsUtils::ZelkRenderer* renderer, const TsUtils::Table<TsUtils::DRHost>& hosts,
                  int32_t wanted) override {
        clientFor(renderer)->setHosts(hostsOf(hosts), wanted);
    }
    // Only raises a flag in the session; drInitServer clears it again.
    void abortServer() override { server().session.aborted = 1; }
    void sendStatusText(const char* text, int32_t param1) override {
        // A null text is sent as an empty string, and the length includes the terminating zero, so
        // at least one byte goes out.
        const char* shown = text != nullptr ? text : "";
        server().postMessage(server().session.client(), TM_STATUS_TEXT, param1, 0, 0, shown,
                             uint32_t(std::strlen(shown) + 1));
    }
    void sendStatusText(const char* text) override { sendStatusText(text, 0); }
    int32_t requestClientStream(const void* data, int32_t length, TsUtils::PStream* sink) override {
        ThreadMessage result;
        const int ended = server().requestStream(result, server().session.client(),
                                                 RenderClient::kDataStreamKind, data, uint32_t(length), sink);
        // Both conditions are needed: the request can end normally and still carry a stream error
        // as its result message.
        return ended == 1 && result.code != TM_STREAM_ERROR ? 1 : 0;
    }
    void setSendTimeout(int32_t milliseconds) override { g_defaultSendTimeout = milliseconds; }
    // The environment variable takes precedence here too, so the answer can differ from what
    // setSendTimeout was given. With no log, a negative value is replaced silently.
    int32_t getSendTimeout() override { return effectiveSendTimeout(nullptr, nullptr); }
    int32_t receiveAsset(TsUtils::CharString& path, const char* target, int32_t quiet,
                         TsUtils::DRTransferObserver* observer) override {
        std::string local = path.c_str() != nullptr ? path.c_str() : "";
        // The zdr:: qualifier is required: inside this class the plain name finds the member
        // function and hides the one of the namespace. The path goes in as the client's name and
        // comes back as whatever that function left in it, also on failure.
        const int result = zdr::receiveAsset(server(), local, target, quiet, observer);
        path = TsUtils::CharString(local.c_str());
        return result;
    }
    void setAssetsListProvider(TsUtils::ZelkRenderer* renderer, TsUtils::DRAssetsListProvider* provider,
                               const char* name) override {
        clientFor(renderer)->setAssetsListProvider(name != nullptr ? name : "", provider);
    }
    int32_t getAssetsList(TsUtils::CharString& list, const char* name, int32_t) override {
        std::string text;
        const int result = server().getAssetsList(text, name);
        // On a result of 0 the caller's list keeps its old contents.
        if (result != 0) list = TsUtils::CharString(text.c_str());
        return result;
    }
    int32_t getFileListInDirWildcard(TsUtils::Table<TsUtils::CharString>& list, const char* pattern,
                                     int32_t) override {
        std::vector<std::string> paths;
        const int result = server().getFileListInDirWildcard(paths, pattern);
        // Paths are appended, so entries already in the caller's table stay in front of them.
        for (const auto& path : paths) list.add(TsUtils::CharString(path.c_str()));
        return result;
    }
    TsUtils::ErrorCode& sendMessageToClient(TsUtils::ErrorCode& error, ThreadMessage& reply, int32_t code,
                                            int32_t param1, int32_t param2, int32_t param3, const void* data,
                                            int32_t length, int32_t wait) override {
        return server().sendMessageToClient(error, reply, code, param1, param2, param3, data,
                                            uint32_t(length), wait);
    }
    TsUtils::ErrorCode& postMessageToClient(TsUtils::ErrorCode& error, int32_t code, int32_t param1,
                                            int32_t param2, int32_t param3, const void* data,
                                            int32_t length) override {
        // The outcome is stored in the caller's object and the same object is returned, so no
        // reference to a temporary leaves the function.
        error = server().postMessage(server().session.client(), code, param1, param2, param3, data,
                                     uint32_t(length));
        return error;
    }
    uint32_t getHostIP(TsUtils::ZelkRenderer* renderer, const void* record) override {
        return clientFor(renderer)->hostNames().peerAddress(connectionIn(record));
    }
    int32_t getHostName(TsUtils::ZelkRenderer* renderer, const void* record, char* buffer,
                        int32_t length) override {
        if (buffer == nullptr || length <= 0) return 0;
        const ConnectionId id = connectionIn(record);
        {
            // The lock covers only the lookup. It is released before the name is resolved, so a
            // slow lookup does not hold up threads asking for names already known.
            std::lock_guard<std::mutex> hold(g_namesLock);
            const auto cached = g_names.find(id.value());
            if (cached != g_names.end()) {
                std::snprintf(buffer, size_t(length), "%s", cached->second.c_str());
                return 1;
            }
        }
        RenderClient* client = clientFor(renderer);
        int32_t result = 1;
        // Emptied first so that a lookup which writes nothing still leaves a valid string.
        buffer[0] = 0;
        if (!id.isNull())
            result = client->hostNames().hostName(id, buffer, size_t(length)) >= 0 ? 1 : 0;
        else
            std::snprintf(buffer, size_t(length), "%s", client->localName.c_str());
        // Guarantees a terminator within the caller's buffer even if the lookup filled it
        // completely.
        buffer[length - 1] = 0;
        std::lock_guard<std::mutex> hold(g_namesLock);
        // Two threads may have resolved the same id at once; emplace keeps the entry that came
        // first.
        g_names.emplace(id.value(), buffer);
        return result;
    }
    Octets getClientAddress() override {
        Octets octets{};
        const ConnectionId client = server().session.client();
        // Without a known client the answer is 0.0.0.0.
        if (server().hostNames().findHost(client) < 0) return octets;
        // The packed form is unpacked into octets: 0x0A000005 stands for 10.0.0.5.
        const HostAddress address = HostAddress::fromPacked(server().hostNames().peerAddress(client));
        std::memcpy(octets.octets, address.octets, sizeof octets.octets);
        return octets;
    }
    bool isLocalHost(const TsUtils::DRHostAddress& address) override { return address.octets[0] == 127; }
    int32_t isServerRunning() override { return g_serverRunning.load(); }
};

// Every init call receives the same object. Testing and creating under one lock keeps two threads
// from making two of them.
TsUtils::ZelkDR1API* getApiObject(TsUtils::ZelkDR1API** api) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (g_api == nullptr) g_api = new ZelkDR1APIImpl;
    if (api != nullptr) *api = g_api;
    return g_api;
}

// The last done call of the process takes the API object with it.
void releaseApiWhenUnused(TsUtils::ZelkDR1API** api) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // While any client is still listed, both the object and the caller's pointer stay as they are.
    // After the deletion, pointers other callers kept from an earlier init call are dangling.
    if (!g_clients.empty()) return;
    delete g_api;
    g_api = nullptr;
    if (api != nullptr) *api = nullptr;
}

// A caller that passes no error object simply loses the message; the init and done functions rely
// on this check.
void setError(TsUtils::ErrorCode* error, TsUtils::ErrorCode made) {
    if (error != nullptr) *error = std::move(made);
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = char(kxos::asciiLower(c));
    return text;
}

}  // namespace

RenderServer& processRenderServer() { return server(); }

// Finding and creating happen under one lock, so two threads asking for the same renderer get the
// same client. A new client is neither configured nor running until drInitClient handles it. The
// pointer stays valid until drDoneClient deletes the client, so it must not be kept beyond that.
RenderClient* clientFor(TsUtils::ZelkRenderer* renderer) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (RenderClient* client = findClient(renderer)) return client;
    g_clients.push_back(new RenderClient(renderer, nullptr));
    return g_clients.back();
}

int clientCount() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return int(g_clients.size());
}

// Null before the first init call and after the object has been released. Unlike getApiObject, it
// creates nothing.
TsUtils::ZelkDR1API* currentApi() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return g_api;
}

// 0 means that no port was given; any other value is passed through unchecked.
int32_t effectiveControlPort(int32_t given) {
    if (given != 0) return given;
    return TsNetMan::getControlPort();
}

// The environment variable wins over the default. The format accepts decimal, octal and
// hexadecimal, so "0x10" gives 16 and "010" gives 8. Text that is no number falls back silently,
// while "-5" is a number and is reported before falling back. 0 is accepted as given. side only
// names the server or client in the warning.
int32_t effectiveSendTimeout(TsUtils::ProgressCallback* log, const char* side) {
    const int32_t fallback = g_defaultSendTimeout.load();
    int32_t timeout = fallback;
    const char* text = std::getenv("ZELK_DR_SOCKET_SEND_TIMEOUT");
    if (text != nullptr && std::sscanf(text, "%i", &timeout) != 1) timeout = fallback;
    if (timeout >= 0) return timeout;
    if (log != nullptr && side != nullptr)
        log->warning(
            "Render %s network send timeout (from environment variable ZELK_DR_SOCKET_SEND_TIMEOUT) is negative: "
            "%i. Reverting to the default value of %i milliseconds.",
            side, timeout, fallback);
    return fallback;
}

// The order matters: renderers, port and log are set before the network starts, because the
// threads started further down work with them. The running flag is raised last.
void drInitServer(TsUtils::ZelkRenderer* renderer, TsUtils::ZelkDistributedRenderer* distributed,
                  TsUtils::ZelkDR1API** api, int32_t controlPort, TsUtils::ProgressCallback* log,
                  int32_t udpPort, TsUtils::ErrorCode* error) {
    getApiObject(api);
    const int32_t port = effectiveControlPort(controlPort);
    RenderServer& s = server();
    TsUtils::debugPrintf("[DR] Calling renderServer.Init()\n");
    s.setRenderers(renderer, distributed);
    s.setControlPort(port);
    s.setProgress(log);
    // The server object outlives a session, so an abort requested in an earlier one would still be
    // set here.
    s.session.aborted = 0;
    // A cache that cannot be set up is logged but does not enter error, and the start goes on. The
    // cache gets the same port that receiveAsset puts into its file names.
    const TsUtils::ErrorCode cache = s.cachedAssets.init(port, log);
    if (cache.isError() && log != nullptr) {
        const TsUtils::CharString text = cache.toString();
        log->error("Asset cache init error: %s",
                   text.c_str() != nullptr && *text.c_str() ? text.c_str() : "error getting error");
    }
    TsUtils::debugPrintf("[DR] Calling renderServer.InitNM()\n");
    const int32_t timeout = effectiveSendTimeout(log, "server");
    TsUtils::debugPrintf("[DR] Timeout for renderServer: %i\n", timeout);
    const int32_t init = s.InitNM(&s, timeout, 0, 32000, udpPort);
    if (init != 0)
        setError(error,
                 TsUtils::makeError("initServer", -1, "Failed to initialize network subsystem (%i)", init));
    TsUtils::debugPrintf("[DR] Calling renderServer.AcceptHosts()\n");
    int32_t listenError = 0;
    // Kept in a global because drDoneServer, a separate call, has to shut this listener down.
    g_listener = s.AcceptHosts(port, false, listenError);
    if (listenError != 0 || g_listener.isNull()) {
        // The earlier error is copied before it is replaced and is wrapped into the new one, so a
        // failed network start is not hidden by the failed listener that may follow from it.
        TsUtils::ErrorCode previous = error != nullptr ? *error : TsUtils::ErrorCode();
        setError(error, TsUtils::wrapError(previous, nullptr, -1, "Failed to open listening port (%i)",
                                           listenError));
    }
    TsUtils::debugPrintf("[DR] Calling renderServer.AcceptBCHosts()\n");
    TsUtils::debugPrintf("[DR] Calling renderServer.runThread()\n");
    s.runThread();
    TsUtils::debugPrintf("[DR] Calling renderServer.runPingThread()\n");
    // Started after the network is up, since pings go out through it, and returns once the ping
    // thread is running.
    pingThread().start();
    g_serverRunning = 1;
    TsUtils::debugPrintf("[DR] renderServer initialized.\n");
}

// Takes things down in dependency order. The listener goes first, so that no new client is
// accepted during the shutdown. The ping thread is joined before the network is cleaned up because
// it sends through that network. The server's own thread stops after the cleanup, and only then is
// the server reported as not running.
void drDoneServer(TsUtils::ZelkDR1API** api, TsUtils::ErrorCode* error) {
    TsUtils::debugPrintf("Terminating Zelk DR render server...\n");
    RenderServer& s = server();
    s.shutdownConnection(g_listener);
    pingThread().stop();
    const int32_t cleanup = s.cleanupNM();
    if (cleanup != 0)
        setError(error, TsUtils::makeError(nullptr, -1, "Error cleaning up network subsystem (%i)", cleanup));
    s.stopThread();
    g_serverRunning = 0;
    TsUtils::debugPrintf("Zelk DR render server terminated\n");
    releaseApiWhenUnused(api);
}

void drInitClient(TsUtils::ZelkRenderer* renderer, TsUtils::ZelkDistributedRenderer* distributed,
                  TsUtils::ZelkDR1API** api, int32_t serverPort, TsUtils::ProgressCallback* log,
                  TsUtils::DRAssetPathResolver* resolver, int32_t udpPort, int32_t listen,
                  TsUtils::ErrorCode* error) {
    getApiObject(api);
    RenderClient* client = clientFor(renderer);
    // A second init for a renderer whose client already runs changes nothing: the first port, log
    // and resolver stay in force. The API pointer has been handed out by then, so such a caller
    // can still use it.
    if (client->running()) return;
    client->configure(distributed, serverPort, log, resolver);
    char name[512];
    uint32_t size = sizeof name;
    client->localName = TsUtils::getComputerName(name, &size) == 0 ? lowerCase(name) : "0.0.0.0";
    const int32_t timeout = effectiveSendTimeout(log, "client");
    TsUtils::debugPrintf("[DR] Timeout for renderClient: %i\n", timeout);
    const int32_t init = client->InitNM(client, timeout, 0, 65536, udpPort);
    if (init != 0)
        setError(error, TsUtils::makeError(nullptr, -1, "Failed to initialize network subsystem (%i)", init));
    client->runThread();
    const char* noListen = std::getenv("ZELK_DR_CLIENT_NO_LISTEN");
    // Either the environment or the caller can turn listening off. The variable must start with a
    // non-zero number: "1" turns it off, while "0" or "yes" does not, as atoi gives 0 for both.
    if ((noListen != nullptr && std::atoi(noListen) != 0) || listen == 0) {
        // Cleared so that no listener id of an earlier start remains.
        client->discoveryListener = ConnectionId{};
        return;
    }
    int32_t listenError = 0;
    client->discoveryListener = client->AcceptBCHosts(listenError);
    // Another client of this machine may hold the port: then a server that restarts in the
    // session is not heard of, and the log says so.
    if (listenError != 0 && log != nullptr) {
        char text[256];
        errorText(listenError, text, sizeof text);
        log->warning(
            "Cannot listen for the render servers' announcements on UDP port %d: %s (error %d); a server "
            "that restarts is not taken back into the session",
            int(client->udpPort()), text, int(listenError));
    }
}

// Shuts down and deletes the client of this renderer; a null renderer picks the first one. If
// there is none, only the release of the API object is left to do, so a repeated call is harmless
// for a given renderer.
void drDoneClient(TsUtils::ZelkRenderer* renderer, TsUtils::ZelkDR1API** api, TsUtils::ErrorCode* error) {
    TsUtils::debugPrintf("Terminating Zelk render client...\n");
    RenderClient* client = nullptr;
    {
        // The lock is held for the lookup only. Kept during the shutdown below, it would block any
        // thread that calls clientFor, including one the shutdown may be waiting for.
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        client = findClient(renderer);
    }
    if (client != nullptr) {
        client->setDone();
        client->stopMessageHandling();
        const int32_t cleanup = client->cleanupNM();
        if (cleanup != 0)
            setError(error,
                     TsUtils::makeError(nullptr, -1, "Error cleaning up network subsystem (%i)", cleanup));
        client->stopThread();
        client->reopenMessageHandling();
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        // The client leaves the list only after its threads have been stopped, and it is deleted
        // under the same lock. clientFor therefore cannot return a client that is already being
        // destroyed.
        for (size_t i = 0; i < g_clients.size(); ++i) {
            if (g_clients[i] != client) continue;
            g_clients.erase(g_clients.begin() + long(i));
            break;
        }
        delete client;
    }
    TsUtils::debugPrintf("Zelk render client terminated\n");
    // Comes after the removal because the list being empty is what decides whether the API object
    // goes.
    releaseApiWhenUnused(api);
}

}  // namespace zdr
