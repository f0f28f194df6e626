// Test set-up of the scene states: a scene of unit squares without devices, the renderer's
// option tables, lights of the process's light registry, and a host that records what the
// store and the manager ask of the application and keeps the objects' visible bits as the
// application does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sdkutils/log/log.h"
#include "src/lights/light_scene_fixture_test.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/renderer_options.h"
#include "src/scene/light_object.h"
#include "src/scene/scene_objects_fixture_test.h"
#include "src/scene_states/scene_state_host.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/scene_states/sub_state_store.h"

namespace nebx::testing {

class RecordingHost : public SceneStateHost {
public:
    static std::string idsText(const TsUtils::Table<int32_t>* ids) {
        if (!ids) return "selection";
        std::string s;
        for (int32_t i : *ids) s += (s.empty() ? "" : ",") + std::to_string(i);
        return s;
    }
    void markObjectsMoved(const TsUtils::Table<int32_t>* ids) override {
        log.push_back("moved " + idsText(ids));
    }
    void markPivotsMoved(const TsUtils::Table<int32_t>* ids) override {
        log.push_back("pivots " + idsText(ids));
    }
    void onObjectsVisibilityChanged(const TsUtils::Table<int32_t>* ids, bool visible) override {
        log.push_back(std::string(visible ? "show " : "hide ") + idsText(ids));
        if (!ids || !scene) return;
        std::vector<uint8_t> marks;
        TsUtils::Table<int32_t> all;
        for (int32_t id : *ids) scene->objectTree().collectSubtree(id, marks, all, false);
        for (int32_t i : all) {
            const bool old = hidden.count(i) == 0;
            if (store) store->recordVisibilityChange(i, old, visible);
            if (visible)
                hidden.erase(i);
            else
                hidden.insert(i);
        }
    }
    void collectModifiedMaterialAssignments(TableOfModifiedMaterialAssignment& table) override {
        log.push_back("collect");
        table.copyFrom(assignments);
    }
    void restoreMaterialAssignments(const TableOfModifiedMaterialAssignment& table) override {
        log.push_back("restore " + std::to_string(table.count()));
    }
    void refreshSceneStateViews() override { log.push_back("views"); }
    void updateManipulator() override { log.push_back("manipulator"); }
    void updateTransformPanel() override { log.push_back("panel"); }
    void updateGizmoTransform() override { log.push_back("gizmo"); }
    int32_t currentTool() const override { return tool; }
    void markSceneStateChanged() override { log.push_back("usage"); }
    void sceneStatesMoved(int32_t index, int32_t delta) override { moves.push_back({index, delta}); }

    int count(const std::string& entry) const {
        int n = 0;
        for (const std::string& e : log) n += e == entry;
        return n;
    }

    std::vector<std::string> log;
    std::vector<std::pair<int32_t, int32_t>> moves;
    Scene* scene = nullptr;
    SubStateStore* store = nullptr;
    std::set<int32_t> hidden;
    TableOfModifiedMaterialAssignment assignments;
    int32_t tool = 1;
};

// Writes down the names of the properties set, in order, over every watched owner.
class SetLog : public PropertyObserver {
public:
    void onPropertyChanged(Property& property) override {
        names.push_back(property.description().name.c_str());
    }
    std::vector<std::string> names;
};

// Counts what the scene would send to a live-link client.
class CountingSender : public ObjectMoveSender {
public:
    bool serverRunning() override { return true; }
    bool sendObjectMoved(const char*, const float*) override {
        ++sends;
        return true;
    }
    int sends = 0;
};

class SceneStatesTest : public SceneObjectsTest {
protected:
    SceneStatesTest() {
        lightRegistry();
        host.scene = scene.get();
        scene->edits().setObjectMoveSender(&sender);
    }
    // The scene goes first: its teardown reads the lights attached to its tree.
    ~SceneStatesTest() override { scene.reset(); }

    // A light of the scene (not the sun unless told).
    LightEx& light(bool sun = false) {
        lights.push_back(std::make_unique<LightEx>(scene.get(), true));
        LightEx& l = *lights.back();
        if (sun) l.skySun = 1;
        return l;
    }
    // The user's change: the value is set, then recorded with the value before.
    static void change(SubStateStore& store, Property& p, const Variant& v) {
        const Variant old = p.value();
        p.setValue(v);
        store.recordPropertyChange(p, old);
    }
    Transform world(int32_t object) { return tree().worldTransform(object); }
    static Transform translation(float x, float y, float z) {
        Transform t;
        t.offs = TsUtils::Vector{x, y, z};
        return t;
    }
    // The light as an object of the tree (at its root).
    int32_t attach(LightEx& l, const char* name) {
        const int32_t index = tree().addObject(nullptr, name, 0, -1, 0);
        tree().objects[index].movable = &l;
        l.objectIndex = index;
        return index;
    }
    // The edit a move action makes through the scene: the tree moves by delta, instances follow.
    void moveBy(const TsUtils::Table<int32_t>& list, const Transform& delta) {
        tree().applyDeltaTransform(&list, delta, 0, [this](int32_t i, const Transform& w) {
            float f[12];
            toWorld(w, f);
            scene->edits().onObjectTransformChanged(i, f);
        });
    }

    PropertyDescriptionsManager registry;
    RendererOptions renderer{registry};
    PostProcessOptions post{registry};
    std::vector<std::unique_ptr<LightEx>> lights;
    RecordingHost host;
    CountingSender sender;
};

// The fixture with a scene-state manager over its scene, whose store the host records into.
class ManagedSceneStatesTest : public SceneStatesTest {
protected:
    ManagedSceneStatesTest() {
        manager.store.setScene(scene.get());
        host.store = &manager.store;
    }
    SubStateStore& store() { return manager.store; }
    // The user's change of a property, recorded.
    void edit(Property& p, const Variant& v) { change(manager.store, p, v); }

    SceneStateManager manager{&host};
};

// Collects the warnings (and, when asked, the errors) logged while it lives.
struct LogCapture {
    explicit LogCapture(bool withErrors = false)
        : withErrors(withErrors), previous(kestrix::setLogHandler({&LogCapture::take, this})) {}
    ~LogCapture() { kestrix::setLogHandler(previous); }
    static void take(int level, const char* text, void* self) {
        auto* capture = static_cast<LogCapture*>(self);
        if (level == kestrix::kLogWarning || (capture->withErrors && level == kestrix::kLogError))
            capture->lines.push_back(text);
    }
    int count(const char* part) const {
        int n = 0;
        for (const std::string& w : lines) n += w.find(part) != std::string::npos;
        return n;
    }
    std::string all() const {
        std::string s;
        for (const std::string& w : lines) s += w + "\n";
        return s;
    }
    bool withErrors;
    kestrix::LogHandler previous;
    std::vector<std::string> lines;
};

inline Variant floatValue(float v) { return Variant(v); }

}  // namespace nebx::testing
