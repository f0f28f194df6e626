#include "src/gpu/root_signature_desc_wrapper.h"

#include <gtest/gtest.h>

#include "src/gpu/test_fixture_test.h"

using namespace nebx;
using softgpu::DescriptorRangeType;
using softgpu::Ref;
using softgpu::RootSignature;

class RootSignatureWrapper : public nebx::testing::DeviceTest {
protected:
    Ref<RootSignature> create(RootSignatureDescWrapper& w, const wchar_t* name = nullptr) {
        Ref<RootSignature> rs;
        Ref<RootSignature>& returned =
            w.createRootSignature(rs, d3d, name, softgpu::RootSignatureFlags::None);
        EXPECT_EQ(&returned, &rs);
        return rs;
    }
    static std::string message(const RootSignatureDescWrapper& w) {
        return w.error.first() ? w.error.first()->message : "";
    }
};

TEST_F(RootSignatureWrapper, RangesTakeTheTableSpaceAndRunningOffsets) {
    RootSignatureDescWrapper w;
    DescriptorTableDesc* t = w.addTable(3);
    t->addRange(DescriptorRangeType::Uav, 1, 0);
    t->addRange(DescriptorRangeType::Srv, 1, 1);
    t->addRange(DescriptorRangeType::Uav, 12, 3);
    ASSERT_EQ(t->ranges.count(), 3);
    EXPECT_EQ(t->ranges[2].offsetInDescriptorsFromTableStart, 2u);
    EXPECT_EQ(t->ranges[2].registerSpace, 3u);
    EXPECT_EQ(t->nextOffset, 14u);
    Ref<RootSignature> rs = create(w, L"Test Root Signature");
    ASSERT_TRUE(rs);
    EXPECT_TRUE(w.error.isOk());
    EXPECT_EQ(rs->name(), "Test Root Signature");
    EXPECT_EQ(rs->ranges()[2].offset, 2u);
}

struct Rejection {
    const char* name;
    std::function<void(RootSignatureDescWrapper&)> build;
    int32_t code;
    const char* text;
};

TEST_F(RootSignatureWrapper, RejectionsCarryTheirCodeAndText) {
    std::vector<Rejection> cases = {
        {"two tables in space 0",
         [](RootSignatureDescWrapper& w) {
             w.addTable(0)->addRange(DescriptorRangeType::Srv, 1, 0);
             w.addTable(0)->addRange(DescriptorRangeType::Uav, 1, 0);
         },
         -1,
         "Root signature cannot be created because some descriptor tables (0 and 1) share the same register "
         "space !"},
        {"two tables in one space",
         [](RootSignatureDescWrapper& w) {
             w.addTable(0)->addRange(DescriptorRangeType::Srv, 1, 0);
             w.addTable(1)->addRange(DescriptorRangeType::Srv, 1, 0);
             w.addTable(0)->addRange(DescriptorRangeType::Srv, 1, 0);
         },
         -1,
         "Root signature cannot be created because some descriptor tables (0 and 2) share the same register "
         "space !"},
        {"unbounded range before another",
         [](RootSignatureDescWrapper& w) {
             w.addTable(0)->addRange(DescriptorRangeType::Srv, 1, 0);
             DescriptorTableDesc* t = w.addTable(1);
             t->addRange(DescriptorRangeType::Srv, softgpu::kUnboundedDescriptorCount, 0);
             t->addRange(DescriptorRangeType::Uav, 1, 0);
         },
         -2, "Root signature cannot be created because only the last range can have infinite size (0 in 1)!"},
        {"t0-t3 and t3-t4",
         [](RootSignatureDescWrapper& w) {
             DescriptorTableDesc* t = w.addTable(0);
             t->addRange(DescriptorRangeType::Srv, 4, 0);
             t->addRange(DescriptorRangeType::Srv, 2, 3);
         },
         -3, "Root signature cannot be created because some register ranges overlap (0 and 1 in 0) !"},
        {"SRV t0 and UAV u0 in one table",
         [](RootSignatureDescWrapper& w) {
             DescriptorTableDesc* t = w.addTable(5);
             t->addRange(DescriptorRangeType::Cbv, 1, 7);
             t->addRange(DescriptorRangeType::Srv, 1, 0);
             t->addRange(DescriptorRangeType::Uav, 1, 0);
         },
         -3, "Root signature cannot be created because some register ranges overlap (1 and 2 in 0) !"},
        {"root constants meet a CBV table in space 10",
         [](RootSignatureDescWrapper& w) {
             w.addTable(10)->addRange(DescriptorRangeType::Cbv, 1, 0);
             w.rootConstantCount = 2;
         },
         -3, "Root signature: registers b0 to b0 of space 10"},
    };
    for (Rejection& c : cases) {
        RootSignatureDescWrapper w;
        c.build(w);
        EXPECT_FALSE(create(w)) << c.name;
        EXPECT_EQ(w.error.getCode(), c.code) << c.name;
        EXPECT_EQ(message(w).rfind(c.text, 0), 0u) << c.name << ": " << message(w);
        EXPECT_STREQ(w.error.first()->location, "nebx::RootSignatureDescWrapper::createRootSignature");
    }
}

TEST_F(RootSignatureWrapper, AcceptedLayouts) {
    RootSignatureDescWrapper w;
    DescriptorTableDesc* t = w.addTable(0);
    t->addRange(DescriptorRangeType::Srv, 4, 0);                                   // t0-t3
    t->addRange(DescriptorRangeType::Srv, 4, 4);                                   // t4-t7
    t->addRange(DescriptorRangeType::Srv, softgpu::kUnboundedDescriptorCount, 8);  // unbounded, last
    Ref<RootSignature> rs = create(w);
    EXPECT_TRUE(rs) << message(w);
    EXPECT_TRUE(w.error.isOk());

    RootSignatureDescWrapper empty;
    Ref<RootSignature> none = create(empty);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->parameters().empty());
    EXPECT_TRUE(none->staticSamplers().empty());
}

TEST_F(RootSignatureWrapper, RootConstantsComeLastAtB0InSpace10) {
    RootSignatureDescWrapper w;
    w.addTable(0)->addRange(DescriptorRangeType::Uav, 1, 0);
    w.addTable(1)->addRange(DescriptorRangeType::Srv, 1, 0);
    w.rootConstantCount = 4;
    softgpu::StaticSamplerDesc s;
    s.registerSpace = 1;
    w.staticSamplers.add(s);
    Ref<RootSignature> rs = create(w);
    ASSERT_TRUE(rs);
    ASSERT_EQ(rs->parameters().size(), 3u);
    const RootSignature::Parameter& p = rs->parameters()[2];
    EXPECT_EQ(p.type, softgpu::RootParameterType::Constants32Bit);
    EXPECT_EQ(p.shaderRegister, 0u);
    EXPECT_EQ(p.registerSpace, 10u);
    EXPECT_EQ(p.num32BitValues, 4u);
    EXPECT_EQ(p.visibility, softgpu::ShaderVisibility::All);
    EXPECT_EQ(rs->staticSamplers().size(), 1u);
}

TEST_F(RootSignatureWrapper, ALaterSuccessKeepsTheErrorAndClearDropsIt) {
    RootSignatureDescWrapper w;
    w.addTable(0)->addRange(DescriptorRangeType::Srv, 1, 0);
    w.addTable(0)->addRange(DescriptorRangeType::Srv, 1, 0);
    EXPECT_FALSE(create(w));
    ASSERT_TRUE(w.error.isError());
    w.tables[1]->registerSpace = 1;
    for (auto& r : w.tables[1]->ranges) r.registerSpace = 1;
    EXPECT_TRUE(create(w));
    EXPECT_EQ(w.error.getCode(), -1);
    w.clear();
    EXPECT_TRUE(w.error.isOk());
    EXPECT_EQ(w.tables.count(), 0);
}

class RootSignatureWrapperOnNodes : public nebx::testing::OnNodes<RootSignatureWrapper, 2> {};

TEST_F(RootSignatureWrapperOnNodes, TheSignatureServesEveryNode) {
    RootSignatureDescWrapper w;
    Ref<RootSignature> rs = create(w);
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->nodeMask(), 3u);
}
