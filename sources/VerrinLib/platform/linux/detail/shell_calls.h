// What the shell and diagnostics functions ask of the system: return addresses and their
// symbols, and desktop programs started detached.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sources/VerrinLib/string/string.h"

namespace Verrin::Linux {

// Up to maxFrames return addresses, the frame of the function that called this one first.
int captureCallerFrames(void** frames, int maxFrames);
// Loads the unwinder once; later calls do nothing.
void prepareStackCapture();
// The demangled dynamic symbol holding address and its start; false when none names it (the
// library's hidden functions have no dynamic symbol).
bool symbolAt(const void* address, String& name, const void*& start);

// The full path of a program found on PATH; empty when there is none.
std::string findProgram(const char* name);
// Starts the command through the shell in the background and reaps the shell at once, so the
// program runs on detached and leaves no zombie; false when the shell could not run it.
bool startDetached(const std::vector<std::string>& command);
// Runs the program (a full path) to its end without a shell, its streams on /dev/null; true when
// it exits with 0.
bool runToEnd(const std::vector<std::string>& command);
// A file: URI of an absolute path, its bytes percent-encoded where a URI needs it.
std::string fileUri(const std::string& path);

}  // namespace Verrin::Linux
