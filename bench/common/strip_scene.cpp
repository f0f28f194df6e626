/*
 * Generates strips of triangles from a fixed seed and writes meshes, nodes and a camera as tsscene
 * text. generateStrips refills one vertex buffer per node and hands it to emit, which can pass it
 * on to writeStripNode. That function writes the mesh and leaves the node to writeMeshNode, so the
 * mesh comes before the node that names it.
 */
#include "bench/common/strip_scene.h"

#include <cstdio>
#include <ostream>
#include <random>

#include "platform/zelk/tsscene_hex.h"

namespace kxbench {

void generateStrips(int32_t nodes, int32_t triangles, float spread,
                    const std::function<void(const StripNode&)>& emit) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> place(-spread, spread), jitter(-0.2f, 0.2f);
    // Triangle t uses columns t / 2 and t / 2 + 1 (an odd count ends on a half column).
    const int32_t columns = (triangles + 1) / 2 + 1;
    // Three triangles need (3 + 1) / 2 + 1 = 3 columns, so 6 vertices, of which the last is
    // unused.
    std::vector<float> vertices(size_t(2 * columns * 3));
    std::vector<int32_t> faces(size_t(3 * triangles));
    for (int32_t t = 0; t < triangles; ++t) {
        const int32_t c = t / 2, a = 2 * c;
        // Vertex 2 * c + r is row r of column c. Triangle 0 is {0, 2, 1}, triangle 1 {1, 2, 3} and
        // triangle 2 {2, 4, 3}; both kinds wind the same way.
        const int32_t f[2][3] = {{a, a + 2, a + 1}, {a + 1, a + 2, a + 3}};
        for (int k = 0; k < 3; ++k) faces[size_t(3 * t + k)] = f[t & 1][k];
    }
    // Each node draws its heights and then its offset from the one generator, so a larger node
    // count keeps the earlier strips as they were. Reordering the draws changes the scene.
    for (int32_t n = 0; n < nodes; ++n) {
        for (int32_t c = 0; c < columns; ++c)
            for (int32_t r = 0; r < 2; ++r) {
                float* v = &vertices[size_t(3 * (2 * c + r))];
                v[0] = float(c) * 0.1f;
                v[1] = float(r);
                v[2] = jitter(rng);
            }
        StripNode node{n, vertices, faces, {}};
        for (float& o : node.offset) o = place(rng);
        emit(node);
    }
}

std::string hexOf(const void* data, size_t bytes) {
    std::string hex(bytes * 2, '0');
    TsUtils::encodeHex(data, bytes, hex.data());
    return hex;
}

void writeStripNode(std::ostream& out, size_t index, const float* vertices, size_t vertexCount,
                    const int32_t* faces, size_t faceCount, const float offset[3], const char* material,
                    const char* meshParams) {
    // A vertex is three floats and a face three 32-bit indices, 12 bytes either way.
    out << "GeomStaticMesh mesh" << index << " {\n  vertices=ListVectorHex(\""
        << hexOf(vertices, vertexCount * 12) << "\");\n  faces=ListIntHex(\"" << hexOf(faces, faceCount * 12)
        << "\");\n";
    if (meshParams) out << "  " << meshParams << "\n";
    out << "}\n";
    writeMeshNode(out, index, index, offset, material);
}

void writeMeshNode(std::ostream& out, size_t index, size_t mesh, const float offset[3],
                   const char* material) {
    char line[512];
    // Nine significant digits are enough to read a float back exactly.
    std::snprintf(
        line, sizeof line,
        "Node node%zu {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, "
        "1)), Vector(%.9g, %.9g, %.9g));\n  geometry=mesh%zu;\n",
        index, double(offset[0]), double(offset[1]), double(offset[2]), mesh);
    out << line;
    // Streamed apart from the fixed buffer, so a long material name is not cut.
    if (material) out << "  material=" << material << ";\n";
    out << "}\n\n";
}

void writeCameraView(std::ostream& out, const kxmath::float3& eye, const kxmath::float3& direction) {
    const kxmath::float3 up{0, 0, 1};
    const kxmath::float3 f = normalize(direction);
    // The direction must not be vertical: its cross product with up would be zero and have no
    // normal form.
    const kxmath::float3 r = normalize(cross(f, up));
    const kxmath::float3 u = cross(r, f);
    char line[512];
    // The camera's axes as the columns: right, up and backwards.
    std::snprintf(
        line, sizeof line,
        "RenderView renderView {\n  transform=Transform(Matrix(Vector(%.9g, %.9g, %.9g), Vector(%.9g, "
        "%.9g, %.9g), Vector(%.9g, %.9g, %.9g)), Vector(%.9g, %.9g, %.9g));\n  fov=%.9g;\n}\n\n",
        r.x, r.y, r.z, u.x, u.y, u.z, -f.x, -f.y, -f.z, eye.x, eye.y, eye.z, 50.0 * 3.14159265358979 / 180.0);
    out << line;
}

}  // namespace kxbench
