/*
 * Reduces repeated measurements to a median and a range, and measures elapsed time on the steady
 * clock, which changes to the system time do not disturb.
 */
#include "bench_stats.h"

#include <algorithm>

namespace kxbench {

// Sorts its own copy, so the caller's order stays. For {4, 1, 3, 2} the sorted middle pair is 2
// and 3, giving 2.5.
double median(std::vector<double> values) {
    const size_t n = values.size();
    if (n == 0) return 0;
    std::sort(values.begin(), values.end());
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

Spread spreadOf(const std::vector<double>& values) {
    // Without this, low and high would be end iterators and could not be dereferenced.
    if (values.empty()) return {};
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return {median(values), *low, *high};
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace kxbench
