// The host tables every device receives once: the Perlin table, the first 500 primes
// and, for each of those primes p, a shuffled permutation of 0 to p - 1 with its inverse.
// All are deterministic: no time or address enters them.
#pragma once

#include <cstdint>

#include "sdkutils/base/table.h"

namespace nebx {

inline constexpr int32_t kPerlinNoiseWords = 1024;
inline constexpr int32_t kPrimeCount = 500;

// Fills an empty table with the permutation (words 0-255) and the 256 gradient vectors
// as float bit patterns (words 256-1023).
void buildPerlinNoiseData(TsUtils::Table<uint32_t>& out);

// The numbers a sieve for the first `count` primes covers: (int)(count ln count +
// count ln ln count) + 100, 4120 for 500.
int32_t primeSieveSize(int32_t count);
// The first `count` primes by a sieve over 0 to primeSieveSize(count) - 1.
void buildPrimeList(TsUtils::Table<int32_t>& out, int32_t count = kPrimeCount);

// sin(n) of an integer below 2^53 in magnitude, within a few units in the last place of
// std::sin's: the reduction by pi/2 is exact, in integer arithmetic.
double sineOfInteger(int64_t n);

// The flattened tables of `primeList` (PrimePermutationTables::flatten) as computed at build
// time for the first kPrimeCount primes. False, with `out` empty, for another list or when the
// carried copy is not of the tables' length; callers then compute them.
bool bundledPrimePermutations(const TsUtils::Table<int32_t>& primeList, TsUtils::Table<int32_t>& out);

class PrimePermutationTables {
public:
    // Builds one permutation per prime (the first, of prime 2, stays the identity) and
    // moves the tables of positions 4 and 5 to the front.
    explicit PrimePermutationTables(const TsUtils::Table<int32_t>& primeList);
    ~PrimePermutationTables();
    PrimePermutationTables(const PrimePermutationTables&) = delete;
    PrimePermutationTables& operator=(const PrimePermutationTables&) = delete;

    // T offsets, then per table its forward and its inverse permutation; returns the length.
    // Throws std::bad_alloc when `out` cannot hold them.
    int32_t flatten(TsUtils::Table<int32_t>& out) const;

    // In the reordered order.
    TsUtils::Table<uint32_t*> forward;
    TsUtils::Table<uint32_t*> inverse;
    TsUtils::Table<uint32_t> sizes;
    TsUtils::Table<int32_t> primes;
};

}  // namespace nebx
