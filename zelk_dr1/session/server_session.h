#pragma once
// The render server's session state: which client holds it, the client's capabilities and
// cache limits, and whether it is being aborted. Network threads write it while the message
// loop polls it, so every field is atomic, and taking a free session is one step: two
// requests arriving at once on two connections cannot both start.
#include "zelk_dr1/session/messages.h"
#include "zelk_dr1/transport/frame.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zdr {

// ZELK_DR_HACK_KESTRIX, read once per process ("%i"; unset or not a number is 0).
bool kestrixVersionRule();
// Tests only: the switch in place of the environment's (-1 reads the environment again).
void setKestrixVersionRuleForTesting(int value);

// The DR version a server uses in its requests and status record: its own, but the client's
// when the rule is on and the client's is at least 0x050000.
uint32_t sessionVersion(uint32_t localVersion, uint64_t clientCapabilities, bool rule);

class ServerSession {
public:
    explicit ServerSession(uint32_t localVersion)
        : localVersion_(localVersion & 0xFFFFFFu), capabilities_(uint64_t(localVersion_) << 2) {}

    // Takes the free session for the requester, clearing the abort and the requested cache
    // limits and storing its capabilities. False, with nothing changed, while one is active.
    bool claim(int32_t session, ConnectionId client, uint64_t capabilities);
    // Leaves the session free: no id, no client.
    void release();

    int32_t id() const { return session_.load(); }
    uint32_t localVersion() const { return localVersion_; }
    bool active() const { return session_.load() != 0; }
    ConnectionId client() const;

    std::atomic<int32_t> aborted{0};

    uint64_t capabilities() const { return capabilities_.load(); }
    void setCapabilities(uint64_t capabilities) { capabilities_.store(capabilities); }
    // The version of this session's requests under the process's rule.
    uint32_t version() const { return sessionVersion(localVersion_, capabilities(), kestrixVersionRule()); }

    void setRequestedLimits(uint32_t param1, uint32_t param2);
    CacheLimits requestedLimits() const;
    uint32_t requestedLimitWord() const { return requestedWord_.load(); }

private:
    const uint32_t localVersion_;
    mutable std::mutex claimLock_;
    std::atomic<int32_t> session_{0};
    std::atomic<uint64_t> client_{0};
    std::atomic<uint64_t> capabilities_;
    std::atomic<uint32_t> requestedWord_{0};
    std::atomic<uint32_t> requestedValue_{0};
};

}  // namespace zdr
