/*
 * Turns the text of a preprocessor condition into one unsigned 64-bit number. The text goes
 * through replaceDefinedOperators, tokenize, toPostfix and evaluatePostfix, each working on the
 * result of the one before and returning an error string when it cannot go on. The last two share
 * tables keyed by token kind, one of precedences and one of functions, which the two prepare
 * functions must fill before an expression with operators is handled. Operands live on the
 * evaluation stack as TokenValue objects that are read as unsigned numbers only when an operator
 * or the final result asks for them.
 */
#include <climits>
#include <map>
#include <unordered_map>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/string/formatting.h"
#include "sources/VerrinLib/utility/parsers/detail/preprocessor_expression.h"
#include "sources/VerrinLib/utility/parsers/parse_error.h"

namespace Verrin {

String ParseError::toString() const {
    if (!line.hasValue()) return message;
    String s("line ");
    s << Str::toDecimal(line.value()) << u": " << message;
    return s;
}

ITokenValue::~ITokenValue() = default;

namespace {

// Each kind has its own integer value, so that value serves as the hash.
struct TokenKindHash {
    std::size_t operator()(TokenKind k) const { return static_cast<std::size_t>(k); }
};

// Built on first use, which is the load-time step that fills them.
std::unordered_map<TokenKind, PreprocessorPrecedence, TokenKindHash>& precedences() {
    static std::unordered_map<TokenKind, PreprocessorPrecedence, TokenKindHash> s_table;
    return s_table;
}
// A local static like the table above, so a load-time step can fill it whatever the order in which
// source files are initialised.
std::map<TokenKind, PreprocessorOperation>& operations() {
    static std::map<TokenKind, PreprocessorOperation> s_table;
    return s_table;
}

using U = unsigned long long;

// The null unary pointer marks the entry as taking two operands; evaluatePostfix decides by
// testing binary. The flag makes it push the result as a bool instead of a number.
PreprocessorOperation boolean(U (*f)(const ITokenValue&, const ITokenValue&)) { return {true, f, nullptr}; }
PreprocessorOperation number(U (*f)(const ITokenValue&, const ITokenValue&)) { return {false, f, nullptr}; }

// The quotients that have no value: by zero, and the signed overflow of INT64_MIN / -1 that
// traps on x86 even though these operands are read unsigned.
U checkedDivisor(const ITokenValue& left, const ITokenValue& right) {
    // Read once and handed back to the caller, because reading a negative operand also reports a
    // message.
    const U divisor = right.toUnsigned();
    if (divisor == 0) throw Exception(u"Division by zero in preprocessor expression");
    // The divisor can be all ones through the complement operator: 0x8000000000000000 / ~0 ends up
    // here and throws.
    if (divisor == ULLONG_MAX && left.toUnsigned() == (1ULL << 63))
        throw Exception(u"Division overflow in preprocessor expression");
    return divisor;
}

}  // namespace

// Null means the kind is not an operator. The pointer stays good while entries are added, since
// the map does not move its elements.
const PreprocessorPrecedence* findPreprocessorPrecedence(TokenKind kind) {
    const auto& table = precedences();
    const auto it = table.find(kind);
    return it == table.end() ? nullptr : &it->second;
}

const PreprocessorOperation* findPreprocessorOperation(TokenKind kind) {
    const auto& table = operations();
    const auto it = table.find(kind);
    return it == table.end() ? nullptr : &it->second;
}

namespace Detail {

void preparePreprocessorPrecedences() {
    auto& t = precedences();
    t.max_load_factor(1.0f);
    using K = TokenKind;
    // Only the relative order counts: a higher number binds tighter. Not and Complement are right
    // associative so that a second prefix operator waits on the stack for its operand instead of
    // pushing out the first.
    const std::pair<K, PreprocessorPrecedence> entries[] = {
        {K::LogicalOr, {3, false}},
        {K::LogicalAnd, {4, false}},
        {K::BitOr, {5, false}},
        {K::BitXor, {6, false}},
        {K::BitAnd, {7, false}},
        {K::Equal, {8, false}},
        {K::NotEqual, {8, false}},
        {K::GreaterEqual, {9, false}},
        {K::Greater, {9, false}},
        {K::LessEqual, {9, false}},
        {K::Less, {9, false}},
        {K::Plus, {12, false}},
        {K::Minus, {12, false}},
        {K::Multiply, {13, false}},
        {K::Divide, {13, false}},
        {K::Modulo, {13, false}},
        {K::Not, {15, true}},
        {K::Complement, {15, true}},
        {K::OpenParenthesis, {0, false}},
        {K::CloseParenthesis, {0, false}},
    };
    // emplace leaves an existing entry alone, so a second call changes nothing.
    for (const auto& [kind, entry] : entries) t.emplace(kind, entry);
}

void preparePreprocessorOperations() {
    auto& t = operations();
    using K = TokenKind;
    using V = const ITokenValue&;
    // The short cut spares only the reading of the right operand. In postfix order both operands
    // have been computed, with their warnings given, before this runs.
    t[K::LogicalOr] = boolean([](V l, V r) -> U { return l.toUnsigned() != 0 || r.toUnsigned() != 0; });
    t[K::LogicalAnd] = boolean([](V l, V r) -> U { return l.toUnsigned() != 0 && r.toUnsigned() != 0; });
    t[K::BitOr] = number([](V l, V r) -> U { return l.toUnsigned() | r.toUnsigned(); });
    t[K::BitXor] = number([](V l, V r) -> U { return l.toUnsigned() ^ r.toUnsigned(); });
    t[K::BitAnd] = number([](V l, V r) -> U { return l.toUnsigned() & r.toUnsigned(); });
    t[K::Equal] = boolean([](V l, V r) -> U { return l.toUnsigned() == r.toUnsigned(); });
    t[K::NotEqual] = boolean([](V l, V r) -> U { return l.toUnsigned() != r.toUnsigned(); });
    t[K::GreaterEqual] = boolean([](V l, V r) -> U { return l.toUnsigned() >= r.toUnsigned(); });
    t[K::Greater] = boolean([](V l, V r) -> U { return l.toUnsigned() > r.toUnsigned(); });
    t[K::LessEqual] = boolean([](V l, V r) -> U { return l.toUnsigned() <= r.toUnsigned(); });
    t[K::Less] = boolean([](V l, V r) -> U { return l.toUnsigned() < r.toUnsigned(); });
    t[K::Plus] = number([](V l, V r) -> U { return l.toUnsigned() + r.toUnsigned(); });
    // Arithmetic wraps modulo 2^64: 1 - 2 gives 18446744073709551615, which then compares as
    // greater than 0.
    t[K::Minus] = number([](V l, V r) -> U { return l.toUnsigned() - r.toUnsigned(); });
    t[K::Multiply] = number([](V l, V r) -> U { return l.toUnsigned() * r.toUnsigned(); });
    // The check has to come first, as the built-in division by zero is undefined behaviour. Its
    // exception becomes an error string in evaluatePostfix.
    t[K::Divide] = number([](V l, V r) -> U {
        const U divisor = checkedDivisor(l, r);
        return l.toUnsigned() / divisor;
    });
    t[K::Modulo] = number([](V l, V r) -> U {
        const U divisor = checkedDivisor(l, r);
        return l.toUnsigned() % divisor;
    });
    t[K::Not] = {true, nullptr, [](V v) -> U { return v.toUnsigned() == 0; }};
    t[K::Complement] = {false, nullptr, [](V v) -> U { return ~v.toUnsigned(); }};
}

namespace {

// Letters past f get 16 or more and other units 99, so both end a number in each base used here.
int digitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    return 99;
}

// The magnitude and sign of a base-0 number; `overflow` when the magnitude passed ULLONG_MAX.
struct Parsed {
    U magnitude = 0;
    bool negative = false;
    bool overflow = false;
};

// Accepts a text without digits and returns zero for it. Once overflow is set, the magnitude has
// wrapped and means nothing, so callers must test the flag before using it.
Parsed parseBase0(StringView text) {
    Parsed p;
    int i = 0;
    const int n = text.length();
    while (i < n && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) p.negative = text[i++] == u'-';
    int base = 10;
    if (i < n && text[i] == u'0') {
        // The prefix counts only with a hexadecimal digit after it. A bare "0x" is read in base 8,
        // where the 0 is taken and the x stops the scan, giving 0.
        if (i + 2 < n && (text[i + 1] == u'x' || text[i + 1] == u'X') && digitValue(text[i + 2]) < 16) {
            base = 16;
            i += 2;
        } else {
            // The 0 itself is left for the loop, so "0" is still zero. "010" gives 8, and "08"
            // stops at the 8 and gives 0.
            base = 8;
        }
    }
    for (; i < n; ++i) {
        const int d = digitValue(text[i]);
        if (d >= base) break;
        // Tested before multiplying, because the product itself could wrap unnoticed. In base 10
        // with 1844674407370955161 read so far, a 5 still fits and gives ULLONG_MAX, while a 6
        // sets the flag.
        if (p.magnitude > (ULLONG_MAX - static_cast<U>(d)) / static_cast<U>(base)) p.overflow = true;
        p.magnitude = p.magnitude * static_cast<U>(base) + static_cast<U>(d);
    }
    return p;
}

}  // namespace

long long parseSignedBase0(StringView text) {
    const Parsed p = parseBase0(text);
    if (p.negative) {
        // A magnitude of exactly 2^63 passes, since LLONG_MIN has it. The negation is done in
        // unsigned arithmetic, where it cannot overflow.
        if (p.overflow || p.magnitude > (1ULL << 63)) return LLONG_MIN;
        return static_cast<long long>(0 - p.magnitude);
    }
    if (p.overflow || p.magnitude > static_cast<U>(LLONG_MAX)) return LLONG_MAX;
    return static_cast<long long>(p.magnitude);
}

unsigned long long parseUnsignedBase0(StringView text) {
    const Parsed p = parseBase0(text);
    if (p.overflow) return ULLONG_MAX;
    // A minus sign wraps as in strtoull, so "-1" gives ULLONG_MAX.
    return p.negative ? 0 - p.magnitude : p.magnitude;
}

}  // namespace Detail

namespace {

// One operand of type T. toUnsigned has a specialization for each of the four types that
// evaluatePostfix pushes; a further type needs its own, or the program will not link.
template <class T>
class TokenValue final : public ITokenValue {
public:
    TokenValue(T value, const PreprocessorMessage& message) : m_value(std::move(value)), m_message(message) {}
    U toUnsigned() const override;

private:
    T m_value;
    // Kept by reference, so the callback must outlive the value. The values are local to
    // evaluatePostfix, whose caller holds the callback.
    const PreprocessorMessage& m_message;
};

// An identifier left over after macro expansion counts as 0, except for these two spellings.
// readToken already turns "true" into a Boolean, so for its tokens it is TRUE that matters here.
template <>
U TokenValue<String>::toUnsigned() const {
    return m_value.view() == u"true" || m_value.view() == u"TRUE";
}
// A negative number is reported and then read as 0, so evaluation goes on.
template <>
U TokenValue<long long>::toUnsigned() const {
    if (m_value >= 0) return static_cast<U>(m_value);
    m_message(u"Negative integers are not supported by preprocessor\n");
    return 0;
}
template <>
U TokenValue<U>::toUnsigned() const {
    return m_value;
}
template <>
U TokenValue<bool>::toUnsigned() const {
    return m_value ? 1 : 0;
}

String malformed(StringView what) {
    String s(u"Malformed expression, '");
    s << what << u"' is not finished";
    return s;
}

bool isIdentifierUnit(char16_t c) { return Detail::isAsciiAlnum(c) || c == u'_'; }

bool isValueKind(TokenKind k) {
    return k == TokenKind::DecimalNumber || k == TokenKind::HexadecimalNumber || k == TokenKind::Identifier ||
           k == TokenKind::Boolean;
}

const String kMismatched(u"Malformed expression, mismatched parenthesis");

}  // namespace

Expected<String, String> replaceDefinedOperators(String expression,
                                                 const Function<bool(StringView)>& isDefined) {
    // Works in two passes. With only A defined, "defined(A) && defined B" first becomes "1 &&
    // defined B" and then "1 && 0". The parenthesised form goes first because the second pass
    // steps over a "defined" with no blank after it.
    String& s = expression;
    // The parenthesised form.
    for (Optional<int> p = s.view().find(u"defined("); p.hasValue(); p = s.view().find(u"defined(")) {
        const int nameStart = p.value() + 8;
        // The start is compared with the length first, so a text ending in "defined(" is reported
        // as unfinished without a search past its end.
        const Optional<int> close = nameStart < s.length() ? s.view().find(u")", nameStart) : nullOptional;
        if (!close.hasValue()) return makeUnexpected(malformed(u"defined("));
        const StringView name = s.view().sub(nameStart, close.value() - nameStart);
        const String replacement(isDefined(name) ? u"1" : u"0");
        s.replace(replacement, p.value(), close.value() + 1);
    }
    // The blank form. An occurrence directly followed by anything else is part of a longer
    // name: the scan steps past it so that it is not found again.
    int from = 0;
    for (Optional<int> p = s.view().find(u"defined", from); p.hasValue();
         p = s.view().find(u"defined", from)) {
        int i = p.value() + 7;
        if (i >= s.length()) return makeUnexpected(malformed(u"defined "));
        if (!Detail::isAsciiBlank(s[i])) {
            from = i;
            continue;
        }
        while (i < s.length() && Detail::isAsciiBlank(s[i])) ++i;
        if (i >= s.length()) return makeUnexpected(malformed(u"defined "));
        int end = i + 1;
        while (end < s.length() && isIdentifierUnit(s[end])) ++end;
        const String replacement(isDefined(s.view().sub(i, end - i)) ? u"1" : u"0");
        s.replace(replacement, p.value(), end);
        // The replacement changed the length, so old positions no longer hold and the search
        // starts over. Names stepped past before, such as defined_x, are simply stepped past
        // again.
        from = 0;
    }
    // s is a reference, so a plain return would copy the string.
    return std::move(s);
}

Expected<Token, String> readToken(const String& expression, int position) {
    const int n = expression.length();
    // Gives 0 outside the text, which lets the code below look ahead without checking bounds.
    const auto at = [&](int i) -> char16_t { return i >= 0 && i < n ? expression[i] : char16_t(0); };
    Token token;
    token.start = position;
    int i = position;
    while (Detail::isAsciiBlank(at(i))) ++i;
    const char16_t c = at(i);
    const auto single = [&](TokenKind kind, int length) {
        token.kind = kind;
        token.text = String(expression.view().sub(i, length));
        // At the end of the text there is no unit to copy. The token then carries a single NUL,
        // and its Unknown kind makes tokenize reject it.
        if (token.text.empty()) token.text = String(u'\0', 1);
        token.end = i + length;
        return token;
    };
    if (Detail::isAsciiDigit(c)) {
        static const StringView kNumberUnits(u"0123456789abcdefABCDEF.");
        static const StringView kHexUnits(u"abcdefABCDEF");
        // A number stays Provisional, and ends as decimal, until a dot makes it Floating.
        // Hexadecimal is settled by the prefix and does not change.
        enum { Provisional, Floating, Hexadecimal } state = Provisional;
        String text;
        if (c == u'0' && (at(i + 1) == u'x' || at(i + 1) == u'X')) {
            state = Hexadecimal;
            for (int k = 0; k < 3; ++k) text << at(i + k);
            i += 3;
        }
        // The range of units is wider than a decimal number allows, so that "12AB" is caught as an
        // error here and not split into 12 and a name.
        while (kNumberUnits.findFirstOf(at(i), 0).hasValue() && at(i) != 0) {
            if (state == Provisional && at(i) == u'.') state = Floating;
            if (state != Hexadecimal && kHexUnits.findFirstOf(at(i), 0).hasValue())
                return makeUnexpected(String(
                    u"Hexadecimal digit found in non hexadecimal value. Hexadecimal values must start with 0x."));
            text << at(i);
            ++i;
        }
        token.kind = state == Hexadecimal ? TokenKind::HexadecimalNumber
                     : state == Floating  ? TokenKind::FloatingNumber
                                          : TokenKind::DecimalNumber;
        token.text = std::move(text);
        token.end = i;
        return token;
    }
    if (Detail::isAsciiAlpha(c) || c == u'_') {
        int end = i;
        while (isIdentifierUnit(at(end))) ++end;
        token.text = String(expression.view().sub(i, end - i));
        token.kind = token.text.view() == u"true" || token.text.view() == u"false" ? TokenKind::Boolean
                                                                                   : TokenKind::Identifier;
        token.end = end;
        return token;
    }
    const char16_t next = at(i + 1);
    using K = TokenKind;
    switch (c) {
        case u'!':
            // The two-unit operator is tried first; otherwise "!=" would be read as Not followed
            // by a stray "=".
            return next == u'=' ? single(K::NotEqual, 2) : single(K::Not, 1);
        case u'&':
            return next == u'&' ? single(K::LogicalAnd, 2) : single(K::BitAnd, 1);
        case u'|':
            return next == u'|' ? single(K::LogicalOr, 2) : single(K::BitOr, 1);
        case u'<':
            return next == u'=' ? single(K::LessEqual, 2) : single(K::Less, 1);
        case u'>':
            return next == u'=' ? single(K::GreaterEqual, 2) : single(K::Greater, 1);
        // There is no assignment in a condition, so a single "=" is an error at once and not an
        // Unknown token.
        case u'=':
            if (next == u'=') return single(K::Equal, 2);
            {
                String error(u"Unexpected '");
                error << next << u"' after '='.";
                return makeUnexpected(std::move(error));
            }
        default:
            break;
    }
    static constexpr std::pair<char16_t, TokenKind> kSingles[] = {
        {u'%', K::Modulo},    {u'(', K::OpenParenthesis}, {u')', K::CloseParenthesis}, {u'*', K::Multiply},
        {u'+', K::Plus},      {u'-', K::Minus},           {u'/', K::Divide},           {u'^', K::BitXor},
        {u'~', K::Complement}};
    for (const auto& [unit, kind] : kSingles)
        if (c == unit) return single(kind, 1);
    return single(K::Unknown, 1);
}

// An empty expression gives an empty stack and no error; evaluatePostfix is the one that reports
// the lack of a result.
Expected<Stack<Token>, String> tokenize(const String& expression) {
    Stack<Token> tokens;
    int position = 0;
    while (position < expression.length()) {
        Expected<Token, String> token = readToken(expression, position);
        if (!token) {
            // The message of readToken is dropped in favour of one that quotes the whole
            // expression.
            String error(u"Malformed expression: '");
            error << expression << u"'";
            return makeUnexpected(std::move(error));
        }
        if (token.value().kind == TokenKind::Unknown || token.value().kind == TokenKind::FloatingNumber) {
            String error(u"Unsupported token: '");
            error << token.value().text << u"'";
            return makeUnexpected(std::move(error));
        }
        // The end of a token lies past its start by at least one unit, so the loop always moves
        // on.
        position = token.value().end;
        tokens.add(std::move(token.value()));
    }
    return tokens;
}

// Reorders with an operator stack: values go straight to the output, and operators wait until one
// that binds no tighter arrives. 1 + 2 * 3 becomes 1 2 3 * +, since * binds tighter and leaves the
// + waiting. Whether operators have enough operands is not checked here but in evaluatePostfix.
Expected<Stack<Token>, String> toPostfix(const Stack<Token>& tokens) {
    Stack<Token> output;
    Stack<Token> operators;
    for (const Token& token : tokens) {
        if (isValueKind(token.kind)) {
            output.add(token);
        } else if (token.kind == TokenKind::OpenParenthesis) {
            operators.add(token);
        } else if (token.kind == TokenKind::CloseParenthesis) {
            while (!operators.empty() && operators.last().kind != TokenKind::OpenParenthesis) {
                output.add(operators.last());
                operators.removeLast();
            }
            // The stack ran out before an opening parenthesis was found, as in "1)".
            if (operators.empty()) return makeUnexpected(kMismatched);
            operators.removeLast();
        } else if (const PreprocessorPrecedence* own = findPreprocessorPrecedence(token.kind)) {
            while (!operators.empty() && operators.last().kind != TokenKind::OpenParenthesis) {
                const PreprocessorPrecedence* top = findPreprocessorPrecedence(operators.last().kind);
                // Equal precedence also moves the waiting operator out if it is left associative:
                // 8 - 3 - 2 becomes 8 3 - 2 -, which is 3. For !!x the first Not stays, giving x !
                // !.
                if (!top || !(top->precedence > own->precedence ||
                              (top->precedence == own->precedence && !top->rightAssociative)))
                    break;
                output.add(operators.last());
                operators.removeLast();
            }
            operators.add(token);
        } else {
            String error(u"Unsupported token: '");
            error << token.text << u"'";
            return makeUnexpected(std::move(error));
        }
    }
    while (!operators.empty()) {
        // An opening parenthesis still waiting after the last token was never closed, as in "(1".
        if (operators.last().kind == TokenKind::OpenParenthesis) return makeUnexpected(kMismatched);
        output.add(operators.last());
        operators.removeLast();
    }
    return output;
}

Expected<unsigned long long, String> evaluatePostfix(const Stack<Token>& postfix,
                                                     const PreprocessorMessage& message) {
    Stack<SharedPtr<ITokenValue>> values;
    // The argument's type picks the TokenValue: String for names, long long for decimal numbers,
    // unsigned for hexadecimal numbers and results, bool for truth values.
    const auto push = [&](auto value) {
        using T = decltype(value);
        values.add(makeSharedPtr<TokenValue<T>>(std::move(value), message));
    };
    for (const Token& token : postfix) {
        switch (token.kind) {
            case TokenKind::DecimalNumber:
                // Read as signed, so a decimal number above LLONG_MAX becomes LLONG_MAX, while the
                // hexadecimal case below has the full unsigned range.
                push(Detail::parseSignedBase0(token.text));
                continue;
            case TokenKind::HexadecimalNumber:
                push(Detail::parseUnsignedBase0(token.text));
                continue;
            // The warning comes when the name is pushed, so it appears once per occurrence and
            // even if the operator never reads the value.
            case TokenKind::Identifier: {
                String warning(u"** WARNING: Found unknown macro ");
                warning << token.text << u", it will be considered undefined.\n";
                message(warning);
                push(token.text);
                continue;
            }
            case TokenKind::Boolean:
                push(token.text.view() == u"true");
                continue;
            default:
                break;
        }
        const PreprocessorOperation* operation = findPreprocessorOperation(token.kind);
        if (!operation) {
            String error(u"Unsupported token: '");
            error << token.text << u"'";
            return makeUnexpected(std::move(error));
        }
        const int needed = operation->binary ? 2 : 1;
        // Checked before the stack is touched. In "1 +" one value is there and two are needed, so
        // the error names the "+".
        if (values.size() < needed) {
            String error(u"Missing operand for '");
            error << token.text << u"'";
            return makeUnexpected(std::move(error));
        }
        U result = 0;
        try {
            if (operation->binary) {
                // The right operand was pushed last and so comes off first: for 7 - 2 the stack
                // holds 7 then 2. The local pointers keep both alive after their removal.
                const SharedPtr<ITokenValue> right = values.last();
                values.removeLast();
                const SharedPtr<ITokenValue> left = values.last();
                values.removeLast();
                result = operation->binary(*left, *right);
            } else {
                const SharedPtr<ITokenValue> operand = values.last();
                values.removeLast();
                result = operation->unary(*operand);
            }
        } catch (const Exception& e) {
            // Only the library's own exception type is turned into an error; others pass through
            // to the caller.
            return makeUnexpected(e.whatString());
        }
        if (operation->resultIsBool)
            push(result != 0);
        else
            push(result);
    }
    if (values.empty()) return makeUnexpected(String(u"No result at the end of evaluation"));
    // Values without an operator between them end here: "1 2" leaves two on the stack.
    if (values.size() > 1)
        return makeUnexpected(String(u"More than one value in the stack at the end of evaluation"));
    return values.last()->toUnsigned();
}

}  // namespace Verrin
