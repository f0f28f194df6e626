// The optional value types: "hasValue" and, only when it holds one, "value".
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class String;
struct SerializationVisitor;

// Reading an absent value empties the optional. An inspecting reader visits the value branch
// in any case, bracketed as optional.
VERRIN_API void defineSerialization(SerializationVisitor visitor, Optional<int32_t>& value);
VERRIN_API void defineSerialization(SerializationVisitor visitor, Optional<float>& value);
VERRIN_API void defineSerialization(SerializationVisitor visitor, Optional<String>& value);

}  // namespace Verrin
