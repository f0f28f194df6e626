#include "sources/VerrinLib/string/string_view.h"

#include <cwctype>

#include "sources/VerrinLib/io/text_parse.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {
namespace {

// Below these sizes a direct comparison beats building a skip table.
constexpr int kSkipNeedle = 8;
constexpr int kSkipText = 128;

bool sameUnits(const char16_t* a, const char16_t* b, int n) {
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool inSet(StringView set, char16_t u) {
    for (char16_t s : set)
        if (s == u) return true;
    return false;
}

char16_t lower(char16_t u) { return static_cast<char16_t>(std::towlower(u)); }

// First window in [first, last] that holds the needle.
Optional<int> scanForward(const char16_t* text, const char16_t* needle, int n, int first, int last) {
    const char16_t lead = needle[0];
    for (int p = first; p <= last; ++p)
        if (text[p] == lead && sameUnits(text + p + 1, needle + 1, n - 1)) return p;
    return nullOptional;
}

Optional<int> skipForward(const char16_t* text, const char16_t* needle, int n, int first, int last) {
    int shift[128];
    for (int& s : shift) s = n;
    for (int i = 0; i + 1 < n; ++i)
        if (needle[i] < 128) shift[needle[i]] = n - 1 - i;
    const int middle = n / 2;
    for (int p = first; p <= last;) {
        if (text[p] == needle[0] && text[p + n - 1] == needle[n - 1] && text[p + middle] == needle[middle] &&
            sameUnits(text + p + 1, needle + 1, n - 2))
            return p;
        const char16_t under = text[p + n - 1];
        p += under < 128 ? shift[under] : 1;
    }
    return nullOptional;
}

// Last window in [first, last] that holds the needle.
Optional<int> scanBackward(const char16_t* text, const char16_t* needle, int n, int first, int last) {
    for (int p = last; p >= first; --p)
        if (sameUnits(text + p, needle, n)) return p;
    return nullOptional;
}

Optional<int> skipBackward(const char16_t* text, const char16_t* needle, int n, int first, int last) {
    int shift[128];
    for (int& s : shift) s = n;
    for (int i = n - 1; i >= 1; --i)
        if (needle[i] < 128) shift[needle[i]] = i;
    const int middle = n / 2;
    for (int p = last; p >= first;) {
        if (text[p] == needle[0] && text[p + n - 1] == needle[n - 1] && text[p + middle] == needle[middle] &&
            sameUnits(text + p + 1, needle + 1, n - 2))
            return p;
        const char16_t under = text[p];
        p -= under < 128 ? shift[under] : 1;
    }
    return nullOptional;
}

}  // namespace

StringView::StringView(const char16_t* text) noexcept
    : m_data(text ? text : Detail::sharedEmptyText()), m_length(0) {
    while (m_data[m_length]) ++m_length;
}

StringView StringView::sub(int32_t start, int32_t count) const {
    const int32_t len = length();
    if (start < 0) start = 0;
    if (start > len) start = len;
    if (count < 0) count = 0;
    if (count > len - start) count = len - start;
    return StringView(m_data + start, count);
}

bool operator==(StringView a, StringView b) {
    if (a.length() != b.length()) return false;
    return a.data() == b.data() || sameUnits(a.data(), b.data(), a.length());
}

bool operator==(StringView a, const char16_t* b) { return a == StringView(b); }

std::strong_ordering operator<=>(StringView a, StringView b) {
    const int n = a.length() < b.length() ? a.length() : b.length();
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.length() <=> b.length();
}

std::strong_ordering operator<=>(StringView a, const char16_t* b) { return a <=> StringView(b); }

std::weak_ordering StringView::compareCi(StringView a, StringView b) {
    const int n = a.length() < b.length() ? a.length() : b.length();
    for (int i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        const char16_t x = lower(a[i]), y = lower(b[i]);
        if (x != y) return x < y ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    return a.length() <=> b.length();
}

bool StringView::equalsCi(StringView a, StringView b) {
    if (a.length() != b.length()) return false;
    for (int i = 0; i < a.length(); ++i)
        if (a[i] != b[i] && lower(a[i]) != lower(b[i])) return false;
    return true;
}

Optional<int> StringView::find(StringView needle, int start, Optional<int> end) const {
    const int n = needle.length();
    if (n == 0) return start;
    if (start < 0) start = 0;  // a negative start searches from the beginning
    const int len = length();
    const int bound = end.hasValue() ? *end : len;
    if (start >= bound || n > len) return nullOptional;
    const int last = (bound < len - n + 1 ? bound : len - n + 1) - 1;
    if (last < start) return nullOptional;
    if (n >= kSkipNeedle && len >= kSkipText) return skipForward(m_data, needle.data(), n, start, last);
    return scanForward(m_data, needle.data(), n, start, last);
}

Optional<int> StringView::reverseFind(StringView needle, Optional<int> end, int start) const {
    const int n = needle.length();
    if (n == 0) return start;
    const int len = length();
    const int bound = end.hasValue() && *end < len ? *end : len;
    const int first = start > 0 ? start : 0;
    const int last = bound - n;
    if (last < first) return nullOptional;
    if (n >= kSkipNeedle && len >= kSkipText) return skipBackward(m_data, needle.data(), n, first, last);
    return scanBackward(m_data, needle.data(), n, first, last);
}

int StringView::countOccurrences(StringView needle) const {
    if (needle.empty()) return 0;
    int count = 0;
    for (Optional<int> at = find(needle, 0); at.hasValue() && *at < length(); at = find(needle, *at + 1))
        ++count;
    return count;
}

namespace {

template <class Match>
Optional<int> firstWhere(StringView v, int from, Match&& match) {
    if (from < 0) from = 0;
    for (int i = from; i < v.length(); ++i)
        if (match(v[i])) return i;
    return nullOptional;
}

template <class Match>
Optional<int> lastWhere(StringView v, Optional<int> from, Match&& match) {
    if (v.empty() || (from.hasValue() && *from < 0)) return nullOptional;
    const int start = !from.hasValue() || *from >= v.length() - 1 ? v.length() - 1 : *from;
    for (int i = start; i >= 0; --i)
        if (match(v[i])) return i;
    return nullOptional;
}

int clampFrom(int from, int len) { return from < 0 ? 0 : (from > len ? len : from); }

}  // namespace

Optional<int> StringView::findFirstOf(StringView set, int from) const {
    return firstWhere(*this, from, [&](char16_t u) { return inSet(set, u); });
}
Optional<int> StringView::findFirstOf(char16_t c, int from) const {
    return firstWhere(*this, from, [c](char16_t u) { return u == c; });
}
Optional<int> StringView::findFirstNotOf(StringView set, int from) const {
    if (set.empty()) return clampFrom(from, length());
    return firstWhere(*this, from, [&](char16_t u) { return !inSet(set, u); });
}
Optional<int> StringView::findFirstNotOf(char16_t c, int from) const {
    return firstWhere(*this, from, [c](char16_t u) { return u != c; });
}
Optional<int> StringView::findLastOf(StringView set, Optional<int> from) const {
    return lastWhere(*this, from, [&](char16_t u) { return inSet(set, u); });
}
Optional<int> StringView::findLastOf(char16_t c, Optional<int> from) const {
    return lastWhere(*this, from, [c](char16_t u) { return u == c; });
}
Optional<int> StringView::findLastNotOf(StringView set, Optional<int> from) const {
    if (set.empty() && !empty() && !(from.hasValue() && *from < 0))
        return !from.hasValue() || *from >= length() - 1 ? length() - 1 : *from;
    return lastWhere(*this, from, [&](char16_t u) { return !inSet(set, u); });
}
Optional<int> StringView::findLastNotOf(char16_t c, Optional<int> from) const {
    return lastWhere(*this, from, [c](char16_t u) { return u != c; });
}

namespace {

// Calls part(view) for each part between separators. An empty separator never advances, so it
// gives the whole text as one part.
template <class Part>
void forEachPart(StringView text, StringView separator, StringView::ExplodeMode mode, Part&& part) {
    const bool skipEmpty = mode != StringView::ExplodeMode::KeepEmptyParts;
    auto emit = [&](StringView v) {
        if (!(skipEmpty && v.empty())) part(v);
    };
    if (separator.empty()) {
        emit(text);
        return;
    }
    int position = 0;
    for (;;) {
        const Optional<int> at = text.find(separator, position);
        if (!at.hasValue()) {
            emit(text.sub(position));
            return;
        }
        emit(text.sub(position, *at - position));
        position = *at + separator.length();
    }
}

}  // namespace

Stack<StringView, HeapAllocator> StringView::explode(StringView separator, ExplodeMode mode) const {
    Stack<StringView, HeapAllocator> parts;
    forEachPart(*this, separator, mode, [&](StringView v) { parts.add(v); });
    return parts;
}

Stack<String, HeapAllocator> StringView::explodeCopy(StringView separator, ExplodeMode mode) const {
    Stack<String, HeapAllocator> parts;
    forEachPart(*this, separator, mode, [&](StringView v) { parts.emplace(v); });
    return parts;
}

std::pair<StringView, StringView> StringView::splitAt(int index) const {
    const int len = length();
    const int cut = clampFrom(index, len);
    const int rest = index + 1 < 0 ? 0 : clampFrom(index + 1, len);
    return {StringView(m_data, cut), StringView(m_data + rest, len - rest)};
}

StringView StringView::getTrimmed(Trim which) const {
    int start = 0, end = length() - 1;
    if (which != Trim::End) {
        while (start <= end && TextParse::isWhiteSpace(m_data[start])) ++start;
    }
    if (which != Trim::Start) {
        while (end >= start && TextParse::isWhiteSpace(m_data[end])) --end;
    }
    if (end < start) return StringView();
    return StringView(m_data + start, end - start + 1);
}

String StringView::getLowerCase() const {
    String s(*this);
    s.toLowerCase();
    return s;
}

String StringView::getUpperCase() const {
    String s(*this);
    s.toUpperCase();
    return s;
}

String StringView::quoted() const {
    String s;
    char16_t* out = s.writableBuffer(length() + 2);
    out[0] = u'"';
    for (int i = 0; i < length(); ++i) out[i + 1] = m_data[i];
    out[length() + 1] = u'"';
    s.afterUpdate(length() + 2);
    return s;
}

}  // namespace Verrin
