#include "platform/os/dynamic_library.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/os/win_errors.h"

namespace kxos {

LibraryHandle loadLibrary(const char* path, int32_t* errorCode, std::string* errorText) {
    if (!path || !*path) {
        if (errorCode) *errorCode = kErrorInvalidParameter;
        if (errorText) *errorText = std::strerror(EINVAL);
        return nullptr;
    }
    dlerror();
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle) return handle;
    const char* text = dlerror();
    if (errorText) *errorText = text ? text : "cannot load library";
    if (errorCode) {
        struct stat st;
        if (stat(path, &st) != 0)
            *errorCode = winErrorFromErrno(errno);
        else if (S_ISDIR(st.st_mode))
            *errorCode = kErrorAccessDenied;
        else if (access(path, R_OK) != 0)
            *errorCode = winErrorFromErrno(errno);
        else
            *errorCode = kErrorBadExeFormat;
    }
    return nullptr;
}

bool freeLibrary(LibraryHandle library) { return library && dlclose(library) == 0; }

void* getProcAddress(LibraryHandle library, const char* name) {
    if (!library || !name) return nullptr;
    return dlsym(library, name);
}

namespace {

struct ModuleSearch {
    const char* realPath;  // null: the executable
    const void* address = nullptr;
};

std::string realPathOf(const char* path) {
    char* resolved = realpath(path, nullptr);
    std::string text = resolved ? resolved : "";
    std::free(resolved);
    return text;
}

// An address inside the module: its first loaded segment, which dladdr maps back to its base.
const void* firstSegment(const dl_phdr_info* info) {
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD)
            return reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    return nullptr;
}

int matchModule(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<ModuleSearch*>(data);
    // The executable is listed first, with an empty name.
    const bool executable = !info->dlpi_name || !*info->dlpi_name;
    if (search->realPath ? executable || realPathOf(info->dlpi_name) != search->realPath : !executable)
        return 0;
    search->address = firstSegment(info);
    return 1;
}

void* baseOf(const void* address) {
    Dl_info info;
    return address && dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

}  // namespace

void* findLoadedModule(const char* path) {
    if (!path || !*path) return nullptr;
    const std::string wanted = realPathOf(path);
    if (wanted.empty()) return nullptr;
    if (wanted == realPathOf("/proc/self/exe")) return executableModule();
    ModuleSearch search{wanted.c_str()};
    dl_iterate_phdr(matchModule, &search);
    return baseOf(search.address);
}

void* executableModule() {
    ModuleSearch search{nullptr};
    dl_iterate_phdr(matchModule, &search);
    return baseOf(search.address);
}

bool matchFilePattern(const char* pattern, const char* name) {
    if (!pattern || !name) return false;
    if (std::strcmp(pattern, "*.*") == 0 || std::strcmp(pattern, "*") == 0) return true;
    // Iterative wildcard match: remember the last '*' and retry from one character further.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '?' || (*pattern && *pattern != '*' && *pattern == *name)) {
            ++pattern;
            ++name;
        } else if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

std::vector<std::string> findFiles(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
        if (matchFilePattern(pattern.c_str(), e->d_name)) names.emplace_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kxos
