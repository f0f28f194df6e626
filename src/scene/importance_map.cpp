// Scene::createImportanceMap: the importance map of a texture, built on device 0 by the
// stages of rayGenCreateImportanceMap (Data/importance_map_kernel.cpp) in the texture and a
// temporary twin, then copied to every other device: nodes of device 0's adapter copy it
// directly, other adapters through a shared cross-adapter heap.
#include "src/scene/importance_map.h"

#include <vector>

#include "Data/environment_importance_map.h"
#include "Data/hlsl_shared_base.h"
#include "platform/softgpu/adapter.h"
#include "platform/softgpu/command_list.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/heap.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/scene/ray_dispatch.h"
#include "src/scene/scene.h"
#include "src/scene/scene_device_passes.h"
#include "src/scene/scoped_timer.h"

namespace nebx {

namespace {

using Buffer = softgpu::Ref<softgpu::Resource>;
using softgpu::ResourceStates;
constexpr const char* kImportanceMapWhere = "nebx::Scene::createImportanceMap";

// A copy between resources already in the copy states (the wrapper's copyResource expects
// its destination readable).
void copyInPlace(CommandWrapper& w, const Buffer& dst, const Buffer& src) {
    w.list->copyResource(dst.get(), src.get());
    w.keepAliveObject(dst, 0);
    w.keepAliveObject(src, 0);
}

void executeImportanceAndWait(Device& device) {
    device.directWrapper->execute();
    device.directWrapper->waitIdle();
}

// The build's stages on device 0; the slot that holds the map at the end.
uint32_t runStages(Scene& scene, SceneControlBlock& block, uint32_t width, uint32_t height, uint32_t mode,
                   float* averageIntensity) {
    Device& device = *scene.devices()[0];
    HLSLCreateImportanceMapControlData& c = block.fields.createImpMap;
    const auto dispatch = [&](uint32_t w, uint32_t h) {
        scene.rayDispatch().uploadControlData(block, false);
        RayDispatchRequest request;
        request.width = w;
        request.height = h;
        request.devices.add(0);
        scene.rayDispatch().dispatchRays(request, int32_t(kRayGenCreateImportanceMap), false, nullptr);
        executeImportanceAndWait(device);
    };
    // 0: the cells' weights.
    c.stage = 0;
    c.currPass = mode;
    c.srcTexIdx = 0;
    c.dstTexIdx = 0;
    c.isLastPass = 0;
    dispatch(width, height);
    // 1: the rows' prefix sums, ping-pong.
    uint32_t s = 0;
    c.stage = 1;
    c.currPass = 0;
    for (uint32_t j = 1; j < width; ++c.currPass) {
        j *= 2;
        c.srcTexIdx = s;
        c.dstTexIdx = 1 - s;
        c.isLastPass = j >= width ? 1 : 0;
        dispatch(width, height);
        s = 1 - s;
    }
    // 2 to 5 in place.
    c.srcTexIdx = c.dstTexIdx = s;
    c.stage = 2;
    c.currPass = 0;
    c.isLastPass = 0;
    dispatch(width, height);
    c.stage = 3;
    c.currPass = 0;
    for (uint32_t j = 1; j < height; ++c.currPass) {
        j *= 2;
        c.isLastPass = j >= height ? 1 : 0;
        dispatch(1, height);
    }
    c.stage = 4;
    c.currPass = 0;
    c.isLastPass = 0;
    const SceneDeviceResources& r = scene.deviceData()[0].gpu;
    const bool info = averageIntensity && r.impMapInfo && r.impMapInfoReadback;
    if (info) {
        CommandWrapper& w = *device.directWrapper;
        w.transition(r.impMapInfo, ResourceStates::UnorderedAccess, ResourceStates::CopySource);
        w.list->copyBufferRegion(r.impMapInfoReadback.get(), 0, r.impMapInfo.get(), 0, 4);
        w.transition(r.impMapInfo, ResourceStates::CopySource, ResourceStates::UnorderedAccess);
    }
    dispatch(1, height);
    if (info) readBuffer(averageIntensity, r.impMapInfoReadback, 4);
    c.stage = 5;
    dispatch(kernels::kImportanceMapExtraColumns, height + 1);
    return s;
}

// Every device but 0 gets the map; false when the shared heap does not fit device 0.
bool distribute(Scene& scene, const TsUtils::Table<ResourceRef>& targets, uint32_t width, uint32_t height) {
    const TsUtils::Table<Device*>& devices = scene.devices();
    Device& first = *devices[0];
    const Buffer target = targets[0].getD3D12Resource();
    const int32_t n = devices.count();
    const uint32_t nodes = first.device->getNodeCount();
    const bool nodesOnly = uint32_t(n) == nodes || uint32_t(n) + 1 == nodes;
    std::vector<Buffer> placed(static_cast<size_t>(n));
    std::vector<softgpu::Ref<softgpu::Heap>> heaps(static_cast<size_t>(n));
    const auto sameAdapterHigherNode = [&](int32_t d) {
        return devices[d]->device->getAdapterLuid() == first.device->getAdapterLuid() &&
               devices[d]->nodeIndex > first.nodeIndex;
    };
    if (!nodesOnly) {
        softgpu::ResourceDesc desc = softgpu::ResourceDesc::texture2D(
            softgpu::Format::R32Float, width + kernels::kImportanceMapExtraColumns,
            height + kernels::kImportanceMapExtraRows, 1, 1, softgpu::ResourceFlags::AllowCrossAdapter);
        desc.layout = softgpu::TextureLayout::RowMajor;
        const softgpu::ResourceAllocationInfo size = first.device->getResourceAllocationInfo(0, 1, &desc);
        if (first.defaultMemory.checkBudget) {
            softgpu::VideoMemoryInfo memory;
            first.adapter->queryVideoMemoryInfo(first.nodeIndex, softgpu::MemorySegmentGroup::Local, memory);
            if (memory.budget < memory.currentUsage + size.sizeInBytes) {
                logError("ERROR: Not enough memory for shared EIM buffers (%lld available, %lld required)",
                         (long long)(int64_t(memory.budget) - int64_t(memory.currentUsage)),
                         (long long)size.sizeInBytes);
                executeImportanceAndWait(first);
                return false;
            }
        }
        softgpu::HeapDesc heapDesc;
        heapDesc.sizeInBytes = size.sizeInBytes;
        heapDesc.properties = heapOf(first, softgpu::HeapType::Default);
        heapDesc.properties.creationNodeMask = first.nodeMask;
        heapDesc.properties.visibleNodeMask = first.allNodesMask;
        heapDesc.flags = softgpu::HeapFlags::Shared | softgpu::HeapFlags::SharedCrossAdapter;
        softgpu::Result hr = first.device->createHeap(heapDesc, heaps[0]);
        softgpu::SharedHandle handle = nullptr;
        if (softgpu::succeeded(hr))
            hr = first.device->createSharedHandle(heaps[0].get(), nullptr, softgpu::kGenericAll,
                                                  L"Importance Map Shared Heap", &handle);
        if (softgpu::failed(hr)) reportD3DError(hr, kImportanceMapWhere, __LINE__);
        if (handle) {
            for (int32_t d = 1; d < n; ++d) {
                if (sameAdapterHigherNode(d)) continue;
                hr = devices[d]->device->openSharedHandle(handle, heaps[size_t(d)]);
                if (softgpu::failed(hr)) reportD3DError(hr, kImportanceMapWhere, __LINE__);
            }
            softgpu::closeSharedHandle(handle);
        }
        for (int32_t d = 0; d < n; ++d) {
            if (!heaps[size_t(d)]) continue;
            hr = devices[d]->device->createPlacedResource(
                heaps[size_t(d)].get(), 0, desc,
                d == 0 ? ResourceStates::CopyDest : ResourceStates::CopySource, placed[size_t(d)]);
            if (softgpu::failed(hr)) {
                reportD3DError(hr, kImportanceMapWhere, __LINE__);
                continue;
            }
            placed[size_t(d)]->setName(L"Shared Importance Map");
        }
        if (placed[0]) {
            CommandWrapper& w = *first.directWrapper;
            copyInPlace(w, placed[0], target);
            w.transition(placed[0], ResourceStates::CopyDest, ResourceStates::CopySource);
        }
        executeImportanceAndWait(first);
    }
    for (int32_t d = 1; d < n; ++d) {
        const Buffer own = targets[d].getD3D12Resource();
        const Buffer& from = sameAdapterHigherNode(d) ? target : placed[size_t(d)];
        if (!own || !from) continue;  // reported above
        CommandWrapper& w = *devices[d]->directWrapper;
        w.transition(own, ResourceStates::UnorderedAccess, ResourceStates::CopyDest);
        copyInPlace(w, own, from);
        w.transition(own, ResourceStates::CopyDest, ResourceStates::UnorderedAccess);
        executeImportanceAndWait(*devices[d]);
    }
    return true;
}

}  // namespace

int32_t SceneDevicePasses::createImportanceMap(ImportanceMapTextures& textures, int32_t sourceTexture, uint32_t width,
                                   uint32_t height, uint32_t mode, float* averageIntensity) {
    ScopedTimer timer("createImportanceMap");
    // The stages run in the scene's ray pipelines: none before they are mapped.
    if (m_scene.brokenState() != 0 || m_scene.devices().count() == 0 || m_scene.deviceData().count() < m_scene.devices().count() ||
        width == 0 || height == 0 || !m_scene.rayDispatch().shaderTable())
        return -1;
    const uint32_t mapWidth = width + kernels::kImportanceMapExtraColumns;
    const uint32_t mapHeight = height + kernels::kImportanceMapExtraRows;
    TsUtils::Table<ResourceRef> targets{-1};
    const int32_t index = textures.createMapTexture(mapWidth, mapHeight, targets);
    if (index < 0) return -1;
    if (targets.count() < m_scene.devices().count() || !targets[0].resource()) {
        textures.releaseMapTexture(index);
        return -1;
    }
    Device& first = *m_scene.devices()[0];
    const Buffer temporary =
        createTexture2D(first, mapWidth, mapHeight, uint32_t(softgpu::Format::R32Float),
                        softgpu::ResourceFlags::AllowUnorderedAccess, ResourceStates::UnorderedAccess,
                        heapOf(first, softgpu::HeapType::Default), 1);
    if (!temporary) {
        textures.releaseMapTexture(index);
        return -1;
    }
    // The source texture's view must be in the heap the stages read.
    if (m_scene.shaderResources().isDescriptorHeapStale()) {
        m_scene.waitIdleAll();
        m_scene.shaderResources().updateDescriptorHeap();
    }
    const Buffer target = targets[0].getD3D12Resource();
    SceneDeviceResources& r = m_scene.deviceData()[0].gpu;
    r.satTextures[0] = target;
    r.satTextures[1] = temporary;
    m_scene.shaderResources().writeFixedDescriptors();

    SceneControlBlock block;
    m_scene.rayDispatch().initControlData(block);
    block.fields.createImpMap.texID = uint32_t(sourceTexture);
    block.fields.createImpMap.resX = width;
    block.fields.createImpMap.resY = height;
    const uint32_t slot = runStages(m_scene, block, width, height, mode, averageIntensity);

    CommandWrapper& w = *first.directWrapper;
    w.uavBarrier(target);
    if (slot == 1) {
        w.uavBarrier(temporary);
        w.transition(target, ResourceStates::UnorderedAccess, ResourceStates::CopyDest);
        w.transition(temporary, ResourceStates::UnorderedAccess, ResourceStates::CopySource);
        copyInPlace(w, target, temporary);
        w.transition(target, ResourceStates::CopyDest, ResourceStates::CopySource);
    } else {
        w.transition(target, ResourceStates::UnorderedAccess, ResourceStates::CopySource);
    }
    bool shared = true;
    if (m_scene.devices().count() == 1) {
        w.transition(target, ResourceStates::CopySource, ResourceStates::GenericRead);
        executeImportanceAndWait(first);
    } else {
        shared = distribute(m_scene, targets, width, height);
    }

    // The build slots empty again and the main pass's control block back.
    r.satTextures[0].reset();
    r.satTextures[1].reset();
    m_scene.shaderResources().writeFixedDescriptors();
    m_scene.rayDispatch().restoreControlData(false);
    for (Device* d : m_scene.devices()) executeImportanceAndWait(*d);
    if (!shared) {
        textures.releaseMapTexture(index);
        return -1;
    }
    return index;
}

}  // namespace nebx
