// Feeds arbitrary bytes to the scene-changes file reader and runs the section readers against a small scene held in memory (a group, two lights, a mesh-less object; no
// devices), the option lists, a timeline, a scene-state manager and a material manager with
// one material, through a small stand-in for the application. What was read is then written
// again, so that the writer walks every structure the readers filled. An input that added
// objects or links gets a fresh scene for the next one.
// The scene's headers before Qt's, which define "slots" away.
#include "src/lights/light_property_descs.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_list.h"
#include "src/properties/renderer_options.h"
#include "src/materials/material_ex.h"
#include "src/materials/material_manager.h"
#include "src/scene/light_object.h"
#include "src/scene/scene_graph.h"
#include "src/scene/scene.h"
#include "src/scene/scene_lights.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/scene_services.h"
#include "src/scene_types/transform.h"
#include "src/scene_changes/config_file.h"
//
#include <QGuiApplication>
#include <QObject>
#include <QPixmap>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "sdkutils/log/log.h"
#include "src/animation/app_timeline.h"
#include "src/animation/application_animations.h"
#include "src/animation/camera_config.h"
#include "src/scene_changes/config_app_model.h"
#include "src/scene_states/scene_state_host.h"
#include "src/scene_states/scene_state_manager.h"

using namespace nebx;

namespace {

// Two saved cameras, "A" and "B"; items are children of the model and go with it.
struct App : nebx::testing::AppModel {
    App() {
        addCamera("A");
        addCamera("B");
    }
};

struct World {
    World() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
        createLightPropertyDescs(lightRegistry);
        build();
    }
    void build() {
        // Every rebuilt scene has the same id, under which the material manager keeps its one
        // material.
        hub.sceneCounter = 7;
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
        main = scene->assets().makeRecord("/s/Yard.tsscene", scene->sceneId(), false);
        scene->assets().insert(main->path.c_str(), main);
        scene->assets().setMainAsset(main);
        objects = tree.count();
        links = scene->graph().connectionCount();
    }
    // After an input that made objects or links.
    void rebuildWhenChanged() {
        if (scene->objectTree().count() == objects && scene->graph().connectionCount() == links) return;
        scene->lights().setEnvSun(nullptr);
        for (LightEx* l : {lamp.get(), sun.get()})
            scene->objectTree().objects[l->objectIndex].movable = nullptr;
        lamp.reset();
        sun.reset();
        main.reset();
        scene.reset();
        build();
    }
    void addMaterial() {
        int32_t index = kNoMaterial;
        materials.allocateMaterialSlot(index, scene->sceneId(), main->assetId);
        MaterialEx* m = materials.getMaterial(index);
        m->identity =
            MaterialIdentity{main->assetId, TsUtils::CharString("Brick"), TsUtils::CharString("brick_mtl")};
        materials.registerMaterialName(m);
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
    LoadedAssetRef main;
    int32_t objects = 0, links = 0;
    StringPool names;
    TsUtils::Table<Device*> noDevices;
    MaterialManager materials{noDevices, &names, nullptr, nullptr};
};

World& world() {
    // Never destroyed: the lights stay attached to the scene's records for the process's life.
    static World* w = [] {
        auto* made = new World;
        made->addMaterial();
        return made;
    }();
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
    load.setMaterials(&w.materials);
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
    std::vector<AppendedFileRecord> imports;
    load.loadImports(imports);
    for (AppendedFileRecord& r : imports) r.sceneIndex = w.main->assetId;
    TsUtils::Table<int32_t> made;
    load.loadNewObjects(made);
    load.loadSceneGraph();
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
    TableOfModifiedMaterialAssignment assignments;
    load.loadMaterials(w.main->assetId, imports, assignments);
    QuietSceneStateHost host;
    SceneStateManager manager(&host);
    manager.store.setScene(w.scene.get());
    load.loadSceneStates(w.post, w.renderer, manager);

    ConfigSaveImpl save(nullptr);
    save.setScene(w.scene.get());
    save.setMaterials(&w.materials);
    save.addCamera(viewport, view, roll, false, QPixmap());
    save.addOptions(w.renderer, w.post, additional);
    save.addCameras(cameras);
    save.addCameraGroups(app.groups);
    if (!root.view().empty()) save.addRootFile(root.c_str(), loop);
    save.addImports(imports);
    save.addNewObjects();
    save.addSceneGraph();
    save.addTransforms(moved, pivots);
    save.addVisibility(shown);
    save.addLights();
    std::set<int32_t> named;
    for (const MaterialAssignmentEntry& e : assignments.entries)
        for (int32_t m : {e.subtreeMaterial, e.directMaterial})
            if (m >= 0) named.insert(m);
    save.addMaterials(assignments, &named);
    save.addDeleted(deleted);
    save.addAnimation(timeline, 1280, 720, app);
    save.addSceneStates(manager);
    const TsUtils::CharString text = save.text();
    if (text.length() == 0) std::abort();
    w.rebuildWhenChanged();
    return 0;
}
