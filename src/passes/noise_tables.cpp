#include "src/passes/noise_tables.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

// prime_permutation_data.cpp
extern "C" const int32_t kxBundledPrimePermutations[];
extern "C" const int32_t kxBundledPrimePermutationsEnd[];

namespace nebx {

namespace {

#include "src/passes/perlin_noise_data.inc"

// The upper 32 bits of the IEEE-754 pattern of a double.
uint64_t upperBits(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return bits >> 32;
}

// Moves the entries at positions 4 and 5 to 0 and 1, and 0 to 3 to 2 to 5.
template <class T>
void reorder(TsUtils::Table<T>& t) {
    if (t.count() < 6) return;
    T moved[6] = {std::move(t[4]), std::move(t[5]), std::move(t[0]),
                  std::move(t[1]), std::move(t[2]), std::move(t[3])};
    for (int32_t i = 0; i < 6; ++i) t[i] = std::move(moved[i]);
}

// The Taylor series of sin(r) / r - 1 and cos(r) - 1 over r^2, to r^18: within pi/4 the
// next terms are below 2^-60 of the sum.
constexpr double kSineTerms[9] = {-1.0 / 6,
                                  1.0 / 120,
                                  -1.0 / 5040,
                                  1.0 / 362880,
                                  -1.0 / 39916800,
                                  1.0 / 6227020800.0,
                                  -1.0 / 1307674368000.0,
                                  1.0 / 355687428096000.0,
                                  -1.0 / 121645100408832000.0};
constexpr double kCosineTerms[9] = {-1.0 / 2,
                                    1.0 / 24,
                                    -1.0 / 720,
                                    1.0 / 40320,
                                    -1.0 / 3628800,
                                    1.0 / 479001600.0,
                                    -1.0 / 87178291200.0,
                                    1.0 / 20922789888000.0,
                                    -1.0 / 6402373705728000.0};

// c[0] + c[1] z + ... + c[8] z^8 in pairs (Estrin's scheme): the shuffle's chain of sines
// waits on each, so the depth of the sum counts rather than its operations.
double series(const double (&c)[9], double z) {
    const double z2 = z * z, z4 = z2 * z2;
    const double low = (c[0] + c[1] * z) + (c[2] + c[3] * z) * z2;
    const double high = (c[4] + c[5] * z) + (c[6] + c[7] * z) * z2;
    return low + (high + c[8] * z4) * z4;
}

// sineOfInteger and std::sin lie within a few units in the last place of each other (eight
// at most in the tests); a result within this many of a change in its upper half is left
// to std::sin.
constexpr uint32_t kSineGuard = 1024;

// The upper 32 bits of std::sin(double(n)), as the tables' shuffle reads them. Its arguments
// are integers up to 2^47, which std::sin reduces slowly: with it the tables took twice as
// long to build.
uint64_t sineUpperBits(int64_t n) {
    uint64_t bits;
    const double s = sineOfInteger(n);
    std::memcpy(&bits, &s, 8);
    const uint32_t low = static_cast<uint32_t>(bits);
    if (low < kSineGuard || low > 0xFFFFFFFFu - kSineGuard)
        return upperBits(std::sin(static_cast<double>(n)));
    return bits >> 32;
}

}  // namespace

double sineOfInteger(int64_t n) {
    constexpr int64_t kExact = int64_t(1) << 53;
    if (n <= -kExact || n >= kExact) return std::sin(static_cast<double>(n));
    using U128 = unsigned __int128;
    // The first 192 bits of the fraction 2/pi, lowest 64 first.
    constexpr uint64_t kTwoOverPi[3] = {0xdb6295993c439041ull, 0xfc2757d1f534ddc0ull, 0xa2f9836e4e441529ull};
    const uint64_t m = static_cast<uint64_t>(n < 0 ? -n : n);
    // m * 2/pi in fixed point: the whole part's two low bits pick the quadrant, the fraction
    // (128 bits of it, far more than the sine needs) is the angle left.
    const U128 a0 = U128(m) * kTwoOverPi[0], a1 = U128(m) * kTwoOverPi[1], a2 = U128(m) * kTwoOverPi[2];
    const U128 s1 = U128(uint64_t(a1)) + uint64_t(a0 >> 64);
    const U128 s2 = U128(uint64_t(a2)) + uint64_t(s1 >> 64) + uint64_t(a1 >> 64);
    uint32_t quadrant = static_cast<uint32_t>(uint64_t(s2 >> 64) + uint64_t(a2 >> 64)) & 3;
    // The nearer quarter turn: taken as signed, a fraction above one half is the angle back
    // to the next one, and the angle lies within pi/4 of it.
    const auto high = static_cast<int64_t>(uint64_t(s2));
    if (high < 0) ++quadrant;
    const double f = static_cast<double>(high) * 0x1p-64 + static_cast<double>(uint64_t(s1) >> 1) * 0x1p-127;
    const double r = f * 1.5707963267948966;
    const double z = r * r;
    double v = (quadrant & 1) ? 1.0 + z * series(kCosineTerms, z) : r + r * z * series(kSineTerms, z);
    if (quadrant & 2) v = -v;
    return n < 0 ? -v : v;
}

void buildPerlinNoiseData(TsUtils::Table<uint32_t>& out) {
    out.clear();
    for (uint32_t v : kPerlinPermutation) out.add(v);
    for (const auto& g : kPerlinGradients)
        for (float c : g) {
            uint32_t bits;
            std::memcpy(&bits, &c, 4);
            out.add(bits);
        }
}

int32_t primeSieveSize(int32_t count) {
    double c = count;
    return static_cast<int32_t>(c * std::log(c) + c * std::log(std::log(c))) + 100;
}

void buildPrimeList(TsUtils::Table<int32_t>& out, int32_t count) {
    out.clear();
    int32_t n = primeSieveSize(count);
    std::vector<bool> marked(static_cast<size_t>(n), false);
    for (int32_t k = 2; k < n && out.count() < count; ++k) {
        if (marked[static_cast<size_t>(k)]) continue;
        out.add(k);
        if (out.count() == count) break;
        for (int64_t m = 2 * int64_t(k); m < n; m += k) marked[static_cast<size_t>(m)] = true;
    }
}

PrimePermutationTables::PrimePermutationTables(const TsUtils::Table<int32_t>& primeList) {
    for (int32_t p : primeList) primes.add(p);
    int32_t count = primes.count();
    uint64_t s = upperBits(std::sin(192374450.0)) + 0xB7766B20CEFull;
    for (int32_t k = 0; k < count; ++k) {
        uint32_t p = static_cast<uint32_t>(primes[k]);
        auto* f = new uint32_t[p];
        auto* inv = new uint32_t[p];
        for (uint32_t i = 0; i < p; ++i) f[i] = inv[i] = i;
        if (k >= 1) {
            for (uint32_t j = 0; j + 1 < p; ++j) {
                uint64_t h = s * 0x5DEECE66Dull + 11;
                s = (h + sineUpperBits(static_cast<int64_t>(h) >> 16)) & 0xFFFFFFFFFFFFull;
                float r = static_cast<float>(static_cast<double>(s >> 18) * (1.0 / 1073741824.0));
                uint32_t m = j + static_cast<uint32_t>(static_cast<int32_t>(r * static_cast<float>(p - j)));
                if (m >= p) m = p - 1;
                std::swap(f[j], f[m]);
            }
            for (uint32_t j = 0; j < p; ++j) inv[f[j]] = j;
        }
        forward.add(f);
        inverse.add(inv);
        sizes.add(p);
    }
    reorder(forward);
    reorder(inverse);
    reorder(sizes);
    reorder(primes);
}

PrimePermutationTables::~PrimePermutationTables() {
    for (uint32_t* f : forward) delete[] f;
    for (uint32_t* i : inverse) delete[] i;
}

int32_t PrimePermutationTables::flatten(TsUtils::Table<int32_t>& out) const {
    const int32_t count = forward.count();
    int64_t length = count;
    for (int32_t k = 0; k < count; ++k) length += 2 * int64_t(sizes[k]);
    // Sized once: grown entry by entry, the 1.6 million entries were copied over a dozen times.
    // Out of memory as the tables' own allocations are: an empty table would reach the kernels.
    out.clear();
    if (!out.setCount(static_cast<int32_t>(length), true)) throw std::bad_alloc();
    int32_t position = count;
    for (int32_t k = 0; k < count; ++k) {
        out[k] = position;
        std::copy(forward[k], forward[k] + sizes[k], out.items() + position);
        std::copy(inverse[k], inverse[k] + sizes[k], out.items() + position + sizes[k]);
        position += static_cast<int32_t>(2 * sizes[k]);
    }
    return out.count();
}

bool bundledPrimePermutations(const TsUtils::Table<int32_t>& primeList, TsUtils::Table<int32_t>& out) {
    out.clear();
    TsUtils::Table<int32_t> expected;
    buildPrimeList(expected);
    if (primeList.count() != expected.count() ||
        !std::equal(primeList.begin(), primeList.end(), expected.begin()))
        return false;
    int64_t length = primeList.count();
    for (int32_t p : primeList) length += 2 * int64_t(p);
    const int32_t* begin = kxBundledPrimePermutations;
    const int64_t carried = kxBundledPrimePermutationsEnd - begin;
    if (carried != length || begin[0] != primeList.count()) return false;
    if (!out.setCount(static_cast<int32_t>(length), true)) throw std::bad_alloc();
    std::copy(begin, begin + length, out.items());
    // Read once per process: the pages go back rather than stay resident beside the copy.
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(begin + length) & ~(page - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    return true;
}

}  // namespace nebx
