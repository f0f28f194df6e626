#include "platform/nvidia/image_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/softgpu/bindings.h"
#include "platform/softgpu/shader_registry.h"

namespace kxnv {

namespace {

constexpr float kPi = 3.14159265358979f;

float sinc(float x) { return std::fabs(x) < 1e-6f ? 1.0f : std::sin(kPi * x) / (kPi * x); }

// Row p: the weights of the taps at floor(position) - 3 + k for a position with fraction p / 64.
struct Tables {
    float scaler[kScalerPhases][kScalerTaps];
    float sharpen[kScalerPhases][kScalerTaps];
    Tables() {
        for (uint32_t p = 0; p < kScalerPhases; ++p) {
            const float f = float(p) / float(kScalerPhases);
            float sumScaler = 0.0f, sumSharpen = 0.0f;
            for (uint32_t k = 0; k < kScalerTaps; ++k) {
                const float d = float(k) - 3.0f - f;  // distance of the tap from the position
                // Lanczos over four taps each side.
                const float lanczos = std::fabs(d) < 4.0f ? sinc(d) * sinc(d / 4.0f) : 0.0f;
                // A soft, wider kernel: what the unsharp mask takes away.
                const float soft = std::exp(-0.5f * d * d / (1.2f * 1.2f));
                scaler[p][k] = lanczos;
                sharpen[p][k] = soft;
                sumScaler += lanczos;
                sumSharpen += soft;
            }
            for (uint32_t k = 0; k < kScalerTaps; ++k) {
                scaler[p][k] /= sumScaler;
                sharpen[p][k] /= sumSharpen;
            }
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

using softgpu::float4;

// Weights of one phase from a coefficient texture: two texels per row.
void weightsOf(const softgpu::Texture2D& coefficients, uint32_t phase, float (&w)[kScalerTaps]) {
    const float4 a = coefficients.load(0, int32_t(phase)), b = coefficients.load(1, int32_t(phase));
    for (int k = 0; k < 4; ++k) {
        w[k] = a[k];
        w[k + 4] = b[k];
    }
}

// The filter is separable: a block first filters each input row it reads horizontally, once
// per output column, and then filters those rows vertically. The sums run in the same order
// as a direct 8x8 filter's, so the result is the same to the bit. The four channels go
// through one vector register each step (the same additions and products, without fused
// ones, as four floats one by one).
constexpr int32_t kMaxBlockRows = 64;  // input rows a block may read through its row cache
constexpr int32_t kMaxBlockColumns = 128;

typedef float Lanes4 __attribute__((vector_size(16)));

inline Lanes4 lanesOf(const float4& f) {
    Lanes4 v;
    std::memcpy(&v, &f, sizeof v);
    return v;
}

struct BlockRows {
    Lanes4 sharp[kMaxBlockRows][kScalerBlockWidth];
    Lanes4 soft[kMaxBlockRows][kScalerBlockWidth];
    Lanes4 texels[kMaxBlockColumns];
};

// Along one axis, for count output positions from first on: each one's first source texel
// and filter weights, and the span of source texels (inside lo..hi) their taps reach.
void axisTaps(uint32_t first, uint32_t count, float scale, int32_t lo, int32_t hi,
              const softgpu::Texture2D& coefScaler, const softgpu::Texture2D& coefUsm, int32_t* base,
              float (*sharp)[kScalerTaps], float (*soft)[kScalerTaps], int32_t& spanFirst,
              int32_t& spanLast) {
    spanFirst = hi;
    spanLast = lo;
    for (uint32_t t = 0; t < count; ++t) {
        const float at = (float(first + t) + 0.5f) * scale - 0.5f + float(lo);
        base[t] = int32_t(std::floor(at));
        const uint32_t phase =
            std::min(kScalerPhases - 1, uint32_t((at - float(base[t])) * float(kScalerPhases)));
        weightsOf(coefScaler, phase, sharp[t]);
        weightsOf(coefUsm, phase, soft[t]);
        spanFirst = std::min(spanFirst, std::clamp(base[t] - 3, lo, hi));
        spanLast = std::max(spanLast, std::clamp(base[t] + 4, lo, hi));
    }
}

void scale(const softgpu::ComputeGroup& g) {
    const softgpu::Bindings& b = *g.bindings;
    const ImageScalingConfig c = b.cbuffer<ImageScalingConfig>(0, 1);
    const softgpu::Texture2D in = b.texture2D(0), coefScaler = b.texture2D(1), coefUsm = b.texture2D(2);
    const softgpu::RWTexture2D out = b.rwTexture2D(0);
    if (!in.valid() || !out.valid() || c.outputWidth == 0 || c.outputHeight == 0) return;
    const int32_t iw = int32_t(in.width()), ih = int32_t(in.height());
    const int32_t x0 = int32_t(c.inputOriginX), y0 = int32_t(c.inputOriginY);
    const int32_t x1 = std::min(iw, x0 + int32_t(c.inputWidth)) - 1,
                  y1 = std::min(ih, y0 + int32_t(c.inputHeight)) - 1;
    const int32_t xHi = std::max(x0, x1), yHi = std::max(y0, y1);
    const uint32_t oxFirst = g.groupId.x * kScalerBlockWidth, oyFirst = g.groupId.y * kScalerBlockHeight;
    if (oxFirst >= c.outputWidth || oyFirst >= c.outputHeight) return;
    const uint32_t cols = std::min(kScalerBlockWidth, c.outputWidth - oxFirst);
    const uint32_t rows = std::min(kScalerBlockHeight, c.outputHeight - oyFirst);

    int32_t bx[kScalerBlockWidth], by[kScalerBlockHeight];
    float wxS[kScalerBlockWidth][kScalerTaps], wxU[kScalerBlockWidth][kScalerTaps];
    float wyS[kScalerBlockHeight][kScalerTaps], wyU[kScalerBlockHeight][kScalerTaps];
    int32_t colFirst, colLast, rowFirst, rowLast;
    axisTaps(oxFirst, cols, c.scaleX, x0, xHi, coefScaler, coefUsm, bx, wxS, wxU, colFirst, colLast);
    axisTaps(oyFirst, rows, c.scaleY, y0, yHi, coefScaler, coefUsm, by, wyS, wyU, rowFirst, rowLast);

    // A strong downscale reads more rows than the cache holds: filter directly then.
    const bool cached = rowLast - rowFirst < kMaxBlockRows && colLast - colFirst < kMaxBlockColumns;
    static thread_local BlockRows blockRows;
    BlockRows& cache = blockRows;
    // Column tx's taps, as indices into the cached texels.
    int32_t tapFirst[kScalerBlockWidth][kScalerTaps];
    for (uint32_t tx = 0; tx < cols; ++tx)
        for (uint32_t k = 0; k < kScalerTaps; ++k)
            tapFirst[tx][k] = std::clamp(bx[tx] - 3 + int32_t(k), x0, xHi) - colFirst;
    if (cached) {
        for (int32_t r = rowFirst; r <= rowLast; ++r) {
            for (int32_t x = colFirst; x <= colLast; ++x) cache.texels[x - colFirst] = lanesOf(in.load(x, r));
            Lanes4* sharpRow = cache.sharp[r - rowFirst];
            Lanes4* softRow = cache.soft[r - rowFirst];
            for (uint32_t tx = 0; tx < cols; ++tx) {
                Lanes4 rowS = {}, rowU = {};
                for (uint32_t k = 0; k < kScalerTaps; ++k) {
                    const Lanes4 t = cache.texels[tapFirst[tx][k]];
                    rowS = rowS + t * wxS[tx][k];
                    rowU = rowU + t * wxU[tx][k];
                }
                sharpRow[tx] = rowS;
                softRow[tx] = rowU;
            }
        }
    }
    // Unsharp mask: the interpolated image pushed away from its soft version, then held
    // within each channel's range over the input texels about the place: the 2 x 2 around it
    // along an axis that upscales, all eight taps along one that shrinks. The windowed sinc
    // and the mask ring beside a sharp edge, each channel by its own step: unheld, an edge
    // between two colours gained a fringe of neither (a red edge on grey a cyan one).
    const int32_t heldX = c.scaleX > 1.0f ? 3 : 0, heldY = c.scaleY > 1.0f ? 3 : 0;
    auto write = [&](uint32_t tx, uint32_t ty, const Lanes4& sharp, const Lanes4& soft) {
        const Lanes4 mask = sharp + (sharp - soft) * c.sharpness;
        float4 lo{1e30f, 1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f, -1e30f};
        for (int32_t y = by[ty] - heldY; y <= by[ty] + 1 + heldY; ++y)
            for (int32_t x = bx[tx] - heldX; x <= bx[tx] + 1 + heldX; ++x) {
                const float4 t = in.load(std::clamp(x, x0, xHi), std::clamp(y, y0, yHi));
                for (int i = 0; i < 4; ++i) {
                    lo[i] = std::min(lo[i], t[i]);
                    hi[i] = std::max(hi[i], t[i]);
                }
            }
        float4 v;
        for (int i = 0; i < 4; ++i) v[i] = std::clamp(std::clamp(mask[i], lo[i], hi[i]), 0.0f, 1.0f);
        out.store(int32_t(oxFirst + tx + c.outputOriginX), int32_t(oyFirst + ty + c.outputOriginY), v);
    };
    for (uint32_t ty = 0; ty < rows; ++ty) {
        int32_t tapRow[kScalerTaps];
        for (uint32_t j = 0; j < kScalerTaps; ++j) tapRow[j] = std::clamp(by[ty] - 3 + int32_t(j), y0, yHi);
        for (uint32_t tx = 0; tx < cols; ++tx) {
            Lanes4 sharp = {}, soft = {};
            if (cached) {
                for (uint32_t j = 0; j < kScalerTaps; ++j) {
                    const int32_t r = tapRow[j] - rowFirst;
                    sharp = sharp + cache.sharp[r][tx] * wyS[ty][j];
                    soft = soft + cache.soft[r][tx] * wyU[ty][j];
                }
            } else {
                for (uint32_t j = 0; j < kScalerTaps; ++j) {
                    Lanes4 rowS = {}, rowU = {};
                    for (uint32_t k = 0; k < kScalerTaps; ++k) {
                        const Lanes4 t = lanesOf(in.load(tapFirst[tx][k] + colFirst, tapRow[j]));
                        rowS = rowS + t * wxS[tx][k];
                        rowU = rowU + t * wxU[tx][k];
                    }
                    sharp = sharp + rowS * wyS[ty][j];
                    soft = soft + rowU * wyU[ty][j];
                }
            }
            write(tx, ty, sharp, soft);
        }
    }
}

void registerScaler() { softgpu::registerComputeKernel("CSMain_ImageScaling", scale, 1, 1, 1); }

}  // namespace

bool updateImageScalingConfig(ImageScalingConfig& config, float sharpness, uint32_t inputOriginX,
                              uint32_t inputOriginY, uint32_t inputWidth, uint32_t inputHeight,
                              uint32_t inputTextureWidth, uint32_t inputTextureHeight, uint32_t outputOriginX,
                              uint32_t outputOriginY, uint32_t outputWidth, uint32_t outputHeight,
                              uint32_t outputTextureWidth, uint32_t outputTextureHeight) {
    if (inputWidth == 0 || inputHeight == 0 || outputWidth == 0 || outputHeight == 0) return false;
    if (uint64_t(inputOriginX) + inputWidth > inputTextureWidth ||
        uint64_t(inputOriginY) + inputHeight > inputTextureHeight ||
        uint64_t(outputOriginX) + outputWidth > outputTextureWidth ||
        uint64_t(outputOriginY) + outputHeight > outputTextureHeight)
        return false;
    config = ImageScalingConfig{};
    config.sharpness = std::clamp(sharpness, 0.0f, 1.0f);
    config.scaleX = float(inputWidth) / float(outputWidth);
    config.scaleY = float(inputHeight) / float(outputHeight);
    config.inputOriginX = inputOriginX;
    config.inputOriginY = inputOriginY;
    config.inputWidth = inputWidth;
    config.inputHeight = inputHeight;
    config.inputTextureWidth = inputTextureWidth;
    config.inputTextureHeight = inputTextureHeight;
    config.outputOriginX = outputOriginX;
    config.outputOriginY = outputOriginY;
    config.outputWidth = outputWidth;
    config.outputHeight = outputHeight;
    config.outputTextureWidth = outputTextureWidth;
    config.outputTextureHeight = outputTextureHeight;
    return true;
}

const float (&scalerCoefficients())[kScalerPhases][kScalerTaps] { return tables().scaler; }
const float (&sharpenCoefficients())[kScalerPhases][kScalerTaps] { return tables().sharpen; }

// Thread groups of one thread that each scale a 32 x 24 block: the worker pool takes groups.
const softgpu::KernelBlob kImageScalingCS =
    softgpu::computeKernelBlob("CSMain_ImageScaling", 1, 1, 1, registerScaler);

}  // namespace kxnv
