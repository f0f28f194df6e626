#include "sources/VerrinLib/platform/shell_utils.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/platform/linux/detail/shell_calls.h"

namespace Verrin {
namespace {

std::atomic<Detail::ShellLaunchHook> g_launchHook{nullptr};
std::atomic<void (*)()> g_captureHook{nullptr};

// Every BadAlloc on any thread captures: one capture at a time, and a thread that finds the
// capture busy goes without a stack rather than waiting inside its failure.
std::mutex g_captureLock;
// A failure inside a capture reports again on the same thread; that report goes without a stack.
thread_local bool t_capturing = false;

struct CapturingScope {
    CapturingScope() { t_capturing = true; }
    ~CapturingScope() { t_capturing = false; }
};

std::string utf8(const String& text) { return std::string(text.toUtf8('?').text()); }

// Detached for the opener, which may run on as long as what it opens; to its end for a short
// call whose answer tells whether it worked.
enum class Launch { Detached, ToEnd };

bool launch(const std::vector<std::string>& command, Launch how = Launch::Detached) {
    if (const Detail::ShellLaunchHook hook = g_launchHook.load()) {
        std::vector<String> texts;
        for (const std::string& word : command) texts.push_back(String::fromUtf8(word.c_str(), '?'));
        return hook(ArrayView<const String>(texts.data(), static_cast<int64_t>(texts.size())));
    }
    const std::string program = Linux::findProgram(command.front().c_str());
    if (program.empty()) return false;
    std::vector<std::string> resolved = command;
    resolved.front() = program;
    return how == Launch::ToEnd ? Linux::runToEnd(resolved) : Linux::startDetached(resolved);
}

// The native path, when it names something that exists.
bool existingPath(const Io::Path& path, std::string& native) {
    native = utf8(path.nativeStr());
    struct stat st {};
    return !native.empty() && ::stat(native.c_str(), &st) == 0;
}

void appendLine(String& text, int number, const String& name, const void* start) {
    char digits[48];
    std::snprintf(digits, sizeof digits, " %d ", number);
    text << String::fromAscii(digits).view() << name.view();
    std::snprintf(digits, sizeof digits, "  0x%016llx\n",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(start)));
    text << String::fromAscii(digits).view();
}

}  // namespace

// Not inlined: the first captured frame must be this function's own.
__attribute__((noinline)) String getStackTrace() {
    if (t_capturing) return String();
    std::unique_lock<std::mutex> lock(g_captureLock, std::try_to_lock);
    if (!lock.owns_lock()) return String();
    const CapturingScope scope;
    Linux::prepareStackCapture();
    if (void (*hook)() = g_captureHook.load()) hook();
    void* frames[8];
    const int count = Linux::captureCallerFrames(frames, 8);
    String text;
    for (int i = 1; i < count; ++i) {
        String name;
        const void* start = nullptr;
        if (!Linux::symbolAt(frames[i], name, start)) name = String(u"Unknown symbol");
        appendLine(text, count - 1 - i, name, start);
    }
    return text;
}

bool openFileInFolder(const Io::Path& file) {
    std::string native;
    if (!existingPath(file, native)) return false;
    // The file manager selects the file when it answers the desktop's call; otherwise its
    // folder opens without a selection.
    if (!Linux::findProgram("dbus-send").empty()) {
        // Waiting for the reply: its status is whether a file manager took the call.
        if (launch({"dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
                    "--dest=org.freedesktop.FileManager1", "--type=method_call",
                    "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                    "array:string:" + Linux::fileUri(native), "string:"},
                   Launch::ToEnd))
            return true;
    }
    return launch({"xdg-open", utf8(file.parentDirectory().nativeStr())});
}

bool openFileUi(const Io::Path& path) {
    std::string native;
    return existingPath(path, native) && launch({"xdg-open", native});
}

bool openFolderUi(const Io::Path& path) { return openFileUi(path); }

bool openInBrowser(const String& address) {
    const std::string text = utf8(address);
    return !text.empty() && launch({"xdg-open", text});
}

namespace Detail {

ShellLaunchHook setShellLaunchHookForTests(ShellLaunchHook hook) { return g_launchHook.exchange(hook); }
void setStackCaptureHookForTests(void (*hook)()) { g_captureHook.store(hook); }

}  // namespace Detail
}  // namespace Verrin
