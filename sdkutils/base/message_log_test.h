// A progress callback for tests that keeps the text of every message it is given.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "sdkutils/base/progress_callback.h"

namespace kxtest {

class MessageLog : public TsUtils::ProgressCallback {
public:
    void setProgress(int) override {}
    int getProgress() override { return 0; }
    int checkAbort() override { return 0; }
    int needsMessagePump() override { return 0; }
    void pumpMessages() override {}
    void vmessage(int, const char* format, va_list args) override {
        char text[1024];
        std::vsnprintf(text, sizeof text, format, args);
        lines.push_back(text);
    }
    void setAbort(int flag) override { aborts += flag ? 1 : 0; }
    std::vector<std::string> lines;
    int aborts = 0;  // requests to stop
};

}  // namespace kxtest
