/*
 * Runs literal bytes through the readers and text streams and compares the results as UTF-16
 * units, and failures by their exact message. The in-memory tests wrap a byte string in an array
 * stream; the file tests write below a scratch folder and compare the raw bytes found there. To
 * reach failures a real disk rarely gives, some tests replace entries in the shared tables of
 * system calls. Those tables are global state, so a step that needs the real calls has to come
 * before the replacement or after a reset.
 */
#include "sources/VerrinLib/io/text_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/scratch_tree_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::units;
using Verrin::AutoPtr;
using Verrin::String;
using namespace Verrin::Io;

// Zero bytes get through only if the caller built the string with an explicit length; a bare
// literal ends at its first zero.
Verrin::Array<std::byte> bytesOf(const std::string& text) {
    Verrin::Array<std::byte> bytes;
    for (char c : text) bytes.add(static_cast<std::byte>(c));
    return bytes;
}

// The release moves ownership from a pointer to the concrete stream into a pointer to the base
// type, which is what TextInputStream takes.
AutoPtr<BinaryInputStream> source(const std::string& text) {
    return AutoPtr<BinaryInputStream>(Verrin::makeAutoPtr<ArrayInputStream>(bytesOf(text)).release());
}

std::u16string line(const Verrin::Optional<String>& s) { return s ? units(*s) : u"<none>"; }

// A delimiter ends a line and does not begin another: "abc\n" is one line, "abc\n\n" is two with
// the second empty. Without the conversion flag a carriage return is ordinary text, so "a\r\nb\rc"
// splits only at the line feed, into "a\r" and "b\rc".
TEST(TextReaders, LineEndsAndEmptyLines) {
    struct Case {
        std::string bytes;
        Verrin::Flags<ReadChar> flags;
        std::vector<std::u16string> lines;
    } cases[] = {
        {"a\r\nb\rc", ReadChar::ConvertLineEnds, {u"a", u"b", u"c"}},
        {"a\r\nb\rc", {}, {u"a\r", u"b\rc"}},
        {"abc\n", {}, {u"abc"}},
        {"abc\n\n", {}, {u"abc", u""}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        ArrayInputStream in(bytesOf(c.bytes));
        for (const std::u16string& expected : c.lines)
            EXPECT_EQ(line(readLineUtf8(in, '\n', c.flags)), expected);
        // One more read must find nothing, which catches an extra empty line after the last
        // delimiter.
        EXPECT_FALSE(readLineUtf8(in, '\n', c.flags));
    }
}

TEST(TextReaders, SpansAndSixteenBitUnits) {
    // Blanks before a span are skipped and the tab ends it, so the reads give "12", "x" and then
    // nothing.
    ArrayInputStream spans(bytesOf("  12\tx"));
    EXPECT_EQ(line(readSpanUtf8(spans)), u"12");
    EXPECT_EQ(line(readSpanUtf8(spans)), u"x");
    EXPECT_FALSE(readSpanUtf8(spans));

    // Read high byte first, the four bytes are 0x000D and 0x0041. The lone carriage return becomes
    // a line feed, and the A after it must still be there for the next read, although a reader has
    // to look ahead for a line feed to join.
    ArrayInputStream big(bytesOf(std::string("\0\r\0A", 4)));
    const Verrin::Flags<ReadChar> flags =
        Verrin::Flags<ReadChar>(ReadChar::ConvertLineEnds) | ReadChar::BigEndian;
    EXPECT_EQ(*readChar<char16_t>(big, flags), u'\n');
    EXPECT_EQ(*readChar<char16_t>(big, flags), u'A');

    // The first two bytes form 0x0061, low byte first. The one byte left is half a unit, which is
    // an error and not a normal end of stream.
    ArrayInputStream odd(bytesOf(std::string("a\0b", 3)));
    EXPECT_EQ(*readChar<char16_t>(odd), u'a');
    EXPECT_EQ(
        messageOf([&] { readChar<char16_t>(odd); }),
        u"Io::readChar() - Not enough bytes left in the binary input stream to read a character of the width "
        u"required!");
}

TEST(TextInput, ByteOrderMarks) {
    // The length of 6 keeps the zero bytes: a two-byte mark, then two bytes each for h and i.
    const std::string marked("\xFF\xFEh\0i\0", 6);
    TextInputStream detected(source(marked), TextEncoding::Autodetect);
    // The detected encoding replaces Autodetect during construction, before anything is read
    // through the stream.
    EXPECT_EQ(detected.encoding(), TextEncoding::Utf16LittleEndian);
    EXPECT_EQ(units(detected.readAll()), u"hi");
    struct Case {
        std::string bytes;
        TextEncoding given;
        const char16_t* message;
    } mismatches[] = {
        {marked, TextEncoding::Utf8,
         u"Encoding of binary data (UTF-16 Little Endian) does not match specified encoding."},
        {"\xFE\xFF", TextEncoding::Utf8,
         u"Encoding of binary data (UTF-16 Big Endian) does not match specified encoding."},
        {"\xEF\xBB\xBFx", TextEncoding::ConsoleCodePage,
         u"Encoding of binary data (UTF-8) does not match specified encoding."},
    };
    // Nothing is read here, so the mismatch has to be raised by the constructor itself.
    for (const Case& c : mismatches)
        EXPECT_EQ(messageOf([&] { TextInputStream(source(c.bytes), c.given); }), c.message);
    // Without a mark there is nothing to contradict the given encoding, and the first character is
    // kept as text.
    EXPECT_EQ(
        units(TextInputStream(source(std::string("h\0i\0", 4)), TextEncoding::Utf16LittleEndian).readAll()),
        u"hi");
    // A mark with no text after it is a valid empty input, and still settles the encoding.
    TextInputStream markOnly(source("\xFF\xFE"), TextEncoding::Autodetect);
    EXPECT_EQ(units(markOnly.readAll()), u"");
    EXPECT_EQ(markOnly.encoding(), TextEncoding::Utf16LittleEndian);
    EXPECT_EQ(units(TextInputStream(source("\xEF\xBB\xBFok"), TextEncoding::Autodetect).readAll()), u"ok");
    EXPECT_EQ(messageOf([] { TextInputStream().readLine(); }), u"Using uninitialized TextInputStream");
    // Console text: invalid bytes are replaced, never an error.
    EXPECT_EQ(units(TextInputStream(source("a\xFFz"), TextEncoding::ConsoleCodePage).readAll()), u"a\uFFFDz");
}

TEST(TextInput, NumbersIgnoreTheProcessLocale) {
    TextInputStream in(source("  42 x 1.5 12abc"), TextEncoding::Utf8);
    int i = 0;
    float f = 0;
    in >> i;
    EXPECT_EQ(i, 42);
    // The failed read uses up the "x". If it stayed in the stream, the float read below would meet
    // it again instead of 1.5.
    EXPECT_EQ(messageOf([&] { in >> i; }), u"Failed to read int from the TextInputStream.");
    in >> f;
    EXPECT_FLOAT_EQ(f, 1.5f);
    in >> i;
    // Leading digits are enough: "12abc" gives 12, and no number is left for the float read that
    // follows.
    EXPECT_EQ(i, 12);
    EXPECT_EQ(messageOf([&] { in >> f; }), u"Failed to read float from the TextInputStream.");
}

using TextFiles = kestrix::testing::ScratchTree;

TEST_F(TextFiles, WritingConvertsLineEndsAndMarksOnce) {
    TextOutputStream out(path("a.txt"), TextEncoding::Utf8);
    // A bare line feed gains a carriage return, while a pair already complete is not doubled.
    out.write(u"a\nb\r\n");
    // Pairs are recognised within one call only. The carriage return that ends this write and the
    // line feed that starts the next come out as "\r\r\n".
    out.write(u"c\r");
    out.write(u"\nd");
    out.close();
    EXPECT_EQ(content("a.txt"), "a\r\nb\r\nc\r\r\nd");
    // Closing puts the stream back in the state of one never opened, so a later write throws.
    EXPECT_EQ(messageOf([&] { out.write(u"x"); }), u"Using uninitialized TextOutputStream");

    const auto marked = Verrin::Flags<TextOutputStream::Open>(TextOutputStream::Open::WriteBom);
    writeTextFile(path("u.txt"), String(u"h"), TextEncoding::Utf16LittleEndian, marked);
    // The second call asks for a mark too, yet the file ends up with 6 bytes: 2 for one mark, 2
    // for h and 2 for i.
    writeTextFile(path("u.txt"), String(u"i"), TextEncoding::Utf16LittleEndian,
                  marked | TextOutputStream::Open::Append);
    EXPECT_EQ(content("u.txt"), std::string("\xFF\xFEh\0i\0", 6));
    EXPECT_EQ(units(readTextFile(path("u.txt"), TextEncoding::Autodetect).value()), u"hi");
    writeTextFile(path("b.txt"), String(u"x"), TextEncoding::Utf16BigEndian, marked);
    EXPECT_EQ(content("b.txt"), std::string("\xFE\xFF\0x", 4));
}

TEST_F(TextFiles, WholeFileWritesReplaceOnlyWhenComplete) {
    writeTextFile(path("t.txt"), String(u"old"), TextEncoding::Utf8);
    const std::byte data[] = {std::byte{1}, std::byte{2}};
    writeBinaryFile(path("b.bin"), data);
    EXPECT_EQ(content("b.bin"), "\x01\x02");
    // The sync fails once the data has been handed over, the last moment at which an unfinished
    // write could still damage the old file.
    Verrin::Linux::fileCalls().sync = [](int) { return errno = EIO, -1; };
    EXPECT_THROW(writeTextFile(path("t.txt"), String(u"new"), TextEncoding::Utf8), Verrin::Exception);
    // The empty view makes this strict: a writer that truncated in place would leave b.bin with no
    // bytes.
    EXPECT_THROW(writeBinaryFile(path("b.bin"), {}), Verrin::Exception);
    Verrin::Linux::resetFileCalls();
    EXPECT_EQ(content("t.txt"), "old");
    EXPECT_EQ(content("b.bin"), "\x01\x02");
    // Just the two targets remain, so the failed writes left no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_root), {}), 2);
}

TEST_F(TextFiles, ReadingWholeFiles) {
    std::ofstream(at("five"), std::ios::binary) << "12345";
    std::ofstream(at("empty"), std::ios::binary) << "";
    EXPECT_EQ(readBinaryFile(path("five")).value().size(), 5);
    EXPECT_EQ(readBinaryFile(path("empty")).value().size(), 0);
    const auto missing = readBinaryFile(path("missing"));
    ASSERT_FALSE(missing);
    EXPECT_NE(units(missing.error()).find(units(path("missing").nativeStr())), std::u16string::npos);

    // A file that shrinks while read, and one of 2 GiB.
    Verrin::Linux::fileCalls().read = [](void* d, size_t size, size_t count, FILE* f) {
        // A request for five items brings three, as if the file had lost its end after its size
        // was taken.
        return std::fread(d, size, count > 2 ? count - 2 : count, f);
    };
    EXPECT_FALSE(readBinaryFile(path("five")));
    // With the short read still in place, the size test below could fail for the wrong reason.
    Verrin::Linux::resetFileCalls();
    Verrin::Linux::fileSystemCalls().statx = [](int fd, const char* p, int flags, unsigned mask,
                                                struct statx* out) {
        const int r = ::statx(fd, p, flags, mask, out);
        // The real call fills in the other fields; the size alone becomes 2147483648, one more
        // than an int32_t can hold. The file still has five bytes, so the refusal must come from
        // the reported size.
        out->stx_size = 1ull << 31;
        return r;
    };
    const auto huge = readBinaryFile(path("five"));
    ASSERT_FALSE(huge);
    EXPECT_NE(units(huge.error()).find(u"2 GiB"), std::u16string::npos);
}

TEST_F(TextFiles, RandomNames) {
    const auto file = createRandomNamedFile(path(""), String(u"csv"));
    ASSERT_TRUE(file);
    // The extension is passed without its dot and comes back without it.
    EXPECT_EQ(units(file.value().extension()), u"csv");
    EXPECT_EQ(std::filesystem::file_size(kestrix::testing::utf8(file.value().genericStr())), 0u);
    const auto dir = createRandomNamedDirectory(path(""));
    ASSERT_TRUE(dir);
    EXPECT_TRUE(std::filesystem::is_directory(kestrix::testing::utf8(dir.value().genericStr())));
    // The error names the parent folder, since no file name exists to report.
    EXPECT_EQ(units(createRandomNamedFile(path("missing"), String(u"csv")).error()),
              u"Failed to create random named file in " + units(path("missing").nativeStr()));
    Verrin::Linux::fileSystemCalls().mkdtemp = [](char*) -> char* { return errno = EACCES, nullptr; };
    EXPECT_EQ(units(createRandomNamedDirectory(path("")).error()),
              u"Failed to create random named subdirectory in " + units(path("").nativeStr()));
}

}  // namespace
