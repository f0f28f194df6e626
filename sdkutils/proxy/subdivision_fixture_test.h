// Test support for the mesh views, topology descriptors and the subdivider: arrays, voxels
// of triangles with edge visibility and material ids, and views filled from them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "sdkutils/proxy/mesh_info.h"
#include "sdkutils/proxy/mesh_voxel.h"
#include "sdkutils/proxy/voxel_list_mesh.h"

namespace kxproxytest {

using namespace TsUtils;

template <class T>
SharedArray<T> shared(const std::vector<T>& values) {
    SharedArray<T> a;
    a.allocate(int32_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i) a[int32_t(i)] = values[i];
    return a;
}

template <class T>
std::vector<T> valuesOf(const MeshChannel* c) {
    if (!c || !c->data) return {};
    const T* p = c->as<const T>();
    return std::vector<T>(p, p + c->byteSize() / sizeof(T));
}

// A triangle mesh as voxel channels: positions (z = 0 unless given), triangles, and face
// records with each triangle's visible-edge bits and material id.
struct TriangleMesh {
    std::vector<float> positions;
    std::vector<int32_t> triangles;
    std::vector<int32_t> faceInfo;
    std::vector<ChannelSpec> extra;  // further channels, after the three

    TriangleMesh(const std::vector<std::vector<float>>& points, const std::vector<std::vector<int32_t>>& tris,
                 const std::vector<int32_t>& visibleBits = {}, const std::vector<int32_t>& materials = {}) {
        for (const auto& p : points)
            positions.insert(positions.end(), {p[0], p[1], p.size() > 2 ? p[2] : 0.0f});
        for (size_t t = 0; t < tris.size(); ++t) {
            triangles.insert(triangles.end(), tris[t].begin(), tris[t].end());
            faceInfo.insert(faceInfo.end(), {0, visibleBits.empty() ? 7 : visibleBits[t],
                                             materials.empty() ? 0 : materials[t]});
        }
    }
    int32_t vertexCount() const { return int32_t(positions.size() / 3); }
    int32_t triangleCount() const { return int32_t(triangles.size() / 3); }
    MeshVoxel* voxel(bool withFaceInfo = true) const {
        std::vector<ChannelSpec> specs = {
            {kChanPositions, kChanTriangles, kChanFlagPerVertex, 12, vertexCount(), positions.data()},
            {kChanTriangles, 0, kChanFlagPerTriangle, 12, triangleCount(), triangles.data()},
        };
        if (withFaceInfo)
            specs.push_back({kChanFaceInfo, 0, kChanFlagFaceInfo, 12, triangleCount(), faceInfo.data()});
        specs.insert(specs.end(), extra.begin(), extra.end());
        return newVoxelFromChannels(specs.data(), int32_t(specs.size()));
    }
};

// Quads given by their corners, each stored as (a, b, c), (a, c, d) with the diagonal hidden.
inline TriangleMesh quads(const std::vector<std::vector<float>>& points,
                          const std::vector<std::vector<int32_t>>& faces) {
    std::vector<std::vector<int32_t>> tris;
    std::vector<int32_t> bits;
    for (const auto& q : faces) {
        tris.push_back({q[0], q[1], q[2]});
        tris.push_back({q[0], q[2], q[3]});
        bits.insert(bits.end(), {3, 6});
    }
    return TriangleMesh(points, tris, bits);
}

// A view filled from the mesh's voxel, which it keeps alive.
struct FilledView {
    std::unique_ptr<MeshVoxel> voxel;
    MeshVoxelMeshInfo view;
    explicit FilledView(const TriangleMesh& m, bool withFaceInfo = true) : voxel(m.voxel(withFaceInfo)) {
        view.initForSubdivision(*voxel);
    }
};

inline std::vector<int32_t> cornersOf(const MeshPolygon& p) {
    return std::vector<int32_t>(p.corners, p.corners + p.cornerCount);
}

}  // namespace kxproxytest
