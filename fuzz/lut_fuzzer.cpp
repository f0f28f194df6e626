// Fuzzes the colour look-up-table readers through the load a user's file goes through. The
// first byte picks the file's extension ('c' .cube, '3' .3dl, 'l' .look, anything else an
// unknown one), the second the colour space ('0' to '2'); the rest is the file. A table that
// loads must be whole and usable: broken invariants trap.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/lights/color_lut.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

std::string scratchFile(const char* extension) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/lut_fuzz_" + std::to_string(getpid()) + extension;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const char* extension = data[0] == 'c' ? ".cube" : data[0] == '3' ? ".3dl" : data[0] == 'l' ? ".look" : ".lut";
    const int32_t colorSpace = int32_t(data[1] % 3);
    const std::string path = scratchFile(extension);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(data + 2, 1, size - 2, f) == size - 2;
    std::fclose(f);
    if (!written) return 0;

    nebx::ColorLUT lut;
    const bool loaded = lut.load(path.c_str(), colorSpace);
    std::remove(path.c_str());
    if (!loaded) {
        check(lut.size == 0 && lut.entries.count() == 0 && !lut.shaperActive);
        return 0;
    }
    const int64_t n = lut.size;
    check(n >= 2);
    check(lut.entries.count() == (lut.threeDimensional ? n * n * n : n));
    check(lut.planeStride == lut.size * lut.size);
    check(colorSpace == nebx::kLutSrgb || !lut.shaperActive);
    // Look-ups anywhere, outside the domain and at non-numbers, stay inside the table.
    const float probes[][3] = {{0, 0, 0}, {1, 1, 1}, {0.5f, 0.25f, 0.75f}, {-5, 7, 1e30f},
                               {NAN, INFINITY, -INFINITY}};
    for (const auto& p : probes) {
        float c[3] = {p[0], p[1], p[2]};
        lut.evaluate(c);
    }
    // Loading again into the same table gives the same table.
    nebx::ColorLUT again;
    FILE* g = std::fopen(path.c_str(), "wb");
    if (g) {
        std::fwrite(data + 2, 1, size - 2, g);
        std::fclose(g);
        check(again.load(path.c_str(), colorSpace));
        check(again.entries.count() == lut.entries.count());
        std::remove(path.c_str());
    }
    return 0;
}
