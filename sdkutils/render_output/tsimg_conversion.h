// Conversion of an ordinary image (PNG, EXR, PSD ...) into a tsimg file beside it, so that
// the tsimg bitmap can serve it bucket by bucket. The image loader streams pixels into a
// TilesBuffer, which cuts them into 128 x 128 tiles and writes each tile as soon as its
// last pixel arrives: the whole image is never in memory at once.
//
// The file is written under a temporary name and renamed only when every tile is in it, so
// a failed or partial conversion never leaves a ".tsimg" that later loads would reuse.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdkutils/base/error_code.h"
#include "sdkutils/render_output/region_data.h"
#include "sdkutils/texbuf/img_buffer.h"

namespace TsUtils {

class RIFile;

inline constexpr int32_t kTsimgConversionTile = 128;

// The colour channel of a converted file: three floats, id 126.
class RGBChannelCallback : public RegionChannelCallback {
public:
    int32_t getDataType() override { return kRegionColor; }
    int32_t getAlias() override { return kAliasColorChannel; }
    const char* getName() override { return "RGB color"; }
    int32_t getFlags() override { return 0x4001; }
    // The fragment's colour plus its second colour term.
    void storeFromFragments(int32_t x, int32_t y, void* dst, RegionFragment* best, RegionFragment* background,
                            float weight, int32_t channel) override;
    // One 12-byte element.
    static void copyElement(void* destination, const void* source);
};

// The alpha channel of a converted file: the alpha three times, id 125.
class AlphaChannelCallback : public RegionChannelCallback {
public:
    int32_t getDataType() override { return kRegionColor; }
    int32_t getAlias() override { return kAliasAlphaChannel; }
    const char* getName() override { return "Alpha"; }
    int32_t getFlags() override { return 0x4005; }
};

// One tile of the conversion: a region of the two channels and how far it has been filled.
class MyTsRegionData : public TsRegionData {
public:
    int32_t pixelCount = 0;
    int32_t initialised = 0;
    bool written = false;
};

class TilesBuffer : public ImgBuffer {
public:
    explicit TilesBuffer(RIFile* file) : m_file(file) {}
    ~TilesBuffer() override;

    void setSize(int32_t width, int32_t height) override;
    // 0 for an image of more tiles than a conversion takes.
    int32_t allocate() override { return m_tooLarge ? 0 : 1; }
    void freeStorage() override {}
    void setPixelPacked(int32_t x, int32_t y, uint32_t color) override;
    // Pixels outside the size, or of a tile already written, are dropped and counted.
    void setPixel(int32_t x, int32_t y, const AColor& color) override;

    int32_t tilesX() const { return m_tilesX; }
    int32_t tilesY() const { return m_tilesY; }
    // Null out of range; made on first use.
    MyTsRegionData* tile(int32_t i, int32_t j);
    // Every tile received all its pixels and was written.
    bool complete() const;
    // The first failure of a tile write (or of the channel list), empty when none.
    const ErrorCode& writeError() const { return m_error; }
    int32_t droppedPixels() const { return m_dropped; }

private:
    void writeTile(MyTsRegionData& tile);

    RIFile* m_file;
    int32_t m_width = 0, m_height = 0;
    int32_t m_tilesX = 0, m_tilesY = 0;
    std::vector<std::unique_ptr<MyTsRegionData>> m_tiles;
    RGBChannelCallback m_colourChannel;
    AlphaChannelCallback m_alphaChannel;
    int32_t m_firstTile = 1;
    int32_t m_dropped = 0;
    bool m_tooLarge = false;
    ErrorCode m_error;
};

// Converts source into the tsimg file source + ".tsimg", whose name goes to outName. An
// existing file of that name is used as it is, without reading the image. The layer texts
// pass to the image loader. The result is empty on success; otherwise nothing is left at
// the output name.
ErrorCode& convertImageToTsImg(ErrorCode& result, const char* source, const char* firstLayer,
                               const char* secondLayer, std::string& outName);
// The same into a buffer: a name that does not fit is refused before anything is written,
// as a cut one would be another file.
ErrorCode& convertImageToTsImg(ErrorCode& result, const char* source, const char* firstLayer,
                               const char* secondLayer, char* outName, int32_t outSize);

// A name beside path for writing a file that then replaces path by rename.
std::string temporaryNameBeside(const char* path);

}  // namespace TsUtils
