#include "src/gpu/d3d_error.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/text_format.h"
#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"

namespace nebx {

namespace {
std::atomic<MessageBoxHandler> g_messageBox{nullptr};
}

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler) { return g_messageBox.exchange(handler); }

void getResultMessage(softgpu::Result code, char* text, int size) {
    if (size <= 0) return;
    std::memset(text, 0, static_cast<size_t>(size));
    const char* message = softgpu::resultText(code);
    if (!message) return;
    std::snprintf(text, static_cast<size_t>(size), "%s", message);
    size_t n = std::strlen(text);
    if (n > 1 && text[n - 2] == '\r' && text[n - 1] == '\n') text[n - 2] = '\0';
}

void reportD3DError(softgpu::Result code, const char* where, int line) {
    char message[512];
    getResultMessage(code, message, sizeof message);
    // Whole: a long place (a file path) must not cut off the advice at the end.
    char shortText[1024];
    std::string longText;
    const char* text =
        kxos::formatWhole(
            shortText, sizeof shortText, longText,
            "ERROR: %s (0x%X)\n\nat %s:%d\n\nThis is either a bug or the system ran out of resources.",
            message, static_cast<unsigned>(code), where ? where : "", line)
            .data();
    logError("%s", text);
    if (kestrix::suppressMessageBoxes) return;
    if (MessageBoxHandler box = g_messageBox.load()) box(text, "Direct3D ERROR");
}

}  // namespace nebx
