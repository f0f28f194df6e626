/*
 * Sums area-weighted normals for a mesh held in shared arrays and answers bounded lookups of its
 * mapping channels and edge visibility. Indices outside the arrays are tolerated: such a triangle
 * or corner adds nothing, a channel lookup gives null and an edge counts as visible. Normals
 * follow the positions and triangles held when computeNormals runs, so it must run again after
 * either changes.
 */
#include "sdkutils/proxy/mesh_info.h"

#include <cmath>

namespace TsUtils {

MapChannelBase::~MapChannelBase() = default;

MeshVoxelMeshInfo::MeshVoxelMeshInfo() = default;
MeshVoxelMeshInfo::~MeshVoxelMeshInfo() = default;

MapChannelBase* MeshVoxelMeshInfo::getMapChannel(int32_t i) {
    return i >= 0 && i < int32_t(m_mapChannels.size()) ? &m_mapChannels[size_t(i)] : nullptr;
}

void MeshVoxelMeshInfo::clearPolygons() {
    m_polygons.clear();
    m_polygonCorners.clear();
    m_polygonTriangles.clear();
}

SharedArray<Vector3f> areaWeightedNormals(const SharedArray<Vector3f>& positions,
                                          const SharedArray<int32_t>& triangles, const int32_t* corners,
                                          int32_t normalCount) {
    SharedArray<Vector3f> normals;
    if (!normals.allocate(normalCount)) return normals;
    const int32_t n = positions.count();
    const Vector3f* p = positions.data();
    const int32_t* t = triangles.data();
    for (int32_t f = 0, faces = triangles.count() / 3; f < faces; ++f) {
        const int32_t a = t[3 * f], b = t[3 * f + 1], c = t[3 * f + 2];
        if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) continue;
        const float ux = p[b].x - p[a].x, uy = p[b].y - p[a].y, uz = p[b].z - p[a].z;
        const float vx = p[c].x - p[a].x, vy = p[c].y - p[a].y, vz = p[c].z - p[a].z;
        // Left unscaled, since its length is twice the triangle's area and so provides the weight:
        // a right triangle with legs of 4 gives 16, one with legs of 1 gives 1.
        const Vector3f cross{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t v = corners ? corners[3 * f + k] : t[3 * f + k];
            if (v < 0 || v >= normalCount) continue;
            normals[v].x += cross.x;
            normals[v].y += cross.y;
            normals[v].z += cross.z;
        }
    }
    for (Vector3f& v : normals) {
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (length > 0 && std::isfinite(length)) {
            const float inv = 1.0f / length;
            v = {v.x * inv, v.y * inv, v.z * inv};
        } else {
            v = {0, 0, 1};
        }
    }
    return normals;
}

void MeshVoxelMeshInfo::computeNormals() {
    // Without this, getNormalFaces would go on returning the old corner indices, which do not
    // match the new per-vertex array.
    m_normalTriangles.release();
    m_normals = areaWeightedNormals(m_positions, m_triangles, nullptr, m_positions.count());
}

bool MeshVoxelMeshInfo::isEdgeVisible(int32_t triangle, int32_t edge) const {
    if (m_visibility.count() == 0) return true;
    // Two words cover triangles 0 to 19, so triangle 20 is reported visible instead of being read
    // past the end.
    if (triangle < 0 || edge < 0 || edge > 2 || triangle / 10 >= m_visibility.count()) return true;
    return visibilityBit(m_visibility.data(), triangle, edge);
}

}  // namespace TsUtils
