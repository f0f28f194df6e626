// The full-screen vertex kernel, the resolve of one colour image per frame, the three
// motion-blur passes and temporal anti-aliasing.
#include <algorithm>
#include <cmath>

#include "Data/post_process_common.h"
#include "Data/post_process_kernels.h"
#include "Data/records/post_process.h"
#include "platform/softgpu/texture_filter.h"

namespace nebx::kernels {

using namespace post;
using softgpu::Bindings;
using softgpu::PixelQuad;

namespace {

void fullScreen(const softgpu::VertexContext&, const softgpu::VertexInput& in, softgpu::VertexOutput& out) {
    out.position = {in.element[0].x, in.element[0].y, in.element[0].z, 1.0f};
    out.varying[0] = {in.element[1].x, in.element[1].y, 0.0f, 0.0f};
}

// ---- Resolve

// The blend of a noisy colour n towards a reference r: the amount, lowered where the two
// differ much (so that outliers do not flash in).
float blendFactor(const float4& n, const float4& r, float amount) {
    const float q =
        ((n.x + 0.1f) / (r.x + 0.1f) + (n.y + 0.1f) / (r.y + 0.1f) + (n.z + 0.1f) / (r.z + 0.1f)) / 3.0f;
    if (q < 0.7f) return amount * q;
    if (q > 1.4f) return amount / q;
    return amount;
}

struct ResolveView {
    explicit ResolveView(const Bindings& b)
        : tex(b.texture2D(0)),
          texChecker(b.texture2D(1)),
          texAlbedo(b.structured<Half4>(2)),
          texAdditional(b.structured<float4>(3)),
          texCurrColor(b.structured<Half4>(4)),
          texBlend(b.texture2D(5)),
          texAiDenoiser(b.structured<Half4>(6)),
          texSvgfID(b.structured<uint32_t>(7)),
          c(b.rootConstants<ResolveConstants>(0)) {}

    float4 checkerColour(int32_t x, int32_t y, uint32_t kind) const {
        const int32_t w = int32_t(c.renderWidth), h = int32_t(c.renderHeight), hw = w / 2, x2 = x / 2;
        float4 sum = texChecker.load(x2 + hw, y) * 0.5f;
        float weights = 0.5f;
        const int32_t s = (x & 1) ? 1 : -1;
        const int32_t taps[4][2] = {{0, 1}, {0, -1}, {0, 0}, {s, 0}};
        const int32_t base = kind == 1 ? hw : 0, lo = kind == 1 ? hw : 0, hi = kind == 1 ? w : hw;
        for (const auto& t : taps) {
            const int32_t cx = x2 + base + t[0], cy = y + t[1];
            if (cx < lo || cx >= hi || cy < 0 || cy >= h) continue;
            sum += texChecker.load(cx, cy) * 0.125f;
            weights += 0.125f;
        }
        return sum * (1.0f / weights);
    }

    float4 pixel(float u, float v) const {
        const int32_t x = pixelOf(u, c.renderWidth), y = pixelOf(v, c.renderHeight);
        const uint32_t i = uint32_t(y) * c.renderWidth + uint32_t(x);
        const float amount = c.rawBlendAmount;
        if (amount >= 1.0f) return texCurrColor[i].get();
        if (c.usingAiDenoiser) {
            const uint32_t wb = texBlend.width(), hb = texBlend.height();
            float4 d = texAiDenoiser[uint32_t(pixelOf(v, hb)) * wb + uint32_t(pixelOf(u, wb))].get();
            for (int k = 0; k < 4; ++k) d[k] = std::min(d[k], kLargestHalf);
            if (amount <= 0.000001f) return d;
            const float4 n = texCurrColor[i].get();
            return d + (n - d) * blendFactor(n, d, amount);
        }
        if (amount > 0.00001f) {
            const float4 n =
                mul(texCurrColor[i].get(), texAlbedo[i].get()) + texAdditional[i] * c.preExposure;
            const float4 h = texBlend.load(x, y);
            return rgb(h + (n - h) * blendFactor(n, h, amount), 1.0f);
        }
        const uint32_t kind = texSvgfID[i] >> 24;
        float4 colour;
        if (kind == 0)
            colour = tex.load(x, y);
        else if (kind <= 2)
            colour = checkerColour(x, y, kind);
        return rgb(colour, float(kind));
    }

    void shade(PixelQuad& q) const {
        for (int l = 0; l < 4; ++l) q.target[0][l] = pixel(laneU(q, l), laneV(q, l));
    }

    softgpu::Texture2D tex, texChecker;
    HalfBuffer texAlbedo;
    FloatBuffer texAdditional;
    HalfBuffer texCurrColor;
    softgpu::Texture2D texBlend;
    HalfBuffer texAiDenoiser;
    WordBuffer texSvgfID;
    ResolveConstants c;
};

// ---- Motion blur

struct MotionBlurTileView {
    explicit MotionBlurTileView(const Bindings& b)
        : velocity(b.structured<Float2>(0)),
          checkerVelocity(b.structured<Float2>(1)),
          c(b.rootConstants<MotionBlurTileConstants>(0)) {}

    float4 pixel(float u, float v) const {
        if (c.tileSize == 0) return {};
        const uint32_t x = uint32_t(pixelOf(u, c.width)), y = uint32_t(pixelOf(v, c.height));
        const uint32_t tx = x / c.tileSize, ty = y / c.tileSize;
        Float2 best;
        float bestLength = 0.0f;
        for (uint32_t b = 0; b < c.tileSize; ++b) {
            const uint32_t py = c.tileSize * ty + b;
            for (uint32_t a = 0; a < c.tileSize; ++a) {
                const uint32_t px = c.tileSize * tx + a;
                const uint32_t k = c.upscaled2x ? (py / 2) * (c.width / 2) + px / 2 : py * c.width + px;
                Float2 m;
                if (c.checkerOn) {
                    // The checker layer's motion counts its half-width columns.
                    m = checkerVelocity[k + px / 2 - px + c.width / 2];
                    if (m == Float2{})
                        m = velocity[k];
                    else
                        m.x *= 2.0f;
                } else {
                    m = velocity[k];
                    if (c.upscaled2x) m = {m.x * 2.0f, m.y * 2.0f};
                }
                const float l = dot(m, m);
                if (l > bestLength) {
                    best = m;
                    bestLength = l;
                }
            }
        }
        return {best.x, best.y, 0.0f, 0.0f};
    }
    void shade(PixelQuad& q) const {
        for (int l = 0; l < 4; ++l) q.target[0][l] = pixel(laneU(q, l), laneV(q, l));
    }

    MotionBuffer velocity, checkerVelocity;
    MotionBlurTileConstants c;
};

struct MotionBlurNeighbourView {
    explicit MotionBlurNeighbourView(const Bindings& b) : tileMax(b.texture2D(0)) {}

    float4 pixel(float u, float v) const {
        const int32_t tx = pixelOf(u, tileMax.width()), ty = pixelOf(v, tileMax.height());
        float bx = 0.0f, by = 0.0f, best = 0.0f;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const float4 m = tileMax.load(tx + dx, ty + dy);
                const float l = m.x * m.x + m.y * m.y;
                if (dx != 0 && dy != 0) {
                    // A diagonal tile counts only when it moves towards the centre.
                    const float cosine = (m.x * float(-dx) + m.y * float(-dy)) / (std::sqrt(l) * 1.41421356f);
                    if (!(cosine >= 0.70710677f)) continue;
                }
                if (l > best) {
                    best = l;
                    bx = m.x;
                    by = m.y;
                }
            }
        return {bx, by, 0.0f, 0.0f};
    }
    void shade(PixelQuad& q) const {
        for (int l = 0; l < 4; ++l) q.target[0][l] = pixel(laneU(q, l), laneV(q, l));
    }

    softgpu::Texture2D tileMax;
};

struct MotionBlurGatherView {
    explicit MotionBlurGatherView(const Bindings& b)
        : velocity(b.structured<Float2>(0)),
          checkerVelocity(b.structured<Float2>(1)),
          neighborMax(b.texture2D(2)),
          color(b.texture2D(3)),
          nrmDepth(b.structured<Half4>(4)),
          gSampler(b.sampler(0)),
          colorRead(color, gSampler, 0.0f),
          c(b.rootConstants<MotionBlurGatherConstants>(0)) {}

    using Vec = kxmath::float2;

    // Half the motion over the exposure, at most the tile reach long.
    Vec halfMotion(float mx, float my, float f) const {
        const float x = f * mx, y = f * my;
        const float l = std::max(0.5f, length(x, y));
        const float s = 0.5f * std::min(l, 2.0f * float(c.tileSize)) / l;
        return {x * s, y * s};
    }
    uint32_t indexOf(int32_t a, int32_t b, uint32_t w) const {
        return c.upscaled2x ? uint32_t(b / 2) * (w / 2) + uint32_t(a / 2) : uint32_t(b) * w + uint32_t(a);
    }
    Float2 motionAt(int32_t a, int32_t b, uint32_t w) const {
        const uint32_t k = indexOf(a, b, w);
        if (c.checkerOn) {
            // The checker layer's motion counts its half-width columns, as for the TAA.
            const Float2 m = checkerVelocity[k + w / 2 - uint32_t(a) + uint32_t(a / 2)];
            if (m != Float2{}) return {m.x * 2.0f, m.y};
        }
        return velocity[k];
    }
    // No surface (depth 0, the background) lies behind everything.
    float depthAt(int32_t a, int32_t b, uint32_t w) const {
        const float z = nrmDepth[indexOf(a, b, w)].get().w;
        return z > 0.0f ? z : 65504.0f;
    }

    float4 pixel(float u, float v) const {
        const uint32_t w = color.width(), h = color.height();
        const int32_t n = 2 * int32_t(c.tileSize);
        const float px = float(w) * u, py = float(h) * v;
        const int32_t x = int32_t(px), y = int32_t(py);
        const float s = c.frameRate * c.exposureTime;
        const float j1 = frac(52.982918f * frac(0.06711056f * px + 0.00583715f * py));
        const float j2 = frac(52.982918f * frac(0.06711056f * (px + 32.665f) + 0.00583715f * (py + 11.815f)));
        const float4 C = colorRead.sample(u, v);
        if (c.tileSize == 0) return C;

        // The tile, jittered along its longer axis to hide the tile edges.
        const int32_t half = int32_t(c.tileSize) / 2;
        const float ox = float(x % int32_t(c.tileSize) - half) / float(half);
        const float oy = float(y % int32_t(c.tileSize) - half) / float(half);
        int32_t tx = x / int32_t(c.tileSize), ty = y / int32_t(c.tileSize);
        if (std::fabs(ox) > std::fabs(oy))
            tx += int32_t(0.1f * j1 * float(half) * ox);
        else
            ty += int32_t(0.1f * j1 * float(half) * oy);

        // Nothing moves far enough here.
        const float4 nm = neighborMax.load(tx, ty);
        const Vec vn = halfMotion(nm.x, nm.y, s);
        if (vn.x * vn.x + vn.y * vn.y <= 0.50001f) return C;

        // Directions of the neighbourhood and of the centre.
        const float ln = length(vn);
        const Vec dn{vn.x / ln, vn.y / ln};
        const float fc = s * (c.upscaled2x ? 2.0f : 1.0f);
        const Float2 mc = motionAt(x, y, w);
        const Vec vc = halfMotion(mc.x, mc.y, fc);
        const float rc = std::max(0.1f, length(vc));
        Vec wp{-dn.y, dn.x};
        if (wp.x * vc.x + wp.y * vc.y < 0.0f) wp = {-wp.x, -wp.y};
        Vec wc{wp.x + (vc.x / rc - wp.x) * (rc - 0.5f) / 1.5f,
               wp.y + (vc.y / rc - wp.y) * (rc - 0.5f) / 1.5f};
        const float lc = length(wc);
        if (lc > 0.0f) wc = {wc.x / lc, wc.y / lc};

        // The centre sample.
        float weightSum = float(n) / (40.0f * rc);
        float4 colourSum = C * weightSum;
        const float zc = depthAt(x, y, w);
        const float j = 1.9f * j2;
        const float ws = std::max(0.0f, wc.x * dn.x + wc.y * dn.y);

        // Samples along both directions, in turn.
        for (int32_t i = 0; i < n; ++i) {
            const float t = 2.0f * (float(i) + j + 0.05f) / float(n + 1) - 1.0f;
            const Vec d = (i & 1) ? vc : vn;
            const float T = std::fabs(t * ln);
            const int32_t sx = int32_t(float(x) + t * d.x), sy = int32_t(float(y) + t * d.y);
            if (sx < 0 || sy < 0 || sx >= int32_t(w) || sy >= int32_t(h)) continue;
            const Float2 ms = motionAt(sx, sy, w);
            const Vec vs = halfMotion(ms.x, ms.y, fc);
            const float rs = std::max(0.1f, length(vs));
            const float4 cs = color.load(sx, sy);
            const float zs = depthAt(sx, sy, w);
            const float denominator = std::max(0.000001f, std::min(zc, zs));
            const float f = saturate(1.0f - (zs - zc) / denominator);
            const float b = saturate(1.0f - (zc - zs) / denominator);
            const float wS = std::max(0.0f, (vs.x / rs) * d.x + (vs.y / rs) * d.y);
            float weight = f * wS * saturate(1.0f - T / rs) + b * ws * saturate(1.0f - T / rc);
            const float m = std::min(rs, rc);
            const float e = saturate((T - 0.95f * m) / (0.09999996f * m));
            weight += 2.0f * std::max(ws, wS) * saturate(1.0f - e * e * (3.0f - 2.0f * e));
            weightSum += weight;
            colourSum += cs * weight;
        }
        // The weighted mean, keeping the pixel's alpha.
        return rgb(colourSum * (1.0f / weightSum), C.w);
    }
    void shade(PixelQuad& q) const {
        for (int l = 0; l < 4; ++l) q.target[0][l] = pixel(laneU(q, l), laneV(q, l));
    }

    MotionBuffer velocity, checkerVelocity;
    softgpu::Texture2D neighborMax, color;
    HalfBuffer nrmDepth;
    softgpu::Sampler gSampler;
    softgpu::FixedLevelSampler colorRead;
    MotionBlurGatherConstants c;
};

// ---- Temporal anti-aliasing

float4 toLumaChroma(const float4& c) {
    return {0.25f * c.x + 0.5f * c.y + 0.25f * c.z, 0.5f * c.x - 0.5f * c.z,
            -0.25f * c.x + 0.5f * c.y - 0.25f * c.z, c.w};
}
float4 fromLumaChroma(const float4& c) { return {c.x - c.z + c.y, c.x + c.z, c.x - c.z - c.y, c.w}; }

struct TaaView {
    explicit TaaView(const Bindings& b)
        : colorTex(b.texture2D(0)),
          prevTex(b.texture2D(1)),
          velocity(b.structured<Float2>(2)),
          checkerVelocity(b.structured<Float2>(3)),
          samplerBL(b.sampler(1)),
          prevRead(prevTex, samplerBL, 0.0f),
          c(b.rootConstants<TaaConstants>(0)) {}

    Float2 motionAt(int32_t a, int32_t b, uint32_t w) const {
        // The checkerboard's column is half the pixel's, rounded down also left of the image
        // (-1 gives -1: a float's conversion of it to unsigned is undefined).
        const Float2 m = checkerVelocity[uint32_t(b) * w + w / 2 + uint32_t(a >> 1)];
        if (m != Float2{}) return {m.x * 2.0f, m.y};
        return velocity[uint32_t(b) * w + uint32_t(a)];
    }

    float4 pixel(float u, float v) const {
        const uint32_t w = colorTex.width();
        return pixelWith(
            u, v, [this](int32_t x, int32_t y) { return toLumaChroma(colorTex.load(x, y)); },
            [this, w](int32_t x, int32_t y) { return motionAt(x, y, w); });
    }
    // pixel() with the neighbourhood's texels in luma and chroma from lumaChromaAt(x, y), which
    // gives toLumaChroma(colorTex.load(x, y)), and the motions around it from motionAround(x, y),
    // which gives motionAt(x, y, width).
    template <class LumaChroma, class Motion>
    float4 pixelWith(float u, float v, const LumaChroma& lumaChromaAt, const Motion& motionAround) const {
        const uint32_t w = colorTex.width(), h = colorTex.height();
        const float px = float(w) * u, py = float(h) * v;
        const int32_t x = int32_t(px), y = int32_t(py);
        // The pixel and the box of its neighbourhood in luma and chroma.
        const float4 C = colorTex.load(x, y);
        const int32_t k = C.w > 0.001f ? 2 : 1;
        float4 mean, squares;
        for (int32_t dy = -k; dy <= k; ++dy)
            for (int32_t dx = -k; dx <= k; ++dx) {
                const float4 s = lumaChromaAt(x + dx, y + dy);
                mean += s;
                squares += mul(s, s);
            }
        const float count = float((2 * k + 1) * (2 * k + 1));
        mean = mean * (1.0f / count);
        squares = squares * (1.0f / count);
        float4 sigma;
        for (int i = 0; i < 3; ++i) sigma[i] = std::sqrt(std::max(0.0f, squares[i] - mean[i] * mean[i]));

        // The longest motion around the pixel.
        Float2 motion;
        if (c.reset) {
            const int32_t around[9][2] = {{0, 0}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1},
                                          {1, 0}, {0, -1},  {0, 1},  {-1, 0}};
            float best = -1.0f;
            for (const auto& o : around) {
                const Float2 m = motionAround(x + o[0], y + o[1]);
                const float l = m.x * m.x + m.y * m.y;
                if (l > best) {
                    best = l;
                    motion = m;
                }
            }
        }

        // The history, from nine bilinear taps of a bicubic filter.
        const float qx = px - motion.x, qy = py - motion.y;
        float pos[2][3], weight[2][3];
        const float q[2] = {qx, qy}, size[2] = {float(w), float(h)};
        for (int a = 0; a < 2; ++a) {
            const float centre = std::floor(q[a] - 0.5f) + 0.5f, f = q[a] - centre;
            const float f2 = f * f, f3 = f2 * f;
            const float w0 = -0.5f * f3 + f2 - 0.5f * f, w1 = 1.5f * f3 - 2.5f * f2 + 1.0f,
                        w3 = 0.5f * f3 - 0.5f * f2;
            const float w12 = 1.0f - w0 - w3, w2 = w12 - w1;
            pos[a][0] = (centre - 1.0f) / size[a];
            pos[a][1] = (centre + w2 / w12) / size[a];
            pos[a][2] = (centre + 2.0f) / size[a];
            weight[a][0] = w0;
            weight[a][1] = w12;
            weight[a][2] = w3;
        }
        float4 history, lowest{1e30f, 1e30f, 1e30f, 1e30f};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                const float4 s = prevRead.sample(pos[0][i], pos[1][j]);
                history += s * (weight[0][i] * weight[1][j]);
                for (int ch = 0; ch < 3; ++ch) lowest[ch] = std::min(lowest[ch], s[ch]);
            }
        for (int ch = 0; ch < 3; ++ch) history[ch] = std::max(history[ch], lowest[ch]);

        // The history clamped into the box, then blended towards the pixel by how far it lay outside.
        const float4 hl = toLumaChroma(history);
        const float d = std::min(std::fabs(mean.x + sigma.x - hl.x), std::fabs(mean.x - sigma.x - hl.x));
        const float alpha = saturate(0.5f * d / (2.0f * sigma.x + d));
        float4 clamped = hl;
        for (int i = 0; i < 3; ++i) clamped[i] = std::clamp(hl[i], mean[i] - sigma[i], mean[i] + sigma[i]);
        const float4 result = clamped + (toLumaChroma(C) - clamped) * alpha;
        // Back to colour, opaque.
        return rgb(fromLumaChroma(result), 1.0f);
    }
    void shade(PixelQuad& q) const {
        for (int l = 0; l < 4; ++l) q.target[0][l] = pixel(laneU(q, l), laneV(q, l));
    }

    // Runs of whole quads side by side share their neighbourhoods: each texel of the rows
    // around the run is loaded and turned into luma and chroma once instead of for each of
    // the 25 pixels whose box holds it, and each motion around them looked up once instead of
    // nine times. The same values as pixel(), which the quads outside runs take.
    static constexpr int32_t kBox = 2;
    void shadeBatch(PixelQuad* quads, uint32_t count) const {
        forEachRun(
            quads, count, colorTex.width(), colorTex.height(),
            [&](PixelQuad* first, uint32_t n, int32_t x0, int32_t y0) { shadeRun(first, n, x0, y0); },
            [&](PixelQuad& q) { shade(q); });
    }
    void shadeRun(PixelQuad* quads, uint32_t n, int32_t x0, int32_t y0) const {
        constexpr int32_t kColumns = kRunPixels + 2 * kBox, kRows = 2 + 2 * kBox;
        const int32_t columns = 2 * int32_t(n) + 2 * kBox, wx0 = x0 - kBox, wy0 = y0 - kBox;
        const int32_t w = int32_t(colorTex.width()), h = int32_t(colorTex.height());
        // What a load outside the texture gives, in luma and chroma.
        const float4 outside = toLumaChroma(float4{});
        float4 box[kRows][kColumns];
        for (int32_t r = 0; r < kRows; ++r) {
            const int32_t ty = wy0 + r;
            for (int32_t i = 0; i < columns; ++i) {
                const int32_t tx = wx0 + i;
                box[r][i] =
                    ty >= 0 && ty < h && tx >= 0 && tx < w ? toLumaChroma(colorTex.load(tx, ty)) : outside;
            }
        }
        const auto cached = [&](int32_t x, int32_t y) { return box[y - wy0][x - wx0]; };
        // The motions one pixel around the run, when a reset looks for the longest.
        Float2 motions[4][kRunPixels + 2];
        if (c.reset)
            for (int32_t r = 0; r < 4; ++r)
                for (int32_t i = 0; i < columns - 2; ++i)
                    motions[r][i] = motionAt(x0 - 1 + i, y0 - 1 + r, uint32_t(w));
        const auto motionAround = [&](int32_t x, int32_t y) { return motions[y - y0 + 1][x - x0 + 1]; };
        for (uint32_t i = 0; i < n; ++i)
            for (int l = 0; l < 4; ++l)
                quads[i].target[0][l] =
                    pixelWith(laneU(quads[i], l), laneV(quads[i], l), cached, motionAround);
    }

    softgpu::Texture2D colorTex, prevTex;
    MotionBuffer velocity, checkerVelocity;
    softgpu::Sampler samplerBL;
    softgpu::FixedLevelSampler prevRead;
    TaaConstants c;
};

void registerResolveKernels() {
    softgpu::registerVertexShader("VSMain_FullScreen", fullScreen, 1);
    softgpu::registerPixelShader("PSMain_Resolve", softgpu::quadKernel<ResolveView>);
    softgpu::registerPixelShader("PSMain_MotionBlurTile", softgpu::quadKernel<MotionBlurTileView>);
    softgpu::registerPixelShader("PSMain_MotionBlurNeighbour", softgpu::quadKernel<MotionBlurNeighbourView>);
    softgpu::registerPixelShader("PSMain_MotionBlurGather", softgpu::quadKernel<MotionBlurGatherView>);
    softgpu::registerPixelShader("PSMain_Taa", batchKernel<TaaView>);
    softgpu::registerPixelShader("PSMain_TaaQuads", softgpu::quadKernel<TaaView>);
}

}  // namespace

const softgpu::KernelBlob kFullScreenVS =
    softgpu::vertexShaderBlob("VSMain_FullScreen", registerResolveKernels);
const softgpu::KernelBlob kResolvePS = softgpu::pixelShaderBlob("PSMain_Resolve", registerResolveKernels);
const softgpu::KernelBlob kMotionBlurTilePS =
    softgpu::pixelShaderBlob("PSMain_MotionBlurTile", registerResolveKernels);
const softgpu::KernelBlob kMotionBlurNeighbourPS =
    softgpu::pixelShaderBlob("PSMain_MotionBlurNeighbour", registerResolveKernels);
const softgpu::KernelBlob kMotionBlurGatherPS =
    softgpu::pixelShaderBlob("PSMain_MotionBlurGather", registerResolveKernels);
const softgpu::KernelBlob kTaaPS = softgpu::pixelShaderBlob("PSMain_Taa", registerResolveKernels);
const softgpu::KernelBlob kTaaQuadsPS = softgpu::pixelShaderBlob("PSMain_TaaQuads", registerResolveKernels);

}  // namespace nebx::kernels
