// Sine and cosine of an angle given in turns, as the kernels' sampling draws its angles
// (2 pi times a uniform number): inline polynomials instead of the library's sincosf call,
// which on the per-hit path costs more than the rest of a diffuse sample. Accurate to about
// one float rounding (fast_trig_test.cpp checks the bound over the sampled range).
#pragma once

#include <cstdint>
#include <cstring>

namespace nebx::kernels {

// v with its sign bit xor-ed with the top bit of mask.
inline float withSignFlipped(float v, uint32_t mask) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    bits ^= mask & 0x80000000u;
    std::memcpy(&v, &bits, 4);
    return v;
}

// s = sin(2 pi turns), c = cos(2 pi turns), for |turns| below 2^22.
inline void sinCosTurns(float turns, float& s, float& c) {
    // The nearest quarter turn q and the rest r in [-1/8, 1/8] of a turn, so that the
    // polynomials only see [-pi/4, pi/4]; turns - q / 4 is exact.
    const float quarters = 4.0f * turns;
    const int32_t q = int32_t(quarters + (quarters >= 0.0f ? 0.5f : -0.5f));
    const float x = (turns - float(q) * 0.25f) * 6.28318530717958648f;
    const float z = x * x;
    // Taylor series to x^9 and x^8: the first terms left out stay below 3e-8 on the interval.
    const float sx =
        x + x * z * (-1.0f / 6.0f + z * (1.0f / 120.0f + z * (-1.0f / 5040.0f + z * (1.0f / 362880.0f))));
    const float cx = 1.0f + z * (-0.5f + z * (1.0f / 24.0f + z * (-1.0f / 720.0f + z * (1.0f / 40320.0f))));
    // Each quarter turn rotates (cos, sin) by 90 degrees: odd ones swap the two, and the
    // signs follow the quadrant. Selects and sign flips rather than a switch, whose branch
    // a random angle would mispredict three times in four.
    const bool odd = (q & 1) != 0;
    const float a = odd ? cx : sx, b = odd ? sx : cx;
    s = withSignFlipped(a, uint32_t(q & 2) << 30);
    c = withSignFlipped(b, uint32_t((q + 1) & 2) << 30);
}

}  // namespace nebx::kernels
