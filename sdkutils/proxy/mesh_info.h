// Mesh views: one triangle mesh presented through virtual operations (positions, triangles,
// normals, material ids, edge visibility, mapping channels, creases, corners, velocities and
// the polygons the triangles form) for the subdivision code. MeshVoxelMeshInfo implements
// them over arrays borrowed from a voxel or owned.
#pragma once

#include <cstdint>
#include <vector>

#include "sdkutils/base/plugin_base.h"
#include "sdkutils/base/shared_array.h"
#include "sdkutils/base/transform_math.h"

namespace TsUtils {

class MeshVoxel;

// One polygon of a mesh view: n corners and the n - 2 mesh triangles that form it.
struct MeshPolygon {
    int32_t cornerCount = 0;
    int32_t* corners = nullptr;
    int32_t* triangles = nullptr;
};

// One mapping channel: texture vertices and the channel's own triangles.
class MapChannelBase {
public:
    virtual ~MapChannelBase();
    virtual void setVertices(const SharedArray<Vector3f>& vertices) = 0;
    virtual int32_t getNumVertices() const = 0;
    virtual const Vector3f* getVertices() const = 0;
    virtual void setFaces(const SharedArray<int32_t>& faces) = 0;
    virtual int32_t getNumFaces() const = 0;  // triangles
    virtual const int32_t* getFaces() const = 0;
    virtual int32_t getChannelIndex() const = 0;
};

class MeshVoxelMapChannel final : public MapChannelBase {
public:
    void setVertices(const SharedArray<Vector3f>& vertices) override { m_vertices = vertices; }
    int32_t getNumVertices() const override { return m_vertices.count(); }
    const Vector3f* getVertices() const override { return m_vertices.data(); }
    void setFaces(const SharedArray<int32_t>& faces) override { m_faces = faces; }
    int32_t getNumFaces() const override { return m_faces.count() / 3; }
    const int32_t* getFaces() const override { return m_faces.data(); }
    int32_t getChannelIndex() const override { return m_index; }

    const SharedArray<Vector3f>& vertices() const { return m_vertices; }
    const SharedArray<int32_t>& faces() const { return m_faces; }

    int32_t m_index = 0;
    bool sharesGeometryTriangles = false;

private:
    SharedArray<Vector3f> m_vertices;
    SharedArray<int32_t> m_faces;
};

// The edge-visibility words: triangle t owns bits 3 (t mod 10) to 3 (t mod 10) + 2 of word t / 10.
inline int32_t visibilityWordCount(int32_t triangles) { return triangles / 10 + 1; }
inline bool visibilityBit(const int32_t* words, int32_t triangle, int32_t edge) {
    return (uint32_t(words[triangle / 10]) >> (3 * (triangle % 10) + edge)) & 1u;
}

class MeshInfoBase : public PluginBase {
public:
    virtual int32_t getNumVertices() const = 0;
    virtual int32_t getNumFaces() const = 0;
    virtual int32_t getNumNormals() const = 0;
    virtual const Vector3f* getVertices() const = 0;
    virtual const Vector3f* getNormals() const = 0;
    virtual const int32_t* getFaces() const = 0;
    virtual const int32_t* getNormalFaces() const = 0;
    virtual int32_t getNumMapChannels() const = 0;
    virtual MapChannelBase* getMapChannel(int32_t i) = 0;
};

// What subdivision needs beyond the basic mesh. The defaults: empty arrays, setters that do
// nothing.
class MeshInfoSubdiv : public MeshInfoBase {
public:
    virtual int32_t getNumPolygons() const = 0;
    virtual MeshPolygon* getPolygons() = 0;
    virtual void clearPolygons() = 0;
    virtual void setVertices(const SharedArray<Vector3f>& positions) = 0;
    virtual void setFaces(const SharedArray<int32_t>& triangles) = 0;
    virtual void computeNormals() = 0;
    virtual void freeNormals() = 0;
    virtual const int32_t* getMaterialIds() const = 0;
    virtual void setMaterialIds(const SharedArray<int32_t>& ids) = 0;
    // 1 (visible) when the view has no visibility words.
    virtual bool isEdgeVisible(int32_t triangle, int32_t edge) const = 0;
    virtual void setEdgeVisibility(const SharedArray<int32_t>& words) = 0;
    virtual void freeEdgeVisibility() = 0;
    virtual void clearMapChannels() = 0;
    virtual SharedArray<int32_t> getCreaseEdges() const { return {}; }
    virtual SharedArray<float> getCreaseSharpness() const { return {}; }
    virtual SharedArray<int32_t> getCornerVertices() const { return {}; }
    virtual SharedArray<float> getCornerSharpness() const { return {}; }
    virtual SharedArray<Vector3f> getVelocities() const { return {}; }
    virtual void setVelocities(const SharedArray<Vector3f>&) {}
    // Normals with indices of their own, three per triangle (sharp creases: a vertex on one
    // has a normal for each side); replaces the per-vertex normals.
    virtual void setCornerNormals(const SharedArray<Vector3f>&, const SharedArray<int32_t>&) {}
    virtual SharedArray<int32_t> getPolygonStarts() const { return {}; }
    virtual void setSourceTriangles(const SharedArray<int32_t>&) {}
    virtual SharedArray<int32_t> getSourceTriangles() const { return {}; }
};

class MeshVoxelMeshInfo final : public MeshInfoSubdiv {
public:
    MeshVoxelMeshInfo();
    ~MeshVoxelMeshInfo() override;

    int32_t getNumVertices() const override { return m_positions.count(); }
    int32_t getNumFaces() const override { return m_triangles.count() / 3; }
    int32_t getNumNormals() const override {
        return m_normalTriangles.count() ? m_normals.count() : m_positions.count();
    }
    const Vector3f* getVertices() const override { return m_positions.data(); }
    const Vector3f* getNormals() const override { return m_normals.data(); }
    const int32_t* getFaces() const override { return m_triangles.data(); }
    const int32_t* getNormalFaces() const override {
        return m_normalTriangles.count() ? m_normalTriangles.data() : m_triangles.data();
    }
    int32_t getNumMapChannels() const override { return int32_t(m_mapChannels.size()); }
    MapChannelBase* getMapChannel(int32_t i) override;

    int32_t getNumPolygons() const override { return int32_t(m_polygons.size()); }
    MeshPolygon* getPolygons() override { return m_polygons.data(); }
    void clearPolygons() override;
    void setVertices(const SharedArray<Vector3f>& positions) override { m_positions = positions; }
    void setFaces(const SharedArray<int32_t>& triangles) override { m_triangles = triangles; }
    // Area-weighted vertex normals, scaled to unit length; a vertex without a usable normal
    // (unused, or only degenerate triangles) gets (0, 0, 1).
    void computeNormals() override;
    void freeNormals() override {
        m_normals.release();
        m_normalTriangles.release();
    }
    const int32_t* getMaterialIds() const override { return m_materialIds.data(); }
    void setMaterialIds(const SharedArray<int32_t>& ids) override { m_materialIds = ids; }
    bool isEdgeVisible(int32_t triangle, int32_t edge) const override;
    void setEdgeVisibility(const SharedArray<int32_t>& words) override { m_visibility = words; }
    void freeEdgeVisibility() override { m_visibility.release(); }
    void clearMapChannels() override { m_mapChannels.clear(); }
    SharedArray<int32_t> getCreaseEdges() const override { return m_creaseEdges; }
    SharedArray<float> getCreaseSharpness() const override { return m_creaseSharpness; }
    SharedArray<int32_t> getCornerVertices() const override { return m_cornerVertices; }
    SharedArray<float> getCornerSharpness() const override { return m_cornerSharpness; }
    SharedArray<Vector3f> getVelocities() const override { return m_velocities; }
    void setVelocities(const SharedArray<Vector3f>& v) override { m_velocities = v; }
    void setCornerNormals(const SharedArray<Vector3f>& normals,
                          const SharedArray<int32_t>& triangles) override {
        m_normals = normals;
        m_normalTriangles = triangles;
    }
    SharedArray<int32_t> getPolygonStarts() const override { return m_polygonStarts; }
    void setSourceTriangles(const SharedArray<int32_t>& map) override { m_sourceTriangles = map; }
    SharedArray<int32_t> getSourceTriangles() const override { return m_sourceTriangles; }

    // ---- Filling from and writing to a voxel (voxel_subdivision.cpp)
    // Borrows the voxel's channels (which must outlive the view) and rebuilds the polygons.
    void initForSubdivision(const MeshVoxel& voxel);
    // Replaces the voxel's channels by the view's mesh; the voxel's whole-voxel channels stay.
    // False when memory runs out (the voxel is then left as it was).
    bool writeToVoxel(MeshVoxel& voxel) const;

    // ---- Direct access for the filling code and tests
    SharedArray<Vector3f> m_positions;
    SharedArray<int32_t> m_triangles;
    SharedArray<Vector3f> m_normals;
    SharedArray<int32_t> m_normalTriangles;  // empty: the normals are per vertex
    SharedArray<Vector3f> m_velocities;
    SharedArray<int32_t> m_materialIds;
    SharedArray<int32_t> m_visibility;
    SharedArray<int32_t> m_sourceTriangles;
    SharedArray<int32_t> m_creaseEdges;
    SharedArray<float> m_creaseSharpness;
    SharedArray<int32_t> m_cornerVertices;
    SharedArray<float> m_cornerSharpness;
    SharedArray<int32_t> m_polygonStarts;
    std::vector<MeshVoxelMapChannel> m_mapChannels;

    // The polygons and the storage of their corners and triangle lists.
    std::vector<MeshPolygon> m_polygons;
    std::vector<int32_t> m_polygonCorners;
    std::vector<int32_t> m_polygonTriangles;
};

// The area-weighted normals of the triangles, scaled to unit length, for each triangle corner
// at its index in corners (three per triangle; null: the triangle's vertex); a normal no usable
// triangle reaches is (0, 0, 1). Empty when memory runs out.
SharedArray<Vector3f> areaWeightedNormals(const SharedArray<Vector3f>& positions,
                                          const SharedArray<int32_t>& triangles, const int32_t* corners,
                                          int32_t normalCount);

// Rebuilds the polygons that the view's triangles form from their hidden edges: triangles
// joined across hidden edges make one polygon, whose corners follow its visible outline.
// A group whose visible edges do not close into one loop becomes separate triangles; polygon
// starts (channel 44) rotate the polygons of five or more corners while entries last.
void rebuildPolygons(MeshVoxelMeshInfo& view);

}  // namespace TsUtils
