#!/usr/bin/env python3
"""Writes golden/uv_mapper_projections.csv: the UV mapper's environment projections of a fixed set
of ray directions, computed in double precision straight from the projection formulas, for the
mapper's test to compare with (default placement, identity environment transform, a ray from the
origin; dome radius 2, camera height 0.2)."""
import math
import random

TWO_PI = 2 * math.pi


def spherical(d, rotation=0.0):
    theta = math.acos(max(-1.0, min(1.0, d[2])))
    phi = math.atan2(d[1], d[0])
    if phi < 0:
        phi += TWO_PI
    phi = (phi + rotation) % TWO_PI
    return phi / TWO_PI, 1 - theta / math.pi


def cross(d):
    ax, ay, az = (abs(c) for c in d)
    k = 0 if ax > ay and ax > az else (1 if ay > az else 2)
    n = 1.0 if d[k] < 0 else 0.0
    f = 2 * n - 1
    m = abs(d[k])
    x, y, z = d
    if k == 0:
        return (f * y / m + 1) / 6 + (1 - n) * 2 / 3, 1 - ((1 - z / m) * 0.125 + 0.25)
    if k == 1:
        return (x / m + 1) / 6 + 1 / 3, 1 - ((f * z / m + 1) * 0.125 + 0.25 + 0.5 * n)
    return (x / m + 1) / 6 + 1 / 3, 1 - ((0.125 - f * y / m * 0.125) + 0.5 * n)


def mirror_ball(d):
    g = 2 * math.sqrt(max((d[1] + 1) / 2, 0.000001))
    return (1 - d[0] / g) / 2, (1 + d[2] / g) / 2


def dome(d, radius=2.0, height=0.2):
    p = (0.0, 0.0, 0.0)
    h = None
    if p[2] >= 0 and d[2] < 0:
        t = p[2] / d[2]
        q = tuple(p[i] - t * d[i] for i in range(3))
        if sum(c * c for c in q) < radius * radius:
            h = q
    if h is None:
        b = sum(p[i] * d[i] for i in range(3))
        delta = radius * radius - sum(c * c for c in p) + b * b
        if delta >= 0:
            e = tuple(p[i] + (math.sqrt(delta) - b) * d[i] for i in range(3))
            if e[2] >= 0:
                h = e
    if h is None:
        return spherical((0.0, 0.0, 1.0))
    g = (h[0], h[1], h[2] - height)
    length = math.sqrt(sum(c * c for c in g))
    return spherical(tuple(c / length for c in g))


def directions(count):
    rng = random.Random(20261230)
    out = []
    while len(out) < count:
        v = [rng.uniform(-1, 1) for _ in range(3)]
        length = math.sqrt(sum(c * c for c in v))
        if 0.2 < length <= 1:
            out.append(tuple(c / length for c in v))
    return out


def main():
    rows = ["mode,dx,dy,dz,u,v"]
    for d in directions(24):
        for mode, (u, v) in (("Spherical", spherical(d)), ("Cross", cross(d)), ("MirrorBall", mirror_ball(d)),
                             ("Dome", dome(d))):
            rows.append("%s,%.9g,%.9g,%.9g,%.9g,%.9g" % ((mode,) + d + (u, v)))
    with open(__file__.rsplit("/", 1)[0] + "/golden/uv_mapper_projections.csv", "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
