/*
 * Drives dynamically typed objects through a small scene type that holds a list of layers, and
 * checks values, exact error messages and the order of notifications. A helper builds a scene with
 * chosen colors through the same path calls that the tests examine, so a break in path mutation
 * shows up in many tests at once. The later parts cover property type checks, accessors that move
 * along a path, reading and writing with various type loaders, memory accounting that counts a
 * shared store once, and the making of property definitions.
 */
#include "sources/VerrinLib/model/generic_data_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/model/dataObjects/data_object_utils.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/type_reference_decorators.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace generic_data_object_test {

using kestrix::testing::messageOf;
using kestrix::testing::testTypes;
using kestrix::testing::utf8;
using Verrin::DataObjectMemoryStats;
using Verrin::GenericDataObject;
using Verrin::GenericProperty;
using Verrin::GenericPropertyAccessor;
using Verrin::Optional;
using Verrin::PropertyPathStatus;
using Verrin::SharedPtr;
using Verrin::String;
using Verrin::StringView;
using Verrin::DataObjects::ListValue;
using Verrin::DataObjects::PropertyKind;
using Verrin::DataObjects::TypeDefinition;
using Mode = GenericProperty::TypeConversionMode;

// A scene whose layers hold the given colors, layer i named "layer<i>".
GenericDataObject sceneWithLayers(std::vector<int32_t> colors) {
    testTypes();
    GenericDataObject scene = GenericDataObject::construct(String(u"TestScene"));
    // The list has to be given its size first, because the indexed paths used below throw for an
    // item that does not exist.
    scene.mutateProperty(String(u"layers"), [&](GenericProperty& p) {
        auto& list = *static_cast<ListValue*>(p.getMutableValue());
        list.resize(static_cast<int64_t>(colors.size()), nullptr);
    });
    for (size_t i = 0; i < colors.size(); ++i) {
        // Builds "layers[0]", "layers[1]" and so on; the two writes below add the property of the
        // layer.
        const String prefix =
            String(u"layers[") + Verrin::DataObjects::int64ToText(static_cast<int64_t>(i)) + "]";
        scene.mutateProperty(String(prefix) + ".color",
                             [&](GenericProperty& p) { p.setValue<int32_t>(colors[i]); });
        scene.mutateProperty(String(prefix) + ".name", [&](GenericProperty& p) {
            p.setValue(String(u"layer") + Verrin::DataObjects::int64ToText(static_cast<int64_t>(i)));
        });
    }
    return scene;
}

int32_t colorAt(const GenericDataObject& object, const char16_t* path) {
    // A real color in these tests is not negative, so -1 would show that the callback never ran.
    int32_t color = -1;
    object.visitProperty(String(path), [&](const GenericProperty& p) { color = p.getValueAs<int32_t>(); });
    return color;
}

// Exposes the checks that the typed templates run.
struct CheckedProperty : GenericProperty {
    explicit CheckedProperty(const GenericProperty& p) : GenericProperty(p) {}
    using GenericProperty::checkIsDataObject;
    using GenericProperty::checkIsList;
    using GenericProperty::checkIsOfType;
};

// Makes the property directly from its definition, without walking a path. It points at the
// object, which therefore has to outlive it.
GenericProperty propertyOf(GenericDataObject& object, const char16_t* name) {
    return GenericProperty(object.getPropertyDefinition(String(name)), &object);
}

TEST(GenericDataObject, IsConstructedByTypeOrName) {
    testTypes();
    const GenericDataObject scene = GenericDataObject::construct(String(u"TestScene"));
    EXPECT_EQ(scene.getTypeDefinition(), testTypes().scene);
    EXPECT_EQ(utf8(scene.getName()), "TestScene");
    EXPECT_EQ(scene.getVersion(), 1);
    // Nothing has been set, so the count is the type's default.
    EXPECT_EQ(colorAt(scene, u"count"), 0);
    EXPECT_EQ(messageOf([] {
                  GenericDataObject::construct(SharedPtr<Verrin::DataObjects::GroupTypeDefinition>());
              }),
              u"Unable to construct data object from null definition.");
    // An unknown name, a known type that is not a group, and a name wrong only in its case all
    // fail alike, so type names are case-sensitive.
    for (const char16_t* name : {u"NoSuchGroup", u"int32", u"testscene"})
        EXPECT_EQ(messageOf([&] { GenericDataObject::construct(String(name)); }),
                  u"Unable to construct data object of type \"" + std::u16string(name) + u"\".");
}

TEST(GenericDataObject, ResolvesPathsWithListIndices) {
    // Two layers make index 2 the first one out of range, the nearest wrong value above the last
    // item.
    GenericDataObject scene = sceneWithLayers({11, 22});
    EXPECT_EQ(colorAt(scene, u"layers[1].color"), 22);
    EXPECT_EQ(colorAt(scene, u"layers[0].color"), 11);
    // An empty message marks a path that resolves. Two rows show where a walk stops: "count..x"
    // fails on count being an int32, before the empty name after the first dot is looked up, and
    // "layers.color" fails because a list without an index is not one object.
    const struct {
        const char16_t* path;
        PropertyPathStatus status;
        std::u16string message;  // of visitProperty and mutateProperty
    } cases[] = {
        {u"layers[1].color", PropertyPathStatus::Valid, u""},
        {u"layers[1]", PropertyPathStatus::Valid, u""},
        {u"layers", PropertyPathStatus::Valid, u""},
        {u"layers[2].color", PropertyPathStatus::IndexOutOfRange,
         u"Index 2 is out of range for list property \"layers\"!"},
        {u"layers[-1]", PropertyPathStatus::IndexOutOfRange,
         u"Index -1 is out of range for list property \"layers\"!"},
        {u"layers[x]", PropertyPathStatus::NotFound, u"Property \"layers[x]\" not found!"},
        {u"layers[1].nothing", PropertyPathStatus::NotFound, u"Property \"nothing\" not found!"},
        {u"", PropertyPathStatus::NotFound, u"Property \"\" not found!"},
        {u"count..x", PropertyPathStatus::NotFound,
         u"Property \"count\" of type \"int32\" is not a data object!"},
        {u"layers.color", PropertyPathStatus::NotFound,
         u"Property \"layers\" of type \"list<TestLayer>\" is not a data object!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(String(c.path)));
        // The status and the two messages come from separate walks, checkPropertyPath and
        // resolvePath, which must agree on the same path.
        EXPECT_EQ(scene.checkPropertyPath(StringView(c.path)), c.status);
        int calls = 0;
        EXPECT_EQ(
            messageOf([&] { scene.visitProperty(String(c.path), [&](const GenericProperty&) { ++calls; }); }),
            c.message);
        EXPECT_EQ(
            messageOf([&] { scene.mutateProperty(String(c.path), [&](GenericProperty&) { ++calls; }); }),
            c.message);
        // One call each from the visit and the mutation makes 2. A path that fails must do so
        // before either callback runs.
        EXPECT_EQ(calls, c.message.empty() ? 2 : 0);
    }
    // An index on a property that is not a list fails alike from both.
    const std::u16string notList = u"Property \"count\" of type \"int32\" is not a list!";
    // This is the case where checkPropertyPath throws instead of giving a status, because the
    // property is asked for as a list before anything else is known about the index.
    EXPECT_EQ(messageOf([&] { scene.checkPropertyPath(StringView(u"count[0]")); }), notList);
    EXPECT_EQ(messageOf([&] { scene.mutateProperty(String(u"count[0]"), [](GenericProperty&) {}); }),
              notList);
}

TEST(GenericDataObject, PathsEndAtAnUntypedNestedObject) {
    // An empty value of the plain data-object type has no properties to continue into.
    GenericDataObject holder = GenericDataObject::construct(testTypes().holder);
    // The property extra is a data object as far as its type goes, so the walk enters it; having
    // no group, it then finds no name.
    EXPECT_EQ(holder.checkPropertyPath(StringView(u"extra.name")), PropertyPathStatus::NotFound);
    // Ending at the empty object itself is valid, since nothing inside it is needed.
    EXPECT_EQ(holder.checkPropertyPath(StringView(u"extra")), PropertyPathStatus::Valid);
    int calls = 0;
    EXPECT_EQ(messageOf([&] {
                  holder.visitProperty(String(u"extra.name"), [&](const GenericProperty&) { ++calls; });
              }),
              u"Property \"name\" not found!");
    EXPECT_EQ(
        messageOf([&] { holder.mutateProperty(String(u"extra.name"), [&](GenericProperty&) { ++calls; }); }),
        u"Property \"name\" not found!");
    EXPECT_EQ(calls, 0);
    // A typed nested object is reached, and a change stored back.
    holder.mutateProperty(String(u"extra"), [](GenericProperty& p) {
        *static_cast<GenericDataObject*>(p.getMutableValue()) =
            GenericDataObject::construct(testTypes().layer);
    });
    // A held data object is copied out, changed and assigned back to the property. Without that
    // last step the read below would still see the old color.
    holder.mutateProperty(String(u"extra.color"), [](GenericProperty& p) { p.setValue<int32_t>(3); });
    EXPECT_EQ(colorAt(holder, u"extra.color"), 3);
}

TEST(GenericDataObject, SplitsNamesAndIndices) {
    // Besides plain cases, the rows pin down the edges: the last pair of brackets wins, text after
    // the closing bracket is ignored, a closing bracket before the opening one does not count, and
    // empty brackets hold no number.
    const struct {
        const char16_t* component;
        const char16_t* name;
        Optional<int64_t> index;
    } cases[] = {
        {u"layers[2]", u"layers", int64_t(2)},
        {u"layers[-7]x", u"layers", int64_t(-7)},
        {u"a[1][3]", u"a[1]", int64_t(3)},
        {u"layers[x]", u"layers[x]", {}},
        {u"layers]2[", u"layers]2[", {}},
        {u"layers[]", u"layers[]", {}},
        {u"plain", u"plain", {}},
    };
    for (const auto& c : cases) {
        const auto [name, index] = GenericDataObject::splitPropertyNameAndItemIndex(StringView(c.component));
        EXPECT_EQ(kestrix::testing::units(name), std::u16string(c.name));
        EXPECT_EQ(index.hasValue(), c.index.hasValue());
        // Guards the dereference, so a wrong result is reported by the check above and the loop
        // goes on.
        if (index && c.index) {
            EXPECT_EQ(*index, *c.index);
        }
    }
}

TEST(GenericDataObject, NestedMutationNotifiesLevelByLevel) {
    GenericDataObject scene = sceneWithLayers({1, 2});
    std::vector<std::string> log;
    // The object observer reads the same path from both states, so the log shows whether the
    // previous state was kept as it was.
    const auto objects = scene.addObserver(
        Verrin::Function<void(const Verrin::ObservedDataObject&)>([&](const Verrin::ObservedDataObject& o) {
            log.push_back("object " + std::to_string(colorAt(o.previous, u"layers[1].color")) + "->" +
                          std::to_string(colorAt(o.current, u"layers[1].color")));
        }));
    // Added second but logged first below: the order depends on the kind of observer and not on
    // the order of adding.
    const auto properties = scene.addObserver(Verrin::Function<void(const Verrin::ObservedProperty&)>(
        [&](const Verrin::ObservedProperty& p) { log.push_back("property " + utf8(p.current.getName())); }));
    // Shares its store with the scene, so the write that follows has to copy the data before
    // changing it.
    const GenericDataObject before = scene;
    scene.mutateProperty(String(u"layers[1].color"), [](GenericProperty& p) { p.setValue<int32_t>(5); });
    // The observers sit on the scene, so the property they hear of is its own property layers and
    // not the color inside the item. One write gives one entry of each kind.
    EXPECT_EQ(log, (std::vector<std::string>{"property layers", "object 2->5"}));
    // The copy taken before shared the store and kept its value.
    EXPECT_EQ(colorAt(before, u"layers[1].color"), 2);
    EXPECT_FALSE(before == scene);
    // Writing the same value again, and resetting a default, tell nobody.
    log.clear();
    // The color is already 5 and the count is already at its default of 0, so neither call may
    // reach an observer.
    scene.mutateProperty(String(u"layers[1].color"), [](GenericProperty& p) { p.setValue<int32_t>(5); });
    scene.resetValue(String(u"count"));
    EXPECT_TRUE(log.empty());
    // The default color is 0. The reset deep in the list reaches the observers of the scene just
    // as a written value does.
    scene.resetValue(String(u"layers[1].color"));
    EXPECT_EQ(log, (std::vector<std::string>{"property layers", "object 5->0"}));
}

TEST(GenericProperty, ChecksTypesAndKinds) {
    GenericDataObject scene = sceneWithLayers({1});
    const CheckedProperty count(propertyOf(scene, u"count"));
    const CheckedProperty layers(propertyOf(scene, u"layers"));
    const CheckedProperty name(propertyOf(scene, u"name"));
    // Against its own definition in every mode, even a list.
    for (const Mode mode : {Mode::ForWriting, Mode::ForReading, Mode::BothWays}) {
        // A property must accept its own definition in every mode, whether it is a single value or
        // a list.
        count.checkIsOfType(count.getDefinition(), mode);
        layers.checkIsOfType(layers.getDefinition(), mode);
    }
    // Checked against a definition, the message names both types as the type database does. The
    // check below uses a C++ type and its wording differs slightly.
    EXPECT_EQ(messageOf([&] { count.checkIsOfType(name.getDefinition(), Mode::ForReading); }),
              u"Property \"count\" of type \"int32\" is not convertible to type \"string\"!");
    EXPECT_EQ(messageOf([&] {
                  count.checkIsOfType(Verrin::TypeIndex::of<double>(), nullptr, PropertyKind::Simple,
                                      Mode::ForWriting);
              }),
              u"Property \"count\" is of type \"int32\" is not convertible to type \"" +
                  kestrix::testing::units(Verrin::TypeIndex::of<double>().getName().view()) + u"\"!");
    // Reading as the wrong C++ type goes through the same check as the explicit call, so it throws
    // and does not reinterpret the value.
    EXPECT_EQ(messageOf([&] { (void)count.getValueAs<String>(); }),
              u"Property \"count\" is of type \"int32\" is not convertible to type \"string\"!");
    EXPECT_EQ(messageOf([&] { count.checkIsList(); }),
              u"Property \"count\" of type \"int32\" is not a list!");
    // The same list fails when a simple data object is asked for and passes on the next line,
    // where a list of them is.
    EXPECT_EQ(messageOf([&] { layers.checkIsDataObject(PropertyKind::Simple); }),
              u"Property \"layers\" of type \"list<TestLayer>\" is not a data object!");
    layers.checkIsDataObject(PropertyKind::List);
    // The value 3 is none of the modes used above. An equal definition passes before the mode
    // matters; a different one has to look at the mode and stops there.
    EXPECT_EQ(messageOf([&] { count.checkIsOfType(count.getDefinition(), static_cast<Mode>(3)); }), u"");
    EXPECT_EQ(messageOf([&] { count.checkIsOfType(name.getDefinition(), static_cast<Mode>(3)); }),
              u"VERRIN_STOP @ sources/VerrinLib/model/GenericProperty(97)");
}

TEST(GenericProperty, SetCopiesValuesAndWholeLists) {
    GenericDataObject a = sceneWithLayers({1, 2, 3});
    GenericDataObject b = sceneWithLayers({9});
    GenericProperty target = propertyOf(b, u"layers");
    // The target list has one item and the source three, so the result shows that set replaces the
    // whole list, size included, and does not go item by item over the old length.
    EXPECT_TRUE(target.set(propertyOf(a, u"layers")));
    EXPECT_EQ(target.asList().getSize(), 3);
    EXPECT_EQ(colorAt(b, u"layers[2].color"), 3);
    // The refusal comes as an exception, while the returned bool is kept for telling whether the
    // value changed.
    EXPECT_EQ(messageOf([&] { propertyOf(b, u"count").set(propertyOf(a, u"layers")); }),
              u"Property \"count\" of type \"int32\" is not convertible to type \"list<TestLayer>\"!");
    a.mutateProperty(String(u"count"), [](GenericProperty& p) { p.setValue<int32_t>(4); });
    // The first set changes 0 to 4 and returns true; the second finds 4 already there and returns
    // false.
    EXPECT_TRUE(propertyOf(b, u"count").set(propertyOf(a, u"count")));
    EXPECT_FALSE(propertyOf(b, u"count").set(propertyOf(a, u"count")));
    EXPECT_EQ(colorAt(b, u"count"), 4);
}

TEST(GenericProperty, ObservesItselfAndReadsThroughItsDefinition) {
    GenericDataObject a = sceneWithLayers({1, 2});
    GenericProperty count = propertyOf(a, u"count");
    std::vector<std::string> seen;
    // The observer is added through the property, not the object, and should hear of that property
    // alone.
    const auto lifetime = count.addObserver(
        Verrin::Function<void(const Verrin::ObservedProperty&)>([&](const Verrin::ObservedProperty& p) {
            seen.push_back(std::to_string(p.previous.getValueAs<int32_t>()) + "->" +
                           std::to_string(p.current.getValueAs<int32_t>()));
        }));
    EXPECT_TRUE(count.setValue<int32_t>(6));
    a.mutateProperty(String(u"layers[0].color"), [](GenericProperty& p) { p.setValue<int32_t>(9); });
    // The color written after the count has left no entry, so the change to layers was filtered
    // out. The previous value is still the old 0.
    EXPECT_EQ(seen, (std::vector<std::string>{"0->6"}));
    // Written and read back through the property's definition; a changed value is reported.
    kestrix::testing::StructuredSerializer out;
    defineSerialization(Verrin::SerializationVisitor{&out, nullptr}, count);
    // A separate scene without layers, whose count is still 0, so that reading 6 into it is a real
    // change.
    GenericDataObject b = sceneWithLayers({});
    GenericProperty other = propertyOf(b, u"count");
    int told = 0;
    const auto objectObserver = b.addObserver(Verrin::Function<void(const Verrin::ObservedDataObject&)>(
        [&](const Verrin::ObservedDataObject&) { ++told; }));
    kestrix::testing::StructuredDeserializer in(out.tape);
    defineSerialization(Verrin::SerializationVisitor{nullptr, &in}, other);
    EXPECT_EQ(other.getValueAs<int32_t>(), 6);
    // Reading a property back must notify the owning object, and just once.
    EXPECT_EQ(told, 1);
}

TEST(GenericPropertyAccessor, MovesToParentsAndItems) {
    GenericDataObject scene = sceneWithLayers({1, 2, 3, 4});
    // Index 3 is the last of four layers, so the path is valid; the steps below shorten it one
    // part at a time.
    const GenericPropertyAccessor color(scene, String(u"layers[3].color"));
    EXPECT_EQ(utf8(color.getRootProperty().getName()), "layers");
    EXPECT_EQ(utf8(color.getName()), "color");
    EXPECT_EQ(color.checkProperty(), PropertyPathStatus::Valid);
    // One step up from a property inside an item is the item itself. The next step drops the index
    // and gives the list.
    const GenericPropertyAccessor item = color.getParent();
    EXPECT_EQ(utf8(*item.getPath()), "layers[3]");
    EXPECT_EQ(utf8(item.getName()), "layers[3]");
    const GenericPropertyAccessor list = item.getParent();
    EXPECT_EQ(utf8(*list.getPath()), "layers");
    const GenericPropertyAccessor root = list.getParent();
    // At the root property the path is empty as an optional, which is not the same as an empty
    // string.
    EXPECT_FALSE(root.getPath().hasValue());
    // An index asked for at the root is added to the root property's own name.
    EXPECT_EQ(utf8(*root.getItem(2).getPath()), "layers[2]");
    // Making an accessor for an item does not test the range; that is left to checkProperty.
    EXPECT_EQ(root.getItem(9).checkProperty(), PropertyPathStatus::IndexOutOfRange);
    // The constructor from an object and a path does look up the first name and throws when it is
    // missing.
    EXPECT_EQ(messageOf([&] { GenericPropertyAccessor(scene, String(u"nothing.x")); }),
              u"Property \"nothing\" not found!");
    // What counts is the form of the text: empty brackets are taken as an item, while letters in
    // the brackets or a lone closing bracket are not.
    const struct {
        const char16_t* path;
        bool listItem;
    } cases[] = {{u"layers[3].color", true}, {u"layers[]", true}, {u"layers.color", false},
                 {u"layers3]", false},       {u"a.]", false},     {u"layers[x]", false}};
    for (const auto& c : cases)
        EXPECT_EQ(GenericPropertyAccessor::makeUnchecked(color.getRootProperty(), String(c.path))
                      .pathContainsListItem(),
                  c.listItem)
            << utf8(String(c.path));
    EXPECT_FALSE(root.pathContainsListItem());
    const GenericProperty third = color.getRootProperty().asList().getItem(3);
    // There is no path here, but the root property is itself an item of a list, and that counts
    // too.
    EXPECT_TRUE(GenericPropertyAccessor(third, Verrin::nullOptional).pathContainsListItem());
    EXPECT_EQ(utf8(third.getParentProperty()->getName()), "layers");
}

// Hands out a type fixed in advance, whatever the deserializer holds. A test can so pretend that
// any type, or none, was stored.
class TypeLoader : public Verrin::DataObjects::ITypeDefinitionLoader {
public:
    explicit TypeLoader(SharedPtr<TypeDefinition> type) : m_type(std::move(type)) {}
    SharedPtr<TypeDefinition> deserializeTypeDefinition(Verrin::IDeserializer&) override { return m_type; }

private:
    SharedPtr<TypeDefinition> m_type;
};

// Reads a tape into object as if the type found on it were stored. A null stored type stands for a
// group written as undefined.
void readWithLoader(GenericDataObject& object, const std::vector<kestrix::testing::TapeEntry>& tape,
                    const SharedPtr<TypeDefinition>& stored) {
    kestrix::testing::StructuredDeserializer in(tape);
    kestrix::testing::SerialNumberReferences references;
    references.installOn(in);
    TypeLoader loader(stored);
    // The context is given the address of the local loader, so the read has to finish within this
    // function. It must be added before the read, which begins with the type.
    in.addContext(
        Verrin::makeSharedPtr<Verrin::DecoratorWrapperContext<Verrin::DataObjects::ITypeDefinitionLoader>>(
            &loader));
    defineSerialization(Verrin::SerializationVisitor{nullptr, &in}, object);
}

TEST(GenericDataObject, RoundTripsAndRefusesOtherLayouts) {
    GenericDataObject scene = sceneWithLayers({7, 8});
    kestrix::testing::SerialNumberReferences references;
    kestrix::testing::StructuredSerializer out;
    // The same references object is installed on the writer and on the reader. The helper above
    // uses a new one and gets the type from its loader.
    references.installOn(out);
    defineSerialization(Verrin::SerializationVisitor{&out, nullptr}, scene);
    GenericDataObject read = GenericDataObject::construct(testTypes().scene);
    kestrix::testing::StructuredDeserializer in(out.tape);
    references.installOn(in);
    defineSerialization(Verrin::SerializationVisitor{nullptr, &in}, read);
    EXPECT_TRUE(read == scene);
    // The reader has to end exactly at the end of the tape: an entry left over would mean that the
    // two directions disagree.
    EXPECT_EQ(in.at, out.tape.size());

    // An empty object takes the stored type.
    GenericDataObject empty;
    readWithLoader(empty, out.tape, testTypes().scene);
    EXPECT_TRUE(empty == scene);
    // An untyped object has no group of its own to offer and there is no loader here, so the
    // stored type cannot be settled and the read throws.
    EXPECT_EQ(messageOf([&] {
                  GenericDataObject untyped;
                  kestrix::testing::StructuredDeserializer plain(out.tape);
                  defineSerialization(Verrin::SerializationVisitor{nullptr, &plain}, untyped);
              }),
              u"Undefined groups cannot be deserialized without the ITypeDefinitionLoader decorator.");

    // The same name with another layout, another group, and a stored undefined group.
    const auto otherScene = kestrix::testing::makeTestGroup(
        u"TestScene", {kestrix::testing::testProperty(u"count", testTypes().int32)});
    GenericDataObject other = GenericDataObject::construct(otherScene);
    kestrix::testing::StructuredSerializer otherOut;
    defineSerialization(Verrin::SerializationVisitor{&otherOut, nullptr}, other);
    // A copy taken before the failing reads, compared at the end to show that none of them changed
    // the scene.
    const GenericDataObject kept = scene;
    EXPECT_EQ(messageOf([&] { readWithLoader(scene, otherOut.tape, otherScene); }),
              u"The data of type \"TestScene\" cannot be read due to a different object layout.");
    // With a null type no value is read, so an empty tape is enough. The stored name in the
    // message is empty for the same reason.
    EXPECT_EQ(messageOf([&] { readWithLoader(scene, {}, nullptr); }),
              u"The data of type \"\" cannot be read into object of type \"TestScene\".");
    GenericDataObject layer = GenericDataObject::construct(testTypes().layer);
    kestrix::testing::StructuredSerializer layerOut;
    defineSerialization(Verrin::SerializationVisitor{&layerOut, nullptr}, layer);
    EXPECT_EQ(messageOf([&] { readWithLoader(scene, layerOut.tape, testTypes().layer); }),
              u"The data of type \"TestLayer\" cannot be read into object of type \"TestScene\".");
    // The loader returns a type that is not a group, which is refused before any value is read.
    EXPECT_EQ(messageOf([&] { readWithLoader(scene, {}, testTypes().int32); }),
              u"The type \"int32\" does not represent a group.");
    // Holds because reading fills a separate object, and the assignment to the target comes after
    // the checks that throw.
    EXPECT_TRUE(scene == kept);
}

TEST(GenericDataObject, AnUntypedObjectIsWrittenAsNoGroup) {
    // The text writer marks the missing group with a narrow string, which a filter of narrow
    // strings skips like any other.
    using Filter = Verrin::Detail::SerializerBase::ValueFilter;
    // Returning false leaves a value out. The filter looks at the type alone, so it drops narrow
    // strings whatever their text.
    const Filter skipNarrowStrings = [](Verrin::Detail::SerializerBase&, Verrin::TypeIndex type, const char*,
                                        const void*) { return type != Verrin::TypeIndex::of<const char*>(); };
    const struct {
        Filter filter;
        const char* text;
    } cases[] = {{nullptr, "null"}, {skipNarrowStrings, ""}};
    GenericDataObject untyped;
    for (const auto& c : cases) {
        Verrin::SimpleTextSerializer text;
        text.valueFilter = c.filter;
        defineSerialization(Verrin::SerializationVisitor{&text, nullptr}, untyped);
        EXPECT_EQ(utf8(text.getResult()), c.text);
    }
    // This serializer has no fallback for a missing group: without a saver for type definitions it
    // throws, where the text writer puts a mark.
    kestrix::testing::StructuredSerializer structured;
    EXPECT_EQ(messageOf([&] {
                  defineSerialization(Verrin::SerializationVisitor{&structured, nullptr}, untyped);
              }),
              u"Undefined groups cannot be serialized without the ITypeDefinitionSaver decorator.");
}

TEST(DataObjectMemoryStats, CountsSharedStoresOnce) {
    DataObjectMemoryStats stats;
    EXPECT_EQ(stats.getMemoryUsage(), 0);
    // With nothing added there is no memory to divide by, and the result must be 0 and not an
    // invalid number.
    EXPECT_EQ(stats.getMemoryUtilization(), 0.0f);
    const GenericDataObject a = GenericDataObject::construct(testTypes().layer);
    // A copy shares the store of the first object, so the two together still take the memory of
    // one.
    const GenericDataObject b = a;
    stats.addDataObject(a);
    const int64_t one = stats.getMemoryUsage();
    EXPECT_EQ(one, static_cast<int64_t>(testTypes().layer->getSize()));
    EXPECT_FLOAT_EQ(stats.getMemoryUtilization(), 1.0f);
    stats.addDataObject(b);
    EXPECT_EQ(stats.getMemoryUsage(), one);
    // The usage stays at one store while two objects refer to it, so the ratio of memory referred
    // to and memory held is 2.
    EXPECT_FLOAT_EQ(stats.getMemoryUtilization(), 2.0f);
    // A scene's layer list buffer counts as well.
    stats.reset();
    stats.addDataObject(sceneWithLayers({1, 2, 3}));
    // Rounds the size of a layer up to a multiple of its alignment, which must be a power of two.
    // With alignment 8 and size 20, 7 | 19 is 23, and adding 1 gives 24.
    const uint64_t stride =
        ((testTypes().layer->getAlignment() - 1) | (testTypes().layer->getSize() - 1)) + 1;
    // The scene's own store plus three items in the list's buffer. The text of the layer names has
    // no part in the sum.
    EXPECT_EQ(stats.getMemoryUsage(), static_cast<int64_t>(testTypes().scene->getSize() + 3 * stride));
    EXPECT_GT(DataObjectMemoryStats::getTotalMemoryUsage(), 0);
}

// Makes createProperty callable from the test through a derived type; it adds nothing else.
struct Builder : Verrin::DataObjects::IDataObjectBuilder {
    using IDataObjectBuilder::createProperty;
};

TEST(IDataObjectBuilder, CreatesSimpleAndListProperties) {
    // Both calls pass the same value type, so the kind alone decides which class of definition is
    // made.
    const auto simple = Builder::createProperty(StringView(u"x"), testTypes().int32, PropertyKind::Simple);
    const auto list = Builder::createProperty(StringView(u"xs"), testTypes().int32, PropertyKind::List);
    EXPECT_EQ(simple->getKind(), PropertyKind::Simple);
    EXPECT_EQ(list->getKind(), PropertyKind::List);
    EXPECT_EQ(utf8(list->getName()), "xs");
    // The definition must already be owned by a shared pointer when it is returned, and the one it
    // gives for itself has to be the same object.
    EXPECT_EQ(list->sharedFromThis(), list);
    // The value 2 is neither of the two kinds used above, and the call has to stop with an error,
    // not return a definition.
    EXPECT_EQ(messageOf([] {
                  Builder::createProperty(StringView(u"x"), testTypes().int32, static_cast<PropertyKind>(2));
              }),
              u"VERRIN_STOP @ sources/VerrinLib/model/dataObjects/DataObjectUtils(33)");
}

}  // namespace generic_data_object_test
