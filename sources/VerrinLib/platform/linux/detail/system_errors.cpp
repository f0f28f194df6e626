#include "sources/VerrinLib/platform/linux/detail/system_errors.h"

#include <cstring>
#include <string>

#include "platform/os/win_errors.h"

namespace Verrin::Linux {

namespace {

thread_local uint32_t t_lastError = 0;
thread_local int t_lastReason = 0;

struct InternetText {
    uint32_t code;
    const char* text;
};
// The codes the HTTP client sets.
constexpr InternetText kInternetTexts[] = {
    {12002, "The operation timed out"},
    {12007, "The server name or address could not be resolved"},
    {12029, "A connection with the server could not be established"},
    {12030, "The connection with the server was terminated abnormally"},
    {12152, "The server returned an invalid or unrecognized response"},
    {12157, "An error occurred in the secure channel support"},
    {12175, "The content of the response could not be decoded"},
};

String withLineEnd(const std::string& text) { return String::fromUtf8((text + "\r\n").c_str(), '?'); }

}  // namespace

uint32_t lastError() { return t_lastError; }
int lastErrorReason() { return t_lastError ? t_lastReason : 0; }
void setLastError(uint32_t code, int reason) {
    t_lastError = code;
    t_lastReason = reason;
}

bool systemErrorText(uint32_t code, String& text) {
    if (code == 0) {
        text = withLineEnd("The operation completed successfully.");
        return true;
    }
    if (code > INT32_MAX) return false;
    if (const int err = kxos::errnoForWinError(static_cast<int32_t>(code))) {
        text = withLineEnd(std::strerror(err));
        return true;
    }
    if (!kxos::winErrorHasText(static_cast<int32_t>(code))) return false;
    text = withLineEnd(kxos::winErrorText(static_cast<int32_t>(code)));
    return true;
}

bool internetErrorText(uint32_t code, String& text) {
    for (const InternetText& entry : kInternetTexts)
        if (entry.code == code) {
            text = withLineEnd(entry.text);
            return true;
        }
    return false;
}

}  // namespace Verrin::Linux
