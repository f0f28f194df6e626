#include "platform/softgpu/ray_context.h"

#include <atomic>
#include <cstring>

#include "platform/softgpu/detail/ray_trace.h"
#include "platform/softgpu/state_object.h"
#include "platform/softgpu/validation.h"

namespace softgpu {

namespace {
std::atomic<TraceRayHandler> g_traceRay{nullptr};

// Restores the running shader's local arguments when a called shader returns.
class LocalScope {
public:
    LocalScope(RayContext& c, const uint8_t* local) : m_context(c), m_saved(c.localRootArguments()) {
        c.setLocalArguments(local);
    }
    ~LocalScope() { m_context.setLocalArguments(m_saved); }

private:
    RayContext& m_context;
    const uint8_t* m_saved;
};

// The code of a record's identifier (see ResolvedShaderTable), and its export.
uint16_t resolveCode(const StateObject& so, const uint8_t* bytes, const StateObject::Export*& e) {
    e = nullptr;
    switch (so.resolve(bytes, &e)) {
        case StateObject::Resolution::Null:
            return kRecordNull;
        case StateObject::Resolution::Foreign:
            return kRecordForeign;
        case StateObject::Resolution::Ok:
            break;
    }
    const size_t i = static_cast<size_t>(e - so.exports().data());
    return i < kMostCodedExports ? static_cast<uint16_t>(kRecordExport + i) : kRecordUnresolved;
}
}  // namespace

void setTraceRayHandler(TraceRayHandler handler) { g_traceRay.store(handler, std::memory_order_release); }
TraceRayHandler traceRayHandler() { return g_traceRay.load(std::memory_order_acquire); }

const Descriptor* RayContext::localDescriptorTable(uint32_t byteOffset) const {
    if (!m_local) return nullptr;
    uint64_t handle;
    std::memcpy(&handle, m_local + byteOffset, 8);
    return reinterpret_cast<const Descriptor*>(handle);
}

uint16_t RayContext::code(const GpuVirtualAddressRangeAndStride& table, const ResolvedShaderTable& resolved,
                          uint32_t index, const char* which, const uint8_t*& local,
                          const ExportKernels*& kernels) const {
    const StateObject& so = *m_dispatch->stateObject;
    const uint64_t offset = uint64_t(index) * table.strideInBytes;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(table.startAddress + offset);
    const StateObject::Export* e = nullptr;
    uint16_t c;
    if (index < resolved.count) {
        // Records inside the table only; the first call of a record resolves it.
        std::atomic_ref<uint16_t> slot(resolved.codes[index]);
        c = slot.load(std::memory_order_relaxed);
        if (c == kRecordUnresolved) {
            c = resolveCode(so, bytes, e);
            slot.store(c, std::memory_order_relaxed);
        } else if (c >= kRecordExport) {
            e = &so.exports()[c - kRecordExport];
        }
    } else {
        if (!table.startAddress || offset > table.sizeInBytes ||
            table.sizeInBytes - offset < kShaderIdentifierSize) {
            reportValidationError("%s record %u lies outside its shader table (%llu bytes, stride %llu)",
                                  which, index, static_cast<unsigned long long>(table.sizeInBytes),
                                  static_cast<unsigned long long>(table.strideInBytes));
            kernels = nullptr;
            return kRecordOutsideTable;
        }
        c = resolveCode(so, bytes, e);
    }
    if (c == kRecordForeign)
        reportValidationError("%s record %u holds no identifier of the pipeline in use", which, index);
    local = bytes + kShaderIdentifierSize;
    kernels = e;
    return c;
}

bool RayContext::record(const GpuVirtualAddressRangeAndStride& table, const ResolvedShaderTable& resolved,
                        uint32_t index, const char* which, ShaderRecord& out) const {
    out = ShaderRecord{};
    const uint8_t* local = nullptr;
    const ExportKernels* k = nullptr;
    const uint16_t c = code(table, resolved, index, which, local, k);
    if (c == kRecordNull) return true;
    if (!k) return false;
    const auto* x = static_cast<const StateObject::Export*>(k);
    out.present = true;
    out.hitGroup = x->hitGroup;
    out.kind = x->kind;
    out.function = x->function;
    out.hitGroupType = x->hitGroupType;
    out.closestHit = x->closestHit;
    out.anyHit = x->anyHit;
    out.intersection = x->intersection;
    out.localArguments = local;
    return true;
}

bool RayContext::missRecord(uint32_t index, ShaderRecord& out) const {
    return record(m_dispatch->miss, m_dispatch->resolvedMiss, index, "miss", out);
}
bool RayContext::hitGroupRecord(uint32_t index, ShaderRecord& out) const {
    return record(m_dispatch->hitGroups, m_dispatch->resolvedHitGroups, index, "hit-group", out);
}
bool RayContext::callableRecord(uint32_t index, ShaderRecord& out) const {
    return record(m_dispatch->callables, m_dispatch->resolvedCallables, index, "callable", out);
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

bool RayContext::invokeMiss(uint32_t index, void* payload) {
    const uint8_t* local;
    const ExportKernels* k = missKernels(index, local);
    if (!k) return false;
    if (k->hitGroup || k->kind != ShaderKind::Miss) {
        reportValidationError("miss record %u names a shader that is not a miss shader", index);
        return false;
    }
    LocalScope scope(*this, local);
    reinterpret_cast<MissKernel>(k->function)(*this, payload);
    return true;
}

void RayContext::invokeClosestHit(const ShaderRecord& r, void* payload, const void* attributes) {
    if (!r.present || !r.closestHit) return;
    LocalScope scope(*this, r.localArguments);
    r.closestHit(*this, payload, attributes);
}

AnyHitResult RayContext::invokeAnyHit(const ShaderRecord& r, void* payload, const void* attributes) {
    if (!r.present || !r.anyHit) return AnyHitResult::Accept;
    LocalScope scope(*this, r.localArguments);
    return r.anyHit(*this, payload, attributes);
}

void RayContext::invokeIntersection(const ShaderRecord& r) {
    if (!r.present || !r.intersection) return;
    LocalScope scope(*this, r.localArguments);
    r.intersection(*this);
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
    TraceRayHandler handler = traceRayHandler();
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

}  // namespace softgpu
