// The body of the kestrix executable behind the process entry: the Qt application, the
// networking library and the application object, built and torn down in a fixed order.
#pragma once

#include "src/app/app_services.h"
#include "src/app/process_entry.h"

namespace kestrix {

// Returns the process exit code: the application's run, or 250 when the networking library
// does not start.
int runApplication(EntryContext& context, const AppServices& services);

// The entry's first answer (EntryAnswer) for the program: the command line's alone (the usage,
// the version, and for a window's run a malformed command line), then a window's run without a
// display variable, which ends with exit code 1 and a message naming DISPLAY.
int answerBeforeStart(const EntryContext& context);

}  // namespace kestrix
