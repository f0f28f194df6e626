/*
 * Builds what a ray-traced test frame needs on one device, then records its dispatch. prepare goes
 * in a fixed order: root signatures, pipeline, descriptor heaps, shader table, and last the
 * buffers, whose views are written into heap slots found by register. recordDispatch refills the
 * three constant buffers from the public settings and records the launch, so it needs a prepare
 * that returned true. The buffer helpers don't stop at a failure: they note it in m_error, and
 * prepare reports the first one at its end.
 */
#include "tests/kernels/path_trace_setup_test.h"

#include <cstring>

#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/ray_tracing_pipeline.h"
#include "src/gpu/shader_binding_table.h"
#include "src/gpu/shading_graph_types.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/ray_dispatch.h"
#include "src/scene/scene_root_signatures.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

namespace {

// The pipeline of a scene without shading graphs.
struct NoGraphs : ShadingGraphTypeRegistry {
    // With a count of 0 there is no valid index, so the two lookups below only have to return
    // something harmless.
    int32_t pluginTypeCount() const override { return 0; }
    const char* pluginTypeName(int32_t) const override { return ""; }
    int32_t pluginTypeFamily(int32_t) const override { return 0; }
};

}  // namespace

// Constructor and destructor are defined here because the unique_ptr members point to types the
// header only declares; destroying them needs the full definitions included above.
PathTraceSetup::PathTraceSetup() = default;
PathTraceSetup::~PathTraceSetup() { release(); }

// Returns the slot of the new record, 0 for the first. Adding may reallocate the vector, so a
// reference obtained from brdf() must not be held across this call. Records added after prepare
// reach the GPU only with another prepare.
int32_t PathTraceSetup::addBRDF(const HLSLBRDFData& b) {
    m_brdfs.push_back(b);
    return int32_t(m_brdfs.size()) - 1;
}

// Later failures are often consequences of the first, so only the first text is kept until prepare
// clears it.
void PathTraceSetup::fail(const std::string& what) {
    if (m_error.empty()) m_error = what;
}

void PathTraceSetup::executeAndWait() {
    m_device->directWrapper->execute();
    m_device->directWrapper->waitIdle();
}

bool PathTraceSetup::prepare(Device& device, TLASWrapper& tlas, int32_t width, int32_t height,
                             std::string& error) {
    m_error.clear();
    m_device = &device;
    w = width;
    h = height;
    const softgpu::Ref<softgpu::Device>& dev = device.device;
    // Cached before any view is written, as registerHandle and write both step through the scene
    // heap by it.
    m_increment = dev->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::CbvSrvUav);
    m_globalSignature = createSceneGlobalRootSignature(dev);
    m_localSignature = createGeometryLocalRootSignature(dev);
    if (!m_globalSignature || !m_localSignature) {
        error = "no scene root signatures";
        return false;
    }
    descriptorsPerGeometry = kGeometryDescriptors;

    // Pipeline and identifiers.
    static const NoGraphs noGraphs;
    // The table has a single entry, and index 0 stands for this one device throughout.
    m_pipeline = std::make_unique<RayTracingPipelineTable>(1);
    m_pipeline->build(0, dev, m_globalSignature, m_localSignature, graphTypes ? *graphTypes : noGraphs);
    if (!m_pipeline->entries[0].stateObject) {
        error = "no ray-tracing pipeline";
        return false;
    }
    m_sbt = std::make_unique<ShaderBindingTable>();
    m_sbt->setDeviceCount(1);
    m_sbt->devices[0].device = &device;
    // The identifiers have to be in the shader table's device entry before map is called below.
    m_pipeline->entries[0].desc->getShaderIdentifiers(
        asStateObjectProperties(m_pipeline->entries[0].stateObject), m_sbt->devices[0].identifiers);

    // The heap: the fixed region, the texture slots, then the geometry blocks.
    uint32_t geometryBlocks = 0;
    // Groups without a structure are skipped here and again when the shader table is filled, so
    // both loops cover the same groups.
    for (auto e : tlas.groups)
        if (e.value->blas) geometryBlocks += e.value->blas->geometryCount();
    // The light-mesh arrays (constants, vertices, indices) lead the geometry region.
    tlas.updateLightGeometryOffsets();
    softgpu::DescriptorHeapDesc hd;
    // With 2 light geometries and 5 geometry blocks, for example, the part after the fixed region
    // and the texture slots takes 3 * 2 + 5 * kGeometryDescriptors descriptors. fillDescriptors
    // below starts at exactly that offset, so the two expressions must change together.
    hd.numDescriptors = kSceneFixedDescriptors + kTextureSlots + 3 * tlas.getLightGeometryCount() +
                        geometryBlocks * kGeometryDescriptors;
    hd.flags = softgpu::DescriptorHeapFlags::ShaderVisible;
    softgpu::DescriptorHeapDesc sd;
    sd.type = softgpu::DescriptorHeapType::Sampler;
    sd.numDescriptors = kSceneSamplerCount;
    sd.flags = softgpu::DescriptorHeapFlags::ShaderVisible;
    if (dev->createDescriptorHeap(hd, m_heap) != softgpu::kOk ||
        dev->createDescriptorHeap(sd, m_samplers) != softgpu::kOk) {
        error = "no descriptor heaps";
        return false;
    }
    for (uint32_t s = 0; s < kSceneSamplerCount; ++s) {
        const softgpu::SamplerDesc desc = sceneSamplerDesc(s);
        dev->createSampler(&desc,
                           {m_samplers->getCpuDescriptorHandleForHeapStart().ptr +
                            s * dev->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::Sampler)});
    }
    tlas.fillDescriptors(0, m_heap.get(), kSceneFixedDescriptors + kTextureSlots);

    // Shader table with one object per structure.
    std::vector<std::unique_ptr<ShaderTableObject>> objects;
    ShaderTableObjectList list{-1};
    for (auto e : tlas.groups) {
        BLASGroup* g = e.value;
        if (!g->blas) continue;
        auto o = std::make_unique<ShaderTableObject>();
        o->hitBase = uint32_t(g->hitGroupBase);
        o->geometryCount = g->blas->geometryCount();
        o->firstDescriptors.add(softgpu::GpuDescriptorHandle{g->descriptorHandles[0].gpu});
        o->triangles.add(1);
        // The list holds plain pointers while `objects` owns what they point to. The pointer has
        // to be added before the move on the next line, which leaves `o` empty.
        list.add(o.get());
        objects.push_back(std::move(o));
    }
    TsUtils::Table<ShaderTableObjectList*> lists{-1};
    lists.add(&list);
    m_sbt->map(lists, m_pipeline->callableCount);
    // Finishes the work recorded on the direct list so far, while the local table objects still
    // exist, and leaves the list to the frames recorded later.
    executeAndWait();

    // Outputs, accumulation and the records the kernels read.
    const uint32_t n = uint32_t(w * h);
    output = uavBuffer(n, 8, kRegOutput);
    accumulation = uavBuffer(n, 16, kRegAccumulation);
    normalDepth = uavBuffer(n, 8, kRegNormalDepth);
    albedo = uavBuffer(n, 8, kRegAlbedo);
    surfaceIds = uavBuffer(n, 4, kRegSurfaceId);
    materialVars = uavBuffer(n, 8, kRegMaterialVars);
    objectMask = uavBuffer(n, 8, kRegObjectMask);
    materialMask = uavBuffer(n, 8, kRegMaterialMask);
    hitResults =
        uavBuffer(kFindClosestHitResultCount, sizeof(HLSLFindClosestHitResult), kRegFindClosestHitResult);
    hitIds = uavBuffer(n, 4, kRegFindClosestHitIds);
    // Replaces the structured view that uavBuffer has just put in this slot with a typed one of
    // signed 32-bit integers, so it must come after that call.
    write(kRegFindClosestHitIds, [&](Device::Handle hnd, uint32_t inc) {
        Device::createBufferUAV(m_device->device, hnd, inc, hitIds, n, softgpu::Format::R32Sint);
    });
    options = constantBuffer(kOptionsSize.bufferBytes, kRegOptions);
    perFrame = constantBuffer(kPerFrameDataSize.bufferBytes, kRegPerFrame);
    control = constantBuffer(kControlDataSize.bufferBytes, kRegControl);
    // Guarantees at least one record, so the view below never describes an empty buffer. The grey
    // one takes slot 0 and stays in m_brdfs after release.
    if (m_brdfs.empty()) {
        HLSLBRDFData grey;
        grey.setDefaults();
        for (float& v : grey.diffuse.value) v = 0.5f;
        addBRDF(grey);
    }
    // As the material upload does: the records say whether hits shade their inputs.
    for (HLSLBRDFData& b : m_brdfs) markShadedInputs(b);
    structuredSrv(m_brdfs.data(), uint32_t(m_brdfs.size()), sizeof(HLSLBRDFData), kRegBRDFs);
    const DeviceTLASBuffers& tb = tlas.deviceBuffers[0];
    if (!tb.instanceDataGPU.resource() || !tb.tlas.resource()) fail("the structure is not built");
    write(kRegInstances, [&](Device::Handle hnd, uint32_t inc) {
        Device::createBufferSRV(dev, hnd, inc, tb.instanceDataGPU.resource(),
                                uint32_t(tlas.instanceDataCount), sizeof(HLSLInstanceData), 0);
    });
    write(kRegTlas, [&](Device::Handle hnd, uint32_t) {
        softgpu::ShaderResourceViewDesc v;
        v.viewDimension = softgpu::SrvDimension::RaytracingAccelerationStructure;
        v.raytracingAcceleration.location = tb.tlas.resource()->getGpuVirtualAddress();
        // An acceleration structure is named by the GPU address in the view description, so the
        // resource argument is null.
        dev->createShaderResourceView(nullptr, &v, hnd);
    });
    error = m_error;
    return m_error.empty();
}

void PathTraceSetup::recordFrame(int32_t frameCounter) {
    // Persistent threads, as the scene dispatches the path tracer.
    recordDispatch(frameCounter, kRayGenPathTracing, kPathTracingThreads, 1);
}

// Every call overwrites the same three constant buffers, which the GPU reads when the list runs. A
// recorded frame should therefore be executed and finished before the next is recorded.
void PathTraceSetup::recordDispatch(int32_t frameCounter, uint32_t record, uint32_t width, uint32_t height) {
    HLSLPerFrameData pfd;
    // The whole struct is copied to the GPU as bytes, so fields not set below, and any padding,
    // arrive as zero.
    std::memset(&pfd, 0, sizeof pfd);
    pfd.frameCounter = frameCounter;
    pfd.unitLength = 1;
    pfd.lightCount = lightCount;
    pfd.distantLightCount = distantLightCount;
    pfd.triangleLightCount = triangleLightCount;
    pfd.cam = camera;
    // The same camera for both frames means the view shows no camera motion.
    pfd.camPrevFrame = camera;
    std::memcpy(perFrame->hostData(), &pfd, sizeof pfd);
    std::memcpy(options->hostData(), &frame, sizeof frame);
    HLSLControlData c = rows;
    // Works on a copy, so `rows` keeps its zero and follows a later change of height: with h = 4,
    // a zero total becomes 4 here.
    if (c.rowTotalForDevice == 0) c.rowTotalForDevice = uint32_t(h);
    // The sample index always follows the frame counter, whatever `rows` holds in that field.
    c.aaSampleIdx = uint32_t(frameCounter);
    std::memcpy(control->hostData(), &c, sizeof c);

    softgpu::CommandList& list = *m_device->directWrapper->list;
    softgpu::DescriptorHeap* heaps[2] = {m_heap.get(), m_samplers.get()};
    // The order matters: the heaps must be bound before tables that point into them, and the root
    // signature before its arguments, since setting a different one discards them.
    list.setDescriptorHeaps(2, heaps);
    list.setComputeRootSignature(m_globalSignature.get());
    list.setComputeRootDescriptorTable(0, m_heap->getGpuDescriptorHandleForHeapStart());
    list.setComputeRootDescriptorTable(1, m_samplers->getGpuDescriptorHandleForHeapStart());
    list.setPipelineState1(m_pipeline->entries[0].stateObject.get());
    // From the template the scene maps its shader table into.
    const RayDispatchTemplate t = dispatchTemplateOf(*m_sbt, 0);
    const softgpu::DispatchRaysDesc rays = rayDispatchDesc(t, record, width, height);
    list.dispatchRays(&rays);
}

// May be called more than once, as the destructor calls it again after a manual release. It does
// not wait for the GPU, so frames already submitted must have finished. BRDF records, camera and
// light counts are kept.
void PathTraceSetup::release() {
    output = accumulation = normalDepth = albedo = surfaceIds = materialVars = objectMask = materialMask =
        options = perFrame = control = nullptr;
    m_pipeline.reset();
    m_sbt.reset();
    m_heap = nullptr;
    m_samplers = nullptr;
    // This list holds its own reference to each kept buffer, so clearing the public members alone
    // would free none of them.
    m_buffers.clear();
    m_globalSignature = nullptr;
    m_localSignature = nullptr;
}

softgpu::CpuDescriptorHandle PathTraceSetup::registerHandle(HLSLRegister reg) {
    const uint32_t slot = sceneFixedSlotOf(reg);
    // A call before the heap exists is reported in the same way as a register without a slot.
    if (!m_heap || slot == 0xFFFFFFFFu) {
        fail("no slot for register " + std::to_string(reg.index));
        return {};
    }
    // Slot 3 with an increment of 32, for example, lies 96 bytes past the heap's start.
    return {m_heap->getCpuDescriptorHandleForHeapStart().ptr + size_t(slot) * m_increment};
}

softgpu::Ref<softgpu::Resource> PathTraceSetup::keptBuffer(uint64_t bytes, softgpu::HeapType heap,
                                                           softgpu::ResourceFlags flags,
                                                           softgpu::ResourceStates state, char registerType,
                                                           HLSLRegister reg) {
    softgpu::HeapProperties hp;
    hp.type = heap;
    auto r = createBuffer(*m_device, bytes, flags, state, hp);
    if (!r) {
        fail(std::string("no buffer for register ") + registerType + std::to_string(reg.index));
        return r;
    }
    // For the BRDF records this is the only lasting reference, as prepare ignores what
    // structuredSrv returns.
    m_buffers.push_back(r);
    return r;
}

softgpu::Ref<softgpu::Resource> PathTraceSetup::uavBuffer(uint32_t count, uint32_t stride, HLSLRegister reg) {
    // Widened before multiplying: 20000 x 20000 pixels of 16 bytes are 6.4 billion bytes, more
    // than 32 bits hold.
    auto r = keptBuffer(uint64_t(count) * stride, softgpu::HeapType::Default,
                        softgpu::ResourceFlags::AllowUnorderedAccess,
                        softgpu::ResourceStates::UnorderedAccess, 'u', reg);
    if (!r) return r;
    // write calls the lambda at once or not at all, so capturing locals by reference is fine.
    // Without a slot the buffer is still returned, but the noted failure makes prepare return
    // false.
    write(reg, [&](Device::Handle hnd, uint32_t inc) {
        Device::createStructuredBufferUAV(m_device->device, hnd, inc, r, count, stride);
    });
    return r;
}

softgpu::Ref<softgpu::Resource> PathTraceSetup::constantBuffer(uint32_t bytes, HLSLRegister reg) {
    // Upload memory stays writable by the CPU, which lets recordDispatch refill it through
    // hostData without a copy command; such a heap requires the GenericRead state.
    auto r = keptBuffer(bytes, softgpu::HeapType::Upload, softgpu::ResourceFlags::None,
                        softgpu::ResourceStates::GenericRead, 'b', reg);
    if (!r) return r;
    write(reg, [&](Device::Handle hnd, uint32_t inc) {
        Device::createConstantBufferView(m_device->device, hnd, inc, r->getGpuVirtualAddress(), bytes);
    });
    return r;
}

softgpu::Ref<softgpu::Resource> PathTraceSetup::structuredSrv(const void* data, uint32_t count,
                                                              uint32_t stride, HLSLRegister reg) {
    auto r = keptBuffer(uint64_t(count) * stride, softgpu::HeapType::Upload, softgpu::ResourceFlags::None,
                        softgpu::ResourceStates::GenericRead, 't', reg);
    if (!r) return r;
    // The data is copied during the call, so the source need not outlive it and later changes to
    // it do not show on the GPU.
    std::memcpy(r->hostData(), data, size_t(count) * stride);
    write(reg, [&](Device::Handle hnd, uint32_t inc) {
        Device::createBufferSRV(m_device->device, hnd, inc, r, count, stride, 0);
    });
    return r;
}

}  // namespace nebx
