/*
 * Sums the area-weighted normals of the triangles around each vertex in a first pass, then in a
 * second negates the vertex normals whose dot product with their sum is negative.
 */
#include "sdkutils/proxy/vertex_normals.h"

#include <vector>

namespace TsUtils {

int32_t orientVertexNormals(float* normals, const float* positions, size_t vertexCount,
                            const int32_t* triangles, size_t indexCount) {
    if (!normals || !positions || vertexCount == 0) return 0;
    std::vector<double> sums(vertexCount * 3, 0.0);
    // An incomplete triangle at the end is ignored: of 8 indices only the first 6 are used.
    for (size_t t = 0; t + 2 < indexCount; t += 3) {
        const int32_t* corners = triangles + t;
        if (corners[0] < 0 || corners[1] < 0 || corners[2] < 0 || size_t(corners[0]) >= vertexCount ||
            size_t(corners[1]) >= vertexCount || size_t(corners[2]) >= vertexCount)
            continue;
        const float* a = positions + size_t(corners[0]) * 3;
        const float* b = positions + size_t(corners[1]) * 3;
        const float* c = positions + size_t(corners[2]) * 3;
        const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
        const double w[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
        // The cross product keeps its full length, twice the triangle's area, which is what gives
        // larger faces more weight in the sums. Doubles lessen the rounding when large coordinates
        // nearly cancel.
        const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) sums[size_t(corners[k]) * 3 + size_t(i)] += n[i];
    }
    int32_t turned = 0;
    for (size_t v = 0; v < vertexCount * 3; v += 3) {
        float* n = normals + v;
        // Only a normal plainly against its faces: NaN compares false and stays.
        if (!(n[0] * sums[v] + n[1] * sums[v + 1] + n[2] * sums[v + 2] < 0)) continue;
        for (int i = 0; i < 3; ++i) n[i] = -n[i];
        ++turned;
    }
    return turned;
}

}  // namespace TsUtils
