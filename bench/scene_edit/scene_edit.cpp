// Figures of the scene object tree's edits. Each figure is one function that builds its own
// tree, times its operation and prints one line; main runs them in turn.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_stats.h"
#include "src/scene/scene_object_tree.h"

namespace {

using nebx::SceneObjectTree;
using nebx::Transform;

struct Options {
    int32_t descendants = 10000;
    int32_t objects = 100000;
    int32_t lookups = 100000;
    int32_t repeats = 20;
};

using kxbench::millisecondsSince;

using kxbench::median;

// A group with 100 sub-groups holding the meshes: setWorldTransforms with children following.
void moveGroupFigure(const Options& o) {
    SceneObjectTree tree;
    const int32_t top =
        tree.addObject(Transform::identity(), nullptr, "Top", -1, false, -1, nebx::kSceneLink);
    const int32_t perGroup = std::max(1, o.descendants / 100);
    int32_t made = 0, instance = 0;
    for (int32_t g = 0; made < o.descendants; ++g) {
        Transform at;
        at.offs = {float(g), 0, 0};
        const int32_t sub =
            tree.addObject(at, nullptr, ("G" + std::to_string(g)).c_str(), top, false, -1, nebx::kSceneLink);
        ++made;
        for (int32_t k = 0; k < perGroup && made < o.descendants; ++k, ++made) {
            at.offs = {float(g), float(k), 0};
            tree.addObject(at, nullptr, ("M" + std::to_string(k)).c_str(), sub, false, instance++,
                           nebx::kSceneLink);
        }
    }
    TsUtils::Table<int32_t> ids;
    ids.add(top);
    int64_t calls = 0;
    const nebx::TransformCallback count = [&](int32_t, const Transform&) { ++calls; };
    std::vector<double> times;
    for (int32_t r = 0; r < o.repeats; ++r) {
        Transform world;
        world.offs = {0, 0, float(r + 1)};
        const auto start = std::chrono::steady_clock::now();
        tree.setWorldTransforms(&ids, world, count, true);
        times.push_back(millisecondsSince(start));
    }
    std::printf("move a group with %d descendants: %.3f ms (median of %d; %lld callbacks; target < 5 ms)\n",
                o.descendants, median(times), o.repeats, (long long)(calls / std::max(1, o.repeats)));
}

// 100 groups of 1,000 objects; every look-up is of a path that exists.
void pathLookupFigure(const Options& o) {
    SceneObjectTree tree;
    const int32_t perGroup = 1000;
    std::vector<std::string> paths;
    paths.reserve(size_t(o.objects));
    for (int32_t g = 0; int32_t(paths.size()) < o.objects; ++g) {
        const std::string group = "Group" + std::to_string(g);
        const int32_t parent =
            tree.addObject(Transform::identity(), nullptr, group.c_str(), -1, false, -1, nebx::kSceneLink);
        paths.push_back(group);
        for (int32_t k = 0; k < perGroup && int32_t(paths.size()) < o.objects; ++k) {
            const std::string name = "Object" + std::to_string(k);
            tree.addObject(Transform::identity(), nullptr, name.c_str(), parent, false, -1, nebx::kSceneLink);
            paths.push_back(group + "/" + name);
        }
    }
    int64_t found = 0;
    std::vector<double> times;
    for (int32_t r = 0; r < std::max(1, o.repeats / 4); ++r) {
        found = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < o.lookups; ++i)
            found += tree.findByPath(paths[size_t(i) % paths.size()].c_str()) >= 0;
        times.push_back(millisecondsSince(start));
    }
    std::printf("%d path look-ups in %d objects: %.3f ms (median; %lld found)\n", o.lookups, tree.count(),
                median(times), (long long)found);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (kxbench::hasBenchSwitch(argc, argv, "--quick")) o = Options{1000, 10000, 10000, 4};
    bool quick = false;
    if (!kxbench::readBenchArgs(argc, argv,
                                {{"--descendants", o.descendants},
                                 {"--objects", o.objects},
                                 {"--lookups", o.lookups},
                                 {"--repeats", o.repeats},
                                 {"--quick", quick}}))
        return 2;
    moveGroupFigure(o);
    pathLookupFigure(o);
    return 0;
}
