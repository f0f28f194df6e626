#include "platform/zelk/distributed_renderer.h"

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
}

void ZelkFrameData::setDefaults() {
    frame = 0;
    time = 0.0;
    region = {0, 0, 0, 0};
    passes = 0;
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
