// The four-band tone adjustment: highlights, lights, darks and shadows, each between -1 and 1,
// shape three Bézier curves over [0, 1] that every channel passes in turn. The inverse is a
// sampled 100-entry table inverted numerically.
#pragma once

#include "sources/Tintwork/colorMappingOperators/inverse_luts.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/utility/curves.h"

namespace Verrin {

// The grey steps at which the tone and colour curves sample their forward tables: 1/99 in
// single precision (0x3C257EB5), so that entry 99 is exactly 1.
constexpr float kCurveTableStep = 0.01010101f;
constexpr int32_t kCurveTableSize = 100;

class TINTWORK_API ToneCurve {
public:
    struct ParamsUser {
        bool enabled = false;
        float highlights = 0.0f;
        float lights = 0.0f;
        float darks = 0.0f;
        float shadows = 0.0f;
    };

    // Disabled: clears the flag only; the earlier curves stay unused until the next enabled call.
    void initialize(ParamsUser params);
    Rgb map(const Rgb& color) const;
    Rgb unmap(const Rgb& color) const;

private:
    float mapValue(float v) const;

    Curve m_highlights;
    Curve m_lightsAndDarks;
    Curve m_shadows;
    Optional<InverseLut1D> m_inverse;
    bool m_enabled = false;
};

// A 100-entry forward table over [0, 1] whose entry i is f of the grey i * kCurveTableStep.
template <class F>
Lut1D sampleCurveTable(const F& f) {
    Lut1D table(kCurveTableSize);
    for (int32_t i = 0; i < kCurveTableSize; ++i) {
        const float v = float(i) * kCurveTableStep;
        table.entries[i] = f(Rgb{v, v, v, 0});
    }
    return table;
}

}  // namespace Verrin
