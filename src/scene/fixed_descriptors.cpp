// The fixed region of the scene heap (slots 42 to 142 after the frame outputs) and the
// per-frame cloud block of the options block.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Data/hlsl_shared_base.h"
#include "platform/nvidia/rtxdi_standin.h"
#include "sdkutils/log/log.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/scene/material_services.h"
#include "src/scene/moving_instances.h"
#include "src/scene/scene.h"
#include "src/scene/scene_constant_blocks.h"
#include "src/scene/scene_shader_resources.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

using softgpu::Format;
using softgpu::Ref;
using Buffer = Ref<softgpu::Resource>;

namespace {

constexpr uint32_t kInstanceDataBytes = sizeof(HLSLInstanceData);
constexpr uint32_t kSpareBufferStride = 1024;
bool g_cloudTexturesNamed = false;

const char* const kCloudTextureNames[7] = {
    "[Clouds] High Res Noise", "[Clouds] Curl",       "[Clouds] Weather",    "[Clouds] Cirrus",
    "[Clouds] Transmittance",  "[Clouds] Scattering", "[Clouds] Irradiance",
};
constexpr int32_t kCirrusTexture = 3;

// One writer per device: each call writes one view and moves to the next slot.
struct SlotWriter {
    const Device::DevicePtr& device;
    Device::Handle handle;
    uint32_t increment;

    void accelerationStructure(uint64_t location) {
        softgpu::ShaderResourceViewDesc d;
        d.viewDimension = softgpu::SrvDimension::RaytracingAccelerationStructure;
        d.raytracingAcceleration.location = location;
        device->createShaderResourceView(nullptr, &d, handle);
        handle.ptr += increment;
    }
    void structuredUav(const Buffer& b, uint64_t count, uint32_t stride) {
        Device::createStructuredBufferUAV(device, handle, increment, b, b ? uint32_t(count) : 0, stride);
    }
    void structuredSrv(const Buffer& b, uint64_t count, uint32_t stride) {
        Device::createBufferSRV(device, handle, increment, b, b ? uint32_t(count) : 0, stride, 0);
    }
    void typedUav(const Buffer& b, uint64_t count, Format f) {
        Device::createBufferUAV(device, handle, increment, b, b ? uint32_t(count) : 0, f);
    }
    void typedSrv(const Buffer& b, uint64_t count, Format f) {
        Device::createTypedBufferSRV(device, handle, increment, b, b ? uint32_t(count) : 0, f, 0);
    }
    void array(const SceneGpuArray& a, bool uav = false) {
        if (uav)
            structuredUav(a.resource, a.count, a.stride);
        else
            structuredSrv(a.resource, a.count, a.stride);
    }
    void cbv(const Buffer& b, uint32_t size) {
        Device::createResourceCBV(device, handle, increment, b, size);
    }
    void textureUav(const Buffer& b) { Device::createTextureUAV(device, handle, increment, b, 0); }
    void texture2D(const Buffer& b) { Device::createTexture2DSRV(device, handle, increment, b); }
    void texture3D(const Buffer& b) { Device::createTexture3DSRV(device, handle, increment, b); }
    void skip(uint32_t count) { handle.ptr += size_t(count) * increment; }
};

// The scene's own light buffers of a device: the records (t16), the tree (t17), the
// triangles (t43 and u44) and the mesh-light offsets (t45).
void lightArrays(const SceneLightDeviceBuffers& b, SceneDeviceArrays& out) {
    out.lights = {b.lights.buffer.getD3D12Resource(), b.lights.elementCount, uint32_t(sizeof(HLSLLightData))};
    out.lightTree = {b.tree.buffer.getD3D12Resource(), b.tree.elementCount,
                     uint32_t(sizeof(HLSLLightTreeNode))};
    out.triangleLights = {b.triangles.resource, b.triangles.elementCount,
                          uint32_t(sizeof(HLSLTriangleLight))};
    out.thirdLights = {b.meshOffsets.buffer.getD3D12Resource(), b.meshOffsets.elementCount,
                       uint32_t(sizeof(HLSLMeshLightOffset))};
}

}  // namespace

bool SceneShaderResources::writeFixedDescriptors() {
    if (m_scene.brokenState() != 0) return false;
    SceneResourceServices* services = m_state.services;
    m_heapCounts[1] = services ? services->shadingGraphCount() : 0;
    m_heapCounts[2] = services ? services->materialChangeCount() : 0;
    ++m_state.fixedWrites;
    for (int32_t i = 0; i < m_scene.devices().count(); ++i) {
        const bool deviceMissing = !m_scene.devices()[i] || !m_scene.devices()[i]->device;
        if (deviceMissing || !m_scene.deviceData()[i].descriptorHeap) {
            // Checked on every device before any is written: the scene cannot render.
            if (deviceMissing)
                logError("ERROR: Device %d is missing; the fixed descriptors are not written.", int(i));
            else
                logError(
                    "ERROR: The scene heap of device %d is missing; the fixed descriptors are not written.",
                    int(i));
            m_scene.markBroken();
            return false;
        }
    }
    // Slots 0 to 41, the frame outputs of the current parity.
    m_scene.refreshFrameDescriptors(m_scene.frameParity(), 0);

    const CameraState* camera = m_scene.activeCameraState();
    const uint64_t n =
        uint64_t(std::max(camera->renderWidth, 0)) * uint64_t(std::max(camera->renderHeight, 0));
    const uint64_t hitIds = n * uint64_t(m_scene.renderScale() * m_scene.renderScale());
    const uint64_t cells = uint64_t(float(n) * m_state.lightCacheFactor);
    for (int32_t i = 0; i < m_scene.devices().count(); ++i) {
        Device& device = *m_scene.devices()[i];
        SceneDeviceData& dd = m_scene.deviceData()[i];
        SceneDeviceResources& r = dd.gpu;
        SceneDeviceArrays arrays;
        if (services) services->getDeviceArrays(i, arrays);
        if (m_scene.movingInstances())
            m_scene.movingInstances()->deviceArrays(i, arrays.movingPrevious, arrays.movingIds);
        if (i < m_scene.gpuLights().devices.count()) lightArrays(m_scene.gpuLights().devices[i], arrays);
        // The views follow in slot order from the heap's start; the TLAS slot is left as it is.
        SlotWriter w{device.device, dd.descriptorHeap->getCpuDescriptorHandleForHeapStart(),
                     device.device->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::CbvSrvUav)};
        w.skip(kSlotTlas);
        // Slots 42 to 98.
        const DeviceTLASBuffers* tb = m_scene.tlas() && i < m_scene.tlas()->deviceBuffers.count()
                                          ? &m_scene.tlas()->deviceBuffers[i]
                                          : nullptr;
        w.accelerationStructure(tb && tb->tlas ? tb->tlas.resource()->getGpuVirtualAddress() : 0);
        w.accelerationStructure(0);
        w.structuredUav(r.aaSum, n, kAccumulationElementBytes);
        for (SceneConstantBlock b :
             {kImageOptionsBlock, kOptionsBlock, kPerFrameDataBlock, kControlDataBlock, kCollisionDataBlock,
              kGizmoGlobalsBlock, kDebugDataBlock, kTexDirtDataBlock})
            w.cbv(r.blocks[b].gpu, kConstantBlockLayouts[b].viewBytes);
        w.structuredUav(r.closestHitResults, kFindClosestHitResultCount, sizeof(HLSLFindClosestHitResult));
        w.typedUav(r.closestHitIds, hitIds, Format::R32Sint);
        w.structuredUav(r.collisionResults, kCollisionResultCount, sizeof(HLSLCollisionResult));
        w.typedSrv(arrays.autoExposure ? arrays.autoExposure : r.autoExposure, kAutoExposureCount,
                   Format::R32Float);
        w.array(arrays.lights);
        w.array(arrays.lightTree);
        w.array(arrays.triangleLights);
        w.array(arrays.triangleLights, true);
        w.array(arrays.thirdLights);
        w.structuredSrv(tb ? tb->instanceDataGPU.getD3D12Resource() : nullptr,
                        m_scene.tlas() ? m_scene.tlas()->instanceDataCount : 0, kInstanceDataBytes);
        w.array(arrays.movingPrevious, true);
        w.array(arrays.movingIds);
        w.array(arrays.materialRecords);
        w.array(arrays.materialExtra);
        w.array(arrays.brdfRecords);
        w.typedSrv(arrays.graphNodes.resource, arrays.graphNodes.count, Format::R32Float);
        w.array(arrays.textureInfos);
        w.structuredUav(r.spareBuffers[0], 0, kSpareBufferStride);
        w.structuredUav(r.spareBuffers[1], 0, kSpareBufferStride);
        w.structuredUav(r.lightCacheMapP, cells, sizeof(HLSLLightHashCell));
        w.structuredUav(r.lightCacheMapC, cells, sizeof(HLSLLightHashCell));
        w.typedUav(r.lightCacheCounter, 2, Format::R32Uint);
        w.structuredSrv(dd.lutData.getD3D12Resource(), dd.lutElementCount, dd.lutElementStride);
        w.typedSrv(device.perlinNoiseData.buffer.getD3D12Resource(), device.perlinNoiseData.elementCount,
                   Format::R32Float);
        w.typedSrv(device.closestNeighboursCubes.buffer.getD3D12Resource(),
                   device.closestNeighboursCubes.elementCount, Format::R32Sint);
        w.typedSrv(device.berconNoiseData.buffer.getD3D12Resource(), device.berconNoiseData.elementCount,
                   Format::R32Sint);
        w.typedSrv(device.primeTable.buffer.getD3D12Resource(), device.primeTable.elementCount,
                   Format::R32Uint);
        w.typedSrv(device.primePermutations.buffer.getD3D12Resource(), device.primePermutations.elementCount,
                   Format::R32Uint);
        w.structuredUav(device.rayWordsBuffer.resource, device.rayWordsBuffer.elementCount,
                        device.rayWordsBuffer.elementSize);
        w.typedUav(device.raySlotBuffer.resource, device.raySlotBuffer.elementCount, Format::R32Sint);
        w.structuredUav(device.shadowRayBuffer.resource, device.shadowRayBuffer.elementCount,
                        device.shadowRayBuffer.elementSize);
        w.structuredUav(device.shadowRayInfoBuffer.resource, device.shadowRayInfoBuffer.elementCount,
                        device.shadowRayInfoBuffer.elementSize);
        w.structuredUav(arrays.graphLocalResults.resource, arrays.graphLocalResults.count, 4);
        w.structuredUav(device.deviceRecordBuffer.resource, device.deviceRecordBuffer.elementCount,
                        device.deviceRecordBuffer.elementSize);
        w.structuredUav(r.aaSqrDiff, n, kAccumulationElementBytes);
        w.typedUav(r.aaWeights, n, Format::R32Float);
        w.typedUav(r.activePixels, n, Format::R32Uint);
        w.typedUav(r.inactivePixels, n, Format::R32Uint);
        w.typedUav(nullptr, 0, Format::R32G32B32A32Float);
        w.cbv(r.blocks[kRtxdiPerFrameBlock].gpu, kConstantBlockLayouts[kRtxdiPerFrameBlock].viewBytes);
        w.typedSrv(r.neighborOffsets.getD3D12Resource(), r.neighborOffsetCount, Format::R8G8Snorm);
        const kxnv::RtxdiContext* rtxdi = m_state.rtxdi.get();
        w.structuredUav(
            r.rtxdiReservoirs,
            rtxdi ? uint64_t(rtxdi->getReservoirArrayPitch()) * m_state.rtxdiReservoirBufferCount : 0,
            sizeof(RTXDI_PackedReservoir));
        w.structuredUav(r.rtxdiPresampling, rtxdi ? rtxdi->getRisBufferSize() : 0,
                        sizeof(RTXDI_PresampledLight));
        // The light-sampling texture of the last light update, else the spare texture.
        const SceneDeviceResources::Buffer& sampling =
            i < m_scene.gpuLights().devices.count() && m_scene.gpuLights().devices[i].sampling
                ? m_scene.gpuLights().devices[i].sampling
                : r.spareTexture;
        w.textureUav(sampling);
        w.texture2D(sampling);
        w.structuredUav(r.minMipGpu.getD3D12Resource(), m_state.minMipCapacity, 4);
        // The cloud textures, or null views when the cirrus texture is absent.
        SceneTextureView cloud[7];
        bool clouds = false;
        if (services && m_state.cloudTextures[kCirrusTexture] >= 0) {
            services->lockTextures();
            for (int32_t c = 0; c < 7; ++c)
                if (m_state.cloudTextures[c] >= 0)
                    services->getTexture(m_state.cloudTextures[c], i, cloud[c]);
            services->unlockTextures();
            clouds = cloud[kCirrusTexture].resource != nullptr;
        }
        if (clouds && !g_cloudTexturesNamed) {
            g_cloudTexturesNamed = true;
            for (int32_t c = 0; c < 7; ++c)
                if (cloud[c].resource) cloud[c].resource->setName(kCloudTextureNames[c]);
        }
        for (int32_t c = 0; c < 7; ++c) {
            Buffer t = clouds ? cloud[c].resource : nullptr;
            if (c == 0 || c == 5)
                w.texture3D(t);
            else
                w.texture2D(t);
        }
        // Slots 106 to 142.
        w.textureUav(r.satTextures[0]);
        w.textureUav(r.satTextures[1]);
        w.structuredUav(r.impMapInfo, 1, sizeof(HLSLImportanceMapInfo));
        w.typedSrv(device.localSubdivIndices.buffer.getD3D12Resource(),
                   device.localSubdivIndices.elementCount, Format::R32Sint);
        w.typedUav(r.matteBuffers.count() > 0 ? r.matteCounter : nullptr, n, Format::R8Uint);
        for (int32_t m = 0; m < int32_t(kSceneMatteSlots); ++m)
            w.typedUav(m < r.matteBuffers.count() ? r.matteBuffers[m] : nullptr, n * 4, Format::R8Uint);
    }
    return true;
}

void SceneShaderResources::fillCloudParameters(uint8_t* block) {
    CloudInputs in;
    SceneResourceServices* services = m_state.services;
    if (services) services->getCloudInputs(in);
    bool noise = false;
    if (services && m_state.cloudTextures[0] >= 0) {
        SceneTextureView v;
        services->lockTextures();
        noise = services->getTexture(m_state.cloudTextures[0], 0, v) && v.resource;
        services->unlockTextures();
    }
    std::memset(block + kCloudParametersOffset, 0, kCloudParametersClearBytes);
    if (in.envUseTexture != 2 || !in.hasLiveSun || !noise) return;
    HLSLCloudParameters p{};
    const float t = float(in.sunTime), a = in.windAngle, m = in.windMagnitude;
    p.offset[0] = std::cos(a) * 0.2777778f * t * m + in.offset[0];
    p.offset[1] = std::sin(a) * 0.2777778f * t * m + in.offset[1];
    p.phase[0] = std::cos(a) * 0.00004166667f * t + in.phase[0] * 0.01f;
    p.phase[1] = std::sin(a) * 0.00004166667f * t + in.phase[1] * 0.01f;
    p.start = in.start;
    p.range = in.range;
    p.end = in.start + in.range;
    p.reserved0 = 0;
    float d[3] = {0, 0, 1};
    if (in.sunHasSky) {
        float len =
            std::sqrt(in.sunDirection[0] * in.sunDirection[0] + in.sunDirection[1] * in.sunDirection[1] +
                      in.sunDirection[2] * in.sunDirection[2]);
        if (len > 0)
            for (int k = 0; k < 3; ++k) d[k] = in.sunDirection[k] / len;
    }
    std::memcpy(p.sunDirection, d, sizeof d);
    p.one = 1.0f;
    p.density = in.density;
    p.variety = in.variety;
    p.timeOfDay = float(in.timeOfDay[0]) + float(in.timeOfDay[1]) / 60.0f;
    p.cirrusAmount = in.cirrusAmount;
    p.sceneCloudValue = in.sceneCloudValue;
    p.sceneUnitLength = in.sceneUnitLength;
    p.sunProperty = in.sunProperty;
    p.numContrails = in.numContrails;
    p.enable = in.enable ? 1 : 0;
    p.shadowEnable = in.shadowEnable ? 1 : 0;
    std::memcpy(block + kCloudParametersOffset, &p, sizeof p);
}

}  // namespace nebx
