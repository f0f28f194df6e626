// Test set-up of a scene hub over the test devices and the stand-in materials, for tests that
// make their scene on it; the scene goes before the devices.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "src/gpu/test_devices_test.h"
#include "src/scene/scene.h"
#include "src/scene/test_materials_test.h"

namespace nebx::testing {

class SceneHubTest : public DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        hub.materials = &materials;
        for (Device* d : devices) hub.devices.add(d);
    }
    void TearDown() override {
        scene.reset();
        DevicesTest::TearDown();
    }

public:  // the cases of table-driven tests reach them
    TestMaterials materials;
    SceneHub hub;
    std::unique_ptr<Scene> scene;
};

}  // namespace nebx::testing
