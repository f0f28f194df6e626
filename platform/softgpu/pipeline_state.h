// Pipeline states: a compute pipeline is a root signature and the registered kernel a compute
// blob names; a graphics pipeline is a root signature, the vertex and pixel kernels its blobs
// name, the input layout and the fixed-function state the rasteriser applies.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/softgpu/detail/work_estimate.h"
#include "platform/softgpu/object.h"
#include "platform/softgpu/pipeline_types.h"
#include "platform/softgpu/raster.h"
#include "platform/softgpu/shader_registry.h"

namespace softgpu {

class Device;
class RootSignature;

class PipelineState final : public Object {
public:
    // One element of the input layout, resolved: its slot, byte offset and format.
    struct InputElement {
        uint32_t slot;
        uint32_t offset;
        Format format;
        bool perInstance;
        uint32_t stepRate;
    };
    struct Graphics {
        VertexKernel vertexKernel = nullptr;
        PixelKernel pixelKernel = nullptr;
        uint32_t varyingCount = 0;
        std::string vertexName, pixelName;
        std::vector<InputElement> inputLayout;
        PrimitiveTopologyType topologyType = PrimitiveTopologyType::Triangle;
        RasterizerDesc rasterizer;
        BlendDesc blend;
        DepthStencilDesc depthStencil;
        uint32_t renderTargetCount = 0;
        Format renderTargetFormats[kSimultaneousRenderTargetCount] = {};
        Format depthFormat = Format::Unknown;
    };

    bool isGraphics() const { return m_graphics != nullptr; }
    RootSignature* rootSignature() const { return m_rootSignature.get(); }
    ComputeKernel kernel() const { return m_kernel; }
    uint3 threadGroupSize() const { return m_threads; }
    const char* kernelName() const { return m_name.c_str(); }
    uint32_t nodeMask() const { return m_nodeMask; }
    // Null for compute pipelines.
    const Graphics* graphics() const { return m_graphics.get(); }
    // The work per thread group (compute) or tile (graphics) of the last run, which decides
    // whether the next one fans out.
    detail::WorkEstimate& workEstimate() const { return m_workEstimate; }

private:
    friend class Device;
    PipelineState(Device* device, RootSignature* rootSignature, const ShaderEntry& entry, uint32_t nodeMask);
    PipelineState(Device* device, RootSignature* rootSignature, std::unique_ptr<Graphics> graphics,
                  uint32_t nodeMask);
    ~PipelineState() override;

    Ref<Device> m_device;
    Ref<RootSignature> m_rootSignature;
    ComputeKernel m_kernel = nullptr;
    uint3 m_threads;
    std::string m_name;
    uint32_t m_nodeMask;
    std::unique_ptr<Graphics> m_graphics;
    mutable detail::WorkEstimate m_workEstimate;
};

}  // namespace softgpu
