// Material kinds, their labels and labels made from identifiers.
#include "src/materials/material_kind.h"

#include <gtest/gtest.h>

#include <vector>

using namespace nebx;

// Each kind with its label and every plugin type the materials of that kind are made from.
TEST(MaterialKind, TypeTable) {
    const struct {
        MaterialKind kind;
        const char* label;
        std::vector<const char*> types;
    } kinds[] = {
        {1, "Generic", {"BRDFZelkMtl"}},
        {2, "Emissive", {"BRDFLight", "LightMesh"}},
        {3, "Al Surface", {"BRDFAlSurface"}},
        {4,
         "Base Reflection",
         {"BRDFBlinn", "BRDFCookTorrance", "BRDFGGX", "BRDFMirror", "BRDFPhong", "BRDFWard"}},
        {5, "Base Diffuse", {"BRDFDiffuse", "BRDFDiffuse_forSSS"}},
        {6, "Base Glass", {"BRDFGlass", "BRDFGlassGlossy"}},
        {7, "Bump", {"BRDFBump"}},
        {8, "Car Paint", {"BRDFCarPaint", "BRDFCarPaint2"}},
        {9, "Layered", {"BRDFLayered"}},
        {10, "Scatter Volume", {"BRDFScatterVolume"}},
        {11, "Skin", {"BRDFSkinComplex"}},
        {12, "Subsurface Scattering", {"BRDFSSS", "BRDFSSS2", "BRDFSSS2Complex"}},
        {13, "Stochastic Flakes", {"BRDFStochasticFlakes"}},
        {14, "Toon", {"BRDFToonMtl"}},
        {15, "Point Particle", {"BSDFPointParticle"}},
        {17, "Single BRDF", {"MtlSingleBRDF"}},
        {18, "2-Sided", {"Mtl2Sided"}},
        {19, "Material ID", {"MtlMaterialID"}},
        {20, "Multi Material", {"MtlMulti"}},
        {22, "Override", {"MtlOverride"}},
        {23, "Ray Type Visibility", {"MtlRenderStats"}},
        {24, "Round Edges", {"MtlRoundEdges"}},
        {25, "Select Render Element", {"MtlSelectRE"}},
        {26, "UVW Select", {"MtlUVWSelect"}},
        {27, "Wrapper", {"MtlWrapper"}},
    };
    size_t typeCount = 0;
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.label);
        EXPECT_STREQ(materialKindLabel(k.kind), k.label);
        for (const char* type : k.types) EXPECT_EQ(materialKindOfType(type), k.kind) << type;
        typeCount += k.types.size();
    }
    EXPECT_EQ(typeCount, 36u);
    // Exact names only.
    for (const char* other : {"brdflight", "BRDFLight ", "TexBitmap", ""})
        EXPECT_EQ(materialKindOfType(other), kMaterialKindUnknown) << '"' << other << '"';
    EXPECT_EQ(materialKindOfType(nullptr), 0u);
}

TEST(MaterialKind, Labels) {
    EXPECT_STREQ(materialKindLabel(0), "Unknown");
    EXPECT_STREQ(materialKindLabel(1), "Generic");
    EXPECT_STREQ(materialKindLabel(15), "Point Particle");
    EXPECT_STREQ(materialKindLabel(16), "");
    EXPECT_STREQ(materialKindLabel(18), "2-Sided");
    EXPECT_STREQ(materialKindLabel(21), "Multi Material for Forest Pro Edge");
    EXPECT_STREQ(materialKindLabel(27), "Wrapper");
    EXPECT_STREQ(materialKindLabel(28), "");
    EXPECT_STREQ(materialKindLabel(0xFFFFFFFFu), "");
}

TEST(LabelFromIdentifier, Cases) {
    const struct {
        const char* identifier;
        const char* label;
    } cases[] = {
        {"enable_gi", "Enable gi"},
        {"useShadingGraphs", "Use shading graphs"},
        {"TestName", "Test name"},
        {"layer12", "Layer 1 2"},
        {"__a", "A"},
        {"", ""},
        {"a b", "A b"},
        {"max_sec_intensity", "Max sec intensity"},
        {"x-ray", "X-ray"},
    };
    for (const auto& c : cases) EXPECT_EQ(labelFromIdentifier(c.identifier), c.label) << c.identifier;
    EXPECT_EQ(labelFromIdentifier(nullptr), "");
}
