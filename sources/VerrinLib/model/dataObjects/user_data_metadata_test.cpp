// The stored form of metadata maps, through the structured test pair and the simple text format,
// with a type-reference decorator pair that writes type names and resolves them in the database.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/model/dataObjects/type_reference_decorators.h"
#include "sources/VerrinLib/model/dataObjects/user_data.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::TapeEntry;
using kestrix::testing::testTypes;
using Verrin::SharedPtr;
using Verrin::String;
using Verrin::DataObjects::TypeDefinition;
using Verrin::DataObjects::UserData;
using Verrin::DataObjects::ValueStorage;

// Writes the definition's name; reads a name back and looks it up, refusing the listed names.
struct NameSaver final : Verrin::DataObjects::ITypeDefinitionSaver {
    // A null type goes out as an empty name, which NameLoader turns back into a null pointer;
    // reading metadata then drops that item.
    void serializeTypeDefinition(Verrin::ISerializer& s, const SharedPtr<TypeDefinition>& type) override {
        Verrin::serializeObjectType(s, type ? type->getName().view() : Verrin::StringView(), "type");
    }
};
struct NameLoader final : Verrin::DataObjects::ITypeDefinitionLoader {
    std::set<std::u16string> refused;
    SharedPtr<TypeDefinition> deserializeTypeDefinition(Verrin::IDeserializer& d) override {
        const String name = Verrin::deserializeObjectType(d, "type");
        if (name.empty()) return {};
        // Throws a Verrin::Exception, the kind that metadata reading catches per item, so a
        // refused type costs one entry and not the whole map.
        if (refused.count(std::u16string(name.view().begin(), name.view().end())))
            throw Verrin::Exception(String("Reference to an unknown type ") + name.view().quoted() + ".");
        return Verrin::DataObjects::TypeDatabase::lookupTypeDefinition(name);
    }
};

// The context gets the address of the caller's saver, so the saver must outlive the serializer's
// use of it. The tests declare it first for that reason; the same goes for the loader below.
template <class S>
void installSaver(S& s, NameSaver& saver) {
    s.addContext(
        Verrin::makeSharedPtr<Verrin::DecoratorWrapperContext<Verrin::DataObjects::ITypeDefinitionSaver>>(
            &saver));
}
template <class D>
void installLoader(D& d, NameLoader& loader) {
    d.addContext(
        Verrin::makeSharedPtr<Verrin::DecoratorWrapperContext<Verrin::DataObjects::ITypeDefinitionLoader>>(
            &loader));
}

// Only an address is passed on, so T must be the native type that the definition describes.
template <class T>
ValueStorage storageOf(const SharedPtr<TypeDefinition>& type, const T& value) {
    return ValueStorage(type, &value);
}

// The cast is unchecked: T must be the type stored under the key, and the key must be present. The
// reference points into the map's storage, so the map has to outlive it.
template <class T>
const T& valueOf(const UserData::MetadataMap& map, const char16_t* key) {
    auto found = map.find(String(key));
    EXPECT_NE(found, map.end()) << String(key).toUtf8().text();
    return *static_cast<const T*>((*found).second.getData());
}

// A layer group value: name "front", color 42.
ValueStorage layerValue() {
    // A group value is a block of bytes laid out by its definition, so each field is reached
    // through its property's offset. Assigning the String relies on the storage having constructed
    // the field already.
    const auto& t = testTypes();
    ValueStorage layer(t.layer);
    auto* bytes = static_cast<unsigned char*>(layer.getMutableData());
    *reinterpret_cast<String*>(bytes + t.layer->lookupProperty(String(u"name"))->getValueOffset()) =
        String(u"front");
    *reinterpret_cast<int32_t*>(bytes + t.layer->lookupProperty(String(u"color"))->getValueOffset()) = 42;
    return layer;
}

UserData::MetadataMap sampleMap() {
    const auto& t = testTypes();
    UserData::MetadataMap map;
    // Inserted out of key order (values of one type: the map moves entries by assignment).
    map.insert(String(u"b"), storageOf<int32_t>(t.int32, 7));
    map.insert(String(u"a"), storageOf<int32_t>(t.int32, 5));
    // From here on each key sorts after those present, so entries of different types are appended
    // and none has to be moved by assignment.
    map.insert(String(u"c"), storageOf(t.string, String(u"text")));
    map.insert(String(u"emptyObject"), storageOf(t.object, Verrin::GenericDataObject()));  // type alone
    map.insert(String(u"group"), layerValue());
    const Verrin::GenericDataObject object(layerValue());
    // The same layer as under "group", this time wrapped in a data object; both are written in the
    // same form.
    map.insert(String(u"object"), storageOf(t.object, object));
    map.insert(String(u"untyped"), ValueStorage());  // no type: skipped
    return map;
}

// Shared by both round trips. Six entries are expected whether the untyped one was written and
// dropped on reading or was never written.
void expectSampleRead(const UserData::MetadataMap& read) {
    const auto& t = testTypes();
    ASSERT_EQ(read.size(), 6);
    EXPECT_FALSE(read.contains(String(u"untyped")));
    EXPECT_EQ(valueOf<int32_t>(read, u"b"), 7);
    EXPECT_EQ(valueOf<int32_t>(read, u"a"), 5);
    EXPECT_EQ(valueOf<String>(read, u"c"), String(u"text"));
    const ValueStorage layer = layerValue();
    // Group values and data objects both come back as data objects of the group.
    for (const char16_t* key : {u"group", u"object"}) {
        // Reading wraps a group value in a data object, so the entry that went in as a plain layer
        // changes its type.
        EXPECT_EQ((*read.find(String(key))).second.getType(), t.object);
        const auto& object = valueOf<Verrin::GenericDataObject>(read, key);
        // Must hold before the comparison below, which reads the object's bytes by the layer's
        // layout.
        ASSERT_EQ(object.getTypeDefinition(), t.layer);
        EXPECT_TRUE(t.layer->areValuesEqual(object.getData(), layer.getData()));
    }
    // Only the type was written for this entry, so it comes back as a default data object without
    // a group definition.
    EXPECT_FALSE(valueOf<Verrin::GenericDataObject>(read, u"emptyObject").getTypeDefinition());
}

TEST(MetadataSerialization, RoundTripsThroughTheStructuredPair) {
    kestrix::testing::ScopedAttributeBranch branch;
    // Runs the four combinations of stated or withheld list counts and attributes on or off.
    for (const bool statedCounts : {true, false})
        for (const bool attributes : {false, true}) {
            SCOPED_TRACE(std::to_string(statedCounts) + "/" + std::to_string(attributes));
            NameSaver saver;
            kestrix::testing::StructuredSerializer writer;
            writer.statedCounts = statedCounts;
            writer.attributes = attributes;
            installSaver(writer, saver);
            UserData::serializeMetadata(writer, sampleMap());
            // The first tape entry opens the list. Its count of 7 includes the untyped entry,
            // which is written and only dropped on reading; -1 stands for a count that is not
            // stated.
            EXPECT_EQ(writer.tape.front().integer, statedCounts ? 7 : -1);

            // Items go in key order.
            std::vector<std::u16string> names;
            // Starts at 1 and stops one short of the end because the body looks at both
            // neighbours: the entry before tells an item's own name field from others, and the
            // entry after holds its text.
            for (std::size_t i = 1; i + 1 < writer.tape.size(); ++i)
                if (writer.tape[i].kind == TapeEntry::EnterValue && writer.tape[i].name == "name" &&
                    writer.tape[i - 1].name == "item")
                    names.push_back(writer.tape[i + 1].text);
            EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"b", u"c", u"emptyObject", u"group",
                                                          u"object", u"untyped"}));

            NameLoader loader;
            kestrix::testing::StructuredDeserializer reader(writer.tape);
            // The reader has to be set like the writer that made the tape.
            reader.attributes = attributes;
            installLoader(reader, loader);
            expectSampleRead(UserData::deserializeMetadata(reader));
            // The whole tape is consumed, so the dropped untyped item was still read to its end
            // and did not shift the items around it.
            EXPECT_EQ(reader.at, reader.tape.size());
        }
}

TEST(MetadataSerialization, RoundTripsThroughSimpleText) {
    NameSaver saver;
    Verrin::SimpleTextSerializer writer;
    installSaver(writer, saver);
    // The format cannot read an empty text back, which an untyped entry writes as its type.
    UserData::MetadataMap map = sampleMap();
    map.erase(String(u"untyped"));
    // Six items remain after the erase, and all of them are expected back.
    UserData::serializeMetadata(writer, map);
    NameLoader loader;
    Verrin::SimpleTextDeserializer reader(writer.getResult());
    installLoader(reader, loader);
    const UserData::MetadataMap read = UserData::deserializeMetadata(reader);
    expectSampleRead(read);
}

// Four items go in and two come out: "b" falls to its refused type and the renamed "d" to the
// earlier "c", which leaves a = 1 and c = 3.
TEST(MetadataSerialization, ReadingSkipsBadItemsAndKeepsTheFirstOfOneName) {
    const auto& t = testTypes();
    UserData::MetadataMap map;
    map.insert(String(u"a"), storageOf<int32_t>(t.int32, 1));
    // An empty data object writes its type alone, so no value data is left over when the loader
    // refuses that type.
    map.insert(String(u"b"), storageOf(t.object, Verrin::GenericDataObject()));
    map.insert(String(u"c"), storageOf<int32_t>(t.int32, 3));
    map.insert(String(u"d"), storageOf<int32_t>(t.int32, 4));
    NameSaver saver;
    kestrix::testing::StructuredSerializer writer;
    installSaver(writer, saver);
    UserData::serializeMetadata(writer, map);
    // "d" is renamed "c": the first "c" wins.
    for (auto& e : writer.tape)
        if (e.kind == TapeEntry::Text && e.text == u"d") e.text = u"c";

    NameLoader loader;
    // Refuses the data-object type by its registered name, so the test does not depend on how that
    // name is spelled.
    loader.refused.insert(
        std::u16string(t.object->getName().view().begin(), t.object->getName().view().end()));
    kestrix::testing::StructuredDeserializer reader(writer.tape);
    installLoader(reader, loader);
    const UserData::MetadataMap read = UserData::deserializeMetadata(reader);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(valueOf<int32_t>(read, u"a"), 1);
    // The value 3 shows that the first "c" was kept; the renamed item carried 4.
    EXPECT_EQ(valueOf<int32_t>(read, u"c"), 3);
    EXPECT_FALSE(read.contains(String(u"b")));
}

TEST(MetadataSerialization, WithoutTheDecoratorBothDirectionsThrow) {
    kestrix::testing::RecordingSerializer recording;
    EXPECT_EQ(kestrix::testing::messageOf([&] { UserData::serializeMetadata(recording, sampleMap()); }),
              u"Metadata cannot be serialized without the ITypeDefinitionSaver decorator.");
    // The decorator is checked before the list is opened, so a failed call leaves no partial
    // output.
    EXPECT_TRUE(recording.log.empty());
    kestrix::testing::StructuredDeserializer reader({TapeEntry(TapeEntry::EnterList, "null")});
    EXPECT_EQ(kestrix::testing::messageOf([&] { UserData::deserializeMetadata(reader); }),
              u"Metadata cannot be deserialized without the ITypeDefinitionLoader decorator.");
    // Reading makes the same check first: the one entry on the tape is still unread.
    EXPECT_EQ(reader.at, 0u);
}

}  // namespace
