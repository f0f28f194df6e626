#include "sources/VerrinLib/io/serialization.h"

#include "sources/VerrinLib/io/serialization_test.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_test.h"

namespace protocol_test {

// A content that throws partway.
struct Failing {
    int32_t value = 0;
};
void defineSerialization(Verrin::SerializationVisitor v, Failing& f) {
    // This visit finishes before the throw, so the inner value is ended normally and only the
    // group around the content is still open when the exception starts.
    v.visit("inner", f.value);
    throw Verrin::Exception(u"content failed");
}

// The values differ from one another so that each log line in the scalar test points to one
// member.
struct Scalars {
    int8_t i8 = -8;
    int16_t i16 = -16;
    int64_t i64 = -64;
    uint8_t u8 = 8;
    uint32_t u32 = 32;
    std::byte b = std::byte{7};
    char c = 'c';
    // The code unit is 233, outside ASCII, so the test sees it pass as a full two-byte value.
    char16_t w = u'\u00e9';
    float f = 0.5f;
    double d = 0.25;
};
// The visiting order here is the order of the lines that ScalarKindsAndTheirDefaults expects.
void defineSerialization(Verrin::SerializationVisitor v, Scalars& s) {
    v.visit("i8", s.i8);
    v.visit("i16", s.i16);
    v.visit("i64", s.i64);
    v.visit("u8", s.u8);
    v.visit("u32", s.u32);
    v.visit("b", s.b);
    v.visit("c", s.c);
    v.visit("w", s.w);
    v.visit("f", s.f);
    v.visit("d", s.d);
}

struct IFirst {
    virtual ~IFirst() = default;
    virtual int id() const = 0;
};
struct ISecond {
    virtual ~ISecond() = default;
};

// The object lists itself as the IFirst it provides, so the pointer held by the context lives
// exactly as long as the context does. The id tells several providers apart when a lookup returns
// one of them.
class FirstProvider : public Verrin::DecoratorWrapperContext<IFirst>, public IFirst {
public:
    explicit FirstProvider(int id) : DecoratorWrapperContext<IFirst>(this), m_id(id) {}
    int id() const override { return m_id; }

private:
    int m_id;
};

}  // namespace protocol_test

namespace {

using kestrix::testing::RecordingSerializer;
using kestrix::testing::StructuredDeserializer;
using kestrix::testing::StructuredSerializer;
using kestrix::testing::units;
using Log = std::vector<std::string>;
using Pair = kestrix::testing::Duo<int32_t, bool>;

// A named value is wrapped in a Value group, while serializeObject opens an Object group with no
// Value around it. A list adds an unnamed List group inside its Value, and its elements are all
// named "item". The number after the slash is the size in bytes: the int32_t 3 gives "int 3/4",
// and the bool gives "int 1/1" because the recorder has no bool operation of its own.
TEST(SerializationProtocol, NamedValuesObjectsAndLists) {
    RecordingSerializer s;
    s.serialize("pair", Pair{{"first", "second"}, 3, true});
    s.serializeObject("data", [&] { s.serialize("x", 1.5); });
    s.serialize("list", Verrin::Stack<int16_t>{4, 5});
    s.serialize("text", Verrin::String(u"ab"));
    s.serialize("narrow", "cd");
    EXPECT_EQ(s.log, (Log{"enterValue pair",
                          "enterValue first",
                          "int 3/4",
                          "endGroup first Value",
                          "enterValue second",
                          "int 1/1",
                          "endGroup second Value",
                          "endGroup pair Value",
                          "enterObject data",
                          "enterValue x",
                          "float 1.500000/8",
                          "endGroup x Value",
                          "endGroup data Object",
                          "enterValue list",
                          "enterList null 2",
                          "enterValue item",
                          "int 4/2",
                          "endGroup item Value",
                          "enterValue item",
                          "int 5/2",
                          "endGroup item Value",
                          "endGroup null List",
                          "endGroup list Value",
                          "enterValue text",
                          "string ab",
                          "endGroup text Value",
                          "enterValue narrow",
                          "string cd",
                          "endGroup narrow Value"}));
}

TEST(SerializationProtocol, ScalarKindsAndTheirDefaults) {
    RecordingSerializer s;
    s.serializeContent(protocol_test::Scalars{});
    s.serializePtr(reinterpret_cast<const void*>(uintptr_t{0x10}));
    Log scalars;
    // A result of 0 from rfind with start 0 means the line has that prefix. Group lines begin with
    // "enter" or "end" and are dropped, which leaves one line per scalar.
    for (const std::string& line : s.log)
        if (line.rfind("enter", 0) != 0 && line.rfind("end", 0) != 0) scalars.push_back(line);
    // Characters and pointers reach the integer operations through their defaults.
    EXPECT_EQ(scalars,
              (Log{"int -8/1", "int -16/2", "int -64/8", "unsigned 8/1", "unsigned 32/4", "unsigned 7/1",
                   "int 99/1", "int 233/2", "float 0.500000/4", "float 0.250000/8", "unsigned 16/8"}));
}

// A group is closed by endGroup on success and by leaveGroup when an exception passes through it,
// never by both. Here the inner value has ended before the content throws, so only the outer one
// is left.
TEST(SerializationProtocol, ContentThatThrowsLeavesEveryOpenGroupOnce) {
    RecordingSerializer s;
    EXPECT_THROW(s.serialize("outer", protocol_test::Failing{}), Verrin::Exception);
    EXPECT_EQ(s.log, (Log{"enterValue outer", "enterValue inner", "int 0/4", "endGroup inner Value",
                          "leaveGroup outer Value"}));

    // A throwing scalar leaves its own value first, then the list and the value holding it.
    RecordingSerializer t;
    // The second element throws after it is logged, so the third never appears, and the three open
    // groups are left from the innermost outwards.
    t.throwOn = "int 2/4";
    EXPECT_THROW(t.serialize("l", Verrin::Stack<int32_t>{1, 2, 3}), Verrin::Exception);
    EXPECT_EQ(t.log, (Log{"enterValue l", "enterList null 3", "enterValue item", "int 1/4",
                          "endGroup item Value", "enterValue item", "int 2/4", "leaveGroup item Value",
                          "leaveGroup null List", "leaveGroup l Value"}));
}

// A group whose enter call threw was never opened, so nothing closes it. A group whose end call
// threw has already had its closing call, so no leave follows.
TEST(SerializationProtocol, EnterAndEndThatThrowGetNoLeave) {
    RecordingSerializer s;
    s.throwOn = "enterValue v";
    EXPECT_THROW(s.serialize("v", 1), Verrin::Exception);
    EXPECT_EQ(s.log, (Log{"enterValue v"}));
    RecordingSerializer t;
    t.throwOn = "endGroup v Value";
    EXPECT_THROW(t.serialize("v", 1), Verrin::Exception);
    EXPECT_EQ(t.log, (Log{"enterValue v", "int 1/4", "endGroup v Value"}));
}

TEST(SerializationProtocol, ValueFilterSkipsWritingAndReading) {
    // Static storage lets the lambda below use the list without a capture. It also outlives one
    // run of the test, hence the clear on the next line.
    static std::vector<std::string> offered;
    offered.clear();
    const auto refuse = [](Verrin::Detail::SerializerBase&, Verrin::TypeIndex type, const char* name,
                           const void*) {
        offered.push_back(std::string(name) + ":" + type.getInternalName().toUtf8().text());
        return false;
    };
    RecordingSerializer s;
    s.valueFilter = refuse;
    s.serialize("version", int32_t{3});
    Verrin::serializeNamedFloat(s, std::array<float, 1>{1.0f}.data(), "f");
    // The filter is asked before the group is entered, so a refused value leaves not even an
    // enterValue line.
    EXPECT_TRUE(s.log.empty());

    // This writer has no filter, so the tape really holds version 7. Reading 0 then shows that the
    // filter skipped it, not that the data was absent.
    StructuredSerializer w;
    Verrin::serializeFormatVersion(w, 7);
    StructuredDeserializer r(w.tape);
    r.valueFilter = refuse;
    EXPECT_EQ(Verrin::deserializeFormatVersion(r), 0);
    int32_t kept = 11;
    Verrin::deserializeNamedInt32(r, &kept, "version");
    EXPECT_EQ(kept, 11);
    // A refused read consumes nothing from the tape and leaves the target as it was, here 11.
    EXPECT_EQ(r.at, 0u);
    // Two entries come from the recording writer and two from the reader; the unfiltered
    // structured writer adds none.
    EXPECT_EQ(offered, (Log{"version:i", "f:f", "version:i", "version:i"}));
}

TEST(SerializationProtocol, ListsReadStatedCountsOrUntilTheEnd) {
    for (const bool stated : {true, false}) {
        SCOPED_TRACE(stated ? "stated count" : "no count");
        StructuredSerializer w;
        w.statedCounts = stated;
        w.serialize("a", Verrin::Stack<int32_t>{1, 2, 3});
        w.serialize("b", Verrin::Stack<int32_t>{});
        w.serialize("c", Verrin::Stack<Verrin::Stack<int32_t>>{{1}, {2, 3}});
        StructuredDeserializer r(w.tape);
        // Both targets start with a stale 9, so the checks also show that reading replaces old
        // contents, even when the list read is empty.
        Verrin::Stack<int32_t> a{9}, b{9};
        Verrin::Stack<Verrin::Stack<int32_t>> c;
        r.deserialize("a", a);
        r.deserialize("b", b);
        r.deserialize("c", c);
        // Everything written must also be taken. A nested list that stopped too early or too late
        // would throw or leave entries behind.
        EXPECT_EQ(r.at, r.tape.size());
        ASSERT_EQ(a.size(), 3);
        EXPECT_EQ(a[2], 3);
        EXPECT_TRUE(b.empty());
        ASSERT_EQ(c.size(), 2);
        EXPECT_EQ(c[1][1], 3);
    }
}

// Counts how often the end of a list is asked for.
class CountingDeserializer : public StructuredDeserializer {
public:
    using StructuredDeserializer::StructuredDeserializer;
    int endQueries = 0;
    bool isEndOfList(const char* name) override {
        ++endQueries;
        return StructuredDeserializer::isEndOfList(name);
    }
};

// With a stated count the reader loops by number alone, even for 0 elements. Without one it asks
// before each element and once more to learn that the list is over, so two elements take 3
// queries.
TEST(SerializationProtocol, StatedCountNeverAsksForTheEnd) {
    StructuredSerializer w;
    w.serialize("a", Verrin::Stack<int32_t>{1, 2});
    w.serialize("b", Verrin::Stack<int32_t>{});
    CountingDeserializer r(w.tape);
    Verrin::Stack<int32_t> a, b;
    r.deserialize("a", a);
    r.deserialize("b", b);
    EXPECT_EQ(r.endQueries, 0);
    EXPECT_EQ(a.size(), 2);
    w.tape.clear();
    w.statedCounts = false;
    w.serialize("a", Verrin::Stack<int32_t>{1, 2});
    CountingDeserializer u(w.tape);
    u.deserialize("a", a);
    EXPECT_EQ(u.endQueries, 3);
}

TEST(SerializationContexts, NullUntilTheFirstContextAndTheFirstAddedAnswers) {
    RecordingSerializer s;
    EXPECT_EQ(s.getDecorator<protocol_test::IFirst>(), nullptr);
    // The lookup just before must not create the context array either.
    EXPECT_FALSE(s.hasContextArray());
    const Verrin::SharedPtr<Verrin::ISerializationContext> one =
        Verrin::makeSharedPtr<protocol_test::FirstProvider>(1);
    const Verrin::SharedPtr<Verrin::ISerializationContext> two =
        Verrin::makeSharedPtr<protocol_test::FirstProvider>(2);
    const Verrin::SharedPtr<Verrin::ISerializationContext> never =
        Verrin::makeSharedPtr<protocol_test::FirstProvider>(3);
    s.addContext(one);
    s.addContext(two);
    // Adding the same context again is not merged, so the list is now one, two, one.
    s.addContext(one);
    EXPECT_EQ(s.getDecorator<protocol_test::IFirst>()->id(), 1);
    EXPECT_EQ(s.getDecorator<protocol_test::ISecond>(), nullptr);
    // The local pointer holds one reference and the two entries in the list hold the others.
    EXPECT_EQ(one.useCount(), 3);
    // Removing a context that was not added changes nothing; removing a repeated one takes out its
    // first entry only, which leaves two, one.
    s.removeContext(never);
    s.removeContext(one);
    EXPECT_EQ(s.contextCount(), 2);
    // The order is kept: two, then one.
    EXPECT_EQ(s.getDecorator<protocol_test::IFirst>()->id(), 2);
    s.removeContext(two);
    EXPECT_EQ(s.getDecorator<protocol_test::IFirst>()->id(), 1);
}

TEST(SerializationContexts, WrapperAnswersEachListedInterface) {
    // Both objects are locals declared before the wrapper, which is given only their addresses, so
    // they outlive it.
    struct First : protocol_test::IFirst {
        int id() const override { return 5; }
    } first;
    struct Second : protocol_test::ISecond {
    } second;
    const Verrin::DecoratorWrapperContext<protocol_test::IFirst, protocol_test::ISecond> wrapper(&first,
                                                                                                 &second);
    EXPECT_EQ(wrapper.getDecorator(Verrin::TypeIndex::of<protocol_test::IFirst>()), &first);
    EXPECT_EQ(wrapper.getDecorator(Verrin::TypeIndex::of<protocol_test::ISecond>()), &second);
    EXPECT_EQ(wrapper.getDecorator(Verrin::TypeIndex::of<int>()), nullptr);
}

TEST(SerializationFormat, VersionAndObjectTypeAsNamedValuesOrAttributes) {
    StructuredSerializer w;
    Verrin::serializeFormatVersion(w, 4);
    Verrin::serializeObjectType(w, Verrin::StringView(u"Mesh"), "type");
    Verrin::serializeObjectType(w, Verrin::StringView(), "type");
    // Each named value takes three tape entries: enter, scalar and end. Three calls give 9, so an
    // empty type is still written in this form.
    ASSERT_EQ(w.tape.size(), 9u);
    StructuredDeserializer r(w.tape);
    EXPECT_EQ(Verrin::deserializeFormatVersion(r), 4);
    EXPECT_EQ(units(Verrin::deserializeObjectType(r, "type")), u"Mesh");
    EXPECT_EQ(units(Verrin::deserializeObjectType(r, "type")), u"");

    // Installed only from here on, so the checks above run without the branch. It lasts until the
    // end of the test.
    kestrix::testing::ScopedAttributeBranch branch;
    StructuredSerializer a;
    a.attributes = true;
    Verrin::serializeObjectType(a, Verrin::StringView(u"Mesh"), "type");
    Verrin::serializeObjectType(a, Verrin::StringView(), "kind");
    // Only "Mesh" produces an entry, because the branch writes no attribute for an empty type.
    // Reading "kind" below finds none and yields an empty string.
    ASSERT_EQ(a.tape.size(), 1u);
    EXPECT_EQ(a.tape[0].kind, kestrix::testing::TapeEntry::Attribute);
    StructuredDeserializer b(a.tape);
    b.attributes = true;
    EXPECT_EQ(units(Verrin::deserializeObjectType(b, "type")), u"Mesh");
    EXPECT_EQ(units(Verrin::deserializeObjectType(b, "kind")), u"");
}

}  // namespace
