#include "platform/zelk/distributed_renderer.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/os/dynamic_library.h"
#include "platform/zelk/zelk_dr1_api.h"
#include "sdkutils/base/plugin_manager.h"

namespace TsUtils {

void ZelkSequenceData::setDefaults() {
    frameStart = 0;
    frameEnd = 0;
    framesPerSecond = 24.0f;
    imageWidth = 640;
    imageHeight = 480;
    sceneValue = 0;
    assets = {0, 0};
    cacheLimits = {0, 0, 0.0f};
    wait = {1};
    hasAssets = hasCacheLimits = hasWait = false;
    skipLocal = false;
    progress = nullptr;
    sequenceBegun = passRestarted = 0;
}

void* ZelkSequenceData::newInterface(uint64_t id) {
    if (id == kAssetParamsID) return hasAssets ? &assets : nullptr;
    if (id == kCacheLimitParamsID) return hasCacheLimits ? &cacheLimits : nullptr;
    if (id == kWaitParamsID) return hasWait ? &wait : nullptr;
    return nullptr;
}

namespace {

// Walks the fields of a block in their order, writing (Put) or reading (Take) each.
struct Put {
    uint8_t* at;
    template <typename T>
    void operator()(const T& value) {
        std::memcpy(at, &value, sizeof value);
        at += sizeof value;
    }
};

struct Take {
    const uint8_t* at;
    template <typename T>
    void operator()(T& value) {
        std::memcpy(&value, at, sizeof value);
        at += sizeof value;
    }
};

template <typename Data, typename Step>
void sequenceFields(Data& data, Step& step) {
    step(data.frameStart);
    step(data.frameEnd);
    step(data.framesPerSecond);
    step(data.imageWidth);
    step(data.imageHeight);
    step(data.sceneValue);
}

// The frame block's fields after its format word and frame number.
template <typename Data, typename Step>
void frameTailFields(Data& data, Step& step) {
    step(data.time);
    step(data.region.x0);
    step(data.region.y0);
    step(data.region.x1);
    step(data.region.y1);
    step(data.passes);
}

}  // namespace

void ZelkSequenceData::writeBlock(uint8_t* block) const {
    Put put{block};
    sequenceFields(*this, put);
}

bool ZelkSequenceData::readBlock(const void* block, uint64_t length) {
    if (block == nullptr || length < kBlockSize) return false;
    Take take{static_cast<const uint8_t*>(block)};
    sequenceFields(*this, take);
    return true;
}

void ZelkFrameData::setDefaults() {
    frame = 0;
    time = 0.0;
    region = {0, 0, 0, 0};
    passes = 0;
}

void ZelkFrameData::writeBlock(uint8_t* block) const {
    Put put{block};
    put(uint32_t(0));
    put(frame);
    frameTailFields(*this, put);
}

bool ZelkFrameData::readBlock(const void* block, uint64_t length) {
    if (block == nullptr || length < kMinBlockSize) return false;
    Take take{static_cast<const uint8_t*>(block) + 4};
    setDefaults();
    take(frame);
    if (length >= kBlockSize) frameTailFields(*this, take);
    return true;
}

ZelkDistributedRenderer::ZelkDistributedRenderer() = default;
ZelkDistributedRenderer::~ZelkDistributedRenderer() = default;
PStream* ZelkDistributedRenderer::newStream() { return nullptr; }
void ZelkDistributedRenderer::deleteStream(PStream*) {}
int ZelkDistributedRenderer::renderBegin() { return 0; }
void ZelkDistributedRenderer::renderEnd() {}
int ZelkDistributedRenderer::frameBegin() { return 0; }
void ZelkDistributedRenderer::frameEnd() {}
ZelkSequenceData* ZelkDistributedRenderer::sequenceData() { return nullptr; }
ZelkFrameData* ZelkDistributedRenderer::frameData() { return nullptr; }
void* ZelkDistributedRenderer::frameRegion() { return nullptr; }
int ZelkDistributedRenderer::protocolVersion(int*) { return 0; }
int ZelkDistributedRenderer::supportsFeature(int) { return 0; }
void ZelkDistributedRenderer::setProgress(float) {}
void ZelkDistributedRenderer::setFirstValue(int32_t value) { m_firstValue = value; }
int32_t ZelkDistributedRenderer::firstValue() { return m_firstValue; }
void ZelkDistributedRenderer::setSecondValue(int32_t value) { m_secondValue = value; }
int32_t ZelkDistributedRenderer::secondValue() { return m_secondValue; }
int ZelkDistributedRenderer::loadScene(PStream*) { return 0; }
int ZelkDistributedRenderer::saveScene(PStream*) { return 0; }
void ZelkDistributedRenderer::abortRender() {}
void ZelkDistributedRenderer::applyPreRenderSceneChanges(const void*, int64_t, int) {}

void ZelkDistributedRenderer::hostConnected(const int32_t octets[4], int32_t port) {
    if (auto* listener = static_cast<DRHostListenerInterface*>(newInterface(kDRHostListenerInterfaceID)))
        listener->hostConnected(octets, port);
}

void ZelkDistributedRenderer::hostRemoved(const int32_t octets[4], int32_t port) {
    if (auto* listener = static_cast<DRHostListenerInterface*>(newInterface(kDRHostListenerInterfaceID)))
        listener->hostRemoved(octets, port);
}

PStream* ZelkDistributedRenderer::getSceneStream(int side, const void*, uint32_t) {
    PStream* stream = newStream();
    if (side == 0 || stream == nullptr) return stream;
    if (saveScene(stream) == 0) return stream;
    deleteStream(stream);
    return nullptr;
}

void ZelkDistributedRenderer::releaseStream(PStream* stream, int, int) {
    if (stream != nullptr) deleteStream(stream);
}

ZelkSequenceData* ZelkDistributedRenderer::createSequenceData(const void* block, uint32_t length) {
    ZelkSequenceData* data = sequenceData();
    return data != nullptr && data->readBlock(block, length) ? data : nullptr;
}

ZelkFrameData* ZelkDistributedRenderer::createFrameData(const void* block, uint32_t length) {
    ZelkFrameData* data = frameData();
    return data != nullptr && data->readBlock(block, length) ? data : nullptr;
}

ZelkRenderer::ZelkRenderer() = default;
ZelkRenderer::~ZelkRenderer() = default;
int32_t ZelkRenderer::dataRequest(void*, const void*, void** data, uint32_t* length, int) {
    if (data != nullptr) *data = nullptr;
    if (length != nullptr) *length = 0;
    return kDataNoMore;
}
void ZelkRenderer::serverNotification(void*, int32_t, int32_t, int32_t, int32_t, const void*, uint32_t) {}
void ZelkRenderer::hostDisconnected(const uint64_t*, void*, int32_t) {}
int ZelkRenderer::beginSequence(ZelkSequenceData*) { return 0; }
int ZelkRenderer::beginFrame(ZelkFrameData*) { return 0; }
int ZelkRenderer::renderImage(void*) { return 0; }
void ZelkRenderer::endFrame() {}
void ZelkRenderer::endSequence() {}

ZelkPluginRenderer::ZelkPluginRenderer() = default;
ZelkPluginRenderer::~ZelkPluginRenderer() = default;

bool ZelkPluginRenderer::init(PluginManager* pluginManager) {
    m_pluginManager = pluginManager;
    return pluginManager != nullptr;
}

PluginInterface* ZelkPluginRenderer::newInterface(uint64_t id) { return PluginBase::newInterface(id); }

namespace {

struct DR1Library {
    std::mutex lock;
    kxos::LibraryHandle handle = nullptr;
    void* exports[4] = {};
    ZelkDR1API* api = nullptr;
    bool serverStarted = false;
    // The API object while initServer's server runs, read without the lock: the server's own
    // thread asks through it while doneServer, holding the lock, waits for that thread.
    std::atomic<ZelkDR1API*> serverApi{nullptr};
};

using InitServerExport = void (*)(ZelkRenderer*, ZelkDistributedRenderer*, ZelkDR1API**, int32_t,
                                  ProgressCallback*, int32_t, ErrorCode*);
using DoneServerExport = void (*)(ZelkDR1API**, ErrorCode*);
using InitClientExport = void (*)(ZelkRenderer*, ZelkDistributedRenderer*, ZelkDR1API**, int32_t,
                                  ProgressCallback*, DRAssetPathResolver*, int32_t, int32_t, ErrorCode*);
using DoneClientExport = void (*)(ZelkRenderer*, ZelkDR1API**, ErrorCode*);

DR1Library& dr1() {
    static DR1Library* library = new DR1Library;  // kept to the end of the process
    return *library;
}

}  // namespace

ErrorCode loadDR1LibEx(const char* folder) {
    DR1Library& lib = dr1();
    std::lock_guard<std::mutex> hold(lib.lock);
    if (lib.handle) return ErrorCode();
    std::string path = folder ? folder : "";
    if (!path.empty() && path.back() != '/') path += '/';
    path += kDR1LibraryName;
    int32_t code = 0;
    std::string text;
    kxos::LibraryHandle handle = kxos::loadLibrary(path.c_str(), &code, &text);
    if (!handle)
        return makeError("TsUtils::loadDR1LibEx", code ? code : 1, "Cannot load %s: %s", path.c_str(),
                         text.c_str());
    void* exports[4];
    for (int i = 0; i < 4; ++i) {
        exports[i] = kxos::getProcAddress(handle, kDR1Exports[i]);
        if (!exports[i]) {
            kxos::freeLibrary(handle);
            return makeError("TsUtils::loadDR1LibEx", 127, "%s has no export %s", path.c_str(),
                             kDR1Exports[i]);
        }
    }
    lib.handle = handle;
    for (int i = 0; i < 4; ++i) lib.exports[i] = exports[i];
    return ErrorCode();
}

ErrorCode initServer(ZelkPluginRenderer* renderer, ZelkDistributedRenderer* distributed, int port,
                     ProgressCallback* progress, int udpPort) {
    DR1Library& lib = dr1();
    std::lock_guard<std::mutex> hold(lib.lock);
    if (!lib.handle)
        return makeError("TsUtils::initServer", 1,
                         "The transport plug-in %s is not loaded; no server on port %d", kDR1LibraryName,
                         port);
    ErrorCode error;
    reinterpret_cast<InitServerExport>(lib.exports[0])(renderer, distributed, &lib.api, port, progress,
                                                       udpPort, &error);
    lib.serverStarted = true;
    lib.serverApi = lib.api;
    return error;
}

ErrorCode doneServer() {
    DR1Library& lib = dr1();
    std::lock_guard<std::mutex> hold(lib.lock);
    ErrorCode error;
    if (!lib.handle || !lib.serverStarted) return error;
    reinterpret_cast<DoneServerExport>(lib.exports[1])(&lib.api, &error);
    lib.serverStarted = false;
    lib.serverApi = nullptr;
    return error;
}

ErrorCode initClient(ZelkRenderer* renderer, ZelkDistributedRenderer* distributed, int serverPort,
                     ProgressCallback* log, DRAssetPathResolver* resolver, int udpPort, int listen) {
    DR1Library& lib = dr1();
    std::lock_guard<std::mutex> hold(lib.lock);
    if (!lib.handle)
        return makeError("TsUtils::initClient", 1, "The transport plug-in %s is not loaded", kDR1LibraryName);
    ErrorCode error;
    reinterpret_cast<InitClientExport>(lib.exports[2])(renderer, distributed, &lib.api, serverPort, log,
                                                       resolver, udpPort, listen, &error);
    return error;
}

ErrorCode doneClient(ZelkRenderer* renderer) {
    DR1Library& lib = dr1();
    std::lock_guard<std::mutex> hold(lib.lock);
    ErrorCode error;
    if (lib.handle) reinterpret_cast<DoneClientExport>(lib.exports[3])(renderer, &lib.api, &error);
    return error;
}

int32_t ZelkPluginRenderer::dataRequest(void*, const void* request, void** data, uint32_t* length, int) {
    *data = nullptr;
    *length = 0;
    ZelkDR1API* api = dr1().serverApi.load();
    if (api == nullptr || request == nullptr) return kDataNoMore;
    uint32_t size = 0;
    std::memcpy(&size, request, sizeof size);
    zdr::ThreadMessage reply;
    ErrorCode error;
    api->sendMessageToClient(error, reply, zdr::kDataRequestCode, 0, 0, 0, request, int32_t(size), 1);
    *data = reply.data;
    *length = reply.dataLength;
    return error.isError() ? -1 : zdr::statusOfReplyCode(reply.code);
}

ZelkDR1API* dr1Api() {
    DR1Library& lib = dr1();
    std::lock_guard<std::mutex> hold(lib.lock);
    return lib.api;
}

}  // namespace TsUtils
