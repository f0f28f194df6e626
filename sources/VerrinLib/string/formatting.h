// Numbers, memory sizes, dates and durations as display text. Decimal formatting and the
// grouping of large integers follow the user's number punctuation (locale.h).
#pragma once

#include <cstdint>
#include <string>

#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

struct tm;

namespace Verrin {

enum class TimestampFormat : int32_t { Date = 1, Time = 2 };

namespace Str {

// Rounded half away from zero to `decimals`, fixed notation, the locale's separators.
VERRIN_API String getFormatted(double value, int decimals);
VERRIN_API String getFormattedWithoutTrailingZeros(double value, int decimals);
// Grouped by three when the locale groups; from 100,000,000 on, in millions with " M".
VERRIN_API String getFormatted(uint64_t value);
// "1023 B", "1.5 kB", "1,024 kB", "2 GB": 1024-based, one decimal at most.
VERRIN_API String getFormattedMemorySize(uint64_t bytes);
VERRIN_API String getFormattedMemorySize(const Expected<uint64_t, String>& bytes);
// The padding goes between a minus sign and the digits.
VERRIN_API String leftPad(int64_t value, int width, char16_t fill);
VERRIN_API String toHexadecimal(uint64_t value, bool prefix);
// The integer's plain digits ("-12", "4294967295"): no grouping whatever the locale, for
// messages and made names.
template <class Integer>
String toDecimal(Integer value) {
    return String::fromAscii(std::to_string(value).c_str());
}
VERRIN_API String getIsoDate(const tm& time);
// [-]h<sep>mm<sep>ss, then the locale's decimal point and truncated fraction digits.
VERRIN_API String getTime(int64_t milliseconds, char separator, int fractionDigits);
// The local date and/or time, "2024-03-05 14:07:09".
VERRIN_API String getCurrentTimestamp(Flags<TimestampFormat> format);

}  // namespace Str

}  // namespace Verrin
