#!/usr/bin/env python3
"""Writes golden/cellular_noise.csv for the cellular map's test: the point-count table, the feature
points of a few cells and the noise at a fixed set of points, computed from the noise's formulas
with every operation rounded to single precision (a double result of two floats rounded to float
is the float result for +, -, *, / and sqrt). Rows:
  count,i,probability
  cell,x,y,z,seed,countSample,count,firstX,firstY,firstZ,lastX,lastY,lastZ
  noise,shape,size,qx,qy,qz,value        (shape 0 CIRCULAR, 1 CHIPS; q is the object position)
The map's own mapper is in "local" mode with the identity placement, so q is its UVW."""
import math
import os
import random
import struct

MASK = 0xFFFFFFFF
TWO_TO_MINUS_32 = 2.0**-32
NEIGHBOURS = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (0, 1, 1), (1, 0, 1), (1, 0, -1), (0, 1, -1), (1, 1, 0),
              (1, -1, 0), (1, 1, 1), (1, 1, -1), (1, -1, 1), (1, -1, -1)]
WEIGHTS = [(1.0, 0.0, 0.0, 0.0), (-1.0, 1.0, 0.0, 0.0)]


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def next_float(x, steps):
    bits = struct.unpack('<i', struct.pack('<f', x))[0]
    # Positive floats only: their bit patterns order as the values.
    return struct.unpack('<f', struct.pack('<i', bits + steps))[0]


def count_table():
    """Formed in double and rounded to float once, as the library's load-time table is: the second
    and third probabilities, equal in exact arithmetic, stay equal."""
    e3 = f32(20.085537)
    table, factorial = [], 1.0
    for i in range(8):
        factorial = factorial * (i + 1)
        table.append(f32(1.0 / ((1.0 / 3.0**(i + 1)) * e3 * factorial)))
    return table


T = count_table()


def lcg(s):
    return (s * 1664525 + 1013904223) & MASK


def cell_seed(x, y, z):
    h = f32(f32(f32(541.0 * x) + f32(79.0 * y)) + f32(31.0 * z))
    truncated = int(h) if math.isfinite(h) and -2.0**63 <= h < 2.0**63 else -2**63
    return lcg(truncated & MASK)


def cell_points(x, y, z):
    seed = cell_seed(x, y, z)
    u = f32(f32(float(seed)) * TWO_TO_MINUS_32)
    count = next((i + 1 for i in range(8) if u < T[i]), 9)
    points, s = [], seed
    for _ in range(count):
        s1 = lcg(s)
        s2 = lcg(s1)
        s3 = lcg(s2)
        s = s3
        points.append(tuple(f32(c + f32(f32(float(r)) * TWO_TO_MINUS_32)) for c, r in ((x, s1), (y, s2), (z, s3))))
    return seed, u, count, points


def noise(shape, size, q):
    inverse = f32(1.0 / f32(size))
    p = [f32(c * inverse) for c in q]
    cell = [float(math.floor(c)) for c in p]
    frac = [f32(c - k) for c, k in zip(p, cell)]
    slots = [math.inf] * 4

    def visit(x, y, z):
        for point in cell_points(x, y, z)[3]:
            dx, dy, dz = (f32(a - b) for a, b in zip(p, point))
            d = f32(f32(f32(dx * dx) + f32(dy * dy)) + f32(dz * dz))
            for i in range(4):
                if d < slots[i]:
                    slots[i] = d
                    break

    visit(*cell)
    for m in NEIGHBOURS:
        for sign in (1, -1):
            offset = [sign * c for c in m]
            d = 0.0
            for i in range(3):
                if offset[i] < 0:
                    d = f32(d + f32(frac[i] * frac[i]))
                if offset[i] > 0:
                    t = f32(1.0 - frac[i])
                    d = f32(d + f32(t * t))
            if not d < slots[3]:
                continue
            visit(*(f32(k + o) for k, o in zip(cell, offset)))
    result = 0.0
    for w, s in zip(WEIGHTS[shape], slots):
        if w != 0:
            result = f32(result + f32(w * f32(math.sqrt(s))))
    return result


def on_point(point, size):
    """An object position whose scaled UVW is exactly the point."""
    inverse = f32(1.0 / f32(size))
    q = []
    for c in point:
        guess = f32(c / inverse)
        found = next(x for x in (next_float(guess, k) for k in range(-16, 17)) if f32(x * inverse) == c)
        q.append(found)
    return q


def main():
    rows = []
    for i, t in enumerate(T):
        rows.append('count,%d,%.9g' % (i, t))
    for x, y, z in [(0, 0, 0), (-1, 0, 0), (1, 0, 0), (0, -1, 0), (3, -2, 5), (-7, 4, -1),
                    (10000000, -3000000, 12345), (-8000000, 0, 0),
                    # Its count sample is exactly the second probability (and the third).
                    (-13221, -49, 40)]:
        seed, u, count, points = cell_points(float(x), float(y), float(z))
        first, last = points[0], points[-1]
        rows.append('cell,%d,%d,%d,%d,%.9g,%d,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g' % (x, y, z, seed, u, count, *first, *last))
    rng = random.Random(173)
    queries = [(0.3, [0.0, 0.0, 0.0]), (0.3, on_point(cell_points(0.0, 0.0, 0.0)[3][0], 0.3))]
    for size in (0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.1, 1.0, 2.5, 50.0):
        queries.append((size, [f32(rng.uniform(-3, 3)) for _ in range(3)]))
    for shape in (0, 1):
        for size, q in queries:
            rows.append('noise,%d,%.9g,%.9g,%.9g,%.9g,%.9g' % (shape, size, *q, noise(shape, size, q)))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'golden', 'cellular_noise.csv')
    with open(path, 'w') as out:
        out.write('\n'.join(rows) + '\n')


if __name__ == '__main__':
    main()
