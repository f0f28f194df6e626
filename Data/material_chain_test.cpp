// The walk from an instance's material word down the material records to a BRDF slot:
// multi-materials by face id (wrapping ids with their flag), and the UVW-select record the
// textures below take their generators from; the UVWs of a hit's other mapping channels.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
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
        const softgpu::StructuredBuffer<HLSLMaterialData> m(
            reinterpret_cast<const uint8_t*>(materials.data()), uint32_t(materials.size()),
            sizeof(HLSLMaterialData));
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
        {0, 10, 10},
        {1, 11, 11},
        // Ids the table lacks: the lowest id's material, unless they wrap (id mod 2).
        {2, 10, 10},
        {3, 10, 11},
        {7, 10, 11},
        {-1, 10, 11},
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

// A triangle whose geometry has UV sets of channel 2 (two floats a vertex) and of the named
// channel of id 5 (three floats a vertex): each list entry gets the UVW of its channel at
// the hit, and a channel the mesh lacks leaves its bit clear.
TEST(ChannelUVWs, EachEntryReadsTheUVSetOfItsChannel) {
    HLSLConstGeometryData constants{};
    constants.numUVSets = 2;
    constants.uvSets[0] = {2, -1, 2, 0};
    constants.uvSets[1] = {7, 5, 3, 0};
    const std::vector<float> second = {0, 0, 1, 0, 0, 1};
    const std::vector<float> named = {0.5f, 0.5f, 1, 1, 0.5f, 1, 0.5f, 1, 1};
    const std::vector<int32_t> tris = {0, 1, 2};
    softgpu::Descriptor table[kGeometryDescriptorCount] = {};
    table[kGeomConstData].address = reinterpret_cast<uint64_t>(&constants);
    table[kGeomUVSets].address = reinterpret_cast<uint64_t>(second.data());
    table[kGeomUVSets].elementCount = uint32_t(second.size());
    table[kGeomUVSets + 1].address = reinterpret_cast<uint64_t>(named.data());
    table[kGeomUVSets + 1].elementCount = uint32_t(named.size());
    GeometryViews g;
    g.tris = tris.data();
    g.triInts = uint32_t(tris.size());
    const float b[2] = {0.25f, 0.5f};  // corner weights 0.25, 0.25, 0.5

    const int32_t values[3] = {5, 2, 3};  // named 5, channel 2, channel 3 (absent)
    float uvw[8][3] = {};
    EXPECT_EQ(channelUVWs(table, g, 0, b, 3, 0b001, values, uvw), 0b011u);
    EXPECT_NEAR(uvw[0][0], 0.25f * 0.5f + 0.25f * 1 + 0.5f * 0.5f, 1e-6f);
    EXPECT_NEAR(uvw[0][1], 0.25f * 0.5f + 0.25f * 0.5f + 0.5f * 1, 1e-6f);
    EXPECT_NEAR(uvw[0][2], 0.25f * 1 + 0.25f * 1 + 0.5f * 1, 1e-6f);
    EXPECT_NEAR(uvw[1][0], 0.25f, 1e-6f);
    EXPECT_NEAR(uvw[1][1], 0.5f, 1e-6f);
    EXPECT_NEAR(uvw[1][2], 0.0f, 1e-6f);

    // A set too short for the triangle's vertices, or a primitive past the triangles, reads
    // nothing.
    table[kGeomUVSets].elementCount = 4;
    EXPECT_EQ(channelUVWs(table, g, 0, b, 3, 0b001, values, uvw), 0b001u);
    EXPECT_EQ(channelUVWs(table, g, 1, b, 3, 0b001, values, uvw), 0u);
}

// The pieces of a triangle subdivided at level L, in the order Data/subdivision_cs.cpp writes
// them, as their corners' grid points (a, b): the point (1 - a/N - b/N) p0 + a/N p1 + b/N p2 of
// the triangle, N = 2^L. Every point of a piece is that point of the triangle baseTriangle
// gives, and the piece's primitive names its triangle.
TEST(BaseTriangle, APiecesPointIsThatPointOfItsTriangle) {
    GeometryViews g;
    float b[2] = {0.25f, 0.5f};
    EXPECT_EQ(baseTriangle(g, 7, b), 7u);
    EXPECT_EQ(b[0], 0.25f);
    EXPECT_EQ(b[1], 0.5f);
    const float uvs[][2] = {{0, 0}, {1, 0}, {0, 1}, {0.25f, 0.5f}, {0.6f, 0.1f}, {1.0f / 3, 1.0f / 3}};
    for (uint8_t L = 1; L <= 4; ++L) {
        SCOPED_TRACE(int(L));
        g.subdivLevel = L;
        const uint32_t N = 1u << L;
        std::vector<std::array<uint32_t, 6>> pieces;
        for (uint32_t a = 0; a < N; ++a)
            for (uint32_t c = 0; a + c < N; ++c) {
                pieces.push_back({a, c, a + 1, c, a, c + 1});
                if (a + c + 1 < N) pieces.push_back({a + 1, c, a + 1, c + 1, a, c + 1});
            }
        ASSERT_EQ(pieces.size(), size_t(N) * N);
        for (uint32_t t : {0u, 5u})
            for (size_t k = 0; k < pieces.size(); ++k) {
                const auto& q = pieces[k];
                for (const auto& uv : uvs) {
                    const float w[3] = {1 - uv[0] - uv[1], uv[0], uv[1]};
                    const float pa = (w[0] * q[0] + w[1] * q[2] + w[2] * q[4]) / float(N);
                    const float pb = (w[0] * q[1] + w[1] * q[3] + w[2] * q[5]) / float(N);
                    float bc[2] = {uv[0], uv[1]};
                    ASSERT_EQ(baseTriangle(g, t * N * N + uint32_t(k), bc), t) << k;
                    EXPECT_NEAR(bc[0], pa, 1e-6f) << "piece " << k << " at " << uv[0] << ", " << uv[1];
                    EXPECT_NEAR(bc[1], pb, 1e-6f) << "piece " << k << " at " << uv[0] << ", " << uv[1];
                }
            }
    }
    // The deepest level: the last piece of a triangle holds its corner p1, the first p0.
    g.subdivLevel = 15;
    float last[2] = {1, 0}, first[2] = {0, 0};
    EXPECT_EQ(baseTriangle(g, (3u << 30) - 1, last), 2u);
    EXPECT_NEAR(last[0], 1.0f, 1e-6f);
    EXPECT_NEAR(last[1], 0.0f, 1e-6f);
    EXPECT_EQ(baseTriangle(g, 3u << 30, first), 3u);
    EXPECT_EQ(first[0], 0.0f);
    EXPECT_EQ(first[1], 0.0f);
}

// A triangle's rows are read only when every index names a whole row of the vertices: a
// negative index or one whose row would end past the last float fails the triangle, with any
// corner and any stride (a stride of zero reads the first row for every index in range).
TEST(TriangleVertices, EveryCornerMustNameAWholeRow) {
    const std::vector<float> vertices(12);  // four rows of three floats
    struct Case {
        std::array<int32_t, 3> corners;
        uint16_t stride;
        bool reads;
    };
    const Case cases[] = {
        {{0, 1, 3}, 3, true},   {{3, 2, 1}, 3, true},          {{0, 4, 1}, 3, false},
        {{4, 0, 0}, 3, false},  {{0, 0, 4}, 3, false},         {{-1, 0, 1}, 3, false},
        {{0, 1, -1}, 3, false}, {{0, -1, 0}, 0, false},        {{2, 5, 11}, 1, true},
        {{2, 5, 12}, 1, false}, {{7, 7, 7}, 0, true},          {{0, 1, 2}, 4, true},
        {{0, 1, 2}, 5, false},  {{0, 0, INT32_MAX}, 3, false}, {{INT32_MIN, 0, 0}, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.corners[0] << " " << c.corners[1] << " " << c.corners[2] << " stride " << c.stride);
        GeometryViews g;
        g.vertices = vertices.data();
        g.vertexFloats = uint32_t(vertices.size());
        g.stride = c.stride;
        const int32_t tris[6] = {0, 0, 0, c.corners[0], c.corners[1], c.corners[2]};
        g.tris = tris;
        g.triInts = 6;
        const float* v[3] = {};
        ASSERT_EQ(triangleVertices(g, 1, v), c.reads);
        if (c.reads)
            for (int j = 0; j < 3; ++j) EXPECT_EQ(v[j], vertices.data() + size_t(c.corners[j]) * c.stride);
        EXPECT_FALSE(triangleVertices(g, 2, v));  // past the indices
    }
}

}  // namespace
}  // namespace nebx::kernels
