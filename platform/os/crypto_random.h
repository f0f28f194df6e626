// Random bytes from the kernel's cryptographic source, for credentials such as session secrets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxos {

// Fills out with cryptographically random bytes; false when the source failed.
bool cryptoRandomBytes(void* out, size_t length);

// A random 64-bit value that is neither zero nor avoid; zero when the source failed.
uint64_t cryptoRandomNonZero64(uint64_t avoid = 0);

}  // namespace kxos
