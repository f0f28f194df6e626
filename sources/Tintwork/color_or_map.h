// A parameter that is either a constant colour or a map, and its evaluator: the form a map
// builds once in its preparation and evaluates per shading point, with constants folded.
#pragma once

#include <type_traits>

#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"

namespace Verrin {

struct SerializationVisitor;

struct TINTWORK_API ColorOrMap {
    Rgb color;
    EntityHolder<IMap> map;
    bool mapOn = true;

    // Colours equal in three components, the same map object (or none) and the same switch.
    friend TINTWORK_API bool operator==(const ColorOrMap& a, const ColorOrMap& b) noexcept;

    struct TINTWORK_API Evaluator {
        RgbAlpha color;
        MonoAlpha mono;
        EntityHolder<IMap> map;  // empty when the value is a constant

        Evaluator() = default;
        // The constant, or the map; a map that answers a constant from tryToOptimize is folded.
        explicit Evaluator(const ColorOrMap& value);

        RgbAlpha evalColor(const IShadeContext& context, MapCache* cache) const {
            return map ? map->evalColor(context, cache) : color;
        }
        MonoAlpha evalMono(const IShadeContext& context, MapCache* cache) const {
            return map ? map->evalMono(context, cache) : mono;
        }
        Dir evalBump(const IShadeContext& context, MapCache* cache) const {
            return map ? map->evalBump(context, cache) : Dir{};
        }
        // The kind's evaluation in four lanes, for maps that sum their inputs' lanes whatever the
        // kind: a colour's four, (mono, alpha, 0, 0) or a bump's (x, y, z, 0).
        Float4 evalLanes(MapCache::Kind kind, const IShadeContext& context, MapCache* cache) const {
            switch (kind) {
                case MapCache::Color: {
                    const RgbAlpha c = evalColor(context, cache);
                    return Float4{c.x, c.y, c.z, c.w};
                }
                case MapCache::Mono: {
                    const MonoAlpha m = evalMono(context, cache);
                    return Float4{m.mono, m.alpha, 0, 0};
                }
                default: {
                    const Dir d = evalBump(context, cache);
                    return Float4{d.x, d.y, d.z, 0};
                }
            }
        }
        // The evaluation that answers Result, for maps that blend their inputs alike whatever
        // kind of value they were asked for.
        template <class Result>
        Result eval(const IShadeContext& context, MapCache* cache) const {
            if constexpr (std::is_same_v<Result, RgbAlpha>)
                return evalColor(context, cache);
            else if constexpr (std::is_same_v<Result, MonoAlpha>)
                return evalMono(context, cache);
            else {
                static_assert(std::is_same_v<Result, Dir>, "a map answers RgbAlpha, MonoAlpha or Dir");
                return evalBump(context, cache);
            }
        }
    };
};

// "color", "map", "mapOn".
TINTWORK_API void defineSerialization(SerializationVisitor visitor, ColorOrMap& value);

namespace Detail {
// A map reference under its name: written through the serializer's reference saver, read through
// the entity-reference deserialiser, which must give an IMap (else Exception).
TINTWORK_API void visitMapReference(SerializationVisitor visitor, const char* name, EntityHolder<IMap>& map);
}  // namespace Detail

}  // namespace Verrin
