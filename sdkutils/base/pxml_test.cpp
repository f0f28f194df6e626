#include "sdkutils/base/pxml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"
#include "sdkutils/base/mem_streams.h"

using TsUtils::ErrorCode;
using TsUtils::PXML;
using TsUtils::Table;

namespace {

const uint32_t kStrict = PXML::kAllChecks;  // 127

std::string message(const ErrorCode& e, int index = 0) {
    const TsUtils::ErrorRecord* r = e.first();
    for (int i = 0; r && i < index; ++i) r = r->cause;
    return r ? r->message : "";
}

std::string text(const PXML& xml, int32_t i) { return xml.tag(i).text ? xml.tag(i).text : "<null>"; }

std::string attribute(const PXML& xml, int32_t i, const char* name) {
    const TsUtils::PXMLAttributeSet* set = xml.tag(i).attributes;
    const TsUtils::PXMLAttribute* a = set ? set->find(name) : nullptr;
    return a ? a->value : "<absent>";
}

}  // namespace

TEST(PXML, SelfClosingTagsRecordLengthOne) {
    for (uint32_t flags : {kStrict, 0u}) {
        PXML xml;
        ASSERT_FALSE(xml.parseText("<a><b/></a>", -1, flags)) << flags;
        ASSERT_EQ(xml.count(), 2);
        EXPECT_STREQ(xml.tag(0).name, "a");
        EXPECT_EQ(xml.tag(0).parent, -1);
        EXPECT_EQ(xml.tag(0).text, nullptr);
        EXPECT_STREQ(xml.tag(1).name, "b");
        EXPECT_EQ(xml.tag(1).parent, 0);
        EXPECT_EQ(xml.tag(1).index, 1);
        EXPECT_STREQ(xml.tag(1).text, "");
        EXPECT_EQ(xml.tag(1).textLength, 1);
    }
}

TEST(PXML, TextBelongsToLeafTags) {
    PXML xml;
    ASSERT_FALSE(xml.parseText("<a><b>x</b>y</a>", -1, kStrict));
    EXPECT_EQ(text(xml, 1), "x");
    EXPECT_EQ(text(xml, 0), "<null>");

    PXML empty;
    ASSERT_FALSE(empty.parseText("<a></a>", -1, kStrict));
    EXPECT_EQ(text(empty, 0), "");
    EXPECT_EQ(empty.tag(0).textLength, 0);

    PXML trimmed;
    ASSERT_FALSE(trimmed.parseText("<a>\r\n\t  two words \n</a>", -1, kStrict));
    EXPECT_EQ(text(trimmed, 0), "two words");
    EXPECT_EQ(trimmed.tag(0).textLength, 9);
}

TEST(PXML, EntitiesAreDecodedOnce) {
    struct Case {
        const char* document;
        const char* text;
    } cases[] = {
        {"<a>1 &amp; 2</a>", "1 & 2"},
        {"<a>&amp;&lt;&gt;&apos;&quot;</a>", "&<>'\""},
        {"<a>&#65;</a>", "&#65;"},
        {"<a>&amp;lt; &unknown; &</a>", "&lt; &unknown; &"},
    };
    for (const Case& c : cases) {
        for (uint32_t flags : {kStrict, 0u}) {
            PXML xml;
            ASSERT_FALSE(xml.parseText(c.document, -1, flags));
            EXPECT_EQ(text(xml, 0), c.text);
            EXPECT_EQ(xml.tag(0).textLength, static_cast<int32_t>(strlen(c.text)));
        }
    }
}

TEST(PXML, AttributesInEitherQuotes) {
    PXML xml;
    ASSERT_FALSE(xml.parseText("<a x='1' y='&lt;2&gt;' z = \"it's\" w=\"\"/>", -1, kStrict));
    ASSERT_NE(xml.tag(0).attributes, nullptr);
    EXPECT_EQ(xml.tag(0).attributes->count(), 4);
    EXPECT_EQ(attribute(xml, 0, "x"), "1");
    EXPECT_EQ(attribute(xml, 0, "y"), "<2>");
    EXPECT_EQ(attribute(xml, 0, "z"), "it's");
    EXPECT_EQ(attribute(xml, 0, "w"), "");
    EXPECT_STREQ((*xml.tag(0).attributes)[0].name, "x");
    EXPECT_EQ((*xml.tag(0).attributes)[0].arena, xml.tag(0).attributes);

    PXML none;
    ASSERT_FALSE(none.parseText("<a/>", -1, kStrict));
    EXPECT_EQ(none.tag(0).attributes, nullptr);
}

TEST(PXML, LongAttributeStringsGetTheirOwnBlock) {
    std::string big(300, 'v');
    std::string doc = "<a s1='x' big='" + big + "' s2='y'/>";
    PXML xml;
    ASSERT_FALSE(xml.parseText(doc.c_str(), -1, kStrict));
    const TsUtils::PXMLAttributeSet* set = xml.tag(0).attributes;
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->blockCount(), 2);  // the big value and one shared 256-byte block
    EXPECT_EQ(attribute(xml, 0, "big"), big);
    EXPECT_EQ(attribute(xml, 0, "s1"), "x");
    EXPECT_EQ(attribute(xml, 0, "s2"), "y");

    // Many attributes fill many blocks, every value intact.
    std::string many = "<a";
    for (int i = 0; i < 2000; ++i) many += " n" + std::to_string(i) + "='" + std::to_string(i * 7) + "'";
    many += "/>";
    PXML lots;
    ASSERT_FALSE(lots.parseText(many.c_str(), -1, kStrict));
    ASSERT_EQ(lots.tag(0).attributes->count(), 2000);
    EXPECT_EQ(attribute(lots, 0, "n1999"), std::to_string(1999 * 7));
    EXPECT_EQ(attribute(lots, 0, "n0"), "0");
}

// Each check refuses what it checks for with its code and message, keeping the entries read
// before; without the checks the same document is read.
TEST(PXML, EachCheckRefusesItsViolation) {
    const struct {
        const char *what, *document;
        uint32_t flags;
        int code;
        const char* message;
        int32_t entries;  // kept by the refusing parse; -1: not looked at
    } cases[] = {
        {"closing tag mismatch", "<a></b>", PXML::kMatchClosingTag, 1,
         "Closing tag (</b>) at byte 6 doesn't match last opening tag (<a>)", -1},
        {"multiple roots", "<a/><b/>", PXML::kSingleRoot, -1,
         "Multiple root tags: <a> and then <b/> at byte 5", 1},
        {"root never closed", "<a><b>", PXML::kAllTagsClosed, 1, "Root tag (<a>) never closed", 2},
        {"less-than inside the root tag", "<a<b>", PXML::kNoLessThanInTag, 1,
         "Opening tag at byte 2 before root tag is closed", -1},
        {"less-than inside a child tag", "<r><a<b></r>", kStrict, 1,
         "Opening tag at byte 5 before previous tag (<r>) is closed", -1},
        {"end inside the root tag", "<a", PXML::kNoEofInTag, 1, "Reached EOF before closing root tag", -1},
        {"end inside a child tag", "<r><a x='1'", kStrict, 1, "Reached EOF before closing tag <r>", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PXML strict;
        ErrorCode e = strict.parseText(c.document, -1, c.flags);
        ASSERT_TRUE(e);
        EXPECT_EQ(e.getCode(), c.code);
        EXPECT_EQ(e.first()->location, nullptr);
        EXPECT_EQ(message(e), c.message);
        if (c.entries >= 0) {
            EXPECT_EQ(strict.count(), c.entries);
        }
        PXML lax;
        EXPECT_FALSE(lax.parseText(c.document, -1, 0));
    }
}

TEST(PXML, WithoutTheChecksMalformedTagsAreReadAsTheyStand) {
    // After a child's closing tag, names are not compared and every closing tag climbs.
    PXML climbing;
    EXPECT_FALSE(climbing.parseText("<a><b>x</b></zzz>", -1, kStrict));
    // A second root is a root too.
    PXML roots;
    ASSERT_FALSE(roots.parseText("<a/><b/>", -1, 0));
    EXPECT_EQ(roots.count(), 2);
    EXPECT_EQ(roots.tag(1).parent, -1);
    // A '<' inside a tag belongs to its name.
    PXML lessThan;
    ASSERT_FALSE(lessThan.parseText("<a<b>", -1, 0));
    EXPECT_STREQ(lessThan.tag(0).name, "a<b");
    // An unfinished tag at the end is still read.
    PXML unfinished;
    ASSERT_FALSE(unfinished.parseText("<r><a x='1'", -1, 0));
    ASSERT_EQ(unfinished.count(), 2);
    EXPECT_EQ(attribute(unfinished, 1, "x"), "1");
}

TEST(PXML, NameChecks) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {
        {"a", true},   {"a-b.c:d_e", true}, {"\xC3\xA4", true}, {"a9", true},   {"1a", false},
        {"-a", false}, {".a", false},       {"a!b", false},     {"a@b", false}, {"a{b", false},
        {"a~", false}, {"a\\b", false},     {"a,b", false},     {"a'", false},  {"a[", false},
    };
    for (const Case& c : cases) {
        std::string tagDoc = std::string("<") + c.name + "/>";
        PXML tag;
        ErrorCode e = tag.parseText(tagDoc.c_str(), -1, PXML::kCheckTagNames);
        EXPECT_EQ(!e, c.valid) << c.name;
        if (e) {
            EXPECT_EQ(e.getCode(), -1);
            EXPECT_EQ(message(e), std::string("Invalid characters in tagname: ") + c.name);
        }
        PXML lax;
        EXPECT_FALSE(lax.parseText(tagDoc.c_str(), -1, 0)) << c.name;

        std::string attrDoc = std::string("<a ") + c.name + "='x'/>";
        PXML attr;
        e = attr.parseText(attrDoc.c_str(), -1, PXML::kCheckAttributeNames);
        if (c.name[0] != '\'') {
            EXPECT_EQ(!e, c.valid) << c.name;
            if (e) {
                EXPECT_EQ(message(e), std::string("Invalid attrib name - invalid characters: ") + c.name);
            }
        }
    }
}

TEST(PXML, TagErrorsUnderAParentAreWrapped) {
    PXML xml;
    ErrorCode e = xml.parseText("<r><1a/></r>", -1, kStrict);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.getCode(0), -1);
    EXPECT_EQ(message(e, 0), "Tag parent: r (0)");
    EXPECT_EQ(message(e, 1), "Invalid characters in tagname: 1a");
    EXPECT_EQ(e.getCode(1), -1);
    // The entry whose tag failed stays in the table.
    EXPECT_EQ(xml.count(), 2);
}

TEST(PXML, AttributeSyntaxErrors) {
    struct Case {
        const char* document;
        int32_t code;
        const char* text;
    } cases[] = {
        {"<a b/>", -1, "Invalid attrib name - length overrun (not possible?)"},
        {"<a b=1/>", -2, "Missing opening quotation for attribute: b"},
        {"<a b='1/>", -3, "Missing closing quotation for attribute: b"},
        {"<a b=\"1'/>", -3, "Missing closing quotation for attribute: b"},
        {"<>", -1, "Invalid tag name - no name or leading whitespace"},
        {"< />", -1, "Invalid tag name - no name or leading whitespace"},
    };
    for (const Case& c : cases) {
        for (uint32_t flags : {kStrict, 0u}) {
            PXML xml;
            ErrorCode e = xml.parseText(c.document, -1, flags);
            EXPECT_EQ(e.getCode(), c.code) << c.document;
            EXPECT_EQ(message(e), c.text) << c.document;
            EXPECT_EQ(e.first() ? e.first()->location : nullptr, nullptr);
        }
    }
}

TEST(PXML, CommentsAndInstructionsAreSkipped) {
    PXML xml;
    ASSERT_FALSE(
        xml.parseText("<?xml version=\"1.0\"?>\n<!-- <b> -- x --><a><!-- c -->t</a><!-- tail", -1, kStrict));
    ASSERT_EQ(xml.count(), 1);
    EXPECT_EQ(text(xml, 0), "t");
    // "<!" that does not open a comment is a tag.
    PXML doctype;
    ASSERT_FALSE(doctype.parseText("<!DOCTYPE><a/>", -1, 0));
    EXPECT_EQ(doctype.count(), 2);
    EXPECT_STREQ(doctype.tag(0).name, "!DOCTYPE");
    PXML declaration;
    EXPECT_EQ(message(declaration.parseText("<!DOCTYPE x><a/>", -1, 0)),
              "Invalid attrib name - length overrun (not possible?)");
}

TEST(PXML, InsertUnderAnExistingEntry) {
    PXML xml;
    ASSERT_FALSE(xml.parseText("<root><slot/><other/></root>", -1, kStrict));
    ASSERT_FALSE(xml.parseText("<x a='1'>t</x><y/>", 1, kStrict));
    ASSERT_EQ(xml.count(), 5);
    EXPECT_EQ(xml.tag(3).parent, 1);
    EXPECT_EQ(xml.tag(4).parent, 1);
    EXPECT_EQ(xml.tag(3).index, 3);
    EXPECT_EQ(text(xml, 3), "t");
    EXPECT_EQ(xml.findChild(1, "y"), 4);

    ErrorCode e = xml.parseText("<x/>", 5, kStrict);
    EXPECT_EQ(e.getCode(), 4);
    EXPECT_EQ(message(e), "Trying to insert XML with non-existent parent tag");
    EXPECT_EQ(xml.count(), 5);

    ErrorCode open = xml.parseText("<x><y/>", 2, kStrict);
    EXPECT_EQ(message(open), "Root tag (<other>) never closed");
}

TEST(PXML, FindChildAndChildren) {
    PXML xml;
    ASSERT_FALSE(xml.parseText("<a><b/><c/><b/><d><b/></d></a>", -1, kStrict));
    EXPECT_EQ(xml.findChild(-1, "a"), 0);
    EXPECT_EQ(xml.findChild(0, "b"), 1);
    EXPECT_EQ(xml.findChild(0, "b", 1), 3);
    EXPECT_EQ(xml.findChild(0, "b", 3), -1);
    EXPECT_EQ(xml.findChild(0, "B"), -1);
    EXPECT_EQ(xml.findChild(4, "b"), 5);
    Table<int32_t> children(10);
    children.add(99);
    xml.getChildren(0, children);
    EXPECT_EQ(children.growthStep(), -1);
    ASSERT_EQ(children.count(), 5);
    EXPECT_EQ(children[0], 99);
    EXPECT_EQ(children[1], 1);
    EXPECT_EQ(children[4], 4);
}

TEST(PXML, FindTagByPath) {
    PXML xml;
    ASSERT_FALSE(xml.parseText("<a><c/><b/></a>", -1, kStrict));
    Table<int32_t> trail(5);
    EXPECT_EQ(xml.findTagByPath("/a/b", -1, &trail), 2);
    EXPECT_EQ(trail.growthStep(), -1);
    ASSERT_EQ(trail.count(), 2);
    EXPECT_EQ(trail[0], 0);
    EXPECT_EQ(trail[1], 2);
    // A name that matches nothing keeps the level: b is still found under a.
    Table<int32_t> quirk;
    EXPECT_EQ(xml.findTagByPath("a/x/b", -1, &quirk), 2);
    EXPECT_EQ(quirk.count(), 2);
    EXPECT_EQ(xml.findTagByPath("a/b/x"), -1);
    EXPECT_EQ(xml.findTagByPath("x"), -1);
    // Names must match in full.
    EXPECT_EQ(xml.findTagByPath("a/bb"), -1);

    // From a start entry: its siblings after it.
    PXML tree;
    ASSERT_FALSE(tree.parseText("<r><a/><b><c/></b><a/></r>", -1, kStrict));
    EXPECT_EQ(tree.findTagByPath("b/c", 1), 3);
    EXPECT_EQ(tree.findTagByPath("a", 1), 4);
    EXPECT_EQ(tree.findTagByPath("a", 4), -1);
}

TEST(PXML, DeepNestingNeedsNoRecursion) {
    const int depth = 100000;
    std::string doc;
    for (int i = 0; i < depth; ++i) doc += "<n>";
    doc += "leaf";
    for (int i = 0; i < depth; ++i) doc += "</n>";
    PXML xml;
    ASSERT_FALSE(xml.parseText(doc.c_str(), -1, kStrict));
    ASSERT_EQ(xml.count(), depth);
    EXPECT_EQ(xml.tag(depth - 1).parent, depth - 2);
    EXPECT_EQ(text(xml, depth - 1), "leaf");
}

namespace {

// A stream that fails where it is told to.
class FailingStream : public TsUtils::PStream {
public:
    bool failOpen = false, failRead = false;
    int opens = 0, closes = 0;
    int open = 0;

    ErrorCode Open() override {
        ++opens;
        if (failOpen) return TsUtils::makeError("FailingStream::Open", 5, "no access");
        open = 1;
        return ErrorCode();
    }
    ErrorCode Close() override {
        ++closes;
        open = 0;
        return ErrorCode();
    }
    ErrorCode Flush() override { return ErrorCode(); }
    ErrorCode Write(const void*, int32_t, int32_t& written) override {
        written = 0;
        return ErrorCode();
    }
    ErrorCode WriteString(const char*) override { return ErrorCode(); }
    ErrorCode Read(void* destination, int32_t count, int32_t& read) override {
        read = 0;
        if (failRead) return TsUtils::makeError("FailingStream::Read", 23, "bad sector");
        std::memset(destination, ' ', count);
        read = count;
        return ErrorCode();
    }
    ErrorCode Seek(int64_t) override { return ErrorCode(); }
    ErrorCode SeekOff(int64_t) override { return ErrorCode(); }
    ErrorCode SeekEnd(int64_t) override { return ErrorCode(); }
    int64_t GetSize() override { return 10; }
    int64_t Tell() override { return 0; }
    int IsEOF() override { return 0; }
    int IsOpen() override { return open; }
};

std::string tempFile(const char* name, const std::string& content) {
    const std::string path = kxos::scratchPath(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return path;
}

}  // namespace

TEST(PXML, ParseStreamOpensAndClosesTheStream) {
    char document[] = "<a><b>x</b></a>";
    TsUtils::PBufStream stream;
    stream.SetBuffer(document, sizeof document - 1);
    PXML xml;
    ASSERT_FALSE(xml.ParseStreamStrict(stream, kStrict));
    EXPECT_FALSE(stream.IsOpen());
    ASSERT_EQ(xml.count(), 2);
    EXPECT_EQ(text(xml, 1), "x");

    // Under an existing entry.
    char more[] = "<c/>";
    TsUtils::PBufStream second;
    second.SetBuffer(more, sizeof more - 1);
    ASSERT_FALSE(xml.ParseAndInsertStreamStrict(second, 1, kStrict));
    EXPECT_EQ(xml.tag(2).parent, 1);
}

TEST(PXML, ShortReadGivesCodeThree) {
    char document[] = "<a>0123456789</a>";
    TsUtils::PBufStream stream;
    stream.SetBuffer(document, sizeof document - 1);
    ASSERT_FALSE(stream.Open());
    ASSERT_FALSE(stream.Seek(3));
    PXML xml;
    ErrorCode e = xml.ParseStreamStrict(stream, kStrict);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.getCode(), 3);
    EXPECT_EQ(e.first()->location, nullptr);
    EXPECT_EQ(message(e), "Read data does not match file size (read: 14, file size: 17)");
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(xml.count(), 0);
}

TEST(PXML, StreamFailuresAreWrapped) {
    FailingStream cannotOpen;
    cannotOpen.failOpen = true;
    PXML xml;
    ErrorCode e = xml.ParseStreamStrict(cannotOpen, kStrict);
    EXPECT_EQ(e.getCode(0), -1);
    EXPECT_STREQ(e.first()->location, "PXML::ParseAndInsertStreamStrict");
    EXPECT_EQ(message(e), "The provided stream could not be opened");
    EXPECT_EQ(e.getCode(1), 5);
    EXPECT_EQ(cannotOpen.closes, 0);

    FailingStream cannotRead;
    cannotRead.failRead = true;
    e = xml.ParseStreamStrict(cannotRead, kStrict);
    EXPECT_EQ(e.getCode(0), -1);
    EXPECT_STREQ(e.first()->location, "PXML::ParseAndInsertStreamStrict");
    EXPECT_EQ(message(e),
              "Error occurred while reading the input stream: [FailingStream::Read] 23: bad sector");
    EXPECT_EQ(e.getCode(1), 23);
    EXPECT_EQ(cannotRead.closes, 1);

    // A parent that does not exist is refused before the stream is touched.
    FailingStream untouched;
    e = xml.ParseAndInsertStreamStrict(untouched, 0, kStrict);
    EXPECT_EQ(e.getCode(), 4);
    EXPECT_EQ(e.first()->location, nullptr);
    EXPECT_EQ(untouched.opens, 0);
}

TEST(PXML, ParseFile) {
    PXML xml;
    ErrorCode e = xml.ParseFileStrict("", kStrict);
    EXPECT_STREQ(e.first()->location, "PXML::ParseFileStrict");
    EXPECT_EQ(e.getCode(), -1);
    EXPECT_EQ(message(e), "Empty file name");
    EXPECT_EQ(xml.ParseFileStrict(nullptr, kStrict).getCode(), -1);

    std::string missing = tempFile("pxml_placeholder.xml", "") + ".missing";
    e = xml.ParseFileStrict(missing.c_str(), kStrict);
    EXPECT_EQ(e.getCode(0), -1);
    EXPECT_EQ(message(e), "Could not open file " + missing + " for parsing.");
    EXPECT_EQ(e.getCode(1), 2);

    std::string broken = tempFile("pxml_broken.xml", "<a><b>");
    e = xml.ParseFileStrict(broken.c_str(), kStrict);
    EXPECT_STREQ(e.first()->location, "PXML::ParseFileStrict");
    EXPECT_EQ(e.getCode(0), 1);  // the inner error's code
    EXPECT_EQ(message(e), "Failed parsing XML file: " + broken);
    EXPECT_EQ(message(e, 1), "Root tag (<a>) never closed");

    PXML fixture;
    ASSERT_FALSE(fixture.ParseFileStrict("../../tests/data/tsmat/version1.tsmat", kStrict));
    EXPECT_STREQ(fixture.tag(0).name, "Materials");
    EXPECT_EQ(fixture.findTagByPath("/Materials/plugin/prop"), 3);
}
