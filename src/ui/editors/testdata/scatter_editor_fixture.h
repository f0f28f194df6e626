// Tests: a scene without devices holding a real scatter object made through the scene, over the
// real "Scatter" descriptions, with plain objects to link into its slots; an owner of those
// descriptions without a few keys; and a host for the scatter editor and the object lists over
// one undo stack.
#pragma once

#include "src/scene/scene.h"
#include "src/scene/scene_services.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/editing/action.h"
#include "src/editing/undo_stack.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_owner.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/binding/testdata/history_host.h"
#include "src/ui/editors/scatter_editor.h"
#include "src/ui/editors/testdata/scatter_keys.h"

namespace nebx {
class MorvekScatterEx;
class Property;
}  // namespace nebx

namespace kestrix::testing {

// The key table of this source tree (tests/data/scatter/scatter_property_keys.txt).
const std::string& scatterKeyTablePath();
const std::vector<ScatterKey>& scatterKeys();

// The "Scatter" descriptions in a registry of their own while the base library runs, as the hub
// has them built; the group is forgotten again when they go.
class ScatterDescriptions {
public:
    ScatterDescriptions();
    ~ScatterDescriptions();
    ScatterDescriptions(const ScatterDescriptions&) = delete;
    ScatterDescriptions& operator=(const ScatterDescriptions&) = delete;

    nebx::PropertyDescriptionsManager& manager() { return m_manager; }

private:
    struct LibraryRunning {
        LibraryRunning();
        ~LibraryRunning();
    } m_library;
    nebx::PropertyDescriptionsManager m_manager;
};

// A scene without devices whose object tree holds a scatter object made by Scene::createObject
// (index 0, "Scatter"), the objects "Box 1" to "Box <count>" (indices 1 on) and, last, one without
// a name. The scene, with its objects, goes before the descriptions.
struct SceneWithObjects {
    explicit SceneWithObjects(int count);
    ~SceneWithObjects();
    nebx::Scene& operator*() { return *scene; }
    nebx::Scene* operator->() { return scene.get(); }
    // The scatter object while the scene holds it, else null.
    nebx::MorvekScatterEx* scatter() const;
    bool scatterMarkedForRegeneration() const;

    ScatterDescriptions descriptions;
    nebx::SceneHub hub;
    nebx::SceneServices services;
    std::unique_ptr<nebx::Scene> scene;
    int32_t scatterId = -1;
    int32_t unnamed = -1;
};

// The keys PartialScatterOwner lacks, among them every spline key.
const std::vector<std::string>& partialScatterOmissions();

// An owner of the "Scatter" properties but those of partialScatterOmissions(): its group
// ("ScatterPartial", in the same registry) is registered once from the real descriptions, with
// their ranges, units, items and change handlers; its properties start as a scatter object's do.
class PartialScatterOwner : public nebx::PropertyOwner {
public:
    explicit PartialScatterOwner(nebx::PropertyDescriptionsManager& manager);
    nebx::Property* prop(const char* key) const { return properties().findProperty(key); }
};

// The application side of the editors: one scene history, the links manager and the pick target.
class ScatterEditorTestHost : public HistoryHost, public ScatterEditorHost {
public:
    void pushUndoAction(nebx::Action* action) override {
        ++pushes;
        stack.push(action);
    }
    void setPickTarget(TamiroObjectListWidget* target) override {
        ++pickTargetCalls;
        exchangePickTarget(pickTarget, target);
    }
    PropertyUILinksManager& linksManager() override { return links; }

    int pushes = 0;
    int pickTargetCalls = 0;
    TamiroObjectListWidget* pickTarget = nullptr;
    PropertyUILinksManager links{*this};
};

}  // namespace kestrix::testing
