// The calling thread's stack: return addresses from backtrace() and one text line per frame,
// "[i] (0xADDRESS) : name". The crash handler writes the same lines into its dump.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kxos {

// Up to maxFrames return addresses of the caller's stack, the caller's own frame first, after
// skipping skip more frames of its callees' (0 keeps the caller). Safe in a signal handler once
// warmStackCapture ran, while maxFrames + skip stays below 255 (more takes a heap buffer).
int captureStackFrames(void** frames, int maxFrames, int skip);

// Loads backtrace()'s unwinder, which is not safe to do inside a signal handler.
void warmStackCapture();

// The line of frame index at address, in the buffer (cut to size, always terminated); returns
// the length written. The name is the symbol's (demangled when asked), or the module and the
// offset into it ("libfoo.so+0x1a2b") for a function the dynamic symbols do not name;
// "(unresolved)" for an address in no module. Without demangling it allocates nothing.
size_t formatStackLine(char* buffer, size_t size, int index, const void* address, bool demangle);

// The lines of the caller's stack (its own frame first), demangled.
std::vector<std::string> captureStackLines(int maxFrames = 32767);

// Writes the lines of the frames to fd without allocating: the crash handler's trace.
void writeStackLines(int fd, void* const* frames, int count);

}  // namespace kxos
