#include "src/gpu/device_enumeration.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/softgpu/output.h"
#include "sdkutils/log/log.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/system_information.h"

using softgpu::Ref;
using TsUtils::CharString;

namespace nebx {

namespace {
constexpr double kMinimumMemoryGB = 3.7;
const char* const kIntegratedAmd = "AMD Radeon(TM) Graphics";

int32_t vendorOf(uint32_t vendorId) {
    switch (vendorId) {
        case 0x8086:
            return kVendorIntel;
        case 0x1002:
            return kVendorAmd;
        case 0x10DE:
            return kVendorNvidia;
        default:
            return kVendorOther;
    }
}

int32_t positionIn(const TsUtils::Table<int32_t>& requested, int32_t index) {
    for (int32_t k = 0; k < requested.count(); ++k)
        if (requested[k] == index) return k;
    return -1;
}

void logOutputs(softgpu::Adapter& adapter, bool& hdrOutput) {
    Ref<softgpu::Output> output;
    for (uint32_t j = 0; softgpu::succeeded(adapter.enumOutputs(j, output)); ++j) {
        softgpu::OutputDesc1 d;
        if (softgpu::failed(output->getDesc1(d))) continue;
        bool hdr = d.colorSpace == softgpu::ColorSpace::RgbFullG2084NoneP2020;
        if (hdr) hdrOutput = true;
        CharString name = adapterName(d.deviceName, 127);
        logInfo(
            "  Output device: %s, HDR=%d, BitsPerColor=%d, ColorSpace=%d, RedPrimary=(%.3f, %.3f), "
            "GreenPrimary=(%.3f, %.3f), BluePrimary=(%.3f, %.3f), WhitePoint=(%.3f, %.3f), "
            "MinLuminance=%.3f, MaxLuminance=%.1f, MaxFullFrameLuminance=%.1f",
            name.c_str(), hdr ? 1 : 0, static_cast<int>(d.bitsPerColor), static_cast<int>(d.colorSpace),
            d.redPrimary[0], d.redPrimary[1], d.greenPrimary[0], d.greenPrimary[1], d.bluePrimary[0],
            d.bluePrimary[1], d.whitePoint[0], d.whitePoint[1], d.minLuminance, d.maxLuminance,
            d.maxFullFrameLuminance);
    }
}

bool isZero(const uint8_t* uuid) {
    for (int i = 0; i < 16; ++i)
        if (uuid[i]) return false;
    return true;
}
}  // namespace

CharString adapterName(const std::wstring& description, size_t maxBytes) {
    std::string out;
    for (wchar_t w : description) {
        std::string one;
        softgpu::appendUtf8(static_cast<uint32_t>(w), one);
        if (out.size() + one.size() > maxBytes) break;
        out += one;
    }
    return CharString(out.c_str());
}

void enumerateDevices(bool listOnly, softgpu::Factory* factory, DeviceTable& devices,
                      const TsUtils::Table<int32_t>& requested, TsUtils::Table<DeviceInfo>& deviceInfos,
                      bool& hdrOutput) {
    hdrOutput = false;
    deviceInfos.clear();
    if (!factory) return;
    bool laptop = isLaptop();

    std::vector<DeviceCandidate> candidates;
    int32_t requestedFound = 0;
    Ref<softgpu::Adapter> adapter;
    for (uint32_t i = 0; factory->enumAdapters(i, adapter) != softgpu::kErrorNotFound; ++i) {
        if (!adapter) continue;
        softgpu::AdapterDesc desc = adapter->desc();
        CharString name = adapterName(desc.description);
        logInfo("Device #%d: %s, %d MB (DevId=0x%X, SubSysId=0x%X)", static_cast<int>(i), name.c_str(),
                static_cast<int>(desc.dedicatedVideoMemory >> 20), desc.deviceId, desc.subSysId);
        logOutputs(*adapter, hdrOutput);

        int32_t infoIndex = deviceInfos.add(DeviceInfo{});
        DeviceInfo& info = deviceInfos[infoIndex];
        info.name = name;
        info.memoryGB =
            static_cast<float>(desc.dedicatedVideoMemory) * (1.0f / static_cast<float>(1ull << 30));
        info.deviceId = desc.deviceId;
        info.subSysId = desc.subSysId;
        getCudaUuidForLuid(desc.adapterLuid, info.cudaUuid);
        info.vendor = vendorOf(desc.vendorId);
        if (info.vendor != kVendorNvidia && info.vendor != kVendorAmd) continue;

        if (info.vendor == kVendorNvidia && isRemoteSession() && loadCudaDriver()) {
            uint8_t uuid[16];
            if (!getCudaUuidForLuid(desc.adapterLuid, uuid)) {
                info.hiddenFromCuda = true;
                continue;
            }
        }

        Ref<softgpu::Device> device;
        softgpu::Result hr = softgpu::createDevice(adapter.get(), softgpu::FeatureLevel::Level12_0, device);
        if (softgpu::failed(hr) || info.memoryGB < kMinimumMemoryGB || info.name == kIntegratedAmd) {
            logWarning("  Can't use device #%d (0x%X). Skipping.", static_cast<int>(i),
                       static_cast<unsigned>(hr));
            continue;
        }
        info.nodeCount = static_cast<int32_t>(device->getNodeCount());
        softgpu::FeatureDataOptions5 options;
        hr = device->checkFeatureSupport(options);
        if (softgpu::succeeded(hr) && options.raytracingTier >= softgpu::RaytracingTier::Tier1_1) {
            info.compatible = true;
            DeviceCandidate c;
            c.device = device;
            c.adapterIndex = static_cast<int32_t>(i);
            c.dedicatedVideoMemory = desc.dedicatedVideoMemory;
            c.requestedPosition = positionIn(requested, c.adapterIndex);
            c.infoIndex = infoIndex;
            if (c.requestedPosition != -1) ++requestedFound;
            candidates.push_back(std::move(c));
        } else if (softgpu::succeeded(hr) && options.raytracingTier == softgpu::RaytracingTier::Tier1_0) {
            logWarning("  Can't use device #%d - no INLINE raytracing support (0x%X). Skipping.",
                       static_cast<int>(i), static_cast<unsigned>(hr));
        } else {
            logWarning("  Can't use device #%d - no raytracing support (0x%X). Skipping.",
                       static_cast<int>(i), static_cast<unsigned>(hr));
        }
    }
    if (listOnly || candidates.empty()) return;

    // Requested adapters first, in the order of the request (-1 compares as the largest
    // unsigned value); the others by memory, the larger first; ties keep adapter order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const DeviceCandidate& a, const DeviceCandidate& b) {
                         uint32_t pa = static_cast<uint32_t>(a.requestedPosition),
                                  pb = static_cast<uint32_t>(b.requestedPosition);
                         if (pa != pb) return pa < pb;
                         if (a.requestedPosition == -1)
                             return a.dedicatedVideoMemory > b.dedicatedVideoMemory;
                         return false;
                     });
    if (requestedFound > 0) candidates.resize(static_cast<size_t>(requestedFound));

    int32_t nodeTotal = 0;
    int32_t vendor = -1;
    for (DeviceCandidate& c : candidates) {
        DeviceInfo& info = deviceInfos[c.infoIndex];
        if (vendor != -1 && info.vendor != vendor) {
            logWarning("Skipping device #%d because mixing vendors is not supported.", c.adapterIndex);
            continue;
        }
        vendor = info.vendor;
        info.used = true;
        if (c.requestedPosition != -1) info.requested = true;
        int32_t n = static_cast<int32_t>(c.device->getNodeCount());
        if (nodeTotal + n > 2) n = 2 - nodeTotal;
        nodeTotal += n;
        devices.add(c.device);
        logInfo("Using device #%d [%d node%c].", c.adapterIndex, n, n > 1 ? 's' : ' ');
        if (nodeTotal >= 2) break;
        if (laptop) {
            if (candidates.size() >= 2)
                logWarning(
                    "Ignoring additional devices due to hardware issues with external + internal GPU on "
                    "laptops.");
            break;
        }
    }
}

int32_t getDXDeviceIndex(const DeviceInfo& info) {
    Ref<softgpu::Factory> factory;
    softgpu::Result hr = softgpu::createFactory(factory);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "getDXDeviceIndex", 404);
        return -1;
    }
    Ref<softgpu::Adapter> adapter;
    for (uint32_t i = 0; factory->enumAdapters(i, adapter) != softgpu::kErrorNotFound; ++i) {
        if (!adapter) continue;
        softgpu::AdapterDesc desc = adapter->desc();
        if (!(adapterName(desc.description) == info.name) || desc.deviceId != info.deviceId ||
            desc.subSysId != info.subSysId)
            continue;
        Ref<softgpu::Device> device;
        if (softgpu::succeeded(
                softgpu::createDevice(adapter.get(), softgpu::FeatureLevel::Level12_0, device))) {
            int32_t nodes = static_cast<int32_t>(device->getNodeCount());
            if (nodes != info.nodeCount && nodes != 0 && info.nodeCount != 0) continue;
        }
        uint8_t uuid[16];
        if (getCudaUuidForLuid(desc.adapterLuid, uuid) && !isZero(uuid) && !isZero(info.cudaUuid) &&
            std::memcmp(uuid, info.cudaUuid, 16) != 0)
            continue;
        return static_cast<int32_t>(i);
    }
    return -1;
}

}  // namespace nebx
