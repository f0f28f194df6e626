// The library's file layer on POSIX: opening files for its streams, the stdio calls they make
// (swappable, so that tests produce read, write, sync and rename failures on demand) and the
// files saved by write-then-rename.
#pragma once

#include <cstddef>
#include <cstdio>

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::Linux {

String currentDirectory();
// The real name of an existing path; empty for a missing one.
Optional<String> realPath(const String::CharBuffer<char>& path);

struct FileCalls {
    size_t (*read)(void* destination, size_t size, size_t count, FILE* file);
    size_t (*write)(const void* source, size_t size, size_t count, FILE* file);
    int (*flush)(FILE* file);
    int (*error)(FILE* file);
    int (*sync)(int fd);
    int (*rename)(const char* from, const char* to);
};
// The calls in use; tests replace entries and restore them with resetFileCalls.
VERRIN_API FileCalls& fileCalls();
VERRIN_API void resetFileCalls();

// A regular file for reading; a folder, FIFO or device is refused without blocking. Null with
// errno set on failure.
FILE* openFileForReading(const char* path);
// Truncated, or appended to; a folder is refused. An existing file keeps its mode bits.
FILE* openFileForWriting(const char* path, bool append);
// Keeps the content; writes land at the position ("r+b", but creating a missing file).
FILE* openFileForUpdate(const char* path);
// Seeks and positions in 64 bits; false or -1 on failure.
bool seekFile(FILE* file, int64_t offset, int whence);
int64_t tellFile(FILE* file);

// A file that replaces `finalPath` only on commit (kxos::ReplacementFile, with the calls of
// this layer): a symbolic link keeps its link, a folder or anything else that is not a regular
// file is refused.
class ReplacementFile {
public:
    ReplacementFile();
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // False with errno set.
    bool create(const char* finalPath);
    FILE* file() const;
    // Flushes, checks the stream's error flag, syncs and closes, keeping the temporary for
    // commit. On any failure the temporary is removed and false returned with errno set.
    bool finish();
    // Finishes (when finish has not run) and renames over the final name. On any failure the
    // temporary is removed and false returned with errno set.
    bool commit();

private:
    void* m_core;
    bool m_finished = false;
};

}  // namespace Verrin::Linux
