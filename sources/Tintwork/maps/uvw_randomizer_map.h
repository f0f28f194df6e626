// The UVW randomiser's records that its parameters hold.
#pragma once

#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/io/serialization.h"

namespace Verrin {

class UvwRandomizerMap {
public:
    // A value drawn between from and to, continuously for step 0, else on the grid from + k step.
    struct RandomizedParam {
        float from = 0, to = 0, step = 0;
    };
};

// "from", "to", "step".
TINTWORK_API void defineSerialization(SerializationVisitor visitor, UvwRandomizerMap::RandomizedParam& value);

}  // namespace Verrin
