// Figures the benchmarks take from repeated runs.
#pragma once

#include <vector>

namespace kxbench {

// The middle of the values, the mean of the two middle ones for an even count; 0 when empty.
double median(std::vector<double> values);

}  // namespace kxbench
