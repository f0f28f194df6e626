// The configuration's enumerations: their table, their registration with the data-object types
// and the scattering mode derived from two of them.
#include "sources/ScatterCore/scatter_enumerations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sources/ScatterCore/scatter_configuration.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/types/canonical_type_names.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/verrin_test.h"

namespace scatter_enumerations_test {

using namespace Verrin::Scatter;
using kestrix::testing::utf8;
using Verrin::TypeIndex;
using Verrin::DataObjects::EnumTypeDefinition;
using Verrin::DataObjects::TypeDatabase;
using Verrin::DataObjects::TypeKind;
using Verrin::DataObjects::Detail::getTypeNameFromTypeIndex;
using Verrin::DataObjects::Detail::TypeNameFormat;
using Items = std::vector<std::pair<int64_t, std::u16string>>;

// Copies the items into standard containers, so that one comparison covers their numbers, names,
// count and order.
Items itemsOf(Verrin::EnumItems items) {
    Items out;
    for (const Verrin::GenericEnumItem& item : items)
        out.emplace_back(item.value, std::u16string(item.name.begin(), item.name.end()));
    return out;
}

// The name serves twice: it labels failures and forms the last part of the type name expected from
// the database.
struct EnumCase {
    const char* name;
    TypeIndex type;
    Verrin::EnumItems items;
    Items expected;
};

// The numbers and names of each enumeration in their listed order.
std::vector<EnumCase> enumCases() {
    // The value passed to getEnumItems is a mere tag whose type selects the overload;
    // ScatteringSelection{} is 0, which is not even one of its items. The expected numbers are
    // typed out by hand and not taken from the list, so a changed stored number makes the tests
    // fail.
    return {
        {"ScatteringSelection",
         TypeIndex::of<ScatteringSelection>(),
         getEnumItems(ScatteringSelection{}),
         {{68, u"1D"}, {66, u"2D"}, {67, u"3D"}}},
        {"SurfaceMode",
         TypeIndex::of<SurfaceMode>(),
         getEnumItems(SurfaceMode{}),
         {{26, u"Random"}, {27, u"Uv"}}},
        {"UvPattern",
         TypeIndex::of<UvPattern>(),
         getEnumItems(UvPattern{}),
         {{5, u"Grid"}, {6, u"RunningGrid"}, {7, u"HexagonalGrid"}}},
        {"UpVectorMode",
         TypeIndex::of<UpVectorMode>(),
         getEnumItems(UpVectorMode{}),
         {{0, u"Local"}, {1, u"World"}}},
        {"CameraClippingMode",
         TypeIndex::of<CameraClippingMode>(),
         getEnumItems(CameraClippingMode{}),
         {{0, u"RenderCamera"}, {1, u"SelectedCamera"}}},
        {"ScatterPreviz",
         TypeIndex::of<ScatterPreviz>(),
         getEnumItems(ScatterPreviz{}),
         {{0, u"None"}, {1, u"Dot"}, {2, u"Box"}, {3, u"WireBox"}, {4, u"Full"}, {5, u"PointCloud"}}},
        {"TransformMapMode",
         TypeIndex::of<TransformMapMode>(),
         getEnumItems(TransformMapMode{}),
         {{0, u"MapFixed"}, {1, u"RandomAmount"}, {2, u"Legacy"}}},
    };
}

TEST(ScatterEnumerationTable, HoldsSevenEnumerationsOfTwentyOneItems) {
// Lets the preprocessor count: each enumeration in the list contributes a +1 to the initializer
// below, and its items contribute nothing.
#define SCATTER_ENUM(Type) +1
#define SCATTER_ITEM(enumerator, value, name)
#define SCATTER_ENUM_END()
    constexpr int kEnums = 0
#include "sources/ScatterCore/scatter_enumerations.inc"
        ;
#undef SCATTER_ENUM
#undef SCATTER_ITEM
// Swaps the roles for the second pass, so now each item adds one. SCATTER_ENUM_END is still
// defined from the first pass and is removed after this one.
#define SCATTER_ENUM(Type)
#define SCATTER_ITEM(enumerator, value, name) +1
    constexpr int kItems = 0
#include "sources/ScatterCore/scatter_enumerations.inc"
        ;
#undef SCATTER_ENUM
#undef SCATTER_ITEM
#undef SCATTER_ENUM_END
    EXPECT_EQ(kEnums, 7);
    // The sum over the seven enumerations in the order of enumCases(): 3 + 2 + 3 + 2 + 2 + 6 + 3.
    EXPECT_EQ(kItems, 21);
    for (const EnumCase& c : enumCases()) EXPECT_EQ(itemsOf(c.items), c.expected) << c.name;
    // Each is a 32-bit enumeration whose enumerators carry the stored numbers.
    static_assert(sizeof(ScatteringSelection) == 4 && sizeof(TransformMapMode) == 4);
    EXPECT_EQ(static_cast<int32_t>(ScatteringSelection::OneD), 68);
    EXPECT_EQ(static_cast<int32_t>(SurfaceMode::Uv), 27);
    EXPECT_EQ(static_cast<int32_t>(UvPattern::HexagonalGrid), 7);
    EXPECT_EQ(static_cast<int32_t>(ScatterPreviz::WireBox), 3);
}

// Keeps the library running for the whole suite, because these tests look up registered types or
// create configuration records. The table and mode tests need neither and do without the fixture.
class ScatterEnumerations : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Verrin::Lib::startup(); }
    static void TearDownTestSuite() { Verrin::Lib::shutdown(); }
};

// The first group with a property of an enumeration registered it under the canonical name of
// the enumeration, items and all; every later property of that type shares the one definition.
TEST_F(ScatterEnumerations, EachIsRegisteredOnceWithItsItemsInTheirListedOrder) {
    for (const EnumCase& c : enumCases()) {
        const auto definition = TypeDatabase::lookupNativeTypeDefinition(c.type);
        // An assertion, because the definition is dereferenced from here on.
        ASSERT_TRUE(definition) << c.name;
        // Must stop the test on a mismatch: the static_cast below does not check the kind itself.
        ASSERT_EQ(definition->getKind(), TypeKind::Enum) << c.name;
        EXPECT_EQ(utf8(definition->getName()), std::string("Morvek.Scatter.") + c.name);
        EXPECT_EQ(utf8(definition->getName()),
                  utf8(getTypeNameFromTypeIndex(c.type, TypeNameFormat::Canonical)));
        const auto& enumeration = static_cast<const EnumTypeDefinition&>(*definition);
        EXPECT_EQ(definition->getSize(), 4u) << c.name;
        EXPECT_EQ(enumeration.getTypeInfo().size, 4) << c.name;
        // Together with the size of 4 this pins the storage down to a signed 32-bit number,
        // matching the enumerations' underlying type.
        EXPECT_FALSE(enumeration.getTypeInfo().isUnsigned) << c.name;
        EXPECT_EQ(itemsOf(enumeration.getItems()), c.expected) << c.name;
    }
    // Three different groups have a property of this enumeration. Comparing each property's type
    // with the one found through the native type shows that they share it and did not register
    // their own.
    const auto mapMode = TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<TransformMapMode>());
    for (TypeIndex group :
         {TypeIndex::of<TranslationData>(), TypeIndex::of<RotationData>(), TypeIndex::of<ScaleData>()})
        EXPECT_EQ(TypeDatabase::lookupNativeGroupDefinition(group)
                      ->lookupProperty(Verrin::String(u"mapMode"))
                      ->getType(),
                  mapMode);
}

TEST_F(ScatterEnumerations, AnEnumerationPropertyStoresThePlainNumber) {
    UserConfigData config;
    const CommonData common = config.common.getRecord();
    int32_t stored = 0;
    // Copies the raw bytes, so the check sees what is stored and not what a typed accessor would
    // make of it. The expected 66 is the number of "2D", the default selection.
    std::memcpy(&stored, common.scatteringSelection.get(), sizeof stored);
    EXPECT_EQ(stored, 66);
    const SurfaceUvScatteringData uv = config.surfaceScattering.getRecord().uvScattering.getRecord();
    EXPECT_EQ(*uv.pattern.get(), UvPattern::Grid);
}

// Surface modes 0 and 5 are not items of SurfaceMode. They are paired with "1D" and "3D" to show
// that the surface mode is not looked at there. The casts are well defined, since an enumeration
// with a fixed underlying type can hold any value of that type.
TEST(ScatteringMode, FollowsTheSelectionAndTheSurfaceMode) {
    struct Case {
        int32_t selection, surfaceMode;
        ScatteringMode mode;
    };
    const Case cases[] = {
        {66, 26, ScatteringMode::SurfaceRandom},  // the defaults
        {66, 27, ScatteringMode::SurfaceUvGrid},
        {68, 27, ScatteringMode::Spline},  // the surface mode does not matter
        {68, 0, ScatteringMode::Spline},
        {67, 26, ScatteringMode::VolumeRandom},
        {67, 5, ScatteringMode::VolumeRandom},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getScatteringMode(static_cast<ScatteringSelection>(c.selection),
                                    static_cast<SurfaceMode>(c.surfaceMode)),
                  c.mode)
            << c.selection << " " << c.surfaceMode;
}

TEST(ScatteringMode, APairItDoesNotMapRaisesTheStopException) {
    // The first two pairs combine "2D" with surface modes that do not exist, 28 being one past the
    // last. The other three have a valid surface mode but a selection outside 66 to 68, with 65
    // and 69 right at the edges.
    const std::pair<int32_t, int32_t> pairs[] = {{66, 0}, {66, 28}, {0, 26}, {65, 26}, {69, 27}};
    for (const auto& [selection, surfaceMode] : pairs) {
        try {
            getScatteringMode(static_cast<ScatteringSelection>(selection),
                              static_cast<SurfaceMode>(surfaceMode));
            // Reached only if nothing was thrown. It records the failure without ending the test,
            // so the remaining pairs are still tried.
            ADD_FAILURE() << selection << " " << surfaceMode << " gave a mode";
        } catch (const Verrin::Exception& e) {
            // The text carries the place and number passed to throwStopException in
            // getScatteringMode, so changing either there means changing this line too.
            EXPECT_STREQ(e.what(), "VERRIN_STOP @ ScatterCore/ScatterCore(599)");
        }
    }
}

}  // namespace scatter_enumerations_test
