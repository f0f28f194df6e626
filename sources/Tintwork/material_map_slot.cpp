/*
 * Combines a material's constant colour with an optional tinted map, in one of four interpolation
 * modes. MaterialMapSlot holds the settings with their comparison, validation and serialization.
 * Its Evaluator scales colour and tint by the intensity up front and also prepares converted and
 * display forms of the base. If the map reduces to a constant or cannot matter, fold merges it
 * into those bases and drops it; otherwise evalColor and evalMono sample the map per call. Both
 * paths go through combine, so they follow the same formulas.
 */
#include "sources/Tintwork/material_map_slot.h"

#include <bit>
#include <cmath>

#include "sources/Tintwork/SkyMap/color_space_transform.h"
#include "sources/Tintwork/color_or_map.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/serialization.h"

namespace Verrin {

namespace {

using Interpolation = MaterialMapSlot::Interpolation;

// Being noreturn, this lets combine end without a value when the mode is none of the four.
[[noreturn]] void badInterpolation() { Detail::throwStopException("sources/Tintwork/MaterialMapSlot", 215); }

float combine(float m, float b, float a, float alphaBlend, Interpolation mode) {
    switch (mode) {
        case Interpolation::Replace:
            return m;
        case Interpolation::AlphaBlend: {
            const float d = a * alphaBlend;
            return (1.0f - d) * b + d * m;
        }
        case Interpolation::Add:
            return a * m * alphaBlend + b;
        case Interpolation::Subtract:
            return a * m * alphaBlend - b;
    }
    badInterpolation();
}

// The three colour lanes; the fourth is the caller's.
Rgb combine3(const Rgb& m, const Rgb& b, float a, float alphaBlend, Interpolation mode, float w) {
    return Rgb{combine(m.x, b.x, a, alphaBlend, mode), combine(m.y, b.y, a, alphaBlend, mode),
               combine(m.z, b.z, a, alphaBlend, mode), w};
}

// These overloads set the fourth lane to 0; a caller that keeps a mono value there must write it
// afterwards.
Rgb times3(const Rgb& a, const Rgb& b) { return Rgb{a.x * b.x, a.y * b.y, a.z * b.z, 0}; }
Rgb times3(const Rgb& a, float s) { return Rgb{a.x * s, a.y * s, a.z * s, 0}; }
Rgb times3(const Rgb& a, const Float4& b) { return Rgb{a.x * b.x, a.y * b.y, a.z * b.z, 0}; }

// A NaN fails the comparisons here and in clamp01, so it passes through both unchanged.
float max0(float x) { return x < 0.0f ? 0.0f : x; }
float clamp01(float x) { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x; }
Rgb max0(const Rgb& c, float w) { return Rgb{max0(c.x), max0(c.y), max0(c.z), w}; }
Rgb clamp01(const Rgb& c, float w) { return Rgb{clamp01(c.x), clamp01(c.y), clamp01(c.z), w}; }

bool isFiniteRgb(const Rgb& c) { return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z); }
bool isFiniteNonNegative(float x) { return std::isfinite(x) && x >= 0.0f; }

template <class T>
int compare(const T& a, const T& b) {
    return a < b ? -1 : b < a ? 1 : 0;
}
// Equal components, not "neither orders before the other": a NaN equals nothing.
bool equalRgb(const Rgb& a, const Rgb& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
// Orders by the first lane that differs and ignores the fourth, as equalRgb does.
int compareRgb(const Rgb& a, const Rgb& b) {
    if (int c = compare(a.x, b.x)) return c;
    if (int c = compare(a.y, b.y)) return c;
    return compare(a.z, b.z);
}

const GenericEnumItem s_interpolationItems[] = {{0, StringView(u"Replace")},
                                                {1, StringView(u"AlphaBlend")},
                                                {2, StringView(u"Add")},
                                                {3, StringView(u"Subtract")}};

}  // namespace

MaterialMapSlot::MaterialMapSlot(const Variant<Rgb, float>& color, EntityHolder<IMap> map, bool mapOn,
                                 const Rgb& mapTint, float intensityMultiplier,
                                 Interpolation interpolationMode, float alphaBlendMultiplier)
    : mapTint(mapTint),
      map(std::move(map)),
      mapOn(mapOn),
      intensityMultiplier(intensityMultiplier),
      interpolationMode(interpolationMode),
      alphaBlendMultiplier(alphaBlendMultiplier) {
    // A single number becomes a grey with equal lanes.
    if (const float* grey = color.getIf<float>())
        this->color = Rgb{*grey, *grey, *grey, 0};
    else if (const Rgb* rgb = color.getIf<Rgb>())
        this->color = *rgb;
}

// Maps are compared by identity, so two separate maps with equal settings make the slots unequal.
bool MaterialMapSlot::operator==(const MaterialMapSlot& o) const noexcept {
    return equalRgb(color, o.color) && equalRgb(mapTint, o.mapTint) && map.get() == o.map.get() &&
           mapOn == o.mapOn && intensityMultiplier == o.intensityMultiplier &&
           interpolationMode == o.interpolationMode && alphaBlendMultiplier == o.alphaBlendMultiplier;
}

// The first field that differs decides. Since the map's address takes part, the order can change
// from run to run and should not be stored.
bool MaterialMapSlot::operator<(const MaterialMapSlot& o) const noexcept {
    if (int c = compareRgb(color, o.color)) return c < 0;
    // Comparing the addresses as integers gives a defined order even for unrelated objects, which
    // < on raw pointers does not promise.
    if (int c = compare(reinterpret_cast<uintptr_t>(map.get()), reinterpret_cast<uintptr_t>(o.map.get())))
        return c < 0;
    if (int c = compare(mapOn, o.mapOn)) return c < 0;
    if (int c = compareRgb(mapTint, o.mapTint)) return c < 0;
    if (int c = compare(intensityMultiplier, o.intensityMultiplier)) return c < 0;
    if (int c = compare(static_cast<uint8_t>(interpolationMode), static_cast<uint8_t>(o.interpolationMode)))
        return c < 0;
    return alphaBlendMultiplier < o.alphaBlendMultiplier;
}

bool isValid(const MaterialMapSlot& slot) noexcept {
    if (!isFiniteRgb(slot.color) || !isFiniteRgb(slot.mapTint)) return false;
    if (!isFiniteNonNegative(slot.intensityMultiplier) || !isFiniteNonNegative(slot.alphaBlendMultiplier))
        return false;
    // Above 1 the base's share, 1 - d, could turn negative in AlphaBlend. The other modes accept
    // larger multipliers.
    return !(slot.interpolationMode == Interpolation::AlphaBlend && slot.alphaBlendMultiplier > 1.0f);
}

EnumItems getEnumItems(MaterialMapSlot::Interpolation) { return EnumItems(s_interpolationItems); }

void defineSerialization(SerializationVisitor visitor, MaterialMapSlot& value) {
    visitor.visit("color", value.color);
    Detail::visitMapReference(visitor, "map", value.map);
    visitor.visit("mapOn", value.mapOn);
    visitor.visit("mapTint", value.mapTint);
    visitor.visit("intensityMultiplier", value.intensityMultiplier);
    visitor.visit("interpolationMode", value.interpolationMode);
    visitor.visit("alphaBlendMultiplier", value.alphaBlendMultiplier);
}

// These bit patterns are NaNs, so an evaluator that was never given a slot yields NaN from
// evalColor instead of a plausible colour.
MaterialMapSlot::Evaluator::Evaluator()
    : tint{std::bit_cast<float>(~0u), std::bit_cast<float>(~0u), std::bit_cast<float>(~0u),
           std::bit_cast<float>(~0u)},
      alphaBlend(std::bit_cast<float>(0x7fc00001u)),
      base{std::bit_cast<float>(~0u), std::bit_cast<float>(~0u), std::bit_cast<float>(~0u),
           std::bit_cast<float>(~0u)} {}

// The intensity scales both the tint and the base, so it affects the result with or without a map.
MaterialMapSlot::Evaluator::Evaluator(const MaterialMapSlot& slot)
    : tint(times3(slot.mapTint, slot.intensityMultiplier)),
      alphaBlend(slot.alphaBlendMultiplier),
      interpolationMode(slot.interpolationMode),
      base(times3(slot.color, slot.intensityMultiplier)) {
    // The fourth lane carries the tint's mono value, taken after scaling.
    tint.w = monoOf(tint);
    // A switched-off map is left out entirely, and the evaluator then returns its base.
    if (slot.mapOn) map = slot.map;
    // The colour space current now; it stays fixed for this evaluator.
    const ColorSpaceTransform& space = ColorSpaceTransform::current();
    const Rgb converted = applyRows(space.fromSrgb, base);
    // Mono comes from the base before colour conversion and travels in the fourth lane of both
    // derived forms.
    const float mono = monoOf(base);
    baseConverted = max0(converted, mono);
    baseDisplay = clamp01(times3(converted, space.whiteScale), clamp01(mono));
    if (map) {
        // Optimization may give a replacement map, which is sampled later, or a constant, which is
        // folded now. An empty result leaves the map as it was.
        if (Optional<IMap::OptimizedResult> optimized = map->tryToOptimize()) {
            if (optimized->map)
                map = std::move(optimized->map);
            else
                fold(optimized->color, optimized->mono);
        }
    }
    const bool zeroTint = tint.x == 0.0f && tint.y == 0.0f && tint.z == 0.0f;
    // Replace is exempt from the alphaBlend test because combine ignores that factor there.
    // Folding zero colour with zero alpha gives 0 for Replace and leaves the base unchanged for
    // AlphaBlend and Add. A map already folded above is empty here, so it is not folded twice.
    if (map && (zeroTint || (interpolationMode != Interpolation::Replace && alphaBlend < 1e-6f)))
        fold(RgbAlpha{0, 0, 0, 0}, MonoAlpha{0, 0});
}

void MaterialMapSlot::Evaluator::fold(const RgbAlpha& constant, const MonoAlpha& mono) {
    // Dropping the map sends evalColor and evalMono down their constant branch from now on.
    map = EntityHolder<IMap>();
    const ColorSpaceTransform& space = ColorSpaceTransform::current();
    const float a = constant.w;
    const Rgb tinted = times3(Rgb{constant.x, constant.y, constant.z, 0}, tint);
    const Rgb converted = applyRows(space.fromSrgb, tinted);
    base = combine3(tinted, base, a, alphaBlend, interpolationMode, 0);
    // The map's converted colour is clamped at 0 before blending and the result again after it.
    // The old mono is passed through in the fourth lane, because the mono step below still needs
    // it.
    baseConverted = max0(combine3(max0(converted, 0), baseConverted, a, alphaBlend, interpolationMode, 0),
                         baseConverted.w);
    baseDisplay = clamp01(combine3(clamp01(times3(converted, space.whiteScale), 0), baseDisplay, a,
                                   alphaBlend, interpolationMode, 0),
                          baseDisplay.w);
    // Mono is blended separately since the constant's mono value has an alpha of its own, which
    // may differ from the colour's.
    const float v = tintMono() * mono.mono;
    baseConverted.w = combine(v, baseConverted.w, mono.alpha, alphaBlend, interpolationMode);
    baseDisplay.w = clamp01(combine(clamp01(v), baseDisplay.w, mono.alpha, alphaBlend, interpolationMode));
}

Rgb MaterialMapSlot::Evaluator::evalColor(const IShadeContext& context, MapCache* cache) const {
    // The base is returned before colour conversion, in the same form as the mapped branch below.
    if (!map) return Rgb{base.x, base.y, base.z, 0};
    const RgbAlpha m = map->evalColor(context, cache);
    const Rgb tinted = times3(Rgb{m.x, m.y, m.z, 0}, tint);
    return combine3(tinted, base, m.w, alphaBlend, interpolationMode, 0);
}

float MaterialMapSlot::Evaluator::evalMono(const IShadeContext& context, MapCache* cache) const {
    if (!map) return baseMono();
    const MonoAlpha n = map->evalMono(context, cache);
    // Uses the map's mono alpha and the tint's mono, so the result need not equal the mono of
    // evalColor.
    return combine(n.mono * tintMono(), baseMono(), n.alpha, alphaBlend, interpolationMode);
}

}  // namespace Verrin
