// The voxel kinds the archive walk creates: meshes (polygon and subdivision, in
// alembic_mesh_voxel.h), hair, particles, and the preview voxel after them.
#pragma once

#include <string>

#include "platform/alembic/geom_schemas.h"
#include "sdkutils/alembic/alembic_voxel.h"

class AlembicMeshFile;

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
// and whether frames interpolate between samples.
class AlembicPointsVoxel : public AlembicObjectVoxel {
public:
    using AlembicObjectVoxel::AlembicObjectVoxel;
    bool halvesRadius() const { return m_halveRadius; }
    bool interpolates() const { return m_interpolate != 0; }
    // The radius parameter exists and has samples.
    bool radiusUsable() const;

protected:
    // One radius per point from the file (width applied, halved for diameters); false when the
    // parameter is not usable or its count is not the point count.
    bool readRadii(double time, float width, float* out);
    // The largest of those, at least 0; width when there are none.
    float largestRadius(double time, float width);

    kxabc::IFloatGeomParam m_radius;
    bool m_halveRadius = false;
    int m_interpolate = 0;
};

// Polygon and subdivision meshes: AlembicMesh (alembic_mesh_voxel.h).

// Curves are AlembicHair (alembic_hair.h).

// Points are AlembicParticle (alembic_particles.h).

// The preview voxel is AlembicPreview (alembic_preview.h).
