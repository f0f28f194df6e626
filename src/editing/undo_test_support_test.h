// What the undo tests share: the merge-or-push the application does with a new action and the
// merge windows' clock the tests set.
#pragma once

#include <cstdint>

#include "platform/os/tick_count.h"
#include "src/editing/action.h"
#include "src/editing/undo_stack.h"

namespace nebx::testing {

// Offers the action to the newest applied one, as the application does; false when absorbed
// (or discarded).
inline bool pushOrMerge(UndoStack& stack, Action* action) {
    return !stack.mergeIntoNewest(action) && stack.push(action);
}

inline uint32_t g_testTick = 0;
inline uint32_t testTick() { return g_testTick; }

}  // namespace nebx::testing
