/*
 * Runs a list of owned actions as one, in reverse for undo; a failing member does not stop the
 * walk and a null one counts as success.
 */
#include "src/editing/action.h"

namespace nebx {

MultiAction::MultiAction(Action* const* actions, int32_t count, const char* name) : m_name(name) {
    if (actions && count > 0) m_actions.assign(actions, actions + count);
}

MultiAction::~MultiAction() {
    for (Action* a : m_actions) delete a;
}

int MultiAction::redo() {
    int result = 0;
    for (Action* a : m_actions) {
        const int r = a ? a->redo() : 0;
        // Members returning 0, 3, 5 give 3.
        if (result == 0) result = r;
    }
    return result;
}

int MultiAction::undo() {
    int result = 0;
    for (auto it = m_actions.rbegin(); it != m_actions.rend(); ++it) {
        const int r = *it ? (*it)->undo() : 0;
        if (result == 0) result = r;
    }
    return result;
}

}  // namespace nebx
