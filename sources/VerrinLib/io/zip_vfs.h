// Zip archives through libzip: a read-only file system over one archive, and a writer of new
// ones. Entry names are the UTF-8 of generic paths, exactly as stored ("/" separated, no
// leading "/", directory records ending in "/"). Nothing here joins an entry name onto a disk
// path or follows a link entry, so no archive reaches outside itself when read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/io/virtual_file_system.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/utility/variant.h"

struct zip;

namespace Verrin {

namespace Io::Detail {

// Where an archive's bytes are: a file, or a block the caller keeps alive and unchanged.
using ArchiveSource = Variant<Path, ArrayView<const std::byte>>;

// What the file systems over one archive share: the source, its time and their identity.
class VERRIN_API ArchiveVfs : public IVirtualFileSystem {
public:
    // The archive file's, for every entry; empty for memory.
    Optional<TimeStamp> getFileTimeStamp(const Path& path, TimeStampType type) override;
    // The dynamic type over the source's identity (the file's, or for memory the bytes' hash),
    // which is kept once known.
    FileId getVfsId() override;

protected:
    explicit ArchiveVfs(ArchiveSource source);
    ~ArchiveVfs() override;

    const ArchiveSource& source() const { return m_source; }

private:
    ArchiveSource m_source;
    Mutex m_mutex;  // guards m_archiveId only
    Optional<FileId> m_archiveId;
};

// Which entries a listing of an archive holds: below the directory (at any depth with
// Recursive), with one of the extensions when patterns are given. Letter case counts, but the
// patterns are lower-cased.
class ArchiveListing {
public:
    ArchiveListing(const Path& directory, Flags<GetFiles> flags, ArrayView<const String> patterns);
    bool placed(const Path& entry) const;
    bool matches(StringView extension) const;

private:
    String m_directory;
    String m_prefix;
    bool m_recursive;
    Stack<String> m_patterns;
};

// Exactly size bytes of the stream. The block grows with what arrives, so a size declared by
// damaged data costs nothing before its bytes exist. Empty when the stream ends first or the
// size cannot be held.
Optional<Array<std::byte>> readExactly(BinaryInputStream& in, int64_t size);

}  // namespace Io::Detail

class VERRIN_API ZipVfs : public Io::Detail::ArchiveVfs {
public:
    explicit ZipVfs(const Io::Path& archive);
    // The block is not copied: it must outlive this object and stay unchanged.
    explicit ZipVfs(ArrayView<const std::byte> bytes);
    ~ZipVfs() override;

    static bool isZipFile(const Io::Path& path);

    // A whole entry in memory; a read that delivers less than the entry's size is a failure.
    AutoPtr<Io::SeekableBinaryInputStream> openForReading(const Io::Path& path) override;
    // Exact names: letter case counts and a leading "/" is part of the name.
    bool fileExists(const Io::Path& path) const override;
    Optional<Io::FileId> fileId(const Io::Path& path) override;
    Optional<int64_t> fileSize(const Io::Path& path) override;
    // Files and directory records in archive order.
    Stack<Io::Path> getFiles(const Io::Path& directory, Flags<Io::GetFiles> flags,
                             ArrayView<const String> patterns) override;

private:
    zip* m_archive = nullptr;
    // libzip handles are not safe for concurrent use; recursive because the queries nest.
    mutable RecursiveMutex m_mutex;
};

// Writes a new archive, replacing an existing file. Names that are absolute or hold a ".."
// component are refused, so an archive written here cannot extract outside its target.
class VERRIN_API ZipArchiveBuilder : public Noncopyable {
public:
    explicit ZipArchiveBuilder(const Io::Path& path);
    // Closes unless close was called; a failure can only be logged then.
    ~ZipArchiveBuilder();

    void addDirectory(const Io::Path& path);
    // The bytes are read only when the archive is written: keep them alive and unchanged
    // until close.
    void addFile(const Io::Path& path, ArrayView<const std::byte> bytes);
    // Compresses and writes the archive (an empty one when nothing was added); throws when it
    // could not be written. Nothing can be added afterwards.
    void close();

private:
    zip* m_archive = nullptr;
    Io::Path m_path;
};

}  // namespace Verrin
