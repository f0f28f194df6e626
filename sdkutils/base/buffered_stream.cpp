#include "sdkutils/base/buffered_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace TsUtils {

namespace {

// One chain of two results, the records of front first.
ErrorCode joinErrors(ErrorCode front, ErrorCode back) {
    if (!back) return front;
    if (front) ErrorCode::prependCopy(back, front);
    return back;
}

ErrorCode notInitialized(const char* location) { return makeError(location, -1, "Not initialized"); }

}  // namespace

PBufferedStream::PBufferedStream(int32_t mode, PStream* stream, uint32_t bufferSize) {
    init(mode, stream, bufferSize);
}

PBufferedStream::~PBufferedStream() {
    if (m_stream && m_mode == kModeWrite) flushBuffer();
    std::free(m_buffer);
}

void PBufferedStream::init(int32_t mode, PStream* stream, uint32_t bufferSize) {
    // Counts passed to the underlying stream are 32-bit signed.
    bufferSize = std::min<uint32_t>(bufferSize, INT32_MAX);
    m_stream = nullptr;
    m_mode = mode;
    m_bufferOffset = 0;
    m_bufferPosition = 0;
    m_bufferFill = 0;
    m_valid = m_atEnd = m_dirty = 0;
    if (!stream || bufferSize == 0) return;
    if (!m_buffer || bufferSize != m_bufferSize) {
        void* p = std::realloc(m_buffer, bufferSize);
        if (!p) return;
        m_buffer = static_cast<unsigned char*>(p);
        m_bufferSize = bufferSize;
    }
    m_stream = stream;
}

ErrorCode PBufferedStream::flushBuffer() {
    if (!m_stream || !m_dirty || !m_valid) return ErrorCode();
    ErrorCode err = m_stream->WriteBuffer(m_buffer, static_cast<int32_t>(m_bufferFill));
    m_dirty = 0;
    m_valid = 0;
    return err;
}

ErrorCode PBufferedStream::fillBuffer() {
    if (m_valid && m_bufferPosition < m_bufferFill) return ErrorCode();
    if (m_mode == kModeRead) {
        const int64_t p = m_bufferOffset + m_bufferPosition;
        const int64_t a = p - p % m_bufferSize;
        ErrorCode err = m_stream->Seek(a);
        if (err) return err;
        int32_t got = 0;
        err = m_stream->Read(m_buffer, static_cast<int32_t>(m_bufferSize), got);
        m_bufferFill = static_cast<uint32_t>(std::clamp<int32_t>(got, 0, static_cast<int32_t>(m_bufferSize)));
        m_bufferOffset = a;
        m_bufferPosition = static_cast<uint32_t>(std::min<int64_t>(p - a, m_bufferFill));
        m_atEnd = m_stream->IsEOF() ? 1 : 0;
        m_valid = 1;
        return err;
    }
    if (m_mode != kModeWrite) return ErrorCode();
    ErrorCode kept;
    if (!m_valid) {
        m_bufferOffset += m_bufferPosition;
        if (m_bufferPosition != m_bufferFill) kept = m_stream->Seek(m_bufferOffset);
        m_bufferPosition = m_bufferFill = 0;
    } else if (m_bufferFill >= m_bufferSize) {
        ErrorCode err = flushBuffer();
        if (err) return err;
        m_bufferOffset += m_bufferFill;
        m_bufferPosition = m_bufferFill = 0;
    }
    if (!m_valid) {
        m_atEnd = m_bufferOffset + m_bufferSize >= m_stream->GetSize() ? 1 : 0;
        m_valid = 1;
    }
    return kept;
}

ErrorCode PBufferedStream::Read(void* destination, int32_t count, int32_t& read) {
    read = 0;
    if (!m_stream) return notInitialized("PBufferedStream::Read");
    if (count < 0) return makeError("PBufferedStream::Read", -1, "Invalid read size (%d)", count);
    auto* dst = static_cast<unsigned char*>(destination);
    int64_t remaining = count;
    while (remaining > 0) {
        ErrorCode err = fillBuffer();
        if (err) return err;
        const int64_t k = std::min<int64_t>(remaining, m_bufferFill - m_bufferPosition);
        if (k <= 0) break;
        std::memcpy(dst + read, m_buffer + m_bufferPosition, static_cast<size_t>(k));
        m_bufferPosition += static_cast<uint32_t>(k);
        read += static_cast<int32_t>(k);
        remaining -= k;
    }
    return ErrorCode();
}

ErrorCode PBufferedStream::Write(const void* source, int32_t count, int32_t& written) {
    written = 0;
    if (!m_stream) return notInitialized("PBufferedStream::Write");
    const auto* src = static_cast<const unsigned char*>(source);
    int64_t remaining = count;
    while (remaining > 0) {
        ErrorCode err = fillBuffer();
        if (err) return err;
        const int64_t k = std::min<int64_t>(remaining, m_bufferSize - m_bufferPosition);
        if (k <= 0) break;
        std::memcpy(m_buffer + m_bufferPosition, src + written, static_cast<size_t>(k));
        m_bufferPosition += static_cast<uint32_t>(k);
        m_bufferFill = std::max(m_bufferFill, m_bufferPosition);
        m_dirty = 1;
        written += static_cast<int32_t>(k);
        remaining -= k;
    }
    return ErrorCode();
}

ErrorCode PBufferedStream::Seek(int64_t position) {
    if (!m_stream) return notInitialized("PBufferedStream::Seek");
    if (m_valid && m_bufferOffset <= position && position < m_bufferOffset + m_bufferFill) {
        m_bufferPosition = static_cast<uint32_t>(position - m_bufferOffset);
        return ErrorCode();
    }
    // The buffer offset must never go negative: block alignment relies on it.
    if (position < 0)
        return makeError("PBufferedStream::Seek", -1, "Seek position=%lli", static_cast<long long>(position));
    if (m_mode == kModeWrite) {
        ErrorCode flushed = flushBuffer();
        ErrorCode sought = m_stream->Seek(position);
        m_valid = 0;
        m_bufferOffset = position;
        m_bufferPosition = m_bufferFill = 0;
        return joinErrors(std::move(sought), std::move(flushed));
    }
    m_valid = 0;
    m_bufferOffset = position;
    m_bufferPosition = m_bufferFill = 0;
    return m_stream->Seek(position);
}

ErrorCode PBufferedStream::SeekEnd(int64_t offset) {
    if (!m_stream) return notInitialized("PBufferedStream::SeekEnd");
    ErrorCode flushed;
    if (m_mode == kModeWrite) flushed = flushBuffer();
    m_valid = 0;
    ErrorCode sought = m_stream->SeekEnd(offset);
    m_bufferOffset = std::max<int64_t>(m_stream->Tell(), 0);
    m_bufferPosition = m_bufferFill = 0;
    return joinErrors(std::move(sought), std::move(flushed));
}

ErrorCode PBufferedStream::Flush() {
    if (!m_stream) return notInitialized("PBufferedStream::Flush");
    ErrorCode flushed = flushBuffer();
    m_valid = 0;
    ErrorCode underlying = m_stream->Flush();
    return joinErrors(std::move(underlying), std::move(flushed));
}

ErrorCode PBufferedStream::Close() {
    if (!m_stream) return notInitialized("PBufferedStream::Close");
    ErrorCode flushed = flushBuffer();
    ErrorCode closed = m_stream->Close();
    return joinErrors(std::move(closed), std::move(flushed));
}

ErrorCode PBufferedStream::Open() {
    if (!m_stream) return notInitialized("PBufferedStream::Open");
    return m_stream->Open();
}

int64_t PBufferedStream::GetSize() {
    if (!m_stream) return 0;
    flushBuffer();
    return m_stream->GetSize();
}

int PBufferedStream::IsOpen() { return m_stream ? m_stream->IsOpen() : 0; }

int PBufferedStream::IsEOF() {
    if (!m_stream) return 1;
    if (!m_valid) return m_stream->IsEOF();
    if (!m_atEnd) return 0;
    if (m_mode == kModeRead) return m_bufferPosition >= m_bufferFill;
    if (m_stream->IsEOF()) return m_bufferPosition >= m_bufferFill;
    return m_bufferOffset + m_bufferPosition >= m_stream->GetSize();
}

}  // namespace TsUtils
