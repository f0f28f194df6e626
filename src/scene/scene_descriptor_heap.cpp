// The scene heap of every device: the fixed region, one slot per texture-manager slot and
// the geometry descriptors; rebuilt when the texture set changed, the fixed region
// rewritten when shading graphs or materials were added. And the sampler heap beside it.
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/scene/material_services.h"
#include "src/scene/scene.h"
#include "src/scene/scene_root_signatures.h"
#include "src/scene/scene_shader_resources.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

namespace {

// Holds the texture manager's lock for a scope.
class TextureLock {
public:
    explicit TextureLock(SceneResourceServices* s) : m_s(s) {
        if (m_s) m_s->lockTextures();
    }
    ~TextureLock() {
        if (m_s) m_s->unlockTextures();
    }
    TextureLock(const TextureLock&) = delete;
    TextureLock& operator=(const TextureLock&) = delete;

private:
    SceneResourceServices* m_s;
};

void writeTextureView(const softgpu::Ref<softgpu::Device>& device, softgpu::CpuDescriptorHandle handle,
                      const SceneTextureView* texture) {
    softgpu::ShaderResourceViewDesc d;
    d.format = texture ? texture->format : softgpu::Format::R8G8B8A8Unorm;
    d.viewDimension = texture && texture->dimension >= 2 ? softgpu::SrvDimension::Texture3D
                                                         : softgpu::SrvDimension::Texture2D;
    d.shader4ComponentMapping = softgpu::kDefaultShader4ComponentMapping;
    d.texture.mostDetailedMip = 0;
    d.texture.mipLevels = 0xFFFFFFFFu;
    device->createShaderResourceView(texture ? texture->resource.get() : nullptr, &d, handle);
}

}  // namespace

bool SceneShaderResources::createSamplerHeaps() {
    for (int32_t i = 0; i < m_scene.devices().count(); ++i)
        if (!m_scene.devices()[i] || !m_scene.devices()[i]->device) {
            logError("ERROR: Device %d is missing; the scene's sampler heaps are not created.", int(i));
            m_scene.markBroken();
            return false;
        }
    for (int32_t i = 0; i < m_scene.devices().count(); ++i) {
        Device* device = m_scene.devices()[i];
        SceneDeviceResources& res = m_scene.deviceData()[i].gpu;
        softgpu::DescriptorHeapDesc desc;
        desc.type = softgpu::DescriptorHeapType::Sampler;
        desc.numDescriptors = kSceneSamplerCount;
        desc.flags = softgpu::DescriptorHeapFlags::ShaderVisible;
        desc.nodeMask = device->nodeMask;
        softgpu::Ref<softgpu::DescriptorHeap> heap;
        softgpu::Result hr = device->device->createDescriptorHeap(desc, heap);
        if (softgpu::failed(hr) || !heap) {
            // Without a heap the device cannot sample: the scene cannot render.
            reportD3DError(softgpu::failed(hr) ? hr : softgpu::kErrorPointer, "nebx::createDescriptorHeap",
                           17);
            m_scene.markBroken();
            return false;
        }
        heap->setName(L"Sampler Heap");
        res.samplerHeap = heap;
        uint32_t increment =
            device->device->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::Sampler);
        softgpu::CpuDescriptorHandle handle = heap->getCpuDescriptorHandleForHeapStart();
        for (uint32_t s = 0; s < kSceneSamplerCount; ++s) {
            softgpu::SamplerDesc sampler = sceneSamplerDesc(s);
            device->device->createSampler(&sampler, handle);
            handle.ptr += increment;
        }
    }
    return true;
}

bool SceneShaderResources::createAndFillDescriptorHeap() {
    SceneResourceServices* services = m_state.services;
    ++m_state.heapBuilds;
    for (int32_t i = 0; i < m_scene.devices().count(); ++i)
        if (!m_scene.devices()[i] || !m_scene.devices()[i]->device) {
            // Checked before anything is waited for or replaced: no device is left half built.
            logError("ERROR: Device %d is missing; the scene heaps are not created.", int(i));
            m_scene.markBroken();
            return false;
        }
    // The change count and the highest texture slot in one locked section, the count first:
    // a texture added after this moves the count again, so the next frame rebuilds and gives it its slot.
    uint64_t changeCount = 0;
    int32_t highest = -1;
    {
        TextureLock lock(services);
        if (services) {
            changeCount = services->textureChangeCount();
            highest = services->highestTextureSlot();
        }
    }
    const uint32_t F = sceneFixedDescriptorCount;
    const uint32_t T = highest >= 0 ? uint32_t(highest) + 1 : 0;
    // Geometry descriptors for every BLAS geometry, and more for mesh lights.
    uint64_t G = 0, L = 0;
    if (m_scene.tlas())
        for (auto e : m_scene.tlas()->groups) {
            BLASGroup* group = e.value;
            if (!group || !group->blas) continue;
            uint32_t count = group->blas->geometryCount();
            G += count;
            if (m_scene.tlas()->lightBlases.find(group->blas) != m_scene.tlas()->lightBlases.capacity())
                L += count;
        }
    const uint64_t heapSize =
        F + T + uint64_t(geometryDescriptorCount) * G + uint64_t(meshLightDescriptorCount) * L;
    // Texture infos first; a failure leaves the scene broken.
    if (services && !services->updateTextureInfos()) m_scene.markBroken();
    // The texture changes this heap holds.
    m_heapCounts[0] = changeCount;
    // No device may still read the old heap.
    m_scene.submitAndWaitAll();
    // A new heap per device: fixed slots, then the textures; also the timestamp queries.
    for (int32_t i = 0; i < m_scene.devices().count(); ++i) {
        Device& device = *m_scene.devices()[i];
        SceneDeviceData& dd = m_scene.deviceData()[i];
        softgpu::DescriptorHeapDesc desc;
        desc.type = softgpu::DescriptorHeapType::CbvSrvUav;
        desc.numDescriptors = heapSize > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(heapSize);
        desc.flags = softgpu::DescriptorHeapFlags::ShaderVisible;
        desc.nodeMask = device.nodeMask;
        softgpu::Ref<softgpu::DescriptorHeap> heap;
        softgpu::Result hr = device.device->createDescriptorHeap(desc, heap);
        if (softgpu::failed(hr) || !heap) {
            // Reported once; the scene cannot render without its heap.
            reportD3DError(softgpu::failed(hr) ? hr : softgpu::kErrorPointer, "nebx::createDescriptorHeap",
                           __LINE__);
            dd.descriptorHeap = nullptr;
            m_scene.markBroken();
            return false;
        }
        heap->setName(L"Scene and Geometry Descriptor Heap");
        dd.descriptorHeap = heap;
        const uint32_t increment =
            device.device->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::CbvSrvUav);
        softgpu::CpuDescriptorHandle handle = heap->getCpuDescriptorHandleForHeapStart();
        handle.ptr += size_t(F) * increment;
        {
            TextureLock lock(services);
            for (uint32_t k = 0; k < T; ++k, handle.ptr += increment) {
                SceneTextureView texture;
                bool known = services && services->getTexture(int32_t(k), i, texture);
                if (known && (texture.flags & kTextureResident) && texture.resource) {
                    writeTextureView(device.device, handle, &texture);
                    if (texture.counter > 0) services->markTexturePublished(int32_t(k));
                } else {
                    // A slot without a texture reads zero, never an older heap's view.
                    writeTextureView(device.device, handle, nullptr);
                }
            }
        }
        dd.gpu.timestampReadback =
            createBuffer(device, 32, softgpu::ResourceFlags::None, softgpu::ResourceStates::CopyDest,
                         heapOf(device, softgpu::HeapType::Readback));
        softgpu::QueryHeapDesc query;
        query.type = softgpu::QueryHeapType::Timestamp;
        query.count = 4;
        query.nodeMask = device.nodeMask;
        dd.gpu.timestampQueries = nullptr;
        hr = device.device->createQueryHeap(query, dd.gpu.timestampQueries);
        if (softgpu::failed(hr)) {
            reportD3DError(hr, "nebx::Scene::createAndFillDescriptorHeap", __LINE__);
            dd.gpu.timestampQueries = nullptr;
        }
    }
    // The min-mip buffers follow the texture capacity.
    const uint32_t capacity = services ? services->textureCapacity() : 0;
    if (capacity != m_state.minMipCapacity) {
        m_state.minMipCapacity = capacity;
        for (int32_t i = 0; i < m_scene.devices().count(); ++i) {
            Device& device = *m_scene.devices()[i];
            SceneDeviceResources& r = m_scene.deviceData()[i].gpu;
            r.minMipReadback.reset();
            r.minMipGpu.reset();
            r.minMipReset.reset();
            // A new buffer holds nothing the look-ups wrote: it waits for the next clear.
            r.minMipCleared = r.minMipCopied = false;
            if (capacity == 0) continue;
            device.readbackMemory.newBufferResource(
                r.minMipReadback, MemoryTier::Forever, uint64_t(capacity) * 4, nullptr,
                softgpu::ResourceFlags::None, softgpu::ResourceStates::CopyDest);
            setResourceName(asD3D12Object(r.minMipReadback), "TextureManager::MinMip::ReadBack", "");
            device.defaultMemory.newBufferResource(r.minMipGpu, MemoryTier::Forever, uint64_t(capacity) * 4,
                                                   nullptr, softgpu::ResourceFlags::AllowUnorderedAccess,
                                                   softgpu::ResourceStates::UnorderedAccess);
            setResourceName(asD3D12Object(r.minMipGpu), "TextureManager::MinMip::GPU", "");
            if (!r.minMipGpu) m_scene.markBroken();
            device.uploadMemory.newBufferResource(r.minMipReset, MemoryTier::Forever, uint64_t(capacity) * 4,
                                                  nullptr, softgpu::ResourceFlags::None,
                                                  softgpu::ResourceStates::GenericRead);
            if (r.minMipReset) {
                TsUtils::Table<int32_t> notNeeded{-1};
                notNeeded.setCount(int32_t(capacity));
                for (int32_t& v : notNeeded) v = kTextureMipNotNeeded;
                fillBuffer(r.minMipReset.getD3D12Resource(), notNeeded.items(), uint64_t(capacity) * 4);
            }
        }
    }
    // Samplers and the fixed descriptors.
    if (!createSamplerHeaps()) return false;
    writeFixedDescriptors();
    // Stop if any of it broke the scene.
    if (m_scene.brokenState() != 0) return false;
    // The geometry descriptors after the textures.
    m_state.geometryDescriptorBase = F + T;
    for (int32_t i = 0; i < m_scene.devices().count(); ++i) {
        if (m_state.fillGeometryDescriptors)
            m_state.fillGeometryDescriptors(m_scene, i, m_scene.deviceData()[i].descriptorHeap.get(), F + T);
        else if (m_scene.tlas())
            m_scene.tlas()->fillDescriptors(i, m_scene.deviceData()[i].descriptorHeap.get(), F + T);
    }
    return true;
}

void SceneShaderResources::clearTextureFeedback(int32_t device) {
    if (device < 0 || device >= m_scene.devices().count() || device >= m_scene.deviceData().count()) return;
    SceneDeviceResources& r = m_scene.deviceData()[device].gpu;
    CommandWrapper* w = m_scene.devices()[device] ? m_scene.devices()[device]->directWrapper : nullptr;
    if (!w || !w->list || !r.minMipGpu || !r.minMipReset) return;
    const softgpu::Ref<softgpu::Resource> gpu = r.minMipGpu.getD3D12Resource();
    w->transition(gpu, softgpu::ResourceStates::UnorderedAccess, softgpu::ResourceStates::CopyDest);
    w->list->copyBufferRegion(gpu.get(), 0, r.minMipReset.resource(), 0,
                              uint64_t(m_state.minMipCapacity) * 4);
    w->transition(gpu, softgpu::ResourceStates::CopyDest, softgpu::ResourceStates::UnorderedAccess);
    w->keepAlive(r.minMipGpu, 0);
    w->keepAlive(r.minMipReset, 0);
    r.minMipCleared = true;
    r.minMipCopied = false;
}

void SceneShaderResources::copyTextureFeedback(int32_t device) {
    if (device < 0 || device >= m_scene.devices().count() || device >= m_scene.deviceData().count()) return;
    SceneDeviceResources& r = m_scene.deviceData()[device].gpu;
    CommandWrapper* w = m_scene.devices()[device] ? m_scene.devices()[device]->directWrapper : nullptr;
    // Values of a buffer never cleared are no look-ups' (a new buffer reads 0: all wanted).
    if (!w || !w->list || !r.minMipGpu || !r.minMipReadback || !r.minMipCleared) return;
    const softgpu::Ref<softgpu::Resource> gpu = r.minMipGpu.getD3D12Resource();
    w->uavBarrier(gpu);
    w->transition(gpu, softgpu::ResourceStates::UnorderedAccess, softgpu::ResourceStates::CopySource);
    w->list->copyBufferRegion(r.minMipReadback.resource(), 0, gpu.get(), 0,
                              uint64_t(m_state.minMipCapacity) * 4);
    w->transition(gpu, softgpu::ResourceStates::CopySource, softgpu::ResourceStates::UnorderedAccess);
    w->keepAlive(r.minMipGpu, 0);
    w->keepAlive(r.minMipReadback, 0);
    w->execute();
    r.minMipCopied = true;
}

bool SceneShaderResources::handTextureFeedback() {
    SceneTextureService* textures = m_scene.hub() ? m_scene.hub()->textures : nullptr;
    if (!textures) return false;
    // Handed together: each device renders its share of the image and reads other textures,
    // so one device's table alone is no change of what the scene wants.
    TsUtils::Table<ResourceRef> readbacks{-1};
    for (int32_t i = 0; i < m_scene.deviceData().count(); ++i) {
        SceneDeviceResources& r = m_scene.deviceData()[i].gpu;
        if (!r.minMipCopied || !r.minMipReadback) continue;
        r.minMipCopied = false;
        readbacks.add(r.minMipReadback);
    }
    if (readbacks.count() == 0) return false;
    textures->setMinMipFeedback(uint32_t(m_scene.sceneId()), m_scene.textureFeedbackView(), readbacks.items(),
                                readbacks.count(), int32_t(m_state.minMipCapacity));
    return true;
}

bool SceneShaderResources::isDescriptorHeapStale() {
    SceneResourceServices* s = m_state.services;
    if (!s) return false;
    return s->textureChangeCount() != m_heapCounts[0] || s->shadingGraphCount() > m_heapCounts[1] ||
           s->materialChangeCount() > m_heapCounts[2];
}

void SceneShaderResources::updateDescriptorHeap() {
    // A broken scene is freed by the core at the next frame; rebuilding would only report again.
    if (m_scene.brokenState() != 0) return;
    if (m_scene.devices().count() == 0 || !m_scene.deviceData()[0].descriptorHeap) return;
    SceneResourceServices* s = m_state.services;
    if (!s) return;
    if (s->textureChangeCount() != m_heapCounts[0]) {
        if (createAndFillDescriptorHeap() && m_state.mapShaderTables) m_state.mapShaderTables(m_scene);
    } else if (s->shadingGraphCount() > m_heapCounts[1] || s->materialChangeCount() > m_heapCounts[2]) {
        writeFixedDescriptors();
    }
}

}  // namespace nebx
