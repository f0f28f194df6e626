// The viewport's real-time filter: a temporal pass that accumulates colour and luminance
// moments along the motion vectors with a history count, then edge-aware wavelet passes
// guided by depth, normal, object id and the colour's variance.
//
// The path tracer's colour output holds the whole radiance, not radiance over albedo: the
// temporal pass divides by the albedo (so that texture detail is not filtered away) and the
// last wavelet pass multiplies it back. The checker layer is written over its albedo already
// (its entries move between the two pixels of a pair, which the albedo's index could not
// follow), so its colour is taken as it is.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Data/exp_batch.h"
#include "Data/post_process_common.h"
#include "Data/post_process_kernels.h"
#include "Data/records/post_process.h"

namespace nebx::kernels {

using namespace post;
using softgpu::Bindings;
using softgpu::PixelQuad;

namespace {

float luminance(const float4& c) { return (c.x + c.y + c.z) / 3.0f; }
float dot3(const float4& a, const float4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float pow128(float v) {
    for (int i = 0; i < 7; ++i) v *= v;
    return v;
}

// The lanes of one vector register: sixteen with AVX-512, else eight. Wider vectors than the
// registers would take two of them per value, and the sums below would no longer fit the
// register file. Per lane the operations are the scalar ones, so the values are too. Only this
// file uses them, so how another target would pass them between files does not matter
// (-Wpsabi says it).
#pragma GCC diagnostic ignored "-Wpsabi"
#if defined(__AVX512F__)
constexpr int32_t kLanes = 16;
#else
constexpr int32_t kLanes = 8;
#endif
typedef float Lanes __attribute__((vector_size(4 * kLanes)));
typedef int32_t IntLanes __attribute__((vector_size(4 * kLanes)));
typedef uint32_t UintLanes __attribute__((vector_size(4 * kLanes)));
constexpr Lanes kZeroLanes = {};
constexpr IntLanes kZeroIntLanes = {};
#if defined(__AVX512F__)
constexpr IntLanes kLaneIndex = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
#else
constexpr IntLanes kLaneIndex = {0, 1, 2, 3, 4, 5, 6, 7};
#endif
// e^x lane by lane, the values of expBatch.
inline Lanes expLanes(Lanes x) {
#if defined(__AVX512F__)
    return exp16(x);
#else
    return exp8(x);
#endif
}
inline Lanes loadLanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline IntLanes loadLanes(const int32_t* p) {
    IntLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline UintLanes loadLanes(const uint32_t* p) {
    UintLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void storeLanes(float* p, const Lanes& v) { std::memcpy(p, &v, sizeof v); }
inline void storeLanes(int32_t* p, const IntLanes& v) { std::memcpy(p, &v, sizeof v); }
inline Lanes absLanes(const Lanes& v) { return Lanes(IntLanes(v) & 0x7FFFFFFF); }
// pow128(std::max(0.0f, v)) lane by lane.
inline Lanes pow128OfPositive(Lanes v) {
    v = 0.0f < v ? v : kZeroLanes;
#pragma GCC unroll 7
    for (int i = 0; i < 7; ++i) v *= v;
    return v;
}

// The layer kinds a filter takes: the main layer (0) or the checker layer (1 and 2).
bool layerOf(uint32_t kind, uint32_t checker) { return checker ? (kind == 1 || kind == 2) : kind == 0; }

// Columns [lo, hi) a pixel's neighbours may come from: the half of a checker image that
// holds it, else the whole row.
void columnRange(int32_t x, int32_t width, uint32_t checker, int32_t& lo, int32_t& hi) {
    lo = 0;
    hi = width;
    if (!checker) return;
    if (x < width / 2)
        hi = width / 2;
    else
        lo = width / 2;
}

// Colour over albedo: what the filter accumulates and smooths (see kLeastFilterAlbedo).
float4 demodulate(const float4& colour, const float4& albedo) {
    float4 out = colour;
    for (int i = 0; i < 3; ++i) out[i] = albedo[i] > kLeastFilterAlbedo ? colour[i] / albedo[i] : colour[i];
    return out;
}

// The element of the full-width buffers (albedo, "Additional") of pixel (x, y) of an image
// `width` wide: a checker pixel's column of frame `frameIdx`'s phase.
uint32_t fullIndexOf(int32_t x, int32_t y, uint32_t width, uint32_t checker, uint32_t frameIdx) {
    int32_t xf = x;
    if (checker) {
        const int32_t phase = int32_t((uint32_t(y) + frameIdx) % 2);
        xf = x < int32_t(width) / 2 ? 2 * x + 1 - phase : 2 * (x - int32_t(width) / 2) + phase;
    }
    return uint32_t(y) * width + uint32_t(xf);
}

// The word the filter's passes compare taps by, made once a frame (filterIdsKernel): the
// surface (bits 0 to 23), the layer kind (24 to 28; kinds from 31 on, which no layer takes,
// share 31) and the channels that hold colour over albedo rather than colour as it is (29 to
// 31, bit 29 + i: channel i). Light that was not divided (a light material's, which has no
// albedo) and light over albedo are not one quantity: at an emitter's silhouette the pixel's
// albedo is only the share of the sky or the surface behind, and its colour over that share
// is many times any neighbour's. So a wavelet tap counts where its kind is the pixel's, and is
// weighed where the rest of its word is too: one compare each of what the passes load anyway.
// The temporal pass takes history only where the word of the history's frame is the pixel's.
constexpr uint32_t kFilterKindShift = 24, kFilterKindBits = 0x1Fu << kFilterKindShift;
constexpr uint32_t kFilterDividedShift = 29;
uint32_t filterIdOf(uint32_t surfaceId, const float4& albedo) {
    uint32_t word = (surfaceId & 0xFFFFFFu) | (std::min(surfaceId >> 24, 31u) << kFilterKindShift);
    for (int i = 0; i < 3; ++i) word |= uint32_t(albedo[i] > kLeastFilterAlbedo) << (kFilterDividedShift + i);
    return word;
}
uint32_t filterKindOf(uint32_t word) { return (word & kFilterKindBits) >> kFilterKindShift; }

// ---- Temporal pass

struct TemporalView {
    explicit TemporalView(const Bindings& b)
        : colorHistory(b.texture2D(0)),
          momentsHistory(b.texture2D(1)),
          historyCounter(b.texture2D(2)),
          texVelocity(b.structured<Float2>(3)),
          currColor(b.structured<Half4>(4)),
          prevNormDepth(b.structured<Half4>(5)),
          currNormDepth(b.structured<Half4>(6)),
          prevSvgfID(b.structured<uint32_t>(7)),
          currSvgfID(b.structured<uint32_t>(8)),
          texAlbedo(b.structured<Half4>(9)),
          prevWords(b.structured<uint32_t>(10)),
          currWords(b.structured<uint32_t>(11)),
          c(b.rootConstants<TemporalFilterConstants>(0)) {}

    struct Lane {
        int32_t x, y, lo, hi;
        uint32_t i, id, word;  // word: filterIdOf's
        float4 normal, colour;
        float depth, ddx, ddy, mx, my;
        float prevX, prevY;  // the previous position
        int32_t px, py;      // its integer part
        float fx, fy;        // its fraction
    };

    // Whether the previous pixel (qx, qy) continues lane L's surface; prevDepth and its
    // derivatives are of the tap across the quad.
    // prevNormal: the previous normal and depth at (qx, qy), as prevNormDepthAt gives them.
    bool consistent(const Lane& L, int32_t qx, int32_t qy, const float4& prevNormal, float pdx,
                    float pdy) const {
        if (qx < L.lo || qx >= L.hi || qy < 0 || qy >= int32_t(height)) return false;
        const uint32_t q = uint32_t(qy) * width + uint32_t(qx);
        const uint32_t id = prevSvgfID[q];
        if (id != L.id || !layerOf(id >> 24, c.isCheckerboard)) return false;
        // The history holds colour over albedo in the channels its word says: taken into a
        // pixel whose channels were divided otherwise (an emitter's rim over the sky's small
        // share, beside its own undivided light), it comes out a bright or a dark speckle.
        if (prevWords[q] != L.word) return false;
        if (dot3(L.normal, prevNormal) < 0.70710677f) return false;
        const float prevDepth = prevNormal.w;
        const float r = std::fabs(L.mx * L.ddx) + std::fabs(L.my * L.ddy);
        const float rp = std::fabs(L.mx * pdx) + std::fabs(L.my * pdy);
        return L.depth - r <= prevDepth + rp && prevDepth - rp <= L.depth + r;
    }

    float4 colourAt(uint32_t i) const {
        return c.isCheckerboard ? currColor[i].get() : demodulate(currColor[i].get(), texAlbedo[i].get());
    }

    // The previous normal and depth; zero outside the image.
    float4 prevNormDepthAt(int32_t qx, int32_t qy) const {
        if (qx < 0 || qy < 0 || qx >= int32_t(width) || qy >= int32_t(height)) return {};
        return prevNormDepth[uint32_t(qy) * width + uint32_t(qx)].get();
    }

    int32_t varianceRadius() const { return 3 - std::min<int32_t>(2, int32_t(c.aaSampleIdx / 12)); }

    // Runs of whole quads side by side leave their pixels' spatial variances to the end of
    // the run, and work them out sixteen pixels at a time (runVariances): the neighbourhoods
    // overlap, so their taps are gathered once, and each tap's colour over albedo costs three
    // divisions. Per pixel the operations are spatialVariance's in its order, so the values
    // are the same.

    // The taps: the run's two rows and the radius' rows above and below them, each over the
    // run's columns (to a whole block of lanes) and the radius either side.
    struct TapRows {
        static constexpr int32_t kRadius = 3;
        static constexpr int32_t kColumns = kRunPixels + 2 * kRadius;
        static constexpr int32_t kRows = 2 + 2 * kRadius;
        int32_t x0 = 0, y0 = 0;                    // entry [0][0] is texel (x0, y0)
        alignas(64) uint32_t id[kRows][kColumns];  // the words (filterIdOf)
        alignas(64) float lum[kRows][kColumns], nx[kRows][kColumns], ny[kRows][kColumns], nz[kRows][kColumns],
            depth[kRows][kColumns];
    };
    // What a pixel of a run that asks for its spatial variance brings: bit p of wanted[r] is
    // pixel p of the run's row r.
    struct PendingVariances {
        uint64_t wanted[2] = {0, 0};
        alignas(64) float depth[2][kRunPixels], nx[2][kRunPixels], ny[2][kRunPixels], nz[2][kRunPixels],
            lum[2][kRunPixels], coarse[2][kRunPixels];
        alignas(64) int32_t lo[2][kRunPixels], hi[2][kRunPixels];
        alignas(64) uint32_t id[2][kRunPixels];
    };

    // The first `columns` columns of the rows; texels outside the image are zero (the lanes
    // that would read them are left out).
    void fill(TapRows& rows, int32_t columns) const {
        const int32_t r = varianceRadius();
        for (int32_t j = 0; j < 2 + 2 * r; ++j) {
            const int32_t y = rows.y0 + j;
            for (int32_t k = 0; k < columns; ++k) {
                const int32_t x = rows.x0 + k;
                const bool inside = y >= 0 && y < int32_t(height) && x >= 0 && x < int32_t(width);
                const uint32_t q = inside ? uint32_t(y) * width + uint32_t(x) : 0;
                const float4 nd = inside ? currNormDepth[q].get() : float4{};
                rows.id[j][k] = inside ? currWords[q] : 0;
                rows.nx[j][k] = nd.x;
                rows.ny[j][k] = nd.y;
                rows.nz[j][k] = nd.z;
                rows.depth[j][k] = nd.w;
                rows.lum[j][k] = inside ? luminance(colourAt(q)) : 0.0f;
            }
        }
    }

    void shadeBatch(PixelQuad* quads, uint32_t count) const {
        forEachRun(
            quads, count, width, height,
            [&](PixelQuad* first, uint32_t n, int32_t x0, int32_t y0) {
                PendingVariances pending{};
                for (uint32_t i = 0; i < n; ++i) shade(first[i], &pending, i);
                runVariances(pending, first, n, x0, y0);
            },
            [&](PixelQuad& q) { shade(q, nullptr, 0); });
    }

    // The spatial variances a run's pixels asked for, into their targets' fourth channel.
    void runVariances(const PendingVariances& pending, PixelQuad* quads, uint32_t n, int32_t x0,
                      int32_t y0) const {
        if (!(pending.wanted[0] | pending.wanted[1])) return;
        const int32_t rad = varianceRadius(), W = 2 * int32_t(n);
        TapRows rows;
        rows.x0 = x0 - rad;
        rows.y0 = y0 - rad;
        // Whole blocks of lanes and the radius either side.
        fill(rows, (W + kLanes - 1) / kLanes * kLanes + 2 * rad);
        for (int32_t r = 0; r < 2; ++r)
            for (int32_t p0 = 0; p0 < W; p0 += kLanes) {
                const uint64_t wanted = (pending.wanted[r] >> p0) & 0xFFFFu;
                if (!wanted) continue;
                const Lanes depth = loadLanes(pending.depth[r] + p0),
                            coarse = loadLanes(pending.coarse[r] + p0);
                const Lanes nx = loadLanes(pending.nx[r] + p0), ny = loadLanes(pending.ny[r] + p0),
                            nz = loadLanes(pending.nz[r] + p0), lc = loadLanes(pending.lum[r] + p0);
                const IntLanes lo = loadLanes(pending.lo[r] + p0), hi = loadLanes(pending.hi[r] + p0);
                const UintLanes id = loadLanes(pending.id[r] + p0) & ~kFilterKindBits;
                const IntLanes xs = kLaneIndex + (x0 + p0);
                Lanes s1 = lc, s2 = lc * lc, sw = kZeroLanes + 1.0f;
                for (int32_t dy = -rad; dy <= rad; ++dy) {
                    const int32_t ty = y0 + r + dy;
                    if (ty < 0 || ty >= int32_t(height)) continue;
                    const int32_t j = r + rad + dy;
                    for (int32_t dx = -rad; dx <= rad; ++dx) {
                        if (dx == 0 && dy == 0) continue;
                        const int32_t k = p0 + rad + dx;
                        const IntLanes x = xs + dx;
                        IntLanes in =
                            (x >= lo) & (x < hi) & ((loadLanes(rows.id[j] + k) & ~kFilterKindBits) == id);
                        const float distance = std::sqrt(float(dx * dx + dy * dy));
                        const Lanes wz = expLanes(-absLanes(depth - loadLanes(rows.depth[j] + k)) /
                                                  (distance * coarse + 0.01f));
                        const Lanes w = wz * pow128OfPositive(nx * loadLanes(rows.nx[j] + k) +
                                                              ny * loadLanes(rows.ny[j] + k) +
                                                              nz * loadLanes(rows.nz[j] + k));
                        in &= absLanes(w) <= std::numeric_limits<float>::max();  // finite
                        const Lanes l = loadLanes(rows.lum[j] + k);
                        s1 = in ? s1 + w * l : s1;
                        s2 = in ? s2 + w * l * l : s2;
                        sw = in ? sw + w : sw;
                    }
                }
                const Lanes mean = s1 / sw;
                Lanes v = s2 / sw - mean * mean;
                v = 0.0f < v ? v : kZeroLanes;
                alignas(64) float out[kLanes];
                storeLanes(out, v);
                for (int32_t i = 0; i < kLanes; ++i)
                    if (wanted & (uint64_t(1) << i))
                        quads[(p0 + i) / 2].target[0][((p0 + i) & 1) + 2 * r].w =
                            std::min(out[i], kLargestHalf);
            }
    }

    // The variance of the luminance over the taps of the pixel's surface whose channels were
    // divided as its own (their words alike but for the layer kind), weighed by depth and normal.
    float spatialVariance(const Lane& L, float coarseGradient) const {
        const int32_t r = varianceRadius();
        const float lc = luminance(L.colour);
        float s1 = lc, s2 = lc * lc, sw = 1.0f;
        // The taps are gathered first, their weights then worked out side by side and summed
        // in tap order, to the same values as one tap after another.
        alignas(32) float wz[48], wn[48], lum[48], qDepth[48], qDistance[48], qNx[48], qNy[48], qNz[48];
        int32_t n = 0;
        for (int32_t dy = -r; dy <= r; ++dy) {
            const int32_t y = L.y + dy;
            if (y < 0 || y >= int32_t(height)) continue;
            for (int32_t dx = -r; dx <= r; ++dx) {
                const int32_t x = L.x + dx;
                if ((dx == 0 && dy == 0) || x < L.lo || x >= L.hi) continue;
                const uint32_t q = uint32_t(y) * width + uint32_t(x);
                if (((currWords[q] ^ L.word) & ~kFilterKindBits) != 0) continue;
                const float4 nd = currNormDepth[q].get();
                qDepth[n] = nd.w;
                qDistance[n] = std::sqrt(float(dx * dx + dy * dy));
                qNx[n] = nd.x;
                qNy[n] = nd.y;
                qNz[n] = nd.z;
                lum[n] = luminance(colourAt(q));
                ++n;
            }
        }
        for (int32_t j = 0; j < n; ++j) {
            wz[j] = -std::fabs(L.depth - qDepth[j]) / (qDistance[j] * coarseGradient + 0.01f);
            wn[j] = pow128(std::max(0.0f, L.normal.x * qNx[j] + L.normal.y * qNy[j] + L.normal.z * qNz[j]));
        }
        expBatch(wz, wz, n);
        for (int32_t j = 0; j < n; ++j) {
            const float w = wz[j] * wn[j];
            if (!std::isfinite(w)) continue;
            const float l = lum[j];
            s1 += w * l;
            s2 += w * l * l;
            sw += w;
        }
        const float mean = s1 / sw;
        return std::max(0.0f, s2 / sw - mean * mean);
    }

    // pending: where a pixel of a run leaves its spatial variance for later, or null to work
    // it out here; index is the quad's in the run.
    void shade(PixelQuad& q, PendingVariances* pending, uint32_t index) const {
        Lane lanes[4];
        for (int l = 0; l < 4; ++l) {
            Lane& L = lanes[l];
            L.x = pixelOf(laneU(q, l), width);
            L.y = pixelOf(laneV(q, l), height);
            L.i = uint32_t(L.y) * width + uint32_t(L.x);
            columnRange(L.x, int32_t(width), c.isCheckerboard, L.lo, L.hi);
            L.id = currSvgfID[L.i];
            L.word = currWords[L.i];
            L.normal = currNormDepth[L.i].get();
            L.depth = L.normal.w;
            L.colour = colourAt(L.i);
            const Float2 m = texVelocity[L.i];
            L.mx = std::max(1.0f, std::fabs(m.x));
            L.my = std::max(1.0f, std::fabs(m.y));
            L.prevX = float(L.x) - m.x;
            L.prevY = float(L.y) - m.y;
            L.px = int32_t(L.prevX);
            L.py = int32_t(L.prevY);
            L.fx = L.prevX - std::floor(L.prevX);
            L.fy = L.prevY - std::floor(L.prevY);
        }
        float depths[4];
        for (int l = 0; l < 4; ++l) depths[l] = lanes[l].depth;
        for (int l = 0; l < 4; ++l) {
            lanes[l].ddx = softgpu::ddxFine(depths, l);
            lanes[l].ddy = softgpu::ddyFine(depths, l);
        }
        const float coarse = std::fabs(softgpu::ddxCoarse(depths)) + std::fabs(softgpu::ddyCoarse(depths));

        bool boxOk[4][9];
        int boxCount[4] = {0, 0, 0, 0};
        for (int t = 0; t < 9; ++t) {
            const int32_t ox = t % 3 - 1, oy = t / 3 - 1;
            // The previous normal and depth of this tap for every lane, and the depth's
            // derivatives across the quad.
            float4 prev[4];
            float d[4];
            for (int l = 0; l < 4; ++l) {
                prev[l] = prevNormDepthAt(lanes[l].px + ox, lanes[l].py + oy);
                d[l] = prev[l].w;
            }
            for (int l = 0; l < 4; ++l) {
                const Lane& L = lanes[l];
                boxOk[l][t] = consistent(L, L.px + ox, L.py + oy, prev[l], softgpu::ddxFine(d, l),
                                         softgpu::ddyFine(d, l));
                boxCount[l] += boxOk[l][t];
            }
        }
        // The bilinear footprint's pixels are the box's lower right four, with the same depths
        // and derivatives: their consistency is read from it rather than worked out again.
        bool bilinearUsable[4] = {false, false, false, false};
        const int32_t bilinear[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int t = 0; t < 4; ++t)
            for (int l = 0; l < 4; ++l) {
                const Lane& L = lanes[l];
                const float wx = bilinear[t][0] ? L.fx : 1.0f - L.fx,
                            wy = bilinear[t][1] ? L.fy : 1.0f - L.fy;
                if (wx * wy > 0.0f && boxOk[l][(bilinear[t][1] + 1) * 3 + bilinear[t][0] + 1])
                    bilinearUsable[l] = true;
            }

        for (int l = 0; l < 4; ++l) {
            const Lane& L = lanes[l];
            float4 histColour, histMoments;
            float count = 0.0f;
            if (boxCount[l] > 0) {
                const float w = 1.0f / 9.0f + (float(9 - boxCount[l]) / 9.0f) / float(boxCount[l]);
                for (int t = 0; t < 9; ++t) {
                    if (!boxOk[l][t]) continue;
                    const int32_t x = L.px + t % 3 - 1, y = L.py + t / 3 - 1;
                    histColour += colorHistory.load(x, y) * w;
                    histMoments += momentsHistory.load(x, y) * w;
                    count += historyCounter.load(x, y).x * w;
                }
            }
            const float N = boxCount[l] > 0 ? count + 1.0f : 1.0f;
            const uint32_t s = c.aaSampleIdx;
            const bool history = c.enabled && (bilinearUsable[l] || boxCount[l] > 0 || s > 19);
            const float lum = luminance(L.colour);
            float4 colour;
            float m1, m2, variance, n;
            if (history) {
                colour = s < 20
                             ? L.colour * (0.2f + 0.04f * float(s)) + histColour * (0.8f - 0.04f * float(s))
                             : L.colour;
                const float delta = lum - histMoments.x;
                m1 = histMoments.x + delta / N;
                m2 = histMoments.y + (lum - m1) * delta;
                variance = s < 2 && N >= 4.0f ? m2 / N : spatialVarianceOrLater(L, coarse, pending, index, l);
                n = N;
            } else {
                colour = L.colour;
                m1 = lum;
                m2 = 0.0f;
                n = 1.0f;
                variance = spatialVarianceOrLater(L, coarse, pending, index, l);
            }
            // Over albedo, and squared in the moments, a bright sample passes the half floats'
            // range even where the frame's colour does not.
            for (int k = 0; k < 3; ++k) colour[k] = std::min(colour[k], kLargestHalf);
            q.target[0][l] = rgb(colour, std::min(variance, kLargestHalf));
            q.target[1][l] = {std::min(m1, kLargestHalf), std::min(m2, kLargestHalf), 0.0f, 0.0f};
            q.target[2][l] = {n, 0.0f, 0.0f, 0.0f};
        }
    }

    float spatialVarianceOrLater(const Lane& L, float coarse, PendingVariances* pending, uint32_t index,
                                 int lane) const {
        if (!pending) return spatialVariance(L, coarse);
        const int32_t r = lane >> 1, p = 2 * int32_t(index) + (lane & 1);
        pending->wanted[r] |= uint64_t(1) << p;
        pending->depth[r][p] = L.depth;
        pending->nx[r][p] = L.normal.x;
        pending->ny[r][p] = L.normal.y;
        pending->nz[r][p] = L.normal.z;
        pending->lum[r][p] = luminance(L.colour);
        pending->coarse[r][p] = coarse;
        pending->lo[r][p] = L.lo;
        pending->hi[r][p] = L.hi;
        pending->id[r][p] = L.word;
        return 0.0f;
    }

    softgpu::Texture2D colorHistory, momentsHistory, historyCounter;
    MotionBuffer texVelocity;
    HalfBuffer currColor, prevNormDepth, currNormDepth;
    WordBuffer prevSvgfID, currSvgfID;
    HalfBuffer texAlbedo;
    // The filter's words of the frame the history was made in and of this one.
    WordBuffer prevWords, currWords;
    TemporalFilterConstants c;
    uint32_t width = colorHistory.width(), height = colorHistory.height();
};

// ---- Wavelet pass

constexpr float kKernel[5] = {1.0f / 16.0f, 1.0f / 4.0f, 3.0f / 8.0f, 1.0f / 4.0f, 1.0f / 16.0f};

struct WaveletView {
    explicit WaveletView(const Bindings& b)
        : colorVar(b.texture2D(0)),
          normDepth(b.structured<Half4>(1)),
          filterIds(b.structured<uint32_t>(2)),
          historyCounter(b.texture2D(3)),
          texAlbedo(b.structured<Half4>(4)),
          texAlbedoReflection(b.structured<Half4>(5)),
          texAdditional(b.structured<float4>(6)),
          c(b.rootConstants<WaveletFilterConstants>(0)) {}

    float4 remodulate(const float4& colour, int32_t x, int32_t y, uint32_t kind) const {
        const uint32_t fi = fullIndexOf(x, y, width, c.isCheckerboard, c.frameIdx);
        const float4 albedo = kind == 1 ? texAlbedoReflection[fi].get() : texAlbedo[fi].get();
        const float4 extra = texAdditional[fi];
        // Only the channels demodulate and the checker layer divided (see kLeastFilterAlbedo).
        float4 out = colour;
        for (int i = 0; i < 3; ++i)
            out[i] = (albedo[i] > kLeastFilterAlbedo ? colour[i] * albedo[i] : colour[i]) +
                     extra[i] * c.preExposure;
        return out;
    }

    void shade(PixelQuad& q) const {
        int32_t xs[4], ys[4];
        float depths[4];
        for (int l = 0; l < 4; ++l) {
            xs[l] = pixelOf(laneU(q, l), width);
            ys[l] = pixelOf(laneV(q, l), height);
            depths[l] = normDepth[uint32_t(ys[l]) * width + uint32_t(xs[l])].get().w;
        }
        for (int l = 0; l < 4; ++l)
            q.target[0][l] = pixel(xs[l], ys[l], softgpu::ddxFine(depths, l), softgpu::ddyFine(depths, l));
    }

    // Runs of whole quads side by side are filtered a row of pixels at a time: each tap row's
    // texels decoded once for all the run's pixels, then one tap's weights worked out across
    // the pixels at once. Per pixel these are the operations of pixel() in its order, so the
    // values are the same; other quads (at the image's edge, steps too wide for the run's
    // window, inputs in other formats) take pixel() itself.
    static constexpr int32_t kRunMaxStep = 64;
    static constexpr int32_t kWindow = kRunPixels + 4 * kRunMaxStep;

    void shadeBatch(PixelQuad* quads, uint32_t count) const {
        const bool runs =
            c.enabled && c.waveletIteration < 7 && (1 << c.waveletIteration) <= kRunMaxStep && rowsReadable();
        if (!runs) {
            for (uint32_t i = 0; i < count; ++i) shade(quads[i]);
            return;
        }
        forEachRun(
            quads, count, width, height,
            [&](PixelQuad* first, uint32_t n, int32_t x0, int32_t y0) { shadeRun(first, n, x0, y0); },
            [&](PixelQuad& q) { shade(q); });
    }

    // Whether the inputs lie as the runs read them: texels of half floats in rows, the
    // buffers' elements side by side over the whole image.
    bool rowsReadable() const {
        const uint64_t pixels = uint64_t(width) * height;
        return colorVar.format() == softgpu::Format::R16G16B16A16Float &&
               historyCounter.format() == softgpu::Format::R16Float && historyCounter.width() == width &&
               historyCounter.height() == height && normDepth.stride() == sizeof(Half4) &&
               normDepth.size() >= pixels && filterIds.stride() == sizeof(uint32_t) &&
               filterIds.size() >= pixels;
    }

    // Elements [x, x + n) of a row of `width` elements of `halves` half floats each, as floats;
    // zero beyond the row's ends.
    void decodeRow(const uint16_t* row, uint32_t halves, int32_t x, int32_t n, float* out) const {
        const int32_t a = std::max(x, 0), b = std::min(x + n, int32_t(width));
        if (a >= b) {
            std::fill(out, out + size_t(n) * halves, 0.0f);
            return;
        }
        std::fill(out, out + size_t(a - x) * halves, 0.0f);
        std::fill(out + size_t(b - x) * halves, out + size_t(n) * halves, 0.0f);
        softgpu::halfBitsToFloats(row + size_t(a) * halves, out + size_t(a - x) * halves,
                                  size_t(b - a) * halves);
    }
    // Row y of a texture of half floats.
    static const uint16_t* textureRow(const softgpu::Texture2D& t, int32_t y) {
        const softgpu::MipLevel& m = t.level(0);
        return reinterpret_cast<const uint16_t*>(m.data + uint64_t(y) * m.rowPitch);
    }
    void colourRow(int32_t y, int32_t x, int32_t n, float (*out)[4]) const {
        decodeRow(textureRow(colorVar, y), 4, x, n, &out[0][0]);
    }
    // The normal and depth, and the filter id, of [x, x + n) of row y; zero beyond the image's
    // sides.
    void guideRow(int32_t y, int32_t x, int32_t n, float (*nd)[4], uint32_t* ids) const {
        const uint32_t start = uint32_t(y) * width;
        decodeRow(normDepth.pointer(start)->v, 4, x, n, &nd[0][0]);
        const int32_t a = std::max(x, 0), b = std::min(x + n, int32_t(width));
        for (int32_t k = 0; k < n; ++k) ids[k] = 0;
        if (a < b) std::memcpy(ids + (a - x), filterIds.pointer(start) + a, size_t(b - a) * sizeof(uint32_t));
    }

    // A run's pixels, one array a value, from the run's first pixel.
    struct RunPixels {
        alignas(64) float d[kRunPixels], nx[kRunPixels], ny[kRunPixels], nz[kRunPixels], l0[kRunPixels],
            lScale[kRunPixels], ddx[kRunPixels], ddy[kRunPixels], v[kRunPixels];
        alignas(64) int32_t lo[kRunPixels], hi[kRunPixels], centre[kRunPixels];
        alignas(64) uint32_t id[kRunPixels], kind[kRunPixels];
        alignas(64) float own[3][kRunPixels];
    };
    // One tap row over the run's window, channel by channel in arrays of their own.
    struct TapRow {
        alignas(64) float tc[4][kWindow], tSum[kWindow], tNx[kWindow], tNy[kWindow], tNz[kWindow],
            tDepth[kWindow];
        alignas(64) uint32_t tId[kWindow];
    };
    // The sums of a run's pixels over their taps, one array each; a block of lanes holds them in
    // registers while it goes through a tap row.
    enum RunSum {
        kSw,
        kSw2a,
        kSaa,
        kSab,
        kSa,
        kSbb,
        kSb,
        kSca,
        kScb = kSca + 3,
        kSc = kScb + 3,
        kLowest = kSc + 3,
        kHighest = kLowest + 3,
        kSumCount = kHighest + 3
    };
    using RunSums = float[kSumCount][kRunPixels];

    // n quads from (x0, y0), one beside the other.
    void shadeRun(PixelQuad* quads, uint32_t n, int32_t x0, int32_t y0) const {
        const int32_t W = 2 * int32_t(n), step = 1 << c.waveletIteration;
        // The lanes' count: the pixels past W are worked out on what lies there and dropped.
        const int32_t Wp = (W + kLanes - 1) / kLanes * kLanes;
        const bool last = c.waveletIteration + 1 == c.numIterations;
        const float zScale = std::sqrt(2.0f * c.strength);
        // Tap rows span the run and two steps either side of it.
        const int32_t wx0 = x0 - 2 * step, wn = Wp + 4 * step, centreAt = 2 * step;
        // The run's own two rows first: a pixel's depth derivative across its quad reads both.
        alignas(64) float cRows[2][kWindow][4], nRows[2][kWindow][4];
        alignas(64) uint32_t iRows[2][kWindow];
        for (int32_t r = 0; r < 2; ++r) {
            colourRow(y0 + r, wx0, wn, cRows[r]);
            guideRow(y0 + r, wx0, wn, nRows[r], iRows[r]);
        }

        for (int32_t r = 0; r < 2; ++r) {
            const int32_t y = y0 + r;
            // The pixel's own row and the rows above and below it.
            const float(*cC)[4] = cRows[r];
            const float(*nC)[4] = nRows[r];
            const uint32_t* iC = iRows[r];
            alignas(64) float cAbove[kRunPixels + 2][4], cBelow[kRunPixels + 2][4], history[kRunPixels];
            const bool above = y > 0, below = y + 1 < int32_t(height);
            if (above) colourRow(y - 1, x0 - 1, Wp + 2, cAbove);
            if (below) colourRow(y + 1, x0 - 1, Wp + 2, cBelow);
            decodeRow(textureRow(historyCounter, y), 1, x0, Wp, history);

            // The pixels' own values.
            RunPixels px;
            // The variances of the three rows in arrays of their own, from x0 - 1, so that the
            // loop below runs on whole vectors.
            alignas(64) float vAbove[kRunPixels + 2], vOwn[kRunPixels + 2], vBelow[kRunPixels + 2];
            for (int32_t k = 0; k < Wp + 2; ++k) {
                vAbove[k] = above ? cAbove[k][3] : 0.0f;
                vOwn[k] = cC[k - 1 + centreAt][3];
                vBelow[k] = below ? cBelow[k][3] : 0.0f;
            }
            // The variance, smoothed over the 3 x 3 neighbours in smoothedVariance's order, and
            // columnRange's columns, a block of lanes at a time.
            const int32_t half = int32_t(width) / 2;
            const IntLanes checker = kZeroIntLanes + (c.isCheckerboard ? -1 : 0);
            for (int32_t p0 = 0; p0 < Wp; p0 += kLanes) {
                const IntLanes xs = kLaneIndex + (x0 + p0);
                const IntLanes pLo = checker & (xs >= half) ? kZeroIntLanes + half : kZeroIntLanes;
                const IntLanes pHi =
                    checker & (xs < half) ? kZeroIntLanes + half : kZeroIntLanes + int32_t(width);
                Lanes s = kZeroLanes;
                for (int32_t dy = -1; dy <= 1; ++dy) {
                    if (dy < 0 ? !above : dy > 0 ? !below : false) continue;
                    const float* row = dy < 0 ? vAbove : dy > 0 ? vBelow : vOwn;
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const float w = (dx == 0 ? 0.5f : 0.25f) * (dy == 0 ? 0.5f : 0.25f);
                        const IntLanes in = (xs + dx >= pLo) & (xs + dx < pHi);
                        s = in ? s + w * loadLanes(row + p0 + 1 + dx) : s;
                    }
                }
                storeLanes(px.v + p0, s);
                storeLanes(px.lo + p0, pLo);
                storeLanes(px.hi + p0, pHi);
            }
            for (int32_t p = 0; p < Wp; ++p) {
                px.id[p] = iC[p + centreAt];
                px.kind[p] = filterKindOf(px.id[p]);
                px.nx[p] = nC[p + centreAt][0];
                px.ny[p] = nC[p + centreAt][1];
                px.nz[p] = nC[p + centreAt][2];
                px.d[p] = nC[p + centreAt][3];
                for (int k = 0; k < 3; ++k) px.own[k][p] = cC[p + centreAt][k];
                px.l0[p] = cC[p + centreAt][0] + cC[p + centreAt][1] + cC[p + centreAt][2];
                px.centre[p] = history[p] > 8.0f;
                px.lScale[p] = 8.0f * std::sqrt(px.v[p]) * c.strength + 0.01f;
                px.ddx[p] = nC[(p | 1) + centreAt][3] - nC[(p & ~1) + centreAt][3];
                px.ddy[p] = nRows[1][p + centreAt][3] - nRows[0][p + centreAt][3];
            }

            alignas(64) RunSums sums = {};
            for (int k = 0; k < 3; ++k) std::fill_n(sums[kLowest + k], Wp, 1.0f);
            alignas(64) float cT[kWindow][4], nT[kWindow][4];
            alignas(64) uint32_t iT[kWindow];
            TapRow t;
            for (int32_t oy = -2; oy <= 2; ++oy) {
                const int32_t qy = y + oy * step;
                if (qy < 0 || qy >= int32_t(height)) continue;
                if (oy != 0) {
                    colourRow(qy, wx0, wn, cT);
                    guideRow(qy, wx0, wn, nT, iT);
                }
                // Channel by channel, in arrays of their own, for the lanes of weighTapRow.
                const float(*rc)[4] = oy == 0 ? cC : cT;
                const float(*rn)[4] = oy == 0 ? nC : nT;
                const uint32_t* ri = oy == 0 ? iC : iT;
                for (int32_t k = 0; k < wn; ++k) {
                    for (int ch = 0; ch < 4; ++ch) t.tc[ch][k] = rc[k][ch];
                    t.tSum[k] = rc[k][0] + rc[k][1] + rc[k][2];
                    t.tNx[k] = rn[k][0];
                    t.tNy[k] = rn[k][1];
                    t.tNz[k] = rn[k][2];
                    t.tDepth[k] = rn[k][3];
                    t.tId[k] = ri[k];
                }
                weighTapRow(px, t, oy, step, x0, Wp, zScale, sums);
            }
            alignas(64) float resolved[4][kRunPixels];
            resolveRun(px, sums, Wp, resolved);
            // The last pass's albedo pixel by pixel.
            for (int32_t p = 0; p < W; ++p) {
                float4 colour{resolved[0][p], resolved[1][p], resolved[2][p], 0.0f};
                if (last && layerOf(px.kind[p], c.isCheckerboard))
                    colour = remodulate(colour, x0 + p, y, px.kind[p]);
                quads[p / 2].target[0][(p & 1) + 2 * r] = rgb(colour, resolved[3][p]);
            }
        }
    }

    // Adds tap row oy of a run's pixels to their sums, a block of lanes at a time.
    void weighTapRow(const RunPixels& px, const TapRow& t, int32_t oy, int32_t step, int32_t x0, int32_t Wp,
                     float zScale, RunSums& sums) const {
        const float b = float(oy) / 2.0f, qOy = float(-oy * step);
        for (int32_t p0 = 0; p0 < Wp; p0 += kLanes) {
            // The row's five weights first, then the sums: the weights' long chains
            // (divisions and an exponential each) overlap one another, and the
            // sums keep their registers without the weights' values beside them.
            Lanes ws[5];
            IntLanes countedAt[5], weighedAt[5];
            {
                const IntLanes xs = kLaneIndex + (x0 + p0), pLo = loadLanes(px.lo + p0),
                               pHi = loadLanes(px.hi + p0);
                const UintLanes pWord = loadLanes(px.id + p0), pKind = pWord & kFilterKindBits,
                                pRest = pWord & ~kFilterKindBits;
                const IntLanes pCentre = loadLanes(px.centre + p0) != 0;
                const Lanes pD = loadLanes(px.d + p0), pL0 = loadLanes(px.l0 + p0),
                            pLScale = loadLanes(px.lScale + p0);
                const Lanes pDdx = loadLanes(px.ddx + p0), pDdy = loadLanes(px.ddy + p0);
                const Lanes pNx = loadLanes(px.nx + p0), pNy = loadLanes(px.ny + p0),
                            pNz = loadLanes(px.nz + p0);
#pragma GCC unroll 5
                for (int32_t ox = -2; ox <= 2; ++ox) {
                    // The operations of pixel() for one tap, lane by lane in its order.
                    const int32_t q = p0 + (ox + 2) * step;
                    const float qOx = float(-ox * step), h = kKernel[ox + 2] * kKernel[oy + 2];
                    const IntLanes qx = xs + ox * step;
                    const UintLanes qId = loadLanes(t.tId + q);
                    IntLanes counted = (qx >= pLo) & (qx < pHi) & ((qId & kFilterKindBits) == pKind);
                    if (ox == 0 && oy == 0) counted &= pCentre;
                    const IntLanes same = counted & ((qId & ~kFilterKindBits) == pRest);
                    const Lanes phiZ = absLanes(pD - loadLanes(t.tDepth + q)) /
                                       (absLanes(pDdx * qOx + pDdy * qOy) * zScale + 0.001f);
                    const Lanes phiL = absLanes(pL0 - loadLanes(t.tSum + q)) / 3.0f / pLScale;
                    const Lanes nw = pow128OfPositive(
                        pNx * loadLanes(t.tNx + q) + pNy * loadLanes(t.tNy + q) + pNz * loadLanes(t.tNz + q));
                    // Taps that are not weighed take e^0, away from the slow arguments.
                    const Lanes e = expLanes(same ? -(phiL + phiZ) : kZeroLanes);
                    const Lanes w = same ? h * e * nw : kZeroLanes;
                    ws[ox + 2] = w;
                    countedAt[ox + 2] = counted;
                    weighedAt[ox + 2] = counted & (w > 0.0f);
                }
            }
            // The sums in four groups, each through the row's five taps with its
            // accumulators in registers: all of them at once would not fit the
            // register file. Each sum takes its taps in the same order as before.
            {
                Lanes acc[kSca];
#pragma GCC unroll 7
                for (int k = 0; k < kSca; ++k) acc[k] = loadLanes(sums[k] + p0);
#pragma GCC unroll 5
                for (int32_t ox = -2; ox <= 2; ++ox) {
                    const int32_t q = p0 + (ox + 2) * step;
                    const float a = float(ox) / 2.0f;
                    const Lanes w = ws[ox + 2];
                    const IntLanes counted = countedAt[ox + 2], weighed = weighedAt[ox + 2];
                    const Lanes cw = loadLanes(t.tc[3] + q);
                    acc[kSw] = counted ? acc[kSw] + w : acc[kSw];
                    acc[kSw2a] = counted ? acc[kSw2a] + w * w * cw : acc[kSw2a];
                    acc[kSaa] = weighed ? acc[kSaa] + w * a * a : acc[kSaa];
                    acc[kSab] = weighed ? acc[kSab] + w * a * b : acc[kSab];
                    acc[kSa] = weighed ? acc[kSa] + w * a : acc[kSa];
                    acc[kSbb] = weighed ? acc[kSbb] + w * b * b : acc[kSbb];
                    acc[kSb] = weighed ? acc[kSb] + w * b : acc[kSb];
                }
#pragma GCC unroll 7
                for (int k = 0; k < kSca; ++k) storeLanes(sums[k] + p0, acc[k]);
            }
#pragma GCC unroll 3
            for (int k = 0; k < 3; ++k) {
                Lanes sca = loadLanes(sums[kSca + k] + p0), scb = loadLanes(sums[kScb + k] + p0),
                      sc = loadLanes(sums[kSc + k] + p0), lowest = loadLanes(sums[kLowest + k] + p0),
                      highest = loadLanes(sums[kHighest + k] + p0);
#pragma GCC unroll 5
                for (int32_t ox = -2; ox <= 2; ++ox) {
                    const int32_t q = p0 + (ox + 2) * step;
                    const float a = float(ox) / 2.0f;
                    const Lanes w = ws[ox + 2];
                    const IntLanes weighed = weighedAt[ox + 2];
                    const Lanes cq = loadLanes(t.tc[k] + q);
                    sca = weighed ? sca + w * cq * a : sca;
                    scb = weighed ? scb + w * cq * b : scb;
                    sc = weighed ? sc + w * cq : sc;
                    // std::min and std::max of pixel(), on the weighed lanes.
                    const Lanes lower = cq < lowest ? cq : lowest, higher = highest < cq ? cq : highest;
                    lowest = weighed ? lower : lowest;
                    highest = weighed ? higher : highest;
                }
                storeLanes(sums[kSca + k] + p0, sca);
                storeLanes(sums[kScb + k] + p0, scb);
                storeLanes(sums[kSc + k] + p0, sc);
                storeLanes(sums[kLowest + k] + p0, lowest);
                storeLanes(sums[kHighest + k] + p0, highest);
            }
        }
    }

    // resolve()'s operations on a run's sums, a block of lanes at a time.
    void resolveRun(const RunPixels& px, const RunSums& sums, int32_t Wp,
                    float (*resolved)[kRunPixels]) const {
        for (int32_t p0 = 0; p0 < Wp; p0 += kLanes) {
            const Lanes sw = loadLanes(sums[kSw] + p0), sa = loadLanes(sums[kSa] + p0),
                        sb = loadLanes(sums[kSb] + p0), saa = loadLanes(sums[kSaa] + p0),
                        sab = loadLanes(sums[kSab] + p0), sbb = loadLanes(sums[kSbb] + p0);
            const IntLanes weighed = sw > 0.000001f;
            const Lanes k0 = sab * sb - sbb * sa, k1 = sab * sa - saa * sb, k2 = saa * sbb - sab * sab;
            const Lanes det = k0 * sa + k1 * sb + k2 * sw;
            const IntLanes flat = absLanes(det) < 0.000001f;
            for (int k = 0; k < 3; ++k) {
                const Lanes sc = loadLanes(sums[kSc + k] + p0), lowest = loadLanes(sums[kLowest + k] + p0),
                            highest = loadLanes(sums[kHighest + k] + p0);
                const Lanes mean = sc < 10000.0f * sw ? sc / sw : kZeroLanes;
                Lanes g =
                    (k0 * loadLanes(sums[kSca + k] + p0) + k1 * loadLanes(sums[kScb + k] + p0) + k2 * sc) /
                    det;
                // std::max and std::min in their order.
                const Lanes least = 0.96f * mean, most = 1.04f * mean;
                g = g < least ? least : g;
                g = most < g ? most : g;
                g = g < lowest ? lowest : g;
                g = highest < g ? highest : g;
                storeLanes(resolved[k] + p0, weighed ? (flat ? mean : g) : loadLanes(px.own[k] + p0));
            }
            storeLanes(resolved[3] + p0,
                       weighed ? loadLanes(sums[kSw2a] + p0) / (sw * sw) : loadLanes(px.v + p0));
        }
    }

    // The variance, smoothed over the 3 x 3 neighbours in columns [lo, hi).
    float smoothedVariance(int32_t x, int32_t y, int32_t lo, int32_t hi) const {
        float v = 0.0f;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t nx = x + dx, ny = y + dy;
                if (nx < lo || nx >= hi || ny < 0 || ny >= int32_t(height)) continue;
                const float w = (dx == 0 ? 0.5f : 0.25f) * (dy == 0 ? 0.5f : 0.25f);
                v += w * colorVar.load(nx, ny).w;
            }
        return v;
    }

    float4 pixel(int32_t x, int32_t y, float ddx, float ddy) const {
        const uint32_t i = uint32_t(y) * width + uint32_t(x);
        const uint32_t id = filterIds[i];
        const uint32_t kind = filterKindOf(id);
        const bool mine = layerOf(kind, c.isCheckerboard);
        const bool last = c.waveletIteration + 1 == c.numIterations;
        const float4 c0 = colorVar.load(x, y);
        if (!c.enabled) return mine ? rgb(remodulate(c0, x, y, kind), 1.0f) : float4{0.0f, 0.0f, 0.0f, 1.0f};
        int32_t lo, hi;
        columnRange(x, int32_t(width), c.isCheckerboard, lo, hi);
        const float v = smoothedVariance(x, y, lo, hi);
        const float sigma = std::sqrt(v);
        const int32_t step = 1 << c.waveletIteration;
        const float4 nd = normDepth[i].get();
        const float d = nd.w;
        const float l0 = c0.x + c0.y + c0.z;
        const bool centreTap = historyCounter.load(x, y).x > 8.0f;
        const float zScale = std::sqrt(2.0f * c.strength), lScale = 8.0f * sigma * c.strength + 0.01f;

        // The taps are gathered first; the weights of those on the same surface are then
        // worked out side by side (eight at a time where the processor allows) and summed in
        // tap order, to the same values as one tap after another.
        struct Tap {
            float4 cq;
            int8_t ox, oy;
            bool sameId;
        };
        Tap taps[25];
        // Per same-surface tap: depth, colour sum, normal, depth-gradient offsets, kernel.
        alignas(32) float qDepth[32], qSum[32], qNx[32], qNy[32], qNz[32], qOx[32], qOy[32], qH[32];
        alignas(32) float weights[32];
        int32_t tapCount = 0, n = 0;
        for (int32_t oy = -2; oy <= 2; ++oy)
            for (int32_t ox = -2; ox <= 2; ++ox) {
                if (ox == 0 && oy == 0 && !centreTap) continue;
                const int32_t qx = x + ox * step, qy = y + oy * step;
                if (qx < lo || qx >= hi || qy < 0 || qy >= int32_t(height)) continue;
                const uint32_t qi = uint32_t(qy) * width + uint32_t(qx);
                const uint32_t qid = filterIds[qi];
                if (((qid ^ id) & kFilterKindBits) != 0) continue;
                Tap& t = taps[tapCount++];
                t.cq = colorVar.load(qx, qy);
                t.ox = int8_t(ox);
                t.oy = int8_t(oy);
                t.sameId = ((qid ^ id) & ~kFilterKindBits) == 0;
                if (t.sameId) {
                    const float4 ndq = normDepth[qi].get();
                    qDepth[n] = ndq.w;
                    qSum[n] = t.cq.x + t.cq.y + t.cq.z;
                    qNx[n] = ndq.x;
                    qNy[n] = ndq.y;
                    qNz[n] = ndq.z;
                    qOx[n] = float(-ox * step);
                    qOy[n] = float(-oy * step);
                    qH[n] = kKernel[ox + 2] * kKernel[oy + 2];
                    ++n;
                }
            }
        float normalWeight[32];
        for (int32_t j = 0; j < n; ++j) {
            const float phiZ =
                std::fabs(d - qDepth[j]) / (std::fabs(ddx * qOx[j] + ddy * qOy[j]) * zScale + 0.001f);
            const float phiL = std::fabs(l0 - qSum[j]) / 3.0f / lScale;
            weights[j] = -(phiL + phiZ);
            normalWeight[j] = pow128(std::max(0.0f, nd.x * qNx[j] + nd.y * qNy[j] + nd.z * qNz[j]));
        }
        expBatch(weights, weights, n);
        for (int32_t j = 0; j < n; ++j) weights[j] = qH[j] * weights[j] * normalWeight[j];

        Sums s;
        for (int32_t j = 0, e = 0; j < tapCount; ++j) {
            const Tap& t = taps[j];
            const float4& cq = t.cq;
            const float w = t.sameId ? weights[e++] : 0.0f;
            s.sw += w;
            s.sw2a += w * w * cq.w;
            if (w > 0.0f) {
                const float a = float(t.ox) / 2.0f, b = float(t.oy) / 2.0f;
                s.saa += w * a * a;
                s.sab += w * a * b;
                s.sa += w * a;
                s.sbb += w * b * b;
                s.sb += w * b;
                for (int k = 0; k < 3; ++k) {
                    s.sca[k] += w * cq[k] * a;
                    s.scb[k] += w * cq[k] * b;
                    s.sc[k] += w * cq[k];
                    s.lowest[k] = std::min(s.lowest[k], cq[k]);
                    s.highest[k] = std::max(s.highest[k], cq[k]);
                }
            }
        }
        return resolve(s, c0, v, x, y, kind, mine && last);
    }

    // The weighted sums over a pixel's taps, from which its colour and variance follow.
    struct Sums {
        float sw = 0, sw2a = 0, saa = 0, sab = 0, sa = 0, sbb = 0, sb = 0;
        float sca[3] = {0, 0, 0}, scb[3] = {0, 0, 0}, sc[3] = {0, 0, 0};
        float lowest[3] = {1, 1, 1}, highest[3] = {0, 0, 0};
    };

    float4 resolve(const Sums& s, const float4& c0, float v, int32_t x, int32_t y, uint32_t kind,
                   bool remodulated) const {
        float4 colour = c0;
        float variance = v;
        if (s.sw > 0.000001f) {
            // The centre of the least-squares plane through the taps, kept near their mean.
            const float k0 = s.sab * s.sb - s.sbb * s.sa, k1 = s.sab * s.sa - s.saa * s.sb,
                        k2 = s.saa * s.sbb - s.sab * s.sab;
            const float det = k0 * s.sa + k1 * s.sb + k2 * s.sw;
            for (int k = 0; k < 3; ++k) {
                const float mean = s.sc[k] < 10000.0f * s.sw ? s.sc[k] / s.sw : 0.0f;
                if (std::fabs(det) < 0.000001f) {
                    colour[k] = mean;
                    continue;
                }
                float g = (k0 * s.sca[k] + k1 * s.scb[k] + k2 * s.sc[k]) / det;
                g = std::max(g, 0.96f * mean);
                g = std::min(g, 1.04f * mean);
                g = std::max(g, s.lowest[k]);
                g = std::min(g, s.highest[k]);
                colour[k] = g;
            }
            variance = s.sw2a / (s.sw * s.sw);
        }
        if (remodulated) colour = remodulate(colour, x, y, kind);
        return rgb(colour, variance);
    }

    softgpu::Texture2D colorVar;
    HalfBuffer normDepth;
    WordBuffer filterIds;  // filterIdsKernel's
    softgpu::Texture2D historyCounter;
    HalfBuffer texAlbedo, texAlbedoReflection;
    FloatBuffer texAdditional;
    WaveletFilterConstants c;
    uint32_t width = colorVar.width(), height = colorVar.height();
};

// ---- The wavelet passes' ids

// One group's pixels' filter ids (filterIdOf) from the surface ids (t0) and the albedo (t1)
// or, for the checker layer's see-through pixels, the reflected albedo (t2), which the last
// pass multiplies back by, into u0.
void filterIdsKernel(const softgpu::ComputeGroup& g) {
    const Bindings& b = *g.bindings;
    const FilterIdConstants c = b.rootConstants<FilterIdConstants>(0);
    const WordBuffer surfaceIds = b.structured<uint32_t>(0);
    const HalfBuffer albedo = b.structured<Half4>(1), reflected = b.structured<Half4>(2);
    const softgpu::RWStructuredBuffer<uint32_t> out = b.rwStructured<uint32_t>(0);
    const uint32_t x0 = g.groupId.x * kFilterIdGroupX, y0 = g.groupId.y * kFilterIdGroupY;
    const uint32_t x1 = std::min(x0 + kFilterIdGroupX, c.width),
                   y1 = std::min(y0 + kFilterIdGroupY, c.height);
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            const uint32_t i = y * c.width + x, id = surfaceIds[i];
            const uint32_t fi = fullIndexOf(int32_t(x), int32_t(y), c.width, c.isCheckerboard, c.frameIdx);
            out.store(i, filterIdOf(id, (id >> 24) == 1 ? reflected[fi].get() : albedo[fi].get()));
        }
}

void temporalQuadsKernel(const softgpu::PixelContext& context, PixelQuad* quads, uint32_t count) {
    const TemporalView view(*context.bindings);
    for (uint32_t i = 0; i < count; ++i) view.shade(quads[i], nullptr, 0);
}

void registerFilterKernels() {
    softgpu::registerPixelShader("PSMain_TemporalFilter", batchKernel<TemporalView>);
    softgpu::registerPixelShader("PSMain_TemporalFilterQuads", temporalQuadsKernel);
    softgpu::registerPixelShader("PSMain_WaveletFilter", batchKernel<WaveletView>);
    softgpu::registerPixelShader("PSMain_WaveletFilterQuads", softgpu::quadKernel<WaveletView>);
    softgpu::registerComputeKernel("CSMain_FilterIds", filterIdsKernel, kFilterIdGroupX, kFilterIdGroupY, 1);
}

}  // namespace

const softgpu::KernelBlob kTemporalFilterPS =
    softgpu::pixelShaderBlob("PSMain_TemporalFilter", registerFilterKernels);
const softgpu::KernelBlob kTemporalFilterQuadsPS =
    softgpu::pixelShaderBlob("PSMain_TemporalFilterQuads", registerFilterKernels);
const softgpu::KernelBlob kWaveletFilterPS =
    softgpu::pixelShaderBlob("PSMain_WaveletFilter", registerFilterKernels);
const softgpu::KernelBlob kWaveletFilterQuadsPS =
    softgpu::pixelShaderBlob("PSMain_WaveletFilterQuads", registerFilterKernels);
const softgpu::KernelBlob kFilterIdsCS = softgpu::computeKernelBlob(
    "CSMain_FilterIds", kFilterIdGroupX, kFilterIdGroupY, 1, registerFilterKernels);

}  // namespace nebx::kernels
