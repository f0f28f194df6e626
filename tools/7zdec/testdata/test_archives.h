// Archives for tests, written with libarchive: 7-Zip by default, with entries the tests choose,
// hostile ones included.
#pragma once

#include <string>
#include <vector>

namespace kx7z {

struct TestEntry {
    enum Kind { File, Folder, Symlink, Hardlink } kind = File;
    std::string path;
    std::string content;  // a file's bytes, or a link's target
};

// False when libarchive could not write the archive.
bool writeTestArchive(const std::string& archivePath, const std::vector<TestEntry>& entries);

}  // namespace kx7z
