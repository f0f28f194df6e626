// sp_raygen_bakeLightTexture: a light's baked texture, the r x r square of s_bake. Texel (x, y) holds what the light emits at (u, v) = ((x + 0.5) / r,
// (y + 0.5) / r) of its face, the UVs of the unit rectangle (and of a mesh light's own
// mapping): the emission of the light-texture material (brdfID, a complemented built-in
// index) there, white without a material. A disc keeps only the circle inscribed in the
// square; alpha is the share of the face that emits (0 outside the disc), so that the path
// tracer can let rays pass where a disc's square has no disc.
#include <cstdint>

#include "Data/hlsl_shared_base.h"
#include "Data/one_off_kernels.h"
#include "Data/path_tracing_math.h"
#include "Data/shading_node_kernels.h"

namespace nebx::kernels {

namespace {

using softgpu::RayContext;

class BakeLightTexture {
public:
    explicit BakeLightTexture(RayContext& ctx) {
        const softgpu::Bindings& g = ctx.bindings();
        m_c = g.cbuffer<HLSLControlData>(kRegControl.index).bakeLightTex;
        m_target = g.rwTexture2D(kRegBakeTexture.index);
        m_brdfs = g.structured<HLSLBRDFData>(kRegBRDFs.index);
        const int32_t id = m_c.brdfID;
        // Built-in materials are complemented slots; anything else has no texture.
        if (id < 0 && uint32_t(~id) < m_brdfs.size()) m_brdf = m_brdfs.pointer(uint32_t(~id));
    }

    // The bake is dispatched as a run of persistent threads (its plan gives the device's ray
    // capacity by 1): launch index i fills texels i, i + n, i + 2n ... of the square.
    void operator()(RayContext& ctx) const {
        const int32_t w = m_c.outResX, h = m_c.outResY;
        if (!m_target.valid() || w <= 0 || h <= 0) return;
        const softgpu::uint3 li = ctx.dispatchRaysIndex(), dims = ctx.dispatchRaysDimensions();
        const uint64_t stride = uint64_t(dims.x) * dims.y, total = uint64_t(w) * uint64_t(h);
        for (uint64_t t = uint64_t(li.y) * dims.x + li.x; t < total; t += stride)
            texel(ctx, uint32_t(t % uint64_t(w)), uint32_t(t / uint64_t(w)));
    }

private:
    void texel(RayContext& ctx, uint32_t x, uint32_t y) const {
        const int32_t w = m_c.outResX, h = m_c.outResY;
        const float u = (float(x) + 0.5f) / float(w), v = (float(y) + 0.5f) / float(h);
        float coverage = 1;
        if (m_c.isDisc) {
            const float du = u - 0.5f, dv = v - 0.5f;
            coverage = du * du + dv * dv <= 0.25f ? 1.0f : 0.0f;
        }
        Vec3 e{1, 1, 1};
        if (m_brdf && coverage > 0) {
            const HLSLBRDFData* in = m_brdf;
            HLSLBRDFData shaded;
            if (brdfNeedsShading(*in)) {
                ShadingPoint point{{u, v, 0}, {}, {0, 0, 1}};
                shadeBRDFInputs(ctx, *in, shaded, point);
                in = &shaded;
            }
            e = Vec3(in->emission.value);
        }
        // No negative, NaN or infinite texel reaches the importance map or the lights.
        const auto finite = [](float c) { return c > 0 ? minf(c, 1e30f) : 0.0f; };
        m_target.store(int32_t(x), int32_t(y),
                       {finite(e.x) * coverage, finite(e.y) * coverage, finite(e.z) * coverage, coverage});
    }

    HLSLBakeLightTextureControlData m_c{};
    softgpu::RWTexture2D m_target;
    softgpu::StructuredBuffer<HLSLBRDFData> m_brdfs;
    const HLSLBRDFData* m_brdf = nullptr;
};

}  // namespace

void runBakeLightTextureTile(RayContext& ctx, const softgpu::LaunchTile& tile) {
    softgpu::runRayGenerationTile<BakeLightTexture>(ctx, tile);
}

}  // namespace nebx::kernels
