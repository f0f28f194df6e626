// The descriptor writers of Device: one view at the handle, then the handle moves on.
#include "platform/softgpu/descriptor_heap.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"

namespace nebx {

using softgpu::Format;

namespace {
void advance(softgpu::CpuDescriptorHandle& handle, uint32_t increment) { handle.ptr += increment; }

// A view of every mip of a texture of `dimension`, in the texture's format.
softgpu::ShaderResourceViewDesc allMips(softgpu::SrvDimension dimension) {
    softgpu::ShaderResourceViewDesc d;
    d.format = Format::Unknown;
    d.viewDimension = dimension;
    d.texture.mostDetailedMip = 0;
    d.texture.mipLevels = 0xFFFFFFFFu;
    d.texture.planeSlice = 0;
    d.texture.resourceMinLodClamp = 0.0f;
    return d;
}

// A view of `count` elements from the start of a buffer: of `stride` bytes, or of `format`
// when the stride is 0.
softgpu::UnorderedAccessViewDesc bufferUav(Format format, uint32_t count, uint32_t stride) {
    softgpu::UnorderedAccessViewDesc d;
    d.format = format;
    d.viewDimension = softgpu::UavDimension::Buffer;
    d.buffer.firstElement = 0;
    d.buffer.numElements = count;
    d.buffer.structureByteStride = stride;
    return d;
}
}  // namespace

void Device::createTypedBufferSRV(const DevicePtr& device, Handle& handle, uint32_t increment,
                                  const ResourcePtr& resource, uint32_t count, Format format,
                                  uint32_t firstElement) {
    softgpu::ShaderResourceViewDesc d;
    d.format = format;
    d.viewDimension = softgpu::SrvDimension::Buffer;
    d.shader4ComponentMapping = softgpu::kDefaultShader4ComponentMapping;
    d.buffer = {firstElement, count, 0, softgpu::BufferViewFlags::None};
    device->createShaderResourceView(resource.get(), &d, handle);
    advance(handle, increment);
}

void Device::createBufferSRV(const DevicePtr& device, Handle& handle, uint32_t increment,
                             const ResourcePtr& resource, uint32_t count, uint32_t stride,
                             uint32_t firstElement) {
    softgpu::ShaderResourceViewDesc d;
    d.format = Format::Unknown;
    d.viewDimension = softgpu::SrvDimension::Buffer;
    d.buffer = {firstElement, count, stride, softgpu::BufferViewFlags::None};
    device->createShaderResourceView(resource.get(), &d, handle);
    advance(handle, increment);
}

void Device::createTexture2DSRV(const DevicePtr& device, Handle& handle, uint32_t increment,
                                const ResourcePtr& resource) {
    const softgpu::ShaderResourceViewDesc d = allMips(softgpu::SrvDimension::Texture2D);
    device->createShaderResourceView(resource.get(), &d, handle);
    advance(handle, increment);
}

void Device::createTexture3DSRV(const DevicePtr& device, Handle& handle, uint32_t increment,
                                const ResourcePtr& resource) {
    const softgpu::ShaderResourceViewDesc d = allMips(softgpu::SrvDimension::Texture3D);
    device->createShaderResourceView(resource.get(), &d, handle);
    advance(handle, increment);
}

void Device::createBufferUAV(const DevicePtr& device, Handle& handle, uint32_t increment,
                             const ResourcePtr& resource, uint32_t count, Format format) {
    const softgpu::UnorderedAccessViewDesc d = bufferUav(format, count, 0);
    device->createUnorderedAccessView(resource.get(), nullptr, &d, handle);
    advance(handle, increment);
}

void Device::createStructuredBufferUAV(const DevicePtr& device, Handle& handle, uint32_t increment,
                                       const ResourcePtr& resource, uint32_t count, uint32_t stride) {
    const softgpu::UnorderedAccessViewDesc d = bufferUav(Format::Unknown, count, stride);
    device->createUnorderedAccessView(resource.get(), nullptr, &d, handle);
    advance(handle, increment);
}

void Device::createD3DBufferUAV(const DevicePtr& device, Handle& handle, uint32_t increment,
                                const D3DBuffer& buffer) {
    createStructuredBufferUAV(device, handle, increment, buffer.resource, buffer.elementCount,
                              buffer.elementSize);
}

void Device::createTextureUAV(const DevicePtr& device, Handle& handle, uint32_t increment,
                              const ResourcePtr& resource, uint32_t mipSlice) {
    softgpu::UnorderedAccessViewDesc d;
    d.format = resource ? resource->getDesc().format : Format::R8G8B8A8Unorm;
    d.viewDimension = softgpu::UavDimension::Texture2D;
    d.texture.mipSlice = mipSlice;
    d.texture.planeSlice = 0;
    device->createUnorderedAccessView(resource.get(), nullptr, &d, handle);
    advance(handle, increment);
}

void Device::createConstantBufferView(const DevicePtr& device, Handle& handle, uint32_t increment,
                                      uint64_t gpuAddress, uint32_t size) {
    softgpu::ConstantBufferViewDesc d;
    d.bufferLocation = gpuAddress;
    d.sizeInBytes = (size + 255u) & ~255u;
    device->createConstantBufferView(&d, handle);
    advance(handle, increment);
}

void Device::createResourceCBV(const DevicePtr& device, Handle& handle, uint32_t increment,
                               const ResourcePtr& resource, uint32_t size) {
    createConstantBufferView(device, handle, increment, resource ? resource->getGpuVirtualAddress() : 0,
                             size);
}

}  // namespace nebx
