// The voxel kinds the archive walk creates: meshes (polygon and subdivision, in
// alembic_mesh_voxel.h), hair, particles, and the preview voxel after them.
#pragma once

#include <string>

#include "platform/alembic/geom_schemas.h"
#include "sdkutils/alembic/alembic_voxel.h"

class AlembicMeshFile;
class VectorSampler;
template <class T>
class SamplerPtr;
namespace AlembicScans {
class ChannelList;
}

// A voxel of one geometric object of the archive.
class AlembicObjectVoxel : public AlembicVoxel {
public:
    AlembicObjectVoxel(AlembicFileSettings* file, const kxabc::IObject& object, uint32_t kind);
    uint32_t getFlags(int32_t index) override { return flags | m_kind; }
    TsUtils::MeshBox getBBox(double time, float interval) override;
    TsUtils::MeshVoxel* getMeshVoxel(int32_t index, double time, float interval) override;
    TsUtils::CharString getName() override;
    TsUtils::CharString getFullName() override;
    const kxabc::IObject* getAlembicObject() override { return &m_object; }

protected:
    kxabc::IObject m_object;
    uint32_t m_kind;
};

// What hair and particles keep alike: the radius parameter, whether its values are diameters,
// whether frames interpolate between samples, the reading of positions, radii, velocities and
// ids into a frame, and the box.
class AlembicPointsVoxel : public AlembicObjectVoxel {
public:
    using AlembicObjectVoxel::AlembicObjectVoxel;
    bool halvesRadius() const { return m_halveRadius; }
    bool interpolates() const { return m_interpolate != 0; }
    // The radius parameter exists and has samples.
    bool radiusUsable() const;

    // The channel ids of one kind: points are counted by counts and carry flag.
    struct PointChannels {
        uint16_t radii, velocities, counts;
        uint32_t flag;
        uint16_t objectId, idBase;
    };

protected:
    virtual const kxabc::IGeomBaseSchema& schema() const = 0;
    // The radius of points that have none of their own, from the file: hair's width, particles'
    // radius.
    virtual float pointWidth() const = 0;
    // The samples a frame at time reads.
    virtual SampleSelection select(double time) const = 0;
    // The displacement of every point over the interval (velocityScale applied); false without
    // a source whose count is the point count.
    virtual bool readVelocities(double time, float interval, const VectorSampler& positions, float* out) = 0;

    // The radius parameter from widths and params (pscale diameters when pscaleIsDiameter), the
    // velocity channel and the parameter names.
    void findPointParams(const kxabc::IFloatGeomParam& widths, bool pscaleIsDiameter);
    bool readPositions(double time, SamplerPtr<VectorSampler>& out);
    // One radius per point from the file (pointWidth applied, halved for diameters); false when
    // the parameter is not usable or its count is not the point count.
    bool readRadii(double time, float* out);
    // The largest of those, at least 0; pointWidth when there are none.
    float largestRadius(double time);
    // Points read from one sample move along their velocities by alpha as a part of interval:
    // false (factor untouched) when frames interpolate, when interval is 0, or, with
    // m_shiftsAnyOffset unset, when alpha is too small to move them.
    bool shiftAlong(double alpha, float interval, float& factor) const;
    // The radius channel, from the file or pointWidth for every point.
    void addRadiusChannel(AlembicScans::ChannelList& list, TsUtils::MeshChannel& c, const PointChannels& ids,
                          double time);
    // The velocity channel and its map channel, the points moved along by the selection's
    // offset; false (neither added) without velocities.
    bool addVelocityChannels(AlembicScans::ChannelList& list, TsUtils::MeshChannel& velocity,
                             TsUtils::MeshChannel& c, const PointChannels& ids,
                             const VectorSampler& positions, float* points, const SampleSelection& s,
                             double time, float interval);
    // The voxel's object id, and its id base for each of count elements (strands or particles)
    // that carry flag.
    void addIdChannels(AlembicScans::ChannelList& list, TsUtils::MeshChannel& c, const PointChannels& ids,
                       int32_t count, uint32_t flag);
    // The box of the points over the interval (moved along their velocities, or at both ends),
    // padded by the largest radius; the empty box without positions.
    TsUtils::MeshBox computedBox(double time, float interval);
    // Where the points' velocities are not read: their box at time (t0) and time + interval (t1).
    virtual void widenWithoutVelocities(TsUtils::MeshBox& box, const VectorSampler& positions,
                                        const TsUtils::Transform& t0, const TsUtils::Transform& t1,
                                        double time, float interval) = 0;

    kxabc::IFloatGeomParam m_radius;
    bool m_halveRadius = false;
    int m_interpolate = 0;
    // Hair: any offset moves points along, non-finite points are left out of a computed box
    // and an empty one is not padded.
    bool m_shiftsAnyOffset = false;
    bool m_strictBox = false;
};

// A points voxel over one schema (curves for hair, points for particles): the schema, the
// file it came from and the box; instantiated for those two in alembic_kinds.cpp.
template <class Schema>
class AlembicSchemaPointsVoxel : public AlembicPointsVoxel {
public:
    AlembicSchemaPointsVoxel(AlembicMeshFile* file, const kxabc::IObject& object, uint32_t kind);
    // Computed from the points when computesPointBounds says so, else the schema's own at time;
    // then adjustBox, and kept for the next call at the same time and interval.
    TsUtils::MeshBox getBBox(double time, float interval) final;

protected:
    const kxabc::IGeomBaseSchema& schema() const override { return m_schema; }
    // The schema's box at the selection for time, in world space.
    TsUtils::MeshBox storedBox(double time);
    // What a kind changes in the box getBBox found (computed tells how).
    virtual void adjustBox(TsUtils::MeshBox& box, bool computed, double time, float interval) = 0;

    AlembicMeshFile* m_file;
    Schema m_schema;
};

// Polygon and subdivision meshes: AlembicMesh (alembic_mesh_voxel.h).

// Curves are AlembicHair (alembic_hair.h).

// Points are AlembicParticle (alembic_particles.h).

// The preview voxel is AlembicPreview (alembic_preview.h).
