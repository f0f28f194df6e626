#include "src/app/process_entry.h"

#include <signal.h>
#include <unistd.h>

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/process.h"
#include "platform/os/single_instance.h"
#include "sdkutils/log/process_flags.h"
#include "src/app/system_message_box.h"

namespace kestrix {

bool isConsoleWrapperPath(const std::string& path) {
    return path.find("kestrix_console") != std::string::npos;
}

bool startedFromConsoleWrapper() {
    const int32_t parent = kxos::parentProcessId(kxos::currentProcessId());
    std::string path;
    return parent > 0 && kxos::processExecutablePath(parent, path) && isConsoleWrapperPath(path);
}

namespace {
// Whether the arguments ask for a headless run ("-headless" or "--headless").
bool asksForHeadlessRun(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-headless") == 0 || std::strcmp(argv[i], "--headless") == 0) return true;
    return false;
}

bool headlessRun = false;
QtMessageHandler qtHandlerBeforeEntry = nullptr;

std::string variableText(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The display Qt's platform was to open, by the variable that names it.
std::string platformFailureText() {
    const std::string platform = variableText("QT_QPA_PLATFORM");
    const char* variable = platform.rfind("wayland", 0) == 0 ? "WAYLAND_DISPLAY" : "DISPLAY";
    const std::string display = variableText(variable);
    std::string text = display.empty()
                           ? std::string("kestrix: cannot open a display: ") + variable + " is not set"
                           : "kestrix: cannot open the display \"" + display + "\" (" + variable + ")";
    if (!platform.empty()) text += " for the Qt platform \"" + platform + "\" (QT_QPA_PLATFORM)";
    // Only the window needs one: a job without a display variable runs on the offscreen platform.
    text += consoleMode || headlessRun
                ? "; a job needs none: unset DISPLAY and QT_QPA_PLATFORM to run without one"
                : "; the window needs a running desktop or X server (Xvfb) there";
    return text;
}

// Qt ends the process with abort() when its platform cannot start, after telling of a missing
// plug-in and a reinstall: where the display could not be opened, the user needs that display
// named instead. Any other failure of the platform (a plug-in or its libraries missing) keeps
// Qt's own words, which name the cause.
bool displayRefused = false;

void onQtMessageAtEntry(QtMsgType type, const QMessageLogContext& where, const QString& text) {
    if (type != QtFatalMsg && text.startsWith(QLatin1String("could not connect to display"))) {
        displayRefused = true;
        return;
    }
    if (type != QtFatalMsg && displayRefused &&
        text.startsWith(QLatin1String("Could not load the Qt platform plugin")))
        return;
    if (type == QtFatalMsg && displayRefused && text.contains(QLatin1String("Qt platform plugin"))) {
        std::fprintf(stderr, "%s\n", platformFailureText().c_str());
        std::fflush(nullptr);
        // Inside Qt's start: nothing of ours needs its end, and the single-instance lock goes
        // with the process.
        ::_exit(1);
    }
    qtHandlerBeforeEntry(type, where, text);
}

// Qt's handler from before the entry again at its end.
struct QtMessagesAtEntry {
    QtMessagesAtEntry() { qtHandlerBeforeEntry = qInstallMessageHandler(onQtMessageAtEntry); }
    ~QtMessagesAtEntry() { qInstallMessageHandler(qtHandlerBeforeEntry); }
};

}  // namespace

int processEntry(int argc, char** argv, ApplicationMain run, void* userData, EntryAnswer answerFirst) {
    consoleMode = startedFromConsoleWrapper();
    // A headless run shows no window and has nobody to answer a box, from the first one on (a
    // command-line error, the denoiser's fallback): its messages go to standard output, as a
    // console run's do.
    headlessRun = asksForHeadlessRun(argc, argv);
    if (headlessRun) suppressMessageBoxes = true;

    // Output goes straight to the terminal or the wrapper: in order with standard error, and
    // complete even when the process ends on a signal.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Before the first Qt application, the single-instance question's included.
    const QtMessagesAtEntry qtMessages;

    // A write past the file-size limit (ulimit -f) fails with EFBIG, as a full disk does, so
    // that the writers report it and remove what they left; the signal would end the program
    // with no word and a partial file beside the output.
    ::signal(SIGXFSZ, SIG_IGN);

    ::setenv("QT_QUICK_BACKEND", "software", 1);
    // For the SDK library; set here, before any thread exists, rather than after the Qt
    // application is made.
    ::setenv("ZELK_DR_HACK_KESTRIX", "1", 1);

    EntryContext context;
    context.argc = argc;
    context.argv = argv;
    context.headless = headlessRun;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) context.commandLine += ' ';
        context.commandLine += argv[i];
    }
    // The usage, for one, is no reason to ask about another instance or to need a display.
    if (answerFirst) {
        const int exitCode = answerFirst(context);
        if (exitCode >= 0) return exitCode;
    }

    kxos::SingleInstanceBlock block;
    if (block.create("kestrix_shmem", 1) == kxos::SingleInstanceBlock::kAlreadyExists) {
        if (consoleMode || suppressMessageBoxes) {
            std::printf("Warning: Application is already running. Performance may be reduced.\n");
        } else if (showSystemMessageBox("Warning",
                                        "Application is already running.\nPerformance will be reduced!\n\n"
                                        "Continue with new instance?",
                                        MessageBoxIcon::Warning, MessageBoxButtons::YesNo) != kAnswerYes) {
            return 0;
        }
        context.separateLogFile = true;
    }
    return run ? run(context, userData) : 0;
}

}  // namespace kestrix
