/*
 * Writes a list of TestEntry values into one 7-Zip file through libarchive. A single ok flag
 * carries the result from opening through each entry to the close, and the first failure ends the
 * loop. The writer is closed and freed on every path out, so a failed call leaks no handle.
 */
#include "tools/7zdec/testdata/test_archives.h"

#include <archive.h>
#include <archive_entry.h>

namespace kx7z {

bool writeTestArchive(const std::string& archivePath, const std::vector<TestEntry>& entries) {
    archive* writer = archive_write_new();
    bool ok = archive_write_set_format_7zip(writer) == ARCHIVE_OK &&
              archive_write_open_filename(writer, archivePath.c_str()) == ARCHIVE_OK;
    for (const TestEntry& e : entries) {
        if (!ok) break;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        switch (e.kind) {
            case TestEntry::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_perm(entry, 0644);
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
                break;
            case TestEntry::Folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                archive_entry_set_perm(entry, 0755);
                break;
            case TestEntry::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_perm(entry, 0777);
                archive_entry_set_symlink(entry, e.content.c_str());
                break;
            // A hard link is a regular-file entry that names its target; no size is set, and the
            // check before writing data skips it.
            case TestEntry::Hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.content.c_str());
                break;
        }
        // Anything but ARCHIVE_OK counts as failure, libarchive's warnings included.
        ok = archive_write_header(writer, entry) == ARCHIVE_OK;
        if (ok && e.kind == TestEntry::File && !e.content.empty())
            ok = archive_write_data(writer, e.content.data(), e.content.size()) ==
                 static_cast<la_ssize_t>(e.content.size());
        archive_entry_free(entry);
    }
    // Closing finishes the archive, so an error here means an unusable file even when each entry
    // went in.
    if (archive_write_close(writer) != ARCHIVE_OK) ok = false;
    archive_write_free(writer);
    return ok;
}

}  // namespace kx7z
