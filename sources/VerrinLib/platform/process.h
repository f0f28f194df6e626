// The processes of the machine: a move-only Process over a handle-like object that can end the
// process, tell whether it runs, its id and its executable; listings of the running processes.
// Nothing throws: failures are the error of an Expected, or entries left out of a list.
#pragma once

#include <cstdint>
#include <type_traits>

#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {
namespace Io {
class Path;
}

// A native process handle: the system's record of an opened process (a pidfd and the id), or null.
struct ProcessHandle {
    void* native = nullptr;
};

class VERRIN_API ProcessImpl : public Polymorphic {
public:
    class VERRIN_API IHandle : public Polymorphic {
    public:
        virtual Expected<std::true_type, String> kill() = 0;
        virtual bool isRunning() = 0;
        virtual uint32_t pid() = 0;
        virtual Expected<Io::Path, String> getExecutable() = 0;
        virtual void* getNativeHandle() = 0;
    };
    // No process.
    class EmptyHandle;
    // An opened process, whose handle it closes.
    class Handle;
    // A process that exists but may not be signalled, known by id and executable name.
    class PidHandle;

    explicit ProcessImpl(IHandle* handle);
    ~ProcessImpl() override;
    IHandle& handle() const { return *m_handle; }

private:
    AutoPtr<IHandle> m_handle;
};

class VERRIN_API Process {
public:
    explicit Process(ProcessImpl* impl);
    Process(Process&& o) noexcept;
    Process& operator=(Process&& o) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // Never ends the process.
    ~Process();

    // Takes the handle over, also a null one.
    static Expected<Process, String> getProcessFromHandle(ProcessHandle handle);
    static Expected<Process, String> getProcessFromId(uint32_t processId);
    // In listing order; processes that cannot be opened are left out.
    static Stack<Process> listRunningProcesses();

    Expected<std::true_type, String> kill();
    bool isRunning() const;
    uint32_t pid() const;
    Expected<Io::Path, String> getExecutable() const;

private:
    AutoPtr<ProcessImpl> m_impl;
};

// The executable names of the running processes (without a path, and without ".exe": names on
// Linux have none).
VERRIN_API Stack<String> listRunningProcesses();
// Whether a process of that executable name runs, letter case ignored; a ".exe" at the end of
// the name is not part of it here. A path never matches.
VERRIN_API bool isProcessRunning(const String& executableName);
VERRIN_API uint32_t getThisProcessPid();
// Ends the calling process at once with exit code 0.
[[noreturn]] VERRIN_API void exitProcess();

}  // namespace Verrin
