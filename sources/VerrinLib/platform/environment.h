// The process environment.
#pragma once

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

// The variable's value; empty when it is unset, set to the empty text or longer than 32767
// units (the longest value the environment's wide form holds).
VERRIN_API Optional<String> getEnvironmentVariable(const String& name);

}  // namespace Verrin
