// Mip-map generation. Bindings: u0 a 4-byte counter, t1 the source with all its mips,
// u2 level 6 of the chain, u3 to u14 levels 1 to 12, root constants at b0 space 10, a
// clamping linear sampler at s0 space 1. Level k of the chain is read from t1 for k = 0
// and from u(2 + k) above, so that a chain written into a separate texture reads back.
//
// Each level is the area average of the level below: an output texel covers
// (w_in / w_out) x (h_in / h_out) input texels, fractional at the edges of odd sizes.
// Averaging happens in linear light: mode 1 raises colour to p first (and 1/p after),
// mode 2 decodes sRGB; alpha is always linear.
#include <algorithm>
#include <cmath>

#include "Data/compute_kernels.h"
#include "Data/hlsl_shared_base.h"
#include "platform/softgpu/bindings.h"
#include "platform/softgpu/shader_registry.h"

namespace nebx::kernels {

namespace {

using softgpu::float4;

constexpr uint32_t kTile = 64;
constexpr int32_t kTileLevels = 6;  // a 64 x 64 tile reduces to one texel at level 6

struct Modes {
    int32_t mode;
    float p, invP;

    float4 toLinear(float4 c) const {
        if (mode == 1)
            for (int i = 0; i < 3; ++i) c[i] = std::pow(std::max(c[i], 0.0f), p);
        else if (mode == 2)
            for (int i = 0; i < 3; ++i) c[i] = softgpu::srgbToLinear(std::clamp(c[i], 0.0f, 1.0f));
        return c;
    }
    float4 fromLinear(float4 c) const {
        if (mode == 1)
            for (int i = 0; i < 3; ++i) c[i] = std::pow(std::max(c[i], 0.0f), invP);
        else if (mode == 2)
            for (int i = 0; i < 3; ++i) c[i] = softgpu::linearToSrgb(std::clamp(c[i], 0.0f, 1.0f));
        return c;
    }
};

// The input texels an output texel covers along one axis, with their weights.
struct Footprint {
    uint32_t first = 0, count = 0;
    float weights[3] = {0, 0, 0};
};

Footprint footprint(uint32_t out, uint32_t inSize, uint32_t outSize) {
    Footprint f;
    double ratio = double(inSize) / double(outSize);
    double begin = out * ratio, end = (out + 1) * ratio;
    f.first = static_cast<uint32_t>(begin);
    uint32_t last = std::min(inSize - 1, static_cast<uint32_t>(std::ceil(end)) - 1);
    for (uint32_t i = f.first; i <= last && f.count < 3; ++i) {
        double lo = std::max(begin, double(i)), hi = std::min(end, double(i + 1));
        f.weights[f.count++] = static_cast<float>((hi - lo) / ratio);
    }
    return f;
}

// One output texel from a reader of the level below (already linear).
template <class Read>
float4 average(uint32_t x, uint32_t y, uint32_t inW, uint32_t inH, uint32_t outW, uint32_t outH,
               Read&& read) {
    Footprint fx = footprint(x, inW, outW), fy = footprint(y, inH, outH);
    float4 sum;
    for (uint32_t j = 0; j < fy.count; ++j)
        for (uint32_t i = 0; i < fx.count; ++i)
            sum += read(fx.first + i, fy.first + j) * (fx.weights[i] * fy.weights[j]);
    return sum;
}

uint32_t half(uint32_t v) { return std::max(v / 2, 1u); }

// One texel of level `selector + 1` per group, read from level `selector`.
void perLevel(const softgpu::Bindings& b, const GenerateMipsConstants& c, const Modes& m,
              softgpu::uint3 group) {
    int32_t in = c.levelSelector;
    softgpu::RWTexture2D out = b.rwTexture2D(kGenerateMipsLevelBase + static_cast<uint32_t>(in + 1));
    if (in == 0) {
        softgpu::Texture2D src = b.texture2D(kGenerateMipsSourceRegister);
        uint32_t w = src.width(), h = src.height();
        if (!w || !h || !out.valid()) return;
        float4 v = average(group.x, group.y, w, h, out.width(), out.height(),
                           [&](uint32_t x, uint32_t y) { return m.toLinear(src.load(x, y)); });
        out.store(group.x, group.y, m.fromLinear(v));
        return;
    }
    softgpu::RWTexture2D src = b.rwTexture2D(kGenerateMipsLevelBase + static_cast<uint32_t>(in));
    if (!src.valid() || !out.valid()) return;
    float4 v = average(group.x, group.y, src.width(), src.height(), out.width(), out.height(),
                       [&](uint32_t x, uint32_t y) { return m.toLinear(src.load(x, y)); });
    out.store(group.x, group.y, m.fromLinear(v));
}

// Levels 1 to 6 of one 64 x 64 tile, kept in group-shared memory between levels; the
// last group to finish builds the levels above 6 from level 6.
void tile(const softgpu::Bindings& b, const GenerateMipsConstants& c, const Modes& m, softgpu::uint3 group) {
    softgpu::Texture2D src = b.texture2D(kGenerateMipsSourceRegister);
    uint32_t w = src.width(), h = src.height();
    if (!w || !h) return;
    uint32_t x0 = group.x * kTile, y0 = group.y * kTile;
    if (x0 >= w || y0 >= h) return;
    uint32_t tw = std::min(kTile, w - x0), th = std::min(kTile, h - y0);

    float4 shared[2][kTile * kTile];  // group-shared memory: the tile at two levels
    float4* cur = shared[0];
    float4* next = shared[1];
    for (uint32_t y = 0; y < th; ++y)
        for (uint32_t x = 0; x < tw; ++x) cur[y * kTile + x] = m.toLinear(src.load(x0 + x, y0 + y));

    int32_t tileLevels = std::min(c.levelCount, kTileLevels);
    for (int32_t level = 1; level <= tileLevels; ++level) {
        uint32_t nw = half(tw), nh = half(th);
        for (uint32_t y = 0; y < nh; ++y)
            for (uint32_t x = 0; x < nw; ++x)
                next[y * kTile + x] =
                    average(x, y, tw, th, nw, nh, [&](uint32_t i, uint32_t j) { return cur[j * kTile + i]; });
        softgpu::RWTexture2D out = b.rwTexture2D(kGenerateMipsLevelBase + static_cast<uint32_t>(level));
        uint32_t ox = group.x * (kTile >> level), oy = group.y * (kTile >> level);
        for (uint32_t y = 0; y < nh; ++y)
            for (uint32_t x = 0; x < nw; ++x) out.store(ox + x, oy + y, m.fromLinear(next[y * kTile + x]));
        std::swap(cur, next);
        tw = nw;
        th = nh;
    }
    if (c.levelCount <= kTileLevels) return;

    softgpu::RWStructuredBuffer<uint32_t> counter = b.rwStructured<uint32_t>(kGenerateMipsCounterRegister);
    uint32_t finished = counter.interlockedAdd(0, 1) + 1;
    if (finished != static_cast<uint32_t>(c.tileGroupCount)) return;
    counter.store(0, 0);  // ready for the next generation
    for (int32_t level = kTileLevels + 1; level <= c.levelCount; ++level) {
        softgpu::RWTexture2D in =
            b.rwTexture2D(level - 1 == kTileLevels ? kGenerateMipsTileLevelRegister
                                            : kGenerateMipsLevelBase + static_cast<uint32_t>(level - 1));
        softgpu::RWTexture2D out = b.rwTexture2D(kGenerateMipsLevelBase + static_cast<uint32_t>(level));
        if (!in.valid() || !out.valid()) return;
        for (uint32_t y = 0; y < out.height(); ++y)
            for (uint32_t x = 0; x < out.width(); ++x)
                out.store(
                    x, y,
                    m.fromLinear(average(x, y, in.width(), in.height(), out.width(), out.height(),
                                         [&](uint32_t i, uint32_t j) { return m.toLinear(in.load(i, j)); })));
    }
}

void generateMips(const softgpu::ComputeGroup& g) {
    const softgpu::Bindings& b = *g.bindings;
    GenerateMipsConstants c = b.rootConstants<GenerateMipsConstants>(kRootConstantRegister, kRootConstantSpace);
    Modes m{c.mode, c.p, c.invP};
    if (c.levelSelector >= 0)
        perLevel(b, c, m, g.groupId);
    else
        tile(b, c, m, g.groupId);
}

void registerGenerateMips() { softgpu::registerComputeKernel("CSMain_GenerateMips", generateMips, 8, 8, 1); }

}  // namespace

const softgpu::KernelBlob kGenerateMipsCS =
    softgpu::computeKernelBlob("CSMain_GenerateMips", 8, 8, 1, registerGenerateMips);

}  // namespace nebx::kernels
