// Adapters of the software GPU: a configurable list that the process sees as its GPUs,
// each with an identity, nodes, video-memory accounting and budgets.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/softgpu/object.h"
#include "platform/softgpu/output.h"

namespace softgpu {

class CommandQueue;
class Device;
class SwapChain;
struct SwapChainDesc1;
// Stands for a native window: a presentation target registered with registerPresentTarget.
using WindowHandle = struct PresentTargetTag*;

struct AdapterConfig {
    std::string description = "Kestrix Software GPU";
    uint32_t vendorId = 0x10DE;
    uint32_t deviceId = 0x2204;
    uint32_t subSysId = 0;
    uint32_t revision = 0;
    uint64_t dedicatedVideoMemory = 8ull << 30;
    uint64_t dedicatedSystemMemory = 0;
    uint64_t sharedSystemMemory = 0;  // 0: half the machine's memory
    uint64_t localBudget = 0;         // 0: dedicatedVideoMemory
    uint64_t nonLocalBudget = 0;      // 0: sharedSystemMemory
    uint32_t nodeCount = 1;           // 1 to 4
    RaytracingTier raytracingTier = RaytracingTier::Tier1_1;
    // Failure switches, so that the callers' failure paths can be driven.
    Result createDeviceResult = kOk;
    Result featureSupportResult = kOk;
    Result deviceRemovedReason = kOk;
    // What the adapter's queues answer to a timestamp-frequency query (a failure reports 0).
    Result timestampFrequencyResult = kOk;
    // The displays the adapter drives.
    std::vector<OutputConfig> outputs{OutputConfig::standard()};
};

// The adapters a fresh process sees: those of the JSON file NEBX_SOFTGPU_CONFIG names,
// else NEBX_SOFTGPU_DEVICES=N plain ones, else one.
std::vector<AdapterConfig> defaultAdapterConfigs();
// {"adapters": [{setting: value, ...}, ...]} with AdapterConfig's field names; false with
// a reason for bad JSON, unknown settings and out-of-range values.
bool parseAdapterConfigs(const std::string& json, std::vector<AdapterConfig>& out, std::string& error);
bool loadAdapterConfigs(const char* path, std::vector<AdapterConfig>& out, std::string& error);

struct AdapterDesc {
    std::wstring description;
    uint32_t vendorId = 0, deviceId = 0, subSysId = 0, revision = 0;
    uint64_t dedicatedVideoMemory = 0, dedicatedSystemMemory = 0, sharedSystemMemory = 0;
    Luid adapterLuid;
};

class Adapter final : public Object {
public:
    const AdapterConfig& config() const { return m_config; }
    AdapterDesc desc() const;
    Luid luid() const { return m_luid; }

    // Figures of one memory segment group; node index must be below the node count.
    Result queryVideoMemoryInfo(uint32_t nodeIndex, MemorySegmentGroup group, VideoMemoryInfo& out) const;
    // Changes a budget at run time (tests, configuration).
    void setBudget(MemorySegmentGroup group, uint64_t bytes);
    uint64_t budget(MemorySegmentGroup group) const;
    uint64_t usage(MemorySegmentGroup group) const;

    // Accounting of the memory objects made on this adapter. reserve fails with
    // kErrorOutOfMemory when the request would pass the budget.
    Result reserve(MemorySegmentGroup group, uint64_t bytes);
    void unreserve(MemorySegmentGroup group, uint64_t bytes);

    // kErrorNotFound past the last output.
    Result enumOutputs(uint32_t index, Ref<Output>& out) const;

    // Changes a failure switch at run time.
    void setCreateDeviceResult(Result r);
    void setDeviceRemovedReason(Result r);
    void setTimestampFrequencyResult(Result r);
    Result timestampFrequencyResult() const;
    void setRaytracingTier(RaytracingTier tier, Result queryResult = kOk);

    // The device on this adapter, created once and shared while alive.
    Result createDevice(FeatureLevel minimumLevel, Ref<Device>& out);

private:
    friend class Device;
    friend Ref<Adapter> makeAdapter(const AdapterConfig& config, uint32_t index);
    Adapter(const AdapterConfig& config, uint32_t index);
    void deviceGone(Device* device);

    mutable std::mutex m_mutex;
    AdapterConfig m_config;
    Luid m_luid;
    std::atomic<uint64_t> m_budget[2];
    std::atomic<int64_t> m_usage[2];
    Device* m_device = nullptr;
    std::vector<Ref<Output>> m_outputs;
};

// The process's adapter list. Replacing it (tests, configuration) affects factories and
// devices created afterwards; adapters already handed out stay valid.
void setAdapterConfigs(const std::vector<AdapterConfig>& configs);
std::vector<Ref<Adapter>> adapters();

class Factory final : public Object {
public:
    // kErrorNotFound past the last adapter.
    Result enumAdapters(uint32_t index, Ref<Adapter>& out) const;
    uint32_t adapterCount() const { return static_cast<uint32_t>(m_adapters.size()); }
    // The adapter with this identity, kErrorNotFound when none.
    Result enumAdapterByLuid(Luid luid, Ref<Adapter>& out) const;
    // A swap chain presenting on a direct queue into a window (null: headless, presents
    // go nowhere). Defined with the swap chain.
    Result createSwapChainForHwnd(CommandQueue* queue, WindowHandle window, const SwapChainDesc1& desc,
                                  Ref<SwapChain>& out);

private:
    friend Result createFactory(Ref<Factory>& out);
    Factory();
    std::vector<Ref<Adapter>> m_adapters;
};

Result createFactory(Ref<Factory>& out);
// Failure switch: createFactory answers this result (and no factory) while it is a failure.
void setCreateFactoryResult(Result result);

// The device of an adapter (the first adapter when null), sharing it when it exists.
Result createDevice(Adapter* adapter, FeatureLevel minimumLevel, Ref<Device>& out);

}  // namespace softgpu
