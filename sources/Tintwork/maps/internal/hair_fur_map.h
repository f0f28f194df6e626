// The hair and fur strand maps' records that their parameters hold.
#pragma once

#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/math/value_types.h"

namespace Verrin {

class HairFurStrandColorMap {
public:
    // The colours at a strand's root and at its tip.
    struct StrandColor {
        Rgb root, tip;
    };
};

// "root", then "tip".
TINTWORK_API void defineSerialization(SerializationVisitor visitor,
                                      HairFurStrandColorMap::StrandColor& value);

}  // namespace Verrin
