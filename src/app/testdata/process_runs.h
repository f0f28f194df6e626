// Tests that run the real programs: where the build put them and the sample scenes, and the
// check their output is read with.
#pragma once

#include <string>

namespace kestrix::testing {

inline const std::string kKestrix = KESTRIX_PATH;
inline const std::string kWrapper = KESTRIX_CONSOLE_PATH;  // the console wrapper around kestrix
inline const std::string kSamples = KESTRIX_SAMPLES_PATH;

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace kestrix::testing
