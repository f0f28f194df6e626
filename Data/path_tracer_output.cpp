/*
 * Folds one path sample into a pixel's outputs. Radiance is kept as a full-float sum and divided
 * by the sample count for the half-float image, while albedo and normal have no sum and are
 * averaged by reading back their own half-float output. The index n is the only record of how many
 * samples the buffers hold, so a pixel's samples must come in order from n = 0, which discards the
 * old contents.
 */
#include <cmath>

#include "Data/path_tracer.h"
#include "platform/softgpu/kernel_math.h"

namespace nebx::kernels {

namespace {

Half4 toHalf4(float x, float y, float z, float w) {
    return {{softgpu::floatToHalfBits(x), softgpu::floatToHalfBits(y), softgpu::floatToHalfBits(z),
             softgpu::floatToHalfBits(w)}};
}
Float4 fromHalf4(const Half4& h) {
    return {{softgpu::halfBitsToFloat(h.v[0]), softgpu::halfBitsToFloat(h.v[1]),
             softgpu::halfBitsToFloat(h.v[2]), softgpu::halfBitsToFloat(h.v[3])}};
}

// A stable colour for an id, for the mask outputs.
Vec3 idColour(uint32_t id) {
    // The same id gives the same colour in every sample; two ids may still share one.
    const uint32_t h = pcgHash(id * 2654435761u + 1u);
    return {float(h & 0xFF) / 255.0f, float((h >> 8) & 0xFF) / 255.0f, float((h >> 16) & 0xFF) / 255.0f};
}

}  // namespace

void PathTracer::accumulate(uint32_t pixel, uint32_t n, const Vec3& radiance, float alpha,
                            const FirstHit& first) const {
    // A NaN or infinity would stay in the sum for good, so such a channel adds 0, though the
    // sample still counts in the divisor.
    const Vec3 c{std::isfinite(radiance.x) ? radiance.x : 0.0f, std::isfinite(radiance.y) ? radiance.y : 0.0f,
                 std::isfinite(radiance.z) ? radiance.z : 0.0f};
    Float4 sum{{c.x, c.y, c.z, alpha}};
    if (n > 0 && m_sum.valid()) {
        const Float4 old = m_sum[pixel];
        for (int k = 0; k < 4; ++k) sum.v[k] += old.v[k];
    }
    m_sum.store(pixel, sum);
    const float inv = 1.0f / float(n + 1);
    m_output.store(pixel, toHalf4(sum.v[0] * inv, sum.v[1] * inv, sum.v[2] * inv, sum.v[3] * inv));

    // The other outputs: running means of the first hit's albedo and normal, the rest
    // from the latest sample.
    const float keep = float(n) * inv;
    // With n = 3, a mean of 0.4 and a new value of 0.8 give 0.4 * 3/4 + 0.8 * 1/4 = 0.5.
    auto blend = [&](const softgpu::RWStructuredBuffer<Half4>& out, const Vec3& v, float w) {
        if (!out.valid()) return;
        Float4 o = n > 0 ? fromHalf4(out[pixel]) : Float4{{0, 0, 0, 0}};
        out.store(pixel, toHalf4(o.v[0] * keep + v.x * inv, o.v[1] * keep + v.y * inv,
                                 o.v[2] * keep + v.z * inv, o.v[3] * keep + w * inv));
    };
    // Misses bring w = 0, so w averages to the share of samples that hit.
    blend(m_albedo,
          first.hit ? first.albedo
                    : Vec3{clamp01(m_background.x), clamp01(m_background.y), clamp01(m_background.z)},
          first.hit ? 1.0f : 0.0f);
    if (m_normalDepth.valid()) {
        Float4 o = n > 0 ? fromHalf4(m_normalDepth[pixel]) : Float4{{0, 0, 0, 0}};
        const Vec3 nrm = first.hit ? first.normal : Vec3{};
        // Depth is not averaged: a mean across an edge would lie on neither surface.
        m_normalDepth.store(pixel, toHalf4(o.v[0] * keep + nrm.x * inv, o.v[1] * keep + nrm.y * inv,
                                           o.v[2] * keep + nrm.z * inv, first.hit ? first.depth : 0.0f));
    }
    // Shifted by one so that instance 0 differs from a miss.
    m_surfaceId.store(pixel, first.hit ? first.instanceID + 1 : 0u);
    m_materialVars.store(pixel, first.hit ? IdPair{uint32_t(first.objectID), first.materialId}
                                          : IdPair{0xFFFFFFFFu, 0xFFFFFFFFu});
    const Vec3 oc = first.hit ? idColour(uint32_t(first.objectID)) : Vec3{};
    const Vec3 mc = first.hit ? idColour(first.materialId) : Vec3{};
    m_objectMask.store(pixel, toHalf4(oc.x, oc.y, oc.z, first.hit ? 1.0f : 0.0f));
    m_materialMask.store(pixel, toHalf4(mc.x, mc.y, mc.z, first.hit ? 1.0f : 0.0f));
}

}  // namespace nebx::kernels
