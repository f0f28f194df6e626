// LiveLinkWatch: the live-link connection as the idle tick last saw it, and the tool set aside
// while a client is connected.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace kestrix {

// The live-link connection as the idle tick sees it.
struct LiveLinkInfo {
    // 0 no server, 1 servers without a client, 2 a client through the first protocol, 3 a client
    // through the second.
    int32_t state = 0;
    int32_t value = 0;  // the first server's port; in state 3 the second server's
    bool connected = false;
    // In state 1: only the second server listens (the first could not start), value its port.
    bool secondOnly = false;
    // With a client: the end index of the last change buffer it sent that the program holds.
    int64_t changesReceived = 0;
};

class LiveLinkWatch {
public:
    // Read also by the command server's threads.
    LiveLinkInfo seen() const {
        const int32_t state = m_state.load();
        return {state, m_value.load(), state >= 2, state == 1 && m_secondOnly.load(), m_changes.load()};
    }
    bool stateDiffers(const LiveLinkInfo& now) const { return now.state != m_state; }
    // Takes the new readings: false when state and port are as seen before.
    bool take(const LiveLinkInfo& now) {
        m_changes.store(now.changesReceived);
        if (now.state == m_state.load() && now.value == m_value.load() &&
            now.secondOnly == m_secondOnly.load())
            return false;
        m_value.store(now.value);
        m_secondOnly.store(now.secondOnly);
        m_state.store(now.state);
        return true;
    }

    // The tool in use when a client connected, given back once it goes; -1 when none waits.
    void setToolAside(int32_t tool) { m_toolAside = tool; }
    int32_t takeToolAside() { return std::exchange(m_toolAside, -1); }

private:
    std::atomic<int32_t> m_state{0};
    std::atomic<int32_t> m_value{0};
    std::atomic<bool> m_secondOnly{false};
    std::atomic<int64_t> m_changes{0};
    int32_t m_toolAside = -1;
};

}  // namespace kestrix
