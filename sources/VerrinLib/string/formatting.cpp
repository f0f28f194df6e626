/*
 * Builds display text for numbers, sizes, dates and durations. Floating-point values are rounded,
 * printed by to_chars in a locale-free form and then rewritten with the punctuation from
 * numberPunctuation; large integers are built digit by digit from the right. Memory sizes rest on
 * the floating-point formatting, while dates and times rest on leftPad and on ungrouped digits.
 * The punctuation is fetched on each call, so a change of provider shows in the next result.
 */
#include "sources/VerrinLib/string/formatting.h"

#include <charconv>
#include <cmath>
#include <ctime>

#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/locale.h"

namespace Verrin {
namespace Str {

namespace {

constexpr uint64_t kilobyte = 1024, megabyte = kilobyte * 1024, gigabyte = megabyte * 1024;

template <class T>
String decimalText(T value) {
    // The serializer leaves variable names out, so the null name passed below is not printed.
    SimpleTextSerializer serializer(u" ", SimpleTextSerializer::VariableNames::Omit);
    serializer.serialize(nullptr, value);
    return serializer.getResult();
}

// Inserts the separator into a run of digits as a numeric punctuation grouping string says:
// one size per group from the right, the last size repeating; a size of 0 or of 127 and above
// ends the grouping.
void appendGrouped(String& out, const char* digits, int count, const String& grouping, char16_t separator) {
    // Separator positions counted as digits remaining before it.
    bool separatorAfter[400] = {};
    // For 12345678 with sizes 3 then 2, position goes 8, 5, 3, 1 and the next step would pass the
    // front, which gives 1,23,45,678.
    int position = count, index = 0;
    // Runs of 400 digits or more stay ungrouped, which keeps the position inside the array.
    while (!grouping.empty() && count < 400) {
        const int size = grouping[index < grouping.length() ? index : grouping.length() - 1];
        // Stopping at zero or below also prevents a separator before the first digit, as with 999
        // and size 3.
        if (size <= 0 || size >= 127 || position - size <= 0) break;
        position -= size;
        separatorAfter[position] = true;
        if (index < grouping.length()) ++index;
    }
    for (int i = 0; i < count; ++i) {
        if (separatorAfter[i]) out << separator;
        out << static_cast<char16_t>(digits[i]);
    }
}

}  // namespace

String getFormatted(double value, int decimals) {
    const int precision = decimals < 0 ? 0 : (decimals > 100 ? 100 : decimals);
    const double factor = static_cast<double>(powf(10.0f, static_cast<float>(decimals)));
    // Rounding happens before printing because to_chars settles exact ties to the even digit:
    // 0.125 with two decimals would print 0.12, whereas 12.5 rounds to 13 and prints 0.13.
    const double rounded = std::round(value * factor) / factor;
    char text[512];
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof(text), rounded, std::chars_format::fixed, precision);
    // A failed conversion counts as no characters and so gives an empty result.
    const int length = written.ec == std::errc() ? static_cast<int>(written.ptr - text) : 0;
    const Detail::NumberPunctuation punctuation = Detail::numberPunctuation();
    String result;
    result.reserve(length + length / 3);
    int i = 0;
    // The sign is copied first so that it does not count as a digit when groups are measured.
    if (i < length && text[i] == '-') {
        result << u'-';
        ++i;
    }
    // Text without leading digits, such as "nan" or "inf", leaves this run empty and is copied
    // unchanged by the last loop.
    int digitsEnd = i;
    while (digitsEnd < length && text[digitsEnd] >= '0' && text[digitsEnd] <= '9') ++digitsEnd;
    appendGrouped(result, text + i, digitsEnd - i, punctuation.grouping, punctuation.thousandsSeparator);
    for (i = digitsEnd; i < length; ++i)
        result << (text[i] == '.' ? punctuation.decimalPoint : static_cast<char16_t>(text[i]));
    return result;
}

String getFormattedWithoutTrailingZeros(double value, int decimals) {
    String text = getFormatted(value, decimals);
    const Optional<int> point = text.view().findLastOf(decimalPointCharacter(), nullOptional);
    // Without a decimal point the zeros belong to the integer, so 100 or a grouped 1.000 is
    // returned whole.
    if (!point) return text;
    const Optional<int> lastKept = text.view().findLastNotOf(u'0', nullOptional);
    // In "2.0" the last character that is not a zero is the point itself, so the point goes too;
    // "1.500" is cut after the 5. The point is not a zero, so lastKept has a value here.
    if (*lastKept == *point)
        text.erase(*point);
    else
        text.erase(*lastKept + 1);
    return text;
}

String getFormatted(uint64_t value) {
    // Grouping is by three whatever sizes the locale's grouping names.
    const Detail::NumberPunctuation punctuation = Detail::numberPunctuation();
    const bool grouped = !punctuation.grouping.empty();
    const char16_t separator = punctuation.thousandsSeparator;
    const bool millions = value >= 100'000'000;
    // Division truncates: 123456789 is shown as "123 M".
    uint64_t v = millions ? value / 1'000'000 : value;
    char16_t reversed[32];
    int n = 0, digits = 0;
    // Digits come out lowest first, with a separator ahead of each fourth, seventh and so on.
    // Running the body before the test gives "0" for zero.
    do {
        if (grouped && digits > 0 && digits % 3 == 0) reversed[n++] = separator;
        reversed[n++] = static_cast<char16_t>(u'0' + v % 10);
        ++digits;
        v /= 10;
    } while (v != 0);
    String result;
    result.reserve(n + 2);
    while (n > 0) result << reversed[--n];
    if (millions) result << " M";
    return result;
}

String getFormattedMemorySize(uint64_t bytes) {
    const double size = static_cast<double>(bytes);
    // The unit is chosen from the exact byte count before rounding, so 1048575 stays in kB and
    // reads "1,024 kB".
    if (bytes >= gigabyte) return getFormattedWithoutTrailingZeros(size / gigabyte, 1) + " GB";
    if (bytes >= megabyte) return getFormattedWithoutTrailingZeros(size / megabyte, 1) + " MB";
    // Below one kilobyte the count is exact and is printed without grouping, as in "1023 B".
    if (bytes < kilobyte) return decimalText(bytes) + " B";
    return getFormattedWithoutTrailingZeros(size / kilobyte, 1) + " kB";
}

String getFormattedMemorySize(const Expected<uint64_t, String>& bytes) {
    if (bytes) return getFormattedMemorySize(bytes.value());
    String result("<ERROR: ");
    result << bytes.error() << u'>';
    return result;
}

String leftPad(int64_t value, int width, char16_t fill) {
    // Negating in unsigned arithmetic gives the right magnitude even for INT64_MIN, whose positive
    // value does not fit int64_t.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char digits[24];
    const int count =
        static_cast<int>(std::to_chars(digits, digits + sizeof(digits), magnitude).ptr - digits);
    // The sign takes part of the width: -5 in width 3 uses two places and gets one fill, "-05". A
    // number wider than the width is printed in full.
    const int used = count + (value < 0 ? 1 : 0);
    String result;
    result.reserve(used > width ? used : width);
    if (value < 0) result << u'-';
    for (int i = used; i < width; ++i) result << fill;
    for (int i = 0; i < count; ++i) result << static_cast<char16_t>(digits[i]);
    return result;
}

String toHexadecimal(uint64_t value, bool prefix) {
    // UINT64_MAX needs 16 hexadecimal digits; to_chars writes no terminator, so the length comes
    // from the returned pointer.
    char digits[17];
    const int count =
        static_cast<int>(std::to_chars(digits, digits + sizeof(digits), value, 16).ptr - digits);
    String result;
    result.reserve(count + 2);
    if (prefix) result << "0x";
    for (int i = 0; i < count; ++i) result << static_cast<char16_t>(digits[i]);
    return result;
}

String getIsoDate(const tm& time) {
    String result;
    result.reserve(10);
    // tm counts years from 1900 and months from 0. The year is not padded, so year 10 gives
    // "10-03-05".
    result << decimalText(time.tm_year + 1900) << u'-' << leftPad(time.tm_mon + 1, 2, u'0') << u'-'
           << leftPad(time.tm_mday, 2, u'0');
    return result;
}

String getTime(int64_t milliseconds, char separator, int fractionDigits) {
    String result;
    int64_t ms = milliseconds;
    if (ms < 0) {
        result << u'-';
        ms = -ms;
    }
    // Going through signed char makes the widening the same whether plain char is signed or not.
    const char16_t sep = static_cast<char16_t>(static_cast<signed char>(separator));
    const int64_t hours = ms / 3'600'000;
    // Hours are neither wrapped at 24 nor grouped. For 3723456 ms this gives 1, then 62 - 60 = 2
    // minutes, then 3723 - 3720 = 3 seconds.
    result << decimalText(hours) << sep << leftPad(ms / 60'000 - hours * 60, 2, u'0') << sep
           << leftPad(ms / 1000 - (ms / 60'000) * 60, 2, u'0');
    if (fractionDigits > 0) {
        result << decimalPointCharacter();
        // The small addition keeps a float product just under its decimal value from losing a
        // digit; 456 ms with two digits yields 4 and 5.
        float x = static_cast<float>(ms % 1000) * 0.001f + 0.00001f;
        for (int i = 0; i < fractionDigits; ++i) {
            x *= 10.0f;
            const int digit = static_cast<int>(x);
            result << static_cast<char16_t>(u'0' + digit);
            x -= static_cast<float>(digit);
        }
    }
    return result;
}

String getCurrentTimestamp(Flags<TimestampFormat> format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    String result;
    // Ten characters of date, a space and eight of time.
    result.reserve(19);
    if (format.has(TimestampFormat::Date)) {
        result << getIsoDate(local);
        // The space is a joint, so it appears only when both parts are asked for.
        if (format.has(TimestampFormat::Time)) result << u' ';
    }
    if (format.has(TimestampFormat::Time))
        result << leftPad(local.tm_hour, 2, u'0') << u':' << leftPad(local.tm_min, 2, u'0') << u':'
               << leftPad(local.tm_sec, 2, u'0');
    return result;
}

}  // namespace Str
}  // namespace Verrin
