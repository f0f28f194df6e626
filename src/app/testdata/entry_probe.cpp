// A stand-in for the application behind the process entry, for tests that start real
// processes: it reports its mode, logs into the application log file, and can hold, crash
// or answer message boxes on request.
//
//   kestrix_entry_probe [--hold] [--crash=segv|abort|fpe|twice|thread] [--answer=yes|no] args...
//
// --hold waits for standard input to close before the crash (or the end); --answer replaces
// the message boxes with lines "[box <title>] <text>" on standard output.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "sdkutils/log/application_log.h"
#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/app/crash_guard.h"
#include "src/app/process_entry.h"
#include "src/app/system_message_box.h"

namespace {

struct Options {
    bool hold = false;
    std::string crash;
    std::string answer;
};
Options g_options;

int printedBox(const char* title, const char* text, kestrix::MessageBoxIcon,
               kestrix::MessageBoxButtons buttons) {
    std::printf("[box %s] %s\n", title, text);
    if (buttons == kestrix::MessageBoxButtons::Ok) return kestrix::kAnswerOk;
    return g_options.answer == "yes" ? kestrix::kAnswerYes : kestrix::kAnswerNo;
}

volatile int g_sink;

void crash(const std::string& how) {
    if (how == "segv") {
        volatile int* p = nullptr;
        *p = 1;
    } else if (how == "abort") {
        std::abort();
    } else if (how == "fpe") {
        volatile int one = 1, zero = 0;
        g_sink = one / zero;
    } else if (how == "thread") {
        std::thread([] { std::abort(); }).join();
    }
}

int body(void* how) {
    if (g_options.hold) {
        std::printf("holding\n");
        char c;
        while (::read(0, &c, 1) > 0) {
        }
    }
    crash(*static_cast<std::string*>(how));
    return 0;
}

int probeMain(kestrix::EntryContext& context, void*) {
    kestrix::ApplicationLogSink sink;
    const bool logOpen = kestrix::openApplicationLogFile(sink.file, context.separateLogFile);
    kestrix::LogHandler previous = kestrix::installApplicationLog(sink);
    logInfo("probe started");
    const char* backend = std::getenv("QT_QUICK_BACKEND");
    const char* hack = std::getenv("ZELK_DR_HACK_KESTRIX");
    std::printf("mode=%s pid=%d separate=%d\nlog=%s\ndump=%s\nenv=%s,%s\nargs=%s\n",
                kestrix::consoleMode ? "console" : "gui", static_cast<int>(::getpid()),
                context.separateLogFile ? 1 : 0, logOpen ? sink.file.path().c_str() : "none",
                kestrix::crashDumpFilePath().c_str(), backend ? backend : "", hack ? hack : "",
                context.commandLine.c_str());
    std::string how = g_options.crash == "twice" ? "segv" : g_options.crash;
    int result = kestrix::runWithCrashGuard(body, &how);
    std::printf("result=%d\n", result);
    if (g_options.crash == "twice") {
        how = "abort";
        g_options.hold = false;
        result = kestrix::runWithCrashGuard(body, &how);
        std::printf("result=%d\n", result);
    }
    kestrix::setLogHandler(previous);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // Probe options come first and are taken out; the rest is the program's command line.
    int first = 1;
    for (; first < argc; ++first) {
        const char* a = argv[first];
        if (std::strcmp(a, "--hold") == 0)
            g_options.hold = true;
        else if (std::strncmp(a, "--crash=", 8) == 0)
            g_options.crash = a + 8;
        else if (std::strncmp(a, "--answer=", 9) == 0)
            g_options.answer = a + 9;
        else
            break;
    }
    if (!g_options.answer.empty()) kestrix::setSystemMessageBoxHandler(printedBox);
    argv[first - 1] = argv[0];
    return kestrix::processEntry(argc - first + 1, argv + first - 1, probeMain, nullptr);
}
