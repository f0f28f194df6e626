// The snapshot of the progressive render that the statistics panel and the loading flows
// read: convergence, speed, post-processing time, video memory and the split between GPUs.
// The core keeps the figures up to date; filling the record only copies them.
#pragma once

#include <cstdint>

namespace nebx {

inline constexpr int kStatisticsDevices = 8;
inline constexpr int kDeviceNameBytes = 64;

struct RenderStatistics {
    int32_t samples;  // at least 1
    float samplesPerSecond;
    float renderTime;       // seconds since accumulation last restarted
    float postProcessTime;  // milliseconds of GPU time of the last post-processing
    uint64_t memoryUsage;   // bytes of local video memory the process uses on the main device
    uint64_t memoryBudget;
    uint64_t totalMemory;  // dedicated video memory of the main device
    int32_t blasCount;
    int32_t deviceCount;
    int32_t deviceRows[kStatisticsDevices];
    char deviceNames[kStatisticsDevices][kDeviceNameBytes];
};

// The figures the core holds, as it holds them.
struct RenderStatisticsInputs {
    int32_t sampleCount = 0;
    float samplesPerSecond = 0.0f;
    double accumulationMilliseconds = 0.0;  // the accumulation timer's reading
    double postProcessMicroseconds = 0.0;   // from the post-processing's GPU timestamps
    uint64_t memoryUsage = 0;               // 0 until video memory was first queried
    uint64_t memoryBudget = 0;
    uint64_t totalMemory = 0;
    int32_t blasCount = 0;
    int32_t deviceCount = 0;
    // The load balancer's band heights, one per device; null while it holds no entries.
    const int32_t* deviceRows = nullptr;
    int32_t deviceRowCount = 0;
    // Adapter names, one per device (entries may be null).
    const char* const* deviceNames = nullptr;
};

// Zeroes the record, then copies the figures: samples at least 1, rows and names of the
// first eight devices only, names cut at 63 bytes. Returns the record.
RenderStatistics& fillRenderStatistics(const RenderStatisticsInputs& in, RenderStatistics& out);

}  // namespace nebx
