#include "platform/softgpu/pipeline_state.h"

#include <cstring>

#include "platform/softgpu/device.h"
#include "platform/softgpu/format.h"
#include "platform/softgpu/root_signature.h"
#include "platform/softgpu/validation.h"

namespace softgpu {

PipelineState::PipelineState(Device* device, RootSignature* rootSignature, const ShaderEntry& entry,
                             uint32_t nodeMask)
    : m_device(device),
      m_rootSignature(rootSignature),
      m_kernel(reinterpret_cast<ComputeKernel>(entry.function)),
      m_threads(entry.threadGroupSize),
      m_name(entry.name),
      m_nodeMask(nodeMask) {}

PipelineState::PipelineState(Device* device, RootSignature* rootSignature, std::unique_ptr<Graphics> graphics,
                             uint32_t nodeMask)
    : m_device(device),
      m_rootSignature(rootSignature),
      m_name(graphics->pixelName),
      m_nodeMask(nodeMask),
      m_graphics(std::move(graphics)) {}

PipelineState::~PipelineState() = default;

Result Device::createComputePipelineState(const ComputePipelineStateDesc& desc, Ref<PipelineState>& out) {
    out.reset();
    auto reject = [](const char* fmt, const char* name) {
        reportValidationError(fmt, name);
        return kErrorInvalidArg;
    };
    if (!desc.rootSignature) return reject("createComputePipelineState without a root signature%s", "");
    if (desc.rootSignature->m_device.get() != this)
        return reject("createComputePipelineState with a root signature of another device%s", "");
    if (!isValidNodeMask(desc.nodeMask, true))
        return reject("createComputePipelineState: bad node mask%s", "");
    const KernelBlob* blob = readKernelBlob(desc.cs.bytecode, desc.cs.bytecodeLength);
    if (!blob || blob->kind != BlobKind::Compute)
        return reject("createComputePipelineState: the shader bytecode is not a compute kernel%s", "");
    if (blob->registerKernels) blob->registerKernels();
    const ShaderEntry* entry = findShader(blob->name);
    if (!entry || entry->kind != ShaderKind::Compute)
        return reject("createComputePipelineState: no compute kernel is registered as '%s'", blob->name);
    uint3 threads{blob->threads[0], blob->threads[1], blob->threads[2]};
    if (!(threads == entry->threadGroupSize))
        return reject("createComputePipelineState: the blob of '%s' names another thread-group size",
                      blob->name);
    out = Ref<PipelineState>::adopt(new PipelineState(this, desc.rootSignature, *entry, desc.nodeMask));
    return kOk;
}

namespace {

// The kernel a vertex or pixel blob names, registering it first; null after a finding.
const ShaderEntry* stageKernel(const ShaderBytecode& code, BlobKind kind, ShaderKind shaderKind,
                               const char* stage) {
    const KernelBlob* blob = readKernelBlob(code.bytecode, code.bytecodeLength);
    if (!blob || blob->kind != kind) {
        reportValidationError("createGraphicsPipelineState: the %s shader bytecode is not a %s kernel", stage,
                              stage);
        return nullptr;
    }
    if (blob->registerKernels) blob->registerKernels();
    const ShaderEntry* entry = findShader(blob->name);
    if (!entry || entry->kind != shaderKind) {
        reportValidationError("createGraphicsPipelineState: no %s kernel is registered as '%s'", stage,
                              blob->name);
        return nullptr;
    }
    return entry;
}

bool integerFormat(Format f) {
    switch (f) {
        case Format::R32Sint:
        case Format::R32Uint:
        case Format::R16Sint:
        case Format::R16Uint:
        case Format::R8Sint:
        case Format::R8Uint:
        case Format::R16G16Uint:
        case Format::R16G16Sint:
        case Format::R8G8Uint:
        case Format::R8G8Sint:
            return true;
        default:
            return false;
    }
}

bool renderTargetFormat(Format f) {
    const TexelCodec c = texelCodec(f);
    return c.encode != nullptr && f != Format::D16Unorm && f != Format::D32Float;
}

}  // namespace

Result Device::createGraphicsPipelineState(const GraphicsPipelineStateDesc& desc, Ref<PipelineState>& out) {
    out.reset();
    auto reject = [](const char* what) {
        reportValidationError("createGraphicsPipelineState: %s", what);
        return kErrorInvalidArg;
    };
    if (!desc.rootSignature) return reject("no root signature");
    if (desc.rootSignature->m_device.get() != this) return reject("a root signature of another device");
    if (!isValidNodeMask(desc.nodeMask, true)) return reject("bad node mask");
    if (desc.hs.bytecode || desc.ds.bytecode || desc.gs.bytecode)
        return reject("hull, domain and geometry stages are not supported");
    const ShaderEntry* vs = stageKernel(desc.vs, BlobKind::Vertex, ShaderKind::Vertex, "vertex");
    if (!vs) return kErrorInvalidArg;
    const ShaderEntry* ps = nullptr;
    if (desc.ps.bytecode) {
        ps = stageKernel(desc.ps, BlobKind::Pixel, ShaderKind::Pixel, "pixel");
        if (!ps) return kErrorInvalidArg;
    }
    if (desc.primitiveTopologyType != PrimitiveTopologyType::Triangle &&
        desc.primitiveTopologyType != PrimitiveTopologyType::Line)
        return reject("only triangles and lines are drawn");
    if (desc.numRenderTargets > kSimultaneousRenderTargetCount)
        return reject("more than eight render targets");
    for (uint32_t i = 0; i < desc.numRenderTargets; ++i)
        if (!renderTargetFormat(desc.rtvFormats[i]))
            return reject("a render-target format without a texel form");
    if (desc.sampleDesc.count != 1) return reject("multisampling is not supported");
    if (desc.rasterizerState.fillMode != FillMode::Solid) return reject("wireframe is not drawn yet");
    if (desc.depthStencilState.stencilEnable) return reject("stencil tests are not drawn");
    if (desc.depthStencilState.depthEnable && desc.dsvFormat != Format::D16Unorm &&
        desc.dsvFormat != Format::D32Float)
        return reject("a depth test without a D16_UNORM or D32_FLOAT depth format");
    if (!ps && !desc.depthStencilState.depthEnable) return reject("neither a pixel shader nor a depth test");
    if (desc.blendState.alphaToCoverageEnable) return reject("alpha to coverage is not drawn");
    for (uint32_t i = 0; i < desc.numRenderTargets; ++i) {
        const RenderTargetBlendDesc& b =
            desc.blendState.renderTarget[desc.blendState.independentBlendEnable ? i : 0];
        if (b.logicOpEnable) return reject("logic operations are not drawn");
        if (b.blendEnable && integerFormat(desc.rtvFormats[i]))
            return reject("blending into an integer render target");
    }
    const InputLayoutDesc& layout = desc.inputLayout;
    if (layout.numElements > kMaxVertexInputs)
        return reject("more input elements than a vertex kernel reads");
    auto graphics = std::make_unique<PipelineState::Graphics>();
    uint32_t next[kInputAssemblerVertexInputSlots] = {};
    for (uint32_t i = 0; i < layout.numElements; ++i) {
        const InputElementDesc& e = layout.inputElementDescs[i];
        const TexelCodec codec = texelCodec(e.format);
        if (!codec.decode) return reject("an input element format without a texel form");
        if (e.inputSlot >= kInputAssemblerVertexInputSlots) return reject("an input slot above 31");
        const uint32_t offset =
            e.alignedByteOffset == kAppendAlignedElement ? next[e.inputSlot] : e.alignedByteOffset;
        next[e.inputSlot] = offset + codec.bytes;
        graphics->inputLayout.push_back({e.inputSlot, offset, e.format,
                                         e.inputSlotClass == InputClassification::PerInstance,
                                         e.instanceDataStepRate});
    }
    graphics->vertexKernel = reinterpret_cast<VertexKernel>(vs->function);
    graphics->varyingCount = vs->threadGroupSize.x < kMaxVaryings ? vs->threadGroupSize.x : kMaxVaryings;
    graphics->vertexName = vs->name;
    graphics->pixelKernel = ps ? reinterpret_cast<PixelKernel>(ps->function) : nullptr;
    graphics->pixelName = ps ? ps->name : std::string();
    graphics->topologyType = desc.primitiveTopologyType;
    graphics->rasterizer = desc.rasterizerState;
    graphics->blend = desc.blendState;
    graphics->depthStencil = desc.depthStencilState;
    graphics->renderTargetCount = desc.numRenderTargets;
    for (uint32_t i = 0; i < desc.numRenderTargets; ++i)
        graphics->renderTargetFormats[i] = desc.rtvFormats[i];
    graphics->depthFormat = desc.dsvFormat;
    out = Ref<PipelineState>::adopt(
        new PipelineState(this, desc.rootSignature, std::move(graphics), desc.nodeMask));
    return kOk;
}

}  // namespace softgpu
