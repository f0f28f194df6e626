#include <cstdint>

#include "sources/VerrinLib/string/multi_search.h"
#include "sources/VerrinLib/utility/parsers/detail/preprocessor_macros.h"

namespace Verrin {

namespace {

bool isWordUnit(char16_t c) {
    return c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Expansion stops here: a macro whose text brings back its own name (directly or through
// others) would otherwise grow or cycle forever.
constexpr int kMaxPasses = 64;
constexpr int kMaxExpandedLength = 1 << 16;

// The units one line's expansion may read. Hostile text (many unclosed uses of a macro over a
// long line) would otherwise take quadratic time; once it is spent, the rest of the line stays
// as it is.
constexpr int64_t kExpansionBudget = int64_t(1) << 22;

struct Budget {
    int64_t left = kExpansionBudget;
    bool spend(int64_t units) { return (left -= units) >= 0; }
    bool spent() const { return left < 0; }
};

Optional<int> findAtTopLevelWithin(StringView text, char16_t character, Budget& budget) {
    Stack<char16_t> closers;
    for (int i = 0; i < text.length(); ++i) {
        const char16_t c = text[i];
        if (!closers.empty() && c == closers.last()) {
            closers.removeLast();
        } else if (closers.empty() && c == character) {
            budget.spend(i + 1);
            return i;
        } else if (c == u'(') {
            closers.add(u')');
        } else if (c == u'{') {
            closers.add(u'}');
        } else if (c == u'[') {
            closers.add(u']');
        } else if (c == u'"') {
            closers.add(u'"');
        }
    }
    budget.spend(text.length());
    return nullOptional;
}

}  // namespace

Macro parseMacroDefinition(StringView text) {
    Macro macro;
    const int nameEnd = text.findFirstOf(u" (", 0).valueOr(text.length());
    macro.name = String(text.sub(0, nameEnd));
    StringView rest = text.sub(nameEnd);
    if (!rest.empty() && rest[0] == u'(') {
        // Without a ")" the parameter list runs to the end of the text and there is no body.
        const int close = rest.find(u")").valueOr(rest.length());
        const StringView list = rest.sub(1, close - 1);
        Stack<String> parameters;
        if (!list.empty())
            for (StringView part : list.explode(u",", StringView::ExplodeMode::KeepEmptyParts))
                parameters.add(String(part.getTrimmed(StringView::Trim::Both)));
        macro.parameters = std::move(parameters);
        rest = rest.sub(close + 1);
    }
    macro.body = String(rest.getTrimmed(StringView::Trim::Both));
    return macro;
}

Stack<int> findWholeWordOccurrences(StringView text, StringView word) {
    Stack<int> found;
    if (word.empty()) return found;
    for (Optional<int> i = text.find(word, 0); i.hasValue(); i = text.find(word, i.value() + 1)) {
        const int start = i.value(), end = start + word.length();
        if ((start == 0 || !isWordUnit(text[start - 1])) && (end >= text.length() || !isWordUnit(text[end])))
            found.add(start);
    }
    return found;
}

Optional<int> findAtTopLevel(StringView text, char16_t character) {
    Budget unlimited{INT64_MAX};
    return findAtTopLevelWithin(text, character, unlimited);
}

namespace {

Stack<StringView> splitArguments(StringView text, Budget& budget) {
    Stack<StringView> arguments;
    while (!text.empty()) {
        const Optional<int> comma = findAtTopLevelWithin(text, u',', budget);
        if (!comma.hasValue()) {
            arguments.add(text);
            break;
        }
        arguments.add(text.sub(0, comma.value()));
        text = text.sub(comma.value() + 1);
    }
    return arguments;
}

// Each whole-word occurrence of word replaced, built in one pass over the text.
String replaceWholeWords(StringView text, StringView word, StringView replacement) {
    const Stack<int> at = findWholeWordOccurrences(text, word);
    if (at.empty()) return String(text);
    String out;
    int cursor = 0;
    for (int p : at) {
        out << text.sub(cursor, p - cursor) << replacement;
        cursor = p + word.length();
    }
    out << text.sub(cursor);
    return out;
}

String substitute(const Macro& macro, const Stack<StringView>& arguments, Budget& budget) {
    String body = macro.body;
    const Stack<String>& parameters = macro.parameters.value();
    for (int k = 0; k < parameters.size() && k < arguments.size(); ++k) {
        budget.spend(body.length());
        body = replaceWholeWords(body, parameters[k], arguments[k].getTrimmed(StringView::Trim::Both));
    }
    body.replaceAll(u"##", u"");
    return body;
}

Optional<String> applyMacroWithin(const Macro& macro, StringView line, Budget& budget) {
    if (!budget.spend(line.length())) return nullOptional;
    const Stack<int> occurrences = findWholeWordOccurrences(line, macro.name);
    if (occurrences.empty()) return nullOptional;
    String result;
    bool replaced = false;
    // Ranges are measured on the given line. An occurrence inside the range of one already
    // replaced (the inner F of F(F(x))) is left to the next pass, which finds it in the
    // replacement; so every range stays inside the text.
    int cursor = 0;
    for (int p : occurrences) {
        if (p < cursor) continue;
        if (budget.spent()) break;
        const int e = p + macro.name.length();
        int end = e;
        if (!macro.parameters.hasValue()) {
            result << line.sub(cursor, p - cursor) << macro.body;
        } else {
            if (e >= line.length() || line[e] != u'(') continue;
            const Optional<int> close = findAtTopLevelWithin(line.sub(e + 1), u')', budget);
            if (!close.hasValue()) continue;
            end = e + 1 + close.value() + 1;
            result << line.sub(cursor, p - cursor)
                   << substitute(macro, splitArguments(line.sub(e + 1, close.value()), budget), budget);
        }
        cursor = end;
        replaced = true;
    }
    if (!replaced) return nullOptional;
    result << line.sub(cursor);
    return result;
}

}  // namespace

Optional<String> applyMacro(const Macro& macro, StringView line) {
    Budget budget;
    return applyMacroWithin(macro, line, budget);
}

String expandMacros(String line, const MacroTable& macros, const MultiSearch& names) {
    if (macros.empty()) return line;
    String comment;
    if (const Optional<int> cut = line.view().find(u"//"); cut.hasValue()) {
        comment = String(line.view().sub(cut.value()));
        line.erase(cut.value());
    }
    // A macro whose body names itself is expanded once per line, so that its own name in its
    // expansion stays as written.
    FlatSet<String> spent;
    Budget budget;
    for (int pass = 0;
         pass < kMaxPasses && line.length() <= kMaxExpandedLength && budget.spend(line.length()); ++pass) {
        const String before = line;
        bool changed = false;
        for (StringView name : names.findAll(before)) {
            const auto it = macros.find(name);
            if (it == macros.end() || spent.contains(name)) continue;
            const Macro& macro = it->second;
            if (Optional<String> next = applyMacroWithin(macro, line, budget); next.hasValue()) {
                line = std::move(next.value());
                changed = true;
                if (!findWholeWordOccurrences(macro.body, macro.name).empty()) spent.insert(macro.name);
            }
            if (line.length() > kMaxExpandedLength || budget.spent()) break;
        }
        // A pass that only put back the same text (#define X X) would repeat forever.
        if (!changed || line.view() == before.view()) break;
    }
    line << comment;
    return line;
}

}  // namespace Verrin
