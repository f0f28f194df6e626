#include "sdkutils/texbuf/texture_lookup.h"

#include <strings.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "platform/os/text_escape.h"

namespace TsUtils {

namespace {

bool finite(float x) { return std::isfinite(x); }

AColor scaled(const AColor& c, float w) { return {c.r * w, c.g * w, c.b * w, c.a * w}; }
void addScaled(AColor& sum, const AColor& c, float w) {
    sum.r += w * c.r;
    sum.g += w * c.g;
    sum.b += w * c.b;
    sum.a += w * c.a;
}

}  // namespace

// ---- Coordinates ---------------------------------------------------------------------------

int32_t mapCropWindowUV(const PixelWindow& display, const PixelWindow& data, int32_t cropActive,
                        const float uv[2], double* u, double* v, int32_t wrapMode) {
    if (!cropActive) {
        double x = uv[0], y = 1.0f - uv[1];
        if (wrapMode) {
            x -= std::floor(x);
            y -= std::floor(y);
            *u = x;
            *v = y;
            return 1;
        }
        *u = x;
        *v = y;
        return x >= 0.0 && x <= 1.0 && y >= 0.0 && y <= 1.0;
    }
    double a = double(uv[0] * float(display.width)), b = double((1.0f - uv[1]) * float(display.height));
    if (wrapMode) {
        a = std::fmod(a, double(display.width));
        if (a < 0.0) a += display.width;
        b = std::fmod(b, double(display.height));
        if (b < 0.0) b += display.height;
    }
    const double x = (double(display.x - data.x) + a) / double(data.width);
    const double y = (double(display.y - data.y) + b) / double(data.height);
    *u = x;
    *v = y;
    if (wrapMode) return x >= 0.0 && x < 1.0 && y >= 0.0 && y < 1.0;
    return x >= 0.0 && x <= 1.0 && y >= 0.0 && y <= 1.0;
}

int32_t mapCropWindowPixel(const PixelWindow& display, const PixelWindow& data, int32_t cropActive,
                           const float uv[2], double* x, double* y, int32_t wrapMode) {
    double a = double(float(display.width) * uv[0]), b = double((1.0f - uv[1]) * float(display.height));
    if (wrapMode) {
        a = std::fmod(a, double(display.width));
        if (!(a >= 0.0)) a += display.width;
        b = std::fmod(b, double(display.height));
        if (!(b >= 0.0)) b += display.height;
    }
    if (!cropActive) {
        *x = a;
        *y = b;
        return wrapMode ? 1 : a >= 0.0 && a < display.width && b >= 0.0 && b < display.height;
    }
    *x = double(display.x - data.x) + a;
    *y = double(display.y - data.y) + b;
    return *x >= 0.0 && *x < data.width && *y >= 0.0 && *y < data.height;
}

void splitTexelCoordinate(double x, int32_t* index, float* fraction) {
    constexpr double kBound = 1e9;
    if (!(x > -kBound && x < kBound)) {
        *index = x >= kBound ? int32_t(kBound) : x <= -kBound ? -int32_t(kBound) : 0;
        *fraction = 0.0f;
        return;
    }
    const double f = std::floor(x);
    *index = int32_t(f);
    *fraction = float(x - f);
}

void axisIndices(int32_t start, int32_t size, int32_t count, bool wrap, int32_t* out) {
    int32_t pad = 0;
    if (wrap) {
        start %= size;
        if (start < 0) start += size;
    } else if (start < 0) {
        pad = -start;
        start = 0;
    } else if (start >= size) {
        start = size - 1;
    }
    out[0] = start;
    for (int32_t i = 1; i < count; ++i) {
        if (pad > 0) {
            out[i] = out[i - 1];
            --pad;
            continue;
        }
        out[i] = out[i - 1] + 1;
        if (out[i] >= size) out[i] = wrap ? 0 : out[i - 1];
    }
}

int32_t getTexFilteringOverride(int32_t kind) {
    // Racing first calls read the same variable and store the same values; envRead goes last.
    static std::atomic<int32_t> envRead{0}, overrideKind{0}, active{0};
    if (!envRead.load(std::memory_order_acquire)) {
        if (const char* value = std::getenv("ZELK_TEX_FILTERING")) {
            overrideKind.store(kxos::asciiCaseCompare(value, "1") == 0   ? 1
                               : kxos::asciiCaseCompare(value, "2") == 0 ? 2
                                                                         : 0,
                               std::memory_order_relaxed);
            active.store(1, std::memory_order_relaxed);
        }
        envRead.store(1, std::memory_order_release);
    }
    return active.load(std::memory_order_relaxed) ? overrideKind.load(std::memory_order_relaxed) : kind;
}

// ---- One level -------------------------------------------------------------------------------

AColor interpolateTexels(int32_t kind, const AColor* t, float fx, float fy) {
    if (kind == 1) {
        // Keys' cubic convolution: K1 on [0, 1], K2 on [1, 2], both axes at once.
        const float d[4] = {fx, 1.0f - fx, fy, 1.0f - fy};
        float k1[4], k2[4];
        for (int i = 0; i < 4; ++i) {
            const float a = d[i], b = d[i] + 1.0f;
            k1[i] = (1.5f * a - 2.5f) * a * a + 1.0f;
            k2[i] = ((-0.5f * b + 2.5f) * b - 4.0f) * b + 2.0f;
        }
        const float wc[4] = {k2[0], k1[0], k1[1], k2[1]}, wr[4] = {k2[2], k1[2], k1[3], k2[3]};
        AColor sum = kZeroColor;
        for (int r = 0; r < 4; ++r) {
            AColor row = kZeroColor;
            for (int c = 0; c < 4; ++c) addScaled(row, t[r * 4 + c], wc[c]);
            addScaled(sum, row, wr[r]);
        }
        return sum;
    }
    if (kind == 2) {
        // The quadratic B-spline in Horner form: 0.5 (1 - s)^2, 0.5 + s (1 - s), 0.5 s^2.
        auto spline = [](const AColor& a, const AColor& b, const AColor& c, float s) {
            auto one = [s](float p, float q, float r) {
                return 0.5f * (p + q) + s * ((q - p) + s * (0.5f * (p + r) - q));
            };
            return AColor{one(a.r, b.r, c.r), one(a.g, b.g, c.g), one(a.b, b.b, c.b), one(a.a, b.a, c.a)};
        };
        const float ax = fx + 0.5f, ay = fy + 0.5f;
        const float sx = ax - std::floor(ax), sy = ay - std::floor(ay);
        AColor rows[3];
        for (int r = 0; r < 3; ++r) rows[r] = spline(t[r * 3], t[r * 3 + 1], t[r * 3 + 2], sx);
        return spline(rows[0], rows[1], rows[2], sy);
    }
    AColor sum = scaled(t[0], (1.0f - fx) * (1.0f - fy));
    addScaled(sum, t[1], fx * (1.0f - fy));
    addScaled(sum, t[2], (1.0f - fx) * fy);
    addScaled(sum, t[3], fx * fy);
    return sum;
}

// ---- The elliptical filter -----------------------------------------------------------------

int32_t ewaSelectLevel(const float*, const float dA[2], const float dB[2], EwaFootprint& fp) {
    MipMapBmpFloatBuf* b = fp.buffer;
    const float w = float(b->getWidth()), h = float(b->getHeight());
    const float ux = w * dA[0], vx = h * dA[1], uy = w * dB[0], vy = h * dB[1];
    const float A = vx * vx + vy * vy, C = ux * ux + uy * uy, B = -2.0f * (ux * vx + uy * vy);
    if (!finite(A * C - B * B / 4.0f)) return 0;
    const float root = std::sqrt((C - A) * (C - A) + B * B);
    const float major = std::sqrt((A + C + root) / 2.0f);
    float minor = std::sqrt((A + C - root) / 2.0f);
    if (!finite(major) || !finite(minor)) return 0;
    if (minor < 0.01f) minor = 0.01f;
    const float axis = major / minor > fp.maxAnisotropy ? major / fp.maxAnisotropy : minor;
    float lod = std::log(axis) * 1.4426950f;
    const float last = float(b->getNumLevels() - 1);
    if (lod > last)
        lod = last;
    else if (!(lod >= 0.0f))
        lod = 0.0f;
    fp.lod = lod;
    return 1;
}

int32_t ewaSetupLevel(const float uv[2], const float dA[2], const float dB[2], EwaFootprint& fp) {
    MipMapBmpFloatBuf* b = fp.buffer;
    const int32_t w = b->getLevelWidths()[fp.level], h = b->getLevelHeights()[fp.level];
    if ((w < h ? w : h) <= 2) return 0;
    const float s = fp.blur, R = fp.radius;
    const float ux = float(w) * dA[0] * s, vx = float(h) * dA[1] * s;
    const float uy = float(w) * dB[0] * s, vy = float(h) * dB[1] * s;
    const float cu = float(w) * uv[0] - 0.5f, cv = float(h) * uv[1] - 0.5f;
    const float A = vx * vx + vy * vy + 1.0f, C = ux * ux + uy * uy + 1.0f, B = -2.0f * (vx * ux + vy * uy);
    const float F = A * C - B * B / 4.0f;
    const float ru = std::sqrt(C) * R, rv = std::sqrt(A) * R;
    // The box is clamped far out only to keep the conversions defined for absurd footprints.
    auto toIndex = [](float x) { return int32_t(x > 1e9f ? 1e9f : x < -1e9f ? -1e9f : x == x ? x : 0.0f); };
    fp.uMin = toIndex(std::floor(cu - ru));
    fp.uMax = toIndex(std::ceil(cu + ru));
    fp.vMin = toIndex(std::floor(cv - rv));
    fp.vMax = toIndex(std::ceil(cv + rv));
    const float k = float(kGaussTableSize) / (R * R * F);
    fp.coefUU = k * A;
    fp.coefUV = k * B;
    fp.coefVV = k * C;
    fp.cutoff = k * F;
    fp.uStart = wrapOrClamp(fp.uMin, w, true);
    fp.vStart = wrapOrClamp(fp.vMin, h, true);
    fp.levelWidth = w;
    fp.levelHeight = h;
    fp.centreU = cu;
    fp.centreV = cv;
    return 1;
}

// ---- Filters over the buffer interface ---------------------------------------------------------

AColor& getCoarsestColor(AColor& out, MipMapBmpFloatBuf& buffer) {
    return buffer.getLevelTexel(out, 0, 0, buffer.getNumLevels() - 1);
}

bool measureFootprint(float W, float H, const float dA[2], const float dB[2], float blur,
                      FootprintEllipse* e) {
    const float Au = W * dA[0] * blur, Av = H * dA[1] * blur;
    const float Bu = W * dB[0] * blur, Bv = H * dB[1] * blur;
    const float A = Av * Av + Bv * Bv, B = -2.0f * Au * Av - 2.0f * Bu * Bv, C = Au * Au + Bu * Bu;
    e->A = A;
    const float F = A * C - 0.25f * B * B;
    if (!finite(F)) return false;
    const float s = (A + C) / F, root = std::sqrt(((A - C) / F) * ((A - C) / F) + (B / F) * (B / F));
    e->a = (A - C) / F;
    e->b = B / F;
    // A zero area makes s - root NaN: such a footprint always fails here.
    e->major = std::sqrt(2.0f / (s - root));
    e->minor = std::sqrt(2.0f / (s + root));
    return finite(e->major) && finite(e->minor);
}

AColor& sampleAlongMajorAxis(AColor& out, MipMapBmpFloatBuf& buffer, const float uv[2], const float dA[2],
                             const float dB[2], const MipFilterParams& params, int32_t wrapMode) {
    const float W = float(buffer.getWidth()), H = float(buffer.getHeight());
    FootprintEllipse e;
    if (!measureFootprint(W, H, dA, dB, params.blur, &e)) return getCoarsestColor(out, buffer);
    float major = e.major, minor = e.minor;
    const float phi = 0.5f * std::atan2(e.b, e.a) + 1.5707964f;
    if (!(major > 1.0f)) major = 1.0f;
    if (!(minor > 1.0f)) minor = 1.0f;
    const float k = params.maxAnisotropy;
    if (major / minor > k) {
        major = std::sqrt(minor * k * major);
        minor = major / k;
    }
    const float L = std::log(minor) * 1.442695f;
    if (L >= float(buffer.getNumLevels())) return getCoarsestColor(out, buffer);
    const int32_t n = int32_t(std::floor(2.0f * major / minor - 0.5f));
    if (n <= 1) {
        const float widths[2] = {std::fabs(dA[0]) + std::fabs(dB[0]), std::fabs(dA[1]) + std::fabs(dB[1])};
        return buffer.getTrilinearColor(out, uv, widths, wrapMode);
    }
    const float t = 2.0f * (major - minor) / float(n - 1);
    const int32_t i0 = int32_t(std::floor(L));
    const float f = L - float(i0);
    const float su = t * std::cos(phi) / W, sv = t * std::sin(phi) / H;
    AColor sum = kZeroColor;
    float weights = 0.0f;
    for (int32_t j = 0; j <= n; j += 2) {
        const float half = float(j / 2);
        const float w = std::exp(-params.sharpness * (float(j) * float(j) / 4.0f) * t * t / (major * major));
        for (int side = 0; side < (j ? 2 : 1); ++side) {
            const float sign = side ? -1.0f : 1.0f;
            const float point[2] = {uv[0] + sign * half * su, uv[1] + sign * half * sv};
            AColor c0, c1;
            buffer.sampleLevel(c0, point, i0, wrapMode);
            buffer.sampleLevel(c1, point, i0 + 1, wrapMode);
            addScaled(sum,
                      {c0.r + f * (c1.r - c0.r), c0.g + f * (c1.g - c0.g), c0.b + f * (c1.b - c0.b),
                       c0.a + f * (c1.a - c0.a)},
                      w);
            weights += w;
        }
    }
    return out = scaled(sum, 1.0f / weights);
}

}  // namespace TsUtils
