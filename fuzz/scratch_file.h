// The one file a file-reading fuzz target writes its inputs to.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzzing {

// Writes the input to <TMPDIR>/<name>.<pid><extension>, one file per process removed when the
// process ends: its path, or null when it could not be written. The name is kept in a plain
// buffer, which outlives every exit handler.
inline const char* writeScratchFile(const char* name, const char* extension, const uint8_t* data,
                                    size_t size) {
    static char scratch[4096];
    if (!scratch[0]) {
        const char* dir = std::getenv("TMPDIR");
        std::snprintf(scratch, sizeof scratch, "%s/%s.%d%s", dir && *dir ? dir : "/tmp", name, int(getpid()),
                      extension);
        std::atexit([] { std::remove(scratch); });
    }
    FILE* f = std::fopen(scratch, "wb");
    if (!f) return nullptr;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return nullptr;
    return scratch;
}

}  // namespace fuzzing
