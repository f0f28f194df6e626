/*
 * Checks the noise tables for structure and for exact, repeatable content. Structural tests prove
 * that the tables are permutations with matching inverses, laid out without gaps; others pin
 * single values and a hash of the whole flattened table. The sine used by the shuffle is measured
 * against std::sin, and the bundled tables are compared with freshly computed ones.
 */
#include "src/passes/noise_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "sdkutils/base/farm_hash.h"

using namespace nebx;

namespace {
// Copies the bits instead of converting the number, because the table stores its gradients as
// float patterns.
float wordAsFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
std::vector<int32_t> contents(const TsUtils::Table<int32_t>& t) {
    return std::vector<int32_t>(t.begin(), t.end());
}
// How many doubles lie between two of the same sign.
int64_t unitsApart(double a, double b) {
    // Among doubles of one sign the bit patterns, read as integers, are ordered by magnitude, so
    // their difference counts the steps between them: 1.0 and the next double are 1 apart.
    int64_t x, y;
    std::memcpy(&x, &a, 8);
    std::memcpy(&y, &b, 8);
    return x > y ? x - y : y - x;
}
}  // namespace

TEST(PerlinNoiseData, PermutationThenUnitGradients) {
    TsUtils::Table<uint32_t> t;
    buildPerlinNoiseData(t);
    ASSERT_EQ(t.count(), kPerlinNoiseWords);
    EXPECT_EQ((std::vector<uint32_t>(t.begin(), t.begin() + 4)), (std::vector<uint32_t>{160, 255, 147, 103}));
    // 256 distinct unsigned values with a maximum of 255 can only be 0 to 255, each once.
    std::set<uint32_t> values(t.begin(), t.begin() + 256);
    EXPECT_EQ(values.size(), 256u);
    EXPECT_EQ(*values.rbegin(), 255u);
    EXPECT_FLOAT_EQ(wordAsFloat(t[256]), -0.21515f);
    EXPECT_FLOAT_EQ(wordAsFloat(t[257]), -0.946627f);
    EXPECT_FLOAT_EQ(wordAsFloat(t[258]), -0.240017f);
    // Gradient g occupies three words from 256 + 3g; the last, g = 255, ends at word 1023.
    for (int32_t g = 0; g < 256; ++g) {
        float x = wordAsFloat(t[256 + 3 * g]), y = wordAsFloat(t[257 + 3 * g]),
              z = wordAsFloat(t[258 + 3 * g]);
        ASSERT_NEAR(std::sqrt(x * x + y * y + z * z), 1.0f, 1e-5f) << g;
    }
    TsUtils::Table<uint32_t> again;
    buildPerlinNoiseData(again);
    EXPECT_TRUE(std::equal(t.begin(), t.end(), again.begin()));
}

TEST(PrimeList, TheFirst500PrimesFromTheSieve) {
    // 500 ln 500 is about 3107.3 and 500 ln ln 500 about 913.5; the sum is cut to 4020 before 100
    // is added.
    EXPECT_EQ(primeSieveSize(500), 4120);
    TsUtils::Table<int32_t> primes;
    buildPrimeList(primes);
    ASSERT_EQ(primes.count(), 500);
    EXPECT_EQ((std::vector<int32_t>(primes.begin(), primes.begin() + 6)),
              (std::vector<int32_t>{2, 3, 5, 7, 11, 13}));
    // Well below the sieve's 4120, so the sieve reaches all 500 primes.
    EXPECT_EQ(primes[499], 3571);
    for (int32_t p : primes)
        for (int32_t d = 2; d * d <= p; ++d) ASSERT_NE(p % d, 0) << p;
}

// Gives each test a fresh prime list in ascending order. The tables keep a reordered copy, so
// index k in `primes` and in `tables.primes` can mean different primes.
class PrimePermutations : public ::testing::Test {
protected:
    void SetUp() override { buildPrimeList(primes); }
    TsUtils::Table<int32_t> primes;
};

TEST_F(PrimePermutations, TablesAreReorderedAndFlattened) {
    PrimePermutationTables tables(primes);
    // 11 and 13, from positions 4 and 5, come first and 2 to 7 move back by two; from 17 on the
    // order is unchanged.
    EXPECT_EQ((std::vector<int32_t>(tables.primes.begin(), tables.primes.begin() + 9)),
              (std::vector<int32_t>{11, 13, 2, 3, 5, 7, 17, 19, 23}));
    ASSERT_EQ(tables.forward.count(), 500);
    EXPECT_EQ(tables.sizes[0], 11u);
    EXPECT_EQ(tables.sizes[2], 2u);
    TsUtils::Table<int32_t> flat;
    int32_t length = tables.flatten(flat);
    // Every prime p adds a forward and an inverse table of p entries, on top of the 500 offsets.
    int64_t sum = std::accumulate(primes.begin(), primes.end(), int64_t(0));
    EXPECT_EQ(length, 500 + 2 * sum);
    EXPECT_EQ(flat.count(), length);
    EXPECT_EQ(flat[0], 500);
    EXPECT_EQ(flat[1], 500 + 22);  // the table of 13 follows that of 11
    EXPECT_EQ(flat[2], 522 + 26);
    // The table of prime 2 is the identity, with its inverse.
    EXPECT_EQ((std::vector<int32_t>(flat.begin() + flat[2], flat.begin() + flat[2] + 4)),
              (std::vector<int32_t>{0, 1, 0, 1}));
    for (int32_t k = 0; k < 500; ++k) {
        int32_t p = tables.primes[k], at = flat[k];
        // Each table must end where the next begins, and the last one at the end of the data.
        ASSERT_EQ(k + 1 < 500 ? flat[k + 1] : length, at + 2 * p) << k;
        std::vector<bool> seen(size_t(p), false);
        for (int32_t i = 0; i < p; ++i) {
            int32_t f = flat[at + i];
            // p values in range without a repeat make a permutation; the inverse, p entries
            // further on, must lead each value back to its index.
            ASSERT_TRUE(f >= 0 && f < p && !seen[size_t(f)]) << "prime " << p;
            seen[size_t(f)] = true;
            ASSERT_EQ(flat[at + p + f], i) << "inverse of prime " << p;
        }
    }
}

TEST_F(PrimePermutations, EveryTableButTheFirstIsShuffledTheSameWayEachTime) {
    // Two separate builds from one list, which would differ if state carried over from one to the
    // next.
    PrimePermutationTables a(primes), b(primes);
    TsUtils::Table<int32_t> fa, fb;
    a.flatten(fa);
    b.flatten(fb);
    EXPECT_EQ(contents(fa), contents(fb));
    int identities = 0;
    for (int32_t k = 0; k < 500; ++k) {
        bool identity = true;
        for (uint32_t i = 0; i < a.sizes[k]; ++i) identity &= a.forward[k][i] == i;
        identities += identity;
    }
    EXPECT_LE(identities, 2);  // prime 2 certainly, prime 3 may come out unshuffled
    EXPECT_FALSE(a.forward[499][0] == 0 && a.forward[499][1] == 1 && a.forward[499][2] == 2);
}

// Integers next to multiples of pi (the numerators of its continued fraction's convergents,
// up to the shuffle's 2^47) leave the least angle after the reduction, where a reduction
// short of bits would lose the most.
TEST(SineOfInteger, WithinAFewUnitsOfStdSin) {
    const int64_t nearPi[] = {3,
                              22,
                              333,
                              355,
                              103993,
                              104348,
                              208341,
                              312689,
                              833719,
                              1146408,
                              4272943,
                              5419351,
                              80143857,
                              165707065,
                              245850922,
                              411557987,
                              1068966896,
                              2549491779,
                              6167950454,
                              14885392687,
                              21053343141,
                              1783366216531,
                              3587785776203,
                              5371151992734,
                              8958937768937,
                              139755218526789};
    // The neighbours try angles away from the multiple of pi as well, and -n takes the path that
    // negates the result.
    for (int64_t n : nearPi)
        for (int64_t m : {n - 1, n, n + 1, -n})
            ASSERT_LE(unitsApart(sineOfInteger(m), std::sin(double(m))), 8) << m;
    EXPECT_EQ(sineOfInteger(0), 0.0);
    std::mt19937_64 random(11);
    for (int32_t k = 0; k < 200000; ++k) {
        // Draws the bit length first, 1 to 53, so small magnitudes come up as often as large ones;
        // uniform 53-bit numbers would nearly all be large. The shift stays within 11 to 63 and
        // the result below 2^53.
        const int bits = 1 + int(random() % 53);
        const int64_t n = int64_t(random() >> (64 - bits)) * ((random() & 1) ? -1 : 1);
        ASSERT_LE(unitsApart(sineOfInteger(n), std::sin(double(n))), 8) << n;
    }
    // Beyond 2^53 a double is no longer the integer: std::sin's own answer.
    const int64_t big = (int64_t(1) << 60) + 12345;
    // Exact equality holds because sineOfInteger hands such arguments straight to std::sin.
    EXPECT_EQ(sineOfInteger(big), std::sin(double(big)));
}

// The kernels' sample sequences index these tables: one entry moved changes every image.
TEST_F(PrimePermutations, TheShuffleIsTheSameAsEver) {
    PrimePermutationTables tables(primes);
    TsUtils::Table<int32_t> flat;
    tables.flatten(flat);
    // Covers the raw bytes of the offsets and of both permutations of every prime.
    const uint64_t hash = TsUtils::farmHash64(reinterpret_cast<const char*>(flat.items()),
                                              size_t(flat.count()) * sizeof(int32_t));
    EXPECT_EQ(hash, 0x2012926e04007e9dull);
    // The table of 17 starts at 582 and its inverse at 599, so this entry says that value 1 sits
    // at position 8 of the forward permutation.
    EXPECT_EQ(flat[600], 8);
    EXPECT_EQ(flat[3000], 38);
}

// The tables the program carries from its build are those it would compute; for another list of
// primes it carries none.
TEST_F(PrimePermutations, TheBundledTablesAreTheComputedOnes) {
    TsUtils::Table<int32_t> computed, bundled;
    {
        // The tables can go at the end of this scope, as flatten copies the entries into
        // `computed`.
        PrimePermutationTables tables(primes);
        tables.flatten(computed);
    }
    ASSERT_TRUE(bundledPrimePermutations(primes, bundled));
    EXPECT_EQ(contents(bundled), contents(computed));
    TsUtils::Table<int32_t> fewer;
    buildPrimeList(fewer, 100);
    // `bundled` is still full from the call above, so the count of 0 shows that a refusal empties
    // it.
    EXPECT_FALSE(bundledPrimePermutations(fewer, bundled));
    EXPECT_EQ(bundled.count(), 0);
}
