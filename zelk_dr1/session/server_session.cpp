/*
 * Decides which version a session speaks and guards the single session slot. Claim and release
 * take a mutex, while readers load the atomics without it. The session id doubles as the busy
 * flag, so a claim with id 0 would leave the slot free.
 */
#include "zelk_dr1/session/server_session.h"

#include <cstdio>
#include <cstdlib>

namespace zdr {

namespace {

std::atomic<int> gRuleOverride{-1};

}  // namespace

bool kestrixVersionRule() {
    // Checked on each call, ahead of the cached environment value, so the switch still works after
    // the variable was read.
    const int forced = gRuleOverride.load();
    if (forced >= 0) return forced != 0;
    static const bool fromEnvironment = [] {
        int value = 0;
        const char* text = std::getenv("ZELK_DR_HACK_KESTRIX");
        if (text == nullptr || std::sscanf(text, "%i", &value) != 1) value = 0;
        return value != 0;
    }();
    return fromEnvironment;
}

void setKestrixVersionRuleForTesting(int value) { gRuleOverride.store(value); }

uint32_t sessionVersion(uint32_t localVersion, uint64_t clientCapabilities, bool rule) {
    const uint32_t client = DRCapabilities::unpack(clientCapabilities).version;
    return rule && client >= 0x050000u ? client : localVersion;
}

bool ServerSession::claim(int32_t session, ConnectionId client, uint64_t capabilities) {
    std::lock_guard<std::mutex> guard(claimLock_);
    if (session_.load() != 0) return false;
    aborted = 0;
    client_.store(client.value());
    requestedWord_.store(0);
    requestedValue_.store(0);
    capabilities_.store(capabilities);
    // Published last: a reader that sees the session sees its client.
    session_.store(session);
    return true;
}

void ServerSession::release() {
    std::lock_guard<std::mutex> guard(claimLock_);
    // A claim waiting on the lock starts only after both stores, so its client cannot be wiped
    // here.
    session_.store(0);
    client_.store(0);
}

ConnectionId ServerSession::client() const {
    const uint64_t value = client_.load();
    // Low half first: 0x0000000600000005 gives {5, 6}.
    return ConnectionId{uint32_t(value), uint32_t(value >> 32)};
}

void ServerSession::setRequestedLimits(uint32_t param1, uint32_t param2) {
    requestedWord_.store(param1);
    requestedValue_.store(param2);
}

CacheLimits ServerSession::requestedLimits() const {
    return CacheLimits::unpack(requestedWord_.load(), requestedValue_.load());
}

}  // namespace zdr
