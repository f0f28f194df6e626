// The value types of the file layer that properties hold: MIME content types and paths.
#pragma once

#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {
struct SerializationVisitor;
}  // namespace Verrin

namespace Verrin::Io {

class ContentType;

// A record of one string, the type's text.
VERRIN_API void defineSerialization(SerializationVisitor visitor, ContentType& type);

}  // namespace Verrin::Io
