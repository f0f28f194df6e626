// The parts of the texture look-ups that do not depend on the pixel type: how a texture
// coordinate reaches the stored image (crop windows, wrapping, texel indices), the
// interpolation kernels of one level, the elliptical filter's footprint record with its level
// choice and per-level set-up, and the filters of getFilteredColor that work through the
// buffer interface alone.
//
// Names kept here for things that go by two names elsewhere:
//   mapCropWindowUV / mapCropWindowPixel = uvToUnit / uvToPixel, EwaFootprint =
//   EllipseFootprint (coefUU, coefUV, coefVV, cutoff, lod, level, centreU / V, uMin .. vMax,
//   uStart / vStart = coefA, coefB, coefC, coefF, level, levelIndex, centerX / Y, x0 .. y1,
//   wrapX0 / Y0), ewaSelectLevel / ewaSetupLevel = prepareEllipse / prepareEllipseLevel,
//   ewaLookup = lookupElliptical, getFilteredColor = lookupFiltered, getTrilinearColor =
//   lookupArea, sampleLevel = lookupInterpolated, sampleBaseLevel = lookupBilinear,
//   getNearestColor = lookupNearest, getColor = lookupTiled, filterLevel = lookupLevel,
//   fetchTiledTexels3x3 / 4x4 = readTiledTexels3x3 / 4x4, blur / sharpness = scale / falloff.
#pragma once

#include <cstdint>

#include "sdkutils/texbuf/acolor.h"
#include "sdkutils/texbuf/bmp_float_buf.h"

namespace TsUtils {

// ---- Coordinates -----------------------------------------------------------------------

// u along the stored columns, v against the stored rows (v = 1 is row 0). Any nonzero wrap
// tiles both axes here; wrapU / wrapV below tell the axes apart.
inline bool wrapsU(int32_t wrapMode) { return wrapMode == 1 || wrapMode == 2; }
inline bool wrapsV(int32_t wrapMode) { return wrapMode == 1 || wrapMode == 3; }

// (u, v) as fractions of the data window, v flipped to run down the rows. 1 when the point
// lies in the stored image ([0, 1] without wrap, [0, 1) with it under a crop window); both
// outputs are written in every case. Without a crop window and with wrap, a NaN passes on.
int32_t mapCropWindowUV(const PixelWindow& display, const PixelWindow& data, int32_t cropActive,
                        const float uv[2], double* u, double* v, int32_t wrapMode);
// (u, v) as pixel coordinates of the data window; 1 when inside [0, size) (always with wrap
// and no crop window).
int32_t mapCropWindowPixel(const PixelWindow& display, const PixelWindow& data, int32_t cropActive,
                           const float uv[2], double* x, double* y, int32_t wrapMode);

// floor(x) and the fraction above it. A NaN gives index 0, a value beyond +-1e9 that
// bound; both with fraction 0, so that no conversion of such a value to int is made.
void splitTexelCoordinate(double x, int32_t* index, float* fraction);
// The index alone, as splitTexelCoordinate gives it.
inline int32_t texelIndex(double x) {
    int32_t index;
    float unused;
    splitTexelCoordinate(x, &index, &unused);
    return index;
}
// n on an axis of `size`: n mod size when it wraps, clamped into [0, size - 1] otherwise.
inline int32_t wrapOrClamp(int32_t n, int32_t size, bool wrap) {
    if (wrap) {
        const int32_t r = n % size;
        return r < 0 ? r + size : r;
    }
    return n < 0 ? 0 : n >= size ? size - 1 : n;
}
// On an axis that does not wrap, the half texel past each edge holds the edge texel: index -1
// or size moves onto it with fraction 0. True when the index is then inside [0, size).
template <class Fraction>
inline bool clampToEdgeTexel(int32_t& index, Fraction& fraction, int32_t size) {
    if (index == -1) {
        index = 0;
        fraction = Fraction(0);
    } else if (index == size) {
        index = size - 1;
        fraction = Fraction(0);
    }
    return index >= 0 && index < size;
}
// The count indices from start along an axis of `size`: (start + i) mod size when it wraps,
// clamped into [0, size - 1] when it does not.
void axisIndices(int32_t start, int32_t size, int32_t count, bool wrap, int32_t* out);

// The interpolation kind a buffer asked for, unless ZELK_TEX_FILTERING is set ("1" bicubic,
// "2" biquadratic, anything else bilinear), which is read once per process.
int32_t getTexFilteringOverride(int32_t kind);

// ---- One level ---------------------------------------------------------------------------

// The colour of an n x n neighbourhood (row by row) at fractions (fx, fy): kind 1 bicubic
// (4 x 4, Keys a = -0.5), 2 biquadratic (3 x 3, quadratic B-spline, fractions relative to
// the middle texel), others bilinear (2 x 2).
AColor interpolateTexels(int32_t kind, const AColor* texels, float fx, float fy);

// ---- The elliptical filter -------------------------------------------------------------------

// The work record of one elliptical look-up.
struct EwaFootprint {
    // A copy of the buffer's filter parameters.
    float blur = 1.0f;
    float sharpness = 2.0f;
    float maxAnisotropy = 16.0f;
    int32_t singleLevel = 0;
    MipMapBmpFloatBuf* buffer = nullptr;
    // The footprint in the texels of `level`, scaled so that the form is 3000 where the
    // weight table ends (at the ellipse enlarged by `radius`) and `cutoff` on the ellipse.
    float coefUU = 0, coefUV = 0, coefVV = 0, cutoff = 0;
    float lod = 0;     // level of detail, 0 to the last level
    float radius = 1;  // the weight table's
    int32_t level = 0;
    int32_t levelWidth = 0, levelHeight = 0;
    float centreU = 0, centreV = 0;
    int32_t uMin = 0, uMax = 0, vMin = 0, vMax = 0;  // inclusive, not wrapped
    int32_t uStart = 0, vStart = 0;                  // uMin and vMin wrapped into the level
    const float* gaussTable = nullptr;               // 3000 weights
};

// The number of weights of the table and the bound of the scaled form.
constexpr int32_t kGaussTableSize = 3000;

// The colour a look-up answers for a buffer or level without data.
inline bool isNoData(const AColor& c) {
    return c.a == kNoDataColor.a && c.r == 0.0f && c.g == 0.0f && c.b == 0.0f;
}

// Sets fp.lod from the footprint's minor axis (or major / maxAnisotropy for a thin one) in
// level-0 texels; 0 when the footprint cannot be measured.
int32_t ewaSelectLevel(const float uv[2], const float dA[2], const float dB[2], EwaFootprint& fp);
// Sets up the ellipse in the texels of fp.level; 0 for a level of 2 texels or fewer a side.
int32_t ewaSetupLevel(const float uv[2], const float dA[2], const float dB[2], EwaFootprint& fp);

// ---- Filters over the buffer interface ------------------------------------------------------

// The footprint ellipse of the derivative vectors in level-0 texels of a W x H image, each
// vector scaled by blur: A = Av^2 + Bv^2 (0 when neither vector has a v component),
// a = (A - C) / F and b = B / F, which orient it, and its semi-axes. False when it cannot be
// measured: an infinite or NaN F or axis, every footprint of zero area among them. A is
// written in every case.
struct FootprintEllipse {
    float A = 0, a = 0, b = 0;
    float major = 0, minor = 0;
};
bool measureFootprint(float W, float H, const float dA[2], const float dB[2], float blur,
                      FootprintEllipse* e);

// The probe-line filter: Gaussian-weighted samples along the major axis of the footprint.
AColor& sampleAlongMajorAxis(AColor& out, MipMapBmpFloatBuf& buffer, const float uv[2], const float dA[2],
                             const float dB[2], const MipFilterParams& params, int32_t wrapMode);
// Texel (0, 0) of the coarsest level: the answer for footprints that cannot be measured.
AColor& getCoarsestColor(AColor& out, MipMapBmpFloatBuf& buffer);

}  // namespace TsUtils
