#include "platform/zelk/distributed_renderer.h"

#include <cstring>
#include <mutex>
#include <string>

#include "platform/os/dynamic_library.h"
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

template <typename T>
void put(uint8_t*& at, T value) {
    std::memcpy(at, &value, sizeof value);
    at += sizeof value;
}

template <typename T>
void take(const uint8_t*& at, T& value) {
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
}

}  // namespace

void ZelkSequenceData::writeBlock(uint8_t* block) const {
    put(block, frameStart);
    put(block, frameEnd);
    put(block, framesPerSecond);
    put(block, imageWidth);
    put(block, imageHeight);
    put(block, sceneValue);
}

bool ZelkSequenceData::readBlock(const void* block, uint64_t length) {
    if (block == nullptr || length < kBlockSize) return false;
    const auto* at = static_cast<const uint8_t*>(block);
    take(at, frameStart);
    take(at, frameEnd);
    take(at, framesPerSecond);
    take(at, imageWidth);
    take(at, imageHeight);
    take(at, sceneValue);
    return true;
}

void ZelkFrameData::setDefaults() {
    frame = 0;
    time = 0.0;
    region = {0, 0, 0, 0};
    passes = 0;
}

void ZelkFrameData::writeBlock(uint8_t* block) const {
    put(block, uint32_t(0));
    put(block, frame);
    put(block, time);
    put(block, region.x0);
    put(block, region.y0);
    put(block, region.x1);
    put(block, region.y1);
    put(block, passes);
}

bool ZelkFrameData::readBlock(const void* block, uint64_t length) {
    if (block == nullptr || length < kMinBlockSize) return false;
    const auto* at = static_cast<const uint8_t*>(block) + 4;
    setDefaults();
    take(at, frame);
    if (length < kBlockSize) return true;
    take(at, time);
    take(at, region.x0);
    take(at, region.y0);
    take(at, region.x1);
    take(at, region.y1);
    take(at, passes);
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
};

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

ErrorCode initServer(ZelkPluginRenderer*, ZelkDistributedRenderer*, int port, ProgressCallback*, int) {
    DR1Library& lib = dr1();
    std::lock_guard<std::mutex> hold(lib.lock);
    if (!lib.handle)
        return makeError("TsUtils::initServer", 1,
                         "The transport plug-in %s is not loaded; no server on port %d", kDR1LibraryName,
                         port);
    // The plug-in's server protocol is not driven yet.
    return makeError("TsUtils::initServer", 1,
                     "The transport plug-in %s cannot start a server on port %d yet", kDR1LibraryName, port);
}

ErrorCode doneServer() { return ErrorCode(); }

}  // namespace TsUtils
