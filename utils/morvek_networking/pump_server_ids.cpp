/*
 * Supplies the server's session and secret IDs: session IDs come from a xorshift stream behind a
 * mutex, so several threads can share one generator, while secrets come from the cryptographic
 * random source and not from that stream.
 */
#include "platform/os/crypto_random.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_http_private.h"

namespace Morvek {

PumpSessionIdGenerator::PumpSessionIdGenerator(uint64_t seed) : m_state(seed) {
    // A seed of zero asks for a random start; any other seed gives a repeatable stream.
    if (!m_state) m_state = kxos::cryptoRandomNonZero64();
    if (!m_state) m_state = 0x9E3779B97F4A7C15ull;  // xorshift must not start at zero
}

uint64_t PumpSessionIdGenerator::next() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (;;) {
        uint64_t x = m_state;
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        m_state = x;
        const uint64_t id = x * 0x2545F4914F6CDD1Dull;
        if (id) return id;
    }
}

uint64_t newPumpSecretId(uint64_t sessionId) { return kxos::cryptoRandomNonZero64(sessionId); }

}  // namespace Morvek
