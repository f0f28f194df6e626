// Pack files, the library's own archive: entries stored back to back after an 8-byte header
// (guard, seed), each optionally deflated, every stored byte scrambled with a keystream, and a
// deflated, scrambled index before the 8-byte index length at the end. Read only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/io/zip_vfs.h"

namespace Verrin {

// The stored bytes of one range of a pack, unscrambled as they are read.
class VERRIN_API PackFileInputStream : public Io::SeekableBinaryInputStream {
public:
    PackFileInputStream(AutoPtr<Io::SeekableBinaryInputStream> inner, uint64_t start, int64_t size,
                        uint64_t initialState);
    ~PackFileInputStream() override;

    int64_t readImpl(void* destination, int64_t count) override;
    bool eofImpl() override { return m_atEnd; }
    int64_t tellg() override { return m_position; }
    // Re-derives the keystream from the range's start: costs time in the target offset.
    void seekgImpl(int64_t offset, Io::SeekOrigin origin) override;

private:
    AutoPtr<Io::SeekableBinaryInputStream> m_inner;
    uint64_t m_start;
    int64_t m_size;
    int64_t m_position = 0;
    bool m_atEnd = false;
    uint64_t m_initialState;
    uint64_t m_state;
};

// The index is read once, whole, by the constructor; every opened entry has a source of its
// own, so entries and queries may be used on several threads at once. Entry names compare
// exactly.
class VERRIN_API PackFileVfs : public Io::Detail::ArchiveVfs {
public:
    explicit PackFileVfs(const Io::Path& pack);
    // The block is not copied: it must outlive this object and every stream opened from it.
    explicit PackFileVfs(ArrayView<const std::byte> bytes);
    ~PackFileVfs() override;

    static bool isPackFile(const Io::Path& path);

    // A stored entry streams from the pack; a deflated one is inflated whole into memory.
    AutoPtr<Io::SeekableBinaryInputStream> openForReading(const Io::Path& path) override;
    bool fileExists(const Io::Path& path) const override;
    Optional<Io::FileId> fileId(const Io::Path& path) override;
    // The content size: after inflating.
    Optional<int64_t> fileSize(const Io::Path& path) override;
    // Entries only, in name order; patterns match extensions as stored.
    Stack<Io::Path> getFiles(const Io::Path& directory, Flags<Io::GetFiles> flags,
                             ArrayView<const String> patterns) override;

private:
    struct Entry {
        String path;
        int64_t storedSize = 0;
        int64_t contentSize = 0;
        int64_t dataOffset = 0;
        uint64_t keyState = 0;
        int64_t number = 0;
        bool compressed = false;
    };

    void load();
    AutoPtr<Io::SeekableBinaryInputStream> openSource() const;
    const Entry* find(const Io::Path& path) const;

    uint32_t m_seed = 0;
    int64_t m_indexLength = 0;
    int64_t m_indexOffset = 0;
    FlatMap<String, Entry> m_entries;
};

}  // namespace Verrin
