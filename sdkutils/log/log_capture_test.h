// Test support: the lines logged while a capture lives, each with its level and without its
// newline. Loggers on other threads may write while a test reads.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sdkutils/log/log.h"

namespace kestrix::testing {

class LogCapture {
public:
    using Line = std::pair<int, std::string>;
    static constexpr int kEveryLevel = -1;

    // With a level, only that level's lines are kept.
    explicit LogCapture(int onlyLevel = kEveryLevel) : m_onlyLevel(onlyLevel) {
        m_previous = setLogHandler({&LogCapture::sink, this});
    }
    ~LogCapture() { setLogHandler(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> entries() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // The lines so far, which the capture then forgets.
    std::vector<Line> take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_lines);
    }
    // The texts alone.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        out.reserve(m_lines.size());
        for (const Line& l : m_lines) out.push_back(l.second);
        return out;
    }
    // The lines containing text.
    std::vector<Line> matching(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Line> out;
        for (const Line& l : m_lines)
            if (l.second.find(text) != std::string::npos) out.push_back(l);
        return out;
    }
    int count(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const Line& l : m_lines) n += l.second.find(text) != std::string::npos;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    static void sink(int level, const char* text, void* self) {
        auto* c = static_cast<LogCapture*>(self);
        if (c->m_onlyLevel != kEveryLevel && level != c->m_onlyLevel) return;
        std::string line(text);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        std::lock_guard<std::mutex> lock(c->m_mutex);
        c->m_lines.emplace_back(level, std::move(line));
    }

    const int m_onlyLevel;
    std::mutex m_mutex;
    std::vector<Line> m_lines;
    LogHandler m_previous;
};

}  // namespace kestrix::testing
