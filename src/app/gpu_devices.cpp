#include "src/app/gpu_devices.h"

#include "src/gpu/device_enumeration.h"
#include "src/viewport/app_renderer.h"

namespace kestrix {

namespace {

// The fields the application's and the renderer's device records hold alike.
template <class From, class To>
void copyCommonFields(const From& from, To& to) {
    to.vendor = from.vendor;
    to.memoryGB = from.memoryGB;
    to.nodeCount = from.nodeCount;
    to.compatible = from.compatible;
    to.used = from.used;
    to.requested = from.requested;
    to.hiddenFromCuda = from.hiddenFromCuda;
    to.deviceId = from.deviceId;
    to.subSysId = from.subSysId;
}

}  // namespace

DeviceInfo toAppDeviceInfo(const nebx::DeviceInfo& info) {
    DeviceInfo d;
    copyCommonFields(info, d);
    d.name = std::string(info.name.view());
    for (int w = 0; w < 4; ++w) {
        const uint8_t* b = info.cudaUuid + 4 * w;
        d.uuid[w] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    return d;
}

void toGpuDeviceInfo(const DeviceInfo& info, nebx::DeviceInfo& out) {
    copyCommonFields(info, out);
    out.name = TsUtils::CharString(info.name.data(), info.name.size());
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
