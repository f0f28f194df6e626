// A log handler for the home screen's tests that keeps every line, so that a test can look for
// what was logged. One definition for all the files of the target.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace kestrix {

inline std::mutex logLock;
inline std::vector<std::string> logLines;

inline void collectLog(int, const char* text, void*) {
    std::lock_guard<std::mutex> l(logLock);
    logLines.emplace_back(text);
}

inline bool logged(const std::string& part) {
    std::lock_guard<std::mutex> l(logLock);
    for (const std::string& line : logLines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace kestrix
