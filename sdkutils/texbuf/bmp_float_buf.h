// BmpFloatBuf: the bitmap buffer that the bitmap manager hands out, an image stored in one
// of the pixel types that answers colour reads as AColor; MipMapBmpFloatBuf, its mip-mapped
// extension; BmpFloatBufCheckPixels, the interface that in-memory mip-mapped buffers carry
// for the grey and opacity tests.
//
// Names kept here for things that go by two names elsewhere:
//   getPixelFormatFlags = getFlags, getLevelTexel = getLevelPixel, setFilterMode =
//   setFilterType, setFilterParams = setEllipticalParams (blur, sharpness = scale, falloff),
//   initMipLevels = prepareFiltering, ensureLevel = buildLevel, resetToBaseLevel =
//   setSingleLevel, queryWidth / queryHeight = getWidth / getHeight with an argument,
//   kNoDataColor = the no-value colour, displayWindow / dataWindow / cropActive = the
//   display and data windows and the windowed flag, makeOptimizedCopy = optimize,
//   loadPixels = loadFromMemory, loadFile = loadFromFile,
//   setInterpolation = setSamplingMode, setResolution = setSize (in-memory),
//   getNearestColor = lookupNearest, sampleBaseLevel = lookupBilinear, getTrilinearColor =
//   lookupArea, getColor = lookupTiled, getFilteredColor = lookupFiltered, sampleLevel =
//   lookupInterpolated, MIPFILTER_BOX / MIPFILTER_EWA = filter types 0 (area) / 1
//   (elliptical).
//
// The look-ups never fail and report nothing: a point outside the stored image gives the
// zero colour, a buffer without an image kNoDataColor. They write the caller's colour and
// return it. uv is the texture coordinate, u along the columns and v against the rows (v = 1
// is row 0); wrapMode 1 tiles u and v, 2 u only, 3 v only, other values clamp both.
#pragma once

#include <cstdint>

#include "sdkutils/base/error_code.h"
#include "sdkutils/base/plugin_base.h"
#include "sdkutils/texbuf/acolor.h"

namespace TsUtils {

class ProgressCallback;
class TransferCurve;

// The caller's pixels of loadPixels in the alpha modes other than 0: width x height colour
// elements and, when alpha is not null, as many alpha elements, row 0 first.
struct PixelSource {
    const void* color = nullptr;
    const void* alpha = nullptr;
};

// The colour and alpha bytes of loadPixels' source in alphaMode: the source itself (no alpha)
// in mode 0, a PixelSource's otherwise; false for a null source or a PixelSource without
// colour.
inline bool pixelPlanes(const void* source, int32_t alphaMode, const unsigned char*& colors,
                        const unsigned char*& alphas) {
    if (!source) return false;
    colors = static_cast<const unsigned char*>(source);
    alphas = nullptr;
    if (alphaMode == 0) return true;
    const auto* planes = static_cast<const PixelSource*>(source);
    colors = static_cast<const unsigned char*>(planes->color);
    alphas = static_cast<const unsigned char*>(planes->alpha);
    return colors != nullptr;
}

// The parameters of the filtered look-ups, always copied whole.
struct MipFilterParams {
    float blur = 1.0f;
    float sharpness = 2.0f;
    float maxAnisotropy = 16.0f;
    int32_t singleLevel = 0;
};

// The filters of getFilteredColor; a value other than 1 to 3 is the box.
enum MipFilterMode : int32_t {
    MIPFILTER_BOX = 0,      // getTrilinearColor over the bounding box of the derivatives
    MIPFILTER_EWA = 1,      // elliptical weighted average with Gaussian weights
    MIPFILTER_LINE = 2,     // Gaussian-weighted probes along the footprint's major axis
    MIPFILTER_ELLIPSE = 3,  // getTrilinearColor at the footprint's minor axis
};

struct PixelWindow {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// getPixelFormatFlags bits.
constexpr int32_t kPixelFlagFloat = 1;  // floating-point or shared-exponent texels
constexpr int32_t kPixelFlagMono = 2;   // one channel
constexpr int32_t kPixelFlagSrgb = 4;   // the file's format implies sRGB-encoded colour

class BmpFloatBuf : public PluginBase {
public:
    // Releases the pixels and everything made from them; the buffer is empty afterwards.
    virtual void freeLevels() = 0;
    // A new top level from the caller's pixels: packed in the buffer's own layout (alpha
    // mode 0) or a PixelSource with one alpha for all (1) or one a pixel (any other mode).
    // Code 3 for a null source, 4 when the level cannot be allocated.
    virtual ErrorCode loadPixels(const void*, int32_t, int32_t, int32_t) {
        return makeError(nullptr, 3, "error in file format");
    }
    // Reads the file into the top level (in memory) or its header (tiled); the buffer is
    // empty after a failure, which is the reader's. The layer names choose what a Photoshop
    // file composites; useFileWindows keeps the file's data and display windows.
    virtual ErrorCode loadFile(const char*, const char*, const char*, ProgressCallback*, int32_t) {
        return makeError(nullptr, 5, "format is not supported");
    }
    virtual bool isTiled() { return false; }
    // A new buffer of a smaller pixel type holding the same image, when the image is grey or
    // opaque enough for one; null otherwise. Nonzero alphaFromLuminance picks the variant
    // whose alpha is the colour's luminance. The caller owns the result.
    virtual BmpFloatBuf* makeOptimizedCopy(int32_t /*alphaFromLuminance*/) { return nullptr; }
    // Alpha becomes the colour's luminance in the top level of an opaque image, for the
    // in-memory types with a stored alpha channel; nothing otherwise.
    virtual void alphaFromLuminance() {}
    // Sets up the mip chain after a load when enable is nonzero.
    virtual void initMipLevels(int32_t enable) = 0;
    // The texel of the top level that holds uv, divided by the scale.
    virtual AColor& getNearestColor(AColor& out, const float uv[2], int32_t wrapMode) = 0;
    // The top level interpolated at uv.
    virtual AColor& sampleBaseLevel(AColor& out, const float uv[2], int32_t wrapMode) = 0;
    // The colour over a footprint of widths (u, v) in texture units: two levels chosen by
    // its size and blended.
    virtual AColor& getTrilinearColor(AColor& out, const float uv[2], const float widths[2],
                                      int32_t wrapMode) = 0;
    // The size for an evaluation argument; buffers over several files use it to pick one.
    virtual int32_t queryWidth(int32_t) { return getWidth(); }
    virtual int32_t getWidth() = 0;
    virtual int32_t queryHeight(int32_t) { return getHeight(); }
    virtual int32_t getHeight() = 0;
    virtual int32_t getReserved() = 0;
    virtual float getScale() = 0;
    // The range of the values written into the top level, with the transfer curve applied.
    virtual void getMinMax(AColor& minColor, AColor& maxColor) = 0;
    // sampleBaseLevel tiled in u and v.
    virtual AColor& getColor(AColor& out, const float uv[2]) { return sampleBaseLevel(out, uv, 1); }
    virtual void setPixel(int32_t, int32_t, const AColor&) {}
    // A texel of the top level, normalised, without the transfer curve.
    virtual AColor getPixel(int32_t, int32_t) { return kZeroColor; }
    virtual int64_t getMemoryUsage() { return 0; }
    // Buffers with a class of their own format their name into buffer and return it.
    virtual const char* getTypeName(char*, int32_t) { return "BmpFloatBuf"; }
    virtual int32_t getPixelFormatFlags() = 0;
    // Null detaches. The curve is not owned.
    virtual void setTransferCurve(TransferCurve* curve) = 0;
};

class MipMapBmpFloatBuf : public BmpFloatBuf {
public:
    const char* getTypeName(char*, int32_t) override { return "MipMapBmpFloatBuf"; }

    virtual int32_t getNumLevels() = 0;
    // One entry a level; owned by the buffer and replaced whenever its levels change.
    virtual const int32_t* getLevelPixelCounts() = 0;
    virtual const int32_t* getLevelWidths() = 0;
    virtual const int32_t* getLevelHeights() = 0;
    // One texel of one level with the transfer curve applied, building the level first.
    virtual AColor& getLevelTexel(AColor& out, int32_t, int32_t, int32_t) { return out = kZeroColor; }
    // 0 bilinear, 1 bicubic, 2 biquadratic.
    virtual void setInterpolation(int32_t) {}
    // The colour over the footprint that the derivative vectors dA and dB (change of uv for
    // one pixel step along x and y) span, filtered by the buffer's filter mode.
    virtual AColor& getFilteredColor(AColor& out, const float uv[2], const float dA[2], const float dB[2],
                                     int32_t wrapMode) = 0;
    // One level interpolated at uv (the level clamped into the chain).
    virtual AColor& sampleLevel(AColor& out, const float*, int32_t, int32_t) { return out = kZeroColor; }
    virtual void setFilterMode(int32_t) {}
    virtual void setFilterParams(const MipFilterParams&) {}
    // Tiled buffers read their file's header again; in-memory buffers succeed.
    virtual ErrorCode readTiledHeader() = 0;
};

constexpr uint64_t kBmpFloatBufCheckPixelsID = 0x784866EE;

// The grey and opacity tests of a mip-mapped buffer, found by kBmpFloatBufCheckPixelsID.
// Inside a buffer it is a sub-object without data of its own.
class BmpFloatBufCheckPixels : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return kBmpFloatBufCheckPixelsID; }
    const char* getInterfaceName() override { return "EXT_BMPFLOATBUF_CHECK_PIXELS"; }
    // 1 when every texel of the top level is opaque, or grey; 0 otherwise or without one
    // (types whose storage decides the answer give it without looking).
    virtual int32_t checkOpacity() = 0;
    virtual int32_t checkIfMonochrome() = 0;
};

}  // namespace TsUtils
