#include "src/renderer/post_process.h"

#include <algorithm>

#include "Data/records/registers.h"
#include "platform/softgpu/bindings.h"
#include "platform/softgpu/command_list.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/pipeline_state.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/root_signature.h"
#include "platform/softgpu/shader_bytecode.h"
#include "platform/softgpu/shader_registry.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/root_signature_desc_wrapper.h"
#include "src/outputs/output_kinds.h"
#include "src/passes/cpu_denoiser.h"
#include "src/renderer/frame_update.h"
#include "src/renderer/numeric_conversions.h"

namespace nebx {

using softgpu::Ref;
using softgpu::ResourceStates;

namespace {

constexpr uint32_t kFormatHalfRGBA = 10;  // DXGI_FORMAT_R16G16B16A16_FLOAT
constexpr uint32_t kFormatRGBA8 = 28;     // DXGI_FORMAT_R8G8B8A8_UNORM
constexpr uint32_t kGroupSize = 8;
// The resolve's registers: the beauty output (half RGBA at the render size), the ring entry
// and the final result (both at the output size). One range of the root signature covers
// them, and each descriptor set holds their views in this order.
constexpr HLSLRegister kRegResolveBeauty{kRegU, 0};
constexpr HLSLRegister kRegResolveRing{kRegU, 1};
constexpr HLSLRegister kRegResolveResult{kRegU, 2};
constexpr uint32_t kDescriptorsPerSet = 3;
static_assert(kRegResolveRing.index == kRegResolveBeauty.index + 1 &&
                  kRegResolveResult.index == kRegResolveBeauty.index + kDescriptorsPerSet - 1,
              "the three registers are one range");
// Descriptor sets used in turn, so that a set is not rewritten while a frame that reads it
// may still be queued (the frame loop keeps at most one frame in flight).
constexpr uint32_t kDescriptorSets = 8;

struct ResolveConstants {
    uint32_t renderWidth;
    uint32_t renderHeight;
    uint32_t outputWidth;
    uint32_t outputHeight;
    float multiplier;
    uint32_t linearFinal;  // half-float final result: linear, else sRGB
    uint32_t pad[2];
};
static_assert(sizeof(ResolveConstants) == 32);

struct HalfPixel {
    uint16_t v[4];
};

// The beauty output scaled into the ring entry and the final result; the output size samples
// the render size by nearest pixel.
void resolveBeauty(const softgpu::ComputeGroup& g) {
    const softgpu::Bindings& b = *g.bindings;
    const ResolveConstants c = b.rootConstants<ResolveConstants>(kRootConstantRegister, kRootConstantSpace);
    const softgpu::RWStructuredBuffer<HalfPixel> beauty = b.rwStructured<HalfPixel>(kRegResolveBeauty.index);
    const softgpu::RWTexture2D ring = b.rwTexture2D(kRegResolveRing.index);
    const softgpu::RWTexture2D result = b.rwTexture2D(kRegResolveResult.index);
    if (c.outputWidth == 0 || c.outputHeight == 0 || c.renderWidth == 0 || c.renderHeight == 0) return;
    for (uint32_t ty = 0; ty < g.threads.y; ++ty) {
        const uint32_t y = g.groupId.y * g.threads.y + ty;
        if (y >= c.outputHeight) break;
        const uint32_t sy =
            std::min(uint32_t(uint64_t(y) * c.renderHeight / c.outputHeight), c.renderHeight - 1);
        for (uint32_t tx = 0; tx < g.threads.x; ++tx) {
            const uint32_t x = g.groupId.x * g.threads.x + tx;
            if (x >= c.outputWidth) break;
            const uint32_t sx =
                std::min(uint32_t(uint64_t(x) * c.renderWidth / c.outputWidth), c.renderWidth - 1);
            const HalfPixel h = beauty[sy * c.renderWidth + sx];
            softgpu::float4 v;
            for (int k = 0; k < 4; ++k) v[k] = softgpu::halfBitsToFloat(h.v[k]);
            for (int k = 0; k < 3; ++k) v[k] *= c.multiplier;
            ring.store(int32_t(x), int32_t(y), v);
            if (!c.linearFinal) {
                float rgb[3] = {std::clamp(v.x, 0.0f, 1.0f), std::clamp(v.y, 0.0f, 1.0f),
                                std::clamp(v.z, 0.0f, 1.0f)};
                linearToSRGB(rgb);
                v = {rgb[0], rgb[1], rgb[2], std::clamp(v.w, 0.0f, 1.0f)};
            }
            result.store(int32_t(x), int32_t(y), v);
        }
    }
}

void registerResolveBeauty() {
    softgpu::registerComputeKernel("CSMain_PostProcessResolve", resolveBeauty, kGroupSize, kGroupSize, 1);
}

const softgpu::KernelBlob kResolveBeautyCS =
    softgpu::computeKernelBlob("CSMain_PostProcessResolve", kGroupSize, kGroupSize, 1, registerResolveBeauty);

softgpu::HeapProperties defaultHeap(const Device& device) {
    softgpu::HeapProperties hp;
    hp.type = softgpu::HeapType::Default;
    hp.creationNodeMask = device.nodeMask;
    hp.visibleNodeMask = device.nodeMask;
    return hp;
}

Ref<softgpu::Resource> createTarget(Device& device, int32_t width, int32_t height, uint32_t format,
                                    const char* name) {
    Ref<softgpu::Resource> texture = createTexture2D(
        device, uint32_t(width), uint32_t(height), format, softgpu::ResourceFlags::AllowUnorderedAccess,
        ResourceStates::PixelShaderResource, defaultHeap(device), 1);
    if (texture) setResourceName(texture, TsUtils::CharString(name));
    return texture;
}

}  // namespace

PostProcess::PostProcess(bool extraPass_) : extraPass(extraPass_) {}

PostProcess::~PostProcess() {
    if (m_device && m_device->directWrapper) m_device->directWrapper->waitIdle();
    delete m_finalDenoiser;
}

bool PostProcess::init(Device* device, RasterPipelineBuilder*, int32_t& width, int32_t& height,
                       int32_t& extraFrames) {
    m_device = device;
    extraFrames = 0;
    if (!m_device || !m_device->device) return false;
    renderWidth = width;
    renderHeight = height;
    RootSignatureDescWrapper layout;
    DescriptorTableDesc* table = layout.addTable(0);
    table->addRange(softgpu::DescriptorRangeType::Uav, kDescriptorsPerSet, kRegResolveBeauty.index);
    layout.rootConstantCount = sizeof(ResolveConstants) / 4;
    layout.createRootSignature(m_rootSignature, m_device->device, L"Post Process Root Signature",
                               softgpu::RootSignatureFlags::None);
    if (!m_rootSignature) return false;
    softgpu::ComputePipelineStateDesc desc;
    desc.rootSignature = m_rootSignature.get();
    desc.cs = {&kResolveBeautyCS, sizeof kResolveBeautyCS};
    desc.nodeMask = m_device->nodeMask;
    softgpu::Result hr = m_device->device->createComputePipelineState(desc, m_pipeline);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "nebx::PostProcess::init", __LINE__);
        return false;
    }
    softgpu::DescriptorHeapDesc hd;
    hd.type = softgpu::DescriptorHeapType::CbvSrvUav;
    hd.numDescriptors = kDescriptorSets * kDescriptorsPerSet;
    hd.flags = softgpu::DescriptorHeapFlags::ShaderVisible;
    hr = m_device->device->createDescriptorHeap(hd, m_heap);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "nebx::PostProcess::init", __LINE__);
        return false;
    }
    return createTextures(width, height);
}

bool PostProcess::configure(const RenderSettings& settings, int32_t& extraFrames, int32_t& renderWidth,
                            int32_t& renderHeight) {
    extraFrames = 0;
    denoiserMode = settings.denoiserMode;
    // No upscaling: the render size stays the requested one.
    renderWidth = settings.width;
    renderHeight = settings.height;
    this->renderWidth = renderWidth;
    this->renderHeight = renderHeight;
    if (!m_pipeline) return false;
    if (settings.width == outputWidth && settings.height == outputHeight && texFinalResult) return true;
    return createTextures(settings.width, settings.height);
}

bool PostProcess::createTextures(int32_t width, int32_t height) {
    if (m_device && m_device->directWrapper) m_device->directWrapper->waitIdle();
    texTAAOutput[0].reset();
    texTAAOutput[1].reset();
    texFinalResult.reset();
    outputWidth = outputHeight = 0;
    if (!m_device || width <= 0 || height <= 0) return false;
    outputWidth = width;
    outputHeight = height;
    texTAAOutput[0] = createTarget(*m_device, width, height, kFormatHalfRGBA, "texTAAOutput[0]");
    texTAAOutput[1] = createTarget(*m_device, width, height, kFormatHalfRGBA, "texTAAOutput[1]");
    taaIndex = 0;
    return createFinalResult() && texTAAOutput[0] && texTAAOutput[1];
}

bool PostProcess::createFinalResult() {
    texFinalResult.reset();
    if (!m_device || outputWidth <= 0 || outputHeight <= 0) return false;
    texFinalResult = createTarget(*m_device, outputWidth, outputHeight,
                                  hdrOutput ? kFormatHalfRGBA : kFormatRGBA8, "texFinalResult");
    return bool(texFinalResult);
}

void PostProcess::setHdrOutput(bool hdr) {
    if (hdr == hdrOutput) return;
    if (m_device && m_device->directWrapper) m_device->directWrapper->waitIdle();
    hdrOutput = hdr;
    if (outputWidth > 0) createFinalResult();
}

void PostProcess::setInputs(const ResourcePtr* outputs, const ResourcePtr*) {
    m_beauty = outputs ? outputs[kBeautyOutput] : ResourcePtr();
    // The denoiser's guides: "Albedo" and "Normal & Depth".
    m_albedo = outputs ? outputs[3] : ResourcePtr();
    m_normal = outputs ? outputs[0] : ResourcePtr();
}

void PostProcess::setParameters(const PostProcessParams& params_) { params = params_; }

void PostProcess::denoise(int32_t samples, bool, const ExposureBlock& exposureBlock, const DenoiserInput&,
                          float) {
    m_samples = samples;
    exposureMultiplier = nebx::exposureMultiplier(exposureBlock, 0.0f, exposureBlock.autoExposure != 0);
}

void PostProcess::render(const void*, const ResourcePtr&, const ResourcePtr&, const ResourcePtr&) {
    if (!m_device || !m_device->directWrapper || !m_pipeline || !m_beauty || !texFinalResult) return;
    const ResourcePtr& ring = texTAAOutput[taaIndex & 1];
    if (!ring) return;
    CommandWrapper& wrapper = *m_device->directWrapper;
    const Ref<softgpu::Device>& d3d = m_device->device;
    const uint32_t increment = d3d->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::CbvSrvUav);
    ResourcePtr beauty = m_beauty;
    finalDenoiseFailed = false;
    if (denoiseFinalImage) {
        if (!m_finalDenoiser) m_finalDenoiser = new CpuFrameDenoiser;
        if (m_finalDenoiser->init()) {
            ResourcePtr denoised = m_finalDenoiser->denoise(*m_device, m_beauty, m_albedo, m_normal,
                                                            renderWidth, renderHeight, m_samples, true);
            if (denoised) beauty = denoised;
        }
        finalDenoiseFailed = beauty == m_beauty;
    }
    const uint32_t first = (m_nextSet++ % kDescriptorSets) * kDescriptorsPerSet;
    softgpu::CpuDescriptorHandle slot{m_heap->getCpuDescriptorHandleForHeapStart().ptr +
                                      size_t(increment) * first};
    const uint64_t pixels = beauty->getDesc().width / sizeof(HalfPixel);
    Device::createStructuredBufferUAV(d3d, slot, increment, beauty, uint32_t(pixels), sizeof(HalfPixel));
    Device::createTextureUAV(d3d, slot, increment, ring, 0);
    Device::createTextureUAV(d3d, slot, increment, texFinalResult, 0);

    ResolveConstants c{};
    c.renderWidth = uint32_t(std::max(renderWidth, 0));
    c.renderHeight = uint32_t(std::max(renderHeight, 0));
    c.outputWidth = uint32_t(outputWidth);
    c.outputHeight = uint32_t(outputHeight);
    c.multiplier = exposureMultiplier;
    c.linearFinal = hdrOutput ? 1 : 0;

    wrapper.transition(ring, ResourceStates::PixelShaderResource, ResourceStates::UnorderedAccess);
    wrapper.transition(texFinalResult, ResourceStates::PixelShaderResource, ResourceStates::UnorderedAccess);
    softgpu::CommandList& list = *wrapper.list;
    list.setPipelineState(m_pipeline.get());
    list.setComputeRootSignature(m_rootSignature.get());
    softgpu::DescriptorHeap* heaps[] = {m_heap.get()};
    list.setDescriptorHeaps(1, heaps);
    list.setComputeRootDescriptorTable(
        0, {m_heap->getGpuDescriptorHandleForHeapStart().ptr + uint64_t(increment) * first});
    list.setComputeRoot32BitConstants(1, sizeof c / 4, &c, 0);
    list.dispatch((c.outputWidth + kGroupSize - 1) / kGroupSize,
                  (c.outputHeight + kGroupSize - 1) / kGroupSize, 1);
    wrapper.transition(ring, ResourceStates::UnorderedAccess, ResourceStates::PixelShaderResource);
    wrapper.transition(texFinalResult, ResourceStates::UnorderedAccess, ResourceStates::PixelShaderResource);
    // The views hold no references: what they name lives until the work has run.
    wrapper.keepAliveObject(beauty, 0);
    wrapper.keepAliveObject(ring, 0);
    wrapper.keepAliveObject(texFinalResult, 0);
    taaIndex ^= 1;
}

void PostProcess::finishFrame() {
    if (m_device && m_device->directWrapper) m_device->directWrapper->execute();
}

int64_t PostProcess::readBack(int32_t) { return 0; }

}  // namespace nebx
