/*
 * Builds the scene's root signatures on the first test device and reads them back range by range.
 * A signature keeps one flat list of ranges, and each parameter names its run in that list by
 * firstRange and rangeCount, so the tests go from parameter to range before they compare registers
 * and spaces. Other tests hand the builder descriptions it has to reject and look for the code in
 * the log, compare the sampler descriptions slot by slot, and create the sampler heap with and
 * without a forced failure.
 */
#include "src/scene/scene_root_signatures.h"

#include <gtest/gtest.h>

#include "src/gpu/root_signature_desc_wrapper.h"
#include "src/scene/scene_resources_fixture_test.h"

namespace nebx {
namespace {

using Range = softgpu::RootSignature::Range;
using RangeType = softgpu::DescriptorRangeType;

class SceneRootSignatureTest : public testing::SceneResourcesTest {
protected:
    const softgpu::Ref<softgpu::Device>& d3d() { return devices[0]->device; }
    // The range of parameter p covering table offset `slot`.
    static const Range* rangeAt(const softgpu::RootSignature& rs, uint32_t p, uint32_t slot) {
        // firstRange counts from the start of the signature's whole range list, not from the
        // parameter, so every lookup has to add it.
        const auto& param = rs.parameters()[p];
        for (uint32_t r = param.firstRange; r < param.firstRange + param.rangeCount; ++r) {
            const Range& range = rs.ranges()[r];
            // An unbounded range has no end to compare with, so its marker count is tested before
            // offset and count are added. Slot 1000 is found this way in the range that starts at
            // 143.
            if (slot >= range.offset &&
                (range.count == softgpu::kUnboundedDescriptorCount || slot < range.offset + range.count))
                return &range;
        }
        // Null means that no range of the parameter covers the slot, which the table loop asserts
        // against before it reads the range.
        return nullptr;
    }
};

// One expected binding: reg is the register of this very slot, not the base of its range, so a
// slot in the middle of a longer range can be listed too.
struct SlotRegister {
    uint32_t slot;
    RangeType type;
    uint32_t reg;
};

TEST_F(SceneRootSignatureTest, GlobalTableServesTheFixedSlotsThenTheTextures) {
    // Zeroed first, so the 143 read below must have been written by this build and not by an
    // earlier one in the same process.
    sceneFixedDescriptorCount = 0;
    auto rs = createSceneGlobalRootSignature(d3d());
    ASSERT_TRUE(rs);
    // The sum of the bounded ranges: 109 single descriptors, one range of 2 and one of 32 make
    // 143, which is also the first slot of the unbounded range.
    EXPECT_EQ(sceneFixedDescriptorCount, 143u);
    EXPECT_EQ(rs->name(), "Scene GRS");
    EXPECT_EQ(rs->flags(), softgpu::RootSignatureFlags::None);
    ASSERT_EQ(rs->parameters().size(), 2u);
    EXPECT_TRUE(rs->staticSamplers().empty());
    // Register numbers do not follow the slots evenly: slot 49 is register 48, while slot 50 is
    // register 46. An entry must therefore be looked up, not computed from its neighbour.
    const SlotRegister table[] = {
        {0, RangeType::Uav, 2},     {1, RangeType::Uav, 42},    {5, RangeType::Uav, 114},
        {9, RangeType::Uav, 30},    {14, RangeType::Uav, 33},   {23, RangeType::Uav, 89},
        {24, RangeType::Srv, 107},  {29, RangeType::Srv, 71},   {38, RangeType::Srv, 98},
        {41, RangeType::Uav, 70},   {42, RangeType::Srv, 0},    {43, RangeType::Srv, 1},
        {44, RangeType::Uav, 3},    {45, RangeType::Cbv, 4},    {48, RangeType::Cbv, 7},
        {49, RangeType::Cbv, 48},   {50, RangeType::Cbv, 46},   {51, RangeType::Cbv, 8},
        {52, RangeType::Cbv, 14},   {56, RangeType::Srv, 111},  {60, RangeType::Uav, 44},
        {62, RangeType::Srv, 18},   {63, RangeType::Uav, 19},   {69, RangeType::Srv, 25},
        {74, RangeType::Uav, 38},   {78, RangeType::Srv, 118},  {80, RangeType::Srv, 13},
        {87, RangeType::Uav, 66},   {88, RangeType::Uav, 69},   {91, RangeType::Uav, 72},
        {92, RangeType::Cbv, 73},   {93, RangeType::Srv, 74},   {97, RangeType::Srv, 78},
        {98, RangeType::Uav, 99},   {99, RangeType::Srv, 100},  {105, RangeType::Srv, 106},
        {107, RangeType::Uav, 51},  {109, RangeType::Srv, 117}, {110, RangeType::Uav, 119},
        {142, RangeType::Uav, 151}, {143, RangeType::Srv, 152}, {1000, RangeType::Srv, 1009},
    };
    for (const SlotRegister& e : table) {
        const Range* r = rangeAt(*rs, 0, e.slot);
        ASSERT_NE(r, nullptr) << e.slot;
        EXPECT_EQ(r->type, e.type) << e.slot;
        EXPECT_EQ(r->space, 0u) << e.slot;
        // The slot's distance from the start of its range is added to the base register. Slot 142
        // lies 31 past offset 111, so base 120 gives 151; slot 1000 lies 857 past offset 143, so
        // base 152 gives 1009.
        EXPECT_EQ(r->baseRegister + (e.slot - r->offset), e.reg) << e.slot;
    }
    // The two multi-descriptor ranges and the unbounded one.
    EXPECT_EQ(rangeAt(*rs, 0, 106)->count, 2u);
    EXPECT_EQ(rangeAt(*rs, 0, 111)->count, 32u);
    EXPECT_EQ(rangeAt(*rs, 0, 143)->offset, 143u);
    EXPECT_EQ(rangeAt(*rs, 0, 143)->count, softgpu::kUnboundedDescriptorCount);
    // Slot 142 is the last of the 32 that begin at 111, so both lookups must report the same
    // count, and slot 143 already belongs to the next range.
    EXPECT_EQ(rangeAt(*rs, 0, 142)->count, 32u);
    EXPECT_EQ(rangeAt(*rs, 0, 8)->count, 1u);
    // 109 one-descriptor ranges, the two multi-descriptor ranges and the unbounded one.
    EXPECT_EQ(rs->parameters()[0].rangeCount, 109u + 2u + 1u);
}

TEST_F(SceneRootSignatureTest, SamplerTableSwapsS4AndS5) {
    auto rs = createSceneGlobalRootSignature(d3d());
    ASSERT_TRUE(rs);
    const auto& p = rs->parameters()[1];
    ASSERT_EQ(p.rangeCount, 7u);
    // Indexed by table offset: heap slot 4 serves s5 and heap slot 5 serves s4, while the other
    // slots match their register.
    const uint32_t registers[7] = {0, 1, 2, 3, 5, 4, 6};
    for (uint32_t s = 0; s < 7; ++s) {
        const Range& r = rs->ranges()[p.firstRange + s];
        EXPECT_EQ(r.type, RangeType::Sampler);
        EXPECT_EQ(r.space, 2u);
        EXPECT_EQ(r.offset, s);
        EXPECT_EQ(r.baseRegister, registers[s]) << s;
    }
}

TEST_F(SceneRootSignatureTest, MeshLightSignatureAddsThreeUnboundedTables) {
    meshLightDescriptorCount = 0;
    auto rs = createMeshLightGlobalRootSignature(d3d());
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->name(), "Scene GRS with Mesh Lights");
    EXPECT_EQ(meshLightDescriptorCount, 3u);
    ASSERT_EQ(rs->parameters().size(), 5u);
    const RangeType types[3] = {RangeType::Cbv, RangeType::Srv, RangeType::Srv};
    for (uint32_t t = 0; t < 3; ++t) {
        // Parameters 0 and 1 are the scene table and the sampler table, so the mesh-light tables
        // start at 2: parameter 2 is space 20 and parameter 4 is space 22.
        const auto& p = rs->parameters()[2 + t];
        ASSERT_EQ(p.rangeCount, 1u);
        const Range& r = rs->ranges()[p.firstRange];
        EXPECT_EQ(r.space, 20u + t);
        EXPECT_EQ(r.type, types[t]);
        EXPECT_EQ(r.baseRegister, 0u);
        // Every one of these tables starts again at offset 0 and register 0. That works for
        // unbounded ranges because each has a space of its own, where no other range can meet its
        // registers.
        EXPECT_EQ(r.offset, 0u);
        EXPECT_EQ(r.count, softgpu::kUnboundedDescriptorCount);
    }
}

TEST_F(SceneRootSignatureTest, GeometryLocalSignatureHoldsSeventeenDescriptors) {
    geometryDescriptorCount = 0;
    auto rs = createGeometryLocalRootSignature(d3d());
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->name(), "Scene, Geometry LRS");
    EXPECT_EQ(uint32_t(rs->flags()), 0x80u);
    EXPECT_EQ(geometryDescriptorCount, 17u);
    ASSERT_EQ(rs->parameters().size(), 1u);
    const auto& p = rs->parameters()[0];
    // Ten ranges hold the 17 descriptors: one CBV, eight single SRVs and a last range of eight.
    ASSERT_EQ(p.rangeCount, 10u);
    const Range& cbv = rs->ranges()[p.firstRange];
    EXPECT_EQ(cbv.type, RangeType::Cbv);
    EXPECT_EQ(cbv.space, 1u);
    // Range index, register and table offset are the same number here, since the CBV takes offset
    // 0.
    for (uint32_t t = 1; t <= 8; ++t) {
        const Range& r = rs->ranges()[p.firstRange + t];
        EXPECT_EQ(r.type, RangeType::Srv);
        EXPECT_EQ(r.baseRegister, t);
        EXPECT_EQ(r.offset, t);
        EXPECT_EQ(r.count, 1u);
    }
    // Covers offsets 9 to 16, the last of the 17.
    const Range& uv = rs->ranges()[p.firstRange + 9];
    EXPECT_EQ(uv.baseRegister, 9u);
    EXPECT_EQ(uv.offset, 9u);
    EXPECT_EQ(uv.count, 8u);
}

// The builder's rejections reach the log with the signature's label and code.
TEST_F(SceneRootSignatureTest, RejectedDescriptionsAreLoggedWithTheirCode) {
    // The lambdas capture nothing, so they convert to this plain function pointer.
    struct Case {
        int code;
        void (*build)(RootSignatureDescWrapper&);
    };
    const Case cases[] = {
        {-1,
         [](RootSignatureDescWrapper& w) {
             // The scene table's unbounded SRV range begins at register 152 and so already
             // includes register 500, which the second table asks for.
             addSceneDescriptorTable(w);
             w.addTable(0)->addRange(RangeType::Srv, 1, 500);
         }},
        {-2,
         [](RootSignatureDescWrapper& w) {
             // Nothing can be placed behind an unbounded range in the same table. Register 100
             // also lies inside the first range, yet the code expected is -2.
             DescriptorTableDesc* t = w.addTable(3);
             t->addRange(RangeType::Srv, softgpu::kUnboundedDescriptorCount, 0);
             t->addRange(RangeType::Srv, 1, 100);
         }},
        {-3,
         [](RootSignatureDescWrapper& w) {
             // The SRVs take registers 10 to 13, and the UAV at 12 is refused although its type
             // differs.
             DescriptorTableDesc* t = w.addTable(3);
             t->addRange(RangeType::Srv, 4, 10);
             t->addRange(RangeType::Uav, 1, 12);
         }},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the single match counted below comes from this
        // description.
        log.clear();
        RootSignatureDescWrapper w;
        c.build(w);
        auto rs = createSceneRootSignature(w, d3d(), L"x", softgpu::RootSignatureFlags::None, "Scene GRS");
        EXPECT_FALSE(rs);
        EXPECT_EQ(log.count("Scene GRS error " + std::to_string(c.code) + ": "), 1) << c.code;
    }
}

TEST_F(SceneRootSignatureTest, SamplersOfTheSevenSlots) {
    using A = softgpu::TextureAddressMode;
    using F = softgpu::Filter;
    struct Row {
        F filter;
        A u, v, w;
        uint32_t anisotropy;
    };
    // Rows 4 and 5 are equal, so exchanging s4 and s5 shows in the range registers and not in
    // these descriptions.
    const Row rows[7] = {
        {F::MinMagMipLinear, A::Wrap, A::Wrap, A::Wrap, 1},
        {F::MinMagMipLinear, A::Clamp, A::Wrap, A::Wrap, 1},
        {F::MinMagMipPoint, A::Clamp, A::Clamp, A::Clamp, 1},
        {F::MinMagMipLinear, A::Clamp, A::Clamp, A::Clamp, 1},
        {F::MinMagLinearMipPoint, A::Wrap, A::Wrap, A::Wrap, 1},
        {F::MinMagLinearMipPoint, A::Wrap, A::Wrap, A::Wrap, 1},
        {F::Anisotropic, A::Wrap, A::Wrap, A::Wrap, 16},
    };
    for (uint32_t s = 0; s < 7; ++s) {
        softgpu::SamplerDesc d = sceneSamplerDesc(s);
        EXPECT_EQ(d.filter, rows[s].filter) << s;
        EXPECT_EQ(d.addressU, rows[s].u) << s;
        EXPECT_EQ(d.addressV, rows[s].v) << s;
        EXPECT_EQ(d.addressW, rows[s].w) << s;
        EXPECT_EQ(d.maxAnisotropy, rows[s].anisotropy) << s;
        EXPECT_EQ(d.comparisonFunc, softgpu::ComparisonFunc::Always);
        // The largest finite float, which leaves the mip level without an upper limit.
        EXPECT_EQ(d.maxLod, 3.402823466e+38f);
        EXPECT_EQ(d.borderColor[3], 0.0f);
    }
    ASSERT_TRUE(scene->shaderResources().createSamplerHeaps());
    auto& heap = scene->deviceData()[0].gpu.samplerHeap;
    ASSERT_TRUE(heap);
    EXPECT_EQ(heap->name(), "Sampler Heap");
    EXPECT_EQ(heap->getDesc().numDescriptors, 7u);
    EXPECT_EQ(heap->getDesc().type, softgpu::DescriptorHeapType::Sampler);
    for (uint32_t s = 0; s < 7; ++s) EXPECT_EQ(heap->descriptors()[s].kind, softgpu::DescriptorKind::Sampler);
}

TEST_F(SceneRootSignatureTest, TheSceneKeepsAGlobalSignaturePerDevice) {
    auto rs = scene->deviceData()[0].slots[0].as<softgpu::RootSignature>();
    ASSERT_TRUE(rs);
    // Two parameters tell the plain global signature from the one with mesh lights, which has
    // five.
    EXPECT_EQ(rs->parameters().size(), 2u);
}

// Without a sampler heap the scene is broken after one report, and nothing is thrown.
TEST_F(SceneRootSignatureTest, FailedSamplerHeapMarksTheSceneBroken) {
    softgpu::setCreateDescriptorHeapResult(softgpu::DescriptorHeapType::Sampler, softgpu::kErrorOutOfMemory);
    bool ok = true;
    EXPECT_NO_THROW(ok = scene->shaderResources().createSamplerHeaps());
    // Put back before the expectations, so that later sampler heaps are created normally whatever
    // the checks below find.
    softgpu::setCreateDescriptorHeapResult(softgpu::DescriptorHeapType::Sampler, softgpu::kOk);
    EXPECT_FALSE(ok);
    // State 1 is broken but not yet freed; Scene::freeBrokenScene moves it on to 2.
    EXPECT_EQ(scene->brokenState(), 1);
    EXPECT_EQ(log.count("nebx::createDescriptorHeap:17"), 1);
    EXPECT_FALSE(scene->deviceData()[0].gpu.samplerHeap);
}

}  // namespace
}  // namespace nebx
