// The contrast S-curve shared by the contrast operator and the colour-correct map: values are
// encoded close to x^(1/2.2), bent around mid-grey by a logistic curve (or its inverse, which
// flattens), and decoded again. 0 and 1 stay fixed.
#pragma once

#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/math/value_types.h"

namespace Verrin {

class TINTWORK_API ContrastCurve {
public:
    // The constants for contrast c (single-precision exponentials); 1 leaves colours unchanged.
    void prepare(float c);
    // Steepens for c >= 1, flattens below; inverse: the other way round. Lanes at most 1e-6 or
    // at least 0.999999 pass through. No clamping.
    Float4 apply(const Float4& x, bool inverse) const;

    // The rational fits of the encoding (about x^(1/2.2)) and decoding (about v^2.2) on [0, 1].
    static Float4 encode(const Float4& x);
    static Float4 decode(const Float4& v);

    bool changed() const noexcept { return m_changed; }
    bool increase() const noexcept { return m_increase; }

private:
    float m_k = __builtin_nanf("");
    float m_a = __builtin_nanf("");
    float m_b = __builtin_nanf("");
    float m_lo = __builtin_nanf("");
    float m_hi = __builtin_nanf("");
    bool m_increase = true;
    bool m_changed = false;
};

}  // namespace Verrin
