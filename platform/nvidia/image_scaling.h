// The image-scaling stand-in: a configuration block filled from the sharpness and the input
// and output viewports, two coefficient tables of 64 phases x 8 taps (a windowed-sinc
// scaler and a soft kernel for its unsharp mask), and the compute scaler that reads the
// input with them and writes an R8G8B8A8 output. Any ratio works; beyond 2x the scaler
// simply interpolates over more output pixels per input pixel.
#pragma once

#include <cstdint>

#include "platform/softgpu/shader_bytecode.h"

namespace kxnv {

inline constexpr uint32_t kScalerPhases = 64;
inline constexpr uint32_t kScalerTaps = 8;
// Output pixels of one thread group of the scaler.
inline constexpr uint32_t kScalerBlockWidth = 32;
inline constexpr uint32_t kScalerBlockHeight = 24;

struct ImageScalingConfig {
    float sharpness;
    float scaleX, scaleY;  // input pixels per output pixel
    uint32_t inputOriginX, inputOriginY, inputWidth, inputHeight;
    uint32_t inputTextureWidth, inputTextureHeight;
    uint32_t outputOriginX, outputOriginY, outputWidth, outputHeight;
    uint32_t outputTextureWidth, outputTextureHeight;
    uint32_t reserved[49];
};
static_assert(sizeof(ImageScalingConfig) == 256);

// Fills the block; false (the block untouched) for an empty viewport or one outside its texture.
bool updateImageScalingConfig(ImageScalingConfig& config, float sharpness, uint32_t inputOriginX,
                              uint32_t inputOriginY, uint32_t inputWidth, uint32_t inputHeight,
                              uint32_t inputTextureWidth, uint32_t inputTextureHeight, uint32_t outputOriginX,
                              uint32_t outputOriginY, uint32_t outputWidth, uint32_t outputHeight,
                              uint32_t outputTextureWidth, uint32_t outputTextureHeight);

// The tables, each row one phase of 8 taps (tap k weighs the input pixel floor(p) - 3 + k).
const float (&scalerCoefficients())[kScalerPhases][kScalerTaps];
const float (&sharpenCoefficients())[kScalerPhases][kScalerTaps];

// The scaler: in_texture (t0), coef_scaler (t1), coef_usm (t2), the configuration (b0 of
// space 1), samplerLinearClamp (s0), out_texture (u0); groups of 32 x 24 output pixels.
extern const softgpu::KernelBlob kImageScalingCS;

}  // namespace kxnv
