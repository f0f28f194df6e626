// The library's non-owning view of UTF-16 text, passed by value: every reading operation on
// text (comparison, search, splitting, trimming) lives here.
#pragma once

#include <compare>
#include <cstdint>
#include <utility>

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

// Declared but not defined here, so a caller of getLowerCase, quoted or explodeCopy must include
// string.h itself to use the result.
class String;

namespace Detail {
// The shared empty text (one zero unit) of empty strings and views.
VERRIN_API const char16_t* sharedEmptyText() noexcept;
struct LayoutCheck;
}  // namespace Detail

class VERRIN_API StringView {
public:
    enum class Trim : int32_t { Start = 0, End = 1, Both = 2 };
    enum class ExplodeMode : int32_t { KeepEmptyParts = 0, SkipEmptyParts = 1 };

    StringView() noexcept : m_data(Detail::sharedEmptyText()), m_length(0) {}
    // Takes pointer and length as given: no terminator is needed, and the units must outlive the
    // view and whatever is cut from it.
    StringView(const char16_t* data, int64_t length) noexcept : m_data(data), m_length(length) {}
    // A zero-terminated text, measured; null views the empty text.
    StringView(const char16_t* text) noexcept;

    const char16_t* data() const { return m_data; }
    // Positions are 32-bit throughout the interface although the member has 64 bits, so this is
    // the true length only up to INT32_MAX units.
    int32_t length() const { return static_cast<int32_t>(m_length); }
    bool empty() const { return m_length == 0; }
    // The index is not checked; it must lie in [0, length()).
    char16_t operator[](int32_t i) const { return m_data[i]; }
    const char16_t* begin() const { return m_data; }
    const char16_t* end() const { return m_data + m_length; }
    // Units [start, start + count), clamped to the view.
    StringView sub(int32_t start, int32_t count = INT32_MAX) const;

    static std::weak_ordering compareCi(StringView a, StringView b);
    static bool equalsCi(StringView a, StringView b);

    // Here `end` bounds where a match may start, exclusively: "abc" in "xxabcxxabc" is found at 2
    // with end 3, but not with end 2.
    Optional<int> find(StringView needle, int start, Optional<int> end) const;
    Optional<int> find(StringView needle, int start = 0) const { return find(needle, start, nullOptional); }
    // Here `end` bounds where a match must stop, and `start` is the lowest position at which it
    // may begin.
    Optional<int> reverseFind(StringView needle, Optional<int> end, int start) const;
    Optional<int> reverseFind(StringView needle) const { return reverseFind(needle, nullOptional, 0); }
    // Overlapping matches count separately, so "aa" occurs three times in "aaaa"; an empty needle
    // counts as 0.
    int countOccurrences(StringView needle) const;

    Optional<int> findFirstOf(StringView set, int from) const;
    Optional<int> findFirstOf(char16_t c, int from) const;
    Optional<int> findFirstNotOf(StringView set, int from) const;
    Optional<int> findFirstNotOf(char16_t c, int from) const;
    Optional<int> findLastOf(StringView set, Optional<int> from) const;
    Optional<int> findLastOf(char16_t c, Optional<int> from) const;
    Optional<int> findLastNotOf(StringView set, Optional<int> from) const;
    Optional<int> findLastNotOf(char16_t c, Optional<int> from) const;

    // The parts point into this view's text and need it alive; explodeCopy gives the same parts as
    // strings of their own.
    Stack<StringView, HeapAllocator> explode(StringView separator, ExplodeMode mode) const;
    Stack<String, HeapAllocator> explodeCopy(StringView separator, ExplodeMode mode) const;
    std::pair<StringView, StringView> splitAt(int index) const;
    StringView getTrimmed(Trim which) const;
    String getLowerCase() const;
    String getUpperCase() const;
    String quoted() const;

private:
    friend struct Detail::LayoutCheck;
    const char16_t* m_data;
    int64_t m_length;
};

VERRIN_API bool operator==(StringView a, StringView b);
// A null `b` equals an empty view.
VERRIN_API bool operator==(StringView a, const char16_t* b);
VERRIN_API std::strong_ordering operator<=>(StringView a, StringView b);
VERRIN_API std::strong_ordering operator<=>(StringView a, const char16_t* b);

static_assert(sizeof(StringView) == 16);

}  // namespace Verrin
