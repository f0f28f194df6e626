// What the multi-channel image files share: the receiver of a parse (RIFileCallback), the
// channel descriptions writers hand in, the colour-correction settings of a tsimg writer and
// the renderer-information map. The files themselves implement RIFileBase
// (sdkutils/bitmaps/writers/multi_channel_file.h).
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/bitmaps/pixel_buffer_interface.h"
#include "sdkutils/bitmaps/writers/image_writer_options.h"
#include "sdkutils/render_output/region_data.h"
#include "sdkutils/render_output/tsimg_format.h"

namespace TsUtils {

class ChannelColorCallback;
class MBVTable;
class PStream;

// The records the files store: camera (a 4 x 4 transform row after row, the projection and
// nine lens values), render region (flag, x, y, width, height; flag -1: none) and scene
// information (render time, value, scene name, project path).
using CameraInfo = CameraRecord;
using RenderRegion = RawImageRegion;
using SceneInfo = RawImageSceneInfo;
static_assert(sizeof(CameraInfo) == 104);
static_assert(sizeof(RenderRegion) == 20);

// A map holding the one entry "zelkrevision" = revision, blank, build date, blank, build time.
inline void initRendererInfo(RendererInfoMap& map) { makeRendererInfoMap(map); }

// The colour corrections a tsimg writer applies to its colour channels (not owned).
struct RIFileData {
    int32_t enabled = 0;
    int32_t count = 0;
    ChannelColorCallback** corrections = nullptr;

    bool active() const { return enabled != 0 && count > 0 && corrections; }
};

// A channel description: data type, alias, name and flags as given.
class RegionChannelInfoContainer : public RegionChannelCallback {
public:
    RegionChannelInfoContainer() = default;
    RegionChannelInfoContainer(int32_t type, int32_t alias, const CharString& name, int32_t flags)
        : dataType(type), alias(alias), name(name), flags(flags) {}
    int32_t getDataType() override { return dataType; }
    int32_t getAlias() override { return alias; }
    const char* getName() override { return name.ptr(); }
    int32_t getFlags() override { return flags; }

    int32_t dataType = 0;
    int32_t alias = -1;
    CharString name;
    int32_t flags = 0;
};

// The description the files build from a region's channel: its flags carry 0x4000.
class RIFileRegionChannelCallback : public RegionChannelInfoContainer {
public:
    using RegionChannelInfoContainer::RegionChannelInfoContainer;
    int32_t getFlags() override { return flags | 0x4000; }
};

// The receiver of ParseFile: one operation per kind of content. Every "set" operation
// accepts (true) or refuses (false; the parse fails). The defaults accept and keep nothing.
// Tables and streams handed over are destroyed after the call.
class RIFileCallback {
public:
    virtual ~RIFileCallback();
    // Before every tag is decoded: 0 stops reading, -1 skips the tag, anything else decodes.
    virtual int32_t parseTag(const RITagHeader& header);
    virtual bool setResolution(int32_t width, int32_t height, float pixelAspect);
    virtual bool setNumChannels(int32_t count);
    virtual bool setChannel(int32_t index, int32_t type, int32_t alias, const char* name, int32_t flags);
    // Channel data of one rectangle: count elements of the tag's element size.
    virtual bool setImageData(MBVTable* table, int32_t count, int32_t channel, int32_t x, int32_t y,
                              int32_t width, int32_t height, int32_t flags, int32_t value);
    virtual bool setCameraInfo(const CameraInfo& camera);
    virtual bool setZelkInfo(const RendererInfoMap& info);
    virtual bool setRenderRegion(const RenderRegion& region);
    // count pixels of three bytes.
    virtual bool setPreview(MBVTable* table, int32_t count, int32_t width, int32_t height);
    // The two texts are new allocations (std::malloc) that the callee frees; the default frees.
    virtual bool setSceneInfo(const SceneInfo& info);
    // No reader calls it.
    virtual bool unusedOperation();
    virtual bool setStampData(PStream* stream);
    // Null asks whether the note is wanted.
    virtual bool setNote(const char* text);
    // The note to store in place when it is not wanted; null counts as empty.
    virtual const char* getNote();
    virtual bool setOverlayTextData(PStream* stream);
    virtual bool setZelkSettings(PStream* stream);
    virtual bool setColorCorrections(PStream* stream);
    virtual bool setColorCorrectionsVFB2(PStream* stream);
    virtual bool setZelkRTSettings(PStream* stream);
    virtual bool setResumingData(PStream* stream);
    virtual bool setFrameNumber(int32_t frame);
    // The callee may take the text over.
    virtual bool setEXRExtraAttr(CharString& text);
    virtual bool setRIAttributes(const RIAttributeList& attributes);
    virtual bool setStampText(const char* text);
    // True: deliver colour channels without their colour corrections.
    virtual bool wantsUncorrectedColor();
    virtual int32_t setEXRCompression(int32_t compression, int32_t bitsPerChannel);
    virtual int32_t setEXRType(int32_t kind);
    virtual int32_t setEXRDeep(int32_t deep);
    virtual int32_t setEXRTileSize(int32_t width, int32_t height);
};

// The bitmap buffer's callback: only the channel list, whether it holds colour (126) and
// alpha (125), and at which list position (the channel index their data tags carry).
class RIFileAlphaColorCallback : public RIFileCallback {
public:
    int32_t parseTag(const RITagHeader& header) override {
        return header.id == kTagChannelList || header.id == kTagLongChannelNames ? 1 : -1;
    }
    bool setChannel(int32_t index, int32_t, int32_t alias, const char*, int32_t) override {
        if (alias == kAliasColorChannel) {
            hasColor = true;
            if (colorIndex < 0) colorIndex = index;
        }
        if (alias == kAliasAlphaChannel) {
            hasAlpha = true;
            if (alphaIndex < 0) alphaIndex = index;
        }
        return true;
    }
    const char* getNote() override { return nullptr; }

    bool hasColor = false;
    bool hasAlpha = false;
    int32_t colorIndex = -1;
    int32_t alphaIndex = -1;
};

}  // namespace TsUtils
