// The multi-channel image file as the multi-channel savers drive it: all render elements
// of a write in one tsimg or EXR file. Render output implements the files (the tsimg file
// with threaded compression, and its EXR counterpart) and registers how to make them; this
// header holds only what the savers call.
#pragma once

#include <cstdint>

#include "sdkutils/base/error_code.h"
#include "sdkutils/base/table.h"
#include "sdkutils/bitmaps/writers/image_writer_options.h"

namespace TsUtils {

class DefaultImageWriter;
class PixelBufferInterface;
class ProgressCallback;
class PStream;
class RIFileCallback;
class RegionChannelInfoContainer;
class TsRegionData;
class ZelkInfoInterface;

// Every operation returns an empty ErrorCode on success. The slots keep the order of the
// file interface that render output defines.
class RIFileBase {
public:
    virtual ~RIFileBase();
    // The savers pass the name of an empty temporary file, which Create truncates and
    // writes; they rename it into place after a successful Close.
    virtual ErrorCode Create(const char* fileName, PStream* stream) = 0;
    virtual ErrorCode Open(const char* fileName, PStream* stream) = 0;
    virtual ErrorCode Close() = 0;
    virtual ErrorCode ParseFile(RIFileCallback* callback) = 0;
    virtual ErrorCode WriteHeader(int32_t bitsPerChannel) = 0;
    virtual ErrorCode WTResolution(int32_t width, int32_t height, float pixelAspect) = 0;
    virtual ErrorCode WTTileInfo(int32_t tileWidth, int32_t tileHeight, int32_t variableSize) = 0;
    // channels -1: all; flags bit 0 applies the colour corrections.
    virtual ErrorCode WTRegion(TsRegionData* data, int32_t channels, int32_t flags, int32_t value,
                               ProgressCallback* progress) = 0;
    virtual ErrorCode WTChannelInfo(const Table<RegionChannelInfoContainer*>& channels) = 0;
    virtual ErrorCode WTChannelInfoFromRegion(TsRegionData* data) = 0;
    virtual ErrorCode WTCameraInfo(const CameraRecord& camera) = 0;
    virtual ErrorCode WTZelkInfo(const RendererInfoMap& info) = 0;
    virtual ErrorCode WTRenderRegion(const RawImageRegion& region) = 0;
    virtual ErrorCode WTTypedAttributes(const RIAttributeList& attributes) = 0;
    // Null: none.
    virtual ErrorCode WTExtraAttributes(const char* text) = 0;
    virtual ErrorCode WTSceneInfo(const RawImageSceneInfo& info) = 0;
    virtual ErrorCode WTStampText(const char* text) = 0;
    virtual ErrorCode WTFrameNumber(int32_t frame) = 0;
    virtual ErrorCode WTZelkSettings(const void* bytes, int32_t size) = 0;
    virtual ErrorCode setColorCorrections(int32_t enabled, int32_t count, void* corrections) = 0;
};

// The tsimg file, threaded: also the frame buffer's colour corrections as one tag, and a
// region write that compresses channels on several threads.
class TsimgMultiChannelFile : public RIFileBase {
public:
    virtual ErrorCode WTColorCorrectionsVFB2(const void* bytes, int32_t size) = 0;
    // WTRegion with the channels spread over worker threads; the tags are those of WTRegion,
    // in an order that may differ.
    virtual ErrorCode WTRegionMT(TsRegionData* data, int32_t channels, int32_t flags, int32_t value,
                                 ProgressCallback* progress) = 0;
};

// The EXR counterpart: settings of its EXR data object.
class ExrMultiChannelFile : public RIFileBase {
public:
    // The OpenEXR compression + 1; 0 leaves the default.
    virtual void setCompression(int32_t value) = 0;
    // 0 the render region, 1 cropped to non-zero alpha within it, 2 the whole image.
    virtual void setDataWindowMode(int32_t mode) = 0;
    // The frame buffer's layers as JSON text.
    virtual ErrorCode setLayersInfo(const char* text) = 0;
};

// How render output makes its files. Until they are registered the multi-channel route
// answers "format is not supported".
struct MultiChannelFileMakers {
    TsimgMultiChannelFile* (*newTsimgFile)() = nullptr;
    // tiled 1: a tiled file, anything else scan lines.
    ExrMultiChannelFile* (*newExrFile)(int32_t tiled) = nullptr;
};
void setMultiChannelFileMakers(const MultiChannelFileMakers& makers);
MultiChannelFileMakers multiChannelFileMakers();
// Hands the makers to change under the lock that guards them, so that makers registered from
// two threads at once are both kept.
void changeMultiChannelFileMakers(void (*change)(MultiChannelFileMakers& makers));

// The multi-channel route: the frame number into the name (with save flag 0x4), then the
// tsimg or EXR saver by the name's format; any other format gives error 5.
ErrorCode SaveMultiChannelFile(const char* fileName, DefaultImageWriter* writer, PixelBufferInterface* source,
                               int32_t frame, int32_t frameDigits, ZelkInfoInterface* info, int32_t flags);
ErrorCode SaveTSIMGFile(const char* fileName, DefaultImageWriter* writer, ZelkInfoInterface* info,
                        bool applyColorCorrections);
ErrorCode SaveEXRFile(const char* fileName, DefaultImageWriter* writer, ZelkInfoInterface* info,
                      int32_t flags);

}  // namespace TsUtils
