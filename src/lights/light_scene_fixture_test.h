// Test set-up of the light tests: the process's registry of the light properties, a scene on
// the test devices with its top-level structure, over the test material manager and a
// photometric file manager, and lights made and set as the tests make them.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "src/gpu/test_devices_test.h"
#include "src/lights/light_property_descs.h"
#include "src/lights/photometric_file_manager.h"
#include "src/properties/property.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_list.h"
#include "src/properties/variant.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_services.h"
#include "src/scene/scene_test_support.h"
#include "src/scene/test_materials_test.h"
#include "src/scene/tlas_wrapper.h"
#include "src/textures/texture_manager.h"

namespace nebx::testing {

// One registry for the process, as the hub keeps it: lights find their group through it. A hub
// that came and went since the last call forgot its own registry as the lights' group, so every
// call makes this one the group again.
inline PropertyDescriptionsManager& lightRegistry() {
    static PropertyDescriptionsManager* manager = new PropertyDescriptionsManager;
    createLightPropertyDescs(*manager);
    return *manager;
}

// A new light of the type in the scene, with its default properties.
inline LightEx& addLight(Scene& scene, int32_t type) {
    LightEx& l = *scene.lightObjects()[scene.allocLight(true)];
    l.prop(kLightType)->setValue(Variant(type));
    return l;
}

// Sets the light's property of that name; a failure of the test where the light has none.
inline void setLightProperty(LightEx& l, const char* name, const Variant& v) {
    Property* p = l.properties().findProperty(name);
    ASSERT_NE(p, nullptr) << name;
    p->setValue(v);
}

class LightSceneTest : public DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        lightRegistry();
        hub.materials = &materials;
        hub.photometricFiles = &photometricFiles;
        for (Device* d : devices) hub.devices.add(d);
        scene = std::make_unique<Scene>(hub, services);
        internals(*scene).tlas() = new TLASWrapper(devices, "Main TLAS", nullptr, nullptr);
    }
    void TearDown() override {
        scene.reset();
        DevicesTest::TearDown();
    }
    TestMaterials materials;
    TsUtils::Table<Device*> noDevices{-1};
    TextureManager textures{noDevices, nullptr};
    PhotometricFileManager photometricFiles{nullptr, &textures};
    SceneHub hub;
    SceneServices services;
    std::unique_ptr<Scene> scene;
};

}  // namespace nebx::testing
