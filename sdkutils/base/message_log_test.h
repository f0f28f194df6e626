// A progress callback for tests that keeps the text of every message it is given.
#pragma once

#include <string>
#include <vector>

#include "sdkutils/base/progress_callback.h"

namespace kxtest {

class MessageLog : public TsUtils::MessageTextCallback {
public:
    void setAbort(int flag) override { aborts += flag ? 1 : 0; }
    std::vector<std::string> lines;
    int aborts = 0;  // requests to stop

protected:
    void onMessage(int, const char* text) override { lines.push_back(text); }
};

}  // namespace kxtest
