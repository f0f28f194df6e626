/*
 * Exercises the scaler on two kinds of data: a probe entity defined here, with tagged and untagged
 * properties of many value types, and the library's own UV mapper and maps, made by class name. A
 * test builds entities through the fixture's factories, overwrites values by property name or
 * path, runs a scaler, and reads the values back the same way. Visitors and an observer registered
 * by the tests record what the walk does and in which order. Because a scaler remembers the
 * entities it has processed, a test that needs a second scaling takes a second scaler, and
 * visitors are registered before the first apply. The map table near the end ties the scene-unit
 * tags of the library's classes to explicit expectations.
 */
#include "sources/Tintwork/unit_scaler.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/library.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/material_map_slot.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/uv_mapper.h"
#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/math/animated_type.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/value_storage.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/utility/quantity.h"
#include "sources/VerrinLib/verrin_test.h"

namespace unit_scaler_test {

using namespace Verrin;
using DataObjects::PropertyDefinition;
using kestrix::testing::messageOf;
using kestrix::testing::units;
using kestrix::testing::utf8;

// ---- Test entities: every value type a length can have, and lengths in other units

// Attaches the quantity to a property while its group registers.
auto tagged(Quantity quantity) {
    // The quantity is captured by value, because the callable is run after this function has
    // returned and its parameter is gone.
    return [quantity](PropertyDefinition& d) {
        setQuantityUserData(d.getMutableUserData(), StringView(MetadataKey::kQuantity), quantity);
    };
}
// A length whose unit kind is None. It is the one tag here that makes the scaler multiply a value,
// and the one sceneUnitLengthsOf searches the library's maps for.
const Quantity kSceneUnit{LengthUnit::Kind::None};

// The group used both as a nested object and as a list item. Both floats start at 2, so after a
// factor of 4 a depth of 8 beside a ratio of 2 shows that the tag decided, not the position in the
// group. The data object visitor test also uses ratio as the switch that lets a group through.
struct Lengths {
    DataObjects::DataObject<Lengths> group;
    DataObjects::Property<float> depth{u"depth", 2.0f, tagged(kSceneUnit)};
    DataObjects::Property<float> ratio{u"ratio", 2.0f};
};

// Both multipliers get non-zero values, so a stray multiplication shows: with factor 10 the
// intensity must go from 2 to 20, while the alpha blend must stay 0.5 and not become 5.
MaterialMapSlot slotWithIntensity(float intensity) {
    MaterialMapSlot slot;
    slot.intensityMultiplier = intensity;
    slot.alphaBlendMultiplier = 0.5f;
    return slot;
}

// An entity whose scalars start at 2 and whose vectors start at 1, 2, 3, 4, so a scaled value
// can't be mistaken for an untouched one and each lane is told apart. The child and sibling
// references accept any entity; the tests build shared, cyclic and nested graphs out of them.
class LengthProbe final : public Entity {
public:
    struct Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<float> sceneLength{u"sceneLength", 2.0f, tagged(kSceneUnit)};
        DataObjects::Property<float> metres{u"metres", 2.0f, tagged(Quantity(LengthUnit::Kind::Meters))};
        DataObjects::Property<float> centimetres{u"centimetres", 2.0f,
                                                 tagged(Quantity(LengthUnit::Kind::Centimeters))};
        DataObjects::Property<float> inches{u"inches", 2.0f, tagged(Quantity(LengthUnit::Kind::Inches))};
        DataObjects::Property<float> angle{u"angle", 2.0f, tagged(Quantity(AngleUnit::Kind::Radians))};
        DataObjects::Property<float> turns{u"turns", 2.0f, tagged(Quantity(AngleUnit::Kind::Turns))};
        DataObjects::Property<float> seconds{u"seconds", 2.0f, tagged(Quantity(TimeUnit::Kind::Seconds))};
        DataObjects::Property<float> unitless{u"unitless", 2.0f};
        // No handler for integers: tagged or not, they stay.
        DataObjects::Property<int32_t> count{u"count", 2, tagged(kSceneUnit)};
        // The tag covers the whole vector, the fourth lane included: factor 10 turns {1, 2, 3, 4}
        // into {10, 20, 30, 40}. The untagged direction of the same type below has to stay as it
        // is.
        DataObjects::Property<Dir> offset{u"offset", Dir{1, 2, 3, 4}, tagged(kSceneUnit)};
        DataObjects::Property<Dir> direction{u"direction", Dir{1, 2, 3, 4}};
        DataObjects::Property<Pos> origin{u"origin", Pos{1, 2, 3, 4}, tagged(kSceneUnit)};
        DataObjects::Property<AnimatedType<float>> animated{u"animated", AnimatedType<float>(2.0f),
                                                            tagged(kSceneUnit)};
        DataObjects::Property<AnimatedType<Pos>> animatedPos{
            u"animatedPos", AnimatedType<Pos>(Pos{1, 2, 3, 4}), tagged(kSceneUnit)};
        DataObjects::Property<Optional<AnimatedType<float>>> optional{
            u"optional", Optional<AnimatedType<float>>(AnimatedType<float>(2.0f)), tagged(kSceneUnit)};
        // Tagged, but without a value: the handler has to leave it empty and must not create a
        // value to multiply.
        DataObjects::Property<Optional<AnimatedType<float>>> absent{
            u"absent", Optional<AnimatedType<float>>(), tagged(kSceneUnit)};
        DataObjects::Property<CompressedPos> packed{u"packed", CompressedPos{1, 2, 3}, tagged(kSceneUnit)};
        DataObjects::Property<MaterialMapSlot> slot{u"slot", slotWithIntensity(2.0f), tagged(kSceneUnit)};
        DataObjects::ListProperty<float> widths{u"widths", 0.0f, tagged(kSceneUnit)};
        DataObjects::ListProperty<float> ratios{u"ratios", 0.0f};
        DataObjects::ListProperty<float> metreWidths{u"metreWidths", 0.0f,
                                                     tagged(Quantity(LengthUnit::Kind::Meters))};
        // The group property carries no quantity of its own. The walk has to go into it regardless
        // and judge depth and ratio by their own tags.
        DataObjects::Property<Lengths> nested{u"nested"};
        DataObjects::ListProperty<Lengths> nestedList{u"nestedList"};
        DataObjects::Property<EntityHolder<Entity>> child{u"child"};
        DataObjects::Property<EntityHolder<Entity>> sibling{u"sibling"};
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;
};

// Objects at namespace scope in one source file are constructed in order of declaration, so the
// registration of the Lengths group comes before that of the probe, whose data nests the group.
// Keep this order.
const DataObjects::GroupRegistration<Lengths> s_lengthsGroup;
const EntityRegistration<LengthProbe> s_lengthProbeClass;

KESTRIX_ENTITY_CLASS(LengthProbe, s_lengthProbeClass)

// ---- Reading and writing by name

// Stores values of types without ==, through the setter a host uses.
class Writer : public GenericProperty {
public:
    // Takes a copy of the property it is given; a write through the copy still reaches the data
    // object, which is what put and the integer handler below depend on.
    explicit Writer(const GenericProperty& p) : GenericProperty(p) {}
    template <class T>
    void write(const T& value) {
        (void)getValueAs<T>();
        storeWithDefinitionEquality(value);
    }
};

// The name may be a path into nested data, such as "mapping.scale" or "widths[0]". T has to be the
// property's value type, so a float literal has to be written as a float.
template <class T>
void put(GenericDataObject& data, const char16_t* name, const T& value) {
    data.mutateProperty(String(name), [&](GenericProperty& p) { Writer(p).write(value); });
}
template <class T>
T get(const Entity& entity, const char16_t* name) {
    return readProperty<T>(*entity.getData(), name);
}

// Turns a four-lane vector into a std::array, which has == and which the test framework can print.
// The fourth lane is part of the comparison, so a change to w alone fails a test.
template <class V>
std::array<float, 4> lanes(const V& v) {
    return {v.x, v.y, v.z, v.w};
}
// Multiplies w as well, and does one float multiplication per lane, so its results can be compared
// exactly with values that were scaled by one multiplication.
template <class V>
std::array<float, 4> times(const V& v, float f) {
    return {v.x * f, v.y * f, v.z * f, v.w * f};
}

// The value is cast to a list without a check, so the name has to be that of a list property.
// Items that are added start with their defaults: after a resize to 2, nestedList[0].depth reads
// 2.
void setListLength(GenericDataObject& data, const char16_t* name, int64_t size) {
    data.mutateProperty(String(name), [size](GenericProperty& p) {
        static_cast<DataObjects::ListValue*>(p.getMutableValue())->resize(size, nullptr);
    });
}
// Sizes the list first, because the paths "name[i]" lead to items that have to exist. The index is
// built from a single character, '0' + i, so this serves lists of up to ten items: i = 9 gives
// "[9]", and beyond that there is no digit.
template <class T>
void setList(GenericDataObject& data, const char16_t* name, const std::vector<T>& items) {
    setListLength(data, name, int64_t(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i)
        put(data, (std::u16string(name) + u"[" + std::u16string(1, char16_t(u'0' + i)) + u"]").c_str(),
            items[i]);
}

// Library start and stop happen once for the whole suite, while the fixture object is made anew
// for each test. The factories are static and keep nothing, so each call gives a fresh entity that
// no scaler has met.
class UnitScalerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Tintwork::startup(); }
    static void TearDownTestSuite() { Tintwork::shutdown(); }

    // The cast is unchecked and relies on the registration of T producing a T. The returned
    // pointer shares ownership with e, so the entity lives on when e goes out of scope here.
    template <class T>
    static EntityHolder<T> make() {
        const EntityHolder<Entity> e = EntityRegistration<T>::make();
        return EntityHolder<T>(SharedPtr<T>(e, static_cast<T*>(e.get())));
    }
    static EntityHolder<Entity> byName(const char16_t* className) {
        return EntityDatabase::makeEntityByClassName(String(className));
    }
    // Makes a mapper with non-zero placement and dome values, since a zero would hide a scaling.
    // expectMapper repeats these start values, so a change here has to be made there too. Mode and
    // real-world flag together decide whether the placement counts as scene units.
    static EntityHolder<UvMapper> mapper(UvMapper::Mode mode, bool realWorld = false) {
        const EntityHolder<Entity> e = byName(u"Morvek.UvMapper");
        GenericDataObject& d = *e->getData();
        writeProperty(d, u"mode", mode);
        writeProperty(d, u"mapping.useRealWorldScale", realWorld);
        put(d, u"mapping.scale", Dir{2, 4, 8, 16});
        put(d, u"mapping.offset", Dir{0.5f, 1, 1.5f, 2});
        put(d, u"dome_origin", Pos{1, 2, 3, 4});
        writeProperty(d, u"dome_radius", 3.0f);
        writeProperty(d, u"dome_cameraHeight", 0.25f);
        return EntityHolder<UvMapper>(SharedPtr<UvMapper>(e, static_cast<UvMapper*>(e.get())));
    }
    // The map refers to the mapper it is given and does not copy it, so two maps made with one
    // mapper share it. The mapper test uses this to reach a mapper from two roots.
    static EntityHolder<Entity> textureMap(const EntityHolder<UvMapper>& uvMapper) {
        const EntityHolder<Entity> map = byName(u"Morvek.TextureMap");
        writeProperty(*map->getData(), u"uvMapper", uvMapper);
        return map;
    }
    // The input has to be a map: dynamic_cast gives null for an entity that is not an IMap. The
    // multiplier starts at 3, so a scaler with factor 100 leaves 300 if it scales the converter
    // and 3 if it does not.
    static EntityHolder<Entity> bumpConverter(const EntityHolder<Entity>& input) {
        const EntityHolder<Entity> map = byName(u"Morvek.BumpConverterMap");
        const EntityHolder<IMap> inputMap(SharedPtr<IMap>(input, dynamic_cast<IMap*>(input.get())));
        writeProperty(*map->getData(), u"map", ColorOrMap{Rgb{}, inputMap, true});
        writeProperty(*map->getData(), u"multiplier", 3.0f);
        return map;
    }
    // The mapper's values against the ones it was made with, its placement scaled by
    // placement and its dome by dome.
    static void expectMapper(const UvMapper& m, float placement, float dome) {
        // The scale moves against the factor and the offset with it: for 100, a scale of 2 becomes
        // 0.02 and an offset of 0.5 becomes 50. The start scales are powers of two, so multiplying
        // by the rounded inverse gives the same float as dividing by the factor, and an exact
        // comparison holds.
        EXPECT_EQ(lanes(get<Dir>(m, u"mapping.scale")), times(Dir{2, 4, 8, 16}, 1.0f / placement));
        EXPECT_EQ(lanes(get<Dir>(m, u"mapping.offset")), times(Dir{0.5f, 1, 1.5f, 2}, placement));
        // The dome has its own factor because it is scaled in each mode, while the placement is
        // scaled only when the mapper works in scene units.
        EXPECT_EQ(lanes(get<Pos>(m, u"dome_origin")), times(Pos{1, 2, 3, 4}, dome));
        EXPECT_EQ(get<float>(m, u"dome_radius"), 3.0f * dome);
        EXPECT_EQ(get<float>(m, u"dome_cameraHeight"), 0.25f * dome);
    }
};

// ---- The factor

TEST_F(UnitScalerTest, AFactorThatIsNotPositiveAndFiniteIsRefusedAndNoLengthChanges) {
    const EntityHolder<LengthProbe> probe = make<LengthProbe>();
    // Negative zero compares equal to zero, and NaN fails every ordered comparison, so a check
    // written as "factor <= 0" alone would let NaN through. The last value is subnormal: 1 / 1e-40
    // is 1e40, beyond the largest float of about 3.4e38.
    const float bad[] = {0.0f, -0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         // positive, but its inverse is infinite
                         1e-40f};
    for (const float factor : bad) {
        SCOPED_TRACE(factor);
        // The constructor throws, so the apply behind it is not reached. It is there so that a
        // factor accepted by mistake would also show as a changed length below.
        const std::u16string message = messageOf([&] {
            UnitScaler scaler(factor);
            scaler.apply(probe);
        });
        const std::string shown = utf8(String(StringView(message.data(), int32_t(message.size()))));
        EXPECT_NE(message.find(u"A unit scaler needs a positive finite factor"), std::u16string::npos)
            << shown;
        EXPECT_NE(message.find(u"no length was changed"), std::u16string::npos) << shown;
        // The message check above doesn't pin the exception's type, this one does. The braces
        // matter: the statement UnitScaler(factor); would declare a variable called factor instead
        // of constructing a scaler from it.
        EXPECT_THROW(UnitScaler{factor}, Verrin::Exception);
        EXPECT_EQ(get<float>(*probe, u"sceneLength"), 2.0f);
    }
    // The ends of the accepted range. The smallest normal float, about 1.2e-38, has an inverse of
    // about 8.5e37, still finite. The inverse of 3e38 is about 3.3e-39, which is subnormal but not
    // zero.
    for (const float factor : {100.0f, 0.001f, std::numeric_limits<float>::min(), 3e38f}) {
        const UnitScaler scaler(factor);
        EXPECT_EQ(scaler.getScaleFactor(), factor);
        EXPECT_EQ(scaler.getScaleFactorInverse(), 1.0f / factor);
    }
}

// ---- Which values are lengths, and how each value type is scaled

TEST_F(UnitScalerTest, OnlySceneUnitLengthsAreMultipliedWhateverTheirValueType) {
    const EntityHolder<LengthProbe> probe = make<LengthProbe>();
    GenericDataObject& d = *probe->getData();
    // Several samples replace the single one of the defaults, so a handler that scaled only the
    // first sample would fail.
    const float samples[] = {1, 2, 3};
    const Pos path[] = {Pos{1, 2, 3, 4}, Pos{5, 6, 7, 8}};
    writeProperty(d, u"animatedPos", AnimatedType<Pos>(path, 2));
    writeProperty(d, u"animated", AnimatedType<float>(samples, 3));
    setList<float>(d, u"widths", {1, 2, 3});
    setList<float>(d, u"ratios", {1, 2, 3});
    setList<float>(d, u"metreWidths", {1, 2, 3});

    const UnitScaler scaler(10.0f);
    scaler.apply(probe);

    // Expected values for factor 10 and a start of 2: 20 for a tagged scene-unit length, 2 for the
    // others. The dotted names read through the nested group.
    const struct {
        const char16_t* name;
        float expected;
    } floats[] = {
        {u"sceneLength", 20},  {u"metres", 2},       {u"centimetres", 2}, {u"inches", 2},
        {u"angle", 2},         {u"turns", 2},        {u"seconds", 2},     {u"unitless", 2},
        {u"nested.depth", 20}, {u"nested.ratio", 2},
    };
    for (const auto& row : floats)
        EXPECT_EQ(get<float>(*probe, row.name), row.expected) << utf8(String(row.name));
    EXPECT_EQ(get<int32_t>(*probe, u"count"), 2);
    EXPECT_EQ(lanes(get<Dir>(*probe, u"offset")), (std::array<float, 4>{10, 20, 30, 40}));
    EXPECT_EQ(lanes(get<Dir>(*probe, u"direction")), (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ(lanes(get<Pos>(*probe, u"origin")), (std::array<float, 4>{10, 20, 30, 40}));
    // CompressedPos is compared by its three coordinates, since lanes needs a fourth.
    const CompressedPos packed = get<CompressedPos>(*probe, u"packed");
    EXPECT_EQ((std::array<float, 3>{packed.x, packed.y, packed.z}), (std::array<float, 3>{10, 20, 30}));
    // Every sample of an animated value; an optional one only when present.
    const AnimatedType<float> animated = get<AnimatedType<float>>(*probe, u"animated");
    ASSERT_EQ(animated.getSampleCount(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(animated.getSample(i), 10.0f * samples[i]);
    const AnimatedType<Pos> scaledPath = get<AnimatedType<Pos>>(*probe, u"animatedPos");
    ASSERT_EQ(scaledPath.getSampleCount(), 2);
    EXPECT_EQ(lanes(scaledPath.getSample(0)), (std::array<float, 4>{10, 20, 30, 40}));
    EXPECT_EQ(lanes(scaledPath.getSample(1)), (std::array<float, 4>{50, 60, 70, 80}));
    const Optional<AnimatedType<float>> optional = get<Optional<AnimatedType<float>>>(*probe, u"optional");
    ASSERT_TRUE(optional);
    EXPECT_EQ(optional->getSample(0), 20.0f);
    EXPECT_FALSE(get<Optional<AnimatedType<float>>>(*probe, u"absent"));
    // Of a slot, the intensity alone.
    const MaterialMapSlot slot = get<MaterialMapSlot>(*probe, u"slot");
    EXPECT_EQ(slot.intensityMultiplier, 20.0f);
    EXPECT_EQ(slot.alphaBlendMultiplier, 0.5f);
    // The tint is not set by slotWithIntensity, so this is its default value, expected to come
    // through unchanged.
    EXPECT_EQ(lanes(slot.mapTint), (std::array<float, 4>{1, 1, 1, 0}));
    // Every item of a list of lengths.
    const std::pair<const char16_t*, std::vector<float>> lists[] = {
        {u"widths", {10, 20, 30}}, {u"ratios", {1, 2, 3}}, {u"metreWidths", {1, 2, 3}}};
    for (const auto& [list, expected] : lists) {
        const Stack<float> items = readListProperty<float>(d, list);
        EXPECT_EQ(std::vector<float>(items.begin(), items.end()), expected) << utf8(String(list));
    }
}

TEST_F(UnitScalerTest, NestedGroupsAndListsOfGroupsAreWalkedAndStoredBackOnce) {
    const EntityHolder<LengthProbe> probe = make<LengthProbe>();
    GenericDataObject& d = *probe->getData();
    setListLength(d, u"nestedList", 2);
    writeProperty(d, u"nestedList[1].depth", 5.0f);
    // Counts only changes reported for the property "nested" itself. Its expected final value of 1
    // means that the group is written back to the entity in one store. The writes to nestedList
    // above come before the observer is added and carry another name.
    int groupChanges = 0;
    const auto lifetime =
        probe->getData()->addObserver(Function<void(const ObservedProperty&)>([&](const ObservedProperty& p) {
            if (p.current.getName().view() == StringView(u"nested")) ++groupChanges;
        }));
    UnitScaler(4.0f).apply(probe);
    EXPECT_EQ(get<float>(*probe, u"nested.depth"), 8.0f);
    EXPECT_EQ(get<float>(*probe, u"nested.ratio"), 2.0f);
    // Item 0 has the default depth, 2 * 4 = 8, and item 1 the one written above, 5 * 4 = 20, so
    // each item is scaled from its own value.
    EXPECT_EQ(get<float>(*probe, u"nestedList[0].depth"), 8.0f);
    EXPECT_EQ(get<float>(*probe, u"nestedList[1].depth"), 20.0f);
    EXPECT_EQ(get<float>(*probe, u"nestedList[1].ratio"), 2.0f);
    EXPECT_EQ(groupChanges, 1);
}

// ---- The walk

TEST_F(UnitScalerTest, ReferencedEntitiesAreScaledOnceEvenWhenSharedOrInACycleOrAppliedAgain) {
    // Root refers to shared twice, other refers to it once more, and shared refers back to root.
    // One scaler then meets shared by three references and two roots, and root again through the
    // cycle and the repeated apply.
    const EntityHolder<LengthProbe> root = make<LengthProbe>(), shared = make<LengthProbe>(),
                                    other = make<LengthProbe>();
    writeProperty(*root->getData(), u"child", EntityHolder<Entity>(shared));
    writeProperty(*root->getData(), u"sibling", EntityHolder<Entity>(shared));
    writeProperty(*other->getData(), u"child", EntityHolder<Entity>(shared));
    writeProperty(*shared->getData(), u"child", EntityHolder<Entity>(root));  // a cycle
    const UnitScaler scaler(3.0f);
    scaler.apply(root);
    scaler.apply(root);
    scaler.apply(other);
    scaler.apply({});
    // 2 * 3 = 6 for all three. A second visit would leave 18, and a walk that did not remember its
    // entities would not end on the cycle.
    EXPECT_EQ(get<float>(*root, u"sceneLength"), 6.0f);
    EXPECT_EQ(get<float>(*shared, u"sceneLength"), 6.0f);
    EXPECT_EQ(get<float>(*other, u"sceneLength"), 6.0f);
    // A second scaler is a second change of units.
    UnitScaler(3.0f).apply(other);
    // The new scaler has met nothing yet, so it multiplies the 6 left by the first: 6 * 3 = 18.
    // Shared follows, reached from other.
    EXPECT_EQ(get<float>(*other, u"sceneLength"), 18.0f);
    EXPECT_EQ(get<float>(*shared, u"sceneLength"), 18.0f);
}

TEST_F(UnitScalerTest, EntityVisitorsMatchDerivedClassesInOrderAndFalseSkipsTheData) {
    const EntityHolder<LengthProbe> root = make<LengthProbe>(), child = make<LengthProbe>();
    writeProperty(*root->getData(), u"child", EntityHolder<Entity>(child));
    // Hung below the child, so it can be reached from root only through the child's data.
    const EntityHolder<Entity> texture = textureMap(mapper(UvMapper::Mode::Uvw));
    writeProperty(*child->getData(), u"sibling", texture);
    std::vector<std::string> calls;
    UnitScaler scaler(2.0f);
    // The first visitor registered is for maps, yet root's calls start with "root": visitors of
    // classes an entity does not belong to are passed over, and the rest keep their order of
    // registration.
    scaler.registerEntityVisitor<IMap>([&](IMap&, const UnitScaler& s) {
        calls.push_back("map");
        EXPECT_EQ(s.getScaleFactor(), 2.0f);
        return true;
    });
    scaler.registerEntityVisitor<LengthProbe>([&](LengthProbe& p, const UnitScaler&) {
        calls.push_back(p.getData() == root->getData() ? "root" : "child");
        return &p != child.get();
    });
    scaler.registerEntityVisitor<Entity>([&](Entity&, const UnitScaler&) {
        calls.push_back("entity");
        return true;
    });
    scaler.apply(root);
    // The child's false skips the last visitor, its data and so the texture map below it.
    EXPECT_EQ(calls, (std::vector<std::string>{"root", "entity", "child"}));
    EXPECT_EQ(get<float>(*root, u"sceneLength"), 4.0f);
    EXPECT_EQ(get<float>(*child, u"sceneLength"), 2.0f);
    calls.clear();
    // The same scaler still takes the texture map, because the walk from root never reached it.
    // The map matches the IMap and Entity visitors, giving "map" and "entity"; its mapper is no
    // IMap and adds just one "entity".
    scaler.apply(texture);
    EXPECT_EQ(calls, (std::vector<std::string>{"map", "entity", "entity"}));  // the map, then its mapper
}

TEST_F(UnitScalerTest, DataObjectVisitorsSeeTheirGroupExactlyAndFalseSkipsItsProperties) {
    const EntityHolder<LengthProbe> probe = make<LengthProbe>();
    setListLength(*probe->getData(), u"nestedList", 2);
    int seen = 0;
    UnitScaler scaler(2.0f);
    // Answers true only for a group whose ratio is not 2. With the defaults that holds for none,
    // so the 7 written to nestedList[1] below singles out one group to be scaled.
    scaler.registerDataObjectVisitor<Lengths>([&](GenericDataObject& group, const UnitScaler&) {
        ++seen;
        return readProperty<float>(group, u"ratio") != 2.0f;
    });
    writeProperty(*probe->getData(), u"nestedList[1].ratio", 7.0f);
    scaler.apply(probe);
    // One call for "nested" and one for each of the two list items. The probe's own data object
    // belongs to another group: it is not counted, and its sceneLength is scaled although the
    // visitor refuses most Lengths groups.
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(get<float>(*probe, u"sceneLength"), 4.0f);
    EXPECT_EQ(get<float>(*probe, u"nested.depth"), 2.0f);
    EXPECT_EQ(get<float>(*probe, u"nestedList[0].depth"), 2.0f);
    EXPECT_EQ(get<float>(*probe, u"nestedList[1].depth"), 4.0f);
}

TEST_F(UnitScalerTest, AVisitorThatAppliesQueuesTheRootForTheRunningWalk) {
    const EntityHolder<LengthProbe> root = make<LengthProbe>(), extra = make<LengthProbe>();
    std::vector<const Entity*> order;
    UnitScaler scaler(2.0f);
    scaler.registerEntityVisitor<LengthProbe>([&](LengthProbe& p, const UnitScaler& s) {
        order.push_back(&p);
        // Before the root's data is processed: the extra one waits its turn.
        if (&p == root.get()) {
            // The walk is already running, so this call only queues the entity and returns. Its
            // length is still 2 on the next line and becomes 4 after root's data has been done.
            s.apply(extra);
            EXPECT_EQ(get<float>(*extra, u"sceneLength"), 2.0f);
        }
        return true;
    });
    scaler.apply(root);
    EXPECT_EQ(order, (std::vector<const Entity*>{root.get(), extra.get()}));
    EXPECT_EQ(get<float>(*extra, u"sceneLength"), 4.0f);
}

TEST_F(UnitScalerTest, AnExceptionLeavesTheWalkAndThePendingEntitiesWaitForTheNextApply) {
    const EntityHolder<LengthProbe> root = make<LengthProbe>(), first = make<LengthProbe>(),
                                    second = make<LengthProbe>();
    writeProperty(*root->getData(), u"child", EntityHolder<Entity>(first));
    writeProperty(*root->getData(), u"sibling", EntityHolder<Entity>(second));
    bool thrown = false;
    UnitScaler scaler(2.0f);
    // Throws once only. Should the walk wrongly come back to first, the visitor would let it pass,
    // its length would become 4, and the last expectation would catch it.
    scaler.registerEntityVisitor<LengthProbe>([&](LengthProbe& p, const UnitScaler&) {
        if (&p == first.get() && !thrown) {
            thrown = true;
            throw Exception(String("stop here"));
        }
        return true;
    });
    EXPECT_EQ(messageOf([&] { scaler.apply(root); }), u"stop here");
    // Root was finished before its references were taken up, so it is scaled. The exception came
    // at first, which the walk reaches before second, so second is still pending with its old
    // value.
    EXPECT_EQ(get<float>(*root, u"sceneLength"), 4.0f);
    EXPECT_EQ(get<float>(*second, u"sceneLength"), 2.0f);
    // Not busy any more: the next apply drains what was left, and the one that threw is done.
    scaler.apply({});
    EXPECT_EQ(get<float>(*second, u"sceneLength"), 4.0f);
    // An entity counts as met before its visitors run, so the one whose visitor threw is not tried
    // again by this scaler and keeps its unscaled 2.
    EXPECT_EQ(get<float>(*first, u"sceneLength"), 2.0f);
}

TEST_F(UnitScalerTest, AHandlerOfAValueTypeIsKeptAndTheFirstRegisteredWins) {
    const EntityHolder<LengthProbe> probe = make<LengthProbe>();
    UnitScaler scaler(2.0f);
    // The scaler brings its own float handler, so this later one is ignored and its failure never
    // fires. For int32_t there is none yet, so the next registration takes effect and count goes
    // from 2 to 4.
    scaler.registerPropertyTypeHandler<float>([](GenericProperty&, float) { ADD_FAILURE(); });
    scaler.registerPropertyTypeHandler<int32_t>(
        [](GenericProperty& p, float f) { Writer(p).write(int32_t(float(p.getValueAs<int32_t>()) * f)); });
    scaler.apply(probe);
    EXPECT_EQ(get<float>(*probe, u"sceneLength"), 4.0f);
    EXPECT_EQ(get<int32_t>(*probe, u"count"), 4);
}

// ---- The UV mapper

TEST_F(UnitScalerTest, AMapperInSceneUnitsHasItsPlacementScaledAndEveryMapperItsDome) {
    // The column sceneUnits is the expectation for the placement. World and Local are in scene
    // units by themselves and Uvw only with the real-world scale; for ForceEnviro the flag changes
    // nothing.
    const struct {
        const char* name;
        UvMapper::Mode mode;
        bool realWorld;
        bool sceneUnits;
    } cases[] = {
        {"world", UvMapper::Mode::World, false, true},
        {"local", UvMapper::Mode::Local, false, true},
        {"uvw with real-world scale", UvMapper::Mode::Uvw, true, true},
        {"uvw", UvMapper::Mode::Uvw, false, false},
        {"environment", UvMapper::Mode::ForceEnviro, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One mapper is applied as a root, the other is reached through two texture maps applied
        // one after the other. Both must end the same, so being shared must not scale it twice.
        const EntityHolder<UvMapper> alone = mapper(c.mode, c.realWorld), below = mapper(c.mode, c.realWorld);
        const EntityHolder<Entity> first = textureMap(below), second = textureMap(below);
        const UnitScaler scaler(100.0f);
        scaler.apply(alone);
        scaler.apply(first);
        scaler.apply(second);
        expectMapper(*alone, c.sceneUnits ? 100.0f : 1.0f, 100.0f);
        expectMapper(*below, c.sceneUnits ? 100.0f : 1.0f, 100.0f);
        // The rest of the placement stays.
        EXPECT_EQ(get<bool>(*alone, u"mapping.useRealWorldScale"), c.realWorld);
        EXPECT_EQ(get<float>(*alone, u"blur"), 1.0f);
    }
}

TEST_F(UnitScalerTest, TheDomeRadiusKeepsItsMinimum) {
    // 0.01 * 0.00001 is 1e-7, below the smallest radius allowed, so the write ends at 1e-6: the
    // scaled value goes through the property's validator.
    const EntityHolder<UvMapper> m = mapper(UvMapper::Mode::Uvw);
    writeProperty(*m->getData(), u"dome_radius", 0.01f);
    UnitScaler(0.00001f).apply(m);
    EXPECT_EQ(get<float>(*m, u"dome_radius"), 1e-6f);
}

// ---- The maps of the library

// Every float, direction and position among the entity's own properties, by name.
std::map<std::u16string, std::array<float, 4>> numbersOf(const Entity& entity) {
    const GenericDataObject& data = *entity.getData();
    // Type definitions are compared by address below, so each native type has to be looked up in
    // the type database and not described anew.
    const auto type = [](TypeIndex t) {
        return DataObjects::TypeDatabase::lookupNativeTypeDefinition(t).get();
    };
    std::map<std::u16string, std::array<float, 4>> numbers;
    for (const SharedPtr<PropertyDefinition>& p : data.getTypeDefinition()->getLayout().getProperties(
             DataObjects::GroupLayout::Usage::Declaration, DataObjects::GroupLayout::Scope::All)) {
        // Lists and nested groups are passed over. What the walk does to those is checked by tests
        // of their own.
        if (p->getKind() != DataObjects::PropertyKind::Simple) continue;
        const std::u16string name = units(p->getName().view());
        const DataObjects::TypeDefinition* t = p->getType().get();
        // A float fills the first lane and leaves the rest zero, so all three types share one map
        // and one comparison. Values of other types are not recorded, so a change to one would not
        // show here.
        if (t == type(TypeIndex::of<float>()))
            numbers[name] = {readProperty<float>(data, name.c_str()), 0, 0, 0};
        else if (t == type(TypeIndex::of<Dir>()))
            numbers[name] = lanes(readProperty<Dir>(data, name.c_str()));
        else if (t == type(TypeIndex::of<Pos>()))
            numbers[name] = lanes(readProperty<Pos>(data, name.c_str()));
    }
    return numbers;
}

// Reads the tags from the class's definitions and not from the values, so it also finds lengths of
// types that numbersOf leaves out.
std::set<std::u16string> sceneUnitLengthsOf(const Entity& entity) {
    std::set<std::u16string> names;
    for (const SharedPtr<PropertyDefinition>& p :
         entity.getData()->getTypeDefinition()->getLayout().getProperties(
             DataObjects::GroupLayout::Usage::Declaration, DataObjects::GroupLayout::Scope::All)) {
        const Quantity* q =
            getRuntimeUserData<Quantity>(p->getUserData(), StringView(MetadataKey::kQuantity));
        // The order of the tests matters: q is null for a property without a quantity, and getIf
        // may be dereferenced only once index() has told that the quantity is a length. Angles,
        // times and lengths in a named unit fall out here.
        if (q && q->index() == 0 && *q->getIf<LengthUnit::Kind>() == LengthUnit::Kind::None)
            names.insert(units(p->getName().view()));
    }
    return names;
}

// What a scaler with the library's visitors does to each map with factor 100. Start values
// replace defaults that scaling would not show (a zero); NaN keeps the default. A scaled float
// that its validator clamps names the value it ends with.
constexpr float kDefault = std::numeric_limits<float>::quiet_NaN();
// One expectation for one property of one class. A row with scaled false counts too: its property
// has to exist, start non-zero and stay as it was.
struct MapRow {
    const char16_t* className;
    const char16_t* property;
    bool scaled;
    float start;
    float clampedTo = kDefault;
};
// The altitude of the sky map is the row that is clamped: 200 * 100 would be 20000, and its
// validator keeps 15000. A length newly tagged in a class listed here needs a row, or the test
// below fails.
const MapRow kMapRows[] = {
    {u"Morvek.MaxFalloffMap", u"nearDistance", true, 0.5f},
    {u"Morvek.MaxFalloffMap", u"farDistance", true, kDefault},
    {u"Morvek.MaxFalloffMap", u"near_amount", false, kDefault},
    {u"Morvek.MaxFalloffMap", u"far_amount", false, kDefault},
    {u"Morvek.MaxFalloffMap", u"fresnel_ior", false, kDefault},
    {u"Morvek.MaxFalloffMap", u"objectPosition", false, 1.0f},
    {u"Morvek.WireframeMap", u"edgeWidthWorld", true, kDefault},
    {u"Morvek.WireframeMap", u"vertexWidthWorld", true, 0.25f},
    {u"Morvek.WireframeMap", u"edgeWidthScreen", false, kDefault},
    {u"Morvek.WireframeMap", u"vertexWidthScreen", false, kDefault},
    {u"Morvek.WireframeMap", u"falloff", false, 0.5f},
    {u"Morvek.RoundEdgesMap", u"radius", true, kDefault},
    {u"Morvek.RoundEdgesMap", u"overallBumpMultiplier", false, kDefault},
    {u"Morvek.RoundEdgesMap", u"additionalBumpStrength", false, kDefault},
    // Without a mapper in scene units below it.
    {u"Morvek.BumpConverterMap", u"multiplier", false, kDefault},
    {u"Morvek.BumpConverterMap", u"blurring", false, kDefault},
    {u"Morvek.UvMapper", u"dome_radius", true, kDefault},
    {u"Morvek.UvMapper", u"dome_cameraHeight", true, kDefault},
    {u"Morvek.UvMapper", u"dome_origin", true, 1.0f},
    {u"Morvek.UvMapper", u"blur", false, kDefault},
    // The translation of the custom transform and the triangles are not plain numbers: the
    // visitors' own tests below.
    {u"Morvek.TriplanarMap", u"uvwScale", true, 2.0f},
    {u"Morvek.TriplanarMap", u"uvwOffset", true, 1.0f},
    {u"Morvek.TriplanarMap", u"uvwRotation", false, 0.5f},
    {u"Morvek.DistanceMap", u"distanceNear", true, 0.5f},
    {u"Morvek.DistanceMap", u"distanceFar", true, kDefault},
    {u"Morvek.CurvatureMap", u"distanceMultiplier", true, 0.3f},
    {u"Morvek.CurvatureMap", u"rayDirectionality", false, kDefault},
    {u"Morvek.CurvatureMap", u"colorSpread", false, 0.5f},
    {u"Morvek.AoMap", u"distanceMultiplier", true, kDefault},
    {u"Morvek.AoMap", u"rayDirectionality", false, 0.5f},
    {u"Morvek.AoMap", u"offset", false, 1.0f},
    {u"Morvek.SkyMap", u"prg_altitude", true, 200.0f, 15000.0f},
    {u"Morvek.SkyMap", u"turbidity", false, kDefault},
};

// Checks the table from three sides: each row names an existing property with a start value that
// shows scaling, each number of the entity has changed by 100 or not at all, and each tagged
// length has a row saying it is scaled. Numbers without a row are expected to stay.
TEST_F(UnitScalerTest, EachMapHasExactlyItsSceneUnitLengthsMultiplied) {
    std::map<std::u16string, std::vector<const MapRow*>> byClass;
    for (const MapRow& row : kMapRows) byClass[row.className].push_back(&row);
    for (const auto& [className, rows] : byClass) {
        SCOPED_TRACE(utf8(String(StringView(className.data(), int32_t(className.size())))));
        const EntityHolder<Entity> map = byName(className.c_str());
        GenericDataObject& data = *map->getData();
        for (const MapRow* row : rows) {
            // NaN is unequal to everything, itself included, so the marker can be recognised only
            // with isnan.
            if (std::isnan(row->start)) continue;
            const float s = row->start;
            bool isFloat = false, isDir = false;
            // A row gives one number whatever the type, so the property's definition decides how
            // it is written. A float takes it as it is; a vector gets multiples of it, so a start
            // of 1 becomes {1, 2, 3, 4} and no lane hides a mistake in another. What is neither
            // float nor Dir is taken for a Pos.
            data.visitProperty(String(row->property), [&](const GenericProperty& p) {
                const auto type = p.getDefinition()->getType();
                isFloat =
                    type == DataObjects::TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<float>());
                isDir = type == DataObjects::TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<Dir>());
            });
            if (isFloat)
                writeProperty(data, row->property, s);
            else if (isDir)
                put(data, row->property, Dir{s, 2 * s, 3 * s, 4 * s});
            else
                put(data, row->property, Pos{s, 2 * s, 3 * s, 4 * s});
        }
        const std::map<std::u16string, std::array<float, 4>> before = numbersOf(*map);
        UnitScaler scaler(100.0f);
        // Has to come before apply: the scaler processes an entity once, so a visitor added
        // afterwards would not see this map any more.
        setupMapUnitScaler(scaler);
        scaler.apply(map);
        const std::map<std::u16string, std::array<float, 4>> after = numbersOf(*map);
        std::set<std::u16string> scaled;
        std::map<std::u16string, float> clamped;
        for (const MapRow* row : rows) {
            SCOPED_TRACE(utf8(String(row->property)));
            // An assertion and not an expectation, because before.at below would throw for a
            // property that is missing, for example after a renaming.
            ASSERT_TRUE(before.count(row->property));
            EXPECT_NE(before.at(row->property)[0], 0.0f) << "a start value that scaling would not show";
            if (row->scaled) scaled.insert(row->property);
            if (!std::isnan(row->clampedTo)) clamped[row->property] = row->clampedTo;
        }
        for (const auto& [name, value] : before) {
            SCOPED_TRACE(utf8(String(StringView(name.data(), int32_t(name.size())))));
            const float f = scaled.count(name) ? 100.0f : 1.0f;
            std::array<float, 4> expected{value[0] * f, value[1] * f, value[2] * f, value[3] * f};
            // Only the first lane is replaced, since the clamped values are floats.
            if (clamped.count(name)) expected[0] = clamped.at(name);
            EXPECT_EQ(after.at(name), expected);
        }
        // Every length the class marks is a row that says it is scaled; the visitors' own values
        // (the mapper's dome) are rows as well.
        for (const std::u16string& name : sceneUnitLengthsOf(*map))
            EXPECT_TRUE(scaled.count(name)) << utf8(String(StringView(name.data(), int32_t(name.size()))));
    }
}

TEST_F(UnitScalerTest, ARoundEdgesRadiusScaledBelowItsMinimumIsStoredAtTheMinimum) {
    const EntityHolder<Entity> map = byName(u"Morvek.RoundEdgesMap");
    // Pins the default the arithmetic rests on: 0.01 * 0.00001 = 1e-7, less than the minimum of
    // 1e-6. The scaler needs no map visitors here, as the tag on the radius is enough.
    ASSERT_EQ(get<float>(*map, u"radius"), 0.01f);
    UnitScaler(0.00001f).apply(map);
    EXPECT_EQ(get<float>(*map, u"radius"), 0.000001f);
}

TEST_F(UnitScalerTest, ABumpConverterMultiplierIsScaledOnlyOverAMapperInSceneUnits) {
    // The inputs are functions, so each case builds its own graph when its turn comes and no case
    // sees mappers scaled by another. The multiplier is scaled by a visitor from
    // setupMapUnitScaler, which is why the last case, without the setup, stays at 3 even over a
    // world mapper.
    const struct {
        const char* name;
        std::function<EntityHolder<Entity>()> input;
        bool setup;
        float expected;
    } cases[] = {
        {"world mapper", [] { return textureMap(mapper(UvMapper::Mode::World)); }, true, 300},
        {"uvw mapper with real-world scale", [] { return textureMap(mapper(UvMapper::Mode::Uvw, true)); },
         true, 300},
        {"uvw mapper", [] { return textureMap(mapper(UvMapper::Mode::Uvw)); }, true, 3},
        {"no input map", [] { return EntityHolder<Entity>(); }, true, 3},
        {"world mapper two maps down",
         [] { return bumpConverter(textureMap(mapper(UvMapper::Mode::World))); }, true, 300},
        {"world mapper, scaler without the map visitors",
         [] { return textureMap(mapper(UvMapper::Mode::World)); }, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EntityHolder<Entity> input = c.input();
        // Without an input the converter is made by name and given the start value of 3 by hand,
        // which bumpConverter otherwise does.
        const EntityHolder<Entity> map = input ? bumpConverter(input) : byName(u"Morvek.BumpConverterMap");
        if (!input) writeProperty(*map->getData(), u"multiplier", 3.0f);
        UnitScaler scaler(100.0f);
        if (c.setup) setupMapUnitScaler(scaler);
        scaler.apply(map);
        EXPECT_EQ(get<float>(*map, u"multiplier"), c.expected);
        EXPECT_EQ(get<float>(*map, u"blurring"), 1.0f);
    }
}

// ---- The triplanar and distance visitors

// A map made by name, as a colour-or-map input.
ColorOrMap inputOf(const EntityHolder<Entity>& map) {
    return ColorOrMap{Rgb{}, EntityHolder<IMap>(SharedPtr<IMap>(map, dynamic_cast<IMap*>(map.get()))), true};
}

TEST_F(UnitScalerTest, TheTriplanarVisitorScalesItsTranslationAndLeavesTheMappersBelowUnchanged) {
    const EntityHolder<Entity> map = byName(u"Morvek.TriplanarMap");
    const EntityHolder<UvMapper> world = mapper(UvMapper::Mode::World), uvw = mapper(UvMapper::Mode::Uvw);
    const EntityHolder<Entity> inner = textureMap(world);
    const EntityHolder<Entity> outer = bumpConverter(inner);
    // The chain below the triplanar map is bump converter, texture map, world mapper, so the
    // visitor has to search through several maps to find the mapper whose scaling it undoes.
    writeProperty(*map->getData(), u"inputMaps.x", inputOf(outer));
    writeProperty(*map->getData(), u"uvwScale", 2.0f);
    put(*map->getData(), u"uvwOffset", Dir{1, 2, 3, 0});
    // Another root reaches the uvw mapper.
    const EntityHolder<LengthProbe> probe = make<LengthProbe>();
    writeProperty(*probe->getData(), u"child", textureMap(uvw));
    // The translation sits in the w of the three rows, here 1, 2 and 3. The 2 on the diagonal
    // stands for the part of the transform that has to stay.
    AffineTm transform;
    transform.rows[0] = Float4{2, 0, 0, 1};
    transform.rows[1] = Float4{0, 2, 0, 2};
    transform.rows[2] = Float4{0, 0, 2, 3};
    put(*map->getData(), u"customTransform", transform);

    UnitScaler scaler(100.0f);
    setupMapUnitScaler(scaler);
    scaler.apply(map);
    // Applied with the same scaler after the triplanar map, to show that the undoing stays with
    // the mappers below that map.
    scaler.apply(probe);

    const AffineTm scaled = get<AffineTm>(*map, u"customTransform");
    for (int i = 0; i < 3; ++i) {
        // The translation becomes 100, 200 and 300, while the x of each row keeps its start value.
        EXPECT_EQ(scaled.rows[i].w, 100.0f * float(i + 1));
        EXPECT_EQ(scaled.rows[i].x, i == 0 ? 2.0f : 0.0f);
    }
    EXPECT_EQ(get<float>(*map, u"uvwScale"), 200.0f);
    EXPECT_EQ(lanes(get<Dir>(*map, u"uvwOffset")), (std::array<float, 4>{100, 200, 300, 0}));
    // Net unchanged, to rounding: divided and multiplied by the factor once each.
    const auto near = [](const std::array<float, 4>& a, const std::array<float, 4>& b) {
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(a[i], b[i]);
    };
    near(lanes(get<Dir>(*world, u"mapping.scale")), {2, 4, 8, 16});
    near(lanes(get<Dir>(*world, u"mapping.offset")), {0.5f, 1, 1.5f, 2});
    near(lanes(get<Pos>(*world, u"dome_origin")), {1, 2, 3, 4});
    EXPECT_FLOAT_EQ(get<float>(*world, u"dome_radius"), 3.0f);
    // The bump converter over it still sees a mapper in scene units.
    EXPECT_EQ(get<float>(*outer, u"multiplier"), 300.0f);
    // Outside the triplanar map a mapper is scaled as ever.
    expectMapper(*uvw, 1.0f, 100.0f);
}

TEST_F(UnitScalerTest, AUvwMapperBelowATriplanarMapStillHasItsDomeScaled) {
    const EntityHolder<Entity> map = byName(u"Morvek.TriplanarMap");
    const EntityHolder<UvMapper> uvw = mapper(UvMapper::Mode::Uvw);
    writeProperty(*map->getData(), u"inputMaps.y", inputOf(textureMap(uvw)));
    UnitScaler scaler(100.0f);
    setupMapUnitScaler(scaler);
    scaler.apply(map);
    // A mapper that is not in scene units gets no undoing, dome included: its placement was never
    // scaled, and its dome radius goes from 3 to 300. Below the same kind of map, the world mapper
    // in the test above keeps a radius of 3.
    expectMapper(*uvw, 1.0f, 100.0f);
}

TEST_F(UnitScalerTest, TheDistanceVisitorScalesEveryVertexAndClearsTheFourthLane) {
    const EntityHolder<Entity> map = byName(u"Morvek.DistanceMap");
    writeProperty(*map->getData(), u"distanceNear", 0.5f);
    // The sevens in the fourth lanes of the first triangle are there to be cleared: multiplied
    // they would read 70, kept they would read 7, and the visitor has to leave 0.
    setList<TriangleGeometry>(*map->getData(), u"distanceFrom",
                              {TriangleGeometry{Pos{1, 2, 3, 7}, Dir{1, 0, 0, 7}, Dir{0, 1, 0, 7}},
                               TriangleGeometry{Pos{-1, 0, 0, 0}, Dir{0, 0, 2, 0}, Dir{0, 3, 0, 0}}});
    UnitScaler scaler(10.0f);
    setupMapUnitScaler(scaler);
    scaler.apply(map);
    const Stack<TriangleGeometry> t = readListProperty<TriangleGeometry>(*map->getData(), u"distanceFrom");
    ASSERT_EQ(t.size(), 2);
    EXPECT_EQ(lanes(t[0].point), (std::array<float, 4>{10, 20, 30, 0}));
    // The two directions grow with the point: when both ends of an edge are multiplied by 10, so
    // is their difference, and {1, 0, 0} becomes {10, 0, 0}.
    EXPECT_EQ(lanes(t[0].dir1), (std::array<float, 4>{10, 0, 0, 0}));
    EXPECT_EQ(lanes(t[0].dir2), (std::array<float, 4>{0, 10, 0, 0}));
    EXPECT_EQ(lanes(t[1].point), (std::array<float, 4>{-10, 0, 0, 0}));
    EXPECT_EQ(lanes(t[1].dir1), (std::array<float, 4>{0, 0, 20, 0}));
    // The two distances are plain tagged floats, scaled by the ordinary walk after the visitor has
    // answered true: 0.5 becomes 5, and the far distance, left at its default, becomes 10.
    EXPECT_EQ(get<float>(*map, u"distanceNear"), 5.0f);
    EXPECT_EQ(get<float>(*map, u"distanceFar"), 10.0f);
}

}  // namespace unit_scaler_test
