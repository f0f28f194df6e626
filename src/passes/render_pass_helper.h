// RenderPassHelper: the one way the raster passes and the compute pass of post-processing
// and the overlays reach the device. It owns their three descriptor heaps, creates the
// textures and buffers they use (TrackedResource: a resource with the state it is believed
// to be in), records transitions, clears, copies and target bindings on the first device's
// direct list, and turns a short pass description plus kernels into a RenderPass that draws
// an OverlayMesh range by range or dispatches a grid. Nothing here executes the list.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/pipeline_state.h"
#include "platform/softgpu/pipeline_types.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/root_signature.h"
#include "platform/softgpu/shader_bytecode.h"
#include "sdkutils/base/table.h"
#include "src/gpu/gpu_resources.h"

namespace nebx {

class CommandWrapper;
class Device;
class RenderPassHelper;

// The format of a texture of `channels` components of `bytesPerChannel` bytes; kind 0 is
// signed integer, 1 unsigned integer, anything else float. One byte per channel is always
// R8G8B8A8_UNORM; three channels get a four-channel format.
softgpu::Format formatForChannels(uint32_t channels, uint32_t bytesPerChannel, uint32_t kind);

// One texture or buffer of the passes. Copies share the resource.
struct TrackedResource {
    softgpu::Ref<softgpu::Resource> resource;
    uint32_t dimension = 0;  // 3 for a 2D texture, 1 for a buffer, 0 when empty
    softgpu::Format format = softgpu::Format::Unknown;
    softgpu::ResourceStates state = softgpu::ResourceStates::Common;
    uint32_t width = 0;   // texels, or elements per row of a buffer
    uint32_t height = 0;  // texels, or rows of a buffer
    uint32_t depth = 0;   // channels of a texture, 1 for depth, element bytes of a buffer
    int32_t viewSlot = -1;

    explicit operator bool() const { return bool(resource); }
    bool isBuffer() const { return dimension == 1; }
    // A buffer record of width x height elements of elementSize bytes with no memory: what
    // a pass binds (as a null view) when an input is missing.
    static TrackedResource placeholder(uint32_t width, uint32_t height, uint32_t elementSize);
};

struct SamplerChoice {
    uint32_t filter = 0;  // a sampler filter value
    uint32_t addressMode = uint32_t(softgpu::TextureAddressMode::Clamp);
};

// Root-signature visibilities of a pass description.
inline constexpr uint32_t kVisibilityAll = 0;
inline constexpr uint32_t kVisibilityPixel = 5;

// What a pass binds, in the register plan every pass shares: root constants at b0 space 0,
// constant buffers from b0 space 1, textures from t0 space 0, structured buffers from t0
// space 1, unordered-access outputs from u0 space 0, static samplers from s0 space 0.
struct RenderPassDesc {
    TsUtils::Table<softgpu::Format> renderTargetFormats{100};  // or UAV outputs of a compute pass
    TsUtils::Table<SamplerChoice> samplers{100};
    TsUtils::Table<uint32_t> constantBufferSizes{100};
    uint32_t visibility = kVisibilityAll;
    softgpu::PrimitiveTopology topology = softgpu::PrimitiveTopology::TriangleList;
    softgpu::PrimitiveTopologyType topologyType = softgpu::PrimitiveTopologyType::Triangle;
    int32_t textureInputCount = 0;
    int32_t rootConstantCount = 0;
    int32_t structuredInputCount = 0;
    uint8_t depth = 0;            // test and write against a 16-bit depth target
    uint8_t unorderedAccess = 0;  // one UAV per entry of renderTargetFormats (compute passes)
};

// A structured buffer a pass reads from t0 upward in space 1.
struct StructuredInput {
    softgpu::Ref<softgpu::Resource> buffer;
    uint32_t elementCount = 0;
    uint32_t stride = 0;
};

// One range of an overlay mesh's index list. Flag bit 0: the draw writes the range's index
// and flags into root constants 1 and 2 first.
struct DrawRange {
    uint32_t indexCount = 0;
    uint32_t firstIndex = 0;
    uint32_t startInstance = 0;
    uint32_t flags = 0;
    uint32_t objectId = 0;
};
inline constexpr uint32_t kDrawRangeWritesIdentity = 1u;

struct OverlayVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(OverlayVertex) == 20);

class OverlayMesh {
public:
    // Creates or refills the device buffers from the lists and points the views at them.
    void upload(RenderPassHelper& helper);

    TsUtils::Table<OverlayVertex> vertices{100};
    TsUtils::Table<uint32_t> indices{100};
    GpuBuffer vertexBuffer;
    GpuBuffer indexBuffer;
    softgpu::VertexBufferView vertexBufferView;
    softgpu::IndexBufferView indexBufferView;
};

// A quad of four vertices at x, y = +-1 (texture coordinates 0 and 1, (0, 0) at the top
// left) as two triangles clockwise on the screen, and one range over its six indices.
void makeFullScreenQuad(OverlayMesh& mesh, TsUtils::Table<DrawRange>& ranges);

class RenderPass {
public:
    struct ConstantBuffer {
        softgpu::Ref<softgpu::Resource> buffer;
        uint32_t size = 0;  // as described; the buffer is rounded up to 256 bytes
    };

    RenderPass() = default;
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

    explicit operator bool() const { return bool(pipelineState); }
    // Viewport and scissor over a target of width x height.
    void setFullViewport(uint32_t width, uint32_t height);
    // Copies the described size of constant buffer `index` from data.
    void updateConstantBuffer(int32_t index, const void* data);
    // Binds the pass's tables and draws each range.
    void draw(const TsUtils::Table<DrawRange>& ranges);
    // Binds the inputs, the outputs (a structured view of a buffer, else a texture's) and the
    // root constants, and dispatches x * y * 1 groups.
    void dispatch(uint32_t x, uint32_t y);

    RenderPassHelper* helper = nullptr;
    const softgpu::VertexBufferView* vertexBufferView = nullptr;
    const softgpu::IndexBufferView* indexBufferView = nullptr;
    softgpu::Ref<softgpu::RootSignature> rootSignature;
    softgpu::Ref<softgpu::PipelineState> pipelineState;
    TsUtils::Table<uint32_t> rootConstants{100};
    TsUtils::Table<TrackedResource*> textureInputs{100};
    TsUtils::Table<StructuredInput> structuredInputs{100};
    TsUtils::Table<TrackedResource*> outputs{100};
    TsUtils::Table<ConstantBuffer> constantBuffers{100};
    TrackedResource* depthTarget = nullptr;
    uint8_t depth = 0;
    softgpu::Viewport viewport;
    softgpu::Rect scissor;
    softgpu::PrimitiveTopology topology = softgpu::PrimitiveTopology::TriangleList;
    uint8_t compute = 0;

    // Root constants as floats (the kernels' constant records mix ints and floats).
    void setConstant(int32_t index, float value);
    void setConstant(int32_t index, int32_t value) { rootConstants[index] = uint32_t(value); }
    void setConstant(int32_t index, uint32_t value) { rootConstants[index] = value; }
};

class RenderPassHelper {
public:
    static constexpr int32_t kViewHeapSize = 512;
    static constexpr int32_t kRenderTargetSlots = 100;
    static constexpr int32_t kDepthSlots = 16;

    // Creates the three heaps on the device (views shader visible).
    explicit RenderPassHelper(Device* device);
    RenderPassHelper(const RenderPassHelper&) = delete;
    RenderPassHelper& operator=(const RenderPassHelper&) = delete;

    // ---- Resources (empty records when the budget refuses them or creation fails)
    TrackedResource createTexture(uint32_t width, uint32_t height, uint32_t channels,
                                  uint32_t bytesPerChannel, float clearValue, uint32_t kind,
                                  softgpu::ResourceFlags flags, softgpu::ResourceStates state,
                                  const char* name);
    TrackedResource createUavBuffer(uint32_t width, uint32_t height, uint32_t elementSize, bool shared,
                                    softgpu::ResourceStates state, const char* name);
    TrackedResource createDepthBuffer(uint32_t width, uint32_t height, const char* name);
    bool fitsVideoMemoryBudget(uint32_t width, uint32_t height, uint32_t channels,
                               uint32_t bytesPerChannel) const;

    // ---- Views
    // The resource's render-target view in `slot` of the render-target heap; the slot is
    // kept in the record. A slot outside the heap is refused.
    void createRenderTargetView(TrackedResource& resource, int32_t slot);
    // A view of the resource at running count + index of the shader-visible heap (a null
    // view for an empty record).
    void createShaderResourceView(const TrackedResource& resource, int32_t index);
    // Whether `count` more views fit in this frame's part of the shader-visible heap; logs
    // once per frame when not.
    bool reserveViews(int32_t count);
    softgpu::CpuDescriptorHandle viewCpu(int32_t index) const;
    softgpu::GpuDescriptorHandle viewGpu(int32_t index) const;
    softgpu::CpuDescriptorHandle renderTargetCpu(int32_t slot) const;
    softgpu::CpuDescriptorHandle depthCpu(int32_t slot) const;
    // Starts the next frame's views: the count returns to 0 in the next part of the heap,
    // once the frame that last used that part has run (the views are read when work runs).
    void startFrameViews();

    // ---- Recording
    void transition(TrackedResource& resource, softgpu::ResourceStates state);
    void transitionAll(const TsUtils::Table<TrackedResource*>& resources, softgpu::ResourceStates state);
    void clearRenderTarget(TrackedResource& resource, const float color[4]);
    void setRenderTargets(const TsUtils::Table<TrackedResource*>& targets, TrackedResource* depthBuffer);
    // Subresource 0 of a texture into another; buffers copy the bytes both hold.
    void copyTexture(TrackedResource& source, TrackedResource& destination);
    void bindShaderResources(const TsUtils::Table<TrackedResource*>& inputs, softgpu::ResourceStates state);
    void bindConstantBuffers(const TsUtils::Table<RenderPass::ConstantBuffer>& buffers);
    void bindStructuredBuffers(const TsUtils::Table<StructuredInput>& buffers);

    // ---- Passes (a pass without pipeline state after a failure, which is reported)
    softgpu::Ref<softgpu::RootSignature> buildRootSignature(const RenderPassDesc& desc);
    void createGraphicsPass(RenderPass& pass, const softgpu::ShaderBytecode& pixelShader,
                            const softgpu::ShaderBytecode& vertexShader,
                            const softgpu::VertexBufferView* vertexBufferView,
                            const softgpu::IndexBufferView* indexBufferView, const RenderPassDesc& desc);
    void createComputePass(RenderPass& pass, const softgpu::ShaderBytecode& computeShader,
                           const RenderPassDesc& desc);
    // A pixel pass of `pixelShader` over `mesh` as `vertexShader` places it: the target formats
    // in order, clamping samplers of the filters at s0, s1 ..., and the counts of texture
    // inputs, root constants and structured inputs.
    void createPixelPass(RenderPass& pass, const softgpu::KernelBlob& pixelShader,
                         const softgpu::KernelBlob& vertexShader, const OverlayMesh& mesh,
                         std::initializer_list<softgpu::Format> targets,
                         std::initializer_list<uint32_t> samplerFilters, int32_t inputs, int32_t constants,
                         int32_t structuredInputs = 0);

    Device* device() const { return m_device; }
    CommandWrapper* commands() const;
    softgpu::CommandList* list() const;
    softgpu::DescriptorHeap* viewHeap() const { return m_viewHeap.get(); }

    // Views written so far this frame in the current part of the shader-visible heap.
    int32_t runningViewCount = 0;
    // With safe allocations, resources over the video-memory budget are refused.
    bool safeAllocations = false;

private:
    // Frames whose views may be in flight at once: the heap holds one part per frame.
    static constexpr int32_t kViewHeapParts = 3;

    void fillPass(RenderPass& pass, const RenderPassDesc& desc);
    // Clears the pass's pipeline and fills it for its kind of pipeline; false when there is no
    // device or the root signature could not be built.
    bool beginPass(RenderPass& pass, const RenderPassDesc& desc,
                   const softgpu::VertexBufferView* vertexBufferView,
                   const softgpu::IndexBufferView* indexBufferView, bool compute);

    Device* m_device = nullptr;
    softgpu::Ref<softgpu::DescriptorHeap> m_viewHeap;
    softgpu::Ref<softgpu::DescriptorHeap> m_renderTargetHeap;
    softgpu::Ref<softgpu::DescriptorHeap> m_depthHeap;
    uint32_t m_viewIncrement = 0;
    uint32_t m_renderTargetIncrement = 0;
    uint32_t m_depthIncrement = 0;
    int32_t m_viewPart = 0;
    uint64_t m_partFence[kViewHeapParts] = {};
    bool m_overrunLogged = false;
};

}  // namespace nebx
