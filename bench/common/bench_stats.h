// Figures the benchmarks take from repeated runs.
#pragma once

#include <chrono>
#include <vector>

namespace kxbench {

// The seconds and the milliseconds of the steady clock since start.
double secondsSince(std::chrono::steady_clock::time_point start);
double millisecondsSince(std::chrono::steady_clock::time_point start);

// The middle of the values, the mean of the two middle ones for an even count; 0 when empty.
double median(std::vector<double> values);

// The median of repeated figures and their range, as the benchmarks print them; all 0 when empty.
struct Spread {
    double median = 0, low = 0, high = 0;
};
Spread spreadOf(const std::vector<double>& values);

}  // namespace kxbench
