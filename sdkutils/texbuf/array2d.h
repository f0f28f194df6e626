// Array2D: one image level in memory, its rows grouped in blocks of about one mebibyte so
// that no single allocation grows with the image.
#pragma once

#include <cstdint>

#include "sdkutils/texbuf/img_buffer.h"
#include "sdkutils/texbuf/pixel_types.h"

namespace TsUtils {

template <class T, int kBlockBytes = 0x100000>
class Array2D : public ImgBufferEx<T> {
public:
    // Pixels a block aims for.
    static constexpr int32_t kBlockPixels = kBlockBytes / static_cast<int32_t>(sizeof(T));
    // The largest level: pixel counts of levels are 32-bit signed.
    static constexpr int64_t kMaxPixels = 0x7fffffff;

    Array2D() = default;
    ~Array2D() override { freeRows(); }
    Array2D(const Array2D&) = delete;
    Array2D& operator=(const Array2D&) = delete;

    void setSize(int32_t w, int32_t h) override {
        this->width = w;
        this->height = h;
    }
    // 0 also for a negative size or more than kMaxPixels pixels.
    int32_t allocate() override;
    void freeStorage() override { freeRows(); }
    void freeRows();

    void setPixel(int32_t x, int32_t y, const AColor& color) override {
        toPixel(color, *getPixelPtr(x, y));
        this->updateMinMax(color);
    }
    bool isEmpty() override { return blocks == nullptr; }
    T* getPixelPtr(int32_t x, int32_t y) override { return pixelAt(x, y); }
    // The same without the virtual call, for the look-ups' inner loops.
    T* pixelAt(int32_t x, int32_t y) const {
        const int32_t mask = (1 << blockShift) - 1;
        return blocks[y >> blockShift] + static_cast<int64_t>(y & mask) * this->width + x;
    }
    int64_t getMemoryUsage() override {
        return blocks ? static_cast<int64_t>(this->width) * this->height * static_cast<int64_t>(sizeof(T))
                      : 0;
    }

    int32_t numBlocks = 0;
    int32_t blockShift = 0;
    T** blocks = nullptr;
};

// For tests of what follows a level that cannot be had: once `skip` more allocations of
// levels have gone through, the next `count` fail as if memory had run out.
void failLevelAllocations(int32_t skip, int32_t count);

// The types with plain levels: every type.
#define KX_FOR_EACH_LEVEL_TYPE(X) KX_FOR_EACH_TILED_TYPE(X) X(RGBE32Bmp<0>) X(RGBE32Bmp<1>) X(IColorT<double>)

#define KX_EXTERN_ARRAY2D(T) extern template class Array2D<T>;
KX_FOR_EACH_LEVEL_TYPE(KX_EXTERN_ARRAY2D)
#undef KX_EXTERN_ARRAY2D

}  // namespace TsUtils
