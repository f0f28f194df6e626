// A file written whole or not at all (kxos::ReplacementFile) with the error codes and messages
// of the image savers and the mesh writer, also those whose library opens files by name (they
// are given the temporary name).
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/os/replacement_file.h"
#include "sdkutils/base/error_code.h"

namespace TsUtils {

// Whether the path lies on one of the kernel's own file systems (proc, sysfs, cgroup, debugfs
// and the like): their entries are devices, settings and views of the system, never images.
inline bool isKernelFileSystem(const char* path) { return kxos::isKernelFileSystem(path); }

// Codes of the errors below; the image savers share them.
enum OutputFileErrorCode : int32_t {
    kOutputCannotOpen = 1,
    kOutputWriteError = 7,
};

// Code 1 "Failed to open file: %i (%i)" with errno and the Windows error for it (on the
// path, when given: a missing folder is "path not found"); "Failed to open file: not a
// regular file" when the open refused a folder, a FIFO or a device.
void makeOpenFileError(ErrorCode& result, const char* location, int err, const char* path = nullptr);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file. A final name that exists and is not a regular file (a
    // folder, a device, a pipe, a dangling link), that the caller may not write, or that
    // lies in a system folder (/dev, /proc, /sys and other kernel file systems) is refused
    // with code 1 and nothing is created; a name that does not open gives code 1 "Failed to
    // open file: %i (%i)". A symbolic link to a regular file writes that file and keeps the
    // link. A hidden temporary name (a leading dot) suits files that are written for a
    // long time, such as recordings. false on failure, with result set at location.
    bool create(ErrorCode& result, const char* location, const char* finalName, bool hidden = false);
    // A stdio stream on the temporary file (binary writing); null before create.
    FILE* file() { return m_core.file(); }
    // The temporary file's name, for libraries that open files by name.
    const char* temporaryName() const { return m_core.temporaryName(); }
    // The name the file gets on commit (a link's target once resolved).
    const char* finalName() const { return m_core.finalName(); }
    // The errno of a create that the system refused; 0 when it succeeded or the name was
    // refused for its kind (a folder, a device, a system folder).
    int errorNumber() const { return m_core.errorNumber(); }

    // Flushes and closes the stdio stream (when one was made), syncs the file to disk and
    // renames it over the final name. A write, sync or close error (the stream's error flag
    // included) or a final name that stopped being a regular file gives code 7 "error
    // writing file" at location, and the temporary file is removed.
    ErrorCode commit(const char* location);
    // Closes and removes the temporary file; the final name is left as it was.
    void abandon() { m_core.abandon(); }

private:
    kxos::ReplacementFile m_core;
};

}  // namespace TsUtils
