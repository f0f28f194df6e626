// Process identity: own id, parent id and executable paths, read from /proc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxos {

int32_t currentProcessId();

// Whether a process of that id exists (one of another user's counts too).
bool processAlive(int32_t pid);

// The parent of a process, from /proc/<pid>/stat; 0 when the process is unknown.
int32_t parentProcessId(int32_t pid);

// The full path of a process's executable (/proc/<pid>/exe). False when it cannot be read
// (the process is gone or belongs to somebody else); path is left alone then.
bool processExecutablePath(int32_t pid, std::string& path);

// The calling process's own executable.
bool currentExecutablePath(std::string& path);

// Whether a process whose image is imageName runs: the base name of <procRoot>/<pid>/exe or of
// the first word of its cmdline, letter case ignored (a program started through a link carries
// the link's name only there). Never comm, which the kernel cuts to 15 characters. An unreadable
// procRoot counts as no match.
bool findServiceProcess(const std::string& imageName, const std::string& procRoot = "/proc");

// The ids of the processes under procRoot, ascending; empty when it cannot be read.
std::vector<int32_t> listProcessIds(const std::string& procRoot = "/proc");
// A process's image name: the base name of its exe, else of its cmdline's first word (a
// program started through a link carries the link's name only there), else its comm (kernel
// threads have neither). Empty when the process is gone.
std::string processImageName(int32_t pid, const std::string& procRoot = "/proc");

}  // namespace kxos
