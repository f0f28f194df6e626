/*
 * Checks the XML reader against the output of the writer and against short documents written by
 * hand. Most cases go through readDocument, which runs a read and gives back the message of what
 * it threw, so that error text, line and column are compared exactly. Columns count from 0 and
 * mostly point behind the tag the parser has looked ahead to. RecordingStream shows how much input
 * is requested and when, and the last tests cover the dispatch of child elements to callbacks.
 */
#include "sources/VerrinLib/io/xml_deserialization.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/value_corpus_test.h"
#include "sources/VerrinLib/io/xml_serialization.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/verrin_test.h"

// Named: the unity batch joins this file with the writer's tests.
namespace kestrix::testing::xml_reading {
namespace {

using kestrix::testing::messageOf;
using kestrix::testing::units;
using Verrin::String;
using Verrin::XmlDeserializer;
using Verrin::XmlElementReader;
using Verrin::XmlSerializer;
using Verrin::Io::ArrayOutputStream;
using Verrin::Io::MemoryInputStream;
using Group = Verrin::GroupType;
using Option = XmlSerializer::Option;
using Policy = XmlElementReader::ElementHandlingPolicy;

// Copies the bytes, so the result does not depend on the stream's lifetime.
std::string bytesOf(ArrayOutputStream& out) {
    const auto data = out.data();
    return std::string(reinterpret_cast<const char*>(data.data()), static_cast<size_t>(data.size()));
}

// A stream over bytes that records every read it is asked for and delivers at most `piece`
// bytes per read, as a pipe or a socket may.
class RecordingStream : public Verrin::Io::BinaryInputStream {
public:
    // The default piece is larger than any document here, so it sets no limit in practice.
    explicit RecordingStream(std::string bytes, int64_t piece = 1 << 30)
        : m_bytes(std::move(bytes)), m_piece(piece) {}
    int64_t readImpl(void* destination, int64_t size) override {
        // Records the size asked for, not the size delivered; the block test relies on that
        // difference.
        requests.push_back(size);
        // The smallest of what is left, the room offered and the piece size; 0 once everything is
        // delivered.
        int64_t count = static_cast<int64_t>(m_bytes.size()) - m_at;
        if (count > size) count = size;
        if (count > m_piece) count = m_piece;
        std::memcpy(destination, m_bytes.data() + m_at, static_cast<size_t>(count));
        m_at += count;
        return count;
    }
    // True as soon as the last byte is handed out, without waiting for an empty read.
    bool eofImpl() override { return m_at == static_cast<int64_t>(m_bytes.size()); }
    int64_t consumed() const { return m_at; }

    std::vector<int64_t> requests;

private:
    std::string m_bytes;
    int64_t m_piece;
    int64_t m_at = 0;
};

// The structure of the writer's worked example.
struct Config {
    int32_t width = 0;
    String title;
    Verrin::Stack<int32_t> points;
};

// The order here has to match the document: the reader expects each name as the very next element,
// so visiting title first would fail on <width>.
void defineSerialization(Verrin::SerializationVisitor v, Config& c) {
    v.visit("width", c.width);
    v.visit("title", c.title);
    v.visit("points", c.points);
}

std::string written(const kestrix::testing::corpus::Everything& value, Verrin::Flags<Option> options) {
    ArrayOutputStream out;
    {
        // The serializer lives in an inner scope, so it is finished and gone before the bytes are
        // collected.
        XmlSerializer s(out, String(u"corpus"), options);
        s.serialize("everything", value);
        s.finalize();
    }
    return bytesOf(out);
}

// Each set of options gives a different text, yet all have to read back to the same values. The
// indented ones also show that white space between elements is ignored.
TEST(XmlDeserializer, CorpusRoundTripsWithAndWithoutIndent) {
    using kestrix::testing::corpus::Everything;
    const Everything original = kestrix::testing::corpus::sample();
    for (const Verrin::Flags<Option> options :
         {Verrin::Flags<Option>(), Verrin::Flags<Option>(Option::Indent),
          Verrin::Flags<Option>(Option::WriteDeclaration) | Option::Indent,
          Verrin::Flags<Option>(Option::KeepEmptyValueTags)}) {
        // Comparing second-generation text with this one covers the members that are not checked
        // by hand below.
        const std::string text = written(original, options);
        MemoryInputStream in(text.data(), static_cast<int64_t>(text.size()));
        Everything read;
        {
            XmlDeserializer d(in);
            EXPECT_EQ(units(d.getRootElementName()), u"corpus");
            d.deserialize("everything", read);
            d.finalize();
        }
        // Writing what was read gives the same bytes: every value came back, floats to the bit.
        EXPECT_EQ(written(read, options), text) << text;
        EXPECT_EQ(read.u64, original.u64);
        EXPECT_EQ(units(read.text), units(original.text));
        // Fatal, unlike most checks here: a wrong count ends the test at once.
        ASSERT_EQ(read.nested.size(), 3);
        EXPECT_TRUE(read.path && !read.noPath);
    }
}

// XML reads a carriage return in text as a line feed, and a tab or a line break in an attribute
// value as a space; the writer's character references bring them back as written.
TEST(XmlDeserializer, LineBreaksAndTabsComeBackAsWritten) {
    // Holds a CR LF pair, a lone CR, a tab and a final LF. In the attribute all of them need
    // references; in element text just the CR does, as a raw tab or LF there is kept by a parser.
    const String text(u"a\r\nb\rc\td\n");
    ArrayOutputStream out;
    {
        // Not finalized by hand: the closing </r> in the expected bytes is written when the
        // serializer goes out of scope.
        XmlSerializer s(out, String(u"r"));
        s.enterValue("s");
        s.serializeAttribute(text, "k");
        s.serializeString(text.text(), -1);
        s.endGroup("s", Group::Value);
    }
    EXPECT_EQ(bytesOf(out), "<r><s k=\"a&#13;&#10;b&#13;c&#9;d&#10;\">a&#13;\nb&#13;c\td\n</s></r>");
    const std::string bytes = bytesOf(out);
    MemoryInputStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Nothing but the reader's own calls follow, in the writer's order: enter, attribute, content,
    // leave.
    XmlDeserializer d(in);
    String attribute, value;
    d.enterValue("s");
    d.deserializeAttribute(attribute, "k");
    d.deserializeContent(value);
    d.endGroup("s", Group::Value);
    d.finalize();
    EXPECT_EQ(units(attribute), units(text));
    EXPECT_EQ(units(value), units(text));
}

// The same document indented and compact. The white space between the tags must make no
// difference, while the spaces inside the title are part of the value.
TEST(XmlDeserializer, WorkedExampleReadsBackWithTheSameCalls) {
    const char* documents[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n\t<config>\n\t\t<width>640</width>\n"
        "\t\t<title>A &amp; B</title>\n\t\t<points>\n\t\t\t<item>1</item>\n\t\t\t<item>2</item>\n"
        "\t\t</points>\n\t</config>\n</settings>",
        "<settings><config><width>640</width><title>A &amp; B</title><points><item>1</item>"
        "<item>2</item></points></config></settings>"};
    for (const char* document : documents) {
        MemoryInputStream in(document, static_cast<int64_t>(std::strlen(document)));
        XmlDeserializer d(in);
        EXPECT_EQ(units(d.getRootElementName()), u"settings");
        Config c;
        d.deserialize("config", c);
        d.finalize();
        EXPECT_EQ(c.width, 640);
        EXPECT_EQ(units(c.title), u"A & B");
        // Fatal, because the next line indexes the second element.
        ASSERT_EQ(c.points.size(), 2);
        EXPECT_EQ(c.points[1], 2);
    }
}

// Reads the document through `read` and finalizes; the message of what it threw, if anything.
template <class F>
std::u16string readDocument(const std::string& document, F&& read) {
    MemoryInputStream in(document.data(), static_cast<int64_t>(document.size()));
    return messageOf([&] {
        // Built inside the lambda, because the constructor already parses up to the first tag
        // after the root's and may throw as well, as it does for an empty document.
        XmlDeserializer d(in);
        read(d);
        d.finalize();
    });
}

TEST(XmlDeserializer, ValuesTextAndSkipping) {
    // Starts non-empty, so that a read which leaves the string alone would be noticed.
    String s(u"unset");
    // The two forms take different paths: <note/> queues its start and end together, while
    // <note></note> needs a further step of the parser for the end.
    for (const char* empty : {"<r><note/></r>", "<r><note></note></r>"}) {
        EXPECT_EQ(readDocument(empty, [&](XmlDeserializer& d) { d.deserialize("note", s); }), u"");
        EXPECT_TRUE(s.empty()) << empty;
    }
    // The whole text, its spaces included.
    EXPECT_EQ(readDocument("<r><s> a &lt;&amp;&quot; b </s></r>",
                           [&](XmlDeserializer& d) { d.deserialize("s", s); }),
              u"");
    EXPECT_EQ(units(s), u" a <&\" b ");
    Verrin::Float4 v;
    // Four numbers from a single text: the value reader is kept from one component to the next.
    EXPECT_EQ(readDocument("<r><v>1 2 3 4</v></r>", [&](XmlDeserializer& d) { d.deserialize("v", v); }), u"");
    EXPECT_EQ(v.x, 1.f);
    EXPECT_EQ(v.w, 4.f);
    // The range is checked at 64 bits; the framework cuts the value to its type.
    int8_t small = 0;
    // 300 is 0x12C; its low byte 0x2C, which is 44, is what remains.
    EXPECT_EQ(readDocument("<r><b>300</b></r>", [&](XmlDeserializer& d) { d.deserialize("b", small); }), u"");
    EXPECT_EQ(small, static_cast<int8_t>(300 & 0xff));
    int32_t k = 0;
    // The 1 is read, but leaving <v> meets <x/> instead of </v>. Column 11 lies just behind <x/>,
    // which covers columns 7 to 10.
    EXPECT_EQ(readDocument("<r><v>1<x/></v></r>", [&](XmlDeserializer& d) { d.deserialize("v", k); }),
              u"XML parsing error: Expected closing element \"v\" not found, line 1, column 11.");
    // An object skips what it does not read, nested elements and text alike.
    EXPECT_EQ(
        readDocument("<r><o><k>5</k><u a='1'>t<w><x/></w></u>junk</o></r>",
                     [&](XmlDeserializer& d) { d.deserializeObject("o", [&] { d.deserialize("k", k); }); }),
        u"");
    // The value was read before the skipping started, and is not disturbed by it.
    EXPECT_EQ(k, 5);
    // Not finalized, the destructor leaves the root and discards the error of the unread child.
    EXPECT_NO_THROW({
        const std::string unread = "<r><k/></r>";
        MemoryInputStream in(unread.data(), static_cast<int64_t>(unread.size()));
        XmlDeserializer d(in);
    });
    // Anything after the root's end tag is never read.
    EXPECT_EQ(readDocument("<r><k>6</k></r><other/> & not XML <<",
                           [&](XmlDeserializer& d) { d.deserialize("k", k); }),
              u"");
    EXPECT_EQ(k, 6);
}

TEST(XmlDeserializer, StrayTextAndTruncatedDocuments) {
    // In the first document the text fills columns 3 to 42 and <k> columns 43 to 45, so the error
    // is reported at 46. The message quotes 30 of the 40 digits.
    int32_t k = 0;
    EXPECT_EQ(
        readDocument("<r>0123456789012345678901234567890123456789<k>1</k></r>",
                     [&](XmlDeserializer& d) { d.deserialize("k", k); }),
        u"XML parsing error: Unexpected text: \"012345678901234567890123456789...\", line 1, column 46.");
    // The first error reaches the caller: the groups left while it travels discard theirs.
    EXPECT_EQ(readDocument("<r><o><a>1</a><b>2",
                           [&](XmlDeserializer& d) {
                               d.deserializeObject("o", [&] {
                                   d.deserialize("a", k);
                                   // Fails while entering <b>: looking for the event after it runs
                                   // into the end of the input at column 18, so the 2 is not
                                   // handed out.
                                   d.deserialize("b", k);
                               });
                           }),
              u"XML parsing error: no element found, line 1, column 18.");
}

// Malformed, truncated or refused input gives an exception with a clear message, never a crash.
TEST(XmlDeserializer, CorruptDocuments) {
    // One document and the exact message it must give. Most texts come from expat and are passed
    // on, others are the reader's own. All but "bad number" carry a position, as that one is
    // thrown by the value reader, which knows no line or column.
    struct Case {
        const char* name;
        std::string document;
        std::u16string message;
    };
    // Entities that multiply: a has 10 characters, b 80, c 640 and d 5120. None is expanded, since
    // the parse stops at the "[", which is column 33: 21 characters of declaration and 12 of the
    // DOCTYPE before it.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]><r><k>&d;</k></r>";
    // Some columns worked out: the second attribute of "duplicate attribute" starts at 9, behind
    // <r a='1' and a space. In "unread child" <more/> covers 11 to 17, and its end is reported at
    // 18.
    const Case cases[] = {
        {"empty", "", u"XML parsing error: no element found, line 1, column 0."},
        {"truncated", "<r><k>1</k", u"XML parsing error: unclosed token, line 1, column 7."},
        {"mismatched", "<r><k>1</j></r>", u"XML parsing error: mismatched tag, line 1, column 9."},
        {"stray text", "<r>x<k>1</k></r>", u"XML parsing error: Unexpected text: \"x\", line 1, column 7."},
        {"missing element", "<r><j>1</j></r>",
         u"XML parsing error: Expected element \"k\" not found, line 1, column 6."},
        {"missing attribute", "<r><k>1</k></r>",
         u"XML parsing error: Expected attribute \"version\" not found, line 1, column 6."},
        {"not XML", "hello", u"XML parsing error: syntax error, line 1, column 0."},
        {"bad token", "<r><k>\x01</k></r>",
         u"XML parsing error: not well-formed (invalid token), line 1, column 6."},
        {"undefined entity", "<r><k>&bogus;</k></r>",
         u"XML parsing error: undefined entity, line 1, column 6."},
        {"duplicate attribute", "<r a='1' a='2'><k>1</k></r>",
         u"XML parsing error: duplicate attribute, line 1, column 9."},
        {"bad number", "<r><k>one</k></r>", u"Unsuccessfully tried to deserialize int"},
        {"bad UTF-8", "<r><k>\xff</k></r>",
         u"XML parsing error: not well-formed (invalid token), line 1, column 6."},
        {"entity expansion", laughs,
         u"XML parsing error: Document type declarations are not accepted, line 1, column 33."},
        {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r><k>&x;</k></r>",
         u"XML parsing error: Document type declarations are not accepted, line 1, column 12."},
        {"external subset", "<!DOCTYPE r SYSTEM \"http://example.invalid/r.dtd\"><r><k>1</k></r>",
         u"XML parsing error: Document type declarations are not accepted, line 1, column 49."},
        {"unread child", "<r><k>1</k><more/></r>",
         u"XML parsing error: Expected closing element \"r\" not found, line 1, column 18."},
    };
    for (const Case& c : cases) {
        int32_t k = 0;
        const std::u16string message = readDocument(c.document, [&](XmlDeserializer& d) {
            // The only case that asks for an attribute; it has to come before "k", while the root
            // is still the innermost element.
            if (std::string(c.name) == "missing attribute") (void)Verrin::deserializeFormatVersion(d);
            d.deserialize("k", k);
        });
        EXPECT_EQ(message, c.message) << c.name;
    }
}

// The reader feeds expat blocks of 16384 bytes and holds one event of look-ahead: it reads no
// further than the element it stands at, and resumes across reads of any length.
TEST(XmlDeserializer, ReadsInBlocksAndOnlyAsFarAsNeeded) {
    std::string document = "<r>";
    // 5000 items take 53890 bytes, and the root's tags another 7, so at least four blocks are
    // needed.
    for (int i = 0; i < 5000; ++i) document += "<i>" + std::to_string(i) + "</i>";
    document += "</r>";
    ASSERT_GT(document.size(), 3u * 16384u);
    // A piece of 7 bytes cuts tags and numbers at changing places, so tokens regularly span two or
    // more reads.
    for (const int64_t piece : {int64_t{1} << 30, int64_t{7}}) {
        RecordingStream in(document, piece);
        XmlDeserializer d(in);
        // One read is enough for the constructor in both runs: the first 7 bytes, <r><i>0, already
        // hold the root and the look-ahead tag.
        EXPECT_EQ(in.consumed(), piece > 16384 ? 16384 : piece);
        int32_t sum = 0;
        for (int i = 0; i < 5000; ++i) {
            // Reset for every item, so a value left over from the previous one cannot pass as a
            // match.
            int32_t value = -1;
            d.deserialize("i", value);
            // Adds 1 for each value that matches its index, so the total counts the correct items.
            sum += value == i;
        }
        EXPECT_EQ(sum, 5000);
        d.finalize();
        EXPECT_EQ(in.consumed(), static_cast<int64_t>(document.size()));
        // Full blocks are requested even when 7 bytes come back at a time.
        for (const int64_t request : in.requests) EXPECT_EQ(request, 16384);
    }
}

TEST(XmlDeserializer, AttributesFormatVersionAndObjectType) {
    // What the writer makes of a format version and two object types, one of them empty.
    const std::string text = "<r><model version=\"3\" type=\"Mesh\"><part/></model></r>";
    MemoryInputStream in(text.data(), static_cast<int64_t>(text.size()));
    XmlDeserializer d(in);
    d.enterObject("model");
    // The look-ahead already stands at <part>, yet the attributes of <model> remain readable
    // below, because those of <part> wait in its event.
    EXPECT_EQ(units(d.getNextElementName().valueOr(String())), u"part");
    EXPECT_EQ(Verrin::deserializeFormatVersion(d), 3);
    EXPECT_FALSE(d.getAttributeValue(u"version"));  // consumed
    EXPECT_EQ(units(Verrin::deserializeObjectType(d, "type")), u"Mesh");
    EXPECT_EQ(units(d.getAttributeValue(u"type").value()), u"Mesh");  // looking consumes nothing
    d.enterObject("part");
    // <part/> has no children, so the next event is its end.
    EXPECT_FALSE(d.getNextElementName());
    // A missing type attribute reads as an empty string, whereas a missing version is an error, as
    // the corrupt documents show.
    EXPECT_EQ(units(Verrin::deserializeObjectType(d, "type")), u"");
    d.endGroup("part", Group::Object);
    EXPECT_FALSE(d.getAttributeValue(u"type"));  // a child was entered
    d.endGroup("model", Group::Object);
    d.finalize();
}

// Elements b and d have no callback and are skipped with all their content. The attribute n is
// left unread, which is no error.
TEST(XmlElementReader, DispatchesChildrenByName) {
    const std::string document =
        "<r>lead<a n='1'>1</a>mid<a>2</a><b><deep>x</deep>t</b><c>3</c><d>4<e/></d>tail</r>";
    std::vector<std::u16string> log;
    XmlElementReader reader;
    reader.addElementCallback(
        u"a",
        [&](XmlDeserializer& d) {
            int32_t v = 0;
            d.deserializeContent(v);
            // Turns the number into one character, which works for the single digits used here.
            log.push_back(u"a" + std::u16string(1, char16_t(u'0' + v)));
        },
        Policy::ReadCompletely);
    // Must leave no trace in the log, as the name already has a callback.
    reader.addElementCallback(
        u"a", [&](XmlDeserializer&) { log.push_back(u"second a"); }, Policy::SkipUnread);
    // Leaves the 3 unread; the policy drops it, and it does not reach the character-data callback
    // either.
    reader.addElementCallback(
        u"c", [&](XmlDeserializer&) { log.push_back(u"c"); }, Policy::SkipUnread);
    reader.setCharacterDataCallback([&](const String& text) { log.push_back(u"text " + units(text)); });
    EXPECT_EQ(readDocument(document, [&](XmlDeserializer& d) { reader.process(d); }), u"");
    EXPECT_EQ(log,
              (std::vector<std::u16string>{u"text lead", u"a1", u"text mid", u"a2", u"c", u"text tail"}));

    // An unhandled-element callback sees the name; reading completely refuses what it left.
    log.clear();
    // Here <x/> passes because nothing is left in it, while <y> still holds <z/>, which covers
    // columns 10 to 13.
    XmlElementReader strict;
    strict.setUnhandledElementCallback(
        [&](XmlDeserializer&, const String& name) { log.push_back(units(name)); }, Policy::ReadCompletely);
    EXPECT_EQ(readDocument("<r><x/><y><z/></y></r>", [&](XmlDeserializer& d) { strict.process(d); }),
              u"XML parsing error: Expected closing element \"y\" not found, line 1, column 14.");
    // The name y is logged although it fails: the callback runs first, and the unread child is
    // found on leaving.
    EXPECT_EQ(log, (std::vector<std::u16string>{u"x", u"y"}));
    // Without a character-data callback text between children is an error.
    XmlElementReader plain;
    // The text is refused on entering <y/>, whose tag ends at column 15; the error is therefore
    // placed at 16.
    EXPECT_EQ(readDocument("<r><x/>stray<y/></r>", [&](XmlDeserializer& d) { plain.process(d); }),
              u"XML parsing error: Unexpected text: \"stray\", line 1, column 16.");
}

// The element is skipped to its end despite ReadCompletely, and the callback's exception still
// arrives unchanged.
TEST(XmlElementReader, AThrowingCallbackLeavesItsElement) {
    XmlElementReader reader;
    reader.addElementCallback(
        u"a", [](XmlDeserializer&) { throw Verrin::Exception(u"refused"); }, Policy::ReadCompletely);
    EXPECT_EQ(readDocument("<r><a><x>1</x>text</a><b/></r>",
                           [&](XmlDeserializer& d) {
                               EXPECT_EQ(messageOf([&] { reader.process(d); }), u"refused");
                               // Shows that the reader stands at the sibling after <a>, with <x>
                               // and the text passed over. Reading <b> and finalizing without an
                               // error then confirms that the depth is right again.
                               EXPECT_EQ(units(d.getNextElementName().valueOr(String())), u"b");
                               d.deserializeObject("b", [] {});
                           }),
              u"");
}

}  // namespace
}  // namespace kestrix::testing::xml_reading
