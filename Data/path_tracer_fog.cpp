// The fog callable: what the environment's scattering fog does to a segment of a path, its
// transmittance and the light it sends along it, marched in steps with one light sample
// each. The fog is homogeneous (each step's transmittance in closed form) unless its texture
// graphs give its density, transparency, colour and emission at each step's sample point.
#include <cmath>
#include <cstring>

#include "Data/fast_trig.h"
#include "Data/path_tracer_lights.h"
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
#include "Data/shading_node_kernels.h"
#include "platform/softgpu/bindings.h"

namespace nebx::kernels {

using softgpu::RayContext;

namespace {

constexpr float kInvFourPi = 0.0795774715f;

// What the fog is at a point: its extinction per scene unit (in units of kFogUnitDepth), the
// colour its light is scattered with and its emission.
struct FogMedium {
    Vec3 extinction, colour, emission;
};

// What a length of a medium of that extinction leaves of the light through it.
Vec3 transmittanceOf(const Vec3& extinction, float length) {
    auto one = [&](float e) {
        if (!(e > 0) || !(length > 0)) return 1.0f;
        return std::isinf(length) ? 0.0f : std::exp(-kFogUnitDepth * e * length);
    };
    return {one(extinction.x), one(extinction.y), one(extinction.z)};
}

float meanDepthOf(const Vec3& e) {
    return kFogUnitDepth * (maxf(e.x, 0.0f) + maxf(e.y, 0.0f) + maxf(e.z, 0.0f)) / 3.0f;
}

// The dispatch's fog settings and what lights the fog, looked up once per worker and
// dispatch.
class FogShader {
public:
    explicit FogShader(RayContext& ctx) {
        const softgpu::Bindings& g = ctx.bindings();
        m_options = g.cbuffer<FrameConstants>(kRegOptions.index);
        const HLSLPerFrameData frame = g.cbuffer<HLSLPerFrameData>(kRegPerFrame.index);
        m_tlas = g.accelerationStructure(kRegTlas.index);
        m_lights = GpuLightSet(g, m_options, frame);
        m_environment = Environment(g, m_options, frame.cam);
        m_medium.colour = Vec3(m_options.scatterFogColor) * m_options.scatterFogLightBoost;
        m_medium.emission = Vec3(m_options.scatterFogEmission);
        m_medium.extinction = Vec3(m_options.scatterFogExtinction);
        m_maxSteps = m_options.scatterFogRaymarchMaxSteps > 0 ? m_options.scatterFogRaymarchMaxSteps : 1;
        m_meanDepth = meanDepthOf(m_medium.extinction);
        const int32_t* index = m_options.scatterFogTextureIndex;
        m_densityGraph = index[kFogDensityGraph];
        m_colorGraph = index[kFogColorGraph];
        if (m_densityGraph >= 0 || m_colorGraph >= 0) {
            m_words = boundGraphWords(ctx, m_wordCount);
            m_textures = SceneTextures(ctx);
            m_textured = m_words != nullptr;
        }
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
                const Vec3 at = origin + direction * (t + jitter * (end - t));
                const FogMedium m = mediumAt(ctx, at, direction);
                const Vec3 passed = transmittanceOf(m.extinction, (end - t) * len);
                if (lit) inScatter += transmittance * (Vec3{1, 1, 1} - passed) * source(ctx, at, p.rng, m);
                transmittance *= passed;
                t = end;
                if (maxComponent(transmittance) < m_options.scatterFogRaymarchCutoff) {
                    cut = true;
                    break;
                }
            }
            // Beyond the last step the rest of the ray at once, as the fog is where the rest
            // begins; its light sampled at a distance drawn by the mean extinction.
            if (!cut && t < t1) {
                const float rest = (t1 - t) * len;
                const FogMedium m = mediumAt(ctx, origin + direction * t, direction);
                const float meanDepth = m_textured ? meanDepthOf(m.extinction) : m_meanDepth;
                const Vec3 passed = transmittanceOf(m.extinction, rest);
                if (lit && meanDepth > 0) {
                    const float u = p.rng.next();
                    const float keep = std::isinf(rest) ? 0.0f : std::exp(-meanDepth * rest);
                    const float x = minf(-std::log(maxf(1.0f - u * (1.0f - keep), 1e-30f)) / meanDepth, rest);
                    inScatter += transmittance * (Vec3{1, 1, 1} - passed) *
                                 source(ctx, origin + direction * (t + x / len), p.rng, m);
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
        return shadowRayVisible(ctx, m_tlas, from, dir, tMax, m_options.enableTranspShadows == 0);
    }

    // The fog at a point: the options' medium, with what the texture graphs give there in
    // place of it. The graphs read the point as their coordinates (and position).
    FogMedium mediumAt(RayContext& ctx, const Vec3& at, const Vec3& direction) const {
        if (!m_textured) return m_medium;
        FogMedium m = m_medium;
        const int32_t* slot = m_options.scatterFogTextureIndex;
        const Vec3 back = direction * -1.0f;
        auto evaluate = [&](GraphEvaluation& e, int32_t start) {
            e.words = m_words;
            e.wordCount = m_wordCount;
            e.textures = m_textures;
            std::memcpy(e.point.uvw, &at, 12);
            std::memcpy(e.point.position, &at, 12);
            std::memcpy(e.point.normal, &back, 12);
            return evaluateGraph(ctx, e, uint32_t(start), 0);
        };
        Vec3 v;
        if (m_densityGraph >= 0) {
            GraphEvaluation e;
            if (evaluate(e, m_densityGraph)) {
                // A transparency as the options turn theirs into an extinction.
                if (graphResult(e, slot[kFogTransparencySlot], false, v)) {
                    const float* c = &v.x;
                    float* out = &m.extinction.x;
                    for (int k = 0; k < 3; ++k) {
                        const float density = maxf(std::log(maxf(c[k], 1e-6f)) / -kFogUnitDepth, 0.0f);
                        out[k] = minf(density * m_options.scatterFogInvDistance, 1000.0f);
                    }
                }
                if (graphResult(e, slot[kFogDensitySlot], true, v)) m.extinction *= maxf(v.x, 0.0f);
            }
        }
        if (m_colorGraph >= 0) {
            GraphEvaluation e;
            if (evaluate(e, m_colorGraph)) {
                if (graphResult(e, slot[kFogColorSlot], false, v))
                    m.colour = Vec3{maxf(v.x, 0.0f), maxf(v.y, 0.0f), maxf(v.z, 0.0f)} *
                               (m_options.scatterFogColorTexMult * m_options.scatterFogLightBoost);
                if (graphResult(e, slot[kFogEmissionSlot], false, v))
                    m.emission = Vec3{maxf(v.x, 0.0f), maxf(v.y, 0.0f), maxf(v.z, 0.0f)} *
                                 m_options.scatterFogEmissionTexMult;
                if (graphResult(e, slot[kFogEmissionMultSlot], true, v)) m.emission *= maxf(v.x, 0.0f);
            }
        }
        return m;
    }

    // The fog's light at a point: its emission, and its colour times the light reaching the
    // point (one environment direction, every distant light and one of the others, picked
    // evenly), scattered evenly into every direction. The light is not dimmed by the fog on
    // its way in: that stands for the light the fog scatters more than once.
    Vec3 source(RayContext& ctx, const Vec3& at, Rng& rng, const FogMedium& m) const {
        if (isBlack(m.colour)) return m.emission;
        Vec3 in;
        if (!m_environment.black()) {
            const float z = 1.0f - 2.0f * rng.next(), turns = rng.next();
            const float r = std::sqrt(maxf(0.0f, 1.0f - z * z));
            float s, c;
            sinCosTurns(turns, s, c);
            const Vec3 w{r * c, r * s, z};
            if (!m_tlas || visible(ctx, at, w, 1e27f)) in += m_environment(w);
        }
        // With the lights switched off none is counted, the distant ones neither.
        const uint32_t distant = std::min(m_lights.distantCount(), m_lights.count());
        for (uint32_t i = 0; i < distant; ++i) in += lightAt(ctx, i, 1.0f, at, rng);
        const uint32_t local = m_options.scatterFogOnlyInfDirectLights ? 0u : m_lights.count() - distant;
        if (local > 0) {
            const uint32_t i = std::min(uint32_t(rng.next() * float(local)), local - 1);
            in += lightAt(ctx, distant + i, float(local), at, rng);
        }
        return m.colour * in + m.emission;
    }

    // What light i sends to the point and the even phase scatters along the ray, times the
    // inverse of the light's chance of being picked.
    Vec3 lightAt(RayContext& ctx, uint32_t i, float inverseChance, const Vec3& at, Rng& rng) const {
        const float u1 = rng.next(), u2 = rng.next();
        const HLSLLightData* r = m_lights.record(i);
        LightSample s;
        if (!r || !m_lights.sample(*r, at, u1, u2, s) || isBlack(s.radiance)) return {};
        if (r->has(kLightFlagShadows) && m_tlas && !visible(ctx, at, s.wi, s.distance * (1.0f - 1e-3f)))
            return {};
        // A delta light's radiance is already its irradiance.
        const float w = s.pdf > 0 ? inverseChance / s.pdf : inverseChance;
        return s.radiance * (w * kInvFourPi);
    }

    FrameConstants m_options{};
    uint64_t m_tlas = 0;
    GpuLightSet m_lights;
    Environment m_environment;
    FogMedium m_medium;
    int32_t m_maxSteps = 1;
    float m_meanDepth = 0;
    // The texture graphs' start words (-1 for none), the words and the textures they read.
    int32_t m_densityGraph = -1, m_colorGraph = -1;
    const uint32_t* m_words = nullptr;
    uint32_t m_wordCount = 0;
    SceneTextures m_textures;
    bool m_textured = false;
};

}  // namespace

void callGlobalFog(RayContext& ctx, void* params) {
    thread_local PerDispatch<FogShader> shader;
    shader.get(ctx)(ctx, *static_cast<GlobalFogParams*>(params));
}

}  // namespace nebx::kernels
