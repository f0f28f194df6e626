/*
 * Reads characters, lines and tokens of encoded text from binary streams, writes text back to
 * them, and adds helpers for whole files and random names. Input rises through layers: readUnit()
 * assembles one code unit, readChar() folds line ends, readLine() and readSpan() collect units,
 * and only the finished run is decoded to a String. TextInputStream settles its encoding in the
 * constructor, from a byte order mark if there is one, and picks the layer functions by it.
 * TextOutputStream goes the other way, completing line ends before it encodes. Both own their
 * binary stream and throw when used without one.
 */
#include "sources/VerrinLib/io/text_stream.h"

#include <climits>
#include <cstring>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/io/text_parse.h"
#include "sources/VerrinLib/platform/console.h"
#include "sources/VerrinLib/platform/linux/detail/file_system_calls.h"

namespace Verrin::Io {

namespace {

constexpr char16_t kLineFeed = 10;
constexpr char16_t kCarriageReturn = 13;

// Matches ASCII white space only. Bytes of multi-byte UTF-8 characters are 0x80 or above, so
// splitting here never cuts a character apart.
bool isSpace(uint32_t c) { return c == 32 || (c >= 9 && c <= 13); }

// The bytes of one character; 0, or the whole width. Half a 16-bit character throws.
template <class C>
int64_t readUnit(BinaryInputStream& stream, C& unit, Flags<ReadChar> flags) {
    unsigned char bytes[sizeof(C)];
    const int64_t n = stream.read(bytes, sizeof(C));
    if (n <= 0) return 0;
    if (n != static_cast<int64_t>(sizeof(C)))
        throw Exception(
            u"Io::readChar() - Not enough bytes left in the binary input stream to read a character of "
            u"the width required!");
    if constexpr (sizeof(C) == 2) {
        // The unit is put together low byte first, so big-endian data is swapped beforehand; the
        // shift makes the result independent of the machine's own byte order.
        if (flags.has(ReadChar::BigEndian)) std::swap(bytes[0], bytes[1]);
        unit = static_cast<C>(bytes[0] | (bytes[1] << 8));
    } else {
        unit = static_cast<C>(bytes[0]);
    }
    return n;
}

// An absent result stays absent, so callers can tell the end of the data from an empty line.
template <class C>
Optional<String> decode(const Optional<Stack<C>>& units) {
    if (!units) return nullOptional;
    if constexpr (sizeof(C) == 1)
        return String::fromUtf8(units->data(), units->size(), 0);
    else
        return String::fromUtf16(units->data(), units->size(), 0);
}

[[noreturn]] void throwUninitializedInput() { throw Exception(u"Using uninitialized TextInputStream"); }
[[noreturn]] void throwUninitializedOutput() { throw Exception(u"Using uninitialized TextOutputStream"); }

String decodeConsole(const Stack<char>& bytes) {
    Expected<String, String> text = ProcessConsoleCodePage::decode(
        ArrayView<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (!text) throw Exception(text.error());
    return std::move(text.value());
}

}  // namespace

// With ConvertLineEnds, CR LF and a lone CR both come back as one line feed. The unit after a CR
// has to be read to decide, and goes back to the stream if it is not a line feed: "a\rb" gives a,
// line feed, b.
template <class C>
Optional<C> readChar(BinaryInputStream& stream, Flags<ReadChar> flags) {
    if (stream.eof()) return nullOptional;
    C c{};
    if (readUnit(stream, c, flags) == 0) return nullOptional;
    if (flags.has(ReadChar::ConvertLineEnds) && c == static_cast<C>(kCarriageReturn)) {
        // readUnit() would throw on half a character and swap the bytes in place. Here the raw
        // bytes keep their stream order for putBack(); a stray half is put back as well, and the
        // next read reports it.
        unsigned char bytes[sizeof(C)];
        const int64_t n = stream.eof() ? 0 : stream.read(bytes, sizeof(C));
        C next{};
        if (n == static_cast<int64_t>(sizeof(C))) {
            if constexpr (sizeof(C) == 2)
                next = flags.has(ReadChar::BigEndian) ? static_cast<C>((bytes[0] << 8) | bytes[1])
                                                      : static_cast<C>(bytes[0] | (bytes[1] << 8));
            else
                next = static_cast<C>(bytes[0]);
        }
        if (n > 0 && !(n == static_cast<int64_t>(sizeof(C)) && next == static_cast<C>(kLineFeed)))
            stream.putBack(bytes, n);
        return static_cast<C>(kLineFeed);
    }
    return c;
}

template <class C>
Optional<Stack<C>> readLine(BinaryInputStream& stream, C delimiter, Flags<ReadChar> flags) {
    if (stream.eof()) return nullOptional;
    Stack<C> line;
    // The Optional is tested before the character, so a zero character is data and does not end
    // the line. The delimiter is consumed but not stored.
    for (Optional<C> c; (c = readChar<C>(stream, flags)) && *c != delimiter;) line.add(*c);
    if (line.empty() && stream.eof()) return nullOptional;
    return line;
}

template <class C>
Optional<Stack<C>> readSpan(BinaryInputStream& stream, Flags<ReadChar> flags) {
    if (stream.eof()) return nullOptional;
    Stack<C> span;
    using Unsigned = std::make_unsigned_t<C>;
    // Leading white space is skipped, and the one white-space character that ends the span is
    // consumed too: "12 34" leaves the stream at the 3.
    for (Optional<C> c; (c = readChar<C>(stream, flags));) {
        if (!isSpace(static_cast<Unsigned>(*c))) {
            span.add(*c);
        } else if (!span.empty()) {
            break;
        }
    }
    if (span.empty()) return nullOptional;
    return span;
}

template VERRIN_API Optional<char> readChar<char>(BinaryInputStream&, Flags<ReadChar>);
template VERRIN_API Optional<char16_t> readChar<char16_t>(BinaryInputStream&, Flags<ReadChar>);
template VERRIN_API Optional<Stack<char>> readLine<char>(BinaryInputStream&, char, Flags<ReadChar>);
template VERRIN_API Optional<Stack<char16_t>> readLine<char16_t>(BinaryInputStream&, char16_t,
                                                                 Flags<ReadChar>);
template VERRIN_API Optional<Stack<char>> readSpan<char>(BinaryInputStream&, Flags<ReadChar>);
template VERRIN_API Optional<Stack<char16_t>> readSpan<char16_t>(BinaryInputStream&, Flags<ReadChar>);

Optional<String> readLineUtf8(BinaryInputStream& stream, char delimiter, Flags<ReadChar> flags) {
    return decode(readLine<char>(stream, delimiter, flags));
}
Optional<String> readLineUtf16(BinaryInputStream& stream, char16_t delimiter, Flags<ReadChar> flags) {
    return decode(readLine<char16_t>(stream, delimiter, flags));
}
Optional<String> readSpanUtf8(BinaryInputStream& stream, Flags<ReadChar> flags) {
    return decode(readSpan<char>(stream, flags));
}
Optional<String> readSpanUtf16(BinaryInputStream& stream, Flags<ReadChar> flags) {
    return decode(readSpan<char16_t>(stream, flags));
}

// Text input.

TextInputStream::TextInputStream(AutoPtr<BinaryInputStream> source, TextEncoding encoding, Flags<Open> flags)
    : m_source(std::move(source)), m_encoding(encoding), m_flags(flags) {
    // The constructor's parameter hides the method of the same name and has been moved from, hence
    // this->. A null source throws here, before any read.
    BinaryInputStream& in = this->source();
    unsigned char head[3];
    const int64_t n = in.read(head, 3);
    Optional<TextEncoding> marked;
    int64_t markLength = 0;
    if (n >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
        marked = TextEncoding::Utf16LittleEndian, markLength = 2;
    } else if (n >= 2 && head[0] == 0xFE && head[1] == 0xFF) {
        marked = TextEncoding::Utf16BigEndian, markLength = 2;
    } else if (n == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        marked = TextEncoding::Utf8, markLength = 3;
    }
    if (marked && m_encoding == TextEncoding::Autodetect) {
        m_encoding = *marked;
    } else if (marked && *marked != m_encoding) {
        const char16_t* name = *marked == TextEncoding::Utf16LittleEndian ? u"UTF-16 Little Endian"
                               : *marked == TextEncoding::Utf16BigEndian  ? u"UTF-16 Big Endian"
                                                                          : u"UTF-8";
        throw Exception(String(u"Encoding of binary data (") + StringView(name) +
                        u") does not match specified encoding.");
    }
    // Whatever is not part of a mark goes back: for FF FE 41 that is the 41, for unmarked text all
    // bytes read.
    if (n > markLength) in.putBack(head + markLength, n - markLength);
    // The switches in the reading methods have no case for Autodetect, so it must be settled here;
    // unmarked data is read as UTF-8.
    if (m_encoding == TextEncoding::Autodetect) m_encoding = TextEncoding::Utf8;
}

namespace {
AutoPtr<BinaryInputStream> openInput(const Path& path) {
    return AutoPtr<BinaryInputStream>(makeAutoPtr<FileInputStream>(path).release());
}
}  // namespace

TextInputStream::TextInputStream(const Path& path, TextEncoding encoding, Flags<Open> flags)
    : TextInputStream(openInput(path), encoding, flags) {}

BinaryInputStream& TextInputStream::source() {
    if (!m_source.get()) throwUninitializedInput();
    return *m_source.get();
}

Flags<ReadChar> TextInputStream::charFlags() const {
    Flags<ReadChar> flags;
    if (m_flags.has(Open::ConvertLineEnds)) flags = flags | ReadChar::ConvertLineEnds;
    if (m_encoding == TextEncoding::Utf16BigEndian) flags = flags | ReadChar::BigEndian;
    return flags;
}

// Without Open::ConvertLineEnds only a line feed ends a line, and a CR in front of it stays in the
// result. With it, a lone CR ends a line too.
Optional<String> TextInputStream::readLine() {
    BinaryInputStream& in = source();
    switch (m_encoding) {
        case TextEncoding::Utf8:
            return readLineUtf8(in, '\n', charFlags());
        case TextEncoding::Utf16LittleEndian:
        case TextEncoding::Utf16BigEndian:
            return readLineUtf16(in, kLineFeed, charFlags());
        case TextEncoding::ConsoleCodePage: {
            // The qualifier is needed because the member readLine() hides the free template.
            const Optional<Stack<char>> bytes = Io::readLine<char>(in, '\n', charFlags());
            if (!bytes) return nullOptional;
            return decodeConsole(*bytes);
        }
        default:
            Verrin::Detail::throwStopException("io\\TextStream", 1);
    }
}

// Gathers all units and decodes once, so no surrogate pair or multi-byte character is split. Data
// already at its end gives a string built from no units, where readLine() gives nothing.
String TextInputStream::readAll() {
    BinaryInputStream& in = source();
    if (m_encoding == TextEncoding::Utf16LittleEndian || m_encoding == TextEncoding::Utf16BigEndian) {
        Stack<char16_t> units;
        for (Optional<char16_t> c; (c = readChar<char16_t>(in, charFlags()));) units.add(*c);
        return String::fromUtf16(units.data(), units.size(), 0);
    }
    if (m_encoding != TextEncoding::Utf8 && m_encoding != TextEncoding::ConsoleCodePage)
        Verrin::Detail::throwStopException("io\\TextStream", 2);
    Stack<char> bytes;
    for (Optional<char> c; (c = readChar<char>(in, charFlags()));) bytes.add(*c);
    if (m_encoding == TextEncoding::ConsoleCodePage) return decodeConsole(bytes);
    return String::fromUtf8(bytes.data(), bytes.size(), 0);
}

// Open::ConvertLineEnds is not passed on, since CR and LF both end a span. After "12\r\n" only the
// CR is consumed, so a following readLine() starts at the line feed.
Optional<String> TextInputStream::readToken() {
    BinaryInputStream& in = source();
    switch (m_encoding) {
        case TextEncoding::Utf8:
            return readSpanUtf8(in);
        case TextEncoding::Utf16LittleEndian:
            return readSpanUtf16(in);
        case TextEncoding::Utf16BigEndian:
            return readSpanUtf16(in, ReadChar::BigEndian);
        default:
            Verrin::Detail::throwStopException("io\\TextStream", 3);
    }
}

TextInputStream& TextInputStream::operator>>(int& value) {
    const Optional<String> token = readToken();
    int32_t pos = 0;
    int64_t number = 0;
    // pos is not compared with the token's length, so "12x" gives 12 and the x is gone with the
    // token. The range test must precede the cast: 2147483648 reads as an int64_t but does not fit
    // an int.
    if (!token || !TextParse::readInt64(*token, pos, number) || number < INT_MIN || number > INT_MAX)
        throw Exception(u"Failed to read int from the TextInputStream.");
    value = static_cast<int>(number);
    return *this;
}

TextInputStream& TextInputStream::operator>>(float& value) {
    const Optional<String> token = readToken();
    int32_t pos = 0;
    double number = 0;
    if (!token || !TextParse::readDouble(*token, pos, number))
        throw Exception(u"Failed to read float from the TextInputStream.");
    value = static_cast<float>(number);
    return *this;
}

// Text output.

TextOutputStream::TextOutputStream(AutoPtr<BinaryOutputStream> destination, TextEncoding encoding,
                                   Flags<Open> flags) {
    open(std::move(destination), encoding, flags);
}

TextOutputStream::TextOutputStream(const Path& path, TextEncoding encoding, Flags<Open> flags) {
    open(path, encoding, flags);
}

// The old destination is given up first, so an open with a null one leaves the stream closed and
// later calls throw. The encoding is set before the mark because writeBom() picks the bytes by it.
void TextOutputStream::open(AutoPtr<BinaryOutputStream> destination, TextEncoding encoding,
                            Flags<Open> flags) {
    m_destination.reset();
    if (!destination.get()) throwUninitializedOutput();
    m_destination = std::move(destination);
    m_encoding = encoding;
    if (flags.has(Open::WriteBom)) writeBom();
}

void TextOutputStream::open(const Path& path, TextEncoding encoding, Flags<Open> flags) {
    m_destination.reset();
    auto file = makeAutoPtr<FileOutputStream>(
        path, flags.has(Open::Append) ? FileOutputStream::Open::Append : FileOutputStream::Open::Overwrite);
    // A mark belongs only at the start, so a file opened to append that already has content gets
    // none.
    const bool atStart = file.get()->tellp() == 0;
    m_destination = AutoPtr<BinaryOutputStream>(file.release());
    m_encoding = encoding;
    if (flags.has(Open::WriteBom) && atStart) writeBom();
}

void TextOutputStream::writeBom() {
    static constexpr unsigned char kUtf8[] = {0xEF, 0xBB, 0xBF}, kLittle[] = {0xFF, 0xFE},
                                   kBig[] = {0xFE, 0xFF};
    switch (m_encoding) {
        case TextEncoding::Utf8:
            return destination().write(kUtf8, 3);
        case TextEncoding::Utf16LittleEndian:
            return destination().write(kLittle, 2);
        case TextEncoding::Utf16BigEndian:
            return destination().write(kBig, 2);
        default:
            Verrin::Detail::throwStopException("io\\TextStream", 4);
    }
}

BinaryOutputStream& TextOutputStream::destination() const {
    if (!m_destination.get()) throwUninitializedOutput();
    return *m_destination.get();
}

void TextOutputStream::write(StringView text) {
    // Fetched before the test for empty text, so that writing nothing to a closed stream still
    // throws.
    BinaryOutputStream& out = destination();
    if (text.empty()) return;
    String converted;
    converted.reserve(text.length());
    // Each line feed gets a CR in front unless one is there: "a\nb" becomes "a\r\nb", and "a\r\nb"
    // stays as it is. Only this call's text is looked at, so a CR LF pair must not be split over
    // two calls, or the CR is doubled.
    for (int32_t i = 0; i < text.length(); ++i) {
        if (text[i] == kLineFeed && (i == 0 || text[i - 1] != kCarriageReturn)) converted << kCarriageReturn;
        converted << text[i];
    }
    switch (m_encoding) {
        case TextEncoding::Utf8: {
            const auto bytes = converted.toUtf8();
            return out.write(bytes.text(), bytes.length());
        }
        case TextEncoding::Utf16LittleEndian:
        case TextEncoding::Utf16BigEndian: {
            const bool big = m_encoding == TextEncoding::Utf16BigEndian;
            Stack<unsigned char> bytes;
            bytes.reserve(converted.length() * 2);
            // Splitting by shifts keeps the order independent of the machine: U+20AC becomes 20 AC
            // in big endian and AC 20 in little endian.
            for (int32_t i = 0; i < converted.length(); ++i) {
                const char16_t u = converted[i];
                bytes.add(static_cast<unsigned char>(big ? u >> 8 : u & 0xff));
                bytes.add(static_cast<unsigned char>(big ? u & 0xff : u >> 8));
            }
            return out.write(bytes.data(), bytes.size());
        }
        case TextEncoding::ConsoleCodePage: {
            Expected<String::CharBuffer<char>, String> bytes = ProcessConsoleCodePage::encode(converted);
            if (!bytes) throw Exception(bytes.error());
            return out.write(bytes.value().text(), bytes.value().length());
        }
        default:
            Verrin::Detail::throwStopException("io\\TextStream", 5);
    }
}

void TextOutputStream::flush() { destination().flush(); }

void TextOutputStream::close() {
    // Called for its check alone: closing twice, or closing a stream that was never opened,
    // throws.
    destination();
    m_destination.reset();
}

TextEncoding TextOutputStream::encoding() const {
    destination();
    return m_encoding;
}

// Whole files and random names.

Expected<Path, String> createRandomNamedDirectory(const Path& parent) {
    // name is both template and result: the call gets a writable pointer into it, and the path is
    // built from it afterwards.
    auto name = (parent / String(u"XXXXXX")).platformStr();
    if (!Linux::createTemporaryDirectory(const_cast<char*>(name.text())))
        return makeUnexpected(String(u"Failed to create random named subdirectory in ") + parent.nativeStr());
    return Path(String::fromUtf8(name.text(), '_'));
}

Expected<Path, String> createRandomNamedFile(const Path& parent, const String& extension) {
    String leaf(u"XXXXXX");
    if (!extension.empty()) leaf << u'.' << extension;
    auto name = (parent / leaf).platformStr();
    // Counts UTF-8 bytes, not characters, plus one for the dot: "txt" gives 4.
    const int suffix = extension.empty() ? 0 : static_cast<int>(extension.toUtf8().length()) + 1;
    if (!Linux::createTemporaryFile(const_cast<char*>(name.text()), suffix))
        return makeUnexpected(String(u"Failed to create random named file in ") + parent.nativeStr());
    return Path(String::fromUtf8(name.text(), '_'));
}

Expected<Array<std::byte>, String> readBinaryFile(const Path& path) {
    try {
        FileInputStream in(path);
        const int64_t size = fileSize(path) ? *fileSize(path) : 0;
        // The array is sized by an int32_t, so the limit is tested before the cast; 2147483647
        // bytes still pass.
        if (size > INT32_MAX)
            return makeUnexpected(String(u"File ") + path.nativeStr().view().quoted() +
                                  u" is too large to read at once (2 GiB or more).");
        Array<std::byte> bytes(static_cast<int32_t>(size));
        readRequired(in, bytes.data(), size);
        return bytes;
    } catch (const std::exception& e) {
        return makeUnexpected(exceptionToString(e));
    } catch (...) {
        return makeUnexpected(String(u"unknown error"));
    }
}

Expected<String, String> readTextFile(const Path& path, TextEncoding encoding,
                                      Flags<TextInputStream::Open> flags) {
    // A mark that contradicts encoding, or console bytes that do not decode, throws inside; the
    // catch clauses turn this into the returned error string.
    try {
        TextInputStream in(path, encoding, flags);
        return in.readAll();
    } catch (const std::exception& e) {
        return makeUnexpected(exceptionToString(e));
    } catch (...) {
        return makeUnexpected(String(u"unknown error"));
    }
}

void writeBinaryFile(const Path& path, ArrayView<const std::byte> bytes) {
    ReplacingFileOutputStream out(path);
    if (!bytes.empty()) out.write(bytes.data(), bytes.size());
    // Reached only when the write did not throw. Empty data skips the write but still commits.
    out.commit();
}

void writeTextFile(const Path& path, const String& text, TextEncoding encoding,
                   Flags<TextOutputStream::Open> flags) {
    // An append must keep the present content, so it uses the plain file stream and not the
    // replacing one.
    if (flags.has(TextOutputStream::Open::Append)) {
        TextOutputStream out(path, encoding, flags);
        out.write(text);
        out.close();
        return;
    }
    auto file = makeAutoPtr<ReplacingFileOutputStream>(path);
    // Ownership moves into the text stream as a BinaryOutputStream, so this pointer is kept to
    // reach commit().
    ReplacingFileOutputStream* replacing = file.get();
    TextOutputStream out(AutoPtr<BinaryOutputStream>(file.release()), encoding, flags);
    out.write(text);
    // Must come before close(), which gives up the stream that replacing points to. write() hands
    // its bytes straight on, so none are left behind in out.
    replacing->commit();
    out.close();
}

}  // namespace Verrin::Io
