/*
 * Checks ContentType in both directions: text taken apart into media type, subtype and validity,
 * and type names turned into vendor types. Both tests run over tables of rows, so a new case is
 * one more row.
 */
#include "sources/VerrinLib/io/content_type.h"

#include <gtest/gtest.h>

#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::String;
using Verrin::Io::ContentType;
using Media = ContentType::MediaType;

TEST(ContentType, PartsAndValidity) {
    const ContentType png(Media::Image, u"png");
    EXPECT_EQ(units(png.str()), u"image/png");
    EXPECT_EQ(png.getMediaType(), Verrin::Optional<Media>(Media::Image));
    EXPECT_EQ(units(png.getMediaSubtype()), u"png");

    // The three results are independent of each other: "image/" is invalid yet still reports
    // Image, and "example/demo" is valid although it has no enumerator. "model/a/b" shows that the
    // subtype starts at the first slash and keeps the second, which then makes it invalid.
    const struct {
        const char16_t* text;
        bool valid;
        Verrin::Optional<Media> media;
        const char16_t* subtype;
    } rows[] = {
        {u"Text/Plain;charset=utf-8", true, Media::Text, u"Plain"},
        {u"image/", false, Media::Image, u""},
        {u"image", false, Media::Image, u""},
        {u"imagepng", false, Verrin::nullOptional, u""},
        {u"example/demo", true, Verrin::nullOptional, u"demo"},
        {u"chemical/x-pdb", false, Verrin::nullOptional, u"x-pdb"},
        {u"image/a b", false, Media::Image, u"a b"},
        {u"font/woff2", true, Media::Font, u"woff2"},
        {u"application/vnd.a_b+c-d!#$%^&*{x}|'", true, Media::Application, u"vnd.a_b+c-d!#$%^&*{x}|'"},
        {u"model/a/b", false, Media::Model, u"a/b"},
    };
    for (const auto& row : rows) {
        const ContentType type{String(row.text)};
        EXPECT_EQ(type.isValid(), row.valid) << String(row.text);
        EXPECT_EQ(type.getMediaType(), row.media) << String(row.text);
        EXPECT_EQ(units(type.getMediaSubtype()), row.subtype) << String(row.text);
    }
}

// The rows cover the places where a '-' may or may not appear: after a small letter, after a digit
// and within a run of capitals. Each result must also pass isValid(), which holds because the
// brackets and the comma have been replaced by allowed characters.
TEST(ContentType, VendorTypesFromTypeNames) {
    const struct {
        const char16_t* name;
        const char16_t* type;
    } rows[] = {
        {u"Foo.BarBaz", u"application/vnd.foo.bar-baz"},
        {u"Grid<Vec3F,ABCServer>", u"application/vnd.grid{vec3f.abcserver}"},
        {u"ab2Cd", u"application/vnd.ab2cd"},
    };
    for (const auto& row : rows) {
        const ContentType type = ContentType::getFromCanonicalTypeName(row.name);
        EXPECT_EQ(units(type.str()), row.type);
        EXPECT_TRUE(type.isValid()) << String(row.type);
    }
}

}  // namespace
