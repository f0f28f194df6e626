// The free functions that ask the machine's file system directly, and the small value types the
// virtual file systems share: file identities, file times and the file filters of dialogs.
// Ordinary failures are results (false, empty, an empty list), never exceptions.
#pragma once

#include <compare>
#include <cstdint>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/path.h"

namespace Verrin::Io {

struct VERRIN_API FileId {
    uint64_t volumeId = 0;
    uint64_t fileIndex = 0;

    static FileId createSystemId(uint64_t volumeId, uint64_t fileIndex) { return {volumeId, fileIndex}; }
    // The container's hash as volume, 0 without a container.
    static FileId createPseudoId(uint64_t value, const Optional<FileId>& container);
    uint64_t getHash() const;
    bool operator==(const FileId&) const = default;
};

// A Windows file time: 100-nanosecond intervals since 1601-01-01 UTC.
struct TimeStamp {
    uint64_t fileTime = 0;
    bool operator==(const TimeStamp&) const = default;
    std::strong_ordering operator<=>(const TimeStamp& o) const { return fileTime <=> o.fileTime; }
};

enum class TimeStampType : int32_t { LastWrite = 0, LastAccess = 1, Creation = 2 };
enum class GetFiles : uint32_t { Recursive = 1, KeepPatternCase = 2 };
enum class CopyFile : uint32_t { ReplaceExisting = 1 };
enum class PruneDirectory : uint32_t { OldestFirst = 1, KeepLast = 2 };

struct PruneSubset {
    Stack<String> extensions;
    Stack<String> keepFileNames;
};

enum class FileFilterFormat : int32_t { Windows = 0, Qt = 1 };

struct VERRIN_API FileFilter {
    String description;
    Stack<String, HybridAllocator<String, 4>> extensions;

    FileFilter();
    FileFilter(String description, ArrayView<const String> extensions);

    static String getWildcardString(ArrayView<const FileFilter> filters, FileFilterFormat format);

    // References: an executable's copy of exported data would miss the library's construction.
    static const FileFilter& ANY;
    static const FileFilter& BREVIK_SETTINGS_FILE;
    static const FileFilter& LUT_FILES;
};

class VERRIN_API FileSystemObserver : public Polymorphic {
public:
    virtual ~FileSystemObserver();
    virtual void directoryCreated(const Path& directory) = 0;
};

VERRIN_API bool fileExists(const Path& path);
VERRIN_API bool dirExists(const Path& path);
VERRIN_API bool pathExists(const Path& path);
// True for a symbolic link, and for a path whose attributes cannot be read or whose name is
// invalid.
VERRIN_API bool isLink(const Path& path);
// Regular files only.
VERRIN_API Optional<int64_t> fileSize(const Path& path);
// Equal through hard links; empty for a folder.
VERRIN_API Optional<FileId> fileId(const Path& path);
VERRIN_API bool fileIsEmptyOrNonExistent(const Path& path);
// Empty for a folder and for a file that cannot be opened for reading.
VERRIN_API Optional<TimeStamp> getFileTimeStamp(const Path& path, TimeStampType type);
// Patterns are bare extensions («png»). Each folder's entries come sorted by name; links to
// folders are reported as folders but never descended into.
VERRIN_API Stack<Path> getFiles(const Path& path, Flags<GetFiles> flags, ArrayView<const String> patterns);
VERRIN_API Stack<Path> getFiles(const Path& path, ArrayView<const String> extensions);
VERRIN_API Stack<Path> getDirs(const Path& path, Flags<GetFiles> flags);
// Windows pattern rules on the last component, case ignored; "." and ".." included.
VERRIN_API Stack<Path> resolvePathWildcards(const String& pattern);
VERRIN_API Path workingDirectory();

VERRIN_API bool createDirs(const Path& path);
VERRIN_API bool removeFile(const Path& path);
VERRIN_API bool removeDir(const Path& path);
// Links are removed themselves, never followed.
VERRIN_API bool removeDirRecursive(const Path& path);
VERRIN_API Stack<Path> pruneDirectory(const Path& path, uint64_t sizeLimit, PruneSubset subset,
                                      Flags<PruneDirectory> flags);
// Written beside the destination and renamed over it: a failed copy leaves it as it was. A copy
// onto the same file changes nothing and is false.
VERRIN_API bool copyFile(const Path& source, const Path& destination, Flags<CopyFile> flags);
VERRIN_API bool moveFile(const Path& source, const Path& destination, Flags<CopyFile> flags);
VERRIN_API Path getUniqueFileName(const Path& path);
VERRIN_API bool setWorkingDirectory(const Path& path);
VERRIN_API void registerFileSystemObserver(WeakPtr<FileSystemObserver> observer);

namespace Detail {
// Made while the library loads.
void prepareFileSystemObservers();
}  // namespace Detail

}  // namespace Verrin::Io
