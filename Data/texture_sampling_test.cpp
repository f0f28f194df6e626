// The scene textures' feedback: what the kernels do with a texture decides whether the scene's
// minimum-mip buffer records it, which the residency pass then follows.
#include "Data/texture_sampling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Data/records/registers.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/resource.h"

namespace nebx::kernels {
namespace {

constexpr int32_t kNotNeeded = 256;

// A 4 x 4 float texture in slot 0 of the scene's textures, the scene's sampler and the
// minimum-mip buffer of two slots, bound as the scene binds them.
class TextureFeedback : public ::testing::Test {
protected:
    // One register of the scene's space bound from `source`.
    static softgpu::BindingSlot slot(softgpu::RegisterClass cls, softgpu::BindingSlot::Source source,
                                     uint32_t reg) {
        softgpu::BindingSlot s{};
        s.cls = cls;
        s.source = source;
        s.space = kSceneRegisterSpace;
        s.baseRegister = reg;
        s.count = 1;
        return s;
    }
    void SetUp() override {
        using namespace softgpu;
        ASSERT_EQ(createDevice(nullptr, FeatureLevel::Level12_0, m_device), kOk);
        HeapProperties hp;
        ASSERT_EQ(m_device->createCommittedResource(hp, HeapFlags::None,
                                                    ResourceDesc::texture2D(Format::R32G32B32A32Float, 4, 4),
                                                    ResourceStates::GenericRead, m_texture),
                  kOk);
        DescriptorHeapDesc d;
        d.type = DescriptorHeapType::CbvSrvUav;
        d.numDescriptors = 1;
        d.flags = DescriptorHeapFlags::ShaderVisible;
        ASSERT_EQ(m_device->createDescriptorHeap(d, m_heap), kOk);
        m_device->createShaderResourceView(m_texture.get(), nullptr,
                                           m_heap->getCpuDescriptorHandleForHeapStart());
        BindingSlot textures = slot(RegisterClass::Srv, BindingSlot::TableRange, kRegTextures.index);
        textures.descriptors = m_heap->descriptors();
        textures.heapEnd = m_heap->descriptors() + 1;
        m_bindings.add(textures);
        m_sampler.address[0] = m_sampler.address[1] = m_sampler.address[2] = TextureAddressMode::Wrap;
        BindingSlot sampler =
            slot(RegisterClass::Sampler, BindingSlot::StaticSampler, kRegTextureSampler.index);
        sampler.space = kSamplerRegisterSpace;
        sampler.sampler = &m_sampler;
        m_bindings.add(sampler);
        BindingSlot minMip = slot(RegisterClass::Uav, BindingSlot::RootDescriptor, kRegTextureMinMip.index);
        minMip.address = reinterpret_cast<uint64_t>(minMips.data());
        minMip.size = minMips.size() * sizeof(int32_t);
        m_bindings.add(minMip);
    }

    std::vector<int32_t> minMips = std::vector<int32_t>(2, kNotNeeded);
    softgpu::Bindings m_bindings;

private:
    softgpu::Ref<softgpu::Device> m_device;
    softgpu::Ref<softgpu::Resource> m_texture;
    softgpu::Ref<softgpu::DescriptorHeap> m_heap;
    softgpu::SamplerState m_sampler;
};

// Asking about a texture (whether it is there, its size, shape or flags) reads none of its
// texels and leaves it unrecorded, or a texture asked only for its size would be kept whole;
// sampling it, or taking its view to sample, records level 0.
TEST_F(TextureFeedback, OnlyReadingTheTexelsRecordsALookUp) {
    struct Case {
        const char* what;
        std::function<void(const SceneTextures&)> use;
        int32_t recorded;
    };
    const Case cases[] = {
        {"valid", [](const SceneTextures& t) { EXPECT_TRUE(t.valid(0)); }, kNotNeeded},
        {"dimensions",
         [](const SceneTextures& t) {
             uint32_t w = 0, h = 0;
             EXPECT_TRUE(t.dimensions(0, w, h));
             EXPECT_EQ(w, 4u);
         },
         kNotNeeded},
        {"aspect", [](const SceneTextures& t) { EXPECT_FLOAT_EQ(t.aspect(0), 1.0f); }, kNotNeeded},
        {"flags", [](const SceneTextures& t) { t.flags(0); }, kNotNeeded},
        {"sample", [](const SceneTextures& t) { t.sample(0, 0.5f, 0.5f); }, 0},
        {"view", [](const SceneTextures& t) { EXPECT_TRUE(t.view(0).valid()); }, 0},
    };
    for (const Case& c : cases) {
        minMips.assign(2, kNotNeeded);
        c.use(SceneTextures(m_bindings));
        EXPECT_EQ(minMips[0], c.recorded) << c.what;
        EXPECT_EQ(minMips[1], kNotNeeded) << c.what;  // the slot not asked about
    }
}

}  // namespace
}  // namespace nebx::kernels
