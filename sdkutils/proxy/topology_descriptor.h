// Topology descriptors: the polygons, creases and corners of one polygon topology (the mesh,
// or one mapping channel) gathered for the subdivision refiner, with the repair of topology
// it cannot take (edges of more than two polygons, bow-tie vertices) by splitting vertices.
#pragma once

#include <cstdint>
#include <vector>

#include "sdkutils/base/shared_array.h"
#include "sdkutils/base/transform_math.h"
#include "sdkutils/proxy/mesh_info.h"

namespace TsUtils {

// The sharpness of an infinitely sharp corner or edge.
inline constexpr float kInfiniteSharpness = 100.0f;

class TopologyDescriptor {
public:
    // One polygon corner's edge, to the next corner of the same polygon.
    struct HalfEdge {
        int32_t lower, higher, polygon, corner;
    };
    // One distinct edge: its half-edges, adjacent in halfEdges.
    struct Edge {
        int32_t count;
        int32_t first;  // index into halfEdges
    };

    explicit TopologyDescriptor(MeshInfoSubdiv& view) : m_view(view) {}
    virtual ~TopologyDescriptor();

    MeshPolygon* getPolygons() { return polygons(); }
    virtual MeshPolygon* polygons() = 0;
    virtual const int32_t* getTriangles() = 0;
    virtual const Vector3f* getPositions() = 0;
    virtual int32_t getNumPolygons() = 0;
    virtual int32_t getNumVertices() = 0;
    virtual int32_t getNumTriangles() = 0;
    virtual int32_t getNumVelocities() { return 0; }
    virtual const Vector3f* getVelocities() { return nullptr; }
    virtual int32_t getNumExtraVertices() { return 0; }
    virtual void applyVertexSplit() = 0;

    // Half-edges and boundary counts (once), then the repair when the topology needs it.
    void buildTopology();
    // The distinct edges (once).
    void buildEdges();
    // False when a polygon corner names no vertex of the topology: nothing is refined then.
    bool valid() { return buildHalfEdges(); }

    // Creases and corners as the refiner receives them.
    std::vector<int32_t> cornerVertices;
    std::vector<float> cornerSharpness;
    std::vector<int32_t> creaseEdges;
    std::vector<float> creaseSharpness;
    // The repaired topology.
    SharedArray<Vector3f> splitPositions;
    SharedArray<int32_t> splitTriangles;
    SharedArray<Vector3f> splitVelocities;
    // Sorted by lower, then higher vertex.
    std::vector<HalfEdge> halfEdges;
    std::vector<Edge> edges;
    std::vector<int32_t> boundaryCount;  // per vertex: edges that one corner uses
    std::vector<uint8_t> splitFlags;
    std::vector<int32_t> firstCopy;    // per vertex + 1
    std::vector<int32_t> cornerCount;  // per vertex: polygon corners
    int64_t totalCorners = 0;
    bool repaired = false;  // the repair split vertices

protected:
    // Drops corners and creases whose vertices lie outside the topology.
    void dropOutOfRangeCreasesAndCorners();
    void addCorner(int32_t vertex, float sharpness) {
        cornerVertices.push_back(vertex);
        cornerSharpness.push_back(sharpness);
    }

    MeshInfoSubdiv& m_view;

private:
    bool buildHalfEdges();
    void splitVertices();

    int8_t m_halfEdgesState = 0;  // 0 not built, 1 built, -1 invalid
    bool m_edgesBuilt = false;
    bool m_repairDone = false;
};

class GeometryDescriptor final : public TopologyDescriptor {
public:
    // Reads the view's corners and creases (dropping inconsistent or out-of-range ones) and
    // counts the polygon corners.
    explicit GeometryDescriptor(MeshInfoSubdiv& view);

    MeshPolygon* polygons() override { return m_view.getPolygons(); }
    const int32_t* getTriangles() override { return m_view.getFaces(); }
    const Vector3f* getPositions() override { return m_view.getVertices(); }
    int32_t getNumPolygons() override { return m_view.getNumPolygons(); }
    int32_t getNumVertices() override { return m_view.getNumVertices(); }
    int32_t getNumTriangles() override { return m_view.getNumFaces(); }
    int32_t getNumVelocities() override { return m_velocities.count(); }
    const Vector3f* getVelocities() override { return m_velocities.data(); }
    void applyVertexSplit() override;

    // A corner of sharpness 100 on every vertex with exactly two boundary edges.
    void pinBoundaryVertices();
    // Per vertex, the largest sharpness of its corners (0 for none).
    std::vector<float> cornerSharpnessPerVertex();

private:
    SharedArray<Vector3f> m_velocities;
};

class MapChannelDescriptor final : public TopologyDescriptor {
public:
    explicit MapChannelDescriptor(MeshInfoSubdiv& view) : TopologyDescriptor(view) {}

    // One polygon per mesh polygon, its corners the texture vertices the channel's triangles
    // map the mesh vertices to. False when the channel's triangles do not fit the mesh or
    // name texture vertices it lacks: the channel is then not refined.
    bool buildPolygons(MapChannelBase& channel);

    MeshPolygon* polygons() override { return m_polygons.data(); }
    const int32_t* getTriangles() override { return m_channel->getFaces(); }
    const Vector3f* getPositions() override { return m_channel->getVertices(); }
    int32_t getNumPolygons() override { return int32_t(m_polygons.size()); }
    int32_t getNumVertices() override { return m_channel->getNumVertices(); }
    int32_t getNumTriangles() override { return m_channel->getNumFaces(); }
    int32_t getNumExtraVertices() override { return 1; }
    void applyVertexSplit() override;

    // The channel's creases from the mesh's (texture smoothing on).
    void transferCorners(GeometryDescriptor& mesh);
    void transferCreases(GeometryDescriptor& mesh);
    // Mode 1: both ends of every mesh edge along which the mapping is cut become corners;
    // mode 2: both ends of every texture edge of one corner. Other modes: nothing.
    void pinUvBoundaries(GeometryDescriptor& mesh, int32_t mode);
    // Texture smoothing off: every texture vertex a corner of sharpness 100.
    void pinAllVertices();

    MapChannelBase* channel() const { return m_channel; }

private:
    MapChannelBase* m_channel = nullptr;
    std::vector<MeshPolygon> m_polygons;
    std::vector<int32_t> m_corners;
};

}  // namespace TsUtils
