#include "sdkutils/base/sysinfo.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <string>

#include "platform/os/debug_output.h"
#include "platform/os/system_info.h"
#include "platform/os/text_escape.h"
#include "sdkutils/base/allocator.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/string_format.h"

namespace TsUtils {

namespace {

bool systemComputerName(char* name, size_t capacity) {
    std::string n;
    if (!kxos::getComputerName(n) || n.size() + 1 > capacity) return false;
    std::memcpy(name, n.c_str(), n.size() + 1);
    return true;
}

std::atomic<bool (*)(char*, size_t)> g_computerNameSource{systemComputerName};
std::atomic<void* (*)(size_t)> g_alignedAlloc{vmalloc};
std::atomic<void (*)(void*)> g_alignedFree{vfree};

// Copies at most size - 1 bytes without cutting a UTF-8 sequence in two.
void copyPath(const std::string& path, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    size_t n = path.size();
    if (n > static_cast<size_t>(size - 1)) {
        n = static_cast<size_t>(size - 1);
        while (n > 0 && (static_cast<unsigned char>(path[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(buffer, path.data(), n);
    buffer[n] = '\0';
}

constexpr uintptr_t kAlignment = 128;
constexpr size_t kAlignedSlack = 256;

}  // namespace

int getComputerName(char* buffer, uint32_t* size) {
    if (!size) return -1;
    char name[256];
    if (!buffer || !g_computerNameSource.load(std::memory_order_acquire)(name, sizeof name)) {
        *size = 0;
        return -1;
    }
    const size_t stored = std::strlen(name) + 1;
    if (stored > *size) {
        *size = 0;
        return -1;
    }
    for (size_t i = 0; i < stored; ++i) buffer[i] = static_cast<char>(kxos::asciiLower(name[i]));
    *size = static_cast<uint32_t>(stored);
    return 0;
}

void setComputerNameSourceForTesting(bool (*source)(char* name, size_t capacity)) {
    g_computerNameSource.store(source ? source : systemComputerName, std::memory_order_release);
}

uint64_t roundUpMemoryMB(uint64_t mebibytes) { return (mebibytes + 15) / 16 * 16; }

uint64_t getPhysicalMemoryMB() { return roundUpMemoryMB(kxos::getPhysicalMemoryBytes() >> 20); }

bool getProcessExePath(char* buffer, int size, uint32_t processId) {
    std::string path;
    const bool ok = kxos::getProcessExecutablePath(processId, path);
    copyPath(ok ? path : std::string(), buffer, size);
    return ok || processId == 0;
}

bool getExeDirectory(char* buffer, int size) {
    std::string path;
    kxos::getProcessExecutablePath(0, path);
    const size_t cut = path.find_last_of("/\\");
    copyPath(cut == std::string::npos ? std::string() : path.substr(0, cut + 1), buffer, size);
    return true;
}

bool getExecutableFolder(char* buffer, int size) { return getExeDirectory(buffer, size); }

void debugPrintf(const char* format, ...) {
    if (!format) return;
    char text[4096];
    va_list args;
    va_start(args, format);
    formatStringV(text, sizeof text, format, args);
    va_end(args);
    kxos::outputDebugString(text);
}

void* vmallocAligned(size_t size) {
    if (size > SIZE_MAX - kAlignedSlack) return nullptr;
    char* block = static_cast<char*>(g_alignedAlloc.load(std::memory_order_acquire)(size + kAlignedSlack));
    if (!block) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    // The first boundary above the start with room for the start pointer in front of it.
    uintptr_t aligned = (start + kAlignment) & ~(kAlignment - 1);
    if (aligned - start < sizeof(void*)) aligned += kAlignment;
    char* result = block + (aligned - start);
    std::memcpy(result - sizeof(void*), &block, sizeof(void*));
    return result;
}

void vfreeAligned(void* pointer) {
    if (!pointer) return;
    void* block;
    std::memcpy(&block, static_cast<char*>(pointer) - sizeof(void*), sizeof(void*));
    g_alignedFree.load(std::memory_order_acquire)(block);
}

void setAlignedAllocatorForTesting(void* (*allocate)(size_t), void (*release)(void*)) {
    g_alignedAlloc.store(allocate ? allocate : vmalloc, std::memory_order_release);
    g_alignedFree.store(release ? release : vfree, std::memory_order_release);
}

}  // namespace TsUtils
