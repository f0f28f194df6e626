#include "platform/os/crypto_random.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(CryptoRandom, ValuesAreNonZeroDifferFromTheAvoidedOneAndDoNotRepeat) {
    std::set<uint64_t> seen;
    for (int i = 0; i < 1000; ++i) {
        const uint64_t avoid = static_cast<uint64_t>(i) * 7919;
        const uint64_t value = kxos::cryptoRandomNonZero64(avoid);
        EXPECT_NE(value, 0u);
        EXPECT_NE(value, avoid);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 1000u);
    unsigned char bytes[4096] = {};
    ASSERT_TRUE(kxos::cryptoRandomBytes(bytes, sizeof bytes));
    int ones = 0;
    for (unsigned char b : bytes) ones += __builtin_popcount(b);
    // Half the bits set, give or take far more than chance allows.
    EXPECT_GT(ones, 4096 * 8 * 4 / 10);
    EXPECT_LT(ones, 4096 * 8 * 6 / 10);
}

}  // namespace
