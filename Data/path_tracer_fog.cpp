// The fog callable: what the environment's scattering fog does to a segment of a path, its
// transmittance (in closed form, the fog being homogeneous) and the light it sends along it,
// marched in steps with one light sample each.
#include <cmath>
#include <cstring>

#include "Data/fast_trig.h"
#include "Data/path_tracer_stages.h"
#include "Data/path_tracing_environment.h"
#include "Data/path_tracing_fog.h"
#include "Data/path_tracing_kernels.h"
#include "Data/path_tracing_shadow.h"
#include "Data/per_dispatch.h"
#include "Data/records/lights.h"
#include "Data/records/per_frame.h"
#include "Data/records/registers.h"
#include "Data/records/shader_table.h"
#include "platform/softgpu/bindings.h"

namespace nebx::kernels {

using softgpu::RayContext;

namespace {

constexpr float kInvFourPi = 0.0795774715f;

// The dispatch's fog settings and what lights the fog, looked up once per worker and
// dispatch.
class FogShader {
public:
    explicit FogShader(RayContext& ctx) {
        const softgpu::Bindings& g = ctx.bindings();
        m_options = g.cbuffer<FrameConstants>(kRegOptions.index);
        const HLSLPerFrameData frame = g.cbuffer<HLSLPerFrameData>(kRegPerFrame.index);
        m_tlas = g.accelerationStructure(kRegTlas.index);
        m_lights = g.structured<HLSLTriangleLight>(kRegTriangleLights.index);
        m_environment = Environment(g, m_options, frame.cam);
        m_colour = Vec3(m_options.scatterFogColor) * m_options.scatterFogLightBoost;
        m_emission = Vec3(m_options.scatterFogEmission);
        m_lit = !isBlack(m_colour);
        m_maxSteps = m_options.scatterFogRaymarchMaxSteps > 0 ? m_options.scatterFogRaymarchMaxSteps : 1;
        const Vec3 e(m_options.scatterFogExtinction);
        m_meanDepth = kFogUnitDepth * (maxf(e.x, 0.0f) + maxf(e.y, 0.0f) + maxf(e.z, 0.0f)) / 3.0f;
    }

    void operator()(RayContext& ctx, GlobalFogParams& p) const {
        Vec3 transmittance{1, 1, 1}, inScatter;
        const Vec3 origin(p.origin), direction(p.direction);
        const bool camera = (p.flags & kFogCameraRay) != 0;
        const bool lit = (p.flags & kFogInScatter) != 0;
        float t0, t1;
        if (fogInterval(m_options, m_environment.zUp, origin, direction, p.tMin, p.tMax, camera, t0, t1)) {
            const float len = length(direction);
            const float size = m_options.scatterFogRaymarchStepSize;
            const float step = size > 0 && len > 0 ? size / len : INFINITY;
            const float jitter = lit ? p.rng.next() : 0.5f;
            float t = t0;
            bool cut = false;
            for (int32_t i = 0; i < m_maxSteps && t < t1; ++i) {
                const float end = minf(t1, t + step);
                const Vec3 passed = fogTransmittance(m_options, (end - t) * len);
                if (lit)
                    inScatter += transmittance * (Vec3{1, 1, 1} - passed) *
                                 source(ctx, origin + direction * (t + jitter * (end - t)), p.rng);
                transmittance *= passed;
                t = end;
                if (maxComponent(transmittance) < m_options.scatterFogRaymarchCutoff) {
                    cut = true;
                    break;
                }
            }
            // Beyond the last step the rest of the ray at once, its light sampled at a
            // distance drawn by the fog's mean extinction.
            if (!cut && t < t1) {
                const float rest = (t1 - t) * len;
                const Vec3 passed = fogTransmittance(m_options, rest);
                if (lit && m_meanDepth > 0) {
                    const float u = p.rng.next();
                    const float keep = std::isinf(rest) ? 0.0f : std::exp(-m_meanDepth * rest);
                    const float x =
                        minf(-std::log(maxf(1.0f - u * (1.0f - keep), 1e-30f)) / m_meanDepth, rest);
                    inScatter += transmittance * (Vec3{1, 1, 1} - passed) *
                                 source(ctx, origin + direction * (t + x / len), p.rng);
                }
                transmittance *= passed;
                cut = maxComponent(transmittance) < m_options.scatterFogRaymarchCutoff;
            }
            if (cut) transmittance = {};
            capFogOpacity(m_options.scatterFogMaxOpacity, transmittance, inScatter);
        }
        std::memcpy(p.transmittance, &transmittance, 12);
        std::memcpy(p.inScatter, &inScatter, 12);
    }

private:
    bool visible(RayContext& ctx, const Vec3& from, const Vec3& dir, float tMax) const {
        return shadowRayVisible(ctx, m_tlas, from, dir, tMax);
    }

    // The fog's light at a point: its emission, and its colour times the light reaching the
    // point (one environment direction and one emitting triangle), scattered evenly into
    // every direction. The light is not dimmed by the fog on its way in: that stands for the
    // light the fog scatters more than once.
    Vec3 source(RayContext& ctx, const Vec3& at, Rng& rng) const {
        if (!m_lit) return m_emission;
        Vec3 in;
        if (!m_environment.black()) {
            const float z = 1.0f - 2.0f * rng.next(), turns = rng.next();
            const float r = std::sqrt(maxf(0.0f, 1.0f - z * z));
            float s, c;
            sinCosTurns(turns, s, c);
            const Vec3 w{r * c, r * s, z};
            if (!m_tlas || visible(ctx, at, w, 1e27f)) in += m_environment(w);
        }
        const uint32_t count = m_lights.size();
        if (count > 0 && !m_options.scatterFogOnlyInfDirectLights) {
            const uint32_t i = std::min(uint32_t(rng.next() * float(count)), count - 1);
            const HLSLTriangleLight* light = m_lights.pointer(i);
            const Vec3 bary = sampleUniformTriangle(rng.next(), rng.next());
            if (light && light->area > 0) {
                const TriangleLightPoint p = pointOnTriangleLight(*light, bary, at);
                const float dist = p.distance, cosL = p.cosLight;
                if (cosL > 0 && dist > 0 && (!m_tlas || visible(ctx, at, p.direction, dist * (1.0f - 1e-3f))))
                    in += Vec3(light->emission) *
                          (cosL * light->area * float(count) * kInvFourPi / (dist * dist));
            }
        }
        return m_colour * in + m_emission;
    }

    FrameConstants m_options{};
    uint64_t m_tlas = 0;
    softgpu::StructuredBuffer<HLSLTriangleLight> m_lights;
    Environment m_environment;
    Vec3 m_colour, m_emission;
    bool m_lit = false;
    int32_t m_maxSteps = 1;
    float m_meanDepth = 0;
};

}  // namespace

void callGlobalFog(RayContext& ctx, void* params) {
    thread_local PerDispatch<FogShader> shader;
    shader.get(ctx)(ctx, *static_cast<GlobalFogParams*>(params));
}

}  // namespace nebx::kernels
