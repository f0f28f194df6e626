// The SDK's distributed-rendering side: the renderer base whose virtual operations a
// distributed-rendering server calls in a fixed order (ZelkDistributedRenderer), the interface
// through which the server tells it that a client session starts and ends, the sequence and
// frame data it keeps, the plugin renderer that hosts it, and the server's start and stop.
//
// The server itself lives in the transport plug-in libzelk_dr1.so. loadDR1LibEx loads it from
// a folder; initServer and doneServer drive it. Until that plug-in exists initServer answers
// an error that names it, and doneServer does nothing.
#pragma once

#include <cstdint>

#include "platform/zelk/zelk_api.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/plugin_base.h"

namespace TsUtils {

class PStream;
class ProgressCallback;

// What a render sequence is: its frames, rate and image size.
struct ZELK_API ZelkSequenceData {
    int32_t frameStart, frameEnd;
    float framesPerSecond;
    int32_t imageWidth, imageHeight;
    // Passed on with appended scene files; the stand-in reads nothing of it.
    int64_t sceneValue;
    ZelkSequenceData() { setDefaults(); }
    void setDefaults();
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
    // 22 to 24: whole-scene transfers.
    virtual int loadScene(PStream* stream);
    virtual int saveScene(PStream* stream);
    virtual void abortRender();
    // 25: a change buffer for the scene before rendering; flags are the server's.
    virtual void applyPreRenderSceneChanges(const void* data, int64_t size, int flags);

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

// The plugin renderer a server renders through; it carries a plugin manager of its own.
class ZELK_API ZelkPluginRenderer : public PluginBase {
public:
    ZelkPluginRenderer();
    ~ZelkPluginRenderer() override;
    // Takes the plugin manager the renderer's plugins are made in; false for none.
    virtual bool init(PluginManager* pluginManager);
    PluginInterface* newInterface(uint64_t id) override;
    PluginManager* pluginManager() const { return m_pluginManager; }

private:
    PluginManager* m_pluginManager = nullptr;
};

// The transport plug-in's file name and its four exports.
inline constexpr const char* kDR1LibraryName = "libzelk_dr1.so";
inline constexpr const char* kDR1Exports[4] = {"zelkDR1Version", "zelkDR1InitServer", "zelkDR1DoneServer",
                                               "zelkDR1ServerState"};

// Loads libzelk_dr1.so from the folder (once; the handle is kept) and looks up its exports.
// The error names the file, or the file and the missing export.
ZELK_API ErrorCode loadDR1LibEx(const char* folder);
// Starts the server on the port: the distributed renderer's set-active interface hears of
// client sessions, its applyPreRenderSceneChanges gets the change buffers. An error naming
// the plug-in when it is not loaded.
ZELK_API ErrorCode initServer(ZelkPluginRenderer* renderer, ZelkDistributedRenderer* distributed, int port,
                              ProgressCallback* progress, int flags);
// Stops a running server; nothing otherwise.
ZELK_API ErrorCode doneServer();

}  // namespace TsUtils
