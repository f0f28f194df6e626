#include "sdkutils/alembic/alembic_kinds.h"

#include <algorithm>
#include <vector>

#include "sdkutils/alembic/alembic_mesh_file.h"
#include "sdkutils/proxy/mesh_sets.h"

using TsUtils::CharString;
using TsUtils::MeshVoxel;

namespace {

// The count of elements of the property's sample at or before time; 0 without a sample.
template <class Property>
kxabc::ArraySamplePtr sampleAt(const Property& property, double time) {
    kxabc::ArraySamplePtr sample;
    if (property.valid() && property.getNumSamples() > 0)
        property.get(sample, kxabc::ISampleSelector(time, kxabc::ISampleSelector::kFloorIndex));
    return sample;
}

uint32_t clampCount(uint64_t n) { return uint32_t(std::min<uint64_t>(n, 0xFFFFFFFFu)); }

}  // namespace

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

AlembicMesh::AlembicMesh(AlembicFileSettings* file, const kxabc::IObject& object)
    : AlembicObjectVoxel(file, object, TsUtils::kVoxelFlagMesh) {
    if (object.getMetaData().get("schema") == kxabc::kSubDSchema) {
        const kxabc::ISubDSchema schema(object);
        m_faceCounts = schema.getFaceCountsProperty();
        m_faceSets = schema.getFaceSetNames();
    } else {
        const kxabc::IPolyMeshSchema schema(object);
        m_faceCounts = schema.getFaceCountsProperty();
        m_faceSets = schema.getFaceSetNames();
    }
}

uint32_t AlembicMesh::getNumPrimitives(double time) {
    const kxabc::ArraySamplePtr counts = sampleAt(m_faceCounts, time);
    if (!counts) return 0;
    const int32_t* c = static_cast<const int32_t*>(counts->getData());
    uint64_t triangles = 0;
    for (size_t i = 0; i < counts->size(); ++i) triangles += c[i] > 2 ? uint64_t(c[i] - 2) : 0;
    return clampCount(triangles);
}

CharString AlembicMesh::getFaceSetName(int32_t index) {
    if (index < 0 || index >= getNumFaceSets()) return CharString("");
    return CharString(std::string_view(m_faceSets[size_t(index)]));
}
