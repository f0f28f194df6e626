// AlembicMesh: the voxel of one polygon mesh or subdivision surface. It answers boxes, triangle
// counts and face-set names, and builds the MeshVoxel of a frame: positions, fan-triangulated
// faces, normals, velocities, UV sets and other map channels, material and object ids, face
// sets, user attributes, creases and corners, transforms and instancing references.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/alembic/geom_schemas.h"
#include "sdkutils/alembic/alembic_kinds.h"
#include "sdkutils/base/table.h"

// The face counts of a frame's sample.
struct FaceCounts {
    const int32_t* c = nullptr;
    int64_t n = 0;
};

// The sample of either mesh schema that a frame reads.
struct MeshSample {
    kxabc::ArraySamplePtr positions, faceIndices, faceCounts, velocities;
    kxabc::Box3d selfBounds{};
    FaceCounts counts() const;
};

class AlembicMesh : public AlembicObjectVoxel {
public:
    AlembicMesh(AlembicFileSettings* file, const kxabc::IObject& object);

    TsUtils::MeshBox getBBox(double time, float interval) override;
    TsUtils::MeshVoxel* getMeshVoxel(int32_t index, double time, float interval) override;
    int32_t getNumIDs() override { return faceSetNames.count() ? faceSetNames.count() : 1; }
    uint32_t getNumPrimitives(double time) override;
    int32_t getNumFaceSets() override { return faceSetNames.count(); }
    TsUtils::CharString getFaceSetName(int32_t index) override;

    bool isSubD() const { return m_subd; }
    const kxabc::IMeshBaseSchema& schema() const;
    void readSample(MeshSample& out, const kxabc::ISampleSelector& selector) const;
    // The selection over the positions, interpolating only with homogeneous topology.
    SampleSelection positionSamples(double time) const;

    // ---- Frame-build steps (each fills its channels, false when they cannot be made)
    bool readPositions(TsUtils::MeshChannel& channel, double time);
    bool readVelocities(TsUtils::MeshChannel& channel, double time, float interval);
    bool velocitiesFromPositions(TsUtils::MeshChannel& channel, const TsUtils::MeshChannel& positions,
                                 double time, float interval);
    bool readFaces(TsUtils::MeshChannel& channel, const MeshSample& sample);
    bool readNormals(TsUtils::MeshChannel& normals, TsUtils::MeshChannel& triangles, const FaceCounts& counts,
                     double time);
    // Entries naming a vertex outside the frame's vertices (and an odd last crease index) are
    // dropped, with their sharpness.
    bool readCreases(TsUtils::MeshChannel& indices, TsUtils::MeshChannel& sharpness, double time);
    bool readCorners(TsUtils::MeshChannel& indices, TsUtils::MeshChannel& sharpness, double time);
    bool makeInstanceSourceChannel(TsUtils::MeshChannel& channel);

    // ---- Geometry parameters and map channels
    bool readUVSet(TsUtils::MeshChannel& vertices, TsUtils::MeshChannel& triangles, int32_t nameIndex,
                   const FaceCounts& counts, double time);
    bool readExtraMapChannel(TsUtils::MeshChannel& vertices, TsUtils::MeshChannel& triangles, int32_t channel,
                             const FaceCounts& counts, double time);
    void readStringFaceChannels(std::vector<TsUtils::MeshChannel>& list,
                                const kxabc::ICompoundProperty& params,
                                const kxabc::ISampleSelector& selector, const FaceCounts& counts);
    // The triangle channel of a value channel: indexed, per vertex, per corner or per face; the
    // value channel is freed when none fits.
    bool readMapChannelFaces(TsUtils::MeshChannel& vertices, TsUtils::MeshChannel& triangles,
                             const kxabc::IUInt32ArrayProperty& indices, const FaceCounts& counts,
                             double time, const int* scope);

    // ---- Ids, face sets, user attributes
    bool buildFaceInfoChannel(TsUtils::MeshChannel& channel, const kxabc::ISampleSelector& selector,
                              const FaceCounts& counts);
    bool buildMaterialPathChannel(TsUtils::MeshChannel& channel, const kxabc::ISampleSelector& selector,
                                  const FaceCounts& counts);
    bool buildFaceSetChannels(TsUtils::MeshChannel& vertices, TsUtils::MeshChannel& triangles,
                              int32_t faceSet, const kxabc::ISampleSelector& selector,
                              const FaceCounts& counts);
    bool buildObjectIdChannel(TsUtils::MeshChannel& channel, double time);
    bool buildUserAttributesChannel(TsUtils::MeshChannel& channel, double time);

    int32_t triangleCount = 0;
    int32_t faceVertexCount = 0;
    int32_t homogeneousTopology = 0;
    TsUtils::Table<TsUtils::CharString> faceSetNames{100};

private:
    TsUtils::MeshBox storedBoundsBox(double time);
    TsUtils::MeshBox vertexBox(double time, float interval);
    // Velocities of a frame: read, or from the positions at time + interval.
    bool frameVelocities(TsUtils::MeshChannel& channel, const TsUtils::MeshChannel& positions, double time,
                         float interval);
    kxabc::IFaceSetSchema faceSet(int32_t index) const;
    // Steps of getMeshVoxel.
    // Appends the velocity map channel, a copy of the subdivided velocities.
    void addVelocityMapAfterSubdivision(TsUtils::MeshVoxel& voxel, const TsUtils::MeshChannel& velocities);
    bool addNormals(std::vector<TsUtils::MeshChannel>& list, size_t positionsAt, const FaceCounts& counts,
                    double time, bool reverse, TsUtils::MeshChannel& normals,
                    TsUtils::MeshChannel& normalTriangles);
    void addExtraChannels(std::vector<TsUtils::MeshChannel>& list, TsUtils::MeshChannel& c,
                          TsUtils::MeshChannel& mapTriangles, TsUtils::MeshChannel& setTriangles,
                          TsUtils::MeshChannel& second, const FaceCounts& counts,
                          const kxabc::ISampleSelector& selector, double time, bool reverse);

    bool m_subd;
    kxabc::IPolyMeshSchema m_poly;
    kxabc::ISubDSchema m_subdSchema;
};

// Fans around each face's last vertex, walked backwards; faces of fewer than three vertices
// give nothing. With indices, a face running past their end stops the walk (success, the
// earlier triangles kept). False without faces.
bool triangulateFaces(const int32_t* indices, int64_t indexCount, const FaceCounts& counts,
                      std::vector<int32_t>& triangles);
// Every triangle of face j as (j, j, j); empty unless that gives exactly triangleCount.
void expandUniformFaces(const FaceCounts& counts, int32_t triangleCount, std::vector<int32_t>& out);
// Per face its first triangle, -1 for a face without triangles.
void firstTriangleOfFaces(const FaceCounts& counts, std::vector<int32_t>& out);
// One index per triangle from one per face (none: the face's own number); empty when the
// indices are fewer than the faces or the count comes out other than triangleCount.
void expandFaceIndicesToTriangles(const int32_t* indices, int64_t count, const FaceCounts& counts,
                                  int32_t triangleCount, std::vector<int32_t>& out);
// "set:" and the face-set name: the map-channel name of a face set.
TsUtils::CharString faceSetChannelKey(const TsUtils::CharString& name);

// The construction scans of the parameters (compound: the arbitrary geometry parameters).
void collectParamNames(AlembicVoxel& voxel, const kxabc::ICompoundProperty& params);
void collectUVSetNames(AlembicVoxel& voxel, const kxabc::ICompoundProperty& schema,
                       const kxabc::ICompoundProperty& params);
void readMaterialPaths(AlembicVoxel& voxel, const kxabc::ICompoundProperty& params);
void readStringParams(AlembicVoxel& voxel, const kxabc::ICompoundProperty& params);

// Swaps the first and third index of every triangle of a channel of index triples.
void reverseWinding(TsUtils::MeshChannel& triangles);
