// The compute and ray-dispatch commands of CommandList: checked while recording, kept as
// POD records and interpreted by the executor.
#include <cstring>

#include "platform/softgpu/command_list.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/detail/recording.h"
#include "platform/softgpu/pipeline_state.h"
#include "platform/softgpu/root_signature.h"
#include "platform/softgpu/state_object.h"

namespace softgpu {

namespace {
// Supplies the words for the type-mismatch message in rootParameter. The switch has no default, so
// a value outside the listed types falls through to "unknown". The strings are literals, so the
// returned pointer stays valid and needs no freeing.
const char* typeName(RootParameterType t) {
    switch (t) {
        case RootParameterType::DescriptorTable:
            return "descriptor table";
        case RootParameterType::Constants32Bit:
            return "32-bit constants";
        case RootParameterType::Cbv:
            return "root CBV";
        case RootParameterType::Srv:
            return "root SRV";
        case RootParameterType::Uav:
            return "root UAV";
    }
    return "unknown";
}
}  // namespace

// The gate for root-argument calls, compute and graphics alike. True means that the list can
// record, is not a copy list, has a signature bound on the chosen side, and that `parameter`
// exists there with exactly the given RootParameterType, passed as an int. Otherwise the call has
// been refused and the caller must return without recording anything.
bool CommandList::rootParameter(const char* call, uint32_t parameter, int type, bool graphics) {
    if (!recordable(call)) return false;
    if (m_type == CommandListType::Copy) {
        fail("%s on a copy list", call);
        return false;
    }
    // Compute and graphics signatures are tracked apart, so binding one does not satisfy calls for
    // the other. A root argument can only be checked against a signature that is already bound,
    // hence the required order.
    RootSignature* signature = graphics ? m_graphicsRootSignature : m_computeRootSignature;
    if (!signature) {
        fail("%s before %s", call, graphics ? "setGraphicsRootSignature" : "setComputeRootSignature");
        return false;
    }
    const auto& params = signature->parameters();
    // Checked before indexing below. A signature with 3 parameters accepts 0 to 2, and parameter 3
    // is refused.
    if (parameter >= params.size()) {
        fail("%s of root parameter %u; the signature has %zu", call, parameter, params.size());
        return false;
    }
    // The types must match exactly: a root CBV call on a parameter declared as an SRV is refused,
    // although both would be recorded as a plain 64-bit value.
    if (static_cast<int>(params[parameter].type) != type) {
        fail("%s of root parameter %u, which is a %s", call, parameter, typeName(params[parameter].type));
        return false;
    }
    return true;
}

// The short path for root views: the address is recorded as given, with no check that it belongs
// to a buffer. Descriptor tables don't come through here because their handle has to be checked
// between the two steps.
void CommandList::setRootArgument(const char* call, uint32_t parameter, int type, uint64_t value,
                                  bool graphics) {
    if (rootParameter(call, parameter, type, graphics)) appendRootArgument(parameter, value, graphics);
}

// Does no checks and uses m_recording directly, so rootParameter must have returned true first.
// Both sides share one record layout, and only the opcode tells compute from graphics. The value
// is a GPU address for root views and a descriptor handle for tables; the record doesn't say
// which.
void CommandList::appendRootArgument(uint32_t parameter, uint64_t value, bool graphics) {
    auto* cmd = m_recording->append<detail::SetComputeRootArgumentCmd>(
        graphics ? detail::Op::SetGraphicsRootArgument : detail::Op::SetComputeRootArgument);
    cmd->parameter = parameter;
    cmd->value = value;
}

// Serves compute and graphics pipelines through the single m_pipeline. Setting a graphics pipeline
// therefore replaces a compute one, and dispatch is refused until a compute pipeline is set again.
void CommandList::setPipelineState(PipelineState* pipeline) {
    if (!recordable("setPipelineState")) return;
    if (m_type == CommandListType::Copy) return fail("setPipelineState on a copy list");
    if (!pipeline) return fail("setPipelineState with a null pipeline");
    auto* cmd = m_recording->append<detail::SetPipelineStateCmd>(detail::Op::SetPipelineState);
    cmd->pipeline = pipeline;
    // The command and m_pipeline are raw pointers, so the pipeline has to outlive the recorded
    // work. It is handed to the recording here for that reason.
    m_recording->hold(pipeline);
    // Updated last, so a refused call leaves the earlier pipeline in force for later checks.
    m_pipeline = pipeline;
}

void CommandList::setComputeRootSignature(RootSignature* rootSignature) {
    if (!recordable("setComputeRootSignature")) return;
    if (m_type == CommandListType::Copy) return fail("setComputeRootSignature on a copy list");
    setRootSignature("setComputeRootSignature", rootSignature, false);
}

// Expects the caller to have checked recordable and the list type, since that rule differs:
// compute refuses only copy lists, while graphics requires a direct or bundle list.
void CommandList::setRootSignature(const char* call, RootSignature* rootSignature, bool graphics) {
    if (!rootSignature) return fail("%s with a null signature", call);
    // Local root signatures are refused on both sides, so the signature that root arguments are
    // checked against is never a local one.
    if (any(rootSignature->flags() & RootSignatureFlags::LocalRootSignature))
        return fail("%s with a local root signature", call);
    auto* cmd = m_recording->append<detail::SetComputeRootSignatureCmd>(
        graphics ? detail::Op::SetGraphicsRootSignature : detail::Op::SetComputeRootSignature);
    cmd->rootSignature = rootSignature;
    m_recording->hold(rootSignature);
    (graphics ? m_graphicsRootSignature : m_computeRootSignature) = rootSignature;
}

void CommandList::setComputeRoot32BitConstant(uint32_t parameter, uint32_t value, uint32_t offset) {
    // `value` is a local parameter, which is fine because the bytes are copied into the record
    // before this call returns.
    setComputeRoot32BitConstants(parameter, 1, &value, offset);
}

void CommandList::setComputeRoot32BitConstants(uint32_t parameter, uint32_t count, const void* values,
                                               uint32_t offset) {
    setRootConstants("setComputeRoot32BitConstants", parameter, count, values, offset, false);
}

void CommandList::setRootConstants(const char* call, uint32_t parameter, uint32_t count, const void* values,
                                   uint32_t offset, bool graphics) {
    // Runs before the zero-count exit, so a call with no values is still refused when the
    // parameter is missing or isn't of the constants type.
    if (!rootParameter(call, parameter, static_cast<int>(RootParameterType::Constants32Bit), graphics))
        return;
    RootSignature* signature = graphics ? m_graphicsRootSignature : m_computeRootSignature;
    uint32_t size = signature->parameters()[parameter].num32BitValues;
    if (count == 0) return;
    if (!values) return fail("%s without values", call);
    // Testing the offset first keeps size - offset from wrapping. With size 4, offset 3 and count
    // 2, one value is left and 2 > 1, so the call is refused; offset 2 with count 2 just fits.
    if (offset > size || count > size - offset)
        return fail("%s writes values [%u, %u) of root parameter %u, which has %u", call, offset,
                    offset + count, parameter, size);
    // The extra byte count reserves room for the values behind the fixed part of the record; 3
    // constants take 12 bytes.
    auto* cmd = m_recording->append<detail::SetComputeRootConstantsCmd>(
        graphics ? detail::Op::SetGraphicsRootConstants : detail::Op::SetComputeRootConstants,
        sizeof(uint32_t) * count);
    cmd->parameter = parameter;
    cmd->offset = offset;
    cmd->count = count;
    // values() hands out a const pointer, so the cast is needed to fill the payload this once.
    // After the copy the caller may reuse its array.
    std::memcpy(const_cast<uint32_t*>(cmd->values()), values, sizeof(uint32_t) * count);
}

void CommandList::setComputeRootConstantBufferView(uint32_t parameter, uint64_t address) {
    setRootArgument("setComputeRootConstantBufferView", parameter, static_cast<int>(RootParameterType::Cbv),
                    address);
}

void CommandList::setComputeRootShaderResourceView(uint32_t parameter, uint64_t address) {
    setRootArgument("setComputeRootShaderResourceView", parameter, static_cast<int>(RootParameterType::Srv),
                    address);
}

void CommandList::setComputeRootUnorderedAccessView(uint32_t parameter, uint64_t address) {
    setRootArgument("setComputeRootUnorderedAccessView", parameter, static_cast<int>(RootParameterType::Uav),
                    address);
}

void CommandList::setComputeRootDescriptorTable(uint32_t parameter, GpuDescriptorHandle base) {
    const char* call = "setComputeRootDescriptorTable";
    if (!rootParameter(call, parameter, static_cast<int>(RootParameterType::DescriptorTable))) return;
    DescriptorHeapType type;
    // The handle must resolve to a slot when the command is recorded, even though the descriptors
    // behind it are read later. `type` is only there to receive the result.
    if (!findDescriptorSlot(base.ptr, true, &type, nullptr))
        return fail("%s with handle 0x%llx, which is no slot of a shader-visible heap", call,
                    static_cast<unsigned long long>(base.ptr));
    appendRootArgument(parameter, base.ptr);
}

void CommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) {
    if (!recordable("dispatch")) return;
    if (m_type == CommandListType::Copy) return fail("dispatch on a copy list");
    // The null test has to come first, as isGraphics is called through the pointer.
    if (!m_pipeline || m_pipeline->isGraphics()) return fail("dispatch without a compute pipeline state");
    if (!m_computeRootSignature) return fail("dispatch without a compute root signature");
    // The comparison goes through sameLayout and not pointer equality. It is made at each
    // dispatch, so the pipeline and the signature may be set in either order.
    if (!m_pipeline->rootSignature()->sameLayout(*m_computeRootSignature))
        return fail("dispatch of '%s' with a root signature other than its own", m_pipeline->kernelName());
    constexpr uint32_t kMaxGroups = 65535;
    // Each dimension is limited by itself, not the product: 65535 x 1 x 1 is recorded and 65536 x
    // 1 x 1 is refused. Zero passes and is recorded too.
    if (x > kMaxGroups || y > kMaxGroups || z > kMaxGroups)
        return fail("dispatch of %u x %u x %u groups; at most %u per dimension", x, y, z, kMaxGroups);
    auto* cmd = m_recording->append<detail::DispatchCmd>(detail::Op::Dispatch);
    cmd->x = x;
    cmd->y = y;
    cmd->z = z;
}

void CommandList::setPipelineState1(StateObject* stateObject) {
    if (!recordable("setPipelineState1")) return;
    if (m_type == CommandListType::Copy) return fail("setPipelineState1 on a copy list");
    if (!stateObject) return fail("setPipelineState1 with a null state object");
    auto* cmd = m_recording->append<detail::SetStateObjectCmd>(detail::Op::SetStateObject);
    cmd->stateObject = stateObject;
    m_recording->hold(stateObject);
    // A flag is enough, because dispatchRays only asks whether a state object was set. m_pipeline
    // is left alone, so a compute pipeline set earlier still serves dispatch.
    m_hasStateObject = true;
}

void CommandList::dispatchRays(const DispatchRaysDesc* desc) {
    const char* call = "dispatchRays";
    if (!recordable(call)) return;
    if (m_type == CommandListType::Copy) return fail("%s on a copy list", call);
    if (!desc) return fail("%s without a description", call);
    if (!m_hasStateObject) return fail("%s without a ray-tracing pipeline (setPipelineState1)", call);
    if (!m_computeRootSignature) return fail("%s without a compute root signature", call);
    const GpuVirtualAddressRange& rg = desc->rayGenerationShaderRecord;
    // The ray-generation record is mandatory: it needs a nonzero address and room for at least a
    // shader identifier.
    if (!rg.startAddress || rg.sizeInBytes < kShaderIdentifierSize)
        return fail("%s without a ray-generation record", call);
    if (rg.startAddress % kShaderTableAlignment)
        return fail("%s: the ray-generation record is not %u-byte aligned", call, kShaderTableAlignment);
    // tables and names are parallel arrays, so their order must stay the same or the messages name
    // the wrong table.
    const GpuVirtualAddressRangeAndStride* tables[] = {&desc->missShaderTable, &desc->hitGroupTable,
                                                       &desc->callableShaderTable};
    const char* names[] = {"miss", "hit-group", "callable"};
    for (int i = 0; i < 3; ++i) {
        const GpuVirtualAddressRangeAndStride& t = *tables[i];
        // The other tables are optional. An absent one with address 0 and stride 0 passes both
        // remainder tests, since 0 is a multiple of anything.
        if (t.startAddress % kShaderTableAlignment)
            return fail("%s: the %s table is not %u-byte aligned", call, names[i], kShaderTableAlignment);
        if (t.strideInBytes % kShaderRecordAlignment)
            return fail("%s: the %s table's stride %llu is not a multiple of %u", call, names[i],
                        static_cast<unsigned long long>(t.strideInBytes), kShaderRecordAlignment);
    }
    // The cast makes the whole product 64-bit. 1024 x 1024 x 1024 is exactly 2^30 and is accepted;
    // 1025 x 1024 x 1024 is refused.
    uint64_t launches = uint64_t(desc->width) * desc->height * desc->depth;
    if (launches > (1ull << 30))
        return fail("%s of %llu launches; at most 2^30", call, static_cast<unsigned long long>(launches));
    auto* cmd = m_recording->append<detail::DispatchRaysCmd>(detail::Op::DispatchRays);
    // The description is copied whole, so the caller's struct may go away after the call. The
    // shader tables it points at are not copied.
    cmd->desc = *desc;
}

}  // namespace softgpu
