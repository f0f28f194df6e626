// Test support: a voxel stored as view-dependent refinement levels.
#pragma once

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "sdkutils/proxy/mesh_voxel.h"
#include "sdkutils/proxy/proxy_fixture_test.h"
#include "sdkutils/proxy/voxel_list_mesh.h"

namespace kxproxytest {

using namespace TsUtils;

struct Level {
    std::vector<float> positions, normals;
    std::vector<int32_t> triangles, faceInfo;
    std::vector<std::pair<float, float>> xy;  // per vertex
    int32_t vertexCount() const { return int32_t(xy.size()); }
    int32_t triangleCount() const { return int32_t(triangles.size() / 3); }
};

// A square (two triangles) refined levelCount - 1 times: every triangle t of a level splits into
// 4t (a, ab, ca), 4t + 1 (ab, b, bc), 4t + 2 (ca, bc, c), 4t + 3 (ab, bc, ca) of the next, whose
// vertex list starts with the level above's and adds the edge midpoints. Every vertex of level l
// lies at height l, so a position tells its level; the normals and face records tell theirs too.
// One mapping channel of all the vertices of the finest level serves every level.
struct LevelMesh {
    std::vector<Level> levels;
    std::vector<float> errors, mapVertices;
    int32_t levelCount;

    LevelMesh(int32_t count, int32_t stored = -1) : levelCount(count) {
        Level base;
        base.xy = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        base.triangles = {0, 1, 2, 0, 2, 3};
        levels.push_back(base);
        for (int32_t l = 1; l < (stored < 0 ? count : stored); ++l) {
            const Level& up = levels.back();
            Level next;
            next.xy = up.xy;
            std::map<std::pair<int32_t, int32_t>, int32_t> mid;
            auto midpoint = [&](int32_t a, int32_t b) {
                const auto key = std::make_pair(std::min(a, b), std::max(a, b));
                auto it = mid.find(key);
                if (it != mid.end()) return it->second;
                next.xy.push_back(
                    {(up.xy[a].first + up.xy[b].first) / 2, (up.xy[a].second + up.xy[b].second) / 2});
                return mid[key] = next.vertexCount() - 1;
            };
            for (int32_t t = 0; t < up.triangleCount(); ++t) {
                const int32_t a = up.triangles[3 * t], b = up.triangles[3 * t + 1],
                              c = up.triangles[3 * t + 2];
                const int32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
                next.triangles.insert(next.triangles.end(), {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca});
            }
            levels.push_back(next);
        }
        for (int32_t l = 0; l < int32_t(levels.size()); ++l) {
            Level& lv = levels[l];
            for (int32_t v = 0; v < lv.vertexCount(); ++v) {
                lv.positions.insert(lv.positions.end(), {lv.xy[v].first, lv.xy[v].second, float(l)});
                lv.normals.insert(lv.normals.end(), {float(l), float(v), 1});
            }
            for (int32_t t = 0; t < lv.triangleCount(); ++t) lv.faceInfo.insert(lv.faceInfo.end(), {l, t, 7});
        }
        for (const auto& p : levels.back().xy) mapVertices.insert(mapVertices.end(), {p.first, p.second, 5});
        errors.assign(4, 0.0f);
    }

    // Error measures that give vertex v the target value targets[v] for the view (a, b, centre).
    void aimAt(const float targets[4], float a, float b, const float centre[3]) {
        const float k = std::tan(a / b);
        for (int32_t v = 0; v < 4; ++v) {
            const float* p = &levels[0].positions[3 * v];
            const float d =
                std::sqrt((p[0] - centre[0]) * (p[0] - centre[0]) + (p[1] - centre[1]) * (p[1] - centre[1]) +
                          (p[2] - centre[2]) * (p[2] - centre[2]));
            errors[v] = targets[v] * d * k;
        }
    }

    MeshVoxel* voxel() const {
        const Level& l0 = levels[0];
        std::vector<ChannelSpec> specs = {
            {kChanPositions, kChanTriangles, kChanFlagPerVertex | (uint32_t(levelCount) << 26), 12,
             l0.vertexCount(), l0.positions.data()},
            {kChanTriangles, 0, kChanFlagPerTriangle, 12, l0.triangleCount(), l0.triangles.data()},
            {kChanNormals, kChanNormalTriangles, kChanFlagPerVertex, 12, l0.vertexCount(), l0.normals.data()},
            {kChanNormalTriangles, 0, kChanFlagPerTriangle, 12, l0.triangleCount(), l0.triangles.data()},
            {kChanFaceInfo, 0, kChanFlagFaceInfo, 12, l0.triangleCount(), l0.faceInfo.data()},
            {kChanMapVertices, kChanMapTriangles, kChanFlagPerVertex, 12, int32_t(mapVertices.size() / 3),
             mapVertices.data()},
            {kChanMapTriangles, 0, kChanFlagPerTriangle, 12, l0.triangleCount(), l0.triangles.data()},
            {kChanErrorMeasures, 0, 0, 4, 4, errors.data()},
        };
        for (int32_t l = 1; l < int32_t(levels.size()); ++l) {
            const Level& lv = levels[l];
            const uint16_t u = uint16_t(l);
            specs.push_back({uint16_t(kChanErrorMeasures + u), uint16_t(kChanViewTriangles + u), 0, 12,
                             lv.vertexCount(), lv.positions.data()});
            specs.push_back(
                {uint16_t(kChanViewTriangles + u), 0, 0, 12, lv.triangleCount(), lv.triangles.data()});
            specs.push_back({uint16_t(kChanViewNormals + u), uint16_t(kChanViewNormalTriangles + u), 0, 12,
                             lv.vertexCount(), lv.normals.data()});
            specs.push_back(
                {uint16_t(kChanViewNormalTriangles + u), 0, 0, 12, lv.triangleCount(), lv.triangles.data()});
            specs.push_back(
                {uint16_t(kChanViewFaceInfo + u), 0, 0, 12, lv.triangleCount(), lv.faceInfo.data()});
            specs.push_back(
                {uint16_t(kChanViewMapTriangles + u), 0, 0, 12, lv.triangleCount(), lv.triangles.data()});
        }
        return newVoxelFromChannels(specs.data(), int32_t(specs.size()));
    }

    std::vector<unsigned char> file() const {
        VoxelListMesh mesh;
        mesh.addVoxel(voxel(), kVoxelFlagMesh);
        return savedBytes(mesh);
    }
};

}  // namespace kxproxytest
