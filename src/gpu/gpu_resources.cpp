#include "src/gpu/gpu_resources.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "sdkutils/log/log.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"

namespace nebx {

using softgpu::Ref;

namespace {
// The budget check of default-heap creations: false (and a log line) when the device's
// local budget cannot take `needed` more bytes.
bool fitsBudget(Device& device, const softgpu::HeapProperties& heap, uint64_t needed) {
    if (heap.type != softgpu::HeapType::Default || !device.defaultMemory.checkBudget) return true;
    softgpu::VideoMemoryInfo info;
    if (device.adapter &&
        softgpu::succeeded(device.adapter->queryVideoMemoryInfo(device.nodeIndex,
                                                                softgpu::MemorySegmentGroup::Local, info)) &&
        info.budget >= info.currentUsage + needed)
        return true;
    logError("ERROR: Failed to allocate buffer of size %lld", static_cast<long long>(needed));
    return false;
}

Ref<softgpu::Resource> createCommitted(Device& device, const softgpu::HeapProperties& heap,
                                       const softgpu::ResourceDesc& desc, softgpu::ResourceStates state,
                                       const char* where, int line) {
    Ref<softgpu::Resource> resource;
    softgpu::Result hr =
        device.device->createCommittedResource(heap, softgpu::HeapFlags::None, desc, state, resource);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, where, line);
        return nullptr;
    }
    return resource;
}
}  // namespace

softgpu::HeapProperties heapOf(const Device& device, softgpu::HeapType type) {
    softgpu::HeapProperties heap;
    heap.type = type;
    heap.creationNodeMask = device.nodeMask;
    heap.visibleNodeMask = device.nodeMask;
    return heap;
}

Ref<softgpu::Resource> createBuffer(Device& device, uint64_t size, softgpu::ResourceFlags flags,
                                    softgpu::ResourceStates state, const softgpu::HeapProperties& heap) {
    if (size == 0) return nullptr;
    if (!fitsBudget(device, heap, size)) return nullptr;
    return createCommitted(device, heap, softgpu::ResourceDesc::buffer(size, flags), state,
                           "nebx::createBuffer", __LINE__);
}

Ref<softgpu::Resource> createTexture2D(Device& device, uint32_t width, uint32_t height, uint32_t format,
                                       softgpu::ResourceFlags flags, softgpu::ResourceStates state,
                                       const softgpu::HeapProperties& heap, uint32_t mipLevels) {
    uint64_t needed = uint64_t(width) * height * getFormatSize(format);
    if (!fitsBudget(device, heap, needed)) return nullptr;
    softgpu::ResourceDesc desc = softgpu::ResourceDesc::texture2D(
        static_cast<softgpu::Format>(format), width, height, 1, static_cast<uint16_t>(mipLevels), flags);
    desc.layout = softgpu::TextureLayout::Unknown;
    return createCommitted(device, heap, desc, state, "nebx::createTexture2D", __LINE__);
}

Ref<softgpu::Resource> createTexture3D(Device& device, uint32_t width, uint32_t height, uint32_t depth,
                                       uint32_t format, const softgpu::HeapProperties& heap,
                                       uint32_t mipLevels) {
    uint64_t needed = uint64_t(width) * height * depth * getFormatSize(format);
    if (!fitsBudget(device, heap, needed)) return nullptr;
    softgpu::ResourceDesc desc =
        softgpu::ResourceDesc::texture3D(static_cast<softgpu::Format>(format), width, height,
                                         static_cast<uint16_t>(depth), static_cast<uint16_t>(mipLevels));
    return createCommitted(device, heap, desc, softgpu::ResourceStates::CopyDest, "nebx::createTexture3D",
                           __LINE__);
}

void fillBuffer(const Ref<softgpu::Resource>& buffer, const void* source, uint64_t length) {
    fillBufferAt(buffer, 0, source, length);
}

void fillBufferAt(const Ref<softgpu::Resource>& buffer, uint64_t offset, const void* source,
                  uint64_t length) {
    void* data = nullptr;
    softgpu::Range nothingRead{0, 0};
    softgpu::Result hr = buffer ? buffer->map(0, &nothingRead, &data) : softgpu::kErrorPointer;
    // A length past the buffer is refused like a failed map, never written.
    if (softgpu::succeeded(hr) && (offset > buffer->dataSize() || length > buffer->dataSize() - offset)) {
        buffer->unmap(0, &nothingRead);
        hr = softgpu::kErrorInvalidArg;
    }
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "nebx::fillBuffer", __LINE__);
        return;
    }
    std::memcpy(static_cast<uint8_t*>(data) + offset, source, length);
    buffer->unmap(0, nullptr);
}

void readBuffer(void* destination, const Ref<softgpu::Resource>& buffer, uint64_t length) {
    void* data = nullptr;
    softgpu::Result hr = buffer ? buffer->map(0, nullptr, &data) : softgpu::kErrorPointer;
    softgpu::Range nothingWritten{0, 0};
    if (softgpu::succeeded(hr) && length > buffer->dataSize()) {
        buffer->unmap(0, &nothingWritten);
        hr = softgpu::kErrorInvalidArg;
    }
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "nebx::readBuffer", __LINE__);
        return;
    }
    std::memcpy(destination, data, length);
    buffer->unmap(0, &nothingWritten);
}

Ref<softgpu::Object> asD3D12Object(const ResourceRef& ref) {
    Ref<softgpu::Object> object;
    softgpu::queryInterface(ref.resource(), object);
    return object;
}

Ref<softgpu::Device> asD3D12Device5(const Ref<softgpu::Device>& device) {
    Ref<softgpu::Device> out;
    softgpu::queryInterface(device.get(), out);
    return out;
}

void setResourceName(const Ref<softgpu::Object>& object, const TsUtils::CharString& name,
                     const char* suffix) {
    if (!object) return;
    std::string text(name.c_str());
    if (suffix) text += suffix;
    std::vector<wchar_t> wide(text.size() + 1);
    size_t n = std::mbstowcs(wide.data(), text.c_str(), wide.size());
    if (n == static_cast<size_t>(-1)) {
        // Not valid in the current locale: widen byte by byte.
        for (size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<unsigned char>(text[i]);
        wide[text.size()] = L'\0';
    }
    object->setName(wide.data());
}

MemoryUsage getResourceAllocationInfo(const Ref<softgpu::Device>& device,
                                      const Ref<softgpu::Resource>& resource) {
    MemoryUsage usage;
    if (!resource || !device) return usage;
    softgpu::ResourceDesc desc = resource->getDesc();
    softgpu::ResourceAllocationInfo info = device->getResourceAllocationInfo(0, 1, &desc);
    softgpu::HeapProperties heap;
    resource->getHeapProperties(&heap, nullptr);
    bool system =
        heap.type == softgpu::HeapType::Upload || heap.type == softgpu::HeapType::Readback ||
        (heap.type == softgpu::HeapType::Custom && heap.memoryPoolPreference == softgpu::MemoryPool::L0);
    int64_t data = 0;
    switch (desc.dimension) {
        case softgpu::ResourceDimension::Buffer:
            data = static_cast<int64_t>(desc.width);
            break;
        case softgpu::ResourceDimension::Texture2D:
            data = int64_t(getFormatSize(static_cast<uint32_t>(desc.format))) * int64_t(desc.width) *
                   desc.height;
            break;
        case softgpu::ResourceDimension::Texture3D:
            data = int64_t(getFormatSize(static_cast<uint32_t>(desc.format))) * int64_t(desc.width) *
                   desc.height * desc.depthOrArraySize;
            break;
        default:
            break;
    }
    int64_t allocation = static_cast<int64_t>(info.sizeInBytes);
    if (system) {
        usage.shared = allocation;
        usage.sharedAlloced = data;
    } else {
        usage.dedicated = allocation;
        usage.dedicatedAlloced = data;
    }
    return usage;
}

uint32_t getFormatSize(uint32_t format) {
    switch (format) {
        case 2:
            return 16;
        case 6:
            return 12;
        case 11:
        case 16:
            return 8;
        case 28:
        case 29:
        case 35:
        case 41:
        case 87:
        case 91:
            return 4;
        case 49:
        case 56:
            return 2;
        case 61:
            return 1;
        default:
            return 0;
    }
}

}  // namespace nebx
