// The multi-channel image file over OpenEXR: the same interface as the tsimg file, so that
// whoever writes render output through RIFileBase can write an EXR file instead. ExrFile
// keeps its settings in one EXR data object (scan lines, single- or multi-part, or tiles)
// that builds the headers and writes the pixels when the region arrives; it also reads EXR
// files back into an RIFileCallback. No OpenEXR type appears here.
#pragma once

#include <cstdint>
#include <memory>

#include "sdkutils/bitmaps/writers/multi_channel_file.h"
#include "sdkutils/render_output/ri_file_interface.h"

namespace TsUtils {

class ExrFileDataBase;

// kind 1 tiled, 2 scan-line multi-part, anything else scan-line single-part.
ExrFileDataBase* createExrFileData(int32_t kind);

class ExrFile : public ExrMultiChannelFile {
public:
    explicit ExrFile(int32_t kind);
    ~ExrFile() override;
    ExrFile(const ExrFile&) = delete;
    ExrFile& operator=(const ExrFile&) = delete;

    // Nothing is created on disk before the first WTRegion.
    ErrorCode Create(const char* fileName, PStream* stream) override;
    ErrorCode Open(const char* fileName, PStream* stream) override;
    ErrorCode Close() override;
    ErrorCode ParseFile(RIFileCallback* callback) override;
    ErrorCode WriteHeader(int32_t bitsPerChannel) override;
    ErrorCode WTResolution(int32_t width, int32_t height, float pixelAspect) override;
    ErrorCode WTTileInfo(int32_t tileWidth, int32_t tileHeight, int32_t variableSize) override;
    ErrorCode WTRegion(TsRegionData* data, int32_t channels, int32_t flags, int32_t value,
                       ProgressCallback* progress) override;
    ErrorCode WTChannelInfo(const Table<RegionChannelInfoContainer*>& channels) override;
    ErrorCode WTChannelInfoFromRegion(TsRegionData* data) override;
    ErrorCode WTCameraInfo(const CameraRecord& camera) override;
    ErrorCode WTZelkInfo(const RendererInfoMap& info) override;
    ErrorCode WTRenderRegion(const RawImageRegion& region) override;
    ErrorCode WTTypedAttributes(const RIAttributeList& attributes) override;
    ErrorCode WTExtraAttributes(const char* text) override;
    ErrorCode WTSceneInfo(const RawImageSceneInfo& info) override;
    ErrorCode WTStampText(const char* text) override;
    ErrorCode WTFrameNumber(int32_t frame) override;
    ErrorCode WTZelkSettings(const void* bytes, int32_t size) override;
    ErrorCode setColorCorrections(int32_t enabled, int32_t count, void* corrections) override;

    ErrorCode WTVFB2LayersInfo(const char* layersJson);
    // A compression code: 1 none, 2 RLE, 3 ZIPS (until set), 4 ZIP, 5 PIZ, 6 PXR24, 7 B44,
    // 8 B44A, 9 DWAA, 10 DWAB, anything else ZIP.
    void setCompression(int32_t code) override;
    void setDataWindowMode(int32_t mode) override;
    ErrorCode setLayersInfo(const char* text) override { return WTVFB2LayersInfo(text); }

    int32_t kind() const { return m_kind; }
    int32_t deep() const { return m_deep; }
    ExrFileDataBase* data() const { return m_data.get(); }

private:
    std::unique_ptr<ExrFileDataBase> m_data;
    int32_t m_kind = 0;
    int32_t m_deep = 0;
};

// Makes the multi-channel savers write EXR files through ExrFile, keeping the other makers.
void registerExrFileMaker();

}  // namespace TsUtils
