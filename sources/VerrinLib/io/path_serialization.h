// How paths are described to the serialization protocol. A path is one unnamed string of its
// generic form until path decorations (savers, loaders, resolvers) take it over; an optional
// path is "hasValue" and, when it holds one, "value".
#pragma once

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/io/serialization.h"

namespace Verrin::Io {

VERRIN_API void defineSerialization(SerializationVisitor v, Path& path);
VERRIN_API void defineSerialization(SerializationVisitor v, Optional<Path>& path);

}  // namespace Verrin::Io
