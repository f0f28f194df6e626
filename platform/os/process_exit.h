// Whether the process is ending, for a module's last destructor: it runs both when the process
// exits and when the module is unloaded, and only in the first case may it leave threads be.
#pragma once

#include <memory>

namespace kxos {

// Once per module copy, early (from a constructor): registers the exit handler. At exit the
// handlers run before the modules' destructors; at unload the module's destructors run first.
void watchProcessExit();
// True once exit handlers have started.
bool processExitStarted();

// Bounds the last steps of a process's end, which may wait on work nobody needs any more (a
// library waiting for its threads). Once armed, a process that has not left the deadline's scope
// within boundMs ends at once with the code, without exit handlers or destructors.
class ExitDeadline {
public:
    ExitDeadline();
    ~ExitDeadline();
    ExitDeadline(const ExitDeadline&) = delete;
    ExitDeadline& operator=(const ExitDeadline&) = delete;
    void arm(int exitCode, int boundMs);

private:
    struct Watch;
    std::unique_ptr<Watch> m_watch;
};

}  // namespace kxos
