// The SDK's distributed-rendering side: the renderer base whose virtual operations a
// distributed-rendering server calls in a fixed order (ZelkDistributedRenderer), the interface
// through which the server tells it that a client session starts and ends, the sequence and
// frame data it keeps and the blocks a client sends them in, the renderer a session drives
// (ZelkRenderer) with the plugin renderer built on it, and the server's start and stop.
//
// The server itself lives in the transport plug-in libzelk_dr1.so. loadDR1LibEx loads it from
// a folder; initServer and doneServer drive it through the plug-in's exports.
#pragma once

#include <cstdint>

#include "platform/zelk/zelk_api.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/plugin_base.h"

namespace TsUtils {

class PStream;
class ProgressCallback;

// What a render sequence is: its frames, rate and image size, and what the SDK keeps beside
// them for a distributed session: the callback whose state word the server polls, two flags the
// server sets (the sequence began; a frame begins after a restarted pass) and the parameter
// blocks a session reads through newInterface.
struct ZELK_API ZelkSequenceData {
    int32_t frameStart, frameEnd;
    float framesPerSecond;
    int32_t imageWidth, imageHeight;
    // Passed on with appended scene files; the stand-in reads nothing of it.
    int64_t sceneValue;

    // 2012051701: whether the client sends its assets and whether a server caches them.
    struct AssetParams {
        int32_t transferAssets, cacheAssets;
    };
    // 2013021801: the asset cache's limit (type 1 total megabytes, 2 age in days) and whether the
    // client's limit wins over a server's own.
    struct CacheLimitParams {
        int32_t limitType, precedence;
        float limitValue;
    };
    // 201706061509: bit 0 waits for servers after one drops, bit 1 waits for them at the start.
    struct WaitParams {
        uint8_t flags;
    };
    static constexpr uint64_t kAssetParamsID = 2012051701;
    static constexpr uint64_t kCacheLimitParamsID = 2013021801;
    static constexpr uint64_t kWaitParamsID = 201706061509;

    AssetParams assets;
    CacheLimitParams cacheLimits;
    WaitParams wait;
    bool hasAssets, hasCacheLimits, hasWait;
    // True when this machine renders nothing of the sequence itself.
    bool skipLocal;
    ProgressCallback* progress;
    int32_t sequenceBegun, passRestarted;

    ZelkSequenceData() { setDefaults(); }
    void setDefaults();
    // The parameter block of that id, or null when the sequence has none.
    void* newInterface(uint64_t id);

    // The block a client sends a server: the frames, rate, size and scene value, 28 bytes.
    static constexpr uint32_t kBlockSize = 28;
    void writeBlock(uint8_t* block) const;
    // False, with nothing changed, for a block shorter than kBlockSize.
    bool readBlock(const void* block, uint64_t length);
};

// The frame being rendered: its number, time and the region of the image it covers.
struct ZELK_API ZelkFrameData {
    int32_t frame;
    double time;
    struct Region {
        int32_t x0, y0, x1, y1;
    } region;
    int32_t passes;
    ZelkFrameData() { setDefaults(); }
    void setDefaults();

    // The block a client sends a server: a format word, the frame number at +4, then the time,
    // region and passes; only the first 8 bytes are required (kMinBlockSize), the rest keeps
    // its defaults when cut off.
    static constexpr uint32_t kMinBlockSize = 8;
    static constexpr uint32_t kBlockSize = 36;
    void writeBlock(uint8_t* block) const;
    bool readBlock(const void* block, uint64_t length);
};

// The renderer base. Its operations keep this order (a server built against it calls them by
// slot): the five of PluginBase (destructor first), then the twenty below. The defaults do
// nothing and answer zero or null.
class ZELK_API ZelkDistributedRenderer : public PluginBase {
public:
    ZelkDistributedRenderer();
    ~ZelkDistributedRenderer() override;
    // 6, 7: the streams the server writes results into.
    virtual PStream* newStream();
    virtual void deleteStream(PStream* stream);
    // 8 to 11: render and frame notifications.
    virtual int renderBegin();
    virtual void renderEnd();
    virtual int frameBegin();
    virtual void frameEnd();
    // 12 to 14: the sequence data, the frame data and the region inside the frame data.
    virtual ZelkSequenceData* sequenceData();
    virtual ZelkFrameData* frameData();
    virtual void* frameRegion();
    // 15: the protocol the renderer speaks, stored through version when given; 16: whether a
    // feature is supported.
    virtual int protocolVersion(int* version);
    virtual int supportsFeature(int feature);
    // 17: the server's progress report.
    virtual void setProgress(float fraction);
    // 18 to 21: two values the server sets and reads back.
    virtual void setFirstValue(int32_t value);
    virtual int32_t firstValue();
    virtual void setSecondValue(int32_t value);
    virtual int32_t secondValue();
    // 22 to 24: whole-scene transfers. loadScene answers 0 when it has loaded the scene; a
    // server renders no scene it did not load.
    virtual int loadScene(PStream* stream);
    virtual int saveScene(PStream* stream);
    virtual void abortRender();
    // 25: a change buffer for the scene before rendering; flags are the server's.
    virtual void applyPreRenderSceneChanges(const void* data, int64_t size, int flags);

    // ---- What a distributed-rendering server or client calls: SDK code on the slots above,
    // none of it virtual, so that the slot order stays as it is.
    // Side 0: the sink a server receives the scene into (newStream). Side 1: the source a
    // client sends, a new stream the scene is saved into (saveScene); null when it cannot be.
    PStream* getSceneStream(int side, const void* request, uint32_t length);
    void releaseStream(PStream* stream, int side, int failed);
    // The received scene is loaded from its stream (loadScene).
    int sceneReceived(PStream* stream) { return loadScene(stream); }
    // The server's loop thread started (renderBegin); a session ended (abortRender).
    void threadStarted() { renderBegin(); }
    void sessionEnded() { abortRender(); }
    // The block is read into this renderer's own sequence or frame data, which is returned;
    // null when it has none or the block is too short.
    ZelkSequenceData* createSequenceData(const void* block, uint32_t length);
    ZelkFrameData* createFrameData(const void* block, uint32_t length);
    void* renderImageParameter() { return frameRegion(); }
    uint32_t minSequenceDataSize(int, int) { return ZelkSequenceData::kBlockSize; }
    uint32_t minFrameDataSize(int, int, uint64_t) { return ZelkFrameData::kMinBlockSize; }
    // A client's share of the work: limited when the first value is set; the second is what is left.
    bool isWorkLimited() { return firstValue() != 0; }
    int32_t workLeft() { return secondValue(); }
    // Kind 0x3000 data streams of a client.
    PStream* getDataStream(const void*, uint32_t) { return newStream(); }
    void releaseDataStream(PStream* stream, int) { deleteStream(stream); }
    // Changes of the sequence (1) or of a frame (0).
    void applyChanges(const void* block, uint32_t length, int sequence) {
        applyPreRenderSceneChanges(block, int64_t(length), sequence);
    }

    // A client's host got a connection, and lost it: told to the renderer's host listener
    // interface when it answers one.
    void hostConnected(const int32_t octets[4], int32_t port);
    void hostRemoved(const int32_t octets[4], int32_t port);

protected:
    int32_t m_firstValue = 0;
    int32_t m_secondValue = 0;
};

constexpr uint64_t kDistributedRendererSetActiveInterfaceID = 0x2019021401;

// How the server tells the renderer that a client session started and ended.
class ZELK_API DistributedRendererSetActiveInterface : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return kDistributedRendererSetActiveInterfaceID; }
    const char* getInterfaceName() override { return "EXT_DIST_REND_SET_ACTIVE_INTERFACE"; }
    virtual void activate() = 0;
    virtual void deactivate() = 0;
};

constexpr uint64_t kDistributedRendererHeldInterfaceID = 0x2027010101;

// A renderer that sessions of another kind may hold (a live-link host of another protocol)
// answers this interface: while held() is non-zero the server answers a client as busy, as it
// answers one while it serves another.
class ZELK_API DistributedRendererHeldInterface : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return kDistributedRendererHeldInterfaceID; }
    const char* getInterfaceName() override { return "EXT_DIST_REND_HELD"; }
    virtual int held() = 0;
    // Activates the renderer for the server's client unless such a session holds it, in one
    // step: non-zero when activated. A session of the other kind may come in between the
    // server's claim and its taking of the scene.
    virtual int activateUnlessHeld() = 0;
};

constexpr uint64_t kDRHostListenerInterfaceID = 0x2019112002;

// How a client's distributed renderer hears of the hosts that join and leave its session, so
// that it can hand out their share of the work again.
class ZELK_API DRHostListenerInterface : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return kDRHostListenerInterfaceID; }
    const char* getInterfaceName() override { return "EXT_DR_HOST_LISTENER"; }
    virtual void hostConnected(const int32_t octets[4], int32_t port) = 0;
    virtual void hostRemoved(const int32_t octets[4], int32_t port) = 0;
};

constexpr uint64_t kRendererPollingInterfaceID = 0x2019112001;

// A renderer that wants its server to keep asking for changes while the client has none yet
// answers this interface; keepPolling non-zero makes the server ask again after 30 ms.
class ZELK_API RendererPollingInterface : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return kRendererPollingInterfaceID; }
    const char* getInterfaceName() override { return "EXT_RENDERER_POLLING"; }
    virtual int keepPolling() = 0;
};

// The renderer a distributed session drives. On a server the message-loop thread calls
// beginSequence to endSequence in order, and dataRequest asks the client for the sequence,
// frame and change blocks; renderImage must return once the session is aborted or the
// sequence callback's state asks it to. On a client serverNotification brings a server's
// results and hostDisconnected the loss of a server. The defaults render nothing.
class ZELK_API ZelkRenderer : public PluginBase {
public:
    // Answers of dataRequest.
    enum DataStatus : int32_t {
        kDataDone = 0,
        kDataStop = 1,
        kDataRetry = 2,
        kDataStatus3 = 3,
        kDataNoMore = 4
    };

    ZelkRenderer();
    ~ZelkRenderer() override;
    // The request is a data-request record; on kDataDone *data may hold a block of *length bytes
    // from the C heap, which the caller frees. The default has no client: kDataNoMore.
    virtual int32_t dataRequest(void* message, const void* request, void** data, uint32_t* length, int flags);
    virtual void serverNotification(void* message, int32_t kind, int32_t value, int32_t param2,
                                    int32_t param3, const void* data, uint32_t length);
    virtual void hostDisconnected(const uint64_t* connection, void* hostEntry, int32_t reason);
    virtual int beginSequence(ZelkSequenceData* sequence);
    virtual int beginFrame(ZelkFrameData* frame);
    virtual int renderImage(void* parameter);
    virtual void endFrame();
    virtual void endSequence();

    // The sequence being rendered; null outside one. Not owned.
    ZelkSequenceData* sequence = nullptr;
};

// The plugin renderer a server renders through; it carries a plugin manager of its own.
class ZELK_API ZelkPluginRenderer : public ZelkRenderer {
public:
    ZelkPluginRenderer();
    ~ZelkPluginRenderer() override;
    // Takes the plugin manager the renderer's plugins are made in; false for none.
    virtual bool init(PluginManager* pluginManager);
    PluginInterface* newInterface(uint64_t id) override;
    // A server's request for its client's data: while initServer's server runs, the request goes
    // to the client of its session and the reply's code comes back as the status
    // (statusOfReplyCode), the answer as data; without a server kDataNoMore.
    int32_t dataRequest(void* message, const void* request, void** data, uint32_t* length,
                        int flags) override;
    PluginManager* pluginManager() const { return m_pluginManager; }

private:
    PluginManager* m_pluginManager = nullptr;
};

// The transport plug-in's file name and its four exports.
inline constexpr const char* kDR1LibraryName = "libzelk_dr1.so";
inline constexpr const char* kDR1Exports[4] = {"initServer", "doneServer", "initClient", "doneClient"};

class ZelkDR1API;

// Loads libzelk_dr1.so from the folder (once; the handle is kept) and looks up its exports.
// The error names the file, or the file and the missing export.
ZELK_API ErrorCode loadDR1LibEx(const char* folder);
// Starts the plug-in's server on the port (0: the plug-in's default) and the UDP port (0:
// 20203): the distributed renderer's set-active interface hears of client sessions, its
// applyPreRenderSceneChanges gets the change buffers. An error naming the plug-in when it is not
// loaded; the server's own failures otherwise (it runs on).
ZELK_API ErrorCode initServer(ZelkPluginRenderer* renderer, ZelkDistributedRenderer* distributed, int port,
                              ProgressCallback* progress, int udpPort);
// Stops a server started by initServer; nothing otherwise.
ZELK_API ErrorCode doneServer();
// The client's side: binds a render client of the plug-in to the renderer (one per renderer),
// its hosts named without a port taken on serverPort; udpPort 0 is 20203, listen non-zero
// also accepts servers that connect to it. The API object then drives its sessions
// (startDRWithAddresses, waitForRequest, stopDR). An error naming the plug-in when it is not
// loaded.
class DRAssetPathResolver;
ZELK_API ErrorCode initClient(ZelkRenderer* renderer, ZelkDistributedRenderer* distributed, int serverPort,
                              ProgressCallback* log, DRAssetPathResolver* resolver, int udpPort, int listen);
// Ends the renderer's render client; the last one's end destroys the API object.
ZELK_API ErrorCode doneClient(ZelkRenderer* renderer);
// The plug-in's API object while a server or client holds it; null otherwise.
ZELK_API ZelkDR1API* dr1Api();

}  // namespace TsUtils
