// Which classes, structs and enums a C++ header declares and which functions it defines with a
// body, found by a line scanner over the preprocessed text. Headers in one fixed layout (braces
// on lines of their own, one space per nesting level, templates on their own line) parse; the
// optional clang-format pass brings other headers into that layout first.
#pragma once

#include <compare>
#include <cstdint>

#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/utility/parsers/cpp_preprocessor.h"

namespace Verrin {

enum class CppAggregateKind : int32_t { Struct = 0, Class = 1, Enum = 2, EnumClass = 3 };

struct FunctionLineRange {
    int32_t openingLine = 0;
    int32_t closingLine = 0;
    auto operator<=>(const FunctionLineRange&) const = default;
};

struct ParsedCppFunction {
    // Without its body, from the first "{" on.
    String declaration;
    String templateDeclaration;
    Stack<String> namespaces;            // outermost first
    Stack<int32_t> enclosingAggregates;  // their keys in ParsedCppFile::aggregates, outermost first
};

struct ParsedCppAggregate {
    CppAggregateKind kind = CppAggregateKind::Struct;
    String name;
    Stack<String> namespaces;
    Stack<int32_t> enclosingAggregates;
    String templateDeclaration;
    String underlyingType;     // enums only: the text after " : "
    String templateArguments;  // "<...>" after the name of a specialisation
    bool isForwardDeclaration = false;
};

struct ParsedCppFile {
    // Both keep the first entry stored under a key.
    FlatMap<FunctionLineRange, ParsedCppFunction> functions;
    FlatMap<int32_t, ParsedCppAggregate> aggregates;  // by opening line
    FlatSet<int> pragmaOnceLines;
    FlatMap<int, String> includePurgeSamples;
    FlatMap<int, IncludeDirective> includes;
};

class VERRIN_API CppParser {
public:
    struct CppLine {
        String text;
        // The 0-based range of lines of the text given to parseFile that this line stands for.
        int32_t firstLine = 0;
        int32_t lastLine = 0;
    };
    struct Preprocessed {
        Stack<CppLine> lines;
    };

    // Receives the preprocessor's warnings as (message, file name), and hints files that
    // cannot be read.
    explicit CppParser(const Function<void(StringView message, StringView fileName)>& messageCallback);
    ~CppParser();
    CppParser(const CppParser&) = delete;
    CppParser& operator=(const CppParser&) = delete;

    // An empty path switches the formatting pass off.
    void setClangFormatPath(const Io::Path& path);
    void addCppHintsFile(const Io::Path& path);
    void addCppHintsFile(const String& text);

    Expected<PreprocessedCppFile, ParseError> preprocessFile(StringView text, StringView fileName) const;
    Expected<ParsedCppFile, ParseError> parseFile(StringView text, StringView fileName) const;

    // The scanner alone, over lines already made.
    static Expected<ParsedCppFile, ParseError> parseLines(const Preprocessed& lines);
    // The formatting pass without the tool: applies clang-format's replacement list (its
    // --output-replacements-xml reply) to the text it was given, lines ending in "\r\n". A
    // reply that is not XML throws Exception; one that breaks the text gives an error text.
    static Expected<Preprocessed, String> applyClangFormatReply(StringView crlfText, const String& reply);

    // The formatting pass through the tool at the clang-format path: the lines of the text
    // ("\n" line ends) in the tool's layout, each with the range of input lines it stands for.
    Expected<Preprocessed, String> runClangFormat(String text) const;

private:
    Function<void(StringView, StringView)> m_messageCallback;
    Io::Path m_clangFormatPath;
    CppPreprocessor m_preprocessor;
};

}  // namespace Verrin
