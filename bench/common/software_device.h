// One software GPU adapter as the renderer's device, with its direct and copy command
// wrappers, for the benchmarks.
#pragma once

#include <memory>

#include "platform/softgpu/softgpu.h"

namespace nebx {
class CommandWrapper;
class Device;
}  // namespace nebx

namespace kxbench {

struct SoftwareDevice {
    SoftwareDevice();
    ~SoftwareDevice();
    SoftwareDevice(const SoftwareDevice&) = delete;
    SoftwareDevice& operator=(const SoftwareDevice&) = delete;

    // False when the adapter gives no device.
    bool create();
    // Everything made on the device must be gone before this.
    void release();

    softgpu::Ref<softgpu::Adapter> adapter;
    softgpu::Ref<softgpu::Device> d3d;
    nebx::CommandWrapper* direct = nullptr;
    nebx::CommandWrapper* copy = nullptr;
    std::unique_ptr<nebx::Device> device;
};

}  // namespace kxbench
