// The GPU side of path-traced frames over a built top-level structure on one device, for the
// kernel tests: the scene's root signatures, the ray-tracing pipeline and its shader table,
// the scene heap laid out by register with the outputs, the frame records, the BRDF
// records, and the scene's ray dispatch of one progressive frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Data/hlsl_shared_base.h"
#include "Data/record_builders_test.h"
#include "platform/softgpu/softgpu.h"

namespace nebx {

class Device;
class RayTracingPipelineTable;
class ShadingGraphTypeRegistry;
class ShaderBindingTable;
class TLASWrapper;

class PathTraceSetup {
public:
    PathTraceSetup();
    ~PathTraceSetup();
    PathTraceSetup(const PathTraceSetup&) = delete;
    PathTraceSetup& operator=(const PathTraceSetup&) = delete;

    // ---- Records, before prepare
    int32_t addBRDF(const HLSLBRDFData& b);
    const HLSLBRDFData& brdf(int32_t slot) const { return m_brdfs[size_t(slot)]; }

    // Everything else, once the structure's build has run on the device; false with the
    // reason in `error`. Without a BRDF a mid-grey diffuse one is added.
    bool prepare(Device& device, TLASWrapper& tlas, int32_t width, int32_t height, std::string& error);
    // Writes the records of the frame with that frame counter and records its ray dispatch
    // on the device's direct list; the caller executes it.
    void recordFrame(int32_t frameCounter);
    // The same with another ray-generation record over a launch of width x height.
    void recordDispatch(int32_t frameCounter, uint32_t record, uint32_t width, uint32_t height);
    // Drops every GPU object prepare made.
    void release();

    static constexpr uint32_t kPathTracingThreads = 512;
    // Texture slots of the heap after its fixed region (texture indices 0 and 1).
    static constexpr uint32_t kTextureSlots = 2;
    // The node types the pipeline lists callables for (none when null).
    const ShadingGraphTypeRegistry* graphTypes = nullptr;

    HLSLCameraData camera{};
    // The row dealing of one device of several; zero: the device renders every row.
    HLSLControlData rows{};
    FrameConstants frame = testing::defaultFrameConstants();
    // The per-frame block's light counts: records (distant first) and mesh-light triangles.
    int32_t lightCount = 0, distantLightCount = 0, triangleLightCount = 0;
    int32_t w = 0, h = 0;
    softgpu::Ref<softgpu::Resource> output, accumulation, normalDepth, albedo, surfaceIds, materialVars,
        objectMask, materialMask, options, perFrame, control;
    // The queries' results: 32 hit records and one id per pixel.
    softgpu::Ref<softgpu::Resource> hitResults, hitIds;

protected:
    // The CPU handle of the slot of a register of space 0, null (and a failure noted) when the
    // fixed region has none.
    softgpu::CpuDescriptorHandle registerHandle(HLSLRegister reg);
    // Calls f(handle, increment) to write the views of a register.
    template <class F>
    void write(HLSLRegister reg, F&& f) {
        const softgpu::CpuDescriptorHandle handle = registerHandle(reg);
        if (handle.ptr) f(handle, m_increment);
    }
    // Buffers with their views at a register; null on failure (noted).
    softgpu::Ref<softgpu::Resource> uavBuffer(uint32_t count, uint32_t stride, HLSLRegister reg);
    softgpu::Ref<softgpu::Resource> constantBuffer(uint32_t bytes, HLSLRegister reg);
    softgpu::Ref<softgpu::Resource> structuredSrv(const void* data, uint32_t count, uint32_t stride,
                                                  HLSLRegister reg);
    // Keeps a resource alive until release.
    void keepAlive(const softgpu::Ref<softgpu::Resource>& r) { m_buffers.push_back(r); }
    // Keeps the first failure for prepare's result.
    void fail(const std::string& what);

    Device* m_device = nullptr;
    uint32_t m_increment = 0;  // between views of the scene heap
    softgpu::Ref<softgpu::DescriptorHeap> m_heap, m_samplers;

private:
    void executeAndWait();
    // A buffer kept until release; null on failure, noted by its register ("u3").
    softgpu::Ref<softgpu::Resource> keptBuffer(uint64_t bytes, softgpu::HeapType heap,
                                               softgpu::ResourceFlags flags, softgpu::ResourceStates state,
                                               char registerType, HLSLRegister reg);

    std::vector<HLSLBRDFData> m_brdfs;
    std::unique_ptr<RayTracingPipelineTable> m_pipeline;
    std::unique_ptr<ShaderBindingTable> m_sbt;
    softgpu::Ref<softgpu::RootSignature> m_globalSignature, m_localSignature;
    std::vector<softgpu::Ref<softgpu::Resource>> m_buffers;
    std::string m_error;
};

}  // namespace nebx
