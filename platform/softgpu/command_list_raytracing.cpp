/*
 * Records acceleration-structure builds, copies and post-build queries into a command list and
 * carries them out when the list executes. The recording methods copy the caller's descriptions
 * and address arrays into the command's own trailing storage, so those arrays may go away once the
 * call returns. At execution, executeBuilds gathers a run of consecutive independent builds,
 * prepares them in parallel and places them one by one in recorded order. What does not fit a
 * batch goes through executeRaytracingCommand, one command at a time.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/softgpu/acceleration_structure.h"
#include "platform/softgpu/command_list.h"
#include "platform/softgpu/detail/acceleration_structure_data.h"
#include "platform/softgpu/detail/raytracing_commands.h"
#include "platform/softgpu/detail/validation_capture.h"
#include "platform/softgpu/detail/worker_pool.h"
#include "platform/softgpu/resource.h"

namespace softgpu {

using detail::BuildRaytracingAccelerationStructureCmd;
using detail::CopyRaytracingAccelerationStructureCmd;
using detail::EmitRaytracingAccelerationStructurePostbuildInfoCmd;

void CommandList::buildRaytracingAccelerationStructure(
    const BuildRaytracingAccelerationStructureDesc* desc, uint32_t postbuildInfoCount,
    const RaytracingAccelerationStructurePostbuildInfoDesc* postbuildInfo) {
    if (!recordable("buildRaytracingAccelerationStructure")) return;
    if (!desc) return fail("buildRaytracingAccelerationStructure without a description");
    if (postbuildInfoCount && !postbuildInfo)
        return fail("buildRaytracingAccelerationStructure with %u post-build descriptions missing",
                    postbuildInfoCount);
    const BuildRaytracingAccelerationStructureInputs& in = desc->inputs;
    // For a top-level build the count stays 0, so its numDescs is not taken for a number of
    // geometry descriptions and none are checked or copied.
    uint32_t geometries = in.type == RaytracingAccelerationStructureType::BottomLevel ? in.numDescs : 0;
    // Checked before anything is appended, so a refused call leaves no half-filled command in the
    // recording.
    for (uint32_t i = 0; i < geometries; ++i)
        if (!in.geometry(i)) return fail("bottom-level build without geometry description %u", i);
    auto* cmd = m_recording->append<BuildRaytracingAccelerationStructureCmd>(
        detail::Op::BuildRaytracingAccelerationStructure,
        sizeof(RaytracingGeometryDesc) * geometries +
            sizeof(RaytracingAccelerationStructurePostbuildInfoDesc) * postbuildInfoCount);
    cmd->desc = *desc;
    // The caller's arrays may be gone when the command runs; descOf later points geometryDescs at
    // the copies stored behind the command.
    cmd->desc.inputs.geometryDescs = nullptr;
    cmd->desc.inputs.geometryDescPointers = nullptr;
    cmd->geometryCount = geometries;
    cmd->postbuildCount = postbuildInfoCount;
    auto* g = const_cast<RaytracingGeometryDesc*>(cmd->geometries());
    // Whichever layout the caller used, the copies end up contiguous, which is why descOf can
    // declare a plain array.
    for (uint32_t i = 0; i < geometries; ++i) g[i] = *in.geometry(i);
    // With a count of 0 postbuildInfo may be null, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (postbuildInfoCount)
        std::memcpy(const_cast<RaytracingAccelerationStructurePostbuildInfoDesc*>(cmd->postbuild()),
                    postbuildInfo,
                    sizeof(RaytracingAccelerationStructurePostbuildInfoDesc) * postbuildInfoCount);
}

void CommandList::copyRaytracingAccelerationStructure(uint64_t dest, uint64_t source,
                                                      RaytracingAccelerationStructureCopyMode mode) {
    if (!recordable("copyRaytracingAccelerationStructure")) return;
    if (!dest || !source) return fail("copyRaytracingAccelerationStructure with address 0");
    auto* cmd = m_recording->append<CopyRaytracingAccelerationStructureCmd>(
        detail::Op::CopyRaytracingAccelerationStructure);
    cmd->dest = dest;
    cmd->source = source;
    cmd->mode = mode;
}

void CommandList::emitRaytracingAccelerationStructurePostbuildInfo(
    const RaytracingAccelerationStructurePostbuildInfoDesc* desc, uint32_t sourceCount,
    const uint64_t* sources) {
    if (!recordable("emitRaytracingAccelerationStructurePostbuildInfo")) return;
    // Null sources are accepted together with a count of 0; the command then carries no addresses.
    if (!desc || (sourceCount && !sources))
        return fail("emitRaytracingAccelerationStructurePostbuildInfo without its description or sources");
    auto* cmd = m_recording->append<EmitRaytracingAccelerationStructurePostbuildInfoCmd>(
        detail::Op::EmitRaytracingAccelerationStructurePostbuildInfo, sizeof(uint64_t) * sourceCount);
    cmd->desc = *desc;
    cmd->sourceCount = sourceCount;
    if (sourceCount)
        std::memcpy(const_cast<uint64_t*>(cmd->sources()), sources, sizeof(uint64_t) * sourceCount);
}

namespace detail {

namespace {

using BuildFlags = RaytracingAccelerationStructureBuildFlags;

// The end of `count` elements of `size` bytes from begin; the top of memory when it overflows.
uint64_t rangeEnd(uint64_t begin, uint64_t count, uint64_t size) {
    // Ranges are half-open: 3 elements of 12 bytes from 0x1000 end at 0x1024. Clamping on overflow
    // makes a huge range overlap too much rather than wrap round and appear to overlap nothing.
    uint64_t bytes, end;
    if (__builtin_mul_overflow(count, size, &bytes) || __builtin_add_overflow(begin, bytes, &end))
        return std::numeric_limits<uint64_t>::max();
    return end;
}

// Only bottom-level builds from scratch read nothing but their vertices, indices and
// transforms: updates read their source structure and top-level builds read others.
bool batchable(const BuildRaytracingAccelerationStructureCmd& cmd) {
    const BuildRaytracingAccelerationStructureInputs& in = cmd.desc.inputs;
    return in.type == RaytracingAccelerationStructureType::BottomLevel &&
           !any(in.flags & BuildFlags::PerformUpdate);
}

// Rebuilds a usable description from the recorded one. The result points into the command, so the
// recording must outlive its use.
BuildRaytracingAccelerationStructureDesc descOf(const BuildRaytracingAccelerationStructureCmd& cmd) {
    BuildRaytracingAccelerationStructureDesc desc = cmd.desc;
    if (desc.inputs.type == RaytracingAccelerationStructureType::BottomLevel)
        desc.inputs.descsLayout = ElementsLayout::Array;
    desc.inputs.geometryDescs = cmd.geometries();
    return desc;
}

// What the builds taken into a batch write when they are placed: the header of their
// destination and their post-build values, each range at most kStructureHeaderBytes long.
class WrittenRanges {
public:
    void add(const BuildRaytracingAccelerationStructureCmd& cmd) {
        insert(cmd.desc.destAccelerationStructureData, kStructureHeaderBytes);
        for (uint32_t i = 0; i < cmd.postbuildCount; ++i) insert(cmd.postbuild()[i].destBuffer, 8);
    }
    // True when the build reads memory that a build taken before writes.
    bool readBy(const BuildRaytracingAccelerationStructureCmd& cmd) const {
        for (uint32_t i = 0; i < cmd.geometryCount; ++i) {
            const RaytracingGeometryTrianglesDesc& t = cmd.geometries()[i].triangles;
            // A transform address of 0 means there is none; otherwise twelve 4-byte values are
            // read.
            if (t.transform3x4 && overlaps(t.transform3x4, rangeEnd(t.transform3x4, 1, 48))) return true;
            // An index format other than these two gives size 0, which marks the geometry as
            // having no index buffer to compare.
            uint64_t isize = t.indexFormat == Format::R32Uint ? 4 : t.indexFormat == Format::R16Uint ? 2 : 0;
            if (isize && overlaps(t.indexBuffer, rangeEnd(t.indexBuffer, t.indexCount, isize))) return true;
            if (t.vertexCount) {
                uint64_t v = t.vertexBuffer.startAddress;
                // The last vertex ends 12 bytes after its start, not a full stride later: 3
                // vertices of stride 32 from 0x1000 put the last at 0x1040 and the end at 0x104C.
                // Subtracting 1 from the count relies on the check for zero vertices above.
                uint64_t last = rangeEnd(v, t.vertexCount - 1, t.vertexBuffer.strideInBytes);
                if (overlaps(v, rangeEnd(last, 1, 12))) return true;
            }
        }
        return false;
    }

private:
    void insert(uint64_t begin, uint64_t bytes) {
        // A new key starts with end 0, so the maximum below covers both the first insertion and a
        // repeated begin, where the longer range is kept.
        uint64_t& end = m_ranges[begin];
        end = std::max(end, rangeEnd(begin, 1, bytes));
    }
    bool overlaps(uint64_t begin, uint64_t end) const {
        // No stored range is longer than kStructureHeaderBytes, so one that begins further back
        // than that cannot reach begin. The search can start there instead of at the first entry;
        // the comparison guards against going below address 0.
        auto it = m_ranges.lower_bound(begin > kStructureHeaderBytes ? begin - kStructureHeaderBytes : 0);
        for (; it != m_ranges.end() && it->first < end; ++it)
            if (it->second > begin) return true;
        return false;
    }
    std::map<uint64_t, uint64_t> m_ranges;  // begin -> end
};

// The placement writes the header into a page that is often still untouched: taking the
// page fault here, on the worker, keeps it out of the placements that run one by one.
// The bytes are left as they are.
void prefaultHeader(const PreparedBuild& build) {
    static const uintptr_t pageMask = uintptr_t(sysconf(_SC_PAGESIZE)) - 1;
    const auto at = reinterpret_cast<uintptr_t>(build.dest->hostData() + build.destOffset);
    // The header may straddle a page boundary. With 4096-byte pages, first and last then differ by
    // 4096 and the call below covers 8192 bytes; otherwise they are equal and it covers one page.
    const uintptr_t first = at & ~pageMask, last = (at + kStructureHeaderBytes - 1) & ~pageMask;
    // The result is not checked because nothing depends on it: if the call fails, the page fault
    // is simply taken when the header is written.
    madvise(reinterpret_cast<void*>(first), last - first + pageMask + 1, MADV_POPULATE_WRITE);
}

void emitPostbuild(const BuildRaytracingAccelerationStructureCmd& cmd) {
    for (uint32_t i = 0; i < cmd.postbuildCount; ++i)
        emitRaytracingAccelerationStructurePostbuildInfo(cmd.postbuild()[i], 1,
                                                         &cmd.desc.destAccelerationStructureData);
}

}  // namespace

// Runs at least one command from at, which must lie before end, and returns where the next one
// starts. For builds A, B and C where C reads the header of A, the batch is A and B and the
// returned pointer is C; the next call begins there with no written ranges, since A is in place by
// then.
const uint64_t* executeBuilds(const uint64_t* at, const uint64_t* end) {
    const auto* first = reinterpret_cast<const CommandHeader*>(at);
    std::vector<const BuildRaytracingAccelerationStructureCmd*> batch;
    WrittenRanges written;
    const uint64_t* next = at;
    while (next < end) {
        const auto* header = reinterpret_cast<const CommandHeader*>(next);
        if (header->op != Op::BuildRaytracingAccelerationStructure) break;
        const auto& cmd = reinterpret_cast<const BuildRaytracingAccelerationStructureCmd&>(*header);
        // The test comes before the build's own ranges are added, so a build is compared with its
        // predecessors and not with itself.
        if (!batchable(cmd) || written.readBy(cmd)) break;
        batch.push_back(&cmd);
        written.add(cmd);
        // Sizes are in bytes while the stream is walked in 64-bit words, so a command of 208 bytes
        // advances by 26.
        next += header->size / 8;
    }
    // With one build there is nothing to run in parallel, and with none the first command is not
    // batchable or not a build; both take the serial path.
    if (batch.size() < 2) {
        executeRaytracingCommand(*first);
        return at + first->size / 8;
    }

    // The structures are built at once, then placed one after the other as a serial run
    // would place them, with the findings of each build in its place.
    struct Slot {
        PreparedBuild build;
        std::vector<std::string> findings;
        bool ok = false;
    };
    // Sized before the workers start, so no slot moves and each worker writes to its own slot
    // without a lock.
    std::vector<Slot> slots(batch.size());
    WorkerPool::instance().parallelFor(static_cast<uint32_t>(batch.size()), [&](uint32_t i) {
        captureValidationFindings(&slots[i].findings);
        slots[i].ok = prepareBuild(descOf(*batch[i]), slots[i].build);
        if (slots[i].ok) prefaultHeader(slots[i].build);
        // Ends the capture before the slot vector goes away; a later finding on this thread would
        // otherwise be directed at a string list that no longer exists.
        captureValidationFindings(nullptr);
    });
    for (size_t i = 0; i < batch.size(); ++i) {
        // Findings are recorded even when preparation failed, since they tell why; such a build is
        // then neither placed nor followed by post-build values.
        recordValidationFindings(slots[i].findings);
        if (!slots[i].ok) continue;
        placeBuild(slots[i].build);
        // Emitted after placement because the values are read from the destination address, and
        // before the next placement to keep the recorded order.
        emitPostbuild(*batch[i]);
    }
    return next;
}

void executeRaytracingCommand(const CommandHeader& header) {
    switch (header.op) {
        case Op::BuildRaytracingAccelerationStructure: {
            const auto& cmd = reinterpret_cast<const BuildRaytracingAccelerationStructureCmd&>(header);
            // A failed build ends here, so no post-build values are written for a structure that
            // was not made.
            if (!buildRaytracingAccelerationStructure(descOf(cmd))) return;
            emitPostbuild(cmd);
            break;
        }
        case Op::CopyRaytracingAccelerationStructure: {
            const auto& cmd = reinterpret_cast<const CopyRaytracingAccelerationStructureCmd&>(header);
            copyRaytracingAccelerationStructure(cmd.dest, cmd.source, cmd.mode);
            break;
        }
        case Op::EmitRaytracingAccelerationStructurePostbuildInfo: {
            const auto& cmd =
                reinterpret_cast<const EmitRaytracingAccelerationStructurePostbuildInfoCmd&>(header);
            emitRaytracingAccelerationStructurePostbuildInfo(cmd.desc, cmd.sourceCount, cmd.sources());
            break;
        }
        default:
            break;
    }
}

}  // namespace detail
}  // namespace softgpu
