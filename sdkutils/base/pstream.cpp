#include "sdkutils/base/pstream.h"

#include <algorithm>
#include <cstring>

#include "sdkutils/base/char_string.h"

namespace TsUtils {

PStream::~PStream() = default;

ErrorCode PStream::Flush() { return ErrorCode(); }

ErrorCode PStream::SeekOff(int64_t offset) { return Seek(Tell() + offset); }

ErrorCode PStream::Truncate() { return makeError("PStream::Truncate", -1, "Not implemented"); }

ErrorCode PStream::WriteBuffer(const void* source, int32_t count) {
    int32_t written = 0;
    ErrorCode err = Write(source, count, written);
    if (err) return err;
    if (written != count)
        return makeError("PStream::WriteBuffer", -1, "%i of %i bytes written", written, count);
    return ErrorCode();
}

ErrorCode PStream::WriteString(const char* text) {
    return WriteBuffer(text, text ? static_cast<int32_t>(std::strlen(text)) : 0);
}

ErrorCode PStream::ReadBuffer(void* destination, int32_t count) {
    int32_t read = 0;
    ErrorCode err = Read(destination, count, read);
    if (err) return err;
    if (read != count) return makeError("PStream::ReadBuffer", -1, "Expected %i bytes, got %i", count, read);
    return ErrorCode();
}

ErrorCode PStream::ReadInt(int32_t& value) {
    unsigned char bytes[4];
    ErrorCode err = ReadBuffer(bytes, 4);
    if (err) return err;
    std::memcpy(&value, bytes, 4);
    return ErrorCode();
}

ErrorCode PStream::WriteInt(int32_t value) {
    unsigned char bytes[4];
    std::memcpy(bytes, &value, 4);
    return WriteBuffer(bytes, 4);
}

ErrorCode PStream::WritePascalStr(const void* bytes, uint16_t length, int32_t& count) {
    count = 0;
    unsigned char prefix[2];
    std::memcpy(prefix, &length, 2);
    int32_t written = 0;
    ErrorCode err = Write(prefix, 2, written);
    if (err) return err;
    if (written != 2) return makeError("PStream::WritePascalStr", -1, "%i of %i bytes written", written, 2);
    if (length != 0) {
        err = Write(bytes, length, count);
        if (err) return err;
    }
    count += 2;
    return ErrorCode();
}

namespace {

// The 2-byte length in front of a Pascal string.
ErrorCode readPascalLength(PStream& stream, const char* location, uint16_t& length) {
    unsigned char prefix[2];
    int32_t read = 0;
    ErrorCode err = stream.Read(prefix, 2, read);
    if (err) return err;
    if (read != 2) return makeError(location, -1, "expected %i bytes, got %i", 2, read);
    std::memcpy(&length, prefix, 2);
    return ErrorCode();
}

}  // namespace

ErrorCode PStream::ReadPascalStr(void* destination, int32_t capacity, uint16_t& length, int32_t& count) {
    length = 0;
    count = 0;
    uint16_t stored = 0;
    ErrorCode err = readPascalLength(*this, "PStream::ReadPascalStr", stored);
    if (err) return err;
    count = 2;
    if (stored > capacity)
        return makeError("PStream::ReadPascalStr", -1, "Buffer length = %i too short for %i characters",
                         capacity, stored);
    if (stored != 0) err = ReadBuffer(destination, stored);
    count = 2 + stored;
    length = stored;
    return err;
}

ErrorCode PStream::ReadPascalStr1(void* destination, uint16_t& capacityLength, int32_t& count) {
    count = 0;
    uint16_t stored = 0;
    ErrorCode err = readPascalLength(*this, "PStream::ReadPascalStr1", stored);
    if (err) return err;
    count = 2;
    if (stored == 0) return ErrorCode();
    const int capacity = capacityLength;
    if (stored > capacity - 1)
        return makeError("PStream::ReadPascalStr1", -1, "Buffer length = %i too short for %i characters",
                         capacity, stored);
    err = ReadBuffer(destination, stored);
    if (err) return err;
    static_cast<char*>(destination)[stored] = '\0';
    count = 2 + stored;
    capacityLength = stored;
    return ErrorCode();
}

ErrorCode PStream::WriteCharString(const CharString& text) {
    const size_t length = text.length();
    if (length > static_cast<size_t>(INT32_MAX))
        return makeError("PStream::WriteCharString", -1, "String too long (%zu bytes)", length);
    const int32_t n = static_cast<int32_t>(length);
    ErrorCode err = WriteInt(n);
    if (err || n == 0) return err;
    return WriteBuffer(text.ptr(), n);
}

ErrorCode PStream::ReadCharString(CharString& text) { return readCharString(text, true); }

ErrorCode PStream::readCharString(CharString& text, bool boundBySize) {
    int32_t n = 0;
    ErrorCode err = ReadInt(n);
    if (err) return err;
    if (n < 0) {
        text = CharString();
        return makeError("PStream::ReadCharString", -1, "expected %i bytes, got %i", n, 0);
    }
    if (boundBySize) {
        const int64_t size = GetSize();
        const int64_t position = Tell();
        if (size >= 0 && position >= 0 && n > size - position) {
            text = CharString();
            const int64_t left = std::max<int64_t>(size - position, 0);
            return makeError("PStream::ReadCharString", -1, "expected %i bytes, got %i", n,
                             static_cast<int>(left));
        }
    }
    if (n == 0) {
        text = CharString();
        return ErrorCode();
    }
    constexpr int64_t kFirstChunk = 1 << 20;
    const int64_t keep = std::min<int64_t>(static_cast<int64_t>(text.length()), n);
    const char* old = text.c_str();
    CharString fresh;
    char* p = nullptr;
    int64_t room = 0;  // characters sized so far
    int64_t have = 0;  // characters read so far
    while (have < n) {
        const int64_t next = room == 0 ? std::min<int64_t>(n, kFirstChunk) : std::min<int64_t>(n, room * 2);
        CharString bigger;
        bigger.initData(next + 1);
        char* q = bigger.detach();
        if (!q) {
            err = makeError("PStream::ReadCharString", -1, "Could not allocate %lli bytes",
                            static_cast<long long>(next + 1));
            break;
        }
        if (room) std::memcpy(q, p, static_cast<size_t>(room));
        // Kept characters stay, new ones are spaces, until the read overwrites them.
        for (int64_t i = room; i < next; ++i) q[i] = i < keep ? old[i] : ' ';
        q[next] = '\0';
        fresh.moveAssign(bigger);
        p = q;
        room = next;
        const int32_t want = static_cast<int32_t>(room - have);
        int32_t got = 0;
        err = Read(p + have, want, got);
        have += std::max(got, 0);
        if (err) break;
        if (got != want) {
            err = makeError("PStream::ReadCharString", -1, "expected %i bytes, got %i", n,
                            static_cast<int>(have));
            break;
        }
    }
    if (!fresh.ptr() && err) return err;
    text.moveAssign(fresh);
    return err;
}

PStreamCloseGuard::~PStreamCloseGuard() {
    if (m_stream) m_stream->Close();
}

}  // namespace TsUtils
