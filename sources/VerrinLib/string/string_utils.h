// Free text utilities over UTF-16 units: shortening, escaping, case styling, splitting lists
// with bracketed and quoted parts, prefixes, wildcard matching and edit distance.
#pragma once

#include <cstdint>
#include <utility>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

enum class EllipsisPosition : int32_t { Middle = 0, End = 1 };

namespace Str {

// The text itself when it fits; otherwise maxLength units holding "...". Below 3 units there is
// no room for any text: the result is the ellipsis cut to maxLength (empty for 0 or less).
VERRIN_API String ellipsize(String text, int maxLength, EllipsisPosition position);
VERRIN_API String escapeFilename(const String& name);
VERRIN_API String escapeXmlCharacters(const String& text);
VERRIN_API String camelCaseToTitleCase(StringView text);
VERRIN_API String toTitleCase(String text);
VERRIN_API char16_t toLower(char16_t c);
VERRIN_API char16_t toUpper(char16_t c);
// The text centred in width units of fill; unchanged when it is already as wide.
VERRIN_API String surroundWithCharacter(const String& text, char fill, int width);
// The trimmed parts between separators that no bracket or quote encloses.
VERRIN_API Stack<String, HeapAllocator> splitStringWithSubParts(
    const String& text, char16_t separator, ArrayView<const std::pair<char16_t, char16_t>> brackets,
    ArrayView<const char16_t> quotes);
// Whether the text begins with the prefix, unit for unit (every text begins with "").
VERRIN_API bool startsWith(StringView text, StringView prefix);
// "*" any run, "?" one unit, all else itself; the whole text must match.
VERRIN_API bool matchWildcard(StringView text, StringView pattern);
VERRIN_API int levenshteinDistance(const String& a, const String& b);
// Quoted (backslash and double quote escaped) only when it holds a space, tab or double quote.
VERRIN_API String getExportString(const String& text);
// Every text quoted, joined by ", ".
VERRIN_API String getExportStringArray(ArrayView<const String> texts);
[[noreturn]] VERRIN_API void throwReadExportedStringException(const String& message);

}  // namespace Str

namespace Detail {
[[noreturn]] VERRIN_API void throwUnexpected(const String& message);
}

}  // namespace Verrin
