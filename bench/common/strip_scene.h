// The generated scene of the benchmarks: `nodes` strips of `triangles` triangles each, every
// strip a mesh of its own (two rows of vertices 0.1 apart along x, 1 apart along y, with a
// little random height) placed at a random point of the cube [-spread, spread]^3. The same
// seed gives the same scene in every benchmark.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace kxbench {

struct StripNode {
    int32_t index;
    const std::vector<float>& vertices;  // x, y, z per vertex, in the strip's own space
    const std::vector<int32_t>& faces;   // three vertex indices per triangle
    float offset[3];                     // where the node places the strip
};

// Calls emit for every node in order; the vectors are reused from one node to the next.
void generateStrips(int32_t nodes, int32_t triangles, float spread,
                    const std::function<void(const StripNode&)>& emit);

}  // namespace kxbench
