// Regular expressions in the ECMAScript grammar over UTF-16 code units. A compiled pattern is
// shared by its copies and never changes, so one pattern serves many threads at once.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

// One group of a match: where it starts in the matched text and a view of its units. A group
// that took no part is empty and starts at the end of the text.
class RegExpGroup {
public:
    RegExpGroup(long long first, StringView text) : m_first(first), m_text(text) {}
    long long first() const { return m_first; }
    long long length() const { return m_text.length(); }
    long long last() const { return m_first + length() - 1; }
    StringView string() const { return m_text; }
    bool isEmpty() const { return m_text.empty(); }
    bool operator!() const { return isEmpty(); }
    explicit operator bool() const { return !isEmpty(); }

private:
    long long m_first;
    StringView m_text;
};

// Group 0 (the whole match) and one group per parenthesis; empty when nothing matched. The
// views point into the caller's text.
class RegExpMatch {
public:
    RegExpMatch() noexcept = default;
    explicit RegExpMatch(ArrayView<const RegExpGroup> groups) {
        m_groups.reserve(static_cast<int32_t>(groups.size()));
        for (const RegExpGroup& g : groups) m_groups.add(g);
    }
    int size() const { return m_groups.size(); }
    const RegExpGroup& operator[](int index) const { return m_groups[index]; }
    StringView string() const { return m_groups[0].string(); }
    bool isEmpty() const { return m_groups.empty(); }
    bool operator!() const { return isEmpty(); }
    explicit operator bool() const { return !isEmpty(); }

private:
    friend class RegExp;
    Stack<RegExpGroup> m_groups;
};

class VERRIN_API RegExp {
public:
    struct Internal;

    // Matches nothing.
    RegExp() noexcept;
    // Compiles the pattern (up to its first zero unit); a malformed one throws Exception with
    // the engine's message and the offset.
    explicit RegExp(const String& pattern);
    RegExp(const RegExp& o) noexcept;
    RegExp& operator=(const RegExp& o) noexcept;
    ~RegExp();

    // The whole text must match. A match that exceeds the backtracking budget throws.
    RegExpMatch match(StringView text) const;
    // The leftmost match.
    RegExpMatch search(StringView text) const;
    // Every non-overlapping match replaced by the format, expanding $&, $n and $nn, $`, $' and $$.
    String replaceAll(const String& text, const String& format) const;
    // Every non-overlapping match replaced by what the replacer returns for it.
    String replaceAll(const String& text, const Function<String(const RegExpMatch&)>& replacer) const;

private:
    SharedPtr<Internal> m_internal;
};

}  // namespace Verrin
