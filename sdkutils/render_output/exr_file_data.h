// The EXR data objects behind ExrFile: the settings both writers share, the header
// attributes that carry a render's metadata, and the scan-line (single- or multi-part) and
// tiled writers. Only the EXR sources and their tests include this header.
#pragma once

#include <ImfHeader.h>
#include <ImfMultiPartInputFile.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfPixelType.h>
#include <ImfTiledOutputFile.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "sdkutils/bitmaps/exr/exr_streams.h"
#include "sdkutils/render_output/ri_file_interface.h"

namespace TsUtils {

class ProgressCallback;

// Channel flags the EXR writers read.
inline constexpr int32_t kExrNoChannelFlags = 0x2 | 0x200;
inline constexpr int32_t kExrListedAnywayFlag = 0x20000;
inline constexpr int32_t kExrFloatFlag = 0x40;
inline constexpr int32_t kExrLongColorNamesFlag = 0x1000;
inline constexpr int32_t kAliasZDepth = 117;

// One render channel's record in the "zelkChannelInfo" attribute.
struct ExrChannelInfo {
    int32_t alias = -1, index = 0, flags = 0, type = 7;
};
using ExrChannelInfoMap = StringHashMap<ExrChannelInfo>;

// Under the name, except "RGB color" for alias 126 and "Alpha" for 125; a present key keeps
// its first record.
void addChannelInfo(ExrChannelInfoMap& map, const char* name, const ExrChannelInfo& info);
// {"key":{"alias":A,"index":I,"flags":F,"type":T},...} in the map's slot order, no blanks.
CharString channelInfoToJson(const ExrChannelInfoMap& map);

Imf::Compression exrCompressionOfCode(int32_t code);
// Scan lines per OpenEXR chunk of that compression.
int32_t exrLinesPerChunk(Imf::Compression compression);
// Each 4-byte float replaced by its half in its first two bytes, saturated at +-65,504 (NaN
// stays NaN).
void floatsToHalfInPlace(void* data, int64_t count);

void insertIntAttribute(Imf::Header& header, const char* name, int32_t value);
void insertFloatAttribute(Imf::Header& header, const char* name, float value);
void insertStringAttribute(Imf::Header& header, const char* name, const char* text);
// 1 float, 2 v2f, 3 v3f, 4 box2f (min x, min y, max x, max y), 9 m33f, 16 m44f; false for
// any other count (nothing inserted).
bool insertFloatTupleAttribute(Imf::Header& header, const char* name, int32_t count, const float* values);

// {x0, y0, x1, y1, width, height} of the pixels whose alpha (alias 125) exceeds 1e-12 in
// magnitude, x1 and y1 exclusive; the whole image without an alpha channel or when a line
// cannot be read; all zero when no pixel passes.
void alphaBoundingBox(int32_t out[6], TsRegionData& region, int32_t width, int32_t height);

// An OpenEXR file over our output stream. The stream outlives the file, so that closing can
// report a write that failed while OpenEXR completed the file.
template <class File>
struct ExrOutput {
    std::unique_ptr<EXROutputStream> stream;
    std::unique_ptr<File> file;
};

class ExrFileDataBase {
public:
    virtual ~ExrFileDataBase();

    virtual ErrorCode create(TsRegionData* region, int32_t channelSelector) = 0;
    virtual ErrorCode close() = 0;
    virtual ErrorCode setCameraInfo(const CameraInfo& camera);
    virtual ErrorCode setZelkInfo(const RendererInfoMap& info);
    // Null: "No channels specified".
    virtual ErrorCode setChannels(const Table<RegionChannelInfoContainer*>* channels) = 0;
    // 16 bits or less half, more float; returns the pixel type (1 half, 2 float).
    int32_t setBitsPerChannel(int32_t bits);
    void setCompression(int32_t code) { compression = code; }
    virtual void setDataWindowMode(int32_t) {}
    void setFileName(const char* name) { fileName = name ? name : ""; }
    virtual ErrorCode setExtraAttributes(const RIAttributeList& attributes);
    virtual ErrorCode setExtraAttributes(const char* text);
    virtual ErrorCode writeRegion(TsRegionData* region, ProgressCallback* progress, int32_t flags) = 0;
    virtual ErrorCode setStampText(const char* text);
    virtual ErrorCode setVfb2LayersInfo(const char* text);

    // Reading: the input file on the file name, its headers checked first.
    ErrorCode open();

    Imf::Header* firstHeader() { return headers.empty() ? nullptr : &headers[0]; }
    Imf::PixelType pixelTypeOf(int32_t dataType, int32_t flags) const;

    int32_t width = 0, height = 0;
    float pixelAspect = 1.0f;
    int32_t tileWidth = 0, tileHeight = 0, variableTiles = 0;
    int32_t severalZDepths = 0;
    int32_t pixelType = 1;
    int32_t compression = 3;
    RenderRegion renderRegion{-1, 0, 0, 0, 0};
    std::vector<Imf::Header> headers;
    std::vector<std::vector<uint8_t>> lineBuffers;
    std::unique_ptr<EXRInputFile> inputFile;
    CharString fileName;
    int32_t fileCreated = 0;
    int32_t colorCorrectionsApplied = 0;
    int32_t colorCorrectionCount = 0;
    ChannelColorCallback** colorCorrections = nullptr;

protected:
    void freeLineBuffers(size_t slots);
    // Steps shared by both closes: the input file, then the output stream and file.
    template <class File>
    void closeOutput(ErrorCode& result, const char* location, ExrOutput<File>& output);
};

// One kept channel description of the scan-line writer.
struct ExrChannelEntry {
    int32_t channelIndex = 0;
    int32_t dataType = 0;
    int32_t alias = -1;
    int32_t flags = 0;
    CharString name;
    CharString exrNames[4];
    int32_t part = -1;
    Imf::PixelType pixelType = Imf::HALF;
};

// Scan lines: one part, or one part per layer.
class ExrFileData : public ExrFileDataBase {
public:
    explicit ExrFileData(bool multiPart);
    ~ExrFileData() override;

    ErrorCode create(TsRegionData*, int32_t) override { return ErrorCode(); }
    ErrorCode close() override;
    ErrorCode setCameraInfo(const CameraInfo& camera) override;
    ErrorCode setZelkInfo(const RendererInfoMap& info) override;
    ErrorCode setChannels(const Table<RegionChannelInfoContainer*>* channels) override;
    void setDataWindowMode(int32_t mode) override { dataWindowMode = mode; }
    ErrorCode setExtraAttributes(const RIAttributeList& attributes) override;
    ErrorCode setExtraAttributes(const char* text) override;
    // A region of another size than the resolution is refused.
    ErrorCode writeRegion(TsRegionData* region, ProgressCallback* progress, int32_t flags) override;
    ErrorCode setVfb2LayersInfo(const char* text) override;

    // Exposed for the tests: the steps of writeRegion.
    void computeDataWindow(TsRegionData& region);
    void createHeaders();
    // Lines per batch and the thread count for the data window and the first header.
    void batchPlan(int32_t& lines, int32_t& threads) const;
    ErrorCode createFile(int32_t threads);

    bool multiPart;
    int32_t dataWindowMode = 0;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    CameraInfo camera{};
    CharString extraText;
    RIAttributeList extraAttributes;
    RendererInfoMap rendererInfo;
    CharString layersInfo;
    int32_t partCount = 0;
    ExrOutput<Imf::MultiPartOutputFile> output;
    std::vector<ExrChannelEntry> entries;
    int32_t rgbaPart = -1;

private:
    int32_t findOrCreatePart(CharString& name, bool singleComponent);
    int32_t rgbaPartIndex();
    void setupFrameBuffer(int32_t part, Imf::FrameBuffer& frameBuffer, TsRegionData& region, int32_t y,
                          int32_t lines);
    void fillLines(int32_t part, TsRegionData& region, int32_t y, int32_t n, bool applyCorrections);
    bool entryWritten(const ExrChannelEntry& entry, TsRegionData& region, int32_t part) const;
};

// Tiles of one level, one region per tile.
class ExrTiledFileData : public ExrFileDataBase {
public:
    ~ExrTiledFileData() override;
    ErrorCode create(TsRegionData* region, int32_t channelSelector) override;
    ErrorCode close() override;
    ErrorCode setChannels(const Table<RegionChannelInfoContainer*>* channels) override;
    ErrorCode writeRegion(TsRegionData* region, ProgressCallback* progress, int32_t flags) override;

    ExrOutput<Imf::TiledOutputFile> output;

private:
    struct TiledChannel {
        int32_t dataType = 0, alias = -1, flags = 0;
        CharString exrNames[4];
        int32_t components = 0;
        Imf::PixelType pixelType = Imf::HALF;
    };
    std::vector<TiledChannel> m_channels;
};

// The EXR channel names of a channel of data type and alias named name; the count made.
// zName: one float z-depth channel named "Z". longNames: ".red" for ".R" and so on.
int32_t exrChannelNames(int32_t dataType, int32_t alias, const char* name, bool zName, bool longNames,
                        CharString out[4]);

}  // namespace TsUtils
