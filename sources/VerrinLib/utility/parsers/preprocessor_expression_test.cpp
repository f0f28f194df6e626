/*
 * Checks how a preprocessor condition is turned into a number or an error text, mostly by running
 * whole expressions through evaluate. That helper chains four library steps, replacing the defined
 * operators, tokenizing, ordering as postfix and evaluating, and each step takes the result of the
 * one before. Other tests go below the chain and check the precedence and operation tables, using
 * Operand to see which operands are read, or the number parsers and character classes. The tests
 * are mostly tables of rows, so a new case is usually one more row.
 */
#include "sources/VerrinLib/utility/parsers/detail/preprocessor_expression.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/utility/parsers/parse_error.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::String;
using Verrin::StringView;
using Verrin::TokenKind;

// An operand of a fixed value that counts how often it is read.
class Operand final : public Verrin::ITokenValue {
public:
    explicit Operand(unsigned long long v) : value(v) {}
    unsigned long long toUnsigned() const override {
        // The count is mutable because toUnsigned is const; without it a read through the
        // interface would leave no trace for the short-circuit test.
        ++reads;
        return value;
    }
    unsigned long long value;
    mutable int reads = 0;
};

// On failure ok stays false, value stays 0 and error holds the text of the step that failed. The
// messages may be filled in either case, because a warning can come before a later failure.
struct Outcome {
    bool ok = false;
    unsigned long long value = 0;
    std::u16string error;
    std::vector<std::u16string> messages;
};

// The whole chain a condition takes, with FOO and BAR defined.
Outcome evaluate(const char16_t* expression) {
    Outcome out;
    const auto isDefined = [](StringView name) { return name == u"FOO" || name == u"BAR"; };
    auto replaced = Verrin::replaceDefinedOperators(String(expression), isDefined);
    // The comma expression stores the error and then returns out, so the first failing step ends
    // the chain and later steps never see a failed result.
    if (!replaced) return out.error = units(replaced.error()), out;
    auto tokens = Verrin::tokenize(replaced.value());
    if (!tokens) return out.error = units(tokens.error()), out;
    auto postfix = Verrin::toPostfix(tokens.value());
    if (!postfix) return out.error = units(postfix.error()), out;
    // The callback holds a reference to out, so it must not be kept beyond this call.
    const Verrin::PreprocessorMessage message = [&](StringView m) { out.messages.push_back(units(m)); };
    auto value = Verrin::evaluatePostfix(postfix.value(), message);
    if (!value) return out.error = units(value.error()), out;
    out.ok = true;
    out.value = value.value();
    return out;
}

TEST(PreprocessorExpression, OperatorTableEntries) {
    struct Case {
        TokenKind kind;
        int precedence;
        bool right;
        unsigned long long left, operand, result;
    };
    using K = TokenKind;
    // Binary rows use left and operand; the two unary rows ignore left. Arithmetic wraps at 64
    // bits: ULLONG_MAX + 2 gives 1 and 0 - 1 gives ULLONG_MAX. Logical results are exactly 0 or 1,
    // so 2 && 3 is 1, where a bitwise and would give 2.
    const Case cases[] = {
        {K::LogicalOr, 3, false, 0, 5, 1},
        {K::LogicalAnd, 4, false, 2, 3, 1},
        {K::BitOr, 5, false, 5, 2, 7},
        {K::BitXor, 6, false, 6, 3, 5},
        {K::BitAnd, 7, false, 6, 3, 2},
        {K::Equal, 8, false, 4, 4, 1},
        {K::NotEqual, 8, false, 4, 4, 0},
        {K::GreaterEqual, 9, false, 4, 4, 1},
        {K::Greater, 9, false, 4, 4, 0},
        {K::LessEqual, 9, false, 3, 4, 1},
        {K::Less, 9, false, 5, 4, 0},
        {K::Plus, 12, false, ULLONG_MAX, 2, 1},
        {K::Minus, 12, false, 0, 1, ULLONG_MAX},
        {K::Multiply, 13, false, 6, 7, 42},
        {K::Divide, 13, false, 7, 2, 3},
        {K::Modulo, 13, false, 7, 4, 3},
        {K::Not, 15, true, 0, 0, 1},
        {K::Complement, 15, true, 0, 0, ULLONG_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const auto* precedence = Verrin::findPreprocessorPrecedence(c.kind);
        const auto* operation = Verrin::findPreprocessorOperation(c.kind);
        // Both lookups return pointers that are null for a kind without an entry, so the check has
        // to stop the test before they are dereferenced.
        ASSERT_TRUE(precedence && operation);
        EXPECT_EQ(precedence->precedence, c.precedence);
        EXPECT_EQ(precedence->rightAssociative, c.right);
        Operand left(c.left), operand(c.operand);
        // In this table the right-associative kinds are just the unary ones, which lets the flag
        // choose between the unary and the binary function.
        EXPECT_EQ(c.right ? operation->unary(operand) : operation->binary(left, operand), c.result);
    }
    // Parentheses have a precedence entry but no operation. Their 0 lies below that of all the
    // operators listed above, the lowest of which is 3.
    for (TokenKind k : {K::OpenParenthesis, K::CloseParenthesis}) {
        ASSERT_TRUE(Verrin::findPreprocessorPrecedence(k));
        EXPECT_EQ(Verrin::findPreprocessorPrecedence(k)->precedence, 0);
        EXPECT_FALSE(Verrin::findPreprocessorOperation(k));
    }
    EXPECT_FALSE(Verrin::findPreprocessorPrecedence(K::Identifier));
}

TEST(PreprocessorExpression, LogicalEntriesReadTheRightOperandOnlyWhenNeeded) {
    struct Case {
        TokenKind kind;
        unsigned long long left;
        int rightReads;
    };
    // A left side of 1 settles || and a left side of 0 settles &&, so the right operand must then
    // stay unread. In the other two rows the result depends on it and it is read exactly once; a
    // second read would fail too.
    for (const Case c : {Case{TokenKind::LogicalOr, 1, 0}, Case{TokenKind::LogicalOr, 0, 1},
                         Case{TokenKind::LogicalAnd, 0, 0}, Case{TokenKind::LogicalAnd, 1, 1}}) {
        Operand left(c.left), right(1);
        Verrin::findPreprocessorOperation(c.kind)->binary(left, right);
        EXPECT_EQ(right.reads, c.rightReads);
    }
}

// Quotients without a value report an error instead of trapping.
TEST(PreprocessorExpression, QuotientsWithoutValueThrowAndFailTheEvaluation) {
    for (TokenKind kind : {TokenKind::Divide, TokenKind::Modulo}) {
        const auto* operation = Verrin::findPreprocessorOperation(kind);
        // Taken as signed 64-bit values, the last two are the minimum and -1. Their quotient would
        // be 2^63, one more than the signed maximum. As unsigned values they would simply divide
        // to 0, so the expected throw also pins signed division.
        Operand one(1), zero(0), minimum(1ULL << 63), minusOne(ULLONG_MAX);
        EXPECT_THROW(operation->binary(one, zero), Verrin::Exception);
        EXPECT_THROW(operation->binary(minimum, minusOne), Verrin::Exception);
    }
    for (const char16_t* e : {u"1/0", u"1%0", u"0x8000000000000000 / 0xFFFFFFFFFFFFFFFF",
                              u"0x8000000000000000 % (0 - 1)", u"5 / (3 - 3)"}) {
        // The operations throw, but evaluate has no handler of its own, so evaluatePostfix must
        // turn the exception into an error result for this loop to go on.
        const Outcome o = evaluate(e);
        EXPECT_FALSE(o.ok) << std::string(e, e + std::char_traits<char16_t>::length(e));
        EXPECT_FALSE(o.error.empty());
    }
}

TEST(PreprocessorExpression, ExpressionTable) {
    struct Case {
        const char16_t* expression;
        const char16_t* error;  // null: evaluates to value
        unsigned long long value;
    };
    // The rows keep raw pointers into this string, so it must be declared before the table and
    // outlive it.
    const std::u16string mismatched = u"Malformed expression, mismatched parenthesis";
    // 10 - 4 - 3 is 3 because equal precedence groups from the left; grouping from the right would
    // give 9. Comparisons are unsigned: 0 - 1 wraps to ULLONG_MAX and is greater than 0. A decimal
    // literal too large for the signed range becomes 9223372036854775807. A tab may follow
    // defined, but a space before its parenthesis is an error, and an empty expression is an error
    // rather than 0.
    const Case cases[] = {
        {u"1 + 2 * 3 == 7", nullptr, 1},
        {u"(1 + 2) * 3 == 9", nullptr, 1},
        {u"10 - 4 - 3", nullptr, 3},
        {u"!!1", nullptr, 1},
        {u"!~0", nullptr, 0},
        {u"~~5", nullptr, 5},
        {u"0x10 == 16", nullptr, 1},
        {u"010 == 8", nullptr, 1},
        {u"0 - 1 > 0", nullptr, 1},
        {u"1 < 2 < 3", nullptr, 1},
        {u"2 && 3", nullptr, 1},
        {u"5 | 2", nullptr, 7},
        {u"~0", nullptr, ULLONG_MAX},
        {u"99999999999999999999 == 9223372036854775807", nullptr, 1},
        {u"defined(FOO)", nullptr, 1},
        {u"defined FOO", nullptr, 1},
        {u"defined(NOPE) || defined\tBAR", nullptr, 1},
        {u"defined X", nullptr, 0},
        {u"defined(FOO", u"Malformed expression, 'defined(' is not finished", 0},
        {u"1 + defined", u"Malformed expression, 'defined ' is not finished", 0},
        {u"defined  ", u"Malformed expression, 'defined ' is not finished", 0},
        {u"defined (FOO)", mismatched.c_str(), 0},
        {u"1.5", u"Unsupported token: '1.5'", 0},
        {u"12ab", u"Malformed expression: '12ab'", 0},
        {u"a = b", u"Malformed expression: 'a = b'", 0},
        {u"1 $", u"Unsupported token: '$'", 0},
        {u"1 2", u"More than one value in the stack at the end of evaluation", 0},
        {u"(1", mismatched.c_str(), 0},
        {u"1)", mismatched.c_str(), 0},
        {u"", u"No result at the end of evaluation", 0},
        // A defined inside a longer name is no operator and is stepped over.
        {u"isdefinedX || 1", nullptr, 1},
    };
    for (const Case& c : cases) {
        const Outcome o = evaluate(c.expression);
        SCOPED_TRACE(
            std::string(c.expression, c.expression + std::char_traits<char16_t>::length(c.expression)));
        if (c.error) {
            EXPECT_FALSE(o.ok);
            EXPECT_EQ(o.error, c.error);
        } else {
            // The assertion leaves the whole test at the first row that fails unexpectedly,
            // because value would mean nothing there; the error text is printed with it.
            ASSERT_TRUE(o.ok) << std::string(o.error.begin(), o.error.end());
            EXPECT_EQ(o.value, c.value);
        }
    }
}

TEST(PreprocessorExpression, TooFewOperandsFailWithAText) {
    // Minus exists as a binary operator only, so -1 has one operand too few. The empty parentheses
    // leave no value at all. The wording of these errors is left open; just a non-empty text is
    // required.
    for (const char16_t* e : {u"1 +", u"-1", u"!", u"~", u"1 && || 2", u"()"}) {
        const Outcome o = evaluate(e);
        EXPECT_FALSE(o.ok);
        EXPECT_FALSE(o.error.empty());
    }
}

TEST(PreprocessorExpression, UnknownNamesWarnAndReadAsTrueOnlyWhenTrue) {
    struct Case {
        const char16_t* expression;
        unsigned long long value;
        std::vector<std::u16string> messages;
    };
    const auto warning = [](const char16_t* n) {
        return u"** WARNING: Found unknown macro " + std::u16string(n) +
               u", it will be considered undefined.\n";
    };
    // FOO reads as 0 although evaluate calls it defined, since that predicate serves the defined
    // operator alone. TRUE warns and still gives 1, while lowercase true and false give no
    // message. Messages are compared in order, A before B.
    const Case cases[] = {
        {u"FOO", 0, {warning(u"FOO")}},
        {u"TRUE", 1, {warning(u"TRUE")}},
        {u"A || B", 0, {warning(u"A"), warning(u"B")}},
        {u"true && !false", 1, {}},
    };
    for (const Case& c : cases) {
        const Outcome o = evaluate(c.expression);
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(o.value, c.value);
        EXPECT_EQ(o.messages, c.messages);
    }
}

TEST(PreprocessorExpression, NumbersAndCharacterClassesIgnoreTheLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // A later setlocale call may overwrite the string that the query returned, so the name is
    // copied before the locale changes.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_ALL, "");
    using namespace Verrin::Detail;
    struct Case {
        const char16_t* text;
        long long asSigned;
        unsigned long long asUnsigned;
    };
    // Parsing stops at the first unit that is no digit of the base: 089 is octal because of its
    // leading 0, meets 8 and gives 0, and 12ab gives 12. Too large a value stops at the type's
    // maximum. A minus sign wraps in the unsigned parser, so -5 becomes 2^64 - 5, which is
    // ULLONG_MAX - 4.
    const Case cases[] = {
        {u"010", 8, 8},
        {u"0x1F", 31, 31},
        {u"0X1fz", 31, 31},
        {u"089", 0, 0},
        {u"0x", 0, 0},
        {u"12ab", 12, 12},
        {u"99999999999999999999", LLONG_MAX, ULLONG_MAX},
        {u"0xFFFFFFFFFFFFFFFFF", LLONG_MAX, ULLONG_MAX},
        {u"  -5", -5, ULLONG_MAX - 4},
        {u"\u0661", 0, 0},  // an Arabic-Indic digit is no digit here
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseSignedBase0(c.text), c.asSigned);
        EXPECT_EQ(parseUnsignedBase0(c.text), c.asUnsigned);
    }
    EXPECT_TRUE(isAsciiBlank(u'\t') && !isAsciiBlank(u'\n') && !isAsciiBlank(u'\u00a0'));
    EXPECT_TRUE(isAsciiAlpha(u'Z') && !isAsciiAlpha(u'\u00e9') && !isAsciiAlnum(u'_'));
    EXPECT_TRUE(isAsciiDigit(u'7') && !isAsciiDigit(u'\u0661'));
    // The locale belongs to the whole process, so later tests would inherit the changed one. The
    // checks above do not return on failure, so a failed check still reaches this line.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(PreprocessorExpression, ParseErrorText) {
    EXPECT_EQ(units(Verrin::ParseError{12, String(u"oops")}.toString()), u"line 12: oops");
    // Without a line number the "line N: " prefix is dropped altogether.
    EXPECT_EQ(units(Verrin::ParseError{Verrin::nullOptional, String(u"oops")}.toString()), u"oops");
}

}  // namespace
