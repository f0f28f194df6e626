/*
 * Drives an XmlSerializer by hand with the calls the framework would make, then compares the bytes
 * or the error text exactly. Output goes to an in-memory ArrayOutputStream that bytesOf turns into
 * a std::string. Errors are read through messageOf, whose result is the message thrown inside the
 * lambda, or an empty text when the calls succeed. On the normal path an entered group is closed
 * with endGroup. After an error the tests use leaveGroup instead, and then the serializer can be
 * left to its destructor.
 */
#include "sources/VerrinLib/io/xml_serialization.h"

#include <gtest/gtest.h>

#include <string>

#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using Verrin::String;
using Verrin::XmlSerializer;
using Verrin::Io::ArrayOutputStream;
using Group = Verrin::ISerializer::GroupType;
using Option = XmlSerializer::Option;

// The length comes from the data and not from a terminator, so a zero byte in the output would
// show up in a comparison.
std::string bytesOf(ArrayOutputStream& out) {
    const auto data = out.data();
    return std::string(reinterpret_cast<const char*>(data.data()), static_cast<size_t>(data.size()));
}

// The calls the framework makes for one named string.
void writeString(XmlSerializer& s, const char* name, const char16_t* text) {
    s.enterValue(name);
    // A length of -1 means that the text runs up to its null character.
    s.serializeString(text, -1);
    s.endGroup(name, Group::Value);
}

// Leaves the root open, so the caller decides whether finalize or the destructor ends it.
void writeConfig(XmlSerializer& s) {
    s.enterValue("config");
    s.enterValue("width");
    s.serializeInt(640, 4);
    s.endGroup("width", Group::Value);
    writeString(s, "title", u"A & B");
    s.enterValue("points");
    // The list has no name and adds no element of its own: the items end up directly inside
    // "points".
    s.enterList(nullptr, 2);
    for (int i = 1; i <= 2; ++i) {
        s.enterValue("item");
        s.serializeInt(i, 4);
        s.endGroup("item", Group::Value);
    }
    s.endGroup(nullptr, Group::List);
    s.endGroup("points", Group::Value);
    s.endGroup("config", Group::Value);
}

TEST(XmlSerializer, WorkedExampleByteForByte) {
    ArrayOutputStream indented;
    {
        XmlSerializer s(indented, String(u"settings"),
                        Verrin::Flags<Option>(Option::WriteDeclaration) | Option::Indent);
        writeConfig(s);
        s.finalize();
    }
    // The depth gives the number of tabs: "item" lies under settings, config and points, so it
    // gets three. A line break follows the declaration, but none follows the closing root tag.
    EXPECT_EQ(bytesOf(indented),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n\t<config>\n\t\t<width>640</width>\n"
              "\t\t<title>A &amp; B</title>\n\t\t<points>\n\t\t\t<item>1</item>\n\t\t\t<item>2</item>\n"
              "\t\t</points>\n\t</config>\n</settings>");
    ArrayOutputStream plain;
    {
        XmlSerializer s(plain, String(u"settings"));
        writeConfig(s);
    }  // the destructor ends the root
    EXPECT_EQ(bytesOf(plain),
              "<settings><config><width>640</width><title>A &amp; B</title><points><item>1</item>"
              "<item>2</item></points></config></settings>");
}

TEST(XmlSerializer, ValuesAttributesAndInlineElements) {
    struct Case {
        Verrin::Flags<Option> options;
        std::string bytes;
    };
    // The same calls run under three option sets. KeepEmptyValueTags changes nothing but the empty
    // "note", and Indent leaves the inside of "a" on one line.
    const Case cases[] = {
        {{},
         "<r version=\"3\"><note/><v>1 2 3 4</v><f>0.100000001</f><s>&lt;&amp;&quot;&apos;&gt;</s>"
         "<a><b>x</b>tail</a></r>"},
        {Option::KeepEmptyValueTags,
         "<r version=\"3\"><note></note><v>1 2 3 4</v><f>0.100000001</f><s>&lt;&amp;&quot;&apos;&gt;</s>"
         "<a><b>x</b>tail</a></r>"},
        {Option::Indent,
         "<r version=\"3\">\n\t<note/>\n\t<v>1 2 3 4</v>\n\t<f>0.100000001</f>\n"
         "\t<s>&lt;&amp;&quot;&apos;&gt;</s>\n\t<a><b>x</b>tail</a>\n</r>"},
    };
    for (const Case& c : cases) {
        ArrayOutputStream out;
        XmlSerializer s(out, String(u"r"), c.options);
        // Must come before the first child, while the root can still take attributes.
        s.serializeAttribute(3, "version");
        writeString(s, "note", u"");
        s.enterValue("v");
        // Several numbers written into one value are separated by a space, giving "1 2 3 4"; whole
        // floats get no decimal point.
        for (float f : {1.f, 2.f, 3.f, 4.f}) s.serializeFloat(f, 4);
        s.endGroup("v", Group::Value);
        s.enterValue("f");
        // The nearest float to 0.1 is about 0.10000000149, and nine significant digits of it give
        // 0.100000001.
        s.serializeFloat(0.1f, 4);
        s.endGroup("f", Group::Value);
        writeString(s, "s", u"<&\"'>");
        s.enterObject("a");
        s.markElementAsInline();
        // Marking the same element twice has the same effect as marking it once.
        s.markElementAsInline();
        writeString(s, "b", u"x");
        // Text may follow a child element. Here a line break before or after it would become part
        // of the content, hence the inline mark.
        s.serializeString(u"tail", -1);
        s.endGroup("a", Group::Object);
        s.finalize();
        EXPECT_EQ(bytesOf(out), c.bytes);
    }
}

TEST(XmlSerializer, SequencingErrors) {
    ArrayOutputStream out;
    XmlSerializer s(out, String(u"r"));
    s.serializeAttribute(1, "id");
    // The refused duplicate leaves the serializer usable: the calls below go on with the same
    // root.
    EXPECT_EQ(messageOf([&] { s.serializeAttribute(2, "id"); }),
              u"XML sequencing error: Duplicate attribute name \"id\".");
    s.enterValue("c");
    s.endGroup("c", Group::Value);
    // Once the child "c" has been written, the root takes no more attributes, even under a new
    // name.
    EXPECT_EQ(messageOf([&] { s.serializeAttribute(2, "late"); }),
              u"XML sequencing error: Cannot start attribute \"late\".");
    s.enterValue("a");
    s.serializeAttribute(String(u"x"), "k");
    // The lambda yields one message, so "inner" and "b" must pass for "bad" to be the attribute
    // that is named. The child "b" is what ends the attributes of "a".
    EXPECT_EQ(messageOf([&] {
                  s.serializeAttribute(0, "inner");  // fine: a second attribute
                  s.enterValue("b");
                  s.endGroup("b", Group::Value);
                  s.serializeAttribute(1, "bad");
              }),
              u"XML sequencing error: Cannot start attribute \"bad\".");
    s.leaveGroup("a", Group::Value);
    s.enterValue("e");
    // Called with "e" still open; an exception here would fail the test.
    s.finalize();
}

// Both helpers write attributes of the innermost open element, so they come right after
// enterObject. An empty type name writes no attribute, which leaves "part" as a bare empty tag.
TEST(XmlSerializer, FormatVersionAndObjectTypeAreAttributes) {
    ArrayOutputStream out;
    {
        XmlSerializer s(out, String(u"r"));
        s.enterObject("model");
        Verrin::serializeFormatVersion(s, 3);
        Verrin::serializeObjectType(s, Verrin::StringView(u"Mesh"), "type");
        s.enterObject("part");
        Verrin::serializeObjectType(s, Verrin::StringView(), "type");
        s.endGroup("part", Group::Object);
        s.endGroup("model", Group::Object);
    }
    EXPECT_EQ(bytesOf(out), "<r><model version=\"3\" type=\"Mesh\"><part/></model></r>");
}

// Characters XML cannot carry are refused where they are written, naming the element or the
// attribute, rather than giving a document no reader accepts.
TEST(XmlSerializer, RefusesCharactersXmlCannotHold) {
    struct Case {
        std::u16string text;
        bool inAttribute;
        std::u16string message;
    };
    const Case cases[] = {
        {u"a\u0001", false, u"XML cannot hold the character U+0001 in the element \"e\"."},
        {u"\u000B", true, u"XML cannot hold the character U+000B in the attribute \"k\"."},
        {std::u16string(1, char16_t(0xD800)), false,
         u"XML cannot hold the character U+D800 in the element \"e\"."},
        {std::u16string(1, char16_t(0xDC00)), false,
         u"XML cannot hold the character U+DC00 in the element \"e\"."},
        {u"\uFFFE", false, u"XML cannot hold the character U+FFFE in the element \"e\"."},
        {u"\uFFFF", true, u"XML cannot hold the character U+FFFF in the attribute \"k\"."},
        {u"tab\t lf\n cr\r \U0001F600", false, u""},
    };
    for (const Case& c : cases) {
        ArrayOutputStream out;
        XmlSerializer s(out, String(u"r"));
        s.enterValue("e");
        const String value(c.text.c_str(), static_cast<int>(c.text.size()));
        // endGroup belongs to the watched calls, so an error raised only when the element ends
        // would count too.
        EXPECT_EQ(messageOf([&] {
                      if (c.inAttribute) {
                          s.serializeAttribute(value, "k");
                      } else {
                          s.serializeString(c.text.c_str(), static_cast<int64_t>(c.text.size()));
                          s.endGroup("e", Group::Value);
                      }
                  }),
                  c.message);
        // Runs on both paths: after a refusal it leaves the open element, and in the accepted row
        // it follows an endGroup that has already ended "e".
        s.leaveGroup("e", Group::Value);
    }
}

}  // namespace
