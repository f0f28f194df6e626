/*
 * Exercises the helpers that declare the properties of data-object groups, from the call in a
 * constructor to the stored value. The small groups declare their properties in their
 * constructors, and file-scope registration objects make them known before the fixture starts the
 * library once for its suite. The tests then take two paths: they look definitions up in the
 * shared type database by native type and name, or they build an instance and read and set its
 * members. A group without a registration object shows the failing path, and some validators are
 * also called directly.
 */
#include "sources/Tintwork/property_registration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/types/canonical_type_names.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/verrin_test.h"

namespace property_registration_test {

using namespace Verrin;
using DataObjects::DataObject;
using DataObjects::ListProperty;
using DataObjects::Property;
using DataObjects::PropertyDefinition;
using DataObjects::TypeDatabase;

using kestrix::testing::utf8;
// Wraps the view in a String so that the call picks the imported overload instead of this one.
std::string utf8(StringView s) { return utf8(String(s)); }

// The fixed int32_t base gives the type its size of 4 bytes, which the enumeration test expects
// from the registered definition.
enum class Finish : int32_t { Matte = 0, Satin = 1, Gloss = 2 };
// The numbers have to match the enumerators and the order matters too: the enumeration test
// expects three items with "Gloss" at index 2.
const GenericEnumItem s_finishItems[] = {
    {0, StringView(u"Matte")}, {1, StringView(u"Satin")}, {2, StringView(u"Gloss")}};
// The unnamed argument serves only to select this overload by enumeration type. The table has
// static storage, so it outlives whatever is made from it.
EnumItems getEnumItems(Finish) { return EnumItems(s_finishItems); }

// Nested in Probe as a group of its own. Its default of 2 has to show up again when a Probe is
// built and its inner record is read.
struct Inner {
    DataObject<Inner> group;
    Property<float> weight;
    Inner() {
        // The constructor runs for each object built, so the step that alters the definition
        // depends on what the registering call returns.
        if (registerFloatProperty(weight, u"weight")) setPropertyDefault(weight, 2.0f);
    }
};

// One member of each helper's kind, declared in the constructor.
struct Probe {
    // Members are constructed in the order they are declared, so the group exists before its
    // properties and before the constructor body registers them.
    DataObject<Probe> group;
    Property<float> blur;
    Property<float> radius;
    Property<bool> showEdges;
    Property<Finish> finish;
    ListProperty<int32_t> ids;
    Property<Inner> inner;
    Property<ColorOrMap> input;
    Property<Rgb> tint;
    Property<EntityHolder<IMap>> map;
    Property<Overridable<float>> gamma;
    Property<AnimatedType<float>> animated;
    Property<ExcludedNodes> excluded;
    Property<Vector2> range;
    Property<int32_t> count;

    // The order of the calls is part of what is tested: the layout must list the properties in
    // just this order. Extra validators and metadata are added only when the helper returns true.
    Probe() {
        // Default 1 in the range 0 to 10, with a predicate that is set. Later tests use these
        // numbers: 20 is stored as 10.
        registerClampedFloatProperty(blur, u"blur", 1.0f, 0.0f, 10.0f,
                                     UiEnabledIf{[](const GenericDataObject&) { return true; }});
        // Passes a condition without a predicate. It still leaves an entry in the user data,
        // unlike leaving the argument out as PlainClamp does.
        registerClampedFloatProperty(radius, u"radius", 2.0f, 1e-6f, kUnbounded,
                                     Quantity(LengthUnit::Kind::None), UiFlags{1}, UiEnabledIf());
        if (registerBoolProperty(showEdges, u"showEdges")) {
            setPropertyDefault(showEdges, true);
            DataObjects::UserData& data = showEdges.property->getMutableUserData();
            setStringUserData(data, MetadataKey::kUiName, String(u"Show Edges"));
            // Writes to a key that already has a text. The name expected later is "Show Edges", so
            // swapping these two calls would change the result.
            setStringUserData(data, MetadataKey::kUiName, String(u"Second"));
        }
        // The helper takes the default directly, so no step behind a condition is needed. Other
        // declares the same enumeration with a different default and must end up with the same
        // type.
        registerEnumProperty(finish, u"finish", Finish::Satin);
        registerIntListProperty(ids, u"ids");
        registerGroupProperty(inner, u"inner");
        if (registerColorOrMapProperty(input, u"input"))
            setUiColorOrMapModeUserData(input.property->getMutableUserData(), MetadataKey::kUiColorOrMapFlags,
                                        UiColorOrMapMode::MapOnly);
        if (registerRgbProperty(tint, u"tint"))
            setUiColorModeUserData(tint.property->getMutableUserData(), MetadataKey::kUiColorFlags,
                                   UiColorMode::MonoSpinner);
        registerMapProperty(map, u"map");
        // Both bounds are given without an override, so the limits are the plain values 0.5 and 4.
        if (registerOverridableFloatProperty(gamma, u"gamma"))
            gamma.property->addValidator(makeSharedPtr<ClampValueToRangeValidator<Overridable<float>>>(
                Overridable<float>{0.5f, {}}, Overridable<float>{4, {}}));
        registerAnimatedProperty(animated, u"animated");
        registerExcludedNodesProperty(excluded, u"excluded");
        if (registerVector2Property(range, u"range"))
            range.property->addValidator(
                makeSharedPtr<ClampValueToRangeValidator<Vector2>>(Vector2{0, 0}, Vector2{1, 1}));
        if (registerIntProperty(count, u"count")) {
            // The order of the two validators can be seen from outside. Both have a
            // "minimum_value", 1 here and 0 in the next one, and a lookup by name must give 1.
            // Added the other way round, the range would come first.
            count.property->addValidator(makeSharedPtr<MinimumValueValidator<int32_t>>(1));
            count.property->addValidator(makeSharedPtr<ClampValueToRangeValidator<int32_t>>(0, 10));
        }
    }
};

// A second group with the same enumeration.
struct Other {
    DataObject<Other> group;
    Property<Finish> finish;
    // Gloss is the default here while Probe uses Satin: the default belongs to the property, the
    // type to the enumeration.
    Other() { registerEnumProperty(finish, u"finish", Finish::Gloss); }
};

// A clamped float with neither quantity nor predicate.
struct PlainClamp {
    DataObject<PlainClamp> group;
    Property<float> spread;
    // The call leaves out the optional arguments, so the definition must end up with both user
    // data stores empty.
    PlainClamp() { registerClampedFloatProperty(spread, u"spread", 0.25f, -1.0f, 1.0f); }
};

// A colour-or-map declared with a colour for its default.
struct Swatch {
    DataObject<Swatch> group;
    Property<ColorOrMap> base;
    // The four colour components differ from one another, so a swapped or dropped component would
    // fail the test.
    Swatch() { registerColorOrMapProperty(base, u"base", Rgb{0.25f, 0.5f, 1, 0}); }
};

// No registration object is declared for this group below. That absence is what makes its
// constructor throw, so adding one would defeat the test.
struct Unregistered {
    DataObject<Unregistered> group;
    Property<float> x;
    Unregistered() { registerFloatProperty(x, u"x"); }
};

// Map references name their class by its registered name.
const StringView s_mapClass = EntityClassRegistration<IMap>::registerAbstract();
// Objects at file scope in one source file are initialised in the order written, so the
// registration of Inner is constructed ahead of that of Probe, which nests it.
const DataObjects::GroupRegistration<Inner> s_inner;
const DataObjects::GroupRegistration<Probe> s_probe;
const DataObjects::GroupRegistration<Other> s_other;
const DataObjects::GroupRegistration<PlainClamp> s_plainClamp;
const DataObjects::GroupRegistration<Swatch> s_swatch;

// Gives access to the definitions by native type and by property name. The helpers are static
// because they keep nothing per test; the state lies in the library's type database.
class ParameterDeclaration : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, not before each, so the tests share one set of
    // definitions and must leave them unchanged.
    static void SetUpTestSuite() { Lib::startup(); }
    static void TearDownTestSuite() { Lib::shutdown(); }

    static SharedPtr<DataObjects::GroupTypeDefinition> group(TypeIndex type) {
        return TypeDatabase::lookupNativeGroupDefinition(type);
    }
    // Looks only in Probe; the tests for other groups call lookupProperty themselves. The group is
    // used at once, so Probe must already be registered.
    static SharedPtr<PropertyDefinition> property(const char16_t* name) {
        return group(TypeIndex::of<Probe>())->lookupProperty(String(name));
    }
    // The validator hands out its parameter as an untyped pointer, so T must be exactly the value
    // type of the property: float for "blur", int32_t for "count". A missing parameter is recorded
    // as a failure and yields T{}, which lets the test go on without reading through null.
    template <class T>
    static T parameter(const char16_t* name, const char16_t* parameterName) {
        const void* p = property(name)->getValidatorParameter(StringView(parameterName));
        EXPECT_NE(p, nullptr) << utf8(StringView(parameterName));
        return p ? *static_cast<const T*>(p) : T{};
    }
};

// Checks the definitions alone, without building a Probe. Whatever is found here was recorded by
// the registering pass.
TEST_F(ParameterDeclaration, TheRegisteringPassRecordsOrderDefaultsValidatorsAndMetadata) {
    // Fatal on purpose of the checks below: each of them reads definitions that exist only if the
    // group was registered.
    ASSERT_TRUE(s_probe.isQueued());
    EXPECT_EQ(utf8(s_mapClass), "Morvek.IMap");
    const auto probe = group(TypeIndex::of<Probe>());
    ASSERT_TRUE(probe);
    std::vector<std::string> names;
    for (const auto& p : probe->getLayout().getProperties(DataObjects::GroupLayout::Usage::Declaration,
                                                          DataObjects::GroupLayout::Scope::All))
        names.push_back(utf8(p->getName()));
    // Comparing whole vectors checks the order and the number of names together, so a property
    // added to Probe has to be added here at the same position.
    EXPECT_EQ(names,
              (std::vector<std::string>{"blur", "radius", "showEdges", "finish", "ids", "inner", "input",
                                        "tint", "map", "gamma", "animated", "excluded", "range", "count"}));

    EXPECT_EQ(*static_cast<const float*>(property(u"blur")->getDefaultValue()), 1.0f);
    EXPECT_EQ(parameter<float>(u"blur", u"minimum_value"), 0.0f);
    EXPECT_EQ(parameter<float>(u"blur", u"maximum_value"), 10.0f);
    EXPECT_EQ(parameter<float>(u"radius", u"maximum_value"), kUnbounded);

    // Run-time metadata: quantity, flags and predicates, never in the typed store.
    const DataObjects::UserData& radius = property(u"radius")->getUserData();
    const Quantity* quantity = getRuntimeUserData<Quantity>(radius, MetadataKey::kQuantity);
    ASSERT_NE(quantity, nullptr);
    // The unit given was None, yet the quantity still counts as a length: the index tells which
    // kind it holds, apart from the unit.
    EXPECT_EQ(quantity->index(), static_cast<int>(Quantity::Kind::Length));
    ASSERT_NE(getRuntimeUserData<UiFlags>(radius, MetadataKey::kUiFlags), nullptr);
    EXPECT_EQ(getRuntimeUserData<UiFlags>(radius, MetadataKey::kUiFlags)->bits, 1u);
    const UiEnabledIf* noCondition = getRuntimeUserData<UiEnabledIf>(radius, MetadataKey::kUiEnabledIf);
    // The pointer tells whether an entry exists, the predicate whether it holds a condition. Here
    // the entry is present and the predicate empty.
    ASSERT_NE(noCondition, nullptr);
    EXPECT_FALSE(noCondition->predicate);
    EXPECT_TRUE(getRuntimeUserData<UiEnabledIf>(property(u"blur")->getUserData(), MetadataKey::kUiEnabledIf)
                    ->predicate);
    // getMetadata reads the typed store and getNativeValues the run-time one. Radius has entries
    // only in the second, showEdges only in the first, so each must find the other store empty.
    EXPECT_TRUE(radius.getMetadata().empty());

    // Typed metadata: the first text under a key stays; none of it in the run-time store.
    const DataObjects::UserData& showEdges = property(u"showEdges")->getUserData();
    const String* name = getTypedUserData<String>(showEdges, MetadataKey::kUiName);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(utf8(*name), "Show Edges");
    EXPECT_TRUE(showEdges.getNativeValues().empty());
    EXPECT_TRUE(*static_cast<const bool*>(property(u"showEdges")->getDefaultValue()));

    // Modes are stored as their enumerations, registered with their items.
    const UiColorOrMapMode* mode = getTypedUserData<UiColorOrMapMode>(property(u"input")->getUserData(),
                                                                      MetadataKey::kUiColorOrMapFlags);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(*mode, UiColorOrMapMode::MapOnly);
    const auto modeType = TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<UiColorOrMapMode>());
    ASSERT_TRUE(modeType);
    EXPECT_EQ(utf8(modeType->getName()), "Morvek.UiColorOrMapMode");
    // The cast is valid because the definition looked up belongs to an enumeration.
    EXPECT_EQ(static_cast<const DataObjects::EnumTypeDefinition&>(*modeType).getItems().size(), 4);
    EXPECT_EQ(*getTypedUserData<UiColorMode>(property(u"tint")->getUserData(), MetadataKey::kUiColorFlags),
              UiColorMode::MonoSpinner);

    // Lists, nested groups and the value types of the library.
    EXPECT_EQ(property(u"ids")->getKind(), DataObjects::PropertyKind::List);
    EXPECT_EQ(utf8(property(u"ids")->getTypeName()), "list<int32>");
    // Compares with the definition found by native type, so the nested property must refer to the
    // registered Inner group and not just to one of the same name.
    EXPECT_EQ(property(u"inner")->getType(), group(TypeIndex::of<Inner>()));
    EXPECT_EQ(utf8(property(u"gamma")->getTypeName()), "Morvek.Overridable<flt32>");
    EXPECT_EQ(utf8(property(u"animated")->getTypeName()), "animated<flt32>");
    EXPECT_EQ(utf8(property(u"excluded")->getTypeName()), "Morvek.ExcludedNodes");
}

// The holder of a const map is a different C++ type, so it has its own type index. Both indexes
// must lead to one definition and one canonical name, otherwise a property declared with either
// form would have a type of its own.
TEST_F(ParameterDeclaration, MapReferencesAndTheirConstFormShareOneType) {
    const auto strong = TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<EntityHolder<IMap>>());
    ASSERT_TRUE(strong);
    EXPECT_EQ(utf8(strong->getName()), "entity<Morvek.IMap>");
    EXPECT_EQ(TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<EntityHolder<const IMap>>()), strong);
    EXPECT_EQ(property(u"map")->getType(), strong);
    using DataObjects::Detail::getTypeNameFromTypeIndex;
    using DataObjects::Detail::TypeNameFormat;
    EXPECT_EQ(utf8(getTypeNameFromTypeIndex(TypeIndex::of<EntityHolder<IMap>>(), TypeNameFormat::Canonical)),
              "entity<Morvek.IMap>");
    EXPECT_EQ(
        utf8(getTypeNameFromTypeIndex(TypeIndex::of<EntityHolder<const IMap>>(), TypeNameFormat::Canonical)),
        "entity<Morvek.IMap>");
}

// Builds a Probe after registration, so its members are tied to the stored definitions and start
// from their defaults.
TEST_F(ParameterDeclaration, AnInstanceBindsItsMembersToTheDefaults) {
    Probe probe;
    ASSERT_NE(probe.blur.get(), nullptr);
    EXPECT_EQ(*probe.blur.get(), 1.0f);
    EXPECT_EQ(*probe.radius.get(), 2.0f);
    EXPECT_TRUE(*probe.showEdges.get());
    EXPECT_EQ(*probe.finish.get(), Finish::Satin);
    EXPECT_EQ(probe.ids.getSize(), 0);
    // Reaches the 2 that the constructor of Inner set, through the record nested in Probe.
    EXPECT_EQ(probe.inner.getRecord().weight.get()[0], 2.0f);
    EXPECT_TRUE(probe.input.get()->mapOn);
    EXPECT_FALSE(*probe.map.get());
    // The instance must point to the very definition held in the database, not to a copy of it.
    EXPECT_EQ(probe.blur.getDefinition(), property(u"blur").get());

    // A member nobody declared, and a definition never placed: no value, not garbage.
    Property<float> loose;
    EXPECT_EQ(loose.get(), nullptr);
    DataObjects::SimplePropertyDefinition unplaced(
        String(u"unplaced"), TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<float>()));
    // INT64_MIN marks a definition without a place in a layout. Zero would not do as a marker,
    // since it can be a real offset.
    EXPECT_EQ(unplaced.getValueOffset(), INT64_MIN);
    EXPECT_FALSE(unplaced.getPropertyLocatorOffset());
    DataObjects::PropertyLocator locator;
    // The locator does name a property here, so a check for a missing property alone is not
    // enough: the missing offset also has to lead to null.
    locator.property = &unplaced;
    EXPECT_EQ(DataObjects::Detail::boundValue(locator), nullptr);
}

TEST_F(ParameterDeclaration, AColourOrMapDeclaredWithAColourDefaultsToItWithItsMapSwitchedOn) {
    const auto base = group(TypeIndex::of<Swatch>())->lookupProperty(String(u"base"));
    ASSERT_TRUE(base);
    const auto* byDefault = static_cast<const ColorOrMap*>(base->getDefaultValue());
    ASSERT_NE(byDefault, nullptr);
    Swatch swatch;
    // Runs the same checks on the default kept in the definition and on the value a new instance
    // starts with, since either could lose a component by itself.
    for (const ColorOrMap* value : {byDefault, swatch.base.get()}) {
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->color.x, 0.25f);
        EXPECT_EQ(value->color.y, 0.5f);
        EXPECT_EQ(value->color.z, 1.0f);
        EXPECT_EQ(value->color.w, 0.0f);
        EXPECT_FALSE(value->map);
        // The switch is on although no map is set, so mapOn must not be read as proof that a map
        // exists.
        EXPECT_TRUE(value->mapOn);
    }
}

TEST_F(ParameterDeclaration, AGroupThatNeverRegisteredCannotBeBuilt) {
    try {
        Unregistered never;
        // Reached only if the constructor does not throw. FAIL records the failure and returns, so
        // the handler below does not swallow it.
        FAIL() << "built";
    } catch (const Exception& e) {
        const std::string message = e.what();
        // rfind with position 0 can match only at the start, which makes it a prefix test. The
        // text between this prefix and the ending checked next is left open, as it depends on how
        // the type name is spelled.
        EXPECT_EQ(message.rfind("Trying to instantiate property group of type \"DataObject<", 0), 0u)
            << message;
        EXPECT_NE(message.find("Unregistered>\" without type registration!"), std::string::npos) << message;
    }
}

TEST_F(ParameterDeclaration, AClampedFloatRefusesNaNClampsAndStaysQuietWhenNothingChanges) {
    Probe probe;
    // Collects the notifications of both observers in one list, so that their relative order can
    // be checked as well.
    std::vector<std::string> heard;
    // Keeps what installObserver returns until the test ends. It is declared after the list and
    // the probe, so it is destroyed before them, while the callbacks still refer to a living list.
    const auto lifetimes =
        std::make_pair(probe.group.installObserver(DataObjects::Observable::PropertyObserver(
                           [&](const SharedPtr<PropertyDefinition>& p, const DataObjects::Observable&,
                               const DataObjects::Observable&) { heard.push_back(utf8(p->getName())); })),
                       probe.group.installObserver(DataObjects::Observable::ObjectObserver(
                           [&](const DataObjects::Observable&, const DataObjects::Observable&) {
                               heard.push_back("object");
                           })));

    try {
        // NaN cannot be moved into the range, so it is refused by an exception instead of being
        // clamped. The old value must stay and no observer may be called.
        probe.blur.set(NAN);
        FAIL() << "NaN stored";
    } catch (const Exception& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind("Value \"", 0), 0u) << message;
        EXPECT_NE(message.find("\" of type flt32 is not accepted by the validator of property \"blur\"!"),
                  std::string::npos)
            << message;
    }
    EXPECT_EQ(*probe.blur.get(), 1.0f);
    EXPECT_TRUE(heard.empty());

    // 20 is clamped to 10, which differs from the 1 held, so set returns true. The observer of the
    // property is called before that of the object.
    EXPECT_TRUE(probe.blur.set(20.0f));
    EXPECT_EQ(*probe.blur.get(), 10.0f);
    EXPECT_EQ(heard, (std::vector<std::string>{"blur", "object"}));
    heard.clear();
    // The validated form of 30 is the 10 held already.
    EXPECT_FALSE(probe.blur.set(30.0f));
    // 10 passes the validator unchanged and equals the stored value, so this is no change either:
    // false and no notification.
    EXPECT_FALSE(probe.blur.set(10.0f));
    EXPECT_TRUE(heard.empty());
}

TEST_F(ParameterDeclaration, AClampedFloatWithoutAPredicateCarriesNoUserData) {
    const SharedPtr<PropertyDefinition> spread =
        group(TypeIndex::of<PlainClamp>())->lookupProperty(String(u"spread"));
    ASSERT_TRUE(spread);
    EXPECT_EQ(*static_cast<const float*>(spread->getDefaultValue()), 0.25f);
    EXPECT_EQ(*static_cast<const float*>(spread->getValidatorParameter(StringView(u"minimum_value"))), -1.0f);
    EXPECT_EQ(*static_cast<const float*>(spread->getValidatorParameter(StringView(u"maximum_value"))), 1.0f);
    // Null means that there is no entry at all, as opposed to the entry with an empty predicate
    // that "radius" carries.
    EXPECT_EQ(getRuntimeUserData<UiEnabledIf>(spread->getUserData(), MetadataKey::kUiEnabledIf), nullptr);
    EXPECT_TRUE(spread->getUserData().getNativeValues().empty());
    EXPECT_TRUE(spread->getUserData().getMetadata().empty());
    PlainClamp plain;
    // -3 becomes the lower bound -1. That differs from the default 0.25, so the call reports a
    // change.
    EXPECT_TRUE(plain.spread.set(-3.0f));
    EXPECT_EQ(*plain.spread.get(), -1.0f);
}

TEST_F(ParameterDeclaration, ASecondValidatorMakesACompoundOneWithReadableBounds) {
    const SharedPtr<PropertyDefinition> count = property(u"count");
    // The cast from the base pointer gives null for any other validator type, so this shows that
    // the second addValidator did not replace the first but joined it.
    EXPECT_NE(
        dynamic_cast<const DataObjects::CompoundPropertyValidator<int32_t>*>(count->getValidator().get()),
        nullptr);
    // The first member that has the name answers.
    EXPECT_EQ(parameter<int32_t>(u"count", u"minimum_value"), 1);
    EXPECT_EQ(parameter<int32_t>(u"count", u"maximum_value"), 10);
    Probe probe;
    // -5 is raised to 1 by the minimum, and the range 0 to 10 then leaves it alone. The range by
    // itself would have given 0. In the same way 50 passes the minimum and is cut to 10 by the
    // range.
    probe.count.set(-5);
    EXPECT_EQ(*probe.count.get(), 1);
    probe.count.set(50);
    EXPECT_EQ(*probe.count.get(), 10);
    // Each component is clamped by itself: x goes from -1 to 0 while y keeps its 0.5.
    probe.range.set(Vector2{-1, 0.5f});
    EXPECT_EQ(probe.range.get()->x, 0.0f);
    EXPECT_EQ(probe.range.get()->y, 0.5f);
    // Clamps to {0, 0.5}, which is already stored, so nothing changes although the argument
    // differs from the previous one.
    EXPECT_FALSE(probe.range.set(Vector2{-3, 0.5f}));
}

// Calls the validators directly, without a property or group around them, which keeps their own
// rules apart from what set adds.
TEST_F(ParameterDeclaration, TheValidatorsOfTheLibrary) {
    const MinimumValueValidator<float> atLeastZero(0);
    EXPECT_EQ(atLeastZero.validate(-1), 0.0f);
    EXPECT_EQ(atLeastZero.validate(2), 2.0f);
    // validate could not bring NaN up to a minimum in a meaningful way, so isValid has to refuse
    // it. A number that is merely too small is corrected instead.
    EXPECT_FALSE(atLeastZero.isValid(NAN));
    EXPECT_NE(atLeastZero.getParameter(StringView(u"minimum_value")), nullptr);
    EXPECT_EQ(atLeastZero.getParameter(StringView(u"maximum_value")), nullptr);
    EXPECT_EQ(atLeastZero.getParameterNames().size(), 1);
    EXPECT_EQ(MinimumValueValidator<int32_t>(3).validate(3), 3);
    EXPECT_EQ(MinimumValueValidator<int32_t>(3).validate(2), 3);

    const ClampValueToRangeValidator<float> unit(0, 1);
    EXPECT_EQ(unit.validate(-0.5f), 0.0f);
    EXPECT_EQ(unit.validate(0.25f), 0.25f);
    EXPECT_EQ(unit.validate(kUnbounded), 1.0f);
    EXPECT_FALSE(unit.isValid(NAN));
    // Lying outside the range does not make a value invalid: 7 is accepted for 0 to 1, and it is
    // left to validate to pull it in.
    EXPECT_TRUE(ClampValueToRangeValidator<int32_t>(0, 1).isValid(7));
    EXPECT_EQ(ClampValueToRangeValidator<int32_t>(0, 5).validate(7), 5);
    // The name must match in full; a shortened one finds nothing.
    EXPECT_EQ(unit.getParameter(StringView(u"minimum")), nullptr);
    EXPECT_EQ(*static_cast<const float*>(unit.getParameter(StringView(u"maximum_value"))), 1.0f);

    // Overridables clamp the value and the override each on its own, into the bounds' effective
    // values: an out-of-range override stays an override at the bound and keeps the user's value.
    const ClampValueToRangeValidator<Overridable<float>> gamma(Overridable<float>{0.5f, {}},
                                                               Overridable<float>{4, Optional<float>(3.0f)});
    // The effective bounds are 0.5 and 3, because the override 3 takes the place of the upper
    // value 4. So a stored 9 becomes 3, not 4, and an override of 0.25 becomes 0.5 while its value
    // 2 stays. NaN goes to the upper bound in either place. An absent override stays absent.
    const struct {
        Overridable<float> stored, expected;
    } overridables[] = {
        {{1, Optional<float>(5.0f)}, {1, Optional<float>(3.0f)}},
        {{2, Optional<float>(0.25f)}, {2, Optional<float>(0.5f)}},
        {{2, Optional<float>(NAN)}, {2, Optional<float>(3.0f)}},
        {{2, Optional<float>(1.0f)}, {2, Optional<float>(1.0f)}},
        {{9, {}}, {3, {}}},
        {{0.1f, {}}, {0.5f, {}}},
        {{NAN, {}}, {3, {}}},
        {{9, Optional<float>(1.0f)}, {3, Optional<float>(1.0f)}},
    };
    for (const auto& row : overridables) {
        // Adds the stored value to a failure message, as the rows share one check. The expected
        // rows hold no NaN, so they can be compared for equality.
        SCOPED_TRACE(row.stored.value);
        EXPECT_EQ(gamma.validate(row.stored), row.expected);
    }
    // Unlike a plain float, an overridable NaN counts as valid, since validate has a result for
    // it.
    EXPECT_TRUE(gamma.isValid(Overridable<float>{NAN, {}}));
}

TEST_F(ParameterDeclaration, AnEnumerationRegistersOnFirstUseAndIsReused) {
    const auto finish = TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<Finish>());
    ASSERT_TRUE(finish);
    // Fatal, because the downcast that follows is valid only for a definition of the Enum kind.
    ASSERT_EQ(finish->getKind(), DataObjects::TypeKind::Enum);
    const EnumItems items = static_cast<const DataObjects::EnumTypeDefinition&>(*finish).getItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(utf8(items[2].name), "Gloss");
    EXPECT_EQ(finish->getSize(), 4u);
    EXPECT_EQ(property(u"finish")->getType(), finish);
    // Two groups declare this enumeration, and both must refer to the one definition instead of
    // each registering its own.
    EXPECT_EQ(group(TypeIndex::of<Other>())->lookupProperty(String(u"finish"))->getType(), finish);
    EXPECT_EQ(*static_cast<const Finish*>(property(u"finish")->getDefaultValue()), Finish::Satin);
}

// Uses no fixture, as it reads only constants and needs no library startup.
TEST(MetadataKeys, AreSpelledAsStoredData) {
    // This key is spelled with "UI" in capitals, unlike the "Ui" of the keys below, so it is
    // checked by itself and would fail their prefix test. Evening out the spelling would change
    // the key.
    EXPECT_EQ(utf8(StringView(MetadataKey::kUiListFlags)), "Morvek.UI.ListFlags");
    const char16_t* ui[] = {MetadataKey::kUiName,
                            MetadataKey::kUiDescription,
                            MetadataKey::kUiColorOrMapFlags,
                            MetadataKey::kUiColorFlags,
                            MetadataKey::kUiFlags,
                            MetadataKey::kUiEnabledIf,
                            MetadataKey::kUiVisibleIf,
                            MetadataKey::kUiPathFlags,
                            MetadataKey::kUiColorRange,
                            MetadataKey::kUiListDefaultValue,
                            MetadataKey::kUiListPresets,
                            MetadataKey::kUiListItemAdder};
    // The comparison is case-sensitive and covers only the prefix. The failing key is printed,
    // since the loop alone would not tell which one it was.
    for (const char16_t* key : ui)
        EXPECT_EQ(utf8(StringView(key)).rfind("Morvek.Ui.", 0), 0u) << utf8(StringView(key));
    EXPECT_EQ(utf8(StringView(MetadataKey::kQuantity)), "Morvek.Quantity");
}

}  // namespace property_registration_test
