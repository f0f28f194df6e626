#include "src/gpu/device.h"

#include <bit>

#include "platform/softgpu/descriptor_heap.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/gpu_resources.h"

namespace nebx {

using softgpu::Ref;

namespace {
softgpu::HeapProperties heapProperties(softgpu::HeapType type, softgpu::CpuPageProperty page,
                                       softgpu::MemoryPool pool, uint32_t nodeMask) {
    softgpu::HeapProperties p;
    p.type = type;
    p.cpuPageProperty = page;
    p.memoryPoolPreference = pool;
    p.creationNodeMask = nodeMask;
    p.visibleNodeMask = nodeMask;
    return p;
}
}  // namespace

Device::Device(const Ref<softgpu::Device>& device_, uint32_t nodeMask_, const Ref<softgpu::Adapter>& adapter_,
               CommandWrapper* directWrapper_, CommandWrapper* copyWrapper_, const DeviceProfile& profile)
    : device(device_),
      nodeMask(nodeMask_),
      nodeIndex(nodeMask_ ? static_cast<uint32_t>(std::countr_zero(nodeMask_)) : 0),
      allNodesMask(0),
      adapter(adapter_),
      directWrapper(directWrapper_),
      copyWrapper(copyWrapper_),
      uploadMemory(this, heapProperties(softgpu::HeapType::Upload, softgpu::CpuPageProperty::Unknown,
                                        softgpu::MemoryPool::Unknown, nodeMask_)),
      writeBackMemory(this, heapProperties(softgpu::HeapType::Custom, softgpu::CpuPageProperty::WriteBack,
                                           softgpu::MemoryPool::L0, nodeMask_)),
      readbackMemory(this, heapProperties(softgpu::HeapType::Readback, softgpu::CpuPageProperty::Unknown,
                                          softgpu::MemoryPool::Unknown, nodeMask_)),
      defaultMemory(this, heapProperties(softgpu::HeapType::Default, softgpu::CpuPageProperty::Unknown,
                                         softgpu::MemoryPool::Unknown, nodeMask_)),
      rayCapacity(profile.shaderUnitCount * 512),
      name(profile.name),
      shaderUnitCount(profile.shaderUnitCount),
      dedicatedVideoMemory(profile.dedicatedVideoMemory) {
    allNodesMask = device ? device->getAllNodesMask() : 1u;
    defaultMemory.checkBudget = true;
}

void Device::uploadBuffer(GpuBuffer& target, const void* data, uint32_t count, uint32_t elementSize,
                          const char* debugName) {
    target.buffer.reset();
    target.elementCount = 0;
    target.elementSize = elementSize;
    uint64_t bytes = uint64_t(count) * elementSize;
    if (!data || bytes == 0) return;
    ResourceRef staging;
    uploadMemory.newBufferResource(staging, MemoryTier::Forever, bytes, nullptr, softgpu::ResourceFlags::None,
                                   softgpu::ResourceStates::GenericRead);
    if (!staging) return;
    if (debugName) setResourceName(asD3D12Object(staging), debugName, " - CPU Upload");
    defaultMemory.newBufferResource(target.buffer, MemoryTier::Forever, bytes, nullptr,
                                    softgpu::ResourceFlags::None, softgpu::ResourceStates::CopyDest);
    if (!target.buffer) return;
    if (debugName) setResourceName(asD3D12Object(target.buffer), debugName, " - GPU");
    if (!staging.resource() || !target.buffer.resource()) return;
    target.elementCount = count;
    fillBuffer(staging.getD3D12Resource(), data, bytes);
    directWrapper->list->copyResource(target.buffer.resource(), staging.resource());
    directWrapper->keepAlive(staging, bytes);
    directWrapper->transition(target.buffer.getD3D12Resource(), softgpu::ResourceStates::CopyDest,
                              softgpu::ResourceStates::GenericRead);
    directWrapper->execute();
}

void Device::uploadTexture2D(TextureRecord& texture, const void* data, uint64_t length) {
    if (!data || length == 0) return;
    ResourceRef staging;
    uploadMemory.newBufferResource(staging, MemoryTier::Forever, length, nullptr,
                                   softgpu::ResourceFlags::None, softgpu::ResourceStates::GenericRead);
    if (!staging || !staging.resource()) return;
    fillBuffer(staging.getD3D12Resource(), data, length);
    softgpu::TextureCopyLocation dst = softgpu::TextureCopyLocation::subresource(texture.resource.get(), 0);
    softgpu::TextureCopyLocation src =
        bufferRows(staging.resource(), static_cast<softgpu::Format>(texture.format), texture.width,
                   texture.height, (texture.width * texture.bytesPerPixel + 255u) & ~255u);
    directWrapper->list->copyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    directWrapper->keepAlive(staging, length);
    directWrapper->transition(texture.resource, softgpu::ResourceStates::CopyDest,
                              softgpu::ResourceStates::GenericRead);
    texture.state = softgpu::ResourceStates::GenericRead;
    directWrapper->execute();
}

void releaseBuffer(ResourceRef& buffer, Device* device) {
    if (!buffer) return;
    if (device && device->directWrapper) device->directWrapper->keepAlive(buffer, 0);
    buffer.reset();
}

}  // namespace nebx
