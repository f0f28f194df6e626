// The events the video encoder signals when a picture is done, with a wait on several at
// once (the encoder's callers wait for "packet ready or stop").
#pragma once

#include <cstdint>

namespace kxnv {

inline constexpr uint32_t kEventWaitTimeout = 258;
inline constexpr uint32_t kEventWaitForever = 0xFFFFFFFFu;

class EncodeEvent {
public:
    // An auto-reset event releases one waiter per signal and keeps at most one pending.
    explicit EncodeEvent(bool manualReset) : m_manualReset(manualReset) {}
    EncodeEvent(const EncodeEvent&) = delete;
    EncodeEvent& operator=(const EncodeEvent&) = delete;
    void set();
    void reset();
    bool isSet() const;

private:
    friend uint32_t waitForEncodeEvents(EncodeEvent* const* events, uint32_t count, uint32_t timeoutMs);
    const bool m_manualReset;
    bool m_set = false;
};

// Index of the first set event (consumed when auto-reset), or kEventWaitTimeout.
uint32_t waitForEncodeEvents(EncodeEvent* const* events, uint32_t count, uint32_t timeoutMs);

}  // namespace kxnv
