#!/usr/bin/env python3
"""Writes the golden numbers of the scatter core's random streams and instance transforms, and of
the general-purpose library's seed hash, from the formulas alone (run once, output checked in):

    python3 sources/ScatterCore/testdata/random_streams_golden.py

Transforms are computed in double precision with exact sines; the tests compare with a tolerance.
"""
import math
import os
import struct

M64 = (1 << 64) - 1
PCG_MUL = 6364136223846793005
XS_MUL = 0x2545F4914F6CDD1D
HERE = os.path.dirname(os.path.abspath(__file__))


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits_float(bits):
    return f32(struct.unpack('<f', struct.pack('<I', ((bits & 0xFFFFFFFF) >> 9) | 0x3F800000))[0] - 1.0)


def seed_hash64(seed):
    z = (seed + 0x9E3779B97F4A7C15) & M64
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M64
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M64
    return z ^ (z >> 31)


class Pcg:
    def __init__(self, state, inc):
        self.state, self.inc = state & M64, inc & M64

    def next_bits(self):
        s = self.state = (self.state * PCG_MUL + self.inc) & M64
        x = (((s >> 18) ^ s) >> 27) & 0xFFFFFFFF
        r = s >> 59
        return ((x >> r) | (x << ((32 - r) & 31))) & 0xFFFFFFFF

    def next(self):
        return bits_float(self.next_bits())


class Xorshift:
    def __init__(self, state):
        self.state = state & M64

    def next_bits(self):
        s = self.state
        s ^= s >> 12
        s = (s ^ (s << 25)) & M64
        s ^= s >> 27
        self.state = s
        return (s * XS_MUL) & M64


def radical_inverse(index, base, factor):
    result, inv = 0.0, factor
    while index > 0:
        result = f32(result + f32((index % base) * inv))
        inv = f32(inv * factor)
        index //= base
    return min(result, f32(1.0 - 2.0 ** -24))


def halton(index, stream):
    h = [radical_inverse(index, b, f32(f)) for b, f in ((2, 0.5), (3, 1 / 3), (5, 0.2))]
    r = stream.next()
    return h + [r, radical_inverse(index, 11, f32(1 / 11))]


def sample_stream_state(seed):
    xs = Xorshift(seed_hash64(seed))
    xs.next_bits()
    return (xs.next_bits() & 0xFFFFFFFF) + 2675


# ---- Transforms, in the order of the steps of the instance transform.

def quantize(c, r):
    v = [c['from'][i] + c['range'][i] * r[i] for i in range(3)]
    if c['step'] > 0:
        for i in range(3):
            if not c['stepAxes'][i]:
                continue
            n, step = int(c['range'][i] / c['step']), c['step']
            if n < 0:
                n, step = -n, -step
            v[i] = c['from'][i] if n == 0 else c['from'][i] + min(math.floor((n + 1) * r[i]), n) * step
    return v


def evaluate(c, rnd, mapv, base, uniform):
    v = quantize(c, rnd)
    if mapv is not None:
        if c['mode'] == 0:
            e = quantize(c, [min(max(m, 0.0), 1.0 - 2.0 ** -24) for m in mapv])
        elif c['mode'] == 1:
            e = [base[i] + min(max(mapv[i], 0.0), 1.0) * (v[i] - base[i]) for i in range(3)]
        else:
            e = [mapv[i] * v[i] for i in range(3)]
        v = [e[i] if c['mapAxes'][i] else v[i] for i in range(3)]
    return [v[0]] * 3 if uniform else v


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def normalize(a):
    n = math.sqrt(sum(x * x for x in a))
    return [x / n for x in a]


def transform(cfg, model, inst):
    rows = [list(model[4 * i:4 * i + 4]) for i in range(3)]
    s = evaluate(cfg['scale'], inst['sr'], None, [1, 1, 1], cfg['uniform'])
    for i in range(3):
        rows[i] = [x * s[i] * inst['sm'][i] for x in rows[i]]
    a = evaluate(cfg['rotation'], inst['rr'], None, [0, 0, 0], False)
    C, S = math.cos(a[0]), math.sin(a[0])
    rows[1], rows[2] = [C * p + S * q for p, q in zip(rows[1], rows[2])], [-S * p + C * q for p, q in zip(rows[1], rows[2])]
    C, S = math.cos(a[1]), math.sin(a[1])
    rows[0], rows[2] = [C * p - S * q for p, q in zip(rows[0], rows[2])], [S * p + C * q for p, q in zip(rows[0], rows[2])]
    C, S = math.cos(a[2]), math.sin(a[2])
    rows[0], rows[1] = [C * p + S * q for p, q in zip(rows[0], rows[1])], [-S * p + C * q for p, q in zip(rows[0], rows[1])]
    t = evaluate(cfg['translation'], inst['tr'], None, [0, 0, 0], False)
    for i in range(3):
        rows[i][3] += t[i]
    k = cfg['k']
    V = [(1 - abs(k)) * x for x in inst['n']]
    V[2] += k
    if sum(x * x for x in V) <= 1e-4:
        V = [0, 0, 0.001]
    V = normalize(V)
    A = normalize(cross(V, inst['t']))
    B = normalize(cross(A, V))
    rows = [[B[i] * rows[0][j] + A[i] * rows[1][j] + V[i] * rows[2][j] for j in range(4)] for i in range(3)]
    for i in range(3):
        rows[i][3] += inst['p'][i]
    return [x for r in rows for x in r]


def kind(frm, to, step, stepAxes=(1, 1, 1), mapAxes=(1, 1, 1), mode=0):
    return {'from': frm, 'range': [to[i] - frm[i] for i in range(3)], 'to': to, 'step': step,
            'stepAxes': stepAxes, 'mapAxes': mapAxes, 'mode': mode}


def kind_tokens(c):
    return list(c['from']) + list(c['to']) + [c['step']] + list(c['stepAxes']) + list(c['mapAxes']) + [c['mode']]


TWO_PI = f32(2 * math.pi)
IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0]
CASES = [
    ('default_on_floor',
     {'translation': kind([0, 0, 0], [0, 0, 0], 0), 'rotation': kind([0, 0, 0], [0, 0, TWO_PI], 0),
      'scale': kind([1, 1, 1], [1, 1, 1], 0), 'k': 0.0, 'uniform': True},
     IDENTITY,
     {'p': [1, 2, 3], 'n': [0, 0, 1], 't': [1, 0, 0], 'tr': [0.1, 0.2, 0.3], 'rr': [0.5, 0.5, 0.125],
      'sr': [0.7, 0.1, 0.9], 'sm': [1, 1, 1]}),
    ('everything_on_a_slope',
     {'translation': kind([-1, 0, 0.5], [1, 2, 0.5], 0), 'rotation': kind([0.1, -0.2, 0], [0.5, 0.3, 3], 0.25),
      'scale': kind([0.5, 1, 2], [1.5, 3, 2], 0), 'k': 0.25, 'uniform': False},
     [2, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0.5, 2],
     {'p': [-4, 0.5, 10], 'n': [0.6, 0, 0.8], 't': [0, 1, 0], 'tr': [0.25, 0.75, 0.5], 'rr': [0.3, 0.6, 0.9],
      'sr': [0.2, 0.4, 0.6], 'sm': [1, 0.5, 2]}),
    ('wall_pointing_down',
     {'translation': kind([0, 0, 0], [0, 0, 1], 0), 'rotation': kind([0, 0, 0], [0, 0, 0], 0),
      'scale': kind([2, 2, 2], [4, 4, 4], 1), 'k': -0.5, 'uniform': True},
     IDENTITY,
     {'p': [0, 0, 0], 'n': [1, 0, 0], 't': [0, 1, 0], 'tr': [0, 0, 0.5], 'rr': [0, 0, 0],
      'sr': [0.99, 0.1, 0.1], 'sm': [1, 1, 1]}),
]


def fmt(x):
    return repr(float(x)) if isinstance(x, float) else str(x)


def main():
    out = ['# Golden numbers of the scatter core\'s random streams and instance transforms, written by',
           '# random_streams_golden.py beside this file from the formulas alone. One record a line:',
           '#   pcg <state> <increment> <advance k> then the next 4 outputs (32-bit) and their floats',
           '#   xorshift <state> then 4 outputs (64-bit) and the floats of their low 32 bits',
           '#   halton <state> <increment> <first index> then 4 samples of h2 h3 h5 r h11',
           '#   streams <seed> then the states of the sample, transform, UV point, UV jitter, spline',
           '#     pattern and spline transform streams, and of the density jitter generator',
           '#   transform <name> then translation, rotation, scale (from 3, to 3, step, step axes 3,',
           '#     map axes 3, map mode), normal alignment, uniform, model transform 12, instance',
           '#     position 3, normal 3, tangent 3, random numbers of translation, rotation and scale',
           '#     3 each, scale multiplier 3, and the expected transform 12 (rows)', '']
    for state, inc, k in ((0, 1, 0), (1338, 1, 0), (1338, 1, 1000), (7735, 1, 1 << 40), (12345, 2675, 77)):
        p = Pcg(state, inc)
        for _ in range(k):
            if k > 5000:
                break
            p.next_bits()
        if k > 5000:  # jump the long way round: the same affine map, squared
            A, C, m, q, kk = 1, 0, PCG_MUL, inc, k
            while kk:
                if kk & 1:
                    A, C = (A * m) & M64, (C * m + q) & M64
                q, m, kk = (q * (m + 1)) & M64, (m * m) & M64, kk >> 1
            p.state = (A * state + C) & M64
        outs = [p.next_bits() for _ in range(4)]
        out.append(' '.join(['pcg', str(state), str(inc), str(k)] + [str(o) for o in outs] +
                            [fmt(bits_float(o)) for o in outs]))
    for state in (1, seed_hash64(1), 0x0123456789ABCDEF):
        xs = Xorshift(state)
        outs = [xs.next_bits() for _ in range(4)]
        out.append(' '.join(['xorshift', str(state)] + [str(o) for o in outs] + [fmt(bits_float(o)) for o in outs]))
    for state, inc, first in ((2675, 2675, 0), (sample_stream_state(1), 2675, 1), (99, 2675, 1000)):
        stream = Pcg(state, inc)
        for _ in range(first):
            stream.next_bits()
        samples = [halton(first + i, stream) for i in range(4)]
        out.append(' '.join(['halton', str(state), str(inc), str(first)] + [fmt(x) for s in samples for x in s]))
    for seed in (1, 42, 31337):
        states = [sample_stream_state(seed), seed + 1338, seed + 7735, seed + 667, seed + 1, seed + 7735,
                  seed_hash64((seed * 2 - 578) & 0xFFFFFFFF)]
        out.append(' '.join(['streams', str(seed)] + [str(s) for s in states]))
    for name, cfg, model, inst in CASES:
        tokens = kind_tokens(cfg['translation']) + kind_tokens(cfg['rotation']) + kind_tokens(cfg['scale'])
        tokens += [cfg['k'], int(cfg['uniform'])] + model
        tokens += inst['p'] + inst['n'] + inst['t'] + inst['tr'] + inst['rr'] + inst['sr'] + inst['sm']
        tokens += transform(cfg, model, inst)
        out.append(' '.join(['transform', name] + [fmt(x) for x in tokens]))
    with open(os.path.join(HERE, 'random_streams_golden.txt'), 'w') as f:
        f.write('\n'.join(out) + '\n')

    hashes = ['# seedHash64 of 32-bit seeds, from the splitmix64 step: seed, then the hash.', '']
    for seed in (0, 1, 2, 42, 1337, 31337, 0x80000000, 0xFFFFFFFF):
        hashes.append('%d %d' % (seed, seed_hash64(seed)))
    with open(os.path.join(HERE, '..', '..', 'VerrinLib', 'testdata', 'seed_hash64_golden.txt'), 'w') as f:
        f.write('\n'.join(hashes) + '\n')


if __name__ == '__main__':
    main()
