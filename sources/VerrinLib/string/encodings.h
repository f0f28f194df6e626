// Conversions of UTF-16 text into UTF-8, validated UTF-16 and ASCII. None fails: what cannot
// be represented becomes the replacement character, or is dropped when that is 0.
#pragma once

#include "sources/VerrinLib/string/string.h"

namespace Verrin::Str {

VERRIN_API String::CharBuffer<char> toUtf8(StringView text, char replacement);
VERRIN_API String::CharBuffer<char16_t> toUtf16(StringView text, char replacement);
VERRIN_API String::CharBuffer<char> toAscii(StringView text, char replacement);

}  // namespace Verrin::Str
