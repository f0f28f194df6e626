// Locale-independent readers of numbers in UTF-16 text, for the text encodings and streams.
// Each starts at pos without skipping white space; on success pos is after the number.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/string/string_view.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::TextParse {

// Line feed, tab, vertical tab, form feed, carriage return and space.
constexpr bool isWhiteSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
VERRIN_API int32_t skipWhiteSpace(StringView text, int32_t pos);

// An optional "+" or "-", then decimal digits. An overflow fails after the digits.
VERRIN_API bool readInt64(StringView text, int32_t& pos, int64_t& value);
// An optional "+", then decimal digits.
VERRIN_API bool readUInt64(StringView text, int32_t& pos, uint64_t& value);
// The decimal forms of strtod (".5", "5.", "1e5", with an optional sign); no hexadecimal
// floats, infinities or NaNs. An exponent mark without digits is left unread.
VERRIN_API bool readDouble(StringView text, int32_t& pos, double& value);
// Hexadecimal digits with an optional "0x" or "0X".
VERRIN_API bool readHex(StringView text, int32_t& pos, uint64_t& value);

}  // namespace Verrin::TextParse
