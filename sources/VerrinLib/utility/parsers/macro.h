// A macro of the C++ preprocessor and the table of them, as its results carry them.
#pragma once

#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {

struct Macro {
    String name;
    // Set for a function-like macro, even one without parameters.
    Optional<Stack<String>> parameters;
    String body;
};

// Sorted by name; insertion keeps an existing definition.
using MacroTable = FlatMap<String, Macro>;

}  // namespace Verrin
