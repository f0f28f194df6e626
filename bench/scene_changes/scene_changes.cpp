// Figures of the scene-changes file: the milliseconds of one save and of one load (parse and
// every section read) of a file holding saved cameras with thumbnails, scene states, the
// object transforms of an objects sub-state and of "transforms", and changed lights, over a
// scene of as many objects. The median of
// the repeats is printed against the target of 500 ms each.
// The scene's headers before Qt's, which define "slots" away.
#include "src/lights/light_property_descs.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/renderer_options.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/scene_services.h"
#include "src/scene_changes/config_file.h"
#include "src/scene_types/transform.h"
//
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_process.h"
#include "bench/common/bench_stats.h"
#include "src/animation/camera_config.h"
#include "src/scene_states/scene_state_host.h"
#include "src/scene_states/scene_state_manager.h"

using namespace nebx;

namespace {

using kxbench::millisecondsSince;

using kxbench::median;

}  // namespace

// The scene, cameras and states are built once, and each repeat then saves and loads them through
// the same path. Bad arguments return 2 and a failed or incomplete round trip returns 1. A missed
// time target does not change the exit code, it can only be seen in the printed figures.
int main(int argc, char** argv) {
    int32_t cameras = 100, states = 20, transforms = 10000, lights = 1000, repeats = 5;
    // Looked up ahead of the real parsing, so the small sizes become defaults that explicit
    // options still override: --quick --lights 50 gives 50 lights and 5 cameras.
    if (kxbench::hasBenchSwitch(argc, argv, "--quick"))
        cameras = 5, states = 3, transforms = 100, lights = 10, repeats = 1;
    bool quick = false;
    if (!kxbench::readBenchArgs(argc, argv,
                                {{"--cameras", cameras},
                                 {"--states", states},
                                 {"--transforms", transforms},
                                 {"--lights", lights},
                                 {"--repeats", repeats},
                                 {"--quick", quick}}))
        return 2;
    kxbench::quietLog();
    // Must be set before the application object is made, which is when Qt picks its platform. With
    // offscreen no display is needed, yet QPixmap still has the QGuiApplication it requires.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A count of 1 hides the bench's own options from Qt. It has to be a variable that outlives
    // the application, which keeps a reference to it.
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);

    SceneHub hub;
    SceneServices services;
    Scene scene(hub, services);
    SceneObjectTree& tree = scene.objectTree();
    std::vector<int32_t> objects;
    // Groups of up to 100 objects: 10000 transforms make 100 groups, and 10 still get one. Only
    // the objects' indices are collected, not the groups', and these indices later key both sets
    // of transforms.
    for (int32_t g = 0; g < std::max(1, transforms / 100); ++g) {
        const int32_t group = tree.addObject(nullptr, ("Group " + std::to_string(g)).c_str(), -1, -1, 0);
        for (int32_t i = 0; i < 100 && int32_t(objects.size()) < transforms; ++i)
            objects.push_back(tree.addObject(nullptr, ("Object " + std::to_string(i)).c_str(), group, -1, 0));
    }

    // Lights of their own group, each with two changed properties. The light registry lives as
    // long as the process, as the application keeps it: the lights' group name outlives main.
    createLightPropertyDescs(*new PropertyDescriptionsManager);
    // The tree keeps bare pointers to the lights, so each is allocated on its own: when the vector
    // grows, the owning pointers move but the lights stay where they are.
    std::vector<std::unique_ptr<LightEx>> lightObjects;
    const int32_t lightGroup = tree.addObject(nullptr, "Lights", -1, -1, 0);
    for (int32_t l = 0; l < lights; ++l) {
        lightObjects.push_back(std::make_unique<LightEx>(&scene, true));
        LightEx& light = *lightObjects.back();
        // Light and tree entry refer to each other, the light by index and the entry by pointer.
        // The index must be set first, as the next statement uses it to find the entry.
        light.objectIndex =
            tree.addObject(nullptr, ("Light " + std::to_string(l)).c_str(), lightGroup, -1, 0);
        tree.objects[light.objectIndex].movable = &light;
        for (const auto& [slot, value] :
             {std::pair{kLightIntensity, float(l)}, std::pair{kLightRadius, 0.5f}}) {
            // The modified flag is added to the flags already there, so the others are kept.
            Property* p = light.prop(slot);
            p->setValue(Variant(value));
            p->setFlags(p->flags() | Property::PropModified);
        }
    }
    // Each object moves along y by its own index, while the scene state below moves it along x, so
    // the two sets of transforms hold different values.
    ObjectTransformTable moved;
    for (int32_t i : objects) {
        Transform t;
        t.offs = TsUtils::Vector{0, float(i), 0};
        moved.add(ObjectTransformEntry{{}, i, t});
    }

    // Shared by the renderer and post options and declared before them, so it is destroyed after
    // both.
    PropertyDescriptionsManager registry;
    RendererOptions renderer(registry);
    PostProcessOptions post(registry);
    // Parent of the saved cameras and the one that deletes them. The vector holds plain pointers
    // and frees nothing.
    QObject owner;
    std::vector<CameraConfig*> saved;
    QImage image(CameraConfig::kThumbnailWidth, CameraConfig::kThumbnailHeight, QImage::Format_RGB32);
    for (int32_t c = 0; c < cameras; ++c) {
        auto* camera = new CameraConfig(&owner);
        camera->setObjectName(QString("Camera %1").arg(c));
        camera->keyframes.resize(2);
        camera->keyframes[1].time = 1000;
        // Every pixel is rewritten for each camera, so one image can be used again. The red
        // channel shifts with the camera and keeps its low 8 bits: x = 200 with c = 100 gives 300,
        // stored as 44. Neighbouring cameras therefore get different thumbnails.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x + c, y * 2, (x * y) & 255));
        camera->setThumbnail(QPixmap::fromImage(image));
        saved.push_back(camera);
    }
    QuietSceneStateHost host;
    SceneStateManager manager(&host);
    manager.store.setScene(&scene);
    // Needs the scene set on the store just above. The state it captures is the extra one in the
    // check after loading, which expects states + 1.
    manager.captureOriginalScene();
    for (int32_t s = 0; s < states; ++s) {
        const QString name = QString("State %1").arg(s);
        manager.addSubStateName(name, SubStateCategory::Post);
        manager.store.postSubStates[name] = {{post.exposure, Variant(float(s))}};
        manager.addSubStateName(name, SubStateCategory::Objects);
        ObjectTransformMap& map = manager.store.transformSubStates[name];
        // Only the first state gets object transforms, the others keep the empty map that the
        // lookup above creates. Together with the separate transform table that makes two sets,
        // the "twice" in the printed line.
        if (s == 0)
            for (int32_t i : objects) {
                Transform t;
                t.offs = TsUtils::Vector{float(i), 0, 0};
                map[i] = t;
            }
        manager.addState(name, kOriginalSceneName, kOriginalSceneName, kOriginalSceneName, name, name, false);
    }

    // The process id in the name keeps two benches running at once from overwriting each other's
    // file.
    const std::string path =
        kxbench::tempFolder() + "/scene_changes." + std::to_string(::getpid()) + ".kestrix";
    std::vector<double> saves, loads;
    for (int32_t r = 0; r < repeats; ++r) {
        // The save time covers gathering all the sections as well as writing the file, with a new
        // writer in each repeat.
        auto start = std::chrono::steady_clock::now();
        ConfigSaveImpl writer(nullptr);
        writer.setScene(&scene);
        writer.addOptions(renderer, post, AdditionalOptions());
        writer.addCameras(saved);
        writer.addTransforms(moved, ObjectPivotTable());
        // A short count would mean a smaller file and a time that flatters the save, so the run
        // stops here.
        if (writer.addLights() != lights) {
            std::fprintf(stderr, "scene_changes: not every light was written\n");
            return 1;
        }
        writer.addSceneStates(manager);
        if (writer.save(path.c_str()).isError()) {
            std::fprintf(stderr, "scene_changes: the save failed\n");
            return 1;
        }
        saves.push_back(millisecondsSince(start));

        // The file has just been written, so the system may serve it from its cache. The figure is
        // then mostly parsing and reading the sections, not disk speed.
        start = std::chrono::steady_clock::now();
        ConfigLoadImpl reader(nullptr);
        reader.setScene(&scene);
        if (reader.load(path.c_str()).isError()) {
            std::fprintf(stderr, "scene_changes: the load failed\n");
            return 1;
        }
        reader.loadOptions(renderer, post);
        std::vector<CameraConfig*> read;
        // Handed over as owner of the loaded cameras. It lives for one repeat, so they do not pile
        // up, and it goes away only after the load time has been taken.
        QObject readOwner;
        reader.loadCameras(read, CameraSettings(), &readOwner);
        ObjectTransformTable readMoved;
        ObjectPivotTable readPivots;
        reader.loadTransforms(readMoved, readPivots);
        const int32_t lightsRead = reader.loadLights();
        // A new manager for each repeat, so the number of states checked below comes from this
        // load and not from the manager that was saved.
        SceneStateManager readStates(&host);
        readStates.store.setScene(&scene);
        reader.loadSceneStates(post, renderer, readStates);
        loads.push_back(millisecondsSince(start));
        // Checked after the clock has stopped. With the default sizes it expects 100 cameras, 21
        // states, 10000 transforms and 1000 lights. Only counts are compared, not values.
        if (int32_t(read.size()) != cameras || int32_t(readStates.states.size()) != states + 1 ||
            readMoved.count() != int32_t(objects.size()) || lightsRead != lights) {
            std::fprintf(stderr, "scene_changes: the file did not read back whole\n");
            return 1;
        }
    }
    std::remove(path.c_str());
    // The lights are destroyed before the scene, being declared after it, so the tree's pointers
    // to them are cleared first.
    for (auto& light : lightObjects) tree.objects[light->objectIndex].movable = nullptr;
    std::printf(
        "scene_changes: %d cameras with thumbnails, %d scene states, %d transforms (twice), %d lights\n",
        cameras, states, transforms, lights);
    std::printf("  save %.1f ms, load %.1f ms (median of %d; target under 500 ms each)\n", median(saves),
                median(loads), repeats);
    return 0;
}
