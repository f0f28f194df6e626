// A scene without devices holding a few unit-square meshes as objects of its tree, for the
// tests of selections and object edits.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "src/scene/geom_desc.h"
#include "src/scene/scene.h"
#include "src/scene/scene_services.h"
#include "src/scene/scene_test_support.h"
#include "src/scene/test_materials_test.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx::testing {

inline TsUtils::Table<int32_t> ids(std::initializer_list<int32_t> list) {
    TsUtils::Table<int32_t> t;
    for (int32_t v : list) t.add(v);
    return t;
}

// The ids in ascending order, for comparing sets whatever order they came in.
inline std::vector<int32_t> sorted(const TsUtils::Table<int32_t>& t) {
    std::vector<int32_t> v(t.begin(), t.end());
    std::sort(v.begin(), v.end());
    return v;
}

// The unit square of z = 0 from (dx, 0) to (dx + 1, 1) as two faces.
inline GeomDesc unitSquare(const char* name, float dx = 0) {
    GeomDesc d;
    d.name = name;
    d.faceCount = 2;
    GeometryChannel c;
    c.kind = kChannelPositions;
    c.elements.allocate(4);
    const TsUtils::Vector v[4] = {{dx, 0, 0}, {dx + 1, 0, 0}, {dx + 1, 1, 0}, {dx, 1, 0}};
    for (int i = 0; i < 4; ++i) c.elements[i] = v[i];
    c.faceIndices.allocate(6);
    const int32_t f[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) c.faceIndices[i] = f[i];
    d.channels.add(std::move(c));
    return d;
}

// A fixture that builds the scene over peers of its own (services, receivers, movables)
// resets the scene in its destructor: its members go before this base's scene.
class SceneObjectsTest : public ::testing::Test {
protected:
    SceneObjectsTest() {
        hub.materials = &materials;
        scene = std::make_unique<Scene>(hub, sceneServices);
        internals(*scene).tlas() =
            new TLASWrapper(scene->devices(), "Main TLAS", &materials, scene->movingInstances());
    }
    TLASWrapper& tlas() { return *scene->tlas(); }
    SceneObjectTree& tree() { return scene->objectTree(); }

    // A structure holding the unit square of z = 0 (from (dx, 0) to (dx + 1, 1)).
    BLASWrapper* square(const char* name, float dx = 0) {
        BLASWrapper* blas = tlas().addBLAS(name, nullptr);
        blas->addGeomDesc(unitSquare(name, dx), 0);
        return blas;
    }
    // An object with an instance of the structure (a new square when none) at the offset.
    int32_t mesh(const char* name, int32_t parent = -1, BLASWrapper* blas = nullptr, float x = 0) {
        if (!blas) blas = square(name);
        float world[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, 0, 0};
        const Transform t = fromWorld(world);
        const int32_t instance = tlas().addInstance(blas, &t, sceneMaterialWord(0), nullptr);
        return tree().addObject(world, name, parent, instance, 0);
    }
    int32_t group(const char* name, int32_t parent = -1) {
        return tree().addObject(nullptr, name, parent, -1, 0);
    }
    TLASInstance* instanceOf(int32_t object) {
        return tlas().findInstance(tree().objects[object].instanceId);
    }
    uint32_t pendingOf(int32_t object) {
        const uint32_t slot = tlas().pending.find(uint32_t(tree().objects[object].instanceId));
        return slot == tlas().pending.capacity() ? 0 : tlas().pending.valueAt(slot);
    }

    TestMaterials materials;
    SceneHub hub;
    SceneServices sceneServices;
    std::unique_ptr<Scene> scene;
};

}  // namespace nebx::testing
