/*
 * Checks macro definitions from their parsing through word and delimiter search to the expansion
 * of whole lines. The Macros helper parses definition texts into a table and a matching name
 * search, and its expand hands both to expandMacros. Expansion rows each build their own Macros,
 * so no definition carries over from one row to the next. The last test covers macros that refer
 * to themselves or to each other, where expansion has to stop.
 */
#include "sources/VerrinLib/utility/parsers/detail/preprocessor_macros.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/VerrinLib/string/multi_search.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::String;
using Verrin::StringView;

// A table and its name search made from #define texts; the first definition of a name wins.
struct Macros {
    // Both members must hold the same names. Expansion finds candidates through names and then
    // looks them up in table, so a name present in table alone is never expanded, and one present
    // in names alone is skipped.
    Verrin::MacroTable table;
    Verrin::MultiSearch names;
    explicit Macros(std::initializer_list<const char16_t*> definitions) {
        for (const char16_t* d : definitions) {
            Verrin::Macro m = Verrin::parseMacroDefinition(d);
            // The name is copied first because the macro is moved into the table in the next
            // statement, and names still needs it afterwards.
            const String name = m.name;
            if (table.insert(name, std::move(m)).second) names.add(name);
        }
    }
    std::u16string expand(const char16_t* line) const {
        return units(Verrin::expandMacros(String(line), table, names));
    }
};

std::vector<std::u16string> texts(const Verrin::Stack<String>& s) {
    std::vector<std::u16string> out;
    for (const String& t : s) out.push_back(units(t));
    return out;
}

TEST(PreprocessorMacros, ParseDefinitionTable) {
    struct Case {
        const char16_t* text;
        std::u16string name;
        bool functionLike;
        std::vector<std::u16string> parameters;
        std::u16string body;
    };
    // A space or an opening parenthesis ends the name, so a tab stays part of it. F() has an empty
    // parameter list, which still makes it function-like, while E has no list. For an unclosed
    // list the text's length stands in for the closing position, which leaves the body empty.
    const Case cases[] = {
        {u"N 10", u"N", false, {}, u"10"},
        {u"E", u"E", false, {}, u""},
        {u"F()  body ", u"F", true, {}, u"body"},
        {u"MAX(a, b) ((a) > (b))", u"MAX", true, {u"a", u"b"}, u"((a) > (b))"},
        {u"G( a ,, b)x", u"G", true, {u"a", u"", u"b"}, u"x"},
        {u"T\tab 1", u"T\tab", false, {}, u"1"},
        {u"F(a b", u"F", true, {u"a b"}, u""},  // no ")": nothing is read past the text
        {u"F(", u"F", true, {}, u""},
    };
    for (const Case& c : cases) {
        const Verrin::Macro m = Verrin::parseMacroDefinition(c.text);
        EXPECT_EQ(units(m.name), c.name);
        ASSERT_EQ(m.parameters.hasValue(), c.functionLike);
        if (c.functionLike) {
            EXPECT_EQ(texts(m.parameters.value()), c.parameters);
        }
        EXPECT_EQ(units(m.body), c.body);
    }
}

TEST(PreprocessorMacros, WordsAndTopLevel) {
    const auto words = [](const char16_t* t, const char16_t* w) {
        const auto found = Verrin::findWholeWordOccurrences(t, w);
        return std::vector<int>(found.begin(), found.end());
    };
    // An underscore, an ASCII letter or a digit next to a match rules it out, hence no hit in N2
    // or _N. The accented letter is no word unit, so the N on either side of it counts, at 12 and
    // 14.
    EXPECT_EQ(words(u"N N2 _N a.N N\u00e9N", u"N"), (std::vector<int>{0, 10, 12, 14}));
    EXPECT_EQ(words(u"aaa", u"aa"), (std::vector<int>{}));
    EXPECT_EQ(words(u"x", u""), (std::vector<int>{}));
    EXPECT_EQ(Verrin::findAtTopLevel(u"f(a, b), c", u',').valueOr(-1), 7);
    // Commas at 2, 7 and 12 lie inside quotes, brackets and braces; the one at 15 is the first
    // outside.
    EXPECT_EQ(Verrin::findAtTopLevel(u"\"a,b\"[1,2]{3,4}, z", u',').valueOr(-1), 15);
    // An unclosed parenthesis hides everything after it, so nothing is found.
    EXPECT_EQ(Verrin::findAtTopLevel(u"(a, b", u',').valueOr(-1), -1);
    EXPECT_EQ(Verrin::findAtTopLevel(u"'a',b", u',').valueOr(-1), 3);
}

struct ExpansionCase {
    std::initializer_list<const char16_t*> definitions;
    const char16_t* line;
    std::u16string expanded;
};

template <std::size_t N>
void expectExpansions(const ExpansionCase (&cases)[N]) {
    for (const ExpansionCase& c : cases) {
        SCOPED_TRACE(std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line)));
        EXPECT_EQ(Macros(c.definitions).expand(c.line), c.expanded);
    }
}

TEST(PreprocessorMacros, ExpansionTable) {
    // Parameters are replaced one after another: F(b, 1) turns a+b into b+b and then into 1+1.
    // Surplus arguments are dropped, and a parameter without an argument stays as written, as in
    // G(). Removing ## leaves the blanks around it. Text after // is set aside before expansion,
    // but block comments are expanded like code.
    const ExpansionCase cases[] = {
        {{u"N 10"}, u"int a[N];", u"int a[10];"},
        {{u"N 10"}, u"N2 _N a.N", u"N2 _N a.10"},
        {{u"MAX(a, b) ((a) > (b) ? (a) : (b))"}, u"MAX(x, f(y, z))", u"((x) > (f(y, z)) ? (x) : (f(y, z)))"},
        {{u"MAX(a, b) a+b"}, u"MAX(\"1,2\", [3,4]) MAX({5,6}, 7)", u"\"1,2\"+[3,4] {5,6}+7"},
        {{u"MAX(a, b) a+b"}, u"MAX (x, y) MAX", u"MAX (x, y) MAX"},
        {{u"MAX(a, b) a+b"}, u"MAX(x, y", u"MAX(x, y"},
        {{u"CAT(a, b) a##b"}, u"CAT(x, y)", u"xy"},
        {{u"CAT2(a, b) a ## b"}, u"CAT2(x, y)", u"x  y"},
        {{u"F(a, b) a+b"}, u"F(b, 1)", u"1+1"},
        {{u"G(a) a"}, u"G(1, 2)", u"1"},
        {{u"G(a) a"}, u"G(x,)", u"x"},
        {{u"G(a) [a]"}, u"G()", u"[a]"},
        {{u"A B", u"B 3"}, u"A", u"3"},
        {{u"N 10"}, u"x = N; // N is ten", u"x = 10; // N is ten"},
        {{u"N 10"}, u"x = N; /* N */", u"x = 10; /* 10 */"},
        {{u"A 1", u"A 2"}, u"A", u"1"},
        {{u"F(x) BAR(x)", u"BAR(y) y+1"}, u"BAR(1) F(2)", u"1+1 2+1"},
    };
    expectExpansions(cases);
    EXPECT_EQ(units(Verrin::expandMacros(String(u"N"), {}, {})), u"N");
}

TEST(PreprocessorMacros, UndefineThenRedefineTakesEffect) {
    // A redefinition has to change table and names together, as expansion consults both.
    Macros m{u"A 1"};
    EXPECT_TRUE(m.table.erase(StringView(u"A")));
    m.names.remove(u"A");
    EXPECT_FALSE(m.table.erase(StringView(u"A")));
    const Verrin::Macro two = Verrin::parseMacroDefinition(u"A 2");
    EXPECT_TRUE(m.table.insert(two.name, two).second);
    m.names.add(two.name);
    EXPECT_EQ(m.expand(u"A"), u"2");
}

// Self-reference ends; nested uses of one function-like macro stay inside the text.
TEST(PreprocessorMacros, RecursionAndNestingEnd) {
    // X+1 stays at one step because a macro whose body names itself is used once per line. F(F(x))
    // takes two passes: the outer use gives [F(x)], the next pass [[x]].
    const ExpansionCase cases[] = {
        {{u"X X"}, u"X", u"X"},
        {{u"X X+1"}, u"X", u"X+1"},
        {{u"F(a) F(a)+1"}, u"F(2)", u"F(2)+1"},
        {{u"F(a) [a]"}, u"F(F(x))", u"[[x]]"},
        {{u"F(a) (a)"}, u"F(F(F(y)), z)", u"(((y)))"},
    };
    expectExpansions(cases);
    // Mutual and growing references end too, within bounds.
    for (std::initializer_list<const char16_t*> definitions :
         {std::initializer_list<const char16_t*>{u"A B", u"B A"},
          {u"A B B", u"B A A"},
          {u"A (B+A)", u"B A"}}) {
        const std::u16string out = Macros(definitions).expand(u"A");
        EXPECT_FALSE(out.empty());
        // The length limit of 65536 units is tested after a macro has been applied, so a result
        // may overshoot it; the bound here is therefore much wider, at 4194304 units.
        EXPECT_LT(out.size(), 4u << 20);
    }
}

}  // namespace
