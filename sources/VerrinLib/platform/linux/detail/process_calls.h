// Processes on Linux: an opened process is a pidfd with its id, which stays valid and names the
// same process however long it is held; the snapshot lists /proc.
#pragma once

#include <cstdint>
#include <vector>

#include "sources/VerrinLib/string/string.h"

namespace Verrin::Linux {

struct ProcessRecord;

constexpr int32_t kAccessDenied = 5;

// 0 and the record, or the Windows error code (kept as the last error): 5 when the process
// exists but the caller may not signal it, 87 when there is no such process.
int32_t openProcess(uint32_t pid, ProcessRecord*& record);
void closeProcess(ProcessRecord* record);
// SIGKILL; false with the last error set.
bool terminateProcess(ProcessRecord* record);
bool processRunning(const ProcessRecord* record);
uint32_t processId(const ProcessRecord* record);
// The executable's full path; false with the last error set.
bool processExecutable(const ProcessRecord* record, String& path);

struct ProcessEntry {
    uint32_t pid = 0;
    String name;
};
// Every process with its image name, after a first entry for no process (pid 0, "[System
// Process]") as the system's snapshots begin; empty when /proc cannot be read.
std::vector<ProcessEntry> processSnapshot();

uint32_t currentProcessId();
[[noreturn]] void exitProcess(int code);

}  // namespace Verrin::Linux
