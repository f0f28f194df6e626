// Vertex normals of triangle meshes, as the converters and imports hand them to the renderer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TsUtils {

// Turns each vertex normal that points against its faces' winding to it; returns how many were
// turned. The renderer takes a vertex normal on the side the triangle winds to: one against it,
// as in a mesh wound inside out, is replaced by the face's own normal and a smooth surface
// shows its facets. A normal is against its faces when it points away from the sum of their
// normals (each weighted by its area), so that each turns once, whatever the order of the
// triangles. A NaN normal (some exporters write them for degenerate corners), or one whose
// faces have no area, is left as it is and not counted.
// positions and normals hold x, y, z of each of vertexCount vertices, triangles three vertex
// indices each; a triangle naming a vertex that is not there is passed over.
int32_t orientVertexNormals(float* normals, const float* positions, size_t vertexCount,
                            const int32_t* triangles, size_t indexCount);

}  // namespace TsUtils
