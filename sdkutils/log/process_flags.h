// Process-wide flags the entry point sets once and every subsystem reads.
#pragma once

namespace kestrix {
// Started by the console wrapper: user-visible messages go to standard output and no
// question is asked.
extern bool consoleMode;
// Failure reports write only their log line and show no message box.
extern bool suppressMessageBoxes;
}  // namespace kestrix
