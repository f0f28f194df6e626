/*
 * Makes a device on the first software adapter and wraps it, with one direct and one copy command
 * wrapper, as the renderer's device.
 */
#include "bench/common/software_device.h"

#include <vector>

#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"

namespace kxbench {

SoftwareDevice::SoftwareDevice() = default;
SoftwareDevice::~SoftwareDevice() { release(); }

bool SoftwareDevice::create() {
    softgpu::setAdapterConfigs(std::vector<softgpu::AdapterConfig>(1));
    adapter = softgpu::adapters()[0];
    // On failure no wrapper exists yet, and release() skips the null pointers.
    if (softgpu::createDevice(adapter.get(), softgpu::FeatureLevel::Level12_0, d3d) != softgpu::kOk)
        return false;
    softgpu::Ref<softgpu::CommandQueue> directQueue, copyQueue;
    direct = new nebx::CommandWrapper(d3d, 1, directQueue, 2, softgpu::CommandListType::Direct);
    copy = new nebx::CommandWrapper(d3d, 1, copyQueue, 2, softgpu::CommandListType::Copy);
    nebx::DeviceProfile profile;
    profile.name = "Kestrix Software GPU";
    device = std::make_unique<nebx::Device>(d3d, 1, adapter, direct, copy, profile);
    return true;
}

void SoftwareDevice::release() {
    if (direct) direct->release();
    if (copy) copy->release();
    // Nulled so that the destructor's call after an explicit release() does not release the
    // wrappers again.
    direct = copy = nullptr;
    device.reset();
}

}  // namespace kxbench
