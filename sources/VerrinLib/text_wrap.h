// Breaking text into lines of a given width at word boundaries.
#pragma once

#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

// Words (runs between spaces, tabs and line breaks) flow into lines of at most `width` units,
// each line starting with the prefix, which the width does not count. A longer word stands
// alone on its line. A line feed right after a word is kept as a break.
VERRIN_API String wrapText(const String& text, int width, const String& linePrefix);
VERRIN_API String wrapText(const String& text, int width);

}  // namespace Verrin
