// Text over byte streams: character, line and token readers, the owning text input and output
// streams with their encodings and byte-order marks, and the one-call file readers and writers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/stream.h"

namespace Verrin::Io {

enum class TextEncoding : int32_t {
    Utf8 = 0,
    Utf16LittleEndian = 1,
    Utf16BigEndian = 2,
    Autodetect = 3,
    ConsoleCodePage = 4
};

enum class ReadChar : uint32_t { ConvertLineEnds = 1, BigEndian = 2 };

// C is char or char16_t.
template <class C>
VERRIN_API Optional<C> readChar(BinaryInputStream& stream, Flags<ReadChar> flags = {});
template <class C>
VERRIN_API Optional<Stack<C>> readLine(BinaryInputStream& stream, C delimiter, Flags<ReadChar> flags = {});
template <class C>
VERRIN_API Optional<Stack<C>> readSpan(BinaryInputStream& stream, Flags<ReadChar> flags = {});
VERRIN_API Optional<String> readLineUtf8(BinaryInputStream& stream, char delimiter,
                                         Flags<ReadChar> flags = {});
VERRIN_API Optional<String> readLineUtf16(BinaryInputStream& stream, char16_t delimiter,
                                          Flags<ReadChar> flags = {});
VERRIN_API Optional<String> readSpanUtf8(BinaryInputStream& stream, Flags<ReadChar> flags = {});
VERRIN_API Optional<String> readSpanUtf16(BinaryInputStream& stream, Flags<ReadChar> flags = {});

class VERRIN_API TextInputStream {
public:
    enum class Open : uint32_t { ConvertLineEnds = 1 };

    TextInputStream() = default;
    TextInputStream(AutoPtr<BinaryInputStream> source, TextEncoding encoding, Flags<Open> flags = {});
    TextInputStream(const Path& path, TextEncoding encoding, Flags<Open> flags = {});
    TextInputStream(TextInputStream&&) noexcept = default;
    TextInputStream& operator=(TextInputStream&&) noexcept = default;

    Optional<String> readLine();
    String readAll();
    // Numbers are read in the classic locale's form, whatever the process locale.
    TextInputStream& operator>>(int& value);
    TextInputStream& operator>>(float& value);
    TextEncoding encoding() const { return m_encoding; }

private:
    BinaryInputStream& source();
    Flags<ReadChar> charFlags() const;
    Optional<String> readToken();

    AutoPtr<BinaryInputStream> m_source;
    TextEncoding m_encoding = TextEncoding::Autodetect;
    Flags<Open> m_flags;
};

class VERRIN_API TextOutputStream {
public:
    enum class Open : uint32_t { Append = 1, Overwrite = 2, WriteBom = 4 };

    TextOutputStream() = default;
    TextOutputStream(AutoPtr<BinaryOutputStream> destination, TextEncoding encoding, Flags<Open> flags = {});
    TextOutputStream(const Path& path, TextEncoding encoding, Flags<Open> flags = {});
    TextOutputStream(TextOutputStream&&) noexcept = default;
    TextOutputStream& operator=(TextOutputStream&&) noexcept = default;

    void open(AutoPtr<BinaryOutputStream> destination, TextEncoding encoding, Flags<Open> flags = {});
    // A mark is written only at position 0, so appending never repeats it.
    void open(const Path& path, TextEncoding encoding, Flags<Open> flags = {});
    // Line feeds become CR LF.
    void write(StringView text);
    void flush();
    void close();
    TextEncoding encoding() const;

private:
    BinaryOutputStream& destination() const;
    void writeBom();

    AutoPtr<BinaryOutputStream> m_destination;
    TextEncoding m_encoding = TextEncoding::Autodetect;
};

VERRIN_API Expected<Path, String> createRandomNamedDirectory(const Path& parent);
// An empty new file whose name ends in "." + extension.
VERRIN_API Expected<Path, String> createRandomNamedFile(const Path& parent, const String& extension);
// Files of 2 GiB or more are refused; a file that shrinks while read is an error.
VERRIN_API Expected<Array<std::byte>, String> readBinaryFile(const Path& path);
VERRIN_API Expected<String, String> readTextFile(const Path& path, TextEncoding encoding,
                                                 Flags<TextInputStream::Open> flags = {});
// Both replace the file only once everything is written (appending text writes in place).
VERRIN_API void writeBinaryFile(const Path& path, ArrayView<const std::byte> bytes);
VERRIN_API void writeTextFile(const Path& path, const String& text, TextEncoding encoding,
                              Flags<TextOutputStream::Open> flags = {});

}  // namespace Verrin::Io
