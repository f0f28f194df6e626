#include "src/app/crash_guard.h"

#include <cstdio>

#include "platform/os/crash_handler.h"
#include "platform/os/process.h"
#include "platform/os/user_folders.h"
#include "sdkutils/log/process_flags.h"
#include "src/app/build_info.h"
#include "src/app/system_message_box.h"

namespace kestrix {

std::string crashDumpBaseName() {
    char name[32];
    std::snprintf(name, sizeof name, "Kestrix_b%d_p%d", buildInfo().buildNumber, kxos::currentProcessId());
    return name;
}

std::string crashDumpFilePath() {
    // When the folder cannot be made safely the dump's creation fails later, after the
    // "Writing crash dump" line, and the run goes on without a dump.
    std::string folder;
    kxos::privateTempFolder(folder);
    return folder + "/" + crashDumpBaseName() + ".dmp";
}

namespace {
struct GuardedCall {
    int (*body)(void*);
    void* userData;
    int result;
};
}  // namespace

int runWithCrashGuard(int (*body)(void* userData), void* userData) {
    const std::string baseName = crashDumpBaseName();
    kxos::installCrashHandler(crashDumpFilePath().c_str(), buildDescription().c_str());
    GuardedCall call{body, userData, 0};
    const int sig = kxos::runCrashGuarded(
        [](void* p) {
            auto* c = static_cast<GuardedCall*>(p);
            c->result = c->body(c->userData);
        },
        &call);
    if (sig == 0) return call.result;
    // A dump that could not be made (its folder refused, a full disk) is not reported as
    // written: the user would look for a file that is not there.
    const bool written = kxos::crashDumpWritten();
    char text[4200];
    if (written)
        std::snprintf(text, sizeof text, "Minidump written to %%TEMP%% folder.\nFilename %s.dmp",
                      baseName.c_str());
    else
        std::snprintf(text, sizeof text, "No minidump could be written to\n%s", kxos::crashDumpPath());
    if (consoleMode && written)
        std::printf("Kestrix crashed! %s.dmp written to %%TEMP%%\n", baseName.c_str());
    else if (consoleMode)
        std::printf("Kestrix crashed! No crash dump could be written to %s\n", kxos::crashDumpPath());
    else
        showSystemMessageBox("Kestrix crashed!", text, MessageBoxIcon::Error, MessageBoxButtons::Ok);
    return -1;
}

}  // namespace kestrix
