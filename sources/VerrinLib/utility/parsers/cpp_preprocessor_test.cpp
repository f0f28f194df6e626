/*
 * Feeds short header texts to CppPreprocessor and compares what comes back: line texts with their
 * active flag, the macro, include and sample records, the errors and the messages. All tests but
 * the last go through a small fixture that owns the preprocessor and collects its messages. The
 * last one calls getPreprocessorLineData directly.
 */
#include "sources/VerrinLib/utility/parsers/cpp_preprocessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::String;
using Verrin::StringView;

struct Message {
    std::u16string text, file;
    bool operator==(const Message&) const = default;
};

// The callback captures this, so an instance has to stay where it was built: the callback of a
// copy would still append to the first object's list.
struct Preprocessor {
    // Declared before cpp, so the list exists before the callback can run and is destroyed after
    // it.
    std::vector<Message> messages;
    Verrin::CppPreprocessor cpp{[this](StringView m, StringView f) {
        messages.push_back({units(m), units(f)});
    }};
    Verrin::Expected<Verrin::PreprocessedCppFile, Verrin::ParseError> run(const char16_t* text) {
        return cpp.preprocess(text, u"a.h");
    }
};

// Each line as "+text" (active) or "-text" (inactive).
std::vector<std::u16string> lines(const Verrin::PreprocessedCppFile& f) {
    std::vector<std::u16string> out;
    for (const auto& l : f.lines) out.push_back((l.isActive ? u"+" : u"-") + units(l.text));
    return out;
}

TEST(CppPreprocessor, LinesTable) {
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> lines;
    };
    // Some rules these rows pin: a final newline yields one more empty line, and a carriage return
    // stays in the line text. A name inside a comment is not expanded. The condition of an #elif
    // after a taken branch is not evaluated, so BAD( does no harm. The kill marker ends the output
    // only when it is the whole line; a leading blank or a trailing carriage return makes it an
    // ordinary comment.
    const Case cases[] = {
        {u"", {u"+"}},
        {u"a __cplusplus\n_MSC_VER VERRIN_CPP_PARSER\n", {u"+a 201703", u"+1928 1", u"+"}},
        {u"#ifdef X\nint a;\n#else\nint b;\n#endif",
         {u"+#ifdef X", u"-int a;", u"+#else", u"+int b;", u"+#endif"}},
        {u"#ifndef G\n#define G\n#endif", {u"+#ifndef G", u"+#define G", u"+#endif"}},
        {u"#if 0\n#elif 1\nx\n#else\ny\n#endif",
         {u"+#if 0", u"+#elif 1", u"+x", u"+#else", u"-y", u"+#endif"}},
        {u"#if 1\nx\n#elif BAD(\ny\n#endif", {u"+#if 1", u"+x", u"+#elif BAD(", u"-y", u"+#endif"}},
        {u"#if 0\n#include <q.h>\n#endif", {u"+#if 0", u"-#include <q.h>", u"+#endif"}},
        {u"#define N 3\nN // N\r\nint a[N];", {u"+#define N 3", u"+3 // N\r", u"+int a[3];"}},
        {u"a\n// VERRIN_KILL_CPP_PARSER\nb", {u"+a"}},
        {u" // VERRIN_KILL_CPP_PARSER\n// VERRIN_KILL_CPP_PARSER\r\nb",
         {u"+ // VERRIN_KILL_CPP_PARSER", u"+// VERRIN_KILL_CPP_PARSER\r", u"+b"}},
        {u"#define SUM(a, b) \\\n  (a + b)\nSUM(1, 2)",
         {u"+#define SUM(a, b) \\", u"+  (a + b)", u"+(1 + 2)"}},
        {u"#define __cplusplus 1\n__cplusplus\n#undef __cplusplus\n__cplusplus",
         {u"+#define __cplusplus 1", u"+201703", u"+#undef __cplusplus", u"+__cplusplus"}},
    };
    for (const Case& c : cases) {
        Preprocessor p;
        const auto r = p.run(c.text);
        ASSERT_TRUE(r) << std::string(units(r.error().toString()).begin(), units(r.error().toString()).end());
        EXPECT_EQ(lines(r.value()), c.lines);
    }
}

TEST(CppPreprocessor, ErrorsTable) {
    struct Case {
        const char16_t* text;
        int line;  // -1: none
        // Left empty where only the line is checked, not the wording.
        std::u16string message;
    };
    // The 1/0 row shows that an #if nested in a skipped branch is still evaluated. A stray #endif,
    // #else or #elif gives an error without a line, even when other text comes before it.
    const Case cases[] = {
        {u"#if 0\n#elif (1\n#endif", 1, u"Malformed expression, mismatched parenthesis"},
        {u"#if 0\n#if 1/0\n#endif\n#endif", 1, u""},
        {u"x\n#endif", -1, u"Mismatched #endif without any #if/#ifdef"},
        {u"#else", -1, u"Mismatched #else without any #if/#ifdef"},
        {u"#elif 1", -1, u"Mismatched #elif without any #if/#ifdef"},
    };
    for (const Case& c : cases) {
        Preprocessor p;
        const auto r = p.run(c.text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().line.valueOr(-1), c.line);
        if (!c.message.empty()) {
            EXPECT_EQ(units(r.error().message), c.message);
        }
        // Without a line, toString() adds no prefix, so it must equal the bare message.
        if (c.line < 0) {
            EXPECT_EQ(units(r.error().toString()), c.message);
        }
    }
}

TEST(CppPreprocessor, MacrosIncludesPragmasAndSamples) {
    Preprocessor p;
    const auto r = p.run(
        u"#pragma once\n#if 0\n#define A 1\n#endif\n#define A 2\n#define B 1\n#undef B\n"
        u"#include <a/b.h> // why\n#include \"c.h\"\n// INCLUDEPURGE_SAMPLE  int x; \n#pragma pack\nA");
    ASSERT_TRUE(r);
    const auto& f = r.value();
    // B is gone through its #undef and the predefined macros are not listed, which leaves A alone.
    ASSERT_EQ(f.macros.size(), 1);
    EXPECT_EQ(units((f.macros.begin() + 0)->second.body), u"1");  // defined in a skipped branch, first wins
    EXPECT_EQ(units(f.lines.last().text), u"1");
    ASSERT_EQ(f.pragmaOnceLines.size(), 1);
    EXPECT_EQ(f.pragmaOnceLines[0], 0);
    ASSERT_EQ(f.includes.size(), 2);
    // Records are keyed by zero-based line: seven lines come before the first #include, so its key
    // is 7.
    EXPECT_EQ((f.includes.begin() + 0)->first, 7);
    EXPECT_EQ(units((f.includes.begin() + 0)->second.path), u"a/b.h");
    EXPECT_EQ(units((f.includes.begin() + 0)->second.comment), u"// why");
    EXPECT_TRUE((f.includes.begin() + 0)->second.isSystem && (f.includes.begin() + 0)->second.isActive);
    EXPECT_EQ(units((f.includes.begin() + 1)->second.path), u"c.h");
    EXPECT_TRUE((f.includes.begin() + 1)->second.comment.empty() &&
                !(f.includes.begin() + 1)->second.isSystem);
    ASSERT_EQ(f.includePurgeSamples.size(), 1);
    EXPECT_EQ((f.includePurgeSamples.begin() + 0)->first, 9);
    EXPECT_EQ(units((f.includePurgeSamples.begin() + 0)->second), u"int x;");

    // __cplusplus redefined: the run keeps the predefined value, the result lists the text's.
    const auto c = p.run(u"#define __cplusplus 1\n#if __cplusplus == 201703\nok\n#endif");
    ASSERT_TRUE(c);
    EXPECT_EQ(lines(c.value())[2], u"+ok");
    EXPECT_EQ(units((c.value().macros.begin() + 0)->second.body), u"1");
    // Nothing a run defines leaks into the next.
    EXPECT_EQ(lines(p.run(u"A").value()), std::vector<std::u16string>{u"+A"});
}

TEST(CppPreprocessor, MessagesCarryTheFileName) {
    Preprocessor p;
    // One #endif closes the inner #if and leaves the outer one open. That is reported as a message
    // and does not fail the run.
    ASSERT_TRUE(p.run(u"#if 1\n#if FOO\n#endif"));
    EXPECT_EQ(p.messages,
              (std::vector<Message>{
                  {u"** WARNING: Found unknown macro FOO, it will be considered undefined.\n", u"a.h"},
                  {u"File ended with some if blocks still open.", u"a.h"}}));
}

TEST(CppPreprocessor, HintsOverridePredefinedMacrosAndLogIt) {
    std::vector<std::u16string> records;
    // The handler refers to the local records, so the previous one is put back before this test
    // returns.
    Verrin::DebugLogger::Handler previous = Verrin::DebugLogger::setHandler(
        [&](const Verrin::DebugLogger::Message& m) { records.push_back(units(m.text)); });
    Verrin::Detail::setPreprocessorDevelopmentLog(1);
    Preprocessor p;
    // Only _MSC_VER replaces an existing macro. HINTED is new, so a single record is expected
    // below.
    p.cpp.addHints(u"#define _MSC_VER 1900\n#define HINTED(x) x+1");
    p.cpp.addHints(u"#define LOST 1\n#endif");  // fails: changes nothing
    Verrin::Detail::setPreprocessorDevelopmentLog(-1);
    Verrin::DebugLogger::setHandler(previous);
    const auto r = p.run(u"_MSC_VER HINTED(2) LOST");
    ASSERT_TRUE(r);
    // The argument is pasted in without added parentheses, giving 2+1, and LOST stays as text
    // because its whole hint was dropped.
    EXPECT_EQ(lines(r.value())[0], u"+1900 2+1 LOST");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find(u"Overriding macro"), std::u16string::npos);
    EXPECT_NE(records[0].find(u"_MSC_VER"), std::u16string::npos);
    EXPECT_TRUE(p.messages.empty());
}

// The keyword is matched as a prefix, so #ifdefined read with ifdef leaves "ined". Blanks after
// the # are skipped and a comment is cut off. An empty keyword returns the text with its #, but a
// text without a # has no value.
TEST(CppPreprocessor, LineData) {
    EXPECT_EQ(units(Verrin::getPreprocessorLineData(u"#  define X 1 // c", u"define").valueOr(u"?")), u"X 1");
    EXPECT_EQ(units(Verrin::getPreprocessorLineData(u"#ifdefined", u"ifdef").valueOr(u"?")), u"ined");
    EXPECT_FALSE(Verrin::getPreprocessorLineData(u"define X", u"define").hasValue());
    EXPECT_FALSE(Verrin::getPreprocessorLineData(u"", u"").hasValue());
    EXPECT_EQ(units(Verrin::getPreprocessorLineData(u"#x /* y */", u"").valueOr(u"?")), u"#x");
}

}  // namespace
