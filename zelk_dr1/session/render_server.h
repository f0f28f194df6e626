#pragma once
// The render server: one per process, lending its renderer to one client at a time. It takes a
// session, pulls the scene from the client as a stream, asks it for sequence data, changes and
// frames through the renderer's data requests, renders frame after frame, and announces by
// broadcast that it is free again. The answers it waits for from its client (the assets list,
// the file list and asset hashes) each have their own lock and auto-reset event.
#include "zelk_dr1/session/message_thread.h"
#include "zelk_dr1/session/server_session.h"

#include "platform/zelk/asset_hash_manager.h"
#include "platform/zelk/cached_assets_info.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace TsUtils {
class ProgressCallback;
class ZelkDistributedRenderer;
class ZelkFrameData;
class ZelkRenderer;
struct ZelkSequenceData;
}  // namespace TsUtils

namespace zdr {

class RenderServer : public MessageThread {
public:
    explicit RenderServer(uint32_t localVersion);
    ~RenderServer() override;

    int handleMessage(ThreadMessage& message) override;
    int isAborted() override { return session.aborted.load(); }
    void streamDone(ThreadMessage* message, int32_t kind, TsUtils::PStream* stream, int failed) override;
    // The start-up broadcast, once, at the first idle call after the start-up delay, unless a
    // client took the server before it.
    void onIdle() override;
    // Until that broadcast has gone, the loop's idle call comes as soon as the delay has passed.
    uint32_t idleWaitMs() override;
    void onThreadStart() override;

    // The renderer sessions render with and the SDK's server side; neither is owned.
    void setRenderers(TsUtils::ZelkRenderer* renderer, TsUtils::ZelkDistributedRenderer* distributed);
    // The server's data requests go to its client through this: sendMessage to the client.
    TsUtils::ErrorCode& sendMessageToClient(TsUtils::ErrorCode& error, ThreadMessage& reply, int32_t code,
                                            int32_t param1, int32_t param2, int32_t param3, const void* data,
                                            uint32_t length, int wait);
    // The loss of the session's client aborts the session; the scene fetch winds it up.
    void onHostDisconnected(ConnectionId id) override;
    // Every frame of the session's client counts as hearing from it.
    int processMessage(FrameRecord& frame) override;
    // While the server waits for its client's answer, a client that has sent nothing since the
    // question, or since its last frame if later, for longer than the silence limit aborts its
    // session (said in the log), which then ends, and the server is free for the next client.
    bool answerOverdue(uint32_t askedMs) override;
    void setClientSilenceMs(uint32_t ms) { clientSilenceMs_.store(ms); }

    // Shuts the client's connection down and leaves the session free.
    void endSession();
    // Tells everyone this server is free; with resetAbort the next session starts unaborted.
    void broadcastServerStarted(bool resetAbort);
    // Remembers an asset received in this session, for the clean-up at its end.
    void addReceivedAsset(const std::string& path);
    std::vector<std::string> receivedAssets();
    // Removes the session's received assets unless the client caches them (capability bit 1);
    // without force a path whose removal failed stays listed for a later call. A client that
    // caches them has this server's cache held to the effective limit instead.
    void cleanupReceivedAssets(bool force);
    void setControlPort(int32_t port) { controlPort_.store(port); }
    bool transferEnabled() const { return transferEnabled_.load(); }
    void enableAssetsTransfer();
    bool renderingImage() const { return renderingImage_.load(); }

    // The waits of a session: before the start-up broadcast (5000 ms after construction),
    // between repeated data requests (200 ms) and between polls for changes (30 ms).
    void setDelays(uint32_t startupBroadcastMs, uint32_t retryMs, uint32_t changesPollMs);
    bool startupBroadcastSent() const { return startupBroadcastSent_.load(); }

    // The cache limit chosen when the last sequence began: the client's unless the server's
    // own sequence data has a limit and the client did not ask for precedence.
    void setupCacheLimits();
    uint32_t effectiveLimitType() const { return effectiveLimitType_.load(); }
    float effectiveLimitValue() const { return effectiveLimitValue_.load(); }

    // Kind 8192: the file an asset arrives into, at the request's local path (its folders are
    // made). When it cannot be made the client is told why and the asset's wait ends unreceived.
    TsUtils::PStream* getStream(int32_t kind, const uint8_t* request, uint32_t length) override;
    static constexpr int32_t kAssetStreamKind = 8192;
    // A render server sends no stream: what a peer asks for is refused, and its request never
    // names a file to make.
    TsUtils::PStream* getPeerStream(ConnectionId id, int32_t kind, const uint8_t* request,
                                    uint32_t length) override;
    // Kind 4096: the scene, into the distributed renderer's sink.
    static constexpr int32_t kSceneStreamKind = 4096;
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

    // Asks the client for the files matching the pattern and appends them to list; 1 with an
    // answer, 0 when not asked or aborted.
    int getFileListInDirWildcard(std::vector<std::string>& list, const char* pattern);
    // The text of the last assets-list reply, and of the last file-list reply.
    std::string assetsListReply();
    std::string fileListReply();

    void setProgress(TsUtils::ProgressCallback* progress) { progress_.store(progress); }
    TsUtils::ProgressCallback* progress() const { return progress_.load(); }
    int32_t controlPort() const { return controlPort_.load(); }
    // Serialises asset transfers and the clean-up of received assets.
    std::mutex& assetLock() { return assetTransferLock_; }
    // Has the client stream the asset the record names into its local path, handling this
    // server's messages on the calling thread meanwhile.
    enum AssetOutcome : int {
        kAssetNotReceived = 0,
        kAssetReceived = 1,
        kAssetAborted = 2,
        kAssetNotAsked = 3
    };
    int transferAsset(const std::vector<uint8_t>& record);
    // The id a poster of TM_START_ASSET puts in param1: only its own thread acts on it.
    static int32_t currentThreadId();
    void setTransferEnabled(bool enabled) { transferEnabled_.store(enabled); }

    ServerSession session;
    TsUtils::AssetHashManager hashes;
    TsUtils::CachedAssetsInfo cachedAssets;

private:
    std::string peerText(ConnectionId id);
    // The scene fetch and the render of a session on the loop thread, and its frames' data.
    void fetchAndRender(const ThreadMessage& message);
    TsUtils::ZelkSequenceData* fetchSequence(uint64_t& index);
    void renderFrames(TsUtils::ZelkSequenceData* sequence, uint64_t index);
    TsUtils::ZelkFrameData* getFrameData(TsUtils::ZelkSequenceData* sequence, int32_t& frame,
                                         uint64_t& index);
    // A data request of the kind to the client through the renderer; the block is the C heap's.
    int32_t dataRequest(uint32_t kind, int32_t frame, uint64_t value, void*& block, uint32_t& length);
    // Applies a changes answer (and frees it); true when it brought nothing beyond reached.
    bool applyChangesAnswer(void* block, uint32_t length, int sequence, uint64_t reached, uint64_t& next);
    void startAsset(ThreadMessage& message);
    void streamResult(const ThreadMessage& message, bool failed);
    TsUtils::ProgressCallback* sequenceCallback();
    void sleepMs(uint32_t ms);
    void startSession(const ThreadMessage& message);
    int endRenderRequest(const ThreadMessage& message);
    void disableAssetsTransfer();
    void removeReceivedAssets(bool force);
    // This server's cached assets ("<cache>/<control port, 5 digits>_*.*") held to the limit.
    void applyCacheLimits();
    void storeListReply(std::string& text, kxos::Event& event, const ThreadMessage& reply);

    std::atomic<int32_t> assetResult_{0};
    // What the renderer's loadScene answered for the session's scene (0: loaded).
    std::atomic<int32_t> sceneLoadResult_{0};
    // The client connection endSession shuts down: its disconnect is this server's doing.
    std::atomic<uint64_t> closingClient_{0};
    kxos::Event assetEvent_{false};
    std::recursive_mutex hashLock_;
    kxos::Event hashEvent_{false};
    // One list query at a time; the text has its own lock, taken by the reply's handler, which
    // may run on the querying thread while it waits.
    std::recursive_mutex listLock_;
    std::recursive_mutex fileListLock_;
    std::mutex listTextLock_;
    std::string assetsList_;
    kxos::Event listEvent_{false};
    std::string fileList_;  // under listTextLock_
    kxos::Event fileListEvent_{false};
    std::atomic<TsUtils::ProgressCallback*> progress_{nullptr};
    std::atomic<TsUtils::ZelkRenderer*> renderer_{nullptr};
    std::atomic<TsUtils::ZelkDistributedRenderer*> distributed_{nullptr};
    std::atomic<bool> renderingImage_{false};
    std::atomic<bool> startupBroadcastSent_{false};
    // Makes the start-up broadcast and a session's claim one before the other: the loop sends
    // the broadcast while the network thread takes the session.
    std::mutex startupLock_;
    const uint32_t constructionTick_;
    std::atomic<uint32_t> startupBroadcastMs_{5000};
    std::atomic<uint32_t> retryMs_{200};
    std::atomic<uint32_t> changesPollMs_{30};
    std::atomic<uint32_t> clientSilenceMs_{kPeerSilenceMs};
    // The tick of the session client's last frame (or of its claim).
    std::atomic<uint32_t> clientHeard_{0};
    std::atomic<uint32_t> effectiveLimitType_{0};
    std::atomic<float> effectiveLimitValue_{0.0f};
    std::atomic<bool> transferEnabled_{false};
    std::atomic<int32_t> controlPort_{20204};
    std::mutex assetLock_;
    std::mutex assetTransferLock_;
    std::vector<std::string> receivedAssets_;  // under assetLock_
};

}  // namespace zdr
