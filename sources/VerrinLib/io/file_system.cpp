#include "sources/VerrinLib/io/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/os/dynamic_library.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/platform/linux/detail/file_calls.h"
#include "sources/VerrinLib/platform/linux/detail/file_system_calls.h"
#include "sources/VerrinLib/string/formatting.h"
#include "sources/VerrinLib/utility/byte_hash.h"

namespace Verrin::Io {

namespace {

using Linux::EntryStatus;
using Linux::Probe;

// A path holding a NUL unit can reach no system call intact.
bool holdsNul(const Path& path) {
    const String& text = path.genericStr();
    for (int32_t i = 0; i < text.length(); ++i)
        if (text[i] == 0) return true;
    return false;
}

Probe probe(const Path& path, bool followLinks, EntryStatus& status) {
    if (holdsNul(path)) return Probe::InvalidName;
    const auto native = path.platformStr();
    if (native.length() == 0) return Probe::NotFound;
    return Linux::probeEntry(native.text(), followLinks, status);
}

uint64_t hashWord(uint64_t value) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    return hashBytes(bytes, 8);
}

uint64_t windowsFileTime(const Linux::FileTime& t) {
    constexpr uint64_t kEpochDifference = 11644473600ull;
    return (static_cast<uint64_t>(t.seconds) + kEpochDifference) * 10000000ull + t.nanoseconds / 100;
}

// The status of a file opened for reading; false for folders and unreadable files.
bool probeReadable(const Path& path, EntryStatus& status) {
    if (holdsNul(path)) return false;
    FILE* file = Linux::openFileForReading(path.platformStr().text());
    if (!file) return false;
    const bool ok = Linux::probeOpenFile(::fileno(file), status);
    std::fclose(file);
    return ok;
}

Stack<WeakPtr<FileSystemObserver>>& observers() {
    static Stack<WeakPtr<FileSystemObserver>> list;
    return list;
}

void sortByName(Stack<Linux::DirectoryEntry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const Linux::DirectoryEntry& a, const Linux::DirectoryEntry& b) { return a.name < b.name; });
}

Stack<Path> walk(const Path& root, Flags<GetFiles> flags, ArrayView<const String> patterns, bool wantDirs) {
    Stack<Path> result;
    if (!dirExists(root)) return result;
    Stack<String> prepared;
    for (const String& p : patterns)
        prepared.add(flags.has(GetFiles::KeepPatternCase) ? p : p.view().getLowerCase());
    Stack<Path> pending{root};
    while (!pending.empty()) {
        const Path folder = std::move(pending.last());
        pending.removeLast();
        Stack<Linux::DirectoryEntry> entries;
        if (!Linux::listDirectory(folder.platformStr().text(), false, entries)) continue;
        sortByName(entries);
        for (const Linux::DirectoryEntry& e : entries) {
            Path entry = folder / e.name;
            if (e.directory) {
                // A link is never followed: a cycle of links must end, and removal must stay inside.
                if (flags.has(GetFiles::Recursive) && !e.link) pending.add(entry);
                if (wantDirs) result.add(std::move(entry));
                continue;
            }
            if (wantDirs) continue;
            bool match = prepared.empty();
            if (!match) {
                const String extension = entry.extension().getLowerCase();
                match = std::any_of(prepared.begin(), prepared.end(),
                                    [&](const String& p) { return p == extension; });
            }
            if (match) result.add(std::move(entry));
        }
    }
    return result;
}

bool isSymbolicLink(const Path& path) {
    EntryStatus status;
    return probe(path, false, status) == Probe::Ok && status.link;
}

// "name.*" also matches a name without an extension, as on Windows.
bool matchesWindowsPattern(const std::string& pattern, const std::string& name) {
    if (kxos::matchFilePattern(pattern.c_str(), name.c_str())) return true;
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
        name.find('.') == std::string::npos)
        return kxos::matchFilePattern(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
    return false;
}

std::string lowerUtf8(StringView text) {
    const auto utf8 = text.getLowerCase().toUtf8('_');
    return std::string(utf8.text(), static_cast<size_t>(utf8.length()));
}

}  // namespace

FileId FileId::createPseudoId(uint64_t value, const Optional<FileId>& container) {
    return {container ? container->getHash() : 0, value};
}

uint64_t FileId::getHash() const {
    const uint64_t s = hashWord(volumeId);
    const uint64_t t = hashWord(fileIndex);
    return s ^ (t + 0x9E3779B9ull + (s << 6) + (s >> 2));
}

FileFilter::FileFilter() : description(u"All files") {}

FileFilter::FileFilter(String text, ArrayView<const String> list) : description(std::move(text)) {
    for (const String& e : list) extensions.add(e);
}

String FileFilter::getWildcardString(ArrayView<const FileFilter> filters, FileFilterFormat format) {
    if (format != FileFilterFormat::Windows && format != FileFilterFormat::Qt)
        Verrin::Detail::throwStopException("io\\FileSystem", 780);
    const auto list = [](const FileFilter& f, StringView separator) {
        if (f.extensions.empty() || (f.extensions.size() == 1 && f.extensions[0] == u"*"))
            return String(u"*.*");
        String text;
        for (int32_t i = 0; i < f.extensions.size(); ++i) {
            if (i > 0) text << separator;
            text << u"*." << f.extensions[i];
        }
        return text;
    };
    const auto entry = [&](const FileFilter& f) {
        String text = f.description;
        if (format == FileFilterFormat::Windows)
            text << u" (" << list(f, u", ") << u")|" << list(f, u";");
        else
            text << u" (" << list(f, u" ") << u")";
        return text;
    };
    if (filters.empty()) return entry(ANY);
    String text;
    for (int64_t i = 0; i < filters.size(); ++i) {
        if (i > 0) text << (format == FileFilterFormat::Windows ? u"|" : u";;");
        text << entry(filters[i]);
    }
    return text;
}

FileSystemObserver::~FileSystemObserver() = default;

bool fileExists(const Path& path) {
    EntryStatus status;
    return probe(path, true, status) == Probe::Ok && !status.directory;
}

bool dirExists(const Path& path) {
    EntryStatus status;
    const Probe p = probe(path, true, status);
    return p == Probe::Unreadable || (p == Probe::Ok && status.directory);
}

bool pathExists(const Path& path) { return fileExists(path) || dirExists(path); }

bool isLink(const Path& path) {
    EntryStatus status;
    const Probe p = probe(path, false, status);
    return p == Probe::InvalidName || p == Probe::Unreadable || (p == Probe::Ok && status.link);
}

Optional<int64_t> fileSize(const Path& path) {
    EntryStatus status;
    if (probe(path, true, status) != Probe::Ok || !status.regular) return nullOptional;
    return status.size;
}

Optional<FileId> fileId(const Path& path) {
    EntryStatus status;
    if (probe(path, true, status) != Probe::Ok || status.directory) return nullOptional;
    return FileId::createSystemId(status.device, status.inode);
}

bool fileIsEmptyOrNonExistent(const Path& path) {
    if (!fileExists(path)) return true;
    const Optional<int64_t> size = fileSize(path);
    return size && *size == 0;
}

Optional<TimeStamp> getFileTimeStamp(const Path& path, TimeStampType type) {
    if (type != TimeStampType::LastWrite && type != TimeStampType::LastAccess &&
        type != TimeStampType::Creation)
        Verrin::Detail::throwStopException("io\\FileSystem", 615);
    EntryStatus status;
    if (!probeReadable(path, status)) return nullOptional;
    switch (type) {
        case TimeStampType::LastWrite:
            return TimeStamp{windowsFileTime(status.lastWrite)};
        case TimeStampType::LastAccess:
            return TimeStamp{windowsFileTime(status.lastAccess)};
        default:
            if (!status.hasBirth) return nullOptional;
            return TimeStamp{windowsFileTime(status.birth)};
    }
}

Stack<Path> getFiles(const Path& path, Flags<GetFiles> flags, ArrayView<const String> patterns) {
    return walk(path, flags, patterns, false);
}

Stack<Path> getFiles(const Path& path, ArrayView<const String> extensions) {
    return getFiles(path, {}, extensions);
}

Stack<Path> getDirs(const Path& path, Flags<GetFiles> flags) { return walk(path, flags, {}, true); }

Stack<Path> resolvePathWildcards(const String& pattern) {
    Stack<Path> result;
    if (pattern.empty()) return result;
    const Path patternPath(pattern);
    const Path parent = patternPath.parentDirectory();
    const std::string last = lowerUtf8(patternPath.fileName());
    Stack<Linux::DirectoryEntry> entries;
    const auto folder = parent.empty() ? String::CharBuffer<char>() : parent.platformStr();
    if (!Linux::listDirectory(parent.empty() ? "." : folder.text(), true, entries)) return result;
    sortByName(entries);
    for (const Linux::DirectoryEntry& e : entries)
        if (matchesWindowsPattern(last, lowerUtf8(e.name))) result.add(parent / e.name);
    return result;
}

Path workingDirectory() { return Path(Linux::currentDirectory()); }

bool createDirs(const Path& path) {
    Path prefixPath;
    String prefix = path.rootPart();
    String rest(path.genericStr().view().sub(prefix.length()));
    rest << u'/';
    for (;;) {
        const Optional<int> slash = rest.view().find(u"/");
        if (!slash) return true;
        prefix << rest.view().sub(0, *slash + 1);
        rest.erase(0, *slash + 1);
        const Path current(prefix);
        if (dirExists(current)) continue;
        if (holdsNul(current) || !Linux::makeDirectory(current.platformStr().text())) return false;
        for (const WeakPtr<FileSystemObserver>& weak : observers())
            if (SharedPtr<FileSystemObserver> observer = weak.lock()) observer->directoryCreated(current);
    }
}

bool removeFile(const Path& path) { return !holdsNul(path) && ::unlink(path.platformStr().text()) == 0; }

bool removeDir(const Path& path) { return !holdsNul(path) && ::rmdir(path.platformStr().text()) == 0; }

bool removeDirRecursive(const Path& path) {
    // A link goes itself; what it points to lies outside the tree.
    if (isSymbolicLink(path)) return removeFile(path);
    for (const Path& file : getFiles(path, GetFiles::Recursive, {}))
        if (!removeFile(file)) return false;
    for (const Path& dir : getDirs(path, {}))
        if (!removeDirRecursive(dir)) return false;
    return removeDir(path);
}

Stack<Path> pruneDirectory(const Path& path, uint64_t sizeLimit, PruneSubset subset,
                           Flags<PruneDirectory> flags) {
    Stack<Path> candidates;
    for (Path& file : getFiles(path, GetFiles::Recursive,
                               ArrayView<const String>(subset.extensions.data(), subset.extensions.size())))
        if (!isSymbolicLink(file)) candidates.add(std::move(file));
    if (flags.has(PruneDirectory::OldestFirst)) {
        struct Timed {
            uint64_t time;
            Path path;
        };
        Stack<Timed> timed;
        for (Path& file : candidates) {
            EntryStatus status;
            uint64_t time = UINT64_MAX;
            if (probeReadable(file, status))
                time = windowsFileTime(status.hasBirth ? status.birth : status.lastWrite);
            timed.add({time, std::move(file)});
        }
        std::sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.time < b.time; });
        candidates.clear();
        for (Timed& t : timed) candidates.add(std::move(t.path));
    }
    const auto sizeOf = [](const Path& file) {
        const Optional<int64_t> size = fileSize(file);
        return size ? static_cast<uint64_t>(*size) : 0;
    };
    uint64_t total = 0;
    for (const Path& file : candidates) total += sizeOf(file);
    Stack<Path> deleted;
    if (total < sizeLimit) return deleted;
    if (flags.has(PruneDirectory::KeepLast) && !candidates.empty()) candidates.removeLast();
    for (const Path& file : candidates) {
        total -= sizeOf(file);
        const StringView name = file.fileName();
        const bool keep = std::any_of(subset.keepFileNames.begin(), subset.keepFileNames.end(),
                                      [&](const String& k) { return name == k; });
        if (!keep && removeFile(file)) deleted.add(file);
        if (total < sizeLimit) break;
    }
    return deleted;
}

bool copyFile(const Path& source, const Path& destination, Flags<CopyFile> flags) {
    if (fileExists(destination) && !flags.has(CopyFile::ReplaceExisting)) return false;
    // The same file under two names: truncating the destination would empty the source.
    const Optional<FileId> from = fileId(source);
    const Optional<FileId> to = fileId(destination);
    if (from && to ? *from == *to : source.normalized() == destination.normalized()) return false;
    try {
        FileInputStream in(source);
        ReplacingFileOutputStream out(destination);
        char block[4096];
        for (int64_t n; (n = in.read(block, sizeof block)) > 0;) out.write(block, n);
        out.commit();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

bool moveFile(const Path& source, const Path& destination, Flags<CopyFile> flags) {
    if (!flags.has(CopyFile::ReplaceExisting) && fileExists(destination)) return false;
    if (holdsNul(source) || holdsNul(destination)) return false;
    if (Linux::renameEntry(source.platformStr().text(), destination.platformStr().text())) return true;
    // Across file systems: copy (synced on commit), then drop the source.
    if (errno != EXDEV || !fileExists(source)) return false;
    return copyFile(source, destination, CopyFile::ReplaceExisting) && removeFile(source);
}

Path getUniqueFileName(const Path& path) {
    Path candidate = path;
    for (int32_t n = 1; fileExists(candidate); ++n) {
        String name(path.fileName(Path::SplitFlag::WithoutExtension));
        name << u" (" << Str::toDecimal(n) << u")." << path.extension();
        candidate = path.parentDirectory() / name;
    }
    return candidate;
}

bool setWorkingDirectory(const Path& path) {
    return !holdsNul(path) && ::chdir(path.platformStr().text()) == 0;
}

void registerFileSystemObserver(WeakPtr<FileSystemObserver> observer) {
    Stack<WeakPtr<FileSystemObserver>>& list = observers();
    list.add(std::move(observer));
    Stack<WeakPtr<FileSystemObserver>> live;
    for (WeakPtr<FileSystemObserver>& weak : list)
        if (weak.lock()) live.add(std::move(weak));
    list = std::move(live);
}

namespace Detail {
void prepareFileSystemObservers() { observers(); }
}  // namespace Detail

}  // namespace Verrin::Io
