/*
 * Looks up unit names, suffixes and scale factors in constant tables indexed by enumerator value,
 * and reads, writes or inspects a quantity through one visitor. defineSerialization handles the
 * family and passes on to visitQuantityUnit, which when reading first makes the quantity hold that
 * family and then has visitUnit handle the held unit. The row order, the item values and the order
 * of the variant's alternatives must therefore all agree with the enumerations in the header.
 */
#include "sources/VerrinLib/utility/quantity.h"

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/misc/type_inspector.h"
#include "sources/VerrinLib/string/string_builder.h"

namespace Verrin {

namespace {

// A row carries no enumerator: its position in the table is the enumerator's value, so a new unit
// needs its row at exactly that index.
struct UnitRow {
    const char16_t* name;
    const char16_t* suffix;
    double scale;
};

// Multiplying by the scale gives metres: 250 cm is 250 * 0.01 = 2.5. Row 0 serves None, with empty
// texts and a factor that changes nothing.
constexpr UnitRow kLengthRows[] = {
    {u"", u"", 1.0},
    {u"m", u"\u00A0m", 1.0},
    {u"cm", u"\u00A0cm", 0.01},
    {u"mm", u"\u00A0mm", 0.001},
    {u"ft", u"\u2032", 0.3048},
    {u"in", u"\u2033", 0.0254},
};
// Scales to turns: 90 degrees give 90 / 360 = 0.25, and 100 grad give 100 * 0.0025 = 0.25 as well.
constexpr UnitRow kAngleRows[] = {
    {u"turn", u"\u00A0turn", 1.0},
    {u"deg", u"\u00B0", 1.0 / 360.0},
    {u"rad", u"\u00A0rad", 0.15915494309189535},
    {u"grad", u"\u1D4D", 0.0025},
};
constexpr UnitRow kRadianceRows[] = {
    {u"", u"", 1.0},
    {u"W/(sr.m^2)", u"\u00A0W/(sr.m\u00B2)", 1.0},
    {u"W/(sr.ft^2)", u"\u00A0W/(sr.ft\u00B2)", 1.0 / (0.3048 * 0.3048)},
};
constexpr UnitRow kTimeRows[] = {
    {u"ms", u"\u00A0ms", 1.0},
    {u"s", u"\u00A0s", 1000.0},
    {u"m", u"\u00A0min", 60000.0},
    {u"h", u"\u00A0h", 3600000.0},
};

// A reader that takes enumerations by number can hand over any value: it is refused, never
// read past the table.
template <std::size_t N, class Kind>
const UnitRow& rowOf(const UnitRow (&rows)[N], Kind kind) {
    // Widened to a signed 64-bit value, so that a negative kind stays negative and fails the first
    // test instead of turning into a large index.
    const auto index = static_cast<int64_t>(kind);
    if (index < 0 || index >= static_cast<int64_t>(N)) {
        StringBuilder message;
        message.appendView(StringView(u"Unknown unit kind ")).append(index).append(u'.');
        throw Exception(message.str());
    }
    return rows[index];
}

const GenericEnumItem kLengthItems[] = {
    {1, u"Meters"}, {2, u"Centimeters"}, {3, u"Millimeters"}, {4, u"Feet"}, {5, u"Inches"}};
// Turns has the value 0 and still has an item, so unlike None of length it is written with a unit.
const GenericEnumItem kAngleItems[] = {{0, u"Turns"}, {1, u"Degrees"}, {2, u"Radians"}, {3, u"Gradians"}};
const GenericEnumItem kRadianceItems[] = {{1, u"WattsPerSteradianPerSquareMeter"},
                                          {2, u"WattsPerSteradianPerSquareFoot"}};
const GenericEnumItem kTimeItems[] = {{0, u"Milliseconds"}, {1, u"Seconds"}, {2, u"Minutes"}, {3, u"Hours"}};
const GenericEnumItem kQuantityItems[] = {{0, u"Length"}, {1, u"Angle"}, {2, u"Radiance"}, {3, u"Time"}};

// Where a requested kind no alternative has is met.
constexpr int32_t kBadRequestedKindLine = 164;

ITypeInspector* inspectorOf(const SerializationVisitor& visitor) {
    return visitor.deserializer ? visitor.deserializer->getDecorator<ITypeInspector>() : nullptr;
}

template <class Unit>
void visitUnit(SerializationVisitor visitor, Unit& unit) {
    // A value without an item (None) counts as no unit.
    bool hasUnit = bool(enumToString(unit));
    // When reading, this replaces the value computed above, so what follows goes by the stream and
    // not by the unit held.
    visitor.visit("hasUnit", hasUnit);
    if (ITypeInspector* inspector = inspectorOf(visitor)) {
        // The empty section stands for a quantity without unit, the next one for a quantity with
        // it; the inspector gets both whatever hasUnit holds.
        inspector->beginOptional();
        inspector->endOptional();
        inspector->beginOptional();
        visitor.visit("unit", unit);
        inspector->endOptional();
        return;
    }
    if (hasUnit) visitor.visit("unit", unit);
}

}  // namespace

#define VERRIN_UNIT_FAMILY(Family, rows)                                                       \
    StringView Family::getNameOf(Kind kind) { return StringView(rowOf(rows, kind).name); }     \
    StringView Family::getSuffixOf(Kind kind) { return StringView(rowOf(rows, kind).suffix); } \
    double Family::getScaleFactorOf(Kind kind) { return rowOf(rows, kind).scale; }
VERRIN_UNIT_FAMILY(LengthUnit, kLengthRows)
VERRIN_UNIT_FAMILY(AngleUnit, kAngleRows)
VERRIN_UNIT_FAMILY(RadianceUnit, kRadianceRows)
VERRIN_UNIT_FAMILY(TimeUnit, kTimeRows)
#undef VERRIN_UNIT_FAMILY

EnumItems getEnumItems(LengthUnit::Kind) { return EnumItems(kLengthItems); }
EnumItems getEnumItems(AngleUnit::Kind) { return EnumItems(kAngleItems); }
EnumItems getEnumItems(RadianceUnit::Kind) { return EnumItems(kRadianceItems); }
EnumItems getEnumItems(TimeUnit::Kind) { return EnumItems(kTimeItems); }
EnumItems getEnumItems(Quantity::Kind) { return EnumItems(kQuantityItems); }

namespace Detail {

void visitQuantityUnit(SerializationVisitor visitor, Quantity& quantity, uint8_t kind) {
    // Without a serializer the visitor is reading. When writing, the quantity is left alone and
    // `kind` is not looked at.
    if (!visitor.serializer) {
        // A corrupted index stops here, before a reset would have to destroy what it holds.
        if (quantity.index() > Quantity::kEmpty) throwStopException(kVariantSource, kVariantBadTagLine);
        switch (kind) {
            case 0:
                quantity = LengthUnit::Kind(0);
                break;
            case 1:
                quantity = AngleUnit::Kind(0);
                break;
            case 2:
                quantity = RadianceUnit::Kind(0);
                break;
            case 3:
                quantity = TimeUnit::Kind(0);
                break;
            case Quantity::kEmpty:
                quantity.reset();
                break;
            default:
                throwStopException(kVariantSource, kBadRequestedKindLine);
        }
    }
    // Stays false when the variant holds nothing, which is how the empty case is told from a
    // visited unit.
    bool visited = false;
    quantity.visit([&](auto& unit) {
        visited = true;
        visitUnit(visitor, unit);
    });
    if (!visited) throw Exception(u"Visiting Variant without type");
}

}  // namespace Detail

void defineSerialization(SerializationVisitor visitor, Quantity& quantity) {
    // Taken from the held alternative for writing; when reading, the next line overwrites it with
    // the family from the stream.
    Quantity::Kind kind = static_cast<Quantity::Kind>(quantity.index());
    visitor.visit("quantity", kind);
    if (ITypeInspector* inspector = inspectorOf(visitor)) {
        // Each pass makes the quantity hold family k, so an inspected quantity ends up holding a
        // time.
        for (uint8_t k = 0; k < Quantity::kEmpty; ++k) {
            inspector->beginOptional();
            Detail::visitQuantityUnit(visitor, quantity, k);
            inspector->endOptional();
        }
        return;
    }
    Detail::visitQuantityUnit(visitor, quantity, static_cast<uint8_t>(kind));
}

}  // namespace Verrin
