#include "sources/VerrinLib/model/dataObjects/types/io_value_types.h"

#include <gtest/gtest.h>

#include <string>

#include "sources/VerrinLib/io/content_type.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/io/path_serialization.h"
#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/value_types_test.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"

namespace {

using Verrin::String;
using Verrin::DataObjects::TypeDatabase;
using Verrin::DataObjects::TypeDefinition;
using Verrin::Io::ContentType;
using Verrin::Io::Path;

template <class T>
Verrin::SharedPtr<TypeDefinition> definitionOf() {
    return kestrix::testing::nativeTypeDefinition<T>();
}

TEST(IoValueTypes, RowsHaveTheirNamesLayoutAndOperations) {
    const Verrin::SharedPtr<TypeDefinition> rows[] = {definitionOf<ContentType>(), definitionOf<Path>()};
    const char16_t* names[] = {u"content_type", u"path"};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(rows[i]) << i;
        EXPECT_EQ(rows[i]->getName().view(), names[i]);
        EXPECT_EQ(rows[i]->getSize(), 16u);
        EXPECT_EQ(rows[i]->getAlignment(), 8u);
        TypeDefinition::Operations lessOnly;
        lessOnly.set(TypeDefinition::Operation::Less);
        EXPECT_TRUE(rows[i]->getSupportedOperations() == lessOnly);
        EXPECT_EQ(TypeDatabase::lookupTypeDefinition(String(names[i])), rows[i]);
    }
}

// Content types compare ignoring case, paths as paths.
TEST(IoValueTypes, ValuesCompareByTheirOwnRules) {
    const auto contentTypes = definitionOf<ContentType>();
    const auto paths = definitionOf<Path>();
    ASSERT_TRUE(contentTypes && paths);
    const ContentType png(String(u"image/png")), upper(String(u"IMAGE/PNG")), jpeg(String(u"image/jpeg"));
    const Path a(String(u"dir/a.png")), a2(String(u"dir/a.png")), b(String(u"dir/b.png"));
    const struct {
        const char* what;
        const TypeDefinition& definition;
        const void* a;
        const void* b;
        bool equal, less;
    } cases[] = {
        {"content type in capitals", *contentTypes, &png, &upper, true, false},
        {"capitals first", *contentTypes, &upper, &png, true, false},
        {"another content type", *contentTypes, &png, &jpeg, false, false},
        {"an earlier content type", *contentTypes, &jpeg, &upper, false, true},
        {"the same path", *paths, &a, &a2, true, false},
        {"an earlier path", *paths, &a, &b, false, true},
        {"a later path", *paths, &b, &a, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kestrix::testing::expectEqualityAndLess(c.definition, c.a, c.b, c.equal, c.less);
    }
    EXPECT_EQ(
        kestrix::testing::operationError(*contentTypes, TypeDefinition::Operation::Interpolate, &png, &jpeg),
        "Interpolation not supported!");
}

// Writes the value through its definition, checks where its text lies on the tape, and reads it
// back.
template <class T>
T roundTrip(const T& written, std::size_t tapeSize, std::size_t textAt, const std::u16string& text) {
    const auto definition = definitionOf<T>();
    T read;
    if (!definition) {
        ADD_FAILURE() << "not registered";
        return read;
    }
    kestrix::testing::StructuredSerializer s;
    definition->serializeValue(&written, s);
    EXPECT_EQ(s.tape.size(), tapeSize);
    if (s.tape.size() > textAt) {
        EXPECT_EQ(s.tape[textAt].text, text);
    }
    kestrix::testing::StructuredDeserializer d(s.tape);
    definition->deserializeValue(&read, d);
    return read;
}

TEST(IoValueTypes, ValuesRoundTripInTheirStoredForms) {
    // A content type is a record of one string value.
    EXPECT_EQ(roundTrip(ContentType(String(u"text/plain")), 5, 2, u"text/plain").str().view(), u"text/plain");
    // A path is its generic text.
    const Path path(String(u"textures/wood.png"));
    EXPECT_TRUE(roundTrip(path, 3, 1, u"textures/wood.png") == path);
}

// The text a path row writes, and the path read back from that text, under the decorations.
TEST(IoValueTypes, PathsGoThroughTheSerializersPathDecorations) {
    const auto d = definitionOf<Path>();
    ASSERT_TRUE(d);
    using Verrin::makeSharedPtr;
    using Verrin::SharedPtr;
    using Verrin::Io::AbsolutePathResolver;
    using Verrin::Io::PathFormat;
    using Verrin::Io::PathSerializationFormat;
    using Verrin::Io::RelativePathResolver;
    const Path base(String(u"/models"));
    const struct {
        const char* what;
        SharedPtr<Verrin::ISerializationContext> writing, reading;
        const char16_t *written, *read;
    } rows[] = {
        {"undecorated: the generic text", {}, {}, u"/models/tex/a.png", u"/models/tex/a.png"},
        {"resolvers", makeSharedPtr<RelativePathResolver>(base), makeSharedPtr<AbsolutePathResolver>(base),
         u"tex/a.png", u"/models/tex/a.png"},
        {"a saver and loader", makeSharedPtr<PathSerializationFormat>(PathFormat::Generic),
         makeSharedPtr<PathSerializationFormat>(PathFormat::Native), u"/models/tex/a.png",
         u"/models/tex/a.png"},
        {"resolved on reading only",
         {},
         makeSharedPtr<RelativePathResolver>(base),
         u"/models/tex/a.png",
         u"tex/a.png"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        kestrix::testing::StructuredSerializer s;
        if (row.writing) s.addContext(row.writing);
        const Path written(String(u"/models/tex/a.png"));
        d->serializeValue(&written, s);
        bool found = false;
        for (const auto& entry : s.tape) found |= entry.text == row.written;
        EXPECT_TRUE(found);
        kestrix::testing::StructuredDeserializer r(s.tape);
        if (row.reading) r.addContext(row.reading);
        Path read;
        d->deserializeValue(&read, r);
        EXPECT_EQ(read.genericStr(), row.read);
        EXPECT_EQ(r.at, r.tape.size());
    }
}

// A value the filter refuses is neither written nor read.
TEST(IoValueTypes, RefusedPathsAreNeitherWrittenNorRead) {
    const auto d = definitionOf<Path>();
    ASSERT_TRUE(d);
    const auto refusePaths = [](Verrin::Detail::SerializerBase&, Verrin::TypeIndex type, const char*,
                                const void*) { return !(type == Verrin::TypeIndex::of<Path>()); };
    kestrix::testing::StructuredSerializer s;
    s.valueFilter = refusePaths;
    const Path written(String(u"a.png"));
    d->serializeValue(&written, s);
    EXPECT_TRUE(s.tape.empty());
    kestrix::testing::StructuredSerializer plain;
    d->serializeValue(&written, plain);
    kestrix::testing::StructuredDeserializer r(plain.tape);
    r.valueFilter = refusePaths;
    Path kept(String(u"kept.png"));
    d->deserializeValue(&kept, r);
    EXPECT_EQ(kept.genericStr(), u"kept.png");
    EXPECT_EQ(r.at, 0u);
}

}  // namespace
