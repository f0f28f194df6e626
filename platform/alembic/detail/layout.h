// How the archive lays its objects and properties out in the Ogawa container, shared by the
// reader and the writer.
//
// Root group: [0] file version (int32), [1] library version (int32), [2] top object group,
// [3] archive metadata (text), [4] time samplings, [5] indexed metadata.
// Time samplings: per sampling {uint32 max samples, float64 time per cycle, uint32 n, n float64
// times}. Indexed metadata: per entry {uint8 size, text}; entry k is metadata index k + 1, 0 is
// the empty metadata, 0xff marks metadata written in place.
// Object group: [0] its property compound group, [1..n] child object groups, [n + 1] the child
// headers {uint32 name size, name, uint8 metadata index [, uint32 size, text]} followed by the
// object's properties digest and children digest (16 bytes each).
// Compound group: [0..n-1] the property groups, [n] the property headers (below).
// Scalar group: one data block per stored sample {16-byte key, bytes}. Array group: two per
// stored sample, {16-byte key, bytes} and its dimensions (uint64 each; none means one
// dimension, the element count). Strings are stored each with a terminating zero.
// Stored samples: sample 0, then samples first..last changed; the samples before the first
// change repeat sample 0 and those after the last change repeat the last one.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/alembic/abc_error.h"

namespace kxabc::detail {

constexpr int32_t kFileVersion = 0;
constexpr int32_t kLibraryVersion = 10709;
constexpr size_t kKeySize = 16;
constexpr uint8_t kInlineMetaData = 0xff;
constexpr size_t kMaxIndexedMetaData = 254;
constexpr const char* kInstanceSourceProperty = ".instanceSource";

// Property header info word.
constexpr uint32_t kInfoTypeMask = 0x3;     // 0 compound, 1 scalar, 2 array, 3 scalar-like array
constexpr uint32_t kInfoSizeHintShift = 2;  // 0 uint8, 1 uint16, 2 uint32 sizes follow
constexpr uint32_t kInfoPodShift = 4;       // 4 bits
constexpr uint32_t kInfoHasTimeSampling = 0x100;
constexpr uint32_t kInfoHasChangedRange = 0x200;
constexpr uint32_t kInfoHomogeneous = 0x400;
constexpr uint32_t kInfoConstant = 0x800;    // no sample changes: first = last = 0
constexpr uint32_t kInfoExtentShift = 12;    // 8 bits
constexpr uint32_t kInfoMetaDataShift = 20;  // 8 bits

// Checked reading of a byte block.
class Cursor {
public:
    Cursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    explicit Cursor(const std::vector<uint8_t>& bytes) : Cursor(bytes.data(), bytes.size()) {}

    bool atEnd() const { return m_at >= m_size; }
    size_t remaining() const { return m_size - m_at; }
    template <class T>
    T read() {
        T v;
        bytes(&v, sizeof(T));
        return v;
    }
    void bytes(void* out, size_t n) {
        if (n > remaining()) fail("a header block ends early");
        std::memcpy(out, m_data + m_at, n);
        m_at += n;
    }
    std::string text(size_t n) {
        if (n > remaining()) fail("a header block ends early");
        std::string s(reinterpret_cast<const char*>(m_data + m_at), n);
        m_at += n;
        return s;
    }
    // A size of the width the hint gives.
    uint32_t sized(uint32_t hint) {
        switch (hint) {
            case 0:
                return read<uint8_t>();
            case 1:
                return read<uint16_t>();
            case 2:
                return read<uint32_t>();
        }
        fail("a property header with an invalid size hint");
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The position among the stored samples of sample index of a property with these counts.
inline uint64_t storedSampleIndex(int64_t index, int64_t numSamples, int64_t first, int64_t last) {
    if (index < 0) index = 0;
    if (index >= numSamples) index = numSamples - 1;
    if (first == 0 && last == 0) return 0;
    if (index < first) return 0;
    if (index > last) return static_cast<uint64_t>(last - first + 1);
    return static_cast<uint64_t>(index - first + 1);
}
// How many samples are stored.
inline uint64_t storedSampleCount(int64_t numSamples, int64_t first, int64_t last) {
    if (numSamples <= 0) return 0;
    if (first == 0 && last == 0) return 1;
    return static_cast<uint64_t>(last - first + 2);
}

}  // namespace kxabc::detail
