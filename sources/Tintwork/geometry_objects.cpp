/*
 * Registers the geometry classes and their property groups during static initialization, and binds
 * each group's fields to property names and defaults in its constructor. Code that works on
 * properties by name, such as a lookup of "triangles", depends on these strings, so renaming one
 * breaks such lookups even though the C++ field still compiles. The sphere has no data object and
 * therefore only a class registration.
 */
#include "sources/Tintwork/geometry_objects.h"

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/property_registration.h"

namespace Verrin::Brevik {

namespace {

// The base registers before the classes that derive from it.
const AbstractEntityRegistration<IGeometryObject> s_geometryObjectClass;
// Static objects within one source file are constructed from top to bottom, so these have to stay
// below the base's registration.
const EntityRegistration<TriangleObject> s_triangleObjectClass;
const EntityRegistration<HairObject> s_hairObjectClass;
const EntityRegistration<SphereObject> s_sphereObjectClass;
const EntityRegistration<ParticleObject> s_particleObjectClass;
// The groups that appear only as items or members of the classes' groups.
const DataObjects::GroupRegistration<MaterialIds> s_materialIdsGroup;
const DataObjects::GroupRegistration<TriangleObject::MbSnapshot> s_triangleSnapshotGroup;
const DataObjects::GroupRegistration<TriangleObject::MappingChannel> s_triangleChannelGroup;
const DataObjects::GroupRegistration<HairObject::MbSnapshot> s_hairSnapshotGroup;
const DataObjects::GroupRegistration<HairObject::MappingChannel> s_hairChannelGroup;
const DataObjects::GroupRegistration<ParticleObject::MbSnapshot> s_particleSnapshotGroup;

// The numbers must match the values of ParticleObject::ShadingMode, and the names are what gets
// stored.
const GenericEnumItem s_shadingModeItems[] = {
    {0, StringView(u"sphere")}, {1, StringView(u"cellular")}, {2, StringView(u"point")}};

}  // namespace

KESTRIX_ENTITY_CLASS(TriangleObject, s_triangleObjectClass)
KESTRIX_ENTITY_CLASS(HairObject, s_hairObjectClass)
KESTRIX_ENTITY_CLASS(SphereObject, s_sphereObjectClass)
KESTRIX_ENTITY_CLASS(ParticleObject, s_particleObjectClass)

EnumItems getEnumItems(ParticleObject::ShadingMode) { return EnumItems(s_shadingModeItems); }

// Each mesh, hair or particle data object holds its own group of this type, with single starting
// at 0.
MaterialIds::MaterialIds() {
    registerProperty(single, u"single", int32_t{0});
    registerIntListProperty(perPrimitive, u"perPrimitive");
}

TriangleObject::MbSnapshot::MbSnapshot() {
    registerListProperty(vertices, u"vertices");
    registerListProperty(normals, u"normals");
}

TriangleObject::MappingChannel::MappingChannel() {
    registerListProperty(vertices, u"vertices");
    registerListProperty(indices, u"indices");
}

// The lists get no default items here. An edgeVisibility list left empty means that every edge is
// visible.
TriangleObject::Data::Data() {
    registerListProperty(mbSnapshots, u"mbSnapshots");
    registerListProperty(mappingChannels, u"mappingChannels");
    registerListProperty(triangles, u"triangles");
    registerListProperty(edgeVisibility, u"edgeVisibility");
    registerListProperty(smoothingGroups, u"smoothingGroups");
    registerGroupProperty(materialIds, u"materialIds");
    registerProperty(useRealWorldScale, u"useRealWorldScale", false);
}

HairObject::MbSnapshot::MbSnapshot() { registerListProperty(vertices, u"vertices"); }

// Unlike a mesh channel, which stores index triples, a hair channel stores plain integers and so
// uses the integer list registration.
HairObject::MappingChannel::MappingChannel() {
    registerListProperty(vertices, u"vertices");
    registerIntListProperty(firstVertexIndices, u"firstVertexIndices");
}

HairObject::Data::Data() {
    registerListProperty(mbSnapshots, u"mbSnapshots");
    registerListProperty(strands, u"strands");
    registerListProperty(mappingChannels, u"mappingChannels");
    registerProperty(planeOnly, u"planeOnly", false);
    registerGroupProperty(materialIds, u"materialIds");
    registerProperty(useRealWorldScale, u"useRealWorldScale", false);
}

ParticleObject::MbSnapshot::MbSnapshot() { registerListProperty(particles, u"particles"); }

ParticleObject::Data::Data() {
    registerListProperty(mbSnapshots, u"mbSnapshots");
    // A new object starts as Point, which is not the enum's zero value, so the default has to be
    // given explicitly.
    registerEnumProperty(shadingMode, u"shadingMode", ShadingMode::Point);
    registerProperty(pressureVariation, u"pressureVariation", 5.0f);
    registerGroupProperty(materialIds, u"materialIds");
}

}  // namespace Verrin::Brevik
