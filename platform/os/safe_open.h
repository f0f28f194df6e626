// Opening files for writing where a planted link or a foreign file must not be written, and
// for reading where a path from outside must not block or hand over a device.
#pragma once

#include <cstddef>
#include <string>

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

// Takes one chunk of what readAllBytes read; false stops the reading.
using ReadChunkSink = bool (*)(void* context, const char* data, size_t size);

// Reads from fd to its end, going on after interrupted reads, and hands the bytes to sink
// in chunks of at most 4096 in the order read. True at the end of the file; false when a
// read failed (errno set) or the sink stopped. Async-signal-safe when the sink is.
bool readAllBytes(int fd, ReadChunkSink sink, void* context);

// The same, appending the bytes to out; false with errno set and out as far as it was read
// (not async-signal-safe: it allocates).
bool readAllBytes(int fd, std::string& out);

// What openRegularFile's refusals are called in messages.
inline constexpr char kNotRegularFileText[] = "not a regular file";

// Opens an existing file for reading (accessMode O_RDONLY) or reading and writing (O_RDWR),
// close-on-exec, only when it is a regular file. The open itself never blocks: a FIFO
// without a writer, a device or a socket is opened without waiting (O_NONBLOCK, cleared
// again once the file is known to be regular) and refused. Returns the descriptor, or -1
// with errno set: EISDIR for a folder, ENXIO for anything else that is not a regular file.
int openRegularFile(const char* path, int accessMode);
// True for the errno values with which openRegularFile refuses what is not a regular file.
bool isNotRegularFileError(int err);

}  // namespace kxos
