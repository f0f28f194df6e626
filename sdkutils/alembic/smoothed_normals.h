// Normals computed from a triangle mesh's geometry: per vertex, the area-weighted sum of the
// triangles around it; or, with a smoothing angle, normals shared across an edge only where
// the two triangles meet at less than the angle, so that creases stay sharp. The mesh is lent
// and the result received through two small interfaces, so any mesh form can use it.
#pragma once

#include <cstdint>

#include "sdkutils/base/multithreaded.h"

namespace TsUtils {

struct MeshChannel;

class SmoothedNormalsMeshInfo {
public:
    virtual ~SmoothedNormalsMeshInfo() = default;
    virtual const float* getVertex(int32_t index) const = 0;
    virtual void getTriangle(int32_t index, int32_t out[3]) const = 0;

    int32_t vertexCount = 0;
    int32_t triangleCount = 0;
    float smoothAngle = 0.0f;  // degrees
    bool useAngle = false;
};

struct SmoothNormal {
    float v[3] = {0, 0, 0};
};
// The angle-based result: the normals made, in blocks so that they never move.
using SmoothNormalList = SequenceST<SmoothNormal, 20000>;

class SmoothedNormalsMeshCreator {
public:
    virtual ~SmoothedNormalsMeshCreator() = default;
    virtual void initVertexNormals(int32_t vertexCount) = 0;
    virtual void addVertexNormal(int32_t vertex, const float normal[3]) = 0;
    virtual void normalizeVertexNormals() = 0;
    // normals: the list made; corners: three normal indices per triangle.
    virtual void setSmoothedNormals(SmoothNormalList& normals, const int32_t* corners, int32_t triangles) = 0;

    // The angle-based computation with the info's angle flag, else the per-vertex one. Vertex
    // indices must lie within the vertex count. Throws ExceptionMsg when a block cannot be
    // allocated.
    void createNormals(const SmoothedNormalsMeshInfo& info);
    void createAngleNormals(const SmoothedNormalsMeshInfo& info);
};

// Over flat arrays it does not own: three float32 per vertex, three int32 per triangle.
class SmoothMeshInfoBuffer : public SmoothedNormalsMeshInfo {
public:
    const float* getVertex(int32_t index) const override { return positions + 3 * int64_t(index); }
    void getTriangle(int32_t index, int32_t out[3]) const override {
        for (int k = 0; k < 3; ++k) out[k] = triangles[3 * int64_t(index) + k];
    }
    const float* positions = nullptr;
    const int32_t* triangles = nullptr;
};

// Into voxel channels the caller owns: per-vertex normals (channel 4, dependent id 1), or the
// angle-based normals (channel 4, dependent id 5) with their corner indices (channel 5).
class MeshVoxelSmoothMeshCreator : public SmoothedNormalsMeshCreator {
public:
    MeshVoxelSmoothMeshCreator(MeshChannel& normals, MeshChannel& normalTriangles)
        : m_normals(normals), m_triangles(normalTriangles) {}
    void initVertexNormals(int32_t vertexCount) override;
    void addVertexNormal(int32_t vertex, const float normal[3]) override;
    void normalizeVertexNormals() override;
    void setSmoothedNormals(SmoothNormalList& normals, const int32_t* corners, int32_t triangles) override;

private:
    MeshChannel& m_normals;
    MeshChannel& m_triangles;
};

// Scaled to unit length unless its largest component is at least 1e18 times its length (the
// zero vector stays).
void normalizeSmooth(float v[3]);

}  // namespace TsUtils
