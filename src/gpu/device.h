// Device: the renderer's view of one GPU node: the device and its node masks, the
// adapter, the direct and copy command wrappers, four memory managers and the views.
#pragma once

#include <cstdint>

#include "platform/softgpu/adapter.h"
#include "platform/softgpu/device.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/memory_manager.h"

namespace nebx {

class CommandWrapper;
struct TextureRecord;

// What the hub found out about an adapter.
struct DeviceProfile {
    TsUtils::CharString name;
    uint32_t shaderUnitCount = 128;
    uint64_t dedicatedVideoMemory = 0;
};

class Device {
public:
    Device(const softgpu::Ref<softgpu::Device>& device, uint32_t nodeMask,
           const softgpu::Ref<softgpu::Adapter>& adapter, CommandWrapper* directWrapper,
           CommandWrapper* copyWrapper, const DeviceProfile& profile);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Fills target with a new GPU buffer holding count elements of elementSize bytes,
    // copied on the direct wrapper through a staging buffer.
    void uploadBuffer(GpuBuffer& target, const void* data, uint32_t count, uint32_t elementSize,
                      const char* name = nullptr);
    // Copies length bytes, already laid out with the 256-byte row pitch, into the texture.
    void uploadTexture2D(TextureRecord& texture, const void* data, uint64_t length);

    // ---- Descriptors: each writes one view at handle and advances handle by increment.
    using Handle = softgpu::CpuDescriptorHandle;
    using ResourcePtr = softgpu::Ref<softgpu::Resource>;
    using DevicePtr = softgpu::Ref<softgpu::Device>;
    static void createTypedBufferSRV(const DevicePtr& device, Handle& handle, uint32_t increment,
                                     const ResourcePtr& resource, uint32_t count, softgpu::Format format,
                                     uint32_t firstElement);
    static void createBufferSRV(const DevicePtr& device, Handle& handle, uint32_t increment,
                                const ResourcePtr& resource, uint32_t count, uint32_t stride,
                                uint32_t firstElement);
    static void createTexture2DSRV(const DevicePtr& device, Handle& handle, uint32_t increment,
                                   const ResourcePtr& resource);
    static void createTexture3DSRV(const DevicePtr& device, Handle& handle, uint32_t increment,
                                   const ResourcePtr& resource);
    static void createBufferUAV(const DevicePtr& device, Handle& handle, uint32_t increment,
                                const ResourcePtr& resource, uint32_t count, softgpu::Format format);
    static void createStructuredBufferUAV(const DevicePtr& device, Handle& handle, uint32_t increment,
                                          const ResourcePtr& resource, uint32_t count, uint32_t stride);
    static void createD3DBufferUAV(const DevicePtr& device, Handle& handle, uint32_t increment,
                                   const D3DBuffer& buffer);
    static void createTextureUAV(const DevicePtr& device, Handle& handle, uint32_t increment,
                                 const ResourcePtr& resource, uint32_t mipSlice);
    static void createConstantBufferView(const DevicePtr& device, Handle& handle, uint32_t increment,
                                         uint64_t gpuAddress, uint32_t size);
    static void createResourceCBV(const DevicePtr& device, Handle& handle, uint32_t increment,
                                  const ResourcePtr& resource, uint32_t size);

    // Request key to ray count of the shadow-ray buffers.
    TsUtils::IntHashMap<uint32_t> shadowRayRequests{10, 0.8f, 0.25f};
    softgpu::Ref<softgpu::Device> device;
    uint32_t nodeMask;
    uint32_t nodeIndex;
    uint32_t allNodesMask;
    softgpu::Ref<softgpu::Adapter> adapter;
    CommandWrapper* directWrapper;
    CommandWrapper* copyWrapper;
    MemoryManager uploadMemory;
    MemoryManager writeBackMemory;
    MemoryManager readbackMemory;
    MemoryManager defaultMemory;
    uint32_t rayCapacity;
    TsUtils::CharString name;
    uint32_t shaderUnitCount;
    uint64_t dedicatedVideoMemory;

    // ---- Constant tables and ray buffers (device_tables.cpp)
    // Uploads the noise, neighbour, subdivision and prime tables and creates the ray
    // buffers sized by rayCapacity.
    void uploadConstantTables(const TsUtils::Table<uint32_t>& perlinNoise,
                              const TsUtils::Table<int32_t>& primes,
                              const TsUtils::Table<int32_t>& primePermutations);
    // Sets (count >= 0) or withdraws (count < 0) a shadow-ray request and resizes the
    // shadow-ray buffers to the largest request; false when they could not be created.
    bool setShadowRayRequest(uint32_t key, int32_t count, uint32_t deviceIndex);

    GpuBuffer primeTable;
    GpuBuffer primePermutations;
    GpuBuffer perlinNoiseData;
    GpuBuffer closestNeighboursCubes;
    GpuBuffer berconNoiseData;
    GpuBuffer localSubdivIndices;
    D3DBuffer rayWordsBuffer;
    D3DBuffer raySlotBuffer;
    D3DBuffer deviceRecordBuffer;
    D3DBuffer shadowRayBuffer;
    D3DBuffer shadowRayInfoBuffer;
    uint32_t shadowRayPitch = 0;
};

// Drops a buffer; work recorded on the device's direct list that still reads it keeps it
// until that work has run. Null buffers and devices without a direct list are fine.
void releaseBuffer(ResourceRef& buffer, Device* device);

}  // namespace nebx
