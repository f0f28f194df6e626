// The writing settings of every output format, as the default image writer keeps them and
// hangs them on a pixel source while it writes, so that the savers find them there.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/plugin_base.h"
#include "sdkutils/base/table.h"
#include "sdkutils/bitmaps/pixel_buffer_interface.h"

namespace TsUtils {

class RegionChannelInfoContainer;
class TsRegionData;
class PixelBufferInterface;
class PStream;

// Typed attributes of multi-channel files; the list owns them.
class RIAttributeList {
public:
    RIAttributeList() = default;
    ~RIAttributeList();
    RIAttributeList(const RIAttributeList& other) { assign(other); }
    RIAttributeList& operator=(const RIAttributeList& other) {
        if (this != &other) assign(other);
        return *this;
    }
    // Deletes every attribute.
    void clear();
    // Clears, then appends a copy of each of the other list's attributes in order.
    void assign(const RIAttributeList& other);
    // Takes the attribute over.
    void add(RIAttribute* attribute);
    int32_t count() const { return m_items.count(); }
    RIAttribute* at(int32_t i) const { return m_items[i]; }

private:
    Table<RIAttribute*> m_items{-1};
};

// A camera as multi-channel files store it.
struct CameraRecord {
    float transform[16];  // row order
    int32_t projection;
    float aperture, fieldOfView, targetDistance, nearRange, farRange, nearClip, farClip, focalLength, fNumber;
};

struct ExrCameraInfo {
    bool valid = false;
    CameraRecord camera = {};
};

struct RawImageRegion {
    int32_t wholeImage = 0;  // nonzero: the whole image, the rest ignored
    int32_t x = 0, y = 0, width = 0, height = 0;
};

struct RawImageSceneInfo {
    int32_t values[2] = {0, 0};
    char* sceneName = nullptr;  // owned copies, null when absent
    char* projectPath = nullptr;
};

inline constexpr uint64_t kImageWriterOptionsID = 2021101401;

// The options record, as an interface so that it can hang on a pixel source's plugin.
class ImageWriterOptionsInterface : public PluginInterface {
public:
    explicit ImageWriterOptionsInterface(PluginBase* owner = nullptr) : m_owner(owner) {}
    ~ImageWriterOptionsInterface() override;
    uint64_t getInterfaceID() override { return kImageWriterOptionsID; }
    PluginBase* getPlugin() override { return m_owner; }
    const char* getInterfaceName() override { return "EXT_IMAGE_WRITER_OPTIONS"; }

    int32_t pngCompressionLevel = 5;
    int32_t pngBitsPerChannel = 8;
    int32_t sgiBitsPerChannel = 8;
    int32_t tgaImageType = 2;  // 2 uncompressed, 10 run-length encoded
    int32_t jpegQuality = 85;
    int32_t tiffBitsPerChannel = 8;  // 8, 16 or 32 (float); others are written as 8
    int32_t tiffInterleaved = 0;
    int32_t exrTiled = 0;
    int32_t exrCompression = 0;
    int32_t exrBitsPerChannel = 32;
    CharString exrExtraAttributes;
    RIAttributeList exrAttributes;
    ExrCameraInfo exrCameraInfo;
    RendererInfoMap rendererInfo;
    int32_t exrDataWindowOffset[2] = {0, 0};
    int32_t rawBitsPerChannel = 0;
    int32_t rawWidth = 0;
    int32_t rawHeight = 0;
    float rawPixelAspect = 0.0f;
    RawImageRegion rawRegion;
    int32_t rawTileWidth = 0;
    int32_t rawTileHeight = 0;
    int32_t rawTileParameter = 0;
    Table<RegionChannelInfoContainer*> rawChannels{100};  // not owned
    CameraRecord rawCameraInfo = {};
    RawImageSceneInfo rawSceneInfo;
    TsRegionData* rawRegionData = nullptr;  // not owned
    // Where the channel without a name (a render's colour) is written in place of the element
    // name it would get ("shot..png"); empty: that name.
    CharString unnamedChannelFile;

private:
    PluginBase* m_owner;
};

inline constexpr uint64_t kFrameBufferLayersID = 2021011201;

// What a frame buffer with layers may attach to a plugin; the savers use it when it is
// there. Nothing in the image code provides one.
class FrameBufferLayersInterface : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return kFrameBufferLayersID; }
    const char* getInterfaceName() override { return "EXT_FRAME_BUFFER_LAYERS"; }
    // The frame buffer's colour corrections, written into the stream.
    virtual void writeColorCorrections(ErrorCode& error, PStream* stream) = 0;
    // The layers as JSON text.
    virtual void getLayersJson(ErrorCode& error, CharString& text) = 0;
};

// The options hung on the source's plugin, or null when there are none.
ImageWriterOptionsInterface* getWriterOptions(PixelBufferInterface* source);

}  // namespace TsUtils
