#pragma once
// The render client: the side of a session that owns the scene. It keeps the list of render
// hosts, connects to them and starts the render on them, answers their requests for the scene,
// renderer data and capabilities, follows their state messages, brings in waiting hosts when a
// working one drops out, and drops hosts that have been silent for ten minutes (one that never
// answered its hello goes after the transport's first-frame wait).
#include "zelk_dr1/session/adapter_list.h"
#include "zelk_dr1/session/message_thread.h"

#include "platform/zelk/asset_hash_manager.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace TsUtils {
class DRAssetPathResolver;
class DRAssetsListProvider;
class DRWaitObserver;
class ProgressCallback;
class ZelkDistributedRenderer;
class ZelkRenderer;
}  // namespace TsUtils

namespace zdr {

// A host as the SDK names it: four octets and the control port.
struct DRHost {
    HostAddress address;
    int32_t port = 0;
};

struct HostEntry {
    enum State : int32_t { kUsable = 0, kWaiting = 1, kExcluded = 2 };
    HostAddress address;
    int32_t port = 0;
    ConnectionId connection;
    uint32_t lastContact = 0;
    uint32_t startId = 0;
    int32_t state = kUsable;
    uint64_t capabilities = 0;
};

class RenderClient : public MessageThread {
public:
    // Why a host is reported lost to the renderer.
    enum DropReason : int32_t { kRestarted = 0, kExcludedEnded = 1, kUsableEnded = 2, kDropped = 3 };
    static constexpr int32_t kSceneStreamKind = 4096;
    static constexpr int32_t kAssetStreamKind = 8192;
    // The request kind of a renderer's data stream.
    static constexpr int32_t kDataStreamKind = 0x3000;

    RenderClient(TsUtils::ZelkRenderer* renderer, TsUtils::ZelkDistributedRenderer* distributed);
    ~RenderClient() override;

    int handleMessage(ThreadMessage& message) override;
    TsUtils::PStream* getStream(int32_t kind, const uint8_t* request, uint32_t length) override;
    void streamDone(ThreadMessage* message, int32_t kind, TsUtils::PStream* stream, int failed) override;
    // Drops the first host silent for longer than kPeerSilenceMs; one per call.
    void onIdle() override;
    int isAborted() override { return done_.load() ? 1 : 0; }
    void onHostDisconnected(ConnectionId id) override;

    // Starts a session on the first wanted hosts of the list; the others wait for a place.
    int startDR(const std::vector<DRHost>& hosts, int wanted, TsUtils::ProgressCallback* log);
    // Ends the session on every host and empties the list.
    int stopDR();
    // 0 without a session; see the session rules for the rest.
    int addHost(const DRHost& host);
    int removeHost(const DRHost& host);
    int setHosts(const std::vector<DRHost>& hosts, int wanted);
    // Collects the TM_FOUND_HOST answers reaching the UDP port within the discovery window.
    int findHosts(std::vector<DRHost>& found);
    // Asks the renderer, every 100 ms while it says "retry", whether the request (a, b) is done.
    // 1 when done (or the observer aborts), 0 when refused or without a renderer.
    int waitForRequest(int32_t a, int32_t b, TsUtils::DRWaitObserver* observer = nullptr);
    // Ends every blocking wait: the client is going away.
    void setDone();

    // What initClient gives the client: the renderers, the port of hosts named without one, the
    // log and the rewriter of asset paths.
    void configure(TsUtils::ZelkDistributedRenderer* distributed, int32_t serverPort,
                   TsUtils::ProgressCallback* log, TsUtils::DRAssetPathResolver* resolver);
    int32_t serverPort() const { return serverPort_.load(); }
    TsUtils::ZelkRenderer* renderer() const { return renderer_; }
    // Sends (code, param1, param2) with the session id to every connected host.
    void sendToHosts(int32_t code, int32_t param1, int32_t param2);
    // The object that answers a server's assets-list request for the name; a later one replaces it.
    void setAssetsListProvider(const std::string& name, TsUtils::DRAssetsListProvider* provider);
    // This machine's name ("0.0.0.0" when it cannot be read), and the discovery listener.
    std::string localName = "0.0.0.0";
    ConnectionId discoveryListener;
    void clearDone() { done_.store(false); }
    void stopMessageHandling() { stopHandling(); }
    void reopenMessageHandling() { reopenHandling(); }

    // The discovery window of findHosts (2000 ms).
    void setDiscoveryWindowMs(uint32_t ms) { discoveryMs_.store(ms); }

    uint64_t drCapabilities();
    std::vector<HostEntry> hosts();
    int activeCount();
    int wantedCount();
    int loopbackCount();
    AdapterList& adapters() { return adapters_; }
    TsUtils::ProgressCallback* log() const { return log_.load(); }

private:
    void handleClientMessage(ThreadMessage& message);
    void serverStarted(const ThreadMessage& message, const std::string& sender);
    void answerAssetHash(const ThreadMessage& message);
    void answerDataRequest(ThreadMessage& message);
    void answerCapabilities(const ThreadMessage& message);
    void answerAssetsList(const ThreadMessage& message);
    // The client's file the request names, closed; null when it cannot be opened.
    TsUtils::PStream* assetStream(const uint8_t* request, uint32_t length);
    // The host-list lock is held by the callers of these.
    int findHostEntry(const HostAddress& address, int32_t port);
    int findConnection(ConnectionId id);
    void notifyDisconnected(int index, int32_t reason);
    void dropHost(int index);
    // A waiting host connected and usable again; false, and nothing changed, without a connection.
    bool connectWaiting(HostEntry& entry);
    void hostDropped(int index);
    // The host at index answered its capabilities: kept, and a host of another version is
    // excluded and dropped.
    void takeCapabilities(int index, uint64_t capabilities);
    // The host at index has closed its connection: reported and replaced by a waiting one.
    void hostEnded(size_t index);
    int connectEntry(int index);
    void sendStart(const HostEntry& entry);
    void markAlive(ConnectionId id);
    void stopHandling();
    void reopenHandling();
    // Connects to the host (and tells the distributed renderer); 0 without a connection.
    ConnectionId connectTo(const HostAddress& address, int32_t port, int32_t& error);
    bool noMoreWork();
    // The first byte of the sequence's wait parameters (1 without them), or -1 when the local
    // machine renders, or there is no sequence or log, so nothing is to be said.
    int waitFlagsWhenNoLocalWork();
    std::string senderText(const ThreadMessage& message);
    int32_t peerPort(ConnectionId id);

    TsUtils::ZelkRenderer* renderer_;
    TsUtils::ZelkDistributedRenderer* distributed_;  // set before the network thread runs
    std::atomic<int32_t> serverPort_{20204};
    std::atomic<TsUtils::DRAssetPathResolver*> resolver_{nullptr};
    std::mutex providersLock_;
    std::map<std::string, TsUtils::DRAssetsListProvider*> providers_;  // under providersLock_
    std::atomic<TsUtils::ProgressCallback*> log_{nullptr};
    std::recursive_mutex hostLock_;
    std::vector<HostEntry> hosts_;  // under hostLock_
    std::vector<DRHost> found_;     // under hostLock_
    // The hosts of the session's connections by id: a host's last messages may be handled after
    // the network layer has forgotten its closed connection.
    std::map<uint64_t, DRHost> peers_;  // under hostLock_
    // While startDR connects without the lock, a peer may close, or answer the capabilities
    // asked on connecting, before its entry holds the connection: those closes and answers are
    // kept here for startDR to handle once the entries are listed.
    bool listing_ = false;                           // under hostLock_
    std::set<uint64_t> endedUnlisted_;               // under hostLock_
    std::map<uint64_t, uint64_t> answeredUnlisted_;  // under hostLock_
    int wanted_ = 0;                                 // under hostLock_
    int active_ = 0;                                 // under hostLock_
    int loopbacks_ = 0;                              // under hostLock_
    AdapterList adapters_;                           // under hostLock_
    TsUtils::AssetHashManager hashes_;
    std::atomic<bool> discovering_{false};
    std::atomic<uint32_t> discoveryMs_{2000};
    std::atomic<bool> done_{false};
    std::mutex gateLock_;
    int depth_ = 0;               // under gateLock_
    bool stopRequested_ = false;  // under gateLock_
    bool stopped_ = false;        // under gateLock_
};

}  // namespace zdr
