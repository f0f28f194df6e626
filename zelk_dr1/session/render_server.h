#pragma once
// The render server: one per process, lending its renderer to one client at a time. This part
// holds the session state and the answers the server waits for from its client (the assets
// list, the file list and asset hashes), each behind its own lock and auto-reset event.
#include "zelk_dr1/session/message_thread.h"
#include "zelk_dr1/session/server_session.h"

#include "platform/zelk/asset_hash_manager.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace TsUtils {
class ProgressCallback;
}

namespace zdr {

class RenderServer : public MessageThread {
public:
    explicit RenderServer(uint32_t localVersion);
    ~RenderServer() override;

    int handleMessage(ThreadMessage& message) override;
    int isAborted() override { return session.aborted.load(); }
    // The loss of the session's client aborts the session; the scene fetch winds it up.
    void onHostDisconnected(ConnectionId id) override;

    // Shuts the client's connection down and leaves the session free.
    void endSession();
    // Tells everyone this server is free; with resetAbort the next session starts unaborted.
    void broadcastServerStarted(bool resetAbort);
    // Remembers an asset received in this session, for the clean-up at its end.
    void addReceivedAsset(const std::string& path);
    std::vector<std::string> receivedAssets();
    // Removes the session's received assets unless the client caches them (capability bit 1);
    // without force a path whose removal failed stays listed for a later call.
    void cleanupReceivedAssets(bool force);
    void setControlPort(int32_t port) { controlPort_.store(port); }
    bool transferEnabled() const { return transferEnabled_.load(); }

    // Kind 8192: the file an asset arrives into, at the request's local path (its folders are
    // made). When it cannot be made the client is told why and the asset's wait ends unreceived.
    TsUtils::PStream* getStream(int32_t kind, const uint8_t* request, uint32_t length) override;
    static constexpr int32_t kAssetStreamKind = 8192;
    // 1 when the last asset arrived whole; set with the asset event.
    int32_t assetResult() const { return assetResult_.load(); }

    // What getClientAssetHash answers.
    enum HashResult : int32_t { kHashReceived = 0, kNoPath = 1, kNoHash = 2, kNoReply = 3, kAborted = 4 };
    // Asks the client for the hash of its asset and waits for the answer. On kHashReceived the
    // bytes are the hash manager's copy; otherwise length is 0 and bytes null.
    int32_t getClientAssetHash(const char* clientPath, uint32_t method, uint32_t& length,
                               const uint8_t*& bytes);
    // Asks the client for its assets list under name; 1 with the list, 0 when not asked or aborted.
    int getAssetsList(std::string& list, const char* name);

    // The text of the last assets-list reply, and of the last file-list reply.
    std::string assetsListReply();
    std::string fileListReply();

    void setProgress(TsUtils::ProgressCallback* progress) { progress_.store(progress); }
    void setTransferEnabled(bool enabled) { transferEnabled_.store(enabled); }

    ServerSession session;
    TsUtils::AssetHashManager hashes;

private:
    std::string peerText(ConnectionId id);
    void startSession(const ThreadMessage& message);
    int endRenderRequest(const ThreadMessage& message);
    void disableAssetsTransfer();
    void storeListReply(std::string& text, kxos::Event& event, const ThreadMessage& reply);

    std::atomic<int32_t> assetResult_{0};
    kxos::Event assetEvent_{false};
    std::recursive_mutex hashLock_;
    kxos::Event hashEvent_{false};
    // One list query at a time; the text has its own lock, taken by the reply's handler, which
    // may run on the querying thread while it waits.
    std::recursive_mutex listLock_;
    std::mutex listTextLock_;
    std::string assetsList_;
    kxos::Event listEvent_{false};
    std::string fileList_;  // under listTextLock_
    kxos::Event fileListEvent_{false};
    std::atomic<TsUtils::ProgressCallback*> progress_{nullptr};
    std::atomic<bool> transferEnabled_{false};
    std::atomic<int32_t> controlPort_{20204};
    std::mutex assetLock_;
    std::vector<std::string> receivedAssets_;  // under assetLock_
};

}  // namespace zdr
