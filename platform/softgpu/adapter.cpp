#include "platform/softgpu/adapter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/softgpu/device.h"

namespace softgpu {

namespace {
uint64_t systemMemory() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                                     : (16ull << 30);
}

std::wstring widen(const std::string& text) {
    // Descriptions are ASCII or UTF-8; decode UTF-8 to code points.
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp = c;
        size_t n = 1;
        if (c >= 0xF0 && i + 3 < text.size() + 0) {
            cp = ((c & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) |
                 (text[i + 3] & 0x3Fu);
            n = 4;
        } else if (c >= 0xE0 && i + 2 < text.size()) {
            cp = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            cp = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
            n = 2;
        }
        out += static_cast<wchar_t>(cp);
        i += n;
    }
    return out;
}

std::mutex g_adaptersMutex;
std::vector<Ref<Adapter>>* g_adapters = nullptr;
uint32_t g_nextLuid = 0x5000;
std::atomic<Result> g_createFactoryResult{kOk};

size_t segment(MemorySegmentGroup g) { return g == MemorySegmentGroup::Local ? 0 : 1; }
}  // namespace

Ref<Adapter> makeAdapter(const AdapterConfig& config, uint32_t index) {
    return Ref<Adapter>::adopt(new Adapter(config, index));
}

Adapter::Adapter(const AdapterConfig& config, uint32_t) : m_config(config) {
    if (m_config.sharedSystemMemory == 0) m_config.sharedSystemMemory = systemMemory() / 2;
    if (m_config.localBudget == 0) m_config.localBudget = m_config.dedicatedVideoMemory;
    if (m_config.nonLocalBudget == 0) m_config.nonLocalBudget = m_config.sharedSystemMemory;
    m_config.nodeCount = std::clamp<uint32_t>(m_config.nodeCount, 1, 4);
    m_luid.lowPart = g_nextLuid++;
    m_budget[0] = m_config.localBudget;
    m_budget[1] = m_config.nonLocalBudget;
    m_usage[0] = 0;
    m_usage[1] = 0;
    for (const OutputConfig& o : m_config.outputs) m_outputs.push_back(makeOutput(o));
}

Result Adapter::enumOutputs(uint32_t index, Ref<Output>& out) const {
    out.reset();
    if (index >= m_outputs.size()) return kErrorNotFound;
    out = m_outputs[index];
    return kOk;
}

AdapterDesc Adapter::desc() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    AdapterDesc d;
    d.description = widen(m_config.description);
    d.vendorId = m_config.vendorId;
    d.deviceId = m_config.deviceId;
    d.subSysId = m_config.subSysId;
    d.revision = m_config.revision;
    d.dedicatedVideoMemory = m_config.dedicatedVideoMemory;
    d.dedicatedSystemMemory = m_config.dedicatedSystemMemory;
    d.sharedSystemMemory = m_config.sharedSystemMemory;
    d.adapterLuid = m_luid;
    return d;
}

Result Adapter::queryVideoMemoryInfo(uint32_t nodeIndex, MemorySegmentGroup group,
                                     VideoMemoryInfo& out) const {
    if (nodeIndex >= m_config.nodeCount || static_cast<uint32_t>(group) > 1) return kErrorInvalidArg;
    size_t s = segment(group);
    out.budget = m_budget[s].load(std::memory_order_relaxed);
    out.currentUsage =
        static_cast<uint64_t>(std::max<int64_t>(0, m_usage[s].load(std::memory_order_relaxed)));
    out.availableForReservation = out.budget / 2;
    out.currentReservation = 0;
    return kOk;
}

void Adapter::setBudget(MemorySegmentGroup group, uint64_t bytes) {
    m_budget[segment(group)].store(bytes, std::memory_order_relaxed);
}

uint64_t Adapter::budget(MemorySegmentGroup group) const { return m_budget[segment(group)].load(); }

uint64_t Adapter::usage(MemorySegmentGroup group) const {
    return static_cast<uint64_t>(std::max<int64_t>(0, m_usage[segment(group)].load()));
}

Result Adapter::reserve(MemorySegmentGroup group, uint64_t bytes) {
    size_t s = segment(group);
    int64_t add = static_cast<int64_t>(bytes);
    int64_t current = m_usage[s].load(std::memory_order_relaxed);
    do {
        if (static_cast<uint64_t>(current) + bytes > m_budget[s].load(std::memory_order_relaxed))
            return kErrorOutOfMemory;
    } while (!m_usage[s].compare_exchange_weak(current, current + add, std::memory_order_relaxed));
    return kOk;
}

void Adapter::unreserve(MemorySegmentGroup group, uint64_t bytes) {
    m_usage[segment(group)].fetch_sub(static_cast<int64_t>(bytes), std::memory_order_relaxed);
}

void Adapter::setCreateDeviceResult(Result r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config.createDeviceResult = r;
}

void Adapter::setTimestampFrequencyResult(Result r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config.timestampFrequencyResult = r;
}

Result Adapter::timestampFrequencyResult() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_config.timestampFrequencyResult;
}

void Adapter::setDeviceRemovedReason(Result r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config.deviceRemovedReason = r;
}

void Adapter::setRaytracingTier(RaytracingTier tier, Result queryResult) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config.raytracingTier = tier;
    m_config.featureSupportResult = queryResult;
}

Result Adapter::createDevice(FeatureLevel minimumLevel, Ref<Device>& out) {
    out.reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (failed(m_config.createDeviceResult)) return m_config.createDeviceResult;
    if (static_cast<uint32_t>(minimumLevel) > static_cast<uint32_t>(FeatureLevel::Level12_2))
        return kErrorUnsupported;
    if (m_device && m_device->tryAddRef()) {
        out = Ref<Device>::adopt(m_device);
        return kOk;
    }
    m_device = new Device(this);
    out = Ref<Device>::adopt(m_device);
    return kOk;
}

void Adapter::deviceGone(Device* device) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_device == device) m_device = nullptr;
}

void setAdapterConfigs(const std::vector<AdapterConfig>& configs) {
    auto* list = new std::vector<Ref<Adapter>>();
    for (size_t i = 0; i < configs.size(); ++i)
        list->push_back(makeAdapter(configs[i], static_cast<uint32_t>(i)));
    std::lock_guard<std::mutex> lock(g_adaptersMutex);
    delete g_adapters;
    g_adapters = list;
}

std::vector<Ref<Adapter>> adapters() {
    std::lock_guard<std::mutex> lock(g_adaptersMutex);
    if (!g_adapters) {
        g_adapters = new std::vector<Ref<Adapter>>();
        std::vector<AdapterConfig> configs = defaultAdapterConfigs();
        for (size_t i = 0; i < configs.size(); ++i)
            g_adapters->push_back(makeAdapter(configs[i], static_cast<uint32_t>(i)));
    }
    return *g_adapters;
}

Factory::Factory() : m_adapters(adapters()) {}

Result Factory::enumAdapters(uint32_t index, Ref<Adapter>& out) const {
    out.reset();
    if (index >= m_adapters.size()) return kErrorNotFound;
    out = m_adapters[index];
    return kOk;
}

Result Factory::enumAdapterByLuid(Luid luid, Ref<Adapter>& out) const {
    out.reset();
    for (const Ref<Adapter>& a : m_adapters)
        if (a->luid() == luid) {
            out = a;
            return kOk;
        }
    return kErrorNotFound;
}

void setCreateFactoryResult(Result result) { g_createFactoryResult.store(result); }

Result createFactory(Ref<Factory>& out) {
    out.reset();
    if (Result r = g_createFactoryResult.load(); failed(r)) return r;
    out = Ref<Factory>::adopt(new Factory());
    return kOk;
}

Result createDevice(Adapter* adapter, FeatureLevel minimumLevel, Ref<Device>& out) {
    out.reset();
    Ref<Adapter> a(adapter);
    if (!a) {
        std::vector<Ref<Adapter>> list = adapters();
        if (list.empty()) return kErrorNotFound;
        a = list[0];
    }
    return a->createDevice(minimumLevel, out);
}

}  // namespace softgpu
