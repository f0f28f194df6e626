// Plain descriptions of pipelines: root signatures, samplers, compute pipeline states,
// ray-tracing state objects and ray dispatches. Numeric values are the ones the
// renderer passes and stores.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/softgpu/types.h"

namespace softgpu {

class RootSignature;

// ---- Samplers -----------------------------------------------------------------------

// Bit 0 linear mip, bit 2 linear magnification, bit 4 linear minification, 0x40
// anisotropic, bits 7-8 the reduction (1 comparison, 2 minimum, 3 maximum).
enum class Filter : uint32_t {
    MinMagMipPoint = 0,
    MinMagPointMipLinear = 0x1,
    MinPointMagLinearMipPoint = 0x4,
    MinPointMagMipLinear = 0x5,
    MinLinearMagMipPoint = 0x10,
    MinLinearMagPointMipLinear = 0x11,
    MinMagLinearMipPoint = 0x14,
    MinMagMipLinear = 0x15,
    Anisotropic = 0x55,
    ComparisonMinMagMipPoint = 0x80,
    ComparisonMinMagMipLinear = 0x95,
    ComparisonAnisotropic = 0xD5,
};

enum class TextureAddressMode : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5 };

enum class ComparisonFunc : uint32_t {
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8,
};

enum class StaticBorderColor : uint32_t { TransparentBlack = 0, OpaqueBlack = 1, OpaqueWhite = 2 };

enum class ShaderVisibility : uint32_t {
    All = 0,
    Vertex = 1,
    Hull = 2,
    Domain = 3,
    Geometry = 4,
    Pixel = 5,
    Amplification = 6,
    Mesh = 7,
};

struct SamplerDesc {
    Filter filter = Filter::MinMagMipLinear;
    TextureAddressMode addressU = TextureAddressMode::Clamp;
    TextureAddressMode addressV = TextureAddressMode::Clamp;
    TextureAddressMode addressW = TextureAddressMode::Clamp;
    float mipLodBias = 0.0f;
    uint32_t maxAnisotropy = 1;
    ComparisonFunc comparisonFunc = ComparisonFunc::Always;
    float borderColor[4] = {0, 0, 0, 0};
    float minLod = 0.0f;
    float maxLod = 3.402823466e+38f;
};

struct StaticSamplerDesc {
    Filter filter = Filter::MinMagMipLinear;
    TextureAddressMode addressU = TextureAddressMode::Clamp;
    TextureAddressMode addressV = TextureAddressMode::Clamp;
    TextureAddressMode addressW = TextureAddressMode::Clamp;
    float mipLodBias = 0.0f;
    uint32_t maxAnisotropy = 1;
    ComparisonFunc comparisonFunc = ComparisonFunc::Always;
    StaticBorderColor borderColor = StaticBorderColor::TransparentBlack;
    float minLod = 0.0f;
    float maxLod = 3.402823466e+38f;
    uint32_t shaderRegister = 0;
    uint32_t registerSpace = 0;
    ShaderVisibility shaderVisibility = ShaderVisibility::All;
};

// ---- Root signatures ----------------------------------------------------------------

enum class RootParameterType : uint32_t {
    DescriptorTable = 0,
    Constants32Bit = 1,
    Cbv = 2,
    Srv = 3,
    Uav = 4,
};

enum class DescriptorRangeType : uint32_t { Srv = 0, Uav = 1, Cbv = 2, Sampler = 3 };

// A range's offset that follows on from the range before it.
inline constexpr uint32_t kDescriptorRangeOffsetAppend = 0xFFFFFFFFu;
// A range's descriptor count reaching to the end of the heap.
inline constexpr uint32_t kUnboundedDescriptorCount = 0xFFFFFFFFu;

struct DescriptorRange {
    DescriptorRangeType rangeType = DescriptorRangeType::Srv;
    uint32_t numDescriptors = 1;
    uint32_t baseShaderRegister = 0;
    uint32_t registerSpace = 0;
    uint32_t offsetInDescriptorsFromTableStart = kDescriptorRangeOffsetAppend;
};

struct RootDescriptorTable {
    uint32_t numDescriptorRanges = 0;
    const DescriptorRange* descriptorRanges = nullptr;
};

struct RootConstants {
    uint32_t shaderRegister = 0;
    uint32_t registerSpace = 0;
    uint32_t num32BitValues = 0;
};

struct RootDescriptor {
    uint32_t shaderRegister = 0;
    uint32_t registerSpace = 0;
};

// One root parameter; the member that its type names is the one read.
struct RootParameter {
    RootParameterType parameterType = RootParameterType::DescriptorTable;
    RootDescriptorTable descriptorTable;
    RootConstants constants;
    RootDescriptor descriptor;
    ShaderVisibility shaderVisibility = ShaderVisibility::All;
};

enum class RootSignatureFlags : uint32_t {
    None = 0,
    AllowInputAssemblerInputLayout = 0x1,
    DenyVertexShaderRootAccess = 0x2,
    DenyHullShaderRootAccess = 0x4,
    DenyDomainShaderRootAccess = 0x8,
    DenyGeometryShaderRootAccess = 0x10,
    DenyPixelShaderRootAccess = 0x20,
    AllowStreamOutput = 0x40,
    LocalRootSignature = 0x80,
    DenyAmplificationShaderRootAccess = 0x100,
    DenyMeshShaderRootAccess = 0x200,
    CbvSrvUavHeapDirectlyIndexed = 0x400,
    SamplerHeapDirectlyIndexed = 0x800,
};
SOFTGPU_FLAGS(RootSignatureFlags)

struct RootSignatureDesc {
    uint32_t numParameters = 0;
    const RootParameter* parameters = nullptr;
    uint32_t numStaticSamplers = 0;
    const StaticSamplerDesc* staticSamplers = nullptr;
    RootSignatureFlags flags = RootSignatureFlags::None;
};

enum class RootSignatureVersion : uint32_t { V1_0 = 0x1, V1_1 = 0x2 };

// The most 32-bit values the root arguments of one signature may take.
inline constexpr uint32_t kMaxRootCost = 64;

// ---- Shaders and compute pipeline states --------------------------------------------

struct ShaderBytecode {
    const void* bytecode = nullptr;
    size_t bytecodeLength = 0;
};

struct CachedPipelineState {
    const void* cachedBlob = nullptr;
    size_t cachedBlobSizeInBytes = 0;
};

enum class PipelineStateFlags : uint32_t { None = 0, ToolDebug = 1 };

struct ComputePipelineStateDesc {
    RootSignature* rootSignature = nullptr;
    ShaderBytecode cs;
    uint32_t nodeMask = 0;
    CachedPipelineState cachedPso;
    PipelineStateFlags flags = PipelineStateFlags::None;
};

// ---- Graphics pipeline states ------------------------------------------------------

enum class PrimitiveTopologyType : uint32_t { Undefined = 0, Point = 1, Line = 2, Triangle = 3 };
enum class PrimitiveTopology : uint32_t {
    Undefined = 0,
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
};

enum class InputClassification : uint32_t { PerVertex = 0, PerInstance = 1 };
inline constexpr uint32_t kAppendAlignedElement = 0xFFFFFFFFu;

struct InputElementDesc {
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    Format format = Format::Unknown;
    uint32_t inputSlot = 0;
    uint32_t alignedByteOffset = kAppendAlignedElement;
    InputClassification inputSlotClass = InputClassification::PerVertex;
    uint32_t instanceDataStepRate = 0;
};

struct InputLayoutDesc {
    const InputElementDesc* inputElementDescs = nullptr;
    uint32_t numElements = 0;
};

enum class Blend : uint32_t {
    Zero = 1,
    One = 2,
    SrcColor = 3,
    InvSrcColor = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColor = 9,
    InvDestColor = 10,
};
enum class BlendOp : uint32_t { Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5 };
enum class LogicOp : uint32_t { Clear = 0, Set = 1, Copy = 2, Noop = 4 };
inline constexpr uint8_t kColorWriteEnableAll = 0xF;

struct RenderTargetBlendDesc {
    bool blendEnable = false;
    bool logicOpEnable = false;
    Blend srcBlend = Blend::One;
    Blend destBlend = Blend::Zero;
    BlendOp blendOp = BlendOp::Add;
    Blend srcBlendAlpha = Blend::One;
    Blend destBlendAlpha = Blend::Zero;
    BlendOp blendOpAlpha = BlendOp::Add;
    LogicOp logicOp = LogicOp::Noop;
    uint8_t renderTargetWriteMask = kColorWriteEnableAll;
};

inline constexpr uint32_t kSimultaneousRenderTargetCount = 8;

struct BlendDesc {
    bool alphaToCoverageEnable = false;
    bool independentBlendEnable = false;
    RenderTargetBlendDesc renderTarget[kSimultaneousRenderTargetCount];
};

enum class FillMode : uint32_t { Wireframe = 2, Solid = 3 };
enum class CullMode : uint32_t { None = 1, Front = 2, Back = 3 };
enum class ConservativeRasterizationMode : uint32_t { Off = 0, On = 1 };

struct RasterizerDesc {
    FillMode fillMode = FillMode::Solid;
    CullMode cullMode = CullMode::Back;
    bool frontCounterClockwise = false;
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool depthClipEnable = true;
    bool multisampleEnable = false;
    bool antialiasedLineEnable = false;
    uint32_t forcedSampleCount = 0;
    ConservativeRasterizationMode conservativeRaster = ConservativeRasterizationMode::Off;
};

enum class DepthWriteMask : uint32_t { Zero = 0, All = 1 };
enum class StencilOp : uint32_t { Keep = 1, Zero = 2, Replace = 3 };

struct DepthStencilOpDesc {
    StencilOp stencilFailOp = StencilOp::Keep;
    StencilOp stencilDepthFailOp = StencilOp::Keep;
    StencilOp stencilPassOp = StencilOp::Keep;
    ComparisonFunc stencilFunc = ComparisonFunc::Always;
};

struct DepthStencilDesc {
    bool depthEnable = false;
    DepthWriteMask depthWriteMask = DepthWriteMask::All;
    ComparisonFunc depthFunc = ComparisonFunc::Less;
    bool stencilEnable = false;
    uint8_t stencilReadMask = 0xFF;
    uint8_t stencilWriteMask = 0xFF;
    DepthStencilOpDesc frontFace;
    DepthStencilOpDesc backFace;
};

enum class IndexBufferStripCutValue : uint32_t { Disabled = 0, Value0xFFFF = 1, Value0xFFFFFFFF = 2 };

struct GraphicsPipelineStateDesc {
    RootSignature* rootSignature = nullptr;
    ShaderBytecode vs;
    ShaderBytecode ps;
    ShaderBytecode ds, hs, gs;  // not supported: must be empty
    BlendDesc blendState;
    uint32_t sampleMask = 0xFFFFFFFFu;
    RasterizerDesc rasterizerState;
    DepthStencilDesc depthStencilState;
    InputLayoutDesc inputLayout;
    IndexBufferStripCutValue ibStripCutValue = IndexBufferStripCutValue::Disabled;
    PrimitiveTopologyType primitiveTopologyType = PrimitiveTopologyType::Triangle;
    uint32_t numRenderTargets = 0;
    Format rtvFormats[kSimultaneousRenderTargetCount] = {};
    Format dsvFormat = Format::Unknown;
    SampleDesc sampleDesc;
    uint32_t nodeMask = 0;
    CachedPipelineState cachedPso;
    PipelineStateFlags flags = PipelineStateFlags::None;
};

// ---- Draw state ---------------------------------------------------------------------

struct Viewport {
    float topLeftX = 0, topLeftY = 0, width = 0, height = 0, minDepth = 0, maxDepth = 1;
};

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct VertexBufferView {
    uint64_t bufferLocation = 0;  // GPU virtual address
    uint32_t sizeInBytes = 0;
    uint32_t strideInBytes = 0;
};

struct IndexBufferView {
    uint64_t bufferLocation = 0;
    uint32_t sizeInBytes = 0;
    Format format = Format::Unknown;  // R16Uint or R32Uint
};

inline constexpr uint32_t kInputAssemblerVertexInputSlots = 32;
inline constexpr uint32_t kViewportAndScissorRects = 16;

// ---- Ray-tracing state objects ------------------------------------------------------

enum class StateObjectType : uint32_t { Collection = 0, RaytracingPipeline = 3 };

enum class StateSubobjectType : uint32_t {
    StateObjectConfig = 0,
    GlobalRootSignature = 1,
    LocalRootSignature = 2,
    NodeMask = 3,
    DxilLibrary = 5,
    ExistingCollection = 6,
    SubobjectToExportsAssociation = 7,
    DxilSubobjectToExportsAssociation = 8,
    RaytracingShaderConfig = 9,
    RaytracingPipelineConfig = 10,
    HitGroup = 11,
};

struct StateSubobject {
    StateSubobjectType type = StateSubobjectType::StateObjectConfig;
    const void* desc = nullptr;
};

struct StateObjectDesc {
    StateObjectType type = StateObjectType::RaytracingPipeline;
    uint32_t numSubobjects = 0;
    const StateSubobject* subobjects = nullptr;
};

enum class ExportFlags : uint32_t { None = 0 };

struct ExportDesc {
    const wchar_t* name = nullptr;
    const wchar_t* exportToRename = nullptr;  // the library's name for it, null for the same
    ExportFlags flags = ExportFlags::None;
};

struct DxilLibraryDesc {
    ShaderBytecode dxilLibrary;
    uint32_t numExports = 0;
    const ExportDesc* exports = nullptr;
};

enum class HitGroupType : uint32_t { Triangles = 0, ProceduralPrimitive = 1 };

struct HitGroupDesc {
    const wchar_t* hitGroupExport = nullptr;
    HitGroupType type = HitGroupType::Triangles;
    const wchar_t* anyHitShaderImport = nullptr;
    const wchar_t* closestHitShaderImport = nullptr;
    const wchar_t* intersectionShaderImport = nullptr;
};

struct GlobalRootSignatureDesc {
    RootSignature* globalRootSignature = nullptr;
};

struct LocalRootSignatureDesc {
    RootSignature* localRootSignature = nullptr;
};

// Associates a sub-object (a local root signature) with exports; no exports means all.
struct SubobjectToExportsAssociation {
    const StateSubobject* subobjectToAssociate = nullptr;
    uint32_t numExports = 0;
    const wchar_t* const* exports = nullptr;
};

struct RaytracingShaderConfig {
    uint32_t maxPayloadSizeInBytes = 0;
    uint32_t maxAttributeSizeInBytes = 0;
};

struct RaytracingPipelineConfig {
    uint32_t maxTraceRecursionDepth = 0;
};

struct NodeMaskDesc {
    uint32_t nodeMask = 0;
};

inline constexpr uint32_t kShaderIdentifierSize = 32;
inline constexpr uint32_t kShaderRecordAlignment = 32;
inline constexpr uint32_t kShaderTableAlignment = 64;
inline constexpr uint32_t kMaxAttributeSize = 32;
inline constexpr uint32_t kMaxTraceRecursionDepth = 31;

// ---- Ray dispatch -------------------------------------------------------------------

struct GpuVirtualAddressRange {
    uint64_t startAddress = 0;
    uint64_t sizeInBytes = 0;
};

struct GpuVirtualAddressRangeAndStride {
    uint64_t startAddress = 0;
    uint64_t sizeInBytes = 0;
    uint64_t strideInBytes = 0;
};

struct DispatchRaysDesc {
    GpuVirtualAddressRange rayGenerationShaderRecord;
    GpuVirtualAddressRangeAndStride missShaderTable;
    GpuVirtualAddressRangeAndStride hitGroupTable;
    GpuVirtualAddressRangeAndStride callableShaderTable;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
};

// One ray of traceRay.
struct RayDesc {
    float origin[3] = {0, 0, 0};
    float tMin = 0.0f;
    float direction[3] = {0, 0, 1};
    float tMax = 0.0f;
};

enum RayFlags : uint32_t {
    kRayFlagNone = 0,
    kRayFlagForceOpaque = 0x1,
    kRayFlagForceNonOpaque = 0x2,
    kRayFlagAcceptFirstHitAndEndSearch = 0x4,
    kRayFlagSkipClosestHitShader = 0x8,
    kRayFlagCullBackFacingTriangles = 0x10,
    kRayFlagCullFrontFacingTriangles = 0x20,
    kRayFlagCullOpaque = 0x40,
    kRayFlagCullNonOpaque = 0x80,
    kRayFlagSkipTriangles = 0x100,
};

}  // namespace softgpu
