// The benchmarks' look at what they rendered: accumulated linear sums as an sRGB PPM.
#pragma once

#include <cstdint>
#include <string>

namespace kxbench {

// sums: four floats (red, green, blue, coverage) per pixel, row by row, each the sum of
// `samples` samples. False, with nothing left at the path, when the file cannot be written
// whole.
bool writeSrgbPpm(const std::string& path, const float* sums, int32_t width, int32_t height, float samples);

}  // namespace kxbench
