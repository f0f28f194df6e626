#include "sources/VerrinLib/model/dataObjects/types/canonical_type_names.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/verrin_test.h"

namespace Verrin {
struct CanonGadget {};
struct CanonA {};
template <class T>
struct CanonOuter {
    struct Inner {};
};
enum class CanonMode { Off, On };
}  // namespace Verrin

namespace canonical_type_names_test {
// Registered abstract by the signature test alone, so that no other test names its references.
class SignatureEntity : public Verrin::Entity {};
}  // namespace canonical_type_names_test

namespace {

struct CanonHidden {};

using kestrix::testing::utf8;
using Verrin::String;
using Verrin::TypeIndex;
using Verrin::DataObjects::getCanonicalTypeNameFromNativeTypeName;
using Verrin::DataObjects::sanitizeCanonicalTypeName;
using Verrin::DataObjects::Detail::getTypeNameFromTypeIndex;
using Verrin::DataObjects::Detail::TypeNameFormat;

std::string canonical(const char16_t* native) {
    return utf8(getCanonicalTypeNameFromNativeTypeName(String(native)));
}
template <class T>
std::string canonicalOf() {
    return utf8(getTypeNameFromTypeIndex(TypeIndex::of<T>(), TypeNameFormat::Canonical));
}
template <class T>
std::string nativeOf() {
    return utf8(getTypeNameFromTypeIndex(TypeIndex::of<T>(), TypeNameFormat::Native));
}

// The registered names of the scalar and string rows need the type database.
class CanonicalTypeNames : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Verrin::Lib::startup(); }
    static void TearDownTestSuite() { Verrin::Lib::shutdown(); }
};

TEST_F(CanonicalTypeNames, NativeNamesInTheFormOfTheirRunTimeRecords) {
    struct Row {
        const char16_t* native;
        const char* canonical;
    };
    const Row rows[] = {
        {u"class Verrin::Stack<class Verrin::Widget,struct Verrin::HeapAllocator,void>",
         "list<Morvek.Widget>"},
        {u"enum Verrin::Mode", "Morvek.Mode"},
        {u"class Verrin::Outer<class Verrin::A>::Inner", "Morvek.Outer<Morvek.A>.Inner"},
        {u"class Verrin::Widget const * __ptr64", "Morvek.Widget^"},
        // The root class's holders have registered names after start-up: another class shows
        // the rule.
        {u"class Verrin::WeakEntityHolder<class Verrin::Shape>", "weak_entity<Morvek.Shape>"},
        {u"std::byte", "uint8"},
        // Keywords only as whole words.
        {u"Verrin::constant", "Morvek.constant"},
        {u"Verrin::Holder<unsigned const int>", "Morvek.Holder<uint32>"},
        {u"Verrin::Variant<int,void,void>", "variant<int32>"},
        {u"Verrin::Variant<void>", "variant<void>"},
        {u"Verrin::FlatMap<A,B,Less,Alloc>", "map<A,B>"},
        {u"Verrin::Flag<true,false>", "Morvek.Flag<1,0>"},
        {u"Verrin::Optional<Verrin::String>*", "Verrin::Optional<Verrin::String>*"},
        {u"Verrin::Stack<Verrin::String*>", "list<string^>"},
        {u"Verrin::Stack<Verrin::Optional<int>*>", "list<optional<int32>^>"},
        {u"(anonymous namespace)::Local", "_anonymous_namespace_.Local"},
        // Function and array types, and broken names, stay as they are.
        {u"void (int)", "void (int)"},
        {u"int [4]", "int [4]"},
        {u"a<b", "a<b"},
        {u"", ""},
        {u"a>b", "a>b"},
        {u"a<,b>", "a<,b>"},
    };
    for (const Row& row : rows) EXPECT_EQ(canonical(row.native), row.canonical) << utf8(String(row.native));
}

TEST_F(CanonicalTypeNames, RealNativeTypes) {
    EXPECT_EQ(canonicalOf<Verrin::Stack<Verrin::CanonGadget>>(), "list<Morvek.CanonGadget>");
    EXPECT_EQ(nativeOf<Verrin::Stack<Verrin::CanonGadget>>(), "Verrin::Stack<Verrin::CanonGadget>");
    EXPECT_EQ(canonicalOf<Verrin::CanonMode>(), "Morvek.CanonMode");
    EXPECT_EQ(canonicalOf<Verrin::CanonOuter<Verrin::CanonA>::Inner>(),
              "Morvek.CanonOuter<Morvek.CanonA>.Inner");
    EXPECT_EQ(canonicalOf<const Verrin::CanonGadget*>(), "Morvek.CanonGadget^");
    // Start-up registers the root class's reference types under their generated names.
    EXPECT_EQ(canonicalOf<Verrin::WeakEntityHolder<Verrin::Entity>>(), "weak_entity");
    EXPECT_EQ(canonicalOf<Verrin::EntityHolder<Verrin::Entity>>(), "entity");
    EXPECT_EQ(canonicalOf<std::byte>(), "uint8");
    EXPECT_EQ(canonicalOf<Verrin::Optional<int>>(), "optional<int32>");
    EXPECT_EQ(canonicalOf<Verrin::Optional<String>>(), "optional<string>");
    EXPECT_EQ(canonicalOf<Verrin::Optional<int64_t>>(), "optional<int64>");
    EXPECT_EQ(canonicalOf<Verrin::Stack<uint64_t>>(), "list<uint64>");
    EXPECT_EQ(canonicalOf<CanonHidden>(), "_anonymous_namespace_.CanonHidden");
    // A pointer to a registered type: the registered name with the mark.
    EXPECT_EQ(canonicalOf<String*>(), "string^");
    EXPECT_EQ(canonicalOf<float>(), "flt32");
}

TEST_F(CanonicalTypeNames, SanitizedNames) {
    struct Row {
        const char16_t* name;
        const char* sanitized;
    };
    const Row rows[] = {
        {u"list<flt32>", "list<flt32>"},   {u"my type", "my_type"},   {u"a<b", "a_b"}, {u"", "BLANK"},
        {u"a-b<c d,e+f>", "a_b<c_d,e_f>"}, {u"x::y<z*>", "x__y<z_>"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(utf8(sanitizeCanonicalTypeName(String(row.name))), row.sanitized) << utf8(String(row.name));
}

std::u16string nested(int depth) {
    std::u16string name;
    for (int i = 0; i < depth; ++i) name += u"a<";
    name += u"b";
    for (int i = 0; i < depth; ++i) name += u">";
    return name;
}

// Names from stored data may nest without bound; parsing them must not run out of stack.
TEST_F(CanonicalTypeNames, DeeplyNestedNamesCountAsBroken) {
    const int32_t cap = Verrin::DataObjects::Detail::kMaxTypeNameDepth;
    for (const int depth : {cap - 1, cap, 100000}) {
        const std::u16string name = nested(depth);
        const String text(name.data(), static_cast<int>(name.size()));
        String identifier = text;
        identifier.toIdentifier();
        const bool parses = depth < cap;
        EXPECT_EQ(utf8(sanitizeCanonicalTypeName(text)) == utf8(text), parses) << depth;
        EXPECT_EQ(utf8(sanitizeCanonicalTypeName(text)) == utf8(identifier), !parses) << depth;
        EXPECT_EQ(utf8(getCanonicalTypeNameFromNativeTypeName(text)), utf8(text)) << depth;
    }
}

// Names read from a model: whatever they hold, the sanitized form is a canonical-looking name.
TEST_F(CanonicalTypeNames, HostileNamesFallBackQuietly) {
    const char16_t* names[] = {
        u"<",     u">", u",",  u"<<<", u">>>", u"a<b>>",   u"a<b,>",          u"::",        u"a<b>::",
        u"a<b>c", u"(", u")(", u"a(",  u"[",   u"a<b[1]>", u"\u00e9<\u00e8>", u"a< b , c >"};
    for (const char16_t* name : names) {
        const std::string sanitized = utf8(sanitizeCanonicalTypeName(String(name)));
        EXPECT_FALSE(sanitized.empty());
        EXPECT_EQ(sanitized.find_first_not_of(
                      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$.^<>,"),
                  std::string::npos)
            << sanitized;
        getCanonicalTypeNameFromNativeTypeName(String(name));
    }
    EXPECT_EQ(utf8(sanitizeCanonicalTypeName(String(u"a< b , c >"))), "a<b,c>");
}

// A group of a float x and a list of strings "tags", read as its members read.
struct TagsOperators final : Verrin::DataObjects::NontrivialTypeDefinition::ITypeOperators {
    void serializeValue(const void*, Verrin::ISerializer&) const override {}
    void deserializeValue(void*, Verrin::IDeserializer& d) const override {
        float x = 0;
        d.deserialize("x", x);
        Verrin::Stack<String> tags;
        d.deserialize("tags", tags);
    }
    bool areValuesEqual(const void*, const void*) const override { return true; }
    Verrin::DataObjects::TypeDefinition::Operations getSupportedOperations() const override { return {}; }
    void performOperation(Verrin::DataObjects::TypeDefinition::Operation, void*, const void*, const void*,
                          const void*) const override {}
    void* constructDefaultValue(void* value) const override { return value; }
    void* constructCopyValue(void* value, const void*) const override { return value; }
    void destructValue(void*) const override {}
};

TEST_F(CanonicalTypeNames, SignatureOfAGroup) {
    const auto type = Verrin::makeSharedPtr<Verrin::DataObjects::NontrivialTypeDefinition>(
        String(u"tagged"), 8, 8,
        Verrin::AutoPtr<Verrin::DataObjects::NontrivialTypeDefinition::ITypeOperators>(
            Verrin::makeAutoPtr<TagsOperators>().release()),
        nullptr);
    Verrin::DataObjects::TypeSignatureBuilder builder(nullptr, nullptr);
    builder.inspectType(*type);
    EXPECT_EQ(utf8(builder.getSignature()), "x{@F32},tags{*{item{@S}}}");
}

TEST_F(CanonicalTypeNames, SignatureTokens) {
    Verrin::DataObjects::TypeSignatureBuilder builder(nullptr, nullptr);
    builder.inspectName("a");
    builder.inspectSignedInteger(8);
    builder.inspectNameEnd("a");
    builder.beginObject();
    builder.inspectUnsignedInteger(2);
    builder.inspectChar(2);
    builder.inspectBool();
    builder.inspectPointer();
    builder.inspectTypeDefinition();
    builder.endObject();
    builder.beginOptional();
    builder.inspectFloat(8);
    builder.endOptional();
    EXPECT_EQ(utf8(builder.getSignature()), "a{@I64},${@U16,@C16,@B,@P64,@O},?{@F64}");
}

TEST_F(CanonicalTypeNames, SignatureOfAnEnumerationTakesItsDefinitionsName) {
    const Verrin::GenericEnumItem items[] = {{1, u"one"}, {2, u"two"}};
    const Verrin::EnumTypeInfo info = Verrin::enumTypeInfoOf<Verrin::CanonMode>();
    Verrin::DataObjects::TypeSignatureBuilder builder(
        nullptr, [](const Verrin::SharedPtr<Verrin::DataObjects::TypeDefinition>& definition) {
            return definition->getName().view();
        });
    builder.inspectEnum(items, info);
    ASSERT_TRUE(Verrin::DataObjects::TypeDatabase::lookupNativeTypeDefinition(info.typeIndex));
    const std::string name =
        utf8(Verrin::DataObjects::TypeDatabase::lookupNativeTypeDefinition(info.typeIndex)->getName());
    EXPECT_EQ(utf8(builder.getSignature()), "[" + name + "]");
}

TEST_F(CanonicalTypeNames, SignatureOfAnEntityReferenceRegistersItsType) {
    KX_SKIP_WHEN_RUN_BEFORE_IN_THIS_PROCESS();
    using canonical_type_names_test::SignatureEntity;
    using Verrin::DataObjects::TypeDatabase;
    using Verrin::DataObjects::TypeDefinition;
    const std::string className =
        utf8(String(Verrin::EntityClassRegistration<SignatureEntity>::registerAbstract()));
    struct StrongHolder {};
    struct StrongAlias {};
    struct WeakHolder {};
    struct WeakAlias {};
    const Verrin::EntityClassInfo entityClass = Verrin::EntityClassInfo::of<SignatureEntity>();
    const struct {
        Verrin::EntityReferenceTypeInfo info;
        std::string name;
    } cases[] = {
        {{TypeIndex::of<StrongHolder>(), TypeIndex::of<StrongAlias>(), entityClass, 0},
         "entity<" + className + ">"},
        {{TypeIndex::of<WeakHolder>(), TypeIndex::of<WeakAlias>(), entityClass, 1},
         "weak_entity<" + className + ">"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(TypeDatabase::lookupNativeTypeDefinition(c.info.holderType)) << c.name;
        // The lookup knows nothing: the builder registers the reference type and names it
        // through the name function.
        Verrin::DataObjects::TypeSignatureBuilder builder(
            [](TypeIndex) { return Verrin::SharedPtr<TypeDefinition>(); },
            [](const Verrin::SharedPtr<TypeDefinition>& definition) { return definition->getName().view(); });
        builder.inspectName("target");
        builder.inspectEntityReference(c.info);
        builder.inspectNameEnd("target");
        const Verrin::SharedPtr<TypeDefinition> registered =
            TypeDatabase::lookupNativeTypeDefinition(c.info.holderType);
        ASSERT_TRUE(registered) << c.name;
        EXPECT_EQ(utf8(registered->getName()), c.name);
        EXPECT_EQ(TypeDatabase::lookupNativeTypeDefinition(c.info.aliasType), registered);
        EXPECT_EQ(utf8(builder.getSignature()), "target{[" + c.name + "]}");
    }
}

}  // namespace
