/*
 * Builds and releases the root signatures and compute passes that one device record holds. The
 * scene signatures come first, either created on the device or taken from another record, because
 * createPasses binds nearly every pass to one of them. Passes with a kernel of their own get its
 * bytecode, and the others get a blob made from a registered name and the empty kernel. The
 * destructor undoes this from the passes back to the signatures.
 */
#include "src/renderer/hub_device_passes.h"

#include <string>

#include "Data/compute_kernels.h"
#include "platform/softgpu/blob.h"
#include "platform/softgpu/shader_bytecode.h"
#include "platform/softgpu/shader_registry.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/scene/scene_root_signatures.h"

namespace nebx {

namespace {

// The passes' kernels. Their work is the frame's (the scene fills their tables); until a
// pass has a body of its own it dispatches as the software GPU's empty kernel.

const char* const kPassKernelNames[kHubComputePassCount] = {
    "kx_pass_light_cache_reset", "kx_pass_single_group", "kx_pass_texture_feedback",
    "kx_pass_adaptive_sampling", "kx_pass_light_cache",  "kx_pass_moving_instances",
    "kx_pass_local_lights",      "kx_pass_mesh_lights",  "kx_pass_subdivision",
    "kx_pass_light_preparation", "kx_pass_regir_build",  "kx_pass_reserved",
};

void registerPassKernels() {
    for (const char* name : kPassKernelNames)
        softgpu::registerComputeKernel(name, softgpu::emptyComputeKernel, 64, 1, 1);
}

// Looks the kernel up by pass position, so the name table must keep the order of HubComputePass.
// The index is not checked and must lie in 0 to 11. The sizes 64, 1, 1 match those in
// registerPassKernels.
softgpu::KernelBlob passBlob(int32_t index) {
    return softgpu::computeKernelBlob(kPassKernelNames[index], 64, 1, 1, registerPassKernels);
}

}  // namespace

// Each pass first drops its own references, and the record's signature references go last. The
// member destructors that run afterwards find these references already empty.
HubDevicePasses::~HubDevicePasses() {
    for (ComputeShaderPass& p : passes) {
        p.pipelineState.reset();
        p.rootSignature.reset();
    }
    mips.pipelineState.reset();
    mips.rootSignature.reset();
    subdivision.reset();
    meshLightGlobal.reset();
    geometryLocal.reset();
    sceneGlobal.reset();
}

void HubDevicePasses::createSceneRootSignatures(const softgpu::Ref<softgpu::Device>& device) {
    sceneGlobal = createSceneGlobalRootSignature(device);
    geometryLocal = createGeometryLocalRootSignature(device);
    meshLightGlobal = createMeshLightGlobalRootSignature(device);
}

// Copies references, so both records then point at the same signature objects. The other record
// must have its signatures by now, otherwise nulls are copied.
void HubDevicePasses::shareSceneRootSignatures(const HubDevicePasses& other) {
    sceneGlobal = other.sceneGlobal;
    geometryLocal = other.geometryLocal;
    meshLightGlobal = other.meshLightGlobal;
}

void HubDevicePasses::createPasses(Device& device) {
    subdivision = createSubdivRootSig(device.device);
    CommandWrapper* commands = device.directWrapper;
    auto init = [&](int32_t index, const softgpu::Ref<softgpu::RootSignature>& rootSignature) {
        // The blob is a local of the lambda, so the pointer handed to init is valid only during
        // that call.
        const softgpu::KernelBlob blob = passBlob(index);
        passes[index].init(commands, rootSignature, &blob, sizeof(blob));
    };
    // Covers positions 0, 1, 2, 4 and 6. Positions 3 and 5 are left out because they have real
    // kernels, set just below.
    for (int32_t i = 0; i < 7; ++i)
        if (i != kPassMovingInstances && i != kPassAdaptiveSampling) init(i, sceneGlobal);
    passes[kPassMovingInstances].init(commands, sceneGlobal, &kernels::kMovingInstancesCS,
                                      sizeof(kernels::kMovingInstancesCS));
    passes[kPassAdaptiveSampling].init(commands, sceneGlobal, &kernels::kAdaptiveSamplingCS,
                                       sizeof(kernels::kAdaptiveSamplingCS));
    // The light pass: the mesh lights' triangles, then the light-sampling weights.
    passes[kPassMeshLights].init(commands, meshLightGlobal, &kernels::kTriangleLightsCS,
                                 sizeof(kernels::kTriangleLightsCS));
    init(kPassSubdivision, subdivision);
    mips.init(&device);
    passes[kPassLightPreparation].init(commands, sceneGlobal, &kernels::kLightSamplingCS,
                                       sizeof(kernels::kLightSamplingCS));
    // Fills the positions after light preparation, 10 and 11, with the empty kernel.
    for (int32_t i = kPassLightPreparation + 1; i < kHubComputePassCount; ++i) init(i, sceneGlobal);
}

softgpu::Ref<softgpu::RootSignature> createSubdivRootSig(const softgpu::Ref<softgpu::Device>& device) {
    softgpu::RootParameter params[7];
    params[0].parameterType = softgpu::RootParameterType::Constants32Bit;
    // Nine 32-bit values take 9 DWORDs, and the six root descriptors take 2 each, so the signature
    // costs 21 of the 64 DWORDs that Direct3D 12 allows.
    params[0].constants = {0, 0, 9};
    for (uint32_t i = 1; i <= 6; ++i) {
        // The parameter index doubles as the register number: 1 to 4 become t1 to t4, while 5 and
        // 6 become u5 and u6. Reordering the parameters would therefore also move the shader
        // registers.
        params[i].parameterType = i <= 4 ? softgpu::RootParameterType::Srv : softgpu::RootParameterType::Uav;
        params[i].descriptor = {i, 0};
    }
    softgpu::RootSignatureDesc desc;
    desc.numParameters = 7;
    desc.parameters = params;
    softgpu::Ref<softgpu::Blob> blob, error;
    if (softgpu::failed(
            softgpu::serializeRootSignature(&desc, softgpu::RootSignatureVersion::V1_0, blob, &error))) {
        // The error blob may be null, which leaves the text empty. Its bytes are copied by size,
        // so terminators can end up in the string and are trimmed before logging.
        std::string text;
        if (error) text.assign(static_cast<const char*>(error->getBufferPointer()), error->getBufferSize());
        while (!text.empty() && text.back() == '\0') text.pop_back();
        logError("Failed to create subdiv shader root signature: %s", text.c_str());
        return {};
    }
    softgpu::Ref<softgpu::RootSignature> out;
    softgpu::Result hr = device->createRootSignature(device->getAllNodesMask(), blob->getBufferPointer(),
                                                     blob->getBufferSize(), out);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "nebx::createSubdivRootSig", __LINE__);
        return {};
    }
    out->setName(L"Subdiv Root Signature");
    return out;
}

}  // namespace nebx
