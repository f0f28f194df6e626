/*
 * Wraps the POSIX file calls in functions that take either slash as a separator, and builds file
 * names that carry frame numbers. A caller's path passes through forwardSlashes before the system
 * call, except in statPath, which uses the bytes as given, and in createPathImpl, which converts
 * its own buffer. Creating, deleting and moving save errno after a failing call, map it with
 * pathErrorCode and return an ErrorCode that wraps the system's reason, while the queries answer
 * with plain values. For names, frameFileName tries a tag or counter first, then the '#' signs,
 * then the place before the extension.
 */
#include "sdkutils/base/files.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/dynamic_library.h"
#include "platform/os/safe_open.h"
#include "platform/os/win_errors.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/base/system_reason.h"

namespace TsUtils {

namespace {

constexpr size_t kNotFound = std::string::npos;
constexpr int kMaxPath = 260;  // Windows MAX_PATH, which callers' fixed buffers assume

// stat follows symbolic links, so a link to a directory counts as one. A stat that fails for
// whatever reason reads as no directory.
bool isExistingDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path goes along with errno because ENOENT alone does not say whether the file (code 2) or
// its folder (code 3) is missing.
int32_t pathErrorCode(int err, const std::string& path) { return kxos::winErrorForPath(err, path.c_str()); }

// Index just past the last separator of either kind: 4 for "dir\a.png", 0 for a bare name. A name
// ending in a separator gives its own length, which means an empty file part.
size_t fileNameStart(const std::string& name) {
    size_t pos = name.find_last_of("/\\");
    return pos == kNotFound ? 0 : pos + 1;
}

void copyOut(const std::string& text, char* output, int outputSize) {
    boundedStrCopy(output, text.c_str(), outputSize);
}

std::string insertedBeforeExtension(const std::string& name, const std::string& text, bool addDot) {
    const size_t fileStart = fileNameStart(name);
    // The search covers the whole name, so the dot found may belong to a folder. In "dir.v2/file"
    // it is at 3 and the file part starts at 7, so the text goes to the end.
    const size_t dot = name.rfind('.');
    // A leading '.' of the file name (".profile") starts no extension.
    if (dot == kNotFound || dot <= fileStart) return name + text;
    std::string out = name.substr(0, dot);
    // The index dot - 1 is valid because dot is greater than fileStart here. "image..png" already
    // has a dot in front of its extension, so it becomes "image.0007.png" without a third one.
    if (addDot && name[dot - 1] != '.') out += '.';
    out += text;
    out += name.substr(dot);
    return out;
}

// Field widths of tags and counters are cut to this.
constexpr int kMaxFieldWidth = 12;
// The longest path Linux takes, with its NUL.
constexpr int kMaxPathWidth = 4096;

// Unlike printf, a width here is exact: a longer number loses its leading digits, and the minus is
// written only if a place is left for it. Width 0 means the plain number in full.
void appendFramed(std::string& out, int32_t frame, int width, bool zeroPad, bool asUnsigned) {
    if (width == 0) {
        out += asUnsigned ? std::to_string(static_cast<uint32_t>(frame)) : std::to_string(frame);
        return;
    }
    const bool negative = !asUnsigned && frame < 0;
    // The negation is done in unsigned arithmetic because the lowest int32_t has no positive
    // counterpart: 0u - 2147483648u is 2147483648.
    uint32_t magnitude =
        asUnsigned || !negative ? static_cast<uint32_t>(frame) : 0u - static_cast<uint32_t>(frame);
    std::string digits = std::to_string(magnitude);
    // The low digits are kept: 123 at width 2 gives "23", and -1234 at width 3 gives "234" with no
    // room for the sign.
    if (static_cast<int>(digits.size()) > width) digits.erase(0, digits.size() - static_cast<size_t>(width));
    int free = width - static_cast<int>(digits.size());
    const bool sign = negative && free > 0;
    if (sign) --free;
    // The sign goes before zeros but after blanks: -3 at width 5 is "-0003" or "   -3".
    if (zeroPad) {
        if (sign) out += '-';
        out.append(static_cast<size_t>(free), '0');
    } else {
        out.append(static_cast<size_t>(free), ' ');
        if (sign) out += '-';
    }
    out += digits;
}

// As "%0*d" formats it: at least width characters, zeros after the sign.
std::string zeroPaddedNumber(int32_t frame, int width) {
    const bool negative = frame < 0;
    std::string digits =
        std::to_string(negative ? 0u - static_cast<uint32_t>(frame) : static_cast<uint32_t>(frame));
    // The sign uses up one place, so -7 at width 4 leaves three for the digits and gives "-007".
    // The width must be at least 1, or a negative frame would turn the count into a huge size_t;
    // frameFileName calls this only with digits above 0. A longer number stays whole, unlike in
    // appendFramed.
    const size_t body = static_cast<size_t>(width - (negative ? 1 : 0));
    if (digits.size() < body) digits.insert(0, body - digits.size(), '0');
    return negative ? "-" + digits : digits;
}

// Reads an optional '0' and an optional width at p; returns the position after them.
const char* readField(const char* p, bool& zeroPad, int& width) {
    // Only the first zero is the flag. "<frame0>" therefore sets zeroPad with width 0, which
    // prints the plain number. Both outputs are set even when no valid field follows, so the
    // caller must check the character at the returned position.
    zeroPad = *p == '0';
    if (zeroPad) ++p;
    width = 0;
    while (*p >= '0' && *p <= '9') {
        // The width stops growing once it is past the limit, while the digits are still consumed.
        // A run of twenty nines goes to 9, then 99, and stays there instead of overflowing; the
        // cut to 12 follows below.
        if (width <= kMaxFieldWidth) width = width * 10 + (*p - '0');
        ++p;
    }
    if (width > kMaxFieldWidth) width = kMaxFieldWidth;
    return p;
}

// A null text selects the frame number, while an empty text is still a text and removes the
// fields. Whatever does not form a complete field is copied one character at a time.
CharString expandFrame(const char* pattern, int32_t frame, const char* text) {
    if (!pattern) return CharString("");
    std::string out;
    // A field's place takes the text when there is one, else the frame in the field's format.
    auto putField = [&](int width, bool zeroPad, bool asUnsigned) {
        if (text)
            out += text;
        else
            appendFramed(out, frame, width, zeroPad, asUnsigned);
    };
    const char* p = pattern;
    while (*p) {
        if (std::strncmp(p, "<frame", 6) == 0) {
            bool zeroPad;
            int width;
            const char* q = readField(p + 6, zeroPad, width);
            // Without the closing '>' control falls to the copy at the end of the loop. Only the
            // '<' is written then, and the scan goes on from the next character, so "<frame4 "
            // comes out unchanged.
            if (*q == '>') {
                putField(width, zeroPad, false);
                p = q + 1;
                continue;
            }
        } else if (*p == '%') {
            // Both signs are kept, so the result can still serve as a format string. Skipping them
            // together also stops the second one from starting a field: "%%d" stays as it is.
            if (p[1] == '%') {
                out += "%%";
                p += 2;
                continue;
            }
            bool zeroPad;
            int width;
            const char* q = readField(p + 1, zeroPad, width);
            // strchr also finds the NUL that ends its set, so *q is tested first. Otherwise a
            // pattern ending in '%' would count as a field and p would step past the end.
            if (*q && std::strchr("diuDIU", *q)) {
                putField(width, zeroPad, *q == 'u' || *q == 'U');
                p = q + 1;
                continue;
            }
        }
        out += *p++;
    }
    return CharString(out.data(), out.size());
}

// Whether the text holds a frame tag or a decimal counter ("%d", "%04d"): the forms a
// sequence's output name is written with. Another '%' is more likely the name's own ("%2D",
// an escaped '-').
bool holdsOutputFrameForm(const std::string& text) {
    // This is a first sieve only. "<frame" without its '>' passes here, and expandFileFrameForm
    // drops it later because the expansion changes nothing.
    if (text.find("<frame") != std::string::npos) return true;
    // Each '%' is looked at by itself, so the second one of "%%d" passes as well. expandFrame
    // leaves that text alone, and the caller's comparison settles it.
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
        size_t end = at + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end < text.size() && text[end] == 'd') return true;
    }
    return false;
}

}  // namespace

bool fileExists(const char* path) {
    if (!path || !*path) return false;
    struct stat st;
    return ::stat(forwardSlashes(path).c_str(), &st) == 0;
}

bool isDirectory(const char* path) { return path && *path && isExistingDirectory(forwardSlashes(path)); }

int fileStat(FileStatInfo* info, const char* path) {
    if (!info || !path) return EINVAL;
    struct statx stx;
    // Cleared so that a failure that sets no errno is not reported with a stale value from an
    // earlier call.
    errno = 0;
    if (::statx(AT_FDCWD, forwardSlashes(path).c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
        return errno ? errno : EINVAL;
    info->size = static_cast<int64_t>(stx.stx_size);
    info->modificationTime = stx.stx_mtime.tv_sec;
    info->modificationNanoseconds = int64_t(stx.stx_mtime.tv_sec) * 1000000000 + stx.stx_mtime.tv_nsec;
    info->accessTime = stx.stx_atime.tv_sec;
    // Asking for the birth time does not ensure it: the bit in stx_mask is set only when the field
    // was filled.
    info->creationTime = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime.tv_sec : stx.stx_ctime.tv_sec;
    return 0;
}

bool statPath(const char* path, PathStatus& status) {
    // Reset first, so that a failure does not leave the answers of an earlier call in place.
    status = PathStatus();
    struct stat s;
    if (!path || !*path) {
        // No system call runs on this path, so errno has to be set by hand.
        errno = ENOENT;
        return false;
    }
    if (::stat(path, &s) != 0) return false;
    status.exists = true;
    status.regular = S_ISREG(s.st_mode);
    status.directory = S_ISDIR(s.st_mode);
    status.device = s.st_dev;
    status.inode = s.st_ino;
    return true;
}

int64_t getFileSize(const char* path) {
    if (!path || !*path) return -1;
    FileStatInfo info;
    return fileStat(&info, path) == 0 ? info.size : -1;
}

// A file dated at the epoch gives 0 as well; fileStat is the call that tells this from a failure.
int64_t getFileModificationTime(const char* path) {
    if (!path || !*path) return 0;
    FileStatInfo info;
    return fileStat(&info, path) == 0 ? info.modificationTime : 0;
}

int setFileModificationTime(const char* path, int64_t seconds) {
    if (!path || !*path) return EINVAL;
    // utimensat takes the access time first and the modification time second. Both get the same
    // whole second.
    timespec times[2];
    times[0].tv_sec = time_t(seconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, forwardSlashes(path).c_str(), times, 0) == 0 ? 0 : errno;
}

FILE* fopenUtf8(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    // Other modes may create or truncate the file, so they go to fopen, which does not limit the
    // kind of file.
    if (mode[0] != 'r') return std::fopen(forwardSlashes(path).c_str(), mode);
    // What is read comes from outside: a FIFO must not block the open, a device must not
    // be read as a file.
    const int fd =
        kxos::openRegularFile(forwardSlashes(path).c_str(), std::strchr(mode, '+') ? O_RDWR : O_RDONLY);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, mode);
    // fdopen takes over the descriptor only when it succeeds, so a failure must close it here.
    // close may change errno, which the caller is to see as fdopen left it.
    if (!f) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return f;
}

ErrorCode createPath(const char* path) { return createPathImpl(path, true); }

// Walks the path from the left and makes each missing prefix in turn. A refused mkdir does not end
// the walk: the first refusal is remembered, and dropped again if a deeper folder exists or can be
// made.
ErrorCode createPathImpl(const char* path, bool lastIsDirectory) {
    if (!path || !*path) return makeError("createPathImpl", -1, "Empty string argument");
    char buf[1024];
    const int n = boundedStrCopy(buf, path, sizeof buf) - 1;
    // Checked before the first mkdir, so a refused path leaves no folders behind. A path cut to
    // fit the buffer is still far above this limit.
    if (n >= kMaxPath) return makeError("createPathImpl", -1, "Path length exceeds MAX_PATH");
    for (int i = 0; i < n; ++i)
        if (buf[i] == '\\') buf[i] = '/';

    // The first directory that may need creating: past a drive or a server name.
    int i = 0;
    // For "C:/a" the walk starts at index 3. For "//srv/a" the inner loop stops at the slash at 5
    // and the last loop moves on to 6, so neither drive nor server is made as a folder.
    if (n >= 3 && buf[1] == ':' && buf[2] == '/') {
        i = 3;
    } else if (n >= 2 && buf[0] == '/' && buf[1] == '/') {
        i = 2;
        while (i < n && buf[i] != '/') ++i;
    }
    while (i < n && buf[i] == '/') ++i;

    int32_t failedCode = 0;
    int failedErrno = 0;
    std::string failedPrefix;
    for (; i < n; ++i) {
        // A prefix is complete at a slash, or at the last character when that belongs to a
        // directory name: "a/b/c" is handled at indexes 1, 3 and 4.
        if (buf[i] != '/' && !(lastIsDirectory && i == n - 1)) continue;
        std::string prefix(buf, static_cast<size_t>(i) + 1);
        // The message shows the prefix with its slash, but the calls need it without: stat on
        // "file/" fails with ENOTDIR and would hide the regular file that stands in the way.
        std::string dir = prefix;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        struct stat st;
        if (::stat(dir.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return makeError("createPathImpl", kxos::kErrorAlreadyExists,
                                 "%s already exists, but is not a valid directory", prefix.c_str());
            // This folder is reachable, so an earlier refusal further up no longer matters.
            failedCode = 0;
            continue;
        }
        if (::mkdir(dir.c_str(), 0777) == 0) {
            failedCode = 0;
            continue;
        }
        const int err = errno;
        const int32_t code = pathErrorCode(err, dir);
        // A folder that another process makes between stat and mkdir gives "already exists" and is
        // passed over. Only the first failure is kept, as the deeper ones tend to follow from it.
        if (code != 0 && code != kxos::kErrorAlreadyExists && failedCode == 0) {
            failedCode = code;
            failedErrno = err;
            failedPrefix = prefix;
        }
    }
    if (failedCode) {
        ErrorCode reason = makeSystemReason(failedErrno);
        return wrapError(reason, "createPathImpl", failedCode, "Cannot create the folder %s: %s",
                         failedPrefix.c_str(), std::strerror(failedErrno));
    }
    return ErrorCode();
}

ErrorCode deleteFile(const char* path) { return deleteFileImpl(path, true); }

ErrorCode deleteFileImpl(const char* path, bool ignoreMissing) {
    if (!path || !*path) return makeError("deleteFileImpl", kxos::kErrorInvalidParameter, "No file name");
    const std::string p = forwardSlashes(path);
    if (::unlink(p.c_str()) == 0) return ErrorCode();
    // Saved at once, since the calls that build the error may overwrite errno.
    const int err = errno;
    const int32_t code = pathErrorCode(err, p);
    if (code == kxos::kErrorFileNotFound && ignoreMissing) return ErrorCode();
    ErrorCode reason = makeSystemReason(err);
    return wrapError(reason, "deleteFileImpl", code, "Cannot delete %s: %s", path, std::strerror(err));
}

ErrorCode moveFile(const char* from, const char* to) {
    if (!from || !*from || !to || !*to)
        return makeError("TsUtils::moveFile", kxos::kErrorInvalidParameter, "No file name");
    const std::string src = forwardSlashes(from);
    const std::string dst = forwardSlashes(to);
    if (::rename(src.c_str(), dst.c_str()) == 0) return ErrorCode();
    const int err = errno;
    // lstat looks at the link itself, as rename does, so a dangling link still counts as a present
    // source and the error is then judged by the target's path.
    struct stat st;
    // rename reports one ENOENT for a missing source and for a missing target folder.
    const int32_t code = pathErrorCode(err, err == ENOENT && ::lstat(src.c_str(), &st) == 0 ? dst : src);
    ErrorCode reason = makeSystemReason(err);
    return wrapError(reason, "TsUtils::moveFile", code, "Cannot move %s to %s: %s", from, to,
                     std::strerror(err));
}

// The directory is read once, here. next, at and sort work on that snapshot and do not see later
// changes on disk.
FileList::FileList(const char* pattern) { m_listed = list(pattern); }

FileList::~FileList() {
    for (char* p : m_paths) std::free(p);
}

bool FileList::list(const char* pattern) {
    if (!pattern || !*pattern) return false;
    const std::string pat = forwardSlashes(pattern);
    const size_t slash = pat.rfind('/');
    // The slash stays on, so an entry's name can be appended directly. Without a folder in the
    // pattern "." is opened, but the paths carry no prefix.
    const std::string dirPart = slash == kNotFound ? std::string() : pat.substr(0, slash + 1);
    const std::string namePattern = slash == kNotFound ? pat : pat.substr(slash + 1);
    if (namePattern.empty()) return false;

    DIR* dir = ::opendir(dirPart.empty() ? "." : dirPart.c_str());
    if (!dir) return false;
    bool matched = false;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (!kxos::matchFilePattern(namePattern.c_str(), name)) continue;
        // Set before the dot entries are skipped, so "*.*" on an empty folder returns true with no
        // paths.
        matched = true;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        std::string full = dirPart + name;
        char* copy = static_cast<char*>(std::malloc(full.size() + 1));
        if (!copy) break;
        std::memcpy(copy, full.c_str(), full.size() + 1);
        // A path the table takes is freed by the destructor; one it refuses must be freed here.
        // The paths gathered so far are kept.
        if (m_paths.add(copy) < 0) {
            std::free(copy);
            break;
        }
    }
    ::closedir(dir);
    return matched;
}

// The string stays owned by the list, so it must not be freed or used after the list is gone.
const char* FileList::next() {
    if (m_cursor >= m_paths.count()) return nullptr;
    return m_paths[m_cursor++];
}

// The cursor is not moved, so sorting halfway through a walk can repeat or miss paths unless
// rewind follows.
void FileList::sort() {
    std::sort(m_paths.begin(), m_paths.end(), [](const char* a, const char* b) {
        // Null is less than a path but not less than another null, which keeps the strict ordering
        // std::sort requires.
        if (!a || !b) return !a && b;
        return std::strcmp(a, b) < 0;  // strcmp compares as unsigned char
    });
}

CharString expandFrameNumber(const char* pattern, int32_t frame) {
    return expandFrame(pattern, frame, nullptr);
}

CharString expandFrameNumber(const char* pattern, int32_t frame, const char* text) {
    // Null is turned into an empty text, because expandFrame would take null as a request for the
    // number.
    return expandFrame(pattern, frame, text ? text : "");
}

bool expandFileFrameForm(const std::string& name, int32_t frame, std::string& out) {
    const size_t fileStart = fileNameStart(name);
    const std::string file = name.substr(fileStart);
    if (!holdsOutputFrameForm(file)) return false;
    const CharString expanded = expandFrameNumber(file.c_str(), frame);
    // An unchanged file part means that no complete field was found, and the caller can go on to
    // the other forms.
    if (expanded == file.c_str()) return false;
    // out may be the same string as name, as in frameFileName. The right side is built in full
    // before the assignment, so name is not read after it changes.
    out = name.substr(0, fileStart) + expanded.c_str();
    return true;
}

std::string frameFileName(const char* name, int digits, int32_t frame, bool addDot) {
    if (!name) return std::string();
    std::string result(name);
    const size_t fileStart = fileNameStart(result);
    // A counter's own width wins over digits: "img.%04d.png" with digits 2 and frame 3 gives
    // "img.0003.png".
    if (digits > 0 && expandFileFrameForm(result, frame, result)) return result;
    if (digits > 0) {
        // No path is longer than this; a wider field would only make a name nothing can open.
        const std::string num = zeroPaddedNumber(frame, std::min(digits, kMaxPathWidth));
        // The search starts at the file part, so a '#' in a folder name neither counts nor gets
        // replaced.
        if (result.find('#', fileStart) == kNotFound) return insertedBeforeExtension(result, num, addDot);
        std::string out = result.substr(0, fileStart);
        for (size_t i = fileStart; i < result.size(); ++i) {
            if (result[i] == '#')
                out += num;
            else
                out += result[i];
        }
        result.swap(out);
    } else {
        std::string out = result.substr(0, fileStart);
        for (size_t i = fileStart; i < result.size(); ++i)
            if (result[i] != '#') out += result[i];
        result.swap(out);
    }
    return result;
}

void makeFrameFileName(const char* name, int digits, int32_t frame, char* output, int outputSize,
                       bool addDot) {
    if (!output || outputSize <= 0) return;
    copyOut(frameFileName(name, digits, frame, addDot), output, outputSize);
}

void insertBeforeExtension(const char* name, const char* text, char* output, int outputSize, bool addDot) {
    if (!output || outputSize <= 0) return;
    copyOut(insertedBeforeExtension(name ? name : "", text ? text : "", addDot), output, outputSize);
}

bool listFilesByPattern(const char* pattern, Table<CharString>& out) {
    FileList list(pattern);
    for (const char* path = list.next(); path; path = list.next()) out.add(CharString(path));
    // Tells whether the pattern matched, which can be true with nothing added.
    return list.listed();
}

bool getModuleFolder(char* buffer, int size) {
    if (!buffer || size <= 0) return false;
    buffer[0] = '\0';
    Dl_info info{};
    link_map* module = nullptr;
    // An address inside this code finds its module; with RTLD_DL_LINKMAP dladdr1 also hands back
    // the loader's entry, which holds the file name.
    if (!::dladdr1(reinterpret_cast<void*>(&getModuleFolder), &info, reinterpret_cast<void**>(&module),
                   RTLD_DL_LINKMAP)) {
        return false;
    }
    // The executable's entry has no name: its file is the process's own.
    const char* file = module && module->l_name && module->l_name[0] ? module->l_name : "/proc/self/exe";
    // With a null buffer realpath allocates the result, which must be freed. Links are resolved,
    // so the folder is that of the real file.
    char* resolved = ::realpath(file, nullptr);
    if (!resolved) return false;
    std::string path = resolved;
    std::free(resolved);
    const size_t slash = path.rfind('/');
    // The folder takes slash + 1 characters and the NUL one more: "/opt/x" has its last slash at 4
    // and needs a size of 6.
    if (slash == std::string::npos || slash + 1 >= static_cast<size_t>(size)) return false;
    std::memcpy(buffer, path.data(), slash + 1);
    buffer[slash + 1] = '\0';
    return true;
}

}  // namespace TsUtils
