/*
 * Runs attribute text of the form name=value;name=value through the parser and checks the typed
 * OpenEXR attributes that land in an Imf::Header. Typing, syntax errors, replacement and number
 * parsing are tested through writeEXRAttributeText, which reports through an ErrorCode. The
 * Cryptomatte test takes two passes over one text: the first collects the layers, the second
 * parses again through a filter that needs that list to decide what reaches the header.
 */
#include "sdkutils/bitmaps/exr/exr_attribute_text.h"

#include <ImfBoxAttribute.h>
#include <ImfFloatAttribute.h>
#include <ImfIntAttribute.h>
#include <ImfMatrixAttribute.h>
#include <ImfStringAttribute.h>
#include <ImfVecAttribute.h>
#include <gtest/gtest.h>

#include <clocale>

#include "sdkutils/base/comma_locale_test.h"

using namespace TsUtils;

namespace {

// Gives an empty string for an absent attribute, so a check on a dropped name fails or compares
// false, where typedAttribute would throw.
std::string typeOf(const Imf::Header& h, const char* name) {
    Imf::Header::ConstIterator it = h.find(name);
    return it == h.end() ? "" : it.attribute().typeName();
}

}  // namespace

TEST(ExrAttributeText, ValuesAreTypedByTheirText) {
    Imf::Header h;
    ErrorCode e;
    // The value's form alone picks the type. Near misses fall back to strings: five numbers in
    // brackets (t), text after the bracket (v) and a capital exponent (cap). A lone quote gives an
    // empty string, a lone sign the int 0, and a single bracketed number a plain int.
    writeEXRAttributeText(e, h,
                          "  project = 'Night shot' ; frame=12; gain=0.5; big=1e5; cap=1E5; dot=-2.;"
                          "offset=(1,2); offf=(1.5,2); box=(0,0,10,20); m=(1,0,0,0,1,0,0,0,1);"
                          "t=(1,2,3,4,5); v=(1,2)x; q=\"; s=\"quoted\"; sign=-; v3=( 1 , 2 , 3 ); "
                          "m4=(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1); one=(7)");
    ASSERT_TRUE(e.isOk()) << e.toString().c_str();
    EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("project").value(), "Night shot");
    EXPECT_EQ(h.typedAttribute<Imf::IntAttribute>("frame").value(), 12);
    EXPECT_EQ(h.typedAttribute<Imf::FloatAttribute>("gain").value(), 0.5f);
    EXPECT_EQ(h.typedAttribute<Imf::FloatAttribute>("big").value(), 1e5f);
    EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("cap").value(), "1E5");
    EXPECT_EQ(h.typedAttribute<Imf::FloatAttribute>("dot").value(), -2.0f);
    EXPECT_EQ(h.typedAttribute<Imf::V2iAttribute>("offset").value(), Imath::V2i(1, 2));
    // One fractional component makes the whole vector float, so the 2 is stored as 2.0.
    EXPECT_EQ(h.typedAttribute<Imf::V2fAttribute>("offf").value(), Imath::V2f(1.5f, 2));
    const Imath::Box2i box = h.typedAttribute<Imf::Box2iAttribute>("box").value();
    EXPECT_EQ(box.min, Imath::V2i(0, 0));
    EXPECT_EQ(box.max, Imath::V2i(10, 20));
    // Imath's default matrices are the identity, which is what the nine and the sixteen numbers
    // spell out.
    EXPECT_EQ(h.typedAttribute<Imf::M33fAttribute>("m").value(), Imath::M33f());
    EXPECT_EQ(h.typedAttribute<Imf::M44fAttribute>("m4").value(), Imath::M44f());
    EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("t").value(), "(1,2,3,4,5)");
    EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("v").value(), "(1,2)x");
    EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("q").value(), "");
    EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("s").value(), "quoted");
    EXPECT_EQ(h.typedAttribute<Imf::IntAttribute>("sign").value(), 0);
    EXPECT_EQ(h.typedAttribute<Imf::V3iAttribute>("v3").value(), Imath::V3i(1, 2, 3));
    EXPECT_EQ(h.typedAttribute<Imf::IntAttribute>("one").value(), 7);
}

TEST(ExrAttributeText, SyntaxErrors) {
    // Positions count from 0 after leading blanks are dropped: "  a=1;b" ends at 5, not 7, and
    // blanks alone end at 0. Blanks further in do count, so the semicolon of "a = ;" is at 4.
    struct Case {
        const char* text;
        int code;
        const char* message;
    } const cases[] = {
        {"a==1", -4, "Unexpected token '=' at position 2"},
        {"a", -3, "Unexpected end of stream at position 1"},
        {"=5", -1, "attribute name expected at position 0"},
        {"a=", -2, "attribute value expected at position 2"},
        {"  a=1;b", -3, "Unexpected end of stream at position 5"},
        {"a=1;b;c=2", -4, "Unexpected token ';' at position 5"},
        {"", -3, "Unexpected end of stream at position 0"},
        {" \t ", -3, "Unexpected end of stream at position 0"},
        {"a = ;", -2, "attribute value expected at position 4"},
    };
    for (const Case& c : cases) {
        Imf::Header h;
        ErrorCode e;
        writeEXRAttributeText(e, h, c.text);
        // Must stop the test on failure, because the lines below dereference e.first().
        ASSERT_TRUE(e.isError()) << c.text;
        EXPECT_EQ(e.getCode(), c.code) << c.text;
        EXPECT_STREQ(e.first()->message, c.message) << c.text;
        EXPECT_STREQ(e.first()->location, ExrHeaderWrapper::kLocation);
    }
    // Separators may repeat; what came before an error stays.
    Imf::Header h;
    ErrorCode e;
    writeEXRAttributeText(e, h, "a=1;;;b=2; ;");
    EXPECT_TRUE(e.isOk());
    EXPECT_EQ(typeOf(h, "b"), "int");
    writeEXRAttributeText(e, h, "c=3;d");
    EXPECT_EQ(e.getCode(), -3);
    EXPECT_EQ(typeOf(h, "c"), "int");
}

TEST(ExrAttributeText, ReplacesByNameButKeepsTheHeadersOwn) {
    Imf::Header h;
    ErrorCode e;
    // The second x changes type from int to string, which Header::insert alone refuses with an
    // exception when the name exists.
    writeEXRAttributeText(e, h,
                          "x=1; x=text; dataWindow=(0,0,5,5); compression=3; channels=none; lineOrder=2");
    ASSERT_TRUE(e.isOk());
    EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("x").value(), "text");
    // A default header's window runs from (0,0) to (63,63), so the (0,0,5,5) of the text would
    // show here.
    EXPECT_EQ(h.dataWindow(), Imf::Header().dataWindow());
    EXPECT_EQ(h.compression(), Imf::Header().compression());
    // An overwritten entry would have the type int.
    EXPECT_EQ(typeOf(h, "lineOrder"), "lineOrder");
}

TEST(ExrAttributeText, NumbersIgnoreTheProcessLocale) {
    locale_t comma = kestrix::testing::newCommaLocale();
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma";
    // uselocale switches the calling thread only and returns the locale to put back. Under a
    // decimal comma, strtod would stop at the point and read 0.25 as 0.
    locale_t previous = uselocale(comma);
    Imf::Header h;
    ErrorCode e;
    writeEXRAttributeText(e, h, "g=0.25; p=(1.5,2.5)");
    // Restored before freelocale, since a locale in use must not be freed, and before the
    // assertions, since a failing ASSERT leaves the function at once.
    uselocale(previous);
    freelocale(comma);
    ASSERT_TRUE(e.isOk());
    EXPECT_EQ(h.typedAttribute<Imf::FloatAttribute>("g").value(), 0.25f);
    EXPECT_EQ(h.typedAttribute<Imf::V2fAttribute>("p").value(), Imath::V2f(1.5f, 2.5f));
}

TEST(ExrAttributeText, CryptomatteLayers) {
    // Two keys count as layers, 0a1b2c3 and ff. The others do not: xyz is not hexadecimal, 0a has
    // a type but no name, and the last key is empty.
    const CharString text =
        "cryptomatte/0a1b2c3/name=CryptoObject; cryptomatte/0a1b2c3/manifest={x:1};"
        "cryptomatte/ff/name=CryptoMaterial; cryptomatte/ff/manifest=m2; cryptomatte/xyz/name=Foo;"
        "cryptomatte/0a/type=uint; cryptomatte//name=Empty; note=kept; level=(1,2)";
    CryptomatteLayerList layers;
    ASSERT_TRUE(collectCryptomatteLayers(text, layers).isOk());
    // Guards the indexing below: with fewer entries the test ends here.
    ASSERT_EQ(layers.entries.count(), 2);
    EXPECT_STREQ(layers.entries[0].name.c_str(), "CryptoObject");
    EXPECT_STREQ(layers.entries[0].key.c_str(), "0a1b2c3");
    EXPECT_STREQ(layers.entries[1].name.c_str(), "CryptoMaterial");
    EXPECT_STREQ(findCryptomatteLayer(layers, "cryptomatte/ff/manifest"), "CryptoMaterial");
    // The key must match in full: ffx begins with ff but belongs to no layer.
    EXPECT_EQ(findCryptomatteLayer(layers, "cryptomatte/ffx/manifest"), nullptr);
    EXPECT_EQ(findCryptomatteLayer(layers, "note"), nullptr);

    // Naming a layer keeps that layer's attributes and drops the other's; a null name drops both.
    struct Case {
        const char* layer;
        bool objectKept, materialKept;
    } const cases[] = {
        {"CryptoObject", true, false}, {"CryptoMaterial", false, true}, {nullptr, false, false}};
    for (const Case& c : cases) {
        // A fresh header for each case, so attributes kept by the previous filter cannot satisfy
        // this one.
        Imf::Header h;
        CryptomatteAttrFilter filter(layers, h, c.layer);
        ErrorCode e;
        AttrParser<CryptomatteAttrFilter>::WriteEXRExtraAttributes(e, filter, text);
        ASSERT_TRUE(e.isOk());
        // A dropped attribute has the type "", so the comparison turns presence into a bool to
        // match against the case.
        EXPECT_EQ(typeOf(h, "cryptomatte/0a1b2c3/manifest") == "string", c.objectKept);
        EXPECT_EQ(typeOf(h, "cryptomatte/0a1b2c3/name") == "string", c.objectKept);
        EXPECT_EQ(typeOf(h, "cryptomatte/ff/manifest") == "string", c.materialKept);
        EXPECT_EQ(typeOf(h, "note"), "string");  // outside every layer: always kept
        // Looks like a layer's name but was not collected as one, so the filter lets it through.
        EXPECT_EQ(typeOf(h, "cryptomatte/xyz/name"), "string");
        // Values that pass the filter are still typed by their text.
        EXPECT_EQ(typeOf(h, "level"), "v2i");
    }
}
