// File and directory operations on UTF-8 paths ('\' is taken as a separator), directory
// listings, and file names that carry frame numbers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/table.h"

namespace TsUtils {

struct FileStatInfo {
    int64_t size;
    int64_t modificationTime;  // seconds since 1970
    // The same to the nanosecond: a file written again within the second tells apart by it.
    int64_t modificationNanoseconds;
    int64_t accessTime;
    int64_t creationTime;  // birth time where the file system keeps one, else the status change time
};

// True when the path names an existing file or directory.
bool fileExists(const char* path);
bool isDirectory(const char* path);
// 0, or the errno value of the failure (22 when errno gave none).
int fileStat(FileStatInfo* info, const char* path);

// The file's status through the path's bytes as they are, '\' included (stat follows links):
// a name that is not UTF-8 is found too. False with errno set, for an empty path as well.
struct PathStatus {
    bool exists = false;
    bool regular = false;
    bool directory = false;
    unsigned long long device = 0, inode = 0;
};
bool statPath(const char* path, PathStatus& status);
// -1 for a null or empty path or on failure.
int64_t getFileSize(const char* path);
// 0 for a null or empty path or on failure.
int64_t getFileModificationTime(const char* path);
// Sets the file's modification (and access) time to seconds since 1970; the errno value on
// failure, else 0.
int setFileModificationTime(const char* path, int64_t seconds);
// Null on failure, with errno set. A read mode ("r", "rb", "r+" ...) opens only a regular
// file, without blocking on a FIFO; anything else is refused (kxos::isNotRegularFileError).
FILE* fopenUtf8(const char* path, const char* mode);

// Creates every missing directory of the path, the last component included.
ErrorCode createPath(const char* path);
// With lastIsDirectory off the last component is a file name and is left alone.
ErrorCode createPathImpl(const char* path, bool lastIsDirectory);
// A missing file is no failure; a missing folder is (code 3).
ErrorCode deleteFile(const char* path);
ErrorCode deleteFileImpl(const char* path, bool ignoreMissing);
// Moves or renames a file, replacing an existing target.
ErrorCode moveFile(const char* from, const char* to);

// The entries matching a pattern such as "dir/*.*" ('*' and '?' wildcards; "*.*" matches
// every name), each as the pattern's directory part followed by the entry's name. "." and
// ".." are left out; other names beginning with dots are listed.
class FileList {
public:
    explicit FileList(const char* pattern);
    ~FileList();
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;

    // The next path, or null after the last.
    const char* next();
    void rewind() { m_cursor = 0; }
    // Unsigned byte order, a null path first.
    void sort();

    int32_t count() const { return m_paths.count(); }
    const char* at(int32_t i) const { return m_paths[i]; }
    // False when the listing could not start (no match, missing directory).
    bool listed() const { return m_listed; }

private:
    bool list(const char* pattern);
    Table<char*> m_paths;
    int32_t m_cursor = 0;
    bool m_listed = false;
};

// The entries matching a wildcard pattern, as FileList lists them, added to out as full paths.
// False when the pattern matches nothing (or its directory cannot be read).
bool listFilesByPattern(const char* pattern, Table<CharString>& out);

// The folder of the module (executable or shared library) this code is linked into, up to and
// including its last '/'. False when it cannot be found or does not fit the buffer (which then
// holds "").
bool getModuleFolder(char* buffer, int size);

// Every frame tag ("<frame>", "<frame4>", "<frame04>") and counter ("%d", "%03i", "%5u" ...)
// of the pattern replaced by the frame number, or by text.
CharString expandFrameNumber(const char* pattern, int32_t frame);
CharString expandFrameNumber(const char* pattern, int32_t frame, const char* text);

// The name with the frame in place of each frame tag or counter of its file part
// ("/r/shot.%04d.exr" at 12 gives "/r/shot.0012.exr"), its folder as written; false, and out
// untouched, when the file part holds no frame tag and no decimal counter ("%d", "%04d").
bool expandFileFrameForm(const std::string& name, int32_t frame, std::string& out);

// Writes a frame's file name: a frame tag or counter of the name's file part takes the frame
// (expandFileFrameForm); else each "#" of it becomes the frame padded to digits places, or the
// number goes before the extension when there is no "#"; with digits of 0 or less every "#"
// is removed and a counter kept. Cut to outputSize.
void makeFrameFileName(const char* name, int digits, int32_t frame, char* output, int outputSize,
                       bool addDot);
// The same name whole, for a path of any length.
std::string frameFileName(const char* name, int digits, int32_t frame, bool addDot);

// The name with text placed in front of its extension ("image.png" + "0007" gives
// "image.0007.png" with addDot, "image0007.png" without). Cut to outputSize.
void insertBeforeExtension(const char* name, const char* text, char* output, int outputSize, bool addDot);

}  // namespace TsUtils
