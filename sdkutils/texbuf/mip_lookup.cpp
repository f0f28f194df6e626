// The look-ups of every mip-mapped buffer: sampling one level, the footprint filters and the
// elliptical weighted average across levels. Texels come only through the buffer's own
// fetchBlock and accumulateEllipse, so this file holds no per-type code.
#include <atomic>
#include <cmath>
#include <mutex>

#include "sdkutils/texbuf/mip_map_buffer.h"
#include "sdkutils/texbuf/texture_lookup.h"

namespace TsUtils {

namespace {

// With t = 0 this returns a exactly, and callers pass the fractional part of a level number as t.
AColor blend(const AColor& a, const AColor& b, float t) {
    return {a.r + t * (b.r - a.r), a.g + t * (b.g - a.g), a.b + t * (b.b - a.b), a.a + t * (b.a - a.a)};
}

// Written with comparisons rather than library min and max because the order of the operands
// decides where a NaN ends up.
float clampResult(float x, float lo) {
    x = x > lo ? x : lo;  // a NaN becomes the lower bound
    return x < 1.0f ? x : 1.0f;
}

}  // namespace

int32_t MipMapBufferBase::mapCropWindowUV(const float uv[2], double* u, double* v, int32_t wrapMode) const {
    return TsUtils::mapCropWindowUV(displayWindow, dataWindow, cropActive, uv, u, v, wrapMode);
}

int32_t MipMapBufferBase::mapCropWindowPixel(const float uv[2], double* x, double* y,
                                             int32_t wrapMode) const {
    return TsUtils::mapCropWindowPixel(displayWindow, dataWindow, cropActive, uv, x, y, wrapMode);
}

AColor& MipMapBufferBase::sampleBaseLevel(AColor& out, const float uv[2], int32_t wrapMode) {
    return sampleLevel(out, uv, 0, wrapMode);
}

// A point that the window mapping rejects gives the zero colour, whereas a missing image or level
// gives kNoDataColor. The blending code tests for the second, so the two must stay distinct.
AColor& MipMapBufferBase::sampleLevel(AColor& out, const float* uv, int32_t level, int32_t wrapMode) {
    double u, v;
    if (!mapCropWindowUV(uv, &u, &v, wrapMode)) return out = kZeroColor;
    return filterLevel(out, u, v, level, wrapMode);
}

// Reads an n by n block whose first texel is (x, y), so out must have room for n * n colours. The
// start may lie outside the level, as axisIndices turns each axis into indices before the fetch.
bool MipMapBufferBase::fetchTexels(int32_t n, int32_t x, int32_t y, bool wrapU, bool wrapV, int32_t level,
                                   AColor* out) {
    // n is bounded by the four-entry index arrays below, and level by the tables. Sizes are
    // checked too, since an empty level has no texel to wrap or clamp to.
    if (n < 2 || n > 4 || level < 0 || level >= numLevels || levelWidths[level] <= 0 ||
        levelHeights[level] <= 0)
        return false;
    int32_t xs[4], ys[4];
    axisIndices(x, levelWidths[level], n, wrapU, xs);
    axisIndices(y, levelHeights[level], n, wrapV, ys);
    return fetchBlock(n, xs, ys, level, out);
}

// Expects u and v already mapped through the crop windows. A level out of range is clamped rather
// than refused, and getTrilinearColor relies on that when it asks for one level past the last.
AColor& MipMapBufferBase::filterLevel(AColor& out, double u, double v, int32_t level, int32_t wrapMode) {
    // No levels (none set up, or a tiled buffer before its file) is no image either.
    if (!hasImage() || numLevels < 1) return out = kNoDataColor;
    int32_t L = level < 0 ? 0 : level;
    if (L > numLevels - 1) L = numLevels - 1;
    // minLevel overrides finer requests, but never beyond the last level. With 5 levels, a request
    // for level 0 becomes 2 when minLevel is 2, and 4 when minLevel is 7.
    if (L < minLevel) L = minLevel < numLevels ? minLevel : numLevels - 1;
    const int32_t W = levelWidths[L], H = levelHeights[L];
    if (W <= 0 || H <= 0) return out = kZeroColor;
    const bool wrapU = wrapsU(wrapMode), wrapV = wrapsV(wrapMode);
    int32_t i, j;
    float fx, fy;
    // Texel centres lie at half units, hence the 0.5: W = 8 and u = 0.5 give 3.5, halfway between
    // the centres of texels 3 and 4.
    splitTexelCoordinate(double(W) * u - 0.5, &i, &fx);
    splitTexelCoordinate(double(H) * v - 0.5, &j, &fy);
    if (!wrapU && !clampToEdgeTexel(i, fx, W)) return out = kZeroColor;
    if (!wrapV && !clampToEdgeTexel(j, fy, H)) return out = kZeroColor;

    const int32_t kind = getTexFilteringOverride(interpolation);
    AColor texels[16];
    bool fetched;
    if (kind == 1) {
        // The 4 by 4 block starts one texel before the base: i = 3 reads columns 2 to 5.
        fetched = fetchTexels(4, i - 1, j - 1, wrapU, wrapV, L, texels);
    } else if (kind == 2) {
        // Centred on the nearest texel.
        const int32_t px = fx + 0.5f >= 1.0f ? 1 : 0, py = fy + 0.5f >= 1.0f ? 1 : 0;
        // With i = 3 and fx = 0.7, px is 1 and the block covers columns 3 to 5, centred on texel
        // 4.
        fetched = fetchTexels(3, i + px - 1, j + py - 1, wrapU, wrapV, L, texels);
    } else {
        fetched = fetchTexels(2, i, j, wrapU, wrapV, L, texels);
    }
    if (!fetched) return out = kNoDataColor;
    AColor c = interpolateTexels(kind, texels, fx, fy);
    // Buffers with other texels skip this block, so their results may exceed 1.
    if (m_type.integerTexels) {
        // Without a transfer the texels came in storage units.
        if (!transfer.hasTransfer) {
            const float f = m_type.rawFactor;
            c = {c.r * f, c.g * f, c.b * f, c.a * f};
        }
        // Clamping has to follow the scaling, because both bounds are in the scaled range and not
        // in storage units.
        const float lo = m_type.clampLow;
        c = {clampResult(c.r, lo), clampResult(c.g, lo), clampResult(c.b, lo), clampResult(c.a, lo)};
    }
    return out = c;
}

// Takes the footprint's widths in uv units and blends the two levels around the matching level
// number. A 1024 by 1024 image with both widths 4/1024 gives d = 4 and L = 2 - 0.5 = 1.5, which is
// an even mix of levels 1 and 2.
AColor& MipMapBufferBase::getTrilinearColor(AColor& out, const float uv[2], const float widths[2],
                                            int32_t wrapMode) {
    if (!hasImage() || numLevels < 2) return out = kNoDataColor;
    double u, v;
    if (!mapCropWindowUV(uv, &u, &v, wrapMode)) return out = kZeroColor;
    // The geometric mean of the footprint's extents in level-0 texels.
    const float d = std::sqrt((float(width) * widths[0]) * (float(height) * widths[1]));
    // The negated test also sends a NaN to level 0, for instance from the root of a negative
    // product, and keeps a zero away from the logarithm.
    if (!(d >= 1e-8f)) return filterLevel(out, u, v, 0, wrapMode);
    // The factor is 1 / ln 2, making this a base-2 logarithm. The bias of half a level keeps
    // footprints up to about 1.41 texels wide on level 0.
    const float L = std::log(d) * 1.442695f - 0.5f;
    if (!(L > 0.0f)) return filterLevel(out, u, v, 0, wrapMode);
    if (L >= float(numLevels)) return filterLevel(out, u, v, numLevels - 1, wrapMode);
    const int32_t i = int32_t(std::floor(L));
    AColor c0, c1;
    filterLevel(c0, u, v, i, wrapMode);
    // When L lies within the last level, i + 1 is one too many and filterLevel clamps it. With 5
    // levels and L = 4.3, both reads use level 4 and the blend changes nothing.
    filterLevel(c1, u, v, i + 1, wrapMode);
    // Either level absent: the blend would be no colour at all.
    if (isNoData(c0) || isNoData(c1)) return out = kNoDataColor;
    return out = blend(c0, c1, L - float(i));
}

// dA and dB are the footprint's two vectors in uv units. Modes without a case of their own, and
// the elliptical average when it has no weight table, leave the switch and use the box at the end.
AColor& MipMapBufferBase::getFilteredColor(AColor& out, const float uv[2], const float dA[2],
                                           const float dB[2], int32_t wrapMode) {
    if (!hasImage()) return out = kNoDataColor;
    switch (filterMode) {
        case MIPFILTER_EWA: {
            double u, v;
            if (!mapCropWindowUV(uv, &u, &v, wrapMode)) return out = kZeroColor;
            ensureGaussTable();
            if (gaussTable.count() < kGaussTableSize) break;  // no memory for the weights: the box
            EwaFootprint fp;
            fp.blur = filterParams.blur;
            fp.sharpness = filterParams.sharpness;
            fp.maxAnisotropy = filterParams.maxAnisotropy;
            fp.singleLevel = filterParams.singleLevel;
            fp.buffer = this;
            fp.gaussTable = gaussTable.items();
            fp.radius = gaussRadius;
            // The mapping flipped v, so do the derivatives.
            const float point[2] = {float(u), float(v)};
            const float a[2] = {dA[0], -dA[1]}, b[2] = {dB[0], -dB[1]};
            return ewaLookup(out, point, a, b, fp);
        }
        case MIPFILTER_LINE:
            return sampleAlongMajorAxis(out, *this, uv, dA, dB, filterParams, wrapMode);
        case MIPFILTER_ELLIPSE: {
            FootprintEllipse e;
            const bool measured =
                measureFootprint(float(width), float(height), dA, dB, filterParams.blur, &e);
            // Neither vector has a v component (A is a sum of squares, or NaN).
            if (!(e.A > 0.0f)) return sampleLevel(out, uv, 0, wrapMode);
            if (!measured) return getCoarsestColor(out, *this);
            // Both axes count as at least one texel, which also keeps the division below away from
            // zero.
            float major = e.major > 1.0f ? e.major : 1.0f, minor = e.minor > 1.0f ? e.minor : 1.0f;
            const float k = filterParams.maxAnisotropy;
            // Too long an ellipse gets a wider minor axis, the geometric mean of minor and major /
            // k. With major 100, minor 1 and k = 16 it becomes sqrt(1600) / 16 = 2.5, trading blur
            // for less aliasing.
            if (major / minor > k) minor = std::sqrt(minor * k * major) / k;
            // Dividing by the image size undoes the multiplication in getTrilinearColor, so its d
            // equals minor.
            const float widths[2] = {minor / float(width), minor / float(height)};
            return getTrilinearColor(out, uv, widths, wrapMode);
        }
        default:
            break;
    }
    // The box: the bounding box of the origin and the two vectors.
    auto extent = [](float a, float b) {
        // Zero takes part as the origin: components 0.02 and -0.01 span 0.03, while 0.02 and 0.01
        // span 0.02.
        const float hi = a > b ? a : b, lo = a < b ? a : b;
        return (hi > 0.0f ? hi : 0.0f) - (lo < 0.0f ? lo : 0.0f);
    };
    const float widths[2] = {extent(dA[0], dB[0]), extent(dA[1], dB[1])};
    return getTrilinearColor(out, uv, widths, wrapMode);
}

// Lets concurrent look-ups share one lazily built table. The second test, under the lock, stops a
// waiting thread from rebuilding a table that others have begun to read.
void MipMapBufferBase::ensureGaussTable() {
    std::atomic_ref<int32_t> ready(gaussTableReady);
    if (ready.load(std::memory_order_acquire)) return;
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (ready.load(std::memory_order_relaxed)) return;
    buildGaussTable(gaussTable, gaussRadius, filterParams.sharpness);
    // Stored last, so that a thread seeing 1 also sees the finished weights and radius. It is set
    // even if the allocation failed, which is why getFilteredColor checks the count as well.
    ready.store(1, std::memory_order_release);
}

// ewaSelectLevel has to come first, because the level number in fp.lod is read from its result.
// The footprint is then reused for each level in turn, so the two levels cannot be evaluated in
// parallel on one fp.
AColor& MipMapBufferBase::ewaLookup(AColor& out, const float uv[2], const float dA[2], const float dB[2],
                                    EwaFootprint& fp) {
    if (numLevels < 1) return out = kNoDataColor;
    if (!ewaSelectLevel(uv, dA, dB, fp)) return getCoarsestColor(out, *this);
    auto levelColor = [&](AColor& c, int32_t level) {
        // The level must be in place before ewaSetupLevel prepares the footprint for it.
        fp.level = level;
        if (ewaSetupLevel(uv, dA, dB, fp)) return accumulateEllipse(c, fp);
        return getCoarsestColor(c, *this);
    };
    const int32_t L = int32_t(fp.lod);
    AColor c0;
    levelColor(c0, L);
    const float t = fp.lod - float(L);
    // The second level is skipped when it would add nothing: a lod of 2.0 needs level 2 alone,
    // while 2.25 mixes a quarter of level 3 into level 2.
    if (fp.singleLevel || !(t > 0.0f) || L + 1 >= numLevels || isNoData(c0)) return out = c0;
    AColor c1;
    levelColor(c1, L + 1);
    if (isNoData(c1)) return out = c1;
    return out = blend(c0, c1, t);
}

}  // namespace TsUtils
