// The thread's last error of the layer's calls, and the texts the system gives for codes.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/string/string.h"

namespace Verrin::Linux {

// Set by every call of the layer: 0 or a Windows error code, and the errno the system gave
// for it (0 where the layer itself refused).
uint32_t lastError();
int lastErrorReason();
void setLastError(uint32_t code, int reason = 0);
// Sets the last error and answers it, for calls whose result is the code.
inline int32_t keepLastError(int32_t error, int reason = 0) {
    setLastError(static_cast<uint32_t>(error), reason);
    return error;
}
constexpr int32_t kErrorFileNotFound = 2;
constexpr int32_t kErrorAccessDenied = 5;
constexpr int32_t kErrorInvalidParameter = 87;
// The text of a Windows error code, in the system's words (strerror) where an errno says what it
// means, else as the Windows message table gives it; ending with "\r\n" as Windows texts do
// (readers trim it; the socket texts keep it); false when there is none.
bool systemErrorText(uint32_t code, String& text);
// The HTTP client's texts, codes 12000 to 12175, in the same form; false for a code without one.
bool internetErrorText(uint32_t code, String& text);

}  // namespace Verrin::Linux
