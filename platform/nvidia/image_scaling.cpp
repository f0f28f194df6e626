#include "platform/nvidia/image_scaling.h"

#include <algorithm>
#include <cmath>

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
    for (uint32_t ty = 0; ty < kScalerBlockHeight; ++ty) {
        const uint32_t oy = g.groupId.y * kScalerBlockHeight + ty;
        if (oy >= c.outputHeight) break;
        const float sy = (float(oy) + 0.5f) * c.scaleY - 0.5f + float(y0);
        const int32_t by = int32_t(std::floor(sy));
        const uint32_t py = std::min(kScalerPhases - 1, uint32_t((sy - float(by)) * float(kScalerPhases)));
        float wyS[kScalerTaps], wyU[kScalerTaps];
        weightsOf(coefScaler, py, wyS);
        weightsOf(coefUsm, py, wyU);
        for (uint32_t tx = 0; tx < kScalerBlockWidth; ++tx) {
            const uint32_t ox = g.groupId.x * kScalerBlockWidth + tx;
            if (ox >= c.outputWidth) break;
            const float sx = (float(ox) + 0.5f) * c.scaleX - 0.5f + float(x0);
            const int32_t bx = int32_t(std::floor(sx));
            const uint32_t px =
                std::min(kScalerPhases - 1, uint32_t((sx - float(bx)) * float(kScalerPhases)));
            float wxS[kScalerTaps], wxU[kScalerTaps];
            weightsOf(coefScaler, px, wxS);
            weightsOf(coefUsm, px, wxU);
            float4 sharp, soft;
            for (uint32_t j = 0; j < kScalerTaps; ++j) {
                const int32_t yy = std::clamp(by - 3 + int32_t(j), y0, std::max(y0, y1));
                float4 rowS, rowU;
                for (uint32_t k = 0; k < kScalerTaps; ++k) {
                    const int32_t xx = std::clamp(bx - 3 + int32_t(k), x0, std::max(x0, x1));
                    const float4 t = in.load(xx, yy);
                    rowS += t * wxS[k];
                    rowU += t * wxU[k];
                }
                sharp += rowS * wyS[j];
                soft += rowU * wyU[j];
            }
            // Unsharp mask: the interpolated image pushed away from its soft version.
            float4 v = sharp + (sharp - soft) * c.sharpness;
            for (int i = 0; i < 4; ++i) v[i] = std::clamp(v[i], 0.0f, 1.0f);
            out.store(int32_t(ox + c.outputOriginX), int32_t(oy + c.outputOriginY), v);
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
