// PLY files (ASCII, binary little- and big-endian) read into one triangle mesh, and the mesh cut
// into voxels of a tsmesh file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TsUtils {
class VoxelListMesh;
}

namespace kxply {

// Three floats per vertex in every array; normals and uvs are empty when the file has none.
// Polygons are cut into fans: each triangle's visible-edge bits (bit k: the edge from corner k
// to corner k + 1) hide the fan's inner edges.
struct PlyMesh {
    std::vector<float> positions, normals, uvs;
    std::vector<int32_t> triangles;
    std::vector<int32_t> visibleEdges;  // one per triangle
    int64_t faces = 0;                  // polygons read
    int32_t vertexCount() const { return int32_t(positions.size() / 3); }
    int32_t triangleCount() const { return int32_t(triangles.size() / 3); }
};

// Reads the bytes of a PLY file. Every count and index is checked against the data; false with
// the reason in error for a file that does not hold a mesh.
bool readPly(const unsigned char* data, size_t size, PlyMesh& mesh, std::string& error);
bool readPlyFile(const char* path, PlyMesh& mesh, std::string& error);

// Turns a y-up mesh into a z-up one: (x, y, z) becomes (x, -z, y).
void flipYZ(PlyMesh& mesh);

// Turns every vertex normal that points against the winding of its faces to the winding's side
// (TsUtils::orientVertexNormals); returns how many were turned.
int32_t orientNormals(PlyMesh& mesh);

// Adds the mesh to the source as voxels of at most maxTriangles triangles each, cut at the
// median of the longest side of their triangles' centres; returns the number of voxels.
int32_t addVoxels(const PlyMesh& mesh, int32_t maxTriangles, TsUtils::VoxelListMesh& out);

}  // namespace kxply
