#include "platform/softgpu/ray_context.h"

#include <algorithm>
#include <atomic>

#include "platform/softgpu/detail/ray_trace.h"
#include "platform/softgpu/state_object.h"
#include "platform/softgpu/validation.h"

namespace softgpu {

namespace {
std::atomic<TraceRayHandler> g_traceRay{nullptr};
}  // namespace

void setTraceRayHandler(TraceRayHandler handler) { g_traceRay.store(handler, std::memory_order_release); }
TraceRayHandler traceRayHandler() { return g_traceRay.load(std::memory_order_acquire); }

const ExportKernels* RayContext::resolveKernels(const GpuVirtualAddressRangeAndStride& table,
                                                const ResolvedShaderTable& resolved, uint32_t index,
                                                const char* which, const uint8_t*& local) const {
    const StateObject& so = *m_dispatch->stateObject;
    const uint64_t offset = uint64_t(index) * table.strideInBytes;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(table.startAddress + offset);
    const StateObject::Export* e = nullptr;
    bool foreign;
    if (index < resolved.count) {
        // Records inside the table only; the first call of a record resolves it. The
        // dispatch gives codes only when every export has one.
        std::atomic_ref<uint16_t> slot(resolved.codes[index]);
        uint16_t c = slot.load(std::memory_order_relaxed);
        if (c == kRecordUnresolved) {
            switch (so.resolve(bytes, &e)) {
                case StateObject::Resolution::Null:
                    c = kRecordNull;
                    break;
                case StateObject::Resolution::Foreign:
                    c = kRecordForeign;
                    break;
                case StateObject::Resolution::Ok:
                    c = static_cast<uint16_t>(kRecordExport + (e - so.exports().data()));
                    break;
            }
            slot.store(c, std::memory_order_relaxed);
        } else if (c >= kRecordExport) {
            e = &so.exports()[c - kRecordExport];
        }
        foreign = c == kRecordForeign;
    } else {
        if (!table.startAddress || offset > table.sizeInBytes ||
            table.sizeInBytes - offset < kShaderIdentifierSize) {
            reportValidationError("%s record %u lies outside its shader table (%llu bytes, stride %llu)",
                                  which, index, static_cast<unsigned long long>(table.sizeInBytes),
                                  static_cast<unsigned long long>(table.strideInBytes));
            return nullptr;
        }
        foreign = so.resolve(bytes, &e) == StateObject::Resolution::Foreign;
    }
    if (foreign) {
        reportValidationError("%s record %u holds no identifier of the pipeline in use", which, index);
        return nullptr;
    }
    local = bytes + kShaderIdentifierSize;
    return e;
}

bool RayContext::callShader(uint32_t index, void* parameters) {
    const uint8_t* local;
    const ExportKernels* k = callableKernels(index, local);
    if (!k) return false;
    if (k->hitGroup || k->kind != ShaderKind::Callable) {
        reportValidationError("callable record %u names a shader that is not callable", index);
        return false;
    }
    LocalScope scope(*this, local);
    reinterpret_cast<CallableKernel>(k->function)(*this, parameters);
    return true;
}

bool RayContext::reportNotMiss(uint32_t index) {
    reportValidationError("miss record %u names a shader that is not a miss shader", index);
    return false;
}

void RayContext::traceRay(uint64_t accelerationStructure, uint32_t rayFlags, uint32_t instanceInclusionMask,
                          uint32_t rayContributionToHitGroupIndex,
                          uint32_t multiplierForGeometryContributionToHitGroupIndex, uint32_t missShaderIndex,
                          const RayDesc& ray, void* payload) {
    if (m_depth + 1 > m_dispatch->maxRecursionDepth) {
        reportValidationError("traceRay at recursion depth %u passes the pipeline's limit of %u", m_depth + 1,
                              m_dispatch->maxRecursionDepth);
        return;
    }
    ++m_depth;
    ++m_rays;
    const TraceRayHandler handler = m_dispatch->traceRay;
    if (handler == &traceRayThroughPipeline && accelerationStructure) {
        // The pipelines' own handler runs inline: no call and no copy of the ray between the
        // kernel and Embree.
        detail::tracePipelineRay(
            *this, accelerationStructure, rayFlags, instanceInclusionMask, rayContributionToHitGroupIndex,
            multiplierForGeometryContributionToHitGroupIndex, missShaderIndex, ray, payload);
    } else if (handler && accelerationStructure) {
        TraceRayCall call{accelerationStructure,
                          rayFlags,
                          instanceInclusionMask,
                          rayContributionToHitGroupIndex,
                          multiplierForGeometryContributionToHitGroupIndex,
                          missShaderIndex,
                          ray,
                          payload};
        handler(*this, call);
    } else {
        invokeMiss(missShaderIndex, payload);
    }
    --m_depth;
}

void RayContext::traceRays(const TraceRayCall* calls, uint32_t count, const uint3* launchIndices,
                           bool coherent) {
    const uint3 own = m_index;
    if (m_dispatch->traceRay != &traceRayThroughPipeline || m_depth + 1 > m_dispatch->maxRecursionDepth) {
        // Another handler sees its rays one by one; traceRay reports a recursion too deep.
        for (uint32_t i = 0; i < count; ++i) {
            const TraceRayCall& c = calls[i];
            if (launchIndices) m_index = launchIndices[i];
            traceRay(c.accelerationStructure, c.rayFlags, c.instanceInclusionMask,
                     c.rayContributionToHitGroupIndex, c.multiplierForGeometryContributionToHitGroupIndex,
                     c.missShaderIndex, c.ray, c.payload);
        }
        m_index = own;
        return;
    }
    ++m_depth;
    m_rays += count;
    ++m_batches;
    m_batchedRays += count;
    for (uint32_t i = 0; i < count; i += kMostBatchedRays)
        detail::tracePipelineRays(*this, calls + i, std::min(kMostBatchedRays, count - i),
                                  launchIndices ? launchIndices + i : nullptr, coherent);
    m_index = own;
    --m_depth;
}

namespace {
std::atomic<uint64_t> g_tracedRays{0}, g_tracedBatches{0}, g_batchedRays{0};
}

uint64_t tracedRayCount() { return g_tracedRays.load(std::memory_order_relaxed); }
void addTracedRays(uint64_t rays) {
    if (rays) g_tracedRays.fetch_add(rays, std::memory_order_relaxed);
}
TracedBatches tracedBatches() {
    return {g_tracedBatches.load(std::memory_order_relaxed), g_batchedRays.load(std::memory_order_relaxed)};
}
void addTracedBatches(const RayContext& context) {
    if (!context.batchesTraced()) return;
    g_tracedBatches.fetch_add(context.batchesTraced(), std::memory_order_relaxed);
    g_batchedRays.fetch_add(context.batchedRays(), std::memory_order_relaxed);
}

}  // namespace softgpu
