// A scene on the test devices with the plug-in library's types and the test materials, loading
// through the import services of the test (Services).
#pragma once

#include <memory>

#include "src/gpu/test_devices_test.h"
#include "src/import/delete_scene_thread.h"
#include "src/import/scene_import_services.h"
#include "src/plugin_params/parsed_scene_fixture_test.h"
#include "src/scene/scene.h"
#include "src/scene/test_materials_test.h"

namespace nebx::testing {

template <class Services = SceneImportServices>
class DeviceSceneTest : public DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        hub.pluginManager = pluginTypes();
        hub.materials = &materials;
        for (Device* d : devices) hub.devices.add(d);
        scene = std::make_unique<Scene>(hub, services);
    }
    void TearDown() override {
        scene.reset();
        waitForSceneDeletions();
        DevicesTest::TearDown();
    }

    TestMaterials materials;
    SceneHub hub;
    Services services;
    std::unique_ptr<Scene> scene;
};

}  // namespace nebx::testing
