// The texel reads of the look-ups of the in-memory buffers: neighbourhood blocks, the
// elliptical sum and the nearest texel. A level is built before it is read; one that cannot
// be built is absent and never read.
#include "sdkutils/texbuf/ewa_accumulate.h"
#include "sdkutils/texbuf/mip_map_buffer.h"
#include "sdkutils/texbuf/texture_lookup.h"

namespace TsUtils {

namespace {

// Rows of an in-memory level for the elliptical sum: one address a row, a column away.
template <class T>
struct MemoryEllipseLevel {
    Array2D<T>* image;
    const TexelTransfer* transfer;
    // Null until startRow runs, so a row has to be started before any texel of it is read.
    const T* rowStart = nullptr;

    void startRow(int32_t row) { rowStart = image->pixelAt(0, row); }
    // The column is an offset from the row's first texel, not a step from the last one read, so
    // the two advance hooks have nothing to do.
    void texel(int32_t column, AColor& c) { transfer->convertTexel(c, rowStart + column); }
    void nextColumn(bool) {}
    void nextRow(bool) {}
};

}  // namespace

// Gathers the n by n texels at the crossings of columns xs and rows ys, row by row. The indices
// are used as they come, so the caller wraps or clamps them first. On false, out is left
// unwritten.
template <class T>
bool MipMapBuffer<T, 0>::fetchBlock(int32_t n, const int32_t* xs, const int32_t* ys, int32_t k, AColor* out) {
    if (k < 0 || k >= numLevels) return false;
    // The acquire load keeps the texel reads below from moving ahead of the flag. It is tested
    // again after ensureLevel because the build can fail.
    if (!levelReady[k].load(std::memory_order_acquire)) {
        ensureLevel(k);
        if (!levelReady[k].load(std::memory_order_acquire)) return false;
    }
    Array2D<T>* image = level(k);
    if (!image || image->isEmpty()) return false;
    // Room for a 4 by 4 block, so n must not exceed 4.
    T raw[16];
    for (int32_t r = 0; r < n; ++r) {
        const T* row = image->pixelAt(0, ys[r]);
        // With n = 2, row 1, column 0 lands in raw[2].
        for (int32_t c = 0; c < n; ++c) raw[r * n + c] = row[xs[c]];
    }
    transfer.convertTexels(raw, out, n * n);
    return true;
}

template <class T>
AColor& MipMapBuffer<T, 0>::accumulateEllipse(AColor& out, const EwaFootprint& fp) {
    const int32_t k = fp.level;
    if (k < 0 || k >= numLevels || !baseLevel || base()->isEmpty()) return out = kNoDataColor;
    if (!levelReady[k].load(std::memory_order_acquire)) {
        ensureLevel(k);
        if (!levelReady[k].load(std::memory_order_acquire)) return out = kNoDataColor;
    }
    Array2D<T>* image = level(k);
    if (!image || image->isEmpty()) return out = kNoDataColor;
    // The walker only borrows the image and the transfer, and lives for this one sum.
    MemoryEllipseLevel<T> walk{image, &transfer};
    return out = ellipseWeightedSum(fp, walk);
}

template <class T>
AColor& MipMapBuffer<T, 0>::getNearestColor(AColor& out, const float uv[2], int32_t wrapMode) {
    if (!hasImage()) return out = kNoDataColor;
    double x, y;
    // A point outside the window gives the zero colour, distinct from the no-data colour of a
    // missing image.
    if (!mapCropWindowPixel(uv, &x, &y, wrapMode)) return out = kZeroColor;
    int32_t i = texelIndex(x), j = texelIndex(y);
    AColor c = kZeroColor;
    if (numLevels >= 1 && hasImage() && levels[0] && levelWidths[0] > 0 && levelHeights[0] > 0) {
        i = wrapOrClamp(i, levelWidths[0], wrapsU(wrapMode));
        j = wrapOrClamp(j, levelHeights[0], wrapsV(wrapMode));
        if (!levelReady[0].load(std::memory_order_acquire)) ensureLevel(0);
        transfer.convertTexel(c, level(0)->pixelAt(i, j));
    }
    // Alpha is divided too: a texel with r 13 and a 1 at scale 2 returns 6.5 and 0.5.
    const float s = scale;
    return out = {c.r / s, c.g / s, c.b / s, c.a / s};
}

// The template bodies are in this source file, so other sources can link only to the types
// instantiated here.
#define KX_INSTANTIATE_MEMORY_LOOKUP(T)                                                                      \
    template bool MipMapBuffer<T, 0>::fetchBlock(int32_t, const int32_t*, const int32_t*, int32_t, AColor*); \
    template AColor& MipMapBuffer<T, 0>::accumulateEllipse(AColor&, const EwaFootprint&);                    \
    template AColor& MipMapBuffer<T, 0>::getNearestColor(AColor&, const float*, int32_t);
KX_FOR_EACH_BUFFER_TYPE(KX_INSTANTIATE_MEMORY_LOOKUP)
#undef KX_INSTANTIATE_MEMORY_LOOKUP

}  // namespace TsUtils
