// Whether a dispatch or draw is worth fanning out over the worker pool. Waking the pool and
// waiting for its last thread costs tens of microseconds, and many passes do less work than
// that (kernels without a body yet, full-screen passes over the smallest mips). So each
// pipeline keeps the work per item (thread group, tile) that its last run measured; a run
// expected to be smaller than kInlineWorkNs stays on the calling thread. An unmeasured
// pipeline fans out. Which thread runs an item never changes what it computes.
#pragma once

#include <atomic>
#include <cstdint>

namespace softgpu::detail {

inline constexpr double kInlineWorkNs = 50000;

class WorkEstimate {
public:
    bool worthFanningOut(uint64_t items) const {
        const float perItem = m_nsPerItem.load(std::memory_order_relaxed);
        return perItem < 0 || double(perItem) * double(items) >= kInlineWorkNs;
    }
    void record(uint64_t items, int64_t workNs) {
        if (items) m_nsPerItem.store(float(double(workNs) / double(items)), std::memory_order_relaxed);
    }

private:
    std::atomic<float> m_nsPerItem{-1.0f};
};

}  // namespace softgpu::detail
