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

// Polygon and subdivision meshes: AlembicMesh (alembic_mesh_voxel.h).

// Curves are AlembicHair (alembic_hair.h).

// Points are AlembicParticle (alembic_particles.h).

// The preview voxel is AlembicPreview (alembic_preview.h).
