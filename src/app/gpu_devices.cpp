#include "src/app/gpu_devices.h"

#include "src/gpu/device_enumeration.h"
#include "src/viewport/app_renderer.h"

namespace kestrix {

DeviceInfo toAppDeviceInfo(const nebx::DeviceInfo& info) {
    DeviceInfo d;
    d.vendor = info.vendor;
    d.name = std::string(info.name.view());
    d.memoryGB = info.memoryGB;
    d.nodeCount = info.nodeCount;
    d.compatible = info.compatible;
    d.used = info.used;
    d.requested = info.requested;
    d.hiddenFromCuda = info.hiddenFromCuda;
    d.deviceId = info.deviceId;
    d.subSysId = info.subSysId;
    for (int w = 0; w < 4; ++w) {
        const uint8_t* b = info.cudaUuid + 4 * w;
        d.uuid[w] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    return d;
}

void toGpuDeviceInfo(const DeviceInfo& info, nebx::DeviceInfo& out) {
    out.vendor = info.vendor;
    out.name = TsUtils::CharString(info.name.data(), info.name.size());
    out.memoryGB = info.memoryGB;
    out.nodeCount = info.nodeCount;
    out.compatible = info.compatible;
    out.used = info.used;
    out.requested = info.requested;
    out.hiddenFromCuda = info.hiddenFromCuda;
    out.deviceId = info.deviceId;
    out.subSysId = info.subSysId;
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i) out.cudaUuid[4 * w + i] = static_cast<uint8_t>(info.uuid[w] >> (8 * i));
}

DeviceEnumeration gpuDeviceEnumeration() {
    DeviceEnumeration e;
    e.listDevices = [](std::vector<DeviceInfo>& devices) {
        TsUtils::Table<nebx::DeviceInfo> infos{100};
        bool hdr = false;
        nebx::AppRenderer::getDeviceList(infos, hdr);
        devices.clear();
        for (const nebx::DeviceInfo& info : infos) devices.push_back(toAppDeviceInfo(info));
        return true;
    };
    e.deviceIndex = [](const DeviceInfo& stored) {
        nebx::DeviceInfo info;
        toGpuDeviceInfo(stored, info);
        return static_cast<int>(nebx::getDXDeviceIndex(info));
    };
    return e;
}

}  // namespace kestrix
