#include "src/app/process_entry.h"

#include <signal.h>
#include <unistd.h>

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

QtMessageHandler qtHandlerBeforeEntry = nullptr;

std::string variableText(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Set while a Qt platform that cannot start is to end the process with this code and no word.
int quietPlatformFailureExit = -1;

}  // namespace

std::string displayFailureText(const std::string& platform, const std::string& display,
                               const std::string& waylandDisplay, bool job) {
    // These platforms open no display: where one failed, no variable of a display is the cause.
    const std::string platformName = platform.substr(0, platform.find(':'));
    if (platformName == "offscreen" || platformName == "minimal")
        return "kestrix: the Qt platform \"" + platform +
               "\" (QT_QPA_PLATFORM) did not start, though it needs no display";
    const bool wayland = platform.rfind("wayland", 0) == 0;
    const char* variable = wayland ? "WAYLAND_DISPLAY" : "DISPLAY";
    const std::string& named = wayland ? waylandDisplay : display;
    std::string text = named.empty()
                           ? std::string("kestrix: cannot open a display: ") + variable + " is not set"
                           : "kestrix: cannot open the display \"" + named + "\" (" + variable + ")";
    if (!platform.empty()) text += " for the Qt platform \"" + platform + "\" (QT_QPA_PLATFORM)";
    if (!job) return text + "; the window needs a running desktop or X server (Xvfb) there";
    // A job takes the offscreen platform where none of the three is set: those that are go.
    const std::pair<const char*, const std::string*> variables[] = {
        {"DISPLAY", &display}, {"WAYLAND_DISPLAY", &waylandDisplay}, {"QT_QPA_PLATFORM", &platform}};
    std::vector<const char*> set;
    for (const auto& [name, value] : variables)
        if (!value->empty()) set.push_back(name);
    if (set.empty()) return text + "; a job needs none";
    std::string unset;
    for (size_t i = 0; i < set.size(); ++i)
        unset += std::string(i == 0 ? "" : i + 1 == set.size() ? " and " : ", ") + set[i];
    return text + "; a job needs none: unset " + unset + " to run without one";
}

namespace {

// The display Qt's platform was to open, by the variable that names it.
std::string platformFailureText() {
    // Only the window needs one: a job shows none and answers no box.
    return displayFailureText(variableText("QT_QPA_PLATFORM"), variableText("DISPLAY"),
                              variableText("WAYLAND_DISPLAY"), consoleMode || suppressMessageBoxes);
}

// Qt ends the process with abort() when its platform cannot start, after telling of a missing
// plug-in and a reinstall: where the display could not be opened, the user needs that display
// named instead. Any other failure of the platform (a plug-in or its libraries missing) keeps
// Qt's own words, which name the cause.
bool displayRefused = false;

void onQtMessageAtEntry(QtMsgType type, const QMessageLogContext& where, const QString& text) {
    if (type == QtFatalMsg && quietPlatformFailureExit >= 0) {
        std::fflush(nullptr);
        ::_exit(quietPlatformFailureExit);
    }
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

QuietPlatformFailure::QuietPlatformFailure(int exitCode) : m_before(quietPlatformFailureExit) {
    quietPlatformFailureExit = exitCode;
}

QuietPlatformFailure::~QuietPlatformFailure() { quietPlatformFailureExit = m_before; }

int processEntry(int argc, char** argv, ApplicationMain run, void* userData, EntryAnswer answerFirst) {
    consoleMode = startedFromConsoleWrapper();
    // A headless run shows no window and has nobody to answer a box, from the first one on (a
    // command-line error, the denoiser's fallback): its messages go to standard output, as a
    // console run's do.
    const bool headless = asksForHeadlessRun(argc, argv);
    if (headless) suppressMessageBoxes = true;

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
    context.headless = headless;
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
    const kxos::SingleInstanceBlock::Result instance = block.create("kestrix_shmem", 1);
    if (instance == kxos::SingleInstanceBlock::kFailed) {
        // A lock that cannot be taken (another user's file, something else of its name) hides
        // a copy already running: this one logs to a file of its own, as a second copy does,
        // rather than move a running copy's log aside.
        std::fprintf(consoleMode || suppressMessageBoxes ? stdout : stderr,
                     "Warning: The instance lock %s cannot be taken (%s): another running copy is not "
                     "noticed, and this one logs to a file of its own.\n",
                     block.lockPath().c_str(), block.reason().c_str());
        context.separateLogFile = true;
    } else if (instance == kxos::SingleInstanceBlock::kAlreadyExists) {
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
