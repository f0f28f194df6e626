#include <gtest/gtest.h>

#include <cstring>

#include "Data/hlsl_shared_base.h"
#include "src/scene/scene_resources_fixture_test.h"
#include "src/scene/scene_test_support.h"

namespace nebx {
namespace {

using softgpu::DescriptorKind;
using softgpu::Format;
using Buffer = softgpu::Ref<softgpu::Resource>;

class FixedDescriptorsTest : public testing::SceneResourcesTest {};

TEST_F(FixedDescriptorsTest, SlotKindsAndSizes) {
    ASSERT_TRUE(create(64, 32, {true, true, false, 0.05f}));
    const uint32_t n = 64 * 32;
    const uint32_t cells = uint32_t(float(n) * computeLightCacheFactor(64, 32, false, 0.05f));
    const uint32_t reservoirs = 2 * 4 * 2 * 256;
    constexpr auto CBV = DescriptorKind::ConstantBuffer, SRV = DescriptorKind::ShaderResource,
                   UAV = DescriptorKind::UnorderedAccess;
    struct Row {
        uint32_t slot;
        DescriptorKind kind;
        uint32_t count;  // elements, or the view's bytes for constant buffers
        uint32_t stride;
        Format format;
    };
    const Row rows[] = {
        {44, UAV, n, 16, Format::Unknown},          {45, CBV, 256, 0, Format::Unknown},
        {46, CBV, 768, 0, Format::Unknown},         {47, CBV, 768, 0, Format::Unknown},
        {48, CBV, 256, 0, Format::Unknown},         {49, CBV, 256, 0, Format::Unknown},
        {50, CBV, 256, 0, Format::Unknown},         {51, CBV, 256, 0, Format::Unknown},
        {52, CBV, 256, 0, Format::Unknown},         {53, UAV, 32, 60, Format::Unknown},
        {54, UAV, n, 4, Format::R32Sint},           {55, UAV, 1184, 16, Format::Unknown},
        {72, UAV, cells, 24, Format::Unknown},      {73, UAV, cells, 24, Format::Unknown},
        {74, UAV, 2, 4, Format::R32Uint},           {87, UAV, n, 16, Format::Unknown},
        {88, UAV, n, 4, Format::R32Float},          {89, UAV, n, 4, Format::R32Uint},
        {90, UAV, n, 4, Format::R32Uint},           {91, UAV, 0, 16, Format::R32G32B32A32Float},
        {92, CBV, 1536, 0, Format::Unknown},        {93, SRV, 8192, 2, Format::R8G8Snorm},
        {94, UAV, reservoirs, 24, Format::Unknown}, {95, UAV, 917504, 8, Format::Unknown},
        {98, UAV, 16, 4, Format::Unknown},          {108, UAV, 1, 4, Format::Unknown},
    };
    for (const Row& r : rows) {
        const softgpu::Descriptor& d = slot(0, r.slot);
        EXPECT_EQ(d.kind, r.kind) << r.slot;
        if (r.kind == CBV) {
            EXPECT_EQ(d.sizeInBytes, r.count) << r.slot;
            EXPECT_NE(d.address, 0u) << r.slot;
            continue;
        }
        EXPECT_EQ(d.elementCount, r.count) << r.slot;
        EXPECT_EQ(d.elementStride, r.stride) << r.slot;
        EXPECT_EQ(d.format, r.format) << r.slot;
        if (r.count) {
            EXPECT_NE(d.resource, nullptr) << r.slot;
        }
    }
    // Both acceleration-structure slots hold null locations without a top-level structure.
    for (uint32_t s : {42u, 43u}) {
        EXPECT_EQ(slot(0, s).kind, SRV);
        EXPECT_EQ(slot(0, s).dimension, uint8_t(softgpu::SrvDimension::RaytracingAccelerationStructure));
        EXPECT_EQ(slot(0, s).address, 0u);
    }
    // The CBV of b7 is the control block's GPU buffer.
    EXPECT_EQ(slot(0, 48).address,
              scene->deviceData()[0].gpu.blocks[kControlDataBlock].gpu->getGpuVirtualAddress());
}

TEST_F(FixedDescriptorsTest, WithoutCirrusTheCloudSlotsHoldNullViews) {
    // Every cloud texture but the cirrus one is present: the seven slots stay null.
    for (int c = 0; c < 7; ++c)
        if (c != 3)
            scene->resources().cloudTextures[c] =
                services.addTexture({c == 0 || c == 5 ? texture3D(0) : texture2D(0)});
    ASSERT_TRUE(create(16, 16, {}));
    for (uint32_t s = kSlotCloudTextures; s < kSlotCloudTextures + 7; ++s) {
        EXPECT_EQ(slot(0, s).kind, DescriptorKind::ShaderResource) << s;
        EXPECT_EQ(slot(0, s).resource, nullptr) << s;
    }
    EXPECT_EQ(slot(0, 99).dimension, uint8_t(softgpu::SrvDimension::Texture3D));
    EXPECT_EQ(slot(0, 100).dimension, uint8_t(softgpu::SrvDimension::Texture2D));
    // The summed-area textures keep their place after the cloud slots.
    EXPECT_EQ(slot(0, kSlotTmpSAT).kind, DescriptorKind::UnorderedAccess);
    EXPECT_EQ(slot(0, kSlotTmpSAT).dimension, uint8_t(softgpu::UavDimension::Texture2D));
    EXPECT_EQ(slot(0, 109).kind, DescriptorKind::ShaderResource);
}

TEST_F(FixedDescriptorsTest, MattesAndTheirCounter) {
    ASSERT_TRUE(create(16, 16, {}));
    for (uint32_t s = kSlotMatteCounter; s < kSlotFirstTexture; ++s) {
        EXPECT_EQ(slot(0, s).kind, DescriptorKind::UnorderedAccess) << s;
        EXPECT_EQ(slot(0, s).resource, nullptr) << s;
        EXPECT_EQ(slot(0, s).format, Format::R8Uint) << s;
    }
    TsUtils::Table<Buffer> mattes;
    for (int m = 0; m < 3; ++m)
        mattes.add(createBuffer(*devices[0], 16 * 16 * 4, softgpu::ResourceFlags::AllowUnorderedAccess,
                                softgpu::ResourceStates::UnorderedAccess, {}));
    ASSERT_TRUE(create(16, 16, {}, mattes));
    EXPECT_EQ(slot(0, kSlotMatteCounter).resource, scene->deviceData()[0].gpu.matteCounter.get());
    EXPECT_EQ(slot(0, kSlotMatteCounter).elementCount, 256u);
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(slot(0, kSlotMattes + m).resource, mattes[m].get());
        EXPECT_EQ(slot(0, kSlotMattes + m).elementCount, 1024u);
    }
    EXPECT_EQ(slot(0, kSlotMattes + 3).resource, nullptr);
}

TEST_F(FixedDescriptorsTest, ManagerArraysAndInstanceData) {
    SceneDeviceArrays a;
    a.materialRecords = {createBuffer(*devices[0], 600, softgpu::ResourceFlags::None,
                                      softgpu::ResourceStates::GenericRead, {}),
                         10, 60};
    a.lights = {createBuffer(*devices[0], 480, softgpu::ResourceFlags::None,
                             softgpu::ResourceStates::GenericRead, {}),
                4, 120};
    a.graphNodes = {
        createBuffer(*devices[0], 64, softgpu::ResourceFlags::None, softgpu::ResourceStates::GenericRead, {}),
        16, 0};
    services.arrays = {a};
    ASSERT_TRUE(create(16, 16, {}));
    EXPECT_EQ(slot(0, 65).resource, a.materialRecords.resource.get());
    EXPECT_EQ(slot(0, 65).elementCount, 10u);
    EXPECT_EQ(slot(0, 65).elementStride, 60u);
    EXPECT_EQ(slot(0, 57).elementStride, 120u);
    EXPECT_EQ(slot(0, 68).format, Format::R32Float);
    EXPECT_EQ(slot(0, 68).elementCount, 16u);
    // Absent arrays give null views.
    EXPECT_EQ(slot(0, 67).resource, nullptr);
    EXPECT_EQ(slot(0, 62).resource, nullptr);
    EXPECT_EQ(slot(0, 62).elementStride, 204u);
    services.arrays.clear();
}

TEST_F(FixedDescriptorsTest, RecordsTheCountsAndSkipsBrokenScenes) {
    services.graphCount = 5;
    services.materialCount = 9;
    ASSERT_TRUE(create(16, 16, {}));
    EXPECT_EQ(scene->shaderResources().heapCounts()[1], 5u);
    EXPECT_EQ(scene->shaderResources().heapCounts()[2], 9u);
    const int32_t writes = scene->resources().fixedWrites;
    internals(*scene).brokenState() = 1;
    EXPECT_FALSE(scene->writeFixedDescriptors());
    EXPECT_EQ(scene->resources().fixedWrites, writes);
}

// A device without its heap is reported, not dereferenced.
TEST_F(FixedDescriptorsTest, MissingHeapMarksTheSceneBroken) {
    bool ok = true;
    EXPECT_NO_THROW(ok = scene->writeFixedDescriptors());
    EXPECT_FALSE(ok);
    EXPECT_EQ(scene->brokenState(), 1);
    EXPECT_EQ(log.count("fixed descriptors are not written"), 1);
}

class CloudBlockTest : public FixedDescriptorsTest {
protected:
    void SetUp() override {
        FixedDescriptorsTest::SetUp();
        scene->resources().cloudTextures[0] = services.addTexture({texture3D(0)});
        CloudInputs& c = services.cloud;
        c.envUseTexture = 2;
        c.hasLiveSun = true;
        c.sunTime = 36;
        c.sunHasSky = true;
        c.sunDirection[0] = 0;
        c.sunDirection[1] = 3;
        c.sunDirection[2] = 4;
        c.timeOfDay[0] = 14;
        c.timeOfDay[1] = 30;
        c.windAngle = 0;
        c.windMagnitude = 2;
        c.offset[0] = 1;
        c.offset[1] = 2;
        c.phase[0] = 50;
        c.phase[1] = 100;
        c.start = 1500;
        c.range = 500;
        c.density = 0.7f;
        c.variety = 0.3f;
        c.cirrusAmount = 0.25f;
        c.sceneCloudValue = 6;
        c.sceneUnitLength = 0.01f;
        c.sunProperty = 8;
        c.numContrails = 3;
        c.enable = 1;
        c.shadowEnable = 1;
        std::memset(block, 0xAB, sizeof block);
    }
    float f(uint32_t offset) const {
        float v;
        std::memcpy(&v, block + offset, 4);
        return v;
    }
    int32_t i(uint32_t offset) const {
        int32_t v;
        std::memcpy(&v, block + offset, 4);
        return v;
    }
    bool zero() const {
        for (uint32_t b = 592; b < 688; ++b)
            if (block[b] != 0) return false;
        return true;
    }
    uint8_t block[688];
};

TEST_F(CloudBlockTest, LiveSunWritesTheBlock) {
    scene->fillCloudParameters(block);
    EXPECT_FLOAT_EQ(f(592), 0.2777778f * 36 * 2 + 1);
    EXPECT_FLOAT_EQ(f(596), 2);
    EXPECT_FLOAT_EQ(f(600), 0.00004166667f * 36 + 0.5f);
    EXPECT_FLOAT_EQ(f(604), 1);
    EXPECT_EQ(f(608), 1500);
    EXPECT_EQ(f(612), 500);
    EXPECT_EQ(f(616), 2000);
    EXPECT_EQ(f(620), 0);
    EXPECT_FLOAT_EQ(f(624), 0);
    EXPECT_FLOAT_EQ(f(628), 0.6f);
    EXPECT_FLOAT_EQ(f(632), 0.8f);
    EXPECT_EQ(f(636), 1.0f);
    EXPECT_FLOAT_EQ(f(640), 0.7f);
    EXPECT_FLOAT_EQ(f(644), 0.3f);
    EXPECT_FLOAT_EQ(f(648), 14.5f);
    EXPECT_FLOAT_EQ(f(652), 0.25f);
    EXPECT_EQ(f(656), 6);
    EXPECT_FLOAT_EQ(f(660), 0.01f);
    EXPECT_EQ(f(664), 8);
    EXPECT_EQ(i(668), 3);
    EXPECT_EQ(i(672), 1);
    EXPECT_EQ(i(676), 1);
    EXPECT_EQ(i(680), 0);
    EXPECT_EQ(i(684), 0);
    EXPECT_EQ(block[591], 0xAB);
}

TEST_F(CloudBlockTest, SunWithoutSkyPointsUp) {
    services.cloud.sunHasSky = false;
    scene->fillCloudParameters(block);
    EXPECT_EQ(f(624), 0);
    EXPECT_EQ(f(628), 0);
    EXPECT_EQ(f(632), 1);
}

TEST_F(CloudBlockTest, OtherwiseTheBlockIsZero) {
    struct Case {
        const char* what;
        void (*change)(CloudBlockTest&);
    };
    const Case cases[] = {
        {"environment mode 1", [](CloudBlockTest& t) { t.services.cloud.envUseTexture = 1; }},
        {"no live sun", [](CloudBlockTest& t) { t.services.cloud.hasLiveSun = false; }},
        {"no noise texture", [](CloudBlockTest& t) { t.scene->resources().cloudTextures[0] = -1; }},
        {"noise not on the device", [](CloudBlockTest& t) { t.services.textures[0].perDevice.clear(); }},
    };
    const CloudInputs good = services.cloud;
    const int32_t noise = scene->resources().cloudTextures[0];
    const std::vector<Buffer> noiseTextures = services.textures[0].perDevice;
    for (const Case& c : cases) {
        services.cloud = good;
        scene->resources().cloudTextures[0] = noise;
        services.textures[0].perDevice = noiseTextures;
        c.change(*this);
        std::memset(block, 0xAB, sizeof block);
        scene->fillCloudParameters(block);
        EXPECT_TRUE(zero()) << c.what;
        EXPECT_EQ(block[591], 0xAB) << c.what;
    }
}

class TwoDeviceFixedDescriptorsTest : public testing::TwoDeviceResourcesTest {};

// The cirrus texture brings all seven views; the textures are named once, on the first
// device that shows them.
TEST_F(TwoDeviceFixedDescriptorsTest, CloudTexturesAndTheirNames) {
    std::vector<Buffer> made[2];
    for (int c = 0; c < 7; ++c) {
        std::vector<Buffer> per;
        for (int d = 0; d < 2; ++d) per.push_back(c == 0 || c == 5 ? texture3D(d) : texture2D(d));
        made[0].push_back(per[0]);
        made[1].push_back(per[1]);
        scene->resources().cloudTextures[c] = services.addTexture(per);
    }
    ASSERT_TRUE(create(16, 16, {}));
    for (int d = 0; d < 2; ++d)
        for (int c = 0; c < 7; ++c) {
            EXPECT_EQ(slot(d, kSlotCloudTextures + c).resource, made[d][size_t(c)].get()) << d << c;
            EXPECT_EQ(slot(d, kSlotCloudTextures + c).dimension,
                      uint8_t(c == 0 || c == 5 ? softgpu::SrvDimension::Texture3D
                                               : softgpu::SrvDimension::Texture2D));
        }
    EXPECT_EQ(made[0][3]->name(), "[Clouds] Cirrus");
    EXPECT_EQ(made[0][0]->name(), "[Clouds] High Res Noise");
    EXPECT_EQ(made[0][6]->name(), "[Clouds] Irradiance");
    EXPECT_EQ(made[1][3]->name(), "");
    // Writing again names nothing more.
    made[0][3]->setName("renamed");
    ASSERT_TRUE(scene->writeFixedDescriptors());
    EXPECT_EQ(made[0][3]->name(), "renamed");
}

}  // namespace
}  // namespace nebx
