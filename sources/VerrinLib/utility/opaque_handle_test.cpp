/*
 * Tests how opaque handles are made, written and read back. The helper write puts a handle through
 * a structured serializer and returns the tape, flat reduces a tape to short strings, and read
 * plays a tape into a handle that starts with junk in it. FakeEntities, the resolver,
 * InspectingReader and FixedEnumReader are installed as contexts and steer the same serialization
 * code into its different branches. No real entity is built: the tests compare addresses and look
 * at owner counts.
 */
#include "sources/VerrinLib/utility/opaque_handle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/model/dataObjects/misc/type_inspector.h"
#include "sources/VerrinLib/utility/fixed_enum_reader_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::StructuredDeserializer;
using kestrix::testing::StructuredSerializer;
using kestrix::testing::TapeEntry;
using Verrin::Entity;
using Verrin::EntityHolder;
using Verrin::OpaqueHandle;
using Verrin::OpaqueHandleResolver;
using Verrin::SharedPtr;
using Verrin::WeakEntityHolder;

// Stand-ins for entities: addresses inside `tokens`, alive while their owner is; never
// dereferenced. As decorations they write a reference as the stand-in's number (-1 for none).
class FakeEntities
    : public Verrin::DecoratorWrapperContext<Verrin::IEntityReferenceSaver, Verrin::IEntityReferenceLoader>,
      public Verrin::IEntityReferenceSaver,
      public Verrin::IEntityReferenceLoader {
public:
    // Passes itself twice, once as the saver and once as the loader.
    FakeEntities() : DecoratorWrapperContext(this, this) {
        for (SharedPtr<int>& owner : owners) owner = Verrin::makeSharedPtr<int>(0);
    }

    EntityHolder<Entity> holder(int i) const {
        if (i < 0 || !owners[i]) return {};
        return EntityHolder<Entity>(SharedPtr<Entity>(owners[i], reinterpret_cast<Entity*>(&tokens[i])));
    }
    // The strong holder is a temporary, so after the return only the weak one is left and the
    // count of the owner is back where it was.
    WeakEntityHolder<const Entity> weak(int i) const { return EntityHolder<const Entity>(holder(i)); }
    const void* address(int i) const { return &tokens[i]; }

    void serializeEntityReference(Verrin::ISerializer& s, const EntityHolder<const Entity>& reference,
                                  const Verrin::EntityReferenceTypeInfo& info) const override {
        int64_t id = -1;
        // A null reference equals no token address, so -1 stays.
        for (int i = 0; i < 3; ++i)
            if (reference.get() == address(i)) id = i;
        kinds.push_back(info.referenceKind);
        s.serializeContent(id);
    }
    EntityHolder<Entity> deserializeEntityReference(Verrin::IDeserializer& d,
                                                    const Verrin::EntityReferenceTypeInfo& info) override {
        int64_t id = -1;
        d.deserializeContent(id);
        kinds.push_back(info.referenceKind);
        return holder(static_cast<int>(id));
    }

    // Mutable so that the const method holder can form a non-const Entity pointer from an element.
    // One char each is enough to give three distinct addresses.
    mutable char tokens[3] = {};
    // Resetting an element plays the death of that entity. A use count of 1 means that nobody else
    // holds it.
    SharedPtr<int> owners[3];
    // Mutable because the saving method is const. Writes and reads append to the same list, so its
    // length also counts the calls.
    mutable std::vector<int> kinds;  // the reference strengths asked for
};

// The entries as "name", "'text'" or the number, groups left out.
std::vector<std::string> flat(const std::vector<TapeEntry>& tape) {
    // An index handle of 42 becomes "h", "type", "'ObjectIndex'", "value", "42". Element 2 is
    // therefore the name of the stored type, which some tests look at alone.
    std::vector<std::string> out;
    for (const TapeEntry& e : tape) {
        if (e.kind == TapeEntry::EnterValue && e.name != "null") out.push_back(e.name);
        if (e.kind == TapeEntry::Text) out.push_back("'" + std::string(e.text.begin(), e.text.end()) + "'");
        if (e.kind == TapeEntry::Int) out.push_back(std::to_string(e.integer));
        if (e.kind == TapeEntry::Unsigned) out.push_back(std::to_string(e.unsignedValue));
    }
    return out;
}

std::vector<TapeEntry> write(const OpaqueHandle& handle,
                             const SharedPtr<Verrin::ISerializationContext>& a = {},
                             const SharedPtr<Verrin::ISerializationContext>& b = {}) {
    StructuredSerializer s;
    // Contexts must be installed before the handle is written, because writeHandle asks the
    // serializer for the resolver during the write. Null contexts are left out.
    if (a) s.addContext(a);
    if (b) s.addContext(b);
    s.serialize("h", handle);
    return s.tape;
}

OpaqueHandle read(std::vector<TapeEntry> tape, const SharedPtr<Verrin::ISerializationContext>& context = {}) {
    // The tape is taken by value and used up here, so a caller can read the same tape again.
    StructuredDeserializer d(std::move(tape));
    if (context) d.addContext(context);
    // Neither word matches a result that the tests expect, so a reader that left one of them unset
    // would fail the comparison.
    OpaqueHandle handle{reinterpret_cast<const void*>(uintptr_t{0x99}), 7};
    d.deserialize("h", handle);
    return handle;
}

// The tag that readHandle gives to an address from a stream, since it passes a const void* to
// fromPointer.
const uint64_t kUntypedTag = Verrin::TypeIndex::of<const void*>().getHash();
// The tag of a handle read from an entity reference: the reader casts const away first, so it is
// the hash of Entity*, not of const Entity*.
const uint64_t kEntityTag = Verrin::TypeIndex::of<Entity*>().getHash();

TEST(OpaqueHandle, MakersAndTypedAccess) {
    int object = 5;
    const OpaqueHandle h = OpaqueHandle::fromPointer(&object);
    EXPECT_EQ(h.pointer<int>(), &object);
    EXPECT_EQ(h.pointer<float>(), nullptr);
    EXPECT_EQ(h.pointer<const int>(), nullptr);  // the tag names the pointer type as given
    EXPECT_FALSE(h.isIndex());
    EXPECT_FALSE(h.isEmpty());

    EXPECT_EQ(OpaqueHandle::fromIndex(-42).index(), -42);
    EXPECT_TRUE(OpaqueHandle::fromIndex(-42).isIndex());
    EXPECT_EQ(OpaqueHandle::fromIndex(-42).pointer<int>(), nullptr);
    EXPECT_TRUE(OpaqueHandle::empty().isEmpty());
    EXPECT_EQ(OpaqueHandle::empty().typeTag, ~uint64_t{0});
    // The default value is all zero: index 0.
    EXPECT_EQ(OpaqueHandle(), OpaqueHandle::fromIndex(0));
    // Being empty takes the empty tag as well as a null value, and a typed null has the tag of
    // int*. Saving drops that difference: the next test gets "None" for it.
    EXPECT_FALSE(OpaqueHandle::fromPointer(static_cast<int*>(nullptr)).isEmpty());
}

TEST(OpaqueHandle, WritesAndReadsEachType) {
    struct Case {
        const char* what;
        OpaqueHandle handle;
        std::vector<std::string> written;
        // Differs from the handle written where the stream holds less than the handle: a typed
        // null comes back as the empty handle, and a pointer comes back with the untyped tag.
        OpaqueHandle back;
    };
    int object = 0;
    // The tape holds an address as a number, which flat prints in decimal.
    const auto address = std::to_string(reinterpret_cast<uintptr_t>(&object));
    const Case cases[] = {
        {"index",
         OpaqueHandle::fromIndex(42),
         {"h", "type", "'ObjectIndex'", "value", "42"},
         OpaqueHandle::fromIndex(42)},
        {"negative index",
         OpaqueHandle::fromIndex(-7),
         {"h", "type", "'ObjectIndex'", "value", "-7"},
         OpaqueHandle::fromIndex(-7)},
        {"empty", OpaqueHandle::empty(), {"h", "type", "'None'"}, OpaqueHandle::empty()},
        {"typed null",
         OpaqueHandle::fromPointer(static_cast<int*>(nullptr)),
         {"h", "type", "'None'"},
         OpaqueHandle::empty()},
        // An address of this run, read back untyped whatever its tag was.
        {"pointer",
         OpaqueHandle::fromPointer(&object),
         {"h", "type", "'ObjectReference'", "value", address},
         OpaqueHandle{&object, kUntypedTag}},
    };
    for (const Case& c : cases) {
        const std::vector<TapeEntry> tape = write(c.handle);
        EXPECT_EQ(flat(tape), c.written) << c.what;
        EXPECT_EQ(read(tape), c.back) << c.what;
    }
    const OpaqueHandle pointer = read(write(OpaqueHandle::fromPointer(&object)));
    // The address is still right within this process, but typed access compares tags, and the tag
    // is now that of const void*.
    EXPECT_EQ(pointer.pointer<int>(), nullptr);
    EXPECT_EQ(pointer.pointer<const void>(), &object);

    Verrin::SimpleTextSerializer text;
    text.serializeContent(OpaqueHandle::fromIndex(42));
    EXPECT_EQ(kestrix::testing::utf8(text.getResult()), "ObjectIndex 42");
}

TEST(OpaqueHandle, TiedPointersWriteTheirEntity) {
    const auto entities = Verrin::makeSharedPtr<FakeEntities>();
    const auto resolver = Verrin::makeSharedPtr<OpaqueHandleResolver>();
    int tied = 0, untied = 0;
    resolver->mapOpaqueHandleToEntity(OpaqueHandle::fromPointer(&tied), entities->weak(1));
    resolver->mapOpaqueHandleToEntity(OpaqueHandle::fromPointer(&tied),
                                      entities->weak(2));                         // the first tie stays
    resolver->mapOpaqueHandleToEntity(OpaqueHandle::empty(), entities->weak(0));  // ignored

    EXPECT_EQ(flat(write(OpaqueHandle::fromPointer(&tied), resolver, entities)),
              (std::vector<std::string>{"h", "type", "'EntityReference'", "value", "1"}));
    // The single element also shows that the saver was called just once. Checked here because the
    // last write of this test adds another.
    EXPECT_EQ(entities->kinds, std::vector<int>{1});  // a weak reference
    // Untied pointers, and every pointer without a resolver, stay object references.
    EXPECT_EQ(flat(write(OpaqueHandle::fromPointer(&untied), resolver, entities))[2], "'ObjectReference'");
    EXPECT_EQ(flat(write(OpaqueHandle::fromPointer(&tied), entities))[2], "'ObjectReference'");
    // Indices and empty handles are never resolved.
    EXPECT_EQ(flat(write(OpaqueHandle::fromIndex(0), resolver, entities))[2], "'ObjectIndex'");
    // This handle and index 0 both have a null value, for which resolveEntity would answer with a
    // present, empty holder. writeHandle looks at the tag and the value before it asks the
    // resolver, so neither turns into an entity reference.
    EXPECT_EQ(flat(write(OpaqueHandle::empty(), resolver, entities))[2], "'None'");

    // A tie whose entity is gone writes an empty reference.
    entities->owners[1].reset();
    EXPECT_EQ(flat(write(OpaqueHandle::fromPointer(&tied), resolver, entities)),
              (std::vector<std::string>{"h", "type", "'EntityReference'", "value", "-1"}));
}

TEST(OpaqueHandle, ReadsEntityReferencesWithoutHoldingThem) {
    const auto entities = Verrin::makeSharedPtr<FakeEntities>();
    const auto resolver = Verrin::makeSharedPtr<OpaqueHandleResolver>();
    int object = 0;
    resolver->mapOpaqueHandleToEntity(OpaqueHandle::fromPointer(&object), entities->weak(2));
    const std::vector<TapeEntry> tape = write(OpaqueHandle::fromPointer(&object), resolver, entities);

    // No resolver is needed for reading: the stored type alone leads to the entity loader.
    const OpaqueHandle back = read(tape, entities);
    EXPECT_EQ(back.value, entities->address(2));
    EXPECT_EQ(back.typeTag, kEntityTag);
    EXPECT_EQ(back.pointer<Entity>(), entities->address(2));
    // The 1 is the owner itself. The holder made during the read is gone by now.
    EXPECT_EQ(entities->owners[2].useCount(), 1);  // the handle keeps nothing alive

    entities->owners[2].reset();
    // The stored type is still an entity reference, so the handle gets the tag of Entity* with a
    // null value. That makes it unequal to the empty handle.
    EXPECT_EQ(read(tape, entities), (OpaqueHandle{nullptr, kEntityTag}));
    // One write and two reads, each asking for a reference of kind 1.
    EXPECT_EQ(entities->kinds, (std::vector<int>{1, 1, 1}));
}

// Offers the inspector decoration and logs its calls with the fields read between them.
class InspectingReader : public Verrin::DecoratorWrapperContext<Verrin::ITypeInspector>,
                         public Verrin::ITypeInspector {
public:
    // Once this is installed, readHandle finds an inspector and reads every possible field instead
    // of the one that the type calls for.
    InspectingReader() : DecoratorWrapperContext(this) {}
    void beginOptional() override { log.push_back("begin"); }
    void endOptional() override { log.push_back("end"); }
    std::vector<std::string> log;
};

TEST(OpaqueHandle, InspectionVisitsEveryField) {
    // A stream holding every field that a handle can have.
    StructuredSerializer s;
    // Laid out by hand, because writeHandle stores at most one value, while an inspected read
    // takes three. They must come in the order in which readHandle reads them: index, pointer,
    // entity.
    s.enterValue("h");
    s.serialize("type", Verrin::OpaqueHandleType::ObjectIndex);
    s.serialize("value", int64_t{5});
    s.serialize("value", static_cast<const void*>(nullptr));
    s.serialize("value", int64_t{0});
    s.endGroup("h", Verrin::GroupType::Value);
    const std::vector<TapeEntry> tape = s.tape;

    const auto inspector = Verrin::makeSharedPtr<InspectingReader>();
    const auto entities = Verrin::makeSharedPtr<FakeEntities>();
    StructuredDeserializer d(tape);
    d.addContext(inspector);
    d.addContext(entities);
    OpaqueHandle handle;
    d.deserialize("h", handle);
    // The whole tape is used up, so no field was passed over.
    EXPECT_EQ(d.at, tape.size());
    // The first pair encloses no read and stands for the empty handle; the other three enclose one
    // value each.
    EXPECT_EQ(inspector->log,
              (std::vector<std::string>{"begin", "end", "begin", "end", "begin", "end", "begin", "end"}));
    EXPECT_EQ(entities->kinds, std::vector<int>{1});
    // Three values were read, yet the stored type still picks the one that the handle takes.
    EXPECT_EQ(handle, OpaqueHandle::fromIndex(5));
}

TEST(OpaqueHandle, BadStoredTypeKeepsTheHandle) {
    StructuredDeserializer d(write(OpaqueHandle::fromIndex(3)));
    // Answers 9 in place of the stored name. No case of either switch in readHandle matches it, so
    // the value is not read and the function ends in its exception.
    d.addContext(Verrin::makeSharedPtr<kestrix::testing::FixedEnumReader>(9));
    // Differs from the stored 3, so a handle changed before the exception would show.
    OpaqueHandle handle = OpaqueHandle::fromIndex(11);
    EXPECT_EQ(messageOf([&] { d.deserialize("h", handle); }), u"Unknown opaque handle type 9.");
    EXPECT_EQ(handle, OpaqueHandle::fromIndex(11));
}

TEST(OpaqueHandleResolver, ResolvesTiesAndIsItsOwnContext) {
    const FakeEntities entities;
    OpaqueHandleResolver resolver;
    int a = 0, b = 0;
    resolver.mapOpaqueHandleToEntity(OpaqueHandle::fromPointer(&a), entities.weak(0));
    resolver.mapOpaqueHandleToEntity(OpaqueHandle::fromPointer(&a), entities.weak(1));
    // Ties are kept by the value alone, without the tag, so the address 7 looked up below finds
    // the tie made with index 7.
    resolver.mapOpaqueHandleToEntity(OpaqueHandle::fromIndex(7), entities.weak(2));  // value 7, tied like any

    const auto first = resolver.resolveEntity(&a);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->lock().get(), entities.address(0));
    const auto none = resolver.resolveEntity(nullptr);
    // Null gets a present but empty answer without a look at the ties, unlike the unknown address
    // of b, whose answer is absent.
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->lock());
    EXPECT_FALSE(resolver.resolveEntity(&b));
    EXPECT_TRUE(resolver.resolveEntity(reinterpret_cast<const void*>(uintptr_t{7})));

    EXPECT_EQ(resolver.getDecorator(Verrin::TypeIndex::of<OpaqueHandleResolver>()), &resolver);
    // A context answers null for an interface that it does not offer.
    EXPECT_EQ(resolver.getDecorator(Verrin::TypeIndex::of<Verrin::IEntityReferenceSaver>()), nullptr);
}

}  // namespace
