// A float-to-colour mapping as properties hold it (the shading library applies it): a colour
// gradient, a curve beside it and a scale.
#pragma once

#include "sources/VerrinLib/math/colour_science.h"
#include "sources/VerrinLib/utility/curves.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

struct FloatToColorMapping {
    ColorGradient colorGradient;
    Curve curve;
    float scale = 1.0f;
};

// A record of "colorGradient", "curve" and "scale".
VERRIN_API void defineSerialization(SerializationVisitor visitor, FloatToColorMapping& mapping);

}  // namespace Verrin
