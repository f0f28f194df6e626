// Plain types of the software GPU: result codes, enumerations and descriptions.
// Numeric values are the ones the renderer stores in its records and fields (formats,
// resource states, heap and descriptor types, result codes), so records stay byte-exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace softgpu {

// ---- Result codes -------------------------------------------------------------------

using Result = int32_t;

// Success or failure sits in the sign. The error codes below have their top bit set, so the cast
// to the signed 32-bit Result makes them negative: 0x80070057 becomes -2147024809.
inline constexpr Result kOk = 0;
// Not an error, although it differs from kOk: succeeded(kFalse) is true. Code that must tell the
// two apart has to compare with kOk itself.
inline constexpr Result kFalse = 1;
inline constexpr Result kErrorNotImplemented = static_cast<Result>(0x80004001u);
inline constexpr Result kErrorNoInterface = static_cast<Result>(0x80004002u);
inline constexpr Result kErrorPointer = static_cast<Result>(0x80004003u);
inline constexpr Result kErrorAbort = static_cast<Result>(0x80004004u);
inline constexpr Result kErrorFail = static_cast<Result>(0x80004005u);
inline constexpr Result kErrorAccessDenied = static_cast<Result>(0x80070005u);
inline constexpr Result kErrorInvalidHandle = static_cast<Result>(0x80070006u);
inline constexpr Result kErrorOutOfMemory = static_cast<Result>(0x8007000Eu);
inline constexpr Result kErrorInvalidArg = static_cast<Result>(0x80070057u);
inline constexpr Result kErrorInvalidCall = static_cast<Result>(0x887A0001u);
inline constexpr Result kErrorNotFound = static_cast<Result>(0x887A0002u);
inline constexpr Result kErrorUnsupported = static_cast<Result>(0x887A0004u);
inline constexpr Result kErrorDeviceRemoved = static_cast<Result>(0x887A0005u);
inline constexpr Result kErrorDeviceHung = static_cast<Result>(0x887A0006u);
inline constexpr Result kErrorDeviceReset = static_cast<Result>(0x887A0007u);

// Looks at the sign alone, so a code without a constant above is still classified. Zero and
// positive values pass.
constexpr bool succeeded(Result r) { return r >= 0; }
constexpr bool failed(Result r) { return r < 0; }

// A short system text for a result code, without line end; null for an unknown code.
const char* resultText(Result code);

// ---- Flag helpers -------------------------------------------------------------------

#define SOFTGPU_FLAGS(E)                                                                              \
    constexpr E operator|(E a, E b) {                                                                 \
        return static_cast<E>(static_cast<std::underlying_type_t<E>>(a) |                             \
                              static_cast<std::underlying_type_t<E>>(b));                             \
    }                                                                                                 \
    constexpr E operator&(E a, E b) {                                                                 \
        return static_cast<E>(static_cast<std::underlying_type_t<E>>(a) &                             \
                              static_cast<std::underlying_type_t<E>>(b));                             \
    }                                                                                                 \
    constexpr E operator~(E a) { return static_cast<E>(~static_cast<std::underlying_type_t<E>>(a)); } \
    constexpr E& operator|=(E& a, E b) { return a = a | b; }                                          \
    constexpr E& operator&=(E& a, E b) { return a = a & b; }                                          \
    constexpr bool any(E a) { return static_cast<std::underlying_type_t<E>>(a) != 0; }

// ---- Formats ------------------------------------------------------------------------

enum class Format : uint32_t {
    // The numbers are stored in records, so a new format must take its own fixed value and must
    // not shift the others. The list has gaps, for example 19 to 22 and 46 to 47, so a loop or
    // table over the range has to cope with values that have no enumerator.
    Unknown = 0,
    R32G32B32A32Typeless = 1,
    R32G32B32A32Float = 2,
    R32G32B32A32Uint = 3,
    R32G32B32A32Sint = 4,
    R32G32B32Typeless = 5,
    R32G32B32Float = 6,
    R32G32B32Uint = 7,
    R32G32B32Sint = 8,
    R16G16B16A16Typeless = 9,
    R16G16B16A16Float = 10,
    R16G16B16A16Unorm = 11,
    R16G16B16A16Uint = 12,
    R16G16B16A16Snorm = 13,
    R16G16B16A16Sint = 14,
    R32G32Typeless = 15,
    R32G32Float = 16,
    R32G32Uint = 17,
    R32G32Sint = 18,
    R10G10B10A2Typeless = 23,
    R10G10B10A2Unorm = 24,
    R10G10B10A2Uint = 25,
    R11G11B10Float = 26,
    R8G8B8A8Typeless = 27,
    R8G8B8A8Unorm = 28,
    R8G8B8A8UnormSrgb = 29,
    R8G8B8A8Uint = 30,
    R8G8B8A8Snorm = 31,
    R8G8B8A8Sint = 32,
    R16G16Typeless = 33,
    R16G16Float = 34,
    R16G16Unorm = 35,
    R16G16Uint = 36,
    R16G16Snorm = 37,
    R16G16Sint = 38,
    R32Typeless = 39,
    // Depth formats sit between the colour formats of the same size, so a range check cannot pick
    // them out; each has to be tested by name.
    D32Float = 40,
    R32Float = 41,
    R32Uint = 42,
    R32Sint = 43,
    R24G8Typeless = 44,
    D24UnormS8Uint = 45,
    R8G8Typeless = 48,
    R8G8Unorm = 49,
    R8G8Uint = 50,
    R8G8Snorm = 51,
    R8G8Sint = 52,
    R16Typeless = 53,
    R16Float = 54,
    D16Unorm = 55,
    R16Unorm = 56,
    R16Uint = 57,
    R16Snorm = 58,
    R16Sint = 59,
    R8Typeless = 60,
    R8Unorm = 61,
    R8Uint = 62,
    R8Snorm = 63,
    R8Sint = 64,
    A8Unorm = 65,
    // Block-compressed formats store 4x4 texel blocks, so sizes are counted in blocks, not texels.
    // BC1 and BC4 use 8 bytes a block, the other BC formats 16. A BC1 row 256 texels wide is 64
    // blocks, or 512 bytes.
    BC1Typeless = 70,
    BC1Unorm = 71,
    BC1UnormSrgb = 72,
    BC2Typeless = 73,
    BC2Unorm = 74,
    BC2UnormSrgb = 75,
    BC3Typeless = 76,
    BC3Unorm = 77,
    BC3UnormSrgb = 78,
    BC4Typeless = 79,
    BC4Unorm = 80,
    BC4Snorm = 81,
    BC5Typeless = 82,
    BC5Unorm = 83,
    BC5Snorm = 84,
    // Here the typeless member does not come first: B8G8R8A8Typeless is 90 while the Unorm format
    // is 87. Finding a family by subtracting from the value therefore fails, and a mapping has to
    // name each format.
    B8G8R8A8Unorm = 87,
    B8G8R8X8Unorm = 88,
    B8G8R8A8Typeless = 90,
    B8G8R8A8UnormSrgb = 91,
    B8G8R8X8Typeless = 92,
    B8G8R8X8UnormSrgb = 93,
    BC6HTypeless = 94,
    BC6HUf16 = 95,
    BC6HSf16 = 96,
    BC7Typeless = 97,
    BC7Unorm = 98,
    BC7UnormSrgb = 99,
};

// Colour spaces of swap chains and outputs.
enum class ColorSpace : uint32_t {
    RgbFullG22NoneP709 = 0,
    RgbFullG10NoneP709 = 1,
    // The values are not contiguous, so they cannot serve as indices into a small table.
    RgbFullG2084NoneP2020 = 12,
};

// ---- Resource states ----------------------------------------------------------------

enum class ResourceStates : uint32_t {
    // Zero means that no bit is set. Masking with Common gives zero for every state, so this state
    // has to be tested with ==.
    Common = 0,
    VertexAndConstantBuffer = 0x1,
    IndexBuffer = 0x2,
    RenderTarget = 0x4,
    UnorderedAccess = 0x8,
    DepthWrite = 0x10,
    DepthRead = 0x20,
    NonPixelShaderResource = 0x40,
    PixelShaderResource = 0x80,
    StreamOut = 0x100,
    IndirectArgument = 0x200,
    CopyDest = 0x400,
    CopySource = 0x800,
    ResolveDest = 0x1000,
    ResolveSource = 0x2000,
    RaytracingAccelerationStructure = 0x400000,
    ShadingRateSource = 0x1000000,
    // The union of six read states, 0xAC3. DepthRead and ResolveSource are not part of it. Masking
    // a state with it and testing for nonzero tells that at least one of these reads is set, not
    // that all six are.
    GenericRead = 0x1 | 0x2 | 0x40 | 0x80 | 0x200 | 0x800,
    // The same value as Common, so the two cannot be told apart once stored, and a switch cannot
    // have a case for both.
    Present = 0,
    // Shares its bit with IndirectArgument, so a state of 0x200 can mean either use.
    Predication = 0x200,
};
// Gives the scoped enum its bit operators and any(), which a scoped enum lacks by itself.
// RenderTarget | CopyDest gives 0x404, and any(state & CopyDest) then tests one bit. It has to
// follow the enum at namespace scope, where lookup by argument type finds the operators.
SOFTGPU_FLAGS(ResourceStates)

// ---- Heaps --------------------------------------------------------------------------

enum class HeapType : uint32_t { Default = 1, Upload = 2, Readback = 3, Custom = 4 };
// Unlike HeapType, which starts at 1, this enum and MemoryPool name zero as Unknown, so a zeroed
// field is still a listed value.
enum class CpuPageProperty : uint32_t { Unknown = 0, NotAvailable = 1, WriteCombine = 2, WriteBack = 3 };
enum class MemoryPool : uint32_t { Unknown = 0, L0 = 1, L1 = 2 };

enum class HeapFlags : uint32_t {
    None = 0,
    Shared = 0x1,
    DenyBuffers = 0x4,
    AllowDisplay = 0x8,
    SharedCrossAdapter = 0x20,
    DenyRtDsTextures = 0x40,
    DenyNonRtDsTextures = 0x80,
    HardwareProtected = 0x100,
    AllowWriteWatch = 0x200,
    AllowShaderAtomics = 0x400,
    CreateNotResident = 0x800,
    CreateNotZeroed = 0x1000,
    // The same zero as None: the restrictions are expressed as Deny bits, so allowing everything
    // means setting none of them.
    AllowAllBuffersAndTextures = 0,
    // The AllowOnly values are pairs of Deny bits. This one is 0x40 | 0x80, denying both texture
    // kinds, and the next two combine DenyBuffers (0x4) with one of them. Test them with (flags &
    // AllowOnlyBuffers) == AllowOnlyBuffers, since any() is already true when just one bit of the
    // pair is set.
    AllowOnlyBuffers = 0xC0,
    AllowOnlyNonRtDsTextures = 0x44,
    AllowOnlyRtDsTextures = 0x84,
};
SOFTGPU_FLAGS(HeapFlags)

struct HeapProperties {
    HeapType type = HeapType::Default;
    CpuPageProperty cpuPageProperty = CpuPageProperty::Unknown;
    MemoryPool memoryPoolPreference = MemoryPool::Unknown;
    uint32_t creationNodeMask = 0;
    uint32_t visibleNodeMask = 0;
};

// The default describes a heap of zero bytes, so the size has to be filled in, while the
// properties already start as a Default heap.
struct HeapDesc {
    uint64_t sizeInBytes = 0;
    HeapProperties properties;
    uint64_t alignment = 0;
    HeapFlags flags = HeapFlags::None;
};

// ---- Resources ----------------------------------------------------------------------

enum class ResourceDimension : uint32_t {
    Unknown = 0,
    Buffer = 1,
    Texture1D = 2,
    Texture2D = 3,
    Texture3D = 4
};
enum class TextureLayout : uint32_t {
    Unknown = 0,
    RowMajor = 1,
    UndefinedSwizzle64KB = 2,
    StandardSwizzle64KB = 3
};

enum class ResourceFlags : uint32_t {
    None = 0,
    AllowRenderTarget = 0x1,
    AllowDepthStencil = 0x2,
    AllowUnorderedAccess = 0x4,
    DenyShaderResource = 0x8,
    AllowCrossAdapter = 0x10,
    AllowSimultaneousAccess = 0x20,
    VideoDecodeReferenceOnly = 0x40,
};
SOFTGPU_FLAGS(ResourceFlags)

struct SampleDesc {
    uint32_t count = 1;
    uint32_t quality = 0;
};

struct ResourceDesc {
    ResourceDimension dimension = ResourceDimension::Unknown;
    uint64_t alignment = 0;
    // Holds the byte count for buffers and the texel count for textures. Buffers are the reason
    // for 64 bits where height needs only 32.
    uint64_t width = 0;
    uint32_t height = 1;
    // One field with two meanings: depth for Texture3D, number of array slices for Texture2D. Read
    // dimension before using it. With 16 bits it cannot go past 65535.
    uint16_t depthOrArraySize = 1;
    uint16_t mipLevels = 1;
    Format format = Format::Unknown;
    SampleDesc sampleDesc;
    TextureLayout layout = TextureLayout::Unknown;
    ResourceFlags flags = ResourceFlags::None;

    // Only the size, layout and flags differ from the defaults. Height, depth and mip count stay 1
    // and the format stays Unknown, so code that multiplies the extents still gets the byte count.
    static ResourceDesc buffer(uint64_t bytes, ResourceFlags flags = ResourceFlags::None) {
        ResourceDesc d;
        d.dimension = ResourceDimension::Buffer;
        d.width = bytes;
        d.layout = TextureLayout::RowMajor;
        d.flags = flags;
        return d;
    }
    // The layout stays Unknown and the sample count 1. A multisampled or row-major texture needs
    // those fields set on the returned value.
    static ResourceDesc texture2D(Format format, uint64_t width, uint32_t height, uint16_t arraySize = 1,
                                  uint16_t mipLevels = 1, ResourceFlags flags = ResourceFlags::None) {
        ResourceDesc d;
        d.dimension = ResourceDimension::Texture2D;
        d.width = width;
        d.height = height;
        d.depthOrArraySize = arraySize;
        d.mipLevels = mipLevels;
        d.format = format;
        d.flags = flags;
        return d;
    }
    // Passes the depth through the arraySize parameter of texture2D, which works because both live
    // in depthOrArraySize, then changes the dimension. A 64x64x32 volume ends with
    // depthOrArraySize 32 and dimension Texture3D.
    static ResourceDesc texture3D(Format format, uint64_t width, uint32_t height, uint16_t depth,
                                  uint16_t mipLevels = 1, ResourceFlags flags = ResourceFlags::None) {
        ResourceDesc d = texture2D(format, width, height, depth, mipLevels, flags);
        d.dimension = ResourceDimension::Texture3D;
        return d;
    }
};

struct ResourceAllocationInfo {
    uint64_t sizeInBytes = 0;
    uint64_t alignment = 0;
};

struct Range {
    size_t begin = 0;
    size_t end = 0;
};

// The default has all six edges at zero and so covers no texels; a caller has to set back and
// bottom as well as right, even for a flat region.
struct Box {
    uint32_t left = 0, top = 0, front = 0;
    uint32_t right = 0, bottom = 0, back = 0;
};

// Describes the layout of the data without saying where it starts; PlacedSubresourceFootprint adds
// the offset. The pitch is stored rather than derived because rows may be padded beyond their
// texels.
struct SubresourceFootprint {
    Format format = Format::Unknown;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t rowPitch = 0;
};

struct PlacedSubresourceFootprint {
    uint64_t offset = 0;
    SubresourceFootprint footprint;
};

// Copy-layout rules shared by buffers holding texture data and by texture memory itself.
inline constexpr uint32_t kTextureDataPitchAlignment = 256;
// Offsets use this coarser step, row pitches the 256 above. A row of 100 R8G8B8A8Unorm texels
// takes 400 bytes and gets a pitch of 512; data that would start at byte 1300 moves to 1536.
inline constexpr uint32_t kTextureDataPlacementAlignment = 512;
// 64 KB. A resource of 200000 bytes rounded up to this step takes 262144 bytes, four steps.
inline constexpr uint64_t kDefaultResourcePlacementAlignment = 65536;
// 4 MB, 64 times the default step, so an offset aligned for an ordinary resource may still be
// wrong for a multisampled one.
inline constexpr uint64_t kDefaultMsaaResourcePlacementAlignment = 4194304;
// Constants packed into a shared buffer start on this step, so a block of 80 bytes still uses up
// 256.
inline constexpr uint32_t kConstantBufferDataPlacementAlignment = 256;
// A marker, not an index. Code that takes a subresource number has to check for it before indexing
// or doing arithmetic with it.
inline constexpr uint32_t kAllSubresources = 0xFFFFFFFFu;

class Resource;

enum class TextureCopyType : uint32_t { SubresourceIndex = 0, PlacedFootprint = 1 };

// The type field tells which of the two location members counts. Both exist side by side, not in a
// union, so reading the wrong one yields its defaults instead of failing. The resource is a plain
// pointer: this struct does not keep it alive.
struct TextureCopyLocation {
    Resource* resource = nullptr;
    TextureCopyType type = TextureCopyType::SubresourceIndex;
    PlacedSubresourceFootprint placedFootprint;  // for PlacedFootprint
    uint32_t subresourceIndex = 0;               // for SubresourceIndex

    // Does not set type and relies on its default, SubresourceIndex. Changing that default would
    // change what this function returns.
    static TextureCopyLocation subresource(Resource* r, uint32_t index) {
        TextureCopyLocation l;
        l.resource = r;
        l.subresourceIndex = index;
        return l;
    }
    // Copies the footprint, so the caller's object may go away afterwards. The resource must
    // outlive the location.
    static TextureCopyLocation footprint(Resource* r, const PlacedSubresourceFootprint& f) {
        TextureCopyLocation l;
        l.resource = r;
        l.type = TextureCopyType::PlacedFootprint;
        l.placedFootprint = f;
        return l;
    }
};

// ---- Barriers -----------------------------------------------------------------------

enum class BarrierType : uint32_t { Transition = 0, Aliasing = 1, UnorderedAccess = 2 };
// These values get no bit operators: a barrier is whole, a beginning or an end, one at a time.
enum class BarrierFlags : uint32_t { None = 0, BeginOnly = 1, EndOnly = 2 };

// Carries all three payloads at once, and type says which one to read. The others keep null
// pointers and default states. As in TextureCopyLocation, the pointers own nothing.
struct ResourceBarrier {
    BarrierType type = BarrierType::Transition;
    BarrierFlags flags = BarrierFlags::None;
    struct Transition {
        Resource* resource = nullptr;
        // By default a transition covers the whole resource; a single subresource has to be asked
        // for.
        uint32_t subresource = kAllSubresources;
        ResourceStates before = ResourceStates::Common;
        ResourceStates after = ResourceStates::Common;
    } transition;
    struct Aliasing {
        Resource* before = nullptr;
        Resource* after = nullptr;
    } aliasing;
    struct Uav {
        Resource* resource = nullptr;
    } uav;

    static ResourceBarrier makeTransition(Resource* r, ResourceStates before, ResourceStates after,
                                          uint32_t subresource = kAllSubresources) {
        ResourceBarrier b;
        // The values are matched by position to the fields of Transition, whose order differs from
        // the parameter order. The two states have the same type, so swapping the fields would
        // still compile and reverse the transition. The type is left at its default, Transition.
        b.transition = {r, subresource, before, after};
        return b;
    }
    static ResourceBarrier makeUav(Resource* r) {
        ResourceBarrier b;
        b.type = BarrierType::UnorderedAccess;
        b.uav.resource = r;
        return b;
    }
    static ResourceBarrier makeAliasing(Resource* before, Resource* after) {
        ResourceBarrier b;
        b.type = BarrierType::Aliasing;
        // Positional as well: both pointers have the same type, so their order here must follow
        // the struct.
        b.aliasing = {before, after};
        return b;
    }
};

// ---- Queues, lists, fences ----------------------------------------------------------

enum class CommandListType : uint32_t { Direct = 0, Bundle = 1, Compute = 2, Copy = 3 };
enum class CommandQueueFlags : uint32_t { None = 0, DisableGpuTimeout = 1 };
SOFTGPU_FLAGS(CommandQueueFlags)
inline constexpr int32_t kCommandQueuePriorityNormal = 0;
// Priority is a signed number rather than an enum, so the desc can also hold values between or
// outside the two constants.
inline constexpr int32_t kCommandQueuePriorityHigh = 100;

struct CommandQueueDesc {
    CommandListType type = CommandListType::Direct;
    int32_t priority = kCommandQueuePriorityNormal;
    CommandQueueFlags flags = CommandQueueFlags::None;
    uint32_t nodeMask = 0;
};

enum class FenceFlags : uint32_t { None = 0, Shared = 0x1, SharedCrossAdapter = 0x2, NonMonitored = 0x4 };
SOFTGPU_FLAGS(FenceFlags)

enum class WriteBufferImmediateMode : uint32_t { Default = 0, MarkerIn = 1, MarkerOut = 2 };

struct WriteBufferImmediateParameter {
    uint64_t dest = 0;  // GPU virtual address
    uint32_t value = 0;
};

// ---- Queries ------------------------------------------------------------------------

enum class QueryHeapType : uint32_t {
    Occlusion = 0,
    Timestamp = 1,
    PipelineStatistics = 2,
    SoStatistics = 3,
    VideoDecodeStatistics = 4,
    CopyQueueTimestamp = 5,
};
// The numbering differs from QueryHeapType: Timestamp is 2 here but 1 there, and 1 here is
// BinaryOcclusion. Converting between the two needs a mapping, not a cast.
enum class QueryType : uint32_t { Occlusion = 0, BinaryOcclusion = 1, Timestamp = 2 };

struct QueryHeapDesc {
    QueryHeapType type = QueryHeapType::Timestamp;
    // Starts at zero, so a default desc asks for no queries until this is set.
    uint32_t count = 0;
    uint32_t nodeMask = 0;
};

// ---- Descriptors and views ----------------------------------------------------------

enum class DescriptorHeapType : uint32_t { CbvSrvUav = 0, Sampler = 1, Rtv = 2, Dsv = 3 };
enum class DescriptorHeapFlags : uint32_t { None = 0, ShaderVisible = 1 };
SOFTGPU_FLAGS(DescriptorHeapFlags)

struct DescriptorHeapDesc {
    DescriptorHeapType type = DescriptorHeapType::CbvSrvUav;
    uint32_t numDescriptors = 0;
    DescriptorHeapFlags flags = DescriptorHeapFlags::None;
    uint32_t nodeMask = 0;
};

// CPU and GPU handles are separate types, so one cannot be passed for the other by mistake. The
// CPU one has the width of size_t, the GPU one is fixed at 64 bits. Only equality is defined;
// stepping to another descriptor means changing ptr.
struct CpuDescriptorHandle {
    size_t ptr = 0;
    friend bool operator==(CpuDescriptorHandle a, CpuDescriptorHandle b) { return a.ptr == b.ptr; }
};
struct GpuDescriptorHandle {
    uint64_t ptr = 0;
    friend bool operator==(GpuDescriptorHandle a, GpuDescriptorHandle b) { return a.ptr == b.ptr; }
};

inline constexpr uint32_t kDefaultShader4ComponentMapping = 0x1688;

// View dimensions are numbered apart from ResourceDimension: Texture2D is 4 here but 3 there. A
// view dimension has to be chosen from the resource, not cast from it.
enum class SrvDimension : uint32_t {
    Unknown = 0,
    Buffer = 1,
    Texture1D = 2,
    Texture1DArray = 3,
    Texture2D = 4,
    Texture2DArray = 5,
    Texture2DMS = 6,
    Texture2DMSArray = 7,
    Texture3D = 8,
    TextureCube = 9,
    TextureCubeArray = 10,
    RaytracingAccelerationStructure = 11,
};
// Matches SrvDimension where both have a member, but skips 6 and 7, the multisampled ones, so the
// values have a hole before Texture3D.
enum class UavDimension : uint32_t {
    Unknown = 0,
    Buffer = 1,
    Texture1D = 2,
    Texture1DArray = 3,
    Texture2D = 4,
    Texture2DArray = 5,
    Texture3D = 8,
};
enum class RtvDimension : uint32_t {
    Unknown = 0,
    Buffer = 1,
    Texture1D = 2,
    Texture1DArray = 3,
    Texture2D = 4,
    Texture2DArray = 5,
    Texture2DMS = 6,
    Texture2DMSArray = 7,
    Texture3D = 8,
};
enum class BufferViewFlags : uint32_t { None = 0, Raw = 1 };

// Position and length count elements, not bytes. With a stride of 16, firstElement 100 lies 1600
// bytes into the buffer.
struct BufferSrv {
    uint64_t firstElement = 0;
    uint32_t numElements = 0;
    uint32_t structureByteStride = 0;
    BufferViewFlags flags = BufferViewFlags::None;
};
struct TextureSrv {
    uint32_t mostDetailedMip = 0;
    // The marker has to be resolved against the resource before it is used as a count. With
    // mostDetailedMip 2 on a texture of 10 levels, the view covers 8.
    uint32_t mipLevels = 0xFFFFFFFFu;  // all levels from mostDetailedMip
    uint32_t firstArraySlice = 0;      // arrays only
    uint32_t arraySize = 1;            // arrays only
    uint32_t planeSlice = 0;
    float resourceMinLodClamp = 0.0f;
};
struct AccelerationStructureSrv {
    uint64_t location = 0;
};

// viewDimension selects the member to read, and its default Unknown selects none, so it has to be
// set. Format may stay Unknown in a default desc too.
struct ShaderResourceViewDesc {
    Format format = Format::Unknown;
    SrvDimension viewDimension = SrvDimension::Unknown;
    uint32_t shader4ComponentMapping = kDefaultShader4ComponentMapping;
    BufferSrv buffer;                                 // Buffer
    TextureSrv texture;                               // every texture dimension
    AccelerationStructureSrv raytracingAcceleration;  // RaytracingAccelerationStructure
};

struct BufferUav {
    uint64_t firstElement = 0;
    uint32_t numElements = 0;
    uint32_t structureByteStride = 0;
    // In bytes, unlike firstElement and numElements in the same struct, so the two must not be
    // added without scaling by the stride.
    uint64_t counterOffsetInBytes = 0;
    BufferViewFlags flags = BufferViewFlags::None;
};
struct TextureUav {
    uint32_t mipSlice = 0;
    uint32_t firstArraySlice = 0;  // arrays; first W slice for 3D
    // The default of 1 means a 3D view covers a single W slice unless the caller widens it. The
    // all-slices marker must be resolved before adding it to firstArraySlice, since the 32-bit sum
    // would wrap.
    uint32_t arraySize = 1;        // arrays; W size for 3D (0xFFFFFFFF: all)
    uint32_t planeSlice = 0;
};

struct UnorderedAccessViewDesc {
    Format format = Format::Unknown;
    UavDimension viewDimension = UavDimension::Unknown;
    BufferUav buffer;
    TextureUav texture;
};

struct ConstantBufferViewDesc {
    uint64_t bufferLocation = 0;
    uint32_t sizeInBytes = 0;
};

// Flat, unlike the shader resource and unordered access descriptions: buffer and texture fields
// lie next to each other, and viewDimension tells which ones apply.
struct RenderTargetViewDesc {
    Format format = Format::Unknown;
    RtvDimension viewDimension = RtvDimension::Unknown;
    uint64_t firstElement = 0;  // Buffer
    uint32_t numElements = 0;   // Buffer
    uint32_t mipSlice = 0;
    uint32_t firstArraySlice = 0;
    uint32_t arraySize = 1;
    uint32_t planeSlice = 0;
};

// Numbered unlike the other view enums: 3 is Texture2D here but Texture1DArray in SrvDimension, so
// a value must not be carried across by a cast.
enum class DsvDimension : uint32_t { Unknown = 0, Texture2D = 3, Texture2DArray = 4 };
enum class DsvFlags : uint32_t { None = 0, ReadOnlyDepth = 1, ReadOnlyStencil = 2 };

struct DepthStencilViewDesc {
    Format format = Format::Unknown;
    DsvDimension viewDimension = DsvDimension::Unknown;
    DsvFlags flags = DsvFlags::None;
    uint32_t mipSlice = 0;
    uint32_t firstArraySlice = 0;
    uint32_t arraySize = 1;
};

// No member is zero, but masking can still produce it, and any() turns that into false. Clearing
// both planes is Depth | Stencil, which is 3.
enum class ClearFlags : uint32_t { Depth = 1, Stencil = 2 };
SOFTGPU_FLAGS(ClearFlags)

// ---- Adapters and devices -----------------------------------------------------------

enum class FeatureLevel : uint32_t {
    // The values rise with the level, so levels can be compared with < and >=. The major number
    // sits in bits 12 to 15 and the minor in bits 8 to 11: 0xc100 gives 12 and 1.
    Level11_0 = 0xb000,
    Level11_1 = 0xb100,
    Level12_0 = 0xc000,
    Level12_1 = 0xc100,
    Level12_2 = 0xc200,
};

enum class MemorySegmentGroup : uint32_t { Local = 0, NonLocal = 1 };

// The fields are unsigned, so budget - currentUsage wraps to a huge number when usage is above the
// budget. Compare the two before subtracting.
struct VideoMemoryInfo {
    uint64_t budget = 0;
    uint64_t currentUsage = 0;
    uint64_t availableForReservation = 0;
    uint64_t currentReservation = 0;
};

// The high half is signed. When joining the halves into 64 bits, cast it to uint32_t first, or a
// negative value extends its sign. Equality needs both halves to match.
struct Luid {
    uint32_t lowPart = 0;
    int32_t highPart = 0;
    friend bool operator==(Luid a, Luid b) { return a.lowPart == b.lowPart && a.highPart == b.highPart; }
};

// Also ordered for comparison: raytracingTier >= Tier1_0 accepts both supported tiers and rejects
// NotSupported.
enum class RaytracingTier : uint32_t { NotSupported = 0, Tier1_0 = 10, Tier1_1 = 11 };

// The defaults report no support, so a query that fills in nothing leaves the features off.
struct FeatureDataOptions5 {
    bool srvOnlyTiledResourceTier3 = false;
    uint32_t renderPassesTier = 0;
    RaytracingTier raytracingTier = RaytracingTier::NotSupported;
};

// Access right of shared handles that the renderer asks for.
inline constexpr uint32_t kGenericAll = 0x10000000u;

// An opaque, process-wide handle naming a shared heap, resource or fence; closed with
// closeSharedHandle. The object outlives its handles.
using SharedHandle = struct SharedHandleTag*;

}  // namespace softgpu
