/*
 * Applies user-drawn colour curves and takes them back through a table. initialize has to run
 * first: it stores the curve and, when enabled, samples it into a forward table from which the
 * inverse is built.
 */
#include "sources/Tintwork/colorMappingOperators/color_curves.h"

#include "sources/Tintwork/colorMappingOperators/tone_curve.h"

namespace Verrin {

namespace {
const GenericEnumItem s_initializeFlagItems[] = {{0, StringView(u"single_threaded")},
                                                 {1, StringView(u"parallel")}};
}  // namespace

EnumItems getEnumItems(Curves::InitializeFlag) { return EnumItems(s_initializeFlagItems); }

void Curves::initialize(bool enabled, ColorCurve curve, float value, InitializeFlag flag) {
    m_enabled = enabled;
    m_curve = std::move(curve);
    m_value = value;
    if (!enabled) return;
    // The sampling goes through m_curve, so the new curve must already have been moved in above.
    const Lut1D forward = sampleCurveTable([&](const Rgb& c) { return m_curve(c); });
    m_inverse.reset();
    m_inverse.emplace(forward, flag == InitializeFlag::Parallel);
}

Rgb Curves::map(const Rgb& color) const { return m_enabled ? m_curve(color) : color; }

Rgb Curves::unmap(const Rgb& color) const {
    return m_enabled && m_inverse ? m_inverse->lookup(color) : color;
}

void Curves::reset() { m_curve = ColorCurve(); }

}  // namespace Verrin
