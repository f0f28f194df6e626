/*
 * Runs ComputeShaderPass on a device with a small C++ kernel whose output shows what dispatch
 * bound: one word per group, holding the grid size and whether the sampler was found. The fixture
 * supplies the root signature, the output buffer and the two heaps, and each test makes its own
 * pass. The dispatch tests read the words back once the queue is idle; the others check reference
 * counts after a repeated init and the report of a failed one.
 */
#include "src/passes/compute_shader_pass.h"

#include <gtest/gtest.h>

#include "platform/softgpu/bindings.h"
#include "platform/softgpu/shader_registry.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/root_signature_desc_wrapper.h"
#include "src/gpu/test_fixture_test.h"

using namespace nebx;
using softgpu::Ref;

namespace {

// Each group writes the grid size into its slot of u0; bit 31 says the sampler of the
// second table was found.
void writeGrid(const softgpu::ComputeGroup& g) {
    auto out = g.bindings->rwStructured<uint32_t>(0);
    bool sampler = g.bindings->sampler(0, 1).valid();
    // Groups are numbered with x fastest, then y, then z: in a 5 x 3 x 1 grid, group (2, 1, 0)
    // gets slot (0 x 3 + 1) x 5 + 2 = 7.
    uint32_t slot = (g.groupId.z * g.groupCount.y + g.groupId.y) * g.groupCount.x + g.groupId.x;
    // The counts start at bits 0, 10 and 20, so x and y must stay below 1024 and z below 2048 for
    // the fields not to run into each other or into bit 31.
    out.store(slot,
              g.groupCount.x | (g.groupCount.y << 10) | (g.groupCount.z << 20) | (sampler ? 1u << 31 : 0));
}
void registerPassKernels() { softgpu::registerComputeKernel("pass_test_write_grid", writeGrid, 1, 1, 1); }
// The blob names the kernel and carries the function that registers it; the tests pass its bytes
// to init as the bytecode.
constexpr softgpu::KernelBlob kWriteGrid =
    softgpu::computeKernelBlob("pass_test_write_grid", 1, 1, 1, registerPassKernels);

}  // namespace

class ComputePass : public nebx::testing::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        RootSignatureDescWrapper w;
        // Table 0 holds the output and table 1 the sampler, the order in which dispatch binds its
        // two heaps.
        w.addTable(0)->addRange(softgpu::DescriptorRangeType::Uav, 1, 0);
        w.addTable(1)->addRange(softgpu::DescriptorRangeType::Sampler, 1, 0);
        w.createRootSignature(rs, d3d, L"Pass Test", softgpu::RootSignatureFlags::None);
        ASSERT_TRUE(rs);
        out = createBuffer(*device, 4096, softgpu::ResourceFlags::AllowUnorderedAccess,
                           softgpu::ResourceStates::UnorderedAccess, heap(softgpu::HeapType::Default));
        softgpu::DescriptorHeapDesc d;
        d.numDescriptors = 1;
        d.flags = softgpu::DescriptorHeapFlags::ShaderVisible;
        ASSERT_EQ(d3d->createDescriptorHeap(d, views), softgpu::kOk);
        // Only the type changes, so the sampler heap also has one descriptor and is visible to
        // shaders.
        d.type = softgpu::DescriptorHeapType::Sampler;
        ASSERT_EQ(d3d->createDescriptorHeap(d, samplers), softgpu::kOk);
        softgpu::CpuDescriptorHandle h = views->getCpuDescriptorHandleForHeapStart();
        // The view's 1024 entries of 4 bytes span the whole 4096-byte buffer, far more than the 15
        // groups of the largest grid here.
        Device::createStructuredBufferUAV(d3d, h, 64, out, 1024, 4);
        softgpu::SamplerDesc s;
        d3d->createSampler(&s, samplers->getCpuDescriptorHandleForHeapStart());
    }
    // Waits for the queue first, since the words are read straight from the buffer's memory; n can
    // be at most 1024.
    std::vector<uint32_t> results(size_t n) {
        direct->waitIdle();
        const auto* p = reinterpret_cast<const uint32_t*>(out->hostData());
        return std::vector<uint32_t>(p, p + n);
    }
    Ref<softgpu::RootSignature> rs;
    Ref<softgpu::Resource> out;
    Ref<softgpu::DescriptorHeap> views, samplers;
};

TEST_F(ComputePass, DispatchBindsBothHeapsAndSubmitsAtOnce) {
    ComputeShaderPass pass;
    pass.init(direct, rs, &kWriteGrid, sizeof kWriteGrid);
    ASSERT_TRUE(pass.pipelineState);
    uint64_t before = direct->lastValue;
    pass.dispatch(views, samplers, 5, 3);
    EXPECT_EQ(direct->lastValue, before + 1);  // submitted by the dispatch itself
    std::vector<uint32_t> got = results(16);
    uint32_t expected = 5 | (3 << 10) | (1 << 20) | (1u << 31);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(got[i], expected) << i;
    // The 5 x 3 groups fill slots 0 to 14, so a zero in the next one shows that no further group
    // wrote.
    EXPECT_EQ(got[15], 0u);
}

TEST_F(ComputePass, AYOfOneIsAOneDimensionalGrid) {
    ComputeShaderPass pass;
    pass.init(direct, rs, &kWriteGrid, sizeof kWriteGrid);
    pass.dispatch(views, samplers, 7, 1);
    std::vector<uint32_t> got = results(8);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], 7u | (1u << 10) | (1u << 20) | (1u << 31)) << i;
    EXPECT_EQ(got[7], 0u);
}

TEST_F(ComputePass, InitAgainReplacesPipelineAndSignatureWithoutLeaks) {
    ComputeShaderPass pass;
    pass.init(direct, rs, &kWriteGrid, sizeof kWriteGrid);
    // Holding the first pipeline keeps it alive through the second init, so the comparison below
    // cannot meet a new object at the old address.
    Ref<softgpu::PipelineState> first = pass.pipelineState;
    RootSignatureDescWrapper w;
    w.addTable(0)->addRange(softgpu::DescriptorRangeType::Uav, 1, 0);
    w.addTable(1)->addRange(softgpu::DescriptorRangeType::Sampler, 1, 0);
    Ref<softgpu::RootSignature> other;
    w.createRootSignature(other, d3d, nullptr, softgpu::RootSignatureFlags::None);
    pass.init(direct, other, &kWriteGrid, sizeof kWriteGrid);
    EXPECT_FALSE(pass.pipelineState == first);
    EXPECT_EQ(pass.rootSignature.get(), other.get());
    EXPECT_EQ(first->refCount(), 1u);  // only this test holds the old pipeline
    EXPECT_EQ(rs->refCount(), 2u);     // this fixture and the old pipeline
    first.reset();
    // The old pipeline held the last reference besides the fixture's; the pass has already moved
    // on to the other signature.
    EXPECT_EQ(rs->refCount(), 1u);
    // The same signature again: nothing changes hands.
    pass.init(direct, other, &kWriteGrid, sizeof kWriteGrid);
    // A fourth reference would mean that the pipeline replaced by the last init was still alive.
    EXPECT_EQ(other->refCount(), 3u);  // this test, the pass and its pipeline
}

TEST_F(ComputePass, AFailedPipelineIsReportedOnce) {
    ComputeShaderPass pass;
    // This blob has no function to register its name, so the device finds no kernel and creation
    // fails.
    constexpr softgpu::KernelBlob unknown = softgpu::computeKernelBlob("pass_test_nothing", 1, 1, 1);
    pass.init(direct, rs, &unknown, sizeof unknown);
    EXPECT_FALSE(pass.pipelineState);
    EXPECT_EQ(log.count("nebx::ComputeShaderPass::init:20"), 1);
    softgpu::takeValidationMessages();
}
