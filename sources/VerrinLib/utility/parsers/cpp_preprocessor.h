// Header text to active and inactive lines: conditional blocks, macros expanded in ordinary
// lines, and the macros, includes, "#pragma once" lines and include-purge samples found.
// Includes are recorded, not followed.
#pragma once

#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/utility/parsers/macro.h"
#include "sources/VerrinLib/utility/parsers/parse_error.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

struct PreprocessedLine {
    // Ordinary lines after expansion; directive lines as given.
    String text;
    bool isActive = false;
};

struct IncludeDirective {
    String path;
    String comment;  // the trailing "//" comment with its "//", or empty
    bool isSystem = false;
    bool isActive = false;
};

struct PreprocessedCppFile {
    Stack<PreprocessedLine> lines;
    // Defined by the text and not undefined again; the first definition of a name wins.
    MacroTable macros;
    FlatMap<int, IncludeDirective> includes;
    FlatMap<int, String> includePurgeSamples;
    FlatSet<int> pragmaOnceLines;
};

class VERRIN_API CppPreprocessor {
public:
    // Receives every warning of a run with the file name given to it.
    explicit CppPreprocessor(const Function<void(StringView message, StringView fileName)>& messageCallback);
    ~CppPreprocessor();
    CppPreprocessor(const CppPreprocessor&) = delete;
    CppPreprocessor& operator=(const CppPreprocessor&) = delete;

    Expected<PreprocessedCppFile, ParseError> preprocess(StringView text, StringView fileName) const;
    // The macros a hints text defines become permanent, replacing predefined ones; a hints
    // text that does not preprocess changes nothing.
    void addHints(StringView hintsText);

    class Impl;

private:
    Impl* m_impl;
};

// The directive's data of a trimmed line, its comments cut; empty when the line is not that
// directive.
VERRIN_API Optional<StringView> getPreprocessorLineData(StringView line, StringView directive);

namespace Detail {
// Forces the development-log record of overridden permanent macros on (1) or off (0); -1
// follows the environment.
VERRIN_API void setPreprocessorDevelopmentLog(int mode);
}  // namespace Detail

}  // namespace Verrin
