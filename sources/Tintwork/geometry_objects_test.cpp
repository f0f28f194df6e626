/*
 * Makes geometry objects by class name and checks what a fresh one reports: its type number,
 * whether it has data, and the defaults in that data. Values are read by property path, so the
 * tests also pin the class names and paths they use. The last test changes a mesh's data and reads
 * the result back the same way.
 */
#include "sources/Tintwork/geometry_objects.h"

#include <gtest/gtest.h>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/verrin_test.h"

namespace geometry_objects_test {

using namespace Verrin;
using namespace Verrin::Brevik;
using kestrix::testing::utf8;

using GeometryObjects = LibraryTest;

EntityHolder<IGeometryObject> make(const char16_t* name) {
    return Entity::makeEntityByClassName<IGeometryObject>(StringView(name));
}
// Stays -1 when the visitor is not called, so a property that was not reached cannot pass for an
// empty list, whose size is 0. The path must name a list, because the cast does not check the
// value's type.
int64_t listSize(const GenericDataObject& data, const char16_t* path) {
    int64_t size = -1;
    data.visitProperty(String(path), [&](const GenericProperty& p) {
        size = static_cast<const DataObjects::ListValue*>(p.getValue())->getSize();
    });
    return size;
}

TEST_F(GeometryObjects, EachClassAnswersItsTypeAndItsDataHoldsTheDefaults) {
    const struct {
        const char16_t* name;
        int32_t type;
        bool hasData;
    } rows[] = {
        {u"Morvek.Brevik.TriangleObject", 0, true},
        {u"Morvek.Brevik.HairObject", 1, true},
        {u"Morvek.Brevik.SphereObject", 2, false},
        {u"Morvek.Brevik.ParticleObject", 4, true},
    };
    for (const auto& row : rows) {
        const EntityHolder<IGeometryObject> object = make(row.name);
        // A failure leaves the whole test, since the lines below dereference the holder; the
        // remaining rows are then not tried.
        ASSERT_TRUE(object);
        EXPECT_EQ(object->getGeometryType(), row.type);
        // Checked both ways: SphereObject must answer null and the other three must not.
        EXPECT_EQ(object->getData() != nullptr, row.hasData);
        // createInstance makes a fresh object of the same class.
        const EntityHolder<Entity> copy = object->createInstance();
        EXPECT_EQ(copy->getClassName(), object->getClassName());
    }
}

TEST_F(GeometryObjects, ANewMeshHasEmptyListsAndMaterialIdZero) {
    const EntityHolder<IGeometryObject> mesh = make(u"Morvek.Brevik.TriangleObject");
    const GenericDataObject& data = *mesh->getData();
    for (const char16_t* list : {u"mbSnapshots", u"mappingChannels", u"triangles", u"edgeVisibility",
                                 u"smoothingGroups", u"materialIds.perPrimitive"})
        EXPECT_EQ(listSize(data, list), 0) << utf8(String(list));
    EXPECT_EQ(readProperty<int32_t>(data, u"materialIds.single"), 0);
    EXPECT_FALSE(readProperty<bool>(data, u"useRealWorldScale"));
}

TEST_F(GeometryObjects, ANewParticleObjectShadesAsPointsWithPressureFive) {
    const EntityHolder<IGeometryObject> particles = make(u"Morvek.Brevik.ParticleObject");
    const GenericDataObject& data = *particles->getData();
    EXPECT_EQ(readProperty<ParticleObject::ShadingMode>(data, u"shadingMode"),
              ParticleObject::ShadingMode::Point);
    EXPECT_EQ(readProperty<float>(data, u"pressureVariation"), 5.0f);
    EXPECT_EQ(listSize(data, u"mbSnapshots"), 0);
}

TEST_F(GeometryObjects, ASnapshotAddedToAMeshHoldsItsVerticesAndNormalsLists) {
    const EntityHolder<IGeometryObject> mesh = make(u"Morvek.Brevik.TriangleObject");
    mesh->getData()->mutateProperty(String(u"mbSnapshots"), [](GenericProperty& p) {
        static_cast<DataObjects::ListValue*>(p.getMutableValue())->resize(1, nullptr);
    });
    // 0 rather than -1 shows that the path reached the lists inside element 0, so the resize made
    // a real snapshot and not just a longer list.
    EXPECT_EQ(listSize(*mesh->getData(), u"mbSnapshots[0].vertices"), 0);
    EXPECT_EQ(listSize(*mesh->getData(), u"mbSnapshots[0].normals"), 0);
}

}  // namespace geometry_objects_test
