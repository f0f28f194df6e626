// Feeds arbitrary bytes to the scene-changes file reader and runs the section readers against a small scene held in memory (a group, two lights, a mesh-less object; no
// devices), the option lists, a timeline and a scene-state manager, through a small stand-in
// for the application. What was read is then written again, so that the writer walks every
// structure the readers filled.
// The scene's headers before Qt's, which define "slots" away.
#include "src/lights/light_property_descs.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_list.h"
#include "src/properties/renderer_options.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_lights.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/scene_services.h"
#include "src/scene/transform.h"
#include "src/scene_states/config_file.h"
//
#include <QGuiApplication>
#include <QObject>
#include <QPixmap>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sdkutils/log/log.h"
#include "src/animation/app_timeline.h"
#include "src/animation/application_animations.h"
#include "src/animation/camera_config.h"
#include "src/scene_states/scene_state_host.h"
#include "src/scene_states/scene_state_manager.h"

using namespace nebx;

namespace {

// Two saved cameras, "A" and "B"; items are children of the model and go with it.
class App : public SceneChangesApp {
public:
    App() {
        for (const char* name : {"A", "B"}) {
            auto* camera = new CameraConfig(&owner);
            camera->setObjectName(QString::fromLatin1(name));
            camera->keyframes.resize(2);
            camera->keyframes[1].time = 1000;
            cameras.push_back(camera);
        }
    }
    CameraConfig* findCameraConfig(const QString& name) override {
        for (CameraConfig* c : cameras)
            if (c->objectName() == name) return c;
        return nullptr;
    }
    CameraAnimation* createCameraAnimation(CameraConfig* camera) override {
        return nebx::createCameraAnimation(&owner, camera, 10.0);
    }
    CameraTransitionAnimation* createCameraTransition(CameraAnimation* from) override {
        return nebx::createCameraTransition(&owner, from, nullptr, 1.0);
    }
    NullAnimation* createNullAnimation() override { return nebx::createNullAnimation(&owner, 1.0); }
    bool isTrackEnabled(int32_t track) const override { return track >= 0 && track < 3 && enabled[track]; }
    void setTrackEnabled(int32_t track, bool on) override {
        if (track >= 0 && track < 3) enabled[track] = on;
    }
    void onTimelineResolutionChange(int32_t, int32_t, bool) override {}
    void restoreCameraGroups(const std::vector<CameraGroupRecord>& records) override { groups = records; }

    QObject owner;
    std::vector<CameraConfig*> cameras;
    bool enabled[3] = {true, true, true};
    std::vector<CameraGroupRecord> groups;
};

struct World {
    World() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
        createLightPropertyDescs(lightRegistry);
        scene = std::make_unique<Scene>(hub, services);
        SceneObjectTree& tree = scene->objectTree();
        tree.addObject(nullptr, "Lights", -1, -1, 0);
        lamp = std::make_unique<LightEx>(scene.get(), true);
        sun = std::make_unique<LightEx>(scene.get(), true);
        sun->skySun = 1;
        for (LightEx* l : {lamp.get(), sun.get()}) {
            const int32_t index = tree.addObject(nullptr, l == sun.get() ? "Sun" : "Lamp", 0, -1, 0);
            tree.objects[index].movable = l;
            l->objectIndex = index;
        }
        scene->lights().setEnvSun(sun.get());
        tree.addObject(nullptr, "Box", -1, -1, 0);
    }

    char name[16] = "kestrix_fuzzer";
    char* argv[2] = {name, nullptr};
    int argc = 1;
    std::unique_ptr<QGuiApplication> app;
    PropertyDescriptionsManager lightRegistry;
    PropertyDescriptionsManager registry;
    RendererOptions renderer{registry};
    PostProcessOptions post{registry};
    SceneHub hub;
    SceneServices services;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<LightEx> lamp, sun;
};

World& world() {
    // Never destroyed: the lights stay attached to the scene's records for the process's life.
    static World* w = new World;
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = world();
    w.renderer.list->resetToDefaults();
    w.post.list->resetToDefaults();
    w.lamp->properties().resetToDefaults();
    w.sun->properties().resetToDefaults();
    ConfigLoadImpl load(nullptr);
    load.setScene(w.scene.get());
    if (load.loadFromMemory(reinterpret_cast<const char*>(data), size, "fuzz.kestrix").isError()) return 0;
    load.isNewerVersion();
    TsUtils::CharString root;
    bool loop = false;
    load.loadRootFile(root, loop);
    CameraSettings viewport;
    viewport.params.metersScale = 0.01f;
    Transform view;
    float roll = 0;
    load.loadCamera(viewport, view, roll);
    load.loadOptions(w.renderer, w.post);
    AdditionalOptions additional;
    load.loadAdditionalOptions(additional);
    load.mapSavedId(1, 1);
    App app;
    std::vector<CameraConfig*> cameras;
    load.loadCameras(cameras, viewport, &app.owner);
    load.loadCameraGroups(app);
    AppTimeline timeline;
    load.loadAnimation(timeline, app);
    ObjectTransformTable moved;
    ObjectPivotTable pivots;
    ObjectVisibilityTable shown;
    DeletedObjectTable deleted;
    load.loadTransforms(moved, pivots);
    load.loadVisibility(shown);
    load.loadDeleted(deleted);
    load.loadLights();
    QuietSceneStateHost host;
    SceneStateManager manager(&host);
    manager.store.setScene(w.scene.get());
    load.loadSceneStates(w.post, w.renderer, manager);

    ConfigSaveImpl save(nullptr);
    save.setScene(w.scene.get());
    save.addCamera(viewport, view, roll, false, QPixmap());
    save.addOptions(w.renderer, w.post, additional);
    save.addCameras(cameras);
    save.addCameraGroups(app.groups);
    if (!root.view().empty()) save.addRootFile(root.c_str(), loop);
    save.addTransforms(moved, pivots);
    save.addVisibility(shown);
    save.addLights();
    save.addDeleted(deleted);
    save.addAnimation(timeline, 1280, 720, app);
    save.addSceneStates(manager);
    const TsUtils::CharString text = save.text();
    if (text.length() == 0) std::abort();
    return 0;
}
