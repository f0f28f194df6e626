// Crash dumps: a handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT that writes one text
// dump per process (signal, faulting address, the build's description, a backtrace and the
// memory map for symbolising it), and a guard that turns such a crash on the guarding thread
// into a return value.
#pragma once

namespace kxos {

// Sets the dump file and the build's description written into it, and installs the handler
// (once per process; later calls only change the two texts). The dump is opened without
// following links and with mode 0600, so it belongs in a private folder. Texts longer than
// the handler's fixed buffers (4095 and 2047 bytes) are cut. False when the handler could
// not be installed.
bool installCrashHandler(const char* dumpPath, const char* buildText);

// The dump path set by installCrashHandler ("" before).
const char* crashDumpPath();

// Whether this process has attempted its dump. Only the first crash writes one; a crash on
// another thread cannot start a second.
bool crashDumpAttempted();

// Whether that attempt made the dump file (false before it, or when the file could not be made).
bool crashDumpWritten();

// Runs body on the calling thread. When a crash signal arrives on this thread while body runs,
// the dump is written (first crash only), body is abandoned where it stood (its locals are not
// destroyed) and the signal number is returned; otherwise 0. Guards nest on one thread; a
// thread that calls this while another thread is guarded runs body unguarded. A crash
// outside every guard writes the dump and then ends the process with the signal.
int runCrashGuarded(void (*body)(void*), void* userData);

}  // namespace kxos
