#include "sdkutils/alembic/alembic_kinds.h"

#include "sdkutils/alembic/alembic_hair_scans.h"
#include "sdkutils/alembic/alembic_mesh_file.h"

using TsUtils::CharString;
using TsUtils::MeshVoxel;

AlembicObjectVoxel::AlembicObjectVoxel(AlembicFileSettings* file, const kxabc::IObject& object, uint32_t kind)
    : AlembicVoxel(file), m_object(object), m_kind(kind) {}

TsUtils::MeshBox AlembicObjectVoxel::getBBox(double time, float interval) {
    if (const TsUtils::MeshBox* box = findBox(time, interval)) return *box;
    const TsUtils::MeshBox box;
    insertBox(time, interval, box);
    return box;
}

MeshVoxel* AlembicObjectVoxel::getMeshVoxel(int32_t index, double, float) {
    MeshVoxel* voxel = new MeshVoxel();
    voxel->voxelIndex = index;
    voxel->setMeshContext(file->meshContext);
    return voxel;
}

CharString AlembicObjectVoxel::getName() { return CharString(std::string_view(m_object.getName())); }
CharString AlembicObjectVoxel::getFullName() { return CharString(std::string_view(m_object.getFullName())); }

bool AlembicPointsVoxel::radiusUsable() const { return AlembicScans::radiusUsable(m_radius); }

bool AlembicPointsVoxel::readRadii(double time, float width, float* out) {
    return AlembicScans::readPointRadii(*this, m_radius, m_halveRadius, width, m_interpolate, time, out);
}

float AlembicPointsVoxel::largestRadius(double time, float width) {
    return AlembicScans::largestPointRadius(*this, m_radius, m_halveRadius, width, m_interpolate, time);
}
