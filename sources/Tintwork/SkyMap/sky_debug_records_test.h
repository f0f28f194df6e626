// Tests of the sky data: the debug records written while a Capture lives, as
// "function|channel|text".
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/debug_logger.h"

namespace tintwork::testing {

// Installs its own handler on construction and puts the previous one back on destruction, so
// nested instances must end in reverse order. The previous handler is not called in between.
class DebugRecords {
public:
    DebugRecords() {
        m_previous = Verrin::DebugLogger::setHandler(
            Verrin::DebugLogger::Handler([this](const Verrin::DebugLogger::Message& m) {
                // Messages may come from several threads; lines() takes the same lock and returns
                // a copy.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lines.push_back(text(m.function) + "|" + text(m.channel) + "|" + text(m.text));
            }));
    }
    ~DebugRecords() { Verrin::DebugLogger::setHandler(m_previous); }
    // The handler captures this, so a copy would not be the object that receives the records.
    DebugRecords(const DebugRecords&) = delete;
    DebugRecords& operator=(const DebugRecords&) = delete;

    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    static std::string text(const Verrin::String& s) { return s.toUtf8('?').text(); }

    Verrin::DebugLogger::Handler m_previous;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

}  // namespace tintwork::testing
