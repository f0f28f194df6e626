// Attributes that the desktop window manager keeps for a top-level window, such as its dark
// title bar. Linux window managers draw decorations from their own theme: the immersive-dark
// attribute is not supported, its older number is accepted and changes nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace kxos {

enum WindowAttribute : uint32_t {
    kWindowAttributeDarkModeBefore20H1 = 19,
    kWindowAttributeDarkMode = 20,
};

// Status values, as the window manager's call reports them.
inline constexpr int32_t kWindowAttributeOk = 0;
inline constexpr int32_t kWindowAttributeInvalidHandle = int32_t(0x80070006u);
inline constexpr int32_t kWindowAttributeNotSupported = int32_t(0x80070057u);

// Sets the attribute of the window from size bytes at data: kWindowAttributeOk, or why not.
// Window 0 or missing data is an invalid handle or argument and has no effect.
int32_t setWindowAttribute(uint64_t window, uint32_t attribute, const void* data, uint32_t size);

// Tests: every call is recorded and answered with the status set for its attribute (the
// platform's own answer for attributes without one).
struct WindowAttributeCall {
    uint64_t window = 0;
    uint32_t attribute = 0;
    std::vector<uint8_t> data;
    int32_t status = 0;
};
class WindowAttributeRecorder {
public:
    WindowAttributeRecorder();
    ~WindowAttributeRecorder();
    WindowAttributeRecorder(const WindowAttributeRecorder&) = delete;
    WindowAttributeRecorder& operator=(const WindowAttributeRecorder&) = delete;

    void setStatus(uint32_t attribute, int32_t status);
    const std::vector<WindowAttributeCall>& calls() const { return m_calls; }
    void clear() { m_calls.clear(); }

private:
    friend int32_t setWindowAttribute(uint64_t, uint32_t, const void*, uint32_t);
    std::vector<WindowAttributeCall> m_calls;
    std::vector<std::pair<uint32_t, int32_t>> m_statuses;
    WindowAttributeRecorder* m_previous = nullptr;
};

}  // namespace kxos
