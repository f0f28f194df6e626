// Runs of buffer copies on the worker pool.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "platform/softgpu/detail/executor.h"
#include "platform/softgpu/detail/recording.h"
#include "platform/softgpu/detail/worker_pool.h"
#include "platform/softgpu/resource.h"

namespace softgpu::detail {

namespace {

constexpr uint32_t kCopiesPerTask = 32;

// Byte ranges of host memory, kept merged.
class RangeSet {
public:
    bool overlaps(const uint8_t* begin, const uint8_t* end) const {
        if (begin >= end) return false;
        auto it = m_ranges.upper_bound(begin);
        if (it != m_ranges.begin() && std::prev(it)->second > begin) return true;
        return it != m_ranges.end() && it->first < end;
    }
    void add(const uint8_t* begin, const uint8_t* end) {
        if (begin >= end) return;
        auto it = m_ranges.upper_bound(begin);
        if (it != m_ranges.begin() && std::prev(it)->second >= begin) {
            --it;
            begin = it->first;
            end = std::max(end, it->second);
            it = m_ranges.erase(it);
        }
        while (it != m_ranges.end() && it->first <= end) {
            end = std::max(end, it->second);
            it = m_ranges.erase(it);
        }
        m_ranges.emplace(begin, end);
    }

private:
    std::map<const uint8_t*, const uint8_t*> m_ranges;  // begin -> end
};

bool batchable(const CommandHeader* h) {
    if (h->op != Op::CopyBufferRegion) return false;
    return reinterpret_cast<const CopyBufferRegionCmd*>(h)->bytes <= kLargestBatchedCopy;
}

}  // namespace

const uint64_t* Executor::copyBufferRegions(const uint64_t* at, const uint64_t* end, uint64_t& ticket) {
    // Copies that read and write nothing an earlier copy of the run writes, and write
    // nothing it reads, may run in any order. Small copies into untouched memory cost
    // mostly their page faults, which then overlap.
    struct Copy {
        const CopyBufferRegionCmd* cmd;
        uint64_t ticket;  // of a copy from CPU-writable memory
    };
    std::vector<Copy> run;
    RangeSet written, touched;
    const uint64_t* next = at;
    while (next < end) {
        const auto* header = reinterpret_cast<const CommandHeader*>(next);
        if (!batchable(header)) break;
        const auto* cmd = reinterpret_cast<const CopyBufferRegionCmd*>(header);
        const uint8_t* src = cmd->src->hostData() + cmd->srcOffset;
        const uint8_t* dst = cmd->dst->hostData() + cmd->dstOffset;
        if (written.overlaps(src, src + cmd->bytes) || touched.overlaps(dst, dst + cmd->bytes)) break;
        run.push_back({cmd, header->readsCpu ? ticket++ : 0});
        written.add(dst, dst + cmd->bytes);
        touched.add(dst, dst + cmd->bytes);
        touched.add(src, src + cmd->bytes);
        next += header->size / 8;
    }
    for (const Copy& c : run)
        if (m_validate) {
            use(c.cmd->dst, kAllSubresources, ResourceStates::CopyDest, "copyBufferRegion destination");
            use(c.cmd->src, kAllSubresources, ResourceStates::CopySource, "copyBufferRegion source");
        }
    // A copy from CPU-writable memory reads the bytes as they were at submission. Copies run
    // one after another share a large one out over the pool; copies already spread over it
    // do not.
    auto copy = [](const Copy& c, bool spread) {
        const CopyBufferRegionCmd* cmd = c.cmd;
        auto from = [cmd, spread](const uint8_t* src) {
            uint8_t* dst = cmd->dst->hostData() + cmd->dstOffset;
            if (spread)
                parallelCopy(dst, src + cmd->srcOffset, cmd->bytes);
            else
                std::memmove(dst, src + cmd->srcOffset, cmd->bytes);
        };
        if (cmd->header.readsCpu)
            cmd->src->readPending(c.ticket, from);
        else
            from(cmd->src->hostData());
    };
    if (run.size() < 2 * kCopiesPerTask) {
        for (const Copy& c : run) copy(c, true);
        return next;
    }
    const uint32_t tasks = static_cast<uint32_t>((run.size() + kCopiesPerTask - 1) / kCopiesPerTask);
    WorkerPool::instance().parallelFor(tasks, [&](uint32_t t) {
        size_t last = std::min(run.size(), size_t(t + 1) * kCopiesPerTask);
        for (size_t i = size_t(t) * kCopiesPerTask; i < last; ++i) copy(run[i], false);
    });
    return next;
}

}  // namespace softgpu::detail
