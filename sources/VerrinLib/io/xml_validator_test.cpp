/*
 * Feeds small XML documents, built in memory from strings, to the checks and compares the complete
 * exception text with the expected one, so wording, quoting and line breaks all count. The
 * table-driven tests share one pattern: parse a case, run one check on the top-level element
 * inside messageOf and compare, where an empty expectation stands for an accepted element. Cases
 * that break two rules at once fix which violation is reported first. The last test leaves the
 * tables and checks the message head, the tree path and the sibling number against literal text.
 */
#include "sources/VerrinLib/io/xml_validator.h"

#include <gtest/gtest.h>

#include <string>

#include "sources/VerrinLib/io/xml_parser.h"
#include "sources/VerrinLib/verrin_test.h"

namespace xml_validator_tests {

using kestrix::testing::messageOf;
using kestrix::testing::units;
using Verrin::String;
using Verrin::XmlReaderNode;
using Verrin::XmlValidator;
using Flag = Verrin::XmlValidatorFlag;
using Flags = Verrin::Flags<Flag>;

XmlValidator validator() {
    XmlValidator v;
    v.fileType = String(u"scene");
    // Given with backslashes on purpose: the messages are expected to show the generic form,
    // C:/scenes/a.xml.
    v.filePath = Verrin::Io::Path(String(u"C:\\scenes\\a.xml"));
    return v;
}

// The whole failure text for a failure at the top-level element <e ...>.
std::u16string failureAtTop(const std::u16string& message, const std::u16string& element) {
    // The element follows the heading with no line break after it, so a trailing newline in the
    // real message would fail the comparison.
    return u"ERROR in scene file: " + message + u"\nFile name: C:/scenes/a.xml\nXML tree path:\n" + element;
}

TEST(XmlValidator, ValuesAgainstTheirKinds) {
    struct Case {
        Flags flags;
        std::u16string value;
        std::u16string expectation;  // empty: accepted
    };
    // Flags add up: a value must satisfy each one set, so an empty value passes Empty and then
    // still fails Integer. Blanks around a value are ignored (" 42 " is an integer, two spaces
    // count as empty). A float needs a digit before the point but none after it, so "-4." passes
    // and ".5" does not, and an exponent needs digits. Vector parts are separated by one or more
    // spaces; tabs and commas are refused.
    const Case cases[] = {
        {Flag::Integer, u" 42 ", u""},
        {Flag::Integer, u"-1", u"integer"},
        {Flag::Integer, u"4.2", u"integer"},
        {Flag::Integer, u"", u"integer"},
        {Flag::Float, u"-4.", u""},
        {Flag::Float, u"+4.25E-3", u""},
        {Flag::Float, u".5", u"float"},
        {Flag::Float, u"1e", u"float"},
        {Flag::Bool, u"TRUE", u""},
        {Flag::Bool, u"0", u""},
        {Flag::Bool, u"\tFalse\n", u""},
        {Flag::Bool, u"yes", u"bool ('true' or 'false')"},
        {Flag::XyzVector, u"1 2.5 -3e2", u""},
        {Flag::XyzVector, u"1 2", u"XYZ vector (3 floats)"},
        {Flag::XyzVector, u"1\t2\t3", u"XYZ vector (3 floats)"},
        {Flag::RgbColor, u"0.5  1 0", u""},
        {Flag::RgbColor, u"0.5,1,0", u"RGB color (3 floats)"},
        {Flag::XyVector, u"1 2", u""},
        {Flag::XyVector, u"1 2 3", u"XY vector (2 floats)"},
        {Flag::Empty, u"  ", u""},
        {Flag::Empty, u" x", u"empty"},
        {Flag::NonEmpty, u" ", u"non-empty"},
        {Flag::NonEmpty, u"x", u""},
        // Empty and non-empty come first, then the kinds in their fixed order.
        {Flag::Empty | Flag::Integer, u"", u"integer"},
        {Flag::NonEmpty | Flag::Integer, u"", u"non-empty"},
        {Flag::Float | Flag::Integer, u"2.5", u"integer"},
        {Flag::XyzVector | Flag::Bool, u"1 2 3", u"bool ('true' or 'false')"},
        {Flag::XyzVector | Flag::XyVector, u"1 2", u"XYZ vector (3 floats)"},
        // A long run of digits is judged like a short one.
        {Flag::Float, std::u16string(20000, u'7'), u""},
        {Flag::XyzVector, std::u16string(20000, u'7') + u"x", u"XYZ vector (3 floats)"},
    };
    const XmlValidator v = validator();
    for (const Case& c : cases) {
        // The value goes into the document unescaped, so a case must not contain markup characters
        // such as "<" or "&".
        const XmlReaderNode document(u"<e>" + kestrix::testing::text(c.value) + u"</e>");
        // Stops the test before getFirstChild is dereferenced on a document without a top-level
        // element.
        ASSERT_FALSE(document.isEmpty());
        const std::u16string message = messageOf([&] { v.validateNode(*document.getFirstChild(), c.flags); });
        // The message quotes the value untrimmed: " x" checked against Empty ends its first line
        // with got: ' x', although the check itself ignores the blank.
        const std::u16string expected = c.expectation.empty()
                                            ? u""
                                            : failureAtTop(u"Element value mismatch. Expected " +
                                                               c.expectation + u", got: '" + c.value + u"'",
                                                           u"<e>");
        // Cut to 40 characters because two cases hold 20000 digits.
        EXPECT_EQ(message, expected) << std::string(c.value.begin(),
                                                    c.value.begin() + std::min<size_t>(c.value.size(), 40));
    }
}

TEST(XmlValidator, LeafAndAttributeFreeElements) {
    struct Case {
        std::u16string document;
        Flags flags;
        std::u16string message;
    };
    // Text is no child element, so <e>1</e> is a leaf. The last case breaks both rules and must
    // report the child, which fixes Leaf as the check that runs before NoAttributes. Attributes
    // are printed in double quotes whichever quotes the document used, and "children" stays plural
    // for a count of 1.
    const Case cases[] = {
        {u"<e><a/><b/></e>", Flag::Leaf,
         failureAtTop(u"Element expected to be leaf, instead it has 2 children", u"<e>")},
        {u"<e>1</e>", Flag::Leaf | Flag::NoAttributes | Flag::Integer, u""},
        {u"<e x='1' y=\"2\"/>", Flag::NoAttributes,
         failureAtTop(u"Element cannot have attributes, instead it has 2", u"<e x=\"1\" y=\"2\">")},
        {u"<e x='1'><a/></e>", Flag::Leaf | Flag::NoAttributes,
         failureAtTop(u"Element expected to be leaf, instead it has 1 children", u"<e x=\"1\">")},
    };
    const XmlValidator v = validator();
    for (const Case& c : cases) {
        const XmlReaderNode document(kestrix::testing::text(c.document));
        EXPECT_EQ(messageOf([&] { v.validateNode(*document.getFirstChild(), c.flags); }), c.message)
            << std::string(c.document.begin(), c.document.end());
    }
}

TEST(XmlValidator, Attributes) {
    // If the entry "X" counted, the first case below, <e b=''/>, would fail for a missing
    // mandatory attribute. The names stand here in no sorted order, while the messages list them
    // sorted without regard to case and with the repeated name left out.
    const Verrin::Stack<XmlValidator::AllowedAttribute> allowed = {
        {String(u"x"), Flag::Integer},
        {String(u"b"), Flag::Mandatory},
        {String(u"A"), Flag::Bool},
        // A second entry of a name does not count.
        {String(u"X"), Flag::Mandatory | Flag::Float},
    };
    struct Case {
        std::u16string document;
        std::u16string message;  // after "ERROR in scene file: ", before the file name
    };
    // Mandatory asks for presence, not content, so b='' is enough. XML itself treats x and X as
    // two different attributes and the document parses; the validator counts them as one name,
    // which gives "2 are present". The last case also lacks b and has x twice, yet the unknown q
    // is what gets reported.
    const Case cases[] = {
        {u"<e b=''/>", u""},
        {u"<e B='' x=' 7 ' a='true'/>", u""},
        {u"<e b='' q='1'/>", u"Unknown atrribute: 'q', allowed attributes: 'A', 'b', 'x'"},
        {u"<e b='' x='1.5'/>", u"Atribute 'x' value mismatch. Expected integer, got: '1.5'"},
        {u"<e b='' A='maybe'/>",
         u"Atribute 'A' value mismatch. Expected bool ('true' or 'false'), got: 'maybe'"},
        {u"<e x='1'/>", u"Missing mandatory attribute: 'b'"},
        {u"<e b='' x='1' X='2'/>", u"There is more than 1 attribute of type 'x': 2 are present"},
        // Attributes are checked in document order before any count.
        {u"<e x='1' X='2' q='3'/>", u"Unknown atrribute: 'q', allowed attributes: 'A', 'b', 'x'"},
    };
    const XmlValidator v = validator();
    for (const Case& c : cases) {
        const XmlReaderNode document(kestrix::testing::text(c.document));
        const XmlReaderNode& e = *document.getFirstChild();
        // The element's line comes from nodeErrorPrint itself, so this test does not judge how
        // that line is formatted; the literal texts in the other tests do.
        const std::u16string expected =
            c.message.empty() ? u"" : failureAtTop(c.message, units(Verrin::nodeErrorPrint(e)));
        EXPECT_EQ(messageOf([&] { v.validateAttributes(e, allowed); }), expected)
            << std::string(c.document.begin(), c.document.end());
    }
    // An empty list allows no attribute at all, and the message then ends right after the colon
    // and space.
    const XmlReaderNode none(String(u"<e k='1'/>"));
    EXPECT_EQ(messageOf([&] { v.validateAttributes(*none.getFirstChild(), {}); }),
              failureAtTop(u"Unknown atrribute: 'k', allowed attributes: ", u"<e k=\"1\">"));
}

TEST(XmlValidator, ChildElements) {
    // Each entry gives the name, the minimum count, the maximum count and the flags the child is
    // validated with.
    const Verrin::Stack<XmlValidator::AllowedChild> allowed = {
        {String(u"item"), 1, 2, Flag::Integer},
        {String(u"Name"), 0, 1, Flag::NonEmpty},
        {String(u"group"), 2, 10, Flag::Leaf},
    };
    struct Case {
        std::u16string children;
        std::u16string message;
        std::u16string at;  // the last line of the tree path
    };
    // Each child is checked before the counts are: with <name/><name>x</name> the empty value is
    // reported although two names also exceed the maximum of 1, and an unknown child wins over the
    // missing groups. Messages spell a name as the allowed list does ('Name' for <name>).
    // "element" or "elements" follows the required number, not the number found.
    const Case cases[] = {
        {u"<item>1</item><group/><group/>", u"", u""},
        {u"<ITEM>1</ITEM><name>n</name><item>2</item><group/><Group/>", u"", u""},
        {u"<group/><group/>",
         u"Missing mandatory child element(s) 'item': required at least 1 element, but only 0 are present",
         u"<list>"},
        {u"<item>1</item><item>2</item><item>3</item><group/><group/>",
         u"Too many child elements of type 'item': required at most 2 elements, but 3 are present",
         u"<list>"},
        {u"<item>1</item><group/>",
         u"Missing mandatory child element(s) 'group': required at least 2 elements, but only 1 are present",
         u"<list>"},
        {u"<item>1</item><name/><name>x</name><group/><group/>",
         u"Element value mismatch. Expected non-empty, got: ''", u"   <name>"},
        {u"<item>1</item><name>x</name><name>y</name><group/><group/>",
         u"Too many child elements of type 'Name': required at most 1 element, but 2 are present", u"<list>"},
        {u"<item>1</item><other/>",
         u"Unknown child element: 'other', allowed children: 'group', 'item', 'Name'", u"<list>"},
        {u"<item>1</item><group/><group><x/></group>",
         u"Element expected to be leaf, instead it has 1 children", u"   <group>[2]"},
    };
    const XmlValidator v = validator();
    for (const Case& c : cases) {
        const XmlReaderNode document(u"<list>" + kestrix::testing::text(c.children) + u"</list>");
        // A count or name violation is reported at the list itself, a violation inside a child one
        // level deeper, so the parent's line has to be put in front of the child's.
        const std::u16string expected =
            c.message.empty() ? u"" : failureAtTop(c.message, c.at == u"<list>" ? c.at : u"<list>\n" + c.at);
        EXPECT_EQ(messageOf([&] { v.validateChildren(*document.getFirstChild(), allowed); }), expected)
            << std::string(c.children.begin(), c.children.end());
    }
}

TEST(XmlValidator, FailureTextNamesTheFileAndTheElementsDownToTheNode) {
    XmlValidator v;
    v.fileType = String(u"configuration");
    v.filePath = Verrin::Io::Path(String(u"/etc/app/config.xml"));
    // The XML declaration must not show up as a node: the first child is expected to be <config>.
    const XmlReaderNode document(String(
        u"<?xml version='1.0'?><config v='2'><list><item>1</item><Item k=\"a\">x</Item></list></config>"));
    // Steps from config to list to its first item, then on to the sibling spelled "Item".
    const XmlReaderNode& second =
        *document.getFirstChild()->getFirstChild()->getFirstChild()->getNextSibling();
    // The number is 2 because siblings are counted ignoring case: "item" before "Item" is the
    // first of the name.
    EXPECT_EQ(units(Verrin::nodeErrorPrint(second)), u"<Item k=\"a\">[2]");
    EXPECT_EQ(messageOf([&] { v.validateNode(second, Flag::Integer); }),
              u"ERROR in configuration file: Element value mismatch. Expected integer, got: 'x'\n"
              u"File name: /etc/app/config.xml\n"
              u"XML tree path:\n"
              u"<config v=\"2\">\n"
              u"   <list>\n"
              u"      <Item k=\"a\">[2]");
    // With an empty tree path the heading "XML tree path:" is left out too, and the text ends
    // after the file name's line break.
    EXPECT_EQ(messageOf([&] { v.fail(String(u"Bad."), String()); }),
              u"ERROR in configuration file: Bad.\nFile name: /etc/app/config.xml\n");
    // A tree path passed as text is appended unchanged, so the caller supplies the indentation.
    EXPECT_EQ(
        messageOf([&] { v.fail(String(u"Bad."), String(u"<a>\n   <b>")); }),
        u"ERROR in configuration file: Bad.\nFile name: /etc/app/config.xml\nXML tree path:\n<a>\n   <b>");
    // The document node itself has no line above it.
    EXPECT_EQ(
        messageOf([&] { v.fail(*document.getFirstChild(), String(u"Top.")); }),
        u"ERROR in configuration file: Top.\nFile name: /etc/app/config.xml\nXML tree path:\n<config v=\"2\">");
}

}  // namespace xml_validator_tests
