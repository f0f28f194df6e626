// Streams over bytes they own: reading an array handed over, writing into a growing array.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/io/stream.h"

namespace Verrin::Io {

class VERRIN_API ArrayInputStream : public MemoryInputStream {
public:
    explicit ArrayInputStream(Array<std::byte> bytes) : m_bytes(std::move(bytes)) {
        set(m_bytes.size() > 0 ? m_bytes.data() : static_cast<const void*>(&m_bytes), m_bytes.size());
    }

private:
    Array<std::byte> m_bytes;
};

// A growable byte array written like a file: writing in the middle overwrites, seeking past the
// end is allowed and a later write fills the gap. Its count is 32-bit: a write that would end
// past INT32_MAX throws instead of overflowing it.
class VERRIN_API ArrayOutputStream : public SeekableBinaryOutputStream {
public:
    ArrayOutputStream() = default;
    ArrayOutputStream(ArrayOutputStream&& o) noexcept;
    ArrayOutputStream& operator=(ArrayOutputStream&& o) noexcept;
    ~ArrayOutputStream() override;

    ArrayView<const std::byte> data() const { return {m_data, m_size}; }

    void writeImpl(const void* source, int64_t size) override;
    int64_t tellp() override { return m_position; }
    // End counts back from the end (the memory streams add the offset instead).
    void seekpImpl(int64_t offset, SeekOrigin origin) override;

private:
    std::byte* m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_capacity = 0;
    int64_t m_position = 0;
};

}  // namespace Verrin::Io
