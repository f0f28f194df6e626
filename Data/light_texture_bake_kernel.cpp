// sp_raygen_bakeLightTexture: one texel of a light's baked texture per launch index over the
// r x r square of s_bake. Texel (x, y) holds what the light emits at (u, v) = ((x + 0.5) / r,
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

    void operator()(RayContext& ctx) const {
        const softgpu::uint3 li = ctx.dispatchRaysIndex();
        const int32_t w = m_c.outResX, h = m_c.outResY;
        if (!m_target.valid() || w <= 0 || h <= 0 || li.x >= uint32_t(w) || li.y >= uint32_t(h)) return;
        const float u = (float(li.x) + 0.5f) / float(w), v = (float(li.y) + 0.5f) / float(h);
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
        const auto finite = [](float x) { return x > 0 ? minf(x, 1e30f) : 0.0f; };
        m_target.store(int32_t(li.x), int32_t(li.y),
                       {finite(e.x) * coverage, finite(e.y) * coverage, finite(e.z) * coverage, coverage});
    }

private:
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
