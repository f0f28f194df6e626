// The library's file-system queries and changes on POSIX: entry status, folder listing, folder
// creation, moves and temporary names. The system calls go through a table that tests replace,
// so that failures Linux gives only to other users (or never on demand) can be produced: a
// refused attribute query, a refused temporary name, a cross-device move.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

struct statx;

namespace Verrin::Linux {

struct FileSystemCalls {
    int (*statx)(int dirFd, const char* path, int flags, unsigned mask, struct statx* out);
    int (*mkdir)(const char* path, unsigned mode);
    int (*rename)(const char* from, const char* to);
    int (*mkstemps)(char* nameTemplate, int suffixLength);
    char* (*mkdtemp)(char* nameTemplate);
};
// The calls in use; tests replace entries and restore them with resetFileSystemCalls.
VERRIN_API FileSystemCalls& fileSystemCalls();
VERRIN_API void resetFileSystemCalls();

// The three outcomes of an attribute query, with not-found split off for invalid names.
enum class Probe { Ok, NotFound, InvalidName, Unreadable };

struct FileTime {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
};

struct EntryStatus {
    bool directory = false;
    bool regular = false;
    bool link = false;
    int64_t size = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    FileTime lastWrite;
    FileTime lastAccess;
    bool hasBirth = false;
    FileTime birth;
};

// Follows links unless followLinks is false (then `link` tells a symbolic link).
Probe probeEntry(const char* path, bool followLinks, EntryStatus& status);
// The status of an open descriptor; false with errno set.
bool probeOpenFile(int fd, EntryStatus& status);

struct DirectoryEntry {
    String name;
    bool directory = false;  // a link to a folder counts as one
    bool link = false;
};
// The folder's entries in the system's order, "." and ".." only when includeDots; false when
// the folder cannot be read.
bool listDirectory(const char* path, bool includeDots, Stack<DirectoryEntry>& entries);

// Mode 0777 before the umask.
bool makeDirectory(const char* path);
// rename(2); false with errno set (EXDEV across file systems).
bool renameEntry(const char* from, const char* to);
// A new empty file or folder from a template ending in "XXXXXX" (then suffixLength units of
// suffix for a file); the name is written into the template. Files are closed at once.
bool createTemporaryFile(char* nameTemplate, int suffixLength);
bool createTemporaryDirectory(char* nameTemplate);

}  // namespace Verrin::Linux
