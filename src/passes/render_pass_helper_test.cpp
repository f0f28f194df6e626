/*
 * Checks the pass helper against a software GPU in two ways: by reading the commands and
 * descriptors it records, and by executing the list and comparing the resulting texels. Small
 * kernels stand at the top, with blobs that refer to them by registered name; the fixture adds
 * shortcuts for creating textures, listing barriers and reading heap slots. A pass test creates
 * its resources, describes and creates the pass, fills the pass's inputs, outputs and constants,
 * then draws or dispatches. Tests of recorded commands look at the list before executing it, while
 * texel checks come after execute and waitIdle.
 */
#include "src/passes/render_pass_helper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/raster.h"
#include "platform/softgpu/recorded_commands_test.h"
#include "platform/softgpu/shader_registry.h"
#include "platform/softgpu/texel_format.h"
#include "src/gpu/test_fixture_test.h"
#include "src/passes/helper_drawing_test.h"
#include "src/passes/pixel_kernels_test.h"

using namespace nebx;
using softgpu::Format;
using softgpu::ResourceFlags;
using softgpu::ResourceStates;
using softgpu::testing::RecordedCommand;
using softgpu::testing::recordedOf;

namespace {

// ---- Test kernels: the quad's position and uv as given; t0 sampled with s0 at uv, scaled
// by root constant 0 and offset by the first float of b0 space 1.

void passThroughVertex(const softgpu::VertexContext&, const softgpu::VertexInput& in,
                       softgpu::VertexOutput& out) {
    // With w at 1 the perspective divide changes nothing, so the quad's corners at +-1 land
    // exactly on the edges of the viewport.
    out.position = {in.element[0].x, in.element[0].y, in.element[0].z, 1.0f};
    // Varying 0 carries the texture coordinates; ScaledSampleView reads the same index, so the two
    // must change together.
    out.varying[0] = in.element[1];
}

// Layout of root constant 0 as the kernel reads it: a float, so the test has to store the bits of
// a float there and not an integer.
struct ScaleConstants {
    float scale;
};
// Four bytes at b0 space 1. A pass that describes sizeof(OffsetBlock) gets a 256-byte buffer but
// copies only these four bytes into it.
struct OffsetBlock {
    float offset;
};
struct ScaledSampleView {
    // The registers follow the shared plan: t0, s0 and root constants at b0 in space 0, the
    // constant buffer at b0 in space 1. The second argument of cbuffer is that space; without it
    // the block would collide with the root constants' register.
    explicit ScaledSampleView(const softgpu::Bindings& b)
        : tex(b.texture2D(0)),
          point(b.sampler(0)),
          c(b.rootConstants<ScaleConstants>(0)),
          block(b.cbuffer<OffsetBlock>(0, 1)) {}
    void shade(softgpu::PixelQuad& q) const {
        // A quad is shaded as four lanes, each with its own coordinates and its own target value.
        for (int l = 0; l < 4; ++l) {
            const softgpu::float4 t = tex.sampleLevel(point, q.varying[0][l].x, q.varying[0][l].y, 0.0f);
            // The offset goes to x and y only, z is just scaled and alpha is fixed. With scale 2
            // and offset 0.25 a texel (3, 2, 0.5) becomes (6.25, 4.25, 1, 1), so a missing
            // constant shows up in a different component than a missing offset.
            q.target[0][l] = {t.x * c.scale + block.offset, t.y * c.scale + block.offset, t.z * c.scale,
                              1.0f};
        }
    }
    softgpu::Texture2D tex;
    softgpu::Sampler point;
    ScaleConstants c;
    OffsetBlock block;
};

// Reads no binding and writes no target. It serves tests that look only at descriptors and
// recorded commands, where inputs may be null, and it doubles as a kernel of the wrong kind for a
// compute pass.
struct NothingView {
    explicit NothingView(const softgpu::Bindings&) {}
    void shade(softgpu::PixelQuad&) const {}
};

// Copies texel (group x, group y) of t0, doubled, into u0.
void doubleTexel(const softgpu::ComputeGroup& g) {
    // Groups are 1 x 1 x 1, so the group id is the texel coordinate and a dispatch of 4 x 2 groups
    // covers a 4 x 2 texture exactly once.
    const softgpu::Texture2D in = g.bindings->texture2D(0);
    const softgpu::RWTexture2D out = g.bindings->rwTexture2D(0);
    const softgpu::float4 v = in.load(int32_t(g.groupId.x), int32_t(g.groupId.y));
    out.store(int32_t(g.groupId.x), int32_t(g.groupId.y), {v.x * 2, v.y * 2, v.z * 2, 1.0f});
}

// The names here must match those in the blobs below, and the compute kernel's group size of 1, 1,
// 1 is stated in both places.
void registerKernels() {
    softgpu::registerComputeKernel("passes_test_double_texel", doubleTexel, 1, 1, 1);
    softgpu::registerVertexShader("passes_test_pass_through", passThroughVertex, 1);
    softgpu::registerPixelShader("passes_test_scaled_sample", softgpu::quadKernel<ScaledSampleView>);
    softgpu::registerPixelShader("passes_test_nothing", softgpu::quadKernel<NothingView>);
}

constexpr softgpu::KernelBlob kVertex =
    softgpu::vertexShaderBlob("passes_test_pass_through", registerKernels);
constexpr softgpu::KernelBlob kScaledSample =
    softgpu::pixelShaderBlob("passes_test_scaled_sample", registerKernels);
constexpr softgpu::KernelBlob kDoubleTexel =
    softgpu::computeKernelBlob("passes_test_double_texel", 1, 1, 1, registerKernels);
constexpr softgpu::KernelBlob kNothing = softgpu::pixelShaderBlob("passes_test_nothing", registerKernels);

using nebx::testing::bytecode;
using nebx::testing::texel;

// Treats the handle's value as the address of a descriptor. The result is a reference into that
// memory and not a copy, so a later write to the same slot changes what an earlier reference
// shows.
const softgpu::Descriptor& descriptorAt(softgpu::CpuDescriptorHandle h) {
    return *reinterpret_cast<const softgpu::Descriptor*>(h.ptr);
}

}  // namespace

// The helper's start-up work (uploads) is done first; the tests look at their own.
class RenderPassHelperTest : public nebx::testing::HelperDrawingTest {
protected:
    // The base set-up has to run first, since it provides the helper. A fatal failure in SetUp
    // keeps the test body from running, so the tests can use the view heap without checking it
    // again.
    void SetUp() override {
        HelperDrawingTest::SetUp();
        ASSERT_TRUE(helper->viewHeap());
    }
    // Kind 2 asks for a float format and the clear value is 0. One byte per channel still gives
    // R8G8B8A8Unorm, which the tests with `bytes` of 1 rely on when they describe that target
    // format.
    TrackedResource texture(uint32_t w, uint32_t h, uint32_t channels, uint32_t bytes,
                            ResourceStates state = ResourceStates::Common,
                            ResourceFlags flags = ResourceFlags::None) {
        return helper->createTexture(w, h, channels, bytes, 0.0f, 2, flags, state, "test");
    }
    // Reads the whole list at each call, so the counts accumulate within a test: a second barrier
    // call makes the size 2, not 1.
    std::vector<RecordedCommand> barriers() { return recordedOf(*helper->list(), RecordedCommand::Barrier); }
    // The shader-visible heap's view at an absolute position of this frame's part.
    const softgpu::Descriptor& view(int32_t at) {
        // viewCpu adds the running count to its index. Setting the count to 0 for the call makes
        // `at` absolute: with the count at 11 after a draw, view(7) would otherwise read slot 18.
        // The old count is put back so that looking at a view does not disturb the test.
        const int32_t saved = helper->runningViewCount;
        helper->runningViewCount = 0;
        const softgpu::CpuDescriptorHandle h = helper->viewCpu(at);
        helper->runningViewCount = saved;
        return descriptorAt(h);
    }
};

// The table covers the odd corners as well as the plain cases: the kind is ignored at one byte per
// channel, three channels widen to four, and a width of 8 bytes falls back to the 32-bit format.
TEST(FormatForChannels, FollowsTheTableOfChannelsBytesAndKind) {
    struct Case {
        uint32_t channels, bytes, kind;
        Format expected;
    } cases[] = {
        {1, 1, 2, Format::R8G8B8A8Unorm},     {3, 1, 0, Format::R8G8B8A8Unorm},
        {4, 1, 1, Format::R8G8B8A8Unorm},     {1, 2, 2, Format::R16Float},
        {2, 2, 2, Format::R16G16Float},       {3, 2, 2, Format::R16G16B16A16Float},
        {4, 2, 2, Format::R16G16B16A16Float}, {1, 2, 1, Format::R16Uint},
        {2, 2, 0, Format::R16G16Sint},        {3, 2, 1, Format::R16G16B16A16Uint},
        {1, 4, 2, Format::R32Float},          {2, 4, 2, Format::R32G32Float},
        {3, 4, 2, Format::R32G32B32A32Float}, {1, 4, 0, Format::R32Sint},
        {3, 4, 1, Format::R32G32B32A32Uint},  {2, 8, 2, Format::R32G32Float},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatForChannels(c.channels, c.bytes, c.kind), c.expected)
            << c.channels << " x " << c.bytes << " bytes, kind " << c.kind;
}

TEST_F(RenderPassHelperTest, TexturesCarryTheirRecordAndAThreeChannelTextureHasFour) {
    TrackedResource t = texture(33, 17, 3, 2, ResourceStates::PixelShaderResource);
    ASSERT_TRUE(t);
    EXPECT_EQ(t.dimension, 3u);
    EXPECT_EQ(t.format, Format::R16G16B16A16Float);
    EXPECT_EQ(t.resource->getDesc().format, Format::R16G16B16A16Float);
    EXPECT_EQ(t.resource->getDesc().width, 33u);
    EXPECT_EQ(t.resource->getDesc().height, 17u);
    EXPECT_EQ(t.state, ResourceStates::PixelShaderResource);
    // The record keeps the three channels asked for, although the format holds four. Code that
    // computes texel sizes from `depth` would therefore be wrong for this texture.
    EXPECT_EQ(t.depth, 3u);
    EXPECT_EQ(t.viewSlot, -1);

    TrackedResource b = helper->createUavBuffer(10, 3, 8, false, ResourceStates::UnorderedAccess, "buffer");
    ASSERT_TRUE(b);
    EXPECT_EQ(b.dimension, 1u);
    // A buffer has no row padding: 10 x 3 elements of 8 bytes are 240 bytes, and the element size
    // is what the record keeps as its depth.
    EXPECT_EQ(b.resource->getDesc().width, 240u);
    EXPECT_EQ(b.depth, 8u);

    TrackedResource d = helper->createDepthBuffer(8, 8, "depth");
    ASSERT_TRUE(d);
    EXPECT_EQ(d.format, Format::D16Unorm);
    // A depth buffer takes no state argument; it starts out writable as a depth target.
    EXPECT_EQ(d.state, ResourceStates::DepthWrite);
}

TEST_F(RenderPassHelperTest, OverTheBudgetNothingIsCreatedOnlyWithSafeAllocations) {
    // Only 1000 bytes are left, less than any of the three requests below: 65536 bytes for the
    // texture, 16384 for the buffer and 8192 for the 16-bit depth target.
    adapter->setBudget(softgpu::MemorySegmentGroup::Local, localUsage() + 1000);
    helper->safeAllocations = true;
    const uint64_t before = localUsage();
    TrackedResource refused = texture(64, 64, 4, 4);
    // A refusal gives back the default record, with no sizes or dimension filled in, so the
    // record's bool and its fields agree that nothing is there.
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.viewSlot, -1);
    EXPECT_EQ(refused.dimension, 0u);
    EXPECT_EQ(refused.width, 0u);
    EXPECT_FALSE(helper->createUavBuffer(64, 64, 4, false, ResourceStates::Common, "b"));
    EXPECT_FALSE(helper->createDepthBuffer(64, 64, "d"));
    EXPECT_EQ(localUsage(), before);
    EXPECT_TRUE(log.take().empty());  // refusals are the callers' to report
    // The budget is asked in 64 bits: 16384 x 16384 x 16 bytes is 0 in 32.
    adapter->setBudget(softgpu::MemorySegmentGroup::Local, localUsage() + (1ull << 30));
    // The request is 4 GiB against 1 GiB of room. A product wrapped to 0 would fit any budget and
    // be accepted.
    EXPECT_FALSE(helper->fitsVideoMemoryBudget(16384, 16384, 1, 16));
    EXPECT_TRUE(helper->fitsVideoMemoryBudget(16, 16, 1, 16));
    // The same texture that was refused above is created once 1 GiB is free, so the budget alone
    // decided.
    EXPECT_TRUE(texture(64, 64, 4, 4));
}

// 65536 x 65537 is 2^32 + 65536 elements, which a 32-bit count would wrap to a harmless-looking
// 65536. This test does not switch safeAllocations on, and unlike a budget refusal this one logs a
// message, carrying the resource's name.
TEST_F(RenderPassHelperTest, BuffersTooLargeForTheirViewsAreRefusedWithAMessage) {
    const uint64_t before = localUsage();
    EXPECT_FALSE(helper->createUavBuffer(65536, 65537, 4, false, ResourceStates::Common, "huge"));
    EXPECT_EQ(localUsage(), before);
    EXPECT_EQ(log.count("too large (huge)"), 1);
}

TEST_F(RenderPassHelperTest, TransitionsRecordOnlyChangesAndATableInOneCall) {
    TrackedResource a = texture(4, 4, 4, 2, ResourceStates::Common);
    TrackedResource b = texture(4, 4, 4, 2, ResourceStates::PixelShaderResource);
    TrackedResource c = texture(4, 4, 4, 2, ResourceStates::RenderTarget, ResourceFlags::AllowRenderTarget);
    TrackedResource empty;

    // Neither call may record anything: b is already in the requested state and an empty record
    // has no resource to name in a barrier. The empty record's state must stay as it was too.
    helper->transition(b, ResourceStates::PixelShaderResource);
    helper->transition(empty, ResourceStates::CopyDest);
    EXPECT_TRUE(barriers().empty());
    EXPECT_EQ(empty.state, ResourceStates::Common);

    TsUtils::Table<TrackedResource*> table;
    // Five entries, of which only a and c need a barrier: b is already there, one record is empty
    // and one pointer is null. The table holds pointers, so the new states are visible in a and c
    // themselves.
    for (TrackedResource* r : {&a, &b, &empty, &c, static_cast<TrackedResource*>(nullptr)}) table.add(r);
    helper->transitionAll(table, ResourceStates::PixelShaderResource);
    std::vector<RecordedCommand> calls = barriers();
    // The two changes share one call and keep the table's order. Each barrier names the state that
    // resource was in before, which is why the record must be updated only after the barrier is
    // built.
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].count, 2u);
    EXPECT_EQ(calls[0].barriers[0].transition.resource, a.resource.get());
    EXPECT_EQ(calls[0].barriers[0].transition.before, ResourceStates::Common);
    EXPECT_EQ(calls[0].barriers[1].transition.resource, c.resource.get());
    EXPECT_EQ(calls[0].barriers[1].transition.before, ResourceStates::RenderTarget);
    EXPECT_EQ(a.state, ResourceStates::PixelShaderResource);
    EXPECT_EQ(c.state, ResourceStates::PixelShaderResource);

    // All entries now have the state, so the repeated call adds no empty barrier call and the
    // count stays at 1.
    helper->transitionAll(table, ResourceStates::PixelShaderResource);
    EXPECT_EQ(barriers().size(), 1u);
    helper->transition(a, ResourceStates::CopySource);
    calls = barriers();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].count, 1u);
    EXPECT_EQ(calls[1].barriers[0].transition.after, ResourceStates::CopySource);
}

// The offsets are the running sum of the counts: textures at 0 and 1, the constant buffer at 2,
// structured buffers at 3 to 5, outputs at 6 and 7. A draw or dispatch binds a single table start,
// so views must be written in this same order or the kernels would read each other's slots.
TEST_F(RenderPassHelperTest, TheRootSignatureTakesItsRangesInTheSharedOrder) {
    RenderPassDesc desc;
    desc.textureInputCount = 2;
    desc.constantBufferSizes.add(12);
    desc.structuredInputCount = 3;
    // With this flag the two formats below count as two unordered-access outputs instead of render
    // targets.
    desc.unorderedAccess = 1;
    desc.renderTargetFormats.add(Format::R16G16B16A16Float);
    desc.renderTargetFormats.add(Format::R32Float);
    desc.rootConstantCount = 4;
    desc.samplers.add(SamplerChoice{0, uint32_t(softgpu::TextureAddressMode::Clamp)});
    desc.samplers.add(SamplerChoice{0x15, uint32_t(softgpu::TextureAddressMode::Clamp)});
    softgpu::Ref<softgpu::RootSignature> rs = helper->buildRootSignature(desc);
    ASSERT_TRUE(rs);
    struct Expected {
        softgpu::DescriptorRangeType type;
        uint32_t count, space, offset;
    } expected[] = {
        {softgpu::DescriptorRangeType::Srv, 2, 0, 0},
        {softgpu::DescriptorRangeType::Cbv, 1, 1, 2},
        {softgpu::DescriptorRangeType::Srv, 3, 1, 3},
        {softgpu::DescriptorRangeType::Uav, 2, 0, 6},
    };
    ASSERT_EQ(rs->ranges().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rs->ranges()[i].type, expected[i].type) << i;
        EXPECT_EQ(rs->ranges()[i].count, expected[i].count) << i;
        EXPECT_EQ(rs->ranges()[i].baseRegister, 0u) << i;
        EXPECT_EQ(rs->ranges()[i].space, expected[i].space) << i;
        EXPECT_EQ(rs->ranges()[i].offset, expected[i].offset) << i;
    }
    // The table is parameter 0 and the root constants parameter 1. The draw and dispatch tests
    // expect the recorded arguments at these same indices.
    ASSERT_EQ(rs->parameters().size(), 2u);
    EXPECT_EQ(rs->parameters()[0].type, softgpu::RootParameterType::DescriptorTable);
    EXPECT_EQ(rs->parameters()[1].type, softgpu::RootParameterType::Constants32Bit);
    EXPECT_EQ(rs->parameters()[1].num32BitValues, 4u);
    EXPECT_EQ(rs->parameters()[1].shaderRegister, 0u);
    EXPECT_EQ(rs->parameters()[1].registerSpace, 0u);
    ASSERT_EQ(rs->staticSamplers().size(), 2u);
    // The raw value 0x15 must arrive as this filter, and the position in the sampler list gives
    // the register, so the second entry is s1.
    EXPECT_EQ(rs->staticSamplers()[1].filter, softgpu::Filter::MinMagMipLinear);
    EXPECT_EQ(rs->staticSamplers()[1].shaderRegister, 1u);

    // Empty kinds give no range, no constants no parameter; without the flag no UAVs.
    RenderPassDesc small;
    // With no textures or constant buffers the structured buffer's range comes first, yet keeps
    // its space 1. The target format adds no range because the flag is off.
    small.structuredInputCount = 1;
    small.renderTargetFormats.add(Format::R8G8B8A8Unorm);
    rs = helper->buildRootSignature(small);
    ASSERT_TRUE(rs);
    ASSERT_EQ(rs->ranges().size(), 1u);
    EXPECT_EQ(rs->ranges()[0].space, 1u);
    EXPECT_EQ(rs->parameters().size(), 1u);
}

TEST_F(RenderPassHelperTest, ConstantBuffersAreRoundedTo256BytesWithTheirViews) {
    RenderPassDesc desc;
    desc.constantBufferSizes.add(12);
    desc.constantBufferSizes.add(256);
    desc.constantBufferSizes.add(260);
    RenderPass pass;
    OverlayMesh mesh;
    // The mesh is neither filled nor uploaded: creating a pass takes the addresses of the two
    // views and needs no contents. The pass keeps those pointers, so a mesh has to outlive the
    // draws made with it.
    helper->createGraphicsPass(pass, bytecode(kNothing), bytecode(kVertex), &mesh.vertexBufferView,
                               &mesh.indexBufferView, desc);
    ASSERT_TRUE(pass);
    ASSERT_EQ(pass.constantBuffers.count(), 3);
    // 12 rounds up to 256, 256 is already a multiple and stays, 260 needs a second block and gives
    // 512.
    const uint64_t sizes[] = {256, 256, 512};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pass.constantBuffers[i].buffer->getDesc().width, sizes[i]) << i;
    // The described size survives the rounding, because updateConstantBuffer copies that many
    // bytes; copying 256 would read past a 12-byte source.
    EXPECT_EQ(pass.constantBuffers[0].size, 12u);
    helper->bindConstantBuffers(pass.constantBuffers);
    EXPECT_EQ(helper->runningViewCount, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(view(i).sizeInBytes, sizes[i]) << i;
        EXPECT_EQ(view(i).address, pass.constantBuffers[i].buffer->getGpuVirtualAddress()) << i;
    }
}

TEST_F(RenderPassHelperTest, ADrawWritesItsViewsFromTheRunningCountAndRangeIdentities) {
    TrackedResource a = texture(4, 4, 4, 2, ResourceStates::Common);
    TrackedResource b = texture(4, 4, 4, 4, ResourceStates::RenderTarget, ResourceFlags::AllowRenderTarget);
    TrackedResource target = texture(4, 4, 4, 1, ResourceStates::Common, ResourceFlags::AllowRenderTarget);
    helper->createRenderTargetView(target, 4);
    EXPECT_EQ(target.viewSlot, 4);

    RenderPassDesc desc;
    desc.textureInputCount = 3;
    desc.constantBufferSizes.add(16);
    desc.rootConstantCount = 4;
    desc.renderTargetFormats.add(Format::R8G8B8A8Unorm);
    OverlayMesh mesh;
    TsUtils::Table<DrawRange> ranges;
    makeFullScreenQuad(mesh, ranges);
    mesh.upload(*helper);
    // The quad's own range is replaced by three that test the flags. Bit 0 asks for the identity
    // write; the extra 4 in the first range has to reach the root constants unchanged, as part of
    // the value 5.
    ranges.clear();
    ranges.add(DrawRange{6, 0, 0, kDrawRangeWritesIdentity | 4u, 0});
    ranges.add(DrawRange{3, 0, 0, 0, 0});
    ranges.add(DrawRange{3, 3, 0, kDrawRangeWritesIdentity, 0});
    RenderPass pass;
    helper->createGraphicsPass(pass, bytecode(kNothing), bytecode(kVertex), &mesh.vertexBufferView,
                               &mesh.indexBufferView, desc);
    ASSERT_TRUE(pass);
    pass.textureInputs[0] = &a;
    pass.textureInputs[1] = nullptr;  // keeps its slot
    pass.textureInputs[2] = &b;
    pass.outputs[0] = &target;
    pass.rootConstants[0] = 77;
    pass.setFullViewport(4, 4);

    // A start other than 0 shows that the draw appends to the views already written this frame.
    // Overwriting earlier slots would break recorded work, as views are read when the list runs.
    helper->runningViewCount = 7;
    // Taken before the draw, because viewGpu is relative to the running count: afterwards index 0
    // would mean slot 11 and not the table's start at slot 7.
    const softgpu::GpuDescriptorHandle expectedTable = helper->viewGpu(0);
    pass.draw(ranges);
    EXPECT_EQ(helper->runningViewCount, 7 + 3 + 1);
    EXPECT_EQ(view(7).resource, a.resource.get());
    EXPECT_EQ(view(7).kind, softgpu::DescriptorKind::ShaderResource);
    // The missing input takes a null view instead of being skipped; otherwise b would move from t2
    // to t1 and the constant buffer would sit at the wrong offset.
    EXPECT_EQ(view(8).resource, nullptr);
    EXPECT_EQ(view(9).resource, b.resource.get());
    EXPECT_EQ(view(10).address, pass.constantBuffers[0].buffer->getGpuVirtualAddress());
    EXPECT_EQ(a.state, ResourceStates::PixelShaderResource);
    EXPECT_EQ(b.state, ResourceStates::PixelShaderResource);
    EXPECT_EQ(target.state, ResourceStates::RenderTarget);

    const std::vector<RecordedCommand> tables = recordedOf(*helper->list(), RecordedCommand::RootArgument);
    // One table for all three draws: the views are bound once per pass and only the root constants
    // change between ranges.
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_TRUE(tables[0].graphics);
    EXPECT_EQ(tables[0].parameter, 0u);
    EXPECT_EQ(tables[0].value, expectedTable.ptr);

    const std::vector<RecordedCommand> constants =
        recordedOf(*helper->list(), RecordedCommand::RootConstants);
    const std::vector<RecordedCommand> draws = recordedOf(*helper->list(), RecordedCommand::Draw);
    ASSERT_EQ(constants.size(), 3u);
    ASSERT_EQ(draws.size(), 3u);
    // Constant 0 keeps the pass's 77 and constants 1 and 2 take the range's index and flags. Range
    // 1 lacks bit 0, so it goes out with the values 0 and 5 left by range 0; range 2 then writes 2
    // and 1.
    const uint32_t expected[3][4] = {{77, 0, 5, 0}, {77, 0, 5, 0}, {77, 2, 1, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(constants[i].parameter, 1u);
        ASSERT_EQ(constants[i].values.size(), 4u);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(constants[i].values[size_t(k)], expected[i][k]) << i << " " << k;
        EXPECT_EQ(draws[i].count, ranges[i].indexCount);
        EXPECT_EQ(draws[i].offset, ranges[i].firstIndex);
    }
    // Runs the recorded work to its end before the local textures, mesh and pass it refers to are
    // destroyed.
    direct->execute();
    direct->waitIdle();
}

TEST_F(RenderPassHelperTest, ADispatchBindsInputsAndOutputsAndLeavesInputsInTheNonPixelState) {
    TrackedResource input = texture(4, 2, 4, 4, ResourceStates::Common);
    TrackedResource output =
        texture(4, 2, 4, 4, ResourceStates::UnorderedAccess, ResourceFlags::AllowUnorderedAccess);
    {
        const softgpu::SubresourceLayout& l = input.resource->layout(0);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                const float px[4] = {float(x), float(y), 1.0f, 1.0f};
                // Texels go straight into the texture's host memory, 16 bytes each for four 32-bit
                // floats. Rows start at multiples of rowPitch, which need not equal the width
                // times 16.
                std::memcpy(input.resource->hostData() + l.offset + y * l.rowPitch + x * 16, px, 16);
            }
    }
    RenderPassDesc desc;
    desc.textureInputCount = 1;
    desc.unorderedAccess = 1;
    desc.rootConstantCount = 2;
    desc.renderTargetFormats.add(Format::R32G32B32A32Float);
    RenderPass pass;
    helper->createComputePass(pass, bytecode(kDoubleTexel), desc);
    ASSERT_TRUE(pass);
    pass.textureInputs[0] = &input;
    pass.outputs[0] = &output;
    pass.rootConstants[0] = 5;
    pass.rootConstants[1] = 9;
    // The input's view lands in slot 3 and the output's in slot 4, leaving the count at 5.
    helper->runningViewCount = 3;
    pass.dispatch(4, 2);
    EXPECT_EQ(helper->runningViewCount, 5);
    // A compute pass reads its inputs outside the pixel stage, so they go to a different state
    // than in a draw, where the same kind of input ends in PixelShaderResource.
    EXPECT_EQ(input.state, ResourceStates::NonPixelShaderResource);
    EXPECT_EQ(output.state, ResourceStates::UnorderedAccess);
    EXPECT_EQ(view(4).kind, softgpu::DescriptorKind::UnorderedAccess);
    // The pass's root constants go with it, as with a draw.
    const std::vector<RecordedCommand> constants =
        recordedOf(*helper->list(), RecordedCommand::RootConstants);
    ASSERT_EQ(constants.size(), 1u);
    EXPECT_FALSE(constants[0].graphics);
    EXPECT_EQ(constants[0].parameter, 1u);
    EXPECT_EQ(constants[0].values, (std::vector<uint32_t>{5, 9}));
    EXPECT_EQ(recordedOf(*helper->list(), RecordedCommand::Dispatch).size(), 1u);
    direct->execute();
    // The host memory holds the result only once the dispatch has run, so the read has to wait for
    // the device.
    direct->waitIdle();
    const softgpu::SubresourceLayout& l = output.resource->layout(0);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            float px[4];
            std::memcpy(px, output.resource->hostData() + l.offset + y * l.rowPitch + x * 16, 16);
            // Texel (3, 1) held (3, 1, 1) and must now read (6, 2, 2).
            EXPECT_EQ(px[0], 2.0f * x);
            EXPECT_EQ(px[1], 2.0f * y);
            EXPECT_EQ(px[2], 2.0f);
        }

    // A pixel kernel makes no compute pass; a pass without pipeline records nothing.
    RenderPass wrong;
    helper->createComputePass(wrong, bytecode(kNothing), desc);
    EXPECT_FALSE(wrong);
    softgpu::takeValidationMessages();
    wrong.dispatch(1, 1);
    // Zero despite the dispatch recorded earlier in this test: after execute() the helper's list
    // no longer shows it, so only the refused call could be counted here.
    EXPECT_EQ(recordedOf(*helper->list(), RecordedCommand::Dispatch).size(), 0u);
}

TEST_F(RenderPassHelperTest, SlotsAndViewsOutsideTheHeapsAreRefusedNotWritten) {
    TrackedResource t = texture(4, 4, 4, 1, ResourceStates::Common, ResourceFlags::AllowRenderTarget);
    // Slots run from 0 to 99, so 100 is the first one too many. Both refused calls log a message
    // and leave the record without a slot, and slot 99 below is still accepted.
    helper->createRenderTargetView(t, RenderPassHelper::kRenderTargetSlots);
    EXPECT_EQ(t.viewSlot, -1);
    helper->createRenderTargetView(t, -1);
    EXPECT_EQ(log.count("Render-target slot"), 2);
    helper->createRenderTargetView(t, RenderPassHelper::kRenderTargetSlots - 1);
    EXPECT_EQ(t.viewSlot, RenderPassHelper::kRenderTargetSlots - 1);

    EXPECT_TRUE(helper->reserveViews(RenderPassHelper::kViewHeapSize));
    // With 510 views used, two more fill the part exactly and three would make 513. reserveViews
    // only answers the question: the count stays at 510, as the check after the draw confirms.
    helper->runningViewCount = RenderPassHelper::kViewHeapSize - 2;
    EXPECT_TRUE(helper->reserveViews(2));
    EXPECT_FALSE(helper->reserveViews(3));
    EXPECT_FALSE(helper->reserveViews(3));
    EXPECT_EQ(log.count("more than 512 views"), 1);

    // A draw that does not fit writes and records nothing.
    RenderPassDesc desc;
    desc.textureInputCount = 3;
    desc.renderTargetFormats.add(Format::R8G8B8A8Unorm);
    OverlayMesh mesh;
    TsUtils::Table<DrawRange> ranges;
    makeFullScreenQuad(mesh, ranges);
    RenderPass pass;
    helper->createGraphicsPass(pass, bytecode(kNothing), bytecode(kVertex), &mesh.vertexBufferView,
                               &mesh.indexBufferView, desc);
    ASSERT_TRUE(pass);
    // The pass needs three views and two are left. The mesh has not been uploaded and no output is
    // set, so the draw has to stop at the reservation, before it would use either.
    pass.draw(ranges);
    EXPECT_EQ(helper->runningViewCount, RenderPassHelper::kViewHeapSize - 2);
    EXPECT_TRUE(recordedOf(*helper->list(), RecordedCommand::Draw).empty());

    // The next frame starts over.
    helper->startFrameViews();
    EXPECT_EQ(helper->runningViewCount, 0);
    EXPECT_TRUE(helper->reserveViews(3));
}

TEST_F(RenderPassHelperTest, AFullScreenPassWritesItsTargetAsTheKernelSays) {
    constexpr uint32_t kW = 8, kH = 6;
    TrackedResource input = texture(kW, kH, 4, 4, ResourceStates::CopyDest);
    ASSERT_TRUE(input);
    {
        const softgpu::SubresourceLayout& l = input.resource->layout(0);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                // Each texel holds its own coordinates, so a flipped, shifted or swapped image
                // gives wrong numbers and not just a different look.
                const float px[4] = {float(x), float(y), 0.5f, 1.0f};
                std::memcpy(input.resource->hostData() + l.offset + y * l.rowPitch + x * 16, px, 16);
            }
    }
    TrackedResource target = helper->createTexture(kW, kH, 4, 2, 0.0f, 2, ResourceFlags::AllowRenderTarget,
                                                   ResourceStates::Common, "out");
    ASSERT_TRUE(target);
    helper->createRenderTargetView(target, 5);
    // No expected component equals 9: x and y end in .25, z and alpha are 1. A pixel the quad
    // leaves uncovered therefore fails the comparison.
    const float clear[4] = {9, 9, 9, 9};
    helper->clearRenderTarget(target, clear);

    RenderPassDesc desc;
    desc.textureInputCount = 1;
    desc.constantBufferSizes.add(sizeof(OffsetBlock));
    desc.rootConstantCount = 1;
    desc.samplers.add(SamplerChoice{0, uint32_t(softgpu::TextureAddressMode::Clamp)});
    desc.renderTargetFormats.add(Format::R16G16B16A16Float);
    // Pixel visibility is enough here because the vertex kernel reads no bindings.
    desc.visibility = kVisibilityPixel;
    OverlayMesh mesh;
    TsUtils::Table<DrawRange> ranges;
    makeFullScreenQuad(mesh, ranges);
    mesh.upload(*helper);
    RenderPass pass;
    helper->createGraphicsPass(pass, bytecode(kScaledSample), bytecode(kVertex), &mesh.vertexBufferView,
                               &mesh.indexBufferView, desc);
    ASSERT_TRUE(pass);
    pass.textureInputs[0] = &input;
    pass.outputs[0] = &target;
    // The float argument picks the overload that stores float bits. A plain 2 would pick the
    // integer one, and the kernel would read that pattern as a number close to 0.
    pass.setConstant(0, 2.0f);
    const OffsetBlock block{0.25f};
    // Has to follow createGraphicsPass, which creates the buffer this copies into.
    pass.updateConstantBuffer(0, &block);
    pass.setFullViewport(kW, kH);
    pass.draw(ranges);
    helper->transition(target, ResourceStates::PixelShaderResource);
    direct->execute();
    direct->waitIdle();
    // An empty queue means that the device found nothing to object to in the states, formats and
    // bindings of the whole sequence.
    EXPECT_TRUE(softgpu::takeValidationMessages().empty());

    ASSERT_EQ(target.format, Format::R16G16B16A16Float);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            // Input and target have the same size, so pixel (x, y) samples the centre of texel (x,
            // y) and gets it unblended. For (3, 2) that gives 6.25, 4.25, 1 and 1, values a 16-bit
            // float holds exactly.
            const softgpu::float4 v = texel(target, x, y);
            EXPECT_FLOAT_EQ(v.x, 2.0f * x + 0.25f) << x << "," << y;
            EXPECT_FLOAT_EQ(v.y, 2.0f * y + 0.25f) << x << "," << y;
            EXPECT_FLOAT_EQ(v.z, 1.0f) << x << "," << y;
            EXPECT_FLOAT_EQ(v.w, 1.0f) << x << "," << y;
        }
}
