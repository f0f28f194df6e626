#include "src/passes/noise_tables.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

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

}  // namespace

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
                s = (h + upperBits(std::sin(static_cast<double>(static_cast<int64_t>(h) >> 16)))) &
                    0xFFFFFFFFFFFFull;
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
    int32_t count = forward.count();
    out.clear();
    out.setCount(count);
    int32_t position = count;
    for (int32_t k = 0; k < count; ++k) {
        out[k] = position;
        for (uint32_t i = 0; i < sizes[k]; ++i) out.add(static_cast<int32_t>(forward[k][i]));
        for (uint32_t i = 0; i < sizes[k]; ++i) out.add(static_cast<int32_t>(inverse[k][i]));
        position += static_cast<int32_t>(2 * sizes[k]);
    }
    return out.count();
}

}  // namespace nebx
