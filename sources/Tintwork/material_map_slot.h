// A material input: a base colour, an optional map with tint and strength, and the rule that
// combines the two; and its evaluator, built once in a map's preparation with everything
// constant folded (a disabled map, a map without contribution, a map that is a constant).
#pragma once

#include <cstdint>

#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/utility/enumeration.h"
#include "sources/VerrinLib/utility/variant.h"

namespace Verrin {

struct SerializationVisitor;

struct TINTWORK_API MaterialMapSlot {
    // How the map value m (after the tint, alpha a) combines with the base colour B.
    enum class Interpolation : uint8_t {
        Replace = 0,     // m
        AlphaBlend = 1,  // (1 - d) B + d m, d = a alphaBlendMultiplier
        Add = 2,         // a m alphaBlendMultiplier + B
        Subtract = 3,    // a m alphaBlendMultiplier - B
    };

    Rgb mapTint{1, 1, 1, 0};
    Rgb color;
    EntityHolder<IMap> map;
    bool mapOn = true;
    float intensityMultiplier = 1;
    Interpolation interpolationMode = Interpolation::AlphaBlend;
    float alphaBlendMultiplier = 1;

    MaterialMapSlot() = default;
    // A float colour is the grey of that value. The map is shared. Nothing is checked: isValid.
    MaterialMapSlot(const Variant<Rgb, float>& color, EntityHolder<IMap> map, bool mapOn, const Rgb& mapTint,
                    float intensityMultiplier, Interpolation interpolationMode, float alphaBlendMultiplier);

    bool operator==(const MaterialMapSlot& o) const noexcept;
    // Lexicographic: color, map (by address), mapOn, mapTint, intensity, mode, alpha blend.
    bool operator<(const MaterialMapSlot& o) const noexcept;

    struct TINTWORK_API Evaluator {
        EntityHolder<IMap> map;  // empty when there is nothing to evaluate
        Rgb tint;                // mapTint x intensity; the fourth float holds tintMono
        float alphaBlend;
        Interpolation interpolationMode = Interpolation::AlphaBlend;
        Rgb base;           // color x intensity
        Rgb baseConverted;  // base in the working space, clamped below at 0; fourth float: baseMono
        Rgb baseDisplay;    // the same by the per-channel factor, clamped to [0, 1]; fourth: baseMonoClamped

        // NaN everywhere it matters: meant to be assigned before use.
        Evaluator();
        explicit Evaluator(const MaterialMapSlot& slot);

        float tintMono() const noexcept { return tint.w; }
        float baseMono() const noexcept { return baseConverted.w; }
        float baseMonoClamped() const noexcept { return baseDisplay.w; }

        Rgb evalColor(const IShadeContext& context, MapCache* cache) const;
        float evalMono(const IShadeContext& context, MapCache* cache) const;

    private:
        void fold(const RgbAlpha& color, const MonoAlpha& mono);
    };
};

// Out-of-range colours, tints or multipliers, or an alpha blend above 1 in AlphaBlend mode.
TINTWORK_API bool isValid(const MaterialMapSlot& slot) noexcept;

// The mode's items by name: "Replace", "AlphaBlend", "Add", "Subtract".
TINTWORK_API EnumItems getEnumItems(MaterialMapSlot::Interpolation);

// "color", "map", "mapOn", "mapTint", "intensityMultiplier", "interpolationMode",
// "alphaBlendMultiplier".
TINTWORK_API void defineSerialization(SerializationVisitor visitor, MaterialMapSlot& value);

}  // namespace Verrin
