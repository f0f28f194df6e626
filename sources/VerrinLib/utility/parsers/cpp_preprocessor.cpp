#include "sources/VerrinLib/utility/parsers/cpp_preprocessor.h"

#include <atomic>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/string/multi_search.h"
#include "sources/VerrinLib/string/string_utils.h"
#include "sources/VerrinLib/utility/parsers/detail/preprocessor_expression.h"
#include "sources/VerrinLib/utility/parsers/detail/preprocessor_macros.h"

namespace Verrin {

namespace {

// Negative follows the environment, 0 is off, anything else is on. Relaxed order is enough, as no
// other data is published through this value.
std::atomic<int> g_developmentLog{-1};

bool developmentLog() {
    const int mode = g_developmentLog.load(std::memory_order_relaxed);
    return mode < 0 ? isDevelopmentEnviro() : mode != 0;
}

StringView trimmed(StringView text) { return text.getTrimmed(StringView::Trim::Both); }

// Expects a trimmed line, since "#" must be its first character; blanks after it are allowed, as
// in "#  define". Only the start of the word is compared, so "if" also matches "#ifdef".
bool isPreprocessorDirective(StringView line, StringView word) {
    return !line.empty() && line[0] == u'#' && Str::startsWith(trimmed(line.sub(1)), word);
}

StringView stripCommentAndTrim(StringView text) {
    if (const Optional<int> cut = text.find(u"//"); cut.hasValue()) text = text.sub(0, cut.value());
    if (const Optional<int> cut = text.find(u"/*"); cut.hasValue()) text = text.sub(0, cut.value());
    return trimmed(text);
}

// The text after the first occurrence of word, its comments cut.
StringView dataAfter(StringView line, StringView word) {
    // Callers have matched the directive before, so the word is present, and its first occurrence
    // is the directive itself because only "#" and blanks can precede it.
    const int at = line.find(word).valueOr(line.length());
    return stripCommentAndTrim(line.sub(at + word.length()));
}

struct ConditionalBlock {
    bool value = false;
    bool done = false;  // a branch was taken and left: later #elif / #else change nothing
};

// One run's state. The permanent names are shared until the text first defines a new name or
// undefines one; only then are they copied.
struct PreprocessRun {
    // A reference to the set in Impl, which therefore has to outlive the run.
    const MultiSearch& permanentNames;
    MultiSearch ownNames;
    // Points at permanentNames or at ownNames of this same object. Lookups go through it; changes
    // go through changeNames, which keeps the shared set untouched.
    const MultiSearch* names;
    Function<void(const String&)> message;
    MacroTable macros;
    Stack<ConditionalBlock> conditions;

    MultiSearch& changeNames() {
        // The pointer tells whether the copy was made: the first change copies and redirects,
        // later ones reuse ownNames and so keep earlier changes.
        if (names != &ownNames) {
            ownNames = permanentNames;
            names = &ownNames;
        }
        return ownNames;
    }
    // A line counts only if every enclosing block is on its taken branch; with no block open the
    // answer is true.
    bool allActive() const {
        for (const ConditionalBlock& b : conditions)
            if (!b.value) return false;
        return true;
    }
};

Expected<bool, String> evaluateCondition(PreprocessRun& run, StringView expression) {
    const auto isDefined = [&](StringView name) { return run.macros.contains(name); };
    // "defined" is resolved before macros are expanded. The other way round, with X defined as 0,
    // "defined(X)" would turn into "defined(0)" and the name would be lost.
    Expected<String, String> replaced =
        replaceDefinedOperators(String(stripCommentAndTrim(expression)), isDefined);
    if (!replaced) return makeUnexpected(std::move(replaced.error()));
    const String expanded = expandMacros(std::move(replaced.value()), run.macros, *run.names);
    Expected<Stack<Token>, String> tokens = tokenize(expanded);
    if (!tokens) return makeUnexpected(std::move(tokens.error()));
    Expected<Stack<Token>, String> postfix = toPostfix(tokens.value());
    if (!postfix) return makeUnexpected(std::move(postfix.error()));
    const PreprocessorMessage message = [&](StringView m) { run.message(String(m)); };
    Expected<unsigned long long, String> value = evaluatePostfix(postfix.value(), message);
    if (!value) return makeUnexpected(std::move(value.error()));
    return value.value() != 0;
}

// Gives at least one line: an empty text is one empty line, and "a\n" is "a" and an empty one. The
// views point into the text, which must stay alive while they are used.
Stack<StringView> splitLines(StringView text) {
    Stack<StringView> lines;
    int start = 0;
    for (Optional<int> nl = text.find(u"\n"); nl.hasValue(); nl = text.find(u"\n", start)) {
        lines.add(text.sub(start, nl.value() - start));
        start = nl.value() + 1;
    }
    lines.add(text.sub(start));
    return lines;
}

// Failed conditions name their 0-based line; an unbalanced directive is reported for the file,
// without one.
ParseError lineError(int line, String message) { return ParseError{line, std::move(message)}; }
ParseError fileError(const char16_t* message) { return ParseError{nullOptional, String(message)}; }

}  // namespace

// What lasts between runs. permanentMacros and permanentNames must hold the same names, as
// expansion takes both; setPermanentMacro is where they change together.
class CppPreprocessor::Impl {
public:
    explicit Impl(const Function<void(StringView, StringView)>& callback) : messageCallback(callback) {
        // Each run starts with these defined, so "#ifdef VERRIN_CPP_PARSER" holds in a header
        // unless the text undefines the name first.
        for (const auto& [name, body] :
             {std::pair{u"__cplusplus", u"201703"}, std::pair{u"VERRIN_CPP_PARSER", u"1"},
              std::pair{u"_MSC_VER", u"1928"}})
            setPermanentMacro(Macro{String(name), nullOptional, String(body)});
    }

    void setPermanentMacro(const Macro& macro) {
        if (Macro* existing = permanentMacros.findValue(macro.name)) {
            if (developmentLog())
                DebugLogger(String(u"sources/VerrinLib/utility/parsers/CppPreprocessor"), 1322,
                            String(u"Verrin::CppPreprocessor::Impl::setPermanentMacro"), String())
                    << String(u"Overriding macro ") << macro.name << String(u"\n");
            *existing = macro;
            return;
        }
        permanentMacros.insert(macro.name, macro);
        permanentNames.add(macro.name);
    }

    Expected<PreprocessedCppFile, ParseError> preprocess(StringView text, StringView fileName) const;

    Function<void(StringView, StringView)> messageCallback;
    MacroTable permanentMacros;
    MultiSearch permanentNames;
};

Expected<PreprocessedCppFile, ParseError> CppPreprocessor::Impl::preprocess(StringView text,
                                                                            StringView fileName) const {
    // The macros are copied, so definitions in the text end with the run; the names stay shared
    // until the first change.
    PreprocessRun run{permanentNames,  {},
                      &permanentNames, [this, fileName](const String& m) { messageCallback(m, fileName); },
                      permanentMacros, {}};
    PreprocessedCppFile result;
    const Stack<StringView> lines = splitLines(text);
    for (int i = 0; i < lines.size(); ++i) {
        const StringView line = lines[i];
        // Compared with the untrimmed line, so an indented marker does not count. The marker and
        // everything after it are absent from the result.
        if (line == u"// VERRIN_KILL_CPP_PARSER") break;
        const StringView t = trimmed(line);

        // Conditional directives: their own lines are always active.
        bool conditional = true;
        // ifdef and ifndef are tested before if, because the prefix match for "if" would accept
        // both.
        if (isPreprocessorDirective(t, u"ifdef")) {
            run.conditions.add({run.macros.contains(dataAfter(t, u"ifdef")), false});
        } else if (isPreprocessorDirective(t, u"ifndef")) {
            run.conditions.add({!run.macros.contains(dataAfter(t, u"ifndef")), false});
        } else if (isPreprocessorDirective(t, u"if")) {
            // Evaluated inside skipped regions too, so their errors are reported.
            const Expected<bool, String> value = evaluateCondition(run, dataAfter(t, u"if"));
            if (!value) return makeUnexpected(lineError(i, value.error()));
            run.conditions.add({value.value(), false});
        } else if (isPreprocessorDirective(t, u"else")) {
            if (run.conditions.empty())
                return makeUnexpected(fileError(u"Mismatched #else without any #if/#ifdef"));
            // With no branch finished, flipping is enough: after "#if 0" the else branch becomes
            // active, after "#if 0" and a true "#elif" it becomes inactive.
            if (!run.conditions.last().done) run.conditions.last().value = !run.conditions.last().value;
        } else if (isPreprocessorDirective(t, u"elif")) {
            if (run.conditions.empty())
                return makeUnexpected(fileError(u"Mismatched #elif without any #if/#ifdef"));
            if (!run.conditions.last().done) {
                // The branch just ended was the taken one, so the block is marked done and its
                // condition is not evaluated. Inside a skipped outer block this is false even
                // after a true branch; the condition is then evaluated, but the outer block keeps
                // the lines inactive.
                if (run.allActive()) {
                    run.conditions.last() = {false, true};
                } else {
                    const Expected<bool, String> value =
                        evaluateCondition(run, getPreprocessorLineData(t, u"elif").valueOr(StringView()));
                    if (!value) return makeUnexpected(lineError(i, value.error()));
                    run.conditions.last().value = value.value();
                }
            }
        } else if (isPreprocessorDirective(t, u"endif")) {
            if (run.conditions.empty())
                return makeUnexpected(fileError(u"Mismatched #endif without any #if/#ifdef"));
            run.conditions.removeLast();
        } else {
            conditional = false;
        }
        if (conditional) {
            result.lines.add({String(line), true});
            continue;
        }

        // These act whatever the state: a definition in a skipped branch still counts.
        const bool active = run.allActive();
        bool directive = true;
        if (isPreprocessorDirective(t, u"define")) {
            String data(dataAfter(t, u"define"));
            // Joins continued lines for the definition: "A 1 \" followed by "+ 2" becomes "A 1 +
            // 2". On the last line of the text a trailing backslash stays, as there is nothing to
            // append.
            for (int next = i + 1; !data.empty() && data[data.length() - 1] == u'\\' && next < lines.size();
                 ++next) {
                data.erase(data.length() - 1);
                data << lines[next];
            }
            Macro macro = parseMacroDefinition(data);
            const String name = macro.name;
            // insert keeps an existing definition, so redefining a permanent macro does not change
            // this run, and the names are touched only for a new one. An empty name, from a bare
            // "#define", is kept out of the search.
            if (run.macros.insert(name, macro).second && !name.empty()) run.changeNames().add(name);
            // Recorded even when the run kept an older definition; this is how a hints text can
            // replace a predefined macro. The name was copied above because the macro is moved
            // here.
            result.macros.insert(name, std::move(macro));
        } else if (isPreprocessorDirective(t, u"undef")) {
            const StringView name = dataAfter(t, u"undef");
            // After this a new "#define" of the name takes effect, for a permanent macro too,
            // though for this run only.
            if (run.macros.erase(name)) run.changeNames().remove(name);
            result.macros.erase(name);
        } else if (isPreprocessorDirective(t, u"pragma")) {
            if (dataAfter(t, u"pragma") == u"once") result.pragmaOnceLines.insert(i);
        } else if (isPreprocessorDirective(t, u"include")) {
            const StringView data = dataAfter(t, u"include");
            IncludeDirective include;
            include.isSystem = !data.empty() && data[0] == u'<';
            // Drops the delimiters: "<vector>" becomes "vector". Data shorter than two characters
            // leaves the path empty.
            if (data.length() >= 2) include.path = String(data.sub(1, data.length() - 2));
            // Searched in the whole line, since the data has already lost its comments.
            if (const Optional<int> comment = t.find(u"//"); comment.hasValue())
                include.comment = String(t.sub(comment.value()));
            include.isActive = active;
            result.includes.insert(i, std::move(include));
        } else {
            // Other directives, such as "#error", are treated as ordinary lines and expanded.
            directive = false;
        }
        if (directive) {
            result.lines.add({String(line), active});
            continue;
        }

        // 22 is the length of the marker, so the sample is what follows it. The line still goes
        // into the output like any other.
        if (Str::startsWith(t, u"// INCLUDEPURGE_SAMPLE"))
            result.includePurgeSamples.insert(i, String(trimmed(t.sub(22))));
        result.lines.add({expandMacros(String(line), run.macros, *run.names), active});
    }
    // An unclosed block is only a warning; the result is returned all the same.
    if (!run.conditions.empty()) run.message(String(u"File ended with some if blocks still open."));
    return result;
}

CppPreprocessor::CppPreprocessor(const Function<void(StringView, StringView)>& messageCallback)
    : m_impl(new Impl(messageCallback)) {}

CppPreprocessor::~CppPreprocessor() { delete m_impl; }

Expected<PreprocessedCppFile, ParseError> CppPreprocessor::preprocess(StringView text,
                                                                      StringView fileName) const {
    return m_impl->preprocess(text, fileName);
}

void CppPreprocessor::addHints(StringView hintsText) {
    Expected<PreprocessedCppFile, ParseError> hints = m_impl->preprocess(hintsText, u"CPP Hints file");
    // Returns before any macro is set, so a failing text cannot take effect in part.
    if (!hints) return;
    // Takes the macros the text itself defined and kept. An "#undef" of a predefined macro in the
    // hints does not remove it from the permanent ones.
    for (const auto& [name, macro] : hints.value().macros) m_impl->setPermanentMacro(macro);
}

Optional<StringView> getPreprocessorLineData(StringView line, StringView directive) {
    // A directive without data gives an empty view, which differs from the empty optional for
    // another line.
    if (!isPreprocessorDirective(line, directive)) return nullOptional;
    return dataAfter(line, directive);
}

namespace Detail {
void setPreprocessorDevelopmentLog(int mode) { g_developmentLog.store(mode, std::memory_order_relaxed); }
}  // namespace Detail

}  // namespace Verrin
