/*
 * Checks the colour value types through their type definitions, handing these untyped pointers to
 * values built here. Each test fetches its definitions by native type and stops if one is absent.
 * The tests go from names, layouts and defaults to the comparison of points, then of gradients and
 * mappings, and end with a round trip through a recorded tape. They look types up but register
 * none, so they depend on the types being in the database already.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/math/colour_science.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/value_types_test.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"
#include "sources/VerrinLib/utility/float_to_color_mapping.h"

namespace colour_value_types_test {

using kestrix::testing::nativeTypeDefinition;
using kestrix::testing::operationError;
using kestrix::testing::StructuredDeserializer;
using kestrix::testing::StructuredSerializer;
using Verrin::ColorGradient;
using Verrin::FloatToColorMapping;
using Verrin::Hsv;
using Verrin::String;
using Verrin::DataObjects::TypeDatabase;
using Verrin::DataObjects::TypeDefinition;
using Point = ColorGradient::ControlPoint;

ColorGradient gradient(std::initializer_list<Point> points) {
    ColorGradient g;
    for (const Point& p : points) g.points().add(p);
    return g;
}

TEST(ColourValueTypes, RowsHaveTheirNamesLayoutsDefaultsAndOperations) {
    TypeDefinition::Operations lessOnly;
    lessOnly.set(TypeDefinition::Operation::Less);
    const std::string kLessError = "Operator '<' not supported!";
    const std::string kInterpolateError = "Interpolation not supported!";
    const Point point;
    const ColorGradient noPoints;
    const FloatToColorMapping mapping;
    struct Row {
        const char16_t* name;
        Verrin::SharedPtr<TypeDefinition> definition;
        bool trivial;
        uint64_t size, alignment;  // 0: the layout is not the library's to fix
        TypeDefinition::Operations operations;
        const void* value;
        std::string lessError;
    };
    // The size of the point is a 16-byte colour plus a 4-byte position, 20 bytes, rounded up to 32
    // by the alignment of 16.
    const Row rows[] = {
        {u"Morvek.ColorGradient.ControlPoint", nativeTypeDefinition<Point>(), true, 32, 16, lessOnly, &point,
         ""},
        {u"Morvek.ColorGradient",
         nativeTypeDefinition<ColorGradient>(),
         false,
         16,
         8,
         {},
         &noPoints,
         kLessError},
        {u"Morvek.FloatToColorMapping",
         nativeTypeDefinition<FloatToColorMapping>(),
         false,
         0,
         0,
         {},
         &mapping,
         kLessError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name, row.name + std::char_traits<char16_t>::length(row.name)));
        ASSERT_TRUE(row.definition);
        EXPECT_EQ(row.definition->getName().view(), row.name);
        // The name must lead to the same definition as the native type does.
        EXPECT_EQ(TypeDatabase::lookupTypeDefinition(String(row.name)), row.definition);
        EXPECT_EQ(row.definition->hasTrivialStorage(), row.trivial);
        if (row.size) {
            EXPECT_EQ(row.definition->getSize(), row.size);
            EXPECT_EQ(row.definition->getAlignment(), row.alignment);
        }
        EXPECT_TRUE(row.definition->getSupportedOperations() == row.operations);
        // The operation is really run, so a definition whose flags and behaviour disagree fails.
        // An empty expected text stands for no error, as for the control point.
        EXPECT_EQ(operationError(*row.definition, TypeDefinition::Operation::Less, row.value, row.value),
                  row.lessError);
        EXPECT_EQ(
            operationError(*row.definition, TypeDefinition::Operation::Interpolate, row.value, row.value),
            kInterpolateError);
    }
    // The defaults: a zero point, no points, and an empty gradient with the default curve at
    // scale 1.
    void* value = rows[0].definition->allocValue();
    const Point& p = *static_cast<const Point*>(value);
    EXPECT_EQ(p.position, 0.f);
    EXPECT_EQ(p.color.x + p.color.y + p.color.z + p.color.w, 0.f);
    rows[0].definition->disposeValue(value);
    value = rows[1].definition->allocValue();
    EXPECT_TRUE(static_cast<const ColorGradient*>(value)->points().empty());
    rows[1].definition->disposeValue(value);
    value = rows[2].definition->allocValue();
    const FloatToColorMapping& m = *static_cast<const FloatToColorMapping*>(value);
    EXPECT_TRUE(m.colorGradient.points().empty());
    EXPECT_TRUE(m.curve == Verrin::Curve());
    EXPECT_EQ(m.scale, 1.f);
    rows[2].definition->disposeValue(value);
}

TEST(ColourValueTypes, ControlPointsCompareOnThreeColourLanesAndByPosition) {
    const auto d = nativeTypeDefinition<Point>();
    ASSERT_TRUE(d);
    const float nan = std::nanf("");
    const Point base{Hsv{10, 0.5f, 1, 0}, 0.5f};
    struct Case {
        const char* what;
        Point a, b;
        bool equal, less;
    };
    // Less looks at the position alone, so a point of another hue at 0.5 is neither equal nor
    // less. At 0.50009 both answers are true, because equal forgives the 0.00009 and less forgives
    // nothing. With a NaN, !(NaN >= 0.5) is true while the tolerance test fails, which gives
    // unequal and less.
    const Case cases[] = {
        {"same", base, base, true, false},
        {"fourth lane differs", base, Point{Hsv{10, 0.5f, 1, 9}, 0.5f}, true, false},
        {"hue differs", base, Point{Hsv{11, 0.5f, 1, 0}, 0.5f}, false, false},
        {"value differs", base, Point{Hsv{10, 0.5f, 0.9f, 0}, 0.5f}, false, false},
        {"position within 0.0001", base, Point{base.color, 0.50009f}, true, true},
        {"position beyond 0.0001", base, Point{base.color, 0.5002f}, false, true},
        {"later position", Point{base.color, 0.7f}, base, false, false},
        {"NaN position", Point{base.color, nan}, base, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kestrix::testing::expectEqualityAndLess(*d, &c.a, &c.b, c.equal, c.less);
    }
}

TEST(ColourValueTypes, GradientsAndMappingsCompareTheirParts) {
    const auto gradients = nativeTypeDefinition<ColorGradient>();
    const auto mappings = nativeTypeDefinition<FloatToColorMapping>();
    ASSERT_TRUE(gradients && mappings);
    const Point red{Hsv{0, 1, 1, 0}, 0}, blue{Hsv{240, 1, 1, 0}, 1};
    const ColorGradient two = gradient({red, blue});
    const ColorGradient shared = two;  // a copy has its own array
    // Differs from two by 0.00005 in a position, inside the tolerance, and by a fourth lane of 3,
    // which is not compared, so the gradients must still be equal.
    ColorGradient nudged = gradient({red, Point{blue.color, 1.00005f}});
    nudged.points()[1].color.w = 3;
    struct GradientCase {
        const char* what;
        ColorGradient a, b;
        bool equal;
    };
    // The case with fewer points ends at the size check. The one with another colour has equal
    // sizes and fails at its second point, where red stands in place of blue.
    const GradientCase gradientCases[] = {
        {"both empty", ColorGradient(), ColorGradient(), true}, {"copies", two, shared, true},
        {"points equal as points", two, nudged, true},          {"fewer points", two, gradient({red}), false},
        {"other colour", two, gradient({red, red}), false},
    };
    for (const GradientCase& c : gradientCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gradients->areValuesEqual(&c.a, &c.b), c.equal);
    }
    // The same array is equal at once, even holding a point unequal to itself.
    const ColorGradient unequalToItself = gradient({Point{Hsv{std::nanf(""), 0, 0, 0}, 0}});
    // The NaN hue fails ==, so only the pointer test ahead of the loop can give true here.
    EXPECT_TRUE(gradients->areValuesEqual(&unequalToItself, &unequalToItself));
    // One point against two: the counts already decide.
    EXPECT_FALSE(gradients->areValuesEqual(&unequalToItself, &shared));

    // Both curves have the same end points and interpolation; the extra point at (0.5, 0.8) is
    // what makes the bent one unequal.
    const Verrin::Vector2 linePoints[] = {{0, 0}, {1, 1}}, bentPoints[] = {{0, 0}, {0.5f, 0.8f}, {1, 1}};
    const Verrin::Curve bent(bentPoints, Verrin::CurveInterpolation::PiecewiseCubic);
    const Verrin::Curve line(linePoints, Verrin::CurveInterpolation::PiecewiseCubic);
    struct MappingCase {
        const char* what;
        FloatToColorMapping b;
        bool equal;
    };
    // Each case below keeps this mapping or replaces one part of it. A scale of 2.00009 is 0.00009
    // off and passes; 2.0002 is 0.0002 off and fails.
    const FloatToColorMapping a{two, line, 2.0f};
    const MappingCase mappingCases[] = {
        {"same", a, true},
        {"scale within 0.0001", FloatToColorMapping{two, line, 2.00009f}, true},
        {"scale beyond 0.0001", FloatToColorMapping{two, line, 2.0002f}, false},
        {"other curve", FloatToColorMapping{two, bent, 2.0f}, false},
        {"other gradient", FloatToColorMapping{gradient({red}), line, 2.0f}, false},
    };
    for (const MappingCase& c : mappingCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mappings->areValuesEqual(&a, &c.b), c.equal);
    }
}

// Names on the tape, in order, of the groups entered.
std::vector<std::string> groupNames(const StructuredSerializer& s) {
    std::vector<std::string> names;
    // The test by <= relies on the kinds that open a group coming first in their enumeration, with
    // EnterList the last of them.
    for (const auto& e : s.tape)
        if (e.kind <= kestrix::testing::TapeEntry::EnterList) names.push_back(e.name);
    return names;
}

TEST(ColourValueTypes, ValuesRoundTripInTheirRecords) {
    const auto points = nativeTypeDefinition<Point>();
    const auto mappings = nativeTypeDefinition<FloatToColorMapping>();
    ASSERT_TRUE(points && mappings);
    const Point point{Hsv{120, 0.25f, 0.75f, 0}, 0.125f};
    {
        StructuredSerializer s;
        points->serializeValue(&point, s);
        // the colour's three floats unnamed
        const std::vector<std::string> expected = {"null", "color", "null", "null", "null", "position"};
        // The order is checked as well as the names: the unnamed record, the colour with three
        // lanes, then the position. The fourth lane is not written.
        EXPECT_EQ(groupNames(s), expected);
        StructuredDeserializer r(s.tape);
        Point read;
        points->deserializeValue(&read, r);
        EXPECT_TRUE(points->areValuesEqual(&read, &point));
        // Reading must use up the tape; a leftover entry would mean that writing and reading
        // disagree about the layout.
        EXPECT_EQ(r.at, s.tape.size());
    }
    const Verrin::Vector2 curvePoints[] = {{0, 0}, {0.5f, 0.8f}, {1, 1}};
    const FloatToColorMapping written{gradient({point, Point{Hsv{200, 1, 1, 0}, 0.9f}}),
                                      Verrin::Curve(curvePoints, Verrin::CurveInterpolation::PiecewiseCubic),
                                      0.5f};
    StructuredSerializer s;
    mappings->serializeValue(&written, s);
    const std::vector<std::string> names = groupNames(s);
    // Guards the fixed indices and back() below against a short list.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "null");
    EXPECT_EQ(names[1], "colorGradient");
    EXPECT_EQ(names[2], "controlPoints");
    // Searched for rather than indexed, since the number of names before it grows with the points.
    EXPECT_NE(std::find(names.begin(), names.end(), "curve"), names.end());
    EXPECT_EQ(names.back(), "scale");
    StructuredDeserializer r(s.tape);
    FloatToColorMapping read;
    mappings->deserializeValue(&read, r);
    EXPECT_EQ(r.at, s.tape.size());
    EXPECT_TRUE(mappings->areValuesEqual(&read, &written));
    EXPECT_EQ(read.colorGradient.points().size(), 2);
    // Exact, where the comparison above would let the scale drift by 0.0001.
    EXPECT_EQ(read.scale, 0.5f);
}

}  // namespace colour_value_types_test
