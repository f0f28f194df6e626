// Tests: the application side of a light editor, an undo stack and a links manager, with the
// sun's key calls left doing nothing.
#pragma once

#include "src/editing/action.h"
#include "src/editing/undo_stack.h"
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

}  // namespace kestrix::testing
