// Test support of the session layer: a log that lines arrive at from several threads, and the
// whole content of a stream.
#pragma once

#include "sdkutils/base/message_log_test.h"
#include "sdkutils/base/pstream.h"

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

namespace zdr {

class LockedLog : public kxtest::MessageLog {
public:
    void vmessage(int level, const char* format, va_list args) override {
        std::lock_guard<std::mutex> hold(lock);
        MessageLog::vmessage(level, format, args);
    }
    int count(const std::string& line) {
        std::lock_guard<std::mutex> hold(lock);
        return int(std::count(lines.begin(), lines.end(), line));
    }
    bool anyStartsWith(const std::string& start) {
        std::lock_guard<std::mutex> hold(lock);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }
    bool anyEndsWith(const std::string& end) {
        std::lock_guard<std::mutex> hold(lock);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
        });
    }
    std::mutex lock;
};

// Everything the stream holds, read from its start.
inline std::string streamText(TsUtils::PStream* stream) {
    stream->Seek(0);
    std::vector<char> bytes(size_t(stream->GetSize()));
    int32_t read = 0;
    stream->Read(bytes.data(), int32_t(bytes.size()), read);
    return std::string(bytes.data(), size_t(read));
}

}  // namespace zdr
