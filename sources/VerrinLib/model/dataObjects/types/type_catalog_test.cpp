// The catalog's insertion and look-ups, and the saver and loader that write type references
// through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/binary_serialization.h"
#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/io/xml_deserialization.h"
#include "sources/VerrinLib/io/xml_serialization.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_catalog.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/utility/enumeration.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition_loader.h"
#include "sources/VerrinLib/model/dataObjects/user_data.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::testTypes;
using Verrin::SharedPtr;
using Verrin::String;
using Verrin::DataObjects::GroupTypeDefinition;
using Verrin::DataObjects::TypeCatalog;
using Verrin::DataObjects::TypeDefinition;
using Verrin::DataObjects::TypeDefinitionLoader;
using Verrin::DataObjects::TypeDefinitionSaver;
using Verrin::DataObjects::UserData;
using Verrin::DataObjects::ValueStorage;

// The temporaries of the conversion live until the end of the return statement, by which time the
// characters are in the returned std::string. Callers may therefore keep the result after the
// view's owner is gone.
std::string utf8(Verrin::StringView text) { return String(text).toUtf8().text(); }

// Builds an unregistered group of version 1 that derives from the given parent. Each call makes a
// new definition, so two calls with the same arguments give groups that agree in name and layout
// but differ in identity. The tests use this to tell a definition that was read from the one that
// was written.
SharedPtr<GroupTypeDefinition> groupWithParent(const char16_t* name,
                                               const SharedPtr<GroupTypeDefinition>& parent,
                                               const SharedPtr<TypeDefinition>& propertyType) {
    Verrin::DataObjects::GroupLayout layout;
    // The layout is filled in a fixed order: parent, inherited properties, own property,
    // endLayout(). It is moved into the definition only after that.
    layout.registerParentGroup(parent);
    using Layout = Verrin::DataObjects::GroupLayout;
    // The child's layout repeats the properties of its parent, including those the parent
    // inherited (Scope::All), ahead of its own. A group that derives from TestLayer thus refers to
    // the layer's property types itself as well as through the parent.
    for (const auto& p : parent->getLayout().getProperties(Layout::Usage::Declaration, Layout::Scope::All))
        layout.addProperty(p);
    // The one property the child adds. Tests find it by the name "extra", and its type becomes a
    // further dependency of the child when the catalog inserts it.
    layout.addProperty(kestrix::testing::testProperty(u"extra", propertyType));
    layout.endLayout();
    return Verrin::makeSharedPtr<GroupTypeDefinition>(String(name), 1, std::move(layout));
}

// Names are handed out by identity: three distinct definitions that are all called "Foo" must each
// get an entry, while a definition that is already there keeps the name it has.
TEST(TypeCatalog, TakenNamesGetACounter) {
    TypeCatalog catalog;
    std::vector<SharedPtr<GroupTypeDefinition>> foos;
    // The groups have no properties and no parent, so inserting them brings no other definition
    // into the catalog. The size and the failed look-up of int32 checked below rest on this.
    for (int i = 0; i < 3; ++i) foos.push_back(kestrix::testing::makeTestGroup(u"Foo", {}));
    const char* expected[] = {"Foo", "Foo$1", "Foo$2"};
    for (int i = 0; i < 3; ++i) {
        // Traced: for i = 0 "Foo" is free and is used as it is; for i = 1 it is taken, so "Foo$1"
        // is tried and found free; for i = 2 both are taken and the result is "Foo$2". The
        // look-ups that follow check both directions, name to definition and definition to name.
        EXPECT_EQ(utf8(catalog.insertTypeDefinition(foos[i])), expected[i]);
        EXPECT_EQ(catalog.lookupTypeDefinition(String::fromAscii(expected[i]).view()), foos[i]);
        ASSERT_TRUE(catalog.lookupTypeDefinitionName(foos[i]));
        EXPECT_EQ(utf8(*catalog.lookupTypeDefinitionName(foos[i])), expected[i]);
    }
    // A second insertion adds nothing.
    EXPECT_EQ(utf8(catalog.insertTypeDefinition(foos[1])), "Foo$1");
    // Four insertions were made, but the last repeated foos[1], so three entries remain. A repeat
    // that was treated as new would have given "Foo$3", which the next look-up shows to be absent.
    EXPECT_EQ(catalog.getTypeDefinitions().size(), 3);
    EXPECT_FALSE(catalog.lookupTypeDefinition(String(u"Foo$3").view()));
    EXPECT_FALSE(catalog.lookupTypeDefinitionName(testTypes().int32));
}

// A group's insertion inserts its parent and property types under the one exclusive lock the
// outer call took; asking for the lock again from inside would never return.
TEST(TypeCatalog, DependenciesComeFirstAndOnce) {
    const auto& t = testTypes();
    const auto child = groupWithParent(u"TestChild", t.layer, t.scene);
    TypeCatalog catalog;
    EXPECT_EQ(utf8(catalog.insertTypeDefinition(child)), "TestChild");
    const auto definitions = catalog.getTypeDefinitions();
    // Raw pointers are enough for comparing positions, because the definitions stack above keeps
    // the objects alive for the rest of the test.
    std::vector<const TypeDefinition*> order;
    for (const auto& d : definitions) order.push_back(d.get());
    // Gives a definition's position in catalog order. One that is missing records a failure with
    // its name and yields order.size(), so the comparison that called it still has a number to
    // work with.
    const auto at = [&](const SharedPtr<TypeDefinition>& d) {
        const auto found = std::find(order.begin(), order.end(), d.get());
        EXPECT_NE(found, order.end()) << utf8(d->getName().view());
        return found - order.begin();
    };
    // The child needs the layer as its parent and the scene as the type of "extra"; the others are
    // reached through those two. Only the child was passed to the catalog, so each entry checked
    // here was inserted as a dependency.
    for (const SharedPtr<TypeDefinition>& dependency :
         {SharedPtr<TypeDefinition>(t.layer), SharedPtr<TypeDefinition>(t.scene), t.string, t.int32,
          t.strongReference, t.weakReference})
        EXPECT_LT(at(dependency), at(child));
    EXPECT_LT(at(t.layer), at(t.scene));
    // The set drops repeats, so equal sizes mean that no definition is listed twice, even one
    // reached by several paths, such as the layer's property types, which the child repeats.
    EXPECT_EQ(std::set<const TypeDefinition*>(order.begin(), order.end()).size(), order.size());
    // Opaque types keep their signature.
    ASSERT_TRUE(catalog.lookupTypeSignature(t.int32));
    EXPECT_FALSE(catalog.lookupTypeSignature(t.int32)->empty());
    // A group has no signature, so the look-up gives an empty Optional although the layer is in
    // the catalog.
    EXPECT_FALSE(catalog.lookupTypeSignature(t.layer));
}

// Four threads insert the same definition into one catalog. Whichever comes first, all must get
// the plain name: a second entry for the scene would show as "TestScene$1", and a dependency
// inserted twice as a larger size.
TEST(TypeCatalog, ConcurrentInsertersAgreeOnTheNames) {
    const auto& t = testTypes();
    TypeCatalog catalog;
    // Sized before the threads start and not resized afterwards, so each thread writes its own
    // element and needs no lock for it. The elements are read only after every thread is joined.
    std::vector<std::string> names(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { names[i] = utf8(catalog.insertTypeDefinition(t.scene)); });
    for (auto& thread : threads) thread.join();
    for (const auto& name : names) EXPECT_EQ(name, "TestScene");
    // A catalog filled by a single insertion gives the expected number of entries, so the test
    // need not state how many dependencies the scene has.
    TypeCatalog serial;
    serial.insertTypeDefinition(t.scene);
    EXPECT_EQ(catalog.getTypeDefinitions().size(), serial.getTypeDefinitions().size());
    // Dependencies go in first and nothing else was inserted, so the scene itself has to be the
    // last entry.
    EXPECT_EQ(catalog.getTypeDefinitions()[catalog.getTypeDefinitions().size() - 1], t.scene);
}

// The written definitions: one "type" object per definition in catalog order, each with its
// kind's name and catalog name, parents and property types named as the catalog names them.
TEST(TypeCatalog, WritesTheDefinitionsInCatalogOrder) {
    using kestrix::testing::TapeEntry;
    const auto& t = testTypes();
    TypeCatalog catalog;
    // A different group with the layer's name. It has to be inserted after the child: that
    // insertion brings in the registered layer, which takes the plain "TestLayer" and leaves the
    // counted name for this one.
    const auto foo = kestrix::testing::makeTestGroup(u"TestLayer", {});  // takes "TestLayer$1"
    catalog.insertTypeDefinition(groupWithParent(u"TestChild", t.layer, t.scene));
    catalog.insertTypeDefinition(foo);
    kestrix::testing::StructuredSerializer writer;
    catalog.serializeDefinitions(writer, {});
    const auto definitions = catalog.getTypeDefinitions();

    // The tape is a flat list of entries, so the loop recognises a value by its name and by the
    // entry just before it. kinds and names each receive one element per definition, which keeps
    // their indices in line with the catalog order; parents gets one per group and propertyTypes
    // one per property.
    std::vector<std::string> kinds, names, parents, propertyTypes;
    // The value -2 stands for "not met yet". It differs from -1, which a list without a stated
    // count carries, so only the first unnamed list, the outer one, sets the count.
    int64_t count = -2;
    bool version = false;
    // The bound leaves out the last entry because each step also looks at the one after it, where
    // the text of an entered value is found.
    for (std::size_t i = 0; i + 1 < writer.tape.size(); ++i) {
        const TapeEntry& e = writer.tape[i];
        const std::string next(String(Verrin::StringView(writer.tape[i + 1].text.data(),
                                                         static_cast<int>(writer.tape[i + 1].text.size())))
                                   .toUtf8()
                                   .text());
        if (e.kind == TapeEntry::Int && e.integer == TypeCatalog::kFormatVersion) version = true;
        if (e.kind == TapeEntry::EnterList && e.name == "null" && count == -2) count = e.integer;
        if (e.kind != TapeEntry::EnterValue) continue;
        // Properties have a "kind" too, but theirs follows their type. Only the kind that comes
        // first in an object belongs to a definition.
        if (e.name == "kind" && writer.tape[i - 1].kind == TapeEntry::EnterObject) kinds.push_back(next);
        // A definition's name directly follows its kind. The name of a property opens its item
        // instead, so it has another entry before it and is passed over.
        if (e.name == "name" && writer.tape[i - 1].kind == TapeEntry::End &&
            writer.tape[i - 1].name == "kind")
            names.push_back(next);
        if (e.name == "parent") parents.push_back(next);
        // A property's type directly follows the property's name, which separates it from the
        // "type" objects that hold whole definitions.
        if (e.name == "type" && writer.tape[i - 1].kind == TapeEntry::End &&
            writer.tape[i - 1].name == "name")
            propertyTypes.push_back(next);
    }
    EXPECT_TRUE(version);
    EXPECT_EQ(count, definitions.size());
    ASSERT_EQ(static_cast<int64_t>(names.size()), definitions.size());
    for (int32_t i = 0; i < definitions.size(); ++i)
        EXPECT_EQ(names[i], utf8(*catalog.lookupTypeDefinitionName(definitions[i])));
    // The insertion order decides the end of the stream: foo was inserted last and brought no
    // dependencies, so it is the last element and the child stands just before it.
    EXPECT_EQ(names.back(), "TestLayer$1");
    EXPECT_EQ(names[names.size() - 2], "TestChild");
    EXPECT_EQ(kinds.back(), "group");
    // Finds the written kind through the definition's position in the catalog. A definition that
    // is not there gives "absent", which equals no expected kind and so fails the comparison.
    const auto kindOf = [&](const SharedPtr<TypeDefinition>& d) {
        for (int32_t i = 0; i < definitions.size(); ++i)
            if (definitions[i] == d) return kinds[i];
        return std::string("absent");
    };
    EXPECT_EQ(kindOf(t.int32), "opaque");
    EXPECT_EQ(kindOf(t.strongReference), "entity_reference");
    // The child names its parent; the groups without one write an empty parent.
    EXPECT_EQ(std::count(parents.begin(), parents.end(), "TestLayer"), 1);
    // Four groups are written. The child names "TestLayer", and the layer, the scene and foo have
    // no parent, which gives three empty texts.
    EXPECT_EQ(std::count(parents.begin(), parents.end(), ""), 3);
    // The child's own property, and the layer's first.
    EXPECT_NE(std::find(propertyTypes.begin(), propertyTypes.end(), "TestScene"), propertyTypes.end());
}

// The definition passed first tells the storage how to treat the untyped pointer, so the two must
// agree: the string definition goes with a pointer to a String.
ValueStorage textValue(const char16_t* text) {
    const String value(text);
    return ValueStorage(testTypes().string, &value);
}

// Returns the text stored under the key, or "(none)" when there is no such entry, so that a
// missing entry differs from an empty text. The fallback is static because a reference is
// returned; a reference to a found text is valid only while the owner keeps that entry. The cast
// requires the entry to hold a String.
const String& textOf(const Verrin::DataObjects::UserDataOwner& owner, const char16_t* key) {
    static const String none(u"(none)");
    const auto& metadata = owner.getUserData().getMetadata();
    const auto found = metadata.find(String(key));
    return found == metadata.end() ? none : *static_cast<const String*>((*found).second.getData());
}

// Metadata written for a foreign group and its property reaches the foreign group of the same
// name in the reading catalog; registered types and names ending in ":" take nothing.
TEST(TypeCatalog, MetadataAppliesToForeignDefinitionsOnly) {
    const auto& t = testTypes();
    const auto written = groupWithParent(u"TestChild", t.layer, t.int32);
    // The group and its property store different texts under the same key, so a value that reached
    // the wrong one of the two would be noticed below.
    written->getMutableUserData().getMutableMetadata().insert(String(u"Ui.Name"), textValue(u"Child"));
    written->lookupProperty(String(u"extra"))
        ->getMutableUserData()
        .getMutableMetadata()
        .insert(String(u"Ui.Name"), textValue(u"Extra"));
    const auto writeCatalog = Verrin::makeSharedPtr<TypeCatalog>();
    writeCatalog->insertTypeDefinition(written);
    kestrix::testing::StructuredSerializer writer;
    // Metadata values are written with a reference to their type, and the saver in the writer's
    // context turns that reference into a name from the catalog. The reader needs a loader of its
    // own catalog for the opposite step.
    writer.addContext(Verrin::makeSharedPtr<TypeDefinitionSaver>(writeCatalog));
    writeCatalog->serializeMetadata(writer, {});
    // Named for a registered group, and with a trailing ":": both read through and dropped.
    kestrix::testing::StructuredSerializer extra;
    extra.addContext(Verrin::makeSharedPtr<TypeDefinitionSaver>(writeCatalog));
    for (const char16_t* name : {u"TestLayer", u"TestChild:"}) {
        extra.serializeObject("item", [&] {
            extra.serialize("name", String(name));
            extra.enterValue("metadata");
            UserData::MetadataMap map;
            map.insert(String(u"Ui.Other"), textValue(u"Wrong"));
            UserData::serializeMetadata(extra, map);
            extra.endGroup("metadata", Verrin::GroupType::Value);
        });
    }
    auto tape = writer.tape;
    // Goes in before the last entry, which closes the outer list, so the two handmade items become
    // its final elements.
    tape.insert(tape.end() - 1, extra.tape.begin(), extra.tape.end());
    for (auto& e : tape)
        if (e.kind == kestrix::testing::TapeEntry::EnterList && e.name == "null") {
            // Two items were added, so the written count is no longer right; -1 makes the list one
            // without a stated count, which is read up to its closing entry. Only the first
            // unnamed list is changed, since lists nested in it keep the counts they have.
            e.integer = -1;
            break;
        }

    // Same name and layout as the written group, but another object with no metadata of its own.
    // What is found on it afterwards can only have come from the stream.
    const auto reading = groupWithParent(u"TestChild", t.layer, t.int32);
    const auto readCatalog = Verrin::makeSharedPtr<TypeCatalog>();
    readCatalog->insertTypeDefinition(reading);
    kestrix::testing::StructuredDeserializer reader(tape);
    reader.addContext(Verrin::makeSharedPtr<TypeDefinitionLoader>(readCatalog));
    readCatalog->deserializeMetadata(reader, {});
    // The position after the last entry shows that the items which apply to nothing were still
    // read to their end.
    EXPECT_EQ(reader.at, tape.size());
    EXPECT_EQ(textOf(*reading, u"Ui.Name"), String(u"Child"));
    EXPECT_EQ(textOf(*reading->lookupProperty(String(u"extra")), u"Ui.Name"), String(u"Extra"));
    // The item "TestChild:" has an empty property part. It must not be taken for the group itself,
    // so the group does not get "Ui.Other".
    EXPECT_EQ(textOf(*reading, u"Ui.Other"), String(u"(none)"));
    // The layer is in the reading catalog as the child's parent, but it is a registered type, so
    // the item with its name leaves it unchanged.
    EXPECT_EQ(textOf(*t.layer, u"Ui.Other"), String(u"(none)"));

    // A stream of another format version.
    kestrix::testing::StructuredSerializer old;
    // This stream holds a version and nothing else. The expected message therefore also shows that
    // the version is checked before any item is asked for: 20220202 - 1 gives the 20220201 in the
    // text.
    Verrin::serializeFormatVersion(old, TypeCatalog::kFormatVersion - 1);
    kestrix::testing::StructuredDeserializer oldReader(old.tape);
    EXPECT_EQ(messageOf([&] { readCatalog->deserializeMetadata(oldReader, {}); }),
              u"Unsupported format version 20220201 of type metadata.");
}

// An empty name and an unknown name are different cases: the first stands for "no type" and reads
// back as an empty pointer, the second is an error that carries the name.
TEST(TypeDefinitionLoader, EmptyAndUnknownNames) {
    const auto catalog = Verrin::makeSharedPtr<TypeCatalog>();
    TypeDefinitionSaver saver(catalog);
    TypeDefinitionLoader loader(catalog);
    // Each of the two contexts answers for its own direction only: the saver does not offer the
    // loader's interface, nor the loader the saver's.
    EXPECT_EQ(saver.getDecorator(Verrin::TypeIndex::of<Verrin::DataObjects::ITypeDefinitionLoader>()),
              nullptr);
    EXPECT_EQ(loader.getDecorator(Verrin::TypeIndex::of<Verrin::DataObjects::ITypeDefinitionSaver>()),
              nullptr);

    // An empty definition writes an empty name and leaves the catalog alone.
    kestrix::testing::StructuredSerializer writer;
    saver.serializeTypeDefinition(writer, nullptr);
    // The three entries are the start of the value, its text and its end, so index 1 is the
    // written name.
    ASSERT_EQ(writer.tape.size(), 3u);
    EXPECT_TRUE(writer.tape[1].text.empty());
    EXPECT_EQ(catalog->getTypeDefinitions().size(), 0);
    kestrix::testing::StructuredDeserializer reader(writer.tape);
    EXPECT_FALSE(loader.deserializeTypeDefinition(reader));

    kestrix::testing::StructuredSerializer unknown;
    unknown.serialize("type", String(u"Nowhere"));
    kestrix::testing::StructuredDeserializer unknownReader(unknown.tape);
    EXPECT_EQ(messageOf([&] { loader.deserializeTypeDefinition(unknownReader); }),
              u"Reference to an unknown type \"Nowhere\".");
}

// Metadata written through the saver reads back through a loader of the same catalog, in the
// structured pair (with and without stated counts) and in simple text.
TEST(TypeDefinitionLoader, MetadataRoundTripsThroughTheCatalog) {
    const auto& t = testTypes();
    UserData::MetadataMap map;
    const int32_t seven = 7;
    map.insert(String(u"count"), ValueStorage(t.int32, &seven));
    // Simple text reads no empty text back: the layer gets a name.
    ValueStorage layerValue(t.layer);
    *reinterpret_cast<String*>(static_cast<unsigned char*>(layerValue.getMutableData()) +
                               t.layer->lookupProperty(String(u"name"))->getValueOffset()) = String(u"back");
    map.insert(String(u"layer"), layerValue);
    const String title(u"title");
    map.insert(String(u"title"), ValueStorage(t.string, &title));
    // Form 0 is the structured pair with stated counts, form 1 the same without them, and form 2
    // simple text.
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form);
        // A new catalog for each form, shared by the saver and the loader. Writing the values
        // inserts their types, and reading then resolves the names against these entries, so the
        // writing has to come first.
        const auto catalog = Verrin::makeSharedPtr<TypeCatalog>();
        UserData::MetadataMap read;
        if (form < 2) {
            kestrix::testing::StructuredSerializer writer;
            writer.statedCounts = form == 0;
            writer.addContext(Verrin::makeSharedPtr<TypeDefinitionSaver>(catalog));
            UserData::serializeMetadata(writer, map);
            kestrix::testing::StructuredDeserializer reader(writer.tape);
            reader.addContext(Verrin::makeSharedPtr<TypeDefinitionLoader>(catalog));
            read = UserData::deserializeMetadata(reader);
        } else {
            Verrin::SimpleTextSerializer writer;
            writer.addContext(Verrin::makeSharedPtr<TypeDefinitionSaver>(catalog));
            UserData::serializeMetadata(writer, map);
            Verrin::SimpleTextDeserializer reader(writer.getResult());
            reader.addContext(Verrin::makeSharedPtr<TypeDefinitionLoader>(catalog));
            read = UserData::deserializeMetadata(reader);
        }
        // Nobody inserted the layer directly; writing the value that uses it did.
        EXPECT_TRUE(catalog->lookupTypeDefinitionName(t.layer));
        ASSERT_EQ(read.size(), 3);
        EXPECT_EQ(*static_cast<const int32_t*>((*read.find(String(u"count"))).second.getData()), 7);
        EXPECT_EQ(*static_cast<const String*>((*read.find(String(u"title"))).second.getData()), title);
        const ValueStorage& layer = (*read.find(String(u"layer"))).second;
        // A group value does not come back as a plain layer. It is read as a data object, so the
        // storage's type is the object type, and the layer is found as the type definition of the
        // generic object inside.
        EXPECT_EQ(layer.getType(), t.object);
        EXPECT_EQ(static_cast<const Verrin::GenericDataObject*>(layer.getData())->getTypeDefinition(),
                  t.layer);
    }
}

// ---- Reading the definitions

using kestrix::testing::TapeEntry;
using Tape = std::vector<TapeEntry>;

// Gives the definitions stream as a list of entries that tests can alter before reading it. With
// statedCounts false the lists do not tell their length, and the reader has to find their ends.
Tape catalogTape(const TypeCatalog& catalog, bool statedCounts = true) {
    kestrix::testing::StructuredSerializer writer;
    writer.statedCounts = statedCounts;
    catalog.serializeDefinitions(writer, {});
    return writer.tape;
}

// Reads the definitions and checks that nothing is left on the tape. Definitions that get dropped
// must still be read through, so the check holds for them too. When reading throws, the position
// is not checked.
void readTape(TypeCatalog& catalog, const Tape& tape) {
    kestrix::testing::StructuredDeserializer reader(tape);
    catalog.deserializeDefinitions(reader, {});
    EXPECT_EQ(reader.at, tape.size());
}

// The text entry that follows the value named `name` whose text is `from`, replaced by `to`.
Tape edited(Tape tape, const char* name, const std::u16string& from, const std::u16string& to, int skip = 0) {
    // skip is counted down only when kind, name and text all match, because && stops before it
    // otherwise. With 0 the first match is replaced, with 1 the second. When nothing matches, the
    // test fails and the tape is returned unchanged.
    for (std::size_t i = 0; i + 1 < tape.size(); ++i)
        if (tape[i].kind == TapeEntry::EnterValue && tape[i].name == name && tape[i + 1].text == from &&
            skip-- == 0) {
            tape[i + 1].text = to;
            return tape;
        }
    ADD_FAILURE() << name << " not found";
    return tape;
}

// Changes the first integer that matches. Dependencies are written first, so for "version" with
// the value 1 this is the group that stands earliest in the stream. The signed and the unsigned
// field are set together so that both hold the new number.
Tape editedInt(Tape tape, const char* name, int64_t from, int64_t to) {
    for (std::size_t i = 0; i + 1 < tape.size(); ++i)
        if (tape[i].kind == TapeEntry::EnterValue && tape[i].name == name && tape[i + 1].integer == from) {
            tape[i + 1].integer = to;
            tape[i + 1].unsignedValue = static_cast<uint64_t>(to);
            return tape;
        }
    ADD_FAILURE() << name << " not found";
    return tape;
}

// The development-log lines that reading writes, with their source lines.
struct LogCapture {
    // Turns the development log on and collects its messages until destruction. The handler holds
    // this object's address, so the object must stay where it was created for as long as it is
    // installed.
    LogCapture() {
        TypeCatalog::overrideDevelopmentLog(1);
        previous = Verrin::DebugLogger::setHandler([this](const Verrin::DebugLogger::Message& m) {
            lines.push_back(std::to_string(m.line) + " " + utf8(m.text.view()));
        });
    }
    ~LogCapture() {
        // The earlier handler goes back in here, since the installed one refers to lines, which
        // ends with this object. The log mode then returns to what the environment says.
        Verrin::DebugLogger::setHandler(std::move(previous));
        TypeCatalog::overrideDevelopmentLog(-1);
    }
    Verrin::DebugLogger::Handler previous;
    std::vector<std::string> lines;
};

// Gives an empty pointer both when the name is unknown and when it belongs to a type that is not a
// group, so one check covers both. The result points to the group but shares ownership with the
// definition that was looked up.
SharedPtr<GroupTypeDefinition> groupNamed(const TypeCatalog& catalog, const char16_t* name) {
    const SharedPtr<TypeDefinition> found = catalog.lookupTypeDefinition(String(name).view());
    auto* group = dynamic_cast<GroupTypeDefinition*>(found.get());
    return group ? SharedPtr<GroupTypeDefinition>(found, group) : SharedPtr<GroupTypeDefinition>();
}

// A foreign child of a registered group, a foreign group sharing a registered name, and the
// registered types they use.
struct WrittenCatalog {
    // The order of insertion fixes the names: the child brings in the registered layer as
    // "TestLayer", and the namesake then becomes "TestLayer$1". The namesake has only the list
    // property "tags", so its layout does not match the registered layer's and it stays foreign
    // when read.
    WrittenCatalog() {
        const auto& t = testTypes();
        child = groupWithParent(u"TestChild", t.layer, t.scene);
        namesake = kestrix::testing::makeTestGroup(u"TestLayer",
                                                   {kestrix::testing::testProperty(u"tags", t.string, true)});
        catalog.insertTypeDefinition(child);
        catalog.insertTypeDefinition(namesake);
    }
    TypeCatalog catalog;
    SharedPtr<GroupTypeDefinition> child, namesake;
};

// Registered types come back as themselves, foreign groups as new groups of the same build.
void expectResolved(const WrittenCatalog& written, const TypeCatalog& read) {
    const auto& t = testTypes();
    const auto writtenDefinitions = written.catalog.getTypeDefinitions();
    ASSERT_EQ(read.getTypeDefinitions().size(), writtenDefinitions.size());
    for (const auto& definition : writtenDefinitions) {
        // The catalog name, not the definition's own, is what joins the two catalogs. The
        // namesake's own name is still "TestLayer", while its entry is found under "TestLayer$1".
        const String name(*written.catalog.lookupTypeDefinitionName(definition));
        SCOPED_TRACE(utf8(name.view()));
        const SharedPtr<TypeDefinition> back = read.lookupTypeDefinition(name.view());
        ASSERT_TRUE(back);
        if (definition == written.child || definition == written.namesake) {
            EXPECT_NE(back, definition);
            EXPECT_EQ(back->getName(), definition->getName());
        } else {
            EXPECT_EQ(back, definition);
        }
    }
    const auto child = groupNamed(read, u"TestChild");
    ASSERT_TRUE(child);
    // The parent must be the registered object itself and not the foreign group that shares its
    // name.
    EXPECT_EQ(child->getLayout().getParent(), t.layer);
    ASSERT_TRUE(child->lookupProperty(String(u"extra")));
    EXPECT_EQ(child->lookupProperty(String(u"extra"))->getType(), t.scene);
    const auto namesake = groupNamed(read, u"TestLayer$1");
    ASSERT_TRUE(namesake);
    ASSERT_TRUE(namesake->lookupProperty(String(u"tags")));
    EXPECT_EQ(namesake->lookupProperty(String(u"tags"))->getKind(), Verrin::DataObjects::PropertyKind::List);
    EXPECT_EQ(namesake->lookupProperty(String(u"tags"))->getType(), t.string);
}

// Form 0 has stated counts, form 1 none, form 2 is binary and form 3 is XML.
TEST(TypeCatalog, DefinitionsRoundTripThroughEveryEncoding) {
    const WrittenCatalog written;
    for (int form = 0; form < 4; ++form) {
        SCOPED_TRACE(form);
        TypeCatalog read;
        // If this entry or the definitions it depends on stayed after reading, the comparison of
        // sizes in expectResolved would fail.
        read.insertTypeDefinition(testTypes().holder);  // replaced by what is read
        if (form < 2) {
            readTape(read, catalogTape(written.catalog, form == 0));
        } else {
            // The serializer lives in an inner scope and is gone before the bytes are taken from
            // the stream.
            Verrin::Io::ArrayOutputStream out;
            if (form == 2) {
                Verrin::BinarySerializer s(out);
                written.catalog.serializeDefinitions(s, {});
            } else {
                Verrin::XmlSerializer s(out, String(u"types"));
                written.catalog.serializeDefinitions(s, {});
            }
            const auto data = out.data();
            Verrin::Io::MemoryInputStream in(data.data(), static_cast<int64_t>(data.size()));
            if (form == 2) {
                Verrin::BinaryDeserializer d(in, static_cast<int64_t>(data.size()));
                read.deserializeDefinitions(d, {});
            } else {
                Verrin::XmlDeserializer d(in);
                read.deserializeDefinitions(d, {});
            }
        }
        expectResolved(written, read);
        // Written again, the read catalog gives the same stream.
        const Tape again = catalogTape(read), first = catalogTape(written.catalog);
        ASSERT_EQ(again.size(), first.size());
        for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(again[i].text, first[i].text) << i;
    }
}

// Simple text cannot carry an empty text, which a group without parent writes: its round trip
// covers the other kinds.
TEST(TypeCatalog, DefinitionsRoundTripThroughSimpleText) {
    const auto& t = testTypes();
    TypeCatalog written;
    for (const auto& definition : {t.int32, t.string, t.strongReference, t.weakReference})
        written.insertTypeDefinition(definition);
    Verrin::SimpleTextSerializer writer;
    written.serializeDefinitions(writer, {});
    TypeCatalog read;
    Verrin::SimpleTextDeserializer reader(writer.getResult());
    read.deserializeDefinitions(reader, {});
    // None of the four types brings in another one, so the size equals the number inserted.
    ASSERT_EQ(read.getTypeDefinitions().size(), 4);
    for (const auto& definition : written.getTypeDefinitions())
        EXPECT_EQ(read.lookupTypeDefinition(*written.lookupTypeDefinitionName(definition)), definition);
    EXPECT_EQ(read.lookupTypeSignature(t.int32), written.lookupTypeSignature(t.int32));
}

TEST(TypeCatalog, ReadingEdgeCases) {
    const WrittenCatalog written;
    const Tape tape = catalogTape(written.catalog);
    {
        TypeCatalog read;
        // Only the first group's kind is changed to capitals. The result must be the same as for
        // the unchanged tape, so kinds are matched without regard to case.
        readTape(read, edited(tape, "kind", u"group", u"GROUP"));
        expectResolved(written, read);
    }
    {
        TypeCatalog read;
        read.insertTypeDefinition(testTypes().holder);
        // An unknown kind throws, unlike a definition that merely disagrees with its registered
        // type, which is dropped while reading goes on.
        EXPECT_EQ(messageOf([&] { readTape(read, edited(tape, "kind", u"group", u"blob")); }),
                  u"Unknown object type \"blob\".");
        Tape old = tape;
        for (auto& e : old)
            if (e.kind == TapeEntry::Int && e.integer == TypeCatalog::kFormatVersion) {
                // Makes 20220201 out of 20220202. The loop stops after the first match, so the
                // rest of the stream remains valid and only the version can be the reason for
                // refusal.
                e.integer -= 1;
                break;
            }
        TypeCatalog untouched;
        untouched.insertTypeDefinition(testTypes().holder);
        const auto held = untouched.getTypeDefinitions().size();
        kestrix::testing::StructuredDeserializer reader(old);
        EXPECT_EQ(messageOf([&] { untouched.deserializeDefinitions(reader, {}); }),
                  u"Unsupported format version 20220201 of type definitions.");
        // Nothing is read, so nothing held is lost.
        EXPECT_EQ(untouched.getTypeDefinitions().size(), held);
    }
}

// A registered type whose stored form disagrees is dropped with a development-log line, and so
// is a group that depends on it; reading goes on with the next element.
TEST(TypeCatalog, MismatchedDefinitionsAreDropped) {
    const WrittenCatalog written;
    const Tape tape = catalogTape(written.catalog);
    // Pairs an altered tape with the log lines expected first and the names that must be absent
    // afterwards. Each expected line starts with the source position that LogCapture puts in front
    // of the text, so moving the logging code changes what has to stand here.
    struct Case {
        Tape tape;
        std::vector<std::string> lines;
        std::vector<const char16_t*> absent;
    };
    // In the first case int32 is dropped for its signature. The layer has a property of that type,
    // so its layout is incomplete and it goes too, and the scene and the child follow. The other
    // cases alter, in turn, a type's name, an entity class, a parent and a property type, each
    // time to something that cannot be resolved.
    const Case cases[] = {
        {edited(tape, "signature", u"@I32", u"@F32"),
         {"398 Incompatible type \"int32\".", "634 Unsupported type \"int32\".",
          "581 Incomplete layout of \"TestLayer\"."},
         {u"int32", u"TestLayer", u"TestScene", u"TestChild"}},
        {edited(tape, "name", u"int32", u"nowhere"), {"389"}, {u"nowhere"}},
        {edited(tape, "entity_class", u"Morvek.Entity", u"Morvek.Nothing"), {"514"}, {u"entity"}},
        {edited(tape, "parent", u"TestLayer", u"TestGone"), {"559"}, {u"TestChild"}},
        {edited(tape, "type", u"TestScene", u"TestGone"), {"634", "581"}, {u"TestChild"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        LogCapture log;
        TypeCatalog read;
        readTape(read, c.tape);
        // There may be more lines than listed, as one dropped definition can cause others to be
        // dropped after it. Asserting the lower bound first keeps the indexing below within range.
        ASSERT_EQ(log.lines.size() >= c.lines.size(), true) << log.lines.size();
        // Compares only as many characters as the expected line has, so "389" matches any message
        // from that position.
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(log.lines[i].substr(0, c.lines[i].size()), c.lines[i]) << log.lines[i];
        for (const char16_t* name : c.absent) EXPECT_FALSE(read.lookupTypeDefinition(String(name).view()));
        // The foreign namesake, last in the stream, is always read.
        EXPECT_TRUE(groupNamed(read, u"TestLayer$1"));
    }
}

// A stored group whose registered counterpart has another version is rebuilt as a foreign one.
TEST(TypeCatalog, AnotherGroupVersionIsForeign) {
    const WrittenCatalog written;
    TypeCatalog read;
    // The layer comes before the groups that use it, so the first version 1 in the stream is the
    // layer's and the others keep theirs.
    readTape(read, editedInt(catalogTape(written.catalog), "version", 1, 7));
    const auto layer = groupNamed(read, u"TestLayer");
    ASSERT_TRUE(layer);
    EXPECT_NE(layer, testTypes().layer);
    EXPECT_EQ(layer->getVersion(), 7);
    // Its user is rebuilt on the foreign parent.
    EXPECT_EQ(groupNamed(read, u"TestChild")->getLayout().getParent(), layer);
}

// Written names with a counter match by their base name; two elements resolving to one
// registered group leave it twice in the list, named by the first.
TEST(TypeCatalog, CountedNamesMatchByTheirBaseName) {
    const auto& t = testTypes();
    TypeCatalog written;
    written.insertTypeDefinition(t.layer);
    // A separate object with the properties of the registered layer. It is written as
    // "TestLayer$1", and since its base name and layout agree with the registered layer, reading
    // turns it into that very type instead of a foreign group.
    written.insertTypeDefinition(
        kestrix::testing::makeTestGroup(u"TestLayer", {kestrix::testing::testProperty(u"name", t.string),
                                                       kestrix::testing::testProperty(u"color", t.int32)}));
    TypeCatalog read;
    readTape(read, catalogTape(written));
    EXPECT_EQ(read.lookupTypeDefinition(String(u"TestLayer").view()), t.layer);
    EXPECT_EQ(read.lookupTypeDefinition(String(u"TestLayer$1").view()), t.layer);
    EXPECT_EQ(utf8(*read.lookupTypeDefinitionName(t.layer)), "TestLayer");
    const auto definitions = read.getTypeDefinitions();
    // Both stored elements resolve to the layer, and the list keeps one entry for each. Code that
    // goes through the definitions must therefore not assume that they are distinct.
    EXPECT_EQ(std::count(definitions.begin(), definitions.end(), SharedPtr<TypeDefinition>(t.layer)), 2);
}

enum class TestShade : int32_t { Light = 1, Dark = 2 };
const Verrin::GenericEnumItem kShadeItems[] = {{1, u"Light"}, {2, u"Dark"}};
const Verrin::EnumTypeInfo kShadeInfo{Verrin::TypeIndex::of<TestShade>(), 4, false};

// Registers the enumeration and returns its definition, found by the same type index under which
// it was registered.
SharedPtr<TypeDefinition> shadeType() {
    testTypes();  // starts the library
    EXPECT_TRUE(Verrin::DataObjects::Detail::autoRegisterExtendedEnum(kShadeInfo, kShadeItems));
    return Verrin::DataObjects::TypeDatabase::lookupNativeTypeDefinition(kShadeInfo.typeIndex);
}

// One stored enumeration as the writer lays it out, with the given size and items.
Tape enumTape(const String& name, uint8_t size, std::vector<Verrin::GenericEnumItem> items) {
    // Built by hand because a catalog could not supply what the tests need, such as a size that no
    // enumeration has or an empty item list. The order of the calls is the stored layout, with the
    // version first and the kind ahead of the name.
    kestrix::testing::StructuredSerializer s;
    Verrin::serializeFormatVersion(s, TypeCatalog::kFormatVersion);
    s.enterList(nullptr, 1);
    s.serializeObject("type", [&] {
        s.serialize("kind", String(u"enum"));
        s.serialize("name", name);
        s.serialize("size", size);
        s.serialize("unsigned", false);
        s.enterList("items", static_cast<int64_t>(items.size()));
        for (const auto& item : items) {
            s.enterValue("item");
            s.serialize("name", String(item.name));
            s.enterValue("value");
            // Any size is written as 32 bits: the reader must not take the width from it.
            s.serialize(nullptr, static_cast<int32_t>(item.value));
            s.endGroup("value", Verrin::GroupType::Value);
            s.endGroup("item", Verrin::GroupType::Value);
        }
        s.endGroup("items", Verrin::GroupType::List);
    });
    s.endGroup(nullptr, Verrin::GroupType::List);
    return s.tape;
}

TEST(TypeCatalog, StoredEnumerationsMatchByTheirItemSet) {
    const SharedPtr<TypeDefinition> shade = shadeType();
    ASSERT_TRUE(shade);
    // The stored type carries the registered name in each case, so reading always meets the
    // registered enumeration and the items alone decide whether the two agree.
    const String name = shade->getName();
    // With both flags false the definition is expected to be dropped.
    struct Case {
        std::vector<Verrin::GenericEnumItem> items;
        bool registered, foreign;
    } cases[] = {
        {{{2, u"DARK"}, {1, u"light"}}, true, false},               // other order and case
        {{{1, u"Light"}, {2, u"Dark"}, {3, u"Dim"}}, false, true},  // an extra item
        {{{1, u"Light"}, {3, u"Dark"}}, false, true},               // another value
        {{}, false, false},                                         // nothing to build from
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items.size());
        LogCapture log;
        TypeCatalog read;
        readTape(read, enumTape(name, 4, c.items));
        const SharedPtr<TypeDefinition> back = read.lookupTypeDefinition(name.view());
        // A dropped definition gives an empty pointer, which makes both comparisons false. The two
        // lines together thus separate registered, foreign and dropped.
        EXPECT_EQ(back == shade, c.registered);
        EXPECT_EQ(back && back != shade, c.foreign);
        if (c.foreign) {
            const auto& foreign = static_cast<const Verrin::DataObjects::EnumTypeDefinition&>(*back);
            EXPECT_EQ(foreign.getItems().size(), c.items.size());
            EXPECT_EQ(foreign.getSize(), 4u);
            // In both foreign cases the first item is Light with the value 1, and the default
            // value must be that 1.
            EXPECT_EQ(*static_cast<const int32_t*>(foreign.getDefaultValue()), 1);
        }
        if (!back) {
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_EQ(log.lines[0], "470 Undefined type " + utf8(name.view().quoted()) + ".");
        }
    }
}

// The stored size picks the width of every value read: a size no enumeration has is refused
// before any item is read, also when there is none to read.
TEST(TypeCatalog, AnUnsupportedEnumSizeIsRefusedFirst) {
    for (const uint8_t size : {0, 3, 16}) {
        for (const bool withItems : {true, false}) {
            // Marks each combination with one number: size 16 with items gives 161, size 3 without
            // gives 30.
            SCOPED_TRACE(int(size) * 10 + withItems);
            TypeCatalog read;
            std::vector<Verrin::GenericEnumItem> items;
            if (withItems) items.push_back({1, u"One"});
            // The size is refused by an exception, so reading stops there; the type is not dropped
            // with a log line as a mismatched one would be.
            EXPECT_EQ(messageOf([&] { readTape(read, enumTape(String(u"TestOdd"), size, items)); }),
                      u"Unsupported enum size.");
            EXPECT_FALSE(read.lookupTypeDefinition(String(u"TestOdd").view()));
        }
    }
}

// Definitions, then metadata read through a loader of the same catalog, both as XML documents.
void readXml(const SharedPtr<TypeCatalog>& catalog, const std::string& definitions,
             const std::string& metadata) {
    Verrin::Io::MemoryInputStream in(reinterpret_cast<const uint8_t*>(definitions.data()),
                                     static_cast<int64_t>(definitions.size()));
    Verrin::XmlDeserializer d(in);
    // Definitions have to be read first. The metadata names its owners and the types of its
    // values, and both are looked up in the catalog that this call fills.
    catalog->deserializeDefinitions(d, {});
    Verrin::Io::MemoryInputStream metaIn(reinterpret_cast<const uint8_t*>(metadata.data()),
                                         static_cast<int64_t>(metadata.size()));
    Verrin::XmlDeserializer m(metaIn);
    // Only the metadata reader gets a loader, because the values in it refer to types by name. The
    // definitions are read without one.
    m.addContext(Verrin::makeSharedPtr<TypeDefinitionLoader>(catalog));
    catalog->deserializeMetadata(m, {});
}

// Metadata values that lead back to the foreign definition holding them (its own type, a type
// whose metadata names it, a property's group, a data object nested in a value) are left out:
// they would form a reference cycle that keeps the definition and everything it refers to alive
// after the catalog.
TEST(TypeCatalog, MetadataLeadingBackToItsHolderIsLeftOut) {
    (void)testTypes();  // the started type database
    struct Owner {
        const char16_t* name;  // "Type" or "Type:property"
        // The metadata keys expected to remain, in the order in which the map gives them. An empty
        // list means that every stored item led back to the owner.
        std::vector<std::string> kept;
    };
    struct Case {
        const char* label;
        bool xml;
        const char* definitions;
        const char* metadata;
        std::vector<Owner> owners;
        // How many definitions whose names start with "Loop" the catalog must hold. It guards the
        // last check of the test, which would pass without meaning anything if none had been read.
        size_t foreign;  // definitions read
    };
    const char* const group =
        R"(<types version="20220202"><type kind="opaque"><name>int32</name><signature>@I32</signature></type>)"
        R"(<type kind="group"><name>LoopGroup</name><version>1</version><parent/><properties><item>)"
        R"(<name>v</name><type>int32</type><kind>simple</kind></item></properties></type></types>)";
    // In the first case LoopShade keeps the int32 item "a" and loses "d", a value of its own type.
    // In the second the order decides: when LoopA takes "b", LoopB has no metadata yet, so nothing
    // leads back; when LoopB's "a" is read, it would close the circle LoopB, LoopA, LoopB, and is
    // left out.
    const Case cases[] = {
        {"its own type",
         false,
         "20220202 { opaque int32 @I32 enum LoopShade 4 false { Light 1 Dark 2 } }",
         "20220202 { LoopShade { a int32 5 d LoopShade Dark } }",
         {{u"LoopShade", {"a"}}},
         1},
        {"two enumerations naming each other",
         false,
         "20220202 { enum LoopA 4 false { X 1 } enum LoopB 4 false { Y 1 } }",
         "20220202 { LoopA { b LoopB Y } LoopB { a LoopA X } }",
         {{u"LoopA", {"b"}}, {u"LoopB", {}}},
         2},
        {"a group value on the group and on its property",
         true,
         group,
         R"(<types version="20220202"><item><name>LoopGroup:v</name><metadata><item><name>n</name>)"
         R"(<value type="int32">3</value></item><item><name>g</name><value type="LoopGroup"><v>1</v>)"
         R"(</value></item></metadata></item><item><name>LoopGroup</name><metadata><item>)"
         R"(<name>self</name><value type="LoopGroup"><v>2</v></value></item></metadata></item></types>)",
         {{u"LoopGroup:v", {"n"}}, {u"LoopGroup", {}}},
         1},
        {"a data object nested in a group value or its list",
         true,
         R"(<types version="20220202"><type kind="opaque"><name>int32</name><signature>@I32</signature>)"
         R"(</type><type kind="opaque"><name>object</name><signature>@O</signature></type><type kind="group">)"
         R"(<name>LoopHolder</name><version>1</version><parent/><properties><item><name>v</name>)"
         R"(<type>int32</type><kind>simple</kind></item></properties></type><type kind="group">)"
         R"(<name>LoopBox</name><version>1</version><parent/><properties><item><name>o</name>)"
         R"(<type>object</type><kind>simple</kind></item><item><name>l</name><type>object</type>)"
         R"(<kind>list</kind></item></properties></type></types>)",
         R"(<types version="20220202"><item><name>LoopHolder</name><metadata><item><name>kept</name>)"
         R"(<value type="LoopBox"><o type="LoopBox"><o/><l/></o><l/></value></item><item><name>deep</name>)"
         R"(<value type="LoopBox"><o type="LoopBox"><o type="LoopHolder"><v>1</v></o><l/></o><l/></value>)"
         R"(</item><item><name>listed</name><value type="LoopBox"><o/><l><item type="LoopHolder"><v>2</v>)"
         R"(</item></l></value></item></metadata></item></types>)",
         {{u"LoopHolder", {"kept"}}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto catalog = Verrin::makeSharedPtr<TypeCatalog>();
        if (c.xml) {
            readXml(catalog, c.definitions, c.metadata);
        } else {
            Verrin::SimpleTextDeserializer d(String::fromUtf8(c.definitions, '?'));
            catalog->deserializeDefinitions(d, {});
            Verrin::SimpleTextDeserializer m(String::fromUtf8(c.metadata, '?'));
            m.addContext(Verrin::makeSharedPtr<TypeDefinitionLoader>(catalog));
            catalog->deserializeMetadata(m, {});
        }
        for (const Owner& owner : c.owners) {
            SCOPED_TRACE(utf8(owner.name));
            const std::u16string name(owner.name);
            // Without a colon find() gives npos, and substr(0, npos) is the whole name.
            // "LoopGroup:v" splits into the group "LoopGroup" and its property "v".
            const auto colon = name.find(u':');
            const auto type = catalog->lookupTypeDefinition(String(name.substr(0, colon).c_str()).view());
            ASSERT_TRUE(type);
            const UserData* userData = &type->getUserData();
            if (colon != std::u16string::npos) {
                // The cast is unchecked, so a table entry written as "Type:property" has to name a
                // group.
                const auto property = static_cast<const GroupTypeDefinition&>(*type).lookupProperty(
                    String(name.substr(colon + 1).c_str()));
                ASSERT_TRUE(property);
                userData = &property->getUserData();
            }
            std::vector<std::string> keys;
            for (const auto& [key, value] : userData->getMetadata()) keys.push_back(utf8(key.view()));
            // For LoopHolder only "kept" remains, whose boxes contain no holder. "deep" has one
            // two objects down and "listed" has one as a list element, so the search for the
            // holder has to follow nested objects as well as lists.
            EXPECT_EQ(keys, owner.kept);
        }
        // Weak pointers, so that the test itself keeps nothing alive. The registered types among
        // the entries live on outside the catalog and are passed over by the test for the "Loop"
        // prefix.
        std::vector<Verrin::WeakPtr<TypeDefinition>> foreign;
        for (const auto& definition : catalog->getTypeDefinitions())
            if (utf8(definition->getName().view()).rfind("Loop", 0) == 0) foreign.emplace_back(definition);
        EXPECT_EQ(foreign.size(), c.foreign);
        // Gives up the last owner in this test: the readers with their loaders and the looked-up
        // types ended with their scopes above. A definition that can still be locked afterwards is
        // being kept alive by a cycle through its own metadata.
        catalog = {};
        for (const auto& definition : foreign) EXPECT_FALSE(definition.lock());
    }
}
// A metadata value whose nested group misses a member costs its own item only: the reader leaves
// every element it entered, so the items after it are read from their own place.
TEST(TypeCatalog, AnUnreadableNestedMetadataValueCostsItsItemOnly) {
    (void)testTypes();  // the started type database
    const auto catalog = Verrin::makeSharedPtr<TypeCatalog>();
    // The value "bad" has a NestInner with a member "w" where "v" is required, so it cannot be
    // built. "good" follows it in the same metadata list, and "after" belongs to the next owner.
    // Both are found only if the reader has left the nested elements of "bad" completely.
    readXml(catalog,
            R"(<types version="20220202"><type kind="opaque"><name>int32</name><signature>@I32</signature>)"
            R"(</type><type kind="group"><name>NestInner</name><version>1</version><parent/><properties>)"
            R"(<item><name>v</name><type>int32</type><kind>simple</kind></item></properties></type>)"
            R"(<type kind="group"><name>NestOuter</name><version>1</version><parent/><properties><item>)"
            R"(<name>in</name><type>NestInner</type><kind>simple</kind></item></properties></type></types>)",
            R"(<types version="20220202"><item><name>NestOuter:in</name><metadata><item><name>bad</name>)"
            R"(<value type="NestOuter"><in><w>1</w></in></value></item><item><name>good</name>)"
            R"(<value type="int32">5</value></item></metadata></item><item><name>NestInner</name>)"
            R"(<metadata><item><name>after</name><value type="int32">6</value></item></metadata>)"
            R"(</item></types>)");
    const auto keysOf = [](const UserData& userData) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : userData.getMetadata()) keys.push_back(utf8(key.view()));
        return keys;
    };
    const auto outer = catalog->lookupTypeDefinition(String(u"NestOuter").view());
    const auto inner = catalog->lookupTypeDefinition(String(u"NestInner").view());
    ASSERT_TRUE(outer && inner);
    const auto property = static_cast<const GroupTypeDefinition&>(*outer).lookupProperty(String(u"in"));
    ASSERT_TRUE(property);
    // "good" comes from the same list as the failed value, so the loss is limited to one item and
    // does not take the rest of the property's metadata with it.
    EXPECT_EQ(keysOf(property->getUserData()), std::vector<std::string>{"good"});
    // The item of the next owner is read from its proper place, so the failure did not shift the
    // outer list either.
    EXPECT_EQ(keysOf(inner->getUserData()), std::vector<std::string>{"after"});
}
}  // namespace
