// The fog callable: what the environment's scattering fog does to a segment of a path, its
// transmittance and the light it sends along it, marched in steps with one light sample
// each. The fog is homogeneous (each step's transmittance in closed form) unless its texture
// graphs give its density, transparency, colour and emission at each step's sample point, or
// the built-in smoke scales its density there. The ground fog adds a layer of denser fog
// along the ground, its depth over each step in closed form.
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

// The ground fog: grey fog of its extinction everywhere below its top (its height above the
// height origin of the fog, world height 0), fading smoothly to none over its transition
// above that. It is even, not varied by the smoke, so that its top and distance hold as set.
struct GroundFog {
    float extinction = 0;  // 0: no ground fog
    float top = 0, fade = 0;

    // The layer's share of its extinction at height h.
    float share(float h) const {
        if (h <= top) return 1.0f;
        if (!(fade > 0) || h >= top + fade) return 0.0f;
        const float x = (h - top) / fade;
        return 1.0f - x * x * (3.0f - 2.0f * x);
    }
    // The integral of the share over the transition from its foot to x (0 to 1) of its height.
    float fadeIntegral(float x) const { return fade * (x - x * x * x * (1.0f - 0.5f * x)); }

    // The length of the layer at full extinction that amounts to the part [t0, t1] of a ray
    // that starts at height `up` and climbs dirUp per unit of t, in units of t.
    float along(float up, float dirUp, float t0, float t1) const {
        if (!(t1 > t0)) return 0.0f;
        if (dirUp == 0) {
            const float k = share(up);
            return k > 0 ? k * (t1 - t0) : 0.0f;
        }
        // Where the ray crosses the top and the transition's end.
        const float atTop = (top - up) / dirUp, atEnd = (top + fade - up) / dirUp;
        float below = dirUp > 0 ? minf(t1, atTop) - t0 : t1 - maxf(t0, atTop);
        below = maxf(below, 0.0f);
        if (!(fade > 0)) return below;
        const float lo = maxf(t0, minf(atTop, atEnd)), hi = minf(t1, maxf(atTop, atEnd));
        if (!(hi > lo)) return below;
        const float x0 = clamp01((up + dirUp * lo - top) / fade),
                    x1 = clamp01((up + dirUp * hi - top) / fade);
        const float dx = std::fabs(x1 - x0);
        const float mean = dx > 1e-3f ? std::fabs(fadeIntegral(x1) - fadeIntegral(x0)) / (dx * fade)
                                      : share(top + 0.5f * (x0 + x1) * fade);
        return below + mean * (hi - lo);
    }

    // The part [lo, hi] of [t0, t1] of that ray inside the layer, its transition included;
    // false where the ray misses it.
    bool span(float up, float dirUp, float t0, float t1, float& lo, float& hi) const {
        lo = t0;
        hi = t1;
        if (dirUp == 0) return share(up) > 0 && t1 > t0;
        const float atEnd = (top + fade - up) / dirUp;
        if (dirUp > 0)
            hi = minf(t1, atEnd);
        else
            lo = maxf(t0, atEnd);
        return hi > lo;
    }
};

// A distance into [0, length] drawn by a medium of that optical depth per unit of it, given
// the uniform number u: where the light it scatters comes from.
float scatterDistance(float u, float depthPerUnit, float length) {
    const float keep = std::isinf(length) ? 0.0f : std::exp(-depthPerUnit * length);
    return minf(-std::log(maxf(1.0f - u * (1.0f - keep), 1e-30f)) / depthPerUnit, length);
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
        m_smoke = m_options.scatterFogBuiltInSmoke != 0;
        if (m_smoke) {
            // The rest of a ray beyond the last step crosses many of the smoke's features: it
            // takes their mean density, not that of one point, which would speckle the view.
            const float size = m_options.scatterFogTexSize;
            // Points spread evenly through a cube 16 features wide.
            const float a[3] = {0.819173f, 0.671044f, 0.549700f};
            float sum = 0;
            for (int i = 0; i < kSmokeMeanPoints; ++i) {
                float at[3];
                for (int c = 0; c < 3; ++c) {
                    const float u = float(i + 1) * a[c];
                    at[c] = (u - std::floor(u)) * 16.0f * size;
                }
                sum += smokeDensity(Vec3{at[0], at[1], at[2]}, size, m_options.scatterFogTexNumIterations,
                                    m_options.scatterFogTexExponent);
            }
            m_smokeRest = m_medium;
            m_smokeRest.extinction *= sum / float(kSmokeMeanPoints);
        }
        if (m_options.scatterFogGroundFog != 0 && m_options.scatterFogGroundFogInvDistance > 0) {
            m_ground.extinction = m_options.scatterFogGroundFogInvDistance;
            m_ground.top = m_options.scatterFogGroundFogHeight;
            m_ground.fade = maxf(m_options.scatterFogGroundFogTransition, 0.0f);
        }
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
            const float up = m_environment.zUp ? origin.z : origin.y;
            const float dirUp = m_environment.zUp ? direction.z : direction.y;
            // The ground fog over [a, b] of the ray: its length at full extinction, in scene
            // units, and what that leaves of the light through it.
            auto groundLength = [&](float a, float b) { return m_ground.along(up, dirUp, a, b) * len; };
            auto groundPassed = [&](float length) {
                return std::isinf(length) ? 0.0f : std::exp(-kFogUnitDepth * m_ground.extinction * length);
            };
            float t = t0;
            bool cut = false;
            for (int32_t i = 0; i < m_maxSteps && t < t1; ++i) {
                const float end = minf(t1, t + step);
                const Vec3 at = origin + direction * (t + jitter * (end - t));
                const FogMedium m = mediumAt(ctx, at, direction);
                Vec3 passed = transmittanceOf(m.extinction, (end - t) * len);
                if (m_ground.extinction > 0) passed *= groundPassed(groundLength(t, end));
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
                const FogMedium m = m_smoke ? m_smokeRest : mediumAt(ctx, origin + direction * t, direction);
                const float meanDepth = m_textured || m_smoke ? meanDepthOf(m.extinction) : m_meanDepth;
                Vec3 passed = transmittanceOf(m.extinction, rest);
                // The ground layer's part of the rest: its light comes from inside the layer,
                // not from anywhere along the rest, where the layer may be a sliver of it.
                float ground = 0, groundLo = 0, groundHi = 0;
                if (m_ground.extinction > 0 && m_ground.span(up, dirUp, t, t1, groundLo, groundHi)) {
                    ground = groundLength(t, t1);
                    passed *= groundPassed(ground);
                }
                const float groundDepth = kFogUnitDepth * m_ground.extinction;
                if (lit && (meanDepth > 0 || ground > 0)) {
                    // The layer or the fog's own, by their shares of the rest's optical depth.
                    const float own = meanDepth > 0 ? meanDepth * rest : 0.0f, layer = groundDepth * ground;
                    const bool inLayer = ground > 0 && (!(meanDepth > 0) || std::isinf(layer) ||
                                                        p.rng.next() * (own + layer) < layer);
                    const float u = p.rng.next();
                    const float at =
                        inLayer ? groundLo + scatterDistance(u, groundDepth * len, groundHi - groundLo)
                                : t + scatterDistance(u, meanDepth, rest) / len;
                    inScatter += transmittance * (Vec3{1, 1, 1} - passed) *
                                 source(ctx, origin + direction * at, p.rng, m);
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
    // place of it, its density scaled by the built-in smoke's there. The graphs read the
    // point as their coordinates (and position).
    FogMedium mediumAt(RayContext& ctx, const Vec3& at, const Vec3& direction) const {
        if (m_smoke) {
            FogMedium m = m_medium;
            m.extinction *=
                smokeDensity(at, m_options.scatterFogTexSize, m_options.scatterFogTexNumIterations,
                             m_options.scatterFogTexExponent);
            return m;
        }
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
    // The built-in smoke in place of the texture graphs (its mean over the rest of a ray),
    // and the ground fog.
    static constexpr int kSmokeMeanPoints = 256;
    bool m_smoke = false;
    FogMedium m_smokeRest;
    GroundFog m_ground;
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
