// The scene's geometry record as the renderer counts it and the statistics show it.
#pragma once

#include <cstdint>

namespace kestrix {

// Unique and instanced meshes, then unique vertices, unique triangles, instanced vertices and
// instanced triangles (the vertex counts are kept, not shown).
struct SceneGeometryStats {
    int32_t uniqueMeshes = 0, instancedMeshes = 0;
    int64_t uniqueVertices = 0, uniqueTriangles = 0, instancedVertices = 0, instancedTriangles = 0;
};

}  // namespace kestrix
