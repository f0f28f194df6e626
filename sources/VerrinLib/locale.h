// The user's number punctuation (decimal point, thousands separator, digit grouping) and the
// first-of-April answer. Each is computed once; the punctuation comes from one provider, the
// user's default locale unless a test installs another.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

VERRIN_API char16_t decimalPointCharacter();
VERRIN_API char16_t thousandsSeparatorCharacter();
// One unit per group, its value the group size, rightmost group first; empty: no grouping.
VERRIN_API String digitsGroupingString();
// "VerrinAprilFools" set to exactly "1" forces true; otherwise whether the process started on
// the first of April (UTC).
VERRIN_API bool isAprilsFoolsDay();

namespace Detail {

struct NumberPunctuation {
    char16_t decimalPoint = u'.';
    char16_t thousandsSeparator = u',';
    String grouping;
    // The user's locale could not be made (LANG or LC_* naming a locale that is not
    // installed): these are the classic locale's.
    bool fellBackToClassic = false;
};
using NumberPunctuationProvider = NumberPunctuation (*)();

// The cached punctuation; the first call asks the provider.
VERRIN_API NumberPunctuation numberPunctuation();
// Replaces the provider (null: the user's default locale) and forgets the cached answers.
VERRIN_API void setNumberPunctuationProvider(NumberPunctuationProvider provider);
// The provider in use by default: the user's default locale, the classic one when that
// cannot be made.
VERRIN_API NumberPunctuation userLocalePunctuation();
// The first-of-April rule for a forcing value and a time (seconds since 1970).
VERRIN_API bool isAprilsFoolsDayAt(const Optional<String>& forced, int64_t secondsSince1970);

}  // namespace Detail

}  // namespace Verrin
