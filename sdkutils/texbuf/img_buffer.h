// ImgBuffer: the pixel sink that every image reader writes into, and ImgBufferEx<T>, its
// typed form with a value range, which every stored level implements.
//
// Names kept in this folder for things that go by two names elsewhere:
//   setSize = setDimensions, freeStorage = freeRows (of a level), numBlocks = block count,
//   blockShift = row shift, minColor / maxColor = minimum / maximum,
//   isReloadable = canUnload, loadResource / unloadResource = load / unload,
//   getResidency / setResidency = getOwner / setOwner, residency = owner,
//   reservedOperation = getReserved, TexelTransfer = PixelTransfer,
//   convertTexels = decodeTexels, convertTexel = read, TexelTransfer::attach = setTransferCurve
//   of a buffer, applyCurveToRGBERow / applyCurveToAColorRow / applyCurveToMonoFloatRow =
//   convertRowRGBE / convertRowAColor / convertRowMonoFP.
#pragma once

#include <cstdint>

#include "sdkutils/texbuf/acolor.h"
#include "sdkutils/texbuf/resource.h"

namespace TsUtils {

class ImgBuffer {
public:
    virtual ~ImgBuffer() = default;
    // Records the size; allocates nothing.
    virtual void setSize(int32_t width, int32_t height) = 0;
    // Room for width x height zero pixels: 1, or 0 when the storage cannot be had.
    virtual int32_t allocate() = 0;
    // Releases the pixels; the level is empty afterwards.
    virtual void freeStorage() = 0;
    // 0xAARRGGBB, each byte scaled by 1/255. Coordinates are not checked.
    virtual void setPixelPacked(int32_t x, int32_t y, uint32_t color) = 0;
    virtual void setPixel(int32_t x, int32_t y, const AColor& color) = 0;
};

// The range and the packed-colour entry are the same for every kind of level, so they live
// here once.
template <class T>
class ImgBufferEx : public ImgBuffer, public ManagedResource {
public:
    void setPixelPacked(int32_t x, int32_t y, uint32_t c) override {
        const AColor color = {((c >> 16) & 255u) * kPackedFactor, ((c >> 8) & 255u) * kPackedFactor,
                              (c & 255u) * kPackedFactor, (c >> 24) * kPackedFactor};
        this->setPixel(x, y, color);
    }
    // Widens the range by a colour written into the level.
    virtual void updateMinMax(const AColor& c) {
        widen(minColor.r, maxColor.r, c.r);
        widen(minColor.g, maxColor.g, c.g);
        widen(minColor.b, maxColor.b, c.b);
        widen(minColor.a, maxColor.a, c.a);
    }
    virtual void getMinMax(AColor* minOut, AColor* maxOut) {
        if (minOut) *minOut = minColor;
        if (maxOut) *maxOut = maxColor;
    }
    virtual bool isEmpty() = 0;
    virtual T* getPixelPtr(int32_t x, int32_t y) = 0;
    virtual int64_t getMemoryUsage() { return 0; }

    int32_t width = 0;
    int32_t height = 0;
    AColor minColor = {0, 0, 0, 0};
    AColor maxColor = {0, 0, 0, 0};

protected:
    // Where the range starts before anything is written: every value widens it.
    void resetMinMax() {
        minColor = {1e18f, 1e18f, 1e18f, 1e18f};
        maxColor = {-1e18f, -1e18f, -1e18f, -1e18f};
    }

private:
    static constexpr float kPackedFactor = 0.0039215689f;  // 1/255
    // A NaN lowers the minimum, so that it shows in the range.
    static void widen(float& lo, float& hi, float v) {
        if (!(v >= lo)) lo = v;
        if (v > hi) hi = v;
    }
};

}  // namespace TsUtils
