#include "tools/7zdec/seven_zip_decoder.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <vector>

namespace kx7z {

namespace {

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

struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReadCloser>;
using Writer = std::unique_ptr<archive, WriteCloser>;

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

const char* errorText(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

// The first pass: names and links only, nothing written.
bool checkEntries(const std::string& path, std::string& message) {
    Reader reader = openReader(path, message);
    if (!reader) return false;
    archive_entry* entry = nullptr;
    int entries = 0;
    for (;;) {
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) {
            message = std::string("Damaged archive: ") + errorText(reader.get());
            return false;
        }
        ++entries;
        const char* name = archive_entry_pathname(entry);
        const std::string entryPath = name ? name : "";
        if (!isSafeEntryPath(entryPath)) {
            message = "Refused entry \"" + entryPath + "\": it would be written outside the target folder";
            return false;
        }
        if (const char* hard = archive_entry_hardlink(entry)) {
            if (!isSafeEntryPath(hard)) {
                message = "Refused hard link \"" + entryPath + "\" to \"" + hard + "\"";
                return false;
            }
        }
        if (archive_entry_filetype(entry) == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !isSafeLinkTarget(entryPath, target)) {
                message = "Refused link \"" + entryPath + "\" to \"" + (target ? target : "") +
                          "\": it points outside the target folder";
                return false;
            }
        }
        const int type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
            message = "Refused entry \"" + entryPath + "\": not a file, folder or link";
            return false;
        }
        // Reading the data also proves it decodes, before anything is written.
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int d;
        while ((d = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        }
        if (d != ARCHIVE_EOF) {
            message = "Damaged entry \"" + entryPath + "\": " + errorText(reader.get());
            return false;
        }
    }
    if (entries == 0) {
        message = "The archive holds no entries";
        return false;
    }
    return true;
}

}  // namespace

bool isSafeEntryPath(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == '\\' || hasDrive(path)) return false;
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
    if (target.empty() || target[0] == '/' || target[0] == '\\' || hasDrive(target)) return false;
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

int extractArchive(const std::string& path, std::string& message) {
    if (!checkEntries(path, message)) return 1;
    Reader reader = openReader(path, message);
    if (!reader) return 1;
    Writer writer(archive_write_disk_new());
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
    archive_write_disk_set_standard_lookup(writer.get());
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) {
            message = std::string("Damaged archive: ") + errorText(reader.get());
            return 1;
        }
        // Permissions come from this user's umask, never from the archive.
        archive_entry_set_perm(entry, archive_entry_filetype(entry) == AE_IFDIR ? 0755 : 0644);
        const std::string name = archive_entry_pathname(entry);
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            message = "Cannot write \"" + name + "\": " + errorText(writer.get());
            return 1;
        }
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int d;
        while ((d = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
                message = "Cannot write \"" + name + "\": " + errorText(writer.get());
                return 1;
            }
        }
        if (d != ARCHIVE_EOF) {
            message = "Damaged entry \"" + name + "\": " + errorText(reader.get());
            return 1;
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            message = "Cannot finish \"" + name + "\": " + errorText(writer.get());
            return 1;
        }
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        message = std::string("Cannot finish writing: ") + errorText(writer.get());
        return 1;
    }
    return 0;
}

}  // namespace kx7z
