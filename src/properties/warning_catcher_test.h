// Test support: collects the warnings logged while it lives.
#pragma once

#include <string>
#include <vector>

#include "sdkutils/log/log.h"

namespace nebx {

// The log handler keeps a pointer to this object's warnings, so copying is deleted. The destructor
// puts the previous handler back, so nested catchers must end in reverse order.
class WarningCatcher {
public:
    WarningCatcher() {
        kestrix::LogHandler handler;
        // Captures nothing and reaches the vector through user.
        handler.callback = [](int level, const char* text, void* user) {
            if (level == kestrix::kLogWarning) static_cast<std::vector<std::string>*>(user)->push_back(text);
        };
        handler.userData = &warnings;
        m_previous = kestrix::setLogHandler(handler);
    }
    WarningCatcher(const WarningCatcher&) = delete;
    WarningCatcher& operator=(const WarningCatcher&) = delete;
    ~WarningCatcher() { kestrix::setLogHandler(m_previous); }

    std::vector<std::string> warnings;

private:
    kestrix::LogHandler m_previous;
};

}  // namespace nebx
