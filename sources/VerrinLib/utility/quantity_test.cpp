/*
 * Checks the unit tables, the text form of a quantity and the sequence an inspecting reader is
 * shown. The save and load helpers go through the simple text serializer and deserializer, so the
 * tests compare short strings such as "Time false". The failure tests compare exception messages,
 * in places with the exact stop position, and one of them corrupts a quantity's bytes on purpose.
 * The last test wraps Quantity in a type definition, because the inspector works on types and not
 * on values.
 */
#include "sources/VerrinLib/utility/quantity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/model/dataObjects/misc/type_inspector.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::units;
using kestrix::testing::utf8;
using Verrin::AngleUnit;
using Verrin::LengthUnit;
using Verrin::Quantity;
using Verrin::RadianceUnit;
using Verrin::String;
using Verrin::TimeUnit;

TEST(Units, NamesSuffixesAndScaleFactors) {
    // These comparisons are exact, without tolerance: the decimal literal for degrees has to round
    // to the same double as 1.0 / 360.0 in the table.
    EXPECT_EQ(LengthUnit::getScaleFactorOf(LengthUnit::Kind::Feet), 0.3048);
    EXPECT_EQ(LengthUnit::getScaleFactorOf(LengthUnit::Kind::Inches), 0.0254);
    EXPECT_EQ(AngleUnit::getScaleFactorOf(AngleUnit::Kind::Degrees), 0.002777777777777778);
    EXPECT_EQ(AngleUnit::getScaleFactorOf(AngleUnit::Kind::Radians), 0.15915494309189535);
    EXPECT_EQ(RadianceUnit::getScaleFactorOf(RadianceUnit::Kind::WattsPerSteradianPerSquareFoot),
              1.0 / (0.3048 * 0.3048));
    EXPECT_EQ(TimeUnit::getScaleFactorOf(TimeUnit::Kind::Hours), 3600000.0);

    const struct {
        Verrin::StringView actual;
        std::u16string expected;
    } texts[] = {
        {LengthUnit::getSuffixOf(LengthUnit::Kind::Meters), u"\u00A0m"},
        {LengthUnit::getSuffixOf(LengthUnit::Kind::Feet), u"\u2032"},
        {LengthUnit::getSuffixOf(LengthUnit::Kind::Inches), u"\u2033"},
        {LengthUnit::getNameOf(LengthUnit::Kind::None), u""},
        {AngleUnit::getSuffixOf(AngleUnit::Kind::Degrees), u"\u00B0"},
        {AngleUnit::getSuffixOf(AngleUnit::Kind::Gradians), u"\u1D4D"},
        {AngleUnit::getNameOf(AngleUnit::Kind::Turns), u"turn"},
        {RadianceUnit::getNameOf(RadianceUnit::Kind::WattsPerSteradianPerSquareMeter), u"W/(sr.m^2)"},
        {RadianceUnit::getSuffixOf(RadianceUnit::Kind::WattsPerSteradianPerSquareFoot),
         u"\u00A0W/(sr.ft\u00B2)"},
        {TimeUnit::getNameOf(TimeUnit::Kind::Minutes), u"m"},
        {TimeUnit::getSuffixOf(TimeUnit::Kind::Minutes), u"\u00A0min"},
    };
    for (const auto& t : texts) EXPECT_EQ(units(t.actual), t.expected);
}

// The values tried lie just outside the tables: length has rows 0 to 5, so 6 is the first refused,
// radiance stops at 2 and time at 3, and -1 covers the lower bound. Name, suffix and scale lookups
// all occur among the rows, since they share one range check.
TEST(Units, AKindOutsideItsTableIsRefused) {
    // The lambdas capture nothing, so they convert to plain function pointers. They must share one
    // return type, which is why the scale factor is turned into a text that nobody compares.
    const struct {
        std::u16string (*read)();
        std::u16string expected;
    } rows[] = {
        {[] { return units(LengthUnit::getNameOf(LengthUnit::Kind(6))); }, u"Unknown unit kind 6."},
        {[] { return units(AngleUnit::getSuffixOf(AngleUnit::Kind(-1))); }, u"Unknown unit kind -1."},
        {[] { return std::u16string(RadianceUnit::getScaleFactorOf(RadianceUnit::Kind(3)) ? u"x" : u""); },
         u"Unknown unit kind 3."},
        {[] { return units(TimeUnit::getNameOf(TimeUnit::Kind(4))); }, u"Unknown unit kind 4."},
    };
    for (const auto& row : rows) EXPECT_EQ(messageOf([&] { row.read(); }), row.expected);
}

// With the names for reading the test; without them for the reader, which reads no names.
std::string save(const Quantity& quantity, bool names = true) {
    Verrin::SimpleTextSerializer s(u" ", names ? Verrin::SimpleTextSerializer::VariableNames::Include
                                               : Verrin::SimpleTextSerializer::VariableNames::Omit);
    s.serialize("q", quantity);
    return utf8(s.getResult());
}

void loadInto(const std::string& text, Quantity& into) {
    Verrin::SimpleTextDeserializer d(String::fromAscii(text.c_str()));
    d.deserialize("q", into);
}

// Takes the starting quantity by value, so a test can choose what is held before the read and its
// own object stays unchanged.
Quantity load(const std::string& text, Quantity into = Quantity()) {
    loadInto(text, into);
    return into;
}

// Each row is written with names and compared, then written without names and read back. None
// produces hasUnit(false) and no unit, while Turns, also 0, is written by name because it has an
// item.
TEST(QuantitySerialization, WritesTheUnitOnlyWhenItHasOne) {
    const struct {
        Quantity quantity;
        std::string text;
        uint8_t kindRead;
        int32_t unitRead;
    } rows[] = {
        {LengthUnit::Kind::Centimeters, "q(quantity(Length) hasUnit(true) unit(Centimeters))", 0, 2},
        {LengthUnit::Kind::None, "q(quantity(Length) hasUnit(false))", 0, 0},
        {RadianceUnit::Kind::None, "q(quantity(Radiance) hasUnit(false))", 2, 0},
        {AngleUnit::Kind::Turns, "q(quantity(Angle) hasUnit(true) unit(Turns))", 1, 0},
        {TimeUnit::Kind::Seconds, "q(quantity(Time) hasUnit(true) unit(Seconds))", 3, 1},
    };
    for (const auto& row : rows) {
        const std::string text = save(row.quantity);
        EXPECT_EQ(text, row.text);
        // Starts from degrees, family 1 and unit 1, so anything left over from before the read
        // would show: the Turns row must come back as 1 and 0, the None of radiance as 2 and 0.
        const Quantity back = load(save(row.quantity, false), AngleUnit::Kind::Degrees);
        EXPECT_EQ(back.index(), row.kindRead) << text;
        // No unit in the rows has the value -1, so the comparison fails if visit never calls the
        // lambda.
        int32_t unit = -1;
        back.visit([&](auto u) { unit = static_cast<int32_t>(u); });
        EXPECT_EQ(unit, row.unitRead) << text;
    }
}

TEST(QuantitySerialization, ReadingResetsTheKindAndMatchesNamesInAnyCase) {
    // A time without unit read into an angle in degrees: milliseconds, written back with a unit.
    const Quantity time = load("Time false", AngleUnit::Kind::Degrees);
    ASSERT_TRUE(time.getIf<TimeUnit::Kind>());
    EXPECT_EQ(*time.getIf<TimeUnit::Kind>(), TimeUnit::Kind::Milliseconds);
    EXPECT_EQ(save(time), "q(quantity(Time) hasUnit(true) unit(Milliseconds))");

    // The stored names are "Length" and "Meters"; the lower-case text must find them all the same.
    const Quantity meters = load("length true meters");
    ASSERT_TRUE(meters.getIf<LengthUnit::Kind>());
    EXPECT_EQ(*meters.getIf<LengthUnit::Kind>(), LengthUnit::Kind::Meters);

    // The family and the flag are valid here, so it is the unknown unit name that has to raise the
    // error.
    EXPECT_NE(messageOf([] { load("Length true Furlongs"); }), u"");
}

TEST(QuantitySerialization, AQuantityWithoutOrWithAnImpossibleKindFails) {
    EXPECT_NE(messageOf([] { save(Quantity()); }), u"");  // no item names kind 4

    // Both calls below throw before visitUnit is reached, so this reader is never asked for a
    // value.
    Verrin::SimpleTextDeserializer d(String(u""));
    Quantity quantity;
    // The null serializer selects the reading branch of visitQuantityUnit, the one that resets the
    // quantity.
    const Verrin::SerializationVisitor reading{nullptr, &d};
    EXPECT_EQ(messageOf([&] { Verrin::Detail::visitQuantityUnit(reading, quantity, 4); }),
              u"Visiting Variant without type");
    // Kind 4 is the empty state and gets as far as the visit; 5 is beyond it and ends in the
    // default case of the switch, whose position is the 164 in the message.
    EXPECT_EQ(messageOf([&] { Verrin::Detail::visitQuantityUnit(reading, quantity, 5); }),
              u"VERRIN_STOP @ sources/VerrinLib/utility/Variant(164)");

    // The kind index follows the 32-bit unit; 7 is no alternative.
    Quantity corrupted = LengthUnit::Kind::Meters;
    const uint8_t impossible = 7;
    std::memcpy(reinterpret_cast<unsigned char*>(&corrupted) + sizeof(int32_t), &impossible, 1);
    // Confirms that the byte written really was the index; with another variant layout the test
    // stops here instead of checking something else.
    ASSERT_EQ(corrupted.index(), 7);
    // "Angle" is a valid family, so the read gets past the name and fails on the old index: 7 is
    // greater than kEmpty, 4. The 170 tells this stop from the 164 of a bad requested kind.
    EXPECT_EQ(messageOf([&] { loadInto("Angle false", corrupted); }),
              u"VERRIN_STOP @ sources/VerrinLib/utility/Variant(170)");
    // Gives the variant an index it knows, the empty one, before `corrupted` is destroyed at the
    // end of the test.
    std::memcpy(reinterpret_cast<unsigned char*>(&corrupted) + sizeof(int32_t), &Quantity::kEmpty, 1);
}

// Records what an inspecting reader sees while a quantity reads itself.
class QuantityInspector : public Verrin::DataObjects::SelectiveTypeInspector {
public:
    // Names, brackets for optional sections and enum sizes in the order of the calls, so nesting
    // can be read from the sequence.
    std::vector<std::string> events;

    void inspectName(const char* name) override { events.push_back(name); }
    void beginOptional() override { events.push_back("["); }
    void endOptional() override { events.push_back("]"); }
    // Records the number of items, which is enough to tell length (5) and radiance (2) apart;
    // angle and time both have 4 and differ only by their place in the order.
    void inspectEnum(Verrin::EnumItems items, const Verrin::EnumTypeInfo&) override {
        events.push_back("enum " + std::to_string(items.size()));
    }
};

// Lets a type definition handle a Quantity through untyped pointers. Reading, construction and
// destruction do real work; the remaining operators are stubs that this test does not rely on.
class QuantityOperators final : public Verrin::DataObjects::NontrivialTypeDefinition::ITypeOperators {
public:
    void serializeValue(const void*, Verrin::ISerializer&) const override {}
    void deserializeValue(void* value, Verrin::IDeserializer& d) const override {
        // The name "q" given here is the first event the inspector records.
        d.deserialize("q", *static_cast<Quantity*>(value));
    }
    bool areValuesEqual(const void*, const void*) const override { return true; }
    Verrin::DataObjects::TypeDefinition::Operations getSupportedOperations() const override { return {}; }
    void performOperation(Verrin::DataObjects::TypeDefinition::Operation, void*, const void*, const void*,
                          const void*) const override {}
    // Constructs in storage the caller provides, which must have the size and alignment of
    // Quantity; destructValue accordingly runs the destructor and frees nothing.
    void* constructDefaultValue(void* value) const override { return new (value) Quantity(); }
    void* constructCopyValue(void* value, const void* source) const override {
        return new (value) Quantity(*static_cast<const Quantity*>(source));
    }
    void destructValue(void* value) const override { static_cast<Quantity*>(value)->~Quantity(); }
};

TEST(QuantitySerialization, AnInspectingReaderVisitsTheUnitOfEveryKind) {
    using Verrin::DataObjects::NontrivialTypeDefinition;
    // The size and alignment passed here describe the storage that the operators construct into.
    // Ownership of the operators moves from a pointer to the concrete class into one to the
    // interface, by way of release().
    const auto type = Verrin::makeSharedPtr<NontrivialTypeDefinition>(
        String(u"quantity"), sizeof(Quantity), alignof(Quantity),
        Verrin::AutoPtr<NontrivialTypeDefinition::ITypeOperators>(
            Verrin::makeAutoPtr<QuantityOperators>().release()),
        nullptr);
    QuantityInspector inspector;
    inspector.inspectType(*type);
    // The family is visited once, before the loop over the kinds, and its enumeration has 4 items.
    std::vector<std::string> expected = {"q", "quantity", "enum 4"};
    // One round per family in index order, with its item count; length has 5 because None is no
    // item. Each round adds 9 events, an outer section around hasUnit, an empty section and the
    // one with the unit, so 3 + 4 * 9 = 39 are expected.
    for (int items : {5, 4, 2, 4})
        for (const std::string& e :
             {std::string("["), std::string("hasUnit"), std::string("["), std::string("]"), std::string("["),
              std::string("unit"), "enum " + std::to_string(items), std::string("]"), std::string("]")})
            expected.push_back(e);
    EXPECT_EQ(inspector.events, expected);
}

}  // namespace
