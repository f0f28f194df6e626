// The voxel kinds the archive walk creates: meshes (polygon and subdivision), hair, particles,
// and the preview voxel after them. Here they know their object, names, face sets and
// primitive counts; their boxes are empty and their geometry is not built yet (the mesh
// build gives them their MeshVoxels).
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

// A polygon or subdivision mesh: one id, its face sets, its triangles as primitives.
class AlembicMesh : public AlembicObjectVoxel {
public:
    AlembicMesh(AlembicFileSettings* file, const kxabc::IObject& object);
    uint32_t getNumPrimitives(double time) override;
    int32_t getNumFaceSets() override { return int32_t(m_faceSets.size()); }
    TsUtils::CharString getFaceSetName(int32_t index) override;

private:
    kxabc::IInt32ArrayProperty m_faceCounts;
    std::vector<std::string> m_faceSets;
};

// Curves are AlembicHair (alembic_hair.h).

// Points are AlembicParticle (alembic_particles.h).

// The preview voxel is AlembicPreview (alembic_preview.h).
