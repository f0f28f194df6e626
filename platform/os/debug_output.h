// The debugger output channel: developer traces, which only a debugger sees. A process that
// a tracer (gdb, strace) is attached to writes them to standard error, as does one started
// with NEBX_DEBUG_OUTPUT set (to anything but "" and "0"); any other drops them, so that
// they do not fill the console of a user's render job.
#pragma once

namespace kxos {

// Writes the text as it is (no line end is added).
void outputDebugString(const char* text);

// Whether a tracer is attached to this process now.
bool debuggerAttached();

// Tests only: receives every text instead of standard error (null restores it).
void setDebugOutputSinkForTesting(void (*sink)(const char* text));

}  // namespace kxos
