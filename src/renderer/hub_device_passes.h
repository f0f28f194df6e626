// The per-device part of the hub: the three scene root signatures, the subdivision root
// signature, the twelve compute passes and the mip-map pass of one Device.
#pragma once

#include <cstdint>

#include "platform/softgpu/device.h"
#include "platform/softgpu/root_signature.h"
#include "src/passes/compute_shader_pass.h"
#include "src/textures/generate_mips_pass.h"

namespace nebx {

class Device;

inline constexpr int32_t kHubComputePassCount = 12;

// Positions in HubDevicePasses::passes (pass n of the build order is passes[n - 1]).
enum HubComputePass : int32_t {
    kPassLightCacheReset = 0,
    kPassSingleGroup = 1,
    kPassTextureFeedbackClear = 2,
    kPassAdaptiveSampling = 3,
    kPassLightCacheUpdate = 4,
    kPassMovingInstances = 5,
    kPassLocalLightSampling = 6,
    kPassMeshLights = 7,
    kPassSubdivision = 8,
    kPassLightPreparation = 9,
    kPassRegirBuild = 10,
    kPassReserved = 11,
};

class HubDevicePasses {
public:
    HubDevicePasses() = default;
    // Pipeline states go before their root signatures.
    ~HubDevicePasses();
    HubDevicePasses(const HubDevicePasses&) = delete;
    HubDevicePasses& operator=(const HubDevicePasses&) = delete;

    // Creates the three scene root signatures on the device.
    void createSceneRootSignatures(const softgpu::Ref<softgpu::Device>& device);
    // Takes the other record's scene root signatures (a further node of one device).
    void shareSceneRootSignatures(const HubDevicePasses& other);
    // The subdivision root signature, the compute passes in build order and the mip pass.
    void createPasses(Device& device);

    softgpu::Ref<softgpu::RootSignature> sceneGlobal;      // "Scene GRS"
    softgpu::Ref<softgpu::RootSignature> geometryLocal;    // "Scene, Geometry LRS"
    softgpu::Ref<softgpu::RootSignature> meshLightGlobal;  // "Scene GRS with Mesh Lights"
    softgpu::Ref<softgpu::RootSignature> subdivision;      // "Subdiv Root Signature"
    ComputeShaderPass passes[kHubComputePassCount];
    GenerateMipsPass mips;
};

// Seven root parameters for every stage: nine constants at b0, root views t1 to t4, root
// unordered-access views u5 and u6; on all nodes of the device. Null on failure (logged).
softgpu::Ref<softgpu::RootSignature> createSubdivRootSig(const softgpu::Ref<softgpu::Device>& device);

}  // namespace nebx
