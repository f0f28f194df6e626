// farmHash64: Google's FarmHash 64-bit fingerprint (the "na" variant), which keys names by
// the low 32 bits of the hash.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TsUtils {

uint64_t farmHash64(const char* data, size_t length);
// Of a zero-terminated text; null hashes like "".
uint64_t farmHash64(const char* text);

}  // namespace TsUtils
