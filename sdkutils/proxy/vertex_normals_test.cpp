#include "sdkutils/proxy/vertex_normals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace TsUtils {
namespace {

// Two triangles wound towards +z around vertex 0, and what becomes of each vertex's normal.
TEST(VertexNormals, OnlyNormalsPlainlyAgainstTheirFacesTurn) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, -1, 0, 0, 2, 0, 0, 3, 0, 0};
    // The last triangle lies on a line: its corners have faces without area. The one after it
    // names a vertex that is not there.
    const std::vector<int32_t> triangles = {0, 1, 2, 0, 2, 3, 1, 4, 5, 0, 1, 9};
    std::vector<float> normals = {0, 0, -1, 0, 0, 1, nan, nan, nan, 0.5f, 0, -0.5f, 0, 0, -1, 0, 0, 1};
    EXPECT_EQ(orientVertexNormals(normals.data(), positions.data(), 6, triangles.data(), triangles.size()),
              2);
    EXPECT_EQ(normals[2], 1.0f) << "against: turned";
    EXPECT_EQ(normals[5], 1.0f) << "with its faces: kept";
    EXPECT_TRUE(std::isnan(normals[6]) && std::isnan(normals[7]) && std::isnan(normals[8])) << "NaN: kept";
    EXPECT_EQ(normals[9], -0.5f);
    EXPECT_EQ(normals[11], 0.5f) << "against, slanted: turned";
    EXPECT_EQ(normals[14], -1.0f) << "faces without area: kept";
    EXPECT_EQ(normals[17], 1.0f);
    EXPECT_EQ(orientVertexNormals(nullptr, positions.data(), 6, triangles.data(), triangles.size()), 0);
}

}  // namespace
}  // namespace TsUtils
