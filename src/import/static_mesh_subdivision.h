// Subdivision of a static mesh on the CPU through the proxy road's subdivider: the mesh's
// triangles are joined into its polygons across hidden edges, refined towards the limit surface
// with its creases, and handed back as triangles with their normals, map channels, material ids
// and edge visibility.
#pragma once

#include <cstdint>
#include <memory>

#include "sdkutils/base/shared_array.h"
#include "sdkutils/proxy/mesh_voxel.h"

namespace TsUtils {
class MeshVoxelMeshInfo;
}  // namespace TsUtils

namespace nebx {

struct GeomDesc;

// What a static mesh asks of its subdivision: the subdivider's settings (as a mesh file's are)
// and its creases, two vertices and a sharpness per edge, a vertex and one per corner.
struct StaticMeshSubdivision {
    TsUtils::SubdivisionSettings settings;
    TsUtils::SharedArray<int32_t> creaseEdges;
    TsUtils::SharedArray<float> creaseSharpness;
    TsUtils::SharedArray<int32_t> cornerVertices;
    TsUtils::SharedArray<float> cornerSharpness;
};

// Replaces the description's mesh (views of arrays the caller keeps) by its refinement. The
// refined arrays live in the returned view, which must outlive the description's use. Null, and
// the description left as it was, when the mesh cannot be refined (a warning then says why).
std::unique_ptr<TsUtils::MeshVoxelMeshInfo> subdivideStaticMesh(const StaticMeshSubdivision& subdivision,
                                                                GeomDesc& desc);

}  // namespace nebx
