// The walk from an instance's material word down the material records to a BRDF slot:
// multi-materials by face id (wrapping ids with their flag), and the UVW-select record the
// textures below take their generators from.
#include <gtest/gtest.h>

#include <vector>

#include "Data/path_tracer_hit_views.h"

namespace nebx::kernels {
namespace {

HLSLMaterialData record(uint32_t flags, int32_t base) {
    HLSLMaterialData m{};
    m.flags = flags;
    m.baseMaterial = base;
    m.tableOffset = m.secondTableOffset = -1;
    m.largestId = -1;
    return m;
}

class MaterialChain : public ::testing::Test {
protected:
    void SetUp() override {
        // 0: a multi-material of ids 0 -> BRDF 10, 1 -> BRDF 11 (dense table at word 0);
        // 1: the same ids wrapping around the largest; 2: a UVW select over 1; 3: a UVW
        // select over 2.
        words = {2, 0, ~10, ~11};
        HLSLMaterialData multi = record(kMaterialMulti, ~10);
        multi.tableOffset = 0;
        multi.largestId = 1;
        HLSLMaterialData wrapping = multi;
        wrapping.flags |= kMaterialMultiWrapsIds;
        materials = {multi, wrapping, record(kMaterialUVWSelect, 1), record(kMaterialUVWSelect, 2)};
    }
    int32_t resolve(uint32_t word, int32_t faceId, int32_t* select = nullptr) {
        const softgpu::StructuredBuffer<HLSLMaterialData> m(reinterpret_cast<const uint8_t*>(materials.data()),
                                                            uint32_t(materials.size()), sizeof(HLSLMaterialData));
        const softgpu::StructuredBuffer<int32_t> w(reinterpret_cast<const uint8_t*>(words.data()),
                                                   uint32_t(words.size()), sizeof(int32_t));
        return resolveBRDF(word, true, faceId, m, w, select);
    }
    std::vector<int32_t> words;
    std::vector<HLSLMaterialData> materials;
};

TEST_F(MaterialChain, FaceIdsBeyondTheLargestWrapOnlyWithTheFlag) {
    const struct {
        int32_t faceId;
        int32_t plain, wrapped;
    } cases[] = {
        {0, 10, 10}, {1, 11, 11},
        // Ids the table lacks: the lowest id's material, unless they wrap (id mod 2).
        {2, 10, 10}, {3, 10, 11}, {7, 10, 11}, {-1, 10, 11},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve(0, c.faceId), c.plain) << c.faceId;
        EXPECT_EQ(resolve(1, c.faceId), c.wrapped) << c.faceId;
    }
}

TEST_F(MaterialChain, TheInnermostUVWSelectionIsReported) {
    int32_t select = 99;
    EXPECT_EQ(resolve(3, 3, &select), 11);
    EXPECT_EQ(select, 2);
    EXPECT_EQ(resolve(1, 3, &select), 11);
    EXPECT_EQ(select, -1);
    EXPECT_EQ(resolve(kShaderLinkNone, 0, &select), -1);
    EXPECT_EQ(select, -1);
}

}  // namespace
}  // namespace nebx::kernels
