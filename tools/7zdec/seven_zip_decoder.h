// The 7-Zip decoder behind `7zdec x <archive>`: unpacks an archive into the current folder,
// refusing anything that would land outside it.
#pragma once

#include <string>

namespace kx7z {

// Whether an entry's path stays inside the target folder: relative, no "." or ".."
// component, no empty name. Backslashes count as separators, since archives made on
// Windows use them.
bool isSafeEntryPath(const std::string& path);
// Whether a symbolic link made at entryPath with this target stays inside the target
// folder: a relative target whose ".." components never climb above the folder.
bool isSafeLinkTarget(const std::string& entryPath, const std::string& target);

// Unpacks archive (7-Zip, or any format libarchive reads) into the current folder. Every
// entry is checked before anything is written, so a refused archive writes nothing; the
// extraction itself runs with libarchive's secure-extraction flags as well. 0 on success,
// else 1 with the reason in message.
int extractArchive(const std::string& archive, std::string& message);

}  // namespace kx7z
