#include "sdkutils/base/spectra.h"

namespace TsUtils {

float RegularSpectrum::getValue(float x) const {
    if (count < 2 || !samples || !(x >= first) || x >= last) return 0.0f;
    const float u = (x - first) * float(count - 1) / (last - first);
    const int32_t i = int32_t(u);
    if (i < 0 || i >= count - 1) return 0.0f;
    const float t = u - float(i);
    return (1.0f - t) * samples[i] + t * samples[i + 1];
}

float IrregularSpectrum::getValue(float x) const {
    if (count < 2 || !values || !wavelengths || !(x >= wavelengths[0]) || x >= wavelengths[count - 1])
        return 0.0f;
    int32_t i = 0;
    while (i < count - 2 && x > wavelengths[i + 1]) ++i;
    const float span = wavelengths[i + 1] - wavelengths[i];
    const float t = span > 0.0f ? (x - wavelengths[i]) / span : 0.0f;
    return (1.0f - t) * values[i] + t * values[i + 1];
}

}  // namespace TsUtils
