// PStream: the one byte-stream interface of the utility code, with the serialisation helpers
// every stream shares (exact reads and writes, 4-byte integers, Pascal strings, CharString).
#pragma once

#include <cstdint>

#include "sdkutils/base/error_code.h"

namespace TsUtils {

class CharString;

class PStream {
public:
    virtual ~PStream();

    // The order of the virtual operations is part of the interface: plug-ins and the
    // stream subclasses rely on it.
    virtual ErrorCode Open() = 0;
    virtual ErrorCode Close() = 0;
    // Nothing to flush unless the stream holds bytes back.
    virtual ErrorCode Flush();
    virtual ErrorCode Write(const void* source, int32_t count, int32_t& written) = 0;
    // The text's bytes without their terminator (none for a null text); a short write is an
    // error, as with WriteBuffer.
    virtual ErrorCode WriteString(const char* text);
    // An unsigned 16-bit length, then the bytes; count is 2 plus the bytes written.
    virtual ErrorCode WritePascalStr(const void* bytes, uint16_t length, int32_t& count);
    virtual ErrorCode Read(void* destination, int32_t count, int32_t& read) = 0;
    // Exactly count bytes, or an error.
    virtual ErrorCode ReadBuffer(void* destination, int32_t count);
    // Reads a Pascal string into a destination of capacity bytes; no terminator is written.
    // A stored length above the capacity is refused and its bytes are left unread.
    virtual ErrorCode ReadPascalStr(void* destination, int32_t capacity, uint16_t& length, int32_t& count);
    // capacityLength holds the destination's capacity on entry (room for a terminator
    // included) and the length read on return; a 0 byte follows the characters.
    virtual ErrorCode ReadPascalStr1(void* destination, uint16_t& capacityLength, int32_t& count);
    // A signed little-endian 32-bit byte count, then the characters without terminator.
    virtual ErrorCode WriteCharString(const CharString& text);
    virtual ErrorCode ReadCharString(CharString& text);
    virtual ErrorCode Seek(int64_t position) = 0;
    // From Tell().
    virtual ErrorCode SeekOff(int64_t offset);
    virtual ErrorCode SeekEnd(int64_t offset) = 0;
    virtual int64_t GetSize() = 0;
    virtual ErrorCode Truncate();
    virtual int64_t Tell() = 0;
    virtual int IsEOF() = 0;
    virtual int IsOpen() = 0;

    // Write, with a short write reported as an error.
    ErrorCode WriteBuffer(const void* source, int32_t count);
    ErrorCode ReadInt(int32_t& value);
    ErrorCode WriteInt(int32_t value);

protected:
    // Reads a stored CharString. With boundBySize a count beyond GetSize() - Tell() is refused
    // at once. Either way the string grows only with the bytes that actually arrive, so a
    // corrupt count costs at most about twice the data present.
    ErrorCode readCharString(CharString& text, bool boundBySize);
};

// Closes the stream when it goes out of scope; the result is dropped.
class PStreamCloseGuard {
public:
    explicit PStreamCloseGuard(PStream* stream) : m_stream(stream) {}
    ~PStreamCloseGuard();
    PStreamCloseGuard(const PStreamCloseGuard&) = delete;
    PStreamCloseGuard& operator=(const PStreamCloseGuard&) = delete;

private:
    PStream* m_stream;
};

}  // namespace TsUtils
