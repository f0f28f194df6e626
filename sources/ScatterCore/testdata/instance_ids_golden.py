#!/usr/bin/env python3
"""Writes the golden instance ids of the scatter core from the formula alone (run once, output
checked in):

    python3 sources/ScatterCore/testdata/instance_ids_golden.py

Each record: mode, seed, object id, list position, then the id, all in decimal.
"""
import os

M64 = (1 << 64) - 1
HERE = os.path.dirname(os.path.abspath(__file__))


def hash32(value):
    v = value & M64  # sign-extended to 64 bits
    h = 0xCBF29CE484222325
    for k in range(8):
        b = (v >> (8 * k)) & 0xFF
        h ^= b * ((1 << 32) + 1)
        h = (h * 0x100000001B3) & M64
    h ^= h >> 12
    h = (h ^ (h << 25)) & M64
    h ^= h >> 27
    return h


def combine(seed, value):
    return (seed ^ ((value + 0x9E3779B9 + ((seed << 6) & M64) + (seed >> 2)) & M64)) & M64


def instance_id(mode, seed, object_id, i):
    m = hash32(mode)
    c = combine(m, hash32(seed))
    x = combine(c, object_id)
    return ((((x & 0xFFFFFFFF) ^ (x >> 32)) << 32) + i) & M64


CASES = [
    (0, 1, 0, 0),
    (1, 1, 0, 0),
    (2, 1, 0, 7),
    (3, 1, 0, 123456),
    (1, 0, 1, 1),
    (1, -1, 1, 2),
    (1, 2147483647, 0xFFFFFFFFFFFFFFFF, 3),
    (1, -2147483648, 0x8000000000000000, 4),
    (2, 42, 0x0123456789ABCDEF, 299999),
    (0, 7, 0xDEADBEEFCAFEBABE, 2147483647),
    (3, 99, 12345, 65536),
]


def main():
    lines = [
        '# Golden instance ids of the scatter core, written by instance_ids_golden.py beside this',
        '# file from the formula alone. One record a line: mode seed objectId position id',
    ]
    for mode, seed, object_id, i in CASES:
        lines.append('%d %d %d %d %d' % (mode, seed, object_id, i, instance_id(mode, seed, object_id, i)))
    with open(os.path.join(HERE, 'instance_ids_golden.txt'), 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
