// The kernels of graphics pipelines and what they exchange with the rasteriser. A vertex
// kernel turns one vertex of the input layout into a clip-space position and up to
// kMaxVaryings values; a pixel kernel shades 2x2 quads of pixels, a batch of them per call,
// so that derivatives are differences between the lanes of a quad (as on the GPU) and the
// kernel's per-quad body is inlined into its own loop.
#pragma once

#include <cstdint>

#include "platform/softgpu/bindings.h"
#include "platform/softgpu/kernel_math.h"
#include "platform/softgpu/shader_registry.h"

namespace softgpu {

inline constexpr uint32_t kMaxVertexInputs = 8;  // elements of an input layout
inline constexpr uint32_t kMaxVaryings = 4;      // float4 values from the vertex to the pixel stage
inline constexpr uint32_t kMaxRenderTargets = 8;

// ---- Vertex stage ---------------------------------------------------------------------

struct VertexInput {
    float4 element[kMaxVertexInputs];  // the input layout's elements in layout order, decoded
    uint32_t vertexId = 0;
    uint32_t instanceId = 0;
};

struct VertexOutput {
    float4 position;  // clip space
    float4 varying[kMaxVaryings];
};

struct VertexContext {
    const Bindings* bindings;
};

using VertexKernel = void (*)(const VertexContext& context, const VertexInput& in, VertexOutput& out);

// ---- Pixel stage ----------------------------------------------------------------------

// One 2x2 quad. Lanes: 0 (x, y), 1 (x + 1, y), 2 (x, y + 1), 3 (x + 1, y + 1). Lanes outside
// the primitive or the target run as helpers: their values take part in derivatives, their
// outputs are dropped.
struct PixelQuad {
    int32_t x = 0, y = 0;    // the pixel of lane 0; both even
    uint32_t coverage = 0;   // bit i: lane i writes
    uint32_t discarded = 0;  // bit i: the kernel discarded lane i
    bool frontFace = true;
    float4 position[4];                   // pixel centre x and y, depth z, 1/w
    float4 varying[kMaxVaryings][4];      // [value][lane], interpolated
    float4 target[kMaxRenderTargets][4];  // [render target][lane], written by the kernel

    bool covered(int lane) const { return (coverage >> lane) & 1u; }
    void discard(int lane) { discarded |= 1u << lane; }
};

struct PixelContext {
    const Bindings* bindings;
    uint32_t renderTargetCount;
};

using PixelKernel = void (*)(const PixelContext& context, PixelQuad* quads, uint32_t count);

// Quads handed to one pixel-kernel call at most.
inline constexpr uint32_t kPixelQuadBatch = 32;

// Differences across a quad: fine ones per row or column of the lane, coarse ones from the
// top-left lane for the whole quad.
inline float ddxFine(const float v[4], int lane) {
    const int b = lane & 2;
    return v[b + 1] - v[b];
}
inline float ddyFine(const float v[4], int lane) {
    const int b = lane & 1;
    return v[b + 2] - v[b];
}
inline float ddxCoarse(const float v[4]) { return v[1] - v[0]; }
inline float ddyCoarse(const float v[4]) { return v[2] - v[0]; }

// ---- Registration ---------------------------------------------------------------------

// A vertex kernel writes the first `varyings` values of its output; only those are
// interpolated.
inline bool registerVertexShader(const char* name, VertexKernel kernel, uint32_t varyings) {
    return registerShader(name, ShaderKind::Vertex, reinterpret_cast<AnyKernel>(kernel), {varyings, 1, 1});
}
inline bool registerPixelShader(const char* name, PixelKernel kernel) {
    return registerShader(name, ShaderKind::Pixel, reinterpret_cast<AnyKernel>(kernel));
}

// A pixel kernel from a per-quad body: View is built once per batch from the bindings (the
// typed views the body reads), then shades every quad.
template <class View>
void quadKernel(const PixelContext& context, PixelQuad* quads, uint32_t count) {
    const View view(*context.bindings);
    for (uint32_t i = 0; i < count; ++i) view.shade(quads[i]);
}

}  // namespace softgpu
