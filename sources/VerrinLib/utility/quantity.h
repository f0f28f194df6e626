// Units of measure of the four families that properties carry (length, angle, radiance, time)
// and the quantity that names a family and the unit its numbers are given in. Each unit has a
// short name, a display suffix appended to a number shown to the user, and the factor that
// turns a number in it into the family's base unit.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/string/string_view.h"
#include "sources/VerrinLib/utility/enumeration.h"
#include "sources/VerrinLib/utility/variant.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

// Base unit: the metre.
class VERRIN_API LengthUnit {
public:
    enum class Kind : int32_t {
        None = 0,
        Meters = 1,
        Centimeters = 2,
        Millimeters = 3,
        Feet = 4,
        Inches = 5
    };
    static StringView getNameOf(Kind kind);
    static StringView getSuffixOf(Kind kind);
    static double getScaleFactorOf(Kind kind);
};

// Base unit: the full turn.
class VERRIN_API AngleUnit {
public:
    enum class Kind : int32_t { Turns = 0, Degrees = 1, Radians = 2, Gradians = 3 };
    static StringView getNameOf(Kind kind);
    static StringView getSuffixOf(Kind kind);
    static double getScaleFactorOf(Kind kind);
};

// Base unit: the watt per steradian per square metre.
class VERRIN_API RadianceUnit {
public:
    enum class Kind : int32_t {
        None = 0,
        WattsPerSteradianPerSquareMeter = 1,
        WattsPerSteradianPerSquareFoot = 2
    };
    static StringView getNameOf(Kind kind);
    static StringView getSuffixOf(Kind kind);
    static double getScaleFactorOf(Kind kind);
};

// Base unit: the millisecond. The name of minutes is "m", as that of metres; its suffix "min".
class VERRIN_API TimeUnit {
public:
    enum class Kind : int32_t { Milliseconds = 0, Seconds = 1, Minutes = 2, Hours = 3 };
    static StringView getNameOf(Kind kind);
    static StringView getSuffixOf(Kind kind);
    static double getScaleFactorOf(Kind kind);
};

// The held alternative's index is the quantity's Kind; the value held is the unit.
class Quantity : public Variant<LengthUnit::Kind, AngleUnit::Kind, RadianceUnit::Kind, TimeUnit::Kind> {
public:
    enum class Kind : int32_t { Length = 0, Angle = 1, Radiance = 2, Time = 3 };
    using Variant::Variant;
    Quantity() = default;
};

// Only the named units are items: None of length and radiance has none.
VERRIN_API EnumItems getEnumItems(LengthUnit::Kind);
VERRIN_API EnumItems getEnumItems(AngleUnit::Kind);
VERRIN_API EnumItems getEnumItems(RadianceUnit::Kind);
VERRIN_API EnumItems getEnumItems(TimeUnit::Kind);
VERRIN_API EnumItems getEnumItems(Quantity::Kind);

// "quantity" (the kind by name), then "hasUnit" and, when it is set, "unit" (by name). Reading
// resets the quantity to the kind read with unit value 0 first. An inspecting reader visits the
// unit of all four kinds.
VERRIN_API void defineSerialization(SerializationVisitor visitor, Quantity& quantity);

namespace Detail {

// The unit part for the kind index (4: no kind): reading resets the quantity to that kind
// first; a quantity without kind cannot be visited.
VERRIN_API void visitQuantityUnit(SerializationVisitor visitor, Quantity& quantity, uint8_t kind);

}  // namespace Detail

}  // namespace Verrin
