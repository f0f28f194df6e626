/*
 * Wraps text in one greedy pass: skip white space, take a word, then append it to the current line
 * or start a new one. `room` is what remains of the width, and `lineHasWord` tells whether a space
 * or break must come first.
 */
#include "sources/VerrinLib/text_wrap.h"

#include "sources/VerrinLib/io/text_parse.h"

namespace Verrin {

String wrapText(const String& text, int width, const String& linePrefix) {
    const StringView units = text.view();
    String result;
    result.reserve(units.length());
    int room = width;
    bool lineHasWord = false;
    int i = 0;
    while (i < units.length()) {
        while (i < units.length() && TextParse::isWhiteSpace(units[i])) ++i;
        if (i == units.length()) break;
        const int start = i;
        while (i < units.length() && !TextParse::isWhiteSpace(units[i])) ++i;
        const StringView word = units.sub(start, i - start);
        const int n = word.length();
        // The joining space counts: at width 7, "aaa" leaves 4, just enough for " bbb".
        if (lineHasWord && n + 1 <= room) {
            result << u' ' << word;
            room -= n + 1;
        } else {
            if (lineHasWord) result << u'\n';
            result << linePrefix << word;
            // Negative after an overlong word, so nothing can join it.
            room = width - n;
            lineHasWord = true;
        }
        // The line feed is not consumed here; the next round skips it with any that follow, so
        // several collapse into one.
        if (i < units.length() && units[i] == u'\n') {
            result << u'\n';
            room = width;
            lineHasWord = false;
        }
    }
    return result;
}

String wrapText(const String& text, int width) { return wrapText(text, width, String()); }

}  // namespace Verrin
