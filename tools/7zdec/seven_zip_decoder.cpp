#include "tools/7zdec/seven_zip_decoder.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace kx7z {

namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

bool hasDrive(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

bool isAbsolute(const std::string& path) {
    return !path.empty() && (path[0] == '/' || path[0] == '\\' || hasDrive(path));
}

// A place below the target folder, one name a component, no "." or "..".
using Path = std::vector<std::string>;

std::string joined(const Path& path) {
    std::string text;
    for (const std::string& name : path) text += (text.empty() ? "" : "/") + name;
    return text;
}

std::string errnoText() { return std::strerror(errno); }

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        return *this;
    }
    ~Fd() { close(); }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Checked for files: the last writes may fail only here (a full disk over NFS, say).
    bool close() {
        const int fd = std::exchange(m_fd, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

Fd openFolderAt(int at, const std::string& name) {
    return Fd(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The names in a folder, "." and ".." left out.
bool listFolder(int folder, std::vector<std::string>& names) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    return true;
}

struct Node {
    enum Kind { Folder, File, Link } kind = File;
    std::string target;  // a link's, with "/" separators
    std::string entry;   // the archive's name for it, for messages
};

enum class Reach { Inside, Outside, NotAFolder, TooManyLinks };
struct Resolution {
    Reach reach = Reach::Inside;
    Path path;            // where it ends, links followed (Inside)
    std::string blocker;  // the file in the way (NotAFolder)
};

// The target folder as it will be once the unpacked entries have moved in: those entries over
// what the folder already holds.
class View {
public:
    explicit View(int folder) : m_folder(folder) {}

    std::optional<Node> lookup(const Path& path) const {
        if (path.empty()) return Node{Node::Folder, {}, {}};
        const std::string rel = joined(path);
        if (const auto it = unpacked.find(rel); it != unpacked.end()) return it->second;
        // Every folder on the way is a real one, resolve() having followed the links, so only
        // the last component could be a link, and it is not followed here.
        struct stat st;
        if (::fstatat(m_folder, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        if (S_ISDIR(st.st_mode)) return Node{Node::Folder, {}, {}};
        if (!S_ISLNK(st.st_mode)) return Node{Node::File, {}, {}};
        char target[PATH_MAX];
        const ssize_t n = ::readlinkat(m_folder, rel.c_str(), target, sizeof target);
        // A link that cannot be read counts as one out of the folder, and so does one with a
        // backslash, which resolve() takes for a separator and the kernel does not.
        if (n < 0 || n == sizeof target || std::memchr(target, '\\', static_cast<size_t>(n)))
            return Node{Node::Link, "/", rel};
        return Node{Node::Link, std::string(target, static_cast<size_t>(n)), rel};
    }

    // Follows text from the folder `from` as the kernel would: through every link, the last
    // component's only when followLast. A missing name counts as a folder still to be made, so
    // ".." after it comes back; what a later entry makes of it is judged when all are in.
    Resolution resolve(const Path& from, const std::string& text, bool followLast) const {
        Resolution r;
        if (isAbsolute(text)) {
            r.reach = Reach::Outside;
            return r;
        }
        Path at = from;
        const std::vector<std::string> names = components(text);
        std::deque<std::string> rest(names.begin(), names.end());
        int links = 0;
        while (!rest.empty()) {
            std::string name = std::move(rest.front());
            rest.pop_front();
            if (name.empty() || name == ".") continue;
            if (name == "..") {
                if (at.empty()) {
                    r.reach = Reach::Outside;
                    return r;
                }
                at.pop_back();
                continue;
            }
            at.push_back(std::move(name));
            const std::optional<Node> node = lookup(at);
            if (!node || node->kind == Node::Folder) continue;
            const bool last = rest.empty();
            if (node->kind == Node::File) {
                if (last) continue;
                r.reach = Reach::NotAFolder;
                r.blocker = joined(at);
                return r;
            }
            if (last && !followLast) continue;
            if (++links > kMaxLinks) {
                r.reach = Reach::TooManyLinks;
                return r;
            }
            if (isAbsolute(node->target)) {
                r.reach = Reach::Outside;
                return r;
            }
            at.pop_back();
            const std::vector<std::string> target = components(node->target);
            rest.insert(rest.begin(), target.begin(), target.end());
        }
        r.path = std::move(at);
        return r;
    }

    std::map<std::string, Node> unpacked;  // by joined path, as in the temporary folder

private:
    int m_folder;
};

// Unpacks into the temporary folder, never through a link: every entry is placed where its
// path leads in the View, and every folder on the way is opened without following links.
class Unpacker {
public:
    Unpacker(int folder, int temp, std::uint64_t maxBytes) : m_view(folder), m_temp(temp), m_maxBytes(maxBytes) {}

    bool unpack(archive* reader, std::string& message) {
        archive_entry* entry = nullptr;
        int entries = 0;
        for (;;) {
            const int r = archive_read_next_header(reader, &entry);
            if (r == ARCHIVE_EOF) break;
            if (r < ARCHIVE_WARN) {
                message = std::string("Damaged archive: ") + errorText(reader);
                return false;
            }
            ++entries;
            if (!unpackEntry(reader, entry, message)) return false;
        }
        if (entries == 0) {
            message = "The archive holds no entries";
            return false;
        }
        return true;
    }

    // Once every entry is in: a link may lead elsewhere now than when it was made, its own or
    // one the folder held before.
    bool checkLinks(int folder, std::string& message) const {
        for (const auto& [key, node] : m_view.unpacked) {
            if (node.kind != Node::Link) continue;
            Path at = components(key);
            at.pop_back();
            const Reach reach = m_view.resolve(at, node.target, true).reach;
            if (reach == Reach::Outside || reach == Reach::TooManyLinks) {
                message = "Refused link \"" + node.entry + "\" to \"" + node.target +
                          "\": with the entries after it, it points outside the target folder";
                return false;
            }
        }
        const View before(folder);
        std::vector<Path> folders = {{}};
        while (!folders.empty()) {
            const Path at = std::move(folders.back());
            folders.pop_back();
            Fd fd(::openat(folder, at.empty() ? "." : joined(at).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            std::vector<std::string> names;
            // What cannot be read cannot be written through either: the move would fail.
            if (!fd || !listFolder(fd.get(), names)) continue;
            for (const std::string& name : names) {
                Path path = at;
                path.push_back(name);
                const auto mine = m_view.unpacked.find(joined(path));
                if (mine != m_view.unpacked.end() && mine->second.kind != Node::Folder) continue;  // replaced
                const std::optional<Node> node = before.lookup(path);
                if (node && node->kind == Node::Folder) folders.push_back(path);
                if (!node || node->kind != Node::Link) continue;
                if (before.resolve(at, node->target, true).reach != Reach::Outside &&
                    m_view.resolve(at, node->target, true).reach == Reach::Outside) {
                    message = "Refused archive: it would make the link \"" + joined(path) +
                              "\" already in the folder point outside it";
                    return false;
                }
            }
        }
        return true;
    }

private:
    static const char* errorText(archive* a) {
        const char* text = archive_error_string(a);
        return text ? text : "unknown error";
    }

    std::string sizeRefusal(const std::string& name) const {
        return "Refused entry \"" + name + "\": unpacked, the archive would exceed the size limit of " +
               std::to_string(m_maxBytes) + " bytes";
    }

    static std::string refusal(const std::string& name, const Resolution& r) {
        switch (r.reach) {
            case Reach::NotAFolder:
                return "Refused entry \"" + name + "\": \"" + r.blocker + "\" on its way is not a folder";
            case Reach::TooManyLinks:
                return "Refused entry \"" + name + "\": its path leads through too many links";
            default:
                return "Refused entry \"" + name + "\": it would be written outside the target folder";
        }
    }

    // The folder at path in the temporary folder, made where missing.
    Fd openFolder(const Path& path, std::string& message) {
        Fd fd(::openat(m_temp, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        Path done;
        for (const std::string& name : path) {
            done.push_back(name);
            const std::string key = joined(done);
            if (!m_view.unpacked.count(key)) {
                if (::mkdirat(fd.get(), name.c_str(), 0755) != 0) {
                    message = "Cannot create folder \"" + key + "\": " + errnoText();
                    return Fd();
                }
                m_view.unpacked[key] = Node{Node::Folder, {}, key};
            }
            fd = openFolderAt(fd.get(), name);
            if (!fd) {
                message = "Cannot open folder \"" + key + "\": " + errnoText();
                return Fd();
            }
        }
        return fd;
    }

    static bool writeAll(int fd, const char* data, size_t size, off_t offset) {
        while (size > 0) {
            const ssize_t n = ::pwrite(fd, data, size, offset);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = ENOSPC;
                return false;
            }
            data += n;
            size -= static_cast<size_t>(n);
            offset += n;
        }
        return true;
    }

    // The entry's data into fd, counted against the limit before each block is written.
    bool writeData(archive* reader, int fd, const std::string& name, std::string& message) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        std::uint64_t end = 0;
        int d;
        while ((d = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
            if (offset < 0) break;
            const std::uint64_t blockEnd = static_cast<std::uint64_t>(offset) + size;
            end = std::max(end, blockEnd);
            if (end > m_maxBytes - m_written) {
                message = sizeRefusal(name);
                return false;
            }
            if (!writeAll(fd, static_cast<const char*>(block), size, static_cast<off_t>(offset))) {
                message = "Cannot write \"" + name + "\": " + errnoText();
                return false;
            }
        }
        if (d != ARCHIVE_EOF) {
            message = "Damaged entry \"" + name + "\": " + errorText(reader);
            return false;
        }
        m_written += end;
        return true;
    }

    bool unpackEntry(archive* reader, archive_entry* entry, std::string& message) {
        const char* rawName = archive_entry_pathname(entry);
        const std::string name = rawName ? rawName : "";
        if (!isSafeEntryPath(name)) {
            message = "Refused entry \"" + name + "\": it would be written outside the target folder";
            return false;
        }
        const int type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
            message = "Refused entry \"" + name + "\": not a file, folder or link";
            return false;
        }
        const char* hard = archive_entry_hardlink(entry);
        if (!hard && type == AE_IFDIR) {
            // Like mkdir -p: a link in the folder entry's place is followed.
            const Resolution r = m_view.resolve({}, name + "/", true);
            if (r.reach != Reach::Inside) {
                message = refusal(name, r);
                return false;
            }
            return static_cast<bool>(openFolder(r.path, message));
        }
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
            static_cast<std::uint64_t>(archive_entry_size(entry)) > m_maxBytes - m_written) {
            message = sizeRefusal(name);
            return false;
        }
        Path parentPath = components(name);
        const std::string leaf = parentPath.back();
        parentPath.pop_back();
        const Resolution parent = m_view.resolve({}, joined(parentPath), true);
        if (parent.reach != Reach::Inside) {
            message = refusal(name, parent);
            return false;
        }
        Path at = parent.path;
        at.push_back(leaf);
        const std::string key = joined(at);
        if (const std::optional<Node> there = m_view.lookup(at); there && there->kind == Node::Folder) {
            message = "Refused entry \"" + name + "\": a folder of that name is there already";
            return false;
        }
        Fd folder = openFolder(parent.path, message);
        if (!folder) return false;
        if (m_view.unpacked.count(key) && ::unlinkat(folder.get(), leaf.c_str(), 0) != 0) {
            message = "Cannot replace \"" + name + "\": " + errnoText();
            return false;
        }

        if (hard) {
            const std::string source = hard;
            std::optional<Node> node;
            Path sourcePath;
            if (isSafeEntryPath(source)) {
                sourcePath = components(source);
                const std::string sourceLeaf = sourcePath.back();
                sourcePath.pop_back();
                const Resolution r = m_view.resolve({}, joined(sourcePath), true);
                sourcePath = r.path;
                sourcePath.push_back(sourceLeaf);
                if (r.reach == Reach::Inside && m_view.unpacked.count(joined(sourcePath)))
                    node = m_view.unpacked.at(joined(sourcePath));
            }
            // Only to a file of this archive: one the folder held may be anything of anyone's.
            if (!node || node->kind != Node::File) {
                message = "Refused hard link \"" + name + "\" to \"" + source + "\"";
                return false;
            }
            m_view.unpacked.erase(key);
            if (::linkat(m_temp, joined(sourcePath).c_str(), folder.get(), leaf.c_str(), 0) != 0) {
                message = "Cannot create link \"" + name + "\": " + errnoText();
                return false;
            }
            m_view.unpacked[key] = Node{Node::File, {}, name};
            if (archive_entry_size(entry) <= 0) return true;
            Fd file(::openat(folder.get(), leaf.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!file || !writeData(reader, file.get(), name, message)) {
                if (message.empty()) message = "Cannot write \"" + name + "\": " + errnoText();
                return false;
            }
            if (!file.close()) {
                message = "Cannot write \"" + name + "\": " + errnoText();
                return false;
            }
            return true;
        }

        if (type == AE_IFLNK) {
            const char* rawTarget = archive_entry_symlink(entry);
            if (!rawTarget || !isSafeLinkTarget(name, rawTarget)) {
                message = "Refused link \"" + name + "\" to \"" + (rawTarget ? rawTarget : "") +
                          "\": it points outside the target folder";
                return false;
            }
            // Written as it is followed here: a backslash is a separator.
            std::string target = rawTarget;
            std::replace(target.begin(), target.end(), '\\', '/');
            m_view.unpacked[key] = Node{Node::Link, target, name};
            const Reach reach = m_view.resolve(parent.path, target, true).reach;
            if (reach == Reach::Outside || reach == Reach::TooManyLinks) {
                message = "Refused link \"" + name + "\" to \"" + rawTarget + "\": " +
                          (reach == Reach::Outside ? "it points outside the target folder" : "it leads through too many links");
                return false;
            }
            if (::symlinkat(target.c_str(), folder.get(), leaf.c_str()) != 0) {
                message = "Cannot create link \"" + name + "\": " + errnoText();
                return false;
            }
            return true;
        }

        m_view.unpacked[key] = Node{Node::File, {}, name};
        // Permissions come from this user's umask, never from the archive.
        Fd file(::openat(folder.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file) {
            message = "Cannot write \"" + name + "\": " + errnoText();
            return false;
        }
        if (!writeData(reader, file.get(), name, message)) return false;
        if (archive_entry_mtime_is_set(entry)) {
            const timespec times[2] = {{0, UTIME_OMIT}, {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
            static_cast<void>(::futimens(file.get(), times));  // the time is a nicety; the data is not
        }
        if (!file.close()) {
            message = "Cannot write \"" + name + "\": " + errnoText();
            return false;
        }
        return true;
    }

    View m_view;
    int m_temp;
    std::uint64_t m_maxBytes;
    std::uint64_t m_written = 0;
};

// Moves the entries of the temporary folder `from` into `to`: into the folders there already,
// over files and links of the same name.
bool moveEntries(int from, int to, const Path& at, std::string& message) {
    std::vector<std::string> names;
    if (!listFolder(from, names)) {
        message = "Cannot read the temporary folder: " + errnoText();
        return false;
    }
    for (const std::string& name : names) {
        Path path = at;
        path.push_back(name);
        struct stat source, there;
        if (::fstatat(from, name.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0) {
            message = "Cannot move \"" + joined(path) + "\" into the target folder: " + errnoText();
            return false;
        }
        const bool exists = ::fstatat(to, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
        if (S_ISDIR(source.st_mode) && exists && S_ISDIR(there.st_mode)) {
            const Fd innerFrom = openFolderAt(from, name);
            const Fd innerTo = openFolderAt(to, name);
            if (!innerFrom || !innerTo) {
                message = "Cannot open folder \"" + joined(path) + "\": " + errnoText();
                return false;
            }
            if (!moveEntries(innerFrom.get(), innerTo.get(), path, message)) return false;
            continue;
        }
        if (exists && S_ISDIR(there.st_mode)) {
            message = "Cannot move \"" + joined(path) + "\" into the target folder: a folder of that name is there";
            return false;
        }
        if (::renameat(from, name.c_str(), to, name.c_str()) != 0) {
            message = "Cannot move \"" + joined(path) + "\" into the target folder: " + errnoText();
            return false;
        }
    }
    return true;
}

// The temporary folder beside the target folder, on its filesystem so that entries move in by
// rename. Locked while the decoder runs: one of its pattern that nobody holds was left by a
// decoder that was killed, and goes when the next one starts (two decoders unpacking into one
// folder at once are not supported anyway).
class TempFolder {
public:
    ~TempFolder() {
        std::string ignored;
        remove(ignored);
    }

    bool make(const fs::path& folder, std::string& message) {
        const fs::path beside = folder.parent_path();
        const std::string prefix = "." + folder.filename().string() + ".7zdec-";
        std::vector<std::string> names;
        if (const Fd parent(::open(beside.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            parent && listFolder(parent.get(), names)) {
            for (const std::string& name : names) {
                if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
                const Fd stale = openFolderAt(parent.get(), name);
                if (stale && ::flock(stale.get(), LOCK_EX | LOCK_NB) == 0) {
                    std::error_code ignored;
                    fs::remove_all(beside / name, ignored);
                }
            }
        }
        std::string pattern = (beside / (prefix + "XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) {
            message = "Cannot create a temporary folder beside " + folder.string() + ": " + errnoText();
            return false;
        }
        m_path = pattern;
        m_fd = Fd(::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!m_fd || ::flock(m_fd.get(), LOCK_EX | LOCK_NB) != 0) {
            message = "Cannot open the temporary folder " + m_path.string() + ": " + errnoText();
            return false;
        }
        struct stat a, b;
        if (::fstat(m_fd.get(), &a) != 0 || ::stat(folder.c_str(), &b) != 0 || a.st_dev != b.st_dev) {
            message = "Cannot unpack into " + folder.string() + ": it is not on the filesystem of the folder above it";
            return false;
        }
        return true;
    }

    int fd() const { return m_fd.get(); }

    // False, with the reason appended to message, when it could not be removed.
    bool remove(std::string& message) {
        if (m_path.empty()) return true;
        std::error_code error;
        fs::remove_all(m_path, error);
        if (error) {
            message += (message.empty() ? "" : "; ") + std::string("the temporary folder ") + m_path.string() +
                       " could not be removed: " + error.message();
            return false;
        }
        m_path.clear();
        m_fd.close();
        return true;
    }

private:
    fs::path m_path;
    Fd m_fd;
};

struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReadCloser>;

Reader openReader(const std::string& path, std::string& message) {
    Reader reader(archive_read_new());
    archive_read_support_format_all(reader.get());
    archive_read_support_filter_all(reader.get());
    if (archive_read_open_filename(reader.get(), path.c_str(), 1 << 16) != ARCHIVE_OK) {
        message = "Cannot open archive " + path + ": " + archive_error_string(reader.get());
        return nullptr;
    }
    return reader;
}

}  // namespace

bool isSafeEntryPath(const std::string& path) {
    if (path.empty() || isAbsolute(path)) return false;
    const std::vector<std::string> parts = components(path);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        // A trailing separator (a folder entry) leaves one empty last part.
        if (p.empty() && i + 1 == parts.size() && i > 0) continue;
        if (p.empty() || p == "." || p == "..") return false;
    }
    return true;
}

bool isSafeLinkTarget(const std::string& entryPath, const std::string& target) {
    if (target.empty() || isAbsolute(target)) return false;
    // Depth of the folder the link sits in, then walk the target from there.
    int depth = static_cast<int>(components(entryPath).size()) - 1;
    for (const std::string& p : components(target)) {
        if (p.empty() || p == ".") continue;
        if (p == "..") {
            if (--depth < 0) return false;
        } else {
            ++depth;
        }
    }
    return true;
}

int extractArchive(const std::string& path, std::uint64_t maxBytes, std::string& message) {
    Reader reader = openReader(path, message);
    if (!reader) return 1;
    const Fd folder(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::error_code error;
    const fs::path here = fs::current_path(error);
    if (!folder || error) {
        message = "Cannot open the current folder: " + (error ? error.message() : errnoText());
        return 1;
    }
    TempFolder temp;
    if (!temp.make(here, message)) return 1;
    Unpacker unpacker(folder.get(), temp.fd(), maxBytes);
    const bool ok = unpacker.unpack(reader.get(), message) && unpacker.checkLinks(folder.get(), message) &&
                    moveEntries(temp.fd(), folder.get(), {}, message);
    // After a failed move the folder holds part of the archive; the message says which entry failed.
    if (!temp.remove(message) || !ok) return 1;
    return 0;
}

}  // namespace kx7z
