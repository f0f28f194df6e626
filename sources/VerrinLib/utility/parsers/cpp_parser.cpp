#include "sources/VerrinLib/utility/parsers/cpp_parser.h"

#include <memory>
#include <utility>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/text_stream.h"
#include "sources/VerrinLib/io/xml_parser.h"
#include "sources/VerrinLib/platform/child_process.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/string/string_builder.h"
#include "sources/VerrinLib/utility/regexp.h"

namespace Verrin {

namespace {

// Returns at once outside a development environment, but callers have already built their strings
// by then. An empty second text adds no line to the log.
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
    // parseLines tries the patterns in a fixed order and takes the first that fits, so a change to
    // one can take lines away from those tested after it.
    RegExp templateLine{String(u"template <.*>")};
    RegExp namespaceLine{String(u"namespace +([\\w:_]+)")};
    // Groups 2, 3 and 4 are read by number in parseLines as kind, name and template arguments, so
    // a new group must not shift them. "enum class" has to stand before "enum": otherwise `enum
    // class Mode` could match as an enum whose name is "class".
    RegExp aggregate{String(u"(constexpr )?(enum class|class|struct|enum) ?([\\w_][\\w_:]*)?(<.*>)?.*")};
    RegExp alias{String(u"using .+ = .+;")};
    RegExp trailingReturn{String(u".+ -> .+;")};
    // The closing ` : ...` part lets a constructor with an initialiser list match, as in `Foo(int
    // a) : m_a(a)`. The pattern also fits plain calls and macro uses, which is why parseLines asks
    // for a semicolon or a following brace as well.
    RegExp function{String(u".*\\(.*\\)(.*const|.*override|.*noexcept|.*final)? *(&|&&| -> .*)?;?( : .*)?")};
    // Three endings count: a complete statement, an opening brace, and the start of a lambda. The
    // last two leave a body open, which parseLines recognises by the final `{`.
    RegExp variable{String(u".+ .+ = (.+;|\\{|\\[\\]\\(\\) \\{)")};
    RegExp friendLine{String(u"friend .*")};
};

// The patterns are built on the first call and live until the program ends, so the reference may
// be kept.
const HeaderPatterns& headerPatterns() {
    static const HeaderPatterns p;
    return p;
}

// An entry on the stack in parseLines. close() may move the collected data into the output, so it
// is called once, just before the entry is removed; describe() is for error messages while the
// construct is still open.
class IOpenedConstruct {
public:
    explicit IOpenedConstruct(int32_t indent) : indent(indent) {}
    virtual ~IOpenedConstruct() = default;
    virtual void close(const CppParser::CppLine& closingLine, ParsedCppFile& output) = 0;
    virtual bool skipsBody() const = 0;
    virtual String describe() const = 0;
    // Column of the line that opened the construct. Its closing brace must stand in the same
    // column, and when skipsBody() is true, deeper lines are passed over.
    int32_t indent;
};

// Namespaces and brace-initialised variables record nothing when they close.
class OpenedTraceOnly : public IOpenedConstruct {
public:
    // The two character pointers are stored without copying, so they must outlive the object; the
    // derived classes pass string literals.
    OpenedTraceOnly(int32_t indent, String text, const char16_t* word, const char16_t* closer, bool skips)
        : IOpenedConstruct(indent), text(std::move(text)), m_word(word), m_closer(closer), m_skips(skips) {}
    void close(const CppParser::CppLine& line, ParsedCppFile&) override {
        parserTrace(m_closer,
                    onLineText(String(u"Closing ") + StringView(m_word) + u" " + text, line.firstLine));
    }
    bool skipsBody() const override { return m_skips; }
    String describe() const override { return String(StringView(m_word)) + u" " + text; }
    String text;

private:
    const char16_t* m_word;
    const char16_t* m_closer;
    bool m_skips;
};

// The body is read, because declarations inside a namespace are wanted. The text is the name as
// written, so `namespace A::B` gives the single entry "A::B" in the namespace lists.
class OpenedNamespace final : public OpenedTraceOnly {
public:
    OpenedNamespace(int32_t indent, String name)
        : OpenedTraceOnly(indent, std::move(name), u"namespace", u"Verrin::OpenedNamespace::close", false) {}
};

// The body is skipped, so initialisers and lambda bodies are not searched for declarations. The
// text is the whole opening line and serves messages alone.
class OpenedVariable final : public OpenedTraceOnly {
public:
    OpenedVariable(int32_t indent, String code)
        : OpenedTraceOnly(indent, std::move(code), u"variable", u"Verrin::OpenedVariable::close", true) {}
};

// The opening line is both the key in the output and the number by which nested items refer to
// this aggregate. Inner aggregates close first, so their entries may name a key that is inserted
// later.
class OpenedAggregate final : public IOpenedConstruct {
public:
    OpenedAggregate(int32_t indent, ParsedCppAggregate aggregate, int32_t openingLine)
        : IOpenedConstruct(indent), aggregate(std::move(aggregate)), openingLine(openingLine) {}
    void close(const CppParser::CppLine& line, ParsedCppFile& output) override {
        // The trace reads the name, so it has to come before the aggregate is moved away.
        parserTrace(u"Verrin::OpenedAggregate::close",
                    onLineText(String(u"Closing aggregate ") + aggregate.name, line.firstLine));
        output.aggregates.insert(openingLine, std::move(aggregate));
    }
    // Struct and class bodies are read for members and nested types; the enumerators of both enum
    // kinds are skipped.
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

struct AnalysedLine {
    int32_t indent = 0;
    String code;
};

// Measures the indent on the raw text, in spaces, then strips comments from the code. The flag is
// carried by the caller from line to line, so lines must be passed in order. When a comment stays
// open the code may still hold its text; the caller has to test the flag before using it.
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
    // Copied, because the view may point into a local string.
    out.code = String(code);
    return out;
}

ParseError scanError(int32_t line, String message) {
    return ParseError{Optional<int>(line), std::move(message)};
}

// For tests that need no groups. The namespace and aggregate branches call match() themselves to
// keep the result.
bool wholeMatch(const RegExp& pattern, StringView code) { return !pattern.match(code).isEmpty(); }

// parseLines depends on this layout. Allman braces put `{` on a line of its own, indented
// namespaces give nested scopes different columns, and the huge column limit keeps a declaration
// on one line. Breaking after template declarations separates them from what they introduce, and
// tabs are ruled out because analyseLine counts spaces. Changing a setting can therefore change
// what is recognised.
const String& clangFormatStyle() {
    static const String style = [] {
        const char16_t* settings[] = {u"AlignEscapedNewlines: DontAlign",
                                      u"AlignTrailingComments: 'false'",
                                      u"AllowShortFunctionsOnASingleLine: None",
                                      u"AlwaysBreakTemplateDeclarations: 'Yes'",
                                      u"BreakBeforeBraces: Allman",
                                      u"ColumnLimit: '9999'",
                                      u"IndentWidth: '1'",
                                      u"FixNamespaceComments: 'false'",
                                      u"MaxEmptyLinesToKeep: '9999'",
                                      u"NamespaceIndentation: All",
                                      u"PointerAlignment: Left",
                                      u"SortIncludes: 'false'",
                                      u"SpacesBeforeTrailingComments: '0'",
                                      u"UseTab: Never"};
        // Builds one argument of the form `--style={A: b,C: d}`, with commas only between the
        // settings.
        String s(u"--style={");
        bool first = true;
        for (const char16_t* setting : settings) {
            if (!first) s << u',';
            s << StringView(setting);
            first = false;
        }
        s << u'}';
        return s;
    }();
    return style;
}

// A decimal integer and nothing else; the tool writes no signs, spaces or other bases.
Optional<int64_t> parseDecimal(const Optional<String>& text) {
    // Twelve digits keep the value below 10^12, so neither the loop nor the later sum of offset
    // and length can overflow 64 bits.
    if (!text.hasValue() || text.value().empty() || text.value().length() > 12) return nullOptional;
    int64_t value = 0;
    for (char16_t c : text.value().view()) {
        if (c < u'0' || c > u'9') return nullOptional;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The tool counts the UTF-8 bytes of its input; the pass works on UTF-16 units. Entry b is the
// unit at which byte b starts, -1 inside a character.
Stack<int32_t> utf8ToUnitOffsets(StringView text) {
    // For "aé€", with characters of 1, 2 and 3 bytes, the map is 0, 1, -1, 2, -1, -1, 3.
    Stack<int32_t> map;
    map.reserve(text.length() + 1);
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text[i];
        int bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        // A surrogate pair is one character of four bytes but two units, so the entry points at
        // its first unit and the second is stepped over. A surrogate without its partner is
        // counted as three bytes.
        const bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < text.length() && text[i + 1] >= 0xDC00 &&
                          text[i + 1] < 0xE000;
        if (pair) bytes = 4;
        map.add(i);
        for (int b = 1; b < bytes; ++b) map.add(-1);
        if (pair) ++i;
    }
    // One more entry for the end of the text, so that a replacement may end, or insert, right
    // after the last character. The map is thus one longer than the byte count.
    map.add(text.length());
    return map;
}

// The lines being made from the text and the tool's replacements.
struct FormattedLines {
    // A view, so the text must stay alive while lines are being made.
    StringView input;
    // Must hold at least one line before copy(), insert() or endLine() is called, since they all
    // work on the last one.
    Stack<CppParser::CppLine> lines;
    // The line of the input that has been reached. It advances for breaks in the input, whether
    // copied or replaced, and not for breaks the tool adds.
    int32_t lineNo = 0;

    // Lines end in CR LF, as the text was given to the tool; a CR alone is a character of the
    // line (a header may hold one), so that the line numbers stay those of the text.
    static bool breaksAt(StringView text, int32_t k) {
        return text[k] == u'\r' && k + 1 < text.length() && text[k + 1] == u'\n';
    }
    // Finishes the current line and starts an empty one. The caller sets firstLine afterwards,
    // because only it knows how far the line number moves on.
    void endLine() {
        lines.last().lastLine = lineNo;
        lines.add(CppParser::CppLine{String(), 0, -1});
    }
    // Takes over input the tool left alone, from `from` up to but not including `to`. Here a line
    // break in the output is also one in the input, so the number goes up by one each time.
    void copy(int32_t from, int32_t to) {
        for (int32_t k = from; k < to; ++k) {
            if (breaksAt(input, k)) {
                endLine();
                ++lineNo;
                lines.last().firstLine = lineNo;
                ++k;
            } else {
                lines.last().text << input[k];
            }
        }
    }
    void insert(StringView replacement, int32_t offset, int32_t end) {
        int32_t k = offset;
        for (int32_t r = 0; r < replacement.length(); ++r) {
            if (!breaksAt(replacement, r)) {
                lines.last().text << replacement[r];
                continue;
            }
            endLine();
            // At a new break, the replaced white space is used up first, so the line that follows
            // gets the number of the text it really starts with.
            while (k < end) {
                const char16_t c = input[k];
                if (breaksAt(input, k)) {
                    ++lineNo;
                    k += 2;
                } else if (c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u' ' || c == u'\r') {
                    ++k;
                } else {
                    break;
                }
            }
            lines.last().firstLine = lineNo;
            ++r;
        }
        for (; k < end; ++k) {
            if (breaksAt(input, k)) {
                ++lineNo;
                ++k;
            }
        }
    }
};

}  // namespace

// Rebuilds the formatted lines from the text and a list of replacements, keeping the original line
// numbers. A list with unusable entries comes back as an error value, while malformed XML throws.
Expected<CppParser::Preprocessed, String> CppParser::applyClangFormatReply(StringView crlfText,
                                                                           const String& reply) {
    // The tool answers an empty text with no output at all.
    if (crlfText.empty() && reply.view().getTrimmed(StringView::Trim::Both).empty())
        return Preprocessed{Stack<CppLine>{CppLine{String(), 0, 0}}};
    const XmlReaderNode document(reply);
    if (document.isEmpty()) throw Exception(u"The clang-format reply is not well-formed XML");
    // The list is accepted either as the node itself or as its child.
    const XmlReaderNode* replacements = document.getName() == StringView(u"replacements")
                                            ? &document
                                            : document.getChild(String(u"replacements"));
    if (!replacements) return makeUnexpected(String(u"\nERROR: clang-format gave no replacement list"));
    const Stack<int32_t> units = utf8ToUnitOffsets(crlfText);
    const int64_t bytes = units.size() - 1;
    FormattedLines out{crlfText, {}, 0};
    out.lines.add(CppLine{String(), 0, -1});
    // The same place counted twice: in UTF-16 units for copying, and in bytes for checking the
    // next offset.
    int32_t position = 0;
    int64_t bytePosition = 0;
    for (const XmlReaderNode* r = replacements->getFirstChild(); r; r = r->getNextSibling()) {
        if (r->getName().empty()) continue;  // text between the elements
        const Optional<int64_t> offset = parseDecimal(r->tryGetAttribute(String(u"offset")));
        const Optional<int64_t> length = parseDecimal(r->tryGetAttribute(String(u"length")));
        if (!offset.hasValue() || !length.hasValue())
            return makeUnexpected(
                String(u"\nERROR: clang-format gave a replacement without offset or length"));
        // In text order, inside the text and on character boundaries, or the text would be read
        // out of bounds or copied twice.
        const int64_t endByte = offset.value() + length.value();
        // The range tests come first, as they keep the two lookups inside the map. In "aé", offset
        // 2 falls within the second character, its entry is -1, and the reply is refused.
        if (offset.value() < bytePosition || endByte > bytes || units[int32_t(offset.value())] < 0 ||
            units[int32_t(endByte)] < 0)
            return makeUnexpected(
                String(u"\nERROR: clang-format gave a replacement outside the text or out of order"));
        const int32_t from = units[int32_t(offset.value())];
        const int32_t to = units[int32_t(endByte)];
        // Text between two replacements is copied before the next one goes in, so the output grows
        // strictly from left to right.
        out.copy(position, from);
        out.insert(r->getValue(), from, to);
        position = to;
        bytePosition = endByte;
    }
    out.copy(position, crlfText.length());
    // No break follows the last line, so endLine() has not set its end.
    out.lines.last().lastLine = out.lineNo;
    // Lines continued with a backslash become one.
    for (int32_t i = out.lines.size() - 1; i >= 1; --i) {
        CppLine& previous = out.lines[i - 1];
        CppLine& current = out.lines[i];
        if (previous.text.empty() || previous.text[previous.text.length() - 1] != u'\\') continue;
        String joined(
            previous.text.view().sub(0, previous.text.length() - 1).getTrimmed(StringView::Trim::End));
        joined << u' ' << current.text.view().getTrimmed(StringView::Trim::Start);
        previous.text = std::move(joined);
        previous.lastLine = current.lastLine;
        out.lines.removeAt(i);
    }
    Preprocessed result;
    result.lines = std::move(out.lines);
    return result;
}

Expected<CppParser::Preprocessed, String> CppParser::runClangFormat(String text) const {
    // The CR LF pair is what breaksAt() looks for, so it must be in place before offsets are
    // computed.
    text.replaceAll(u"\n", u"\r\n");
    String input = text;
    // Stops a header from switching formatting off, which would leave regions without the layout
    // parseLines needs. The substitute has the same length, so the offsets in the reply also fit
    // `text`, where the comment stays as written.
    input.replaceAll(u"// clang-format off", u"// clang-format 0ff");
    const String arguments[] = {clangFormatStyle(), String(u"--output-replacements-xml")};
    ChildProcessResult<0> run =
        ChildProcess::run(m_clangFormatPath, ArrayView<const String>(arguments, 2),
                          Optional<StringView>(input.view()), ExecutionFlag::CaptureStdOut);
    if (!run.exitCode.hasValue() || run.exitCode.value() != 0)
        return makeUnexpected(String(u"\nERROR: clang-format failed: ") + run.errorMessage);
    if (!run.stdOut.hasValue()) throw Exception(u"bad_optional_access");
    return applyClangFormatReply(text, run.stdOut.value());
}

// Takes one line at a time: empty lines, comments, skipped bodies, directives and braces are dealt
// with before the patterns. A pending template or an expected brace links a line to the next.
// Lines that fit no pattern are passed over without an error.
Expected<ParsedCppFile, ParseError> CppParser::parseLines(const Preprocessed& input) {
    const HeaderPatterns& p = headerPatterns();
    Stack<std::unique_ptr<IOpenedConstruct>> stack;
    bool templatePending = false;
    String pendingTemplate;
    bool expectingBrace = false;
    bool inBlockComment = false;
    ParsedCppFile output;

    // Walks the stack from the outermost scope inwards. It is called before the new construct is
    // pushed, so nothing lists itself: a struct C inside struct B in namespace A gets the
    // namespace A and the opening line of B.
    const auto enclosing = [&](Stack<String>& namespaces, Stack<int32_t>& aggregates) {
        for (const std::unique_ptr<IOpenedConstruct>& c : stack) {
            if (const auto* n = dynamic_cast<const OpenedNamespace*>(c.get())) namespaces.add(n->text);
            if (const auto* a = dynamic_cast<const OpenedAggregate*>(c.get())) aggregates.add(a->openingLine);
        }
    };
    // Hands over the pending template and clears it. Branches that record nothing call it too, or
    // the template would still be pending at the next empty line and raise an error.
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
        // A line with nothing but a comment is empty here as well, and so is an inactive line that
        // parseFile commented out.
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
        // Only deeper lines belong to the body; one in the opening column goes on to the brace
        // tests. For a function in column 1, lines from column 2 on are skipped and the `}` in
        // column 1 closes it.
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
        // Directives leave the pending states untouched, so one may stand between a declaration
        // and its brace.
        if (codeBegins(code, u'#')) continue;
        // Braces in other columns belong to nothing on the stack. Column 0 is always tested, so
        // that a brace there is reported when a deeper construct is still open.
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
                // Looking at the first character alone lets `};` close a class too. The reference
                // points at the stack entry, so the removal comes last.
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
                    // Consecutive template lines, as for a member template of a class template,
                    // are joined with a space and go to the same declaration.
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
                    // `enum class Mode : uint8_t;` has the separator at 15, so the type is read
                    // from 18 and loses its semicolon, giving "uint8_t". Classes are left out
                    // because there the colon introduces base classes.
                    if (const Optional<int> k = code.find(u" : "); k.hasValue()) {
                        StringView type = trimmedView(code.sub(k.value() + 3));
                        if (codeEnds(type, u';')) type = type.sub(0, type.length() - 1);
                        agg.underlyingType = String(type);
                    }
                }
                enclosing(agg.namespaces, agg.enclosingAggregates);
                agg.templateDeclaration = takeTemplate();
                agg.templateArguments = String(m[4].string());
                // `class Foo;` has no body to wait for, so it goes into the output at once, while
                // a definition waits on the stack for its closing brace.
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
                // Aliases and one-line declarations with a trailing return type are recognised but
                // not recorded.
                takeTemplate();
            } else if (wholeMatch(p.function, code) &&
                       (codeEnds(code, u';') ||
                        (i + 1 < count && trimmedView(input.lines[i + 1].text) == StringView(u"{")))) {
                ParsedCppFunction f;
                // Anything from the first brace on is cut off; without a brace the whole line is
                // the declaration.
                const int brace = code.find(u"{").valueOr(code.length());
                f.declaration = String(trimmedView(code.sub(0, brace)));
                enclosing(f.namespaces, f.enclosingAggregates);
                f.templateDeclaration = takeTemplate();
                // Functions without a body are traced but never reach the output.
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
                // The brace is already on this line, so no brace is expected next. With `const int
                // a[] = {` the deeper lines are skipped and `};` in the same column closes it.
                if (codeEnds(code, u'{')) {
                    stack.add(std::make_unique<OpenedVariable>(a.indent, String(code)));
                    parserTrace(u"Verrin::CppParser::parseFileImpl",
                                onLineText(String(u"Opening variable ") + code, lineNo));
                }
            } else if (wholeMatch(p.friendLine, code)) {
                // The innermost construct must be a struct or class. A line such as `friend bool
                // operator==(const A& a, const A& b);` does not get here, since the function
                // branch takes it first.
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
    // The text's last line; formatting may have split lines, so it is not the line count.
    const int32_t last = count > 0 ? input.lines[count - 1].lastLine : -1;
    // The innermost open construct is named, as it is the one whose closing brace was not found.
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

// The preprocessor's messages are passed on through a lambda that holds `this`, so it depends on
// the parser staying at its address.
CppParser::CppParser(const Function<void(StringView, StringView)>& messageCallback)
    : m_messageCallback(messageCallback), m_preprocessor([this](StringView message, StringView fileName) {
          m_messageCallback(message, fileName);
      }) {}

CppParser::~CppParser() = default;

// An empty path makes parseFile split the text itself instead of starting the tool.
void CppParser::setClangFormatPath(const Io::Path& path) { m_clangFormatPath = path; }

void CppParser::addCppHintsFile(const Io::Path& path) {
    Expected<String, String> text =
        Io::readTextFile(path, Io::TextEncoding::Autodetect, Io::TextInputStream::Open::ConvertLineEnds);
    // A file that cannot be read is reported through the callback and adds no hints; nothing is
    // thrown.
    if (!text) {
        m_messageCallback(String(u"Cannot read the hints file: ") + text.error(), path.genericStr());
        return;
    }
    m_preprocessor.addHints(text.value());
}

// Takes the hints themselves, so a file name passed as String would be read as hint text.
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
    // Inactive lines are commented out rather than dropped, so that an index still equals the
    // preprocessed line number.
    for (const PreprocessedLine& l : pre.value().lines) {
        if (!l.isActive) joined << u"// ";
        joined << l.text << u'\n';
    }
    // The last newline would otherwise add an empty line at the end.
    if (!joined.empty()) joined.erase(joined.length() - 1);
    Preprocessed lines;
    // Without the tool the text is taken as it stands, so it must already have function braces on
    // lines of their own and nesting shown by spaces. Empty parts are kept because dropping them
    // would shift the numbers after them.
    if (m_clangFormatPath.empty()) {
        int32_t index = 0;
        for (StringView segment : joined.view().explode(u"\n", StringView::ExplodeMode::KeepEmptyParts)) {
            lines.lines.add(CppLine{String(segment), index, index});
            ++index;
        }
        if (lines.lines.empty()) lines.lines.add(CppLine{String(), 0, 0});
    } else {
        Expected<Preprocessed, String> formatted = runClangFormat(std::move(joined));
        // The failure concerns the text as a whole, so the error carries no line.
        if (!formatted) return makeUnexpected(ParseError{nullOptional, std::move(formatted.error())});
        lines = std::move(formatted.value());
    }
    Expected<ParsedCppFile, ParseError> parsed = parseLines(lines);
    if (!parsed) return parsed;
    ParsedCppFile& out = parsed.value();
    // parseLines leaves these three fields alone; they are known from preprocessing and are added
    // once parsing has succeeded.
    out.pragmaOnceLines = std::move(pre.value().pragmaOnceLines);
    out.includePurgeSamples = std::move(pre.value().includePurgeSamples);
    out.includes = std::move(pre.value().includes);
    return parsed;
}

}  // namespace Verrin
