#include "platform/os/machine_facts.h"

#include <cpuid.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/win_errors.h"

namespace kxos {

int32_t readProductUuid(std::string& text, const char* file) {
    text.clear();
    // O_NONBLOCK: a FIFO planted in place of the file must not stall the start-up.
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return lastWinError();
    char buffer[256];
    // The file holds one UUID; anything longer than a few lines is not one.
    while (text.size() < 4096) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            text.clear();
            errno = err;  // the reason, for the caller's message
            return winErrorFromErrno(err);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return 0;
}

CpuIdentity cpuIdentity() {
    CpuIdentity id;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        char vendor[13] = {};
        std::memcpy(vendor, &b, 4);
        std::memcpy(vendor + 4, &d, 4);
        std::memcpy(vendor + 8, &c, 4);
        id.vendor = vendor;
    }
    const unsigned highest = __get_cpuid_max(0x80000000u, nullptr);
    if (highest > 0x80000003u) {
        char brand[49] = {};
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            unsigned r[4] = {};
            __get_cpuid(0x80000002u + leaf, &r[0], &r[1], &r[2], &r[3]);
            std::memcpy(brand + leaf * 16, r, 16);
        }
        id.brand = brand;
        id.hasBrand = true;
    }
    return id;
}

}  // namespace kxos
