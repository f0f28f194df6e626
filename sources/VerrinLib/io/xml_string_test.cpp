/*
 * Checks XmlString through its public calls, comparing whole texts so that entry order, escaping
 * and the short form of empty elements count as well. Tables grow from the empty one through
 * addChild, or start from texts given to fromString, some of them broken on purpose. The helpers
 * text and units convert between std::u16string and String, and the loops add a row's own text to
 * the failure message.
 */
#include "sources/VerrinLib/io/xml_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/VerrinLib/verrin_test.h"

namespace xml_string_tests {

using kestrix::testing::text;
using kestrix::testing::units;
using Verrin::String;
using Verrin::XmlString;

TEST(XmlString, EmptyAndSingleEntryTables) {
    const XmlString empty;
    EXPECT_EQ(units(empty.getText()), u"<root/>");
    EXPECT_TRUE(empty.isValid());
    // The root is not an entry of its own table; only its children are searched.
    EXPECT_FALSE(empty.getChild(String(u"root")));
    EXPECT_FALSE(empty.getChild(String(u"a")));

    const XmlString one(String(u"size"), String(u"12"));
    EXPECT_EQ(units(one.getText()), u"<root><size>12</size></root>");
    EXPECT_EQ(units(*one.getChild(String(u"SIZE"))), u"12");
    EXPECT_TRUE(one.contains(String(u"size"), String(u"12")));
    // Names ignore case in look-ups, but values must match to the last space.
    EXPECT_FALSE(one.contains(String(u"size"), String(u"12 ")));
}

TEST(XmlString, AddChildReplacesExactNamesAndMovesThemToTheEnd) {
    struct Step {
        std::u16string name, value, text;
    };
    // The steps run on one table, so each expected text builds on the rows above it.
    const Step steps[] = {
        {u"a", u"1", u"<root><a>1</a></root>"},
        {u"b", u"2", u"<root><a>1</a><b>2</b></root>"},
        {u"a", u"3", u"<root><b>2</b><a>3</a></root>"},
        // Another case is another entry; look-ups find the first.
        {u"A", u"4", u"<root><b>2</b><a>3</a><A>4</A></root>"},
        {u"b", u"", u"<root><a>3</a><A>4</A><b/></root>"},
    };
    XmlString table;
    for (const Step& step : steps) {
        table.addChild(text(step.name), text(step.value));
        EXPECT_EQ(units(table.getText()), step.text) << std::string(step.name.begin(), step.name.end());
        EXPECT_TRUE(table.isValid());
    }
    EXPECT_TRUE(table.contains(String(u"a"), String(u"3")));
    // The look-up for "A" stops at the earlier "a", so it sees 3 although "A" itself was set to 4.
    EXPECT_TRUE(table.contains(String(u"A"), String(u"3")));
    EXPECT_FALSE(table.contains(String(u"a"), String(u"1")));
    // An entry with an empty value is still found and gives an empty text, unlike a missing entry,
    // which gives no value.
    EXPECT_EQ(units(*table.getChild(String(u"b"))), u"");
}

TEST(XmlString, ValuesAreEscapedAndReadBackAsGiven) {
    XmlString table;
    table.addChild(String(u"v"), String(u"a<b & c>d"));
    // The greater-than sign is escaped too, although XML would accept it bare here.
    EXPECT_EQ(units(table.getText()), u"<root><v>a&lt;b &amp; c&gt;d</v></root>");
    EXPECT_EQ(units(*table.getChild(String(u"v"))), u"a<b & c>d");
    EXPECT_TRUE(table.contains(String(u"v"), String(u"a<b & c>d")));
}

TEST(XmlString, AddChildKeepsEntriesWholeAndDropsTheOldRootsOwnContent) {
    struct Case {
        std::u16string before, after;
    };
    // In the first row the root loses its attribute and its text, and "e" keeps its attribute and
    // child but loses the text beside them. In the second, "ROOT" is found and rewritten as
    // "root". In the last, "x" goes because the new text has a single top-level element.
    const Case cases[] = {
        {u"<root k='1'>text<e a=\"x\"><n>1</n>lost</e></root>",
         u"<root><e a=\"x\"><n>1</n></e><z>9</z></root>"},
        {u"<ROOT><y>2</y></ROOT>", u"<root><y>2</y><z>9</z></root>"},
        // Nothing to keep: the entry starts a new table.
        {u"oops", u"<root><z>9</z></root>"},
        {u"", u"<root><z>9</z></root>"},
        {u"<other><y>2</y></other>", u"<root><z>9</z></root>"},
        {u"<root><y>2</y></root><x/>", u"<root><y>2</y><z>9</z></root>"},
    };
    for (const Case& c : cases) {
        XmlString table = XmlString::fromString(text(c.before));
        table.addChild(String(u"z"), String(u"9"));
        EXPECT_EQ(units(table.getText()), c.after) << std::string(c.before.begin(), c.before.end());
    }
}

TEST(XmlString, MergeReplacesEntriesOfTheSameNameIgnoringCase) {
    struct Case {
        std::u16string own, other, merged;
    };
    // Position shows which table an entry came from: in the first row "b" leaves its place and "B"
    // arrives after the kept "a". In the fourth, a single "A" displaces both entries named "a".
    const Case cases[] = {
        {u"<root><a>1</a><b>2</b></root>", u"<root><B>5</B><c>6</c></root>",
         u"<root><a>1</a><B>5</B><c>6</c></root>"},
        {u"<root/>", u"<root><a>1</a></root>", u"<root><a>1</a></root>"},
        {u"<root><a>1</a></root>", u"<root/>", u"<root><a>1</a></root>"},
        {u"<root><a>1</a><a>2</a><b/></root>", u"<root><A>3</A></root>", u"<root><b/><A>3</A></root>"},
        // A table that does not parse adds nothing, and a broken own text keeps nothing.
        {u"<root><a>1</a></root>", u"<root><a>", u"<root><a>1</a></root>"},
        {u"oops", u"<root><a>1</a></root>", u"<root><a>1</a></root>"},
    };
    for (const Case& c : cases) {
        XmlString table = XmlString::fromString(text(c.own));
        table.addTree(XmlString::fromString(text(c.other)));
        EXPECT_EQ(units(table.getText()), c.merged) << std::string(c.own.begin(), c.own.end());
    }
}

TEST(XmlString, ValidityOfGivenTexts) {
    struct Case {
        std::u16string text;
        bool valid;
        bool findsEntry;  // the entry "a"
    };
    // The two flags differ where the only top-level element is not a "root": such a text is valid,
    // yet its "a" is not found. A declaration and surrounding line breaks do not count as
    // top-level elements.
    const Case cases[] = {
        {u"<x/>", true, false},
        {u"<x><a>1</a></x>", true, false},
        {u"<Root><A>1</A></Root>", true, true},
        {u"<?xml version=\"1.0\"?>\n<root><a>1</a></root>\n", true, true},
        {u"<root><a>1</a></root><x/>", false, false},
        {u"<a/><b/>", false, false},
        {u"oops", false, false},
        {u"", false, false},
        {u"<root><a>1</root>", false, false},
    };
    for (const Case& c : cases) {
        const XmlString table = XmlString::fromString(text(c.text));
        // The text comes back unchanged, broken or not, because fromString does not rewrite it.
        EXPECT_EQ(units(table.getText()), c.text);
        EXPECT_EQ(table.isValid(), c.valid) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(static_cast<bool>(table.getChild(String(u"a"))), c.findsEntry)
            << std::string(c.text.begin(), c.text.end());
        // Agrees with findsEntry because the rows where "a" is found give it the value 1.
        EXPECT_EQ(table.contains(String(u"a"), String(u"1")), c.findsEntry);
    }
}

}  // namespace xml_string_tests
