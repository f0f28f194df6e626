#include "sdkutils/render_output/typed_attributes.h"

#include <cstdlib>
#include <cstring>

#include "sdkutils/base/text_convert.h"

namespace TsUtils {

namespace {

bool isNumberText(const char* text, const char* further) {
    if (!text || !*text || !std::strchr("-+0123456789", *text)) return false;
    for (const char* p = text + 1; *p; ++p)
        if (!std::strchr(further, *p)) return false;
    return true;
}

}  // namespace

bool parseIntValues(int32_t count, const char* const* texts, int32_t* values) {
    for (int32_t i = 0; i < count; ++i) {
        if (!isNumberText(texts[i], "0123456789")) return false;
        values[i] = std::atoi(texts[i]);
    }
    return true;
}

bool parseFloatValues(int32_t count, const char* const* texts, float* values) {
    for (int32_t i = 0; i < count; ++i) {
        if (!isNumberText(texts[i], "-+0123456789.e")) return false;
        values[i] = float(stringToDoubleC(texts[i], nullptr));  // "0.5" under a German locale too
    }
    return true;
}

}  // namespace TsUtils
