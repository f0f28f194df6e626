// Small helpers that several import sources share: the plugin-name ones of every plugin reader.
#pragma once

#include <cstring>
#include <string>

#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/error_code.h"
#include "src/plugin_params/plugin_param_access.h"

namespace nebx::import_util {

using plugin_names::isType;
using plugin_names::nameOf;

// The error with its causes, joined by ": ": "Failed to read proxy file" alone does not say
// what is wrong with it. A system's text ends in its line end, which would break a warning's line.
inline std::string errorChain(const TsUtils::ErrorCode& error) {
    std::string why;
    for (const TsUtils::ErrorRecord* r = error.first(); r; r = r->cause) {
        std::string text(r->message);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // A record of a code alone (a stream's, whose cause holds the system's words) adds nothing.
        if (!text.empty()) why += (why.empty() ? "" : ": ") + text;
    }
    return why;
}

}  // namespace nebx::import_util
