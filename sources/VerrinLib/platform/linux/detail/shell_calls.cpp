#include "sources/VerrinLib/platform/linux/detail/shell_calls.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/os/stack_trace.h"

extern char** environ;

namespace Verrin::Linux {

__attribute__((noinline)) int captureCallerFrames(void** frames, int maxFrames) {
    return kxos::captureStackFrames(frames, maxFrames, 1);
}

void prepareStackCapture() {
    static std::once_flag once;
    std::call_once(once, kxos::warmStackCapture);
}

bool symbolAt(const void* address, String& name, const void*& start) {
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_sname || !*info.dli_sname) return false;
    int status = 0;
    // The demangler takes the C heap; when that is exhausted too the raw name still serves.
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    name = String::fromUtf8(status == 0 && demangled ? demangled : info.dli_sname, '?');
    std::free(demangled);
    start = info.dli_saddr;
    return true;
}

std::string findProgram(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path || !*path) return std::string();
    for (const char* at = path;;) {
        const char* end = at;
        while (*end && *end != ':') ++end;
        const std::string folder(at, end);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (!*end) return std::string();
        at = end + 1;
    }
}

bool startDetached(const std::vector<std::string>& command) {
    if (command.empty()) return false;
    // The words reach the program as the shell's positional parameters, never parsed by it.
    std::vector<std::string> words = {"/bin/sh", "-c", "\"$@\" </dev/null >/dev/null 2>&1 &", "sh"};
    words.insert(words.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t shell = 0;
    if (::posix_spawn(&shell, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (::waitpid(shell, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string fileUri(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

}  // namespace Verrin::Linux
