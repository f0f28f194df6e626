#include "src/app/process_entry.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
}  // namespace

int processEntry(int argc, char** argv, ApplicationMain run, void* userData) {
    consoleMode = startedFromConsoleWrapper();
    // A headless run shows no window and has nobody to answer a box, from the first one on (a
    // command-line error, the denoiser's fallback): its messages go to standard output, as a
    // console run's do.
    if (asksForHeadlessRun(argc, argv)) suppressMessageBoxes = true;

    // Output goes straight to the terminal or the wrapper: in order with standard error, and
    // complete even when the process ends on a signal.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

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
    for (int i = 1; i < argc; ++i) {
        if (i > 1) context.commandLine += ' ';
        context.commandLine += argv[i];
    }

    kxos::SingleInstanceBlock block;
    if (block.create("kestrix_shmem", 1) == kxos::SingleInstanceBlock::kAlreadyExists) {
        if (consoleMode || suppressMessageBoxes) {
            std::printf("Warning: Application is already running. Performance may be reduced.");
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
