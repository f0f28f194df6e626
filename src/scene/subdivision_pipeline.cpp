/*
 * Builds the compute pipeline for subdivision on one device and keeps one such pipeline per
 * device, made on first request. The root signature is derived from the kernel's register table,
 * and the pipeline state is then created against it. The cache owns the pipelines and hands out
 * plain pointers.
 */
#include "src/scene/subdivision_pipeline.h"

#include "Data/hlsl_shared_base.h"
#include "Data/subdivision_cs.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/scene/subdivision_pipeline_cache.h"

namespace nebx {

// Old objects are dropped first, so a repeated call starts afresh. If only the pipeline state
// fails, the root signature stays set, so the return value is what tells whether the pipeline can
// be used.
bool SubdivisionPipeline::create(Device& device) {
    rootSignature.reset();
    pipelineState.reset();
    constexpr uint32_t kParameterCount = sizeof(kSubdivisionRegisters) / sizeof(HLSLRegister);
    softgpu::RootParameter parameters[kParameterCount];
    // Root parameter p is entry p of the register table, so arguments have to be bound in the
    // table's order.
    for (uint32_t p = 0; p < kParameterCount; ++p) {
        const HLSLRegister& r = kSubdivisionRegisters[p];
        if (r.kind == kRegB) {
            parameters[p].parameterType = softgpu::RootParameterType::Constants32Bit;
            // Constants are counted in 32-bit values, hence the structure size divided by 4.
            parameters[p].constants = {r.index, kSceneRegisterSpace,
                                       uint32_t(sizeof(SubdivisionConstants) / 4)};
            continue;
        }
        // Buffers are bound as root descriptors, without a descriptor table. Any register that is
        // neither b nor t becomes a UAV.
        parameters[p].parameterType =
            r.kind == kRegT ? softgpu::RootParameterType::Srv : softgpu::RootParameterType::Uav;
        parameters[p].descriptor = {r.index, kSceneRegisterSpace};
    }
    softgpu::RootSignatureDesc desc;
    desc.numParameters = kParameterCount;
    desc.parameters = parameters;
    softgpu::Ref<softgpu::Blob> blob, errors;
    softgpu::Result hr =
        softgpu::serializeRootSignature(&desc, softgpu::RootSignatureVersion::V1_0, blob, &errors);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "nebx::SubdivisionPipeline::create", __LINE__);
        return false;
    }
    hr = device.device->createRootSignature(device.device->getAllNodesMask(), blob->getBufferPointer(),
                                            blob->getBufferSize(), rootSignature);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "nebx::SubdivisionPipeline::create", __LINE__);
        rootSignature.reset();
        return false;
    }
    rootSignature->setName(L"Subdivision Root Signature");

    softgpu::ComputePipelineStateDesc pso;
    pso.rootSignature = rootSignature.get();
    pso.cs = {&kernels::kSubdivisionCS, sizeof kernels::kSubdivisionCS};
    pso.nodeMask = device.directWrapper ? device.directWrapper->nodeMask : device.nodeMask;
    hr = device.device->createComputePipelineState(pso, pipelineState);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "nebx::SubdivisionPipeline::create", __LINE__);
        pipelineState.reset();
        return false;
    }
    return true;
}

SubdivisionPipelineCache::~SubdivisionPipelineCache() {
    for (SubdivisionPipeline* p : m_pipelines) delete p;
}

// Returns null for an index out of range, a missing device or a failed build. A failure is not
// stored, so the next call tries again.
const SubdivisionPipeline* SubdivisionPipelineCache::get(int32_t d) {
    if (d < 0 || d >= m_devices.count() || !m_devices[d] || !m_devices[d]->device) return nullptr;
    while (m_pipelines.count() < m_devices.count()) m_pipelines.add(nullptr);
    // The table was padded with nulls to the device count, so d is a valid index here even for a
    // device added after earlier calls.
    if (!m_pipelines[d]) {
        auto* p = new SubdivisionPipeline;
        if (!p->create(*m_devices[d])) {
            delete p;
            return nullptr;
        }
        m_pipelines[d] = p;
    }
    return m_pipelines[d];
}

}  // namespace nebx
