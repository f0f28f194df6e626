/*
 * Checks the reader and the writer against literal texts. The reader cases cover name lookup,
 * values, refused texts and moved nodes; the writer cases compare the printed output exactly, with
 * its indentation and quoting, and copy a tree that was read into one that is written. The tests
 * share no state, so their order does not matter.
 */
#include "sources/VerrinLib/io/xml_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::text;
using kestrix::testing::units;
using Verrin::String;
using Verrin::XmlReaderNode;
using Verrin::XmlWriterNode;

TEST(XmlReaderNode, LooksNamesUpIgnoringCase) {
    const XmlReaderNode document(String(u"<a><b/><c/><B>x</B></a>"));
    ASSERT_FALSE(document.isEmpty());
    // The node made from text stands for the document, so its one child is element a.
    ASSERT_EQ(document.getNumChildren(), 1);
    const XmlReaderNode* a = document.getChild(String(u"A"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getParent(), &document);
    EXPECT_EQ(units(a->getValue()), u"");
    const XmlReaderNode* b = a->getChild(String(u"b"));
    ASSERT_NE(b, nullptr);
    // Lookup gives the address of the stored child and not a copy, so both routes yield the same
    // pointer.
    EXPECT_EQ(b, a->getFirstChild());
    EXPECT_EQ(units(b->getNextSibling()->getName()), u"c");
    std::vector<std::u16string> names;
    // The c between the two matches has to be stepped over, and names come back in their own
    // spelling.
    for (const XmlReaderNode& n : a->getAllChildren(String(u"b"))) names.push_back(units(n.getName()));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"b", u"B"}));
    int calls = 0;
    a->enumerateChildren(String(u"B"), [&](const XmlReaderNode&) { ++calls; });
    EXPECT_EQ(calls, 2);
    // Reaches the second match by way of c, since getChild stops at the first.
    EXPECT_EQ(units(a->getChild(String(u"c"))->getNextSibling()->getValue()), u"x");
    // The top node has no parent record and therefore no siblings.
    EXPECT_EQ(document.getNextSibling(), nullptr);
}

TEST(XmlReaderNode, ValuesAttributesAndTopLevel) {
    // The blanks before the child are the first run of text, so they win over tail.
    const XmlReaderNode indented(String(u"<a>\n\t<b/>tail</a>"));
    EXPECT_EQ(units(indented.getFirstChild()->getValue()), u"\n\t");
    // Decimal, hexadecimal and named references are expanded, and the blank at the end of the
    // value is kept.
    const XmlReaderNode refs(String(u"<e id='1' t=\"&#65;&#x42;&amp;\">&#x43; </e>"));
    const XmlReaderNode* e = refs.getFirstChild();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(units(*e->tryGetAttribute(String(u"ID"))), u"1");
    EXPECT_EQ(units(*e->tryGetAttribute(String(u"t"))), u"AB&");
    EXPECT_FALSE(e->tryGetAttribute(String(u"x")));
    EXPECT_EQ(e->getNumAttributes(), 2);
    std::vector<std::pair<std::u16string, std::u16string>> attributes;
    e->enumerateAttributes(
        [&](const String& n, const String& v) { attributes.emplace_back(units(n), units(v)); });
    EXPECT_EQ(attributes,
              (std::vector<std::pair<std::u16string, std::u16string>>{{u"id", u"1"}, {u"t", u"AB&"}}));
    EXPECT_EQ(units(e->getValue()), u"C ");
    // Several top-level elements side by side are accepted.
    EXPECT_EQ(XmlReaderNode(String(u"<a/><b/>")).getNumChildren(), 2);
}

// An empty or blank text parses into a document without children, whereas a refused one leaves no
// record at all; isEmpty tells the two apart.
TEST(XmlReaderNode, MalformedBlankAndTooDeepTexts) {
    struct Case {
        std::u16string text;
        bool empty;
    };
    // The last text counts as 257 open tags by index 256 and is refused before rapidxml sees it.
    // The others marked true fail in the parser: text outside an element, a missing end tag, an
    // unquoted attribute value and a reference without valid digits.
    const Case cases[] = {
        {u"", false},
        {u"  \n", false},
        {u"x<a/>", true},
        {u"<a>", true},
        {u"<a b=1/>", true},
        {u"<a>&#xZZ;</a>", true},
        {std::u16string(300, u'<'), true},
    };
    for (const Case& c : cases) {
        const XmlReaderNode node(text(c.text));
        EXPECT_EQ(node.isEmpty(), c.empty) << std::string(c.text.begin(), c.text.end());
        if (!c.empty) {
            EXPECT_EQ(node.getNumChildren(), 0);
        }
    }
    // This text is refused at its 257th start tag, before any recursion. The 100 levels further
    // down stay below the limit of 256.
    std::u16string deep;
    for (int i = 0; i < 100000; ++i) deep += u"<d>";
    for (int i = 0; i < 100000; ++i) deep += u"</d>";
    EXPECT_TRUE(XmlReaderNode(text(deep)).isEmpty());
    std::u16string fine;
    for (int i = 0; i < 100; ++i) fine += u"<d>";
    for (int i = 0; i < 100; ++i) fine += u"</d>";
    EXPECT_FALSE(XmlReaderNode(text(fine)).isEmpty());
}

// An empty node answers safely, and the top-level elements still reach their parent and their
// siblings after the node made from text has moved.
TEST(XmlReaderNode, EmptyNodesAndMovedDocuments) {
    const XmlReaderNode empty;
    EXPECT_EQ(units(empty.getName()), u"");
    EXPECT_EQ(units(empty.getValue()), u"");
    EXPECT_EQ(empty.getChild(String(u"a")), nullptr);
    EXPECT_EQ(empty.getFirstChild(), nullptr);
    EXPECT_EQ(empty.getNextSibling(), nullptr);
    EXPECT_EQ(empty.getParent(), nullptr);
    EXPECT_EQ(empty.getNumChildren(), 0);
    EXPECT_EQ(empty.getNumAttributes(), 0);
    EXPECT_FALSE(empty.tryGetAttribute(String(u"a")));
    int calls = 0;
    empty.enumerateChildren([&](const XmlReaderNode&) { ++calls; });
    empty.enumerateAttributes([&](const String&, const String&) { ++calls; });
    // The added 1 makes a node without children count as well, so the total stays 0 only if the
    // body never runs.
    for (const XmlReaderNode& n : empty.getAllChildren(String(u"a"))) calls += n.getNumChildren() + 1;
    EXPECT_EQ(calls, 0);

    // Passes through the move constructor and then the move assignment. The parent check below
    // fails if the last move leaves the owner at an old address.
    XmlReaderNode source(String(u"<a/><b/>"));
    XmlReaderNode moved(std::move(source));
    EXPECT_TRUE(source.isEmpty());
    XmlReaderNode target;
    target = std::move(moved);
    const XmlReaderNode* a = target.getFirstChild();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getParent(), &target);
    ASSERT_NE(a->getNextSibling(), nullptr);
    EXPECT_EQ(units(a->getNextSibling()->getName()), u"b");
}

TEST(XmlWriterNode, PrintsWithAndWithoutIndent) {
    XmlWriterNode root(String(u"root"), String(u"t"));
    root.addChild(String(u"a"), String(u"1"));
    root.addChild(XmlWriterNode(String(u"b"), String()));
    EXPECT_EQ(units(root.toString(false)), u"<root>t<a>1</a><b/></root>");
    // Text beside children gets a line of its own.
    EXPECT_EQ(units(root.toString(true)), u"<root>\n\tt\n\t<a>1</a>\n\t<b/>\n</root>\n\n");
    EXPECT_EQ(units(XmlWriterNode(String(u"a"), String(u"x & y")).toString(false)), u"<a>x &amp; y</a>");
    // A value with double quotes is printed between single quotes, and its apostrophe is escaped.
    // A value with just an apostrophe goes between double quotes and stays as it is.
    XmlWriterNode quoted(String(u"q"), String());
    quoted.addAttribute(String(u"s"), String(u"say \"hi\" <'>")).addAttribute(String(u"t"), String(u"it's"));
    EXPECT_EQ(units(quoted.toString(false)), u"<q s='say \"hi\" &lt;&apos;&gt;' t=\"it's\"/>");
    EXPECT_EQ(units(*quoted.getAttribute(String(u"S"))), u"say \"hi\" <'>");
    EXPECT_EQ(quoted.getNumAttributes(), 2);
    EXPECT_EQ(root.getNumChildren(), 2);
}

// The word lost is dropped because its element has children, while kept belongs to an element
// without any. The quotes around the attribute values turn from single to double because the
// printer picks them anew.
TEST(XmlWriterNode, CopiesReaderTrees) {
    const XmlReaderNode reader(String(u"<r k='v'>lost<c>kept</c><d a='1'/></r>"));
    XmlWriterNode out(String(u"out"), String());
    out.addTree(*reader.getFirstChild());
    EXPECT_EQ(units(out.toString(false)), u"<out><r k=\"v\"><c>kept</c><d a=\"1\"/></r></out>");
}

}  // namespace
