// PBufferedStream: one memory buffer in front of another stream, in one direction (mode 0
// reads, mode 1 writes). Reads load buffer-size-aligned blocks of the underlying stream.
#pragma once

#include <cstdint>

#include "sdkutils/base/pstream.h"

namespace TsUtils {

class PBufferedStream : public PStream {
public:
    static constexpr int32_t kModeRead = 0;
    static constexpr int32_t kModeWrite = 1;

    PBufferedStream() = default;
    // The underlying stream is not owned and must outlive this one.
    PBufferedStream(int32_t mode, PStream* stream, uint32_t bufferSize);
    ~PBufferedStream() override;
    PBufferedStream(const PBufferedStream&) = delete;
    PBufferedStream& operator=(const PBufferedStream&) = delete;

    // Binds (or rebinds) to a stream; pending bytes of an earlier binding must have been
    // flushed by the caller. When no buffer can be had the stream stays unbound.
    void init(int32_t mode, PStream* stream, uint32_t bufferSize);

    ErrorCode flushBuffer();
    ErrorCode fillBuffer();

    ErrorCode Open() override;
    ErrorCode Close() override;
    ErrorCode Flush() override;
    ErrorCode Write(const void* source, int32_t count, int32_t& written) override;
    ErrorCode Read(void* destination, int32_t count, int32_t& read) override;
    ErrorCode Seek(int64_t position) override;
    ErrorCode SeekEnd(int64_t offset) override;
    int64_t GetSize() override;
    int64_t Tell() override { return m_bufferOffset + m_bufferPosition; }
    int IsEOF() override;
    int IsOpen() override;

private:
    unsigned char* m_buffer = nullptr;
    uint32_t m_bufferSize = 0;
    PStream* m_stream = nullptr;
    int64_t m_bufferOffset = 0;
    uint32_t m_bufferPosition = 0;
    uint32_t m_bufferFill = 0;
    uint8_t m_valid = 0;
    uint8_t m_atEnd = 0;
    uint8_t m_dirty = 0;
    int32_t m_mode = kModeRead;
};

}  // namespace TsUtils
