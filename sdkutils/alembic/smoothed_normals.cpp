/*
 * Computes mesh normals in one of two ways and hands them to a creator through virtual calls.
 * createNormals sums unscaled face normals per vertex, calling initVertexNormals, addVertexNormal
 * and normalizeVertexNormals in that order. With the angle flag, createAngleNormals instead finds
 * which edges are smooth and walks around a corner's vertex across those edges, so that the
 * corners reached share one normal, then passes the list to setSmoothedNormals. The voxel creator
 * at the end stores either result in channels that it only refers to.
 */
#include "sdkutils/alembic/smoothed_normals.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sdkutils/proxy/mesh_voxel.h"

namespace TsUtils {

namespace {

// The edges of the triangle from its first corner to the second (u) and the third (w).
void triangleEdges(const SmoothedNormalsMeshInfo& info, const int32_t tri[3], float u[3], float w[3]) {
    const float* p0 = info.getVertex(tri[0]);
    const float* p1 = info.getVertex(tri[1]);
    const float* p2 = info.getVertex(tri[2]);
    for (int k = 0; k < 3; ++k) {
        u[k] = p1[k] - p0[k];
        w[k] = p2[k] - p0[k];
    }
}

}  // namespace

void normalizeSmooth(float v[3]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float largest = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
    // Catches length 0, where the division below would fail: the zero vector, and vectors so small
    // that their squares underflow. (3, 0, 4) has length 5 and goes on to become (0.6, 0, 0.8).
    if (largest >= 1e18f * length) return;
    const float s = 1.0f / length;
    for (int k = 0; k < 3; ++k) v[k] *= s;
}

void SmoothedNormalsMeshCreator::createNormals(const SmoothedNormalsMeshInfo& info) {
    if (info.useAngle) {
        createAngleNormals(info);
        return;
    }
    initVertexNormals(info.vertexCount);
    for (int32_t t = 0; t < info.triangleCount; ++t) {
        int32_t tri[3];
        info.getTriangle(t, tri);
        float u[3], w[3];
        triangleEdges(info, tri, u, w);
        // The cross product is as long as twice the triangle's area, which is what weights the
        // sum: edges (2, 0, 0) and (2, 1, 0) give (0, 0, 2) for an area of 1. Scaling it to unit
        // length here would lose that.
        const float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        for (int k = 0; k < 3; ++k) addVertexNormal(tri[k], n);
    }
    normalizeVertexNormals();
}

namespace {

struct Edge {
    int32_t a, b;
    int32_t f0, f1 = -1;
    int32_t count = 1;
    bool smooth = false;
};

// Edges by their smaller vertex: a list per vertex over flat tables.
class EdgeLookup {
public:
    EdgeLookup(int32_t vertices, int32_t triangles) : m_heads(size_t(vertices), -1) {
        const size_t start = size_t(std::max(triangles / 4, 1));
        m_larger.reserve(start);
        m_next.reserve(start);
        m_record.reserve(start);
    }
    int32_t find(int32_t smaller, int32_t larger) const {
        for (int32_t e = m_heads[size_t(smaller)]; e >= 0; e = m_next[size_t(e)])
            if (m_larger[size_t(e)] == larger) return m_record[size_t(e)];
        return -1;
    }
    // Does not look for duplicates, so find must have failed first. The new entry goes to the
    // front of its vertex's chain: in an empty lookup, add(2, 7, 0) then add(2, 5, 1) leaves
    // m_heads[2] = 1, m_next[1] = 0 and m_next[0] = -1, the end.
    void add(int32_t smaller, int32_t larger, int32_t record) {
        m_larger.push_back(larger);
        m_next.push_back(m_heads[size_t(smaller)]);
        m_record.push_back(record);
        m_heads[size_t(smaller)] = int32_t(m_record.size() - 1);
    }

private:
    std::vector<int32_t> m_heads, m_larger, m_next, m_record;
};

constexpr size_t kQueueLimit = 100;

}  // namespace

void SmoothedNormalsMeshCreator::createAngleNormals(const SmoothedNormalsMeshInfo& info) {
    const int32_t T = info.triangleCount;
    // Cosines are compared instead of angles, and the larger cosine is the smaller angle: 30
    // degrees gives about 0.866, so coplanar faces (1) pass and perpendicular ones (0) do not.
    const float c = std::cos(info.smoothAngle * 0.017453294f);
    std::vector<int32_t> tris(3 * size_t(T));
    std::vector<SmoothNormal> faceNormals(static_cast<size_t>(T));
    for (int32_t t = 0; t < T; ++t) {
        int32_t* tri = &tris[3 * size_t(t)];
        info.getTriangle(t, tri);
        float u[3], w[3];
        triangleEdges(info, tri, u, w);
        float* n = faceNormals[size_t(t)].v;
        n[0] = float(double(u[1]) * w[2] - double(u[2]) * w[1]);
        n[1] = float(double(u[2]) * w[0] - double(u[0]) * w[2]);
        n[2] = float(double(u[0]) * w[1] - double(u[1]) * w[0]);
        // Unit length makes the dot product below a cosine; it also means that a triangle's area
        // has no weight in this mode.
        normalizeSmooth(n);
    }

    std::vector<Edge> edges;
    edges.reserve(size_t(T) * 3 / 2 + 1);
    std::vector<int32_t> triEdges(3 * size_t(T));
    EdgeLookup lookup(info.vertexCount, T);
    auto dot = [&](int32_t x, int32_t y) {
        const float* p = faceNormals[size_t(x)].v;
        const float* q = faceNormals[size_t(y)].v;
        return p[0] * q[0] + p[1] * q[1] + p[2] * q[2];
    };
    for (int32_t t = 0; t < T; ++t)
        for (int k = 0; k < 3; ++k) {
            const int32_t i = tris[3 * size_t(t) + size_t(k)], j = tris[3 * size_t(t) + size_t((k + 1) % 3)];
            int32_t e = lookup.find(std::min(i, j), std::max(i, j));
            if (e < 0) {
                e = int32_t(edges.size());
                edges.push_back(Edge{i, j, t});
                lookup.add(std::min(i, j), std::max(i, j), e);
            } else {
                Edge& r = edges[size_t(e)];
                if (r.count == 1) {
                    r.count = 2;
                    r.f1 = t;
                    r.smooth = dot(r.f0, t) >= c;
                } else {
                    // A third triangle makes the edge hard for good, since smooth is only set on
                    // the way from one triangle to two.
                    if (r.count == 2) r.smooth = false;
                    ++r.count;
                }
            }
            triEdges[3 * size_t(t) + size_t(k)] = e;
        }

    std::vector<uint8_t> visited(edges.size() * 4, 0);
    std::vector<int32_t> corners(3 * size_t(T), -1);
    SmoothNormalList normals;
    std::vector<int32_t> queue;
    size_t head = 0;
    auto offer = [&](int32_t e, int32_t x, int32_t v) {
        const Edge& r = edges[size_t(e)];
        // d is 1 for the end with the larger index: on edge 7-2, v = 7 gives 1 and v = 2 gives 0.
        // The flag tested is that of x's own side and the one set below is the neighbour's, so the
        // walk does not go straight back over the edge it came by.
        const int d = (v == r.a && r.a >= r.b) || (v == r.b && r.a < r.b) ? 1 : 0;
        const int side = x == r.f0 ? 1 : 0;
        uint8_t& flag = visited[size_t(e) * 4 + size_t(d) * 2 + size_t(side)];
        if (flag) return;
        queue.push_back(side ? r.f1 : r.f0);
        visited[size_t(e) * 4 + size_t(d) * 2 + size_t(1 - side)] = 1;
    };
    auto spread = [&](int32_t x, int32_t v) {
        for (int k = 0; k < 3; ++k) {
            const int32_t e = triEdges[3 * size_t(x) + size_t(k)];
            const Edge& r = edges[size_t(e)];
            // Only edges touching v are crossed, which keeps the walk among the triangles around
            // that vertex; smooth also implies that f1 is set.
            if (r.smooth && r.count >= 2 && (r.a == v || r.b == v)) offer(e, x, v);
        }
    };
    int32_t made = 0;
    for (int32_t t = 0; t < T; ++t)
        for (int k = 0; k < 3; ++k) {
            if (corners[3 * size_t(t) + size_t(k)] >= 0) continue;
            const int32_t v = tris[3 * size_t(t) + size_t(k)];
            SmoothNormal* n = normals.add(1);
            *n = faceNormals[size_t(t)];
            // This is the position of n in the list, so the corner indices hold only if the list
            // is written out in the order of these adds.
            const int32_t index = made++;
            corners[3 * size_t(t) + size_t(k)] = index;
            queue.clear();
            head = 0;
            spread(t, v);
            while (head < queue.size()) {
                const int32_t s = queue[head++];
                // Checked after s is taken, so s itself is dropped when more than 100 still wait.
                // Corners not reached keep -1 and are picked up when the outer loop comes to them.
                if (queue.size() - head > kQueueLimit) break;
                for (int j = 0; j < 3; ++j) n->v[j] += faceNormals[size_t(s)].v[j];
                for (int j = 0; j < 3; ++j) {
                    int32_t& corner = corners[3 * size_t(s) + size_t(j)];
                    if (tris[3 * size_t(s) + size_t(j)] == v && corner < 0) {
                        corner = index;
                        break;
                    }
                }
                spread(s, v);
            }
        }
    setSmoothedNormals(normals, corners.data(), T);
}

void MeshVoxelSmoothMeshCreator::initVertexNormals(int32_t vertexCount) {
    MeshVoxel::initChannel(m_normals, 12, vertexCount, kChanNormals, kChanTriangles, kChanFlagPerVertex,
                           true);
}

void MeshVoxelSmoothMeshCreator::addVertexNormal(int32_t vertex, const float normal[3]) {
    // Without channel data, or for a vertex out of range, the normal is dropped silently.
    if (!m_normals.data || vertex < 0 || vertex >= m_normals.elementCount) return;
    float* n = m_normals.as<float>() + 3 * int64_t(vertex);
    for (int k = 0; k < 3; ++k) n[k] += normal[k];
}

void MeshVoxelSmoothMeshCreator::normalizeVertexNormals() {
    if (!m_normals.data) return;
    float* n = m_normals.as<float>();
    for (int32_t i = 0; i < m_normals.elementCount; ++i) normalizeSmooth(n + 3 * int64_t(i));
}

void MeshVoxelSmoothMeshCreator::setSmoothedNormals(SmoothNormalList& normals, const int32_t* corners,
                                                    int32_t triangles) {
    if (!MeshVoxel::initChannel(m_normals, 12, normals.count(), kChanNormals, kChanNormalTriangles,
                                kChanFlagPerVertex, true))
        return;
    float* out = m_normals.as<float>();
    normals.forEach([&](SmoothNormal& n) {
        normalizeSmooth(n.v);
        for (int k = 0; k < 3; ++k) *out++ = n.v[k];
    });
    if (!MeshVoxel::initChannel(m_triangles, 12, triangles, kChanNormalTriangles, 0, kChanFlagPerTriangle,
                                true)) {
        // The normals depend on the corner channel, so they are not kept without it.
        MeshVoxel::dropData(m_normals);
        return;
    }
    // A copy is needed: createAngleNormals owns the corners and frees them when it returns.
    std::copy(corners, corners + 3 * int64_t(triangles), m_triangles.as<int32_t>());
}

}  // namespace TsUtils
