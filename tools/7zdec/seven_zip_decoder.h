// The 7-Zip decoder behind `7zdec x <archive>`: unpacks an archive into the current folder,
// refusing anything that would land outside it.
#pragma once

#include <cstdint>
#include <string>

namespace kx7z {

// The unpacked size allowed by default. Sample scenes with their textures stay well below it,
// and a decompression bomb stops here instead of filling the disk; on a disk with less room the
// unpack fails as on any full disk and leaves nothing behind. A ratio to the archive's size
// would refuse honest archives of flat, highly compressible data.
constexpr std::uint64_t kDefaultMaxUnpackedBytes = std::uint64_t{8} << 30;

// Whether an entry's path stays inside the target folder: relative, no "." or ".."
// component, no empty name. Backslashes count as separators, since archives made on
// Windows use them.
bool isSafeEntryPath(const std::string& path);
// Whether a symbolic link made at entryPath with this target stays inside the target folder
// as text: a relative target whose ".." components never climb above the folder. Only a first
// check: where links lead through other links is followed on the folder itself.
bool isSafeLinkTarget(const std::string& entryPath, const std::string& target);

// Unpacks archive (7-Zip, or any format libarchive reads) into the current folder, all or
// nothing: into a temporary folder beside it first, whose entries move into the folder only
// when the whole archive has unpacked and every link in the result still stays inside.
// Entries and links are followed through the links already unpacked and those the folder
// holds; one that would leave it, or an unpacked size past maxBytes (declared or written),
// refuses the archive. 0 on success, else 1 with the reason in message.
int extractArchive(const std::string& archive, std::uint64_t maxBytes, std::string& message);

}  // namespace kx7z
