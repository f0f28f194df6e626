#!/usr/bin/env python3
"""Writes golden/fractal_values.csv for the fractal map's test: the escape-time value over a 16 x 16
grid of the UV square for the Mandelbrot set of power 2 (with its cardioid and bulb shortcuts),
the folding "mandelrect" and the Julia set, each at two parameter sets, computed from the
formulas with every operation rounded to single precision (these kinds use only +, -, * and /,
so the float results are exact). Rows:
  type,iterations,a,b,c,u,v,value
with a, b, c: unused for mandelbrot, s, r, f for mandelrect, the constant's x and y for julia."""
import os
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def norm(z):
    return f32(f32(z[0] * z[0]) + f32(z[1] * z[1]))


def escape_time(z, bound, iterations, step):
    n = 0.0
    while True:
        z = step(z)
        if norm(z) >= bound:
            break
        n = f32(n + 1)
        if not n < iterations:
            break
    return f32(n / iterations)


def square(z, c):
    x, y = z
    return (f32(f32(f32(x * x) - f32(y * y)) + c[0]), f32(f32(f32(2 * x) * y) + c[1]))


def mandelbrot(u, v, iterations):
    c = (f32(f32(4 * u) - 2), f32(f32(4 * v) - 2))
    a = f32(c[0] - 0.25)
    q = f32(f32(a * a) + f32(c[1] * c[1]))
    if f32(q * f32(q + a)) < f32(f32(0.25 * c[1]) * c[1]):
        return 1.0
    t = f32(c[0] + 1)
    if f32(f32(t * t) + f32(c[1] * c[1])) < 0.0625:
        return 1.0
    return escape_time((0.0, 0.0), 4, iterations, lambda z: square(z, c))


def fold(a):
    if a > 1:
        return f32(2 - a)
    if not a >= -1:
        return f32(-2 - a)
    return a


def mandelrect(u, v, iterations, s, r, f):
    c = (f32(f32(8 * u) - 4), f32(f32(8 * v) - 4))
    r2 = f32(r * r)

    def step(z):
        z = (f32(f * fold(z[0])), f32(f * fold(z[1])))
        m = norm(z)
        if m < r2:
            z = (f32(z[0] / r), f32(z[1] / r))
        elif m < 1:
            z = (f32(z[0] / m), f32(z[1] / m))
        return (f32(f32(s * z[0]) + c[0]), f32(f32(s * z[1]) + c[1]))

    return escape_time(c, 1000, iterations, step)


def julia(u, v, iterations, cx, cy):
    c = (cx, cy)
    return escape_time((f32(f32(4 * u) - 2), f32(f32(4 * v) - 2)), 4, iterations, lambda z: square(z, c))


def main():
    cases = [
        ('mandelbrot', 100, (0.0, 0.0, 0.0)),
        ('mandelbrot', 37, (0.0, 0.0, 0.0)),
        ('mandelrect', 100, (2.0, 0.5, 1.0)),
        ('mandelrect', 37, (f32(-1.5), f32(0.25), f32(1.2))),
        ('julia', 100, (f32(-0.74543), f32(-0.11301), 0.0)),
        ('julia', 37, (f32(0.285), f32(0.01), 0.0)),
    ]
    rows = []
    for kind, iterations, (a, b, c) in cases:
        for j in range(16):
            for i in range(16):
                u, v = (i + 0.5) / 16, (j + 0.5) / 16
                if kind == 'mandelbrot':
                    value = mandelbrot(u, v, iterations)
                elif kind == 'mandelrect':
                    value = mandelrect(u, v, iterations, a, b, c)
                else:
                    value = julia(u, v, iterations, a, b)
                rows.append('%s,%d,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g' % (kind, iterations, a, b, c, u, v, value))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'golden', 'fractal_values.csv')
    with open(path, 'w') as out:
        out.write('\n'.join(rows) + '\n')


if __name__ == '__main__':
    main()
