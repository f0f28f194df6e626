// The composite (exposure, tone curve, colour corrections, look-up table, HDR output and
// the debug views of the intermediate buffers) and the final blit with the overlays.
#include <immintrin.h>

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

// A fast fit of the sRGB curve on [0, 1]: with s, q and e the square, fourth and eighth
// roots of the saturated channel c, 0.66200268 s + 0.68412209 q - 0.32358360 e - 0.02254115 c.
// The three channels at once (saturate's compares are max and min in this order, a NaN
// becoming 0), each operation as the one-channel formula has it. The fit dips to -0.037 for
// c below about 0.0008; it is held at 0 there, since a partial look-up table blends from it.
float4 displayEncode(const float4& c) {
    const __m128 x = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(&c.x), _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128 s = _mm_sqrt_ps(x), q = _mm_sqrt_ps(s), e = _mm_sqrt_ps(q);
    const __m128 r = _mm_sub_ps(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.66200268f), s),
                                                      _mm_mul_ps(_mm_set1_ps(0.68412209f), q)),
                                           _mm_mul_ps(_mm_set1_ps(0.32358360f), e)),
                                _mm_mul_ps(_mm_set1_ps(0.02254115f), x));
    float4 out;
    _mm_storeu_ps(&out.x, _mm_max_ps(r, _mm_setzero_ps()));
    out.w = c.w;
    return out;
}

float maxComponent(const float4& c) { return std::max({c.x, c.y, c.z}); }

// The brightest light the tone curves take, some 60 stops above white: they square their input,
// and light an exposure or a gamma took past the float range would come out as infinity over
// infinity, black instead of white.
constexpr float kBrightest = 1e18f;

// ---- Colour operations of the composite

void hueSaturationLightness(float4& c, const float (&hsl)[4], bool hdr) {
    float m = 1.0f;
    if (!hdr) {
        for (int i = 0; i < 3; ++i) c[i] = saturate(c[i]);
    } else {
        m = 1.0001f * maxComponent(c);
        if (m > 1.0f)
            for (int i = 0; i < 3; ++i) c[i] /= m;
        for (int i = 0; i < 3; ++i) c[i] += 0.0001f;
    }
    const float hi = maxComponent(c), lo = std::min({c.x, c.y, c.z});
    float l = (hi + lo) * 0.5f;
    float s = l > 0.0f && l < 1.0f ? (hi - lo) * 0.5f / std::min(l, 1.0f - l) : 0.0f;
    float h = 0.0f;
    if (hi != lo) {
        const float d = hi - lo;
        if (hi == c.x)
            h = 60.0f * std::fmod((c.y - c.z) / d + 6.0f, 6.0f);
        else if (hi == c.y)
            h = 60.0f * ((c.z - c.x) / d + 2.0f);
        else
            h = 60.0f * ((c.x - c.y) / d + 4.0f);
    }
    h = std::fmod(h + hsl[0], 360.0f);
    if (h < 0.0f) h += 360.0f;
    s = saturate(s * (1.0f + hsl[1]));
    l = saturate(l + hsl[2]);
    const float hp = h / 30.0f, a = s * std::min(l, 1.0f - l);
    const float offsets[3] = {0.0f, 8.0f, 4.0f};
    for (int i = 0; i < 3; ++i) {
        const float k = std::fmod(offsets[i] + hp, 12.0f);
        c[i] = l - a * std::clamp(std::min(k - 3.0f, 9.0f - k), -1.0f, 1.0f);
    }
    if (hdr) {
        for (int i = 0; i < 3; ++i) c[i] -= 0.0001f;
        if (m > 1.0f)
            for (int i = 0; i < 3; ++i) c[i] *= m;
    }
}

void colourBalance(float4& c, const CompositeConstants& k) {
    const float sum = c.x + c.y + c.z;
    const float l = saturate(sum / 3.0f);
    const float shadows = 1.0f - l, midtones = 1.0f - (2.0f * l - 1.0f) * (2.0f * l - 1.0f), highlights = l;
    float4 out;
    float outSum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float offset = 0.2f * ((k.balanceShadows[i] + k.balanceAll[i]) * shadows +
                                     (k.balanceMidtones[i] + k.balanceAll[i]) * midtones +
                                     (k.balanceHighlights[i] + k.balanceAll[i]) * highlights);
        out[i] = std::max(c[i] + offset, 0.0f);
        outSum += out[i];
    }
    if (outSum > 0.0f)
        for (int i = 0; i < 3; ++i) out[i] *= sum / outSum;
    for (int i = 0; i < 3; ++i) c[i] = out[i];
}

float contrastCurve(float x, float b) {
    if (x < 0.5f) return x / ((1.0f - 2.0f * x) * b + 1.0f);
    return 1.0f - (1.0f - x) / ((1.0f - 2.0f * (1.0f - x)) * b + 1.0f);
}

struct LutEntry {
    float r, g, b;
};
static_assert(sizeof(LutEntry) == 12);

struct CompositeView {
    explicit CompositeView(const Bindings& b)
        : tex(b.texture2D(0)),
          texCurrColor(b.structured<Half4>(1)),
          texAlbedo(b.structured<Half4>(2)),
          texColorHistory(b.texture2D(3)),
          texHistoryCounter(b.texture2D(4)),
          texColorVar(b.texture2D(5)),
          texNormDepth(b.structured<Half4>(6)),
          texVel(b.structured<Float2>(7)),
          texAdditional(b.structured<float4>(8)),
          texCurrColorChecker(b.structured<Half4>(9)),
          texColorHistoryChecker(b.texture2D(10)),
          texHistoryCounterChecker(b.texture2D(11)),
          texColorVarChecker(b.texture2D(12)),
          texNormDepthChecker(b.structured<Half4>(13)),
          texVelChecker(b.structured<Float2>(14)),
          texNoiseLevel(b.structured<float>(15)),
          autoExposureHistory(b.structured<float>(17)),
          texWorldPosition(b.structured<float4>(18)),
          texSvgfID(b.structured<uint32_t>(19)),
          texSvgfIDChecker(b.structured<uint32_t>(20)),
          texMtlVars(b.structured<Half4>(22)),
          lutData(b.structured<LutEntry>(23)),
          samplerBL(b.sampler(1)),
          read(tex, samplerBL, 0.0f),
          c(b.rootConstants<CompositeConstants>(0)) {
        // The exposure is the frame's: worked out once rather than per pixel.
        exposureScale = exposureScaleOf(c.exposureAndWB, c.autoExposureOn != 0,
                                        c.autoExposureOn ? autoExposureHistory[0] : 0.0f);
    }

    float4 sample(float u, float v) const { return read.sample(u, v); }

    float4 colourAt(float u, float v) const {
        float4 col = sample(u, v);
        if (c.chromaticAber != 0.0f) {
            const float dx = (u - 0.5f) * c.chromaticAber, dy = (v - 0.5f) * c.chromaticAber;
            const float steps[3] = {0.025f, 0.008325f, 0.016675f};
            float red = 0.0f, blue = 0.0f;
            for (float s : steps) {
                red += sample(u - s * dx, v - s * dy).x;
                blue += sample(u + s * dx, v + s * dy).z;
            }
            col.x = red / 3.0f;
            col.z = blue / 3.0f;
        }
        return col;
    }

    void applyLut(float4& col) const {
        const int32_t n = c.lutSideSize;
        const bool hdr = c.hdrOn != 0;
        float4 in = col;
        if (hdr)
            for (int i = 0; i < 3; ++i) in[i] = srgbEncode(in[i]);
        float p[3], f[3];
        int32_t idx[3];
        for (int i = 0; i < 3; ++i) {
            p[i] = std::clamp((in[i] - c.lutDomainMin[i]) * c.lutCubeSideInv[i], 0.0f, float(n - 1));
            idx[i] = std::clamp(int32_t(p[i]), 0, std::max(0, n - 2));
            f[i] = p[i] - float(idx[i]);
        }
        const int32_t step = n > 1 ? 1 : 0;
        float out[3];
        if (c.lutIs3D) {
            auto at = [&](int32_t r, int32_t g, int32_t bl) {
                return lutData[uint32_t(r + g * n + bl * n * n)];
            };
            float acc[3] = {0, 0, 0};
            for (int corner = 0; corner < 8; ++corner) {
                const int32_t dr = corner & 1, dg = (corner >> 1) & 1, db = (corner >> 2) & 1;
                const float w =
                    (dr ? f[0] : 1.0f - f[0]) * (dg ? f[1] : 1.0f - f[1]) * (db ? f[2] : 1.0f - f[2]);
                const LutEntry e = at(idx[0] + dr * step, idx[1] + dg * step, idx[2] + db * step);
                acc[0] += w * e.r;
                acc[1] += w * e.g;
                acc[2] += w * e.b;
            }
            for (int i = 0; i < 3; ++i) out[i] = acc[i];
        } else {
            const LutEntry r0 = lutData[uint32_t(idx[0])], r1 = lutData[uint32_t(idx[0] + step)];
            const LutEntry g0 = lutData[uint32_t(idx[1])], g1 = lutData[uint32_t(idx[1] + step)];
            const LutEntry b0 = lutData[uint32_t(idx[2])], b1 = lutData[uint32_t(idx[2] + step)];
            out[0] = r0.r + (r1.r - r0.r) * f[0];
            out[1] = g0.g + (g1.g - g0.g) * f[1];
            out[2] = b0.b + (b1.b - b0.b) * f[2];
        }
        for (int i = 0; i < 3; ++i) {
            float v = in[i] + (out[i] - in[i]) * c.lutAmount;
            col[i] = hdr ? srgbDecode(v) : v;
        }
    }

    // The mean colours of the image about a partly covered pixel (the 5 x 5 around it): of its
    // uncovered pixels (alpha 0, the background) and of its covered ones (alpha 1, the surface).
    // False without uncovered ones; surfaces is their count.
    bool surroundings(int32_t x, int32_t y, float4& background, float4& surface, int32_t& surfaces) const {
        const int32_t W = c.renderWidth, H = c.renderHeight;
        float b[3] = {0.0f, 0.0f, 0.0f}, f[3] = {0.0f, 0.0f, 0.0f};
        int32_t n = 0;
        surfaces = 0;
        for (int32_t py = std::max(y - 2, 0); py <= std::min(y + 2, H - 1); ++py)
            for (int32_t px = std::max(x - 2, 0); px <= std::min(x + 2, W - 1); ++px) {
                const float a = texCurrColor[uint32_t(py) * uint32_t(W) + uint32_t(px)].get().w;
                if (a != 0.0f && a != 1.0f) continue;
                // The image is at the output's size: read at the render pixel's centre.
                const float4 v = imageAt((float(px) + 0.5f) / float(W), (float(py) + 0.5f) / float(H));
                float* sum = a == 0.0f ? b : f;
                for (int k = 0; k < 3; ++k) sum[k] += v[k];
                ++(a == 0.0f ? n : surfaces);
            }
        if (n == 0) return false;
        for (int k = 0; k < 3; ++k) {
            background[k] = b[k] / float(n);
            surface[k] = surfaces > 0 ? f[k] / float(surfaces) : 0.0f;
        }
        return true;
    }

    // The render mixes the background into a pixel's colour by the share of samples that
    // missed: a file with straight alpha holds the surface's own colour instead, that share
    // taken out and the rest divided by what is left (then graded as any colour). A denoised
    // silhouette need not mix by the alpha: when its colour holds less of the background than
    // that share (a channel would come out below half the surface's beside it), the
    // share it holds on the line from that surface's colour to the background's is taken out.
    void unmixBackground(float4& col, float alpha, int32_t x, int32_t y) const {
        if (!(alpha > 0.0f && alpha < 1.0f)) return;
        float4 background, surface;
        int32_t surfaces = 0;
        if (!surroundings(x, y, background, surface, surfaces)) return;
        float share = 1.0f - alpha;
        bool less = false;
        for (int k = 0; k < 3; ++k)
            less = less || col[k] - share * background[k] < 0.5f * alpha * std::max(surface[k], 0.0f);
        if (less && surfaces > 0) {
            float along = 0.0f, length = 0.0f;
            for (int k = 0; k < 3; ++k) {
                const float d = background[k] - surface[k];
                along += (col[k] - surface[k]) * d;
                length += d * d;
            }
            if (length > 0.0f) share = std::min(share, std::clamp(along / length, 0.0f, 1.0f));
        }
        if (share <= 0.0f) return;
        for (int k = 0; k < 3; ++k) col[k] = std::max(col[k] - share * background[k], 0.0f) / (1.0f - share);
    }

    // The image at (u, v) of the frame, inside its overscan border.
    float4 imageAt(float u, float v) const {
        const float W = float(tex.width()), H = float(tex.height());
        const float ox = float(c.overscan[0]), oy = float(c.overscan[1]);
        const float su = W > 0.0f ? ox / W + u * (W - 2.0f * ox) / W : u;
        const float sv = H > 0.0f ? oy / H + v * (H - 2.0f * oy) / H : v;
        return colourAt(su, sv);
    }

    float4 graded(float u, float v, float alpha, int32_t x, int32_t y) const {
        float4 col = imageAt(u, v);
        if (c.straightAlpha) unmixBackground(col, alpha, x, y);
        if (c.colorCorrected) return rgb(col, alpha);
        const bool hdr = c.hdrOn != 0;
        for (int i = 0; i < 3; ++i) col[i] = c.exposureAndWB[i] * col[i] * exposureScale;
        // Tone curve.
        for (int i = 0; i < 3; ++i) {
            float x = std::min(col[i], kBrightest);
            if (c.filmicType == 1 || c.filmicType == 2) {
                if (c.filmicGamma != 1.0f)
                    x = std::min(std::pow(std::max(x, 0.0f), c.filmicGamma), kBrightest);
                if (c.filmicType == 1) {
                    // The curve is made for x >= 0: below, its denominator can pass through 0,
                    // and a slightly negative colour would come out grey or infinite.
                    x = std::max(x, 0.0f);
                    const float X = 2.0f * x, A = c.hableShoStr + 0.05f, B = c.hableLinStr,
                                C = c.hableLinAngle, D = c.hableToeStr;
                    x = std::max(
                            (X * (A * X + C * B) + 0.02f * D) / (X * (A * X + B) + 0.3f * D) - 0.06666666f,
                            0.0f) *
                        c.hableYScale;
                } else {
                    x = x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f);
                }
            } else {
                const float k = c.hilightBurn * c.hilightBurn;
                x = x * (1.0f + k * x) / (1.0f + x);
            }
            col[i] = x;
        }
        if (c.hslCorrection[0] != 0.0f || c.hslCorrection[1] != 0.0f || c.hslCorrection[2] != 0.0f)
            hueSaturationLightness(col, c.hslCorrection, hdr);
        if (c.colorBalanceOn) colourBalance(col, c);
        if (!hdr) col = displayEncode(col);
        if (c.shouldApplyLUT && c.lutSideSize >= 1) applyLut(col);
        if (c.contrastBias != 0.0f) {
            for (int i = 0; i < 3; ++i) {
                if (!hdr) {
                    col[i] = contrastCurve(saturate(col[i]), c.contrastBias);
                } else {
                    const float x = srgbEncode(col[i]);
                    const float y =
                        x < 1.0f ? contrastCurve(x, c.contrastBias) : 1.0f + (x - 1.0f) * c.contrastSlope;
                    col[i] = srgbDecode(y);
                }
            }
        }
        if (hdr)
            for (int i = 0; i < 3; ++i)
                col[i] = std::min(col[i] * c.hdrWhiteLevel * 0.0125f, c.hdrLuminanceClamp * 0.0125f);
        return rgb(col, alpha);
    }

    // The debug views: a picture of one buffer, and whether it is a value (encoded for
    // display) or a colour (as it is).
    bool debugView(int32_t id, int32_t x, int32_t y, uint32_t i, float alpha, float4& out,
                   bool& value) const {
        const bool checker = debugTextureShowsCheckerLayer(id);
        const int32_t view = checker ? id - 10 : id;
        const HalfBuffer& colour = checker ? texCurrColorChecker : texCurrColor;
        const softgpu::Texture2D& history = checker ? texColorHistoryChecker : texColorHistory;
        const softgpu::Texture2D& counter = checker ? texHistoryCounterChecker : texHistoryCounter;
        const softgpu::Texture2D& variance = checker ? texColorVarChecker : texColorVar;
        const HalfBuffer& normDepth = checker ? texNormDepthChecker : texNormDepth;
        const WordBuffer& ids = checker ? texSvgfIDChecker : texSvgfID;
        const MotionBuffer& motion = checker ? texVelChecker : texVel;
        value = false;
        switch (id >= 21 ? id : view) {
            case 1:
                out = colour[i].get();
                break;
            case 2:
                out = history.load(x, y);
                break;
            case 3:
                out = float4{1, 1, 1, 0} * (counter.load(x, y).x * 0.01f);
                value = true;
                break;
            case 4:
                out = variance.load(x, y);
                break;
            case 5:
                out = {5.0f * variance.load(x, y).w, 0.0f, 5.0f * history.load(x, y).w, 0.0f};
                break;
            case 6: {
                const float4 n = normDepth[i].get();
                out = {n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f, 0.0f};
                break;
            }
            case 7:
                out = float4{1, 1, 1, 0} * normDepth[i].get().w;
                value = true;
                break;
            case 8:
                out = float4{1, 1, 1, 0} * (float(ids[i] & 0xFFFFFFu) * 0.01f);
                value = true;
                break;
            case 9:
                out = float4{1, 1, 1, 0} * (float((ids[i] >> 24) + 1) / 3.0f);
                break;
            case 10: {
                const Float2 m = motion[i];
                out = {saturate(std::fabs(m.x) / (float(c.renderWidth) / 2.0f)),
                       saturate(std::fabs(m.y) / (float(c.renderHeight) / 2.0f)), 0.0f, 0.0f};
                value = true;
                break;
            }
            case 21:
                out = texAlbedo[i].get();
                break;
            case 22:
                out = texAdditional[i];
                break;
            case 23:
                out = float4{1, 1, 1, 0} * alpha;
                break;
            case 24:
                out = float4{1, 1, 1, 0} * texNoiseLevel[i];
                break;
            case 25:
                out = texWorldPosition[i] * 0.1f;
                break;
            case 26: {
                const float4 m = texMtlVars[i].get();
                out = {m.x, m.x == 0.0f ? 0.0f : m.y, 0.0f, 0.0f};
                return true;  // written as it is
            }
            default:
                return false;
        }
        return true;
    }

    float4 pixel(float u, float v) const {
        const int32_t x = pixelOf(u, uint32_t(c.renderWidth)), y = pixelOf(v, uint32_t(c.renderHeight));
        const uint32_t i = uint32_t(y) * uint32_t(c.renderWidth) + uint32_t(x);
        const float alpha = texCurrColor[i].get().w;
        float4 out = graded(u, v, alpha, x, y);
        if (c.debugTextureId != 0 || c.debugTextureId != c.debugTextureIdB) {
            const int32_t id = c.debugTextureId != c.debugTextureIdB && u > c.debugTexCmpLine
                                   ? c.debugTextureIdB
                                   : c.debugTextureId;
            float4 view;
            bool value = false;
            if (id >= 1 && id <= 26 && debugView(id, x, y, i, alpha, view, value)) {
                const bool hdr = c.hdrOn != 0;
                if (id == 26) {
                    out = rgb(view, 1.0f);
                } else if (value) {
                    out = rgb(hdr ? view : displayEncode(view), 1.0f);
                } else {
                    if (hdr)
                        for (int k = 0; k < 3; ++k) view[k] = srgbDecode(view[k]);
                    out = rgb(view, 1.0f);
                }
            }
        }
        return out;
    }

    void shade(PixelQuad& q) const {
        for (int l = 0; l < 4; ++l) q.target[0][l] = pixel(laneU(q, l), laneV(q, l));
    }

    softgpu::Texture2D tex;
    HalfBuffer texCurrColor, texAlbedo;
    softgpu::Texture2D texColorHistory, texHistoryCounter, texColorVar;
    HalfBuffer texNormDepth;
    MotionBuffer texVel;
    FloatBuffer texAdditional;
    HalfBuffer texCurrColorChecker;
    softgpu::Texture2D texColorHistoryChecker, texHistoryCounterChecker, texColorVarChecker;
    HalfBuffer texNormDepthChecker;
    MotionBuffer texVelChecker;
    ScalarBuffer texNoiseLevel, autoExposureHistory;
    FloatBuffer texWorldPosition;
    WordBuffer texSvgfID, texSvgfIDChecker;
    HalfBuffer texMtlVars;
    softgpu::StructuredBuffer<LutEntry> lutData;
    softgpu::Sampler samplerBL;
    softgpu::FixedLevelSampler read;
    CompositeConstants c;
    float exposureScale = 1.0f;
};

// ---- Final blit

bool nonZero(const float4& c) { return c.x != 0.0f || c.y != 0.0f || c.z != 0.0f || c.w != 0.0f; }
bool coloured(const float4& c) { return c.x != 0.0f || c.y != 0.0f || c.z != 0.0f; }

struct FinalBlitView {
    explicit FinalBlitView(const Bindings& b)
        : tex(b.texture2D(0)),
          texOverlay(b.texture2D(1)),
          texNoiseLevel(b.structured<float>(2)),
          texRasterGizmos(b.texture2D(3)),
          texCheckeredRgba(b.structured<Half4>(4)),
          texSvgfID(b.structured<uint32_t>(5)),
          // t0 of space 1, bound only for frames that draw an outline.
          outlinedInstances(b.rootConstants<FinalBlitConstants>(0).outlineWidth > 0
                                ? b.structured<uint32_t>(0, 1)
                                : WordBuffer{}),
          gSampler(b.sampler(0)),
          overlaySampler(b.sampler(1)),
          read(tex, gSampler, 0.0f),
          gizmoRead(texRasterGizmos, overlaySampler, 0.0f),
          overlayRead(texOverlay, overlaySampler, 0.0f),
          c(b.rootConstants<FinalBlitConstants>(0)),
          overlayBytes(bytesOf(texOverlay)),
          gizmoBytes(bytesOf(texRasterGizmos)) {}

    enum class Gizmo { None, Grid, Sampled, Outline };

    // The outline and the gizmo borders read many 8-bit texels per pixel: their bytes are read
    // in place, to the values the decode would give. Empty for other formats.
    static softgpu::MipLevel bytesOf(const softgpu::Texture2D& t) {
        return t.valid() && t.format() == softgpu::Format::R8G8B8A8Unorm ? t.level(0) : softgpu::MipLevel{};
    }
    static const uint8_t* texel(const softgpu::MipLevel& m, int32_t x, int32_t y) {
        if (!m.data || uint32_t(x) >= m.width || uint32_t(y) >= m.height) return nullptr;
        return m.data + uint64_t(y) * m.rowPitch + uint64_t(x) * 4u;
    }
    // What an 8-bit alpha means to the gizmo tests, decoded as the texture would.
    static bool gridAlpha(uint8_t a) {
        const float f = float(a) / 255.0f;
        return f > 0.6f && f < 0.8f;
    }
    static bool opaqueAlpha(uint8_t a) { return float(a) / 255.0f > 0.8f; }
    bool gridAt(int32_t x, int32_t y) const {
        if (const uint8_t* p = texel(gizmoBytes, x, y)) return gridAlpha(p[3]);
        const float a = texRasterGizmos.load(x, y).w;
        return a > 0.6f && a < 0.8f;
    }
    bool borderAt(int32_t x, int32_t y) const {
        if (const uint8_t* p = texel(gizmoBytes, x, y)) return (p[0] | p[1] | p[2]) != 0 && opaqueAlpha(p[3]);
        const float4 p = texRasterGizmos.load(x, y);
        return coloured(p) && p.w > 0.8f;
    }

    // The gizmo layer's colour at a pixel and what made it.
    Gizmo gizmoAt(float u, float v, float4& colour) const {
        colour = {};
        if (c.rasterBorderWidth == 0) return Gizmo::None;
        const int32_t wg = int32_t(texRasterGizmos.width()), hg = int32_t(texRasterGizmos.height());
        const int32_t gx = pixelOf(u, uint32_t(wg)), gy = pixelOf(v, uint32_t(hg));
        const int32_t r = int32_t((c.gridLineWidth - 1.0f) * 0.5f);
        for (int32_t y = std::max(0, gy - r); y <= std::min(hg, gy + r); ++y)
            for (int32_t x = std::max(0, gx - r); x <= std::min(wg, gx + r); ++x) {
                if (gridAt(x, y)) {
                    colour = {c.gridColor[0], c.gridColor[1], c.gridColor[2], 0.7f};
                    return Gizmo::Grid;
                }
            }
        const float4 g = gizmoRead.sample(u, v);
        if (nonZero(g)) {
            colour = {g.x, g.y, g.z, coloured(g) ? g.w : 0.0f};
            return Gizmo::Sampled;
        }
        const int32_t bw = c.rasterBorderWidth;
        for (int32_t y = std::max(0, gy - bw); y < std::min(hg, gy + bw); ++y)
            for (int32_t x = std::max(0, gx - bw); x < std::min(wg, gx + bw); ++x) {
                if (borderAt(x, y)) {
                    colour = {0.0f, 0.0f, 0.0f, 1.0f};
                    return Gizmo::Outline;
                }
            }
        return Gizmo::None;
    }

    // The surface id (instance id + 1, 0 for none) that the path tracer left in the overlay's
    // colour bytes at a pixel, clamped to the overlay.
    uint32_t surfaceAt(int32_t x, int32_t y) const {
        x = std::clamp(x, 0, int32_t(c.idWidth) - 1);
        y = std::clamp(y, 0, int32_t(c.idHeight) - 1);
        if (const uint8_t* b = texel(overlayBytes, x, y))
            return b[0] | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16);
        const float4 p = texOverlay.load(x, y);
        auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
        return byte(p.x) | (byte(p.y) << 8) | (byte(p.z) << 16);
    }
    OutlineMark markOf(uint32_t id) const {
        if (id == 0) return kOutlineNone;
        const uint32_t word = outlineMarkWord(id);
        if (word >= outlinedInstances.size()) return kOutlineNone;
        return OutlineMark((outlinedInstances[word] >> outlineMarkShift(id)) & 3u);
    }
    // The outline at a pixel: within outlineWidth of an outlined instance's pixels while not
    // showing that instance; with inner contours also an outlined instance's pixel next to
    // another outlined one. A selected neighbour wins over a hovered one, so that the line
    // takes the selection colour wherever a selected instance is near.
    OutlineMark outlineAt(float u, float v) const {
        if (c.outlineWidth <= 0 || c.idWidth == 0 || c.idHeight == 0 || !outlinedInstances.valid())
            return kOutlineNone;
        const int32_t x = pixelOf(u, c.idWidth), y = pixelOf(v, c.idHeight);
        const uint32_t self = surfaceAt(x, y);
        if (markOf(self) != kOutlineNone && !c.outlineInnerContours) return kOutlineNone;
        OutlineMark found = kOutlineNone;
        const int32_t r = c.outlineWidth;
        for (int32_t dy = -r; dy <= r; ++dy)
            for (int32_t dx = -r; dx <= r; ++dx) {
                if (dx * dx + dy * dy > r * r + r) continue;  // a round pen
                const uint32_t other = surfaceAt(x + dx, y + dy);
                if (other == self) continue;
                const OutlineMark m = markOf(other);
                if (m == kOutlineSelected) return m;
                if (m != kOutlineNone) found = m;
            }
        return found;
    }

    float4 pixel(float u, float v) const {
        float4 col = read.sample(u, v);
        const float alpha = col.w;
        if (c.displayActivePixels) {
            uint32_t w = texOverlay.width(), h = texOverlay.height();
            if (c.upscaled2x) {
                w /= 2;
                h /= 2;
            }
            const float n = texNoiseLevel[uint32_t(pixelOf(v, h)) * w + uint32_t(pixelOf(u, w))];
            const float t = n >= c.noiseThreshold ? 1.0f : 0.0f;
            for (int i = 0; i < 3; ++i) col[i] += (t - col[i]) * 0.75f;
        }
        if (c.highlightTransparentPixels) {
            const uint32_t W = tex.width(), H = tex.height();
            const uint32_t x = uint32_t(pixelOf(u, W)), y = uint32_t(pixelOf(v, H));
            float a = alpha;
            const uint32_t k = c.checkeredAlpha ? texSvgfID[y * W + x] >> 24 : 0;
            // A pixel of the checker layer takes the alpha of its entry in the layer's primary
            // (right) half, where the resolve's centre tap reads its colour, whatever its kind.
            if (c.checkeredAlpha && k != 0) a = texCheckeredRgba[y * W + x / 2 + W / 2].get().w;
            const float s = 1.0f - a;
            const float target = ((x % 20 < 10) != (y % 20 < 10)) ? 0.5f : 1.0f;
            for (int i = 0; i < 3; ++i) col[i] += s * (target - col[i]);
        }
        if (const OutlineMark mark = outlineAt(u, v); mark != kOutlineNone) {
            const float* line = mark == kOutlineSelected ? c.outlineColor : c.outlineHoverColor;
            for (int i = 0; i < 3; ++i) col[i] = line[i];
        }
        float4 gizmo;
        const Gizmo kind = gizmoAt(u, v, gizmo);
        if (c.blendOverlay) {
            float4 add;
            float coverage;
            if (coloured(gizmo) && gizmo.w <= 0.5f) {
                add = gizmo;
                coverage = 2.0f * gizmo.w;
            } else if (gizmo.w > 0.6f && gizmo.w < 0.8f) {
                add = gizmo;
                coverage = 1.0f;
            } else {
                const float4 o = overlayRead.sample(u, v);
                add = o * o.w + gizmo * (1.0f - o.w);
                coverage = std::max(o.w, gizmo.w);
            }
            for (int i = 0; i < 3; ++i) col[i] = col[i] * (1.0f - coverage) + add[i];
            return rgb(col, alpha);
        }
        switch (kind) {
            case Gizmo::Grid:
                return {c.gridColor[0], c.gridColor[1], c.gridColor[2], 1.0f};
            case Gizmo::Sampled:
                if (coloured(gizmo) && gizmo.w > 0.0f) return rgb(gizmo, 1.0f);
                break;
            case Gizmo::Outline:
                return {0.0f, 0.0f, 0.0f, 1.0f};
            case Gizmo::None:
                break;
        }
        return rgb(col, alpha);
    }

    void shade(PixelQuad& q) const {
        for (int l = 0; l < 4; ++l) q.target[0][l] = pixel(laneU(q, l), laneV(q, l));
    }

    softgpu::Texture2D tex, texOverlay;
    ScalarBuffer texNoiseLevel;
    softgpu::Texture2D texRasterGizmos;
    HalfBuffer texCheckeredRgba;
    WordBuffer texSvgfID, outlinedInstances;
    softgpu::Sampler gSampler, overlaySampler;
    softgpu::FixedLevelSampler read, gizmoRead, overlayRead;
    FinalBlitConstants c;
    softgpu::MipLevel overlayBytes, gizmoBytes;
};

void registerCompositeKernels() {
    softgpu::registerPixelShader("PSMain_Composite", softgpu::quadKernel<CompositeView>);
    softgpu::registerPixelShader("PSMain_FinalBlit", softgpu::quadKernel<FinalBlitView>);
}

}  // namespace

const softgpu::KernelBlob kCompositePS =
    softgpu::pixelShaderBlob("PSMain_Composite", registerCompositeKernels);
const softgpu::KernelBlob kFinalBlitPS =
    softgpu::pixelShaderBlob("PSMain_FinalBlit", registerCompositeKernels);

}  // namespace nebx::kernels
