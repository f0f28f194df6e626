// The graphics commands of CommandList: checked while recording, kept as POD records and
// interpreted by the executor (executor_graphics.cpp).
#include <cstring>

#include "platform/softgpu/command_list.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/detail/graphics_commands.h"
#include "platform/softgpu/pipeline_state.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/root_signature.h"

namespace softgpu {

namespace {
// The descriptor at a CPU handle of a heap of `type`, or null.
const Descriptor* viewAt(CpuDescriptorHandle handle, DescriptorHeapType type) {
    DescriptorHeapType found;
    // `found` means something only once the lookup has succeeded, so it is compared last. The heap
    // type must match: a depth-stencil handle passed as a render target gives null.
    if (!handle.ptr || !findDescriptorSlot(handle.ptr, false, &found, nullptr) || found != type)
        return nullptr;
    // A CPU handle is itself the address of its descriptor, so once checked it is simply cast. The
    // pointer refers to live heap memory, which is why callers copy the descriptor and don't keep
    // the pointer.
    return reinterpret_cast<const Descriptor*>(handle.ptr);
}
}  // namespace

void CommandList::setGraphicsRootSignature(RootSignature* rootSignature) {
    if (!recordable("setGraphicsRootSignature")) return;
    // Stricter than the compute call, which refuses only copy lists: here the list must be direct
    // or a bundle, the same rule drawable applies to draws.
    if (m_type != CommandListType::Direct && m_type != CommandListType::Bundle)
        return fail("setGraphicsRootSignature on a list that does not draw");
    setRootSignature("setGraphicsRootSignature", rootSignature, true);
}

void CommandList::setGraphicsRoot32BitConstant(uint32_t parameter, uint32_t value, uint32_t offset) {
    // A count of one through the array path, so a message about a bad offset names
    // setGraphicsRoot32BitConstants.
    setGraphicsRoot32BitConstants(parameter, 1, &value, offset);
}

void CommandList::setGraphicsRoot32BitConstants(uint32_t parameter, uint32_t count, const void* values,
                                                uint32_t offset) {
    setRootConstants("setGraphicsRoot32BitConstants", parameter, count, values, offset, true);
}

void CommandList::setGraphicsRootConstantBufferView(uint32_t parameter, uint64_t address) {
    // The final `true` selects the graphics signature and opcode; without it the parameter would
    // be checked against the compute signature.
    setRootArgument("setGraphicsRootConstantBufferView", parameter, static_cast<int>(RootParameterType::Cbv),
                    address, true);
}

void CommandList::setGraphicsRootShaderResourceView(uint32_t parameter, uint64_t address) {
    setRootArgument("setGraphicsRootShaderResourceView", parameter, static_cast<int>(RootParameterType::Srv),
                    address, true);
}

void CommandList::setGraphicsRootUnorderedAccessView(uint32_t parameter, uint64_t address) {
    setRootArgument("setGraphicsRootUnorderedAccessView", parameter, static_cast<int>(RootParameterType::Uav),
                    address, true);
}

// Follows setComputeRootDescriptorTable, but must pass the graphics flag twice: once to check the
// parameter and once to record it. If the two differed, the handle would be checked against one
// signature and bound to the other.
void CommandList::setGraphicsRootDescriptorTable(uint32_t parameter, GpuDescriptorHandle base) {
    const char* call = "setGraphicsRootDescriptorTable";
    if (!rootParameter(call, parameter, static_cast<int>(RootParameterType::DescriptorTable), true)) return;
    DescriptorHeapType type;
    if (!findDescriptorSlot(base.ptr, true, &type, nullptr))
        return fail("%s with handle 0x%llx, which is no slot of a shader-visible heap", call,
                    static_cast<unsigned long long>(base.ptr));
    appendRootArgument(parameter, base.ptr, true);
}

// Like the other fixed-function state calls below, this doesn't look at the list type or at the
// pipeline. Those are checked when a draw is recorded, so the state may be set before the
// pipeline.
void CommandList::iaSetPrimitiveTopology(PrimitiveTopology topology) {
    if (!recordable("iaSetPrimitiveTopology")) return;
    auto* cmd = m_recording->append<detail::SetPrimitiveTopologyCmd>(detail::Op::SetPrimitiveTopology);
    cmd->topology = topology;
}

void CommandList::iaSetVertexBuffers(uint32_t startSlot, uint32_t count, const VertexBufferView* views) {
    if (!recordable("iaSetVertexBuffers")) return;
    // startSlot is tested first so that the subtraction cannot wrap. The last slot accepts a count
    // of at most 1, and a startSlot equal to the slot count is refused even when count is 0.
    if (startSlot >= kInputAssemblerVertexInputSlots || count > kInputAssemblerVertexInputSlots - startSlot)
        return fail("iaSetVertexBuffers of slots [%u, %u); there are %u", startSlot, startSlot + count,
                    kInputAssemblerVertexInputSlots);
    // The views are stored behind the record, so its size grows with count. The vertex data they
    // refer to is not copied.
    auto* cmd = m_recording->append<detail::SetVertexBuffersCmd>(detail::Op::SetVertexBuffers,
                                                                 sizeof(VertexBufferView) * count);
    cmd->startSlot = startSlot;
    cmd->count = count;
    // Null views unbind the slots.
    auto* out = const_cast<VertexBufferView*>(cmd->views());
    for (uint32_t i = 0; i < count; ++i) out[i] = views ? views[i] : VertexBufferView{};
}

void CommandList::iaSetIndexBuffer(const IndexBufferView* view) {
    if (!recordable("iaSetIndexBuffer")) return;
    // The format matters only for a view with an address. A null view, or one whose bufferLocation
    // is 0, is recorded whatever its format, which allows the index buffer to be unbound.
    if (view && view->bufferLocation && view->format != Format::R16Uint && view->format != Format::R32Uint)
        return fail("iaSetIndexBuffer with format %u; indices are R16_UINT or R32_UINT",
                    static_cast<unsigned>(view->format));
    auto* cmd = m_recording->append<detail::SetIndexBufferCmd>(detail::Op::SetIndexBuffer);
    cmd->view = view ? *view : IndexBufferView{};
}

void CommandList::rsSetViewports(uint32_t count, const Viewport* viewports) {
    if (!recordable("rsSetViewports")) return;
    // The record holds a fixed array, so this limit is what keeps the loop below inside it. A
    // count of 0 is recorded and does not read `viewports`.
    if (count > kViewportAndScissorRects) return fail("rsSetViewports of %u viewports; at most 16", count);
    auto* cmd = m_recording->append<detail::SetViewportsCmd>(detail::Op::SetViewports);
    cmd->count = count;
    for (uint32_t i = 0; i < count; ++i) cmd->viewports[i] = viewports[i];
}

void CommandList::rsSetScissorRects(uint32_t count, const Rect* rects) {
    if (!recordable("rsSetScissorRects")) return;
    // The same bound as for viewports, protecting the fixed rects array. Scissors and viewports
    // are separate commands, and their counts are not compared here.
    if (count > kViewportAndScissorRects)
        return fail("rsSetScissorRects of %u rectangles; at most 16", count);
    auto* cmd = m_recording->append<detail::SetScissorRectsCmd>(detail::Op::SetScissorRects);
    cmd->count = count;
    for (uint32_t i = 0; i < count; ++i) cmd->rects[i] = rects[i];
}

// Copies the descriptors themselves into the command, so rewriting a heap slot afterwards doesn't
// change targets that were already set. A count of 0 with a depth view sets depth alone, and
// `rtvs` is then not read.
void CommandList::omSetRenderTargets(uint32_t count, const CpuDescriptorHandle* rtvs, bool range,
                                     const CpuDescriptorHandle* dsv) {
    const char* call = "omSetRenderTargets";
    if (!recordable(call)) return;
    if (count > kSimultaneousRenderTargetCount) return fail("%s of %u targets; at most 8", call, count);
    auto* cmd = m_recording->append<detail::SetRenderTargetsCmd>(detail::Op::SetRenderTargets);
    cmd->count = count;
    for (uint32_t i = 0; i < count; ++i) {
        // With `range`, only rtvs[0] is read and later handles are computed from it: target 2 is
        // at rtvs[0].ptr + 2 * kDescriptorIncrement. Without it the array must hold `count`
        // handles. Each handle is looked up in turn, so a range running past the end of its heap
        // is caught at the first target that is no slot.
        const CpuDescriptorHandle h =
            range ? CpuDescriptorHandle{rtvs[0].ptr + size_t(i) * kDescriptorIncrement} : rtvs[i];
        const Descriptor* d = viewAt(h, DescriptorHeapType::Rtv);
        if (!d) return fail("%s: target %u is no slot of a render-target heap", call, i);
        cmd->targets[i] = *d;
    }
    if (dsv) {
        const Descriptor* d = viewAt(*dsv, DescriptorHeapType::Dsv);
        if (!d) return fail("%s: the depth view is no slot of a depth-stencil heap", call);
        cmd->depth = *d;
        // Tells a recorded depth view from none, as `dsv` is optional.
        cmd->hasDepth = 1;
    }
}

// Works on the handle it is given and needs no earlier omSetRenderTargets. The descriptor is
// copied before the call returns, so the slot may be reused at once.
void CommandList::clearRenderTargetView(CpuDescriptorHandle rtv, const float color[4], uint32_t rectCount,
                                        const Rect* rects) {
    const char* call = "clearRenderTargetView";
    if (!recordable(call)) return;
    const Descriptor* d = viewAt(rtv, DescriptorHeapType::Rtv);
    if (!d) return fail("%s: the handle is no slot of a render-target heap", call);
    // Checked before the append because the rectangles are copied from this pointer. No rectangles
    // at all is valid, and `rects` may then be null.
    if (rectCount && !rects) return fail("%s of %u rectangles without them", call, rectCount);
    auto* cmd = m_recording->append<detail::ClearRenderTargetCmd>(detail::Op::ClearRenderTarget,
                                                                  sizeof(Rect) * rectCount);
    cmd->target = *d;
    // The size is taken from the command's array: `color` is a pointer in spite of its [4], so
    // sizeof color would give the size of a pointer.
    std::memcpy(cmd->color, color, sizeof cmd->color);
    cmd->rectCount = rectCount;
    // Skipped for a count of 0, when `rects` may be null and must not reach memcpy.
    if (rectCount) std::memcpy(const_cast<Rect*>(cmd->rects()), rects, sizeof(Rect) * rectCount);
}

// The stencil value is left unnamed because nothing uses it. The flags are recorded as given and
// not tested here.
void CommandList::clearDepthStencilView(CpuDescriptorHandle dsv, ClearFlags flags, float depth, uint8_t,
                                        uint32_t rectCount, const Rect* rects) {
    const char* call = "clearDepthStencilView";
    if (!recordable(call)) return;
    const Descriptor* d = viewAt(dsv, DescriptorHeapType::Dsv);
    if (!d) return fail("%s: the handle is no slot of a depth-stencil heap", call);
    if (rectCount && !rects) return fail("%s of %u rectangles without them", call, rectCount);
    // Written as a negated range test so that NaN is refused as well: every comparison with NaN is
    // false, which makes the whole condition true. Depths 0 and 1 pass, and 1.5 is refused, not
    // clamped.
    if (!(depth >= 0.0f && depth <= 1.0f))
        return fail("%s with depth %g outside [0, 1]", call, double(depth));
    auto* cmd = m_recording->append<detail::ClearDepthStencilCmd>(detail::Op::ClearDepthStencil,
                                                                  sizeof(Rect) * rectCount);
    cmd->target = *d;
    cmd->depth = depth;
    cmd->flags = static_cast<uint32_t>(flags);
    cmd->rectCount = rectCount;
    if (rectCount) std::memcpy(const_cast<Rect*>(cmd->rects()), rects, sizeof(Rect) * rectCount);
}

// The gate both draw calls share. True means the draw can be appended at once; on false the call
// has already been refused. It checks only the list, the pipeline and the root signature: missing
// vertex buffers, index buffer or render targets are not noticed here.
bool CommandList::drawable(const char* call) {
    if (!recordable(call)) return false;
    if (m_type != CommandListType::Direct && m_type != CommandListType::Bundle) {
        fail("%s on a list that does not draw", call);
        return false;
    }
    // m_pipeline is shared with compute, so a compute pipeline set after the graphics one makes
    // later draws fail here.
    if (!m_pipeline || !m_pipeline->isGraphics()) {
        fail("%s without a graphics pipeline state", call);
        return false;
    }
    if (!m_graphicsRootSignature) {
        fail("%s without a graphics root signature", call);
        return false;
    }
    // Needs both pointers checked above. It compares the signature bound now, so binding another
    // layout after the pipeline is found at the next draw.
    if (!m_pipeline->rootSignature()->sameLayout(*m_graphicsRootSignature)) {
        fail("%s of '%s' with a root signature other than its own", call, m_pipeline->kernelName());
        return false;
    }
    return true;
}

void CommandList::drawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                                uint32_t startInstance) {
    if (!drawable("drawInstanced")) return;
    auto* cmd = m_recording->append<detail::DrawCmd>(detail::Op::Draw);
    // In DrawCmd, count and start are vertices for this call and indices for the indexed one.
    // Counts of 0 are recorded like any other.
    cmd->count = vertexCount;
    cmd->instanceCount = instanceCount;
    cmd->start = startVertex;
    cmd->startInstance = startInstance;
}

void CommandList::drawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                                       int32_t baseVertex, uint32_t startInstance) {
    if (!drawable("drawIndexedInstanced")) return;
    auto* cmd = m_recording->append<detail::DrawCmd>(detail::Op::Draw);
    cmd->count = indexCount;
    cmd->instanceCount = instanceCount;
    cmd->start = startIndex;
    // Signed, unlike the other arguments, so the offset applied to indices may be negative.
    cmd->baseVertex = baseVertex;
    cmd->startInstance = startInstance;
    // Both calls record Op::Draw, so this flag alone marks count and start as indices. Whether an
    // index buffer is set is not checked when recording.
    cmd->indexed = 1;
}

}  // namespace softgpu
