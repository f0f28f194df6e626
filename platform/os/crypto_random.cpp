#include "platform/os/crypto_random.h"

#include <sys/random.h>

#include <cerrno>

namespace kxos {

bool cryptoRandomBytes(void* out, size_t length) {
    auto* p = static_cast<unsigned char*>(out);
    while (length) {
        const ssize_t n = ::getrandom(p, length, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        length -= size_t(n);
    }
    return true;
}

uint64_t cryptoRandomNonZero64(uint64_t avoid) {
    // Two equal draws in a row are as good as impossible; the bound only guards a broken source.
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint64_t value = 0;
        if (!cryptoRandomBytes(&value, sizeof value)) return 0;
        if (value && value != avoid) return value;
    }
    return 0;
}

}  // namespace kxos
