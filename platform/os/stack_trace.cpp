#include "platform/os/stack_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kxos {

namespace {

// A bounded writer that allocates nothing, so that the crash handler can use it.
class LineBuffer {
public:
    LineBuffer(char* buffer, size_t size) : m_buffer(buffer), m_size(size) {
        if (m_size) m_buffer[0] = '\0';
    }
    LineBuffer& text(const char* s) {
        while (s && *s) put(*s++);
        return *this;
    }
    LineBuffer& number(unsigned long long v) {
        char digits[24];
        int n = 0;
        do digits[n++] = static_cast<char>('0' + v % 10);
        while ((v /= 10) != 0);
        while (n > 0) put(digits[--n]);
        return *this;
    }
    LineBuffer& hex(uintptr_t v, const char* alphabet) {
        char digits[2 * sizeof v];
        int n = 0;
        do digits[n++] = alphabet[v & 0xf];
        while ((v >>= 4) != 0);
        while (n > 0) put(digits[--n]);
        return *this;
    }
    size_t length() const { return m_used; }

private:
    void put(char c) {
        if (m_used + 1 >= m_size) return;
        m_buffer[m_used++] = c;
        m_buffer[m_used] = '\0';
    }
    char* m_buffer;
    size_t m_size;
    size_t m_used = 0;
};

const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Symbol names are read up to this many characters.
constexpr size_t kNameLimit = 511;

}  // namespace

void warmStackCapture() {
    void* warm[2];
    ::backtrace(warm, 2);
}

// Not inlined: the frames it skips are counted from its own.
__attribute__((noinline)) int captureStackFrames(void** frames, int maxFrames, int skip) {
    if (!frames || maxFrames <= 0) return 0;
    if (skip < 0) skip = 0;
    // One more for this function's own frame.
    const int wanted = maxFrames + skip + 1;
    void* local[256];
    void** all = wanted <= 256 ? local : static_cast<void**>(std::malloc(sizeof(void*) * wanted));
    if (!all) return 0;
    const int got = ::backtrace(all, wanted);
    int count = got - skip - 1;
    if (count < 0) count = 0;
    if (count > maxFrames) count = maxFrames;
    if (count) std::memcpy(frames, all + skip + 1, sizeof(void*) * count);
    if (all != local) std::free(all);
    return count;
}

size_t formatStackLine(char* buffer, size_t size, int index, const void* address, bool demangle) {
    LineBuffer line(buffer, size);
    line.text("[").number(static_cast<unsigned>(index)).text("] (0x");
    line.hex(reinterpret_cast<uintptr_t>(address), "0123456789ABCDEF").text(") : ");
    Dl_info info{};
    if (!address || !::dladdr(address, &info)) return line.text("(unresolved)").length();
    char name[kNameLimit + 1];
    LineBuffer named(name, sizeof name);
    if (info.dli_sname && info.dli_sname[0]) {
        char* readable = nullptr;
        if (demangle) {
            int status = 0;
            readable = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        }
        named.text(readable ? readable : info.dli_sname);
        std::free(readable);
    } else if (info.dli_fname && info.dli_fname[0]) {
        // Functions the dynamic symbols leave out are named by module and offset, which
        // addr2line turns into a source line.
        named.text(baseName(info.dli_fname)).text("+0x");
        named.hex(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase),
                  "0123456789abcdef");
    }
    return line.text(named.length() ? name : "(unknown)").length();
}

__attribute__((noinline)) std::vector<std::string> captureStackLines(int maxFrames) {
    std::vector<std::string> lines;
    if (maxFrames <= 0) return lines;
    std::vector<void*> frames(static_cast<size_t>(maxFrames));
    const int count = captureStackFrames(frames.data(), maxFrames, 1);
    lines.reserve(static_cast<size_t>(count));
    char text[kNameLimit + 64];
    for (int i = 0; i < count; ++i) {
        const size_t n = formatStackLine(text, sizeof text, i, frames[static_cast<size_t>(i)], true);
        lines.emplace_back(text, n);
    }
    return lines;
}

void writeStackLines(int fd, void* const* frames, int count) {
    char text[kNameLimit + 64];
    for (int i = 0; i < count; ++i) {
        size_t n = formatStackLine(text, sizeof text - 1, i, frames[i], false);
        text[n++] = '\n';
        for (size_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, text + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return;
            done += static_cast<size_t>(w);
        }
    }
}

}  // namespace kxos
