#include "platform/softgpu/descriptor_heap.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/softgpu/device.h"
#include "platform/softgpu/format.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/validation.h"

namespace softgpu {

namespace {
std::mutex g_heapsMutex;
std::map<uintptr_t, DescriptorHeap*>& heapMap() {
    static std::map<uintptr_t, DescriptorHeap*> map;
    return map;
}

// The slot a view is written to; null (and a finding) when validation knows it is bad.
Descriptor* slotFor(CpuDescriptorHandle dest, DescriptorHeapType expected, const char* call) {
    if (!validationEnabled()) return reinterpret_cast<Descriptor*>(dest.ptr);
    DescriptorHeapType type;
    uint32_t index;
    if (!findDescriptorSlot(dest.ptr, false, &type, &index)) {
        reportValidationError("%s: CPU handle 0x%zx is not a slot of any descriptor heap", call, dest.ptr);
        return nullptr;
    }
    if (type != expected) {
        reportValidationError("%s: CPU handle 0x%zx is in a heap of type %u", call, dest.ptr,
                              static_cast<unsigned>(type));
        return nullptr;
    }
    return reinterpret_cast<Descriptor*>(dest.ptr);
}

void checkRange(const Resource* r, uint64_t offset, uint64_t size, const char* call) {
    if (validationEnabled() && r && (offset > r->dataSize() || size > r->dataSize() - offset))
        reportValidationError("%s: view [%llu, +%llu) runs past the end of '%s' (%llu bytes)", call,
                              static_cast<unsigned long long>(offset), static_cast<unsigned long long>(size),
                              r->name().c_str(), static_cast<unsigned long long>(r->dataSize()));
}

// Buffer views: the element size follows from the stride, raw access or the format.
uint32_t bufferElementSize(Format format, uint32_t stride, BufferViewFlags flags) {
    if (stride) return stride;
    if (flags == BufferViewFlags::Raw) return 4;
    return formatInfo(format).bytesPerBlock;
}

void describeBuffer(Descriptor& d, Resource* r, Format format, uint64_t first, uint32_t count,
                    uint32_t stride, BufferViewFlags flags, const char* call) {
    uint32_t element = bufferElementSize(format, stride, flags);
    d.flags = static_cast<uint16_t>(flags);
    d.format = stride ? Format::Unknown : format;
    d.elementStride = element;
    d.elementCount = count;
    if (!r) return;
    if (validationEnabled() && element == 0)
        reportValidationError("%s: buffer view of '%s' with neither stride nor format", call,
                              r->name().c_str());
    uint64_t offset = first * element;
    uint64_t size = uint64_t(count) * element;
    checkRange(r, offset, size, call);
    d.address = r->getGpuVirtualAddress() + offset;
    d.sizeInBytes = offset <= r->dataSize() ? std::min(size, r->dataSize() - offset) : 0;
}

void describeTexture(Descriptor& d, Resource* r, Format format, uint32_t firstMip, uint32_t mipCount,
                     uint32_t firstSlice, uint32_t sliceCount) {
    d.format = format;
    d.firstMip = firstMip;
    d.firstSlice = firstSlice;
    d.sliceCount = sliceCount;
    d.mipCount = mipCount;
    if (!r) return;
    const ResourceDesc& rd = r->getDesc();
    if (format == Format::Unknown) d.format = rd.format;
    uint32_t mips = mipLevelCount(rd);
    if (mipCount == 0xFFFFFFFFu) d.mipCount = firstMip < mips ? mips - firstMip : 0;
    if (sliceCount == 0xFFFFFFFFu)
        d.sliceCount = rd.depthOrArraySize > firstSlice ? rd.depthOrArraySize - firstSlice : 0;
    if (validationEnabled() && (firstMip + d.mipCount > mips || d.mipCount == 0))
        reportValidationError("texture view of '%s' names mips [%u, +%u) of %u", r->name().c_str(), firstMip,
                              d.mipCount, mips);
    d.address = reinterpret_cast<uint64_t>(r->hostData());
    d.sizeInBytes = r->dataSize();
}

bool isTextureDimension(ResourceDimension d) {
    return d != ResourceDimension::Buffer && d != ResourceDimension::Unknown;
}
}  // namespace

DescriptorHeap::DescriptorHeap(Device* device, const DescriptorHeapDesc& desc, Descriptor* descriptors)
    : m_device(device), m_desc(desc), m_descriptors(descriptors) {
    std::lock_guard<std::mutex> lock(g_heapsMutex);
    heapMap()[reinterpret_cast<uintptr_t>(m_descriptors)] = this;
}

DescriptorHeap::~DescriptorHeap() {
    {
        std::lock_guard<std::mutex> lock(g_heapsMutex);
        heapMap().erase(reinterpret_cast<uintptr_t>(m_descriptors));
    }
    std::free(m_descriptors);
}

GpuDescriptorHandle DescriptorHeap::getGpuDescriptorHandleForHeapStart() const {
    if (!any(m_desc.flags & DescriptorHeapFlags::ShaderVisible)) return {0};
    return {reinterpret_cast<uint64_t>(m_descriptors)};
}

bool findDescriptorSlot(uint64_t address, bool gpuHandle, DescriptorHeapType* type, uint32_t* index) {
    std::lock_guard<std::mutex> lock(g_heapsMutex);
    auto it = heapMap().upper_bound(static_cast<uintptr_t>(address));
    if (it == heapMap().begin()) return false;
    --it;
    const DescriptorHeap* heap = it->second;
    uint64_t offset = address - it->first;
    if (offset % kDescriptorIncrement != 0 || offset / kDescriptorIncrement >= heap->getDesc().numDescriptors)
        return false;
    if (gpuHandle && !any(heap->getDesc().flags & DescriptorHeapFlags::ShaderVisible)) return false;
    if (type) *type = heap->getDesc().type;
    if (index) *index = static_cast<uint32_t>(offset / kDescriptorIncrement);
    return true;
}

// ---- Device: descriptor heaps and views -------------------------------------------------

namespace {
std::atomic<Result> g_createDescriptorHeapResult[4] = {kOk, kOk, kOk, kOk};
}  // namespace

void setCreateDescriptorHeapResult(DescriptorHeapType type, Result result) {
    uint32_t t = static_cast<uint32_t>(type);
    if (t < 4) g_createDescriptorHeapResult[t].store(result);
}

Result Device::createDescriptorHeap(const DescriptorHeapDesc& desc, Ref<DescriptorHeap>& out) {
    out.reset();
    if (static_cast<uint32_t>(desc.type) < 4) {
        Result forced = g_createDescriptorHeapResult[static_cast<uint32_t>(desc.type)].load();
        if (failed(forced)) return forced;
    }
    if (desc.numDescriptors == 0 || desc.numDescriptors > (1u << 24) || static_cast<uint32_t>(desc.type) > 3)
        return kErrorInvalidArg;
    if (any(desc.flags & DescriptorHeapFlags::ShaderVisible) && desc.type != DescriptorHeapType::CbvSrvUav &&
        desc.type != DescriptorHeapType::Sampler)
        return kErrorInvalidArg;
    if (!isValidNodeMask(desc.nodeMask, true)) return kErrorInvalidArg;
    void* memory = std::calloc(desc.numDescriptors, sizeof(Descriptor));
    if (!memory) return kErrorOutOfMemory;
    out = Ref<DescriptorHeap>::adopt(new DescriptorHeap(this, desc, static_cast<Descriptor*>(memory)));
    return kOk;
}

uint32_t Device::getDescriptorHandleIncrementSize(DescriptorHeapType) const { return kDescriptorIncrement; }

void Device::createShaderResourceView(Resource* resource, const ShaderResourceViewDesc* desc,
                                      CpuDescriptorHandle dest) {
    Descriptor* slot = slotFor(dest, DescriptorHeapType::CbvSrvUav, "createShaderResourceView");
    if (!slot) return;
    Descriptor d{};
    d.kind = DescriptorKind::ShaderResource;
    d.componentMapping = desc ? desc->shader4ComponentMapping : kDefaultShader4ComponentMapping;
    SrvDimension dim = desc ? desc->viewDimension : SrvDimension::Unknown;
    if (!desc) {
        if (!resource || !isTextureDimension(resource->getDesc().dimension)) {
            if (validationEnabled())
                reportValidationError(
                    "createShaderResourceView without a description for a buffer or null resource");
            *slot = Descriptor{};
            return;
        }
        const ResourceDesc& rd = resource->getDesc();
        bool array = rd.depthOrArraySize > 1;
        dim = rd.dimension == ResourceDimension::Texture3D ? SrvDimension::Texture3D
              : rd.dimension == ResourceDimension::Texture1D
                  ? (array ? SrvDimension::Texture1DArray : SrvDimension::Texture1D)
                  : (array ? SrvDimension::Texture2DArray : SrvDimension::Texture2D);
    }
    d.dimension = static_cast<uint8_t>(dim);
    d.minLodClamp = desc ? desc->texture.resourceMinLodClamp : 0.0f;
    switch (dim) {
        case SrvDimension::Buffer:
            describeBuffer(d, resource, desc->format, desc->buffer.firstElement, desc->buffer.numElements,
                           desc->buffer.structureByteStride, desc->buffer.flags, "createShaderResourceView");
            break;
        case SrvDimension::RaytracingAccelerationStructure:
            d.address = desc->raytracingAcceleration.location;
            break;
        case SrvDimension::Unknown:
            if (validationEnabled())
                reportValidationError("createShaderResourceView without a view dimension");
            *slot = Descriptor{};
            return;
        default: {
            const TextureSrv t = desc ? desc->texture : TextureSrv{};
            bool array = dim == SrvDimension::Texture1DArray || dim == SrvDimension::Texture2DArray ||
                         dim == SrvDimension::TextureCubeArray;
            uint32_t slices = array ? t.arraySize : (dim == SrvDimension::TextureCube ? 6u : 1u);
            describeTexture(d, resource, desc ? desc->format : Format::Unknown, t.mostDetailedMip,
                            t.mipLevels, array ? t.firstArraySlice : 0, slices);
            if (!desc && resource)
                d.sliceCount = resource->getDesc().dimension == ResourceDimension::Texture3D
                                   ? 1
                                   : resource->getDesc().depthOrArraySize;
            break;
        }
    }
    d.resource = resource;
    *slot = d;
}

void Device::createUnorderedAccessView(Resource* resource, Resource*, const UnorderedAccessViewDesc* desc,
                                       CpuDescriptorHandle dest) {
    Descriptor* slot = slotFor(dest, DescriptorHeapType::CbvSrvUav, "createUnorderedAccessView");
    if (!slot) return;
    Descriptor d{};
    d.kind = DescriptorKind::UnorderedAccess;
    d.componentMapping = kDefaultShader4ComponentMapping;
    UavDimension dim = desc ? desc->viewDimension : UavDimension::Unknown;
    if (!desc) {
        if (!resource || !isTextureDimension(resource->getDesc().dimension)) {
            if (validationEnabled())
                reportValidationError(
                    "createUnorderedAccessView without a description for a buffer or null resource");
            *slot = Descriptor{};
            return;
        }
        const ResourceDesc& rd = resource->getDesc();
        dim = rd.dimension == ResourceDimension::Texture3D ? UavDimension::Texture3D
              : rd.depthOrArraySize > 1                    ? UavDimension::Texture2DArray
                                                           : UavDimension::Texture2D;
    }
    if (validationEnabled() && resource &&
        !any(resource->getDesc().flags & ResourceFlags::AllowUnorderedAccess))
        reportValidationError("unordered-access view of '%s', which does not allow unordered access",
                              resource->name().c_str());
    d.dimension = static_cast<uint8_t>(dim);
    switch (dim) {
        case UavDimension::Buffer:
            describeBuffer(d, resource, desc->format, desc->buffer.firstElement, desc->buffer.numElements,
                           desc->buffer.structureByteStride, desc->buffer.flags, "createUnorderedAccessView");
            break;
        case UavDimension::Unknown:
            if (validationEnabled())
                reportValidationError("createUnorderedAccessView without a view dimension");
            *slot = Descriptor{};
            return;
        default: {
            const TextureUav t = desc ? desc->texture : TextureUav{};
            bool layered = dim == UavDimension::Texture1DArray || dim == UavDimension::Texture2DArray ||
                           dim == UavDimension::Texture3D;
            describeTexture(d, resource, desc ? desc->format : Format::Unknown, t.mipSlice, 1,
                            layered ? t.firstArraySlice : 0, layered ? t.arraySize : 1);
            if (!resource && d.format == Format::Unknown) d.format = Format::R8G8B8A8Unorm;
            break;
        }
    }
    d.resource = resource;
    *slot = d;
}

void Device::createConstantBufferView(const ConstantBufferViewDesc* desc, CpuDescriptorHandle dest) {
    Descriptor* slot = slotFor(dest, DescriptorHeapType::CbvSrvUav, "createConstantBufferView");
    if (!slot) return;
    Descriptor d{};
    d.kind = DescriptorKind::ConstantBuffer;
    if (desc) {
        d.address = desc->bufferLocation;
        d.sizeInBytes = desc->bufferLocation ? desc->sizeInBytes : 0;
        d.elementCount = 1;
        d.elementStride = desc->sizeInBytes;
        if (validationEnabled()) {
            if (desc->sizeInBytes % kConstantBufferDataPlacementAlignment != 0 ||
                desc->bufferLocation % kConstantBufferDataPlacementAlignment != 0)
                reportValidationError("constant-buffer view at 0x%llx of %u bytes is not 256-byte aligned",
                                      static_cast<unsigned long long>(desc->bufferLocation),
                                      desc->sizeInBytes);
            Ref<Resource> r;
            uint64_t offset = 0;
            if (desc->bufferLocation && !resolveGpuVirtualAddress(desc->bufferLocation, r, offset))
                reportValidationError("constant-buffer view at 0x%llx outside every live buffer",
                                      static_cast<unsigned long long>(desc->bufferLocation));
            else if (r)
                checkRange(r.get(), offset, desc->sizeInBytes, "createConstantBufferView");
        }
        // The resource is found when needed; views hold no reference.
    }
    *slot = d;
}

void Device::createRenderTargetView(Resource* resource, const RenderTargetViewDesc* desc,
                                    CpuDescriptorHandle dest) {
    Descriptor* slot = slotFor(dest, DescriptorHeapType::Rtv, "createRenderTargetView");
    if (!slot) return;
    Descriptor d{};
    d.kind = DescriptorKind::RenderTarget;
    if (!desc && (!resource || !isTextureDimension(resource->getDesc().dimension))) {
        if (validationEnabled()) reportValidationError("createRenderTargetView without a description");
        *slot = Descriptor{};
        return;
    }
    if (validationEnabled() && resource && !any(resource->getDesc().flags & ResourceFlags::AllowRenderTarget))
        reportValidationError("render-target view of '%s', which does not allow render targets",
                              resource->name().c_str());
    RtvDimension dim = desc ? desc->viewDimension
                            : (resource->getDesc().depthOrArraySize > 1 ? RtvDimension::Texture2DArray
                                                                        : RtvDimension::Texture2D);
    d.dimension = static_cast<uint8_t>(dim);
    if (dim == RtvDimension::Buffer) {
        describeBuffer(d, resource, desc->format, desc->firstElement, desc->numElements, 0,
                       BufferViewFlags::None, "createRenderTargetView");
    } else {
        describeTexture(d, resource, desc ? desc->format : Format::Unknown, desc ? desc->mipSlice : 0, 1,
                        desc ? desc->firstArraySlice : 0, desc ? desc->arraySize : 1);
    }
    d.resource = resource;
    *slot = d;
}

void Device::createDepthStencilView(Resource* resource, const DepthStencilViewDesc* desc,
                                    CpuDescriptorHandle dest) {
    Descriptor* slot = slotFor(dest, DescriptorHeapType::Dsv, "createDepthStencilView");
    if (!slot) return;
    Descriptor d{};
    if (!resource || resource->getDesc().dimension != ResourceDimension::Texture2D) {
        if (validationEnabled()) reportValidationError("createDepthStencilView of no 2D texture");
        *slot = Descriptor{};
        return;
    }
    const Format format = desc && desc->format != Format::Unknown ? desc->format : resource->getDesc().format;
    if (format != Format::D16Unorm && format != Format::D32Float) {
        if (validationEnabled())
            reportValidationError("depth-stencil view of '%s' in format %u; D16_UNORM and D32_FLOAT are drawn",
                                  resource->name().c_str(), static_cast<unsigned>(format));
        *slot = Descriptor{};
        return;
    }
    if (validationEnabled() && !any(resource->getDesc().flags & ResourceFlags::AllowDepthStencil))
        reportValidationError("depth-stencil view of '%s', which does not allow depth", resource->name().c_str());
    d.kind = DescriptorKind::DepthStencil;
    d.dimension = static_cast<uint8_t>(desc ? desc->viewDimension : DsvDimension::Texture2D);
    describeTexture(d, resource, format, desc ? desc->mipSlice : 0, 1, desc ? desc->firstArraySlice : 0,
                    desc ? desc->arraySize : 1);
    d.resource = resource;
    *slot = d;
}

void Device::copyDescriptorsSimple(uint32_t count, CpuDescriptorHandle dest, CpuDescriptorHandle source,
                                   DescriptorHeapType type) {
    if (count == 0) return;
    if (validationEnabled()) {
        CpuDescriptorHandle lastDest{dest.ptr + size_t(count - 1) * kDescriptorIncrement};
        CpuDescriptorHandle lastSource{source.ptr + size_t(count - 1) * kDescriptorIncrement};
        if (!slotFor(dest, type, "copyDescriptorsSimple") ||
            !slotFor(lastDest, type, "copyDescriptorsSimple") ||
            !slotFor(source, type, "copyDescriptorsSimple") ||
            !slotFor(lastSource, type, "copyDescriptorsSimple"))
            return;
    }
    std::memmove(reinterpret_cast<void*>(dest.ptr), reinterpret_cast<const void*>(source.ptr),
                 size_t(count) * kDescriptorIncrement);
}

}  // namespace softgpu
