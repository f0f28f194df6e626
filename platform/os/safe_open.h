// Opening files for writing where a planted link or a foreign file must not be written.
#pragma once

#include <cstddef>

namespace kxos {

// Opens a regular file for writing without following a link at its last component; a
// missing file is created with mode 0600. Anything but a regular file of the calling user
// with a single link is refused, and a looser mode is narrowed to 0600. With truncate the
// file is emptied after these checks (never before). Returns the descriptor (close-on-exec)
// or -1 with errno set. Async-signal-safe.
int openPrivateFileForWriting(const char* path, bool truncate);

// Writes all size bytes, going on after interrupted or partial writes. False with errno set
// (ENOSPC when the file takes no more) on failure. Async-signal-safe.
bool writeAllBytes(int fd, const void* data, size_t size);

}  // namespace kxos
