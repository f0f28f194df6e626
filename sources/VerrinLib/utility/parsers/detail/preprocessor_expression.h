// The #if / #elif condition evaluator: `defined` rewriting, tokens, postfix order and unsigned
// 64-bit evaluation. Exported only for the library's own tests.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

enum class TokenKind : int32_t {
    Unknown,
    DecimalNumber,
    HexadecimalNumber,
    FloatingNumber,
    Identifier,
    Boolean,
    LogicalOr,
    LogicalAnd,
    BitOr,
    BitXor,
    BitAnd,
    Equal,
    NotEqual,
    GreaterEqual,
    Greater,
    LessEqual,
    Less,
    Plus,
    Minus,
    Multiply,
    Divide,
    Modulo,
    Not,
    Complement,
    OpenParenthesis,
    CloseParenthesis,
};

struct Token {
    String text;
    TokenKind kind = TokenKind::Unknown;
    int start = 0;  // where reading began, before skipped blanks
    int end = 0;    // just after the token
};

// One operand on the evaluation stack.
class VERRIN_API ITokenValue : public Polymorphic {
public:
    ~ITokenValue() override;
    virtual unsigned long long toUnsigned() const = 0;
};

using PreprocessorMessage = Function<void(StringView)>;

// The operator tables, filled once while the library loads and read-only afterwards.
struct PreprocessorPrecedence {
    int precedence = 0;
    bool rightAssociative = false;
};
struct PreprocessorOperation {
    bool resultIsBool = false;
    // Exactly one is set. Binary entries read the right operand only when they need it; the
    // quotient and remainder entries throw Verrin::Exception where there is no result.
    unsigned long long (*binary)(const ITokenValue& left, const ITokenValue& right) = nullptr;
    unsigned long long (*unary)(const ITokenValue& operand) = nullptr;
};
VERRIN_API const PreprocessorPrecedence* findPreprocessorPrecedence(TokenKind kind);
VERRIN_API const PreprocessorOperation* findPreprocessorOperation(TokenKind kind);

namespace Detail {
void preparePreprocessorPrecedences();
void preparePreprocessorOperations();

// Character classes and base-0 conversions of UTF-16 units with ASCII meaning: the process
// locale (which Qt sets) must not change how a header reads.
inline bool isAsciiBlank(char16_t c) { return c == u' ' || c == u'\t'; }
inline bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool isAsciiAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
inline bool isAsciiAlnum(char16_t c) { return isAsciiAlpha(c) || isAsciiDigit(c); }
// As strtoll / strtoull with base 0: leading white space and a sign, "0x" hexadecimal, a leading
// "0" octal; stops at the first unit that does not fit and saturates on overflow.
VERRIN_API long long parseSignedBase0(StringView text);
VERRIN_API unsigned long long parseUnsignedBase0(StringView text);
}  // namespace Detail

VERRIN_API Expected<String, String> replaceDefinedOperators(String expression,
                                                            const Function<bool(StringView)>& isDefined);
VERRIN_API Expected<Token, String> readToken(const String& expression, int position);
VERRIN_API Expected<Stack<Token>, String> tokenize(const String& expression);
VERRIN_API Expected<Stack<Token>, String> toPostfix(const Stack<Token>& tokens);
VERRIN_API Expected<unsigned long long, String> evaluatePostfix(const Stack<Token>& postfix,
                                                                const PreprocessorMessage& message);

}  // namespace Verrin
