// The renderer's bitmap node against the shading library's texture map: both sample one
// picture bilinearly at level 0 with repeating coordinates, the node from a texture of the
// software GPU bound as the scene binds it, the map from the same picture decoded from a file.
// Each side reads its first row at v = 0: the node the first row stored in the texture (the
// texture manager stores a file's bottom row there), the map the first row its decoder gives
// (a file's top row). The same rows go to both in the same order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Data/records/registers.h"
#include "Data/shading_node_kernels.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/adapter.h"
#include "platform/softgpu/device.h"
#include "platform/verrin_image/testdata/test_decoders.h"
#include "sources/Tintwork/maps/texture_map.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/model/memory_data_source.h"
#include "tests/kernels/node_graph_builder_test.h"
#include "tests/tintwork_agreement/map_agreement_test.h"

namespace texture_agreement_test {

using namespace Verrin;
using kestrix::testing::Difference;
using nebx::ShadingNode;
using nebx::kernels::Vec3;
using tintwork::testing::TestShadeContext;
using NodeGraphBuilder = nebx::testing::NodeGraphBuilder;
using PF = Image::PixelFormat;

constexpr int kSide = 4;

// Texel (x, y) of row y: distinct in every channel, alpha too.
float channel(int x, int y, int c) {
    const float base[4] = {0.05f + 0.3f * float(x), 0.1f + 0.25f * float(y), 0.9f - 0.2f * float(x + y) / 2,
                           0.2f + 0.05f * float(4 * y + x)};
    return base[c];
}

// The picture's texels, row 0 first, as floats or 8-bit (rounded as an 8-bit file holds them).
std::vector<float> floatTexels() {
    std::vector<float> t;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            for (int c = 0; c < 4; ++c) t.push_back(channel(x, y, c));
    return t;
}
std::vector<uint8_t> byteTexels() {
    std::vector<uint8_t> t;
    for (float v : floatTexels()) t.push_back(uint8_t(std::lround(v * 255.0f)));
    return t;
}

// The renderer's side: one texture in slot 0 of the scene's textures, sampled through the
// scene's texture sampler (linear, wrapping), as the kernels see them in a dispatch.
class BoundTexture {
public:
    BoundTexture(bool bytes) {
        using namespace softgpu;
        EXPECT_EQ(createDevice(nullptr, FeatureLevel::Level12_0, m_device), kOk);
        const Format format = bytes ? Format::R8G8B8A8Unorm : Format::R32G32B32A32Float;
        HeapProperties hp;
        EXPECT_EQ(m_device->createCommittedResource(hp, HeapFlags::None,
                                                    ResourceDesc::texture2D(format, kSide, kSide),
                                                    ResourceStates::GenericRead, m_texture),
                  kOk);
        if (!m_texture) return;
        const std::vector<float> floats = floatTexels();
        const std::vector<uint8_t> bytesOf = byteTexels();
        const size_t rowBytes = size_t(kSide) * 4 * (bytes ? 1 : 4);
        const SubresourceLayout& l = m_texture->layout(0);
        for (int y = 0; y < kSide; ++y) {
            const uint8_t* from =
                bytes ? bytesOf.data() + size_t(y) * rowBytes
                      : reinterpret_cast<const uint8_t*>(floats.data()) + size_t(y) * rowBytes;
            std::memcpy(m_texture->hostData() + l.offset + uint64_t(y) * l.rowPitch, from, rowBytes);
        }
        DescriptorHeapDesc d;
        d.type = DescriptorHeapType::CbvSrvUav;
        d.numDescriptors = 1;
        d.flags = DescriptorHeapFlags::ShaderVisible;
        EXPECT_EQ(m_device->createDescriptorHeap(d, m_heap), kOk);
        if (!m_heap) return;
        m_device->createShaderResourceView(m_texture.get(), nullptr,
                                           m_heap->getCpuDescriptorHandleForHeapStart());

        BindingSlot textures{};
        textures.cls = RegisterClass::Srv;
        textures.source = BindingSlot::TableRange;
        textures.space = nebx::kSceneRegisterSpace;
        textures.baseRegister = nebx::kRegTextures.index;
        textures.count = 1;
        textures.descriptors = m_heap->descriptors();
        textures.heapEnd = m_heap->descriptors() + 1;
        m_bindings.add(textures);
        // The scene's first sampler: trilinear, wrapping on every axis.
        m_sampler.address[0] = m_sampler.address[1] = m_sampler.address[2] = TextureAddressMode::Wrap;
        BindingSlot sampler{};
        sampler.cls = RegisterClass::Sampler;
        sampler.source = BindingSlot::StaticSampler;
        sampler.space = nebx::kSamplerRegisterSpace;
        sampler.baseRegister = nebx::kRegTextureSampler.index;
        sampler.count = 1;
        sampler.sampler = &m_sampler;
        m_bindings.add(sampler);
    }

    // The graph's result at (u, v), texture 0 bound; false when it is unset.
    bool evaluate(NodeGraphBuilder& g, ShadingNode* out, float u, float v, Vec3& rgb) {
        g.finish(out);
        auto e = std::make_unique<nebx::kernels::GraphEvaluation>();
        e->words = g.data();
        e->wordCount = g.count();
        e->point.uvw[0] = u;
        e->point.uvw[1] = v;
        e->textures = nebx::kernels::SceneTextures(m_bindings);
        softgpu::RayDispatch dispatch;
        dispatch.bindings = &m_bindings;
        softgpu::RayContext ctx(dispatch);
        EXPECT_TRUE(nebx::kernels::evaluateGraph(ctx, *e, uint32_t(g.graph->startWord), 0));
        return nebx::kernels::graphResult(*e, out->slot, false, rgb);
    }

private:
    softgpu::Ref<softgpu::Device> m_device;
    softgpu::Ref<softgpu::Resource> m_texture;
    softgpu::Ref<softgpu::DescriptorHeap> m_heap;
    softgpu::SamplerState m_sampler;
    softgpu::Bindings m_bindings;
};

// The bitmap node over texture 0 at the hit's default channel; a power transfer of `power`
// when it is not 1.
ShadingNode* bitmapNode(NodeGraphBuilder& g, float power) {
    ShadingNode* uvw = g.node("UVWGenChannel", "uvw_coords", nebx::kValueVectorTexture);
    ShadingNode* bitmap = g.node("TexBitmap");
    g.link(bitmap, "uvwgen", uvw);
    g.integer(bitmap, "bitmap_tex_id", 0);
    if (power != 1.0f) {
        g.integer(bitmap, "bitmap_color_space", 1);
        // The node decodes with its inverse gamma: a buffer gamma of 1 / power.
        g.scalar(bitmap, "bitmap_inv_gamma", power);
    }
    return bitmap;
}

// The texture map over the same picture, bilinear, repeating, at level 0 (no footprint).
EntityHolder<IMap> textureMap(bool bytes, float gamma) {
    const std::vector<uint8_t> raw =
        bytes ? kestrix::testing::rawTestImage(kSide, kSide, PF::Rgba8, byteTexels())
              : kestrix::testing::rawTestImage(kSide, kSide, PF::RgbaFloat, floatTexels());
    Array<uint8_t> data(int32_t(raw.size()));
    std::memcpy(data.data(), raw.data(), raw.size());
    EntityHolder<IMap> map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.TextureMap"));
    writeProperty(*map->getData(), u"imageSource",
                  EntityHolder<IDataSource>(
                      MemoryDataSource::create(std::move(data), kestrix::testing::rawTestImageType())));
    writeProperty(*map->getData(), u"interpolation", TextureMap::InterpolationMode::Bilinear);
    if (gamma != 1.0f) {
        writeProperty(*map->getData(), u"customGamma", true);
        writeProperty(*map->getData(), u"gamma", gamma);
    }
    return map;
}

// Texel edges a hair either side, texel centres, and coordinates outside the unit square.
std::vector<float> coordinates() {
    std::vector<float> c;
    for (int k = 0; k <= kSide; ++k) {
        const float edge = float(k) / kSide;
        c.insert(c.end(), {edge - 1e-3f, edge + 1e-3f, edge + 0.5f / kSide});
    }
    c.insert(c.end(), {-0.3f, -1.0f - 1e-3f, 1.7f, 3.2f});
    return c;
}
// Texel centres only, inside the square and repeated outside it.
std::vector<float> centres() {
    std::vector<float> c;
    for (int k = 0; k < kSide; ++k) c.push_back((float(k) + 0.5f) / kSide);
    c.insert(c.end(), {-0.375f, 1.625f, 3.125f});
    return c;
}

const Difference kDifferences[] = {
    {"a power transfer between texel centres",
     "the node filters the stored texels and then applies its power; the map applies its gamma to "
     "each texel and then filters: the two agree at texel centres only"},
};

RgbAlpha mapColor(const IMap& map, float u, float v) {
    TestShadeContext context;
    context.uvws[0] = Pos{u, v, 0, 0};
    // Filtering on with no footprint: level 0, bilinear.
    context.textureFiltering = true;
    return map.evalColor(context, nullptr);
}

class TextureNodeAgreement : public tintwork::testing::LibraryTest {
protected:
    static void SetUpTestSuite() { kestrix::testing::registerTestImageDecoders(); }
};

TEST_F(TextureNodeAgreement, TheBitmapNodeIsTheTextureMap) {
    const struct {
        const char* name;
        bool bytes;
        float power;
        float tolerance;
        std::vector<float> at;
    } rows[] = {
        // Both filter in single precision in the same order.
        {"float picture, linear", false, 1.0f, 2e-6f, coordinates()},
        {"8-bit picture, linear", true, 1.0f, 2e-6f, coordinates()},
        // The node's power is std::pow, the map's gamma the library's fast power (8-bit
        // texels through its table).
        {"float picture, power 2.2", false, 2.2f, 2e-4f, centres()},
        {"8-bit picture, power 2.2", true, 2.2f, 2e-4f, centres()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BoundTexture texture(row.bytes);
        const EntityHolder<IMap> map = textureMap(row.bytes, row.power);
        for (float u : row.at)
            for (float v : row.at) {
                SCOPED_TRACE(testing::Message() << "at (" << u << ", " << v << ")");
                NodeGraphBuilder g;
                ShadingNode* out = bitmapNode(g, row.power);
                Vec3 node;
                ASSERT_TRUE(texture.evaluate(g, out, u, v, node));
                const RgbAlpha c = mapColor(*map, u, v);
                EXPECT_NEAR(c.x, node.x, row.tolerance);
                EXPECT_NEAR(c.y, node.y, row.tolerance);
                EXPECT_NEAR(c.z, node.z, row.tolerance);
            }
    }
}

// The listed difference is real: half-way between two texels the powers part.
TEST_F(TextureNodeAgreement, TheListedDifferenceDiffers) {
    EXPECT_EQ(std::size(kDifferences), 1u);
    BoundTexture texture(false);
    const EntityHolder<IMap> map = textureMap(false, 2.2f);
    NodeGraphBuilder g;
    ShadingNode* out = bitmapNode(g, 2.2f);
    Vec3 node;
    ASSERT_TRUE(texture.evaluate(g, out, 0.25f, 0.125f, node));
    // Texels 0.05 and 0.35: the node gives 0.2^2.2, the map (0.05^2.2 + 0.35^2.2) / 2.
    EXPECT_NEAR(node.x, std::pow(0.2f, 2.2f), 1e-5f);
    EXPECT_NEAR(mapColor(*map, 0.25f, 0.125f).x, 0.5f * (std::pow(0.05f, 2.2f) + std::pow(0.35f, 2.2f)),
                1e-4f);
}

}  // namespace texture_agreement_test
