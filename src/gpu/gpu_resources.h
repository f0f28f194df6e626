// GPU resources: creation of committed buffers and textures (with the video-memory
// budget check), CPU byte transfer, debug names and allocation figures.
#pragma once

#include <cstdint>

#include "platform/softgpu/device.h"
#include "platform/softgpu/resource.h"
#include "sdkutils/base/char_string.h"
#include "src/gpu/memory_report.h"
#include "src/gpu/resource_ref.h"

namespace nebx {

class Device;

// A pooled GPU buffer filled from CPU data.
struct GpuBuffer {
    ResourceRef buffer;
    uint32_t elementCount = 0;
    uint32_t elementSize = 0;
};

// A committed unordered-access buffer of a device.
struct D3DBuffer {
    softgpu::Ref<softgpu::Resource> resource;
    uint32_t elementCount = 0;
    uint32_t elementSize = 0;
};

// A 2D texture as the uploads see it.
struct TextureRecord {
    softgpu::Ref<softgpu::Resource> resource;
    uint32_t format = 0;
    softgpu::ResourceStates state = softgpu::ResourceStates::Common;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerPixel = 0;
};

// Heap properties of the type on the device's nodes.
softgpu::HeapProperties heapOf(const Device& device, softgpu::HeapType type);

softgpu::Ref<softgpu::Resource> createBuffer(Device& device, uint64_t size, softgpu::ResourceFlags flags,
                                             softgpu::ResourceStates state,
                                             const softgpu::HeapProperties& heap);
softgpu::Ref<softgpu::Resource> createTexture2D(Device& device, uint32_t width, uint32_t height,
                                                uint32_t format, softgpu::ResourceFlags flags,
                                                softgpu::ResourceStates state,
                                                const softgpu::HeapProperties& heap, uint32_t mipLevels);
softgpu::Ref<softgpu::Resource> createTexture3D(Device& device, uint32_t width, uint32_t height,
                                                uint32_t depth, uint32_t format,
                                                const softgpu::HeapProperties& heap, uint32_t mipLevels);

// A buffer as one end of a texture copy: the texture's width x height texels of the format,
// its rows rowPitch bytes apart from the buffer's start.
inline softgpu::TextureCopyLocation bufferRows(softgpu::Resource* buffer, softgpu::Format format,
                                               uint32_t width, uint32_t height, uint32_t rowPitch) {
    softgpu::PlacedSubresourceFootprint footprint;
    footprint.footprint.format = format;
    footprint.footprint.width = width;
    footprint.footprint.height = height;
    footprint.footprint.depth = 1;
    footprint.footprint.rowPitch = rowPitch;
    return softgpu::TextureCopyLocation::footprint(buffer, footprint);
}

// Copies length bytes to the start of a CPU-writable buffer.
void fillBuffer(const softgpu::Ref<softgpu::Resource>& buffer, const void* source, uint64_t length);
// The same from offset bytes into the buffer; a map counts, so other threads may fill other
// ranges of one buffer at once.
void fillBufferAt(const softgpu::Ref<softgpu::Resource>& buffer, uint64_t offset, const void* source,
                  uint64_t length);
// Copies length bytes from the start of a read-back buffer.
void readBuffer(void* destination, const softgpu::Ref<softgpu::Resource>& buffer, uint64_t length);

softgpu::Ref<softgpu::Object> asD3D12Object(const ResourceRef& ref);
softgpu::Ref<softgpu::Device> asD3D12Device5(const softgpu::Ref<softgpu::Device>& device);
// Names the object name + suffix (widened); a null object is left alone.
void setResourceName(const softgpu::Ref<softgpu::Object>& object, const TsUtils::CharString& name,
                     const char* suffix = nullptr);

MemoryUsage getResourceAllocationInfo(const softgpu::Ref<softgpu::Device>& device,
                                      const softgpu::Ref<softgpu::Resource>& resource);
// Bytes per pixel of the formats the renderer sizes; 0 for every other format.
uint32_t getFormatSize(uint32_t format);

}  // namespace nebx
