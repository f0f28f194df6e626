#include "sources/VerrinLib/string/string_utils.h"

#include <algorithm>
#include <cctype>
#include <cwctype>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/memory.h"

namespace Verrin {
namespace Str {

namespace {

constexpr char16_t ellipsis[] = u"...";

bool isExportTrigger(char16_t c) { return c == u' ' || c == u'\t' || c == u'"'; }

String quotedExport(const String& text) {
    String copy(text);
    copy.replaceAll(StringView(u"\\"), StringView(u"\\\\"));
    copy.replaceAll(StringView(u"\""), StringView(u"\\\""));
    String result;
    result.reserve(copy.length() + 2);
    result << u'"' << copy << u'"';
    return result;
}

bool matchFrom(const char16_t* text, const char16_t* textEnd, const char16_t* pattern,
               const char16_t* patternEnd) {
    while (pattern != patternEnd) {
        if (*pattern == u'?') {
            if (text == textEnd) return false;
        } else if (*pattern == u'*') {
            for (;; ++text) {
                if (matchFrom(text, textEnd, pattern + 1, patternEnd)) return true;
                if (text == textEnd) return false;
            }
        } else if (text == textEnd || *text != *pattern) {
            return false;
        }
        ++text;
        ++pattern;
    }
    return text == textEnd;
}

}  // namespace

String ellipsize(String text, int maxLength, EllipsisPosition position) {
    const int length = text.length();
    if (length <= maxLength) return text;
    if (position != EllipsisPosition::Middle && position != EllipsisPosition::End)
        Detail::throwStopException("sources/VerrinLib/string/StringUtils", 328);
    if (maxLength < 3) return String(ellipsis, maxLength > 0 ? maxLength : 0);
    const int room = maxLength - 3;
    const StringView view = text.view();
    String result;
    result.reserve(maxLength);
    if (position == EllipsisPosition::End) {
        result << view.sub(0, room < length ? room : length) << StringView(ellipsis);
    } else {
        const int head = room / 2;
        const int tail = room / 2 + room % 2;
        result << view.sub(0, head < length ? head : length) << StringView(ellipsis)
               << view.sub(length - tail);
    }
    return result;
}

String escapeFilename(const String& name) {
    if (name == u".") return String(u"_");
    if (name == u"..") return String(u"__");
    static constexpr char16_t escaped[] = u"*\"/\\[]:;|=,\n<>";
    String result(name);
    for (int i = 0; i < result.length(); ++i)
        for (char16_t e : StringView(escaped))
            if (result[i] == e) result[i] = u'_';
    return result;
}

String escapeXmlCharacters(const String& text) {
    String result;
    result.reserve(text.length());
    for (char16_t c : text.view()) {
        switch (c) {
            case u'"':
                result << "&quot;";
                break;
            case u'&':
                result << "&amp;";
                break;
            case u'\'':
                result << "&apos;";
                break;
            case u'<':
                result << "&lt;";
                break;
            case u'>':
                result << "&gt;";
                break;
            default:
                result << c;
        }
    }
    return result;
}

String camelCaseToTitleCase(StringView text) {
    String result;
    if (text.empty()) return result;
    result.reserve(text.length());
    result << static_cast<char16_t>(towupper(text[0]));
    for (int i = 1; i < text.length(); ++i) {
        const char16_t c = text[i];
        if (c <= 255 && std::isupper(static_cast<int>(c))) result << u' ';
        result << c;
    }
    return result;
}

String toTitleCase(String text) {
    for (int i = 0; i < text.length(); ++i)
        if (i == 0 || text[i - 1] == u' ') text[i] = static_cast<char16_t>(towupper(text[i]));
    return text;
}

char16_t toLower(char16_t c) { return static_cast<char16_t>(towlower(static_cast<wint_t>(c))); }
char16_t toUpper(char16_t c) { return static_cast<char16_t>(towupper(static_cast<wint_t>(c))); }

String surroundWithCharacter(const String& text, char fill, int width) {
    const int padding = width - text.length();
    if (padding <= 0) return text;
    const char16_t unit = static_cast<char16_t>(static_cast<signed char>(fill));
    const int left = padding / 2;
    String result(unit, left);
    result << text << String(unit, padding - left);
    return result;
}

Stack<String, HeapAllocator> splitStringWithSubParts(const String& text, char16_t separator,
                                                     ArrayView<const std::pair<char16_t, char16_t>> brackets,
                                                     ArrayView<const char16_t> quotes) {
    Stack<String, HeapAllocator> parts;
    if (text.empty()) return parts;
    String current;
    Stack<char16_t, HeapAllocator> closing;
    bool inQuote = false;
    char16_t previous = 0;
    const auto finishPart = [&] {
        parts.add(String(current.view().getTrimmed(StringView::Trim::Both)));
        current.clear();
    };
    for (char16_t unit : text.view()) {
        const char16_t u = unit;
        if (u == separator && closing.empty()) {
            finishPart();
        } else {
            current << unit;
            if (inQuote) {
                if (previous != u'\\' && u == closing.last()) {
                    closing.removeLast();
                    inQuote = false;
                }
            } else if (!(u == u'<' && (previous == u' ' || previous == u'<'))) {
                const std::pair<char16_t, char16_t>* bracket = nullptr;
                for (const auto& b : brackets)
                    if (b.first == u) {
                        bracket = &b;
                        break;
                    }
                bool isQuote = false;
                for (char16_t q : quotes) isQuote = isQuote || q == u;
                if (bracket) {
                    closing.add(bracket->second);
                } else if (isQuote) {
                    closing.add(u);
                    inQuote = true;
                } else if (!closing.empty() && u == closing.last()) {
                    closing.removeLast();
                }
            }
        }
        // An escaped backslash escapes nothing.
        previous = (u == u'\\' && previous == u'\\') ? u' ' : u;
    }
    finishPart();
    return parts;
}

bool startsWith(StringView text, StringView prefix) {
    return text.length() >= prefix.length() && text.sub(0, prefix.length()) == prefix;
}

bool matchWildcard(StringView text, StringView pattern) {
    return matchFrom(text.begin(), text.end(), pattern.begin(), pattern.end());
}

int levenshteinDistance(const String& a, const String& b) {
    const int columns = b.length() + 1;
    int32_t* above = static_cast<int32_t*>(verrinMalloc(sizeof(int32_t) * columns, alignof(int32_t)));
    int32_t* row = static_cast<int32_t*>(verrinMalloc(sizeof(int32_t) * columns, alignof(int32_t)));
    for (int j = 0; j < columns; ++j) above[j] = j;
    for (int i = 0; i < a.length(); ++i) {
        row[0] = i + 1;
        for (int j = 1; j < columns; ++j) {
            const int32_t substitution = above[j - 1] + (a[i] == b[j - 1] ? 0 : 1);
            const int32_t edit = std::min(above[j], row[j - 1]) + 1;
            row[j] = std::min(substitution, edit);
        }
        std::swap(above, row);
    }
    const int distance = above[columns - 1];
    Detail::verrinFreeNonNull(above);
    Detail::verrinFreeNonNull(row);
    return distance;
}

String getExportString(const String& text) {
    for (char16_t c : text.view())
        if (isExportTrigger(c)) return quotedExport(text);
    return text;
}

String getExportStringArray(ArrayView<const String> texts) {
    String result;
    for (int64_t i = 0; i < texts.size(); ++i) {
        if (i > 0) result << ", ";
        result << quotedExport(texts[i]);
    }
    return result;
}

void throwReadExportedStringException(const String& message) { throw Exception(message); }

}  // namespace Str

namespace Detail {
void throwUnexpected(const String& message) { Str::throwReadExportedStringException(message); }
}  // namespace Detail

}  // namespace Verrin
