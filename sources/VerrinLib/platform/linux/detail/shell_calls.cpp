#include "sources/VerrinLib/platform/linux/detail/shell_calls.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>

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

namespace {

// Spawns argv[0] with its standard streams on /dev/null and none of this process's other
// descriptors, and waits for it; true when it exits with 0.
bool spawnAndWait(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) return false;
    for (const int fd : {0, 1, 2})
        ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    pid_t waited;
    while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool startDetached(const std::vector<std::string>& command) {
    if (command.empty()) return false;
    // The words reach the program as the shell's positional parameters, never parsed by it.
    std::vector<std::string> words = {"/bin/sh", "-c", "\"$@\" &", "sh"};
    words.insert(words.end(), command.begin(), command.end());
    return spawnAndWait(std::move(words));
}

bool runToEnd(const std::vector<std::string>& command) { return !command.empty() && spawnAndWait(command); }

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
