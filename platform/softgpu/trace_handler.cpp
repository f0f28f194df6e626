// traceRay of ray-tracing pipelines: the ray goes to Embree, non-opaque candidates to the
// any-hit shader of their hit group, and the outcome to the closest-hit or miss shader
// (detail/ray_trace.h).
#include <algorithm>
#include <new>

#include "platform/softgpu/detail/ray_trace.h"
#include "platform/softgpu/validation.h"

namespace softgpu {

TraceAnyHitResult detail::pipelineAnyHit(void* user, const TraceRayHit& candidate) {
    auto& t = *static_cast<PipelineTrace*>(user);
    RayContext& c = *t.context;
    const uint32_t index = hitGroupIndex(t, candidate);
    const uint8_t* local;
    const ExportKernels* group = c.hitGroupKernels(index, local);
    if (!group) return TraceAnyHitResult::Accept;
    if (!group->hitGroup) {
        reportNotHitGroup(index);
        return TraceAnyHitResult::Accept;
    }
    return static_cast<TraceAnyHitResult>(
        c.invokeAnyHit(*group, local, candidate, t.payload, candidate.barycentrics));
}

void detail::reportNotHitGroup(uint32_t index) {
    reportValidationError("hit-group record %u names a shader that is not a hit group", index);
}

namespace {

inline void intersectPacket(const int* valid, RTCScene s, RTCIntersectContext* c, RTCRayHit8* p) {
    rtcIntersect8(valid, s, c, p);
}
inline void intersectPacket(const int* valid, RTCScene s, RTCIntersectContext* c, RTCRayHit16* p) {
    rtcIntersect16(valid, s, c, p);
}
// Closest hits of up to kPacket coherent rays through Embree's packet kernel, for the rays
// that trace the same scenes without a filter (the others, and any of a lone ray, are left to
// the caller: `done` stays false). A packet pays off only when the rays share most of their
// traversal. Beside a flat part the packet goes on through the instances, as one ray does.
template <class Packet, uint32_t kPacket>
void findHitsAsPacket(const detail::TraceQuery* q, uint32_t count, RTCRayHit* found,
                      const detail::AccelerationStructureData** tlas, uint32_t* direct, bool* done) {
    detail::TraceContext ctx[kPacket];
    RTCRay ray[kPacket];
    RTCScene scene[kPacket];
    const detail::AccelerationStructureData* top[kPacket];
    alignas(64) int valid[kPacket] = {};
    // Lanes left out hold zeros, not stack garbage: Embree's instance level transforms every
    // lane and checks the rays it goes on with.
    Packet packet{};
    RTCScene shared = nullptr, sharedInstanced = nullptr;
    uint32_t members = 0;
    for (uint32_t i = 0; i < count && i < kPacket; ++i) {
        RTCScene instanced;
        top[i] = detail::prepareTrace(q[i], ctx[i], ray[i], scene[i], instanced);
        if (!top[i]) {
            done[i] = true;  // nothing to hit: a miss
            tlas[i] = nullptr;
            continue;
        }
        if (ctx[i].embree.filter) continue;
        if (!shared) shared = scene[i], sharedInstanced = instanced;
        if (scene[i] != shared || instanced != sharedInstanced) continue;
        valid[i] = -1;
        ++members;
        packet.ray.org_x[i] = ray[i].org_x;
        packet.ray.org_y[i] = ray[i].org_y;
        packet.ray.org_z[i] = ray[i].org_z;
        packet.ray.tnear[i] = ray[i].tnear;
        packet.ray.dir_x[i] = ray[i].dir_x;
        packet.ray.dir_y[i] = ray[i].dir_y;
        packet.ray.dir_z[i] = ray[i].dir_z;
        packet.ray.time[i] = 0;
        packet.ray.tfar[i] = ray[i].tfar;
        packet.ray.mask[i] = ray[i].mask;
        packet.ray.id[i] = 0;
        packet.ray.flags[i] = 0;
        packet.hit.geomID[i] = RTC_INVALID_GEOMETRY_ID;
        packet.hit.instID[0][i] = RTC_INVALID_GEOMETRY_ID;
    }
    if (members < 2) return;
    rtcInitIntersectContext(&ctx[0].embree);
    ctx[0].embree.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    intersectPacket(valid, shared, &ctx[0].embree, &packet);
    // Embree keeps a lane's hit unless the instances hold a nearer one.
    if (sharedInstanced) intersectPacket(valid, sharedInstanced, &ctx[0].embree, &packet);
    for (uint32_t i = 0; i < count && i < kPacket; ++i) {
        if (!valid[i]) continue;
        done[i] = true;
        tlas[i] = nullptr;
        if (packet.hit.geomID[i] == RTC_INVALID_GEOMETRY_ID) continue;
        RTCRayHit& f = found[i];
        f.ray.tfar = packet.ray.tfar[i];
        f.hit.u = packet.hit.u[i];
        f.hit.v = packet.hit.v[i];
        f.hit.Ng_x = packet.hit.Ng_x[i];
        f.hit.Ng_y = packet.hit.Ng_y[i];
        f.hit.Ng_z = packet.hit.Ng_z[i];
        f.hit.geomID = packet.hit.geomID[i];
        f.hit.primID = packet.hit.primID[i];
        f.hit.instID[0] = packet.hit.instID[0][i];
        tlas[i] = top[i];
        direct[i] = ctx[i].directInstance;
    }
}

}  // namespace

void detail::tracePipelineRays(RayContext& context, const TraceRayCall* calls, uint32_t count,
                               const uint3* launch, bool coherent) {
    auto as = [&](uint32_t i) {
        if (launch) context.setLaunchIndex(launch[i].x, launch[i].y, launch[i].z);
    };
    enum Outcome : uint8_t { kNothing, kMiss, kHit };
    Outcome outcome[kMostBatchedRays];
    PipelineTrace trace[kMostBatchedRays];
    RTCRayHit found[kMostBatchedRays];
    const AccelerationStructureData* tlas[kMostBatchedRays];
    uint32_t direct[kMostBatchedRays];
    bool packed[kMostBatchedRays] = {};
    if (coherent) {
        // Up to sixteen at a time; shadow rays and rays without a structure are traced one by one.
        TraceQuery q[kMostBatchedRays];
        uint32_t picked[kMostBatchedRays], n = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const TraceRayCall& c = calls[i];
            if (!c.accelerationStructure || isShadowRay(c.rayFlags)) continue;
            trace[i] = {&context, c.rayContributionToHitGroupIndex,
                        c.multiplierForGeometryContributionToHitGroupIndex, c.payload};
            q[n] = {c.accelerationStructure, c.rayFlags, c.instanceInclusionMask, c.ray.origin, c.ray.tMin,
                    c.ray.direction,         c.ray.tMax, pipelineAnyHit,          &trace[i]};
            picked[n++] = i;
        }
        for (uint32_t s = 0; s < n; s += 16) {
            const uint32_t m = std::min(16u, n - s);
            RTCRayHit f[16];
            const AccelerationStructureData* t[16];
            uint32_t d[16];
            bool done[16] = {};
            if (m > 8)
                findHitsAsPacket<RTCRayHit16, 16>(q + s, m, f, t, d, done);
            else
                findHitsAsPacket<RTCRayHit8, 8>(q + s, m, f, t, d, done);
            for (uint32_t j = 0; j < m; ++j) {
                if (!done[j]) continue;
                const uint32_t i = picked[s + j];
                packed[i] = true;
                tlas[i] = t[j];
                if (t[j]) found[i] = f[j], direct[i] = d[j];
            }
        }
    }
    // Every ray through Embree first; each hit then goes its way to its shader's loads in
    // steps (see advance), one step a ray while the next rays are traced, so that each load
    // has a trace's time to arrive instead of waiting beside the batch's others.
    // Only the hits' slots are made: clearing all of them took a kilobyte's stores a batch.
    union HitSlot {
        HitSlot() {}
        TraceRayHit value;
    } hit[kMostBatchedRays];
    const ExportKernels* group[kMostBatchedRays];
    const uint8_t* local[kMostBatchedRays];
    // A flat-part hit's bucket (null for an instanced one), found once as the ray is traced:
    // its prefetch, its records' and the hit's completion all read it.
    const uint32_t* bucket[kMostBatchedRays];
    // A hit's record, worked out once its hit is complete: its code's prefetch, its lookup and
    // the shader's call all name it.
    uint32_t record[kMostBatchedRays];
    // The most steps a hit takes: two for a hit group whose prefetch has two stages.
    constexpr uint8_t kSteps = 4;
    uint8_t step[kMostBatchedRays];
    // The hits with steps left, a bit each: the loops below visit those alone, not every ray
    // of the batch for each step.
    static_assert(kMostBatchedRays <= 32);
    uint32_t pending = 0;
    auto prefetchStage = [&](uint32_t i, HitPrefetchKernel stage) {
        as(i);
        LocalScope scope(context, local[i], &hit[i].value);
        stage(context);
    };
    auto advance = [&](uint32_t i) {
        switch (step[i]++) {
            case 0:
                // A hit in the flat part finds its record among those its bucket names: the
                // bucket has arrived, the first records it names (two cache lines, about two
                // spans a bucket) start loading.
                if (bucket[i]) {
                    const FlatHit* first = &tlas[i]->flatHits[*bucket[i]];
                    __builtin_prefetch(first);
                    __builtin_prefetch(first + 2);
                }
                break;
            case 1:
                // The hit from its record, which starts loading the triangle's corners; the
                // code of its hit group too.
                completeHit(calls[i].ray.direction, *tlas[i], direct[i], found[i],
                            new (&hit[i].value) TraceRayHit, bucket[i]);
                record[i] = hitGroupIndex(trace[i], hit[i].value);
                context.prefetchHitGroupKernels(record[i]);
                break;
            case 2:
                // The hit group, then its own loads: the last step, unless its prefetch has a
                // second stage to read what the first asked for.
                group[i] = context.hitGroupKernels(record[i], local[i]);
                if (!group[i] || !group[i]->prefetchHit.second) pending &= ~(1u << i);
                if (group[i] && group[i]->prefetchHit.first) prefetchStage(i, group[i]->prefetchHit.first);
                break;
            default:
                pending &= ~(1u << i);
                prefetchStage(i, group[i]->prefetchHit.second);
                break;
        }
    };
    for (uint32_t i = 0; i < count; ++i) {
        const TraceRayCall& c = calls[i];
        trace[i] = {&context, c.rayContributionToHitGroupIndex,
                    c.multiplierForGeometryContributionToHitGroupIndex, c.payload};
        outcome[i] = kMiss;
        if (!c.accelerationStructure) continue;
        const TraceQuery q{
            c.accelerationStructure, c.rayFlags, c.instanceInclusionMask, c.ray.origin, c.ray.tMin,
            c.ray.direction,         c.ray.tMax, pipelineAnyHit,          &trace[i]};
        as(i);
        const bool traced = !packed[i] && !isShadowRay(c.rayFlags);
        if (isShadowRay(c.rayFlags)) {
            if (occludedRay(q)) outcome[i] = kNothing;
        } else {
            if (traced) tlas[i] = findHit(q, found[i], direct[i]);
            if (tlas[i]) {
                outcome[i] = (c.rayFlags & kRayFlagSkipClosestHitShader) ? kNothing : kHit;
                if (outcome[i] == kHit) {
                    step[i] = 0;
                    pending |= 1u << i;
                }
                // Each hit's instance record (or in the flat part its triangle's bucket)
                // starts loading as soon as it is known.
                const RTCHit& h = found[i].hit;
                if (inFlatPart(direct[i], h.instID[0])) {
                    bucket[i] = flatBucketOf(*tlas[i], h.geomID, h.primID);
                    __builtin_prefetch(bucket[i]);
                } else {
                    bucket[i] = nullptr;
                    __builtin_prefetch(
                        &tlas[i]->instances[direct[i] != kNoDirectInstance ? direct[i] : h.instID[0]]);
                }
            }
        }
        // The earlier hits a step on, each while a ray was traced since its last: those of the
        // last kSteps rays.
        if (traced || isShadowRay(c.rayFlags)) {
            const uint32_t recent = (1u << i) - (1u << (i > kSteps ? i - kSteps : 0));
            for (uint32_t w = pending & recent; w; w &= w - 1) advance(uint32_t(__builtin_ctz(w)));
        }
    }
    // And the shaders, in the rays' order. The hits' remaining steps go a step over all of them
    // before each shader, so that a shader's time lies between a hit's steps as a trace's did
    // (taken back to back, the last rays' loads each waited on the one before); a ray's
    // shader waits for its own last step.
    for (uint32_t i = 0; i < count; ++i) {
        do {
            for (uint32_t w = pending; w; w &= w - 1) advance(uint32_t(__builtin_ctz(w)));
        } while (pending & (1u << i));
        as(i);
        if (outcome[i] == kMiss)
            context.invokeMiss(calls[i].missShaderIndex, calls[i].payload);
        else if (outcome[i] == kHit && group[i])
            runHitGroup(context, *group[i], local[i], record[i], hit[i].value, calls[i].payload);
    }
}

void traceRayThroughPipeline(RayContext& context, const TraceRayCall& call) {
    detail::tracePipelineRay(context, call.accelerationStructure, call.rayFlags, call.instanceInclusionMask,
                             call.rayContributionToHitGroupIndex,
                             call.multiplierForGeometryContributionToHitGroupIndex, call.missShaderIndex,
                             call.ray, call.payload);
}

}  // namespace softgpu
