// Test support: what an open command list has recorded so far, in order, for tests of code
// that records (barrier batches, root constants, descriptor tables, draws).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/softgpu/command_list.h"
#include "platform/softgpu/detail/graphics_commands.h"
#include "platform/softgpu/detail/recording.h"

namespace softgpu::testing {

struct RecordedCommand {
    enum Kind { Barrier, RootConstants, RootArgument, Draw, Dispatch, RenderTargets, Copy, Clear, Other };
    Kind kind = Other;
    bool graphics = false;
    uint32_t count = 0;            // barriers of the call, constants set, or indices / vertices drawn
    uint32_t parameter = 0;        // root constants and arguments
    uint32_t offset = 0;           // root constants: first value
    uint64_t value = 0;            // root arguments: the descriptor table handle or address
    std::vector<uint32_t> values;  // root constants
    std::vector<ResourceBarrier> barriers;   // barrier calls
    std::vector<const Resource*> resources;  // render targets bound; a copy's destination and source
};

inline std::vector<RecordedCommand> recordedCommands(const CommandList& list) {
    std::vector<RecordedCommand> out;
    const detail::Recording* rec = list.recording();
    if (!rec) return out;
    using detail::Op;
    for (size_t at = 0; at < rec->words.size();) {
        const auto* header = reinterpret_cast<const detail::CommandHeader*>(rec->words.data() + at);
        RecordedCommand c;
        switch (header->op) {
            case Op::Barrier: {
                const auto* b = reinterpret_cast<const detail::BarrierCmd*>(header);
                c.kind = RecordedCommand::Barrier;
                c.count = b->count;
                c.barriers.assign(b->barriers(), b->barriers() + b->count);
                break;
            }
            case Op::SetComputeRootConstants:
            case Op::SetGraphicsRootConstants: {
                const auto* k = reinterpret_cast<const detail::SetComputeRootConstantsCmd*>(header);
                c.kind = RecordedCommand::RootConstants;
                c.graphics = header->op == Op::SetGraphicsRootConstants;
                c.parameter = k->parameter;
                c.offset = k->offset;
                c.count = k->count;
                c.values.assign(k->values(), k->values() + k->count);
                break;
            }
            case Op::SetComputeRootArgument:
            case Op::SetGraphicsRootArgument: {
                const auto* a = reinterpret_cast<const detail::SetComputeRootArgumentCmd*>(header);
                c.kind = RecordedCommand::RootArgument;
                c.graphics = header->op == Op::SetGraphicsRootArgument;
                c.parameter = a->parameter;
                c.value = a->value;
                break;
            }
            case Op::Draw: {
                const auto* d = reinterpret_cast<const detail::DrawCmd*>(header);
                c.kind = RecordedCommand::Draw;
                c.graphics = true;
                c.count = d->count;
                c.offset = d->start;
                break;
            }
            case Op::Dispatch:
                c.kind = RecordedCommand::Dispatch;
                break;
            case Op::SetRenderTargets: {
                const auto* t = reinterpret_cast<const detail::SetRenderTargetsCmd*>(header);
                c.kind = RecordedCommand::RenderTargets;
                c.graphics = true;
                c.count = t->count;
                for (uint32_t i = 0; i < t->count; ++i) c.resources.push_back(t->targets[i].resource);
                break;
            }
            case Op::ClearRenderTarget: {
                const auto* t = reinterpret_cast<const detail::ClearRenderTargetCmd*>(header);
                c.kind = RecordedCommand::Clear;
                c.resources = {t->target.resource};
                const auto* color = reinterpret_cast<const uint32_t*>(t->color);
                c.values.assign(color, color + 4);
                break;
            }
            case Op::CopyTextureRegion: {
                const auto* t = reinterpret_cast<const detail::CopyTextureRegionCmd*>(header);
                c.kind = RecordedCommand::Copy;
                c.resources = {t->dst.resource, t->src.resource};
                break;
            }
            case Op::CopyBufferRegion: {
                const auto* t = reinterpret_cast<const detail::CopyBufferRegionCmd*>(header);
                c.kind = RecordedCommand::Copy;
                c.resources = {t->dst, t->src};
                break;
            }
            default:
                break;
        }
        out.push_back(std::move(c));
        at += header->size / 8;
    }
    return out;
}

// The recorded commands of one kind.
inline std::vector<RecordedCommand> recordedOf(const CommandList& list, RecordedCommand::Kind kind) {
    std::vector<RecordedCommand> out;
    for (RecordedCommand& c : recordedCommands(list))
        if (c.kind == kind) out.push_back(std::move(c));
    return out;
}

}  // namespace softgpu::testing
