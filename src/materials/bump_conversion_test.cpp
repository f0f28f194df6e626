// Bump and normal maps into the BRDF record's fields.
#include <gtest/gtest.h>

#include "src/materials/material_fixture_test.h"

namespace nebx {
namespace {

class BumpConversionTest : public testing::MaterialSceneTest {
protected:
    void SetUp() override {
        MaterialSceneTest::SetUp();
        loadScene("bump_maps.tsscene");
    }
    const HLSLBRDFData& convert(const char* name) {
        const int32_t slot = manager->brdfs().loadBRDF(plugin(name), context, nullptr);
        EXPECT_NE(slot, kNoMaterial) << name;
        return manager->brdfRecords[slot];
    }
};

TEST_F(BumpConversionTest, ANormalMapThroughAFlipTakesItsStrengthAndBits) {
    const HLSLBRDFData& r = convert("zelk_normal");
    EXPECT_FLOAT_EQ(r.normalStrength, 0.5f);
    EXPECT_EQ(r.flags & (kBRDFNormalBlueToZ | kBRDFNormalFlipRed | kBRDFNormalFlipGreen | kBRDFNormalSwapRedGreen),
              kBRDFNormalBlueToZ | kBRDFNormalFlipGreen);
    EXPECT_NE(r.flags & kBRDFNormalLinear, 0u);
    EXPECT_FLOAT_EQ(r.normalRotationCos, 1.0f);
    EXPECT_FLOAT_EQ(r.normalRotationSin, 0.0f);
    EXPECT_EQ(r.slots[kNormalMapSlot].flags & kSlotFloat, 0u);
    EXPECT_FLOAT_EQ(r.bumpAmount, 1.0f);  // no bump
}

TEST_F(BumpConversionTest, ABumpMapsAmountWithItsBlurCorrection) {
    const HLSLBRDFData& r = convert("bump_two");
    // 2 x 0.01, times (1 - 0.5) x 1.5 + 0.5 for a blur of 0.5.
    EXPECT_NEAR(r.bumpAmount, 0.02f * 1.25f, 1e-7f);
    EXPECT_EQ(r.bumpIsFloat, 1);
    EXPECT_NE(r.slots[kBumpSlot].flags & kSlotFloat, 0u);
    EXPECT_EQ(r.flags & kBRDFNormalBlueToZ, 0u);
}

TEST_F(BumpConversionTest, ExplicitNormalsAndUnsupportedSpaces) {
    const HLSLBRDFData& rotated = convert("explicit_rotated");
    EXPECT_NEAR(rotated.normalRotationCos, 0.0f, 1e-6f);
    EXPECT_NEAR(rotated.normalRotationSin, 1.0f, 1e-6f);
    // Object-space maps and explicit normals from a plain bitmap write nothing.
    for (const char* name : {"zelk_unconverted", "explicit_plain"}) {
        const HLSLBRDFData& r = convert(name);
        EXPECT_FLOAT_EQ(r.normalStrength, 1.0f) << name;
        EXPECT_EQ(r.flags & (kBRDFNormalBlueToZ | kBRDFNormalLinear), 0u) << name;
        EXPECT_FLOAT_EQ(r.bumpAmount, 1.0f) << name;
    }
}

}  // namespace
}  // namespace nebx
