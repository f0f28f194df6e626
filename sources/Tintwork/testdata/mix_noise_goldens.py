#!/usr/bin/env python3
"""Prints the golden tables of maps/mix_map_test.cpp and maps/noise_map_test.cpp, computed in
double precision straight from the formulas: the mix map's 21 blend modes at two (top, bottom)
pairs, linear and through an exact gamma-2.2 space; and one octave of improved gradient noise
(reference permutation, twelve cube-edge gradients, quintic fade) at a few points. The tests
compare the single-precision maps with these within a tolerance."""
import math

MODES = ["add", "subtract", "multiply", "divide", "minimum", "maximum", "mix", "gamma",
         "difference", "screen", "overlay", "color_dodge", "color_burn", "linear_burn",
         "linear_light", "soft_light", "hard_light", "vivid_light", "pin_light", "hard_mix",
         "exclusion"]
LINEAR_ONLY = {"multiply", "divide", "minimum", "maximum", "mix"}


def dodge(t, b):
    return t if abs(1 - t) <= 1e-6 else min(b / (1 - t), 1)


def burn(t, b):
    return t if abs(t) <= 1e-6 else max(1 - (1 - b) / t, 0)


def vivid(t, b):
    return burn(2 * t, b) if t < 0.5 else dodge(2 * (t - 0.5), b)


def blend(mode, t, b):
    return {
        "add": lambda: b + t,
        "subtract": lambda: max(b - t, 0),
        "multiply": lambda: b * t,
        "divide": lambda: b / (t if t > 0.002 else 0.002),
        "minimum": lambda: min(b, t),
        "maximum": lambda: max(b, t),
        "mix": lambda: t,
        "gamma": lambda: b ** (1 / t),
        "difference": lambda: abs(b - t),
        "screen": lambda: 1 - (1 - b) * (1 - t),
        "overlay": lambda: 2 * t * b if b < 0.5 else 1 - 2 * (1 - b) * (1 - t),
        "color_dodge": lambda: dodge(t, b),
        "color_burn": lambda: burn(t, b),
        "linear_burn": lambda: max(b + t - 1, 0),
        "linear_light": lambda: b + 2 * t - 1,
        "soft_light": lambda: ((1 - 2 * t) * b * b + 2 * t * b) if t < 0.5
        else (2 * t - 1) * math.sqrt(b) + 2 * (1 - t) * b,
        "hard_light": lambda: 2 * t * b if t < 0.5 else 1 - 2 * (1 - t) * (1 - b),
        "vivid_light": lambda: vivid(t, b),
        "pin_light": lambda: min(b, 2 * t) if t < 0.5 else max(b, 2 * (t - 0.5)),
        "hard_mix": lambda: 0.0 if vivid(t, b) < 0.5 else 1.0,
        "exclusion": lambda: t + b - 2 * t * b,
    }[mode]()


def gamma_blend(mode, t, b):
    if mode in LINEAR_ONLY:
        return blend(mode, t, b)
    r = blend(mode, t ** (1 / 2.2), b ** (1 / 2.2))
    return math.copysign(abs(r) ** 2.2, r)


PAIRS = [(0.25, 0.6), (0.75, 0.3)]

PERMUTATION = [
    151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, 140, 36, 103, 30, 69,
    142, 8, 99, 37, 240, 21, 10, 23, 190, 6, 148, 247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219,
    203, 117, 35, 11, 32, 57, 177, 33, 88, 237, 149, 56, 87, 174, 20, 125, 136, 171, 168, 68, 175,
    74, 165, 71, 134, 139, 48, 27, 166, 77, 146, 158, 231, 83, 111, 229, 122, 60, 211, 133, 230,
    220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54, 65, 25, 63, 161, 1, 216, 80, 73, 209, 76,
    132, 187, 208, 89, 18, 169, 200, 196, 135, 130, 116, 188, 159, 86, 164, 100, 109, 198, 173, 186,
    3, 64, 52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118, 126, 255, 82, 85, 212, 207, 206, 59,
    227, 47, 16, 58, 17, 182, 189, 28, 42, 223, 183, 170, 213, 119, 248, 152, 2, 44, 154, 163, 70,
    221, 153, 101, 155, 167, 43, 172, 9, 129, 22, 39, 253, 19, 98, 108, 110, 79, 113, 224, 232, 178,
    185, 112, 104, 218, 246, 97, 228, 251, 34, 242, 193, 238, 210, 144, 12, 191, 179, 162, 241, 81,
    51, 145, 235, 249, 14, 239, 107, 49, 192, 214, 31, 181, 199, 106, 157, 184, 84, 204, 176, 115,
    121, 50, 45, 127, 4, 150, 254, 138, 236, 205, 93, 222, 114, 67, 29, 24, 72, 243, 141, 128, 195,
    78, 66, 215, 61, 156, 180]
assert sorted(PERMUTATION) == list(range(256))
P = PERMUTATION * 2
GRADIENTS = [(1, 1, 0), (-1, 1, 0), (1, -1, 0), (-1, -1, 0), (1, 0, 1), (-1, 0, 1), (1, 0, -1),
             (-1, 0, -1), (0, 1, 1), (0, -1, 1), (0, 1, -1), (0, -1, -1)]


def cell(x):
    c = math.floor(x)
    if x == c and x <= 0:
        c -= 1  # a whole coordinate of 0 or below: the cell below, fraction 1
    return c, x - c


def fade(t):
    return min(1.0, max(0.0, 6 * t ** 5 - 15 * t ** 4 + 10 * t ** 3))


def improved_noise(x, y, z):
    (cx, fx), (cy, fy), (cz, fz) = cell(x), cell(y), cell(z)
    X, Y, Z = cx & 255, cy & 255, cz & 255

    def n(i, j, k):
        g = GRADIENTS[P[P[P[Z + k] + Y + j] + X + i] % 12]
        return g[0] * (fx - i) + g[1] * (fy - j) + g[2] * (fz - k)

    u, v, w = fade(fx), fade(fy), fade(fz)

    def lx(a, b):
        return a * (1 - u) + b * u

    return ((1 - w) * ((1 - v) * lx(n(0, 0, 0), n(1, 0, 0)) + v * lx(n(0, 1, 0), n(1, 1, 0))) +
            w * ((1 - v) * lx(n(0, 0, 1), n(1, 0, 1)) + v * lx(n(0, 1, 1), n(1, 1, 1))))


NOISE_POINTS = [(0.5, 0.5, 0.5), (0.25, 0.75, 0.125), (3.7, -1.2, 10.05), (-0.3, -2.6, -7.9),
                (100.5, 200.25, -300.75), (255.9, 256.1, 0.0)]

if __name__ == "__main__":
    print("// (top, bottom) pairs:", PAIRS)
    for i, mode in enumerate(MODES):
        row = []
        for t, b in PAIRS:
            row += [blend(mode, t, b), gamma_blend(mode, t, b)]
        print("    {%d, {%s}},  // %s" % (i, ", ".join("%.9gf" % v for v in row), mode))
    print("// improved noise")
    for p in NOISE_POINTS:
        print("    {%s, %.9gf}," % (", ".join("%gf" % c for c in p), improved_noise(*p)))
