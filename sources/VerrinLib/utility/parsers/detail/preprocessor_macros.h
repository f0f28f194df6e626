// Parsing #define text and expanding macros in a line. Exported only for the library's tests.
#pragma once

#include "sources/VerrinLib/utility/parsers/macro.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class MultiSearch;

VERRIN_API Macro parseMacroDefinition(StringView text);
VERRIN_API Stack<int> findWholeWordOccurrences(StringView text, StringView word);
VERRIN_API Optional<int> findAtTopLevel(StringView text, char16_t character);
VERRIN_API Optional<String> applyMacro(const Macro& macro, StringView line);
VERRIN_API String expandMacros(String line, const MacroTable& macros, const MultiSearch& names);

}  // namespace Verrin
