/*
 * Checks the batch exponential and its 16- and 8-lane vector forms against std::exp, comparing bit
 * patterns rather than allowing a tolerance. The first two tests build input lists and hand them
 * to one shared comparison, which runs the three forms over the same values. The last test calls
 * the batch directly, because it needs control over the length, the aliasing of input and output,
 * and the element after the end.
 */
#include "Data/exp_batch.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// Vectors of sixteen floats by value: a target without AVX-512 passes them otherwise (-Wpsabi).
#pragma GCC diagnostic ignored "-Wpsabi"

using nebx::kernels::exp16;
using nebx::kernels::exp8;
using nebx::kernels::expBatch;
using nebx::kernels::ExpLanes16;
using nebx::kernels::ExpLanes8;

namespace {

uint32_t bitsOf(float v) { return std::bit_cast<uint32_t>(v); }
float floatOf(uint32_t b) { return std::bit_cast<float>(b); }

// e^x of `in` a vector of lanes at a time, the last one padded.
template <class Lanes>
std::vector<float> throughVectors(const std::vector<float>& in, Lanes (*exp)(Lanes)) {
    constexpr size_t n = sizeof(Lanes) / sizeof(float);
    // No exponential is negative, so an element the loop fails to write keeps -1 and cannot match.
    std::vector<float> out(in.size(), -1.0f);
    for (size_t i = 0; i < in.size(); i += n) {
        Lanes x = {};
        // Lanes past the end of the input stay zero and their results are dropped: 28 values in 16
        // lanes take two vectors, the second with 12 values and 4 zeros.
        for (size_t l = 0; l < n && i + l < in.size(); ++l) x[l] = in[i + l];
        const Lanes y = exp(x);
        for (size_t l = 0; l < n && i + l < in.size(); ++l) out[i + l] = y[l];
    }
    return out;
}

// The batch's value, and that of the sixteen and of the eight lanes of a vector (the last ones
// padded), is std::exp's to the bit; NaN stays NaN.
void expectSameAsExp(const std::vector<float>& in) {
    std::vector<float> batch(in.size(), -1.0f);
    expBatch(in.data(), batch.data(), int(in.size()));
    std::vector<float> lanes = throughVectors(in, exp16), eight = throughVectors(in, exp8);
    for (const auto* out : {&batch, &lanes, &eight})
        for (size_t i = 0; i < in.size(); ++i) {
            const float want = std::exp(in[i]);
            // A NaN has many bit patterns, so only being NaN is compared, not the bits.
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan((*out)[i])) << in[i];
                continue;
            }
            // A failed ASSERT returns from this function only, so a caller that loops over chunks
            // goes on to its next one.
            ASSERT_EQ(bitsOf((*out)[i]), bitsOf(want)) << std::hexfloat << "exp(" << in[i] << ")"
                                                       << (out == &lanes   ? " in a vector of 16"
                                                           : out == &eight ? " in a vector of 8"
                                                                           : "");
        }
}

}  // namespace

TEST(ExpBatch, EdgesOfTheRangeAndSpecialValuesMatchExp) {
    const float inf = std::numeric_limits<float>::infinity();
    // The values straddle the points where the float result changes kind: it is already subnormal
    // at -87.9, rounds to zero between -103.97 and -103.98, and overflows to infinity between 88.7
    // and 88.73.
    expectSameAsExp({0.0f,
                     -0.0f,
                     -1e-30f,
                     -1e-7f,
                     -0.5f,
                     -1.0f,
                     -10.0f,
                     -87.9f,
                     -88.0f,
                     -88.5f,
                     -100.0f,
                     -103.9f,
                     -103.97f,
                     -103.98f,
                     -104.0f,
                     -150.0f,
                     -1e30f,
                     -inf,
                     std::numeric_limits<float>::quiet_NaN(),
                     1.0f,
                     20.0f,
                     88.0f,
                     88.7f,
                     88.73f,
                     89.0f,
                     inf,
                     std::numeric_limits<float>::denorm_min(),
                     -std::numeric_limits<float>::denorm_min()});
}

TEST(ExpBatch, ADenseSweepOfTheFiltersArgumentsMatchesExp) {
    // Every 61st float from -0 down to -110 and from 0 up to 90: the filters' exponents are
    // never positive, but the batch takes any.
    std::vector<float> in;
    in.reserve(1 << 20);
    // Stepping the bit pattern upwards moves away from zero for either sign, so the negative range
    // starts at the bits of -0 and ends at those of -110.
    for (const auto& [from, to] : {std::pair<uint32_t, uint32_t>{0x80000000u, bitsOf(-110.0f)},
                                   std::pair<uint32_t, uint32_t>{0u, bitsOf(90.0f)}}) {
        for (uint64_t b = from; b <= to; b += 61) {
            in.push_back(floatOf(uint32_t(b)));
            // Checking in chunks of 2^20 bounds the memory; the remainder is checked after the
            // loops.
            if (in.size() == (1u << 20)) {
                expectSameAsExp(in);
                in.clear();
            }
        }
    }
    expectSameAsExp(in);
}

TEST(ExpBatch, EveryLengthAndInPlace) {
    for (int n = 0; n <= 9; ++n) {
        std::vector<float> in(size_t(n) + 1, 12345.0f);
        for (int i = 0; i < n; ++i) in[size_t(i)] = -0.7f * float(i) - 0.01f;
        // The batch overwrites its own input here, so `in` keeps the arguments for the expected
        // values, and the extra last element serves as a guard, even for n = 0.
        std::vector<float> out(in);
        expBatch(out.data(), out.data(), n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(bitsOf(out[size_t(i)]), bitsOf(std::exp(in[size_t(i)]))) << n;
        EXPECT_EQ(out[size_t(n)], 12345.0f) << "wrote past the end, n = " << n;
    }
}
