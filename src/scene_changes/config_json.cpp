/*
 * Turns scene-changes JSON into files and back, and gives the rest of the program typed access to
 * the members of a document. A save streams the tree through a writer that repairs what JSON
 * cannot hold, into a temporary file that is committed only when no step reported an error. A load
 * wraps a file or a block of memory in a stream that skips a byte-order mark, and both go through
 * one depth-limited parse. The add functions build members out of the document's allocator, and
 * the get functions look them up again, writing their output only after the type check has passed.
 */
#include "src/scene_changes/config_json.h"

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "platform/os/safe_open.h"
#include "sdkutils/base/output_file.h"
#include "sdkutils/log/log.h"
#include "src/scene_types/transform.h"

namespace nebx {

using TsUtils::ErrorCode;
using TsUtils::makeError;

namespace {

constexpr size_t kStreamBufferSize = 64 * 1024;
constexpr char kSaveLocation[] = "nebx::saveRapidJSONDocToFile";
constexpr char kLoadLocation[] = "nebx::loadRapidJSONDocFromFile";
// The record of a failed save that holds the system's words for why.
constexpr char kReasonLocation[] = "nebx::saveFailureReason";
constexpr char kTooDeepText[] = "The document is nested too deeply.";

// Process-wide: once set, it makes saves fail until it is cleared again.
std::atomic<bool> g_stopBeforeRename{false};

// JSON holds no infinity and no NaN, and RapidJSON's writer stops at one, leaving the text cut
// off there. Such a number (a float narrowed from a file's 1e300) is written as null instead,
// which every reader takes as absent, and the rest of the document is written after it.
// A string that is not UTF-8 (a name a host or a scene file gave in Latin-1) would make the
// reader refuse the whole file: it is written read as Latin-1, and named in a warning.
template <typename Stream>
class FiniteNumberWriter : public rapidjson::PrettyWriter<Stream> {
    using Base = rapidjson::PrettyWriter<Stream>;

public:
    // RapidJSON's methods are not virtual. The overrides below take effect because Accept is a
    // template called with this very type; through a reference to the base class they would be
    // bypassed.
    explicit FiniteNumberWriter(Stream& stream) : Base(stream) {}
    bool Double(double d) { return std::isfinite(d) ? Base::Double(d) : Base::Null(); }
    bool String(const char* text, rapidjson::SizeType length, bool copy = false) {
        if (isReadableJsonText(text, length)) return Base::String(text, length, copy);
        const TsUtils::CharString utf8 = readable(text, length);
        // The converted text dies at the end of this call, so copy is passed as true whatever the
        // caller said about the original.
        return Base::String(utf8.c_str(), rapidjson::SizeType(utf8.length()), true);
    }
    // Member names arrive through their own event, not through String, so they need the same
    // conversion or one bad name would still spoil the file.
    bool Key(const char* text, rapidjson::SizeType length, bool copy = false) {
        if (isReadableJsonText(text, length)) return Base::Key(text, length, copy);
        const TsUtils::CharString utf8 = readable(text, length);
        return Base::Key(utf8.c_str(), rapidjson::SizeType(utf8.length()), true);
    }

private:
    TsUtils::CharString readable(const char* text, rapidjson::SizeType length) {
        TsUtils::CharString utf8 = writtenJsonText(text, length);
        // insert reports true only for a text not seen before, so a name repeated across the
        // document is warned about once per writer, and each save makes a new writer.
        if (m_warned.insert(utf8.c_str()).second)
            logWarning(
                "Warning: the text '%s' is not UTF-8; the scene-changes file holds it read as Latin-1.",
                utf8.c_str());
        return utf8;
    }
    std::set<std::string> m_warned;
};

// RapidJSON's file stream through a buffer of its own that keeps the errno of the first write
// that failed: stdio's error flag, all that is left of it by the commit, keeps no reason.
class ReasonKeepingWriteStream {
public:
    typedef char Ch;
    // Neither the file nor the buffer is owned, and both must outlive the stream. The size must be
    // at least one, because Put stores its character right after a flush without checking for room
    // again.
    ReasonKeepingWriteStream(FILE* file, char* buffer, size_t size)
        : m_file(file), m_begin(buffer), m_end(buffer + size), m_current(buffer) {}
    // Returns nothing, so the writer cannot learn from it that the disk refused the data. A caller
    // has to ask error() after the last Flush.
    void Put(char c) {
        if (m_current == m_end) Flush();
        *m_current++ = c;
    }
    void Flush() {
        const size_t size = size_t(m_current - m_begin);
        // The position is reset even when the write is skipped or fails; otherwise the next Put
        // would store past the end of the buffer.
        m_current = m_begin;
        // After the first failure later blocks are dropped, which keeps the first errno as the
        // reason. A repeated flush with nothing buffered does nothing.
        if (size == 0 || m_error != 0) return;
        // Cleared so that a value left by an earlier call is not taken for the cause. EIO stands
        // in when fwrite fails without setting errno, since zero here means no error.
        errno = 0;
        if (std::fwrite(m_begin, 1, size, m_file) != size) m_error = errno ? errno : EIO;
    }
    int error() const { return m_error; }

private:
    FILE* m_file;
    char* m_begin;
    char* m_end;
    char* m_current;
    int m_error = 0;
};

// The chain of a failed save with the system's reason for err before cause (when there is one).
ErrorCode withReason(ErrorCode cause, int err) {
    // With no system error the cause comes back unchanged, which is a success value when the
    // caller passed an empty one; callers test isError() on the result.
    if (err == 0) return cause;
    if (cause.isError()) return TsUtils::wrapError(cause, kReasonLocation, err, "%s", std::strerror(err));
    return makeError(kReasonLocation, err, "%s", std::strerror(err));
}

// False when the writer stopped before the end of the document.
template <typename Stream>
bool writePretty(Stream& stream, const JsonValue& value) {
    FiniteNumberWriter<Stream> writer(stream);
    writer.SetIndent(' ', 4);
    writer.SetFormatOptions(rapidjson::kFormatSingleLineArray);
    return value.Accept(writer);
}

// Hands the reader's events to the document, refusing a nesting deeper than the limit: the
// reader runs iteratively, so nothing here recurses on the input.
class DepthLimitedHandler {
public:
    explicit DepthLimitedHandler(JsonDocument& document) : m_document(document) {}

    bool Null() { return m_document.Null(); }
    bool Bool(bool b) { return m_document.Bool(b); }
    bool Int(int i) { return m_document.Int(i); }
    bool Uint(unsigned i) { return m_document.Uint(i); }
    bool Int64(int64_t i) { return m_document.Int64(i); }
    bool Uint64(uint64_t i) { return m_document.Uint64(i); }
    bool Double(double d) { return m_document.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) {
        return m_document.RawNumber(s, n, copy);
    }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return m_document.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return m_document.Key(s, n, copy); }
    // The depth is checked first, so a container over the limit never reaches the document.
    // Returning false makes the reader stop with its termination error.
    bool StartObject() { return enter() && m_document.StartObject(); }
    bool EndObject(rapidjson::SizeType n) {
        --m_depth;
        return m_document.EndObject(n);
    }
    bool StartArray() { return enter() && m_document.StartArray(); }
    bool EndArray(rapidjson::SizeType n) {
        --m_depth;
        return m_document.EndArray(n);
    }

    bool tooDeep() const { return m_tooDeep; }

private:
    // m_depth counts the arrays and objects now open, together. With the limit at 256, the 256th
    // nested container is accepted and the 257th sets m_tooDeep, which lets parseStream tell this
    // stop from a syntax error.
    bool enter() {
        if (++m_depth <= kMaxJsonNesting) return true;
        m_tooDeep = true;
        return false;
    }

    JsonDocument& m_document;
    int32_t m_depth = 0;
    bool m_tooDeep = false;
};

// Numbers in full precision: the fast reading may miss a double by its last bit, and a time
// written in full (a shot's length, a trim) would not come back as it was.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                                 rapidjson::kParseFullPrecisionFlag;

// Runs the reader for JsonDocument::Populate, which keeps the root only when this succeeds.
template <typename Stream>
class ParseGenerator {
public:
    explicit ParseGenerator(Stream& stream) : m_stream(stream) {}
    // Called by Populate with the document as the event receiver. The handler and reader live only
    // for this call, so the result and the depth flag are copied to members for parseStream to
    // read afterwards.
    bool operator()(JsonDocument& document) {
        DepthLimitedHandler handler(document);
        rapidjson::Reader reader;
        m_result = reader.Parse<kParseFlags>(m_stream, handler);
        m_tooDeep = handler.tooDeep();
        return !m_result.IsError();
    }
    rapidjson::ParseResult m_result;
    bool m_tooDeep = false;

private:
    Stream& m_stream;
};

template <typename Stream>
ErrorCode parseStream(JsonDocument& document, Stream& stream, const char* name) {
    // The document's allocator keeps what a failed parse left behind until the next parse;
    // a failed parse leaves an empty object, never a partial tree.
    ParseGenerator<Stream> generator(stream);
    document.Populate(generator);
    if (!generator.m_result.IsError()) return ErrorCode();
    // A failed Populate does not replace the root, so without this the document would still show
    // whatever it held before the call.
    document.SetObject();
    // For a refused depth the reader knows only that the handler stopped it, and its own text
    // would not say why.
    const char* text =
        generator.m_tooDeep ? kTooDeepText : rapidjson::GetParseError_En(generator.m_result.Code());
    return makeError(kLoadLocation, -2, "Failed to parse JSON file %s (at %d bytes): %s", name,
                     int(generator.m_result.Offset()), text);
}

// Lets a null path or name go through the open calls and the %s of the messages as an empty
// string.
const char* orEmpty(const char* path) { return path ? path : ""; }

}  // namespace

// Null and empty text both count as readable. The loop is bounded by length and not by a
// terminator, so an embedded NUL is checked as an ordinary one-byte character.
bool isReadableJsonText(const char* text, size_t length) {
    // Validate copies what it reads to an output stream; only its verdict is wanted here.
    struct Discard {
        void Put(char) {}
    } sink;
    rapidjson::MemoryStream stream(text ? text : "", text ? length : 0);
    // Each pass consumes one whole character. A sequence cut off at the end fails too: for a lone
    // final byte 0xC3 the stream hands out a NUL where the second byte should be, and that is not
    // a continuation byte.
    while (stream.Tell() < (text ? length : 0))
        if (!rapidjson::UTF8<>::Validate(stream, sink)) return false;
    return true;
}

// The result is always valid UTF-8, so converting it a second time changes nothing. One bad byte
// switches the whole text to Latin-1, including any parts that were valid UTF-8 by themselves.
TsUtils::CharString writtenJsonText(const char* text, size_t length) {
    if (!text) return TsUtils::CharString("");
    if (isReadableJsonText(text, length)) return TsUtils::CharString(text, length);
    std::string out;
    // The worst case, where every byte is 0x80 or above and becomes two.
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += char(c);
        } else {
            // The top two bits go into the lead byte and the low six into the continuation byte.
            // For 0xE9, 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9, the UTF-8 form of é.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return TsUtils::CharString(std::string_view(out));
}

void setStopSaveBeforeRenameForTesting(bool stop) { g_stopBeforeRename = stop; }

// Takes any value, not only a whole document, and applies the same replacements as a save:
// non-finite numbers come out as null and non-UTF-8 text as Latin-1.
TsUtils::CharString prettyJsonText(const JsonValue& value) {
    rapidjson::StringBuffer buffer;
    writePretty(buffer, value);
    return TsUtils::CharString(buffer.GetString(), buffer.GetSize());
}

ErrorCode saveRapidJSONDocToFile(const char* path, const JsonDocument& document) {
    path = orEmpty(path);
    TsUtils::OutputFile out;
    ErrorCode cause;
    if (!out.create(cause, kSaveLocation, path) || !out.file()) {
        ErrorCode reason = withReason(std::move(cause), out.errorNumber());
        return wrapError(reason, kSaveLocation, -1, "Failed to open file %s for writing", path);
    }
    std::vector<char> buffer(kStreamBufferSize);
    ReasonKeepingWriteStream stream(out.file(), buffer.data(), buffer.size());
    const bool whole = writePretty(stream, document);
    // Pushes out the last partly filled buffer. It must come before error() is read, or a failure
    // in that final block would go unnoticed.
    stream.Flush();
    if (!whole || stream.error() != 0 || g_stopBeforeRename) {
        out.abandon();
        // The reason is zero when the writer stopped by itself or the test flag is set; the error
        // is then made without a system reason.
        ErrorCode reason = withReason(ErrorCode(), stream.error());
        if (reason.isError()) return wrapError(reason, kSaveLocation, -3, "Failed to write file %s", path);
        return makeError(kSaveLocation, -3, "Failed to write file %s", path);
    }
    // The commit checks the stream's error flag, the flush, the sync and the close.
    ErrorCode committed = out.commit(kSaveLocation);
    if (committed.isError()) return wrapError(committed, kSaveLocation, -3, "Failed to write file %s", path);
    return ErrorCode();
}

// Walks from the outermost record towards its causes and returns the first one marked with
// kReasonLocation. The match is on the location's text, so that constant must stay distinct from
// the other locations. Without such a record, last ends up at the innermost one.
TsUtils::CharString saveFailureReason(const ErrorCode& error) {
    const TsUtils::ErrorRecord* last = nullptr;
    for (const TsUtils::ErrorRecord* r = error.first(); r; r = r->cause) {
        if (r->location && std::strcmp(r->location, kReasonLocation) == 0)
            return TsUtils::CharString(r->message);
        last = r;
    }
    return last ? TsUtils::CharString(last->message) : TsUtils::CharString();
}

ErrorCode loadRapidJSONDocFromFile(JsonDocument& document, const char* path) {
    path = orEmpty(path);
    const int fd = kxos::openRegularFile(path, O_RDONLY);
    FILE* file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!file) {
        // Saved at once, since close may overwrite errno.
        const int err = errno;
        // When fdopen fails the descriptor still belongs to this function. Once it succeeds,
        // fclose closes both.
        if (fd >= 0) ::close(fd);
        document.SetObject();
        // Only an error from the open itself says what kind of thing the path is; an errno from
        // fdopen would not.
        if (fd < 0 && kxos::isNotRegularFileError(err))
            return makeError(kLoadLocation, -1, "Failed to open file %s for reading: it is %s", path,
                             err == EISDIR ? "a folder" : kxos::kNotRegularFileText);
        return makeError(kLoadLocation, -1, "Failed to open file %s for reading", path);
    }
    std::vector<char> buffer(kStreamBufferSize);
    rapidjson::FileReadStream raw(file, buffer.data(), buffer.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::FileReadStream> stream(raw);
    ErrorCode result = parseStream(document, stream, path);
    // Must be read before fclose. The read stream takes a short read for the end of the file, so a
    // disk error that strikes after a complete root value would otherwise pass as a good load.
    // When the parse has failed as well, its error is the one returned.
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (result.isOk() && readFailed) {
        document.SetObject();
        return makeError(kLoadLocation, -1, "Failed to open file %s for reading", path);
    }
    return result;
}

// The bytes need no terminator and can be released afterwards, because the parse copies strings
// into the document. Null data is parsed as empty input, which is a parse error with code -2.
ErrorCode parseRapidJSONDoc(JsonDocument& document, const char* data, size_t size, const char* name) {
    rapidjson::MemoryStream raw(data ? data : "", data ? size : 0);
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(raw);
    return parseStream(document, stream, orEmpty(name));
}

// The name is copied, so it may be a temporary. No check is made for an existing member: adding
// the same name twice keeps both, and findMember then returns the first. The allocator should be
// the one of the document that object belongs to.
void addValueMember(JsonValue& object, const char* name, JsonValue& value, JsonAllocator& allocator) {
    object.AddMember(JsonValue(name, allocator), value, allocator);
}

void addIntMember(JsonValue& object, const char* name, int32_t value, JsonAllocator& allocator) {
    JsonValue v(value);
    addValueMember(object, name, v, allocator);
}

// Widening to double is exact, so narrowing in getFloatMember gives back the same float. The price
// is longer text: 0.1f is written as 0.10000000149011612.
void addFloatMember(JsonValue& object, const char* name, float value, JsonAllocator& allocator) {
    JsonValue v(static_cast<double>(value));
    addValueMember(object, name, v, allocator);
}

void addDoubleMember(JsonValue& object, const char* name, double value, JsonAllocator& allocator) {
    JsonValue v(value);
    addValueMember(object, name, v, allocator);
}

void addBoolMember(JsonValue& object, const char* name, bool value, JsonAllocator& allocator) {
    JsonValue v(value);
    addValueMember(object, name, v, allocator);
}

void addVectorElements(JsonValue& array, const TsUtils::Vector& value, JsonAllocator& allocator) {
    array.PushBack(double(value.x), allocator);
    array.PushBack(double(value.y), allocator);
    array.PushBack(double(value.z), allocator);
}

// Writes the three columns of m, then offs: elements 0 to 8 and 9 to 11. getTransformMember relies
// on this order, so the two must change together.
void addTransformMember(JsonValue& object, const char* name, const Transform& value,
                        JsonAllocator& allocator) {
    JsonValue array(rapidjson::kArrayType);
    array.Reserve(12, allocator);
    for (const TsUtils::Vector& column : value.m.col) addVectorElements(array, column, allocator);
    addVectorElements(array, value.offs, allocator);
    addValueMember(object, name, array, allocator);
}

void addStringMember(JsonValue& object, const char* name, const TsUtils::CharString& value,
                     JsonAllocator& allocator) {
    // A reader therefore cannot tell an empty string from a missing one: getStringMember returns
    // false and leaves the caller's default in place.
    if (value.length() == 0) return;
    // The bytes are stored as given, even when they are not UTF-8; the conversion happens only
    // when the document is written.
    JsonValue v(value.c_str(), rapidjson::SizeType(value.length()), allocator);
    addValueMember(object, name, v, allocator);
}

void addTypeMember(JsonValue& object, const char* text, JsonAllocator& allocator) {
    // Only null is left out; an empty text is still added as an empty string.
    if (!text) return;
    JsonValue v(text, allocator);
    addValueMember(object, "type", v, allocator);
}

void addQStringMember(JsonValue& object, const char* name, const QString& value, JsonAllocator& allocator) {
    if (value.isEmpty()) return;
    const QByteArray utf8 = value.toUtf8();
    // Copied through the allocator because utf8 is gone when this function returns.
    JsonValue v(utf8.constData(), rapidjson::SizeType(utf8.size()), allocator);
    addValueMember(object, name, v, allocator);
}

void addColorMember(JsonValue& object, const char* name, const TsUtils::Color& value,
                    JsonAllocator& allocator) {
    JsonValue array(rapidjson::kArrayType);
    array.PushBack(double(value.r), allocator);
    array.PushBack(double(value.g), allocator);
    array.PushBack(double(value.b), allocator);
    addValueMember(object, name, array, allocator);
}

// The pointer leads into object and is good only until its members are changed or moved. Members
// are searched in order, so lookup time grows with their number.
const JsonValue* findMember(const JsonValue& object, const char* name) {
    if (!object.IsObject()) return nullptr;
    const auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

void getMemberValue(JsonValue& out, JsonValue& object, const char* name, JsonAllocator* allocator) {
    // Done before any check, so that a missing member never leaves an old value in out.
    out.SetNull();
    if (!object.IsObject()) return;
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd()) return;
    if (allocator)
        out.CopyFrom(it->value, *allocator);
    else
        out = it->value;  // moves: the member is left null
}

// The test is on the stored form, not the numeric value: 3 passes, while 3.0 is held as a double
// and 2147483648 does not fit, so both are refused.
bool jsonInt32(const JsonValue& value, int32_t& out) {
    if (!value.IsInt()) return false;
    out = value.GetInt();
    return true;
}

bool getIntMember(const JsonValue& object, const char* name, int32_t& out) {
    const JsonValue* v = findMember(object, name);
    return v && jsonInt32(*v, out);
}

bool getDoubleMember(const JsonValue& object, const char* name, double& out) {
    const JsonValue* v = findMember(object, name);
    // Integers are accepted too, so 5 reads as 5.0. A null, which is what the writer puts for a
    // non-finite number, is refused and reads as absent.
    if (!v || !v->IsNumber()) return false;
    out = v->GetDouble();
    return true;
}

bool getFloatMember(const JsonValue& object, const char* name, float& out) {
    double d = 0;
    if (!getDoubleMember(object, name, d)) return false;
    out = float(d);
    return true;
}

bool getBoolMember(const JsonValue& object, const char* name, bool& out) {
    const JsonValue* v = findMember(object, name);
    if (!v || !v->IsBool()) return false;
    out = v->GetBool();
    return true;
}

bool getStringMember(const JsonValue& object, const char* name, TsUtils::CharString& out) {
    const JsonValue* v = findMember(object, name);
    if (!v || !v->IsString()) return false;
    // The stored length is passed along because a JSON string may contain a NUL.
    out = TsUtils::CharString(v->GetString(), v->GetStringLength());
    return true;
}

bool getByteArrayMember(const JsonValue& object, const char* name, QByteArray& out) {
    const JsonValue* v = findMember(object, name);
    if (!v || !v->IsString()) return false;
    out = QByteArray(v->GetString(), int(v->GetStringLength()));
    return true;
}

namespace {

// The first n elements of the member as floats; false unless it is an array of at least n
// numbers.
bool getNumbers(const JsonValue& object, const char* name, float* out, rapidjson::SizeType n) {
    const JsonValue* v = findMember(object, name);
    // Size may only be asked of an array, so the order of these tests matters. Elements beyond the
    // first n are ignored.
    if (!v || !v->IsArray() || v->Size() < n) return false;
    // All n elements are checked before the first is stored, so a bad one in the middle leaves out
    // as it was.
    for (rapidjson::SizeType i = 0; i < n; ++i)
        if (!(*v)[i].IsNumber()) return false;
    for (rapidjson::SizeType i = 0; i < n; ++i) out[i] = float((*v)[i].GetDouble());
    return true;
}

}  // namespace

bool getTransformMember(const JsonValue& object, const char* name, Transform& out) {
    float f[12];
    if (!getNumbers(object, name, f, 12)) return false;
    // Column c takes elements 3c to 3c + 2, so column 1 is f[3], f[4], f[5]. Filling f first means
    // out changes only when all twelve numbers were good.
    for (int c = 0; c < 3; ++c) out.m.col[c] = TsUtils::Vector{f[3 * c], f[3 * c + 1], f[3 * c + 2]};
    out.offs = TsUtils::Vector{f[9], f[10], f[11]};
    return true;
}

bool getVectorMember(const JsonValue& object, const char* name, TsUtils::Vector& out) {
    float f[3];
    if (!getNumbers(object, name, f, 3)) return false;
    out = TsUtils::Vector{f[0], f[1], f[2]};
    return true;
}

bool getColorMember(const JsonValue& object, const char* name, TsUtils::Color& out) {
    float f[3];
    if (!getNumbers(object, name, f, 3)) return false;
    // Only these three fields are assigned; anything else the colour holds keeps its value.
    out.r = f[0];
    out.g = f[1];
    out.b = f[2];
    return true;
}

}  // namespace nebx
