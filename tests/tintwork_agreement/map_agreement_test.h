// What the agreement tests share: the settings at which the two sides mean different things, a
// map's colour at a UV point, and its channels held against the node's result.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Data/path_tracing_math.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/testdata/test_shade_context.h"

namespace kestrix::testing {

// A setting at which the two mean different things, and so are not compared there.
struct Difference {
    const char* setting;
    const char* reason;
};

// The map's colour at (u, v) of mapping channel 0, the rest of the context its defaults.
inline Verrin::RgbAlpha mapColorAt(const Verrin::IMap& map, float u, float v) {
    tintwork::testing::TestShadeContext context;
    context.uvws[0] = Verrin::Pos{u, v, 0, 0};
    return map.evalColor(context, nullptr);
}

// The map's red, green and blue each within tolerance of the node's, relative above 1.
inline void expectColorAgrees(const Verrin::RgbAlpha& map, const nebx::kernels::Vec3& node, float tolerance) {
    const auto within = [&](float expected) { return tolerance * std::max(1.0f, std::fabs(expected)); };
    EXPECT_NEAR(map.x, node.x, within(node.x));
    EXPECT_NEAR(map.y, node.y, within(node.y));
    EXPECT_NEAR(map.z, node.z, within(node.z));
}
// The same, and the map's alpha against the node's.
inline void expectColorAgrees(const Verrin::RgbAlpha& map, const nebx::kernels::Vec3& node, float nodeAlpha,
                              float tolerance) {
    expectColorAgrees(map, node, tolerance);
    EXPECT_NEAR(map.w, nodeAlpha, tolerance * std::max(1.0f, std::fabs(nodeAlpha)));
}

}  // namespace kestrix::testing
