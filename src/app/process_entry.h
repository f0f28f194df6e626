// The process entry: console mode, the single-instance guard and the environment the
// libraries expect, before the application itself is built and run.
#pragma once

#include <string>

namespace kestrix {

struct EntryContext {
    int argc = 0;
    char** argv = nullptr;
    // The arguments after the program's name, joined by blanks (UTF-8), so that a scene path
    // with blanks given without quotes is still one path.
    std::string commandLine;
    // Another instance runs: the log goes to a file of this process's own.
    bool separateLogFile = false;
    // "-headless" is among the arguments: the run shows no window.
    bool headless = false;
};

// Everything from the Qt application to its teardown; returns the process exit code.
using ApplicationMain = int (*)(EntryContext& context, void* userData);

// What the program answers before the single-instance question and before any window (the
// usage, a malformed command line, a missing display): the process exit code to end with at
// once, or -1 to go on.
using EntryAnswer = int (*)(const EntryContext& context);

// Runs the entry and returns the process exit code: answerFirst's when it answers, 0 at once
// when the user declines to run a second instance, else the result of run. The single-instance
// block is held until the return. A Qt platform that cannot start (a display that cannot be
// opened) ends the process with a message naming the display and exit code 1, where Qt would
// abort.
int processEntry(int argc, char** argv, ApplicationMain run, void* userData,
                 EntryAnswer answerFirst = nullptr);

// What the user is told when Qt's platform cannot open its display: the display by the variable
// that names it (the platform's name in QT_QPA_PLATFORM, the variables' values, empty when
// unset), and for a job which of the variables to unset so that it runs without one.
std::string displayFailureText(const std::string& platform, const std::string& display,
                               const std::string& waylandDisplay, bool job);

// While one lives, a Qt platform that cannot start ends the process at once with exitCode and
// no word of its own: what it was to show has been told on the terminal already.
class QuietPlatformFailure {
public:
    explicit QuietPlatformFailure(int exitCode);
    ~QuietPlatformFailure();
    QuietPlatformFailure(const QuietPlatformFailure&) = delete;
    QuietPlatformFailure& operator=(const QuietPlatformFailure&) = delete;

private:
    int m_before;
};

// Whether an executable path is the console wrapper's: it contains "kestrix_console".
bool isConsoleWrapperPath(const std::string& path);

// Whether the parent process runs the console wrapper.
bool startedFromConsoleWrapper();

}  // namespace kestrix
