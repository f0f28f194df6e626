// The console: attaching the process to its terminal, and the bytes console programs exchange.
// On Linux every console code page is UTF-8 (65001).
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/string/string_view.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::WinApi {

// There is no console to create: always false.
VERRIN_API bool allocateConsole();
// True when the controlling terminal opens; the standard streams are then reopened on it.
VERRIN_API bool attachToParentConsole();
VERRIN_API bool hasConsoleAttached();

}  // namespace Verrin::WinApi

namespace Verrin {

class VERRIN_API ProcessConsoleCodePage {
public:
    static constexpr uint32_t kCodePage = 65001;

    // A final zero byte is dropped, inner ones are kept; invalid bytes become U+FFFD.
    static Expected<String, String> decode(ArrayView<const uint8_t> bytes);
    // The bytes and a zero byte, which count() includes; lone surrogates become U+FFFD.
    static Expected<String::CharBuffer<char>, String> encode(StringView text);
};

}  // namespace Verrin
