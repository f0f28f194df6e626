// The one interface through which asset code reads files, wherever they lie: the real disk, a
// folder below a root, archives, or a union of several.
#pragma once

#include "sources/VerrinLib/common/noncopyable.h"
#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/io/stream.h"

namespace Verrin::Io {

class VERRIN_API IVirtualFileSystem : public Polymorphic, public Noncopyable {
public:
    ~IVirtualFileSystem() override;
    virtual AutoPtr<SeekableBinaryInputStream> openForReading(const Path& path) = 0;
    virtual bool fileExists(const Path& path) const = 0;
    virtual Optional<FileId> fileId(const Path& path) = 0;
    virtual Optional<int64_t> fileSize(const Path& path) = 0;
    virtual Optional<TimeStamp> getFileTimeStamp(const Path& path, TimeStampType type) = 0;
    virtual Stack<Path> getFiles(const Path& directory, Flags<GetFiles> flags,
                                 ArrayView<const String> patterns) = 0;
    // Part of cache keys: equal for file systems that show the same files.
    virtual FileId getVfsId() = 0;
};

// The real disk; the same object for every call.
VERRIN_API SharedPtr<IVirtualFileSystem> getSystemVfs();

// Paths below a root, joined with Path::operator/.
class VERRIN_API DirectoryVfs : public IVirtualFileSystem {
public:
    explicit DirectoryVfs(const Path& root) : m_root(root) {}
    AutoPtr<SeekableBinaryInputStream> openForReading(const Path& path) override;
    bool fileExists(const Path& path) const override;
    Optional<FileId> fileId(const Path& path) override;
    Optional<int64_t> fileSize(const Path& path) override;
    Optional<TimeStamp> getFileTimeStamp(const Path& path, TimeStampType type) override;
    Stack<Path> getFiles(const Path& directory, Flags<GetFiles> flags,
                         ArrayView<const String> patterns) override;
    // From the root's text: case and separators as stored count.
    FileId getVfsId() override;

private:
    Path m_root;
};

// The members in the order added: the first answer wins, listings are concatenated.
class VERRIN_API CombinedVfs : public IVirtualFileSystem {
public:
    void addFileSystem(SharedPtr<IVirtualFileSystem> fileSystem);
    AutoPtr<SeekableBinaryInputStream> openForReading(const Path& path) override;
    bool fileExists(const Path& path) const override;
    Optional<FileId> fileId(const Path& path) override;
    Optional<int64_t> fileSize(const Path& path) override;
    Optional<TimeStamp> getFileTimeStamp(const Path& path, TimeStampType type) override;
    Stack<Path> getFiles(const Path& directory, Flags<GetFiles> flags,
                         ArrayView<const String> patterns) override;
    FileId getVfsId() override;

private:
    Stack<SharedPtr<IVirtualFileSystem>> m_members;
};

}  // namespace Verrin::Io
