// User-drawn colour curves (a master curve and one per channel, each with its switch) with an
// inverse for taking colours back: a 100-entry table of the curves on greys, inverted once by
// bisection to within 0.01.
#pragma once

#include <cstdint>

#include "sources/Tintwork/colorMappingOperators/inverse_luts.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/utility/curves.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

class TINTWORK_API Curves {
public:
    // Parallel: the inverse table is built on the scheduler (the caller waits).
    enum class InitializeFlag : int32_t { SingleThreaded = 0, Parallel = 1 };

    // Enabled: stores the curve and rebuilds the inverse. Disabled: stores the curve and the
    // value only; the inverse stays, unused. value is the caller's gamma, kept for it.
    void initialize(bool enabled, ColorCurve curve, float value, InitializeFlag flag);
    // The channel curves, then the master curve, clamped at 0; unchanged while disabled.
    Rgb map(const Rgb& color) const;
    // Through the inverse table, continuing linearly above 1; unchanged while disabled.
    Rgb unmap(const Rgb& color) const;
    // Back to the default curves; nothing else changes.
    void reset();

    const ColorCurve& curve() const noexcept { return m_curve; }
    bool enabled() const noexcept { return m_enabled; }

private:
    ColorCurve m_curve;
    Optional<InverseLut1D> m_inverse;
    bool m_enabled = false;
    float m_value = __builtin_nanf("");
};
TINTWORK_API EnumItems getEnumItems(Curves::InitializeFlag);

}  // namespace Verrin
