#include "sources/VerrinLib/utility/regexp.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>
#include <vector>

#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::units;
using Verrin::RegExp;
using Verrin::RegExpMatch;
using Verrin::String;
using Verrin::StringView;

// A group as the tests write it: first position and text; unset groups are {length, ""}.
struct Group {
    long long first;
    std::u16string text;
    bool operator==(const Group&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Group& g) {
    return os << g.first << ":" << std::string(g.text.begin(), g.text.end());
}
std::vector<Group> groups(const RegExpMatch& m) {
    std::vector<Group> out;
    for (int i = 0; i < m.size(); ++i) out.push_back({m[i].first(), units(m[i].string())});
    return out;
}

TEST(RegExp, MatchAndSearchTable) {
    enum Op { Match, Search };
    struct Case {
        const char16_t* pattern;
        Op op;
        const char16_t* text;
        std::vector<Group> expected;  // empty: no match
    };
    const Case cases[] = {
        {u"-?\\d+", Match, u"-12", {{0, u"-12"}}},
        {u"-?\\d+", Match, u"a12", {}},
        {u"-?\\d+", Search, u"a12", {{1, u"12"}}},
        {u"template <.*>", Match, u"template <typename T>", {{0, u"template <typename T>"}}},
        {u"template <.*>", Match, u"template <typename T> class X", {}},
        {u"(a)?b", Match, u"b", {{0, u"b"}, {1, u""}}},
        {u"(a)|(b)", Search, u"xb", {{1, u"b"}, {2, u""}, {1, u"b"}}},
        // Alternation must still reach the end in a whole-text match.
        {u"a|ab", Match, u"ab", {{0, u"ab"}}},
        // "$" is the very end only, never before a final line feed.
        {u"a$", Search, u"a\n", {}},
        {u"a$", Search, u"xa", {{1, u"a"}}},
        // "." stops at CR and LF.
        {u"a.b", Search, u"a\rb", {}},
        {u"a.b", Search, u"a\nb", {}},
        {u"a.b", Search, u"a-b", {{0, u"a-b"}}},
        {u"\\u0041\\x42", Match, u"AB", {{0, u"AB"}}},
        {u"[^]", Match, u"\n", {{0, u"\n"}}},
        // Code units: a surrogate pair is two units, each matched on its own.
        {u"^.$", Search, u"\U0001F600", {}},
        {u"\\uD83D", Search, u"x\U0001F600", {{1, u"\xD83D"}}},
        {u"(a)\\1", Match, u"aa", {{0, u"aa"}, {0, u"a"}}},
        {u"b", Search, u"", {}},
        {u"", Search, u"", {{0, u""}}},
    };
    for (const Case& c : cases) {
        const RegExp re{String(c.pattern)};
        const StringView text(c.text);
        const RegExpMatch m = c.op == Match ? re.match(text) : re.search(text);
        EXPECT_EQ(groups(m), c.expected) << units(StringView(c.pattern)).size() << " on " << text.length();
        EXPECT_EQ(bool(m), !c.expected.empty());
    }
}

TEST(RegExp, GroupAccessors) {
    const RegExp re{String(u"(\\d+)-(x)?")};
    const StringView text(u"ab12-");
    const RegExpMatch m = re.search(text);
    ASSERT_EQ(m.size(), 3);
    EXPECT_EQ(units(m.string()), u"12-");
    EXPECT_EQ(m[1].first(), 2);
    EXPECT_EQ(m[1].length(), 2);
    EXPECT_EQ(m[1].last(), 3);
    EXPECT_EQ(m[1].string().data(), text.data() + 2);  // views into the caller's text
    EXPECT_TRUE(bool(m[1]));
    EXPECT_TRUE(!m[2]);
    EXPECT_EQ(m[2].first(), 5);
    EXPECT_TRUE(!RegExpMatch());
}

TEST(RegExp, ReplaceAllWithFormat) {
    struct Case {
        const char16_t* pattern;
        const char16_t* text;
        const char16_t* format;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"\\d+", u"a1b22", u"<$&>", u"a<1>b<22>"},
        {u"(\\w)(\\d)", u"a1 b2", u"$2$1", u"1a 2b"},
        {u"b", u"abc", u"[$`|$']", u"a[a|c]c"},
        {u"b", u"abc", u"$$", u"a$c"},
        {u"(b)", u"abc", u"$0$2$11$", u"a$0$2b1$c"},  // no such group: left as written
        {u"x*", u"ab", u"-", u"-a-b-"},
        {u"", u"", u"-", u"-"},
        {u"q", u"abc", u"-", u"abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(units(RegExp(String(c.pattern)).replaceAll(String(c.text), String(c.format))), c.expected)
            << units(StringView(c.text)).size();
    // Twelve groups: "$12" names the twelfth, "$13" falls back to the first and a "3".
    const RegExp twelve{String(u"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)")};
    EXPECT_EQ(units(twelve.replaceAll(String(u"abcdefghijkl"), String(u"$12$13"))), u"la3");
}

TEST(RegExp, ReplaceAllWithReplacer) {
    const RegExp re{String(u"[a-z]+")};
    std::vector<long long> firsts;
    const String out = re.replaceAll(String(u"12 ab, cd!"), [&](const RegExpMatch& m) {
        firsts.push_back(m[0].first());
        return String(m.string()).view().getUpperCase();
    });
    EXPECT_EQ(units(out), u"12 AB, CD!");
    EXPECT_EQ(firsts, (std::vector<long long>{3, 7}));
    // An empty match is not repeated at its position: "a*" on "baa" matches "", "aa", "".
    std::vector<std::u16string> seen;
    RegExp(String(u"a*")).replaceAll(String(u"baa"), [&](const RegExpMatch& m) {
        seen.push_back(units(m.string()));
        return String();
    });
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"", u"aa", u""}));
}

TEST(RegExp, DefaultAndCopies) {
    const RegExp none;
    EXPECT_TRUE(none.match(StringView(u"")).isEmpty());
    EXPECT_TRUE(none.search(StringView(u"abc")).isEmpty());
    EXPECT_EQ(units(none.replaceAll(String(u"abc"), String(u"x"))), u"abc");
    RegExp copy;
    {
        const RegExp original{String(u"b+")};
        copy = original;
        RegExp another(original);
        EXPECT_EQ(another.search(StringView(u"abb"))[0].first(), 1);
    }
    EXPECT_EQ(units(copy.replaceAll(String(u"abbcb"), String(u"-"))), u"a-c-");
}

TEST(RegExp, PatternErrors) {
    struct Case {
        const char16_t* pattern;
        const char16_t* message;
    };
    const Case cases[] = {
        {u"(ab", u"Regular expression error at offset 3: missing closing parenthesis"},
        {u"a)", u"Regular expression error at offset 1: unmatched closing parenthesis"},
        {u"[z-a]", u"Regular expression error at offset 3: range out of order in character class"},
        {u"*", u"Regular expression error at offset 0: quantifier does not follow a repeatable item"},
    };
    for (const Case& c : cases) EXPECT_EQ(messageOf([&] { RegExp{String(c.pattern)}; }), c.message);
    // The pattern ends at its first zero unit.
    const RegExp cut{String(u"ab\0(", 4)};
    EXPECT_TRUE(bool(cut.match(StringView(u"ab"))));
}

// One compiled pattern, and copies of it, used from several threads at once.
TEST(RegExp, SharedAcrossThreads) {
    const RegExp re{String(u"(\\d+)-(\\d+)")};
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const RegExp copy = re;
            for (int i = 0; i < 2000; ++i) {
                const std::u16string text = u"x" + std::u16string(t + 1, u'7') + u"-42";
                const RegExpMatch m =
                    (i % 2 ? copy : re).search(StringView(text.data(), int64_t(text.size())));
                if (m.size() != 3 || m[1].length() != t + 1 || units(m[2].string()) != u"42") ++wrong[t];
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, (std::vector<int>{0, 0, 0, 0}));
}

// A 100,000-unit line on a thread with a 1 MiB stack: no crash, and patterns that backtrack
// without end stop with an exception (never "no match"), whether the work piles up at one start
// position or a little at each of many.
TEST(RegExp, LongLineOnSmallStack) {
    struct Run {
        std::u16string atOneStart, atEveryStart;
        std::vector<Group> deep;
    } run;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 1 << 20);
    pthread_t thread;
    const auto body = [](void* p) -> void* {
        Run& r = *static_cast<Run*>(p);
        const std::u16string line(100'000, u'a');
        const StringView text(line.data(), static_cast<int64_t>(line.size()));
        r.atOneStart = messageOf([&] { RegExp(String(u"(a*)*[^a]")).search(text); });
        // Each start tries thousands of splits: under the per-start limit, minutes over the line.
        r.atEveryStart = messageOf([&] { RegExp(String(u"(a|aa){1,8}(a|aa){1,8}[^a]")).search(text); });
        // One group iterated over the whole line: a deep backtracking stack, on the heap.
        r.deep = groups(RegExp(String(u"(a)*(a+)$")).search(text));
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(run.atOneStart, u"Regular expression match failed: match limit exceeded");
    EXPECT_EQ(run.atEveryStart, u"Regular expression match failed: time limit exceeded");
    EXPECT_EQ(run.deep,
              (std::vector<Group>{{0, std::u16string(100'000, u'a')}, {99'998, u"a"}, {99'999, u"a"}}));
}

}  // namespace
