/*
 * Turns tsscene text into a TsSceneDocument in a single pass, by recursive descent over a cursor
 * that moves through the mapped or supplied text. A top-level item is either an include, which
 * recurses into another file with a cursor of its own, or a plugin block, whose parameter values
 * are built as they are read. The include stack, the warnings and the byte counts that limit
 * compressed lists are shared by the whole tree of files. Errors unwind by exception to the entry
 * point, which turns them into error codes. References are held by name and looked up after the
 * last file has ended, and the caller's document is replaced only when everything has succeeded.
 */
#include "platform/zelk/tsscene_parser.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/safe_open.h"
#include "platform/os/text_escape.h"
#include "platform/os/win_errors.h"
#include "platform/zelk/tsscene_document.h"
#include "platform/zelk/tsscene_hex.h"
#include "platform/zelk/value.h"
#include "sdkutils/base/system_reason.h"

// The digits "01000000" decode to the bytes 01 00 00 00, which are the int 1 only on a
// little-endian machine. hexList and transformHex copy such bytes straight into ints, floats and
// doubles with no swapping step.
static_assert(std::endian::native == std::endian::little, "hex lists are decoded in place as little-endian");

namespace TsUtils {

TsSceneProgress::~TsSceneProgress() = default;

using kxos::winErrorForPath;
using kxos::winErrorFromErrno;

namespace {

constexpr const char* kLocation = "TsUtils::TsSceneParser::parse";
// Code for an error in the text itself, whatever its kind. Failures to open the main file carry
// the code that SourceFile::open returns instead.
constexpr int32_t kInvalidData = 13;  // ERROR_INVALID_DATA
// Consumed pages of a mapped file are given back in steps of this size.
constexpr size_t kDropStep = size_t(16) << 20;
// Bytes of one file that must be consumed before progress is reported and a stop request is looked
// at again. The check stands between top-level items, so one very long plugin block is finished
// before a stop takes effect.
constexpr int64_t kProgressStep = int64_t(1) << 20;
// How far ahead of the reader a mapped file is faulted in.
constexpr size_t kPrefetch = size_t(8) << 20;

// Thrown to unwind to the top once the error is recorded.
struct Stop {};
// Kept apart from Stop because nothing has been recorded in the error when it is thrown. The
// handler in run fills in the file and message itself and returns kParseStopped rather than
// kInvalidData.
struct Stopped {};  // the progress asked the parse to stop

// Plugin types, parameter names and constructor keywords inside lists use this narrow ASCII set.
// Instance names use the wider one below.
bool isIdentStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentChar(unsigned char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

// Lookup table for the characters of a bare instance name, built at compile time and indexed by
// the unsigned byte. Unlike an identifier, a name may start with a digit or hold characters such
// as '@' and '|'. Bytes from 0x80 up are not in the set, so a UTF-8 name has to be quoted where
// its plugin is defined.
struct NameChars {
    bool v[256];
    constexpr NameChars() : v() {
        for (int c = 0; c < 256; ++c)
            v[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '@' || c == '|' || c == '.' || c == '-' || c == '$' || c == '#';
    }
};
constexpr NameChars kNameChars;
bool isNameChar(unsigned char c) { return kNameChars.v[c]; }

// The text of one file: mapped when it can be, else read.
class SourceFile {
public:
    SourceFile() = default;
    // The object owns a descriptor and a mapping, and a copy would release both twice.
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    // The string views that identifier, bareName and hexDigits return point into this memory, so
    // the object has to outlive the reading of its file. m_size is still the mapped length here,
    // because only the path without a mapping changes it.
    ~SourceFile() {
        if (m_mapped) munmap(const_cast<char*>(m_data), m_size);
        if (m_fd >= 0) close(m_fd);
    }

    // 0 on success, else a Windows error code; why() then says what went wrong in the system's
    // words, and systemError() is its errno. Only a regular file is read: a FIFO would block the
    // open and the reads for ever.
    int32_t open(const char* path) {
        m_fd = kxos::openRegularFile(path, O_RDONLY);
        if (m_fd < 0) {
            // Saved at once, since the calls that follow may overwrite errno.
            const int err = errno;
            if (kxos::isNotRegularFileError(err)) {
                m_why = kxos::kNotRegularFileText;
                // m_errno stays 0 on this path, which tells run that there is no system reason to
                // wrap and that the text in why() is all there is.
                return kxos::kErrorAccessDenied;  // as for a folder on Windows
            }
            return failed(winErrorForPath(err, path), err);
        }
        struct stat st;
        if (fstat(m_fd, &st) != 0) {
            const int err = errno;
            return failed(winErrorFromErrno(err), err);
        }
        m_size = static_cast<size_t>(st.st_size);
        // mmap refuses a length of zero, so an empty file gets a literal to point at and counts as
        // opened.
        if (m_size == 0) {
            m_data = "";
            return 0;
        }
        // The text has no terminating zero: when the file ends exactly on a page boundary, the
        // byte after it is not mapped. The scanning code therefore compares with the end pointer
        // before it looks at a character.
        void* p = mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, m_fd, 0);
        if (p != MAP_FAILED) {
            m_data = static_cast<const char*>(p);
            m_mapped = true;
            madvise(p, m_size, MADV_SEQUENTIAL);
            return 0;
        }
        // A regular file that cannot be mapped (some network and FUSE file systems): read it.
        m_buffer.clear();
        const bool complete = kxos::readAllBytes(m_fd, m_buffer);
        if (!complete) {
            const int err = errno;
            return failed(winErrorFromErrno(err), err);
        }
        // The size is taken from what was really read, which may differ from what fstat reported.
        m_data = m_buffer.data();
        m_size = m_buffer.size();
        return 0;
    }

    const char* data() const { return m_data; }
    size_t size() const { return m_size; }
    const std::string& why() const { return m_why; }
    int systemError() const { return m_errno; }

    // The pages up to pos + kPrefetch are about to be read: fault them in together, which
    // costs far less than one fault per page.
    void prefetch(const char* pos) {
        // With a file of 100 MiB, the first call at offset 0 wants 8 MiB and finds none populated,
        // so it faults in 16 MiB. Later calls return early until the reader passes 8 MiB, when the
        // next stretch is due. Asking for twice the distance keeps the system calls few.
        if (!m_mapped) return;
        size_t want = std::min(static_cast<size_t>(pos - m_data) + kPrefetch, m_size);
        if (want <= m_populated) return;
        size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // madvise needs a page-aligned start, so the offset is rounded down.
        size_t from = m_populated / page * page;
        size_t to = std::min(want + kPrefetch, m_size);
        // The result is ignored on purpose of the design: this is a hint, and where the kernel
        // does not know the request the pages fault in one by one as they are read.
        madvise(const_cast<char*>(m_data) + from, to - from, MADV_POPULATE_READ);
        m_populated = to;
    }

    // Nothing before pos is read again: its pages need not stay resident.
    void consumedUpTo(const char* pos) {
        if (!m_mapped) return;
        size_t done = static_cast<size_t>(pos - m_data);
        // Nothing happens until 16 MiB lie between the last drop and the reader, which keeps small
        // items from costing a system call apiece.
        if (done < m_dropped + kDropStep) return;
        size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Rounded down so that the page holding pos stays resident. It also keeps m_dropped a
        // multiple of the page size, as madvise needs for the start of the next range.
        size_t end = done / page * page;
        // The mapping is private and never written to, so a dropped page that is touched again is
        // simply read back from the file.
        if (end > m_dropped) madvise(const_cast<char*>(m_data) + m_dropped, end - m_dropped, MADV_DONTNEED);
        m_dropped = end;
    }

private:
    int32_t failed(int32_t code, int err) {
        m_errno = err;
        m_why = std::strerror(err);
        return code;
    }

    int m_fd = -1;
    const char* m_data = "";
    size_t m_size = 0;
    bool m_mapped = false;
    // Offset up to which pages have been given back, a multiple of the page size.
    size_t m_dropped = 0;
    // Offset up to which pages have been faulted in. It can be the file size itself and so need
    // not fall on a page boundary.
    size_t m_populated = 0;
    std::string m_buffer;
    std::string m_why;
    // Remains 0 when a failure has no errno of its own to report.
    int m_errno = 0;
};

// "/a/b" gives "/a", "/b" gives "/" and "b" gives an empty string. Include takes the empty result
// to mean that paths are used as they stand, relative to the working directory.
std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// What the default lets the compressed lists inflate to for textBytes of scene text, before
// the ceiling and the memory bound.
uint64_t textInflateBound(uint64_t textBytes) {
    // The division comes first because textBytes * ratio could wrap around to a small number. A
    // product too large for 64 bits becomes UINT64_MAX, and the other bounds then decide.
    const uint64_t ratio = TsSceneParser::kInflateRatio;
    const uint64_t scaled = textBytes > UINT64_MAX / ratio ? UINT64_MAX : textBytes * ratio;
    return std::max(scaled, TsSceneParser::kMinInflateBytes);
}

// A drive ("C:/x", "C:x") or UNC ("//srv/x") path, its separators already '/'.
bool isWindowsForm(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) return true;
    // The third character is tested so that "///x" counts as an ordinary absolute path. A POSIX
    // path such as "//tmp/x" passes for UNC here, which matters little because include asks only
    // after the path has failed to open.
    return path.size() > 2 && path[0] == '/' && path[1] == '/' && path[2] != '/';
}

// Two spellings of one file, through links or "..", come out equal, which is what the include
// cycle test compares. A path that cannot be resolved, such as the made-up name of a text in
// memory, is returned unchanged.
std::string canonicalPath(const std::string& path) {
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf)) return buf;
    return path;
}

// State of one run over a main file and its includes. It refers to the document, the error and the
// progress without owning them, so they must outlive it. After an exception it is left as it
// stood, with cursor and include stack not wound back, and must not be used again.
class Parse {
public:
    // inflateLimit is the environment's limit, or the part of the default that does not
    // depend on the text, which the text read then lowers.
    Parse(TsSceneDocument& doc, TsSceneParseError& error, TsSceneProgress* progress, uint64_t inflateLimit,
          bool limitFromEnvironment)
        : m_doc(doc),
          m_error(error),
          m_progress(progress),
          m_inflateLimit(inflateLimit),
          m_limitFromEnvironment(limitFromEnvironment) {}

    // One file's text; path names it, includes are relative to its folder.
    void file(const std::string& path, const char* text, size_t length, SourceFile* source, bool isMain) {
        // The including file's cursor is put aside here and restored at the end, so that its
        // reading goes on right after the #include line with its own line count and folder.
        Cursor saved = m_c;
        m_c = Cursor{text, text + length, text, 1, CharString(path.c_str()), folderOf(path), source};
        // Some editors start a UTF-8 file with a byte-order mark; it is no part of the scene.
        if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) m_c.p += 3;
        // Added before the first item is read, so that a compressed list near the top is measured
        // against the full length of its file. The text of an include counts only from the moment
        // that include is reached.
        m_textBytes += length;
        // An empty file reports a total of 1, and the matching final call reports 1, so the
        // progress never sees a total of zero.
        if (isMain && m_progress) m_progress->setTotal(length > 0 ? static_cast<int64_t>(length) : 1);
        int64_t reported = 0;
        for (;;) {
            skipSpace();
            if (atEnd()) break;
            // Prefetching comes before the item and dropping after it. By then the item's views
            // into the text, hex lists included, have been decoded and are no longer needed.
            if (m_c.source) m_c.source->prefetch(m_c.p);
            topLevelItem();
            if (m_c.source) m_c.source->consumedUpTo(m_c.p);
            // An include may be as large as any main file: it is stopped the same way.
            if (m_progress && (m_c.p - m_c.begin) - reported >= kProgressStep) {
                reported = m_c.p - m_c.begin;
                if (isMain)
                    m_progress->setProgress(reported);
                else
                    m_progress->stillReading();
                if (m_progress->stopRequested()) throw Stopped{};
            }
        }
        if (isMain && m_progress) m_progress->setProgress(length > 0 ? static_cast<int64_t>(length) : 1);
        m_c = std::move(saved);
    }

    // Puts the main file on the stack before it is read, so that a file including itself is
    // caught. That entry also uses up one of the kMaxNesting places.
    void pushInclude(const std::string& canonical) { m_includeStack.push_back(canonical); }
    void checkReferences();

private:
    // Position in one file. line counts the line breaks between begin and p, so code that moves p
    // back over skipped space has to restore line with it, or the breaks are counted twice. source
    // is null when the text was handed over in memory.
    struct Cursor {
        const char* p = nullptr;
        const char* end = nullptr;
        const char* begin = nullptr;
        int32_t line = 1;
        CharString file;
        std::string folder;
        SourceFile* source = nullptr;
    };

    // ---- errors ----
    [[noreturn]] void fail(const std::string& message) { failAt(m_c.line, message); }
    // The file name comes from the current cursor, so this has to be called while the file at
    // fault is still the one being read. Callers rely on it not returning and have no exit path
    // after it.
    [[noreturn]] void failAt(int32_t line, const std::string& message) {
        m_error.file = m_c.file;
        m_error.line = line;
        m_error.message = CharString(message.c_str());
        throw Stop{};
    }
    // Warnings go into the document being built. When the parse fails, that document is thrown
    // away and its warnings with it.
    void warn(int32_t line, const std::string& message) {
        m_doc.addWarning(m_c.file, line, CharString(message.c_str()));
    }

    // ---- characters ----
    bool atEnd() const { return m_c.p >= m_c.end; }
    // Returns 0 past the end, but a zero byte in the text gives the same answer. atEnd() is what
    // tells the two apart.
    unsigned char peek(size_t ahead = 0) const {
        return m_c.p + ahead < m_c.end ? static_cast<unsigned char>(m_c.p[ahead]) : 0;
    }
    bool startsWith(std::string_view s) const {
        return static_cast<size_t>(m_c.end - m_c.p) >= s.size() &&
               std::memcmp(m_c.p, s.data(), s.size()) == 0;
    }

    // Goes round again after a comment, because more space or another comment may follow it.
    void skipSpace() {
        for (;;) {
            while (m_c.p < m_c.end) {
                char c = *m_c.p;
                if (c == '\n')
                    ++m_c.line;
                else if (c != ' ' && c != '\t' && c != '\r' && c != '\f' && c != '\v')
                    break;
                ++m_c.p;
            }
            if (peek() == '/' && peek(1) == '/') {
                const void* nl = std::memchr(m_c.p, '\n', static_cast<size_t>(m_c.end - m_c.p));
                // The cursor stops on the line break rather than after it, so that the space loop
                // counts it like any other.
                m_c.p = nl ? static_cast<const char*>(nl) : m_c.end;
                continue;
            }
            if (peek() == '/' && peek(1) == '*') {
                int32_t startLine = m_c.line;
                m_c.p += 2;
                for (;;) {
                    if (m_c.p + 1 >= m_c.end) {
                        m_c.p = m_c.end;
                        // Reported at the line where the comment opened, since the end of the file
                        // would tell the user nothing.
                        failAt(startLine, "unterminated block comment");
                    }
                    if (*m_c.p == '*' && m_c.p[1] == '/') {
                        m_c.p += 2;
                        break;
                    }
                    if (*m_c.p == '\n') ++m_c.line;
                    ++m_c.p;
                }
                continue;
            }
            return;
        }
    }

    // The message is put together only when the character is missing.
    void expect(char c, const char* context, const char* what = nullptr, const char* tail = nullptr) {
        skipSpace();
        if (peek() != static_cast<unsigned char>(c) || atEnd())
            fail(std::string("expected '") + c + "' " + context + (what ? what : "") + (tail ? tail : ""));
        ++m_c.p;
    }
    // Space and comments are skipped even when the character is not there, so after a false result
    // the cursor already stands on the next token.
    bool accept(char c) {
        skipSpace();
        if (!atEnd() && *m_c.p == c) {
            ++m_c.p;
            return true;
        }
        return false;
    }

    // Does not skip space itself. An empty view means that no identifier starts at the cursor, and
    // the cursor has then not moved.
    std::string_view identifier() {
        const char* s = m_c.p;
        if (atEnd() || !isIdentStart(peek())) return {};
        while (m_c.p < m_c.end && isIdentChar(static_cast<unsigned char>(*m_c.p))) ++m_c.p;
        return std::string_view(s, static_cast<size_t>(m_c.p - s));
    }

    // A bare instance name: name characters with single ':' between them.
    std::string_view bareName() {
        // "a:b" is read whole, because a name character follows the ':'. In "a::b" the first ':'
        // is followed by another, so the name ends at "a" and value() finds the "::" that
        // introduces an output.
        const char* s = m_c.p;
        while (m_c.p < m_c.end) {
            unsigned char c = static_cast<unsigned char>(*m_c.p);
            if (isNameChar(c)) {
                ++m_c.p;
            } else if (c == ':' && m_c.p > s && m_c.p + 1 < m_c.end &&
                       isNameChar(static_cast<unsigned char>(m_c.p[1]))) {
                ++m_c.p;
            } else {
                break;
            }
        }
        return std::string_view(s, static_cast<size_t>(m_c.p - s));
    }

    // A quoted string with its escapes; the cursor is on the opening quote.
    std::string quoted() {
        // A string may run over several lines. The opening line is kept for the message about a
        // missing end quote.
        int32_t startLine = m_c.line;
        ++m_c.p;
        std::string out;
        for (;;) {
            const char* run = m_c.p;
            while (m_c.p < m_c.end && *m_c.p != '"' && *m_c.p != '\\') {
                if (*m_c.p == '\n') ++m_c.line;
                ++m_c.p;
            }
            out.append(run, static_cast<size_t>(m_c.p - run));
            if (atEnd()) failAt(startLine, "unterminated string");
            if (*m_c.p == '"') {
                ++m_c.p;
                // Texts end at their first zero byte in the parameter model; one inside a
                // string would cut it silently.
                if (out.find('\0') != std::string::npos) fail("a string holds a zero byte");
                return out;
            }
            // A backslash: an escape, or itself when no escape letter follows.
            unsigned char n = peek(1);
            if (const char c = kxos::namedEscapeValue(static_cast<char>(n))) {
                out += c;
                m_c.p += 2;
                continue;
            }
            switch (n) {
                case 'x': {
                    uint8_t byte;
                    // The four characters are the backslash, the x and two digits, so "\x41" gives
                    // "A". When the digits are missing or wrong, only the backslash is taken and
                    // the rest follows as ordinary text. "\x00" does decode, and is refused when
                    // the closing quote is reached.
                    if (m_c.p + 4 <= m_c.end && decodeHex(m_c.p + 2, 1, &byte)) {
                        out += static_cast<char>(byte);
                        m_c.p += 4;
                    } else {
                        out += '\\';
                        ++m_c.p;
                    }
                    break;
                }
                default:
                    // Only the backslash is consumed, so the character after it goes through the
                    // main loop and a line break there is still counted.
                    out += '\\';
                    ++m_c.p;
                    break;
            }
        }
    }

    // The digits of a hex string argument, without copying; the cursor is after '('.
    std::string_view hexDigits(const char* what) {
        skipSpace();
        if (peek() != '"' || atEnd()) fail(std::string("expected a quoted hex string in ") + what);
        const char* s = m_c.p + 1;
        // In steps, so that a long list is faulted in ahead of the scan.
        const void* q = nullptr;
        // The search runs in windows of 8 MiB, with the pages asked for before each one. An empty
        // string finds its quote at once and gives an empty view.
        for (const char* from = s; !q && from < m_c.end;) {
            size_t n = std::min(static_cast<size_t>(m_c.end - from), kPrefetch);
            if (m_c.source) m_c.source->prefetch(from);
            q = std::memchr(from, '"', n);
            from += n;
        }
        if (!q) fail(std::string("unterminated hex string in ") + what);
        m_c.p = static_cast<const char*>(q) + 1;
        return std::string_view(s, static_cast<size_t>(static_cast<const char*>(q) - s));
    }

    // ---- numbers ----
    struct Number {
        // i holds the value when isFloat is false, d when it is true. The other member keeps its
        // default.
        bool isFloat = false;
        int32_t i = 0;
        double d = 0.0;
    };

    // A C number at the cursor when one stands there alone (not the start of a name).
    bool tryNumber(Number& out) {
        // A false result leaves the cursor where it was, so that value() can read the same
        // characters as a name: "12abc" and "3-4" are names, not numbers. A number that is well
        // formed but out of range fails outright instead of returning false.
        const char* s = m_c.p;
        const char* q = s;
        bool negative = false;
        if (q < m_c.end && (*q == '+' || *q == '-')) negative = *q++ == '-';
        const char* digitsStart = q;
        auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        if (q + 1 < m_c.end && q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && q + 2 < m_c.end &&
            std::isxdigit(static_cast<unsigned char>(q[2]))) {
            q += 2;
            const char* hs = q;
            uint64_t v = 0;
            while (q < m_c.end && std::isxdigit(static_cast<unsigned char>(*q))) {
                uint8_t byteDigit = 0;
                char pair[2] = {'0', *q};
                decodeHex(pair, 1, &byteDigit);
                // Accumulation stops once v has passed 32 bits. v then stays above the bound for
                // the check below, and no run of digits, however long, can wrap the 64-bit value
                // back into range.
                if (v <= 0xFFFFFFFFull) v = v * 16 + byteDigit;
                ++q;
            }
            if (q < m_c.end && (isNameChar(static_cast<unsigned char>(*q)))) return false;
            m_c.p = q;
            // The digit count is limited as well as the value, so nine digits are refused even
            // when the leading ones are zeros.
            if (q - hs > 8 || v > 0xFFFFFFFFull) fail("hexadecimal integer out of range");
            uint32_t u = static_cast<uint32_t>(v);
            out.isFloat = false;
            // The digits give a 32-bit pattern rather than a signed magnitude: 0xFFFFFFFF becomes
            // -1. Negation is done on the unsigned value, where it is defined for every pattern,
            // so -0x1 is also -1.
            out.i = static_cast<int32_t>(negative ? 0u - u : u);
            return true;
        }
        size_t intDigits = 0, fracDigits = 0;
        while (q < m_c.end && isDigit(*q)) ++q, ++intDigits;
        bool isFloat = false;
        if (q < m_c.end && *q == '.') {
            ++q;
            while (q < m_c.end && isDigit(*q)) ++q, ++fracDigits;
            isFloat = true;
        }
        // "5." and ".5" are numbers, while "-" and "." alone are not and may still begin a name.
        if (intDigits + fracDigits == 0) return false;
        if (q < m_c.end && (*q == 'e' || *q == 'E')) {
            const char* e = q + 1;
            if (e < m_c.end && (*e == '+' || *e == '-')) ++e;
            // An 'e' without digits after it is not consumed. In "2e" the scan stays on the 'e',
            // which is a name character, and the test below makes the whole word a name.
            if (e < m_c.end && isDigit(*e)) {
                while (e < m_c.end && isDigit(*e)) ++e;
                q = e;
                isFloat = true;
            }
        }
        if (q < m_c.end && isNameChar(static_cast<unsigned char>(*q))) return false;
        m_c.p = q;
        if (!isFloat) {
            int64_t v = 0;
            for (const char* d = digitsStart; d < q; ++d) {
                v = v * 10 + (*d - '0');
                // One more than INT32_MAX is let through here because the sign is not applied yet:
                // -2147483648 is valid, while 2147483648 is caught after the negation. Stopping
                // early also keeps v * 10 within 64 bits.
                if (v > int64_t(INT32_MAX) + 1) fail("integer out of range");
            }
            if (negative) v = -v;
            if (v > INT32_MAX || v < INT32_MIN) fail("integer out of range");
            out.isFloat = false;
            out.i = static_cast<int32_t>(v);
            return true;
        }
        double d = 0.0;
        // Parsing starts after the sign, since from_chars does not accept a leading '+'. It needs
        // no terminating zero and does not depend on the locale, so '.' is the decimal point
        // everywhere.
        auto r = std::from_chars(digitsStart, q, d);
        if (r.ec == std::errc::result_out_of_range) {
            // Beyond double: infinite when the exponent is positive, else zero.
            const char* e = digitsStart;
            while (e < q && *e != 'e' && *e != 'E') ++e;
            bool big = e < q && e[1] != '-';
            d = big ? __builtin_huge_val() : 0.0;
        } else if (r.ec != std::errc() || r.ptr != q) {
            fail("malformed number");
        }
        out.isFloat = true;
        out.d = negative ? -d : d;
        return true;
    }

    double number(const char* context) {
        skipSpace();
        Number n;
        if (atEnd() || !tryNumber(n)) fail(std::string("expected a number ") + context);
        return n.isFloat ? n.d : static_cast<double>(n.i);
    }

    // A number written with a point or an exponent is refused even when it is whole, so "1.0" is
    // no integer here. The opposite does work: number() accepts integers.
    int32_t integer(const char* context) {
        skipSpace();
        Number n;
        if (atEnd() || !tryNumber(n) || n.isFloat) fail(std::string("expected an integer ") + context);
        return n.i;
    }

    // ---- values ----
    void floats(float* out, int n, const char* what) {
        // Fills n consecutive floats from out. Callers pass the address of the first member of a
        // Vector, Color or AColor, which relies on the components lying next to each other in
        // order.
        expect('(', "after ", what);
        for (int k = 0; k < n; ++k) {
            if (k) expect(',', "in ", what);
            skipSpace();
            Number num;
            if (atEnd() || !tryNumber(num)) fail(std::string("expected a number in ") + what);
            out[k] = static_cast<float>(num.isFloat ? num.d : static_cast<double>(num.i));
        }
        expect(')', "to close ", what);
    }

    void keyword(const char* word, const char* context) {
        skipSpace();
        std::string_view id = identifier();
        if (id != word) fail(std::string("expected ") + word + "(...) " + context);
    }

    Vector vector(const char* context) {
        keyword("Vector", context);
        Vector v;
        floats(&v.x, 3, "Vector");
        return v;
    }

    Matrix matrix(const char* context) {
        keyword("Matrix", context);
        return matrixBody();
    }

    Matrix matrixBody() {
        Matrix m;
        expect('(', "after Matrix");
        for (int k = 0; k < 3; ++k) {
            if (k) expect(',', "between the columns of Matrix");
            m.col[k] = vector("as a Matrix column");
        }
        expect(')', "to close Matrix");
        return m;
    }

    // The offset is read number by number into doubles rather than through vector(), whose floats
    // would round it: 16777217 does not fit a float and would become 16777216.
    ZelkValue transform() {
        expect('(', "after Transform");
        Matrix m = matrix("as the matrix of Transform");
        expect(',', "after the matrix of Transform");
        keyword("Vector", "as the offset of Transform");
        expect('(', "after Vector");
        double offset[3];
        for (int k = 0; k < 3; ++k) {
            if (k) expect(',', "in Vector");
            offset[k] = number("in Vector");
        }
        expect(')', "to close Vector");
        expect(')', "to close Transform");
        return ZelkValue::fromTransform(m, offset);
    }

    ZelkValue transformHex() {
        expect('(', "after TransformHex");
        std::string_view hex = hexDigits("TransformHex");
        // 120 digits are 60 bytes: nine floats for the matrix take 36, three doubles for the
        // offset take 24.
        if (hex.size() != 120) fail("TransformHex needs 120 hex digits");
        uint8_t bytes[60];
        if (!decodeHex(hex.data(), 60, bytes)) fail("TransformHex holds a character that is not a hex digit");
        Matrix m;
        // Relies on Matrix being exactly nine floats, column after column, in the order of the
        // digits. The doubles start at byte 36, which is not a multiple of 8, so they are copied
        // out rather than read through a pointer.
        std::memcpy(&m, bytes, 36);
        double offset[3];
        std::memcpy(offset, bytes + 36, 24);
        expect(')', "to close TransformHex");
        return ZelkValue::fromTransform(m, offset);
    }

    // Hex list of elements of elementSize bytes, possibly compressed, decoded in place.
    // Its errors name the parameter and the line where the list starts.
    template <class T>
    SharedArray<T> hexList(const char* what) {
        expect('(', "after ", what);
        // Kept because later errors about the list should point to its beginning.
        const int32_t line = m_c.line;
        const std::string named = "parameter '" + m_param + "': " + what;
        std::string_view hex = hexDigits(what);
        SharedArray<T> array;
        if (isZipbHex(hex.data(), hex.size())) {
            ZipbHeader h = readZipbHeader(hex.data(), hex.size());
            if (!h.ok) failAt(line, named + ": " + h.message);
            if (h.uncompressedBytes % sizeof(T) != 0)
                failAt(line, named + ": uncompressed size is not a whole number of elements");
            // Refused before anything is allocated or inflated. The list is inflated straight
            // into the array it stays in, so its declared size is what it costs.
            const uint64_t limit = currentInflateLimit();
            if (h.uncompressedBytes > limit - std::min(m_inflated, limit))
                failAt(line, named + ": the compressed list declares " + std::to_string(h.uncompressedBytes) +
                                 " bytes, which with the " + std::to_string(m_inflated) +
                                 " bytes of the compressed lists before it is more than the limit of " +
                                 std::to_string(limit) + " bytes (" + inflateLimitReason(limit) + ")");
            // The pages are touched only as the stream fills them: a header that claims more
            // than its stream holds costs no memory.
            allocateList(array, h.uncompressedBytes / sizeof(T), what, false);
            if (const char* why = inflateZipbHex(hex.data(), hex.size(), h, array.data()))
                failAt(line, named + ": " + why);
            // Counted only once the list has inflated completely. Plain hex lists are left out,
            // because they decode to half the length of their own text and cannot grow beyond it.
            m_inflated += h.uncompressedBytes;
        } else {
            // An int or float takes 8 digits, so 20 digits would be two and a half elements and
            // are refused. An empty string passes and gives an empty list.
            if (hex.size() % (2 * sizeof(T)) != 0)
                failAt(line, named + ": the hex digits are not a whole number of elements");
            allocateList(array, hex.size() / (2 * sizeof(T)), what, true);
            if (!decodeHex(hex.data(), hex.size() / 2, array.data()))
                failAt(line, named + " holds a character that is not a hex digit");
        }
        expect(')', "to close ", what);
        return array;
    }

    uint64_t currentInflateLimit() const {
        // A limit from the environment is used exactly as given. The default is worked out anew
        // for every compressed list, because m_textBytes grows as includes are read.
        return m_limitFromEnvironment ? m_inflateLimit
                                      : std::min(m_inflateLimit, textInflateBound(m_textBytes));
    }

    // Why the limit is what it is, for the message of a list that passes it.
    std::string inflateLimitReason(uint64_t limit) const {
        const std::string variable = TsSceneParser::kInflateLimitVariable;
        if (m_limitFromEnvironment) return variable;
        std::string why;
        // Follows the way the limit was chosen: a value below m_inflateLimit can only have come
        // from the length of the text, otherwise the part that does not depend on the text was the
        // smaller one.
        if (limit < m_inflateLimit) {
            why = std::to_string(TsSceneParser::kInflateRatio) + " times the " + std::to_string(m_textBytes) +
                  " bytes of scene text read";
            if (limit == TsSceneParser::kMinInflateBytes)
                why += ", but at least " + std::to_string(TsSceneParser::kMinInflateBytes) + " bytes";
        } else if (m_inflateLimit == TsSceneParser::kMaxInflateBytes) {
            why = "the most any scene may inflate to";
        } else {
            why = "a quarter of the physical memory";
        }
        return why + "; " + variable + " sets another";
    }

    template <class T>
    void allocateList(SharedArray<T>& array, size_t count, const char* what, bool prefault) {
        // Array sizes are int32_t, so the count is checked before the cast could cut it.
        if (count > static_cast<size_t>(INT32_MAX)) fail(std::string(what) + ": too many elements");
        // An allocation that reports failure for zero elements is accepted, as an empty list needs
        // no memory.
        if (!array.allocateUninitialized(static_cast<int32_t>(count)) && count != 0)
            fail(std::string(what) + ": out of memory for " + std::to_string(count) + " elements");
        // Done for plain hex, which fills the whole block right away. Compressed lists pass false,
        // since their declared size is not yet proven by the data.
        if (prefault) prefaultForWriting(array.data(), count * sizeof(T));
    }

    template <class T>
    static SharedArray<T> toArray(const std::vector<T>& items, bool& ok) {
        // Copies the bytes in one go, so it suits only element types that memcpy may copy.
        // ListString therefore has its own loop that moves its strings one by one.
        SharedArray<T> a;
        ok = a.allocate(static_cast<int32_t>(items.size())) || items.empty();
        if (ok && !items.empty()) std::memcpy(a.data(), items.data(), items.size() * sizeof(T));
        return a;
    }

    // Items of a typed list: read(k) for each, separated by ','.
    template <class F>
    void items(const char* what, F read) {
        // "()" is an empty list. A trailing comma is an error: after "(1," the reader is called
        // once more, finds ')' and reports the missing item.
        expect('(', "after ", what);
        if (accept(')')) return;
        for (;;) {
            read();
            if (accept(')')) return;
            expect(',', "between the items of ", what);
        }
    }

    template <class T>
    ZelkValue fromItems(const std::vector<T>& v, ZelkValue (*make)(SharedArray<T>), const char* what) {
        if (v.size() > static_cast<size_t>(INT32_MAX)) fail(std::string(what) + ": too many elements");
        bool ok;
        SharedArray<T> a = toArray(v, ok);
        if (!ok) fail(std::string(what) + ": out of memory");
        return make(std::move(a));
    }

    // A typed list whose items readItem returns one by one.
    template <class T, class F>
    ZelkValue typedList(const char* what, ZelkValue (*make)(SharedArray<T>), F readItem) {
        std::vector<T> v;
        items(what, [&] { v.push_back(readItem()); });
        return fromItems(v, make, what);
    }

    // The cursor stands before the '('. The words handled here and those in isConstructor must be
    // kept in step: a word missing there is read as a plugin reference, and one missing here
    // yields an empty value with its arguments still unread.
    ZelkValue constructor(std::string_view word, int depth) {
        if (word == "Vector") {
            Vector v;
            floats(&v.x, 3, "Vector");
            return ZelkValue::fromVector(v);
        }
        if (word == "Color") {
            Color c;
            floats(&c.r, 3, "Color");
            return ZelkValue::fromColor(c);
        }
        if (word == "AColor") {
            AColor c;
            floats(&c.r, 4, "AColor");
            return ZelkValue::fromAColor(c);
        }
        if (word == "Matrix") {
            return ZelkValue::fromMatrix(matrixBody());
        }
        if (word == "Transform") return transform();
        if (word == "TransformHex") return transformHex();
        if (word == "List") {
            // The outermost list has depth 0, and the check stops the recursion between value()
            // and constructor() before deep input could exhaust the stack. Inside interpolate keys
            // counting starts at 1, which leaves one level less.
            if (depth >= TsSceneParser::kMaxNesting) fail("lists nested deeper than 64 levels");
            ZelkValue list = ZelkValue::list();
            items("List", [&] { list.append(value(depth + 1)); });
            return list;
        }
        if (word == "ListInt")
            return typedList<int32_t>("ListInt", &ZelkValue::fromIntArray,
                                      [&] { return integer("in ListInt"); });
        if (word == "ListFloat")
            return typedList<float>("ListFloat", &ZelkValue::fromFloatArray,
                                    [&] { return static_cast<float>(number("in ListFloat")); });
        if (word == "ListVector")
            return typedList<Vector>("ListVector", &ZelkValue::fromVectorArray,
                                     [&] { return vector("as an item of ListVector"); });
        if (word == "ListColor")
            return typedList<Color>("ListColor", &ZelkValue::fromColorArray, [&] {
                keyword("Color", "as an item of ListColor");
                Color c;
                floats(&c.r, 3, "Color");
                return c;
            });
        if (word == "ListString") {
            std::vector<CharString> v;
            items("ListString", [&] {
                skipSpace();
                if (peek() != '"' || atEnd()) fail("expected a string in ListString");
                std::string text = quoted();
                v.emplace_back(text.data(), text.size());
            });
            if (v.size() > static_cast<size_t>(INT32_MAX)) fail("ListString: too many elements");
            SharedArray<CharString> a;
            if (!a.allocate(static_cast<int32_t>(v.size())) && !v.empty()) fail("ListString: out of memory");
            for (size_t i = 0; i < v.size(); ++i) a[static_cast<int32_t>(i)] = std::move(v[i]);
            return ZelkValue::fromStringArray(std::move(a));
        }
        if (word == "ListIntHex") return ZelkValue::fromIntArray(hexList<int32_t>("ListIntHex"));
        if (word == "ListFloatHex") return ZelkValue::fromFloatArray(hexList<float>("ListFloatHex"));
        if (word == "ListVectorHex") return ZelkValue::fromVectorArray(hexList<Vector>("ListVectorHex"));
        if (word == "ListColorHex") return ZelkValue::fromColorArray(hexList<Color>("ListColorHex"));
        // A parameter that begins with interpolate(...) is handled in parameterValue and does not
        // get here. Arriving here means that the word stands inside a list or inside another key.
        if (word == "interpolate") fail("interpolate(...) stands only as the whole value of a parameter");
        return ZelkValue();
    }

    static bool isConstructor(std::string_view w) {
        static constexpr std::string_view kWords[] = {
            "Vector",     "Color",        "AColor",        "Matrix",       "Transform",  "TransformHex",
            "List",       "ListInt",      "ListFloat",     "ListVector",   "ListColor",  "ListString",
            "ListIntHex", "ListFloatHex", "ListVectorHex", "ListColorHex", "interpolate"};
        for (std::string_view k : kWords)
            if (k == w) return true;
        return false;
    }

    ZelkValue value(int depth) {
        skipSpace();
        if (atEnd()) fail("expected a value");
        unsigned char c = peek();
        if (c == '"') return ZelkValue::fromString(quoted().c_str());
        // A failed attempt falls through on purpose: a word like "3abc" begins with a digit and
        // yet is an instance name. '+' is no name character, so "+abc" ends in an error just
        // below.
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
            Number n;
            if (tryNumber(n)) return n.isFloat ? ZelkValue::fromDouble(n.d) : ZelkValue::fromInt(n.i);
        }
        if (!isNameChar(c)) fail("expected a value");
        const char* start = m_c.p;
        int32_t startLine = m_c.line;
        std::string_view word = bareName();
        if (isConstructor(word)) {
            // Remembered because a plugin may itself be called "Color" or "List". Without a '('
            // after it the word is a reference, and the cursor goes back, line count included, to
            // just behind the word.
            const char* after = m_c.p;
            int32_t afterLine = m_c.line;
            skipSpace();
            if (peek() == '(' && !atEnd()) return constructor(word, depth);
            m_c.p = after;
            m_c.line = afterLine;
        }
        // Booleans have no kind of their own and become the ints 1 and 0. This comes before the
        // reference case, so a plugin with one of these names cannot be referred to.
        if (word == "true") return ZelkValue::fromInt(1);
        if (word == "false") return ZelkValue::fromInt(0);
        (void)start;
        (void)startLine;
        // A plugin reference, with an optional output.
        std::string name(word);
        std::string output;
        const char* after = m_c.p;
        int32_t afterLine = m_c.line;
        skipSpace();
        // Space and comments may stand on both sides of the "::". When it is absent the skipped
        // space is handed back.
        if (startsWith("::")) {
            m_c.p += 2;
            skipSpace();
            std::string_view out = bareName();
            if (out.empty()) fail("expected an output name after '" + name + "::'");
            output.assign(out);
        } else {
            m_c.p = after;
            m_c.line = afterLine;
        }
        // The reference carries just the name, with a null plugin. This lets a scene refer to a
        // plugin that is defined further down or in a later include.
        return ZelkValue::fromPlugin(nullptr, name.c_str(), output.empty() ? nullptr : output.c_str());
    }

    // The value of a parameter: a value or interpolate(...) keys.
    std::unique_ptr<ZelkValueParam> parameterValue(const std::string& name) {
        skipSpace();
        if (startsWith("interpolate")) {
            const char* save = m_c.p;
            int32_t saveLine = m_c.line;
            // 11 is the length of "interpolate". A name character right after it, as in
            // "interpolate2", makes it a longer name, and without a '(' it is a reference to a
            // plugin of that name. Both cases rewind and go through value().
            m_c.p += 11;
            bool isCall = atEnd() || !isNameChar(peek());
            if (isCall) {
                skipSpace();
                isCall = peek() == '(' && !atEnd();
            }
            if (isCall) return keys(name);
            m_c.p = save;
            m_c.line = saveLine;
        }
        return std::make_unique<ZelkValueParam>(name.c_str(), value(0));
    }

    std::unique_ptr<ZelkValueParam> keys(const std::string& name) {
        int32_t line = m_c.line;
        expect('(', "after interpolate");
        std::vector<std::pair<double, ZelkValue>> ks;
        for (;;) {
            expect('(', "to open an interpolate key");
            double t = number("as the time of an interpolate key");
            expect(',', "after the time of an interpolate key");
            ZelkValue v = value(1);
            expect(')', "to close an interpolate key");
            // Written as a negated comparison so that equal times are refused too, including two
            // times so large that both were read as infinity.
            if (!ks.empty() && !(t > ks.back().first)) fail("interpolate key times must increase strictly");
            ks.emplace_back(t, std::move(v));
            // This stands after the first key has been stored, so ks is never empty below and
            // ks.front() is valid.
            if (accept(')')) break;
            expect(',', "between interpolate keys");
        }
        // Ints and floats may mix: the keys are then all doubles.
        bool numbers = true, anyDouble = false;
        for (auto& k : ks) {
            numbers = numbers &&
                      (k.second.kind() == ZelkValue::Kind::Int || k.second.kind() == ZelkValue::Kind::Double);
            anyDouble = anyDouble || k.second.kind() == ZelkValue::Kind::Double;
        }
        // Keys 1 and 2.5 are read as an Int and a Double and would fail the test for one kind, so
        // the 1 becomes 1.0. Keys that are all ints are left as ints.
        if (numbers && anyDouble) {
            for (auto& k : ks) {
                double d = 0;
                k.second.get(d);
                k.second = ZelkValue::fromDouble(d);
            }
        }
        auto param = std::make_unique<ZelkValueParam>(name.c_str(), ZelkValue());
        const ZelkValue::Kind kind = ks.front().second.kind();
        for (auto& k : ks) {
            if (k.second.kind() != kind)
                failAt(line, "interpolate keys of '" + name + "' must hold values of one kind");
            param->addKey(k.first, std::move(k.second));
        }
        return param;
    }

    // ---- structure ----
    void topLevelItem() {
        if (peek() == '#') {
            include();
            return;
        }
        int32_t line = m_c.line;
        std::string_view type = identifier();
        if (type.empty()) fail("expected a plugin type name");
        // Copied out of the text because the name is used in messages and in the definition after
        // the cursor has moved on.
        std::string typeName(type);
        skipSpace();
        std::string name;
        if (peek() == '"' && !atEnd()) {
            name = quoted();
            if (name.empty()) fail("expected a non-empty instance name after plugin type '" + typeName + "'");
        } else {
            std::string_view bare = bareName();
            if (bare.empty()) fail("expected an instance name after plugin type '" + typeName + "'");
            name.assign(bare);
        }
        expect('{', "after instance name '", name.c_str(), "'");

        // There are three cases: a new name adds a plugin, a known name with the same type adds to
        // the existing one, and a known name with another type is skipped. In the second case the
        // file and line of the first definition are kept.
        TsScenePluginDef* def = m_doc.findPlugin(name);
        std::unique_ptr<TsScenePluginDef> discard;
        if (def && def->type() != typeName) {
            warn(line, "plugin '" + name + "' of type " + typeName +
                           " skipped: the name is taken by a plugin of type " + def->type());
            // The block of a skipped plugin is still parsed in full, into a throwaway definition.
            // The cursor has to get past its '}', and syntax errors inside it still count.
            discard = std::make_unique<TsScenePluginDef>(typeName, name);
            def = discard.get();
        } else if (def) {
            warn(line, "plugin '" + name + "' defined again; its later parameters replace the earlier ones");
        } else {
            def = m_doc.addPlugin(typeName, name);
            def->file = m_c.file;
            def->line = line;
        }

        for (;;) {
            skipSpace();
            if (accept('}')) break;
            int32_t paramLine = m_c.line;
            std::string_view pname = identifier();
            if (pname.empty()) fail("expected a parameter name or '}' in plugin '" + name + "'");
            std::string paramName(pname);
            expect('=', "after parameter name '", paramName.c_str(), "'");
            // Set before the value is read, because hexList names the parameter in its errors.
            m_param = paramName;
            std::unique_ptr<ZelkValueParam> p = parameterValue(paramName);
            // setParam tells whether the name was already there. Repeats in a discarded block are
            // not worth a warning, as none of its values are kept.
            if (def->setParam(std::move(p)) && !discard)
                warn(paramLine,
                     "parameter '" + paramName + "' of '" + name + "' given twice; the last one wins");
            skipSpace();
            // The ';' after the last parameter is optional: "{a=1;b=2}" and "{a=1;b=2;}" read the
            // same.
            if (accept(';')) continue;
            if (accept('}')) break;
            fail("expected ';' or '}' after the value of '" + paramName + "'");
        }
    }

    void include();

    TsSceneDocument& m_doc;
    TsSceneParseError& m_error;
    TsSceneProgress* m_progress;
    Cursor m_c;
    std::vector<std::string> m_includeStack;  // canonical paths of the files being read
    int32_t m_includedFiles = 0;              // includes opened so far, of every depth
    std::string m_param;                      // the parameter whose value is being read
    uint64_t m_inflateLimit;
    bool m_limitFromEnvironment;
    uint64_t m_inflated = 0;   // bytes the compressed lists read so far inflated to
    uint64_t m_textBytes = 0;  // bytes of the files (and text) read so far, every include counted
};

// Opens the named file, looks for it in other places when that fails, and reads it to the end
// before returning. Its plugins therefore enter the document at the position of the #include.
void Parse::include() {
    int32_t line = m_c.line;
    // The character after the word is checked so that "#includes" is refused, while a quote
    // directly after it is fine.
    if (!startsWith("#include") || (m_c.p + 8 < m_c.end && isIdentChar(static_cast<unsigned char>(m_c.p[8]))))
        fail("expected '#include'");
    m_c.p += 8;
    skipSpace();
    if (peek() != '"' || atEnd()) fail("expected a quoted path after #include");
    std::string path = quoted();
    if (path.empty()) fail("expected a non-empty path after #include");
    for (char& ch : path)
        if (ch == '\\') ch = '/';
    // Kept as the scene gave it, because the search below takes Windows paths apart and must not
    // see the folder put in front.
    const std::string written = path;
    if (path[0] != '/' && !m_c.folder.empty()) path = m_c.folder + "/" + path;
    // The stack holds the main file too, so it takes one of the places.
    if (m_includeStack.size() >= static_cast<size_t>(TsSceneParser::kMaxNesting))
        failAt(line, "includes nested deeper than 64 levels");
    // The depth limit alone does not bound the work: files that each include the next one twice
    // would double the reads with every level. Counted over the whole run, a file included twice
    // counts twice.
    if (m_includedFiles >= TsSceneParser::kMaxIncludedFiles)
        failAt(line, "more than " + std::to_string(TsSceneParser::kMaxIncludedFiles) + " files included; '" +
                         path + "' is one too many");
    ++m_includedFiles;
    std::string canonical = canonicalPath(path);
    // Compared before opening, and only with files still being read. Including the same file twice
    // in a row is not a cycle and is allowed.
    for (const std::string& open : m_includeStack)
        if (open == canonical) failAt(line, "include cycle: '" + path + "' is already being read");
    SourceFile source;
    if (source.open(path.c_str()) != 0) {
        // Copied because further attempts on the same source overwrite its reason, and the message
        // should explain the first failure.
        const std::string why = source.why();
        const std::string first = path;
        // The folders the file may lie in: the including file's, then, for one read through a
        // symbolic link, that of the file the link names.
        std::vector<std::string> folders{m_c.folder};
        struct stat info;
        // lstat looks at the link itself, where stat would follow it to the file.
        if (lstat(m_c.file.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            const std::string linked = folderOf(canonicalPath(m_c.file.c_str()));
            // Left out when both folders are the same place, which would only repeat the failed
            // attempts.
            if (linked != canonicalPath(m_c.folder.empty() ? "." : m_c.folder)) folders.push_back(linked);
        }
        const bool windows = isWindowsForm(written);
        bool found = false;
        for (const std::string& folder : folders) {
            if (windows) {
                // A drive or UNC path of a scene made on Windows: the file is where the longest
                // tail of its folders leads from the folder. A drive's ':' ends its first part,
                // so a drive-relative "C:dir/x" tries "dir/x" first.
                const bool drive = written[1] == ':';
                // For "C:/proj/tex/a" the first candidate starts at the ':' and is skipped for its
                // leading '/'. Then "proj/tex/a", "tex/a" and "a" are tried, longest first. For
                // "//srv/x/a" the search starts behind the server name and tries "x/a", then "a".
                for (size_t slash = drive ? 1 : written.find('/', 2); slash != std::string::npos && !found;
                     slash = written.find('/', slash + 1)) {
                    const std::string tail = written.substr(slash + 1);
                    if (tail.empty() || tail[0] == '/') continue;
                    path = folder.empty() ? tail : folder + "/" + tail;
                    found = source.open(path.c_str()) == 0;
                }
            } else if (written[0] != '/' && &folder != &folders[0]) {
                // For a relative path, the first folder has already failed in the open above, so
                // only the link target's folder is tried. An absolute path that is not in Windows
                // form is not looked for elsewhere.
                path = folder + "/" + written;
                found = source.open(path.c_str()) == 0;
            }
            if (found) break;
        }
        if (!found && !windows) failAt(line, "cannot open included file '" + first + "': " + why);
        if (!found)
            failAt(line, "cannot open included file '" + written +
                             "' (a Windows path, looked for by its folders and name beside the including "
                             "file): " +
                             why);
        // The file found may be another than the one first named, so the cycle test has to be
        // repeated with its own canonical path.
        canonical = canonicalPath(path);
        for (const std::string& open : m_includeStack)
            if (open == canonical) failAt(line, "include cycle: '" + written + "' is already being read");
    }
    // The entry stays for exactly as long as the file is being read, nested includes among it.
    // source lives in this frame, so the text stays valid until file() returns.
    m_includeStack.push_back(canonical);
    file(path, source.data(), source.size(), &source, false);
    m_includeStack.pop_back();
}

// Every reference must name a plugin of the document; one that does not is a warning.
void Parse::checkReferences() {
    // Looks through one parameter value, going down into nested lists, whose depth the parser has
    // already bounded. Warnings point to the line of the plugin, as values do not carry a line of
    // their own here.
    struct Walker {
        TsSceneDocument& doc;
        const TsScenePluginDef& def;
        const char* param;
        void walk(const ZelkValue& v) {
            if (v.kind() == ZelkValue::Kind::Plugin) {
                const char* n = v.pluginName();
                if (n && !doc.findPlugin(n))
                    doc.addWarning(def.file, def.line,
                                   CharString(("unresolved reference '" + std::string(n) +
                                               "' in parameter '" + param + "' of '" + def.name() + "'")
                                                  .c_str()));
            } else if (v.kind() == ZelkValue::Kind::List) {
                for (int32_t i = 0; i < v.size(); ++i) walk(v.at(i));
            }
        }
    };
    // Has to run after the whole text, or references to plugins defined later would be reported.
    // Blocks skipped for a type conflict are not in the document, so their references are not
    // checked.
    for (int32_t i = 0; i < m_doc.pluginCount(); ++i) {
        const TsScenePluginDef& def = *m_doc.plugin(i);
        for (int32_t k = 0; k < def.paramCount(); ++k) {
            const ZelkValueParam& p = *def.param(k);
            Walker w{m_doc, def, p.name()};
            if (p.isAnimated())
                for (int32_t j = 0; j < p.keyCount(); ++j) w.walk(p.keyValue(j));
            else
                w.walk(p.value());
        }
    }
}

}  // namespace

uint64_t TsSceneParser::defaultInflateLimit() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // When the system does not tell its memory size, 1 GiB is assumed.
    if (pages <= 0 || pageSize <= 0) return uint64_t(1) << 30;
    // A quarter of the physical memory, capped by the ceiling: with 8 GiB installed this is 2 GiB,
    // or kMaxInflateBytes if that is less.
    return std::min(uint64_t(pages) * uint64_t(pageSize) / 4, kMaxInflateBytes);
}

uint64_t TsSceneParser::defaultInflateLimit(uint64_t textBytes) {
    return std::min(defaultInflateLimit(), textInflateBound(textBytes));
}

uint64_t TsSceneParser::inflateLimit(std::string* problem, bool* fromEnvironment) {
    if (fromEnvironment) *fromEnvironment = false;
    const char* text = std::getenv(kInflateLimitVariable);
    // A variable that is set but empty counts as not set and raises no problem.
    if (!text || !*text) return defaultInflateLimit();
    uint64_t value = 0;
    const char* end = text + std::strlen(text);
    auto r = std::from_chars(text, end, value);
    // The whole text must be a plain decimal number. "64M" stops at the M, and a sign, a space or
    // a value beyond 64 bits is refused as well, which leads to the default and a message in
    // problem. Zero is valid, and then any compressed list that declares a byte is refused.
    if (r.ec == std::errc() && r.ptr == end) {
        if (fromEnvironment) *fromEnvironment = true;
        return value;
    }
    const uint64_t fallback = defaultInflateLimit();
    if (problem)
        *problem = std::string(kInflateLimitVariable) + "='" + text +
                   "' is not a byte count; the default limit applies, at most " + std::to_string(fallback) +
                   " bytes";
    return fallback;
}

TsSceneParser::TsSceneParser() = default;
TsSceneParser::~TsSceneParser() = default;

ErrorCode TsSceneParser::parseFile(const char* path, TsSceneDocument& doc) {
    return run(path ? path : "", nullptr, 0, doc);
}

ErrorCode TsSceneParser::parseText(const char* text, size_t length, const char* fileName,
                                   TsSceneDocument& doc) {
    // A null text becomes an empty one, because run takes a null text to mean that the path should
    // be opened as a file.
    return run(fileName ? fileName : "", text ? text : "", text ? length : 0, doc);
}

ErrorCode TsSceneParser::run(const char* pathArg, const char* text, size_t length, TsSceneDocument& doc) {
    m_lastError = TsSceneParseError();
    std::string path(pathArg);
    for (char& ch : path)
        if (ch == '\\') ch = '/';
    // Everything is built in a separate document, so a failed or stopped parse leaves the caller's
    // document as it was.
    TsSceneDocument fresh;
    std::string limitProblem;
    bool limitFromEnvironment = false;
    const uint64_t limit = inflateLimit(&limitProblem, &limitFromEnvironment);
    if (!limitProblem.empty())
        fresh.addWarning(CharString(path.c_str()), 0, CharString(limitProblem.c_str()));
    Parse parse(fresh, m_lastError, m_progress, limit, limitFromEnvironment);
    // Declared outside the try block so that the mapping stays in place during the whole parse,
    // and is released on every way out.
    SourceFile source;
    bool fromFile = !text;
    if (fromFile) {
        // Only a file needs a name. Text in memory may come without one, and its includes are then
        // resolved from the working directory.
        if (path.empty()) {
            m_lastError.file = CharString(pathArg);
            m_lastError.message = "no file name given";
            return makeError(kLocation, 2, "no file name given");
        }
        if (int32_t code = source.open(path.c_str())) {
            std::string why = "cannot open '" + path + "': " + source.why();
            m_lastError.file = CharString(path.c_str());
            m_lastError.message = CharString(why.c_str());
            // The system's reason is a record of its own, whole however long the path.
            ErrorCode reason = source.systemError() ? makeSystemReason(source.systemError()) : ErrorCode();
            // With a system reason the error is a chain of two records, otherwise a single one
            // that holds the text alone.
            return reason ? wrapError(reason, kLocation, code, "%s", why.c_str())
                          : makeError(kLocation, code, "%s", why.c_str());
        }
        text = source.data();
        length = source.size();
    }
    try {
        parse.pushInclude(canonicalPath(path));
        // Text in memory passes no source, which turns prefetching and page dropping off.
        parse.file(path, text, length, fromFile ? &source : nullptr, true);
        parse.checkReferences();
    } catch (const Stop&) {
        return makeError(kLocation, kInvalidData, "%s:%d: %s", m_lastError.file.c_str(), m_lastError.line,
                         m_lastError.message.c_str());
    } catch (const Stopped&) {
        m_lastError.file = CharString(path.c_str());
        m_lastError.message = "stopped";
        return makeError(kLocation, kParseStopped, "%s: the parse was stopped", path.c_str());
    } catch (const std::bad_alloc&) {
        m_lastError.message = "out of memory";
        return makeError(kLocation, 14, "%s: out of memory", path.c_str());
    }
    // The former content of doc moves into fresh and is destroyed on return. Nothing of it is
    // merged with the new scene.
    doc.swap(fresh);
    return ErrorCode();
}

}  // namespace TsUtils
