#include "platform/oidn/denoise_filter.h"

#include <Imath/half.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/oidn/denoise_workers.h"

namespace kxoidn {

namespace {

// Added to the albedo before the colour is divided by it, so that black surfaces keep their
// colour through the filter (the same amount is multiplied back).
constexpr float kAlbedoBias = 0.02f;
// Exponent of the normals' cosine, as the squarings that make it: neighbours facing another
// way drop out quickly. Noisy normals get one squaring less.
constexpr int kSquarings = 7;  // cos^128
// Albedo difference (summed over the channels) that lowers a weight by e.
constexpr float kAlbedoSigma = 0.1f;
// Colour difference, in standard deviations of the pixel's noise, that lowers a weight by e.
constexpr float kColourSigma = 8.0f;
// A pixel whose guides match fewer neighbours than this (of the 49 around it) lies on an edge
// between surfaces, where the guides themselves hold the noise of the few samples that hit
// each side: its albedo test is relaxed in proportion, down to this factor, so that it is
// averaged along the edge.
constexpr float kAloneWeight = 16.0f;
constexpr float kMinAlbedoRelax = 0.02f;
// How much of the previous output a temporal run keeps (after clamping it to the present
// neighbourhood).
constexpr float kHistoryWeight = 0.5f;
// The noise's standard deviation from the median absolute Laplacian (centre less the mean of
// its four neighbours): 1.4826 for a normal distribution, over the Laplacian's sqrt(1.25).
constexpr float kMadToSigma = 1.3261f;
// The side of the blocks whose median gives the noise.
constexpr uint32_t kNoiseBlock = 8;
// How far, in standard deviations of the noise, a pixel may stand above its brightest
// neighbour, or above its second brightest where the others are even (see kEvenRatio): two
// bright samples side by side on an even surface are as much a firefly as one alone.
constexpr float kFireflySigmas = 4.0f;
// Below this noise, relative to that neighbour, a neighbourhood is clean and a pixel above its
// neighbours is image (a star, a small light seen directly, a glint's peak, a line's end).
constexpr float kCleanNoise = 0.02f;
// On a surface, a pixel this many times above all its neighbours, where they are even (the
// darkest within kEvenRatio of the second brightest), is a sparkle even in a clean
// neighbourhood: a caustic's lone sample on a diffuse floor. A glint's peak sits on a slope of
// its own, rising neighbours, or stands less far above an even ring; the sky (no surface)
// keeps its stars.
constexpr float kSparkleRatio = 2.5f;
constexpr float kEvenRatio = 1.5f;
// Both rules for even neighbours, the pair and the sparkle, hold only for a pixel whose guides
// match at least this many of the 49 around it (itself counting one): a sparkle is light focused
// onto the surface its neighbours show, where a lamp, a lit window or a glint on another object
// landing in one or two pixels differs from them in albedo or normal, and is kept. Even at an
// image corner a pixel on a surface matches 16.
constexpr float kSameSurfaceWeight = 8.0f;
// A pixel's own samples, where given, tell a lone bright sample from a converged highlight:
// where k alike samples of many raise a pixel above its neighbours, the standard error of its
// mean is about 1 / sqrt(k) of that rise: the whole rise for one sample, 0.71 of it for two.
// Where the error is at least kLoneError of the rise (one sample, or one far above the others)
// the firefly and sparkle rules hold; below it the pixel is image (a sun's glint on glass,
// water or a clear coat, whose image of a third of a pixel two of 256 samples may hit, and
// which the guides cannot tell from the surface around it). Fewer samples than
// kStatisticsSamples say too little about their spread.
constexpr float kLoneError = 0.85f;
constexpr float kStatisticsSamples = 8.0f;
// The error of a pixel whose samples say nothing: any rise is a lone sample's.
constexpr float kUnknownError = 1e6f;
// The length of a pixel's normal, the mean of its samples' first-hit normals (none for the
// sky), is the share of them that hit one surface: short where the hits are a mix. Above
// kWholeCover a pixel is on one surface (a curved one's mean normal is a little short). A
// short pixel beside whole ones (within kWholeReach) is an edge, a silhouette or an
// anti-aliased line, and is filtered as any other; one with none around is a hit of an
// out-of-focus disc, where a few samples of each pixel hit a small bright object behind the
// focus and the rest the sky. Such a pixel's guides are the noise of its few hits: its normal
// keeps it apart from its neighbours only by that share, and its own samples' spread (its
// relative error times its luminance) is its colour's noise, which the median of the block,
// mostly dark pixels between the hits, does not see. The disc is its hits and the pixels
// without a hit that they close round (hits within kDiscReach on every side, so that the
// black beyond the rim stays out and the disc keeps its light): those are its gaps, of no
// cover; every other pixel without a hit is the sky it always was.
constexpr float kWholeCover = 0.95f;
constexpr int64_t kWholeReach = 2;
constexpr int64_t kDiscReach = 2;
// The passes at spacings from 4 on take in only the pixels of a disc whose distance from
// its edge (a pixel on the edge lies at depth 1) is at least half the spacing, so that a
// pixel deep within does not average the dimmer rim into itself, which would darken it and,
// the taps falling on the rim at whole multiples of the spacing, leave bands along it. The
// rim's gaps (see findDiscs) lie at kRimDepth. Depths are told up to kDeepest.
constexpr float kRimDepth = 0.5f;
constexpr int64_t kDeepest = 8;
// Between two pixels of a disc the colours differ by a hit's whole light against a gap's
// none, noise the pixels' own spread does not quite hold: their colour test is this much
// looser, so that a hit keeps no more of its light than the gaps beside it take.
constexpr float kDiscColour = 0.25f;
// Colours (divided by the albedo) are held below this, so that the filter's sums stay finite:
// larger ones, and those that are not finite, are an overflowed sample rather than light, and
// are lowered towards their neighbours as a firefly is, in a clean neighbourhood too.
constexpr float kMaxColour = 1e18f;
// The luminance of such a pixel: below the least luminance weight, so that one held in a
// single channel counts.
constexpr float kUnboundedLum = 0.05f * kMaxColour;
// The wavelet's 1D weights for offsets 0, 1, 2.
constexpr float kKernel[3] = {3.0f / 8.0f, 1.0f / 4.0f, 1.0f / 16.0f};

struct Settings {
    float albedoScale;  // 1 / sigma
    bool cleanAux;
    bool surfaces;  // a normal image tells surfaces (a normal) from the sky (none)
    int passes;
};

// Plain comparisons (std::max returns a reference, which keeps loops from vectorising).
inline float maxOf(float a, float b) { return a > b ? a : b; }
inline float minOf(float a, float b) { return a < b ? a : b; }

// e^x for x <= 0, to about 1e-4 relative: the weights need no more, and it vectorises.
inline float fastExp(float x) {
    const float t = maxOf(x, -80.0f) * 1.44269504f;
    const float whole = std::floor(t);
    const float f = t - whole;
    const float p = 1.0f + f * (0.69314718f +
                                f * (0.24022651f + f * (0.05550411f + f * (0.00961813f + f * 0.00133336f))));
    return std::bit_cast<float>(std::bit_cast<int32_t>(p) + (int32_t(whole) << 23));
}

inline float halfToFloat(const void* p) {
    uint16_t bits;
    std::memcpy(&bits, p, 2);
    Imath::half h;
    h.setBits(bits);
    return float(h);
}

constexpr float kHalfMax = 65504.0f;

inline void floatToHalf(float v, void* p) {
    const uint16_t bits = Imath::half(v).bits();
    std::memcpy(p, &bits, 2);
}

int channelsOf(PixelFormat f) {
    switch (f) {
        case PixelFormat::Float2:
            return 2;
        case PixelFormat::Float3:
        case PixelFormat::Half3:
            return 3;
        default:
            return 4;
    }
}

bool isHalf(PixelFormat f) { return f == PixelFormat::Half3 || f == PixelFormat::Half4; }

// Up to four channels of a pixel; missing ones keep what out holds.
inline void readPixel(const ImageView& v, uint32_t x, uint32_t y, float* out) {
    const uint8_t* p =
        static_cast<const uint8_t*>(v.data) + size_t(y) * v.rowStep() + size_t(x) * v.pixelStep();
    const int n = channelsOf(v.format);
    if (isHalf(v.format)) {
        for (int k = 0; k < n; ++k) out[k] = halfToFloat(p + 2 * k);
    } else {
        std::memcpy(out, p, sizeof(float) * size_t(n));
    }
}

inline void writePixel(const ImageView& v, uint32_t x, uint32_t y, const float* in) {
    uint8_t* p = static_cast<uint8_t*>(v.data) + size_t(y) * v.rowStep() + size_t(x) * v.pixelStep();
    const int n = std::min(channelsOf(v.format), 4);
    if (isHalf(v.format)) {
        // A colour past the halves' range comes out as their largest rather than as infinity.
        for (int k = 0; k < n; ++k) floatToHalf(std::min(in[k], kHalfMax), p + 2 * k);
    } else {
        std::memcpy(p, in, sizeof(float) * size_t(n));
    }
}

inline float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

template <class F>
void forRows(uint32_t rows, F& body) {
    parallelRows(
        rows, [](void* c, uint32_t begin, uint32_t end) { (*static_cast<F*>(c))(begin, end); }, &body);
}

}  // namespace

void readImagePixel(const ImageView& image, uint32_t x, uint32_t y, float out[4]) {
    readPixel(image, x, y, out);
}

bool convertImage(const ImageView& from, const ImageView& to) {
    if (!from.valid() || !to.valid() || from.width != to.width || from.height != to.height) return false;
    auto rows = [&](uint32_t y0, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = 0; x < from.width; ++x) {
                float c[4] = {0, 0, 0, 1};
                readPixel(from, x, y, c);
                writePixel(to, x, y, c);
            }
    };
    forRows(from.height, rows);
    return true;
}

size_t pixelBytes(PixelFormat format) { return size_t(channelsOf(format)) * (isHalf(format) ? 2 : 4); }

bool DenoiseFilter::check(const FilterInputs& in, const ImageView& out, const char** reason) {
    auto fail = [&](const char* why) {
        if (reason) *reason = why;
        return false;
    };
    const ImageView& c = in.colour;
    if (!c.valid()) return fail("no colour image");
    if (c.format == PixelFormat::Float2) return fail("the colour image needs three channels");
    auto sameSize = [&](const ImageView& v) { return v.width == c.width && v.height == c.height; };
    if (in.albedo.data && (!sameSize(in.albedo) || in.albedo.format == PixelFormat::Float2))
        return fail("the albedo image differs from the colour image");
    if (in.normal.data &&
        (!in.albedo.data || !sameSize(in.normal) || in.normal.format == PixelFormat::Float2))
        return fail("the normal image needs an albedo image and the colour's size");
    if (!out.valid() || out.format == PixelFormat::Float2) return fail("no output image");
    const bool same = out.width == c.width && out.height == c.height;
    const bool twice = out.width == 2 * c.width && out.height == 2 * c.height;
    if (!same && !twice) return fail("the output is neither the colour's size nor twice it");
    if (in.previous.data) {
        if (in.previous.width != out.width || in.previous.height != out.height ||
            in.previous.format == PixelFormat::Float2)
            return fail("the previous output differs from the output");
        if (in.flow.data && (!sameSize(in.flow) || in.flow.format != PixelFormat::Float2))
            return fail("the flow image differs from the colour image");
    }
    if (in.samples.data && (!sameSize(in.samples) || in.samples.format != PixelFormat::Float2))
        return fail("the sample statistics differ from the colour image");
    if (reason) *reason = nullptr;
    return true;
}

namespace {

// The planes of a run, each w x h floats.
enum Plane {
    kNx,
    kNy,
    kNz,  // unit normal, 0 without a surface
    kAx,
    kAy,
    kAz,  // albedo
    kR0,
    kG0,
    kB0,
    kV0,  // colour divided by albedo, and its variance: two sets, ping-pong
    kR1,
    kG1,
    kB1,
    kV1,
    kLum,     // luminance of the pass's source
    kScale,   // the pass's luminance weight scale per pixel (1 / sigma)
    kWeight,  // sum of the weights
    kAlpha,
    kAlbedoScale,  // the albedo weight scale per pixel
    kError,        // the relative standard error of the pixel's samples, kUnknownError without
    kCover,        // the share of the pixel's samples whose first hit the normal shows (see kWholeCover)
    kDepth,        // how deep within its disc a pixel lies (see kRimDepth), 0 outside any
    kPlaneCount
};

// Where the discs are (see kWholeCover), after the planes in the working memory: per row
// whether it holds a short normal, and the span [first, end) of its disc pixels (empty
// without).
struct Discs {
    float* shortRows;
    float* spans;
    bool any = false;

    Discs(float* at, uint32_t h) : shortRows(at), spans(at + h) {}
    static size_t floats(uint32_t h) { return size_t(h) * 3; }
    int64_t first(int64_t y) const { return int64_t(spans[2 * y]); }
    int64_t end(int64_t y) const { return int64_t(spans[2 * y + 1]); }
};

struct Rows {
    const float* n[3];
    const float* a[3];
    const float* cover;
    const float* scale;
};

Rows rowsAt(float* const* planes, size_t offset) {
    Rows r;
    for (int k = 0; k < 3; ++k) {
        r.n[k] = planes[kNx + k] + offset;
        r.a[k] = planes[kAx + k] + offset;
    }
    r.cover = planes[kCover] + offset;
    r.scale = planes[kScale] + offset;
    return r;
}

template <int Squarings>
inline float normalPower(float d) {
    for (int i = 0; i < Squarings; ++i) d *= d;
    return d;
}

// One tap of the guides' match count over the pixels [x0, x1) of a row: the neighbour
// x + off of row q adds its weight by normal and albedo.
template <int Squarings>
void matchTap(const Rows& p, const Rows& q, int64_t off, int64_t x0, int64_t x1, float albedoScale,
              float* __restrict sw) {
    const float* __restrict pn0 = p.n[0], * __restrict pn1 = p.n[1], * __restrict pn2 = p.n[2];
    const float* __restrict pa0 = p.a[0], * __restrict pa1 = p.a[1], * __restrict pa2 = p.a[2];
    const float* __restrict qn0 = q.n[0] + off, * __restrict qn1 = q.n[1] + off, * __restrict qn2 = q.n[2] + off;
    const float* __restrict qa0 = q.a[0] + off, * __restrict qa1 = q.a[1] + off, * __restrict qa2 = q.a[2] + off;
    // The planes never overlap (the compiler cannot see it through the many pointers).
#pragma GCC ivdep
    for (int64_t x = x0; x < x1; ++x) {
        const float d = maxOf(pn0[x] * qn0[x] + pn1[x] * qn1[x] + pn2[x] * qn2[x], 0.0f);
        const float da = std::fabs(pa0[x] - qa0[x]) + std::fabs(pa1[x] - qa1[x]) + std::fabs(pa2[x] - qa2[x]);
        sw[x] += normalPower<Squarings>(d) * fastExp(-da * albedoScale);
    }
}

struct Accumulators {
    float* __restrict r, * __restrict g, * __restrict b, * __restrict v, * __restrict w;
};
struct Source {
    const float* __restrict r, * __restrict g, * __restrict b, * __restrict v, * __restrict lum;
};

// One tap of a wavelet pass over the pixels [x0, x1) of a row. Loose where a disc's pixel may
// be among them (see kWholeCover): of two whole pixels only the normals count, as without;
// the fewer hits the better covered of the two holds, the less its normal tells, and the
// noisier of the two tells their colours apart (more loosely, kDiscColour), so that a hit and
// the gaps beside it take from each other alike and the disc keeps its light.
template <int Squarings, bool Loose>
void waveletTap(const Rows& p, const Rows& q, const float* __restrict lp, const float* __restrict scale,
                const float* __restrict albedoScale, const Source& src, int64_t off, int64_t x0, int64_t x1,
                float k, const Accumulators& acc) {
    const float* __restrict pn0 = p.n[0], * __restrict pn1 = p.n[1], * __restrict pn2 = p.n[2];
    const float* __restrict pa0 = p.a[0], * __restrict pa1 = p.a[1], * __restrict pa2 = p.a[2];
    const float* __restrict qn0 = q.n[0] + off, * __restrict qn1 = q.n[1] + off, * __restrict qn2 = q.n[2] + off;
    const float* __restrict qa0 = q.a[0] + off, * __restrict qa1 = q.a[1] + off, * __restrict qa2 = q.a[2] + off;
    const float* __restrict lq = src.lum + off, * __restrict rq = src.r + off, * __restrict gq = src.g + off;
    const float* __restrict bq = src.b + off, * __restrict vq = src.v + off;
    const float* __restrict pc = p.cover, * __restrict qc = q.cover + off, * __restrict qs = q.scale + off;
    float* __restrict r = acc.r, * __restrict g = acc.g, * __restrict b = acc.b, * __restrict v = acc.v;
    float* __restrict ws = acc.w;
    // The planes never overlap (the compiler cannot see it through the many pointers).
#pragma GCC ivdep
    for (int64_t x = x0; x < x1; ++x) {
        const float d = maxOf(pn0[x] * qn0[x] + pn1[x] * qn1[x] + pn2[x] * qn2[x], 0.0f);
        float normal = normalPower<Squarings>(d), ls = scale[x];
        if constexpr (Loose) {
            const float c = maxOf(pc[x], qc[x]);
            normal = 1.0f - c + c * normal;
            ls = c < 1.0f ? minOf(ls, qs[x]) * kDiscColour : ls;
        }
        const float e =
            (std::fabs(pa0[x] - qa0[x]) + std::fabs(pa1[x] - qa1[x]) + std::fabs(pa2[x] - qa2[x])) *
                albedoScale[x] +
            std::fabs(lq[x] - lp[x]) * ls;
        const float wt = k * normal * fastExp(-e);
        r[x] += wt * rq[x];
        g[x] += wt * gq[x];
        b[x] += wt * bq[x];
        v[x] += wt * wt * vq[x];
        ws[x] += wt;
    }
}

// The planes of one run over a w x h image, one pointer per Plane.
using Planes = float* const*;

// The colour divided by the albedo, the guides, the alpha.
void loadPlanes(const FilterInputs& in, bool hdr, Planes planes, const Discs& discs, uint32_t w, uint32_t h) {
    const bool guided = in.albedo.data != nullptr;
    const bool hasNormal = in.normal.data != nullptr;
    const bool hasSamples = in.samples.data != nullptr;
    auto load = [&](uint32_t y0, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y) {
            bool rowShort = false;
            for (uint32_t x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                float c[4] = {0, 0, 0, 1}, a[4] = {1, 1, 1, 1}, nr[4] = {0, 0, 0, 0};
                readPixel(in.colour, x, y, c);
                if (guided) readPixel(in.albedo, x, y, a);
                if (hasNormal) readPixel(in.normal, x, y, nr);
                float len = 0;
                for (int k = 0; k < 3; ++k) {
                    nr[k] = finiteOrZero(nr[k]);
                    len += nr[k] * nr[k];
                }
                // Without a normal image every pixel faces the same way.
                const float inv = !hasNormal ? 0.0f : len > 1e-12f ? 1.0f / std::sqrt(len) : 0.0f;
                // Whole until findDiscs says which short ones are a disc's and which pixels
                // without a hit are its gaps.
                const float cover = len * inv;
                const bool short_ = inv > 0.0f && cover < kWholeCover;
                planes[kCover][i] = short_ ? cover : 1.0f;
                rowShort |= short_;
                // Divided in double: a colour near the float range's end would overflow.
                double v[3], top = 0;
                bool unbounded = false;
                for (int k = 0; k < 3; ++k) {
                    planes[kNx + k][i] = hasNormal ? nr[k] * inv : (k == 2 ? 1.0f : 0.0f);
                    const float albedo = std::clamp(finiteOrZero(a[k]), 0.0f, 1.0f);
                    planes[kAx + k][i] = albedo;
                    // Negative light, -infinity too, is black; NaN and +infinity have no colour.
                    unbounded |= std::isnan(c[k]) || c[k] == INFINITY;
                    float ck = std::max(c[k], 0.0f);
                    if (!hdr) ck = std::min(ck, 1.0f);
                    v[k] = double(ck) / (double(albedo) + kAlbedoBias);
                    top = std::max(top, v[k]);
                }
                // Too bright a colour keeps its hue within the bound.
                const double f = unbounded ? 0.0 : top > kMaxColour ? kMaxColour / top : 1.0;
                for (int k = 0; k < 3; ++k) planes[kR0 + k][i] = unbounded ? kMaxColour : float(v[k] * f);
                planes[kAlpha][i] = finiteOrZero(c[3]);
                float st[4] = {0, 0, 0, 0};  // error, count
                if (hasSamples) readPixel(in.samples, x, y, st);
                // NaN compares false: such an error says nothing.
                planes[kError][i] = st[1] >= kStatisticsSamples && st[0] >= 0.0f ? st[0] : kUnknownError;
            }
            discs.shortRows[y] = rowShort ? 1.0f : 0.0f;
        }
    };
    forRows(h, load);
}

// The sums of in over the boxes of side 2 * reach + 1 about the pixels of rows [y0, y1), the
// rows outside them counting as nothing, into out (tmp holds the sums along the rows). The
// sums are small whole numbers, exact in floats.
void boxSums(const float* in, float* tmp, float* out, uint32_t w, int64_t y0, int64_t y1, int64_t reach) {
    auto along = [&](uint32_t r0, uint32_t r1) {
        for (int64_t y = y0 + r0; y < y0 + r1; ++y) {
            const float* row = in + size_t(y) * w;
            float* sums = tmp + size_t(y) * w;
            float sum = 0;
            for (int64_t x = 0; x < std::min<int64_t>(reach, w); ++x) sum += row[x];
            for (int64_t x = 0; x < int64_t(w); ++x) {
                if (x + reach < int64_t(w)) sum += row[x + reach];
                sums[x] = sum;
                if (x - reach >= 0) sum -= row[x - reach];
            }
        }
    };
    forRows(uint32_t(y1 - y0), along);
    auto across = [&](uint32_t r0, uint32_t r1) {
        for (int64_t y = y0 + r0; y < y0 + r1; ++y) {
            float* __restrict o = out + size_t(y) * w;
            std::fill(o, o + w, 0.0f);
            for (int64_t qy = std::max(y0, y - reach); qy <= std::min(y1 - 1, y + reach); ++qy) {
                const float* __restrict t = tmp + size_t(qy) * w;
                for (uint32_t x = 0; x < w; ++x) o[x] += t[x];
            }
        }
    };
    forRows(uint32_t(y1 - y0), across);
}

// Over rows [y0, y1), out is 1 where the box of side 2 * reach + 1 about a pixel holds a pixel
// of mask (all false) or only such pixels, beyond the image's border counting as such (all
// true), else 0.
void boxTest(const float* mask, float* tmp, float* out, uint32_t w, uint32_t h, int64_t y0, int64_t y1,
             int64_t reach, bool all) {
    boxSums(mask, tmp, out, w, y0, y1, reach);
    auto side = [reach](int64_t at, int64_t size) {
        return float(std::min(at + reach, size - 1) - std::max<int64_t>(at - reach, 0) + 1);
    };
    auto test = [&](uint32_t r0, uint32_t r1) {
        for (int64_t y = y0 + r0; y < y0 + r1; ++y) {
            float* o = out + size_t(y) * w;
            const float high = side(y, h);
            for (int64_t x = 0; x < int64_t(w); ++x)
                o[x] = (all ? o[x] == high * side(x, w) : o[x] > 0.0f) ? 1.0f : 0.0f;
        }
    };
    forRows(uint32_t(y1 - y0), test);
}

// The discs (see kWholeCover), from the rows that hold a short normal: a disc's hits keep
// their cover and its gaps get none; every other pixel is whole, an edge's short ones too.
// The disc is closed round its hits: a pixel is in it where every pixel within kDiscReach has
// a hit within kDiscReach, which takes in the gaps between the hits and leaves out the sky
// beyond the rim. The pixels without a hit that lie that near one outside the disc are its
// rim, gaps to the first passes only, so that the outermost hits spread into a soft edge
// rather than staying dots. Also how deep within its disc each pixel lies (see kDepth).
void findDiscs(Planes planes, Discs& discs, uint32_t w, uint32_t h) {
    std::fill(discs.spans, discs.spans + 2 * size_t(h), 0.0f);
    int64_t top = h, bottom = -1;
    for (uint32_t y = 0; y < h; ++y)
        if (discs.shortRows[y] != 0.0f) top = std::min<int64_t>(top, y), bottom = y;
    if (bottom < 0) return;
    float* cover = planes[kCover];
    float* depth = planes[kDepth];
    const float* nx = planes[kNx];
    const float* ny = planes[kNy];
    const float* nz = planes[kNz];
    // Free until the first pass.
    float* hits = planes[kR1];
    float* near = planes[kG1];
    float* inside = planes[kB1];
    float* along = planes[kV1];
    auto hit = [&](size_t i) { return nx[i] != 0.0f || ny[i] != 0.0f || nz[i] != 0.0f; };
    // The rows [y0, y1) a disc and the boxes about its pixels may reach.
    int64_t y0 = top, y1 = bottom + 1;
    auto rows = [&](auto body) {
        auto each = [&](uint32_t r0, uint32_t r1) {
            for (int64_t y = y0 + r0; y < y0 + r1; ++y) body(y);
        };
        forRows(uint32_t(y1 - y0), each);
    };
    rows([&](int64_t y) {
        float* row = hits + size_t(y) * w;
        std::fill(row, row + w, 0.0f);
        if (discs.shortRows[y] == 0.0f) return;
        discs.shortRows[y] = 0.0f;
        for (int64_t x = 0; x < int64_t(w); ++x) {
            const size_t i = size_t(y) * w + size_t(x);
            bool alone = cover[i] < 1.0f;
            for (int64_t qy = std::max<int64_t>(0, y - kWholeReach);
                 alone && qy <= std::min<int64_t>(h - 1, y + kWholeReach); ++qy)
                for (int64_t qx = std::max<int64_t>(0, x - kWholeReach);
                     qx <= std::min<int64_t>(w - 1, x + kWholeReach); ++qx) {
                    const size_t q = size_t(qy) * w + size_t(qx);
                    if (cover[q] == 1.0f && hit(q)) alone = false;
                }
            if (alone) hits[i] = 1.0f, discs.shortRows[y] = 1.0f;
        }
    });
    // An edge's short pixels are whole.
    rows([&](int64_t y) {
        for (size_t i = size_t(y) * w; i < size_t(y + 1) * w; ++i)
            if (hits[i] == 0.0f) cover[i] = 1.0f;
    });
    // Now the rows that hold a disc's hit: an edge's short normals alone cost no more.
    top = h, bottom = -1;
    for (int64_t y = y0; y < y1; ++y)
        if (discs.shortRows[y] != 0.0f) top = std::min(top, y), bottom = y;
    if (bottom < 0) return;
    y0 = std::max<int64_t>(0, top - 2 * kDiscReach - kDeepest);
    y1 = std::min<int64_t>(h, bottom + 2 * kDiscReach + kDeepest + 1);
    for (int64_t y = y0; y < y1; ++y)
        if (y < top || y > bottom) std::fill(hits + size_t(y) * w, hits + size_t(y + 1) * w, 0.0f);
    boxTest(hits, along, near, w, h, y0, y1, kDiscReach, false);
    boxTest(near, along, inside, w, h, y0, y1, kDiscReach, true);
    rows([&](int64_t y) {
        for (size_t i = size_t(y) * w; i < size_t(y + 1) * w; ++i) {
            const bool empty = !hit(i);
            const bool gap = empty && inside[i] != 0.0f, rim = empty && !gap && near[i] != 0.0f;
            if (hits[i] == 0.0f) cover[i] = gap || rim ? 0.0f : 1.0f;
            depth[i] = hits[i] != 0.0f || gap ? 1.0f : rim ? kRimDepth : 0.0f;
            hits[i] = depth[i] >= 1.0f ? 1.0f : 0.0f;  // the disc
        }
    });
    for (int64_t reach = 1; reach + 1 <= kDeepest; reach = 2 * reach + 1) {
        boxTest(hits, along, inside, w, h, y0, y1, reach, true);
        rows([&](int64_t y) {
            for (size_t i = size_t(y) * w; i < size_t(y + 1) * w; ++i)
                if (inside[i] != 0.0f) depth[i] = float(reach + 1);
        });
    }
    rows([&](int64_t y) {
        int64_t first = w, end = 0;
        for (int64_t x = 0; x < int64_t(w); ++x)
            if (cover[size_t(y) * w + size_t(x)] < 1.0f) first = std::min(first, x), end = x + 1;
        if (end > first) discs.spans[2 * y] = float(first), discs.spans[2 * y + 1] = float(end);
    });
    for (uint32_t y = 0; y < h && !discs.any; ++y) discs.any = discs.end(y) > discs.first(y);
}

// A disc's pixels less deep than minDepth become whole, out of the passes from here on.
void trimDiscs(Planes planes, const Discs& discs, float minDepth, uint32_t w, uint32_t h) {
    float* cover = planes[kCover];
    const float* depth = planes[kDepth];
    auto trim = [&](uint32_t y0, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y)
            for (size_t i = size_t(y) * w + size_t(discs.first(y)); i < size_t(y) * w + size_t(discs.end(y));
                 ++i)
                if (depth[i] < minDepth) cover[i] = 1.0f;
    };
    forRows(h, trim);
}

// The luminance of colour set 0 or 1 into kLum.
void luminanceOf(Planes planes, int set, uint32_t w, uint32_t h) {
    const float* r = planes[set ? kR1 : kR0];
    const float* g = planes[set ? kG1 : kG0];
    const float* b = planes[set ? kB1 : kB0];
    float* lum = planes[kLum];
    auto body = [&](uint32_t y0, uint32_t y1) {
        for (size_t i = size_t(y0) * w; i < size_t(y1) * w; ++i)
            lum[i] = 0.2126f * r[i] + 0.7152f * g[i] + 0.0722f * b[i];
    };
    forRows(h, body);
}

// Each pixel's noise, into kV0: the variance of the luminance (of set 0, in kLum), from the
// median absolute Laplacian of blocks of 8 x 8 pixels, interpolated between their centres.
// Reflected detail, a smooth gradient or an edge is image rather than noise: the Laplacian of
// a gradient is nil, and an edge or a thin line covers fewer than half of a block's pixels, so
// none of them raises the median, and a clean image is left nearly as it is. Also the albedo
// weight scale, from how many neighbours (7 x 7) have a like normal and albedo.
void estimateNoise(const Settings& s, Planes planes, const Discs& discs, uint32_t w, uint32_t h) {
    float* sw = planes[kWeight];
    float* lap = planes[kScale];
    float* var = planes[kV0];
    float* blocks = planes[kR1];  // free until the first pass
    float* albedoScale = planes[kAlbedoScale];
    const float* lum = planes[kLum];
    auto laplacian = [&](uint32_t y0, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y) {
            const float* up = lum + size_t(y ? y - 1 : y) * w;
            const float* mid = lum + size_t(y) * w;
            const float* down = lum + size_t(y + 1 < h ? y + 1 : y) * w;
            for (uint32_t x = 0; x < w; ++x) {
                const float left = mid[x ? x - 1 : x], right = mid[x + 1 < w ? x + 1 : x];
                lap[size_t(y) * w + x] = std::fabs(mid[x] - 0.25f * (up[x] + down[x] + left + right));
            }
        }
    };
    forRows(h, laplacian);
    const uint32_t bw = (w + kNoiseBlock - 1) / kNoiseBlock, bh = (h + kNoiseBlock - 1) / kNoiseBlock;
    auto median = [&](uint32_t by0, uint32_t by1) {
        float window[kNoiseBlock * kNoiseBlock];
        for (uint32_t by = by0; by < by1; ++by)
            for (uint32_t bx = 0; bx < bw; ++bx) {
                int n = 0;
                for (uint32_t y = by * kNoiseBlock; y < std::min((by + 1) * kNoiseBlock, h); ++y)
                    for (uint32_t x = bx * kNoiseBlock; x < std::min((bx + 1) * kNoiseBlock, w); ++x)
                        window[n++] = lap[size_t(y) * w + x];
                std::nth_element(window, window + n / 2, window + n);
                const float sigma = kMadToSigma * window[n / 2];
                blocks[size_t(by) * bw + bx] = sigma * sigma;
            }
    };
    forRows(bh, median);
    auto body = [&](uint32_t y0, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y) {
            const size_t row = size_t(y) * w;
            for (size_t x = 0; x < w; ++x) sw[row + x] = 0;
            const Rows p = rowsAt(planes, row);
            for (int dy = -3; dy <= 3; ++dy) {
                const int64_t qy = int64_t(y) + dy;
                if (qy < 0 || qy >= int64_t(h)) continue;
                const Rows q = rowsAt(planes, size_t(qy) * w);
                for (int dx = -3; dx <= 3; ++dx) {
                    const int64_t x0 = std::max<int64_t>(0, -dx), x1 = std::min<int64_t>(w, int64_t(w) - dx);
                    (s.cleanAux ? matchTap<kSquarings> : matchTap<kSquarings - 1>)(p, q, dx, x0, x1,
                                                                                   s.albedoScale, sw + row);
                }
            }
            const float fy = std::clamp((float(y) + 0.5f) / kNoiseBlock - 0.5f, 0.0f, float(bh - 1));
            const uint32_t by0 = uint32_t(fy), by1 = std::min(by0 + 1, bh - 1);
            const float ty = fy - float(by0);
            const float* b0 = blocks + size_t(by0) * bw;
            const float* b1 = blocks + size_t(by1) * bw;
            for (uint32_t x = 0; x < w; ++x) {
                const size_t i = row + x;
                const float fx = std::clamp((float(x) + 0.5f) / kNoiseBlock - 0.5f, 0.0f, float(bw - 1));
                const uint32_t bx0 = uint32_t(fx), bx1 = std::min(bx0 + 1, bw - 1);
                const float tx = fx - float(bx0);
                var[i] =
                    (b0[bx0] * (1 - tx) + b0[bx1] * tx) * (1 - ty) + (b1[bx0] * (1 - tx) + b1[bx1] * tx) * ty;
                albedoScale[i] = s.albedoScale * std::clamp(sw[i] / kAloneWeight, kMinAlbedoRelax, 1.0f);
            }
        }
    };
    forRows(h, body);
    // A firefly stands far above its neighbours, which no edge or line does; the median does
    // not count it as noise, so it would stay. Where there is noise, it is lowered to its second
    // brightest neighbour plus what the noise allows (a bright neighbour may be a firefly too);
    // in a clean neighbourhood it is kept, unless it is a sparkle on a surface or unbounded.
    float* __restrict r = planes[kR0];
    float* __restrict g = planes[kG0];
    float* __restrict b = planes[kB0];
    const float* __restrict nz = planes[kNz];
    const float* __restrict nx = planes[kNx];
    const float* __restrict ny = planes[kNy];
    const float* __restrict error = planes[kError];
    const bool surfaces = s.surfaces;
    // A disc's hit is as noisy as its own samples say (see kWholeCover): a lone sample of a
    // disc's is its image, within what that noise allows, not a firefly.
    if (discs.any) {
        const float* __restrict cover = planes[kCover];
        auto own = [&](uint32_t y0, uint32_t y1) {
            for (uint32_t y = y0; y < y1; ++y)
                for (size_t i = size_t(y) * w + size_t(discs.first(y));
                     i < size_t(y) * w + size_t(discs.end(y)); ++i)
                    if (cover[i] > 0.0f && cover[i] < 1.0f && error[i] < kUnknownError) {
                        const float e = error[i] * lum[i];
                        var[i] = maxOf(var[i], e * e);
                    }
        };
        forRows(h, own);
    }
    // The factor for a pixel of luminance l whose two brightest neighbours are hi and hi2 and
    // whose darkest is lo. Its neighbours are even where hi2, and the most any neighbour is
    // held up (heldUp, see holds), are within kEvenRatio of lo: a line's end, or a row of three,
    // has a neighbour held up by the pixels beyond and is image, where two bright samples side
    // by side are not. Only a pixel on its neighbours' surface (matches, see kSameSurfaceWeight)
    // is judged against even neighbours, and only one whose own samples' relative error (error,
    // see kLoneError) says a lone one may have raised it as a firefly or a sparkle; an unbounded
    // colour is lowered whatever they say.
    auto lowering = [surfaces](float l, float hi, float hi2, float lo, float heldUp, float var, bool surface,
                               float matches, float error) {
        const float sigma = std::sqrt(var);
        const bool even =
            matches >= kSameSurfaceWeight && hi2 <= kEvenRatio * lo && heldUp <= kEvenRatio * lo;
        const float ref = even ? hi2 : hi;
        const float limit = ref + kFireflySigmas * sigma;
        const bool noisy = sigma > kCleanNoise * ref;
        const bool sparkle = surfaces && surface && even && l > kSparkleRatio * (hi + kFireflySigmas * sigma);
        const bool lone = error * l >= kLoneError * (l - ref);
        return l > limit && ((lone && (noisy || sparkle)) || l >= kUnboundedLum) ? limit / l : 1.0f;
    };
    // An unbounded neighbour counts as black: one next to another, as a row or a patch of them
    // that no noise lets stand out, is lowered all the same.
    auto bounded = [](float l) { return l < kUnboundedLum ? l : 0.0f; };
    // Each pixel's luminance held to its second brightest neighbour's: high only where it
    // is bright and has two bright neighbours, the middle of a line or a patch. An unbounded
    // colour holds nothing up, so that a row of them is lowered as a cluster of fireflies.
    float* __restrict held = lap;  // free until the first pass
    auto holds = [&](uint32_t y0, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                float hi = 0, hi2 = 0;
                for (uint32_t qy = y ? y - 1 : 0; qy <= std::min(y + 1, h - 1); ++qy)
                    for (uint32_t qx = x ? x - 1 : 0; qx <= std::min(x + 1, w - 1); ++qx)
                        if (qx != x || qy != y) {
                            const float q = lum[size_t(qy) * w + qx];
                            hi2 = maxOf(hi2, minOf(hi, q));
                            hi = maxOf(hi, q);
                        }
                const float l = lum[size_t(y) * w + x];
                held[size_t(y) * w + x] = l < kUnboundedLum ? minOf(l, hi2) : 0.0f;
            }
    };
    // The outermost pixels, with neighbours on fewer sides, one by one.
    auto edgePixel = [&](uint32_t x, uint32_t y) {
        const size_t i = size_t(y) * w + x;
        float hi = 0, hi2 = 0, lo = INFINITY, most = 0;
        for (uint32_t qy = y ? y - 1 : 0; qy <= std::min(y + 1, h - 1); ++qy)
            for (uint32_t qx = x ? x - 1 : 0; qx <= std::min(x + 1, w - 1); ++qx)
                if (qx != x || qy != y) {
                    const float q = bounded(lum[size_t(qy) * w + qx]);
                    hi2 = maxOf(hi2, minOf(hi, q));
                    hi = maxOf(hi, q);
                    lo = minOf(lo, q);
                    most = maxOf(most, held[size_t(qy) * w + qx]);
                }
        const bool surface = nx[i] * nx[i] + ny[i] * ny[i] + nz[i] * nz[i] > 0.25f;
        const float f =
            w > 1 || h > 1 ? lowering(lum[i], hi, hi2, lo, most, var[i], surface, sw[i], error[i]) : 1.0f;
        r[i] *= f;
        g[i] *= f;
        b[i] *= f;
    };
    auto fireflies = [&](uint32_t y0, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y) {
            if (y == 0 || y + 1 == h) {
                for (uint32_t x = 0; x < w; ++x) edgePixel(x, y);
                continue;
            }
            edgePixel(0, y);
            if (w > 1) edgePixel(w - 1, y);
            const size_t row = size_t(y) * w;
            const float* __restrict up = lum + row - w;
            const float* __restrict mid = lum + row;
            const float* __restrict down = lum + row + w;
            const float* __restrict v = var + row;
            const float* __restrict m = sw + row;
            const float* __restrict e = error + row;
            const float* __restrict n0 = nx + row, * __restrict n1 = ny + row, * __restrict n2 = nz + row;
            const float* __restrict hu = held + row - w;
            const float* __restrict hm = held + row;
            const float* __restrict hd = held + row + w;
#pragma GCC ivdep
            for (size_t x = 1; x + 1 < w; ++x) {
                const float q[8] = {up[x - 1],  up[x],       up[x + 1], mid[x - 1],
                                    mid[x + 1], down[x - 1], down[x],   down[x + 1]};
                float hi = 0, hi2 = 0, lo = bounded(q[0]);
                for (float e : q) {
                    e = bounded(e);
                    hi2 = maxOf(hi2, minOf(hi, e));
                    hi = maxOf(hi, e);
                    lo = minOf(lo, e);
                }
                const float most = maxOf(maxOf(maxOf(hu[x - 1], hu[x]), maxOf(hu[x + 1], hm[x - 1])),
                                         maxOf(maxOf(hm[x + 1], hd[x - 1]), maxOf(hd[x], hd[x + 1])));
                const bool surface = n0[x] * n0[x] + n1[x] * n1[x] + n2[x] * n2[x] > 0.25f;
                const float f = lowering(mid[x], hi, hi2, lo, most, v[x], surface, m[x], e[x]);
                r[row + x] *= f;
                g[row + x] *= f;
                b[row + x] *= f;
            }
        }
    };
    // Twice: a pixel held up by a firefly the first round lowered is judged again without it.
    for (int round = 0; round < 2; ++round) {
        forRows(h, holds);
        forRows(h, fireflies);
        luminanceOf(planes, 0, w, h);
    }
}

// The luminance weight scale of a pass: one over the noise level, the variance cv blurred
// over 3 x 3 pixels.
void noiseScale(const float* cv, float* scale, uint32_t w, uint32_t h) {
    auto sigma = [&](uint32_t y0, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                float var = 0, vw = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    const int64_t qy = int64_t(y) + dy;
                    if (qy < 0 || qy >= int64_t(h)) continue;
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int64_t qx = int64_t(x) + dx;
                        if (qx < 0 || qx >= int64_t(w)) continue;
                        const float k = (dx ? 0.5f : 1.0f) * (dy ? 0.5f : 1.0f);
                        var += k * cv[size_t(qy) * w + size_t(qx)];
                        vw += k;
                    }
                }
                scale[size_t(y) * w + x] = 1.0f / (kColourSigma * std::sqrt(var / vw) + 1e-6f);
            }
    };
    forRows(h, sigma);
}

// One wavelet pass at spacing 2^pass from colour set src into the other set.
void waveletPass(const Settings& s, Planes planes, const Discs& discs, int src, int pass, uint32_t w,
                 uint32_t h) {
    const int64_t step = int64_t(1) << pass;
    const int sR = src ? kR1 : kR0, dR = src ? kR0 : kR1;
    const float* cr = planes[sR];
    const float* cg = planes[sR + 1];
    const float* cb = planes[sR + 2];
    const float* cv = planes[sR + 3];
    float* dr = planes[dR];
    float* dg = planes[dR + 1];
    float* db = planes[dR + 2];
    float* dv = planes[dR + 3];
    float* sw = planes[kWeight];
    float* scale = planes[kScale];
    const float* lum = planes[kLum];
    luminanceOf(planes, src, w, h);
    noiseScale(cv, scale, w, h);
    auto filter = [&](uint32_t y0, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y) {
            const size_t row = size_t(y) * w;
            const Rows p = rowsAt(planes, row);
            const float* lp = lum + row;
            const float* sp = scale + row;
            const float* ap = planes[kAlbedoScale] + row;
            float* r = dr + row;
            float* g = dg + row;
            float* b = db + row;
            float* v = dv + row;
            float* ws = sw + row;
            for (size_t x = 0; x < w; ++x) {
                // The centre: weight 1 for the guides and the colour.
                const float k = kKernel[0] * kKernel[0];
                r[x] = k * cr[row + x];
                g[x] = k * cg[row + x];
                b[x] = k * cb[row + x];
                v[x] = k * k * cv[row + x];
                ws[x] = k;
            }
            for (int dy = -2; dy <= 2; ++dy) {
                const int64_t qy = int64_t(y) + dy * step;
                if (qy < 0 || qy >= int64_t(h)) continue;
                const size_t qrow = size_t(qy) * w;
                const Rows q = rowsAt(planes, qrow);
                const float* lq = lum + qrow;
                const Source source{cr + qrow, cg + qrow, cb + qrow, cv + qrow, lq};
                const Accumulators acc{r, g, b, v, ws};
                for (int dx = -2; dx <= 2; ++dx) {
                    if (dx == 0 && dy == 0) continue;
                    const int64_t off = dx * step;
                    const int64_t x0 = std::max<int64_t>(0, -off),
                                  x1 = std::min<int64_t>(w, int64_t(w) - off);
                    const float k = kKernel[std::abs(dx)] * kKernel[std::abs(dy)];
                    // Loose over the span where this pixel or its neighbour is a disc's, plain
                    // (the same weights for whole pixels, and faster) on either side.
                    int64_t a = x1, b = x1;
                    if (discs.any) {
                        const int64_t pf = discs.first(y), pe = discs.end(y);
                        const int64_t qf = discs.first(qy) - off, qe = discs.end(qy) - off;
                        a = std::max(x0, std::min(pe > pf ? pf : x1, qe > qf ? qf : x1));
                        b = std::min(x1, std::max(pe > pf ? pe : x0, qe > qf ? qe : x0));
                        if (b <= a) a = b = x1;
                    }
                    auto tap = [&](auto plain, auto loose) {
                        plain(p, q, lp, sp, ap, source, off, x0, a, k, acc);
                        loose(p, q, lp, sp, ap, source, off, a, b, k, acc);
                        plain(p, q, lp, sp, ap, source, off, b, x1, k, acc);
                    };
                    if (s.cleanAux)
                        tap(waveletTap<kSquarings, false>, waveletTap<kSquarings, true>);
                    else
                        tap(waveletTap<kSquarings - 1, false>, waveletTap<kSquarings - 1, true>);
                }
            }
            for (size_t x = 0; x < w; ++x) {
                const float inv = 1.0f / ws[x];
                r[x] *= inv;
                g[x] *= inv;
                b[x] *= inv;
                v[x] *= inv * inv;
            }
        }
    };
    forRows(h, filter);
}

// The albedo multiplied back into colour set src, in place.
void remodulate(Planes planes, int src, bool hdr, uint32_t w, uint32_t h) {
    float* result[3] = {planes[src ? kR1 : kR0], planes[src ? kG1 : kG0], planes[src ? kB1 : kB0]};
    auto body = [&](uint32_t y0, uint32_t y1) {
        for (int k = 0; k < 3; ++k)
            for (size_t i = size_t(y0) * w; i < size_t(y1) * w; ++i) {
                float v = result[k][i] * (planes[kAx + k][i] + kAlbedoBias);
                if (!hdr) v = std::min(v, 1.0f);
                result[k][i] = v;
            }
    };
    forRows(h, body);
}

// The output from colour set src: enlarged when it is twice the size, blended with the
// previous output when there is one.
void writeOutput(const FilterInputs& in, const ImageView& out, Planes planes, int src, uint32_t w,
                 uint32_t h) {
    const float* result[3] = {planes[src ? kR1 : kR0], planes[src ? kG1 : kG0], planes[src ? kB1 : kB0]};
    const float* alpha = planes[kAlpha];
    const uint32_t scale = out.width == w ? 1 : 2;
    const bool temporal = in.previous.data != nullptr;
    const bool flow = temporal && in.flow.data != nullptr;
    auto at = [&](int k, uint32_t x, uint32_t y) { return result[k][size_t(y) * w + x]; };
    auto sample = [&](float fx, float fy, float* c) {
        fx = std::clamp(fx, 0.0f, float(w - 1));
        fy = std::clamp(fy, 0.0f, float(h - 1));
        const uint32_t x0 = uint32_t(fx), y0 = uint32_t(fy);
        const uint32_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
        const float tx = fx - float(x0), ty = fy - float(y0);
        for (int k = 0; k < 3; ++k)
            c[k] = (at(k, x0, y0) * (1 - tx) + at(k, x1, y0) * tx) * (1 - ty) +
                   (at(k, x0, y1) * (1 - tx) + at(k, x1, y1) * tx) * ty;
    };
    auto write = [&](uint32_t y0, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = 0; x < out.width; ++x) {
                float c[4];
                const uint32_t sx = x / scale, sy = y / scale;
                if (scale == 1)
                    for (int k = 0; k < 3; ++k) c[k] = at(k, x, y);
                else
                    sample((float(x) + 0.5f) * 0.5f - 0.5f, (float(y) + 0.5f) * 0.5f - 0.5f, c);
                c[3] = alpha[size_t(sy) * w + sx];
                if (temporal) {
                    float motion[2] = {0, 0};
                    if (flow) readPixel(in.flow, sx, sy, motion);
                    const float px = float(x) + 0.5f - finiteOrZero(motion[0]) * float(scale);
                    const float py = float(y) + 0.5f - finiteOrZero(motion[1]) * float(scale);
                    if (px >= 0 && py >= 0 && px < float(out.width) && py < float(out.height)) {
                        // The previous output at its position, within the range of the present
                        // neighbourhood, so that what moved in or out does not linger.
                        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx) {
                                const uint32_t qx = uint32_t(std::clamp<int64_t>(int64_t(sx) + dx, 0, w - 1));
                                const uint32_t qy = uint32_t(std::clamp<int64_t>(int64_t(sy) + dy, 0, h - 1));
                                for (int k = 0; k < 3; ++k) {
                                    lo[k] = std::min(lo[k], at(k, qx, qy));
                                    hi[k] = std::max(hi[k], at(k, qx, qy));
                                }
                            }
                        float prev[4] = {0, 0, 0, 0};
                        readPixel(in.previous, std::min(uint32_t(px), out.width - 1),
                                  std::min(uint32_t(py), out.height - 1), prev);
                        for (int k = 0; k < 3; ++k) {
                            const float pv = std::clamp(finiteOrZero(prev[k]), lo[k], hi[k]);
                            c[k] = c[k] * (1.0f - kHistoryWeight) + pv * kHistoryWeight;
                        }
                    }
                }
                writePixel(out, x, y, c);
            }
    };
    forRows(out.height, write);
}

}  // namespace

size_t DenoiseFilter::workingBytes(uint32_t width, uint32_t height) {
    return (size_t(width) * height * kPlaneCount + Discs::floats(height)) * sizeof(float);
}

bool DenoiseFilter::run(const FilterInputs& in, const ImageView& out, const FilterSettings& settings) {
    if (!check(in, out, nullptr)) return false;
    m_planes.resize(workingBytes(in.colour.width, in.colour.height) / sizeof(float));
    return run(in, out, settings, m_planes.data());
}

bool DenoiseFilter::run(const FilterInputs& in, const ImageView& out, const FilterSettings& settings,
                        float* working) {
    if (!working || !check(in, out, nullptr)) return false;
    const uint32_t w = in.colour.width, h = in.colour.height;
    const size_t n = size_t(w) * h;
    float* planes[kPlaneCount];
    for (int k = 0; k < kPlaneCount; ++k) planes[k] = working + n * size_t(k);

    Settings s;
    s.albedoScale = 1.0f / (settings.cleanAux ? kAlbedoSigma : 2.0f * kAlbedoSigma);
    s.cleanAux = settings.cleanAux;
    s.surfaces = in.normal.data != nullptr;
    s.passes = settings.highQuality ? 5 : 4;

    Discs discs(working + n * size_t(kPlaneCount), h);
    loadPlanes(in, settings.hdr, planes, discs, w, h);
    findDiscs(planes, discs, w, h);
    luminanceOf(planes, 0, w, h);
    estimateNoise(s, planes, discs, w, h);
    // Spacing 1, 2, 4, 8 (and 16), ping-ponging between the two colour sets.
    int src = 0;
    for (int pass = 0; pass < s.passes; ++pass) {
        if (discs.any && pass >= 2) trimDiscs(planes, discs, float(1 << (pass - 1)), w, h);
        waveletPass(s, planes, discs, src, pass, w, h);
        src = 1 - src;
    }
    remodulate(planes, src, settings.hdr, w, h);
    writeOutput(in, out, planes, src, w, h);
    return true;
}

}  // namespace kxoidn
