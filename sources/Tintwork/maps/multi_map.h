// The multi-map's records that its parameters hold.
#pragma once

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/tintwork_api.h"

namespace Verrin {

class MultiMap {
public:
    // One input and how often it is chosen.
    struct MapSlot {
        ColorOrMap map;
        float frequency = 1;

        friend bool operator==(const MapSlot& a, const MapSlot& b) noexcept {
            return a.map == b.map && a.frequency == b.frequency;
        }
    };
};

// "map", then "frequency".
TINTWORK_API void defineSerialization(SerializationVisitor visitor, MultiMap::MapSlot& value);

}  // namespace Verrin
