/*
 * Names the three fields of the mapping for one visitor, which either writes them or reads them
 * back.
 */
#include "sources/VerrinLib/utility/float_to_color_mapping.h"

#include "sources/VerrinLib/io/serialization.h"

namespace Verrin {

void defineSerialization(SerializationVisitor visitor, FloatToColorMapping& mapping) {
    visitor.visit("colorGradient", mapping.colorGradient);
    visitor.visit("curve", mapping.curve);
    visitor.visit("scale", mapping.scale);
}

}  // namespace Verrin
