#include "bench/common/strip_scene.h"

#include <gtest/gtest.h>

#include <vector>

namespace kxbench {
namespace {

TEST(StripScene, EveryFaceNamesAVertexOfItsStrip) {
    for (int32_t triangles : {1, 2, 3, 7, 100}) {
        int32_t seen = 0;
        generateStrips(3, triangles, 10.0f, [&](const StripNode& n) {
            EXPECT_EQ(n.index, seen++);
            ASSERT_EQ(n.faces.size(), size_t(3 * triangles));
            const size_t vertices = n.vertices.size() / 3;
            for (int32_t f : n.faces) {
                EXPECT_GE(f, 0);
                EXPECT_LT(size_t(f), vertices) << triangles << " triangles";
            }
            for (float o : n.offset) {
                EXPECT_GE(o, -10.0f);
                EXPECT_LE(o, 10.0f);
            }
        });
        EXPECT_EQ(seen, 3);
    }
}

TEST(StripScene, TheSameArgumentsGiveTheSameScene) {
    auto collect = [] {
        std::vector<float> all;
        generateStrips(4, 6, 50.0f, [&](const StripNode& n) {
            all.insert(all.end(), n.vertices.begin(), n.vertices.end());
            all.insert(all.end(), n.offset, n.offset + 3);
        });
        return all;
    };
    const std::vector<float> a = collect();
    EXPECT_EQ(a, collect());
    // Strips differ from node to node.
    EXPECT_NE(std::vector<float>(a.begin(), a.begin() + 8 * 3),
              std::vector<float>(a.begin() + 8 * 3 + 3, a.begin() + 2 * 8 * 3 + 3));
}

}  // namespace
}  // namespace kxbench
