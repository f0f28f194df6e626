/*
 * Checks the JSON form of property values against a shared set of descriptions that covers the
 * value kinds. A fixture registers them in a manager of its own and builds a property list at the
 * defaults, so each test starts from the same state. Some tests call writeJson, readJson, accepts
 * and storedRange of a description directly, mostly from tables of cases that hold the expected
 * text or result. The others go through saveToJson and loadFromJson of the list, where modified
 * flags, filters, observers and warnings come in.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_list.h"
#include "src/properties/property_owner.h"
#include "src/properties/warning_catcher_test.h"

using nebx::JsonReadResult;
using nebx::Property;
using nebx::PropertyDescription;
using nebx::PropertyDescriptionsManager;
using nebx::PropertyList;
using nebx::PropertyOwner;
using nebx::Variant;
using nebx::VariantType;
using nebx::WarningCatcher;

namespace {

// Serialises without whitespace, so the expected strings in the tests have none between elements
// either.
std::string toText(const rapidjson::Value& v) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    v.Accept(writer);
    return buffer.GetString();
}

// A malformed literal is a mistake in the test itself; it is reported with its text, and the test
// goes on with the document as it is.
rapidjson::Document parse(const char* text) {
    rapidjson::Document doc;
    doc.Parse(text);
    EXPECT_FALSE(doc.HasParseError()) << text;
    return doc;
}

// Counts upwards from first: matrixOf(9, 1) holds 1 to 9. With n = 9 the result is a Matrix3,
// which uses the first nine of the twelve numbers; another n gives a Transform.
Variant matrixOf(int n, float first) {
    float f[12];
    for (int k = 0; k < 12; ++k) f[k] = first + static_cast<float>(k);
    Variant v;
    if (n == 9)
        v.setMatrix(f);
    else
        v.setTransform(f);
    return v;
}

// One description per value kind, with non-zero defaults so that a fallback to the
// default shows.
struct KindLists {
    // Registers the descriptions, narrows some of them with items or bounds, and then builds the
    // list from them. The names given here are the ones the case tables look up.
    KindLists() {
        ctx.group = manager.getGroupHandle("Json");
        ctx.flags = 0;
        // A description without a value kind: it is written as null and reads back as empty
        // whatever the JSON holds.
        add("empty", Variant());
        add("bool", Variant(true));
        // The default is 1 and not 0, so that a refused number, which gives 1, differs from the
        // item "Off".
        PropertyDescription* mode = add("mode", Variant(int32_t(1)));
        // Without a key this item is written as the number 0, and no string can select it.
        mode->addEnumValue("Off", 0, nullptr);
        mode->addEnumValue("Quick", 1, "quick");
        mode->addEnumValue("Full", 2, "full");
        // A list with a gap, and one that takes any integer.
        PropertyDescription* gapped = add("gapped", Variant(int32_t(2)));
        // The value 1 lies between the items but names none of them, so it shows that membership
        // is tested and not just the span from 0 to 5.
        for (int32_t v : {0, 2, 5}) gapped->addEnumValue("Item", v);
        PropertyDescription* open = add("open", Variant(int32_t(0)));
        open->addEnumValue("Area", 0);
        open->addEnumValue("Reprojection", 2);
        // With this set, numbers outside the two items are accepted, such as 1, 57 and -3.
        open->anyInteger = true;
        PropertyDescription* count = add("count", Variant(int32_t(5)));
        // The bounds are Ints like the value, since a bound of another type would not be compared.
        // The default 5 lies inside them.
        count->minValue.setInt(0);
        count->maxValue.setInt(100);
        PropertyDescription* ratio = add("ratio", Variant(0.5f));
        // Float bounds for a Float value; both ends belong to the range, so 1 is accepted and 1.5
        // is not.
        ratio->minValue.setFloat(0.0f);
        ratio->maxValue.setFloat(1.0f);
        add("float", Variant(2.5f));
        add("double", Variant(0.125));
        add("color", Variant::color(0.91f, 0.956f, 1.0f));
        add("float4", Variant::float4(1, 2, 3, 4));
        add("vector", Variant::vector3(-1, 0, 1));
        add("date", Variant::date(24, 12, 2020));
        add("time", Variant::time(13, 30, 15));
        add("geo", Variant::geoLocation(48.5f, 9.25f));
        add("matrix", matrixOf(9, 1));
        add("transform", matrixOf(12, 1));
        add("string", Variant::string("default.exr"));
        PropertyDescription* angle = add("angle", Variant(0.0f));
        // The bounds are given in degrees while the stored value counts turns. A stored 1.0 is
        // therefore the upper end, and 1.5 is beyond it.
        angle->minValue.setFloat(0.0f);
        angle->maxValue.setFloat(360.0f);
        angle->setTurnUnits();
        // The same kind as "color" but with bounds, so that the two show what a range adds:
        // "color" accepts a channel of 2, this one refuses it.
        PropertyDescription* unit = add("unit_color", Variant::color(0.5f, 0.5f, 0.5f));
        unit->minValue.setFloat(0.0f);
        unit->maxValue.setFloat(1.0f);
        owner = std::make_unique<PropertyOwner>(ctx.group);
        // Comes last because the list gets one property for each description the group holds at
        // this moment. No object is passed, as the descriptions have no member slots.
        manager.createProperties(ctx.group, owner->properties(), nullptr);
    }

    // Registers under the fixture's group with no member slot and a label made from the name. The
    // description is returned so that the caller can add items and bounds; a name used twice would
    // give null.
    PropertyDescription* add(const char* name, const Variant& def) {
        return manager.addDescription(ctx, -1, name, def, nullptr);
    }
    // Dereferences the lookup directly, so the name must be one that was registered above.
    const PropertyDescription& desc(const char* name) { return *manager.findDescription(ctx.group, name); }
    PropertyList& list() { return owner->properties(); }

    // The order of these members matters for destruction, which runs backwards: the owner with its
    // properties goes first, then the group handle in ctx, and last the manager that holds the
    // descriptions and the string table.
    PropertyDescriptionsManager manager;
    PropertyDescriptionsManager::NewPropertyContext ctx;
    std::unique_ptr<PropertyOwner> owner;
};

// KindLists is kept apart from the gtest fixture so that a test can create a second, independent
// set, as the round trip does.
class JsonTest : public ::testing::Test, public KindLists {};

}  // namespace

// Fixes the written text per kind. Booleans become 1 or 0, and whole floats keep their ".0". The
// writer does not judge values: -3 is written for "count" although its range starts at 0. The
// fractions in the float cases are exact in binary, since 0.1f would be written with all the
// digits of its double.
TEST_F(JsonTest, WrittenForms) {
    struct Case {
        const char* name;
        Variant value;
        const char* json;
    } cases[] = {
        {"empty", Variant(), "null"},
        {"bool", Variant(true), "1"},
        {"bool", Variant(false), "0"},
        {"mode", Variant(int32_t(2)), "\"full\""},
        {"mode", Variant(int32_t(0)), "0"},  // the item has no key
        {"mode", Variant(int32_t(7)), "7"},  // no such item
        {"count", Variant(int32_t(-3)), "-3"},
        {"float", Variant(0.25f), "0.25"},
        {"double", Variant(0.1), "0.1"},
        {"color", Variant::color(0.5f, 1, 0), "[0.5,1.0,0.0]"},
        {"float4", Variant::float4(1, 2, 3, 4), "[1.0,2.0,3.0,4.0]"},
        {"vector", Variant::vector3(1, 2, 3), "[1.0,2.0,3.0]"},
        {"date", Variant::date(1, 2, 2003), "[1,2,2003]"},
        {"time", Variant::time(23, 59, 58), "[23,59,58]"},
        {"geo", Variant::geoLocation(1.5f, -2.5f), "[1.5,-2.5]"},
        {"matrix", matrixOf(9, 0), "[0.0,1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0]"},
        {"transform", matrixOf(12, 0), "[0.0,1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0,10.0,11.0]"},
        {"string", Variant::string("a \"b\""), "\"a \\\"b\\\"\""},
    };
    // A new document per case keeps repeated names apart: "bool" and "mode" occur more than once,
    // and writing them into one object would leave duplicate members.
    for (const Case& c : cases) {
        rapidjson::Document doc;
        doc.SetObject();
        desc(c.name).writeJson(doc, doc.GetAllocator(), c.value);
        // Stops the test if the member is missing, because indexing a RapidJSON object by an
        // absent name is an error.
        ASSERT_TRUE(doc.HasMember(c.name)) << c.name;
        EXPECT_EQ(toText(doc[c.name]), c.json) << c.name;
    }
}

// Saves changed values as text and loads them into a second set of lists, expecting equal values
// and no warning.
TEST_F(JsonTest, EveryKindRoundTrips) {
    // Parallel to names below, sixteen entries each. Each value differs from the default of its
    // property, so a load that silently fell back to the default would be noticed.
    const Variant values[] = {
        Variant(false),
        Variant(int32_t(2)),
        Variant(int32_t(42)),
        Variant(0.75f),
        Variant(1.0f / 3.0f),
        Variant(1.0 / 3.0),
        Variant::color(0.1f, 0.2f, 0.3f),
        Variant::float4(-1, 0.5f, 1e-3f, 7),
        Variant::vector3(3, 2, 1),
        Variant::date(29, 2, 2024),
        Variant::time(0, 0, 1),
        Variant::geoLocation(-33.5f, 151.25f),
        matrixOf(9, 0.5f),
        matrixOf(12, -4),
        Variant::string("C:\\scenes\\sky.hdr"),
        Variant(0.5f),
    };
    const char* names[] = {"bool",   "mode", "count", "ratio", "float",  "double",    "color",  "float4",
                           "vector", "date", "time",  "geo",   "matrix", "transform", "string", "angle"};
    for (int i = 0; i < 16; ++i) {
        Property* p = list().findProperty(names[i]);
        p->setValue(values[i]);
        // A list skips unmodified properties when saving, so the flag is set here explicitly.
        p->setFlags(p->flags() | Property::PropModified);
    }
    rapidjson::Document doc;
    list().saveToJson(doc, doc.GetAllocator());
    // The values pass through real text instead of being handed over as a document, so that number
    // formatting and parsing are part of the check.
    const std::string text = toText(doc);

    // Has its own manager and starts at the defaults; whatever it holds after loading came from
    // the text.
    KindLists fresh;
    rapidjson::Document again = parse(text.c_str());
    // Created just before the load, so that the warnings it collects are those of loading.
    WarningCatcher catcher;
    fresh.list().loadFromJson(again);
    EXPECT_TRUE(catcher.warnings.empty());
    for (int i = 0; i < 16; ++i) {
        const Property* p = fresh.list().findProperty(names[i]);
        // The comparison is exact, also for a third as float and as double: the written digits
        // have to be enough to restore the same number.
        EXPECT_TRUE(p->value() == values[i]) << names[i] << " from " << text;
        // A loaded value counts as modified, so it would be written again by the next save.
        EXPECT_TRUE(p->isModified()) << names[i];
    }
    // This property was not saved, as it was not marked modified, and stays empty.
    EXPECT_TRUE(fresh.list().findProperty("empty")->value().isEmpty());
}

// Reads single values and checks both the value left behind and the result. WrongKind and
// OutOfRange go with the default of the description, while Incomplete goes with the readable
// elements plus fillers: 0 in float arrays, and parts of 1 January 2000 or 12:00:00 in dates and
// times.
TEST_F(JsonTest, ReadingByKind) {
    // The json text is the bare member value, without an object around it, because readJson is
    // given the value and not its parent.
    struct Case {
        const char* name;
        const char* json;
        Variant expected;
        JsonReadResult result;
    } cases[] = {
        {"bool", "true", Variant(true), JsonReadResult::Read},
        {"bool", "false", Variant(false), JsonReadResult::Read},
        {"bool", "0", Variant(false), JsonReadResult::Read},
        {"bool", "2", Variant(true), JsonReadResult::Read},
        {"bool", "2.5", Variant(true), JsonReadResult::Read},
        {"bool", "0.0", Variant(false), JsonReadResult::Read},
        {"bool", "\"true\"", Variant(true), JsonReadResult::WrongKind},
        {"bool", "[1]", Variant(true), JsonReadResult::WrongKind},
        {"mode", "\"full\"", Variant(int32_t(2)), JsonReadResult::Read},
        {"mode", "\"Full\"", Variant(int32_t(1)), JsonReadResult::WrongKind},
        {"mode", "\"\"", Variant(int32_t(1)), JsonReadResult::WrongKind},
        {"mode", "false", Variant(int32_t(0)), JsonReadResult::Read},
        {"mode", "true", Variant(int32_t(1)), JsonReadResult::Read},
        {"mode", "2", Variant(int32_t(2)), JsonReadResult::Read},
        {"mode", "2.9", Variant(int32_t(2)), JsonReadResult::Read},
        // A number that names no item is refused: code indexes tables by it.
        {"mode", "3", Variant(int32_t(1)), JsonReadResult::OutOfRange},
        {"mode", "57", Variant(int32_t(1)), JsonReadResult::OutOfRange},
        {"mode", "-1", Variant(int32_t(1)), JsonReadResult::OutOfRange},
        {"mode", "-2147483648", Variant(int32_t(1)), JsonReadResult::OutOfRange},
        {"mode", "3.5", Variant(int32_t(1)), JsonReadResult::OutOfRange},
        {"mode", "[2]", Variant(int32_t(1)), JsonReadResult::WrongKind},
        {"gapped", "5", Variant(int32_t(5)), JsonReadResult::Read},
        {"gapped", "0", Variant(int32_t(0)), JsonReadResult::Read},
        {"gapped", "1", Variant(int32_t(2)), JsonReadResult::OutOfRange},
        {"gapped", "true", Variant(int32_t(2)), JsonReadResult::OutOfRange},
        {"open", "1", Variant(int32_t(1)), JsonReadResult::Read},
        {"open", "57", Variant(int32_t(57)), JsonReadResult::Read},
        {"open", "-3", Variant(int32_t(-3)), JsonReadResult::Read},
        {"open", "\"x\"", Variant(int32_t(0)), JsonReadResult::WrongKind},
        {"count", "true", Variant(int32_t(1)), JsonReadResult::Read},
        {"count", "42", Variant(int32_t(42)), JsonReadResult::Read},
        {"count", "7.9", Variant(int32_t(7)), JsonReadResult::Read},
        {"count", "-0.9", Variant(int32_t(0)), JsonReadResult::Read},
        {"count", "1e1", Variant(int32_t(10)), JsonReadResult::Read},
        {"count", "\"quick\"", Variant(int32_t(5)), JsonReadResult::WrongKind},  // no items
        {"count", "101", Variant(int32_t(5)), JsonReadResult::OutOfRange},
        {"count", "-1", Variant(int32_t(5)), JsonReadResult::OutOfRange},
        {"count", "4294967296", Variant(int32_t(5)), JsonReadResult::OutOfRange},
        {"count", "1e300", Variant(int32_t(5)), JsonReadResult::OutOfRange},
        {"count", "{}", Variant(int32_t(5)), JsonReadResult::WrongKind},
        {"count", "[42]", Variant(int32_t(5)), JsonReadResult::WrongKind},
        {"count", "\"42\"", Variant(int32_t(5)), JsonReadResult::WrongKind},
        {"count", "100.5", Variant(int32_t(100)), JsonReadResult::Read},
        {"count", "-1.5", Variant(int32_t(5)), JsonReadResult::OutOfRange},
        {"ratio", "1", Variant(1.0f), JsonReadResult::Read},
        {"ratio", "0.25", Variant(0.25f), JsonReadResult::Read},
        {"ratio", "1.5", Variant(0.5f), JsonReadResult::OutOfRange},
        {"ratio", "\"0.25\"", Variant(0.5f), JsonReadResult::WrongKind},
        {"ratio", "-0.001", Variant(0.5f), JsonReadResult::OutOfRange},
        {"ratio", "[0.25]", Variant(0.5f), JsonReadResult::WrongKind},
        {"ratio", "1e39", Variant(0.5f), JsonReadResult::OutOfRange},
        {"float", "1e300", Variant(2.5f), JsonReadResult::OutOfRange},
        {"float", "3000000000", Variant(2.5f), JsonReadResult::OutOfRange},
        {"float", "true", Variant(1.0f), JsonReadResult::Read},
        {"double", "-7", Variant(-7.0), JsonReadResult::Read},
        {"double", "[]", Variant(0.125), JsonReadResult::WrongKind},
        {"angle", "1", Variant(1.0f), JsonReadResult::Read},  // a full turn is inside 0 to 360 degrees
        {"angle", "1.5", Variant(0.0f), JsonReadResult::OutOfRange},
        {"color", "[1, true, 0.5]", Variant::color(1, 1, 0.5f), JsonReadResult::Read},
        {"color", "[1, \"x\", 0.5]", Variant::color(1, 0, 0.5f), JsonReadResult::Incomplete},
        {"color", "[0.2]", Variant::color(0.2f, 0, 0), JsonReadResult::Incomplete},
        {"color", "[]", Variant::color(0, 0, 0), JsonReadResult::Incomplete},
        {"color", "0.5", Variant::color(0.91f, 0.956f, 1.0f), JsonReadResult::WrongKind},
        {"color", "[1, 2, 3, 4]", Variant::color(1, 2, 3), JsonReadResult::Read},
        // A colour with a range holds each channel to it.
        {"unit_color", "[0, 1, 0.25]", Variant::color(0, 1, 0.25f), JsonReadResult::Read},
        {"unit_color", "[1.5, 0, 0]", Variant::color(0.5f, 0.5f, 0.5f), JsonReadResult::OutOfRange},
        {"unit_color", "[0, -0.5, 0]", Variant::color(0.5f, 0.5f, 0.5f), JsonReadResult::OutOfRange},
        {"unit_color", "[2]", Variant::color(0.5f, 0.5f, 0.5f), JsonReadResult::OutOfRange},
        {"float4", "[1, 2]", Variant::float4(1, 2, 0, 0), JsonReadResult::Incomplete},
        {"float4", "[1, 2, 3, 8589934592]", Variant::float4(1, 2, 3, 0), JsonReadResult::Incomplete},
        {"vector", "{\"x\": 1}", Variant::vector3(-1, 0, 1), JsonReadResult::WrongKind},
        {"date", "[\"a\", \"b\", \"c\"]", Variant::date(1, 1, 2000), JsonReadResult::Incomplete},
        {"date", "[3, 4.7, true]", Variant::date(3, 4, 1), JsonReadResult::Read},
        {"date", "[5]", Variant::date(5, 1, 2000), JsonReadResult::Incomplete},
        {"date", "[1, 1, 1e20]", Variant::date(1, 1, 2000), JsonReadResult::Incomplete},
        {"time", "[10, 20]", Variant::time(10, 20, 0), JsonReadResult::Read},
        {"time", "[]", Variant::time(12, 0, 0), JsonReadResult::Incomplete},
        {"time", "[null, 5, 6]", Variant::time(12, 5, 6), JsonReadResult::Incomplete},
        // A moment and a place of the calendar and the globe, else the default.
        {"date", "[29, 2, 2024]", Variant::date(29, 2, 2024), JsonReadResult::Read},
        {"date", "[29, 2, 1500]", Variant::date(29, 2, 1500), JsonReadResult::Read},  // Julian
        {"date", "[31, 12, -3000]", Variant::date(31, 12, -3000), JsonReadResult::Read},
        {"date", "[29, 2, 2000]", Variant::date(29, 2, 2000), JsonReadResult::Read},
        {"date", "[29, 2, -4]", Variant::date(29, 2, -4), JsonReadResult::Read},
        {"date", "[29, 2, -1]", Variant::date(24, 12, 2020), JsonReadResult::OutOfRange},
        // The sun's calendar turns Gregorian from 4 to 15 October 1582: the days between never were.
        {"date", "[4, 10, 1582]", Variant::date(4, 10, 1582), JsonReadResult::Read},
        {"date", "[5, 10, 1582]", Variant::date(24, 12, 2020), JsonReadResult::OutOfRange},
        {"date", "[14, 10, 1582]", Variant::date(24, 12, 2020), JsonReadResult::OutOfRange},
        {"date", "[15, 10, 1582]", Variant::date(15, 10, 1582), JsonReadResult::Read},
        {"date", "[29, 2, 2023]", Variant::date(24, 12, 2020), JsonReadResult::OutOfRange},
        {"date", "[29, 2, 1900]", Variant::date(24, 12, 2020), JsonReadResult::OutOfRange},
        {"date", "[31, 4, 2024]", Variant::date(24, 12, 2020), JsonReadResult::OutOfRange},
        {"date", "[0, 6, 2024]", Variant::date(24, 12, 2020), JsonReadResult::OutOfRange},
        {"date", "[1, 13, 2024]", Variant::date(24, 12, 2020), JsonReadResult::OutOfRange},
        {"date", "[1, 0, 2024]", Variant::date(24, 12, 2020), JsonReadResult::OutOfRange},
        {"time", "[23, 59, 59]", Variant::time(23, 59, 59), JsonReadResult::Read},
        {"time", "[0, 0]", Variant::time(0, 0, 0), JsonReadResult::Read},
        {"time", "[24, 0, 0]", Variant::time(13, 30, 15), JsonReadResult::OutOfRange},
        {"time", "[12, 60]", Variant::time(13, 30, 15), JsonReadResult::OutOfRange},
        {"time", "[12, 0, 60]", Variant::time(13, 30, 15), JsonReadResult::OutOfRange},
        {"time", "[-1, 0, 0]", Variant::time(13, 30, 15), JsonReadResult::OutOfRange},
        {"geo", "[-90, 180]", Variant::geoLocation(-90, 180), JsonReadResult::Read},
        {"geo", "[90.5, 0]", Variant::geoLocation(48.5f, 9.25f), JsonReadResult::OutOfRange},
        {"geo", "[0, -180.5]", Variant::geoLocation(48.5f, 9.25f), JsonReadResult::OutOfRange},
        {"geo", "[1.5, 2]", Variant::geoLocation(1.5f, 2), JsonReadResult::Read},
        {"geo", "[true, 2]", Variant::geoLocation(0, 2), JsonReadResult::Incomplete},
        {"geo", "[7]", Variant::geoLocation(7, 0), JsonReadResult::Incomplete},
        {"matrix", "[1,2,3,4,5,6,7,8,9]", matrixOf(9, 1), JsonReadResult::Read},
        {"matrix", "[1,2,3,4]",
         [] {
             // Four numbers fill the first row and the start of the second; the five missing ones
             // are expected as 0, not as the numbers 5 to 9 of the default.
             const float f[9] = {1, 2, 3, 4, 0, 0, 0, 0, 0};
             Variant v;
             v.setMatrix(f);
             return v;
         }(),
         JsonReadResult::Incomplete},
        {"transform", "[0,1,2,3,4,5,6,7,8,9,10,11]", matrixOf(12, 0), JsonReadResult::Read},
        {"transform", "\"identity\"", matrixOf(12, 1), JsonReadResult::WrongKind},
        {"string", "\"sky.hdr\"", Variant::string("sky.hdr"), JsonReadResult::Read},
        {"string", "3", Variant::string("default.exr"), JsonReadResult::WrongKind},
    };
    for (const Case& c : cases) {
        const rapidjson::Document doc = parse(c.json);
        // Starts empty, so an expected default proves that readJson stored it and did not merely
        // leave v alone.
        Variant v;
        EXPECT_EQ(desc(c.name).readJson(v, doc), c.result) << c.name << " " << c.json;
        EXPECT_TRUE(v == c.expected) << c.name << " " << c.json;
    }
    Variant v;
    // A description of no kind has nothing to convert, so even a number is reported as Read and
    // leaves the value empty.
    EXPECT_EQ(desc("empty").readJson(v, parse("5")), JsonReadResult::Read);
    EXPECT_TRUE(v.isEmpty());
}

// A value set from elsewhere (a settings file) is judged as the JSON reader judges it, the range
// in stored units.
TEST_F(JsonTest, AcceptsWhatTheReaderTakes) {
    // Values are in stored units, which is why 1.0 is accepted for "angle" and 1.5 is not. NaN and
    // infinity are refused even without a range, while "color" accepts 2 and -1 because it has no
    // bounds.
    struct Case {
        const char* name;
        Variant value;
        bool accepted;
    } cases[] = {
        {"count", Variant(int32_t(0)), true},
        {"count", Variant(int32_t(100)), true},
        {"count", Variant(int32_t(-1)), false},
        {"count", Variant(int32_t(101)), false},
        {"mode", Variant(int32_t(2)), true},
        {"mode", Variant(int32_t(3)), false},
        {"gapped", Variant(int32_t(1)), false},
        {"open", Variant(int32_t(7)), true},
        {"ratio", Variant(1.0f), true},
        {"ratio", Variant(-0.001f), false},
        {"ratio", Variant(2.0f), false},
        {"ratio", Variant(std::numeric_limits<float>::quiet_NaN()), false},
        {"float", Variant(std::numeric_limits<float>::infinity()), false},
        {"float", Variant(-1e30f), true},
        {"double", Variant(-7.0), true},
        {"angle", Variant(1.0f), true},  // a full turn
        {"angle", Variant(1.5f), false},
        {"bool", Variant(false), true},
        {"string", Variant::string(""), true},
        {"date", Variant::date(28, 2, 2023), true},
        {"date", Variant::date(31, 6, 2023), false},
        {"date", Variant::date(10, 10, 1582), false},
        {"time", Variant::time(23, 0, 59), true},
        {"time", Variant::time(23, 60, 0), false},
        {"geo", Variant::geoLocation(-90, -180), true},
        {"geo", Variant::geoLocation(91, 0), false},
        {"unit_color", Variant::color(1, 0, 1), true},
        {"unit_color", Variant::color(0.5f, 1.01f, 0.5f), false},
        {"color", Variant::color(2, -1, 0), true},
        {"color", Variant::color(std::numeric_limits<float>::infinity(), 0, 0), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desc(c.name).accepts(c.value), c.accepted) << c.name;
        // Where the JSON form holds the same number, the reader agrees.
        if (c.value.type() == VariantType::Int ||
            (c.value.type() == VariantType::Float && std::isfinite(c.value.asFloat()))) {
            // Limited to Int and finite Float, since JSON has no spelling for infinity or NaN.
            const double number = c.value.type() == VariantType::Int ? c.value.asInt() : c.value.asFloat();
            // std::to_string prints six decimals, so an Int goes through the reader's double
            // branch: 100 becomes "100.000000" and is truncated back to 100. The fractions in the
            // table are short enough to survive, such as -0.001 as "-0.001000".
            const std::string json = std::to_string(number);
            Variant read;
            EXPECT_EQ(desc(c.name).readJson(read, parse(json.c_str())) == JsonReadResult::Read, c.accepted)
                << c.name << " " << json;
        }
    }
    double low, high;
    desc("angle").storedRange(low, high);
    // The bounds were set as 0 and 360 degrees and are reported in turns.
    EXPECT_EQ(low, 0.0);
    EXPECT_EQ(high, 1.0);
    desc("count").storedRange(low, high);
    // An Int range has no unit to convert and comes back as it was set, widened to double.
    EXPECT_EQ(low, 0.0);
    EXPECT_EQ(high, 100.0);
    // Without a range of its own, the type's.
    desc("float").storedRange(low, high);
    EXPECT_EQ(low, -double(std::numeric_limits<float>::max()));
    EXPECT_EQ(high, double(std::numeric_limits<float>::max()));
    desc("string").storedRange(low, high);
    // A kind that is not a single number has no range, reported as infinite on both sides.
    EXPECT_TRUE(std::isinf(low) && low < 0 && std::isinf(high) && high > 0);
}

// Loads one object with a string for a number, a number beyond its range, an unknown name, a short
// array and a null, and checks that one bad member does not stop the ones after it.
TEST_F(JsonTest, WrongKindOutOfRangeAndUnknownMembersWarnAndLeaveTheDefault) {
    Property* ratio = list().findProperty("ratio");
    Property* count = list().findProperty("count");
    Property* color = list().findProperty("color");
    const rapidjson::Document doc =
        parse("{\"ratio\": \"high\", \"count\": 1000, \"nonsense\": 1, \"color\": [0.5], \"float\": null}");
    WarningCatcher catcher;
    list().loadFromJson(doc);
    // The value is still the default, yet the property counts as modified because the document
    // named it.
    EXPECT_EQ(ratio->getFloat(), 0.5f);
    EXPECT_TRUE(ratio->isModified());
    EXPECT_EQ(count->getInt(), 5);
    // An incomplete array is stored as far as it was readable: [0.5] gives 0.5, 0, 0 and a
    // warning, not the default colour.
    EXPECT_TRUE(color->value() == Variant::color(0.5f, 0, 0));
    EXPECT_FALSE(list().findProperty("float")->isModified());  // null members are skipped
    // Four warnings for five members, as the null gives none. This is an ASSERT because the lines
    // below index the list; they rely on the warnings following the order of the members in the
    // document.
    ASSERT_EQ(catcher.warnings.size(), 4u);
    EXPECT_NE(catcher.warnings[0].find("\"ratio\""), std::string::npos);
    EXPECT_NE(catcher.warnings[1].find("\"count\""), std::string::npos);
    EXPECT_NE(catcher.warnings[2].find("\"nonsense\""), std::string::npos);
    EXPECT_NE(catcher.warnings[3].find("\"color\""), std::string::npos);
}

// Checks what an observer hears during a load: one call per member applied and a single call for
// the load as a whole.
TEST_F(JsonTest, LoadNotifiesAndTheLastDuplicateWins) {
    // Keeps the names in the order they arrive, and the owner and list passed with the load, so
    // both can be compared afterwards.
    struct LoadRecorder : nebx::PropertyObserver {
        void onPropertyChanged(Property& p) override { changes.push_back(p.description().name.c_str()); }
        void onPropertiesLoaded(PropertyOwner& o, PropertyList& l) override {
            ++loads;
            owner = &o;
            list = &l;
        }
        std::vector<std::string> changes;
        int loads = 0;
        PropertyOwner* owner = nullptr;
        PropertyList* list = nullptr;
    } recorder;
    owner->addObserver(&recorder);
    // A document whose root is not an object holds no members to apply, so neither of these two
    // loads is announced.
    list().loadFromJson(parse("[1, 2]"));
    list().loadFromJson(parse("\"text\""));
    EXPECT_EQ(recorder.loads, 0);
    // RapidJSON keeps both members of the same name. They are applied in document order, so the
    // observer is called twice for "count" and the value ends as 2.
    list().loadFromJson(parse("{\"count\": 1, \"count\": 2}"));
    EXPECT_EQ(recorder.loads, 1);
    EXPECT_EQ(recorder.owner, owner.get());
    EXPECT_EQ(recorder.list, &list());
    EXPECT_EQ(recorder.changes, (std::vector<std::string>{"count", "count"}));
    EXPECT_EQ(list().findProperty("count")->getInt(), 2);
    // The recorder is a local while the owner belongs to the fixture and lives longer, so it has
    // to be taken off before the test returns.
    owner->removeObserver(&recorder);
}

// Covers the reasons a property is left out of a save, and then the filter on the loading side.
TEST_F(JsonTest, SaveSkipsUnmodifiedReadOnlyTransientAndFilteredProperties) {
    rapidjson::Document doc;
    list().saveToJson(doc, doc.GetAllocator());
    // Nothing was modified yet, so the result is an object without members. doc began as null; the
    // list made it an object.
    EXPECT_EQ(toText(doc), "{}");

    // A second group in the same manager, so the flags do not touch the descriptions of the
    // fixture.
    PropertyDescriptionsManager::NewPropertyContext flagged;
    flagged.group = manager.getGroupHandle("Flags");
    flagged.flags = PropertyDescription::FlagAlwaysSave;
    manager.addDescription(flagged, -1, "always", Variant(int32_t(1)), nullptr);
    manager.addDescription(flagged, -1, "skipped", Variant(int32_t(2)), nullptr);
    // The flags are copied into a description when it is registered, so this change affects
    // "read_only" and leaves the two above as they were. It carries both flags to show that
    // read-only outweighs always-save.
    flagged.flags = PropertyDescription::FlagAlwaysSave | PropertyDescription::FlagReadOnly;
    manager.addDescription(flagged, -1, "read_only", Variant(int32_t(3)), nullptr);
    flagged.flags = PropertyDescription::FlagTransient;
    manager.addDescription(flagged, -1, "transient", Variant(int32_t(4)), nullptr);
    PropertyList flags;
    manager.createProperties(flagged.group, flags, nullptr);
    // Everything is marked modified, so that "read_only" and "transient" can be missing from the
    // output only because of their flags, and "skipped" only because of the filter.
    for (Property* p : flags) p->setFlags(p->flags() | Property::PropModified);

    // Refuses one name and lets the rest through; the flags are judged apart from it, as the
    // filter would accept "read_only" and "transient".
    struct SkipNamed : PropertyList::SaveFilter {
        bool accept(const Property& p) const override { return !(p.description().name == "skipped"); }
    } filter;
    flags.saveToJson(doc, doc.GetAllocator(), &filter);
    // Of the four properties a single one is left, written with its default of 1.
    EXPECT_EQ(toText(doc), "{\"always\":1}");

    // The counterpart for loading: it is asked with the property a member belongs to, and members
    // it refuses are not applied.
    struct OnlyAlways : PropertyList::LoadFilter {
        bool accept(const Property& p) const override { return p.description().name == "always"; }
    } loadFilter;
    flags.loadFromJson(parse("{\"always\": 7, \"skipped\": 8}"), &loadFilter);
    EXPECT_EQ(flags.findProperty("always")->getInt(), 7);
    // The document offered 8, but the filter refused the property, so the value it was registered
    // with remains.
    EXPECT_EQ(flags.findProperty("skipped")->getInt(), 2);
}
