// An intensity typed into the light editor reaches the light's GPU record at the next build of
// the scene's light records.
#include <gtest/gtest.h>

#include <memory>

#include "sdkutils/base/thread_manager.h"
#include "src/editing/action.h"
#include "src/editing/undo_stack.h"
#include "src/gpu/test_devices_test.h"
#include "src/lights/gpu_light_records.h"
#include "src/lights/light_property_descs.h"
#include "src/lights/photometric_file_manager.h"
#include "src/properties/property.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_services.h"
#include "src/scene/scene_test_support.h"
#include "src/scene/test_materials_test.h"
#include "src/scene/tlas_wrapper.h"
#include "src/textures/texture_manager.h"
// Qt's keyword macros last: the scene's containers name members "slots".
#include <QCoreApplication>
#include <QTest>

#include "src/ui/binding/property_links_manager.h"
#include "src/ui/editors/light_editor.h"
#include "src/ui/editors/testdata/plain_light_editor_host.h"

namespace kestrix {
namespace {

using testing::PlainLightEditorHost;

// Sets up a scene on the test devices with the few managers its hub needs, so that a light can be
// edited through the real editor and then turned into a GPU record.
class LightEditorGpuTest : public nebx::testing::DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        testing::lightRegistry();
        hub.materials = &materials;
        hub.photometricFiles = &files;
        // The hub gets its managers and devices before the scene is constructed from it.
        for (nebx::Device* d : devices) hub.devices.add(d);
        scene = std::make_unique<nebx::Scene>(hub, services);
        nebx::internals(*scene).tlas() = new nebx::TLASWrapper(devices, "Main TLAS", nullptr, nullptr);
    }
    void TearDown() override {
        // The scene goes first, while the worker threads and devices it was built on still exist.
        scene.reset();
        threads->terminate(0);
        DevicesTest::TearDown();
    }

    nebx::testing::TestMaterials materials;
    TsUtils::Table<nebx::Device*> noDevices{-1};
    // Members are built in this order and destroyed in reverse: the photometric manager holds
    // pointers to the threads and the textures, so it must come after both.
    std::unique_ptr<TsUtils::WinThreadManager> threads{TsUtils::newThreadManager()};
    nebx::TextureManager textures{noDevices, nullptr};
    nebx::PhotometricFileManager files{threads.get(), &textures};
    nebx::SceneHub hub;
    nebx::SceneServices services;
    std::unique_ptr<nebx::Scene> scene;
};

TEST_F(LightEditorGpuTest, ATypedIntensityReachesTheLightsRecord) {
    nebx::LightEx& light = *scene->lightObjects()[scene->allocLight(true)];
    light.prop(nebx::kLightType)->setValue(nebx::Variant(int32_t(0)));
    light.objectIndex = 100 + light.slot;
    // With white, each radiance channel should equal the intensity alone: 4 times 1 is 4.
    light.prop(nebx::kLightColor)->setValue(nebx::Variant::color(1, 1, 1));

    PlainLightEditorHost host;
    {
        // The editor lives only in this block, so the record is later built from what reached the
        // light, not from a value still held in a control.
        TamiroLightWidget editor(nullptr, host, &light, "Omni", kLightUIBasic, nullptr, nullptr, false, true);
        editor.show();
        // Runs the deferred link update now, so that it cannot overwrite the typed text later.
        QCoreApplication::sendPostedEvents(&host.links, PropertyUILinksManager::kUpdateEvent);
        // Selecting everything makes the typed 4 replace the shown number instead of joining its
        // digits; Return then commits it.
        editor.intensitySpinner->spinBox->selectAll();
        QTest::keyClicks(editor.intensitySpinner->spinBox, QStringLiteral("4"));
        QTest::keyClick(editor.intensitySpinner->spinBox, Qt::Key_Return);
    }

    nebx::GpuLightTables tables;
    nebx::GpuLightContext context;
    ASSERT_EQ(nebx::buildGpuLightRecord(*scene, light, tables, context, false), light.objectIndex);
    ASSERT_EQ(tables.records.count(), 1);
    EXPECT_NEAR(tables.records[0].radiance[0], 4.0f, 1e-5f);
    EXPECT_NEAR(tables.records[0].radiance[2], 4.0f, 1e-5f);
}

}  // namespace
}  // namespace kestrix
