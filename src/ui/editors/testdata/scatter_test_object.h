// Tests: a scatter object's stand-in made from the key table (tests/data/scatter/
// scatter_property_keys.txt), with the scatter objects' change handlers, until the scatter objects
// themselves exist; and a host for the scatter editor and the object lists over one undo stack.
#pragma once

#include "src/scene/scene.h"
#include "src/scene/scene_services.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/editing/action.h"
#include "src/editing/undo_stack.h"
#include "src/properties/property_owner.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/binding/testdata/history_host.h"
#include "src/ui/editors/scatter_editor.h"
#include "src/ui/editors/testdata/scatter_keys.h"

namespace nebx {
class Property;
class PropertyDescriptionsManager;
}  // namespace nebx

namespace kestrix::testing {

// The table of this source tree.
const std::string& scatterKeyTablePath();
const std::vector<ScatterKey>& scatterKeys();

// The registry of the stand-in's descriptions: group "MorvekScatter" with every key of the table,
// "MorvekScatterPartial" without the keys of partialScatterOmissions (among them every spline key).
nebx::PropertyDescriptionsManager& scatterRegistry();
const std::vector<std::string>& partialScatterOmissions();

// The scatter objects' rules for which keys are enabled, applied to every key of the list.
void applyScatterRules(nebx::PropertyList& list);

class ScatterTestObject : public nebx::PropertyOwner {
public:
    explicit ScatterTestObject(int32_t objectIndex, bool partial = false);
    nebx::Property* prop(const char* key) const { return properties().findProperty(key); }
    int32_t uid;
};

// A scene without devices whose object tree holds the scatter object (index 0, "Scatter"), the
// objects "Box 1" to "Box <count>" (indices 1 on) and, last, one without a name.
struct SceneWithObjects {
    explicit SceneWithObjects(int count);
    nebx::Scene& operator*() { return *scene; }
    nebx::Scene* operator->() { return scene.get(); }
    nebx::SceneHub hub;
    nebx::SceneServices services;
    std::unique_ptr<nebx::Scene> scene;
    int32_t unnamed = -1;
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
