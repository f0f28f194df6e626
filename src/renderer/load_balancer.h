// LoadBalancer: decides how many rows of every band each GPU path-traces, from the pass
// times of the last five frames (and device 0's post-processing and copy times), so that
// the devices finish together. Shares are rows per band; a band of n devices has about
// 8 x n rows.
#pragma once

#include <cstdint>

#include "sdkutils/base/table.h"

namespace nebx {

class LoadBalancer {
public:
    static constexpr int32_t kRingSize = 5;
    static constexpr int32_t kDefaultShare = 8;
    static constexpr int32_t kMinimumShare = 2;

    // Pass times of one device, one per ring slot, and the rebalance's scratch speed.
    struct Entry {
        uint64_t times[kRingSize] = {};
        double speed = 0;
    };

    // With more than one device: one entry per device, shares 8 each, or the values of
    // "NEBX_FORCE_LOAD_BALANCE" when it has exactly one part per device (then forced).
    explicit LoadBalancer(int32_t deviceCount);

    // The rows per band of every device, in device order; empty with one device.
    const TsUtils::Table<int32_t>& shares() const { return m_shares; }
    int32_t share(int32_t device) const;
    int32_t deviceCount() const { return entries.count(); }

    // One frame's times: the pass time of every device (deviceCount() values), device 0's
    // post-processing time and the copy time, written at the ring slot. Nothing when forced.
    void addSample(const uint64_t* deviceTimes, uint64_t deviceZeroExtra, uint64_t copyTime);
    // Empties the rings (the next rebalance waits for five new frames).
    void resetSamples();
    // New shares from five filled ring slots; true when any share changed.
    bool rebalance();

    // Deals height rows to count devices in bands of their shares (a share below 1 counts
    // as 1); rows[d] receives device d's total. One device gets every row.
    static void splitRows(const int32_t* shares, int32_t count, int32_t height, int32_t* rows);

    bool forced = false;
    int32_t ringSlot = 0;
    int32_t sampleFrames = 0;
    uint64_t deviceZeroExtraTimes[kRingSize] = {};
    uint64_t copyTimes[kRingSize] = {};
    TsUtils::Table<Entry> entries{100};

private:
    TsUtils::Table<int32_t> m_shares{100};
};

}  // namespace nebx
