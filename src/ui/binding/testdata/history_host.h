// The application side of the binding in tests: a real scene history, which absorbs an edit
// into its newest applied action or takes it, as the application's does.
#pragma once

#include "src/editing/action.h"
#include "src/editing/undo_stack.h"
#include "src/ui/binding/property_links_manager.h"

namespace kestrix::testing {

class HistoryHost : public PropertyBindingHost {
public:
    void pushOrMergeUndoAction(nebx::Action* action) override {
        if (!stack.mergeIntoNewest(action)) stack.push(action);
    }

    nebx::UndoStack stack{50};
};

}  // namespace kestrix::testing
