// The lights of the kernel tests: light objects of a scene over the test's devices and
// top-level structure, turned into GPU records, the light tree and the mesh-light buffers by
// the renderer's own light update, as a loaded scene gets them.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Data/record_builders_test.h"
#include "src/lights/gpu_light_update.h"
#include "src/lights/light_property_descs.h"
#include "src/lights/light_scene_fixture_test.h"
#include "src/properties/property.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_list.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_services.h"
#include "src/scene/scene_test_support.h"
#include "src/scene/test_materials_test.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx::testing {

class LightScene {
public:
    LightScene(const TsUtils::Table<Device*>& devices, TLASWrapper* tlas) {
        registry();
        hub.materials = &materials;
        for (Device* d : devices) hub.devices.add(d);
        scene = std::make_unique<Scene>(hub, services);
        internals(*scene).tlas() = tlas;
    }
    ~LightScene() {
        // The structure belongs to the test.
        internals(*scene).tlas() = nullptr;
        scene.reset();
    }

    // A new light of the type with its default properties, its frame the identity.
    LightEx& add(int32_t type) { return addLight(*scene, type); }
    static void set(LightEx& l, const char* name, const Variant& v) { setLightProperty(l, name, v); }
    // The light's frame: its three axes (columns) and its position.
    static void place(LightEx& l, V3 x, V3 y, V3 z, V3 position) {
        const V3 columns[4] = {x, y, z, position};
        for (int c = 0; c < 4; ++c) {
            l.transform[3 * c] = columns[c].x;
            l.transform[3 * c + 1] = columns[c].y;
            l.transform[3 * c + 2] = columns[c].z;
        }
    }
    bool needs(int32_t type) const {
        for (const LightEx* l : scene->lightObjects())
            if (!l->removed && l->kind() == type) return true;
        return false;
    }

    SceneHub hub;
    SceneServices services;
    TestMaterials materials;
    std::unique_ptr<Scene> scene;

private:
    // The light tests' registry, made the lights' group again: a hub of an earlier test that
    // came and went took the group with it, and lights made then had no properties.
    static PropertyDescriptionsManager& registry() { return lightRegistry(); }
};

}  // namespace nebx::testing
