#include "sources/Tintwork/ColorMapping/vignette_and_identity_operators.h"

#include <algorithm>
#include <cmath>

#include "sources/Tintwork/colorMappingOperators/operator_parameters.h"

namespace Verrin {

// ---- VignetteOperator

VignetteOperator::VignetteOperator()
    : UnaryColorMappingOperator(ColorMappingSpace::Linear, ColorMappingSpace::Linear,
                                ColorMappingCategory::Basic) {}

void VignetteOperator::prepareForApplicationImpl(const ColorMappingContext& context) {
    const bool on = isActive(context);
    const GenericDataObject& data = *getData();
    const float intensity =
        on ? readProperty<Overridable<float>>(data, u"intensity").getEffectiveValue() : 0.0f;
    const float falloff = on ? readProperty<Overridable<float>>(data, u"falloff").getEffectiveValue() : 0.0f;
    Prepared p;
    p.pixelOffset = on ? context.pixelOffset : Vector2{};
    const float size = std::max(context.imageSize.x, context.imageSize.y);
    p.inverseSize = 1.0f / size;
    p.centre =
        Vector2{0.5f * p.inverseSize * context.imageSize.x, 0.5f * p.inverseSize * context.imageSize.y};
    const float inner = std::max(0.0f, 1.0f - intensity);
    p.innerRadiusSquared = inner * inner;
    // An image without size has no edges to darken (its scale would be infinite).
    p.active = intensity > 0.0f && context.vignetteEnabled && size > 0.0f;
    p.falloffScale =
        p.active ? std::exp(2.5f * falloff) / (2.0f / std::max(1.0f, intensity) - p.innerRadiusSquared)
                 : 0.0f;
    m_prepared = p;
}

Rgb VignetteOperator::mapImpl(const Rgb& color, Pixel pixel) const {
    const Prepared& p = m_prepared;
    if (!p.active) return color;
    const float u = (float(pixel.x) + p.pixelOffset.x) * p.inverseSize - p.centre.x;
    const float v = (float(pixel.y) + p.pixelOffset.y) * p.inverseSize - p.centre.y;
    const float t = std::min(1.0f, std::max(0.0f, (u * u + v * v - p.innerRadiusSquared) * p.falloffScale));
    const float a = (1.0f - t) * (1.0f - t) * (1.0f - t) * (1.0f - t);
    // The quintic smooth step of a.
    const float factor = a * a * a * (6.0f * a * a - 15.0f * a + 10.0f);
    return Rgb{color.x * factor, color.y * factor, color.z * factor, color.w * factor};
}

Rgb VignetteOperator::unmapImpl(const Rgb& color, Flags<ColorMappingExclude>) const { return color; }

// An override of either amount by a number becomes the property's override; the clamp of the
// property applies to the override alone, so the user's own value and the override both stay.
// A value of another type is taken (marked used) and changes nothing.
void VignetteOperator::applyOverridesImpl(Stack<ToneMappingPropertyOverride>& overrides,
                                          ToneMappingOverrideErrorInfo& errors) {
    applyOverridableOverrides<float>(
        *getData(),
        [](StringView name) -> const char16_t* {
            return name == StringView(u"intensity") ? u"intensity"
                   : name == StringView(u"falloff") ? u"falloff"
                                                    : nullptr;
        },
        overrides, errors);
}

// ---- IdentityOperator

IdentityOperator::IdentityOperator()
    : UnaryColorMappingOperator(ColorMappingSpace::Any, ColorMappingSpace::Any,
                                ColorMappingCategory::Hidden) {}

ColorMappingSpace IdentityOperator::getOutputSpace() const {
    const EntityHolder<IColorMappingOperator> predecessor = getPredecessor();
    return predecessor ? predecessor->getOutputSpace() : ColorMappingSpace::Linear;
}

}  // namespace Verrin
