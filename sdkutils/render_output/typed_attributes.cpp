/*
 * Turns arrays of number texts into int32_t or float values, checking each text before converting
 * it; a count of zero succeeds and stores nothing.
 */
#include "sdkutils/render_output/typed_attributes.h"

#include <cstdlib>

#include "sdkutils/base/text_convert.h"

namespace TsUtils {

bool parseIntValues(int32_t count, const char* const* texts, int32_t* values) {
    for (int32_t i = 0; i < count; ++i) {
        if (!isIntegerText(texts[i])) return false;
        // A lone sign passes the check, and atoi gives 0 for it.
        values[i] = std::atoi(texts[i]);
    }
    return true;
}

bool parseFloatValues(int32_t count, const char* const* texts, float* values) {
    for (int32_t i = 0; i < count; ++i) {
        if (!isDecimalText(texts[i])) return false;
        values[i] = float(stringToDoubleC(texts[i], nullptr));  // "0.5" under a German locale too
    }
    return true;
}

}  // namespace TsUtils
