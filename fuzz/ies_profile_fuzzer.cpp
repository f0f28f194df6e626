// Fuzzes the IES reader: any bytes as a file, then, when they read, the profile's invariants
// and its intensity in a spread of directions (the axes among them) in both interpolations,
// and now and then the power of the whole web. A broken invariant or a negative or NaN
// intensity traps.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sdkutils/texbuf/ies_profile.h"

using namespace TsUtils;

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void checkIntensity(const IESProfile& p, float x, float y, float z) {
    const float d[3] = {x, y, z};
    for (const int mode : {kIESBilinear, kIESSmooth}) {
        const float value = p.getIntensity(d, mode);
        check(!std::isnan(value) && value >= 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!file) return 0;
    IESProfile p;
    ErrorCode e = p.parseStream(file, "fuzz.ies");
    std::fclose(file);
    if (e) {
        check(e.getCode() == -1 && e.first()->message[0] != '\0');
        return 0;
    }
    check(p.horizontalCount >= 1 && p.verticalCount >= 1);
    check(int64_t(p.horizontalCount) * p.verticalCount <= kIESMaxCandelaCount);
    check(p.horizontalAngles && p.verticalAngles && p.candelaValues);
    check(p.photometricType() <= 3 && p.shapeCode() <= 16);
    check(p.verticalIndexLength == (p.verticalCount > kIESCoarseIndexThreshold ? kIESCoarseIndexLength : 0));
    check(p.horizontalIndexLength ==
          (p.horizontalCount > kIESCoarseIndexThreshold ? kIESCoarseIndexLength : 0));
    const float axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& a : axes) checkIntensity(p, a[0], a[1], a[2]);
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j) {
            const float theta = (float(i) + 0.5f) / 12 * 3.14159265f, phi = float(j) / 12 * 6.2831853f;
            checkIntensity(p, std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                           -std::cos(theta));
        }
    // The power of the web samples a million directions: for about one input in 64, chosen by
    // content (lengths cluster on the fuzzer's limits).
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum += data[i];
    if (sum % 64 == 0) {
        const float power = p.getIntegratedLightPower();
        check(!std::isnan(power) && power >= 0 && p.getIntegratedLightPower() == power);
    }
    return 0;
}
