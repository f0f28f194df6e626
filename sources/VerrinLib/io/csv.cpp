/*
 * Reads and writes comma-separated tables. The reader holds the whole text and one position, which
 * readField() moves to the character that ended the field and readRow() moves past separators and
 * line feeds. The writer formats a row at a time into a text stream over a replacing file, and
 * close() decides whether that file takes the place of the old one.
 */
#include "sources/VerrinLib/io/csv.h"

#include <exception>
#include <utility>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/process_utils.h"

namespace Verrin::Io {

// The stream is read to its end but not taken over: the caller's pointer still owns it.
CsvReader::CsvReader(AutoPtr<TextInputStream>&& stream) : m_text(stream.get()->readAll()) {}

CsvReader::CsvReader(const Path& path) : CsvReader(path, TextEncoding::Autodetect) {}

CsvReader::CsvReader(const Path& path, TextEncoding encoding)
    : m_text(TextInputStream(path, encoding, TextInputStream::Open::ConvertLineEnds).readAll()) {}

// Past the end and NUL both read as the end of the text.
char16_t CsvReader::at(int32_t index) const { return index < m_text.length() ? m_text[index] : u'\0'; }

Optional<String> CsvReader::readField() {
    String field;
    bool added = false;
    if (at(m_position) == u'"') {
        ++m_position;
        while (char16_t c = at(m_position)) {
            if (c == u'"') {
                if (at(m_position + 1) == u'"') {
                    field.append(StringView(u"\"", 1));
                    m_position += 2;
                    added = true;
                    continue;
                }
                ++m_position;
                break;
            }
            field.append(StringView(&c, 1));
            ++m_position;
            added = true;
        }
    } else {
        for (char16_t c = at(m_position); c != u'\0' && c != u',' && c != u'\n'; c = at(++m_position)) {
            field.append(StringView(&c, 1));
            added = true;
        }
    }
    // An empty field counts only if a comma follows. In "a,,b" the middle field is returned, while
    // in "a,\n" nothing follows the comma and the row ends after "a". The empty result is also
    // what stops the loop in readRow().
    if (added || at(m_position) == u',') return field;
    return nullOptional;
}

Optional<Stack<String>> CsvReader::readRow() {
    Stack<String> row;
    while (Optional<String> field = readField()) {
        row.add(std::move(*field));
        if (at(m_position) == u',') ++m_position;
    }
    // A NUL ends the text for good, so nothing after it comes back as a later row.
    if (at(m_position) == u'\0') m_position = m_text.length();
    ++m_position;  // the row's line feed
    // A blank line gives an empty row only if more text follows: "a\n\nb" has an empty row in the
    // middle, but the line feed that ends "a\n" adds none.
    if (row.size() > 0 || at(m_position) != u'\0') return row;
    return nullOptional;
}

namespace {

bool csvNeedsQuotes(const String& field) {
    for (int32_t i = 0; i < field.length(); ++i)
        if (field[i] == u'"' || field[i] == u',' || field[i] == u'\n') return true;
    return false;
}

}  // namespace

CsvWriter::CsvWriter(const Path& path) : CsvWriter(path, TextEncoding::Utf8) {}

// Remembers how many exceptions are in flight now, so a writer created while another exception
// unwinds can still commit in its destructor.
CsvWriter::CsvWriter(const Path& path, TextEncoding encoding) : m_uncaught(std::uncaught_exceptions()) {
    auto file = makeAutoPtr<ReplacingFileOutputStream>(path);
    // The text stream takes ownership as a plain output stream, so this pointer is kept to reach
    // commit().
    m_file = file.get();
    m_stream = makeAutoPtr<TextOutputStream>(AutoPtr<BinaryOutputStream>(file.release()), encoding,
                                             TextOutputStream::Open::WriteBom);
}

CsvWriter::CsvWriter(CsvWriter&& o) noexcept
    : m_stream(std::move(o.m_stream)), m_file(std::exchange(o.m_file, nullptr)), m_uncaught(o.m_uncaught) {}

// Swapping hands the table this writer had open to the other one, whose destructor or close() then
// finishes it.
CsvWriter& CsvWriter::operator=(CsvWriter&& o) noexcept {
    std::swap(m_stream, o.m_stream);
    std::swap(m_file, o.m_file);
    std::swap(m_uncaught, o.m_uncaught);
    return *this;
}

CsvWriter::~CsvWriter() {
    if (!m_stream.get()) return;
    // Unwinding: the temporary goes with the stream and the file stays as it was.
    if (std::uncaught_exceptions() > m_uncaught) return;
    try {
        close();
    } catch (const std::exception& e) {
        if (isDevelopmentEnviro())
            DebugLogger(String(u"sources/VerrinLib/io/csv.cpp"), __LINE__, String(u"Verrin::Io::CsvWriter"),
                        String())
                << u"The table was not saved:" << exceptionToString(e);
    }
}

void CsvWriter::write(ArrayView<const String> fields) {
    String line;
    for (int64_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line.append(StringView(u",", 1));
        const String& field = fields[i];
        if (!csvNeedsQuotes(field)) {
            line.append(field);
            continue;
        }
        // Works on a copy because the fields are const. The field x"y becomes x""y and is written
        // as "x""y".
        String quoted = field;
        quoted.replaceAll(StringView(u"\"", 1), StringView(u"\"\"", 2));
        line.append(StringView(u"\"", 1));
        line.append(quoted);
        line.append(StringView(u"\"", 1));
    }
    line.append(StringView(u"\n", 1));
    m_stream.get()->write(line);
}

void CsvWriter::close() {
    // Both members are emptied first, so after a failure neither the destructor nor a second
    // close() tries again; the local pointer still destroys the stream.
    AutoPtr<TextOutputStream> stream = std::move(m_stream);
    ReplacingFileOutputStream* file = std::exchange(m_file, nullptr);
    if (!stream.get()) return;
    // Text still held by the stream has to reach the file before the commit.
    stream.get()->flush();
    file->commit();
    stream.get()->close();
}

}  // namespace Verrin::Io
