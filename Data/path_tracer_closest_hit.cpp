#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Data/path_tracer_hit_views.h"
#include "Data/path_tracer_lights.h"
#include "Data/path_tracer_stages.h"
#include "Data/path_tracing_kernels.h"
#include "Data/path_tracing_math.h"
#include "Data/shading_node_kernels.h"

namespace nebx::kernels {

using softgpu::RayContext;

void prefetchForwardHit(RayContext& ctx) {
    const softgpu::TraceRayHit* hit = ctx.hit();
    if (!hit) return;
    // The instance record and the worker's entry for the geometry, whose addresses the hit
    // gives without a load: nothing is read here, so the entry has a trace's time to arrive
    // before the second stage reads it.
    const HitViews& views = hitViews(ctx);
    if (const HLSLInstanceData* inst =
            views.instances.valid() ? views.instances.pointer(hit->instanceId) : nullptr)
        prefetchInstance(inst);
    prefetchGeometryViews(ctx, *hit);
}

void prefetchForwardHitVertices(RayContext& ctx) {
    const softgpu::TraceRayHit* hit = ctx.hit();
    if (!hit) return;
    // From the worker's entry for the geometry and the triangle's indices (which the trace
    // asked for two steps earlier), the triangle's vertex rows. Only the indices are read, so
    // only they are checked: a prefetch of an address outside the vertices is dropped, and
    // the hit's own read checks the rows.
    const GeometryViews* geometry = geometryViews(ctx, *hit);
    if (!geometry) return;
    const uint64_t triangle = baseTriangleIndex(*geometry, hit->primitiveIndex);
    if (triangle * 3 + 2 >= geometry->triInts) return;
    const uintptr_t vertices = reinterpret_cast<uintptr_t>(geometry->vertices);
    const uint64_t rowBytes = uint64_t(geometry->stride) * sizeof(float);
    for (int j = 0; j < 3; ++j) {
        const uintptr_t row = vertices + uint32_t(geometry->tris[triangle * 3 + j]) * rowBytes;
        __builtin_prefetch(reinterpret_cast<const void*>(row));
        __builtin_prefetch(reinterpret_cast<const void*>(row + rowBytes - sizeof(float)));
    }
}

namespace {
#if defined(__SSE2__)
// maxf lane by lane: a where a > b or b is NaN, else b.
inline __m128 maxf4(__m128 a, __m128 b) {
    const __m128 takeA = _mm_or_ps(_mm_cmpgt_ps(a, b), _mm_cmpunord_ps(b, b));
    return _mm_or_ps(_mm_and_ps(takeA, a), _mm_andnot_ps(takeA, b));
}
#endif

// The largest world coordinate the triangle's corners reach through the transform, term by
// term: a hit point interpolated from them, and a ray's test against their plane, round at
// that magnitude, however near the origin the point itself lies.
float positionScale(const HLSLInstanceData& inst, const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    const float* m = inst.objToWorldTm;
    const float* offs = inst.objToWorldOffs;
#if defined(__SSE2__)
    // The same operations in the same order, an axis a lane: every hit pays for it. The
    // columns load four floats at a time, the move with the float before it, so that no load
    // leaves the bytes the instance's prefetch brought (the fourth lane is never read).
    static_assert(offsetof(HLSLInstanceData, objToWorldOffs) == 9 * sizeof(float));
    const __m128 sign = _mm_set1_ps(-0.0f);
    const auto abs4 = [&](__m128 x) { return _mm_andnot_ps(sign, x); };
    const __m128 c =
        maxf4(abs4(_mm_setr_ps(p0.x, p0.y, p0.z, 0.0f)),
              maxf4(abs4(_mm_setr_ps(p1.x, p1.y, p1.z, 0.0f)), abs4(_mm_setr_ps(p2.x, p2.y, p2.z, 0.0f))));
    __m128 r = _mm_mul_ps(abs4(_mm_loadu_ps(m)), _mm_shuffle_ps(c, c, _MM_SHUFFLE(0, 0, 0, 0)));
    r = _mm_add_ps(r, _mm_mul_ps(abs4(_mm_loadu_ps(m + 3)), _mm_shuffle_ps(c, c, _MM_SHUFFLE(1, 1, 1, 1))));
    r = _mm_add_ps(r, _mm_mul_ps(abs4(_mm_loadu_ps(m + 6)), _mm_shuffle_ps(c, c, _MM_SHUFFLE(2, 2, 2, 2))));
    const __m128 move = _mm_loadu_ps(offs - 1);
    r = _mm_add_ps(r, abs4(_mm_shuffle_ps(move, move, _MM_SHUFFLE(3, 3, 2, 1))));
    float lanes[4];
    _mm_storeu_ps(lanes, r);
    float reach = 0;
    for (int i = 0; i < 3; ++i) reach = maxf(reach, lanes[i]);
    return reach;
#else
    const Vec3 c{maxf(std::fabs(p0.x), maxf(std::fabs(p1.x), std::fabs(p2.x))),
                 maxf(std::fabs(p0.y), maxf(std::fabs(p1.y), std::fabs(p2.y))),
                 maxf(std::fabs(p0.z), maxf(std::fabs(p1.z), std::fabs(p2.z)))};
    float reach = 0;
    for (int i = 0; i < 3; ++i)
        reach = maxf(reach, std::fabs(m[i]) * c.x + std::fabs(m[i + 3]) * c.y + std::fabs(m[i + 6]) * c.z +
                                std::fabs(offs[i]));
    return reach;
#endif
}
// The diffuse colour of a BRDF record at the hit, shaded where its inputs vary (with the
// point's mapping channels made the record's own).
Vec3 diffuseAt(RayContext& ctx, const HLSLBRDFData& r, ShadingPoint& point, const GeometryViews& g,
               uint32_t triangle, const float b[2]) {
    if (!brdfNeedsShading(r)) return Vec3(r.diffuse.value);
    point.channelMask = r.channelCount > 0
                            ? channelUVWs(ctx.localDescriptorTable(0), g, triangle, b, r.channelCount,
                                          r.namedChannelBits, r.channelValues, point.channels)
                            : 0;
    HLSLBRDFData shaded;
    shadeBRDFInputs(ctx, r, shaded, point);
    return Vec3(shaded.diffuse.value);
}

// A hit on a two-sided record shows (1 - t) of its own side's material and t of its other
// side's, lit from the other side and seen through the thin surface (t the translucency, by
// the front material's diffuse colour where the record says). One of them is picked, by t's
// mean, and weighed so that the mean of the picks is that mix. Sets the payload's side and
// its weight and returns the picked material's BRDF slot. Out of line: its shading point and
// BRDF copy would grow every hit's stack frame tenfold.
[[gnu::noinline]] int32_t pickTwoSidedSide(RayContext& ctx, ForwardPayload& p, const HitViews& views,
                                           uint32_t word, int32_t twoSided, int32_t slot, int32_t faceId,
                                           const GeometryViews& g, uint32_t triangle, const float b[2],
                                           int32_t& select) {
    const HLSLMaterialData& m = *views.materials.pointer(uint32_t(twoSided));
    const auto& brdfs = views.brdfs;
    std::optional<ShadingPoint> point;
    const auto diffuseOf = [&](int32_t brdf) {
        if (!point) point = shadingPointOf(p, Vec3{}, views.instances);
        return diffuseAt(ctx, *brdfs.pointer(uint32_t(brdf)), *point, g, triangle, b);
    };
    Vec3 t;
    if (m.flags & kMaterialTwoSidedTexturedTranslucency) {
        const int32_t brdf = m.words[2];
        if (brdf < 0 || uint32_t(brdf) >= brdfs.size()) return slot;
        t = diffuseOf(brdf);
    } else {
        std::memcpy(&t, &m.words[2], sizeof t);
    }
    // A translucency is a share of the light: in [0, 1], NaN as 0.
    t = {kxmath::saturate(t.x), kxmath::saturate(t.y), kxmath::saturate(t.z)};
    if (isBlack(t)) return slot;
    if (m.flags & kMaterialTwoSidedByFrontDiffuse) {
        const int32_t front = resolveMaterialBRDF(m.words[0], true, faceId, views.materials, views.words);
        if (front >= 0 && uint32_t(front) < brdfs.size()) {
            const Vec3 d = diffuseOf(front);
            t = {t.x * kxmath::saturate(d.x), t.y * kxmath::saturate(d.y), t.z * kxmath::saturate(d.z)};
        }
    }
    const float chance = (t.x + t.y + t.z) / 3.0f;
    if (1.0f - p.sideChoice <= chance) {
        const Vec3 w = t / chance;
        std::memcpy(p.sideWeight, &w, sizeof w);
        p.side = kSideOther;
        return resolveBRDF(word, p.frontFace, faceId, views.materials, views.words, &select, nullptr, true);
    }
    const Vec3 w = (Vec3{1, 1, 1} - t) / (1.0f - chance);
    std::memcpy(p.sideWeight, &w, sizeof w);
    p.side = kSideOwn;
    return slot;
}
}  // namespace

void closestHitForward(RayContext& ctx, void* payload, const void* attributes) {
    auto& p = *static_cast<ForwardPayload*>(payload);
    const softgpu::TraceRayHit* hit = ctx.hit();
    p.hit = 0;
    if (!hit) return;
    const HitViews& views = hitViews(ctx);
    const HLSLInstanceData* inst =
        views.instances.valid() ? views.instances.pointer(hit->instanceId) : nullptr;
    // No prefetch of the instance record here: a batch's hit prefetched it a step earlier
    // (prefetchForwardHit), and one just before its reads gains no time for a single ray.
    const GeometryViews* geometry = geometryViews(ctx, *hit);
    const float* v[3];
    float b[2];
    std::memcpy(b, attributes, sizeof b);
    const uint32_t triangle = geometry ? baseTriangle(*geometry, hit->primitiveIndex, b) : 0;
    if (!geometry || !triangleVertices(*geometry, triangle, v)) return;
    const uint32_t stride = geometry->stride;
    const float b0 = 1.0f - b[0] - b[1];

    static const HLSLInstanceData identity = [] {
        HLSLInstanceData d{};
        d.objToWorldTm[0] = d.objToWorldTm[4] = d.objToWorldTm[8] = 1;
        d.normalObjToWorldTm[0] = d.normalObjToWorldTm[4] = d.normalObjToWorldTm[8] = 1;
        d.shaderLink = kShaderLinkNone;
        return d;
    }();
    if (!inst) inst = &identity;

    const Vec3 p0(v[0]), p1(v[1]), p2(v[2]);
    const Vec3 local = p0 * b0 + p1 * b[0] + p2 * b[1];
    const Vec3 world = transformPoint(inst->objToWorldTm, inst->objToWorldOffs, local);
    const Vec3 e1 = transformVector(inst->objToWorldTm, p1 - p0),
               e2 = transformVector(inst->objToWorldTm, p2 - p0);
    const Vec3 ngw = cross(e1, e2);
    const float area2 = length(ngw);
    // A mirroring transform turns the triangle's winding in the world; its geometric normal
    // turns back to the side of the object's normals and of the hit's facing, which keep the
    // object's own. Light geometry keeps the world winding its light sampling uses.
    const bool turned = (inst->shaderLink & (kInstanceMirroredBit | kLightWordBit)) == kInstanceMirroredBit;
    const Vec3 ng = area2 > 0 ? ngw / (turned ? -area2 : area2)
                              : normalize(transformVector(inst->normalObjToWorldTm, cross(p1 - p0, p2 - p0)));
    Vec3 ns = ng;
    uint32_t next = 3;
    if (geometry->hasNormals) {
        const Vec3 n = Vec3(v[0] + 3) * b0 + Vec3(v[1] + 3) * b[0] + Vec3(v[2] + 3) * b[1];
        ns = normalize(transformVector(inst->normalObjToWorldTm, n));
        next = 6;
    }
    // Without usable UVs the UVs and the tangent frame stay as the trace's cleared payload
    // has them: zero.
    if (geometry->hasUVs && stride >= next + 2) {
        p.uv[0] = v[0][next] * b0 + v[1][next] * b[0] + v[2][next] * b[1];
        p.uv[1] = v[0][next + 1] * b0 + v[1][next + 1] * b[0] + v[2][next + 1] * b[1];
        // The direction of increasing u, from the edges and their UV differences.
        const float du1 = v[1][next] - v[0][next], dv1 = v[1][next + 1] - v[0][next + 1];
        const float du2 = v[2][next] - v[0][next], dv2 = v[2][next + 1] - v[0][next + 1];
        const float det = du1 * dv2 - du2 * dv1;
        if (std::fabs(det) > 1e-20f) {
            const Vec3 t = (e1 * dv2 - e2 * dv1) / det;
            std::memcpy(p.tangent, &t, 12);
            const Vec3 bt = (e2 * du1 - e1 * du2) / det;
            std::memcpy(p.bitangent, &bt, 12);
        }
    }
    p.hit = 1;
    p.t = hit->t;
    p.frontFace = hit->hitKind == softgpu::kHitKindTriangleFrontFace ? 1 : 0;
    std::memcpy(p.position, &world, 12);
    std::memcpy(p.geometricNormal, &ng, 12);
    std::memcpy(p.shadingNormal, &ns, 12);
    p.triangleArea = 0.5f * area2;
    p.positionScale = positionScale(*inst, p0, p1, p2);
    p.instanceID = hit->instanceId;
    p.objectID = inst->exData.objectID;

    // Light geometry: the GPU light's index in place of a material.
    const uint32_t word = inst->shaderLink;
    if (word & kLightWordBit) {
        p.lightIndex = (word & kShaderLinkNone) ? kLightWithoutRecord : int32_t(word & kShaderLinkIndexMask);
        p.brdfSlot = -1;
        p.materialId = 0;
        p.uvwTables[0] = p.uvwTables[1] = -1;
        p.channelMask = p.selectChannelMask = 0;
        return;
    }
    p.lightIndex = kNotLightGeometry;
    p.uvwTables[0] = p.uvwTables[1] = -1;
    const int32_t faceId = faceMaterialId(*geometry, triangle);
    int32_t select = -1, twoSided = -1;
    int32_t slot =
        resolveBRDF(inst->shaderLink, p.frontFace, faceId, views.materials, views.words, &select, &twoSided);
    // The material id is the face's seen, whichever side's material a sample shades: ids and
    // masks stay the same from sample to sample.
    const auto& brdfs = views.brdfs;
    const int32_t seen = slot >= 0 && uint32_t(slot) < brdfs.size() ? slot : -1;
    p.side = kSideUnweighted;
    if (twoSided >= 0) [[unlikely]]
        slot = pickTwoSidedSide(ctx, p, views, inst->shaderLink, twoSided, slot, faceId, *geometry, triangle,
                                b, select);
    p.selectChannelMask = 0;
    if (const HLSLMaterialData* m = select >= 0 ? views.materials.pointer(uint32_t(select)) : nullptr) {
        p.uvwTables[0] = m->tableOffset;
        p.uvwTables[1] = m->secondTableOffset;
        // Words 5 to 14: the channels the selection's generators read.
        if (m->words[0] > 0)
            p.selectChannelMask =
                channelUVWs(ctx.localDescriptorTable(0), *geometry, triangle, b, m->words[0],
                            uint32_t(m->words[1]), m->words + 2, p.selectChannelUVW);
    }
    if (slot >= 0 && uint32_t(slot) >= brdfs.size()) slot = -1;
    p.brdfSlot = slot;
    p.materialId = seen >= 0 ? brdfs.pointer(uint32_t(seen))->materialId & 0xFFFFFFu : 0u;
    p.channelMask = 0;
    if (slot >= 0) {
        const HLSLBRDFData* record = brdfs.pointer(uint32_t(slot));
        if (record->channelCount > 0)
            p.channelMask =
                channelUVWs(ctx.localDescriptorTable(0), *geometry, triangle, b, record->channelCount,
                            record->namedChannelBits, record->channelValues, p.channelUVW);
    }
}

}  // namespace nebx::kernels
