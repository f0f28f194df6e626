/*
 * Works out number punctuation and the first-of-April answer and keeps both. The three punctuation
 * getters go through numberPunctuation, which asks the provider under a lock when nothing is
 * cached and returns a copy. Installing a provider clears that cache, while the April answer
 * cannot be reset.
 */
#include "sources/VerrinLib/locale.h"

#include <ctime>
#include <locale>
#include <mutex>
#include <stdexcept>

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/platform/environment.h"

namespace Verrin {

namespace Detail {

namespace {

// The lock guards both the provider and the value.
struct PunctuationCache {
    std::mutex lock;
    NumberPunctuationProvider provider = nullptr;
    Optional<NumberPunctuation> value;
};

PunctuationCache& punctuationCache() {
    static PunctuationCache cache;
    return cache;
}

}  // namespace

NumberPunctuation userLocalePunctuation() {
    NumberPunctuation result;
    std::locale locale = std::locale::classic();
    try {
        locale = std::locale("");
    } catch (const std::runtime_error&) {
        // The assignment never happened, so locale is still the classic one.
        result.fellBackToClassic = true;
    }
    const auto& facet = std::use_facet<std::numpunct<wchar_t>>(locale);
    // The wide facet gives a separator outside ASCII as one character, which a narrow char could
    // not hold.
    result.decimalPoint = static_cast<char16_t>(facet.decimal_point());
    result.thousandsSeparator = static_cast<char16_t>(facet.thousands_sep());
    // Going through unsigned char keeps a negative char from widening to 0xFFxx.
    for (char c : facet.grouping()) result.grouping << static_cast<char16_t>(static_cast<unsigned char>(c));
    return result;
}

NumberPunctuation numberPunctuation() {
    PunctuationCache& cache = punctuationCache();
    // The provider runs with the lock held, so it must not call the getters or the setter.
    std::lock_guard<std::mutex> guard(cache.lock);
    // A provider that throws leaves the answer unset, so the next call tries again.
    if (!cache.value) cache.value = (cache.provider ? cache.provider : userLocalePunctuation)();
    return *cache.value;
}

void setNumberPunctuationProvider(NumberPunctuationProvider provider) {
    PunctuationCache& cache = punctuationCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    cache.provider = provider;
    cache.value.reset();
}

}  // namespace Detail

char16_t decimalPointCharacter() { return Detail::numberPunctuation().decimalPoint; }
char16_t thousandsSeparatorCharacter() { return Detail::numberPunctuation().thousandsSeparator; }
String digitsGroupingString() { return Detail::numberPunctuation().grouping; }

bool Detail::isAprilsFoolsDayAt(const Optional<String>& forced, int64_t secondsSince1970) {
    if (forced && *forced == u"1") return true;
    const std::time_t now = static_cast<std::time_t>(secondsSince1970);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // tm_mon counts from 0, so 3 is April; tm_mday counts from 1.
    return utc.tm_mon == 3 && utc.tm_mday == 1;
}

bool isAprilsFoolsDay() {
    // Kept for the process's life: one started on 31 March still answers false after midnight.
    static const bool answer =
        Detail::isAprilsFoolsDayAt(getEnvironmentVariable(String(u"VerrinAprilFools")), std::time(nullptr));
    return answer;
}

}  // namespace Verrin
