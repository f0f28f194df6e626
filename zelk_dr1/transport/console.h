#pragma once
// The network layer's trace console, and the names of the objects two processes share.
#include <atomic>
#include <cstdint>
#include <string>

namespace zdr {

class PConsole {
public:
    static constexpr uint32_t kLineNumbers = 1;
    static constexpr uint32_t kTimeStamps = 2;
    static constexpr uint32_t kThreadIds = 4;

    PConsole() = default;
    virtual ~PConsole() = default;
    PConsole(const PConsole&) = delete;
    PConsole& operator=(const PConsole&) = delete;

    // Any thread may print; each line takes its own number.
    void printLine(const char* text);
    void printFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void setEnabled(bool enabled) { enabled_.store(enabled); }
    bool enabled() const { return enabled_.load(); }
    void setOptions(uint32_t options) { options_.store(options); }
    uint32_t options() const { return options_.load(); }

protected:
    virtual void write(const char* text, size_t length) = 0;

private:
    std::atomic<uint32_t> lineCounter_{0};
    std::atomic<bool> enabled_{true};
    std::atomic<uint32_t> options_{kLineNumbers | kTimeStamps};
};

// Writes to the debugger output, each write cut to 1023 bytes.
class PDebuggerConsole : public PConsole {
public:
    static constexpr size_t kMaxWrite = 1023;

protected:
    void write(const char* text, size_t length) override;
};

// The plug-in's one console: on from loading, switched off for good when a network manager
// starts, so only the early trace lines reach the debugger.
PDebuggerConsole& debugConsole();

// The machine-wide name of a shared object: "Global\" and the name, cut to 255 characters.
std::string globalObjectName(const char* name);
// Its POSIX form, under which both processes open it: "/" in place of "Global\".
std::string posixObjectName(const char* name);

}  // namespace zdr
