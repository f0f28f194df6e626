#include <cstddef>
#include <cmath>
#include <cstring>

#include "Data/path_tracer_hit_views.h"
#include "Data/path_tracing_brdf.h"
#include "Data/path_tracer_stages.h"
#include "Data/path_tracing_kernels.h"
#include "Data/path_tracing_math.h"
#include "Data/per_dispatch.h"
#include "Data/records/frame_constants.h"
#include "Data/records/per_frame.h"
#include "Data/shading_node_kernels.h"
#include "Data/texture_sampling.h"

namespace nebx::kernels {

using softgpu::RayContext;

namespace {

// The options' clip mode: an opacity map is either see-through or opaque.
bool clipOpacityMaps(RayContext& ctx) {
    uint64_t size = 0;
    const uint8_t* data = ctx.bindings().constantData(kRegOptions.index, kSceneRegisterSpace, &size);
    constexpr size_t at = offsetof(FrameConstants, enableClipOpacityMaps);
    int32_t on = 0;
    if (data && size >= at + sizeof on) std::memcpy(&on, data + at, sizeof on);
    return on != 0;
}

// A map's opacity as the options' clip mode leaves it.
float clipOpacity(RayContext& ctx, float opacity) {
    if (clipOpacityMaps(ctx)) [[unlikely]]
        return opacity >= 0.5f ? 1.0f : 0.0f;
    return opacity;
}

// A candidate hit's BRDF record (null when the hit has no usable material or instance), its
// geometry and its base triangle's barycentrics.
struct Candidate {
    const HLSLBRDFData* brdf = nullptr;
    const GeometryViews* geometry = nullptr;
    uint32_t triangle = 0;
    float bc[2] = {0, 0};
    const void* attributes = nullptr;  // the hit's own, of the traced triangle
};

Candidate candidateOf(RayContext& ctx, const void* attributes) {
    Candidate c;
    c.attributes = attributes;
    const softgpu::TraceRayHit* hit = ctx.hit();
    if (!hit || !ctx.localRootArguments()) return c;
    const HitViews& views = hitViews(ctx);
    const HLSLInstanceData* inst =
        views.instances.valid() ? views.instances.pointer(hit->instanceId) : nullptr;
    if (!inst) return c;
    c.geometry = geometryViews(ctx, *hit);
    std::memcpy(c.bc, attributes, sizeof c.bc);
    c.triangle = c.geometry ? baseTriangle(*c.geometry, hit->primitiveIndex, c.bc) : 0;
    const int32_t faceId = c.geometry ? faceMaterialId(*c.geometry, c.triangle) : 0;
    const int32_t slot = resolveBRDF(inst->shaderLink, hit->hitKind == softgpu::kHitKindTriangleFrontFace,
                                     faceId, views.materials, views.words);
    c.brdf = slot >= 0 ? views.brdfs.pointer(uint32_t(slot)) : nullptr;
    return c;
}

// The opacity that the input graph's node of the opacity map gives at the candidate hit, as
// a closest hit would shade it (its mapping channels and the UVW selection above its BRDF);
// false when the graph gives no result. Only the nodes the opacity depends on run: they lead
// the graph, whose other nodes (colours, glossiness ...) a candidate does not need.
bool graphOpacity(RayContext& ctx, const Candidate& c, int32_t result, float& opacity) {
    ForwardPayload hit;
    clearForwardPayload(hit);
    closestHitForward(ctx, &hit, c.attributes);
    if (!hit.hit) return false;
    GraphEvaluation e;
    e.words = boundGraphWords(ctx, e.wordCount);
    e.point = shadingPointOf(hit, Vec3{}, hitViews(ctx).instances);
    e.textures = SceneTextures(ctx);
    const bool grey = (c.brdf->slots[kOpacitySlot].flags & kSlotFloat) != 0;
    Vec3 o;
    if (!e.words || !evaluateLeadingOutput(ctx, e, uint32_t(c.brdf->inputGraphOffset)) ||
        !graphResult(e, result, grey, o))
        return false;
    // A grey level, as the slot reads it.
    opacity = clamp01(grey ? o.x : (o.x + o.y + o.z) / 3.0f);
    return true;
}

// The opacity of a candidate hit from its BRDF's opacity slot at the hit's UV, or from the
// input graph where the slot cannot place its map; 1 when the hit has no usable material or
// geometry.
float candidateOpacity(RayContext& ctx, const Candidate& c) {
    const HLSLBRDFData* b = c.brdf;
    const GeometryViews* geometry = c.geometry;
    const uint32_t triangle = c.triangle;
    if (!b || b->slots[kOpacitySlot].textureIndex == -1) return 1.0f;
    // A bitmap the slot cannot place, or a procedural map, comes from the input graph.
    if (const int32_t result = slotGraphResult(b->slots[kOpacitySlot]);
        result >= 0 && b->inputGraphOffset >= 0) [[unlikely]] {
        float opacity;
        if (graphOpacity(ctx, c, result, opacity)) return clipOpacity(ctx, opacity);
    }
    if (b->slots[kOpacitySlot].textureIndex < 0) return brdfOpacity(*b, SceneTextures(ctx), 0.0f, 0.0f);
    float uv[2] = {0, 0};
    const float* v[3];
    const uint32_t at = geometry && geometry->hasNormals ? 6 : 3;
    if (geometry && geometry->hasUVs && geometry->stride >= at + 2) {
        if (!triangleVertices(*geometry, triangle, v)) return 1.0f;
        const float w[3] = {1.0f - c.bc[0] - c.bc[1], c.bc[0], c.bc[1]};
        for (int j = 0; j < 3; ++j) {
            uv[0] += w[j] * v[j][at];
            uv[1] += w[j] * v[j][at + 1];
        }
    }
    // An opacity map of another mapping channel reads that channel where the mesh has it.
    const int32_t entry = b->slots[kOpacitySlot].channelEntry;
    if (geometry && entry >= 0 && entry < b->channelCount && entry < 8) {
        float uvw[8][3];
        if (channelUVWs(ctx.localDescriptorTable(0), *geometry, triangle, c.bc, 1,
                        b->namedChannelBits >> entry, b->channelValues + entry, uvw) &
            1u) {
            uv[0] = uvw[0][0];
            uv[1] = uvw[0][1];
        }
    }
    return clipOpacity(ctx, brdfOpacity(*b, SceneTextures(ctx), uv[0], uv[1]));
}

// The options as the shadow rays' any-hit reads them, once per dispatch.
struct ShadowOptions {
    explicit ShadowOptions(RayContext& ctx)
        : options(ctx.bindings().cbuffer<FrameConstants>(kRegOptions.index)) {}
    FrameConstants options;
};

// What a refracting surface lets through to a shadow ray that crosses it: the weight its own
// lobes give the refraction for the ray's angle, so the refraction colour (its texture and
// shading graph at the hit) times what the Fresnel reflection, the coat and the metalness leave.
// The ray does not bend, so every crossing is taken as from outside: leaving the object at the
// angle it entered would meet total internal reflection the bent light never does. Zero when
// the options switch refraction off, which leaves the surface opaque.
Vec3 candidateTransmission(RayContext& ctx, const void* attributes, const HLSLBRDFData& record,
                           ShadowPayload& p) {
    const Vec3 dir(p.direction);
    thread_local PerDispatch<ShadowOptions> shadowOptions;
    const FrameConstants& options = shadowOptions.get(ctx).options;
    ForwardPayload hit;
    clearForwardPayload(hit);
    closestHitForward(ctx, &hit, attributes);
    if (!hit.hit) return {};
    HLSLBRDFData shaded;
    const bool textured = brdfNeedsShading(record);
    if (textured) shadeBRDFInputs(ctx, record, shaded, shadingPointOf(hit, -dir, hitViews(ctx).instances));
    const SurfaceParams surface = surfaceParams(textured ? shaded : record, options);
    if (!surface.refractive) return {};
    const float cosO = minf(1.0f, std::fabs(dot(dir, Vec3(hit.shadingNormal))));
    const Vec3 wo{std::sqrt(maxf(0.0f, 1.0f - cosO * cosO)), 0.0f, cosO};
    const Vec3 t = surfaceLobes(surface, wo, true).weight[kLobeRefraction];
    // The fog of a closed object dims by the distance between its entry and its exit: in logs
    // a sum over the faces. Only without a bias, where the log is linear in the distance.
    if (record.fogOn && record.fogBiasExponent == 1.0f) {
        const float side = dot(dir, Vec3(hit.geometricNormal)) < 0 ? -1.0f : 1.0f;
        const float k = side * maxf(0.0f, record.fogMultiplier) * hit.t;
        for (int i = 0; i < 3; ++i) p.fogLog[i] += k * std::log(maxf(record.fogColor[i], 1e-6f));
    }
    return {clamp01(t.x), clamp01(t.y), clamp01(t.z)};
}

// Partly transparent hits are kept with their opacity's probability, decided by a hash
// of the ray's pixel, the frame, the primitive and the distance, so that a ray decides
// the same way for the same candidate.
bool keepCandidate(RayContext& ctx, float opacity) {
    if (opacity >= 1.0f) return true;
    if (opacity <= 0.0f) return false;
    const softgpu::TraceRayHit* hit = ctx.hit();
    const softgpu::uint3 li = ctx.dispatchRaysIndex();
    const HLSLPerFrameData* pfd = nullptr;
    uint64_t size = 0;
    const uint8_t* data = ctx.bindings().constantData(kRegPerFrame.index, kSceneRegisterSpace, &size);
    if (data && size >= sizeof(int32_t)) pfd = reinterpret_cast<const HLSLPerFrameData*>(data);
    uint32_t tBits;
    std::memcpy(&tBits, &hit->t, 4);
    const uint32_t h =
        pcgHash(pcgHash(li.x * 73856093u ^ li.y * 19349663u) ^
                pcgHash(hit->primitiveIndex + (pfd ? uint32_t(pfd->frameCounter) : 0u)) ^ tBits);
    return float(h >> 8) * (1.0f / 16777216.0f) < opacity;
}

}  // namespace

softgpu::AnyHitResult anyHitForward(RayContext& ctx, void* payload, const void* attributes) {
    if (keepCandidate(ctx, candidateOpacity(ctx, candidateOf(ctx, attributes))))
        return softgpu::AnyHitResult::Accept;
    if (payload) {
        ForwardPayload& p = *static_cast<ForwardPayload*>(payload);
        const float t = ctx.hit()->t;
        if (p.passedT == 0 || t < p.passedT) p.passedT = t;
    }
    return softgpu::AnyHitResult::Ignore;
}

softgpu::AnyHitResult anyHitShadow(RayContext& ctx, void* payload, const void* attributes) {
    const Candidate c = candidateOf(ctx, attributes);
    if (!keepCandidate(ctx, candidateOpacity(ctx, c))) return softgpu::AnyHitResult::Ignore;
    // Besides the see-through instances only those of such materials run this kernel.
    ShadowPayload* p = static_cast<ShadowPayload*>(payload);
    if (p && p->tints && c.brdf && refractionAffectsShadows(c.brdf->flags)) [[unlikely]] {
        const Vec3 t = candidateTransmission(ctx, attributes, *c.brdf, *p);
        if (isBlack(t)) return softgpu::AnyHitResult::AcceptAndEndSearch;
        p->crossed = 1;
        p->transmittance[0] *= t.x;
        p->transmittance[1] *= t.y;
        p->transmittance[2] *= t.z;
        return softgpu::AnyHitResult::Ignore;
    }
    return softgpu::AnyHitResult::AcceptAndEndSearch;
}

}  // namespace nebx::kernels
