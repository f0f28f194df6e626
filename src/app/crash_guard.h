// The crash guard around the application's run: the command line, start-up and the event
// loop. A crash there writes the process's one dump, tells the user and ends the run with -1,
// so that the normal teardown still follows.
#pragma once

#include <string>

namespace kestrix {

// "Kestrix_b<build number>_p<process id>", the dump's name without its extension.
std::string crashDumpBaseName();

// The dump's full path: the private per-user temporary folder and the base name + ".dmp".
std::string crashDumpFilePath();

// Runs body and returns its result, or -1 after a crash inside it. Console mode prints the
// crash message to standard output; otherwise a message box shows it. The message names the
// dump, or the path where none could be made.
int runWithCrashGuard(int (*body)(void* userData), void* userData);

}  // namespace kestrix
