#include "platform/os/window_attributes.h"

#include <atomic>
#include <cstring>

namespace kxos {

namespace {

// Window calls come from the GUI thread only; the pointer is atomic for the test's set-up.
std::atomic<WindowAttributeRecorder*> g_recorder{nullptr};

int32_t platformAnswer(uint64_t window, uint32_t attribute, const void* data, uint32_t size) {
    if (window == 0) return kWindowAttributeInvalidHandle;
    if (!data || size == 0) return kWindowAttributeNotSupported;
    // The decoration follows the window manager's theme; only the older dark-mode number is
    // taken, as a request the theme already answers.
    if (attribute == kWindowAttributeDarkModeBefore20H1 && size == 4) return kWindowAttributeOk;
    return kWindowAttributeNotSupported;
}

}  // namespace

int32_t setWindowAttribute(uint64_t window, uint32_t attribute, const void* data, uint32_t size) {
    int32_t status = platformAnswer(window, attribute, data, size);
    if (WindowAttributeRecorder* recorder = g_recorder.load()) {
        for (const auto& [a, s] : recorder->m_statuses)
            if (a == attribute) status = s;
        WindowAttributeCall call;
        call.window = window;
        call.attribute = attribute;
        if (data && size) {
            call.data.resize(size);
            std::memcpy(call.data.data(), data, size);
        }
        call.status = status;
        recorder->m_calls.push_back(std::move(call));
    }
    return status;
}

WindowAttributeRecorder::WindowAttributeRecorder() : m_previous(g_recorder.exchange(this)) {}

WindowAttributeRecorder::~WindowAttributeRecorder() { g_recorder.store(m_previous); }

void WindowAttributeRecorder::setStatus(uint32_t attribute, int32_t status) {
    for (auto& entry : m_statuses)
        if (entry.first == attribute) {
            entry.second = status;
            return;
        }
    m_statuses.emplace_back(attribute, status);
}

}  // namespace kxos
