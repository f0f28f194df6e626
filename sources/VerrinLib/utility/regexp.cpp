#include "sources/VerrinLib/utility/regexp.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <chrono>
#include <string>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/string/formatting.h"

namespace Verrin {

namespace {

// PCRE2 backtracks on the heap, so a long line cannot overflow a thread's stack. Its match
// limit counts work per start position; the deadline, checked as each start position is tried,
// bounds a whole call on a long line. Either ends the call with an exception, not "no match".
constexpr uint32_t matchLimitPerStart = 2'000'000;
constexpr uint32_t heapLimitKiB = 128 * 1024;
constexpr auto callBudget = std::chrono::seconds(3);

// Where PCRE2's defaults differ from the ECMAScript grammar: "$" only at the very end, "."
// stops at CR as well as LF (the newline convention), \uXXXX escapes, "[^]" matches anything
// and a reference to a group not yet set matches the empty text. No UTF mode: matching works
// on code units, surrogates never combined.
constexpr uint32_t compileOptions = PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                                    PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP |
                                    PCRE2_NEVER_BACKSLASH_C;

int checkDeadline(pcre2_callout_block*, void* deadline) {
    return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(deadline)
               ? PCRE2_ERROR_CALLOUT
               : 0;
}

String errorText(int code) {
    PCRE2_UCHAR buffer[256];
    const int length = pcre2_get_error_message(code, buffer, 256);
    return length > 0 ? String(reinterpret_cast<const char16_t*>(buffer), length) : String("unknown error");
}

// The units of the text up to its first zero unit.
StringView untilZero(const String& text) {
    const Optional<int> zero = text.view().findFirstOf(u'\0', 0);
    return zero ? text.view().sub(0, *zero) : text.view();
}

}  // namespace

struct RegExp::Internal {
    explicit Internal(pcre2_code* c) : code(c) {}
    Internal(const Internal&) = delete;
    Internal& operator=(const Internal&) = delete;
    ~Internal() { pcre2_code_free(code); }

    // Match data and context of one call, so that threads share only the compiled code.
    struct MatchData {
        explicit MatchData(const pcre2_code* code)
            : data(pcre2_match_data_create_from_pattern(code, nullptr)),
              context(pcre2_match_context_create(nullptr)),
              deadline(std::chrono::steady_clock::now() + callBudget) {
            if (!data || !context) {
                release();
                throw Exception(u"Regular expression: out of memory for match data");
            }
            pcre2_set_match_limit(context, matchLimitPerStart);
            pcre2_set_heap_limit(context, heapLimitKiB);
            pcre2_set_callout(context, checkDeadline, &deadline);
        }
        MatchData(const MatchData&) = delete;
        MatchData& operator=(const MatchData&) = delete;
        ~MatchData() { release(); }
        void release() {
            pcre2_match_data_free(data);
            pcre2_match_context_free(context);
        }
        pcre2_match_data* data;
        pcre2_match_context* context;
        std::chrono::steady_clock::time_point deadline;
    };

    // One attempt from `start`; false when nothing matched there. Match data is the caller's.
    bool run(StringView text, int start, uint32_t options, MatchData& match, RegExpMatch& out) const {
        const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.length(), start,
                                   options, match.data, match.context);
        if (rc == PCRE2_ERROR_NOMATCH) return false;
        if (rc < 0) {
            String message("Regular expression match failed: ");
            message << (rc == PCRE2_ERROR_CALLOUT ? String("time limit exceeded") : errorText(rc));
            throw Exception(message);
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.data);
        const int groups = static_cast<int>(pcre2_get_ovector_count(match.data));
        out.m_groups.clear();
        out.m_groups.reserve(groups);
        for (int i = 0; i < groups; ++i) {
            const PCRE2_SIZE first = ovector[2 * i], end = ovector[2 * i + 1];
            if (i >= rc || first == PCRE2_UNSET) {
                out.m_groups.add(RegExpGroup(text.length(), text.sub(text.length(), 0)));
                continue;
            }
            // \K can end a group before it starts: clip to an empty view.
            const int begin = static_cast<int>(first);
            const int length = end > first ? static_cast<int>(end - first) : 0;
            out.m_groups.add(RegExpGroup(begin, text.sub(begin, length)));
        }
        return true;
    }

    // Calls found(match) for each successive non-overlapping match, as a standard match
    // iterator walks them: after an empty match the next attempt at the same position must
    // be non-empty, and failing that the search moves on by one unit.
    RegExpMatch once(StringView text, uint32_t options) const {
        MatchData data(code);
        RegExpMatch result;
        if (!run(text, 0, options, data, result)) return RegExpMatch();
        return result;
    }

    // Calls found(match) for each successive non-overlapping match, as a standard match
    // iterator walks them: after an empty match the next attempt at the same position must
    // be non-empty, and failing that the search moves on by one unit.
    template <class F>
    void forEachMatch(StringView text, F&& found) const {
        MatchData data(code);
        RegExpMatch match;
        int position = 0;
        bool previousEmpty = false;
        for (;;) {
            bool ok =
                previousEmpty && run(text, position, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED, data, match);
            if (!ok) {
                if (previousEmpty && ++position > text.length()) return;
                if (!run(text, position, 0, data, match)) return;
            }
            found(match);
            position = static_cast<int>(match[0].first() + match[0].length());
            previousEmpty = match[0].length() == 0;
        }
    }

    pcre2_code* code;
};

RegExp::RegExp() noexcept = default;
RegExp::RegExp(const RegExp& o) noexcept = default;
RegExp& RegExp::operator=(const RegExp& o) noexcept = default;
RegExp::~RegExp() = default;

namespace {

pcre2_code* compile(StringView units, int& error, PCRE2_SIZE& offset) {
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (!context) throw Exception(u"Regular expression: out of memory");
    pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(units.data()), units.length(),
                                     compileOptions, &error, &offset, context);
    pcre2_compile_context_free(context);
    return code;
}

}  // namespace

RegExp::RegExp(const String& pattern) {
    const StringView units = untilZero(pattern);
    int error = 0;
    PCRE2_SIZE offset = 0;
    // The pattern as written decides errors and their offsets.
    pcre2_code* code = compile(units, error, offset);
    if (!code) {
        String message("Regular expression error at offset ");
        message << Str::toDecimal(offset) << ": " << errorText(error);
        throw Exception(message);
    }
    // Matched, it runs with a callout in front, which each start position passes: that is where
    // the deadline is checked. Should the wrapped form not compile, the plain one serves.
    String wrapped("(?C1)(?:");
    wrapped << units << ")";
    if (pcre2_code* guarded = compile(wrapped.view(), error, offset)) {
        pcre2_code_free(code);
        code = guarded;
    }
    m_internal = makeSharedPtr<Internal>(code);
}

RegExpMatch RegExp::match(StringView text) const {
    return m_internal ? m_internal->once(text, PCRE2_ANCHORED | PCRE2_ENDANCHORED) : RegExpMatch();
}

RegExpMatch RegExp::search(StringView text) const {
    return m_internal ? m_internal->once(text, 0) : RegExpMatch();
}

String RegExp::replaceAll(const String& text, const Function<String(const RegExpMatch&)>& replacer) const {
    const StringView subject = untilZero(text);
    if (!m_internal) return String(subject);
    String result;
    int copied = 0;
    m_internal->forEachMatch(subject, [&](const RegExpMatch& m) {
        const int start = static_cast<int>(m[0].first());
        result << subject.sub(copied, start - copied) << replacer(m);
        copied = start + m[0].length();
    });
    result << subject.sub(copied);
    return result;
}

String RegExp::replaceAll(const String& text, const String& format) const {
    const StringView subject = untilZero(text);
    const StringView pattern = untilZero(format);
    return replaceAll(text, [&](const RegExpMatch& m) {
        String out;
        const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
        for (int i = 0; i < pattern.length(); ++i) {
            const char16_t c = pattern[i];
            const char16_t next = i + 1 < pattern.length() ? pattern[i + 1] : 0;
            if (c != u'$' || next == 0) {
                out << c;
            } else if (next == u'$') {
                out << u'$';
                ++i;
            } else if (next == u'&') {
                out << m.string();
                ++i;
            } else if (next == u'`') {
                out << subject.sub(0, static_cast<int>(m[0].first()));
                ++i;
            } else if (next == u'\'') {
                out << subject.sub(static_cast<int>(m[0].first() + m[0].length()));
                ++i;
            } else if (isDigit(next)) {
                // Two digits when they name a group, else one; a group that does not exist
                // leaves the text as written.
                const int groups = m.size() - 1;
                const char16_t after = i + 2 < pattern.length() ? pattern[i + 2] : 0;
                const int two = isDigit(after) ? (next - u'0') * 10 + (after - u'0') : 0;
                const int one = next - u'0';
                if (two >= 1 && two <= groups) {
                    out << m[two].string();
                    i += 2;
                } else if (one >= 1 && one <= groups) {
                    out << m[one].string();
                    i += 1;
                } else {
                    out << c;
                }
            } else {
                out << c;
            }
        }
        return out;
    });
}

}  // namespace Verrin
