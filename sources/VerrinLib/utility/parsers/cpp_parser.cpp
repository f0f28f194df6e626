#include "sources/VerrinLib/utility/parsers/cpp_parser.h"

#include <memory>
#include <utility>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/text_stream.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/string/string_builder.h"
#include "sources/VerrinLib/utility/regexp.h"

namespace Verrin {

namespace {

void parserTrace(const char16_t* function, StringView first, StringView second = {}) {
    if (!isDevelopmentEnviro()) return;
    DebugLogger log(String(u"sources/VerrinLib/utility/parsers/CppParser"), 0, String(function),
                    String(u"parser"));
    log << String(first) << String(u"\n");
    if (!second.empty()) log << String(second) << String(u"\n");
}

String onLineText(StringView text, int32_t line) {
    return (StringBuilder() << text << u" on line " << line).str();
}

StringView trimmedView(StringView text) { return text.getTrimmed(StringView::Trim::Both); }

bool codeBegins(StringView text, char16_t c) { return !text.empty() && text[0] == c; }
bool codeEnds(StringView text, char16_t c) { return !text.empty() && text[text.length() - 1] == c; }

// The eight patterns, compiled once for every parser.
struct HeaderPatterns {
    RegExp templateLine{String(u"template <.*>")};
    RegExp namespaceLine{String(u"namespace +([\\w:_]+)")};
    RegExp aggregate{String(u"(constexpr )?(enum class|class|struct|enum) ?([\\w_][\\w_:]*)?(<.*>)?.*")};
    RegExp alias{String(u"using .+ = .+;")};
    RegExp trailingReturn{String(u".+ -> .+;")};
    RegExp function{String(u".*\\(.*\\)(.*const|.*override|.*noexcept|.*final)? *(&|&&| -> .*)?;?( : .*)?")};
    RegExp variable{String(u".+ .+ = (.+;|\\{|\\[\\]\\(\\) \\{)")};
    RegExp friendLine{String(u"friend .*")};
};

const HeaderPatterns& headerPatterns() {
    static const HeaderPatterns p;
    return p;
}

class IOpenedConstruct {
public:
    explicit IOpenedConstruct(int32_t indent) : indent(indent) {}
    virtual ~IOpenedConstruct() = default;
    virtual void close(const CppParser::CppLine& closingLine, ParsedCppFile& output) = 0;
    virtual bool skipsBody() const = 0;
    virtual String describe() const = 0;
    int32_t indent;
};

class OpenedNamespace final : public IOpenedConstruct {
public:
    OpenedNamespace(int32_t indent, String name) : IOpenedConstruct(indent), name(std::move(name)) {}
    void close(const CppParser::CppLine& line, ParsedCppFile&) override {
        parserTrace(u"Verrin::OpenedNamespace::close",
                    onLineText(String(u"Closing namespace ") + name, line.firstLine));
    }
    bool skipsBody() const override { return false; }
    String describe() const override { return String(u"namespace ") + name; }
    String name;
};

class OpenedAggregate final : public IOpenedConstruct {
public:
    OpenedAggregate(int32_t indent, ParsedCppAggregate aggregate, int32_t openingLine)
        : IOpenedConstruct(indent), aggregate(std::move(aggregate)), openingLine(openingLine) {}
    void close(const CppParser::CppLine& line, ParsedCppFile& output) override {
        parserTrace(u"Verrin::OpenedAggregate::close",
                    onLineText(String(u"Closing aggregate ") + aggregate.name, line.firstLine));
        output.aggregates.insert(openingLine, std::move(aggregate));
    }
    bool skipsBody() const override {
        return aggregate.kind != CppAggregateKind::Struct && aggregate.kind != CppAggregateKind::Class;
    }
    String describe() const override { return String(u"aggregate ") + aggregate.name; }
    ParsedCppAggregate aggregate;
    int32_t openingLine;
};

class OpenedFunction final : public IOpenedConstruct {
public:
    OpenedFunction(int32_t indent, ParsedCppFunction function, int32_t openingLine)
        : IOpenedConstruct(indent), function(std::move(function)), openingLine(openingLine) {}
    void close(const CppParser::CppLine& line, ParsedCppFile& output) override {
        parserTrace(u"Verrin::OpenedFunction::close",
                    onLineText(String(u"Closing function ") + function.declaration, line.firstLine));
        output.functions.insert(FunctionLineRange{openingLine, line.lastLine}, std::move(function));
    }
    bool skipsBody() const override { return true; }
    String describe() const override { return String(u"function ") + function.declaration; }
    ParsedCppFunction function;
    int32_t openingLine;
};

class OpenedVariable final : public IOpenedConstruct {
public:
    OpenedVariable(int32_t indent, String text) : IOpenedConstruct(indent), text(std::move(text)) {}
    void close(const CppParser::CppLine& line, ParsedCppFile&) override {
        parserTrace(u"Verrin::OpenedVariable::close",
                    onLineText(String(u"Closing variable ") + text, line.firstLine));
    }
    bool skipsBody() const override { return true; }
    String describe() const override { return String(u"variable ") + text; }
    String text;
};

struct AnalysedLine {
    int32_t indent = 0;
    String code;
};

AnalysedLine analyseLine(StringView text, bool& inBlockComment) {
    AnalysedLine out;
    out.indent = text.findFirstNotOf(u' ', 0).valueOr(0);
    StringView code = trimmedView(text);
    if (const Optional<int> cut = code.find(u"//"); cut.hasValue()) {
        code = code.sub(0, cut.value()).getTrimmed(StringView::Trim::End);
    }
    // Erasing a closed comment from the middle needs a copy; the view then points into it.
    String erased;
    for (;;) {
        const Optional<int> start = code.find(u"/*");
        if (!start.hasValue()) break;
        const Optional<int> end = code.find(u"*/", start.value() + 2);
        if (!end.hasValue()) {
            inBlockComment = true;
            break;
        }
        String joined = String(code.sub(0, start.value())) + code.sub(end.value() + 2);
        erased = std::move(joined);
        code = trimmedView(erased);
    }
    if (const Optional<int> end = code.find(u"*/"); end.hasValue()) {
        code = trimmedView(code.sub(end.value() + 2));
        inBlockComment = false;
    }
    out.code = String(code);
    return out;
}

ParseError scanError(int32_t line, String message) {
    return ParseError{Optional<int>(line), std::move(message)};
}

bool wholeMatch(const RegExp& pattern, StringView code) { return !pattern.match(code).isEmpty(); }

}  // namespace

Expected<ParsedCppFile, ParseError> CppParser::parseLines(const Preprocessed& input) {
    const HeaderPatterns& p = headerPatterns();
    Stack<std::unique_ptr<IOpenedConstruct>> stack;
    bool templatePending = false;
    String pendingTemplate;
    bool expectingBrace = false;
    bool inBlockComment = false;
    ParsedCppFile output;

    const auto enclosing = [&](Stack<String>& namespaces, Stack<int32_t>& aggregates) {
        for (const std::unique_ptr<IOpenedConstruct>& c : stack) {
            if (const auto* n = dynamic_cast<const OpenedNamespace*>(c.get())) namespaces.add(n->name);
            if (const auto* a = dynamic_cast<const OpenedAggregate*>(c.get())) aggregates.add(a->openingLine);
        }
    };
    const auto takeTemplate = [&]() {
        String t = templatePending ? std::move(pendingTemplate) : String();
        templatePending = false;
        pendingTemplate = String();
        return t;
    };

    const int32_t count = input.lines.size();
    for (int32_t i = 0; i < count; ++i) {
        const CppLine& line = input.lines[i];
        const int32_t lineNo = line.firstLine;
        const AnalysedLine a = analyseLine(line.text, inBlockComment);
        const StringView code = a.code.view();
        if (code.empty()) {
            if (templatePending)
                return makeUnexpected(
                    scanError(lineNo, String(u"Previous line was template declaration, but there is "
                                             u"no class/function/using following it, instead there "
                                             u"is an empty line.")));
            if (expectingBrace)
                return makeUnexpected(scanError(
                    lineNo, String(u"Missing opening brace after previous line (got empty line).")));
            continue;
        }
        if (inBlockComment) continue;
        if (!stack.empty() && stack.last()->skipsBody() && a.indent > stack.last()->indent) {
            if (templatePending)
                return makeUnexpected(scanError(
                    lineNo,
                    String(u"We are already inside class/function body, but a template was left open.")));
            if (expectingBrace)
                return makeUnexpected(scanError(
                    lineNo,
                    String(
                        u"We are already inside class/function body, but we did not encounter opening brace.")));
            continue;
        }
        if (codeBegins(code, u'#')) continue;
        if (a.indent == 0 || (!stack.empty() && a.indent == stack.last()->indent)) {
            if (codeBegins(code, u'{')) {
                if (!expectingBrace)
                    return makeUnexpected(
                        scanError(lineNo, String(u"We found an opening brace, but did not recognize "
                                                 u"the previous line as anything that could open a "
                                                 u"scope.")));
                expectingBrace = false;
                continue;
            }
            if (codeBegins(code, u'}')) {
                // At indent 0 with nothing open there is nothing to close.
                if (stack.empty()) continue;
                IOpenedConstruct& c = *stack.last();
                if (c.indent != a.indent)
                    return makeUnexpected(scanError(
                        lineNo,
                        (StringBuilder() << u"We found a closing brace, but it has different indent than we "
                                            u"were expecting: "
                                         << c.indent << u" (to match " << c.describe()
                                         << u"), but got indent " << a.indent << u".")
                            .str()));
                c.close(line, output);
                stack.removeLast();
                continue;
            }
        }
        try {
            RegExpMatch m;
            if (wholeMatch(p.templateLine, code)) {
                if (!templatePending) {
                    pendingTemplate = String(code);
                    templatePending = true;
                } else {
                    pendingTemplate << u' ' << code;
                }
            } else if ((m = p.namespaceLine.match(code))) {
                String name(trimmedView(m[1].string()));
                stack.add(std::make_unique<OpenedNamespace>(a.indent, name));
                parserTrace(u"Verrin::CppParser::parseFileImpl",
                            onLineText(String(u"Opening ") + code, lineNo));
                expectingBrace = true;
            } else if ((m = p.aggregate.match(code))) {
                ParsedCppAggregate agg;
                const StringView kind = m[2].string();
                agg.kind = kind == u"struct"  ? CppAggregateKind::Struct
                           : kind == u"class" ? CppAggregateKind::Class
                           : kind == u"enum"  ? CppAggregateKind::Enum
                                              : CppAggregateKind::EnumClass;
                agg.name = String(trimmedView(m[3].string()));
                if (agg.kind == CppAggregateKind::Enum || agg.kind == CppAggregateKind::EnumClass) {
                    if (const Optional<int> k = code.find(u" : "); k.hasValue()) {
                        StringView type = trimmedView(code.sub(k.value() + 3));
                        if (codeEnds(type, u';')) type = type.sub(0, type.length() - 1);
                        agg.underlyingType = String(type);
                    }
                }
                enclosing(agg.namespaces, agg.enclosingAggregates);
                agg.templateDeclaration = takeTemplate();
                agg.templateArguments = String(m[4].string());
                agg.isForwardDeclaration = codeEnds(code, u';');
                if (agg.isForwardDeclaration) {
                    parserTrace(u"Verrin::CppParser::parseFileImpl",
                                onLineText(String(u"Forward declaration ") + agg.name, lineNo));
                    output.aggregates.insert(lineNo, std::move(agg));
                } else {
                    parserTrace(u"Verrin::CppParser::parseFileImpl",
                                onLineText(String(u"Opening aggregate ") + agg.name, lineNo));
                    stack.add(std::make_unique<OpenedAggregate>(a.indent, std::move(agg), lineNo));
                    expectingBrace = true;
                }
            } else if (wholeMatch(p.alias, code) || wholeMatch(p.trailingReturn, code)) {
                takeTemplate();
            } else if (wholeMatch(p.function, code) &&
                       (codeEnds(code, u';') ||
                        (i + 1 < count && trimmedView(input.lines[i + 1].text) == StringView(u"{")))) {
                ParsedCppFunction f;
                const int brace = code.find(u"{").valueOr(code.length());
                f.declaration = String(trimmedView(code.sub(0, brace)));
                enclosing(f.namespaces, f.enclosingAggregates);
                f.templateDeclaration = takeTemplate();
                if (codeEnds(code, u';')) {
                    parserTrace(u"Verrin::CppParser::parseFileImpl",
                                onLineText(String(u"Ignoring forward declaration ") + f.declaration, lineNo));
                } else {
                    parserTrace(u"Verrin::CppParser::parseFileImpl",
                                onLineText(String(u"Opening function ") + f.declaration, lineNo));
                    stack.add(std::make_unique<OpenedFunction>(a.indent, std::move(f), lineNo));
                    expectingBrace = true;
                }
            } else if (wholeMatch(p.variable, code)) {
                takeTemplate();
                if (codeEnds(code, u'{')) {
                    stack.add(std::make_unique<OpenedVariable>(a.indent, String(code)));
                    parserTrace(u"Verrin::CppParser::parseFileImpl",
                                onLineText(String(u"Opening variable ") + code, lineNo));
                }
            } else if (wholeMatch(p.friendLine, code)) {
                const auto* agg =
                    stack.empty() ? nullptr : dynamic_cast<const OpenedAggregate*>(stack.last().get());
                if (!agg || agg->skipsBody())
                    return makeUnexpected(scanError(
                        lineNo, String(u"A 'friend' declaration found outside of any class/struct.")));
                takeTemplate();
            }
        } catch (const Exception& e) {
            // A pattern that gives up on a pathological line: that line is not understood.
            return makeUnexpected(
                scanError(lineNo, String(u"The line could not be matched: ") + e.whatString()));
        }
    }
    const int32_t last = count - 1;
    if (!stack.empty())
        return makeUnexpected(scanError(
            last, String(u"End of file reached with still opened construct: ") + stack.last()->describe()));
    if (templatePending)
        return makeUnexpected(
            scanError(last, String(u"End of file reached with still opened template: ") + pendingTemplate));
    if (inBlockComment)
        return makeUnexpected(
            scanError(last, String(u"End of file reached with still having opened multiline comment.")));
    return output;
}

CppParser::CppParser(const Function<void(StringView, StringView)>& messageCallback)
    : m_messageCallback(messageCallback), m_preprocessor([this](StringView message, StringView fileName) {
          m_messageCallback(message, fileName);
      }) {}

CppParser::~CppParser() = default;

void CppParser::setClangFormatPath(const Io::Path& path) { m_clangFormatPath = path; }

void CppParser::addCppHintsFile(const Io::Path& path) {
    Expected<String, String> text =
        Io::readTextFile(path, Io::TextEncoding::Autodetect, Io::TextInputStream::Open::ConvertLineEnds);
    if (!text) {
        m_messageCallback(String(u"Cannot read the hints file: ") + text.error(), path.genericStr());
        return;
    }
    m_preprocessor.addHints(text.value());
}

void CppParser::addCppHintsFile(const String& text) { m_preprocessor.addHints(text); }

Expected<PreprocessedCppFile, ParseError> CppParser::preprocessFile(StringView text,
                                                                    StringView fileName) const {
    return m_preprocessor.preprocess(text, fileName);
}

Expected<ParsedCppFile, ParseError> CppParser::parseFile(StringView text, StringView fileName) const {
    parserTrace(u"Verrin::CppParser::parseFile", u"======== NEW File ========", fileName);
    Expected<PreprocessedCppFile, ParseError> pre = m_preprocessor.preprocess(text, fileName);
    if (!pre) return makeUnexpected(std::move(pre.error()));
    String joined;
    for (const PreprocessedLine& l : pre.value().lines) {
        if (!l.isActive) joined << u"// ";
        joined << l.text << u'\n';
    }
    if (!joined.empty()) joined.erase(joined.length() - 1);
    Preprocessed lines;
    int32_t index = 0;
    for (StringView piece : joined.view().explode(u"\n", StringView::ExplodeMode::KeepEmptyParts)) {
        lines.lines.add(CppLine{String(piece), index, index});
        ++index;
    }
    if (lines.lines.empty()) lines.lines.add(CppLine{String(), 0, 0});
    Expected<ParsedCppFile, ParseError> parsed = parseLines(lines);
    if (!parsed) return parsed;
    ParsedCppFile& out = parsed.value();
    out.pragmaOnceLines = std::move(pre.value().pragmaOnceLines);
    out.includePurgeSamples = std::move(pre.value().includePurgeSamples);
    out.includes = std::move(pre.value().includes);
    return parsed;
}

}  // namespace Verrin
