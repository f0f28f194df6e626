#include "sources/VerrinLib/utility/parsers/cpp_parser.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::CppAggregateKind;
using Verrin::StringView;

// Widens char by char without decoding, so it is right for ASCII only; texts with other characters
// are written as u"" literals instead.
std::u16string units(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The callback captures this, so messages is declared before cpp: it exists before the parser can
// report anything and is destroyed after it. The parser cannot be copied, which also keeps the
// captured pointer from ending up in a copy.
struct Parser {
    std::vector<std::u16string> messages;
    Verrin::CppParser cpp{[this](StringView m, StringView) { messages.push_back(units(m)); }};
};

std::vector<std::u16string> strings(const Verrin::Stack<Verrin::String>& s) {
    std::vector<std::u16string> out;
    for (const auto& x : s) out.push_back(units(x));
    return out;
}
std::vector<int> ints(const Verrin::Stack<int32_t>& s) { return std::vector<int>(s.begin(), s.end()); }

// The parse as text: "A<key>:<kind> <name>[|template][|: type][+fwd] ns=.. in=..", "F<open>-<close>:<decl>
// [|template] ns=.. in=..", or "E<line>:<message>".
std::vector<std::u16string> describe(const Verrin::Expected<Verrin::ParsedCppFile, Verrin::ParseError>& r) {
    // Aggregates are listed before functions, wherever they stand in the text, so an expected list
    // has its "A" entries first. A failed parse gives one "E" entry and nothing else.
    std::vector<std::u16string> out;
    if (!r) {
        const auto& e = r.error();
        out.push_back(u"E" + (e.line.hasValue() ? units(std::to_string(e.line.value())) : u"-") + u":" +
                      units(e.message));
        return out;
    }
    const auto join = [](const std::vector<std::u16string>& v) {
        std::u16string s;
        for (const auto& x : v) s += (s.empty() ? u"" : u",") + x;
        return s;
    };
    const auto joinInts = [&](const std::vector<int>& v) {
        std::vector<std::u16string> t;
        for (int x : v) t.push_back(units(std::to_string(x)));
        return join(t);
    };
    for (const auto& [key, a] : r.value().aggregates) {
        std::u16string s = u"A" + units(std::to_string(key)) + u":" + units(std::to_string(int(a.kind))) +
                           u" " + units(a.name) + units(a.templateArguments);
        if (!a.templateDeclaration.empty()) s += u"|" + units(a.templateDeclaration);
        if (!a.underlyingType.empty()) s += u"|: " + units(a.underlyingType);
        if (a.isForwardDeclaration) s += u"+fwd";
        s += u" ns=" + join(strings(a.namespaces)) + u" in=" + joinInts(ints(a.enclosingAggregates));
        out.push_back(s);
    }
    for (const auto& [range, f] : r.value().functions) {
        std::u16string s = u"F" + units(std::to_string(range.openingLine)) + u"-" +
                           units(std::to_string(range.closingLine)) + u":" + units(f.declaration);
        if (!f.templateDeclaration.empty()) s += u"|" + units(f.templateDeclaration);
        s += u" ns=" + join(strings(f.namespaces)) + u" in=" + joinInts(ints(f.enclosingAggregates));
        out.push_back(s);
    }
    return out;
}

TEST(CppParser, ScannerTable) {
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> result;
    };
    // Shared by two cases, because a line holding nothing but a comment counts as empty for the
    // scanner.
    const std::u16string tmplEmpty =
        u"Previous line was template declaration, but there is no class/function/using following it, instead "
        u"there is an empty line.";
    const Case cases[] = {
        {u"", {}},
        {u"struct A;", {u"A0:0 A+fwd ns= in="}},
        {u"namespace n\n{\n class A\n {\n  void f()\n  {\n   run();\n  }\n  void g();\n };\n}",
         {u"A2:1 A ns=n in=", u"F4-7:void f() ns=n in=2"}},
        {u"enum class E : uint8_t\n{\n a,\n}", {u"A0:3 E|: uint8_t ns= in="}},
        {u"enum F : int;", {u"A0:2 F|: int+fwd ns= in="}},
        {u"template <typename T>\nstruct S\n{\n};", {u"A1:0 S|template <typename T> ns= in="}},
        {u"template <typename T>\ntemplate <typename U>\nvoid S<T>::f(U)\n{\n}",
         {u"F2-4:void S<T>::f(U)|template <typename T> template <typename U> ns= in="}},
        {u"template <>\nstruct H<int>\n{\n};", {u"A1:0 H<int>|template <> ns= in="}},
        {u"template <typename T>\n\nstruct S;", {u"E1:" + tmplEmpty}},
        {u"template <typename T>\n// only a comment\nstruct S;", {u"E1:" + tmplEmpty}},
        {u"namespace\n{\n}",
         {u"E1:We found an opening brace, but did not recognize the previous line as anything that could open a "
          u"scope."}},
        {u"namespace a\n{\n class A\n {\n}",
         {u"E4:We found a closing brace, but it has different indent than we were expecting: 1 (to match aggregate "
          u"A), but got indent 0."}},
        {u"auto f = []() {\n return 1;\n};\nvoid g()\n{\n}", {u"F3-5:void g() ns= in="}},
        {u"namespace a\n{\n friend class B;\n}",
         {u"E2:A 'friend' declaration found outside of any class/struct."}},
        {u"class C\n{\n friend class B;\n};", {u"A0:1 C ns= in="}},
        {u"/* a\nstruct Hidden;\n*/ struct Shown;", {u"A2:0 Shown+fwd ns= in="}},
        {u"/* a\nx */ y /* z */\nstruct S;", {u"A2:0 S+fwd ns= in="}},
        {u"struct A /* c */ ;", {u"A0:0 A+fwd ns= in="}},
        {u"class A\n{", {u"E1:End of file reached with still opened construct: aggregate A"}},
        {u"template <typename T>",
         {u"E0:End of file reached with still opened template: template <typename T>"}},
        {u"/* open", {u"E0:End of file reached with still having opened multiline comment."}},
        {u"#if 0\nstruct Gone;\n#endif\nstruct Kept;", {u"A3:0 Kept+fwd ns= in="}},
        {u"struct A\n\n{", {u"E1:Missing opening brace after previous line (got empty line)."}},
        {u"enum E\n{\n a,\n}\n}\nstruct B;", {u"A0:2 E ns= in=", u"A5:0 B+fwd ns= in="}},
        {u"void f()\n{\n  int x;\n}", {u"F0-3:void f() ns= in="}},
        {u"void f() const;\nusing X = int;\nint g() -> int;", {}},
        {u"void f()\n  {",
         {u"E1:We are already inside class/function body, but we did not encounter opening brace."}},
        {u"struct A\n{\n struct B\n {\n  int f() const\n  {\n  }\n };\n};",
         {u"A0:0 A ns= in=", u"A2:0 B ns= in=0", u"F4-6:int f() const ns= in=0,2"}},
    };
    for (const Case& c : cases) {
        // A new parser for each case, so that no state or message of one case reaches the next.
        Parser p;
        EXPECT_EQ(describe(p.cpp.parseFile(c.text, u"a.h")), c.result) << "case " << (&c - cases);
    }
}

TEST(CppParser, IncludesAndPragmaOnceAreMovedOver) {
    Parser p;
    const auto r = p.cpp.parseFile(u"#pragma once\n#include <vector>\nstruct A;", u"a.h");
    ASSERT_TRUE(r);
    EXPECT_EQ(std::vector<int>(r.value().pragmaOnceLines.begin(), r.value().pragmaOnceLines.end()),
              std::vector<int>{0});
    ASSERT_EQ(r.value().includes.size(), 1);
    EXPECT_TRUE(r.value().includes.contains(1));
    EXPECT_EQ(describe(r), std::vector<std::u16string>{u"A2:0 A+fwd ns= in="});
}

TEST(CppParser, ClosingBraceWithNothingOpenIsIgnored) {
    Parser p;
    // The stray brace is no error and does not end the scan; the struct on the line after it is
    // still found.
    EXPECT_EQ(describe(p.cpp.parseFile(u"}\nstruct A;", u"a.h")),
              std::vector<std::u16string>{u"A1:0 A+fwd ns= in="});
}

TEST(CppParser, VeryLongLineAnswers) {
    Parser p;
    // The view gets its length explicitly, and the text is a single line, so 0 is the one line
    // number an error could name.
    std::u16string line = u"void f(" + std::u16string(100000, u'(') + u")";
    const auto r = p.cpp.parseFile(StringView(line.data(), line.size()), u"a.h");
    // Either the patterns give up on the line (an error for line 0) or it is read as nothing.
    if (!r) {
        // The fallback of -1 makes an error without a line number fail the check too.
        EXPECT_EQ(r.error().line.valueOr(-1), 0);
    }
}

TEST(CppParser, UnreadableHintsFileIsReportedNotUsed) {
    Parser p;
    p.cpp.addCppHintsFile(Verrin::Io::Path(Verrin::String(u"/nonexistent/hints.h")));
    ASSERT_EQ(p.messages.size(), 1u);
    // The argument type picks the overload: a Path names a file to read, a String is the hints
    // text itself. The failed file before it must not keep the parser from taking this one.
    p.cpp.addCppHintsFile(Verrin::String(u"#define FOO struct Z;"));
    // The hint outlives the call that added it: "FOO" in a later text expands to "struct Z;"
    // before the scanner sees the line.
    EXPECT_EQ(describe(p.cpp.parseFile(u"FOO", u"a.h")), std::vector<std::u16string>{u"A0:0 Z+fwd ns= in="});
}

}  // namespace

namespace {

using Verrin::CppParser;

// Each line as "first-last:text".
std::vector<std::u16string> lineTable(const Verrin::Expected<CppParser::Preprocessed, Verrin::String>& r) {
    // The range is printed with the text, so a line with the right text but the wrong source lines
    // fails as well. An error becomes a single "ERR:" entry.
    std::vector<std::u16string> out;
    if (!r) return {u"ERR:" + units(r.error())};
    for (const auto& l : r.value().lines)
        out.push_back(units(std::to_string(l.firstLine) + "-" + std::to_string(l.lastLine) + ":") +
                      units(l.text));
    return out;
}

// Adds the envelope, so the cases list only the replacements. They write line ends as &#13;&#10;,
// because an XML parser turns a literal CR LF into a bare LF.
Verrin::String reply(const char16_t* replacements) {
    return Verrin::String(
               u"<?xml version='1.0'?>\n<replacements xml:space='preserve' incomplete_format='false'>\n") +
           StringView(replacements) + StringView(u"</replacements>\n");
}

TEST(CppParserFormatReply, Table) {
    struct Case {
        const char16_t* text;
        const char16_t* replacements;
        std::vector<std::u16string> lines;
    };
    // One message covers a replacement that runs past the end, one that starts before the previous
    // one has ended, and one that starts inside a character.
    const std::u16string order =
        u"ERR:\nERROR: clang-format gave a replacement outside the text or out of order";
    const Case cases[] = {
        {u"", u"", {u"0-0:"}},
        {u"a\r\nb", u"", {u"0-0:a", u"1-1:b"}},
        {u"a\r\nb", u"<replacement offset='1' length='2'> </replacement>", {u"0-1:a b"}},
        {u"void f() {",
         u"<replacement offset='8' length='1'>&#13;&#10;</replacement>",
         {u"0-0:void f()", u"0-0:{"}},
        {u"a \\\r\n  next", u"", {u"0-1:a next"}},
        {u"a  b", u"<replacement offset='1' length='2'></replacement>", {u"0-0:ab"}},
        // A CR alone is a character of its line, in the text and in a replacement; CR CR LF
        // (a Windows header's line end, turned to CR LF once more) ends one line.
        {u"a\rb\r\nc", u"", {u"0-0:a\rb", u"1-1:c"}},
        {u"a\r\r\nb\r", u"", {u"0-0:a\r", u"1-1:b\r"}},
        {u"a b", u"<replacement offset='1' length='1'>&#13;</replacement>", {u"0-0:a\rb"}},
        {u"a \r\r\n b {",
         u"<replacement offset='1' length='5'>&#13;&#10;</replacement>",
         {u"0-0:a", u"1-1:b {"}},
        // Offsets count UTF-8 bytes: "ä" is two of them.
        {u"\u00e4 {\r\nx",
         u"<replacement offset='2' length='1'>&#13;&#10;</replacement>",
         {u"0-0:\u00e4", u"0-0:{", u"1-1:x"}},
        {u"ab", u"<replacement offset='5' length='1'></replacement>", {order}},
        {u"ab", u"<replacement offset='1' length='4'></replacement>", {order}},
        {u"abcd",
         u"<replacement offset='2' length='1'></replacement><replacement offset='1' length='1'></replacement>",
         {order}},
        {u"abcd",
         u"<replacement offset='1' length='2'></replacement><replacement offset='2' length='1'></replacement>",
         {order}},
        {u"\u00e4", u"<replacement offset='1' length='0'></replacement>", {order}},
        {u"ab",
         u"<replacement offset='-1' length='1'></replacement>",
         {u"ERR:\nERROR: clang-format gave a replacement without offset or length"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lineTable(CppParser::applyClangFormatReply(c.text, reply(c.replacements))), c.lines)
            << "case " << (&c - cases);
}

TEST(CppParserFormatReply, EndOfFileErrorsNameTheTextsLastLine) {
    // The tool split the one line in two: the error at the end names line 0, the text's last.
    const auto lines = CppParser::applyClangFormatReply(
        u"void f() {", reply(u"<replacement offset='8' length='1'>&#13;&#10;</replacement>"));
    ASSERT_TRUE(lines.hasValue());
    ASSERT_EQ(lines.value().lines.size(), 2);
    const auto parsed = CppParser::parseLines(lines.value());
    ASSERT_FALSE(parsed.hasValue());
    ASSERT_TRUE(parsed.error().line.hasValue());
    EXPECT_EQ(parsed.error().line.value(), 0) << parsed.error().message.toUtf8().text();
}

TEST(CppParserFormatReply, BrokenReplies) {
    // Well-formed XML with another root element comes back as an error value; the unclosed tag
    // below is not XML at all and throws.
    EXPECT_EQ(
        lineTable(CppParser::applyClangFormatReply(u"a", Verrin::String(u"<?xml version='1.0'?><other/>"))),
        std::vector<std::u16string>{u"ERR:\nERROR: clang-format gave no replacement list"});
    EXPECT_THROW(CppParser::applyClangFormatReply(u"a", Verrin::String(u"<replacements><oops")),
                 Verrin::Exception);
}

// A stand-in for the tool: prints the given reply and exits with the given code.
struct FakeTool {
    std::string path;
    FakeTool(const std::string& name, const std::string& script) {
        path = (testing::TempDir() + name);
        FILE* f = fopen(path.c_str(), "w");
        // The script reads its input to the end before it does anything else, so a caller that
        // pipes text in can finish writing before the script exits.
        fputs(("#!/bin/sh\ncat > /dev/null\n" + script).c_str(), f);
        // Closed before it is run: the text has to be flushed to the file, and Linux refuses to
        // execute a file that is still open for writing.
        fclose(f);
        // fopen creates the file without execute permission, which starting it by path requires.
        chmod(path.c_str(), 0755);
    }
};

TEST(CppParserFormatTool, FailuresOfTheTool) {
    // One parser serves all three failures, with only the path changed between them, so a failed
    // run must not affect the next one. Each failure is returned as an error without a line, since
    // it belongs to no line of the header.
    Parser p;
    const FakeTool failing("kx_fake_clang_format_fail.sh", "exit 3\n");
    p.cpp.setClangFormatPath(Verrin::Io::Path(Verrin::String::fromUtf8(failing.path.c_str(), '?')));
    auto r = p.cpp.parseFile(u"struct A;", u"a.h");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().line.hasValue());
    EXPECT_EQ(units(r.error().message), u"\nERROR: clang-format failed: Unexpected exit code: 3");

    // This tool exits with 0 and sends valid XML, but offset 99 lies far beyond the 9 characters
    // of "struct A;". The reply has to be checked against the text, not just the exit code.
    const FakeTool wrong("kx_fake_clang_format_wrong.sh",
                         "echo \"<replacements><replacement offset='99' length='1'/></replacements>\"\n");
    p.cpp.setClangFormatPath(Verrin::Io::Path(Verrin::String::fromUtf8(wrong.path.c_str(), '?')));
    r = p.cpp.parseFile(u"struct A;", u"a.h");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().line.hasValue());

    p.cpp.setClangFormatPath(Verrin::Io::Path(Verrin::String(u"/nonexistent/clang-format")));
    r = p.cpp.parseFile(u"struct A;", u"a.h");
    ASSERT_FALSE(r);
    // Only the start of the message is compared, as the reason after it depends on the system;
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(units(r.error().message).rfind(u"\nERROR: clang-format failed: ", 0), 0u);
}

const char* realClangFormat() { return "/usr/bin/clang-format"; }

TEST(CppParserFormatTool, RealToolLayouts) {
    // A machine without an executable tool at this path skips the test instead of failing it.
    if (access(realClangFormat(), X_OK) != 0) GTEST_SKIP() << "no clang-format at " << realClangFormat();
    Parser p;
    p.cpp.setClangFormatPath(Verrin::Io::Path(Verrin::String::fromUtf8(realClangFormat(), '?')));
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> lines;
    };
    // Covers both directions of the line mapping: a brace moved to its own line repeats the range
    // 0-0, while a statement or macro pulled together spans 0-1. Nesting shows as one space, the
    // layout the scanner needs.
    const Case cases[] = {
        {u"struct A\n{\n int a;\n};", {u"0-0:struct A", u"1-1:{", u"2-2: int a;", u"3-3:};"}},
        {u"void f() {\n}", {u"0-0:void f()", u"0-0:{", u"1-1:}"}},
        {u"int a =\n    1;", {u"0-1:int a = 1;"}},
        {u"#define X \\\n  1", {u"0-1:#define X 1"}},
        {u"// clang-format off\nint  a;", {u"0-0:// clang-format off", u"1-1:int a;"}},
        {u"", {u"0-0:"}},
        // Non-ASCII text before a break keeps the lines after it in place.
        {u"// \u00e4\u00f6\nvoid f() {\n}", {u"0-0:// \u00e4\u00f6", u"1-1:void f()", u"1-1:{", u"2-2:}"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lineTable(p.cpp.runClangFormat(Verrin::String(c.text))), c.lines)
            << "case " << (&c - cases);
    const auto parsed = p.cpp.parseFile(u"namespace n {\nclass A {\n  void f() { run(); }\n};\n}", u"a.h");
    EXPECT_EQ(describe(parsed),
              (std::vector<std::u16string>{u"A1:1 A ns=n in=", u"F2-2:void f() ns=n in=1"}));
}

}  // namespace
