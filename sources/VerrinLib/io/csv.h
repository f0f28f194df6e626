// Comma-separated tables of Strings: double-quote quoting with doubled quotes inside, CR LF line
// ends on disk.
#pragma once

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/text_stream.h"

namespace Verrin::Io {

class ReplacingFileOutputStream;

// Takes the whole text at once and never fails on malformed text: an unterminated quoted field
// runs to the end.
class VERRIN_API CsvReader {
public:
    explicit CsvReader(AutoPtr<TextInputStream>&& stream);
    explicit CsvReader(const Path& path);
    CsvReader(const Path& path, TextEncoding encoding);
    explicit CsvReader(String text) : m_text(std::move(text)) {}

    // Empty at the end of the text. Empty last fields of a row are not returned.
    Optional<Stack<String>> readRow();

private:
    char16_t at(int32_t index) const;
    Optional<String> readField();

    String m_text;
    int32_t m_position = 0;
};

// Writes to a temporary that replaces the file only on commit: close() commits and throws on
// failure; the destructor commits when no exception is propagating and otherwise discards the
// temporary, so a table written halfway never replaces the file.
class VERRIN_API CsvWriter {
public:
    explicit CsvWriter(const Path& path);
    CsvWriter(const Path& path, TextEncoding encoding);
    CsvWriter(CsvWriter&& o) noexcept;
    CsvWriter& operator=(CsvWriter&& o) noexcept;
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;
    ~CsvWriter();

    void write(ArrayView<const String> fields);
    void close();

private:
    AutoPtr<TextOutputStream> m_stream;
    ReplacingFileOutputStream* m_file = nullptr;  // owned through m_stream
    int m_uncaught = 0;
};

}  // namespace Verrin::Io
