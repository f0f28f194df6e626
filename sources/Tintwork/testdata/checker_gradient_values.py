#!/usr/bin/env python3
"""Prints the expected values of the checker and gradient tables in checker_map_test.cpp and
gradient_map_test.cpp, worked independently of the maps' own arithmetic: the softened checker as
the exact mean of the hard board over the soften window (integrated piece by piece, in rationals),
the gradient shapes straight from their definitions in double precision, and the interpolation
weights in rationals."""
from fractions import Fraction as F
import math


def square_wave_mean(x, a):
    """Mean over [x - a/2, x + a/2] of the wave +1 on [0, 1/2), -1 on [1/2, 1) (period 1)."""
    lo, hi = x - a / 2, x + a / 2
    total, t = F(0), lo
    while t < hi:
        k = math.floor(t * 2)
        end = min(hi, F(k + 1, 2))
        total += (end - t) * (1 if k % 2 == 0 else -1)
        t = end
    return total / a


def checker_weight(u, v, a):
    """The share of color2: the hard board is color2 where floor(2u) + floor(2v) is even."""
    if a == 0:
        return 1 if (math.floor(2 * u) + math.floor(2 * v)) % 2 == 0 else 0
    # The board is (1 + s(u) s(v)) / 2, and the mean of a product of one-axis waves over a square
    # window is the product of the means.
    return min(1, max(0, F(1, 2) * square_wave_mean(u, a) * square_wave_mean(v, a) + F(1, 2)))


CHECKER = [("0.25", "0.25", "0.1"), ("0.75", "0.25", "0.1"), ("0.5", "0.25", "0.1"), ("0.48", "0.25", "0.1"),
           ("0.52", "0.25", "0.1"), ("0.48", "0.52", "0.1"), ("1.02", "-0.98", "0.1"), ("0.25", "0.25", "0.6"),
           ("0.25", "0.25", "1"), ("0.9", "0.3", "1"), ("-3.7", "12.1", "1")]
HARD = [(0.25, 0.25), (0.75, 0.25), (0.75, 0.75), (1.25, 0.25), (-0.25, 0.25), (-0.25, -0.25), (0.25, -0.75),
        (-1.75, 3.25), (0.5, 0.25), (0, 0), (1, 0.5)]


def shape(kind, u, v, w):
    if kind == "box":
        return max(abs(2 * u - 1), abs(2 * v - 1))
    if kind == "diagonal":
        return abs(u - v)
    if kind == "linear":
        return v
    if kind == "pong":
        return 0 if max(u, v) == 0 else min(u, v) / max(u, v)
    x, y, z = 2 * u - 1, 2 * v - 1, 2 * w
    if kind == "radial":
        return min(1.0, math.sqrt(x * x + y * y + z * z))
    if kind == "spiral":
        n = math.sqrt(x * x + y * y + z * z)
        if n == 0:
            return float("nan")
        turn = math.acos(x / n) / (2 * math.pi)
        return turn if y / n >= 0 else 1 - turn
    if kind == "sweep":
        n = math.sqrt(u * u + v * v + w * w)
        return float("nan") if n == 0 else (math.pi / 2 - math.acos(u / n)) * 2 / math.pi
    if kind == "tartan":
        return 1 - 2 * min(abs(u - 0.5), abs(v - 0.5))
    raise ValueError(kind)


SHAPES = [("box", .5, .5, 0), ("box", 0, .3, 0), ("box", .7, 0, 0), ("box", .75, .6, 0), ("diagonal", .3, .3, 0),
          ("diagonal", .9, .2, 0), ("linear", .9, .4, 0), ("pong", 0, 0, 0), ("pong", .25, .5, 0),
          ("pong", .8, .2, 0), ("radial", .5, .5, 0), ("radial", 0, .5, 0), ("radial", .75, .5, 0),
          ("radial", 0, 0, 0), ("radial", .5, .5, .25), ("spiral", .75, .5, 0), ("spiral", .5, .75, 0),
          ("spiral", .25, .5, 0), ("spiral", .5, .25, 0), ("spiral", .5, .5, 0), ("sweep", .5, 0, 0),
          ("sweep", 0, .5, 0), ("sweep", .5, .5, 0), ("sweep", 0, 0, 0), ("tartan", .5, .1, 0),
          ("tartan", .9, .5, 0), ("tartan", 0, 0, 0), ("tartan", .25, .1, 0)]


def interpolation(name, t):
    if name == "ease_in":
        return t ** 5
    if name == "ease_out":
        return 1 - (1 - t) ** 5
    if name == "ease_in_out":
        t = min(1, max(0, t))
        return 6 * t ** 5 - 15 * t ** 4 + 10 * t ** 3
    if name == "linear":
        return t
    return 0  # solid


if __name__ == "__main__":
    print("checker, hard board (color2?):")
    for u, v in HARD:
        print(f"  ({u}, {v}): {checker_weight(u, v, 0) == 1}")
    print("checker, softened share of color2:")
    for u, v, a in CHECKER:
        w = checker_weight(F(u), F(v), F(a))
        print(f"  ({u}, {v}) soften {a}: {w} = {float(w):.9g}")
    print("gradient shapes:")
    for kind, u, v, w in SHAPES:
        print(f"  {kind} ({u}, {v}, {w}): {shape(kind, u, v, w):.9g}")
    print("interpolations at t = 1/4:")
    for name in ("ease_in", "ease_out", "ease_in_out", "linear", "solid"):
        print(f"  {name}: {interpolation(name, F(1, 4))} = {float(interpolation(name, F(1, 4))):.10g}")
