/*
 * Runs the inspector over a hand-written type and compares the recorded events as text.
 * RecordingInspector turns callbacks into strings, SampleOperators reads a record and leaves the
 * answers it got in g_answers, and g_liveValues counts the strings constructed and not yet
 * destroyed. Both are globals shared between tests, so the first test resets the answers and the
 * second compares the live count with a reading of its own. The last test leaves the inspector
 * aside and checks how decorators are found by interface.
 */
#include "sources/VerrinLib/model/dataObjects/misc/type_inspector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/dataObjects/type_reference_decorators.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using Verrin::String;
using Verrin::DataObjects::NontrivialTypeDefinition;
using Verrin::DataObjects::TypeDefinition;

// Every event as one line.
class RecordingInspector : public Verrin::DataObjects::TypeInspector {
public:
    std::vector<std::string> events;
    // The event text at which add throws, to imitate an inspector that fails midway.
    std::string throwOn;

    void inspectName(const char* name) override { add(std::string("name ") + name); }
    void inspectNameEnd(const char* name) override { add(std::string("nameEnd ") + name); }
    void beginValue() override { add("beginValue"); }
    void endValue() override { add("endValue"); }
    void beginObject() override { add("beginObject"); }
    void endObject() override { add("endObject"); }
    void beginList() override { add("beginList"); }
    void endList() override { add("endList"); }
    void beginOptional() override { add("beginOptional"); }
    void endOptional() override { add("endOptional"); }
    void inspectBool() override { add("bool"); }
    void inspectChar(int32_t size) override { add("char " + std::to_string(size)); }
    void inspectSignedInteger(int32_t size) override { add("int " + std::to_string(size)); }
    void inspectUnsignedInteger(int32_t size) override { add("unsigned " + std::to_string(size)); }
    void inspectFloat(int32_t size) override { add("float " + std::to_string(size)); }
    void inspectString() override { add("string"); }
    void inspectPointer() override { add("pointer"); }
    // Item count, then the size from the type information, so \"enum 0/2\" shows that the two are
    // passed on independently.
    void inspectEnum(Verrin::EnumItems items, const Verrin::EnumTypeInfo& info) override {
        add("enum " + std::to_string(items.size()) + "/" + std::to_string(info.size));
    }
    void inspectEntityReference(const Verrin::EntityReferenceTypeInfo& info) override {
        add("entity " + std::to_string(info.referenceKind));
    }
    void inspectTypeDefinition() override { add("type"); }

private:
    // Recorded before the throw, so the failing event is itself in the list and can serve as the
    // mark from which later events are searched.
    void add(std::string event) {
        events.push_back(event);
        if (event == throwOn) throw Verrin::Exception(u"stop here");
    }
};

// What the sample type's reading got back.
struct Answers {
    // The starting values differ from the answers expected later, so a request that was skipped or
    // left its target alone shows up in the comparison.
    int64_t count = 0;
    int32_t items = 0;
    bool flag = false;
    char16_t c = 0;
    uint64_t u = 0;
    double f = 0;
    // Not null, because null is the answer expected from reading a pointer.
    void* p = reinterpret_cast<void*>(1);
    // Minus one is neither the first item's value, 4, nor the 0 given for an enum without items.
    int64_t shade = -1, none = -1;
    bool typeIsEmpty = false, entityIsEmpty = false;
    String text;
};
Answers g_answers;
// Raised by both constructing operators and lowered by destructValue; a value that is not released
// leaves it too high.
int g_liveValues = 0;

// A record with a list, an optional part and every kind of scalar, read as a type reads.
class SampleOperators final : public NontrivialTypeDefinition::ITypeOperators {
public:
    void serializeValue(const void*, Verrin::ISerializer&) const override {}
    void deserializeValue(void* value, Verrin::IDeserializer& d) const override {
        // Copied before any request is made, to show that the type is handed a constructed default
        // value and not raw memory.
        g_answers.text = *static_cast<String*>(value);
        d.deserializeObject("record", [&] {
            d.deserialize("count", g_answers.count);
            Verrin::Stack<String> names;
            // Three items are put in beforehand, so a size of 1 afterwards proves that reading
            // replaced them according to the stated count.
            for (int i = 0; i < 3; ++i) names.add(String(u"x"));
            d.deserialize("names", names);
            g_answers.items = names.size();
            // The decorator is asked for and checked, since a deserializer need not offer it. The
            // brackets are plain calls around the read, so an exception from the read skips
            // endOptional.
            if (auto* inspector = d.getDecorator<Verrin::ITypeInspector>()) inspector->beginOptional();
            d.deserialize("flag", g_answers.flag);
            if (auto* inspector = d.getDecorator<Verrin::ITypeInspector>()) inspector->endOptional();
            d.deserialize("c", g_answers.c);
            d.deserialize("u", g_answers.u);
            // Read through a float, so that the request has size 4 and not the 8 of the double in
            // Answers.
            float f = 0;
            d.deserialize("f", f);
            g_answers.f = f;
            d.deserialize("p", g_answers.p);
            // The first value is the larger one and differs from 1, so the result 4 can be neither
            // the smallest item nor the fixed integer answer.
            const Verrin::GenericEnumItem items[] = {{4, u"four"}, {2, u"two"}};
            const Verrin::EnumTypeInfo info{Verrin::TypeIndex::of<int>(), 2, false};
            g_answers.shade = Verrin::Detail::deserializeEnum(d, items, info);
            g_answers.none = Verrin::Detail::deserializeEnum(d, {}, info);
            auto* loader = d.getDecorator<Verrin::DataObjects::ITypeDefinitionLoader>();
            // True needs both a decorator that was found and an empty result. A missing loader
            // therefore leaves false and fails the test, as with the entity below.
            g_answers.typeIsEmpty = loader && !loader->deserializeTypeDefinition(d);
            auto* entities = d.getDecorator<Verrin::IEntityReferenceLoader>();
            g_answers.entityIsEmpty =
                entities && !entities->deserializeEntityReference(
                                d, {Verrin::TypeIndex::of<int>(), Verrin::TypeIndex::of<int>(), {}, 1});
        });
    }
    bool areValuesEqual(const void*, const void*) const override { return true; }
    TypeDefinition::Operations getSupportedOperations() const override { return {}; }
    void performOperation(TypeDefinition::Operation, void*, const void*, const void*,
                          const void*) const override {}
    // Builds the string in the memory it is given; destructValue must end it with an explicit
    // destructor call, since the memory is not its own to free.
    void* constructDefaultValue(void* value) const override {
        ++g_liveValues;
        return new (value) String(u"default");
    }
    void* constructCopyValue(void* value, const void* source) const override {
        ++g_liveValues;
        return new (value) String(*static_cast<const String*>(source));
    }
    void destructValue(void* value) const override {
        --g_liveValues;
        static_cast<String*>(value)->~String();
    }
};

// Size and alignment are those of String because the operators construct one in place. The
// operators' pointer is released and wrapped again to change it to the interface type.
Verrin::SharedPtr<TypeDefinition> sampleType() {
    return Verrin::makeSharedPtr<NontrivialTypeDefinition>(
        String(u"sample"), sizeof(String), alignof(String),
        Verrin::AutoPtr<NontrivialTypeDefinition::ITypeOperators>(
            Verrin::makeAutoPtr<SampleOperators>().release()),
        nullptr);
}

TEST(TypeInspector, ReportsEveryRequestInOrderAndAnswersFixedValues) {
    const auto type = sampleType();
    RecordingInspector inspector;
    // Clears the answers of any earlier run, which could otherwise hide a request that is no
    // longer made.
    g_answers = Answers();
    inspector.inspectType(*type);
    // A named group appears as name, begin, content, end, nameEnd. The enum, type and entity
    // requests go to decorators and stand without a name or group of their own.
    const std::vector<std::string> expected = {
        "name record", "beginObject", "name count", "beginValue", "int 8", "endValue", "nameEnd count",
        // Three items declared: the list reports one.
        "name names", "beginValue", "beginList", "name item", "beginValue", "string", "endValue",
        "nameEnd item", "endList", "endValue", "nameEnd names", "beginOptional", "name flag", "beginValue",
        "bool", "endValue", "nameEnd flag", "endOptional", "name c", "beginValue", "char 2", "endValue",
        "nameEnd c", "name u", "beginValue", "unsigned 8", "endValue", "nameEnd u", "name f", "beginValue",
        "float 4", "endValue", "nameEnd f", "name p", "beginValue", "pointer", "endValue", "nameEnd p",
        "enum 2/2", "enum 0/2", "type", "entity 1", "endObject", "nameEnd record"};
    EXPECT_EQ(inspector.events, expected);
    EXPECT_EQ(g_answers.count, 1);
    EXPECT_EQ(g_answers.items, 1);
    EXPECT_TRUE(g_answers.flag);
    EXPECT_EQ(g_answers.c, u' ');
    EXPECT_EQ(g_answers.u, 1u);
    // The answer passed through a float, so it is compared with a tolerance.
    EXPECT_NEAR(g_answers.f, 1.7320507764816284, 1e-7);
    EXPECT_EQ(g_answers.p, nullptr);
    EXPECT_EQ(g_answers.shade, 4);  // the first item's value
    EXPECT_EQ(g_answers.none, 0);
    EXPECT_TRUE(g_answers.typeIsEmpty);
    EXPECT_TRUE(g_answers.entityIsEmpty);
    EXPECT_EQ(g_answers.text, u"default");  // read into a default value
    EXPECT_EQ(g_liveValues, 1);             // the type's own default only
}

TEST(TypeInspector, TheInspectedValueIsReleasedAfterAThrow) {
    const auto type = sampleType();
    // Taken after the type was made, so the default value the type itself holds is already
    // counted.
    const int before = g_liveValues;
    RecordingInspector inspector;
    // The bool is the flag inside the optional part, with the record and the flag's own group open
    // at that moment.
    inspector.throwOn = "bool";
    EXPECT_EQ(kestrix::testing::messageOf([&] { inspector.inspectType(*type); }), u"stop here");
    // The inspected value was constructed and, despite the exception, destroyed again.
    EXPECT_EQ(g_liveValues, before);
    // Nothing is read after the throw; the open groups are left.
    const auto thrown = std::find(inspector.events.begin(), inspector.events.end(), "bool");
    // Stops the test here when the event is missing, since the next search starts from this
    // position.
    ASSERT_NE(thrown, inspector.events.end());
    EXPECT_EQ(std::find(thrown, inspector.events.end(), "name c"), inspector.events.end());
    // Unwinding closes the groups from the inside out, so the end of the outermost name comes
    // last.
    EXPECT_EQ(inspector.events.back(), "nameEnd record");
}

// inspectType adds no events of its own: a type whose reading makes no request leaves the list
// empty, with not even a value group around it.
TEST(TypeInspector, ATypeThatReadsNothingReportsNothing) {
    struct Nothing final : Verrin::DataObjects::TrivialTypeDefinition::ITypeOperators {
        void serializeValue(const void*, Verrin::ISerializer&) const override {}
        void deserializeValue(void*, Verrin::IDeserializer&) const override {}
        bool areValuesEqual(const void*, const void*) const override { return true; }
        TypeDefinition::Operations getSupportedOperations() const override { return {}; }
        void performOperation(TypeDefinition::Operation, void*, const void*, const void*,
                              const void*) const override {}
    };
    const auto type = Verrin::makeSharedPtr<Verrin::DataObjects::TrivialTypeDefinition>(
        String(u"nothing"), 4, 4,
        Verrin::AutoPtr<Verrin::DataObjects::TrivialTypeDefinition::ITypeOperators>(
            Verrin::makeAutoPtr<Nothing>().release()),
        nullptr);
    RecordingInspector inspector;
    inspector.inspectType(*type);
    EXPECT_TRUE(inspector.events.empty());
}

TEST(TypeReferenceDecorators, AContextAnswersOnlyForTheInterfaceItOffers) {
    struct Saver final : Verrin::DataObjects::ITypeDefinitionSaver {
        void serializeTypeDefinition(Verrin::ISerializer&,
                                     const Verrin::SharedPtr<TypeDefinition>&) override {}
    };
    struct Loader final : Verrin::DataObjects::ITypeDefinitionLoader {
        Verrin::SharedPtr<TypeDefinition> deserializeTypeDefinition(Verrin::IDeserializer&) override {
            return {};
        }
    };
    // Declared before the context lists, so they outlive the wrappers that point to them.
    Saver saver;
    Loader loader;
    Verrin::Detail::SerializationContextList savers, loaders;
    savers.addContext(
        Verrin::makeSharedPtr<Verrin::DecoratorWrapperContext<Verrin::DataObjects::ITypeDefinitionSaver>>(
            &saver));
    loaders.addContext(
        Verrin::makeSharedPtr<Verrin::DecoratorWrapperContext<Verrin::DataObjects::ITypeDefinitionLoader>>(
            &loader));
    EXPECT_EQ(savers.getDecorator<Verrin::DataObjects::ITypeDefinitionSaver>(), &saver);
    // A request for an interface the context was not built with gives null, which lets callers
    // such as SampleOperators test for it.
    EXPECT_EQ(savers.getDecorator<Verrin::DataObjects::ITypeDefinitionLoader>(), nullptr);
    EXPECT_EQ(loaders.getDecorator<Verrin::DataObjects::ITypeDefinitionLoader>(), &loader);
    EXPECT_EQ(loaders.getDecorator<Verrin::DataObjects::ITypeDefinitionSaver>(), nullptr);
}

}  // namespace
