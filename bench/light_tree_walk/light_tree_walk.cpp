// The light tree's walk as the path tracer runs it (GpuLightSet over the tree and records the
// GPU-light update writes) on the lights of bench/frame_rate/many_lights_street.py: spots 5 m up
// along the road facing down, one-sided windows on the fronts facing the road and a fiftieth
// omnis, no two alike. From points on the road and on the fronts, each with its surface's
// normal: the nanoseconds of one pick (the walk from the root with one uniform, its chance
// carried down) and of one chance walked back from a light's leaf (what a bounce that finds an
// area light is weighed by), against a walk over the same nodes by each child's intensity over
// its squared distance alone (the plain equivalent: no orientation bound), with the ratio.
// Each figure is the median of its repeats.
//
//   light_tree_walk [--lights N] [--points N] [--repeats N] [--quick]
//
// The figures are read by people, not asserted.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Data/path_tracer_lights.h"
#include "Data/records/frame_constants.h"
#include "Data/records/light_tree.h"
#include "Data/records/lights.h"
#include "Data/records/per_frame.h"
#include "bench/common/bench_args.h"
#include "bench/common/bench_stats.h"
#include "platform/softgpu/bindings.h"
#include "src/lights/light_tree.h"

namespace {

using nebx::kernels::Vec3;

struct Options {
    int32_t lights = 1100;
    int32_t points = 200000;
    int32_t repeats = 7;
};

// The street's lights into the builder's slots, as the GPU-light update fills them.
void fillStreet(nebx::LightTreeBuilder& tree, int32_t n) {
    const int32_t spots = n * 2 / 5, omnis = std::max(n / 50, 1), windows = std::max(n - spots - omnis, 0);
    tree.reset(spots + windows + omnis);
    int32_t slot = 0;
    for (int32_t j = 0; j < spots; ++j, ++slot) {
        nebx::LightTreeElement& e = tree.element(slot);
        const float side = j % 2 ? -1.0f : 1.0f;
        e.position[0] = side * 6.0f, e.position[1] = float(j / 2) * (200.0f / std::max(spots / 2, 1));
        e.position[2] = 5.0f;
        e.intensity = 30.0f + 0.01f * float(j);
        e.axis[0] = 0, e.axis[1] = 0, e.axis[2] = -1;
        e.cosEmission = std::cos(0.7f);  // half the cone and the penumbra
        e.lightIndex = slot;
    }
    for (int32_t j = 0; j < windows; ++j, ++slot) {
        nebx::LightTreeElement& e = tree.element(slot);
        const float side = j % 2 ? -1.0f : 1.0f;
        const int32_t column = j / 2;
        const float at[3] = {side * 7.9f, float(column % 100) * 2.0f - 1.0f,
                             2.0f + float(column / 100) * 2.5f};
        const float half[3] = {0.0f, 0.25f, 0.3f};
        for (int a = 0; a < 3; ++a) e.boundsMin[a] = at[a] - half[a], e.boundsMax[a] = at[a] + half[a];
        e.intensity = (3.0f + 0.001f * float(j)) * 0.3f;
        e.axis[0] = -side, e.axis[1] = 0, e.axis[2] = 0;
        e.cosEmission = 0.0f;
        e.lightIndex = slot;
    }
    for (int32_t j = 0; j < omnis; ++j, ++slot) {
        nebx::LightTreeElement& e = tree.element(slot);
        e.position[0] = 0, e.position[1] = float(j) * 200.0f / float(omnis), e.position[2] = 3.0f;
        e.intensity = 20.0f + 0.1f * float(j);
        e.lightIndex = slot;
    }
    tree.build();
}

struct Point {
    Vec3 p, n;
    float u;
};

// Points on the road (facing up) and on the fronts (facing the road), with a uniform each.
std::vector<Point> streetPoints(int32_t count) {
    std::vector<Point> points;
    uint32_t h = 2027;
    auto uniform = [&h] {
        h = h * 1664525u + 1013904223u;
        return float(h >> 8) / float(1u << 24);
    };
    for (int32_t i = 0; i < count; ++i) {
        const float y = 200.0f * uniform() - 5.0f, u = uniform();
        if (i % 3 != 2)
            points.push_back({{15.8f * uniform() - 7.9f, y, 0.0f}, {0, 0, 1}, u});
        else {
            const float side = i % 2 ? -1.0f : 1.0f;
            points.push_back({{side * 7.9f, y, 12.0f * uniform()}, {-side, 0, 0}, u});
        }
    }
    return points;
}

// The plain walk: each child weighed by its intensity over its squared distance to the centre
// (at least a sixth of the half-diagonal), as the walk ran before it knew which way lights face.
int32_t plainPick(const std::vector<nebx::HLSLLightTreeNode>& tree, const Vec3& p, float u, float& chance) {
    chance = 1;
    uint32_t n = 0;
    for (size_t depth = 0; depth < tree.size(); ++depth) {
        const nebx::HLSLLightTreeNode& node = tree[n];
        if (node.childOrLight >= 0) return node.childOrLight;
        const uint32_t first = uint32_t(~node.childOrLight);
        float w[2];
        for (uint32_t k = 0; k < 2; ++k) {
            const nebx::HLSLLightTreeNode& c = tree[first + k];
            const float d[3] = {p.x - c.centre[0], p.y - c.centre[1], p.z - c.centre[2]};
            const float d2 = std::max(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], c.diagonal2 * (1.0f / 144.0f));
            w[k] = c.intensity / std::max(d2, 1e-8f);
        }
        const float s = w[0] + w[1] > 0 ? 0.001f + 0.998f * w[0] / (w[0] + w[1]) : 0.5f;
        if (u < s) {
            u /= s, chance *= s, n = first;
        } else {
            u = (u - s) / (1.0f - s), chance *= 1.0f - s, n = first + 1;
        }
        u = std::min(std::max(u, 0.0f), 0.99999994f);
    }
    return -1;
}

// Nanoseconds a call of f over every point, the median of the repeats; sink keeps the results.
template <class F>
kxbench::Spread timed(const Options& o, size_t points, F&& f) {
    std::vector<double> ns;
    for (int32_t r = 0; r < o.repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        ns.push_back(1e6 * kxbench::millisecondsSince(t0) / double(points));
    }
    return kxbench::spreadOf(ns);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    const char* usage = "light_tree_walk [--lights N] [--points N] [--repeats N] [--quick]";
    if (!kxbench::readQuickBenchArgs(
            argc, argv, usage,
            [&] {
                o.points = 5000;
                o.repeats = 3;
            },
            {{"--lights", o.lights}, {"--points", o.points}, {"--repeats", o.repeats}}))
        return 2;
    if (o.lights < 2 || o.points < 1 || o.repeats < 1) {
        std::fprintf(stderr, "light_tree_walk: at least 2 lights, 1 point and 1 repeat\n");
        return kxbench::benchUsage(usage);
    }

    nebx::LightTreeBuilder builder;
    fillStreet(builder, o.lights);
    TsUtils::Table<nebx::HLSLLightTreeNode> nodes;
    builder.writeGpuNodes(0, nodes);
    const std::vector<nebx::HLSLLightTreeNode> tree(nodes.begin(), nodes.end());
    std::vector<nebx::HLSLLightData> records(size_t(builder.elementCount()));
    for (int32_t i = 0; i < builder.elementCount(); ++i)
        records[size_t(i)].treeLeaf = builder.element(i).leafNode;

    softgpu::Bindings bindings;
    nebx::bindLightTreeTables(bindings, tree.data(), tree.size(), records.data(), records.size());
    nebx::FrameConstants options{};
    options.enableLights = 1;
    options.enableLightTree = 1;
    options.lightTreeNumSamples = 1;
    nebx::HLSLPerFrameData frame{};
    frame.lightCount = int32_t(records.size());
    const nebx::kernels::GpuLightSet lights(bindings, options, frame);
    if (lights.treeSamples() == 0) {
        std::fprintf(stderr, "light_tree_walk: the light set has no tree\n");
        return 1;
    }

    const std::vector<Point> points = streetPoints(o.points);
    std::vector<int32_t> picked(points.size());
    double sum = 0;
    const kxbench::Spread pick = timed(o, points.size(), [&] {
        for (size_t i = 0; i < points.size(); ++i) {
            float chance = 0;
            picked[i] = lights.pickFromTree(points[i].p, points[i].n, points[i].u, chance);
            sum += chance;
        }
    });
    const kxbench::Spread back = timed(o, points.size(), [&] {
        for (size_t i = 0; i < points.size(); ++i)
            if (picked[i] >= 0) sum += lights.sampleFactor(uint32_t(picked[i]), points[i].p, points[i].n);
    });
    const kxbench::Spread plain = timed(o, points.size(), [&] {
        for (const Point& q : points) {
            float chance = 0;
            sum += plainPick(tree, q.p, q.u, chance) + chance;
        }
    });
    std::printf("light_tree_walk: %d lights, %zu nodes, %zu points (%s)\n", o.lights, tree.size(),
                points.size(), sum > 0 ? "ok" : "no chance");
    std::printf("%.1f ns a pick (%.1f to %.1f); %.1f ns a chance walked back (%.1f to %.1f)\n", pick.median,
                pick.low, pick.high, back.median, back.low, back.high);
    std::printf("plain walk by distance and intensity: %.1f ns a pick (%.1f to %.1f); pick over plain %.2f\n",
                plain.median, plain.low, plain.high, plain.median > 0 ? pick.median / plain.median : 0.0);
    return 0;
}
