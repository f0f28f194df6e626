/*
 * Implements a growing byte buffer with a file-like write position. Seeking just moves the
 * position, even out of range; the following write checks it, enlarges the block if needed, zeroes
 * any gap and copies the bytes. The stream owns its block, and moving passes that ownership on.
 */
#include "sources/VerrinLib/io/array_stream.h"

#include <cstring>
#include <utility>

#include "sources/VerrinLib/common/exception.h"

namespace Verrin::Io {

ArrayOutputStream::ArrayOutputStream(ArrayOutputStream&& o) noexcept
    : m_data(std::exchange(o.m_data, nullptr)),
      m_size(std::exchange(o.m_size, 0)),
      m_capacity(std::exchange(o.m_capacity, 0)),
      m_position(std::exchange(o.m_position, 0)) {}

// Swaps instead of freeing: the old block goes to o, whose destructor releases it, and
// self-assignment changes nothing.
ArrayOutputStream& ArrayOutputStream::operator=(ArrayOutputStream&& o) noexcept {
    std::swap(m_data, o.m_data);
    std::swap(m_size, o.m_size);
    std::swap(m_capacity, o.m_capacity);
    std::swap(m_position, o.m_position);
    return *this;
}

ArrayOutputStream::~ArrayOutputStream() {
    if (m_data) Detail::verrinFreeNonNull(m_data);
}

void ArrayOutputStream::writeImpl(const void* source, int64_t size) {
    // Seeking accepts a negative position, so it is caught here.
    if (m_position < 0) throw Exception(u"ArrayOutputStream: writing before the start of the array.");
    const int64_t end = m_position + size;
    if (size > INT32_MAX || end > INT32_MAX)
        throw Exception(u"ArrayOutputStream: the array cannot hold more than 2 GiB.");
    if (end > m_size) {
        if (end > m_capacity) {
            // Grows by half, or to what this write needs if that is more: a full 100-byte block
            // asked for 101 bytes becomes 150. The sum is 64-bit, so it cannot overflow before
            // being capped.
            const int64_t grown = std::max<int64_t>(end, static_cast<int64_t>(m_capacity) + m_capacity / 2);
            const auto capacity = static_cast<int32_t>(std::min<int64_t>(grown, INT32_MAX));
            auto* block = static_cast<std::byte*>(verrinMalloc(static_cast<uint64_t>(capacity), 1));
            if (m_data) {
                std::memcpy(block, m_data, static_cast<size_t>(m_size));
                Detail::verrinFreeNonNull(m_data);
            }
            m_data = block;
            m_capacity = capacity;
        }
        // A gap left by a seek past the end reads as zeros.
        if (m_position > m_size) std::memset(m_data + m_size, 0, static_cast<size_t>(m_position - m_size));
        m_size = static_cast<int32_t>(end);
    }
    std::memcpy(m_data + m_position, source, static_cast<size_t>(size));
    m_position = end;
}

void ArrayOutputStream::seekpImpl(int64_t offset, SeekOrigin origin) {
    switch (origin) {
        case SeekOrigin::Begin:
            m_position = offset;
            return;
        case SeekOrigin::Current:
            m_position += offset;
            return;
        case SeekOrigin::End:
            // With 10 bytes held, an offset of 4 gives position 6.
            m_position = m_size - offset;
            return;
    }
    Detail::throwStopException(__FILE__, __LINE__);
}

}  // namespace Verrin::Io
