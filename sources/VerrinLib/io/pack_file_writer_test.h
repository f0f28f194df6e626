// Writes pack files for the tests: the library only reads them. Every field can be set to a
// value a sound writer never produces, so that the reader's checks can be shown.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sources/VerrinLib/io/pack_file_vfs_scrambling.h"

namespace kestrix::testing {

struct PackRecord {
    std::string name;
    std::string content;
    bool compressed = false;
    // What the index claims instead of the true sizes.
    std::optional<int64_t> storedSize = {};
    std::optional<int64_t> contentSize = {};
};

struct PackLayout {
    uint32_t seed = 0x2468ACE1u;
    // What the trailer claims instead of the true index length.
    std::optional<int64_t> indexLength = {};
};

inline std::string deflated(const std::string& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
              static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
}

inline void appendLittleEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

inline void scrambled(uint64_t& state, std::string& bytes) {
    Verrin::Io::Detail::scramblePackBytes(state, reinterpret_cast<unsigned char*>(bytes.data()),
                                          static_cast<int64_t>(bytes.size()));
}

inline std::string writePack(const std::vector<PackRecord>& records, const PackLayout& layout = {}) {
    std::string pack;
    appendLittleEndian(pack, Verrin::Io::Detail::kPackGuard, 4);
    appendLittleEndian(pack, layout.seed, 4);
    const uint64_t initial = Verrin::Io::Detail::initialPackState(layout.seed);
    uint64_t state = initial;
    std::string index;
    for (const PackRecord& record : records) {
        std::string stored = record.compressed ? deflated(record.content) : record.content;
        index += record.name;
        index.push_back('\0');
        appendLittleEndian(index, static_cast<uint64_t>(record.storedSize.value_or(int64_t(stored.size()))),
                           8);
        appendLittleEndian(
            index, static_cast<uint64_t>(record.contentSize.value_or(int64_t(record.content.size()))), 8);
        index.push_back(record.compressed ? 1 : 0);
        scrambled(state, stored);
        pack += stored;
    }
    std::string block = records.empty() ? std::string() : deflated(index);
    uint64_t indexState = initial;
    scrambled(indexState, block);
    pack += block;
    appendLittleEndian(pack, static_cast<uint64_t>(layout.indexLength.value_or(int64_t(block.size()))), 8);
    return pack;
}

}  // namespace kestrix::testing
