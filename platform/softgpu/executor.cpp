/*
 * Replays a recorded command stream on the CPU and keeps track of the state each subresource is
 * in. run() steps through the recording's 64-bit words from one command header to the next, doing
 * copies, queries and immediate writes itself and passing dispatches, ray tracing and graphics to
 * other methods of the executor. While validation is on, commands report the states they need
 * through use() and barriers go through transition(); both update states stored in the resources
 * and list the resource in m_touched. finishSubmission() then walks that list to decay states, so
 * it has to come after the runs it covers.
 */
#include "platform/softgpu/detail/executor.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/detail/raytracing_commands.h"
#include "platform/softgpu/detail/recording.h"
#include "platform/softgpu/detail/worker_pool.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/query_heap.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/validation.h"
#include "platform/softgpu/work_observer.h"

namespace softgpu::detail {

namespace {
// Guards m_states of all resources. The states live in the resource rather than in the executor,
// so a lock per executor would not protect a resource that two of them use.
std::mutex g_stateMutex;

constexpr ResourceStates kReadStates = ResourceStates::GenericRead | ResourceStates::DepthRead |
                                       ResourceStates::ResolveSource | ResourceStates::ShadingRateSource;

// Common has no bits set and would pass the mask test, so it is ruled out first. A combined state
// counts as read-only only if every one of its bits is in kReadStates.
bool isReadOnly(ResourceStates s) {
    return s != ResourceStates::Common && (s & ~kReadStates) == ResourceStates::Common;
}

// Buffers and simultaneous-access textures have no lasting state of their own.
bool isStateless(const Resource* r) {
    return r->getDesc().dimension == ResourceDimension::Buffer ||
           any(r->getDesc().flags & ResourceFlags::AllowSimultaneousAccess);
}

// Judges only the resource and the wanted state; use() checks whether the current state allows
// promotion. A texture that needs any bit outside these four must get there by an explicit
// barrier.
bool canPromote(const Resource* r, ResourceStates need) {
    if (isStateless(r)) return true;
    constexpr ResourceStates textureStates = ResourceStates::CopyDest | ResourceStates::CopySource |
                                             ResourceStates::NonPixelShaderResource |
                                             ResourceStates::PixelShaderResource;
    return (need & ~textureStates) == ResourceStates::Common;
}

// Copies slice by slice, with offsets and pitches in bytes. The bytes between the end of a row and
// the next pitch are left alone in the destination.
void copyRows(uint8_t* dst, const uint8_t* src, const CopyTextureRegionCmd& c) {
    for (uint32_t z = 0; z < c.depth; ++z) {
        uint8_t* d = dst + c.dst.offset + z * c.dst.slicePitch;
        const uint8_t* s = src + c.src.offset + z * c.src.slicePitch;
        // With equal pitches and rows that fill them, a slice is one unbroken block: 4 rows of 256
        // bytes at pitch 256 go as a single copy of 1024. With 200-byte rows at that pitch, one
        // block would also overwrite the 56 bytes after each row.
        if (c.dst.rowPitch == c.src.rowPitch && c.rowBytes == c.dst.rowPitch) {
            parallelCopy(d, s, c.rowBytes * c.rows);
            continue;
        }
        for (uint32_t y = 0; y < c.rows; ++y)
            std::memmove(d + y * c.dst.rowPitch, s + y * c.src.rowPitch, c.rowBytes);
    }
}
}  // namespace

// Keeps each resource once, by linear search. The pointers are raw, so a resource has to stay
// alive until finishSubmission() has cleared the list.
void Executor::touch(Resource* r) {
    if (std::find(m_touched.begin(), m_touched.end(), r) == m_touched.end()) m_touched.push_back(r);
}

// Checks that a command finds the resource in the state it needs, promoting it implicitly where
// that is allowed. kAllSubresources widens the range to every subresource; otherwise just the one
// is checked.
void Executor::use(Resource* r, uint32_t subresource, ResourceStates need, const char* what) {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    uint32_t first = subresource == kAllSubresources ? 0 : subresource;
    uint32_t last = subresource == kAllSubresources ? r->subresourceCount() : subresource + 1;
    for (uint32_t i = first; i < last; ++i) {
        SubresourceState& s = r->m_states[i];
        if ((s.state & need) == need) continue;
        // Promotion starts from Common, or adds a read state to reads that were themselves
        // promoted: Common becomes CopySource, then CopySource with PixelShaderResource. A state
        // set by a barrier has promoted false and is never widened here.
        if (canPromote(r, need) &&
            (s.state == ResourceStates::Common || (s.promoted && isReadOnly(s.state) && isReadOnly(need)))) {
            s.state = s.state | need;
            s.promoted = true;
            s.decayed = false;
            continue;
        }
        reportValidationError("%s: resource '%s' subresource %u is in state 0x%X, not 0x%X", what,
                              r->name().c_str(), i, static_cast<unsigned>(s.state),
                              static_cast<unsigned>(need));
        // Taking on the needed state after the report keeps one missing barrier from being
        // reported again by each later command with the same need.
        s.state = need;
    }
    touch(r);
}

void Executor::transition(Resource* r, uint32_t subresource, ResourceStates before, ResourceStates after) {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    uint32_t first = subresource == kAllSubresources ? 0 : subresource;
    uint32_t last = subresource == kAllSubresources ? r->subresourceCount() : subresource + 1;
    for (uint32_t i = first; i < last; ++i) {
        SubresourceState& s = r->m_states[i];
        // A barrier may still name the state a subresource had before it decayed. A buffer that
        // decayed from CopyDest to Common accepts either of them as `before`.
        bool matches = s.state == before || (s.decayed && before == s.beforeDecay);
        if (!matches)
            reportValidationError(
                "transition of resource '%s' subresource %u from 0x%X to 0x%X while it is in 0x%X",
                r->name().c_str(), i, static_cast<unsigned>(before), static_cast<unsigned>(after),
                static_cast<unsigned>(s.state));
        // The new state is applied even after a mismatch, so later checks follow what the barriers
        // say. Clearing promoted marks the state as explicit, which for an ordinary texture
        // outside a copy queue means it does not decay.
        s.state = after;
        s.promoted = false;
        s.decayed = false;
    }
    touch(r);
}

void Executor::finishSubmission() {
    if (m_touched.empty()) return;
    std::lock_guard<std::mutex> lock(g_stateMutex);
    for (Resource* r : m_touched) {
        // On a copy queue every touched resource decays, whatever its kind or however it reached
        // its state.
        bool stateless = isStateless(r) || m_queueType == CommandListType::Copy;
        for (SubresourceState& s : r->m_states) {
            // Other textures decay only from promoted read states; one promoted to a write state
            // stays there until a barrier moves it.
            if (s.state != ResourceStates::Common && (stateless || (s.promoted && isReadOnly(s.state)))) {
                s.beforeDecay = s.state;
                s.state = ResourceStates::Common;
                s.decayed = true;
            }
            // Cleared also where the state stays, so the next submission treats what is left as
            // explicit and does not widen it.
            s.promoted = false;
        }
    }
    m_touched.clear();
}

// Releases the pending reads of a recording without executing it. Entry i of cpuReads owns ticket
// ticketBase + i, the same numbering run() counts through.
void Executor::discard(const Recording& recording, uint64_t ticketBase) {
    for (size_t i = 0; i < recording.cpuReads.size(); ++i)
        recording.cpuReads[i].resource->dropPendingRead(ticketBase + i);
}

// Keeps the pointer, not the value, so the atomic must outlive its use by the executor. m_cutList
// carries over from earlier work only while abandoned() holds.
void Executor::beginSubmission(uint64_t serial, const std::atomic<uint64_t>* abandonedThrough) {
    m_submission = serial;
    m_abandonedThrough = abandonedThrough;
    if (!abandoned()) m_cutList = nullptr;
}

void Executor::run(const Recording& recording, uint64_t ticketBase) {
    m_validate = validationEnabled();
    m_runningList = recording.list;
    // Heaps and bindings start empty for each recording, so nothing bound by the previous list
    // leaks into this one. m_touched is kept, since it gathers resources until finishSubmission().
    m_descriptorHeaps[0] = m_descriptorHeaps[1] = nullptr;
    resetBindings();
    uint64_t ticket = ticketBase;
    const uint64_t* at = recording.words.data();
    const uint64_t* end = at + recording.words.size();
    // Runs `reader` on the source bytes: a snapshot when the CPU rewrote them after submission.
    auto withSource = [&](const CommandHeader& h, Resource* src, auto&& reader) {
        // Tickets are handed out in stream order, so each command flagged readsCpu must consume
        // exactly one. Skipping one would give every later read the wrong ticket.
        if (h.readsCpu)
            src->readPending(ticket++, reader);
        else
            reader(static_cast<const uint8_t*>(src->hostData()));
    };
    while (at < end) {
        const auto* header = reinterpret_cast<const CommandHeader*>(at);
        switch (header->op) {
            case Op::Barrier: {
                const auto* cmd = reinterpret_cast<const BarrierCmd*>(at);
                // Observers hear of unordered-access barriers even with validation off, which is
                // why this loop comes before the check of m_validate.
                for (uint32_t i = 0; i < cmd->count; ++i)
                    if (cmd->barriers()[i].type == BarrierType::UnorderedAccess)
                        notifyWork({ExecutedWork::UavBarrier, nullptr, {}, cmd->barriers()[i].uav.resource});
                if (!m_validate) break;
                for (uint32_t i = 0; i < cmd->count; ++i) {
                    const ResourceBarrier& b = cmd->barriers()[i];
                    // A split barrier takes effect at its beginning. Applying the ending half too
                    // would find the resource already in the `after` state and report a mismatch.
                    if (b.type == BarrierType::Transition && b.flags != BarrierFlags::EndOnly)
                        transition(b.transition.resource, b.transition.subresource, b.transition.before,
                                   b.transition.after);
                }
                break;
            }
            case Op::CopyResource: {
                const auto* cmd = reinterpret_cast<const CopyResourceCmd*>(at);
                if (m_validate) {
                    use(cmd->dst, kAllSubresources, ResourceStates::CopyDest, "copyResource destination");
                    use(cmd->src, kAllSubresources, ResourceStates::CopySource, "copyResource source");
                }
                // The smaller of the two sizes keeps the copy inside both resources.
                uint64_t bytes = std::min(cmd->dst->dataSize(), cmd->src->dataSize());
                withSource(cmd->header, cmd->src,
                           [&](const uint8_t* src) { parallelCopy(cmd->dst->hostData(), src, bytes); });
                break;
            }
            case Op::CopyBufferRegion: {
                const auto* cmd = reinterpret_cast<const CopyBufferRegionCmd*>(at);
                if (cmd->bytes <= kLargestBatchedCopy) {
                    // Small copies are handed on together with the rest of the stream. The
                    // returned position is where replay resumes, so `continue` skips the advance
                    // at the bottom of the loop.
                    at = copyBufferRegions(at, end, ticket);
                    continue;
                }
                if (m_validate) {
                    use(cmd->dst, kAllSubresources, ResourceStates::CopyDest, "copyBufferRegion destination");
                    use(cmd->src, kAllSubresources, ResourceStates::CopySource, "copyBufferRegion source");
                }
                withSource(cmd->header, cmd->src, [&](const uint8_t* src) {
                    parallelCopy(cmd->dst->hostData() + cmd->dstOffset, src + cmd->srcOffset, cmd->bytes);
                });
                break;
            }
            case Op::CopyTextureRegion: {
                const auto* cmd = reinterpret_cast<const CopyTextureRegionCmd*>(at);
                if (m_validate) {
                    use(cmd->dst.resource, cmd->dstSubresource, ResourceStates::CopyDest,
                        "copyTextureRegion destination");
                    use(cmd->src.resource, cmd->srcSubresource, ResourceStates::CopySource,
                        "copyTextureRegion source");
                }
                withSource(cmd->header, cmd->src.resource,
                           [&](const uint8_t* src) { copyRows(cmd->dst.resource->hostData(), src, *cmd); });
                break;
            }
            case Op::EndQuery: {
                const auto* cmd = reinterpret_cast<const EndQueryCmd*>(at);
                cmd->heap->results()[cmd->index] = timestampNow();
                break;
            }
            case Op::ResolveQueryData: {
                const auto* cmd = reinterpret_cast<const ResolveQueryDataCmd*>(at);
                if (m_validate)
                    use(cmd->dst, kAllSubresources, ResourceStates::CopyDest, "resolveQueryData destination");
                // Results are 8 bytes each, while the destination offset is in bytes: start 2 and
                // count 3 copy 24 bytes beginning at slot 2.
                std::memcpy(cmd->dst->hostData() + cmd->offset, cmd->heap->results() + cmd->start,
                            size_t(cmd->count) * 8);
                break;
            }
            case Op::WriteBufferImmediate: {
                const auto* cmd = reinterpret_cast<const WriteBufferImmediateCmd*>(at);
                for (uint32_t i = 0; i < cmd->count; ++i) {
                    const ImmediateWrite& w = cmd->writes()[i];
                    Ref<Resource> r;
                    uint64_t offset = 0;
                    // The address is looked up when the command executes, and this check does not
                    // depend on m_validate because the write below relies on it. In a 256-byte
                    // buffer offset 252 is accepted and 253 is not. A bad address skips only its
                    // own write.
                    if (!resolveGpuVirtualAddress(w.dest, r, offset) || offset + 4 > r->dataSize() ||
                        r->getDesc().dimension != ResourceDimension::Buffer) {
                        reportValidationError(
                            "writeBufferImmediate to address 0x%llx outside every live buffer",
                            static_cast<unsigned long long>(w.dest));
                        continue;
                    }
                    if (m_validate)
                        use(r.get(), kAllSubresources, ResourceStates::CopyDest, "writeBufferImmediate");
                    std::memcpy(r->hostData() + offset, &w.value, 4);
                }
                break;
            }
            case Op::SetDescriptorHeaps: {
                const auto* cmd = reinterpret_cast<const SetDescriptorHeapsCmd*>(at);
                // Both slots are replaced together, so a heap that is null in the command unbinds
                // the earlier one.
                m_descriptorHeaps[0] = cmd->heaps[0];
                m_descriptorHeaps[1] = cmd->heaps[1];
                break;
            }
            case Op::SetPipelineState:
                m_pipeline = reinterpret_cast<const SetPipelineStateCmd*>(at)->pipeline;
                break;
            case Op::SetComputeRootSignature:
                setRootSignature(m_computeRoot,
                                 reinterpret_cast<const SetComputeRootSignatureCmd*>(at)->rootSignature);
                break;
            case Op::SetComputeRootConstants: {
                const auto* cmd = reinterpret_cast<const SetComputeRootConstantsCmd*>(at);
                setRootConstants(m_computeRoot, cmd->parameter, cmd->offset, cmd->count, cmd->values());
                break;
            }
            case Op::SetComputeRootArgument: {
                const auto* cmd = reinterpret_cast<const SetComputeRootArgumentCmd*>(at);
                setRootArgument(m_computeRoot, cmd->parameter, cmd->value);
                break;
            }
            case Op::Dispatch: {
                const auto* cmd = reinterpret_cast<const DispatchCmd*>(at);
                dispatch(cmd->x, cmd->y, cmd->z);
                break;
            }
            case Op::SetStateObject:
                m_stateObject = reinterpret_cast<const SetStateObjectCmd*>(at)->stateObject;
                break;
            case Op::DispatchRays:
                dispatchRays(reinterpret_cast<const DispatchRaysCmd*>(at)->desc);
                break;
            case Op::BuildRaytracingAccelerationStructure:
                // Like the small buffer copies, this returns the position to resume from and
                // bypasses the common advance.
                at = executeBuilds(at, end);
                continue;
            case Op::CopyRaytracingAccelerationStructure:
            case Op::EmitRaytracingAccelerationStructurePostbuildInfo:
                executeRaytracingCommand(*header);
                break;
            default:
                // Any op without a case above lands here, and the loop still steps over it by its
                // header size.
                runGraphics(at);
                break;
        }
        // The size is in bytes and the stream in 8-byte words, so a 40-byte command advances 5
        // words. It must be a nonzero multiple of 8: zero would repeat the command forever, and a
        // remainder would land inside it.
        at += header->size / 8;
    }
}

}  // namespace softgpu::detail
