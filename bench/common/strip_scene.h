// The generated scene of the benchmarks: `nodes` strips of `triangles` triangles each, every
// strip a mesh of its own (two rows of vertices 0.1 apart along x, 1 apart along y, with a
// little random height) placed at a random point of the cube [-spread, spread]^3. The same
// seed gives the same scene in every benchmark. The strips are written as tsscene meshes and
// nodes, with the scene files' camera.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/math/vector_math.h"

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

// The hex digits of binary data, as the tsscene's hex lists carry it.
std::string hexOf(const void* data, size_t bytes);

// Strip `index` as a tsscene mesh (vertices and faces as hex lists, exact) and the node that
// places it at `offset` (decimals that round-trip), with its material when one is named and
// meshParams (whole tsscene assignments) inside the mesh's block when given.
void writeStripNode(std::ostream& out, size_t index, const float* vertices, size_t vertexCount,
                    const int32_t* faces, size_t faceCount, const float offset[3],
                    const char* material = nullptr, const char* meshParams = nullptr);
// Node `index` placing mesh `mesh` (written before) at `offset`: a mesh placed more than once
// is an instanced one.
void writeMeshNode(std::ostream& out, size_t index, size_t mesh, const float offset[3],
                   const char* material = nullptr);

// The tsscene camera at `eye` looking along `direction` with +z up and a horizontal field of
// view of 50 degrees.
void writeCameraView(std::ostream& out, const kxmath::float3& eye, const kxmath::float3& direction);

}  // namespace kxbench
