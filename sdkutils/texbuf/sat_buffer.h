// SATBmpFloatBuf: one image in memory with its summed-area table, so that the mean colour
// over any axis-aligned rectangle costs a fixed number of reads whatever its size. Three
// pixel types: RGB32Bmp for 8-bit colour files (the transfer curve applied on every read),
// RGBE32Bmp<0> for shared-exponent files and AColorBmp for the others (the curve baked into
// the texels when they are loaded).
//
// The table holds, for every texel (x, y), the mean of each channel over the rectangle from
// (0, 0) to (x, y), both corners included, in double; the raw sum is that mean times
// (x + 1)(y + 1). It exists only after initMipLevels(1); until then getTrilinearColor answers
// kNoDataColor, while the nearest and bilinear look-ups read the image.
//
// Name kept here for a thing that goes by two names elsewhere: setResolution = setSize.
#pragma once

#include <cstdint>

#include "sdkutils/texbuf/array2d.h"
#include "sdkutils/texbuf/bmp_float_buf.h"
#include "sdkutils/texbuf/mip_map_buffer.h"
#include "sdkutils/texbuf/texel_transfer.h"

namespace TsUtils {

template <class T>
class SATBmpFloatBuf final : public BmpFloatBuf {
public:
    // colourFile: the file is a colour image in an integer format (kPixelFlagSrgb). reader
    // reads the files of loadFile; without one loadFile answers code 5.
    SATBmpFloatBuf(TransferCurve* curve, int32_t colourFile, ImageFileReader reader = nullptr);
    ~SATBmpFloatBuf() override = default;

    void freeLevels() override;
    // Alpha mode 0: the type's own layout (0xAARRGGBB words, r g b e bytes, four floats);
    // others: a PixelSource of colour elements (r g b and a byte not read; b g r e bytes;
    // three floats) with one alpha for all (1) or one a pixel (bytes or floats; none for the
    // shared-exponent type). Code 3 for a null source or size, 4 without memory.
    ErrorCode loadPixels(const void* pixels, int32_t width, int32_t height, int32_t format) override;
    ErrorCode loadFile(const char* fileName, const char* firstLayer, const char* secondLayer,
                       ProgressCallback* log, int32_t useFileWindows) override;
    void alphaFromLuminance() override;
    // Builds the table once, when enable is nonzero and there is an image.
    void initMipLevels(int32_t enable) override;
    AColor& getNearestColor(AColor& out, const float uv[2], int32_t wrapMode) override;
    AColor& sampleBaseLevel(AColor& out, const float uv[2], int32_t wrapMode) override;
    // The mean over widths (u, v) in texture units centred on uv; each width at least one
    // texel and at most the image. Parts outside an axis that does not tile count as zero.
    AColor& getTrilinearColor(AColor& out, const float uv[2], const float widths[2],
                              int32_t wrapMode) override;
    int32_t getWidth() override { return width; }
    int32_t getHeight() override { return height; }
    int32_t getReserved() override { return 0; }
    float getScale() override { return scale; }
    void getMinMax(AColor& minColor, AColor& maxColor) override;
    const char* getTypeName(char* buffer, int32_t size) override;
    int32_t getPixelFormatFlags() override;
    void setTransferCurve(TransferCurve* curve) override { transfer.attach<T>(curve); }

    // An all-zero image of that size in place of the old one, unless the size is the current
    // one; the table has to be built again. Code 4 when the storage cannot be had.
    ErrorCode setResolution(int32_t width, int32_t height);
    bool hasTable() const { return table.blocks != nullptr; }

    // Σ(i, j): the raw sum over texels (0, 0) to (i, j), read through the table. On an axis
    // that tiles an index beyond the image reaches into the neighbouring period; on one that
    // does not, a negative index gives 0 and one past the end the last texel.
    IColorT<double> areaSum(int64_t i, int64_t j, bool wrapU, bool wrapV) const;

private:
    AColor texel(int32_t x, int32_t y) const {
        AColor c;
        return transfer.convertTexel<T>(c, image.pixelAt(x, y));
    }
    IColorT<double> rawSum(int32_t x, int32_t y) const;
    IColorT<double> continuousSum(double px, double py, bool wrapU, bool wrapV) const;
    void adoptImage();
    void bakeCurve();

    Array2D<T> image;
    Array2D<IColorT<double>> table;
    int32_t width = 0;
    int32_t height = 0;
    float scale = 1.0f;
    PixelWindow displayWindow;
    PixelWindow dataWindow;
    int32_t cropActive = 0;
    int32_t colourFile;
    TexelTransfer transfer;
    ImageFileReader imageFileReader;
};

extern template class SATBmpFloatBuf<RGB32Bmp>;
extern template class SATBmpFloatBuf<RGBE32Bmp<0>>;
extern template class SATBmpFloatBuf<AColorBmp>;

// The buffer for a file of that pixel-format number: RGB32Bmp for 0, RGBE32Bmp for 2,
// AColorBmp for every other number. Owned by the caller.
BmpFloatBuf* createSATBuffer(int32_t pixelFormat, int32_t colourFile, TransferCurve* curve,
                             ImageFileReader reader);

}  // namespace TsUtils
