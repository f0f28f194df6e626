#include "sources/VerrinLib/io/buffered_stream.h"

#include <cstring>

namespace Verrin::Io {

namespace {

std::byte* bufferOf(int64_t size) {
    return size > 0 ? static_cast<std::byte*>(verrinMalloc(static_cast<uint64_t>(size), 1)) : nullptr;
}

}  // namespace

BufferedInputStream::BufferedInputStream(int64_t bufferSize)
    : m_buffer(bufferOf(bufferSize)), m_size(bufferSize > 0 ? bufferSize : 0) {}

BufferedInputStream::~BufferedInputStream() {
    if (m_buffer) Detail::verrinFreeNonNull(m_buffer);
}

int64_t BufferedInputStream::readImpl(void* destination, int64_t size) {
    auto* out = static_cast<std::byte*>(destination);
    if (m_unread >= size) {
        std::memcpy(out, m_buffer + m_position, static_cast<size_t>(size));
        m_position += size;
        m_unread -= size;
        return size;
    }
    const int64_t k = m_unread;
    if (k > 0) std::memcpy(out, m_buffer + m_position, static_cast<size_t>(k));
    m_position += k;
    m_unread = 0;
    const int64_t rest = size - k;
    if (rest >= m_size) return k + readUnbuffered(out + k, rest);
    m_position = 0;
    m_unread = readUnbuffered(m_buffer, m_size);
    const int64_t n = std::min(rest, m_unread);
    std::memcpy(out + k, m_buffer, static_cast<size_t>(n));
    m_position = n;
    m_unread -= n;
    return k + n;
}

BufferedOutputStream::BufferedOutputStream(int64_t bufferSize)
    : m_buffer(bufferOf(bufferSize)), m_size(bufferSize > 0 ? bufferSize : 0) {}

BufferedOutputStream::~BufferedOutputStream() {
    if (m_buffer) Detail::verrinFreeNonNull(m_buffer);
}

void BufferedOutputStream::writeImpl(const void* source, int64_t size) {
    const auto* in = static_cast<const std::byte*>(source);
    if (m_held + size < m_size) {
        if (size > 0) std::memcpy(m_buffer + m_held, in, static_cast<size_t>(size));
        m_held += size;
        return;
    }
    if (size >= m_size) {
        flushBuffer();
        writeUnbuffered(in, size);
        return;
    }
    const int64_t fill = m_size - m_held;
    std::memcpy(m_buffer + m_held, in, static_cast<size_t>(fill));
    m_held = m_size;
    flushBuffer();
    std::memcpy(m_buffer, in + fill, static_cast<size_t>(size - fill));
    m_held = size - fill;
}

void BufferedOutputStream::flushBuffer() {
    if (m_held == 0) return;
    const int64_t held = m_held;
    m_held = 0;
    writeUnbuffered(m_buffer, held);
}

void BufferedOutputStream::flush() {
    flushBuffer();
    flushUnbuffered();
}

ForwardingBufferedOutputStream::~ForwardingBufferedOutputStream() {
    try {
        flushBuffer();
    } catch (const std::exception& e) {
        logDroppedStreamError("Verrin::Io::ForwardingBufferedOutputStream::~ForwardingBufferedOutputStream",
                              e.what());
    }
}

}  // namespace Verrin::Io
