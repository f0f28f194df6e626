// Tests: the application side of a light editor, an undo stack and a links manager, with the
// sun's key calls left doing nothing.
#pragma once

#include "src/editing/action.h"
#include "src/editing/undo_stack.h"
#include "src/lights/light_property_descs.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/editors/light_editor.h"

namespace kestrix::testing {

class PlainLightEditorHost : public PropertyBindingHost, public LightEditorHost {
public:
    void pushOrMergeUndoAction(nebx::Action* action) override { stack.push(action); }
    PropertyUILinksManager& linksManager() override { return links; }
    nebx::UndoStack stack{50};
    PropertyUILinksManager links{*this};
};

// The light descriptions, registered once for the test program before its first light.
inline nebx::PropertyDescriptionsManager& lightRegistry() {
    static nebx::PropertyDescriptionsManager* manager = [] {
        auto* m = new nebx::PropertyDescriptionsManager;
        nebx::createLightPropertyDescs(*m);
        return m;
    }();
    return *manager;
}

}  // namespace kestrix::testing
